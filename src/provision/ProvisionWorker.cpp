#include "ProvisionWorker.h"

#include "PortTrouble.h"
#include "TextForms.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "ReaderScan.h"
#include "ReaderSettings.h"

#include <QFileInfo>

namespace
{

ProvisionMachineOptions MachineOptions(const WorkerOptions& o)
{
    ProvisionMachineOptions m;
    m.port = o.port.name();
    m.target = o.target;
    m.idRanges = o.idRanges;
    m.endWhenPoolEmpty = o.endWhenPoolEmpty;
    return m;
}

// The ID an "A00B" reply carries; none when its two characters are not digits.
std::optional<reader::ReaderId> IdOfReply(const Reply& reply)
{
    const reader::ReaderId id = reader::ReaderId::ofValue(reply.readerId());
    if (!id.known()) return std::nullopt;
    return id;
}

} // namespace

// Watches every exchange of the reader under way: an answered "A00B" with
// another serial means another reader, and the operation ends before its next
// frame; a setting command that went out is noted, answered or not, for the
// record says only what was sent.
class ProvisionWorker::Report : public reader::ReaderReport
{
  public:
    Report(ProvisionRun& shared, QByteArray serial) : run(shared), expected(std::move(serial)) {}
    void exchanged(const QByteArray& command, const Reply& reply) override
    {
        if (IsSettingCommand(command)) settingSent = true;
        if (!reply.valid() || command != CmdReaderInfo || expected.isEmpty()) return;
        const QByteArray serial = reply.serialNumber();
        if (serial != expected && other.isEmpty()) other = serial;
    }
    bool stopRequested() override { return run.stopping() || !other.isEmpty(); }

    ProvisionRun& run;
    QByteArray expected;
    QByteArray other;
    bool settingSent = false; // a setting command went out since this was last cleared
};

ProvisionWorker::ProvisionWorker(ProvisionRun& run, WorkerOptions portOptions, Language words)
    : shared(run), options(std::move(portOptions)), language(words),
      machine(run.book, MachineOptions(options))
{
    // A late reply must not be taken for the next command's, here where the
    // next command changes a reader.
    comm.setDiscardStaleInput(true);
    // Taken now: a COM number of the automatic map names nothing once its
    // adapter has gone.
    if (ResolvePort(options.port).state != ComState::Network) device = DeviceOf(options.port);
}

bool ProvisionWorker::deviceVanished() const
{
    return !device.isEmpty() && !QFileInfo::exists(device);
}

void ProvisionWorker::run()
{
    std::optional<Arrival> next;
    while (!shared.stopping() && ended == WorkerEnd::None) {
        if (!next) next = waitForReader();
        if (!next) continue;
        if (!shared.takePlace()) {
            // The readers wanted are all under way elsewhere: this one waits.
            shared.pauseUnlessStopped(WaitRoundPause);
            continue;
        }
        const Handled handled = handleReader(*next);
        shared.release(handled.succeeded);
        if (!handled.logged || ended != WorkerEnd::None) break;
        next = waitUntilGone(next->serial, handled.lineIndex);
    }
    comm.CloseComm();
    if (ended == WorkerEnd::None) ended = WorkerEnd::Stopped;
    shared.events.stateChanged(portName(), WorkerState::Ended, QByteArray(), std::nullopt);
}

void ProvisionWorker::endWorker(WorkerEnd end, const WorkerEndDetail& detail)
{
    ended = end;
    shared.events.workerEnded(portName(), end, detail);
}

bool ProvisionWorker::openAt(int lineIndex)
{
    // An adapter pulled out leaves the port open but silent: opening it again
    // tells why.
    if (comm.isOpen() && openLine == lineIndex && !comm.CommGone() && !deviceVanished())
        return true;
    comm.CloseComm();
    openLine = -1;
    PortOpeningReport opening(shared.events, portName());
    if (reader::OpenReaderPort(comm, options.port, reader::LineSettingText(lineIndex), opening)) {
        openLine = lineIndex;
        everOpened = true;
        return true;
    }
    // One diagnosis, told in whatever language: a second look at the port
    // could find it otherwise (a device that came back in between).
    WorkerEndDetail detail;
    detail.port = portName();
    detail.trouble = DescribePortTrouble(options.port, comm.LastOpenResult());
    endWorker(everOpened ? WorkerEnd::PortGone : WorkerEnd::PortUnusable, detail);
    return false;
}

std::optional<ProvisionWorker::Arrival> ProvisionWorker::ask()
{
    const Reply reply = ExchangeReply(comm, CmdReaderInfo);
    if (!reply.answers(CmdReaderInfo)) return std::nullopt;
    Arrival a;
    a.serial = reply.serialNumber();
    a.id = IdOfReply(reply);
    a.lineIndex = openLine;
    return a;
}

std::optional<ProvisionWorker::Arrival> ProvisionWorker::waitForReader()
{
    shared.events.stateChanged(portName(), WorkerState::Waiting, QByteArray(), std::nullopt);
    while (!shared.stopping()) {
        for (const int line : std::as_const(options.waitLines)) {
            if (shared.stopping() || !openAt(line)) return std::nullopt;
            const std::optional<Arrival> a = ask();
            if (!a) continue;
            // Asked once more: a reply that came late to the question at the
            // line before must not pass for a reader at this one.
            const std::optional<Arrival> again = ask();
            if (again && again->serial == a->serial) return again;
        }
        shared.pauseUnlessStopped(WaitRoundPause);
    }
    return std::nullopt;
}

std::optional<ProvisionWorker::Arrival> ProvisionWorker::waitUntilGone(const QByteArray& serial,
                                                                       int lineIndex)
{
    int unanswered = 0;
    while (shared.pauseUnlessStopped(GonePollPause)) {
        if (!openAt(lineIndex)) return std::nullopt;
        const std::optional<Arrival> a = ask();
        if (a && a->serial != serial) return a; // the next reader is there already
        unanswered = a ? 0 : unanswered + 1;
        if (unanswered >= GoneAfterUnanswered) {
            shared.events.readerGone(portName(), serial);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

ProvisionWorker::Handled ProvisionWorker::handleReader(const Arrival& arrival)
{
    Report report(shared, arrival.serial);
    ProvisionAction action = machine.begin(arrival.serial, arrival.id, arrival.lineIndex);
    while (action.kind != ProvisionAction::Kind::Finished)
        action = machine.next(carryOut(action, report));
    if (action.end != WorkerEnd::None)
        endWorker(action.end, action.endDetail);
    else if (action.unplug)
        shared.events.stateChanged(portName(), WorkerState::Unplug, action.record.serial,
                                   action.record.set.readerId());
    return Handled{action.logged, action.succeeded, action.readerLine};
}

ProvisionOutcome ProvisionWorker::carryOut(const ProvisionAction& action, Report& report)
{
    using Kind = ProvisionAction::Kind;
    if (action.showsState)
        shared.events.stateChanged(portName(), action.state, report.expected, action.stateId);
    if (action.found)
        shared.events.readerFound(portName(), action.record.serial, action.record.version,
                                  action.record.found);
    ProvisionOutcome o;
    switch (action.kind) {
    case Kind::ReadInformation:
        reader::ReadReaderInformation(comm, report, o.info);
        break;
    case Kind::Settle:
        settle();
        break;
    case Kind::Ask:
        o.answered = ask().has_value();
        break;
    case Kind::OpenAt:
        o.ok = openAt(action.lineIndex);
        break;
    case Kind::AskVerify:
        for (int i = 0; i < VerifyTries && !o.answered && !report.stopRequested(); ++i) {
            const Reply reply =
                reader::ExchangeCommand(comm, CmdReaderInfo, report, ReaderInfoReplyLength);
            o.answered = reply.valid();
            if (o.answered) o.id = IdOfReply(reply);
        }
        break;
    case Kind::SendSetting:
        report.settingSent = false;
        o.setting = reader::RunSetting(comm, action.value, report);
        o.settingSent = report.settingSent;
        break;
    case Kind::WriteAhead:
    case Kind::WriteRecord: {
        ProvisionRecord r = action.record;
        r.time = QDateTime::currentDateTime();
        QString error;
        o.ok = shared.logRecord(r, &error);
        if (action.kind == Kind::WriteAhead) break;
        // A reader not logged is as it is whatever the log says: it is told
        // all the same, with why.
        if (o.ok)
            shared.events.readerLogged(r, action.note);
        else
            shared.events.readerNotLogged(r, action.note, error);
        break;
    }
    case Kind::Finished:
        break;
    }
    o.stopping = shared.stopping();
    o.other = report.other;
    return o;
}

void ProvisionWorker::settle()
{
    shared.pauseUnlessStopped(LateReplySettle);
    comm.DiscardInput();
}
