// Figures of "nxr300 provision" against factory readers queued on nxr300-sim,
// each unplugged the moment nxr300 reports it:
//   provision_reader_s          median seconds, on one port, from a reader's
//                               `found` event (it answered and was read) to
//                               its `reader` event (done: set and verified)
//   provision_reader_floor_s    median, over the same readers, of what the
//                               protocol itself takes in that stretch: 100 ms
//                               before each command (the core's pause; a set
//                               command's "A00B" has one too), but the
//                               verification's first question, and one bare
//                               exchange (the link's send and the reply) for
//                               every command nxr300's frame trace (--trace)
//                               shows it sent there, each kind timed on its
//                               own on the same pty with the reader core
//   provision_reader_ratio      the one over the other (goal: at most 1.2)
//   provision_parallel_speedup  readers per minute with four adapters over
//                               readers per minute with one (goal: 3.5 or more)
// NXR_BENCH_READERS sets the readers per port (default 6).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <vector>

#include "CommandSet.h"
#include "Median.h"
#include "ProvisionProgram.h"
#include "ReaderCore.h"
#include "SimFleetProgram.h"
#include "SimReaderCase.h"

using namespace std::chrono_literals;

namespace
{

constexpr int DefaultReadersPerPort = 6;
constexpr int ParallelPorts = 4;
constexpr int RunMs = 300000;
constexpr auto PauseBeforeCommand = 100ms; // the reader core's CommandPause
constexpr double MsPerSecond = 1000;
constexpr qint64 MsPerMinute = 60000;
constexpr qint64 MsPerDay = 24 * 3600 * 1000;
constexpr int FactoryLine = 5;
constexpr int BareExchanges = 7; // of each kind of command, for its median

void Print(const char* name, double value)
{
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

int ReadersPerPort()
{
    const int n = qEnvironmentVariableIntValue("NXR_BENCH_READERS");
    return n > 0 ? n : DefaultReadersPerPort;
}

// One command and its reply as the frame trace shows them.
struct TracedExchange {
    QString port;
    QString command; // the text, "A00B", "A00C12345678" ...
    QString reply;   // as the trace writes it; "nothing" for none
    qint64 sentMs = -1;
    qint64 replyMs = -1;
};

// "12:00:01.234 COM1 /dev/pts/3 19200,e,8,1 -> <TAB>A00B0A<CR>" and
// "12:00:01.251 COM1 /dev/pts/3 19200,e,8,1 <- <LF>...<CR>".
QList<TracedExchange> Exchanges(const QString& trace)
{
    static const QRegularExpression line(
        QStringLiteral(R"((\d\d):(\d\d):(\d\d)\.(\d{3}) (COM\d+) \S+ \S+ (->|<-) (\S+))"));
    static const QRegularExpression command(QStringLiteral(R"(^<TAB>(.*)..<CR>$)"));
    QList<TracedExchange> all;
    QMap<QString, int> open; // port -> its exchange waiting for a reply
    for (const QString& l : trace.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) continue;
        const qint64 ms = ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 +
                           m.captured(3).toLongLong()) *
                              1000 +
                          m.captured(4).toLongLong();
        const QString port = m.captured(5);
        if (m.captured(6) == QLatin1String("->")) {
            TracedExchange e;
            e.port = port;
            e.command = command.match(m.captured(7)).captured(1);
            e.sentMs = ms;
            open[port] = int(all.size());
            all.append(e);
        } else if (open.contains(port)) {
            TracedExchange& e = all[open.take(port)];
            e.reply = m.captured(7);
            e.replyMs = ms < e.sentMs ? ms + MsPerDay : ms; // past midnight
        }
    }
    return all;
}

// What decides a bare exchange's time: the command (its length goes out byte
// by byte) and its reply. "A00A" alone reads the mode, with digits it sets it.
QString CommandKind(const QString& command)
{
    constexpr int Head = 4;
    return command.size() == Head ? command : command.left(Head) + QStringLiteral("+");
}

// The commands nxr300 sent one reader on its port, from the end of the
// reading that found it (its first "A00A" after an "A00B" answered with its
// serial) to the end of the verification (the next "A00A"); empty when the
// trace does not show them.
QList<TracedExchange> Window(const QList<TracedExchange>& all, const QString& port,
                             const QString& serial)
{
    enum { Seek, Reading, Working } phase = Seek;
    QList<TracedExchange> window;
    for (const TracedExchange& e : all) {
        if (e.port != port) continue;
        switch (phase) {
        case Seek:
            if (e.command == QLatin1String("A00B") && e.reply.contains(serial)) phase = Reading;
            break;
        case Reading:
            if (e.command == QLatin1String("A00A")) phase = Working;
            break;
        case Working:
            window.append(e);
            if (e.command == QLatin1String("A00A")) return window;
            break;
        }
    }
    return {};
}

// The median time of a bare exchange of each kind of command, on the port at
// device: a reader core exchange, send and reply. The set commands carry what
// the reader has already, so nothing changes.
QMap<QString, double> BareExchangeMs(const QString& device, const QByteArray& serial)
{
    QMap<QString, double> median;
    CommPort comm;
    reader::ReaderReport quiet;
    if (!reader::OpenReaderPort(comm, reader::ReaderPort::path(device),
                                reader::LineSettingText(FactoryLine), quiet))
        return median;
    const QList<QByteArray> commands{CmdReaderInfo,
                                     CmdVersion,
                                     CmdReadMode,
                                     CmdSetOutputMode(0, 0, 1),
                                     CmdSetReaderId(serial, "01"),
                                     CmdSetLineSetting(FactoryLine)};
    for (const QByteArray& c : commands) {
        std::vector<double> times;
        for (int i = 0; i < BareExchanges; ++i) {
            QElapsedTimer t;
            t.start();
            if (!reader::ExchangeCommand(comm, c, quiet).valid()) return {};
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            reader::Pause(PauseBeforeCommand);
        }
        median.insert(CommandKind(QString::fromLatin1(c)), Median(times));
    }
    return median;
}

// The floor of one reader: its commands' bare exchanges and the pauses due.
// Every command of a step is preceded by the core's pause, the "A00B" before
// a set command included (the setting's own sequence); only the verification's
// first question, asked right after the port is opened at the new line
// setting, is not.
double FloorMs(const QList<TracedExchange>& window, const QMap<QString, double>& bare)
{
    if (window.isEmpty()) return -1;
    double floor = 0;
    for (qsizetype i = 0; i < window.size(); ++i) {
        const TracedExchange& e = window.at(i);
        const QString kind = CommandKind(e.command);
        if (!bare.contains(kind)) return -1;
        floor += bare.value(kind);
        const bool beforeSet = i + 1 < window.size() && IsSetCommand(window.at(i + 1).command.toLatin1());
        if (e.command != QLatin1String("A00B") || beforeSet)
            floor += double(std::chrono::milliseconds(PauseBeforeCommand).count());
    }
    return floor;
}

struct Run {
    bool ok = false;
    QList<ProvisionEvent> events;
    QString trace;
    QMap<QString, double> bareMs; // with the trace: each kind of command's bare exchange
};

// readersPerPort factory readers on each of ports adapters, provisioned to
// one line and mode with --count all of them.
Run Provision(int ports, int readersPerPort, bool trace)
{
    Run run;
    QTemporaryDir work;
    SimReaderCase simCase;
    if (!work.isValid() || !simCase.isValid()) return run;
    simCase.storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1"));
    SimFleetProgram sim(QStringLiteral(NXR_SIM_PROGRAM), simCase.config.makePortsDir(),
                        work.path() + QStringLiteral("/sim"));
    QList<QueuedReader> readers;
    QStringList args{QStringLiteral("provision")};
    for (int com = 1; com <= ports; ++com) {
        for (int i = 1; i <= readersPerPort; ++i) {
            QueuedReader r;
            r.com = com;
            r.serial = QByteArray::number(com * 10000000 + i);
            readers << r;
        }
        args << QStringLiteral("--port") << QStringLiteral("COM%1").arg(com);
    }
    if (!sim.start(readers)) return run;
    // Timed on the first reader before nxr300 comes, with what it holds.
    if (trace) {
        run.bareMs = BareExchangeMs(sim.devicePath(1), readers.constFirst().serial);
        if (run.bareMs.isEmpty()) return run;
    }
    const int total = ports * readersPerPort;
    args << QStringLiteral("--ids") << QStringLiteral("1-%1").arg(total) << QStringLiteral("--mode")
         << QStringLiteral("rs485-32") << QStringLiteral("--line") << QStringLiteral("9600,n,8,1")
         << QStringLiteral("--count") << QString::number(total) << QStringLiteral("--json")
         << QStringLiteral("--log") << work.path() + QStringLiteral("/provision.csv");
    if (trace) args << QStringLiteral("--trace");

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase.config.path());
    ProvisionProgram p(QStringLiteral(NXR300_PROGRAM), env);
    p.setWorkingDirectory(work.path());
    // Every reader unplugged once reported; once each has been, Ctrl-C ends
    // the run even where one failed and left an ID unused.
    const ProvisionProgram::Reaction unplug = ProvisionProgram::unplugAfterEachReader(sim);
    int reported = 0;
    p.setReaction([&](const ProvisionEvent& e) {
        unplug(e);
        if (e.name() == QLatin1String("reader") && ++reported == total) p.sendSignal(SIGINT);
    });
    if (!p.start(args)) return run;
    const ProgramRun r = p.finish(RunMs);
    // A reader that failed is no reason to give no figure: the figures count
    // the readers done, and the run is shown.
    run.ok = !r.crashed;
    if (r.crashed || r.exitCode != 0)
        std::fprintf(stderr, "bench-provision: nxr300 provision ended with %d%s:\n%s%s", r.exitCode,
                     r.crashed ? " (crashed or killed)" : "", qPrintable(r.out), qPrintable(r.err));
    run.events = p.events();
    run.trace = r.err;
    return run;
}

struct ReaderTimes {
    double programMs = -1;
    double floorMs = -1;
};

ReaderTimes OneReader(int readers)
{
    ReaderTimes times;
    const Run run = Provision(1, readers, true);
    if (!run.ok) return times;
    const QList<TracedExchange> exchanges = Exchanges(run.trace);
    QMap<QString, qint64> foundAt;
    std::vector<double> program;
    std::vector<double> floor;
    for (const ProvisionEvent& e : run.events) {
        if (e.name() == QLatin1String("found")) foundAt.insert(e.serial(), e.atMs);
        if (e.name() != QLatin1String("reader") || e.result() != QLatin1String("done") ||
            !foundAt.contains(e.serial()))
            continue;
        program.push_back(double(e.atMs - foundAt.value(e.serial())));
        const double f = FloorMs(Window(exchanges, e.port(), e.serial()), run.bareMs);
        if (f > 0) floor.push_back(f);
    }
    if (program.empty() || floor.size() != program.size()) return times;
    times.programMs = Median(program);
    times.floorMs = Median(floor);
    return times;
}

// Readers per minute, from the start event to the last reader's result.
double ReadersPerMinute(int ports, int readersPerPort)
{
    const Run run = Provision(ports, readersPerPort, false);
    if (!run.ok || run.events.isEmpty()) return -1;
    qint64 start = -1;
    qint64 last = -1;
    int done = 0;
    for (const ProvisionEvent& e : run.events) {
        if (e.name() == QLatin1String("start")) start = e.atMs;
        if (e.name() == QLatin1String("reader") && e.result() == QLatin1String("done")) {
            ++done;
            last = e.atMs;
        }
    }
    if (start < 0 || last <= start || done == 0) return -1;
    return double(done) * MsPerMinute / double(last - start);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int readers = ReadersPerPort();
    const ReaderTimes one = OneReader(readers);
    Print("provision_reader_s", one.programMs < 0 ? -1 : one.programMs / MsPerSecond);
    Print("provision_reader_floor_s", one.floorMs < 0 ? -1 : one.floorMs / MsPerSecond);
    Print("provision_reader_ratio",
          one.programMs > 0 && one.floorMs > 0 ? one.programMs / one.floorMs : -1);
    const double single = ReadersPerMinute(1, readers);
    const double parallel = ReadersPerMinute(ParallelPorts, readers);
    Print("provision_parallel_speedup", single > 0 && parallel > 0 ? parallel / single : -1);
    return 0;
}
