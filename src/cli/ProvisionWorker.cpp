#include "ProvisionWorker.h"

#include "CliCommon.h"
#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "NetUrl.h"
#include "ReaderScan.h"
#include "ReaderSettings.h"

#include <QFileInfo>

namespace
{

const QString StepRead = QStringLiteral("read");
const QString StepMode = QStringLiteral("mode");
const QString StepId = QStringLiteral("id");
const QString StepLine = QStringLiteral("line");
const QString StepVerify = QStringLiteral("verify");

bool SameMode(const reader::OutputMode& a, const reader::OutputMode& b)
{
    return a.mode == b.mode && a.wiegand == b.wiegand && a.rs485 == b.rs485;
}

// A serial the log and a plan can name: letters and digits only, as real
// readers have. Anything else could not be told apart from line noise.
bool UsableSerial(const QByteArray& serial)
{
    if (serial.size() != SerialNumberLength) return false;
    for (const char c : serial) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return false;
    }
    return true;
}

// A setting command: one of the setting heads with its parameters ("A00A"
// alone reads the output mode).
bool IsSettingCommand(const QByteArray& command)
{
    return command.size() > CmdSetOutputModeHead.size() &&
           (command.startsWith(CmdSetOutputModeHead) || command.startsWith(CmdSetReaderIdHead) ||
            command.startsWith(CmdSetLineSettingHead));
}

bool ValidMode(const reader::OutputMode& m)
{
    return m.mode >= 0 && m.mode < OutputModeCount && m.wiegand >= 0 &&
           m.wiegand < WiegandFormatCount && m.rs485 >= 0 && m.rs485 < Rs485FormatCount;
}

QString SettingsText(const ProvisionSettings& s)
{
    return QStringLiteral("ID %1, %2, %3")
        .arg(QString::number(s.id).rightJustified(ReaderIdDigits, QLatin1Char('0')),
             OutputModeName(s.mode), reader::LineSettingText(s.lineIndex));
}

} // namespace

// Watches every exchange of the reader under way: an answered "A00B" with
// another serial means another reader, and the operation ends before its next
// frame; a setting command that went out is noted, answered or not, for the
// record says only what was sent.
class ProvisionWorker::Report : public reader::ReaderReport
{
  public:
    Report(ProvisionRun& shared, CommPort& port, QByteArray serial)
        : run(shared), comm(port), expected(std::move(serial))
    {
    }
    void exchanged(const QByteArray& command, bool answered) override
    {
        if (IsSettingCommand(command)) settingSent = true;
        if (!answered || command != CmdReaderInfo || expected.isEmpty()) return;
        const QByteArray serial = Reply(comm.LastReply).serialNumber();
        if (serial != expected && other.isEmpty()) other = serial;
    }
    bool stopRequested() override { return run.stopping() || !other.isEmpty(); }

    ProvisionRun& run;
    CommPort& comm;
    QByteArray expected;
    QByteArray other;
    bool settingSent = false; // a setting command went out since this was last cleared
};

ProvisionWorker::ProvisionWorker(ProvisionRun& run, WorkerOptions portOptions, Language words)
    : shared(run), options(std::move(portOptions)), language(words)
{
    // A late reply must not be taken for the next command's, here where the
    // next command changes a reader.
    comm.setDiscardStaleInput(true);
    // Taken now: a COM number of the automatic map names nothing once its
    // adapter has gone.
    const QString path = DeviceOf(options.port);
    if (!LooksLikeNetUrl(path)) device = path;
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
    shared.events.stateChanged(portName(), WorkerState::Ended, QByteArray(), -1);
}

void ProvisionWorker::endWorker(WorkerEnd end, const QString& message, const QString& english)
{
    ended = end;
    shared.events.workerEnded(portName(), end, message, english);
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
    const PortTrouble trouble =
        DescribePortTrouble(options.port, comm.LastOpenResult(), language);
    const PortTrouble english =
        DescribePortTrouble(options.port, comm.LastOpenResult(), Language::English);
    const WorkerEnd end = everOpened ? WorkerEnd::PortGone : WorkerEnd::PortUnusable;
    const ProvisionTextId row = everOpened ? PtPortGone : PtPortUnusable;
    endWorker(
        end,
        ProvisionText(row, language).arg(portName(), TextWithAdvice(trouble.text, trouble.advice)),
        ProvisionText(row, Language::English)
            .arg(portName(), TextWithAdvice(english.textEnglish, english.adviceEnglish)));
    return false;
}

std::optional<ProvisionWorker::Arrival> ProvisionWorker::ask()
{
    const Reply reply = ExchangeReply(comm, CmdReaderInfo);
    if (!reply.answers(CmdReaderInfo)) return std::nullopt;
    Arrival a;
    a.serial = reply.serialNumber();
    a.id = reply.readerId();
    a.lineIndex = openLine;
    return a;
}

std::optional<ProvisionWorker::Arrival> ProvisionWorker::waitForReader()
{
    shared.events.stateChanged(portName(), WorkerState::Waiting, QByteArray(), -1);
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
    ProvisionRecord r;
    r.port = portName();
    r.serial = arrival.serial;
    r.found.id = arrival.id;
    r.found.lineIndex = arrival.lineIndex;
    shownNote.clear();
    readerKnown = false;
    shared.events.stateChanged(portName(), WorkerState::Reading, r.serial, -1);
    Report report(shared, comm, arrival.serial);
    const reader::ScanResult info = readInformation(report);
    r.version = info.version;
    if (info.modeRead) r.found.mode = info.mode;
    if (!report.other.isEmpty()) {
        swapped(r, StepRead, report.other);
        return finish(r, arrival.lineIndex);
    }
    // Stopped before anything was sent: nothing happened to the reader.
    if (shared.stopping()) return Handled{true, false, arrival.lineIndex};
    if (!info.modeRead) {
        notAnswered(r, StepRead);
        return finish(r, arrival.lineIndex);
    }
    if (!ValidMode(info.mode)) {
        endRecord(r, provision_result::FailedAt + StepRead, PtBadMode, ModeDigits(info.mode));
        return finish(r, arrival.lineIndex);
    }
    shared.events.readerFound(portName(), r.serial, r.version, r.found);
    ProvisionSettings want;
    if (!UsableSerial(r.serial)) {
        endRecord(r, provision_result::Skipped, PtSerialUnusable, QString::fromLatin1(r.serial));
        return finish(r, arrival.lineIndex);
    }
    if (!decide(r, want)) return finish(r, arrival.lineIndex);
    if (want == r.found) {
        // Nothing to send: what was just read is the check.
        const std::optional<ProvisionSettings> before = shared.book.doneWith(r.serial);
        r.set = want;
        endRecord(r, before && *before == want ? provision_result::AlreadyDone
                                               : provision_result::Done);
        return finish(r, want.lineIndex);
    }
    // On disk before the first setting goes out, so that a reader changed is
    // never one the log knows nothing of.
    if (!writeAhead(r, want)) return Handled{false, false, arrival.lineIndex};
    return finish(r, applySettings(r, want, report));
}

bool ProvisionWorker::writeAhead(const ProvisionRecord& r, const ProvisionSettings& want)
{
    ProvisionRecord ahead = r;
    ahead.set = want;
    ahead.result = provision_result::Setting;
    ahead.note.clear();
    ahead.time = QDateTime::currentDateTime();
    QString error;
    return shared.logRecord(ahead, &error);
}

bool ProvisionWorker::decide(ProvisionRecord& r, ProvisionSettings& want)
{
    const IdBook::Answer answer = shared.book.idFor(r.serial);
    switch (answer.grant) {
    case IdBook::Grant::NotInPlan:
        endRecord(r, provision_result::Skipped, PtNotInPlan);
        return false;
    case IdBook::Grant::NoIdLeft:
        endRecord(r, provision_result::Skipped, PtNoIdLeft, options.idRanges);
        pendingEnd = WorkerEnd::IdsUsedUp;
        return false;
    case IdBook::Grant::IdTaken:
        endRecord(r, provision_result::Skipped, PtIdTaken, QString::number(answer.plan.id),
                  QString::fromLatin1(answer.takenBy));
        return false;
    case IdBook::Grant::Given:
        break;
    }
    readerKnown = answer.known;
    const bool inPlan = !answer.plan.serial.isEmpty();
    want.id = answer.id;
    if (inPlan && answer.plan.mode.mode >= 0)
        want.mode = answer.plan.mode;
    else
        want.mode = options.target.hasMode() ? options.target.mode : r.found.mode;
    if (inPlan && answer.plan.lineIndex >= 0)
        want.lineIndex = answer.plan.lineIndex;
    else
        want.lineIndex =
            options.target.lineIndex >= 0 ? options.target.lineIndex : r.found.lineIndex;
    return true;
}

int ProvisionWorker::applySettings(ProvisionRecord& r, const ProvisionSettings& want,
                                   Report& report)
{
    // The line setting last: after it the reader no longer talks at the line
    // the port is open at.
    // A setting is written into the record once its command went out, and
    // not before: the record holds only what was sent.
    if (!SameMode(want.mode, r.found.mode)) {
        const bool done = runStep(r, StepMode, WorkerState::SettingMode,
                                  reader::SettingValue::outputMode(want.mode), r.set.id, report);
        if (report.settingSent) r.set.mode = want.mode;
        if (!done) return r.found.lineIndex;
    }
    if (want.id != r.found.id) {
        const bool done = runStep(r, StepId, WorkerState::SettingId,
                                  reader::SettingValue::id(want.id), want.id, report);
        if (report.settingSent) r.set.id = want.id;
        if (!done) return r.found.lineIndex;
    }
    if (want.lineIndex != r.found.lineIndex) {
        const bool done =
            runStep(r, StepLine, WorkerState::SettingLine,
                    reader::SettingValue::lineSetting(want.lineIndex), r.set.id, report);
        if (report.settingSent) r.set.lineIndex = want.lineIndex;
        if (!done) return r.found.lineIndex;
    }
    return verify(r, want, report);
}

bool ProvisionWorker::runStep(ProvisionRecord& r, const QString& step, WorkerState state,
                              const reader::SettingValue& value, int id, Report& report)
{
    shared.events.stateChanged(portName(), state, r.serial, id);
    report.settingSent = false;
    const reader::SettingOutcome outcome = reader::RunSetting(comm, value, report);
    if (outcome == reader::SettingOutcome::Done) return true;
    if (!report.other.isEmpty())
        swapped(r, step, report.other);
    else if (outcome == reader::SettingOutcome::Interrupted)
        endRecord(r, provision_result::FailedAt + step, PtInterrupted);
    else
        notAnswered(r, step);
    return false;
}

int ProvisionWorker::verify(ProvisionRecord& r, const ProvisionSettings& want, Report& report)
{
    shared.events.stateChanged(portName(), WorkerState::Verifying, r.serial, want.id);
    if (!openAt(want.lineIndex)) {
        endRecord(r, provision_result::LostAt + StepVerify, PtStoppedAnswering);
        return want.lineIndex;
    }
    const auto askAgain = [&] {
        bool answered = false;
        for (int i = 0; i < VerifyTries && !answered && !report.stopRequested(); ++i)
            answered = reader::ExchangeCommand(comm, CmdReaderInfo, report, ReaderInfoReplyLength);
        return answered;
    };
    ProvisionSettings now;
    now.lineIndex = want.lineIndex;
    bool answered = askAgain();
    // Silent at the new line: a reader that acknowledged the line setting but
    // kept its old one answers at that, and is no lost reader but a failed one.
    if (!answered && !report.stopRequested() && want.lineIndex != r.found.lineIndex &&
        openAt(r.found.lineIndex)) {
        answered = askAgain();
        if (answered) now.lineIndex = r.found.lineIndex;
    }
    reader::ScanResult info;
    if (answered) {
        now.id = reader::DecimalField(ReplyField(comm.LastReply, ReaderIdField));
        info = readInformation(report);
        now.mode = info.mode;
    }
    if (!report.other.isEmpty()) {
        swapped(r, StepVerify, report.other);
    } else if (shared.stopping() && (!answered || !info.modeRead)) {
        endRecord(r, provision_result::FailedAt + StepVerify, PtInterrupted);
    } else if (!answered) {
        endRecord(r, provision_result::LostAt + StepVerify, PtStoppedAnswering);
    } else if (!info.modeRead) {
        notAnswered(r, StepVerify);
    } else if (now != want || info.version != r.version) {
        QString reported = SettingsText(now);
        if (info.version != r.version)
            reported += QStringLiteral(", version ") + QString::fromLatin1(info.version);
        endRecord(r, provision_result::FailedAt + StepVerify, PtVerifyMismatch, reported);
    } else {
        // Done: the record holds all the reader holds now.
        r.set = want;
        endRecord(r, provision_result::Done);
    }
    return now.lineIndex;
}

reader::ScanResult ProvisionWorker::readInformation(Report& report)
{
    reader::ScanResult info;
    reader::ReadReaderInformation(comm, report, info);
    if (info.modeRead || !report.other.isEmpty() || shared.stopping()) return info;
    // Only reads: asked again once after a late reply has had time to come.
    settle();
    info = reader::ScanResult();
    reader::ReadReaderInformation(comm, report, info);
    return info;
}

void ProvisionWorker::settle()
{
    shared.pauseUnlessStopped(LateReplySettle);
    comm.DiscardInput();
}

void ProvisionWorker::notAnswered(ProvisionRecord& r, const QString& step)
{
    // Still there, or gone?
    settle();
    if (ask())
        endRecord(r, provision_result::FailedAt + step, PtNotAnswered);
    else
        endRecord(r, provision_result::LostAt + step, PtStoppedAnswering);
}

void ProvisionWorker::swapped(ProvisionRecord& r, const QString& step, const QByteArray& other)
{
    const QString serial = QString::fromLatin1(other);
    endRecord(r, provision_result::FailedAt + step, PtSwapped, serial);
    pendingEnd = WorkerEnd::Swapped;
    pendingMessage = ProvisionText(PtPortSwapped, language)
                         .arg(portName(), serial, QString::fromLatin1(r.serial));
    pendingEnglish = ProvisionText(PtPortSwapped, Language::English)
                         .arg(portName(), serial, QString::fromLatin1(r.serial));
}

void ProvisionWorker::endRecord(ProvisionRecord& r, const QString& result, int note,
                                const QString& a1, const QString& a2)
{
    r.result = result;
    if (note < 0) {
        r.note.clear();
        shownNote.clear();
        return;
    }
    const auto filled = [&](Language l) {
        QString text = ProvisionText(ProvisionTextId(note), l);
        if (!a1.isNull()) text = text.arg(a1);
        if (!a2.isNull()) text = text.arg(a2);
        return text;
    };
    r.note = filled(Language::English);
    shownNote = filled(language);
}

ProvisionWorker::Handled ProvisionWorker::finish(ProvisionRecord& r, int lineIndex)
{
    Handled handled;
    handled.lineIndex = lineIndex;
    r.time = QDateTime::currentDateTime();
    QString error;
    handled.logged = shared.logRecord(r, &error);
    handled.succeeded = r.succeeded();
    if (r.result == provision_result::Done)
        ++counts.done;
    else if (r.result == provision_result::AlreadyDone)
        ++counts.alreadyDone;
    else if (r.result == provision_result::Skipped)
        ++counts.skipped;
    else
        ++counts.failed;
    if (r.set.id >= 0 && r.result != provision_result::AlreadyDone) counts.idsGiven.append(r.set.id);
    if (!handled.logged) {
        // The reader is as it is whatever the log says: it is told, counted
        // and its ID shown as given; the run stops.
        shared.events.readerNotLogged(r, shownNote, error);
        return handled;
    }
    shared.events.readerLogged(r, shownNote);
    // This reader took the pool's last ID. One that had its ID already ends
    // nothing: the next may be one the log knows too, and it keeps its own.
    if (pendingEnd == WorkerEnd::None && options.endWhenPoolEmpty && !readerKnown &&
        !shared.book.poolHasFree()) {
        pendingEnd = WorkerEnd::IdsUsedUp;
    }
    if (pendingEnd == WorkerEnd::IdsUsedUp) {
        pendingMessage = ProvisionText(PtPortIdsUsedUp, language).arg(portName(), options.idRanges);
        pendingEnglish =
            ProvisionText(PtPortIdsUsedUp, Language::English).arg(portName(), options.idRanges);
    }
    if (pendingEnd != WorkerEnd::None) {
        endWorker(pendingEnd, pendingMessage, pendingEnglish);
        return handled;
    }
    shared.events.stateChanged(portName(), WorkerState::Unplug, r.serial, r.set.id);
    return handled;
}
