// Scan Reader against the simulated reader on ptys, through the real window.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <iterator>
#include <optional>

#include "Beep.h"
#include "CommandSet.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Platform.h"
#include "Settings.h"
#include "ui_Module.h"

namespace
{

const QString ScanStart = QStringLiteral("Scan Reader ....");
const QString NotFound = QStringLiteral("Reader Not Find");

SimOptions ReaderOn(int com, int line = 5, QList<int> emptyPorts = {})
{
    SimOptions o;
    o.com = com;
    o.line = line;
    o.emptyPorts = emptyPorts;
    return o;
}

QStringList ScanComTexts(const QStringList& texts)
{
    QStringList out;
    for (const QString& t : texts)
        if (t.startsWith(QStringLiteral("Scan COM"))) out.append(t);
    return out;
}

QJsonObject SettingsObject(const QByteArray& file)
{
    return QJsonDocument::fromJson(file).object();
}

} // namespace

class TestReaderScan : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }

    void cleanup()
    {
        // Every outcome hands the cursor back and enables the window again.
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }

    void firstOpenedPortIsShown_data();
    void firstOpenedPortIsShown();
    void storedSettingsCheck_data();
    void storedSettingsCheck();
    void lockedSearchAtStoredLineSettingOnly();
    void unlockedSearchFindsReaderAndSavesWhere();
    void searchFindSavedBeforeInformationRead();
    void fullSuccessShowsReader_data();
    void fullSuccessShowsReader();
    void infoReplyOfWrongLengthIsNoAnswer_data();
    void infoReplyOfWrongLengthIsNoAnswer();
    void informationReadIncomplete_data();
    void informationReadIncomplete();
    void oddReplyFields_data();
    void oddReplyFields();
    void failedScanAfterSuccessClearsReaderFound();
};

void TestReaderScan::firstOpenedPortIsShown_data()
{
    QTest::addColumn<QList<int>>("emptyPorts");
    QTest::addColumn<int>("readerCom");
    QTest::addColumn<QString>("firstScanText");
    QTest::addColumn<QStringList>("allowedScanTexts");
    QTest::addColumn<QString>("finalText");

    // A reader on COM30 is out of the search's reach.
    QTest::newRow("COM1 opens, no reader anywhere")
        << QList<int>{1, 2} << 30 << QStringLiteral("Scan COM : #1")
        << QStringList{QStringLiteral("Scan COM : #1"), QStringLiteral("Scan COM : #2")}
        << NotFound;
    QTest::newRow("COM1 and COM2 missing, reader on COM5")
        << QList<int>{3} << 5 << QStringLiteral("Scan COM : #3")
        << QStringList{QStringLiteral("Scan COM : #3"), QStringLiteral("Scan COM : #5")}
        << QStringLiteral("Get Reader Info Ok. (COM : #5)");
}

void TestReaderScan::firstOpenedPortIsShown()
{
    QFETCH(QList<int>, emptyPorts);
    QFETCH(int, readerCom);
    QFETCH(QString, firstScanText);
    QFETCH(QStringList, allowedScanTexts);
    QFETCH(QString, finalText);

    OpsHarness h;
    QVERIFY(h.startSim(ReaderOn(readerCom, 5, emptyPorts)));
    TfrmModule* w = h.openWindow();
    QCOMPARE(ScanCommNo, 0);

    TextSampler sampler(w->ui->pnMsg);
    // While the scan runs the window takes no input, the cursor is the
    // hourglass and the status lamp blinks.
    int busyTicks = 0;
    QStringList notBusy;
    TickProbe probe([&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        if (w->inputBlock->isEngaged() && w->isEnabled() && c && c->shape() == Qt::WaitCursor &&
            w->tmrBusy->isActive())
            ++busyTicks;
        else if (notBusy.size() < 3)
            notBusy << w->ui->pnMsg->text();
    });
    h.scan();

    QVERIFY2(notBusy.isEmpty(), qPrintable(notBusy.join('|')));
    QVERIFY(busyTicks > 0);
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
    QVERIFY(!w->tmrBusy->isActive());
    const QStringList seen = sampler.texts();
    QVERIFY2(!seen.isEmpty(), "the scan never handed messages on");
    QCOMPARE(seen.first(), ScanStart);
    const QStringList scanTexts = ScanComTexts(seen);
    QVERIFY2(!scanTexts.isEmpty(), qPrintable(seen.join(QLatin1Char('|'))));
    QCOMPARE(scanTexts.first(), firstScanText);
    // No text names a port that could not be opened.
    for (const QString& t : scanTexts)
        QVERIFY2(allowedScanTexts.contains(t), qPrintable(t));
    QCOMPARE(w->ui->pnMsg->text(), finalText);
}

void TestReaderScan::storedSettingsCheck_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("unanswered");
    QTest::addColumn<int>("infoCommands");
    QTest::addColumn<bool>("searched");

    QTest::newRow("answer at the first try") << 2 << 0 << 1 << false;
    QTest::newRow("answer at the third try") << 2 << 2 << 3 << false;
    QTest::newRow("three misses, the search finds it") << 2 << 3 << 4 << true;
    QTest::newRow("stored port above 16") << 20 << 0 << 1 << false;
}

void TestReaderScan::storedSettingsCheck()
{
    QFETCH(int, port);
    QFETCH(int, unanswered);
    QFETCH(int, infoCommands);
    QFETCH(bool, searched);

    OpsHarness h;
    h.writeSettings(port, 3, QStringLiteral("9600,e,8,1"));
    const QByteArray storedFile = h.settingsFile();
    SimOptions o = ReaderOn(port, 3, {1});
    if (unanswered > 0) o.faults.append(NoAnswer("A00B", unanswered));
    QVERIFY(h.startSim(o));
    TfrmModule* w = h.openWindow();
    TextSampler sampler(w->ui->pnMsg);

    QVERIFY(h.scan());

    const QList<QByteArray> cmds = h.commands();
    QCOMPARE(CountOf(cmds, "A00B"), infoCommands);
    QCOMPARE(cmds.mid(infoCommands), (QList<QByteArray>{"A00V", "A00A"}));
    for (const SimReceived& r : h.reader().received())
        QCOMPARE(r.baud, 9600);
    // The search walks from COM1, which holds no reader.
    QCOMPARE(ScanComTexts(sampler.texts()).contains(QStringLiteral("Scan COM : #1")), searched);
    if (!searched) QCOMPARE(h.settingsFile(), storedFile);
    QCOMPARE(ScanCommNo, port);
    QCOMPARE(ScanBaudRateNo, 3);
    QCOMPARE(ScanBaudRate, QStringLiteral("9600,e,8,1"));
    QCOMPARE(w->ui->cmbBaudRate->currentIndex(), 3);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #%1)").arg(port));
}

void TestReaderScan::lockedSearchAtStoredLineSettingOnly()
{
    // Nothing found yet, but "9600,n,8,1" chosen as the line setting to search at;
    // the reader talks at 38400.
    OpsHarness h;
    h.writeSettings(0, 2, QStringLiteral("9600,n,8,1"));
    const QByteArray storedFile = h.settingsFile();
    QVERIFY(h.startSim(ReaderOn(1, 7, {2})));
    TfrmModule* w = h.openWindow();
    QVERIFY(w->ui->chkLock->isChecked());
    QCOMPARE(w->ui->cmbBaudRate->currentIndex(), 2);

    QVERIFY(!h.scan());

    QCOMPARE(w->ui->pnMsg->text(), NotFound);
    QCOMPARE(w->ui->cmbBaudRate->currentText(), QStringLiteral("19200,e,8,1"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QCOMPARE(BeepLog().first().durationMs, BeepMs);
    QCOMPARE(w->ui->pnSerial->text(), QStringLiteral("S/N : ________"));
    QCOMPARE(w->ui->pnVersion->text(), QStringLiteral("VER : __.__-__"));
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("__"));
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
    // Each port was tried once, at the stored line setting, twice.
    const QList<SimReceived> got = h.reader().received();
    QCOMPARE(got.size(), 2);
    for (const SimReceived& r : got) {
        QCOMPARE(r.text, QByteArray("A00B"));
        QCOMPARE(r.baud, 9600);
    }
    QCOMPARE(ScanCommNo, 0);
    QCOMPARE(ScanBaudRateNo, 2);
    QCOMPARE(ScanBaudRate, QStringLiteral("9600,n,8,1"));
    QCOMPARE(h.settingsFile(), storedFile);
}

void TestReaderScan::unlockedSearchFindsReaderAndSavesWhere()
{
    // The reader set to "9600,e,8,1" answers at that entry alone (it learns
    // the parity from the link, which the pty cannot carry), so the search
    // finds and saves it there, past "9600,n,8,1" at the same speed.
    OpsHarness h;
    QVERIFY(h.startSim(ReaderOn(2, 3, {1})));
    TfrmModule* w = h.openWindow();
    w->ui->chkLock->setChecked(false);

    QVERIFY(h.scan());

    QCOMPARE(ScanCommNo, 2);
    QCOMPARE(ScanBaudRateNo, 3);
    QCOMPARE(ScanBaudRate, QStringLiteral("9600,e,8,1"));
    const QJsonObject saved = SettingsObject(h.settingsFile());
    QCOMPARE(saved.value(QStringLiteral("ScanCommNo")).toInt(-1), 2);
    QCOMPARE(saved.value(QStringLiteral("ScanBaudRateNo")).toInt(-1), 3);
    QCOMPARE(saved.value(QStringLiteral("ScanBaudRate")).toString(), QStringLiteral("9600,e,8,1"));
    QCOMPARE(w->ui->cmbBaudRate->currentIndex(), 3);

    // COM2 was tried at indexes 0, 1 and 2, two tries each, then at 3.
    struct Try {
        int baud;
        char parity;
    };
    const Try tries[] = {{4800, 'n'}, {4800, 'n'}, {4800, 'e'}, {4800, 'e'},
                         {9600, 'n'}, {9600, 'n'}, {9600, 'e'}};
    const QList<SimReceived> got = h.reader().received();
    QVERIFY(got.size() >= int(std::size(tries)));
    for (int i = 0; i < int(std::size(tries)); ++i) {
        QCOMPARE(got[i].text, QByteArray("A00B"));
        QCOMPARE(got[i].baud, tries[i].baud);
        QCOMPARE(got[i].parity, tries[i].parity);
    }
}

void TestReaderScan::searchFindSavedBeforeInformationRead()
{
    // A find of the search is saved at once: while the version is asked for,
    // the settings file already names where the reader answered. The first
    // "A00V" goes unanswered, so that the window's pump runs while the tool
    // waits for it.
    OpsHarness h;
    SimOptions o = ReaderOn(2, 3, {1});
    o.faults = {NoAnswer("A00V", 1)};
    QVERIFY(h.startSim(o));
    TfrmModule* w = h.openWindow();
    w->ui->chkLock->setChecked(false);
    std::optional<QJsonObject> duringInfoRead;
    SetMessagePump([&] {
        if (!duringInfoRead && CountStartingWith(h.commands(), "A00V") > 0)
            duringInfoRead = SettingsObject(h.settingsFile());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    });

    const bool complete = h.scan();
    SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });

    QVERIFY(complete);
    QVERIFY(duringInfoRead.has_value());
    QCOMPARE(duringInfoRead->value(QStringLiteral("ScanCommNo")).toInt(-1), 2);
    QCOMPARE(duringInfoRead->value(QStringLiteral("ScanBaudRateNo")).toInt(-1), 3);
    QCOMPARE(duringInfoRead->value(QStringLiteral("ScanBaudRate")).toString(),
             QStringLiteral("9600,e,8,1"));
}

void TestReaderScan::fullSuccessShowsReader_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("sbIDBefore");
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("pnID");
    QTest::addColumn<int>("sbID");
    QTest::addColumn<QList<int>>("modeIndexes");
    QTest::addColumn<QString>("message");

    const QString english = QStringLiteral("English");
    QTest::newRow("ID 7, RS485 40")
        << 7 << 1 << QByteArray("112") << english << QStringLiteral("07") << 7
        << QList<int>{1, 1, 2} << QStringLiteral("Get Reader Info Ok. (COM : #1)");
    QTest::newRow("ID 99, Wiegand 26")
        << 99 << 50 << QByteArray("001") << english << QStringLiteral("99") << 99
        << QList<int>{0, 0, 1} << QStringLiteral("Get Reader Info Ok. (COM : #1)");
    // ID 0 is clamped by the scroll bar's range; its change handler rewrites
    // the panel only when the position moves.
    QTest::newRow("ID 0, position already 1")
        << 0 << 1 << QByteArray("020") << english << QStringLiteral("00") << 1
        << QList<int>{0, 2, 0} << QStringLiteral("Get Reader Info Ok. (COM : #1)");
    QTest::newRow("ID 0, position 5")
        << 0 << 5 << QByteArray("001") << english << QStringLiteral("01") << 1
        << QList<int>{0, 0, 1} << QStringLiteral("Get Reader Info Ok. (COM : #1)");
    QTest::newRow("traditional Chinese")
        << 12 << 1 << QByteArray("001") << QStringLiteral("ChineseBIG5") << QStringLiteral("12")
        << 12 << QList<int>{0, 0, 1} << QString::fromUtf8("讀取讀卡機資訊完成. (串口 : #1)");
}

void TestReaderScan::fullSuccessShowsReader()
{
    QFETCH(int, id);
    QFETCH(int, sbIDBefore);
    QFETCH(QByteArray, mode);
    QFETCH(QString, language);
    QFETCH(QString, pnID);
    QFETCH(int, sbID);
    QFETCH(QList<int>, modeIndexes);
    QFETCH(QString, message);

    OpsHarness h;
    h.writeSettings(0, 5, QStringLiteral("19200,e,8,1"), language);
    SimOptions o = ReaderOn(1);
    o.id = id;
    o.serial = "A1B2C3D4";
    o.version = "03.20-01";
    o.mode = mode;
    QVERIFY(h.startSim(o));
    TfrmModule* w = h.openWindow();
    w->ui->sbID->setValue(sbIDBefore);

    QVERIFY(h.scan());

    QCOMPARE(w->ui->pnMsg->text(), message);
    QCOMPARE(w->ui->pnSerial->text(), MessageRow(RowSerialNumber) + QStringLiteral(" : A1B2C3D4"));
    QCOMPARE(w->ui->pnVersion->text(), MessageRow(RowVersion) + QStringLiteral(" : 03.20-01"));
    QCOMPARE(w->ui->pnID->text(), pnID);
    QCOMPARE(w->ui->sbID->value(), sbID);
    QCOMPARE(w->ui->cmbMode->currentIndex(), modeIndexes[0]);
    QCOMPARE(w->ui->cmbWiegand->currentIndex(), modeIndexes[1]);
    QCOMPARE(w->ui->cmbRS485->currentIndex(), modeIndexes[2]);
    QCOMPARE(w->ui->cmbBaudRate->currentIndex(), 5);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
    QVERIFY(ReaderFound);

    // The information read pauses 100 ms before each exchange.
    const QList<SimReceived> got = h.reader().received();
    QCOMPARE(got.size(), 3);
    QCOMPARE(got[0].text, QByteArray("A00B"));
    QCOMPARE(got[1].text, QByteArray("A00V"));
    QCOMPARE(got[2].text, QByteArray("A00A"));
    QVERIFY2(got[1].ms - got[0].ms >= 100, qPrintable(QString::number(got[1].ms - got[0].ms)));
    QVERIFY2(got[2].ms - got[1].ms >= 100, qPrintable(QString::number(got[2].ms - got[1].ms)));
}

void TestReaderScan::infoReplyOfWrongLengthIsNoAnswer_data()
{
    QTest::addColumn<int>("frameLength");
    QTest::newRow("15 bytes") << 15;
    QTest::newRow("17 bytes") << 17;
}

void TestReaderScan::infoReplyOfWrongLengthIsNoAnswer()
{
    QFETCH(int, frameLength);

    OpsHarness h;
    h.writeSettings(1, 5, QStringLiteral("19200,e,8,1"));
    SimOptions o = ReaderOn(1);
    o.faults.append(WrongLength("A00B", frameLength));
    QVERIFY(h.startSim(o));
    TfrmModule* w = h.openWindow();

    QVERIFY(!h.scan());

    // Three tries at the stored settings, two more on the search's way.
    QCOMPARE(h.commands(), QList<QByteArray>(5, "A00B"));
    for (const QByteArray& reply : h.reader().sentReplies())
        QCOMPARE(reply.size(), frameLength);
    QCOMPARE(w->ui->pnMsg->text(), NotFound);
    QCOMPARE(w->ui->pnSerial->text(), QStringLiteral("S/N : ________"));
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("__"));
}

void TestReaderScan::informationReadIncomplete_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("complete");

    const QString shown = QStringLiteral("VER : 03.20-01");
    QTest::newRow("A00A unanswered after A00V answered")
        << QList<SimFault>{NoAnswer("A00A")} << QList<QByteArray>{"A00B", "A00V", "A00A"} << shown
        << false;
    QTest::newRow("A00V unanswered twice")
        << QList<SimFault>{NoAnswer("A00V")} << QList<QByteArray>{"A00B", "A00V", "A00V"}
        << QStringLiteral("VER : __.__-__") << false;
    QTest::newRow("A00V answered at the second pass")
        << QList<SimFault>{NoAnswer("A00V", 1)} << QList<QByteArray>{"A00B", "A00V", "A00V", "A00A"}
        << shown << true;
}

void TestReaderScan::informationReadIncomplete()
{
    QFETCH(QList<SimFault>, faults);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QString, version);
    QFETCH(bool, complete);

    OpsHarness h;
    SimOptions o = ReaderOn(1);
    o.id = 42;
    o.mode = "112";
    o.faults = faults;
    QVERIFY(h.startSim(o));
    TfrmModule* w = h.openWindow();

    QCOMPARE(h.scan(), complete);

    QCOMPARE(h.commands(), commands);
    QCOMPARE(w->ui->pnVersion->text(), version);
    // The reader that answered is shown whatever the rest gave.
    QCOMPARE(w->ui->pnSerial->text(), QStringLiteral("S/N : 12345678"));
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("42"));
    QCOMPARE(w->ui->sbID->value(), 42);
    // The search found it, so where is already kept.
    QCOMPARE(ScanCommNo, 1);
    QCOMPARE(SettingsObject(h.settingsFile()).value(QStringLiteral("ScanCommNo")).toInt(), 1);
    if (complete) {
        QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #1)"));
        QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
        QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
        QCOMPARE(w->ui->cmbMode->currentIndex(), 1);
    } else {
        QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Error. (COM : #1)"));
        QCOMPARE(w->ui->shComm->brushColor(), LampRed);
        QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
        // The lists keep the selections they had.
        QCOMPARE(w->ui->cmbMode->currentIndex(), 0);
        QCOMPARE(w->ui->cmbWiegand->currentIndex(), 0);
        QCOMPARE(w->ui->cmbRS485->currentIndex(), 1);
    }
}

void TestReaderScan::oddReplyFields_data()
{
    QTest::addColumn<QByteArray>("idField");
    QTest::addColumn<QByteArray>("modeDigits");
    QTest::addColumn<QString>("pnID");
    QTest::addColumn<int>("sbID");
    QTest::addColumn<QList<int>>("modeIndexes");

    // An ID field that is not two decimal digits is shown as it came and
    // leaves the chosen ID alone (the scroll bar stands at 9 before).
    QTest::newRow("ID letters") << QByteArray("AB") << QByteArray("112") << QStringLiteral("AB")
                                << 9 << QList<int>{1, 1, 2};
    QTest::newRow("ID one digit and a blank") << QByteArray("7 ") << QByteArray("001")
                                              << QStringLiteral("7 ") << 9 << QList<int>{0, 0, 1};
    QTest::newRow("ID sign") << QByteArray("-1") << QByteArray("001") << QStringLiteral("-1") << 9
                             << QList<int>{0, 0, 1};
    // Mode digits that are no digits, or a reply too short to hold them,
    // leave their lists without a selection.
    QTest::newRow("mode digit 5, no entry of the list")
        << QByteArray("05") << QByteArray("501") << QStringLiteral("05") << 5
        << QList<int>{-1, 0, 1};
    QTest::newRow("Wiegand digit 3") << QByteArray("05") << QByteArray("032")
                                     << QStringLiteral("05") << 5 << QList<int>{0, -1, 2};
    QTest::newRow("mode reply holds one digit")
        << QByteArray("05") << QByteArray("1") << QStringLiteral("05") << 5
        << QList<int>{1, -1, -1};
    QTest::newRow("mode reply holds no digit")
        << QByteArray("05") << QByteArray() << QStringLiteral("05") << 5 << QList<int>{-1, -1, -1};
    QTest::newRow("mode letters") << QByteArray("05") << QByteArray("x2Z") << QStringLiteral("05")
                                  << 5 << QList<int>{-1, 2, -1};
}

void TestReaderScan::oddReplyFields()
{
    QFETCH(QByteArray, idField);
    QFETCH(QByteArray, modeDigits);
    QFETCH(QString, pnID);
    QFETCH(int, sbID);
    QFETCH(QList<int>, modeIndexes);

    OpsHarness h;
    // Reply payloads laid out as the reader's: the fields start at position 6
    // (the fifth payload byte); the "A00B" reply is 16 bytes long.
    ScriptedReader reader(h.portsDir(), 1,
                          {{"A00B", "B" + idField + " 87654321"},
                           {"A00V", "V000" + QByteArray("01.02-03")},
                           {"A00A", "A000" + modeDigits}});
    QVERIFY(reader.isValid());
    TfrmModule* w = h.openWindow();
    w->ui->sbID->setValue(9);

    QVERIFY(h.scan());

    QCOMPARE(w->ui->pnID->text(), pnID);
    QCOMPARE(w->ui->sbID->value(), sbID);
    QCOMPARE(w->ui->pnSerial->text(), QStringLiteral("S/N : 87654321"));
    QCOMPARE(w->ui->pnVersion->text(), QStringLiteral("VER : 01.02-03"));
    QCOMPARE(w->ui->cmbMode->currentIndex(), modeIndexes[0]);
    QCOMPARE(w->ui->cmbWiegand->currentIndex(), modeIndexes[1]);
    QCOMPARE(w->ui->cmbRS485->currentIndex(), modeIndexes[2]);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Get Reader Info Ok. (COM : #1)"));
    QCOMPARE(reader.commands(), (QList<QByteArray>{"A00B", "A00V", "A00A"}));
}

void TestReaderScan::failedScanAfterSuccessClearsReaderFound()
{
    OpsHarness h;
    QVERIFY(h.startSim(ReaderOn(1)));
    TfrmModule* w = h.openWindow();
    QVERIFY(h.scan());

    h.reader().unplug();
    BeepLog().clear();
    QVERIFY(!h.scan());

    QVERIFY(!ReaderFound);
    QCOMPARE(w->ui->pnMsg->text(), NotFound);
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    // The other operations refuse again.
    QTest::mouseClick(w->ui->btnID, Qt::LeftButton);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
}

QTEST_MAIN(TestReaderScan)
#include "tst_ops_scan.moc"
