// Set Reader ID / Baud Rate / Mode and Factory Default against the simulated
// reader on ptys, through the real window.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "Beep.h"
#include "InputBlock.h"
#include "MessageTable.h"
#include "Module.h"
#include "OpsHarness.h"
#include "Settings.h"
#include "ui_Module.h"

namespace
{

void Click(TfrmModule* w, const QString& button)
{
    auto* b = w->findChild<QAbstractButton*>(button);
    QVERIFY2(b, qPrintable(button));
    QTest::mouseClick(b, Qt::LeftButton);
}

QList<int> Selections(TfrmModule* w)
{
    return {w->ui->sbID->value(), w->ui->cmbBaudRate->currentIndex(),
            w->ui->cmbMode->currentIndex(), w->ui->cmbWiegand->currentIndex(),
            w->ui->cmbRS485->currentIndex()};
}

void Select(TfrmModule* w, const QList<int>& s)
{
    w->ui->sbID->setValue(s[0]);
    w->ui->cmbBaudRate->setCurrentIndex(s[1]);
    w->ui->cmbMode->setCurrentIndex(s[2]);
    w->ui->cmbWiegand->setCurrentIndex(s[3]);
    w->ui->cmbRS485->setCurrentIndex(s[4]);
}

const QList<int> FactorySelections{1, 5, 0, 0, 1};

} // namespace

class TestReaderSettings : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase() { InitOpsTests(); }
    void cleanup() { QCOMPARE(QGuiApplication::overrideCursor(), nullptr); }

    void refusedBeforeScan_data();
    void refusedBeforeScan();
    void setCommand_data();
    void setCommand();
    void attempts_data();
    void attempts();
    void lineSettingChangeMovesLaterOperations();
    void missingSelectionSendsNothing_data();
    void missingSelectionSendsNothing();
    void portHeldByAnotherProgram_data();
    void portHeldByAnotherProgram();

    void factoryDefault();
    void factoryDefaultSecondAttempt();
    void factoryDefaultFailureKeepsSelections_data();
    void factoryDefaultFailureKeepsSelections();
};

void TestReaderSettings::refusedBeforeScan_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Set Reader ID") << QStringLiteral("btnID");
    QTest::newRow("Set Reader Baud Rate") << QStringLiteral("btnBaudRate");
    QTest::newRow("Set Reader Mode") << QStringLiteral("btnMode");
    QTest::newRow("Factory Default") << QStringLiteral("btnFactoryW26");
}

void TestReaderSettings::refusedBeforeScan()
{
    QFETCH(QString, button);

    OpsHarness h;
    QVERIFY(h.startSim(SimOptions()));
    TfrmModule* w = h.openWindow();
    const QList<int> chosen{7, 11, 1, 2, 0};
    Select(w, chosen);
    const QString pnID = w->ui->pnID->text();
    w->ui->shComm->setBrushColor(LampYellow);

    Click(w, button);

    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Start Scan Reader!"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QCOMPARE(Selections(w), chosen);
    QCOMPARE(w->ui->pnID->text(), pnID);
    QVERIFY(h.commands().isEmpty());
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
}

void TestReaderSettings::setCommand_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<int>>("selections");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("success");

    const QString en = QStringLiteral("English");
    QTest::newRow("ID 7") << en << QStringLiteral("btnID") << QList<int>{7, 5, 0, 0, 1}
                          << QByteArray("A00C1234567807") << QStringLiteral("Set Reader ID = 07")
                          << QStringLiteral("Set Reader ID Ok");
    QTest::newRow("ID 99") << en << QStringLiteral("btnID") << QList<int>{99, 5, 0, 0, 1}
                           << QByteArray("A00C1234567899") << QStringLiteral("Set Reader ID = 99")
                           << QStringLiteral("Set Reader ID Ok");
    QTest::newRow("4800,n,8,1") << en << QStringLiteral("btnBaudRate") << QList<int>{1, 0, 0, 0, 1}
                                << QByteArray("A00E0")
                                << QStringLiteral("Set Reader BaudRate = 4800,n,8,1")
                                << QStringLiteral("Set Reader BaudRate Ok");
    QTest::newRow("9600,e,8,1") << en << QStringLiteral("btnBaudRate") << QList<int>{1, 3, 0, 0, 1}
                                << QByteArray("A00E3")
                                << QStringLiteral("Set Reader BaudRate = 9600,e,8,1")
                                << QStringLiteral("Set Reader BaudRate Ok");
    QTest::newRow("115200,n,8,1") << en << QStringLiteral("btnBaudRate")
                                  << QList<int>{1, 10, 0, 0, 1} << QByteArray("A00EA")
                                  << QStringLiteral("Set Reader BaudRate = 115200,n,8,1")
                                  << QStringLiteral("Set Reader BaudRate Ok");
    QTest::newRow("115200,e,8,1") << en << QStringLiteral("btnBaudRate")
                                  << QList<int>{1, 11, 0, 0, 1} << QByteArray("A00EB")
                                  << QStringLiteral("Set Reader BaudRate = 115200,e,8,1")
                                  << QStringLiteral("Set Reader BaudRate Ok");
    QTest::newRow("RS485 40") << en << QStringLiteral("btnMode") << QList<int>{1, 5, 1, 1, 2}
                              << QByteArray("A00A112")
                              << QStringLiteral("Set Reader Mode = RS485 40")
                              << QStringLiteral("Set Reader Mode Ok");
    QTest::newRow("Wiegand 26") << en << QStringLiteral("btnMode") << QList<int>{1, 5, 0, 0, 1}
                                << QByteArray("A00A001")
                                << QStringLiteral("Set Reader Mode = Wiegand 26")
                                << QStringLiteral("Set Reader Mode Ok");
    QTest::newRow("Wiegand 42 with RS485 24")
        << en << QStringLiteral("btnMode") << QList<int>{1, 5, 0, 2, 0} << QByteArray("A00A020")
        << QStringLiteral("Set Reader Mode = Wiegand 42") << QStringLiteral("Set Reader Mode Ok");
    QTest::newRow("ID 7, simplified Chinese")
        << QStringLiteral("ChineseGB") << QStringLiteral("btnID") << QList<int>{7, 5, 0, 0, 1}
        << QByteArray("A00C1234567807") << QString::fromUtf8("设定读卡机编号 = 07")
        << QString::fromUtf8("设定读卡机编号完成");
}

void TestReaderSettings::setCommand()
{
    QFETCH(QString, language);
    QFETCH(QString, button);
    QFETCH(QList<int>, selections);
    QFETCH(QByteArray, command);
    QFETCH(QString, progress);
    QFETCH(QString, success);

    OpsHarness h;
    h.writeSettings(0, 5, QStringLiteral("19200,e,8,1"), language);
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    Select(w, selections);
    const QString pnID = w->ui->pnID->text();
    // A slow answer to the set command lets the progress text be seen.
    h.reader().addFault(LateReply(command.left(4), 40, 1));
    TextSampler sampler(w->ui->pnMsg);
    // The window takes no input and shows the hourglass, but the lamp does not
    // blink during a setting.
    int busyTicks = 0, wrongTicks = 0;
    TickProbe probe([&] {
        const QCursor* c = QGuiApplication::overrideCursor();
        if (w->inputBlock->isEngaged() && w->isEnabled() && c && c->shape() == Qt::WaitCursor &&
            !w->tmrBusy->isActive())
            ++busyTicks;
        else
            ++wrongTicks;
    });

    QElapsedTimer clock;
    clock.start();
    Click(w, button);
    // A pause of 100 ms before each of the two commands, each frame's own
    // 9 ms of pauses, and the 40 ms the reader took to answer.
    QVERIFY2(clock.elapsed() >= 2 * 100 + 2 * 9 + 40, qPrintable(QString::number(clock.elapsed())));

    const QList<SimReceived> got = h.reader().received();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].text, QByteArray("A00B"));
    QCOMPARE(got[1].text, command);
    QVERIFY2(got[1].ms - got[0].ms >= 100, qPrintable(QString::number(got[1].ms - got[0].ms)));
    QVERIFY2(sampler.texts().contains(progress), qPrintable(sampler.texts().join('|')));
    QVERIFY(busyTicks > 0);
    QCOMPARE(wrongTicks, 0);
    QCOMPARE(w->ui->pnMsg->text(), success);
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    // The window keeps what was sent.
    QCOMPARE(Selections(w), selections);
    QCOMPARE(w->ui->pnID->text(), pnID);
    QVERIFY(ReaderFound);
    QVERIFY(w->isEnabled());
    QVERIFY(!w->inputBlock->isEngaged());
}

void TestReaderSettings::attempts_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<bool>("success");

    const QByteArray setId = "A00C1234567807";
    QTest::newRow("set command answered at the second attempt")
        << QList<SimFault>{NoAnswer("A00C", 1)} << QList<QByteArray>{"A00B", setId, "A00B", setId}
        << true;
    QTest::newRow("A00B answered at the second attempt")
        << QList<SimFault>{NoAnswer("A00B", 1)} << QList<QByteArray>{"A00B", "A00B", setId} << true;
    QTest::newRow("A00B of 15 bytes once") << QList<SimFault>{WrongLength("A00B", 15, 1)}
                                           << QList<QByteArray>{"A00B", "A00B", setId} << true;
    QTest::newRow("set command never answered")
        << QList<SimFault>{NoAnswer("A00C")} << QList<QByteArray>{"A00B", setId, "A00B", setId}
        << false;
    QTest::newRow("A00B of 15 bytes always")
        << QList<SimFault>{WrongLength("A00B", 15)} << QList<QByteArray>{"A00B", "A00B"} << false;
    QTest::newRow("A00B of 17 bytes always")
        << QList<SimFault>{WrongLength("A00B", 17)} << QList<QByteArray>{"A00B", "A00B"} << false;
}

void TestReaderSettings::attempts()
{
    QFETCH(QList<SimFault>, faults);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(bool, success);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    w->ui->sbID->setValue(7);
    for (const SimFault& f : faults)
        h.reader().addFault(f);

    QTest::mouseClick(w->ui->btnID, Qt::LeftButton);

    QCOMPARE(h.commands(), commands);
    QCOMPARE(w->ui->pnMsg->text(),
             success ? QStringLiteral("Set Reader ID Ok") : QStringLiteral("Set Reader ID Error"));
    QCOMPARE(w->ui->shComm->brushColor(), success ? LampYellow : LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{success ? BeepHighHz : BeepLowHz});
    QVERIFY(ReaderFound);
    if (success) return;

    // A failed setting needs no new scan: the next click tries again at once.
    h.reader().clearFaults();
    h.reader().clearLog();
    QTest::mouseClick(w->ui->btnID, Qt::LeftButton);
    QCOMPARE(h.commands(), (QList<QByteArray>{"A00B", "A00C1234567807"}));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Reader ID Ok"));
}

void TestReaderSettings::lineSettingChangeMovesLaterOperations()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    const QByteArray savedFile = h.settingsFile();
    QCOMPARE(QJsonDocument::fromJson(savedFile)["ScanBaudRateNo"].toInt(), 5);

    w->ui->cmbBaudRate->setCurrentIndex(11);
    QTest::mouseClick(w->ui->btnBaudRate, Qt::LeftButton);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Reader BaudRate Ok"));
    QCOMPARE(ScanBaudRateNo, 11);
    QCOMPARE(ScanBaudRate, QStringLiteral("115200,e,8,1"));
    // Only a search writes the settings file.
    QCOMPARE(h.settingsFile(), savedFile);

    h.reader().clearLog();
    w->ui->sbID->setValue(7);
    QTest::mouseClick(w->ui->btnID, Qt::LeftButton);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Reader ID Ok"));
    const QList<SimReceived> got = h.reader().received();
    QCOMPARE(got.size(), 2);
    QCOMPARE(got[0].baud, 115200);
    QCOMPARE(got[1].text, QByteArray("A00C1234567807"));
    QCOMPARE(got[1].baud, 115200);
}

void TestReaderSettings::missingSelectionSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("cleared");
    QTest::addColumn<QString>("failure");

    const QString modeError = QStringLiteral("Set Reader Mode Error");
    QTest::newRow("output mode list")
        << QStringLiteral("btnMode") << QStringLiteral("cmbMode") << modeError;
    QTest::newRow("Wiegand list") << QStringLiteral("btnMode") << QStringLiteral("cmbWiegand")
                                  << modeError;
    QTest::newRow("RS485 list") << QStringLiteral("btnMode") << QStringLiteral("cmbRS485")
                                << modeError;
    QTest::newRow("line setting list")
        << QStringLiteral("btnBaudRate") << QStringLiteral("cmbBaudRate")
        << QStringLiteral("Set Reader BaudRate Error");
    QTest::newRow("ID panel with letters")
        << QStringLiteral("btnID") << QStringLiteral("AB") << QStringLiteral("Set Reader ID Error");
    QTest::newRow("ID panel 00") << QStringLiteral("btnID") << QStringLiteral("00")
                                 << QStringLiteral("Set Reader ID Error");
}

void TestReaderSettings::missingSelectionSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, cleared);
    QFETCH(QString, failure);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    if (button == QStringLiteral("btnID"))
        w->ui->pnID->setText(cleared); // as a scan leaves an odd ID field
    else
        w->findChild<QComboBox*>(cleared)->setCurrentIndex(-1);
    TextSampler sampler(w->ui->pnMsg);

    Click(w, button);

    QVERIFY(h.commands().isEmpty());
    QCOMPARE(w->ui->pnMsg->text(), failure);
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    for (const QString& t : sampler.texts())
        QVERIFY2(!t.contains(QStringLiteral("-1")), qPrintable(t));
    QCOMPARE(ScanBaudRateNo, 5);
    QCOMPARE(ScanBaudRate, QStringLiteral("19200,e,8,1"));
    QVERIFY(ReaderFound);
}

void TestReaderSettings::portHeldByAnotherProgram_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("failure");
    QTest::newRow("Set Reader ID")
        << QStringLiteral("btnID") << QStringLiteral("Set Reader ID Error");
    QTest::newRow("Set Reader Baud Rate")
        << QStringLiteral("btnBaudRate") << QStringLiteral("Set Reader BaudRate Error");
    QTest::newRow("Set Reader Mode")
        << QStringLiteral("btnMode") << QStringLiteral("Set Reader Mode Error");
}

void TestReaderSettings::portHeldByAnotherProgram()
{
    QFETCH(QString, button);
    QFETCH(QString, failure);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    PortHolder holder(h.reader().devicePath(1));
    QVERIFY(holder.holds());
    w->ui->cmbBaudRate->setCurrentIndex(3);

    Click(w, button);

    QVERIFY(h.commands().isEmpty());
    QCOMPARE(w->ui->pnMsg->text(), failure);
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QCOMPARE(ScanBaudRateNo, 5);
    QVERIFY(ReaderFound);
}

void TestReaderSettings::factoryDefault()
{
    // Found at "9600,n,8,1"; the factory default moves the reader to 19200.
    OpsHarness h;
    h.writeSettings(1, 2, QStringLiteral("9600,n,8,1"));
    SimOptions o;
    o.line = 2;
    o.id = 7;
    QVERIFY(h.startFound(o));
    TfrmModule* w = h.window();
    const QByteArray savedFile = h.settingsFile();
    Select(w, {7, 11, 1, 2, 0});
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("07"));
    h.reader().addFault(LateReply("A00E", 40, 1));
    TextSampler sampler(w->ui->pnMsg);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(w->ui->btnFactoryW26, Qt::LeftButton);
    // A pause of 100 ms before each of the four commands, each frame's own
    // 9 ms of pauses, and the 40 ms the reader took to answer.
    QVERIFY2(clock.elapsed() >= 4 * 100 + 4 * 9 + 40, qPrintable(QString::number(clock.elapsed())));

    const QList<SimReceived> got = h.reader().received();
    QList<QByteArray> texts;
    for (const SimReceived& r : got)
        texts.append(r.text);
    QCOMPARE(texts, (QList<QByteArray>{"A00B", "A00C1234567801", "A00A001", "A00E5"}));
    for (int i = 1; i < got.size(); ++i)
        QVERIFY2(
            got[i].ms - got[i - 1].ms >= 100,
            qPrintable(QStringLiteral("%1 after %2 ms").arg(i).arg(got[i].ms - got[i - 1].ms)));
    QVERIFY2(sampler.texts().contains(QStringLiteral("Set Default Wiegand 26")),
             qPrintable(sampler.texts().join('|')));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Default Wiegand 26 Ok"));
    QCOMPARE(w->ui->shComm->brushColor(), LampYellow);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
    QCOMPARE(Selections(w), FactorySelections);
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("01"));
    QCOMPARE(w->ui->cmbBaudRate->currentText(), QStringLiteral("19200,e,8,1"));
    QCOMPARE(h.reader().id(), 1);
    QCOMPARE(h.reader().mode(), QByteArray("001"));
    QCOMPARE(h.reader().line(), 5);
    // The scan settings stay where the scan found the reader.
    QCOMPARE(ScanBaudRate, QStringLiteral("9600,n,8,1"));
    QCOMPARE(ScanBaudRateNo, 2);
    QCOMPARE(h.settingsFile(), savedFile);
    QVERIFY(ReaderFound);

    // So the next operation still talks at 9600 baud.
    h.reader().clearLog();
    QTest::mouseClick(w->ui->btnID, Qt::LeftButton);
    const QList<SimReceived> next = h.reader().received();
    QVERIFY(!next.isEmpty());
    QCOMPARE(next.first().text, QByteArray("A00B"));
    QCOMPARE(next.first().baud, 9600);
}

void TestReaderSettings::factoryDefaultSecondAttempt()
{
    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    h.reader().addFault(NoAnswer("A00A001", 1));

    QTest::mouseClick(w->ui->btnFactoryW26, Qt::LeftButton);

    QCOMPARE(h.commands(), (QList<QByteArray>{"A00B", "A00C1234567801", "A00A001", "A00B",
                                              "A00C1234567801", "A00A001", "A00E5"}));
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Default Wiegand 26 Ok"));
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepHighHz});
}

void TestReaderSettings::factoryDefaultFailureKeepsSelections_data()
{
    QTest::addColumn<bool>("holdPort");
    QTest::addColumn<QList<QByteArray>>("commands");
    const QByteArray setId = "A00C1234567801";
    QTest::newRow("line setting never answered")
        << false
        << QList<QByteArray>{"A00B", setId, "A00A001", "A00E5", "A00B", setId, "A00A001", "A00E5"};
    QTest::newRow("port held by another program") << true << QList<QByteArray>{};
}

void TestReaderSettings::factoryDefaultFailureKeepsSelections()
{
    QFETCH(bool, holdPort);
    QFETCH(QList<QByteArray>, commands);

    OpsHarness h;
    QVERIFY(h.startFound());
    TfrmModule* w = h.window();
    Select(w, {42, 9, 1, 1, 2});
    h.reader().addFault(NoAnswer("A00E"));
    PortHolder holder(holdPort ? h.reader().devicePath(1) : QString());
    QCOMPARE(holder.holds(), holdPort);

    QTest::mouseClick(w->ui->btnFactoryW26, Qt::LeftButton);

    QCOMPARE(h.commands(), commands);
    QCOMPARE(w->ui->pnMsg->text(), QStringLiteral("Set Default Wiegand 26 Error"));
    QCOMPARE(w->ui->shComm->brushColor(), LampRed);
    QCOMPARE(BeepFrequencies(), QList<unsigned>{BeepLowHz});
    QCOMPARE(Selections(w), FactorySelections);
    QCOMPARE(w->ui->pnID->text(), QStringLiteral("01"));
    QVERIFY(ReaderFound);
}

QTEST_MAIN(TestReaderSettings)
#include "tst_ops_settings.moc"
