// Two readers talked to at once: two simulated readers on two ptys, each
// talked to by a thread of its own through a port object of its own, their
// exchanges interleaved. Each thread must get its own reader's replies, and
// nothing of one port (reply, trace, pump) may reach the other.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "LinkTrace.h"
#include "Platform.h"
#include "ScopedConfigHome.h"
#include "SimReader.h"

#include <QDir>
#include <QLoggingCategory>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

// What one thread saw; written by that thread only, read after it joined.
struct ThreadOutcome {
    QStringList faults;
    int answered = 0;
    int missed = 0;
    QByteArray firstId;
    QByteArray lastId;
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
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

void TalkTo(const QString& device, const ReaderSide& reader, std::atomic<int>& ready,
            ThreadOutcome& out)
{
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

    out.first = std::chrono::steady_clock::now();
    for (int i = 0; i < Exchanges; ++i) {
        if (i == SetIdAfter) {
            const QByteArray set = CmdSetReaderId(reader.serial, IdText(reader.newId));
            const auto until = std::chrono::steady_clock::now() + GiveUpAfter;
            bool setAnswered = false;
            while (!setAnswered && std::chrono::steady_clock::now() < until) {
                setAnswered = SendCommand(port, set);
                if (!setAnswered) ++out.missed;
            }
            if (!setAnswered) out.faults << QStringLiteral("set ID unanswered");
        }
        const auto until = std::chrono::steady_clock::now() + GiveUpAfter;
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < until) {
            answered = SendCommand(port, CmdReaderInfo) && port.RxCount == ReaderInfoReplyLength;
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
    auto sim = std::make_unique<SimReader>(o);
    QString error;
    if (!sim->start(&error)) {
        qWarning("the simulated reader does not run: %s", qPrintable(error));
        return nullptr;
    }
    return sim;
}

// Every trace line names its port, and a reply traced for one port carries
// that port's reader.
void CheckTrace(const QStringList& lines, const QString (&devices)[2],
                const ThreadOutcome (&outcomes)[2])
{
    const ReaderSide* sides[2] = {&ReaderA, &ReaderB};
    int received[2] = {0, 0};
    for (const QString& line : lines) {
        const bool onA = line.contains(devices[0]);
        const bool onB = line.contains(devices[1]);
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
    QTest::newRow("quiet") << false;
    QTest::newRow("frame trace on") << true;
}

void TestLinkThreads::twoReadersFromTwoThreads()
{
    QFETCH(bool, traced);

    ScopedConfigHome config;
    QVERIFY(config.isValid());
    const ReaderSide* sides[2] = {&ReaderA, &ReaderB};
    std::unique_ptr<SimReader> sims[2];
    for (int k = 0; k < 2; ++k) {
        // Each reader in a ports folder of its own: the threads open them by
        // their devices.
        sims[k] = StartReader(config.path() + QStringLiteral("/ports%1").arg(k), *sides[k]);
        QVERIFY(sims[k]);
    }
    const QString devices[2] = {sims[0]->devicePath(ReaderCom), sims[1]->devicePath(ReaderCom)};
    QVERIFY(!devices[0].isEmpty() && !devices[1].isEmpty() && devices[0] != devices[1]);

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
    ThreadOutcome outcomes[2];
    std::thread a(TalkTo, devices[0], std::cref(ReaderA), std::ref(ready), std::ref(outcomes[0]));
    std::thread b(TalkTo, devices[1], std::cref(ReaderB), std::ref(ready), std::ref(outcomes[1]));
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
    // The two runs overlapped in time.
    QVERIFY(outcomes[0].first < outcomes[1].last && outcomes[1].first < outcomes[0].last);
    QCOMPARE(pumpedElsewhere.load(), 0);

    if (traced) CheckTrace(log.lines, devices, outcomes);
}

QTEST_GUILESS_MAIN(TestLinkThreads)
#include "tst_link_threads.moc"
