// Two readers talked to at once: two simulated readers on two ptys, each
// talked to by a thread of its own through a port object of its own, their
// exchanges interleaved. Each thread must get its own reader's replies, and
// nothing of one port (reply, trace, pump) may reach the other.
//
// The two threads send each exchange's command together, and both readers
// send their replies in pieces with pauses between: the replies come in
// side by side, byte for byte, in every run, so that anything the two ports
// shared would mix them.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "LinkTrace.h"
#include "Platform.h"
#include "ScopedConfigHome.h"
#include "SimReader.h"
#include "WholeName.h"

#include <QDir>
#include <QLoggingCategory>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int Exchanges = 50;
// The ID is set half-way through, so that the replies after it show it.
constexpr int SetIdAfter = Exchanges / 2;
constexpr int ReaderCom = 1;

struct ReaderSide {
    QByteArray serial;
    int id = 0;
    int newId = 0;
};

const ReaderSide ReaderA{"11111111", 11, 33};
const ReaderSide ReaderB{"22222222", 22, 44};

QByteArray IdText(int id)
{
    return QByteArray::number(id).rightJustified(ReaderIdDigits, '0');
}

// On a busy machine a reply now and then misses the 120 ms window, a few in a
// row while the simulated reader's thread waits for a core; the tool tries
// again, and so does the test, for up to a few seconds. A reply that came
// late is read by the next exchange: it is still this reader's.
constexpr auto GiveUpAfter = std::chrono::seconds(5);
constexpr int LateFramesMs = 5000;

// Each reply goes out in three pieces this far apart, well inside the reply
// window; two replies whose commands left within half of it come in
// interleaved, piece by piece.
constexpr int ReplyPieceGapMs = 20;
constexpr auto InterleavedWithin = std::chrono::milliseconds(ReplyPieceGapMs / 2);
// Of the exchanges, at least this share must have come in interleaved for
// the run to count: lockstep makes nearly all of them so.
constexpr int InterleavedShareDivisor = 4;

// The two threads take each exchange in step: a thread waits until the other
// has come to the same exchange (or has ended) before it sends.
struct Lockstep {
    std::atomic<int> reached[2] = {-1, -1};
    static constexpr int Ended = Exchanges + 1;

    void arrive(int side, int exchange)
    {
        reached[side] = exchange;
        while (reached[1 - side].load() < exchange)
            std::this_thread::yield();
    }
    void end(int side) { reached[side] = Ended; }
};

// What one thread saw; written by that thread only, read after it joined.
struct ThreadOutcome {
    QStringList faults;
    int answered = 0;
    int missed = 0;
    QByteArray firstId;
    QByteArray lastId;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
    // When each exchange's first command left.
    std::vector<std::chrono::steady_clock::time_point> sent;
};

// The trace lines of every thread, for the checks after the run.
struct TraceLog {
    std::mutex lock;
    QStringList lines;
};
TraceLog* Trace = nullptr;

void CollectTrace(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (!Trace || qstrcmp(context.category, "nxr.link") != 0) return;
    std::lock_guard<std::mutex> guard(Trace->lock);
    Trace->lines << text;
}

// What the port received in its last exchange, if it begins as an
// information reply does, must be this reader's alone: its serial number and
// one of its IDs where the reply carries them, however little of the reply
// came, and whether or not it passed its checksum. Empty when so; else what
// is wrong.
QString ForeignBytes(const CommPort& port, const ReaderSide& reader)
{
    const QByteArray got(reinterpret_cast<const char*>(port.RxBuffer), port.RxCount);
    const QByteArray infoStart = QByteArray(1, char(FrameStartReply)) + CmdReaderInfo.back();
    if (!got.startsWith(infoStart)) return QString();
    const auto fieldOf = [&got](FieldPosition field) {
        return got.mid(field.first - 1, field.last - field.first + 1);
    };
    const QByteArray serial = fieldOf(SerialNumberField);
    const QByteArray id = fieldOf(ReaderIdField);
    const bool ownSerial = reader.serial.startsWith(serial);
    const bool ownId = IdText(reader.id).startsWith(id) || IdText(reader.newId).startsWith(id);
    if (ownSerial && ownId) return QString();
    return QStringLiteral("received %1").arg(TraceBytes(got));
}

void TalkTo(const QString& device, const ReaderSide& reader, int side, std::atomic<int>& ready,
            Lockstep& lockstep, ThreadOutcome& out)
{
    const auto ended = qScopeGuard([&lockstep, side]() { lockstep.end(side); });
    CommPort port;
    if (!port.OpenCommDevice(device, QString::fromLatin1(BaudRateList[DefaultLineSetting]))) {
        out.faults << QStringLiteral("%1 does not open").arg(device);
        ++ready;
        return;
    }
    // Both ports are open before either thread sends, so that the exchanges
    // of the two run side by side.
    ++ready;
    while (ready.load() < 2)
        std::this_thread::yield();

    // Every command's reply is looked at, answered or not.
    const auto exchange = [&](const QByteArray& command) {
        const bool ok = SendCommand(port, command);
        const QString foreign = ForeignBytes(port, reader);
        if (!foreign.isEmpty()) out.faults << foreign;
        return ok;
    };
    out.first = std::chrono::steady_clock::now();
    for (int i = 0; i < Exchanges; ++i) {
        lockstep.arrive(side, i);
        if (i == SetIdAfter) {
            const QByteArray set = CmdSetReaderId(reader.serial, IdText(reader.newId));
            const auto until = std::chrono::steady_clock::now() + GiveUpAfter;
            bool setAnswered = false;
            while (!setAnswered && std::chrono::steady_clock::now() < until) {
                setAnswered = exchange(set);
                if (!setAnswered) ++out.missed;
            }
            if (!setAnswered) out.faults << QStringLiteral("set ID unanswered");
        }
        const auto until = std::chrono::steady_clock::now() + GiveUpAfter;
        bool answered = false;
        out.sent.push_back(std::chrono::steady_clock::now());
        while (!answered && std::chrono::steady_clock::now() < until) {
            answered = exchange(CmdReaderInfo) && port.RxCount == ReaderInfoReplyLength;
            if (!answered) ++out.missed;
        }
        if (!answered) {
            out.faults << QStringLiteral("exchange %1 unanswered").arg(i);
            continue;
        }
        ++out.answered;
        const QByteArray serial = ReplyField(port.LastReply, SerialNumberField);
        const QByteArray idText = ReplyField(port.LastReply, ReaderIdField);
        if (serial != reader.serial)
            out.faults << QStringLiteral("exchange %1 got the serial number %2")
                              .arg(i)
                              .arg(QString::fromLatin1(serial));
        if (i == 0) out.firstId = idText;
        out.lastId = idText;
    }
    out.last = std::chrono::steady_clock::now();
}

std::unique_ptr<SimReader> StartReader(const QString& portsDir, const ReaderSide& side)
{
    SimOptions o;
    o.portsDir = portsDir;
    if (!QDir().mkpath(o.portsDir)) return nullptr;
    o.com = ReaderCom;
    o.line = DefaultLineSetting;
    o.serial = side.serial;
    o.id = side.id;
    SimFault pieces;
    pieces.name = QStringLiteral("split-reply");
    pieces.arg = ReplyPieceGapMs;
    o.faults << pieces;
    auto sim = std::make_unique<SimReader>(o);
    QString error;
    if (!sim->start(&error)) {
        qWarning("the simulated reader does not run: %s", qPrintable(error));
        return nullptr;
    }
    return sim;
}

// Pseudo-terminals held open so that the next two a program opens get
// numbers whose names begin alike: the kernel hands out the lowest free
// number, so with every number up to d9 taken and d and d5 freed again, the
// next two are /dev/pts/d and /dev/pts/d5. Other programs on the machine hold
// some numbers too, which is why the lowest pair this process holds is used.
class PrefixedPtyNumbers
{
  public:
    static constexpr int MaxHeld = 200;
    static constexpr int PairOffset = 5;

    PrefixedPtyNumbers()
    {
        for (int tens = 1; tens <= 9 && expected.isEmpty(); ++tens) {
            const int last = tens * 10 + 9;
            while (highest < last && int(held.size()) < MaxHeld && openOne()) {
            }
            if (highest < last) return;
            const int low = tens;
            const int high = tens * 10 + PairOffset;
            if (held.count(low) && held.count(high)) {
                ::close(held[low]);
                ::close(held[high]);
                held.erase(low);
                held.erase(high);
                expected = {QStringLiteral("/dev/pts/%1").arg(low),
                            QStringLiteral("/dev/pts/%1").arg(high)};
            }
        }
    }
    ~PrefixedPtyNumbers()
    {
        for (const auto& entry : held)
            ::close(entry.second);
    }
    PrefixedPtyNumbers(const PrefixedPtyNumbers&) = delete;
    PrefixedPtyNumbers& operator=(const PrefixedPtyNumbers&) = delete;

    // The two names the next two pseudo-terminals should get; empty when
    // they could not be arranged.
    QStringList expected;

  private:
    bool openOne()
    {
        const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) return false;
        const char* name = ::ptsname(fd);
        bool ok = false;
        const int number = name ? QByteArray(name).mid(int(qstrlen("/dev/pts/"))).toInt(&ok) : -1;
        if (!ok) {
            ::close(fd);
            return false;
        }
        held[number] = fd;
        highest = std::max(highest, number);
        return true;
    }

    std::map<int, int> held; // pty number -> master descriptor
    int highest = -1;
};

// Every trace line names its port, and a reply traced for one port carries
// that port's reader.
void CheckTrace(const QStringList& lines, const QString (&devices)[2],
                const ThreadOutcome (&outcomes)[2])
{
    const ReaderSide* sides[2] = {&ReaderA, &ReaderB};
    int received[2] = {0, 0};
    for (const QString& line : lines) {
        const bool onA = NamesWhole(line, devices[0]);
        const bool onB = NamesWhole(line, devices[1]);
        QVERIFY2(onA != onB, qPrintable(line));
        const int k = onA ? 0 : 1;
        if (!line.contains(QStringLiteral(" <- "))) continue;
        ++received[k];
        QVERIFY2(!line.contains(QString::fromLatin1(sides[1 - k]->serial)), qPrintable(line));
    }
    QCOMPARE(received[0], Exchanges + 1 + outcomes[0].missed);
    QCOMPARE(received[1], Exchanges + 1 + outcomes[1].missed);
}

} // namespace

class TestLinkThreads : public QObject
{
    Q_OBJECT

  private slots:
    void twoReadersFromTwoThreads_data();
    void twoReadersFromTwoThreads();
};

void TestLinkThreads::twoReadersFromTwoThreads_data()
{
    QTest::addColumn<bool>("traced");
    QTest::addColumn<bool>("prefixedNames");
    QTest::newRow("quiet") << false << false;
    QTest::newRow("frame trace on") << true << false;
    // The trace tells the ports apart by their names, which must hold when
    // one name begins the other.
    QTest::newRow("frame trace on, /dev/pts/N and /dev/pts/N5") << true << true;
}

void TestLinkThreads::twoReadersFromTwoThreads()
{
    QFETCH(bool, traced);
    QFETCH(bool, prefixedNames);

    ScopedConfigHome config;
    QVERIFY(config.isValid());
    const ReaderSide* sides[2] = {&ReaderA, &ReaderB};
    std::unique_ptr<PrefixedPtyNumbers> numbers;
    if (prefixedNames) {
        numbers = std::make_unique<PrefixedPtyNumbers>();
        if (numbers->expected.isEmpty()) QSKIP("no two free pseudo-terminal numbers d and d5 to be had");
    }
    std::unique_ptr<SimReader> sims[2];
    for (int k = 0; k < 2; ++k) {
        // Each reader in a ports folder of its own: the threads open them by
        // their devices.
        sims[k] = StartReader(config.path() + QStringLiteral("/ports%1").arg(k), *sides[k]);
        QVERIFY(sims[k]);
    }
    const QString devices[2] = {sims[0]->devicePath(ReaderCom), sims[1]->devicePath(ReaderCom)};
    QVERIFY(!devices[0].isEmpty() && !devices[1].isEmpty() && devices[0] != devices[1]);
    if (numbers && QStringList{devices[0], devices[1]} != numbers->expected)
        QSKIP(qPrintable(QStringLiteral("another program took %1 first (the readers are on %2 and %3)")
                             .arg(numbers->expected.join(QLatin1String(" or ")), devices[0], devices[1])));

    // A pump installed here serves this thread alone: the workers' exchanges
    // must never call it.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> pumpedElsewhere{0};
    SetMessagePump([&] {
        if (std::this_thread::get_id() != mainThread) ++pumpedElsewhere;
    });
    TraceLog log;
    QtMessageHandler previous = nullptr;
    if (traced) {
        Trace = &log;
        previous = qInstallMessageHandler(CollectTrace);
        QLoggingCategory::setFilterRules(QStringLiteral("nxr.link.debug=true"));
    }

    std::atomic<int> ready{0};
    Lockstep lockstep;
    ThreadOutcome outcomes[2];
    std::thread a(TalkTo, devices[0], std::cref(ReaderA), 0, std::ref(ready), std::ref(lockstep),
                  std::ref(outcomes[0]));
    std::thread b(TalkTo, devices[1], std::cref(ReaderB), 1, std::ref(ready), std::ref(lockstep),
                  std::ref(outcomes[1]));
    a.join();
    b.join();

    if (traced) {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous);
        Trace = nullptr;
    }
    SetMessagePump({});

    for (int k = 0; k < 2; ++k) {
        QVERIFY2(outcomes[k].faults.isEmpty(), qPrintable(outcomes[k].faults.join(u'\n')));
        QCOMPARE(outcomes[k].answered, Exchanges);
        if (outcomes[k].missed > 0) qInfo("thread %d: %d replies missed the window", k, outcomes[k].missed);
        // Each reader's ID as it had it, then as its own thread set it.
        QCOMPARE(outcomes[k].firstId, IdText(sides[k]->id));
        QCOMPARE(outcomes[k].lastId, IdText(sides[k]->newId));
        // Each reader heard its own thread alone: the information commands
        // and its own setting, nothing of the other's.
        const QByteArray set = CmdSetReaderId(sides[k]->serial, IdText(sides[k]->newId));
        const int sent = Exchanges + 1 + outcomes[k].missed;
        // The frames of the last misses may still be on their way to it.
        QVERIFY(sims[k]->waitForReceived(sent, LateFramesMs));
        const QList<QByteArray> heard = sims[k]->receivedCommands();
        QCOMPARE(int(heard.size()), sent);
        QVERIFY(heard.count(set) >= 1);
        QCOMPARE(heard.count(CmdReaderInfo) + heard.count(set), int(heard.size()));
    }
    // The two runs overlapped in time, and most exchanges' replies came in
    // interleaved.
    QVERIFY(outcomes[0].first < outcomes[1].last && outcomes[1].first < outcomes[0].last);
    QCOMPARE(int(outcomes[0].sent.size()), Exchanges);
    QCOMPARE(int(outcomes[1].sent.size()), Exchanges);
    int interleaved = 0;
    for (int i = 0; i < Exchanges; ++i) {
        const auto apart = outcomes[0].sent[i] > outcomes[1].sent[i]
                               ? outcomes[0].sent[i] - outcomes[1].sent[i]
                               : outcomes[1].sent[i] - outcomes[0].sent[i];
        if (apart <= InterleavedWithin) ++interleaved;
    }
    QVERIFY2(interleaved >= Exchanges / InterleavedShareDivisor,
             qPrintable(
                 QStringLiteral("%1 of %2 exchanges interleaved").arg(interleaved).arg(Exchanges)));
    QCOMPARE(pumpedElsewhere.load(), 0);

    if (traced) CheckTrace(log.lines, devices, outcomes);
}

QTEST_GUILESS_MAIN(TestLinkThreads)
#include "tst_link_threads.moc"
