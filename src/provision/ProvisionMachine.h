// One reader on one port of nxr300 provision, from its arrival to its
// outcome, as a state machine: it is given what came of each action (a reply
// read, silence, a swap, a stop, a log line written or not) and says the next
// action (a read, a setting command, a line for the log, the end). It holds
// no thread, port, clock or file: the worker around it carries out each
// action on its port and its log, so that every conversation a reader may
// have can be played through it in-process. DESIGN.md has its table.
#pragma once

#include "ProvisionBook.h"
#include "ProvisionWords.h"
#include "ReaderScan.h"
#include "ReaderSettings.h"

#include <QList>
#include <QString>

// Where a worker is with its port, for the live lines and the JSON events.
enum class WorkerState {
    Waiting,
    Reading,
    SettingMode,
    SettingId,
    SettingLine,
    Verifying,
    Unplug,
    Ended
};

// What a port's worker handled, for the summary.
struct WorkerTally {
    int done = 0;
    int alreadyDone = 0;
    int failed = 0;
    int skipped = 0;
    // Of those skipped, the ones the plan leaves out (a serial not in it):
    // skipped by rule, which is no failure.
    int skippedByPlan = 0;
    // The IDs given to readers: set or found already right, but not those of
    // readers already done before, nor an ID reserved for a reader that
    // failed before its ID was sent.
    QList<reader::ReaderId> idsGiven;
};

// The "A00B" tries at the new line setting before a reader counts as lost there.
constexpr int VerifyTries = 3;

// What the worker is to do next.
struct ProvisionAction {
    enum class Kind {
        ReadInformation, // the version and the output mode (one read)
        Settle,          // a pause for a late reply to come, then the input dropped
        Ask,             // one "A00B", not watched for another serial
        OpenAt,          // the port open at lineIndex
        AskVerify,       // "A00B" up to VerifyTries times until answered
        SendSetting,     // value, sent after an answered "A00B"
        WriteAhead,      // record, the line before the first setting, synced
        WriteRecord,     // record, the reader's outcome, synced, then told
        Finished,        // the reader's conversation is over
    };
    Kind kind = Kind::Finished;
    // Told before the action: the port's state (with the serial and stateId)
    // and, where found, the reader as it was read (record: serial, version,
    // found).
    bool showsState = false;
    WorkerState state = WorkerState::Reading;
    std::optional<reader::ReaderId> stateId;
    bool found = false;

    int lineIndex = -1;         // OpenAt
    reader::SettingValue value; // SendSetting
    ProvisionRecord record;     // WriteAhead, WriteRecord (stamped with the time when written)
    ProvisionNote note;         // WriteRecord: the record's note (record.note: its English)

    // Finished:
    int readerLine = -1;             // the line setting the reader talks at now
    bool logged = true;              // false: a line for the log could not be written
    bool succeeded = false;          // done or already done
    WorkerEnd end = WorkerEnd::None; // the worker ends, for this reason
    WorkerEndDetail endDetail;       // what the end is told with
    bool unplug = false; // the reader is to be unplugged (shown with its serial and set ID)
};

// What came of an action.
struct ProvisionOutcome {
    bool stopping = false;   // the run is stopping
    QByteArray other;        // another serial answered an "A00B" meant for this reader
    reader::ScanResult info; // ReadInformation
    bool answered = false;   // Ask, AskVerify
    std::optional<reader::ReaderId> id; // AskVerify: the ID it reported, none when not digits
    reader::SettingOutcome setting = reader::SettingOutcome::NotAnswered; // SendSetting
    bool settingSent = false; // SendSetting: its command went out
    bool ok = false;          // OpenAt, WriteAhead, WriteRecord
};

struct ProvisionMachineOptions {
    QString port;             // the port's name, for messages
    ProvisionSettings target; // --mode and --line (id unused); -1: as found
    QString idRanges;         // --ids as given, for messages
    // No plan: once the pool has no free ID the port has nothing left to do.
    bool endWhenPoolEmpty = false;
};

class ProvisionMachine
{
  public:
    // book: which ID a serial gets, shared by the run's workers.
    ProvisionMachine(IdBook& book, ProvisionMachineOptions options);

    // A reader answered "A00B" with this serial and ID (none when not digits)
    // at lineIndex: the first action.
    ProvisionAction begin(const QByteArray& serial, const std::optional<reader::ReaderId>& id,
                          int lineIndex);
    // What came of the last action: the next.
    ProvisionAction next(const ProvisionOutcome& outcome);

    const WorkerTally& tally() const { return counts; }

  private:
    enum class State {
        Idle,
        Reading,       // ReadInformation of the read step
        ReadSettling,  // Settle before the read step's second read
        CheckSettling, // Settle after a read or setting not answered
        Checking,      // Ask: still there, or gone?
        WritingAhead,
        Setting,          // SendSetting of step
        VerifyOpening,    // OpenAt the new line setting
        VerifyAsking,     // AskVerify there
        VerifyOpeningOld, // OpenAt the line setting the reader had
        VerifyAskingOld,
        VerifyReading,  // ReadInformation of the verify step
        VerifySettling, // Settle before its second read
        Recording,      // WriteRecord
        Done,
    };

    ProvisionAction afterRead();
    ProvisionAction decide();
    // The next setting that differs from what was found, from step on; the
    // verify when none is left.
    ProvisionAction settingFrom(ProvisionStep step);
    ProvisionAction afterSetting(const ProvisionOutcome& o);
    ProvisionAction askVerify(WorkerState shown);
    ProvisionAction afterVerifyAsk(const ProvisionOutcome& o, bool atOldLine);
    ProvisionAction afterVerify();
    // A read that was not answered: asked once more after a pause.
    ProvisionAction checkAnswering(ProvisionStep at);
    ProvisionAction swapped(ProvisionStep at);
    // note: a ProvisionTextId, or -1 for none; a1 and a2 fill it.
    ProvisionAction record(ProvisionResult result, int readerLine, int note = -1,
                           const QString& a1 = QString(), const QString& a2 = QString());
    ProvisionAction afterRecord(bool logged);
    ProvisionAction finished(bool logged, bool succeeded);

    IdBook& book;
    ProvisionMachineOptions options;
    WorkerTally counts;

    // The reader under way.
    State state = State::Idle;
    ProvisionRecord r;
    ProvisionSettings want;
    int arrivalLine = -1;
    bool retried = false;                     // its information was read a second time
    ProvisionStep step = ProvisionStep::Read; // where it is
    IdBook::Grant grant = IdBook::Grant::Given;
    bool known = false;    // it had its ID before it came
    QByteArray other;      // the serial that answered in its place
    bool portLost = false; // the port did not open again: the worker has ended
    bool stopping = false; // the run stopping, as the last outcome said
    // The verify: whether it answered, what it reported, where.
    bool verifyAnswered = false;
    ProvisionSettings now;
    reader::ScanResult info;
    int finalLine = -1;
};
