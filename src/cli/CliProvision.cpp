// nxr300 provision: one worker per port, each equipping the readers plugged
// into it one after another; the log, the plan and the IDs shared by all.
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliText.h"
#include "CliValues.h"
#include "ExitCodes.h"
#include "FactoryDefault.h"
#include "NetUrl.h"
#include "PortMap.h"
#include "ProvisionText.h"
#include "ProvisionView.h"
#include "ProvisionWorker.h"
#include "Settings.h"
#include "StopSignals.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <thread>

namespace
{

// How often the waiting main thread looks for a stop signal and ended
// workers, and how often the live lines are redrawn.
constexpr std::chrono::milliseconds MainLoopPause{50};
constexpr int TicksPerRedraw = 10;
// The summary table: done, already done, failed, skipped; blanks between.
constexpr int SummaryColumns = 4;
constexpr int ColumnGap = 2;

// One name for every run in a folder, whatever the day: a job resumed the
// next day goes on with the same log, and with it the rule that an ID never
// goes to two serials.
const QString DefaultLogName = QStringLiteral("provision-log.csv");

// The ports asked for, or every COM of the map (one that cannot be used ends
// its worker with the reason, so that none is left out without a word), or
// the stored one; nothing when none is known.
QList<reader::ReaderPort> PortsOf(const CliRequest& request)
{
    if (!request.ports.isEmpty()) return request.ports;
    QList<reader::ReaderPort> ports;
    if (request.allPorts) {
        for (const ComPort& port : ComMap())
            ports.append(reader::ReaderPort::com(port.commNo));
    } else if (ScanCommNo > 0) {
        ports.append(reader::ReaderPort::com(ScanCommNo));
    }
    return ports;
}

// Two names of one device (COM3 and the path it links to) would give it two
// workers: the name of the second, or an empty text.
QString PortNamedTwice(const QList<reader::ReaderPort>& ports)
{
    QStringList seen;
    for (const reader::ReaderPort& port : ports) {
        const QString device = DeviceOf(port);
        const QString canonical = QFileInfo(device).canonicalFilePath();
        const QString key = canonical.isEmpty() ? device : canonical;
        if (key.isEmpty()) continue;
        if (seen.contains(key)) return port.name();
        seen.append(key);
    }
    return QString();
}

// A COM that names no device (no link, a link to nothing or to a URL that
// does not parse): the port layer refuses it without opening anything, and
// so is it told apart here. Any other port is tried by its worker.
bool NeverUsable(const reader::ReaderPort& port)
{
    if (!port.isCom()) return false;
    const ComState state = ResolveComPort(port.commNo).state;
    return state != ComState::Device && state != ComState::Network;
}

// The first port behind a raw TCP server among the ports, or an empty text.
QString SocketPort(const QList<reader::ReaderPort>& ports)
{
    for (const reader::ReaderPort& port : ports) {
        if (ParseNetUrl(DeviceOf(port)).kind == NetUrl::Socket) return port.name();
    }
    return QString();
}

// Whether the run would change a reader's line setting: --line, or a plan's row.
bool ChangesLine(const CliRequest& request, const QList<PlanEntry>& plan)
{
    if (request.lineIndex) return true;
    return std::any_of(plan.cbegin(), plan.cend(),
                       [](const PlanEntry& entry) { return entry.lineIndex >= 0; });
}

void AddLine(QList<int>& lines, int index)
{
    if (index >= 0 && index < BaudRateCount && !lines.contains(index)) lines.append(index);
}

// Where a reader may talk: the stored line setting, the ones readers are to
// be left at, and those the log shows a reader was being moved to.
QList<int> WaitLines(const CliRequest& request, const QList<PlanEntry>& plan,
                     const QList<ProvisionRecord>& earlier)
{
    QList<int> lines;
    if (request.allSpeeds) {
        for (int index = 0; index < BaudRateCount; ++index)
            lines.append(index);
        return lines;
    }
    AddLine(lines, reader::LineSettingIndex(ScanBaudRate));
    if (request.lineIndex) AddLine(lines, *request.lineIndex);
    for (const PlanEntry& entry : plan)
        AddLine(lines, entry.lineIndex);
    for (const ProvisionRecord& record : earlier)
        AddLine(lines, record.set.lineIndex);
    if (lines.isEmpty()) AddLine(lines, reader::FactoryLineSetting);
    return lines;
}

struct Workers {
    std::vector<std::unique_ptr<ProvisionWorker>> workers;
    std::vector<std::thread> threads;
    std::atomic<int> running{0};
};

// Runs every worker until all have ended; a stop signal stops them.
void RunWorkers(Workers& w, ProvisionRun& run, ProvisionView& view)
{
    w.running = int(w.workers.size());
    for (auto& worker : w.workers) {
        ProvisionWorker* one = worker.get();
        w.threads.emplace_back([one, &w] {
            one->run();
            --w.running;
        });
    }
    int ticks = 0;
    while (w.running > 0) {
        std::this_thread::sleep_for(MainLoopPause);
        if (StopSignal() != 0) run.stop();
        if (++ticks % TicksPerRedraw == 0)
            view.tick();
        else
            view.followWidth();
    }
    for (std::thread& t : w.threads)
        t.join();
    view.finished();
}

// One row of the summary: a port and what its worker handled (nothing for a
// port that could not be used at all).
struct PortTally {
    QString port;
    WorkerTally tally;
};

QList<PortTally> TalliesOf(const Workers& w)
{
    QList<PortTally> rows;
    for (const auto& worker : w.workers)
        rows.append({worker->portName(), worker->tally()});
    return rows;
}

// The exit status the readers give: 0 when each ended done, already done or
// skipped by the plan; 1 when one failed, was lost or was skipped for any
// other reason (no ID left, its ID given before, a serial it cannot take).
int ReadersExitCode(const WorkerTally& all)
{
    return all.failed + all.skipped - all.skippedByPlan > 0 ? ExitNoReader : ExitDone;
}

// The stop signal as the user knows it.
QString StopSignalName()
{
    switch (StopSignal()) {
    case SIGINT:
        return QStringLiteral("Ctrl-C");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
#ifdef SIGHUP
    case SIGHUP:
        return QStringLiteral("SIGHUP");
#endif
    default:
        return QStringLiteral("signal %1").arg(StopSignal());
    }
}

// The table of what each port handled and the IDs given, then, when the exit
// status is not 0, the line that says why. Returns the exit status:
// exitCode when given (no port usable), else the readers' (or the stop
// signal's, which main gives the program).
int TellSummary(CliOutput& out, const QList<PortTally>& ports, ProvisionView& view,
                const QString& logPath, std::optional<int> exitCode = std::nullopt,
                bool logFailed = false)
{
    WorkerTally all;
    for (const PortTally& port : ports) {
        const WorkerTally& t = port.tally;
        all.done += t.done;
        all.alreadyDone += t.alreadyDone;
        all.failed += t.failed;
        all.skipped += t.skipped;
        all.skippedByPlan += t.skippedByPlan;
        all.idsGiven += t.idsGiven;
    }
    QList<reader::ReaderId> ids = all.idsGiven;
    std::sort(ids.begin(), ids.end(), [](const reader::ReaderId& a, const reader::ReaderId& b) {
        return a.value() < b.value();
    });
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const int readersCode = ReadersExitCode(all);
    const int status = exitCode ? *exitCode : logFailed ? ExitNoReader : readersCode;
    // main ends a stopped run with the signal's status.
    const bool stopped = !exitCode && StopSignal() != 0;
    if (out.json()) {
        QJsonArray given;
        for (const reader::ReaderId& id : ids)
            given.append(id.value());
        out.jsonLine({{QStringLiteral("event"), QStringLiteral("summary")},
                      {QStringLiteral("done"), all.done},
                      {QStringLiteral("alreadyDone"), all.alreadyDone},
                      {QStringLiteral("failed"), all.failed},
                      {QStringLiteral("skipped"), all.skipped},
                      {QStringLiteral("idsGiven"), given},
                      {QStringLiteral("log"), logPath}});
        return status;
    }
    const Language l = out.language();
    const QStringList heads = ProvisionText(PtSummaryHead, l).split(QLatin1Char('|'));
    const QString allName = ProvisionText(PtSummaryTotal, l);
    qsizetype nameWidth = std::max(heads.constFirst().size(), allName.size());
    for (const PortTally& port : ports)
        nameWidth = std::max(nameWidth, port.port.size());
    const auto row = [&heads, nameWidth](const QString& name, const WorkerTally& t) {
        const int values[] = {t.done, t.alreadyDone, t.failed, t.skipped};
        QString line = name.leftJustified(nameWidth);
        for (int i = 0; i < SummaryColumns; ++i)
            line += QString::number(values[i]).rightJustified(heads.at(i + 1).size() + ColumnGap);
        return line;
    };
    QString header = heads.constFirst().leftJustified(nameWidth);
    for (int i = 1; i < heads.size(); ++i)
        header += QString(ColumnGap, QLatin1Char(' ')) + heads.at(i);
    out.line(header);
    // A port that ended on its own keeps its reason in sight after the live
    // lines are gone.
    for (const PortTally& port : ports) {
        const QString reason = view.endReason(port.port);
        out.line(row(port.port, port.tally) +
                 (reason.isEmpty() ? QString() : QString(ColumnGap, QLatin1Char(' ')) + reason));
    }
    out.line(row(allName, all));
    out.line(ids.isEmpty() ? ProvisionText(PtNoIdsGiven, l)
                           : ProvisionText(PtIdsGiven, l).arg(IdRangesText(ids)));
    // Why the status is what it is, for whoever reads it in a script's log.
    if (exitCode && *exitCode == ExitPortUnusable) {
        out.line(ProvisionText(PtExitNoPort, l));
    } else if (stopped) {
        out.line(ProvisionText(PtExitStopped, l).arg(StopExitCode()).arg(StopSignalName()));
    } else if (readersCode != ExitDone) {
        out.line(ProvisionText(PtExitReaders, l)
                     .arg(all.failed)
                     .arg(all.skipped - all.skippedByPlan));
    } else if (logFailed) {
        out.line(ProvisionText(PtExitLog, l));
    }
    return status;
}

// What a run works from, read and checked before anything is made.
struct RunInput {
    QList<reader::ReaderPort> ports;
    QList<PlanEntry> plan;
};

// The ports and the plan, or the exit code of what is wrong with them (told).
std::optional<int> ReadRunInput(const CliRequest& request, CliOutput& out, RunInput* input)
{
    const Language l = out.language();
    input->ports = PortsOf(request);
    if (input->ports.isEmpty()) {
        out.error(ProvisionText(request.allPorts ? PtNoPortsFound : PtNoPortKnown, l));
        return request.allPorts ? ExitPortUnusable : ExitBadUsage;
    }
    if (const QString twice = PortNamedTwice(input->ports); !twice.isEmpty()) {
        out.error(CliText(TextPortTwice, l).arg(twice));
        return ExitBadUsage;
    }
    if (!request.planPath.isEmpty()) {
        auto read = ReadPlan(request.planPath);
        if (const QString* error = std::get_if<QString>(&read)) {
            out.error(*error);
            return ExitBadUsage;
        }
        input->plan = std::get<QList<PlanEntry>>(read);
    }
    if (!request.allowSocketLine && ChangesLine(request, input->plan)) {
        if (const QString socket = SocketPort(input->ports); !socket.isEmpty()) {
            out.error(ProvisionText(PtSocketLine, l).arg(socket));
            return ExitBadUsage;
        }
    }
    return std::nullopt;
}

// Why each port cannot be used, told as its worker tells it; none is opened.
void TellNoPortUsable(ProvisionView& view, const QList<reader::ReaderPort>& ports)
{
    for (const reader::ReaderPort& port : ports) {
        const ComPort named = ResolveComPort(port.commNo);
        PortOpenResult why;
        why.error = PortErrorOf(named.state);
        why.device = named.device;
        WorkerEndDetail detail;
        detail.port = port.name();
        detail.trouble = DescribePortTrouble(port, why);
        view.workerEnded(port.name(), WorkerEnd::PortUnusable, detail);
    }
}

} // namespace

int RunProvision(const CliRequest& request, CliOutput& out)
{
    // A file size limit reached by the log must be a write that fails, told
    // and with every reader changed shown, not a signal that ends the run
    // between a reader's settings and its line.
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const Language l = out.language();
    RunInput input;
    if (const std::optional<int> refused = ReadRunInput(request, out, &input)) return *refused;
    const QList<reader::ReaderPort>& ports = input.ports;
    // No log is made for a run that cannot use any port; one that is there
    // is read all the same, so that a fault in it is told first.
    const bool anyMayOpen = !std::all_of(ports.cbegin(), ports.cend(), NeverUsable);
    const QString logPath = request.logPath.isEmpty() ? DefaultLogName : request.logPath;
    const bool logIsNew = !QFileInfo::exists(logPath);
    ProvisionLog log;
    QString error;
    if ((anyMayOpen || !logIsNew) && !log.open(logPath, &error)) {
        out.error(error);
        // The default log is in the folder the run starts in; started from
        // its install folder (Program Files on Windows), nxr300 may not
        // write there.
        if (request.logPath.isEmpty())
            out.error(ProvisionText(PtDefaultLogUnusable, l).arg(QFileInfo(logPath).absoluteFilePath()));
        return ExitBadUsage;
    }
    IdBook book(request.ids, input.plan, log.records());
    QStringList names;
    for (const reader::ReaderPort& port : ports)
        names << port.name();
    ProvisionView view(out, names);
    if (!anyMayOpen) {
        TellNoPortUsable(view, ports);
        view.finished();
        if (request.allPorts) out.error(ProvisionText(PtNoPortsFound, l));
        QList<PortTally> none;
        for (const reader::ReaderPort& port : ports)
            none.append({port.name(), WorkerTally()});
        return TellSummary(out, none, view, logPath, ExitPortUnusable);
    }
    ProvisionRun run(book, log, view, request.count);
    view.setRun(&run);

    WorkerOptions options;
    options.waitLines = WaitLines(request, input.plan, log.records());
    if (request.targetMode) options.target.mode = *request.targetMode;
    if (request.lineIndex) options.target.lineIndex = *request.lineIndex;
    options.idRanges = IdRangesText(request.ids);
    options.endWhenPoolEmpty = input.plan.isEmpty();
    Workers w;
    for (const reader::ReaderPort& port : ports) {
        options.port = port;
        w.workers.push_back(std::make_unique<ProvisionWorker>(run, options, l));
    }
    view.started(log.path(), int(log.records().size()), log.tornTail());
    RunWorkers(w, run, view);

    bool anyUsable = false;
    for (const auto& worker : w.workers)
        anyUsable = anyUsable || worker->end() != WorkerEnd::PortUnusable;
    if (!anyUsable) {
        // Only the header was written: the log goes again.
        if (logIsNew) {
            log.close();
            QFile::remove(logPath);
        }
        if (request.allPorts) out.error(ProvisionText(PtNoPortsFound, l));
        return TellSummary(out, TalliesOf(w), view, logPath, ExitPortUnusable);
    }
    const bool logFailed = !run.logError().isEmpty();
    const int exitCode = TellSummary(out, TalliesOf(w), view, log.path(), std::nullopt, logFailed);
    if (logFailed) out.error(ProvisionText(PtLogNotWritten, l).arg(log.path(), run.logError()));
    return exitCode;
}
