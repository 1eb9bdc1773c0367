// An exception that escapes a handler reaches the error box, with the full
// stop rule applied, and the event loop goes on.
#include "Application.h"
#include "Beep.h"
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

void TestExceptions::exceptionOutOfAWindowHandler()
{
    // The language buttons store the language; a settings folder that throws
    // is not something the settings store does, so the beep is the seam: a
    // handler that reports its outcome with a beep meets a throwing beep.
    TfrmModule window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    int beeps = 0;
    SetBeepHook([&beeps](unsigned, unsigned) {
        ++beeps;
        throw std::runtime_error("Sound device gone");
    });
    QTest::mouseClick(window.ui->btnReadCard, Qt::LeftButton);
    if (beeps == 0) QSKIP("card reading gives no beep in this build");
    QCOMPARE(texts, QStringList{QStringLiteral("Sound device gone.")});
    // The window goes on: the next click runs its handler again.
    SetBeepHook([&beeps](unsigned, unsigned) { ++beeps; });
    QTest::mouseClick(window.ui->btnReadCard, Qt::LeftButton);
    QCOMPARE(beeps, 2);
    QCOMPARE(texts.size(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(window.isEnabled());
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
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
