// A busy window as its user meets it, against the simulated reader on ptys:
// after an operation the keyboard focus is where the user left it; input
// during an operation starts nothing, then or later; the controls keep their
// looks; and an exception at any step of an operation gives back everything
// the operation borrowed (the port, the input block, the hourglass, the card
// run's controls, caption and marks).

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <termios.h>

#include <memory>
#include <stdexcept>

#include "Application.h"
#include "Beep.h"
#include "Comm.h"
#include "InputBlock.h"
#include "LampColours.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Platform.h"
#include "ui_Module.h"

namespace
{

const QString InjectedFault = QStringLiteral("Injected fault");

bool Activate(TfrmModule* w)
{
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

QPoint CentreOf(TfrmModule* w, QWidget* control)
{
    return control->mapTo(w, control->rect().center());
}

// A click the way the window system gives it: to the platform window.
void ClickThroughWindow(TfrmModule* w, QWidget* control)
{
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, CentreOf(w, control));
}

// The click a window system has queued and the toolkit not yet handled.
void QueueClick(TfrmModule* w, QWidget* control)
{
    const QPointF at = CentreOf(w, control);
    const QPointF global = w->mapToGlobal(at);
    QCoreApplication::postEvent(
        w->windowHandle(),
        new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, {}));
    QCoreApplication::postEvent(
        w->windowHandle(),
        new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, {}));
}

void Press(TfrmModule* w, Qt::Key key)
{
    QTest::keyClick(w->windowHandle(), key);
}

// Starts card reading with Space on the focused btnReadCard and stops it with
// Space again once the reader has been polled. Returns when the run has ended;
// what the window looked like at the stop is handed to atStop.
bool ReadCardsByKeyboard(OpsHarness& h, TfrmModule* w, const std::function<void()>& atStop = {})
{
    constexpr int GiveUpMs = 10000;
    bool stopped = false;
    QElapsedTimer clock;
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (stopped) return;
        if (CountOf(h.commands(), "A00F") < 1 && clock.elapsed() < GiveUpMs) return;
        stopped = true;
        if (atStop) atStop();
        Press(w, Qt::Key_Space);
    });
    clock.start();
    stopper.start();
    Press(w, Qt::Key_Space);
    stopper.stop();
    return stopped && clock.elapsed() < GiveUpMs;
}

// The line settings of a device, as the next program to open it finds them.
QByteArray LineSettingsOf(const QString& device)
{
    PortDevice fd = OpenPortDevice(device);
    if (!fd.isOpen()) return QByteArray("<held>");
    termios t{};
    const bool ok = ::tcgetattr(fd.fd(), &t) == 0;
    fd.close();
    if (!ok) return QByteArray("<no terminal>");
    return QByteArray(reinterpret_cast<const char*>(&t), sizeof t);
}

// How many descriptors of this process are open on a device: the tool's port
// is open while there is one more than the test itself holds.
int DescriptorsOn(const QString& device)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    int count = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == target) ++count;
    return count;
}

// The controls any operation may take away for a while.
QList<QWidget*> CommandControls(TfrmModule* w)
{
    return {w->ui->btnScan,     w->ui->btnID,   w->ui->btnBaudRate,   w->ui->btnMode,
            w->ui->btnReadCard, w->ui->btnExit, w->ui->btnFactoryW26, w->ui->gbDefault,
            w->ui->btnEng,      w->ui->btnGB,   w->ui->btnBIG5};
}

// What a user sees of every control that an operation does not write to.
QList<QWidget*> ControlsOfFixedLook(TfrmModule* w)
{
    return {w->ui->btnScan,     w->ui->btnID,   w->ui->btnBaudRate,   w->ui->btnMode,
            w->ui->btnReadCard, w->ui->btnExit, w->ui->btnFactoryW26, w->ui->btnEng,
            w->ui->btnGB,       w->ui->btnBIG5, w->ui->cmbMode,       w->ui->cmbWiegand,
            w->ui->cmbRS485,    w->ui->sbID,    w->ui->chkLock,       w->ui->lblID,
            w->ui->lblBaudRate};
}

int DarkestGrey(const QImage& image, const QRect& area)
{
    int darkest = 255;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    return darkest;
}

bool AccessibleBusy(TfrmModule* w)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface && iface->state().busy;
}

} // namespace

class TestBusyWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }
    void cleanup();

    void focusStaysAfterOperation_data();
    void focusStaysAfterOperation();
    void spaceStartsAndStopsCardReading();
    void inputDuringScanStartsNothing();
    void looksDuringScan();
    void faultGivesEverythingBack_data();
    void faultGivesEverythingBack();
};

void TestBusyWindow::cleanup()
{
    SetExceptionBoxHook({});
    SetBeepHook([](unsigned hz, unsigned ms) { BeepLog().append({hz, ms}); });
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestBusyWindow::focusStaysAfterOperation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("outcomeRow");
    // A command that only this operation sends, once per run.
    QTest::addColumn<QByteArray>("command");

    QTest::newRow("Scan Reader, Space")
        << "btnScan" << int(Qt::Key_Space) << int(RowReaderInfoOk) << QByteArray("A00V");
    QTest::newRow("Scan Reader, Enter")
        << "btnScan" << int(Qt::Key_Return) << int(RowReaderInfoOk) << QByteArray("A00V");
    QTest::newRow("Set Reader ID, Enter")
        << "btnID" << int(Qt::Key_Return) << int(RowSetReaderIdOk) << QByteArray("A00C");
    QTest::newRow("Set Reader ID, Space")
        << "btnID" << int(Qt::Key_Space) << int(RowSetReaderIdOk) << QByteArray("A00C");
    QTest::newRow("Set Reader Baud Rate, Enter")
        << "btnBaudRate" << int(Qt::Key_Return) << int(RowSetReaderBaudRateOk)
        << QByteArray("A00E");
    QTest::newRow("Set Reader Mode, Enter")
        << "btnMode" << int(Qt::Key_Return) << int(RowSetReaderModeOk) << QByteArray("A00A0");
    QTest::newRow("Factory Default, Enter") << "btnFactoryW26" << int(Qt::Key_Return)
                                            << int(RowSetDefaultWiegand26Ok) << QByteArray("A00E5");
    QTest::newRow("Factory Default, Space") << "btnFactoryW26" << int(Qt::Key_Space)
                                            << int(RowSetDefaultWiegand26Ok) << QByteArray("A00E5");
}

void TestBusyWindow::focusStaysAfterOperation()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, outcomeRow);
    QFETCH(QByteArray, command);

    OpsHarness h;
    const bool scan = button == QLatin1String("btnScan");
    if (scan) {
        QVERIFY(h.startSim(SimOptions()));
        h.openWindow();
    } else {
        QVERIFY(h.startFound());
    }
    TfrmModule* w = h.window();
    QVERIFY(Activate(w));
    auto* pressed = w->findChild<QAbstractButton*>(button);
    QVERIFY(pressed);
    pressed->setFocus(Qt::TabFocusReason);

    // The same key twice: the keyboard stays on the button, so the second
    // press runs the same operation again.
    for (int run = 1; run <= 2; ++run) {
        Press(w, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), pressed);
        QVERIFY2(w->ui->pnMsg->text().startsWith(MessageRow(MessageRowId(outcomeRow))),
                 qPrintable(w->ui->pnMsg->text()));
        QCOMPARE(CountStartingWith(h.commands(), command), run);
    }
    if (!scan) QCOMPARE(CountOf(h.commands(), "A00V"), 0);
    QCOMPARE(BeepFrequencies(), (QList<unsigned>{BeepHighHz, BeepHighHz}));
}

void TestBusyWindow::spaceStartsAndStopsCardReading()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    QVERIFY(Activate(w));
    w->ui->btnReadCard->setFocus(Qt::TabFocusReason);

    QWidget* focusDuringRun = nullptr;
    QString captionDuringRun;
    QVERIFY(ReadCardsByKeyboard(h, w, [&] {
        focusDuringRun = QApplication::focusWidget();
        captionDuringRun = w->ui->btnReadCard->text();
    }));

    QCOMPARE(captionDuringRun, MessageRow(RowCancelReadCard));
    QCOMPARE(focusDuringRun, w->ui->btnReadCard);
    // Stopped by the user, not lost.
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(QApplication::focusWidget(), w->ui->btnReadCard);
    QVERIFY(!CardReading);
    QCOMPARE(w->ui->btnReadCard->text(), MessageRow(RowReadCard));
}

void TestBusyWindow::inputDuringScanStartsNothing()
{
    // Two ports without a reader before it: the scan runs long enough.
    OpsHarness h;
    SimOptions options;
    options.com = 3;
    options.emptyPorts = {1, 2};
    QVERIFY(h.startSim(options));
    TfrmModule* w = h.openWindow();
    QVERIFY(Activate(w));
    QCOMPARE(QApplication::focusWidget(), w->ui->btnScan);

    bool given = false;
    TickProbe probe([&] {
        if (given || w->ui->pnMsg->text() != QStringLiteral("Scan COM : #1")) return;
        given = true;
        ClickThroughWindow(w, w->ui->btnID);
        ClickThroughWindow(w, w->ui->btnExit);
        Press(w, Qt::Key_Return);
        Press(w, Qt::Key_Tab);
        QTest::keyClick(w->ui->btnFactoryW26, Qt::Key_Space);
        QueueClick(w, w->ui->btnMode);
        QueueClick(w, w->ui->btnEng);
    });
    Press(w, Qt::Key_Space);
    QVERIFY(given);
    // Whatever was queued has long been handed on.
    QTest::qWait(300);

    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #3)"));
    const QList<QByteArray> commands = h.commands();
    QCOMPARE(CountOf(commands, "A00V"), 1);
    QCOMPARE(CountStartingWith(commands, "A00C"), 0);
    QCOMPARE(CountStartingWith(commands, "A00E"), 0);
    QCOMPARE(CountStartingWith(commands, "A00A0"), 0);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QVERIFY(w->isVisible());
    QCOMPARE(QApplication::focusWidget(), w->ui->btnScan);
}

void TestBusyWindow::looksDuringScan()
{
    OpsHarness h;
    SimOptions options;
    options.com = 2;
    options.emptyPorts = {1};
    QVERIFY(h.startSim(options));
    TfrmModule* w = h.openWindow();
    QVERIFY(Activate(w));
    const QImage idle = w->grab().toImage();

    QImage busy;
    bool busyToReaders = false;
    TickProbe probe([&] {
        if (!busy.isNull() || w->ui->pnMsg->text() != QStringLiteral("Scan COM : #1")) return;
        busy = w->grab().toImage();
        busyToReaders = AccessibleBusy(w);
    });
    Press(w, Qt::Key_Space);
    QVERIFY(!busy.isNull());
    QVERIFY(busyToReaders);
    QVERIFY(!AccessibleBusy(w));

    for (QWidget* c : ControlsOfFixedLook(w)) {
        const QRect area(c->mapTo(w, QPoint(0, 0)), c->size());
        QVERIFY2(idle.copy(area) == busy.copy(area), qPrintable(c->objectName()));
    }
    // The caption of Set Reader ID is drawn black, not greyed.
    const QRect idButton(w->ui->btnID->mapTo(w, QPoint(0, 0)), w->ui->btnID->size());
    QVERIFY2(DarkestGrey(busy, idButton) < 64,
             qPrintable(QString::number(DarkestGrey(busy, idButton))));
}

void TestBusyWindow::faultGivesEverythingBack_data()
{
    QTest::addColumn<QString>("button");
    // A port and line setting stored from an earlier search.
    QTest::addColumn<bool>("stored");
    // Where the exception comes from: "beep", the operation's beep; otherwise
    // the message pump, at its first pass after the reader has received a
    // command starting with this, while the tool waits for the reply (an
    // empty text: at its first pass).
    QTest::addColumn<QByteArray>("trigger");
    // "lost": the reader stops answering "A00F"; "held": another program
    // holds the port.
    QTest::addColumn<QString>("condition");
    // What the operation had borrowed when the exception came.
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<bool>("inputBlocked");
    QTest::addColumn<bool>("controlsDisabled");

    const QString none;
    QTest::newRow("scan, start texts painted")
        << "btnScan" << false << QByteArray() << none << false << true << false;
    QTest::newRow("scan, stored-settings check")
        << "btnScan" << true << QByteArray("A00B") << none << true << true << false;
    QTest::newRow("scan, search") << "btnScan" << false << QByteArray("A00B") << none << true
                                  << true << false;
    QTest::newRow("scan, information read")
        << "btnScan" << false << QByteArray("A00V") << none << true << true << false;
    QTest::newRow("scan, outcome beep")
        << "btnScan" << false << QByteArray("beep") << none << false << false << false;
    QTest::newRow("Set Reader ID, reader info")
        << "btnID" << false << QByteArray("A00B") << none << true << true << false;
    QTest::newRow("Set Reader ID, set command")
        << "btnID" << false << QByteArray("A00C") << none << true << true << false;
    QTest::newRow("Set Reader ID, outcome beep")
        << "btnID" << false << QByteArray("beep") << none << false << true << false;
    QTest::newRow("Set Reader Baud Rate, set command")
        << "btnBaudRate" << false << QByteArray("A00E") << none << true << true << false;
    QTest::newRow("Set Reader Mode, set command")
        << "btnMode" << false << QByteArray("A00A0") << none << true << true << false;
    QTest::newRow("Factory Default, ID command")
        << "btnFactoryW26" << false << QByteArray("A00C") << none << true << true << false;
    QTest::newRow("Factory Default, line setting command")
        << "btnFactoryW26" << false << QByteArray("A00E5") << none << true << true << false;
    QTest::newRow("Factory Default, outcome beep")
        << "btnFactoryW26" << false << QByteArray("beep") << none << false << true << false;
    QTest::newRow("Read Card, pauses before a poll")
        << "btnReadCard" << false << QByteArray() << none << true << false << true;
    QTest::newRow("Read Card, poll")
        << "btnReadCard" << false << QByteArray("A00F") << none << true << false << true;
    QTest::newRow("Read Card, reader lost beep")
        << "btnReadCard" << false << QByteArray("beep") << "lost" << true << false << true;
    QTest::newRow("Read Card, port held beep")
        << "btnReadCard" << false << QByteArray("beep") << "held" << false << false << true;
}

void TestBusyWindow::faultGivesEverythingBack()
{
    QFETCH(QString, button);
    QFETCH(bool, stored);
    QFETCH(QByteArray, trigger);
    QFETCH(QString, condition);
    QFETCH(bool, portOpen);
    QFETCH(bool, inputBlocked);
    QFETCH(bool, controlsDisabled);

    OpsHarness h;
    if (stored) h.writeSettings(1, 5, QStringLiteral("19200,e,8,1"));
    if (button == QLatin1String("btnScan")) {
        QVERIFY(h.startSim(SimOptions()));
        h.openWindow();
    } else {
        QVERIFY(h.startFound());
    }
    TfrmModule* w = h.window();
    QVERIFY(Activate(w));
    auto* pressed = w->findChild<QAbstractButton*>(button);
    QVERIFY(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    const QString device = h.reader().devicePath(1);
    const QByteArray lineBefore = LineSettingsOf(device);
    QVERIFY(lineBefore.size() == int(sizeof(termios)));

    const int closed = DescriptorsOn(device);
    std::unique_ptr<PortHolder> holder;
    if (condition == QLatin1String("held")) holder = std::make_unique<PortHolder>(device);
    const int notOpen = DescriptorsOn(device);
    if (condition == QLatin1String("lost")) h.reader().addFault(NoAnswer("A00F"));
    // The reader leaves the command unanswered, so that the tool hands
    // messages on for the whole reply window after the reader has taken it,
    // however late a busy machine lets the reader read it.
    if (!trigger.isEmpty() && trigger != "beep") h.reader().addFault(NoAnswer(trigger));

    QStringList boxes;
    SetExceptionBoxHook([&](const QString&, const QString& text) { boxes << text; });
    struct {
        bool fired = false;
        bool portOpen = false;
        bool inputBlocked = false;
        bool controlsDisabled = false;
    } at;
    auto fault = [&] {
        at.fired = true;
        at.portOpen = DescriptorsOn(device) > notOpen;
        at.inputBlocked = w->inputBlock->isEngaged();
        at.controlsDisabled = !w->ui->btnExit->isEnabled();
        throw std::runtime_error(InjectedFault.toStdString());
    };
    if (trigger == "beep") {
        SetBeepHook([&](unsigned, unsigned) {
            if (!at.fired) fault();
        });
    } else {
        SetMessagePump([&] {
            if (!at.fired && (trigger.isEmpty() || CountStartingWith(h.commands(), trigger) > 0))
                fault();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        });
    }

    Press(w, Qt::Key_Space);

    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    SetBeepHook([](unsigned hz, unsigned ms) { BeepLog().append({hz, ms}); });
    holder.reset();
    QVERIFY(at.fired);
    QCOMPARE(boxes, QStringList{InjectedFault + QLatin1Char('.')});
    QCOMPARE(at.portOpen, portOpen);
    QCOMPARE(at.inputBlocked, inputBlocked);
    QCOMPARE(at.controlsDisabled, controlsDisabled);

    // The port is closed, with the line settings it had before.
    QCOMPARE(DescriptorsOn(device), closed);
    QCOMPARE(LineSettingsOf(device), lineBefore);
    // The window takes input, with the keyboard where it was and nothing
    // taken away.
    QVERIFY(!w->inputBlock->isEngaged());
    QVERIFY(!AccessibleBusy(w));
    QVERIFY(!w->tmrBusy->isActive());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    for (QWidget* c : CommandControls(w))
        QVERIFY2(c->isEnabled(), qPrintable(c->objectName()));
    QVERIFY(!CardReading);
    QCOMPARE(w->ui->btnReadCard->text(), MessageRow(RowReadCard));
    QCOMPARE(QApplication::focusWidget(), pressed);

    // The next press runs the operation as usual.
    h.reader().clearFaults();
    h.reader().clearLog();
    BeepLog().clear();
    if (button == QLatin1String("btnReadCard"))
        QVERIFY(ReadCardsByKeyboard(h, w));
    else
        Press(w, Qt::Key_Space);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(DescriptorsOn(device), closed);

    // And Exit ends the program's window.
    ClickThroughWindow(w, w->ui->btnExit);
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(TestBusyWindow)

#include "tst_ops_busy.moc"
