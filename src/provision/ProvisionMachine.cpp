/*
 * Takes one reader at a time from its first answer to a logged outcome. begin() clears the
 * per-reader fields and returns the first action; next() is then given what came of the action
 * last returned, switches on the state that stands for it and returns the following one. r.found
 * holds the settings read at arrival, want the ones aimed at, r.set those sent and now those read
 * back, which the verify compares with want. Outcomes pass through record() and then
 * afterRecord(), where they are counted; a stop during the first read or a failed write-ahead goes
 * straight to finished().
 */
#include "ProvisionMachine.h"

#include "CliValues.h"
#include "CommandSet.h"
#include "ProvisionText.h"

namespace
{

using Kind = ProvisionAction::Kind;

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
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alnum) return false;
    }
    return true;
}

// Each field is used as an index into a table of known size, so a reading outside those ranges
// fails the reader in afterRead(), before decide() could take it over as the wanted mode.
bool ValidMode(const reader::OutputMode& m)
{
    return m.mode >= 0 && m.mode < OutputModeCount && m.wiegand >= 0 &&
           m.wiegand < WiegandFormatCount && m.rs485 >= 0 && m.rs485 < Rs485FormatCount;
}

QString SettingsText(const ProvisionSettings& s)
{
    return QStringLiteral("ID %1, %2, %3")
        .arg(reader::ReaderId::ofValue(s.id).shown(), OutputModeName(s.mode),
             reader::LineSettingText(s.lineIndex));
}

ProvisionAction Action(Kind kind)
{
    ProvisionAction a;
    a.kind = kind;
    return a;
}

ProvisionAction Shown(ProvisionAction a, WorkerState state,
                      const std::optional<reader::ReaderId>& id)
{
    a.showsState = true;
    a.state = state;
    a.stateId = id;
    return a;
}

} // namespace

// The book is held by reference, so it must outlive the machine; the options are the machine's own
// copy.
ProvisionMachine::ProvisionMachine(IdBook& idBook, ProvisionMachineOptions machineOptions)
    : book(idBook), options(std::move(machineOptions))
{
}

// Everything about the previous reader is reset here except counts, which runs on over all readers
// of the port. An ID that was not digits is kept as -1, which differs from any ID the book gives,
// so settingFrom() will send one.
ProvisionAction ProvisionMachine::begin(const QByteArray& serial,
                                        const std::optional<reader::ReaderId>& id, int lineIndex)
{
    r = ProvisionRecord();
    r.port = options.port;
    r.serial = serial;
    r.found.id = id ? id->value() : -1;
    r.found.lineIndex = lineIndex;
    want = ProvisionSettings();
    arrivalLine = lineIndex;
    retried = false;
    step = ProvisionStep::Read;
    grant = IdBook::Grant::Given;
    known = false;
    other.clear();
    portLost = false;
    stopping = false;
    verifyAnswered = false;
    now = ProvisionSettings();
    info = reader::ScanResult();
    finalLine = lineIndex;
    state = State::Reading;
    return Shown(Action(Kind::ReadInformation), WorkerState::Reading, std::nullopt);
}

// Call it once for each action carried out, with that action's outcome: the state says which
// fields of the outcome are looked at.
ProvisionAction ProvisionMachine::next(const ProvisionOutcome& o)
{
    // stopping follows the latest outcome, while the first foreign serial sticks until the next
    // begin(), so a swap noticed early still decides the result later.
    stopping = o.stopping;
    if (other.isEmpty()) other = o.other;
    switch (state) {
    case State::Reading:
    case State::VerifyReading:
        info = o.info;
        // Only reads: asked again once after a late reply has had time to come.
        if (!info.modeRead && other.isEmpty() && !stopping && !retried) {
            retried = true;
            state = state == State::Reading ? State::ReadSettling : State::VerifySettling;
            return Action(Kind::Settle);
        }
        return state == State::Reading ? afterRead() : afterVerify();
    case State::ReadSettling:
        state = State::Reading;
        return Action(Kind::ReadInformation);
    case State::VerifySettling:
        state = State::VerifyReading;
        return Action(Kind::ReadInformation);
    case State::CheckSettling:
        state = State::Checking;
        return Action(Kind::Ask);
    case State::Checking:
        // step and finalLine were set by checkAnswering(). A reader that answers now has failed at
        // that step; a silent one is lost.
        if (o.answered) return record(ProvisionResult::failedAt(step), finalLine, PtNotAnswered);
        return record(ProvisionResult::lostAt(step), finalLine, PtStoppedAnswering);
    case State::WritingAhead:
        // Without the line on disk no setting may go out, so the conversation ends here, unlogged
        // and uncounted.
        if (!o.ok) return finished(false, false);
        return settingFrom(ProvisionStep::Mode);
    case State::Setting:
        return afterSetting(o);
    case State::VerifyOpening:
        if (!o.ok) {
            portLost = true;
            return record(ProvisionResult::lostAt(ProvisionStep::Verify), want.lineIndex,
                          PtStoppedAnswering);
        }
        state = State::VerifyAsking;
        return Action(Kind::AskVerify);
    case State::VerifyAsking:
        return afterVerifyAsk(o, false);
    case State::VerifyOpeningOld:
        if (!o.ok) {
            // verifyAnswered is still false from the silence at the new line, so afterVerify()
            // records the reader as lost unless a swap or a stop takes precedence.
            portLost = true;
            return afterVerify();
        }
        state = State::VerifyAskingOld;
        return Action(Kind::AskVerify);
    case State::VerifyAskingOld:
        return afterVerifyAsk(o, true);
    case State::Recording:
        return afterRecord(o.ok);
    case State::Idle:
    case State::Done:
        break;
    }
    return finished(true, false);
}

ProvisionAction ProvisionMachine::afterRead()
{
    r.version = info.version;
    if (info.modeRead) r.found.mode = info.mode;
    if (!other.isEmpty()) return swapped(ProvisionStep::Read);
    // Stopped before anything was sent: nothing happened to the reader.
    if (stopping) return finished(true, false);
    if (!info.modeRead) return checkAnswering(ProvisionStep::Read);
    // The reader did answer, so this is a failure without a check whether it is still there; the
    // digits as read go into the note.
    if (!ValidMode(info.mode))
        return record(ProvisionResult::failedAt(ProvisionStep::Read), arrivalLine, PtBadMode,
                      ModeDigits(info.mode));
    ProvisionAction a = decide();
    // Set on whatever decide() returned, a skip as well as a write-ahead, so the reader's found
    // settings are told in each case.
    a.found = true;
    return a;
}

// Chooses between a skip, an outcome without any command, and the write-ahead that precedes the
// commands. The serial is checked before the book is asked, so an unusable one never gets an ID.
ProvisionAction ProvisionMachine::decide()
{
    const ProvisionResult skipped{ProvisionResult::Kind::Skipped, ProvisionStep::Read};
    if (!UsableSerial(r.serial))
        return record(skipped, arrivalLine, PtSerialUnusable, QString::fromLatin1(r.serial));
    const IdBook::Answer answer = book.idFor(r.serial);
    // Kept because afterRecord() needs it later to tell a skip by plan, or an empty pool, from
    // other skips.
    grant = answer.grant;
    switch (answer.grant) {
    case IdBook::Grant::NotInPlan:
        return record(skipped, arrivalLine, PtNotInPlan);
    case IdBook::Grant::NoIdLeft:
        return record(skipped, arrivalLine, PtNoIdLeft, options.idRanges);
    case IdBook::Grant::IdTaken:
        return record(skipped, arrivalLine, PtIdTaken, QString::number(answer.plan.id.value()),
                      QString::fromLatin1(answer.takenBy));
    case IdBook::Grant::Given:
        break;
    }
    known = answer.known;
    const bool inPlan = !answer.plan.serial.isEmpty();
    want.id = answer.id->value();
    // Mode and line are each settled on their own: the plan's value first, then the run's option,
    // then what the reader has. With no line in the plan, an option of 3 and a reader found at 0,
    // want.lineIndex is 3; without the option it stays 0 and no line command is sent.
    if (inPlan && answer.plan.mode.mode >= 0)
        want.mode = answer.plan.mode;
    else
        want.mode = options.target.hasMode() ? options.target.mode : r.found.mode;
    if (inPlan && answer.plan.lineIndex >= 0)
        want.lineIndex = answer.plan.lineIndex;
    else
        want.lineIndex =
            options.target.lineIndex >= 0 ? options.target.lineIndex : r.found.lineIndex;
    if (want == r.found) {
        // Nothing to send: what was just read is the check.
        const std::optional<ProvisionSettings> before = book.doneWith(r.serial);
        // Only a reader the book has as done with these very settings is AlreadyDone; one that
        // merely arrived with the right values counts as Done, and its ID as given.
        r.set = want;
        const ProvisionResult::Kind kind = before && *before == want
                                               ? ProvisionResult::Kind::AlreadyDone
                                               : ProvisionResult::Kind::Done;
        return record({kind, ProvisionStep::Read}, want.lineIndex);
    }
    // On disk before the first setting goes out, so that a reader changed is
    // never one the log knows nothing of.
    ProvisionAction a = Action(Kind::WriteAhead);
    // Only the copy gets the wanted settings. r.set stays as it was, since afterSetting() fills it
    // field by field as commands go out.
    a.record = r;
    a.record.set = want;
    a.record.result = {ProvisionResult::Kind::Setting, ProvisionStep::Read};
    a.record.note.clear();
    state = State::WritingAhead;
    return a;
}

// Sends the first differing setting at or after from, so it relies on the steps being ordered
// Mode, Id, Line, Verify. For a reader that differs only in its ID, the call with Mode skips to
// the ID command; the next call, with Line, finds nothing and opens the port for the verify.
ProvisionAction ProvisionMachine::settingFrom(ProvisionStep from)
{
    // The line setting last: after it the reader no longer talks at the line
    // the port is open at.
    if (from <= ProvisionStep::Mode && !SameMode(want.mode, r.found.mode)) {
        step = ProvisionStep::Mode;
        ProvisionAction a = Action(Kind::SendSetting);
        a.value = reader::SettingValue::outputMode(want.mode);
        state = State::Setting;
        return Shown(a, WorkerState::SettingMode, r.set.readerId());
    }
    if (from <= ProvisionStep::Id && want.id != r.found.id) {
        step = ProvisionStep::Id;
        ProvisionAction a = Action(Kind::SendSetting);
        a.value = reader::SettingValue::id(want.id);
        state = State::Setting;
        return Shown(a, WorkerState::SettingId, want.readerId());
    }
    if (from <= ProvisionStep::Line && want.lineIndex != r.found.lineIndex) {
        step = ProvisionStep::Line;
        ProvisionAction a = Action(Kind::SendSetting);
        a.value = reader::SettingValue::lineSetting(want.lineIndex);
        state = State::Setting;
        return Shown(a, WorkerState::SettingLine, r.set.readerId());
    }
    // Reached even when the line did not change: the port is opened again at want.lineIndex either
    // way.
    step = ProvisionStep::Verify;
    ProvisionAction a = Action(Kind::OpenAt);
    a.lineIndex = want.lineIndex;
    state = State::VerifyOpening;
    return Shown(a, WorkerState::Verifying, want.readerId());
}

ProvisionAction ProvisionMachine::afterSetting(const ProvisionOutcome& o)
{
    // A setting is written into the record once its command went out, and
    // not before: the record holds only what was sent.
    if (o.settingSent) {
        if (step == ProvisionStep::Mode) r.set.mode = want.mode;
        if (step == ProvisionStep::Id) r.set.id = want.id;
        if (step == ProvisionStep::Line) r.set.lineIndex = want.lineIndex;
    }
    // The next step is the enum's next value: after Mode comes Id, and after Line comes Verify,
    // which passes over all three settings.
    if (o.setting == reader::SettingOutcome::Done) return settingFrom(ProvisionStep(int(step) + 1));
    // A swap goes before the other causes, as silence or an interruption says little once another
    // reader has answered.
    if (!other.isEmpty()) return swapped(step);
    if (o.setting == reader::SettingOutcome::Interrupted)
        return record(ProvisionResult::failedAt(step), r.found.lineIndex, PtInterrupted);
    return checkAnswering(step);
}

ProvisionAction ProvisionMachine::afterVerifyAsk(const ProvisionOutcome& o, bool atOldLine)
{
    verifyAnswered = o.answered;
    now.lineIndex = want.lineIndex;
    // Silent at the new line: a reader that acknowledged the line setting but
    // kept its old one answers at that, and is no lost reader but a failed one.
    if (!o.answered && !atOldLine && !stopping && other.isEmpty() &&
        want.lineIndex != r.found.lineIndex) {
        ProvisionAction a = Action(Kind::OpenAt);
        a.lineIndex = r.found.lineIndex;
        state = State::VerifyOpeningOld;
        return a;
    }
    // Silent here too, or no old line to try: afterVerify() sorts out why.
    if (!o.answered) return afterVerify();
    if (atOldLine) now.lineIndex = r.found.lineIndex;
    now.id = o.id ? o.id->value() : -1;
    // The retry may have been used up by the first read; the verify read gets one of its own.
    retried = false;
    state = State::VerifyReading;
    return Action(Kind::ReadInformation);
}

ProvisionAction ProvisionMachine::afterVerify()
{
    const ProvisionStep verify = ProvisionStep::Verify;
    if (now.lineIndex < 0) now.lineIndex = want.lineIndex;
    // info still holds the first read when nobody answered the verify, so it counts only together
    // with verifyAnswered.
    const bool modeRead = verifyAnswered && info.modeRead;
    if (verifyAnswered) now.mode = info.mode;
    finalLine = now.lineIndex;
    if (!other.isEmpty()) return swapped(verify);
    // A stop that comes with a complete reading does not spoil it: the comparison below still
    // decides.
    if (stopping && !modeRead)
        return record(ProvisionResult::failedAt(verify), finalLine, PtInterrupted);
    if (!verifyAnswered)
        return record(ProvisionResult::lostAt(verify), finalLine, PtStoppedAnswering);
    if (!modeRead) return checkAnswering(verify);
    if (now != want || info.version != r.version) {
        QString reported = SettingsText(now);
        if (info.version != r.version)
            reported += QStringLiteral(", version ") + QString::fromLatin1(info.version);
        return record(ProvisionResult::failedAt(verify), finalLine, PtVerifyMismatch, reported);
    }
    // Done: the record holds all the reader holds now.
    r.set = want;
    return record({ProvisionResult::Kind::Done, verify}, finalLine);
}

// Leads through a pause and a single ask to the Checking state, which picks failed or lost for
// this step.
ProvisionAction ProvisionMachine::checkAnswering(ProvisionStep at)
{
    // Still there, or gone?
    step = at;
    // For the verify, afterVerify() has already set finalLine to the line the reader answered at.
    if (at != ProvisionStep::Verify)
        finalLine = at == ProvisionStep::Read ? arrivalLine : r.found.lineIndex;
    state = State::CheckSettling;
    return Action(Kind::Settle);
}

ProvisionAction ProvisionMachine::swapped(ProvisionStep at)
{
    const int line = at == ProvisionStep::Verify ? finalLine : r.found.lineIndex;
    return record(ProvisionResult::failedAt(at), line, PtSwapped, QString::fromLatin1(other));
}

// Settles the outcome but does not end the conversation: the worker writes the record first, and
// next() then hands the result of that to afterRecord().
ProvisionAction ProvisionMachine::record(ProvisionResult result, int readerLine, int note,
                                         const QString& a1, const QString& a2)
{
    r.result = result;
    finalLine = readerLine;
    const ProvisionNote told{note, a1, a2};
    // The log's note is English whatever the locale.
    r.note = ProvisionNoteText(told, Language::English);
    ProvisionAction a = Action(Kind::WriteRecord);
    a.record = r;
    a.note = told;
    state = State::Recording;
    return a;
}

// Counts the outcome whether or not it was logged, then decides if the port goes on to another
// reader or its worker ends.
ProvisionAction ProvisionMachine::afterRecord(bool logged)
{
    using K = ProvisionResult::Kind;
    if (r.result.kind == K::Done)
        ++counts.done;
    else if (r.result.kind == K::AlreadyDone)
        ++counts.alreadyDone;
    else if (r.result.kind == K::Skipped) {
        ++counts.skipped;
        if (grant == IdBook::Grant::NotInPlan) ++counts.skippedByPlan;
    }
    else
        ++counts.failed;
    const std::optional<reader::ReaderId> setId = r.set.readerId();
    // r.set has an ID once its command went out, so a reader that failed after that still uses up
    // the ID in the summary.
    if (setId && r.result.kind != K::AlreadyDone) counts.idsGiven.append(*setId);
    ProvisionAction a = finished(logged, r.succeeded());
    // The reader is as it is whatever the log says; the run stops.
    if (!logged || portLost) return a;
    a.endDetail.port = options.port;
    if (!other.isEmpty()) {
        a.end = WorkerEnd::Swapped;
        a.endDetail.otherSerial = QString::fromLatin1(other);
        a.endDetail.serial = QString::fromLatin1(r.serial);
        return a;
    }
    // The pool's last ID went to this reader. One that had its ID already ends
    // nothing: the next may be one the log knows too, and it keeps its own.
    const bool poolDone = options.endWhenPoolEmpty && !known && !book.poolHasFree();
    // A reader turned away for want of an ID ends the worker in any case. Otherwise it ends when a
    // reader new to the book leaves the pool empty and the options ask for that.
    if (grant == IdBook::Grant::NoIdLeft || poolDone) {
        a.end = WorkerEnd::IdsUsedUp;
        a.endDetail.idRanges = options.idRanges;
        return a;
    }
    a.unplug = true;
    return a;
}

// Counts nothing and leaves end and unplug at their defaults; afterRecord() fills them in where
// they apply.
ProvisionAction ProvisionMachine::finished(bool logged, bool succeeded)
{
    state = State::Done;
    ProvisionAction a = Action(Kind::Finished);
    a.readerLine = finalLine;
    a.logged = logged;
    a.succeeded = succeeded;
    a.record = r;
    return a;
}
