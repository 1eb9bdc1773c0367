// The message panel's tooltip after a scan: the ports that could not be
// opened, why and what to do, in the window's language; the visible text,
// lamp and beep stay what they are.
#include "ChildProcess.h"
#include "FakeSystem.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Settings.h"
#include "ui_Module.h"

#include <QTest>

#include <unistd.h>

class TestDiagWindow : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }
    void heldPortInTooltip_data();
    void heldPortInTooltip();
    void heldPortNamedWhenFoundElsewhere();
    void adapterWithoutPortInTooltip();
    void lockedLineInTooltip();
    void staleExclusiveFlagPassed();
};

void TestDiagWindow::heldPortInTooltip_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("languageNo");
    QTest::addColumn<QString>("heldBy"); // {pid}
    QTest::addColumn<bool>("plainOpen"); // held by open() alone, no lock at all
    QTest::newRow("English") << "English" << 0 << "held by minicom (PID {pid})" << false;
    QTest::newRow("English, open() alone")
        << "English" << 0 << "held by minicom (PID {pid})" << true;
    QTest::newRow("simplified Chinese")
        << "ChineseGB" << 1 << "被 minicom (PID {pid}) 占用" << false;
    QTest::newRow("traditional Chinese")
        << "ChineseBIG5" << 2 << "被 minicom (PID {pid}) 佔用" << false;
}

void TestDiagWindow::heldPortInTooltip()
{
    QFETCH(QString, language);
    QFETCH(int, languageNo);
    QFETCH(QString, heldBy);
    QFETCH(bool, plainOpen);
    OpsHarness h;
    SimOptions reader;
    reader.com = 3;
    QVERIFY(h.startSim(reader));
    h.writeSettings(0, 5, QStringLiteral("19200,e,8,1"), language);
    TfrmModule* w = h.openWindow();
    QCOMPARE(LanguageNo, languageNo);
    const QString device = h.reader().devicePath(3);

    {
        HoldingChild other(device, "minicom",
                           plainOpen ? HoldWay::PlainOpen : HoldWay::ToolOpening);
        QVERIFY(other.holding());
        QVERIFY(!h.scan());
        // What the window shows is what it always showed.
        QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowReaderNotFound][languageNo]);
        QCOMPARE(w->ui->shComm->brushColor(), LampRed);

        const QStringList lines = w->ui->pnMsg->toolTip().split(QLatin1Char('\n'));
        // The two lines of the held port, then the lock box's (checked).
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(2),
                 MessageTable[RowLockedLineSearched][languageNo].arg(QStringLiteral("19200,e,8,1")));
        QCOMPARE(lines.at(0), MessageTable[RowPortsNotOpened][languageNo]);
        heldBy.replace(QLatin1String("{pid}"), QString::number(other.pid()));
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("COM3 %1: %2").arg(device, heldBy)),
                 qPrintable(lines.at(1)));
        QVERIFY2(lines.at(1).contains(QString::number(other.pid())), qPrintable(lines.at(1)));
        QCOMPARE(w->ui->pnMsg->accessibleDescription(), w->ui->pnMsg->toolTip());
    }

    // Once the other program has let go, the scan finds the reader and the
    // tooltip goes.
    QVERIFY(h.scan());
    QCOMPARE(w->ui->pnMsg->toolTip(), QString());
    QCOMPARE(w->ui->pnMsg->accessibleDescription(), QString());

    // A scan that meets only missing ports names none; the lock box's line
    // alone is left.
    h.reader().unplug();
    QVERIFY(!h.scan());
    QCOMPARE(w->ui->pnMsg->toolTip(),
             MessageTable[RowLockedLineSearched][languageNo].arg(QStringLiteral("19200,e,8,1")));
}

// A reader at another line setting than the locked one: "Reader Not Find"
// as always, and the tooltip says that clearing the box searches all
// twelve; cleared, the scan finds it and the tooltip goes.
void TestDiagWindow::lockedLineInTooltip()
{
    OpsHarness h;
    SimOptions reader;
    reader.com = 3;
    reader.line = 2; // 9600,n,8,1
    QVERIFY(h.startSim(reader));
    h.writeSettings(3, 5, QStringLiteral("19200,e,8,1"), QStringLiteral("English"));
    TfrmModule* w = h.openWindow();
    QVERIFY(w->ui->chkLock->isChecked());
    QVERIFY(!h.scan());
    QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowReaderNotFound][0]);
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(w->ui->pnMsg->toolTip(),
             QStringLiteral("The search kept to 19200,e,8,1, the line setting the box beside it "
                            "locks: the reader may talk at another one. Clear the box and scan "
                            "again to search all twelve."));
    QCOMPARE(w->ui->pnMsg->accessibleDescription(), w->ui->pnMsg->toolTip());

    w->ui->chkLock->setChecked(false);
    QVERIFY(h.scan());
    QCOMPARE(w->ui->pnMsg->toolTip(), QString());
}

// The stored port is held by another program, and the search finds the
// reader on another port: the window shows the find as it always did, and
// the tooltip names the held port it passed by.
void TestDiagWindow::heldPortNamedWhenFoundElsewhere()
{
    OpsHarness h;
    SimOptions reader;
    reader.com = 5;
    reader.emptyPorts = {3};
    QVERIFY(h.startSim(reader));
    h.writeSettings(3, 5, QStringLiteral("19200,e,8,1"), QStringLiteral("English"));
    TfrmModule* w = h.openWindow();
    const QString device = h.reader().devicePath(3);

    HoldingChild other(device, "minicom");
    QVERIFY(other.holding());
    QVERIFY(h.scan());
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #5)"));
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    const QStringList lines = w->ui->pnMsg->toolTip().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), MessageTable[RowPortsNotOpened][0]);
    QVERIFY2(lines.at(1).startsWith(
                 QStringLiteral("COM3 %1: held by minicom (PID %2)").arg(device).arg(other.pid())),
             qPrintable(lines.at(1)));
    QCOMPARE(w->ui->pnMsg->accessibleDescription(), w->ui->pnMsg->toolTip());
}

// A scan that found nothing names a USB serial adapter that got no port.
void TestDiagWindow::adapterWithoutPortInTooltip()
{
    OpsHarness h;
    SimOptions reader;
    reader.com = 2;
    QVERIFY(h.startSim(reader));
    TfrmModule* w = h.openWindow();
    FakeSystem fake;
    fake.addUsbDevice(QStringLiteral("3-1"), QStringLiteral("0403"), QStringLiteral("6001"),
                      QStringLiteral("FTDI"), QStringLiteral("FT232R USB UART"));
    // The device release of an FT232R.
    fake.write(fake.sys() + QStringLiteral("/devices/usb1/3-1/bcdDevice"), "0600\n");
    fake.addUsbInterface(QStringLiteral("3-1"), 0, QString());
    fake.addProcess(777, QStringLiteral("brltty"));

    h.reader().unplug();
    QVERIFY(!h.scan());
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Reader Not Find"));
    const QStringList lines = w->ui->pnMsg->toolTip().split(QLatin1Char('\n'));
    // The adapter, then the lock box's line.
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith(QStringLiteral("The search kept to")), qPrintable(lines.at(2)));
    QCOMPARE(lines.at(0), QStringLiteral("USB serial adapters without a port:"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral(
                 "USB 3-1 FT232R, 0403:6001, FTDI FT232R USB UART: claimed by brltty (PID 777) - ")),
             qPrintable(lines.at(1)));
    QVERIFY(lines.at(1).contains(QStringLiteral("sudo systemctl mask brltty-udev.service")));
}

// A terminal program held the reader's pseudo-terminal with TIOCEXCL and
// ended; the flag stays while the master is open. With nobody else on the
// port, the scan finds the reader as always, and the flag stays as it was.
void TestDiagWindow::staleExclusiveFlagPassed()
{
    if (::geteuid() != 0) QSKIP("only root's opening passes an exclusive flag");
    OpsHarness h;
    SimOptions reader;
    reader.com = 3;
    QVERIFY(h.startSim(reader));
    h.writeSettings(0, 5, QStringLiteral("19200,e,8,1"), QStringLiteral("English"));
    TfrmModule* w = h.openWindow();
    const QString device = h.reader().devicePath(3);
    {
        ExclusiveHolder other(device, "minicom", false);
        QVERIFY(other.holding());
        QVERIFY(!h.scan());
        QCOMPARE(w->ui->pnMsg->text(), MessageTable[RowReaderNotFound][0]);
    }
    QCOMPARE(ExclusiveFlagOf(device), 1);

    QVERIFY(h.scan());
    QCOMPARE(w->ui->pnMsg->toolTip(), QString());
    QCOMPARE(ExclusiveFlagOf(device), 1);
}

QTEST_MAIN(TestDiagWindow)
#include "tst_diag_window.moc"
