// The reader core against the simulated reader on ptys: what each operation
// sends, in which order, and what it returns, with no window anywhere.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>
#include <memory>

#include "CardReading.h"
#include "Comm.h"
#include "FactoryDefault.h"
#include "ReaderScan.h"
#include "ReaderSettings.h"
#include "Settings.h"
#include "SimReaderCase.h"

using namespace reader;

namespace
{

// Pauses are looked at from below only: a busy machine makes them longer.
constexpr qint64 PauseToleranceMs = 5;
constexpr int CardWaitMs = 5000;
constexpr int DefaultLine = DefaultLineSetting; // "19200,e,8,1"
constexpr int LastPort = 16;

// The simulated reader in a settings folder of its own, the settings loaded
// from there as the core reads them.
class ReaderCase : public SimReaderCase
{
  public:
    ReaderCase() { LoadSettings(); }

    void storeSettings(int commNo, int lineIndex)
    {
        SimReaderCase::storeSettings(commNo, lineIndex, LineSettingText(lineIndex));
        LoadSettings();
    }
    bool start(SimOptions options) { return startReader(std::move(options)); }
};

// Every report as one line, in order; stops when told to.
class Recorder : public ReaderReport
{
  public:
    QStringList events;
    QList<Card> cards;
    int exchanges = 0;
    std::function<bool(const Recorder&)> stopWhen;

    void scanTrying(const ScanStep& s) override
    {
        events << QStringLiteral("try %1 %2%3")
                      .arg(s.port.name())
                      .arg(s.listEntry)
                      .arg(s.storedCheck ? QStringLiteral(" stored") : QString());
    }
    void portOpened(const ReaderPort& p) override { events << QStringLiteral("open ") + p.name(); }
    void portNotOpened(const ReaderPort& p, const PortOpenResult&) override
    {
        events << QStringLiteral("not open ") + p.name();
    }
    void readerFound(const ReaderIdentity& r) override
    {
        events << QStringLiteral("found %1 %2 %3")
                      .arg(r.port.name(), QString::fromLatin1(r.serial), r.id.shown());
    }
    void versionRead(const QByteArray& v) override
    {
        events << QStringLiteral("version ") + QString::fromLatin1(v);
    }
    void modeRead(const OutputMode& m) override
    {
        events << QStringLiteral("mode %1%2%3").arg(m.mode).arg(m.wiegand).arg(m.rs485);
    }
    void exchanged(const QByteArray&, const Reply&) override { ++exchanges; }
    void cardRunStarted() override { events << QStringLiteral("polling"); }
    void cardRead(const Card& c) override
    {
        cards << c;
        events << QStringLiteral("card ") + CardText(c);
    }
    void cardRunEnding(bool lost) override
    {
        events << (lost ? QStringLiteral("lost") : QStringLiteral("stopped"));
    }
    bool stopRequested() override { return stopWhen && stopWhen(*this); }
};

// The search's reports for the ports from first to COM16, none of which exists.
QStringList MissingPorts(int first)
{
    QStringList out;
    for (int n = first; n <= LastPort; ++n)
        out << QStringLiteral("try COM%1 %2").arg(n).arg(DefaultLine)
            << QStringLiteral("not open COM%1").arg(n);
    return out;
}

// The port is free again: another program could open it at once.
bool PortIsFree(const QString& path)
{
    PortDevice fd = OpenPortDevice(path);
    if (!fd.isOpen()) return false;
    fd.close();
    return true;
}

} // namespace

Q_DECLARE_METATYPE(ScanOutcome)
Q_DECLARE_METATYPE(SettingOutcome)
Q_DECLARE_METATYPE(CardRunEnd)
Q_DECLARE_METATYPE(SimOptions)

class TestReaderCore : public QObject
{
    Q_OBJECT

  private slots:
    void scan_data();
    void scan();
    void scanStopsBetweenExchanges();
    void setting_data();
    void setting();
    void settingPauses();
    void invalidSettingSendsNothing_data();
    void invalidSettingSendsNothing();
    void factory_data();
    void factory();
    void cards_data();
    void cards();
    void cardPollingTolerance_data();
    void cardPollingTolerance();
    void portNotOpened();
    void echoingLine_data();
    void echoingLine();
};

void TestReaderCore::scan_data()
{
    QTest::addColumn<int>("storedCom"); // 0: nothing stored
    QTest::addColumn<bool>("locked");
    QTest::addColumn<SimOptions>("sim");
    QTest::addColumn<ScanOutcome>("outcome");
    QTest::addColumn<QList<QByteArray>>("commands");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("savedCom"); // 0: the settings file is left as it was

    const QList<QByteArray> read = Commands({"A00B", "A00V", "A00A"});
    const QStringList readAtCom1{"found COM1 12345678 01", "version 03.20-01", "mode 001"};

    QTest::newRow("found at the stored settings")
        << 1 << true << SimOptions() << ScanOutcome::Complete << read
        << QStringList{"try COM1 5 stored", "open COM1"} + readAtCom1 << 0;

    SimOptions atCom2;
    atCom2.com = 2;
    atCom2.emptyPorts = {1};
    atCom2.id = 7;
    atCom2.mode = "112";
    QTest::newRow("nothing stored, found by the search")
        << 0 << true << atCom2 << ScanOutcome::Complete << read
        << QStringList{"try COM1 5",
                       "open COM1",
                       "try COM2 5",
                       "open COM2",
                       "found COM2 12345678 07",
                       "version 03.20-01",
                       "mode 112"}
        << 2;

    // The pty carries no parity: the reader at "9600,n,8,1" answers from the
    // first line setting of 9600 baud on.
    SimOptions at9600;
    at9600.line = 2;
    QTest::newRow("unlocked search walks the line settings")
        << 0 << false << at9600 << ScanOutcome::Complete
        << Commands({"A00B", "A00B", "A00B", "A00B", "A00B", "A00V", "A00A"})
        << QStringList{"try COM1 0", "open COM1",  "try COM1 1",
                       "open COM1",  "try COM1 2", "open COM1"} +
               readAtCom1
        << 1;

    QTest::newRow("locked search at another line setting finds nothing")
        << 0 << true << at9600 << ScanOutcome::NotFound << Commands({"A00B", "A00B"})
        << QStringList{"try COM1 5", "open COM1"} + MissingPorts(2) << 0;

    SimOptions stale;
    stale.com = 3;
    stale.emptyPorts = {1};
    QTest::newRow("stored port without a reader, then the search")
        << 1 << true << stale << ScanOutcome::Complete << read
        << QStringList{"try COM1 5 stored", "open COM1",  "try COM1 5",
                       "open COM1",         "try COM2 5", "not open COM2",
                       "try COM3 5",        "open COM3",  "found COM3 12345678 01",
                       "version 03.20-01",  "mode 001"}
        << 3;

    SimOptions shortInfo;
    shortInfo.faults = {Fault("short-reply", "A00B")};
    QTest::newRow("an information reply one byte short is no answer")
        << 1 << true << shortInfo << ScanOutcome::NotFound
        << Commands({"A00B", "A00B", "A00B", "A00B", "A00B"})
        << QStringList{"try COM1 5 stored", "open COM1", "try COM1 5", "open COM1"} +
               MissingPorts(2)
        << 0;

    SimOptions noVersion;
    noVersion.faults = {Fault("no-answer", "A00V")};
    QTest::newRow("version unanswered in both passes")
        << 1 << true << noVersion << ScanOutcome::Incomplete << Commands({"A00B", "A00V", "A00V"})
        << QStringList{"try COM1 5 stored", "open COM1", "found COM1 12345678 01"} << 0;

    SimOptions noMode;
    noMode.faults = {Fault("no-answer", "A00A")};
    QTest::newRow("output mode unanswered")
        << 1 << true << noMode << ScanOutcome::Incomplete << read
        << QStringList{"try COM1 5 stored", "open COM1", "found COM1 12345678 01",
                       "version 03.20-01"}
        << 0;

    SimOptions secondPass;
    secondPass.faults = {Fault("no-answer", "A00V", 1)};
    QTest::newRow("version answered in the second pass")
        << 1 << true << secondPass << ScanOutcome::Complete
        << Commands({"A00B", "A00V", "A00V", "A00A"})
        << QStringList{"try COM1 5 stored", "open COM1"} + readAtCom1 << 0;
}

void TestReaderCore::scan()
{
    QFETCH(int, storedCom);
    QFETCH(bool, locked);
    QFETCH(SimOptions, sim);
    QFETCH(ScanOutcome, outcome);
    QFETCH(QList<QByteArray>, commands);
    QFETCH(QStringList, events);
    QFETCH(int, savedCom);

    ReaderCase c;
    if (storedCom > 0) c.storeSettings(storedCom, DefaultLine);
    const QJsonObject before = c.storedSettings();
    QVERIFY(c.start(sim));

    Recorder report;
    const ScanResult result =
        ScanReader(ScanRequest::fromStoredSettings(
                       {ScanCommNo, LineSetting::ofText(ScanBaudRate), ScanBaudRateNo}, locked),
                   report);

    QCOMPARE(result.outcome, outcome);
    QCOMPARE(c.commands(), commands);
    QCOMPARE(report.events, events);
    // The core returns what it found and stores nothing: a find of the search
    // is the callers' to remember.
    QCOMPARE(result.foundBySearch, savedCom > 0);
    QCOMPARE(result.reader.foundBySearch, savedCom > 0);
    if (savedCom > 0) QCOMPARE(result.reader.port.commNo, savedCom);
    QCOMPARE(c.storedSettings(), before);
    QCOMPARE(ScanCommNo, storedCom);
    if (result.found) QVERIFY(PortIsFree(c.reader().devicePath(result.reader.port.commNo)));
}

void TestReaderCore::scanStopsBetweenExchanges()
{
    ReaderCase c;
    SimOptions o;
    o.com = 4;
    o.emptyPorts = {1, 2, 3};
    QVERIFY(c.start(o));

    Recorder report;
    report.stopWhen = [](const Recorder& r) { return r.exchanges >= 3; };
    const ScanResult result =
        ScanReader(ScanRequest::fromStoredSettings(
                       {ScanCommNo, LineSetting::ofText(ScanBaudRate), ScanBaudRateNo}, true),
                   report);

    QCOMPARE(result.outcome, ScanOutcome::Interrupted);
    // Two tries at COM1, the first at COM2, and no frame after the stop.
    QCOMPARE(report.exchanges, 3);
    QCOMPARE(report.events, QStringList({"try COM1 5", "open COM1", "try COM2 5", "open COM2"}));
    QVERIFY(PortIsFree(c.reader().devicePath(2)));
    QVERIFY(c.storedSettings().isEmpty());
}

void TestReaderCore::setting_data()
{
    QTest::addColumn<int>("kind"); // ReaderSetting
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<SettingOutcome>("outcome");
    QTest::addColumn<QList<QByteArray>>("commands");

    const int id = int(ReaderSetting::Id);
    const int line = int(ReaderSetting::LineSetting);
    const int mode = int(ReaderSetting::OutputMode);

    QTest::newRow("ID") << id << QList<SimFault>() << SettingOutcome::Done
                        << Commands({"A00B", "A00C1234567807"});
    QTest::newRow("line setting") << line << QList<SimFault>() << SettingOutcome::Done
                                  << Commands({"A00B", "A00EB"});
    QTest::newRow("output mode") << mode << QList<SimFault>() << SettingOutcome::Done
                                 << Commands({"A00B", "A00A112"});
    QTest::newRow("set command answered in the second attempt")
        << id << QList<SimFault>{Fault("no-answer", "A00C", 1)} << SettingOutcome::Done
        << Commands({"A00B", "A00C1234567807", "A00B", "A00C1234567807"});
    QTest::newRow("information of the wrong length twice")
        << mode << QList<SimFault>{Fault("long-reply", "A00B")} << SettingOutcome::NotAnswered
        << Commands({"A00B", "A00B"});
    QTest::newRow("set command unanswered twice")
        << id << QList<SimFault>{Fault("no-answer", "A00C")} << SettingOutcome::NotAnswered
        << Commands({"A00B", "A00C1234567807", "A00B", "A00C1234567807"});
    // The reader takes the new line setting whether or not its answer comes
    // through; the second attempt then speaks at the old one and gets nothing.
    QTest::newRow("line setting taken, its answer lost")
        << line << QList<SimFault>{Fault("no-answer", "A00E")} << SettingOutcome::NotAnswered
        << Commands({"A00B", "A00EB", "A00B"});
    QTest::newRow("bad checksum on the set command")
        << mode << QList<SimFault>{Fault("bad-checksum", "A00A")} << SettingOutcome::NotAnswered
        << Commands({"A00B", "A00A112", "A00B", "A00A112"});
}

void TestReaderCore::setting()
{
    QFETCH(int, kind);
    QFETCH(QList<SimFault>, faults);
    QFETCH(SettingOutcome, outcome);
    QFETCH(QList<QByteArray>, commands);

    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    SimOptions o;
    o.faults = faults;
    QVERIFY(c.start(o));

    SettingValue value;
    switch (ReaderSetting(kind)) {
    case ReaderSetting::Id:
        value = SettingValue::id(7);
        break;
    case ReaderSetting::LineSetting:
        value = SettingValue::lineSetting(11);
        break;
    case ReaderSetting::OutputMode:
        value = SettingValue::outputMode(OutputMode{1, 1, 2});
        break;
    }
    const QJsonObject before = c.storedSettings();
    Recorder report;
    QCOMPARE(RunSetting(ReaderPort::com(1), ScanBaudRate, value, report), outcome);
    QCOMPARE(c.commands(), commands);

    // The core changes no settings, in memory or in the file: what an
    // answered line setting means for later operations is the callers' to
    // remember.
    QCOMPARE(ScanBaudRateNo, DefaultLine);
    QCOMPARE(ScanBaudRate, LineSettingText(DefaultLine));
    QCOMPARE(c.storedSettings(), before);
    QVERIFY(PortIsFree(c.reader().devicePath(1)));
}

void TestReaderCore::settingPauses()
{
    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    QVERIFY(c.start(SimOptions()));
    Recorder report;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(RunSetting(ReaderPort::com(1), ScanBaudRate, SettingValue::id(12), report),
             SettingOutcome::Done);
    const QList<SimReceived> got = c.reader().received();
    QCOMPARE(got.size(), 2);
    // 100 ms before the information command, 100 ms before the set command.
    QVERIFY2(got[1].ms - got[0].ms >= CommandPause.count() - PauseToleranceMs,
             qPrintable(QString::number(got[1].ms - got[0].ms)));
    QCOMPARE(c.reader().id(), 12);
}

void TestReaderCore::invalidSettingSendsNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("idText");
    QTest::addColumn<int>("lineIndex");
    QTest::addColumn<int>("mode");

    QTest::newRow("ID 00") << int(ReaderSetting::Id) << QByteArray("00") << 0 << 0;
    QTest::newRow("ID 100") << int(ReaderSetting::Id) << QByteArray("100") << 0 << 0;
    QTest::newRow("ID of letters") << int(ReaderSetting::Id) << QByteArray("1a") << 0 << 0;
    QTest::newRow("line setting 12") << int(ReaderSetting::LineSetting) << QByteArray() << 12 << 0;
    QTest::newRow("line setting -1") << int(ReaderSetting::LineSetting) << QByteArray() << -1 << 0;
    QTest::newRow("mode without a selection")
        << int(ReaderSetting::OutputMode) << QByteArray() << 0 << -1;
    QTest::newRow("mode digit 2") << int(ReaderSetting::OutputMode) << QByteArray() << 0 << 2;
}

void TestReaderCore::invalidSettingSendsNothing()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, idText);
    QFETCH(int, lineIndex);
    QFETCH(int, mode);

    ReaderCase c;
    QVERIFY(c.start(SimOptions()));
    SettingValue value;
    value.setting = ReaderSetting(kind);
    value.readerId = ReaderId::ofText(idText);
    value.lineIndex = lineIndex;
    value.mode = OutputMode{mode, 0, 1};
    Recorder report;
    QCOMPARE(RunSetting(ReaderPort::com(1), LineSettingText(DefaultLine), value, report),
             SettingOutcome::NoValue);
    QVERIFY(c.commands().isEmpty());
    QVERIFY(report.events.isEmpty());
}

void TestReaderCore::factory_data()
{
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<int>("stopAfter"); // exchanges; 0: no stop
    QTest::addColumn<SettingOutcome>("outcome");
    QTest::addColumn<QList<QByteArray>>("commands");

    QTest::newRow("all four answered") << QList<SimFault>() << 0 << SettingOutcome::Done
                                       << Commands({"A00B", "A00C1234567801", "A00A001", "A00E5"});
    QTest::newRow("mode unanswered once: the second attempt repeats all four")
        << QList<SimFault>{Fault("no-answer", "A00A", 1)} << 0 << SettingOutcome::Done
        << Commands(
               {"A00B", "A00C1234567801", "A00A001", "A00B", "A00C1234567801", "A00A001", "A00E5"});
    QTest::newRow("line setting never answered")
        << QList<SimFault>{Fault("no-answer", "A00E")} << 0 << SettingOutcome::NotAnswered
        << Commands({"A00B", "A00C1234567801", "A00A001", "A00E5", "A00B", "A00C1234567801",
                     "A00A001", "A00E5"});
    QTest::newRow("stopped after the ID: nothing more goes out")
        << QList<SimFault>() << 2 << SettingOutcome::Interrupted
        << Commands({"A00B", "A00C1234567801"});
}

void TestReaderCore::factory()
{
    QFETCH(QList<SimFault>, faults);
    QFETCH(int, stopAfter);
    QFETCH(SettingOutcome, outcome);
    QFETCH(QList<QByteArray>, commands);

    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    SimOptions o;
    o.id = 9;
    o.mode = "112";
    o.faults = faults;
    QVERIFY(c.start(o));
    Recorder report;
    if (stopAfter > 0)
        report.stopWhen = [stopAfter](const Recorder& r) { return r.exchanges >= stopAfter; };
    QCOMPARE(RunFactoryDefault(ReaderPort::com(1), ScanBaudRate, report), outcome);
    QCOMPARE(c.commands(), commands);
    // The scan settings stay what the scan found.
    QCOMPARE(ScanBaudRateNo, DefaultLine);
    QVERIFY(PortIsFree(c.reader().devicePath(1)));
}

void TestReaderCore::cards_data()
{
    QTest::addColumn<QList<QByteArray>>("held");
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<int>("stopAfterCards"); // 0: run until the reader is lost
    QTest::addColumn<CardRunEnd>("end");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("three cards, then stopped")
        << QList<QByteArray>{"00BC614E", "FFFFFFFF", "0000ABCD"} << QList<SimFault>() << 3
        << CardRunEnd::Stopped
        << QStringList{"0012345678  00BC614E(H)", "4294967295  FFFFFFFF(H)",
                       "0000043981  0000ABCD(H)"};
    QTest::newRow("a reply of another length is passed over")
        << QList<QByteArray>{"00000001", "00000002"}
        << QList<SimFault>{Fault("long-reply", "A00F", 1)} << 1 << CardRunEnd::Stopped
        << QStringList{"0000000002  00000002(H)"};
    QTest::newRow("the reader goes away")
        << QList<QByteArray>{"00000005"} << QList<SimFault>{Fault("unplug", QByteArray(), -1, 3)}
        << 0 << CardRunEnd::ReaderLost << QStringList{"0000000005  00000005(H)"};
}

void TestReaderCore::cards()
{
    QFETCH(QList<QByteArray>, held);
    QFETCH(QList<SimFault>, faults);
    QFETCH(int, stopAfterCards);
    QFETCH(CardRunEnd, end);
    QFETCH(QStringList, shown);

    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    SimOptions o;
    o.cards = held;
    o.faults = faults;
    QVERIFY(c.start(o));
    Recorder report;
    QElapsedTimer clock;
    clock.start();
    report.stopWhen = [&](const Recorder& r) {
        return (stopAfterCards > 0 && r.cards.size() >= stopAfterCards) ||
               clock.elapsed() > CardWaitMs;
    };
    QCOMPARE(ReadCards(ReaderPort::com(1), ScanBaudRate, report), end);
    QStringList texts;
    for (const Card& card : std::as_const(report.cards))
        texts << CardText(card);
    QCOMPARE(texts, shown);
    QCOMPARE(report.events.first(), QStringLiteral("polling"));
    QCOMPARE(report.events.last(),
             end == CardRunEnd::ReaderLost ? QStringLiteral("lost") : QStringLiteral("stopped"));
    for (const QByteArray& command : c.commands())
        QCOMPARE(command, QByteArray("A00F"));
    // Polls are at least 80 ms apart.
    const QList<SimReceived> got = c.reader().received();
    for (int i = 1; i < got.size(); ++i)
        QVERIFY2(got[i].ms - got[i - 1].ms >= 80 - PauseToleranceMs,
                 qPrintable(QString::number(got[i].ms - got[i - 1].ms)));
    if (end == CardRunEnd::Stopped) QVERIFY(PortIsFree(c.reader().devicePath(1)));
}

// Unanswered polls in a row before the reader counts as lost: the window's
// card reading (the default) ends at the first; a larger count rides out a
// missed or garbled reply and still ends when the reader stays silent.
void TestReaderCore::cardPollingTolerance_data()
{
    QTest::addColumn<int>("missesBeforeLost"); // 0: the default
    QTest::addColumn<QList<SimFault>>("faults");
    QTest::addColumn<CardRunEnd>("end");
    QTest::addColumn<int>("polls");
    QTest::addColumn<int>("cards");

    QTest::newRow("default, a missed reply")
        << 0 << QList<SimFault>{Fault("no-answer", "A00F", 1)} << CardRunEnd::ReaderLost << 1 << 0;
    QTest::newRow("default, a corrupt reply")
        << 0 << QList<SimFault>{Fault("bad-checksum", "A00F", 1)} << CardRunEnd::ReaderLost << 1
        << 0;
    QTest::newRow("3, a missed reply")
        << 3 << QList<SimFault>{Fault("no-answer", "A00F", 1)} << CardRunEnd::Stopped << -1 << 1;
    QTest::newRow("3, a corrupt and a missed reply")
        << 3 << QList<SimFault>{Fault("bad-checksum", "A00F", 1), Fault("no-answer", "A00F", 1)}
        << CardRunEnd::Stopped << -1 << 1;
    QTest::newRow("3, a silent reader")
        << 3 << QList<SimFault>{Fault("no-answer", "A00F")} << CardRunEnd::ReaderLost << 3 << 0;
}

void TestReaderCore::cardPollingTolerance()
{
    QFETCH(int, missesBeforeLost);
    QFETCH(QList<SimFault>, faults);
    QFETCH(CardRunEnd, end);
    QFETCH(int, polls); // -1: not counted
    QFETCH(int, cards);

    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    SimOptions o;
    o.cards = {"00000001", "00000002", "00000003", "00000004"};
    o.faults = faults;
    QVERIFY(c.start(o));
    Recorder report;
    QElapsedTimer clock;
    clock.start();
    report.stopWhen = [&](const Recorder& r) {
        return (cards > 0 && r.cards.size() >= cards) || clock.elapsed() > CardWaitMs;
    };
    CardPolling polling;
    if (missesBeforeLost > 0) polling.missesBeforeLost = missesBeforeLost;
    const CardRunEnd got = missesBeforeLost > 0
                               ? ReadCards(ReaderPort::com(1), ScanBaudRate, report, polling)
                               : ReadCards(ReaderPort::com(1), ScanBaudRate, report);
    QCOMPARE(got, end);
    QCOMPARE(int(report.cards.size()), cards);
    if (polls >= 0) QCOMPARE(int(c.commands().size()), polls);
}

void TestReaderCore::portNotOpened()
{
    ReaderCase c;
    SimOptions o;
    QVERIFY(c.start(o));
    Recorder report;
    const ReaderPort missing = ReaderPort::com(7);
    QCOMPARE(RunSetting(missing, LineSettingText(DefaultLine), SettingValue::id(3), report),
             SettingOutcome::PortNotOpened);
    QCOMPARE(RunFactoryDefault(missing, LineSettingText(DefaultLine), report),
             SettingOutcome::PortNotOpened);
    QCOMPARE(ReadCards(missing, LineSettingText(DefaultLine), report), CardRunEnd::PortNotOpened);
    QCOMPARE(report.events, QStringList({"not open COM7", "not open COM7", "not open COM7"}));
    QVERIFY(c.commands().isEmpty());

    // A device named by its path is reached as COMn is.
    const ReaderPort byPath = ReaderPort::path(c.reader().devicePath(1));
    QCOMPARE(RunSetting(byPath, LineSettingText(DefaultLine), SettingValue::id(3), report),
             SettingOutcome::Done);
    QCOMPARE(c.reader().id(), 3);
}

// A line that brings the tool's own frames back ahead of the reader's answer
// (an RS485 transceiver whose receiver stays on while sending): every
// operation goes as on a quiet line.
void TestReaderCore::echoingLine_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<SimFault>("echo");

    const QList<std::pair<const char*, SimFault>> echoes{
        {"echo", Fault("echo", QByteArray())},
        {"partial echo", Fault("partial-echo", QByteArray(), -1, 5)},
        {"slow echo", Fault("slow-echo", QByteArray(), -1, 9600)},
    };
    for (const char* operation :
         {"scan", "info", "set ID", "set line", "set mode", "factory default", "cards"}) {
        for (const auto& [name, fault] : echoes)
            QTest::addRow("%s, %s", operation, name) << QString::fromLatin1(operation) << fault;
    }
}

void TestReaderCore::echoingLine()
{
    QFETCH(QString, operation);
    QFETCH(SimFault, echo);

    ReaderCase c;
    c.storeSettings(1, DefaultLine);
    SimOptions o;
    o.cards = {"00BC614E"};
    o.faults = {echo};
    QVERIFY(c.start(o));
    Recorder report;
    const ReaderPort com1 = ReaderPort::com(1);
    if (operation == QLatin1String("scan")) {
        const ScanResult result =
            ScanReader(ScanRequest::fromStoredSettings(
                           {ScanCommNo, LineSetting::ofText(ScanBaudRate), ScanBaudRateNo}, true),
                       report);
        QCOMPARE(result.outcome, ScanOutcome::Complete);
        QCOMPARE(c.commands(), Commands({"A00B", "A00V", "A00A"}));
    } else if (operation == QLatin1String("info")) {
        CommPort comm;
        QVERIFY(OpenReaderPort(comm, com1, ScanBaudRate, report));
        ScanResult result;
        ReadReaderInformation(comm, report, result);
        QCOMPARE(result.outcome, ScanOutcome::Complete);
        QVERIFY(comm.echoSeen);
    } else if (operation.startsWith(QLatin1String("set"))) {
        const SettingValue value = operation.endsWith(QLatin1String("ID")) ? SettingValue::id(7)
                                   : operation.endsWith(QLatin1String("line"))
                                       ? SettingValue::lineSetting(11)
                                       : SettingValue::outputMode(OutputMode{1, 1, 2});
        QCOMPARE(RunSetting(com1, ScanBaudRate, value, report), SettingOutcome::Done);
        QCOMPARE(c.commands().size(), 2);
    } else if (operation == QLatin1String("factory default")) {
        QCOMPARE(RunFactoryDefault(com1, ScanBaudRate, report), SettingOutcome::Done);
        QCOMPARE(c.commands(), Commands({"A00B", "A00C1234567801", "A00A001", "A00E5"}));
    } else {
        report.stopWhen = [](const Recorder& r) { return r.cards.size() >= 1; };
        QCOMPARE(ReadCards(com1, ScanBaudRate, report), CardRunEnd::Stopped);
        QCOMPARE(report.cards.size(), 1);
        QCOMPARE(report.cards.first().digits, QByteArray("00BC614E"));
    }
}

QTEST_GUILESS_MAIN(TestReaderCore)
#include "tst_reader_core.moc"
