// An exception that escapes a handler reaches the error box, with the full
// stop rule applied, and the event loop goes on.
#include "Application.h"
#include "Beep.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "Module.h"
#include "WindowFixture.h"
#include "ui_Module.h"

#include <QTimer>
#include <QtTest>

#include <stdexcept>

class TestExceptions : public QObject
{
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void fullStopRule_data();
    void fullStopRule();
    void guardedHandlerReachesTheBox_data();
    void guardedHandlerReachesTheBox();
    void exceptionOutOfTheLoopAndTheLoopGoesOn();
    void exceptionOutOfAWindowHandler_data();
    void exceptionOutOfAWindowHandler();

  private:
    WindowFixture fixture;
    QStringList titles;
    QStringList texts;
};

void TestExceptions::init()
{
    fixture.setUp();
    titles.clear();
    texts.clear();
    SetExceptionBoxHook([this](const QString& title, const QString& text) {
        titles.append(title);
        texts.append(text);
    });
}

void TestExceptions::cleanup()
{
    SetExceptionBoxHook({});
    fixture.tearDown();
}

void TestExceptions::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::newRow("full stop") << "Done."
                               << "Done.";
    QTest::newRow("question mark is above the full stop") << "Why?"
                                                          << "Why?.";
    QTest::newRow("slash is above the full stop") << "a/"
                                                  << "a/.";
    QTest::newRow("digit") << "Error 5"
                           << "Error 5.";
    QTest::newRow("opening parenthesis is below") << "Bad ("
                                                  << "Bad (";
    QTest::newRow("hyphen is below") << "Bad -"
                                     << "Bad -";
    QTest::newRow("blank is below") << "Trailing "
                                    << "Trailing ";
    QTest::newRow("Chinese") << "错误"
                             << "错误.";
    QTest::newRow("empty") << ""
                           << "";
}

void TestExceptions::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ExceptionText(message), shown);
}

void TestExceptions::guardedHandlerReachesTheBox_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("runtime_error") << 0 << "Disk full.";
    QTest::newRow("logic_error") << 1 << "Done.";
    QTest::newRow("not a std::exception") << 2 << "Unknown exception.";
}

void TestExceptions::guardedHandlerReachesTheBox()
{
    QFETCH(int, kind);
    QFETCH(QString, shown);
    bool after = false;
    RunGuarded([kind] {
        if (kind == 0) throw std::runtime_error("Disk full");
        if (kind == 1) throw std::logic_error("Done.");
        throw 42;
    });
    after = true;
    QVERIFY(after);
    QCOMPARE(texts, QStringList{shown});
    QCOMPARE(titles, QStringList{QStringLiteral("VELTA NXR300 Reader Config")});
}

void TestExceptions::exceptionOutOfTheLoopAndTheLoopGoesOn()
{
    // Something the window does not guard itself throws inside the loop.
    QTimer thrower;
    thrower.setSingleShot(true);
    connect(&thrower, &QTimer::timeout, this, [] { throw std::runtime_error("Disk full"); });
    int laterTicks = 0;
    QTimer later;
    connect(&later, &QTimer::timeout, this, [&] {
        if (++laterTicks == 3) QCoreApplication::exit(0);
    });
    QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(99); });
    thrower.start(0);
    later.start(20);
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(texts, QStringList{QStringLiteral("Disk full.")});
    QCOMPARE(laterTicks, 3);
}

void TestExceptions::exceptionOutOfAWindowHandler_data()
{
    // Before any scan every one of these buttons reports with a beep, which
    // here throws. The setting operations and the factory default beep while
    // the window takes no input, so the exception cuts them short there.
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("blockedAtBeep");
    QTest::newRow("Read Card, refused") << "btnReadCard" << false;
    QTest::newRow("Scan Reader, no port") << "btnScan" << false;
    QTest::newRow("Set Reader ID") << "btnID" << true;
    QTest::newRow("Set Reader Baud Rate") << "btnBaudRate" << true;
    QTest::newRow("Set Reader Mode") << "btnMode" << true;
    QTest::newRow("Factory Default") << "btnFactoryW26" << true;
}

void TestExceptions::exceptionOutOfAWindowHandler()
{
    QFETCH(QString, button);
    QFETCH(bool, blockedAtBeep);
    TfrmModule window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto* pressed = window.findChild<QAbstractButton*>(button);
    QVERIFY(pressed);
    pressed->setFocus(Qt::TabFocusReason);

    int beeps = 0;
    bool blocked = false;
    SetBeepHook([&](unsigned, unsigned) {
        ++beeps;
        blocked = InputBlock::isBlocked(&window);
        throw std::runtime_error("Sound device gone");
    });
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(beeps, 1);
    QCOMPARE(blocked, blockedAtBeep);
    QCOMPARE(texts, QStringList{QStringLiteral("Sound device gone.")});

    // The window takes input again, with the focus where it was.
    QVERIFY(!InputBlock::isBlocked(&window));
    QVERIFY(window.isEnabled());
    QVERIFY(!window.tmrBusy->isActive());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    QCOMPARE(QApplication::focusWidget(), pressed);

    // The next press runs the handler again, and Exit closes the window.
    SetBeepHook([&beeps](unsigned, unsigned) { ++beeps; });
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    QCOMPARE(beeps, 2);
    QCOMPARE(texts.size(), 1);
    QVERIFY(window.isVisible());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                      window.ui->btnExit->mapTo(&window, window.ui->btnExit->rect().center()));
    QVERIFY(!window.isVisible());
}

int main(int argc, char* argv[])
{
    FillMessageTable();
    TApplication app(argc, argv);
    QApplication::setApplicationName(ApplicationTitle);
    app.setQuitOnLastWindowClosed(false);
    TestExceptions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ui_exceptions.moc"
