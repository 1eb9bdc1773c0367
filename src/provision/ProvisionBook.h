// What a provisioning run knows of readers: the log it appends one line to per
// reader (a CSV file that survives a crash, a pulled cable or Ctrl-C), the
// plan it may follow (serial -> ID), the IDs it may hand out, and, from all of
// these, which ID a serial gets. Qt Core and files only: no port is touched.
#pragma once

#include "ReaderValues.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>
#include <variant>

// What a reader holds, or is to hold: -1 (mode.mode -1) where nothing is known
// or nothing is to change.
struct ProvisionSettings {
    int id = -1;
    reader::OutputMode mode;
    int lineIndex = -1;

    bool hasMode() const { return mode.mode >= 0; }
    // The ID as the reader's ID; none for -1.
    std::optional<reader::ReaderId> readerId() const;
    bool operator==(const ProvisionSettings& o) const;
    bool operator!=(const ProvisionSettings& o) const { return !(*this == o); }
};

// The steps of one reader, in their order; a result that is no success names
// the step it ended at.
enum class ProvisionStep { Read, Mode, Id, Line, Verify };
constexpr int ProvisionStepCount = int(ProvisionStep::Verify) + 1;
// "read", "mode", "id", "line", "verify": the words the log and JSON give it.
QString StepName(ProvisionStep step);

// How a reader ended, as the log's result column says it: done,
// already-done, skipped, failed-at-STEP, lost-at-STEP; or setting, the line
// written ahead before the first setting command goes to a reader (what it is
// about to be given, set_*). Its outcome follows on a line of its own; a line
// of that kind with none after it is a reader that may hold those settings,
// and its ID is its own.
struct ProvisionResult {
    enum class Kind { None, Done, AlreadyDone, Skipped, FailedAt, LostAt, Setting };
    Kind kind = Kind::None;
    ProvisionStep step = ProvisionStep::Read; // FailedAt and LostAt only

    static ProvisionResult failedAt(ProvisionStep at) { return {Kind::FailedAt, at}; }
    static ProvisionResult lostAt(ProvisionStep at) { return {Kind::LostAt, at}; }
    // The log's word; empty for None.
    QString text() const;
    // A word of the log back; nothing for any other text.
    static std::optional<ProvisionResult> fromText(const QString& text);
    bool hasStep() const { return kind == Kind::FailedAt || kind == Kind::LostAt; }
    bool operator==(const ProvisionResult& o) const
    {
        return kind == o.kind && (!hasStep() || step == o.step);
    }
    bool operator!=(const ProvisionResult& o) const { return !(*this == o); }
};

// One line of the log.
struct ProvisionRecord {
    QDateTime time; // local, written with its offset (ISO 8601), seconds precision
    QString port;   // "COM3", a device path or a URL
    QByteArray serial;
    QByteArray version;
    ProvisionSettings found; // as the reader reported them
    ProvisionSettings set;   // what it was given (and holds when done)
    ProvisionResult result;
    QString note; // why, for people; may be empty

    bool succeeded() const;    // done or already-done
    bool writtenAhead() const; // the line before the settings: no outcome
};

// The log's first line, with its line end.
extern const QByteArray ProvisionLogHeader;
// One record as a CSV line (UTF-8) with its line end: fields quoted where they
// hold a comma, a quote or a line end (the line settings always do), the
// note's line ends made blanks, serial and version bytes as Latin-1
// characters, a port, serial, version or note that a spreadsheet would take
// for a formula (or that starts with ') with a ' before it. IDs two digits,
// a mode by its name, or by its digits where the name would not give all
// three back ("002", "3?1" for what a reader reported); -1 empty.
QByteArray FormatLogLine(const ProvisionRecord& record);
// A line without its line end (a quoted serial may hold one) back into a
// record; nothing (and why) for a line that is not one.
std::optional<ProvisionRecord> ParseLogLine(const QByteArray& line, QString* why);

// The log file. Every line is appended whole and on disk (fsync) before
// append returns, so what the user was told is never lost.
class ProvisionLog
{
  public:
    ProvisionLog() = default;
    ~ProvisionLog();
    ProvisionLog(const ProvisionLog&) = delete;
    ProvisionLog& operator=(const ProvisionLog&) = delete;

    // Opens path for appending, writing the header into a new or empty file,
    // and reads what an earlier run wrote. A last line without its line end
    // (a run that died while writing it, never reported) is cut off and kept
    // in tornTail(). False, with error set ("file:line: why" where a line is
    // at fault), when the file cannot be made or written, is not a log (then
    // left as it is), or is open in another run (a lock on the file).
    bool open(const QString& path, QString* error);
    QString path() const { return filePath; }
    const QList<ProvisionRecord>& records() const { return earlier; }
    QByteArray tornTail() const { return torn; }

    // Appends one line; safe from several threads. False with error when it
    // could not be written whole and synced, or would not read back (then
    // nothing is written).
    bool append(const ProvisionRecord& record, QString* error);
    // Closes the file (and gives up its lock); nothing more is appended.
    void close();

  private:
    QString filePath;
    int fd = -1;
    QList<ProvisionRecord> earlier;
    QByteArray torn;
    QString broken; // why appending stopped: a line cut short could not be taken back
    // The standard library's, not Qt's: ThreadSanitizer sees it (make test-tsan).
    std::mutex mutex;
};

// A log read without opening it for appending (nxr300 survey and report):
// its records, or false with "file:line: why" as open() tells it.
bool ReadLogFile(const QString& path, QList<ProvisionRecord>* records, QString* error);

// One row of a plan: this serial gets this ID and, where given, this line
// setting and output mode (-1: the run's own).
struct PlanEntry {
    QByteArray serial;
    reader::ReaderId id;
    int lineIndex = -1;
    reader::OutputMode mode;
};

// A plan file: CSV "serial,id[,line][,mode]" per line, a header line
// "serial,id,..." allowed first, blank lines and lines starting with #
// skipped, blanks around a field dropped; the serial exactly 8 printable
// ASCII characters (a reader's serial, matched byte for byte), the ID 1-99,
// the line and mode as nxr300 takes them (the line quoted, "9600,n,8,1", or
// its index), either left empty for the run's own. A serial or an ID given
// twice is an error, and so is a plan with no row. On error: "file:line: why".
std::variant<QList<PlanEntry>, QString> ReadPlan(const QString& path);

// Which ID each serial gets, for every worker of a run at once (thread-safe).
// It starts from the plan, the --ids pool and the log of earlier runs: an ID
// the log shows given to a serial stays that serial's, and is never handed to
// another; a serial the log shows done keeps those settings.
class IdBook
{
  public:
    IdBook(const QList<reader::ReaderId>& pool, const QList<PlanEntry>& plan,
           const QList<ProvisionRecord>& earlier);

    enum class Grant {
        Given,     // id: the plan's, the one the log gave this serial, or the pool's next
        NotInPlan, // a plan without a pool, and the serial is not in it
        NoIdLeft,  // the pool is used up
        IdTaken,   // the plan's ID went to another serial (the log says so)
    };
    struct Answer {
        Grant grant = Grant::Given;
        std::optional<reader::ReaderId> id; // Given only
        PlanEntry plan;     // the plan's row, serial empty when none
        QByteArray takenBy; // IdTaken: the serial that has the ID
        bool known = false; // Given: the serial had this ID already (log or this run)
    };
    // The ID for this serial, reserved for it from now on.
    Answer idFor(const QByteArray& serial);
    // The settings the serial was left with by the last done or already-done
    // line of the log or of this run; nothing when it has none.
    std::optional<ProvisionSettings> doneWith(const QByteArray& serial) const;
    // Whether the pool still has an ID no serial has (false without a pool).
    bool poolHasFree() const;
    // Takes a line this run wrote into account.
    void record(const ProvisionRecord& record);
    // The IDs handed out to serials by this run, ascending.
    QList<reader::ReaderId> idsGivenThisRun() const;

  private:
    // Both with the mutex held.
    // a plan ID of another serial
    bool reservedByPlan(const reader::ReaderId& id, const QByteArray& serial) const;
    void bind(const reader::ReaderId& id, const QByteArray& serial);

    mutable std::mutex mutex; // the standard library's, for ThreadSanitizer
    QList<reader::ReaderId> pool;
    QMap<QByteArray, PlanEntry> plan;
    QMap<QByteArray, reader::ReaderId> idOfSerial; // log and this run
    QMap<int, QByteArray> serialOfId;              // by the ID's value
    QMap<QByteArray, ProvisionSettings> done;
    QSet<int> givenThisRun;
};
