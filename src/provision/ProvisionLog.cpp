// The provisioning log: its lines as CSV and the file they are appended to.
#include "ProvisionBook.h"
#include "Csv.h"
#include "ProvisionLogText.h"

#include "CliValues.h"
#include "LogFile.h"
#include "LogTime.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

const QByteArray ProvisionLogHeader =
    QByteArrayLiteral("time,port,serial,version,found_id,found_mode,found_line,set_id,set_mode,set_"
                      "line,result,note\n");

namespace
{

enum Column {
    TimeColumn,
    PortColumn,
    SerialColumn,
    VersionColumn,
    FoundColumn, // id, mode, line
    SetColumn = FoundColumn + 3,
    ResultColumn = SetColumn + 3,
    NoteColumn,
    ColumnCount
};
enum SettingsColumn { IdColumn, ModeColumn, LineColumn };

constexpr char FormulaGuard = '\'';
constexpr qsizetype ModeDigitCount = 3;

// A spreadsheet runs a cell that starts with = + - @ (or a tab or CR before
// them) as a formula, so a log opened in one could run what a reader or a
// user put into a serial, version, port or note. Such a field is written with
// a single quote before it, as spreadsheets themselves do; so is a field that
// starts with a quote of its own, so that reading drops exactly one quote and
// gives back the original bytes whatever they were.
QByteArray Guarded(const QByteArray& value)
{
    static const QByteArray risky = QByteArrayLiteral("=+-@\t\r'");
    if (!value.isEmpty() && risky.contains(value[0])) return FormulaGuard + value;
    return value;
}

QByteArray Unguarded(const QByteArray& value)
{
    return value.startsWith(FormulaGuard) ? value.mid(1) : value;
}

// Serials and versions are bytes as the reader sent them; in the file (UTF-8
// as a whole) each byte is its Latin-1 character, so every byte comes back.
QByteArray BytesField(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes).toUtf8();
}

// A field's text. QString::fromUtf8 drops a byte order mark at the start of
// what it is given; in a field that is a character of the field (a port or a
// note that begins with U+FEFF), and it comes back as written.
QString FieldText(const QByteArray& field)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return utf8(field);
}

QByteArray FieldBytes(const QByteArray& field)
{
    return FieldText(field).toLatin1();
}

// Two digits ("07"); empty for none (-1) or a number no reader can hold.
QByteArray IdText(int id)
{
    return reader::ReaderId::ofValue(id).text();
}

// The mode's name where the name gives back all three digits (the format of
// the mode not in force at its factory value); otherwise its digits, "?" for
// one the reader did not report as a digit.
QByteArray ModeText(const reader::OutputMode& mode)
{
    if (mode.mode < 0) return QByteArray();
    const QString name = OutputModeName(mode);
    const std::optional<reader::OutputMode> named = ParseOutputMode(name);
    if (!name.isEmpty() && named && named->mode == mode.mode && named->wiegand == mode.wiegand &&
        named->rs485 == mode.rs485)
        return name.toLatin1();
    return ModeDigits(mode).toLatin1();
}

QList<QByteArray> SettingsFields(const ProvisionSettings& s)
{
    return {IdText(s.id), ModeText(s.mode), reader::LineSettingText(s.lineIndex).toLatin1()};
}

std::optional<int> ParseId(const QByteArray& text, int lowest)
{
    if (text.isEmpty()) return -1;
    const reader::ReaderId id = reader::ReaderId::ofText(text);
    if (!id.known() || id.value() < lowest) return std::nullopt;
    return id.value();
}

int DigitOrNone(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : -1;
}

std::optional<reader::OutputMode> ParseMode(const QByteArray& text)
{
    if (text.isEmpty()) return reader::OutputMode();
    if (const std::optional<reader::OutputMode> mode = ParseOutputMode(QString::fromLatin1(text)))
        return mode;
    // Digits as a reader reported them, which need not be among the modes.
    if (text.size() != ModeDigitCount || DigitOrNone(text[0]) < 0) return std::nullopt;
    for (char c : text) {
        if (DigitOrNone(c) < 0 && c != '?') return std::nullopt;
    }
    return reader::OutputMode{DigitOrNone(text[0]), DigitOrNone(text[1]), DigitOrNone(text[2])};
}

std::optional<int> ParseLine(const QByteArray& text)
{
    if (text.isEmpty()) return -1;
    const int index = reader::LineSettingIndex(QString::fromLatin1(text));
    if (index < 0) return std::nullopt;
    return index;
}

// The three settings fields from column first on, named prefix_id ...
bool ParseSettings(const QList<QByteArray>& fields, int first, const QString& prefix, int lowestId,
                   ProvisionSettings* s, QString* why)
{
    const auto bad = [&](const char* name, int column) {
        *why = QStringLiteral("bad %1_%2 \"%3\"")
                   .arg(prefix, QLatin1String(name), QString::fromUtf8(fields[column]));
        return false;
    };
    const std::optional<int> id = ParseId(fields[first + IdColumn], lowestId);
    if (!id) return bad("id", first + IdColumn);
    const std::optional<reader::OutputMode> mode = ParseMode(fields[first + ModeColumn]);
    if (!mode) return bad("mode", first + ModeColumn);
    const std::optional<int> line = ParseLine(fields[first + LineColumn]);
    if (!line) return bad("line", first + LineColumn);
    *s = ProvisionSettings{*id, *mode, *line};
    return true;
}

// The words of the steps, in ProvisionStep's order.
const char* const StepWords[ProvisionStepCount] = {"read", "mode", "id", "line", "verify"};

struct ResultWord {
    ProvisionResult::Kind kind;
    const char* word; // for a kind with a step, what goes before the step's name
};
const ResultWord ResultWords[] = {
    {ProvisionResult::Kind::Done, "done"},
    {ProvisionResult::Kind::AlreadyDone, "already-done"},
    {ProvisionResult::Kind::Skipped, "skipped"},
    {ProvisionResult::Kind::FailedAt, "failed-at-"},
    {ProvisionResult::Kind::LostAt, "lost-at-"},
    {ProvisionResult::Kind::Setting, "setting"},
};

} // namespace

QString StepName(ProvisionStep step)
{
    return QLatin1String(StepWords[int(step)]);
}

QString ProvisionResult::text() const
{
    for (const ResultWord& w : ResultWords) {
        if (w.kind == kind) return QLatin1String(w.word) + (hasStep() ? StepName(step) : QString());
    }
    return QString();
}

std::optional<ProvisionResult> ProvisionResult::fromText(const QString& text)
{
    for (const ResultWord& w : ResultWords) {
        ProvisionResult r{w.kind, ProvisionStep::Read};
        if (!r.hasStep()) {
            if (text == QLatin1String(w.word)) return r;
            continue;
        }
        for (int i = 0; i < ProvisionStepCount; ++i) {
            r.step = ProvisionStep(i);
            if (text == r.text()) return r;
        }
    }
    return std::nullopt;
}

bool ProvisionRecord::succeeded() const
{
    return result.kind == ProvisionResult::Kind::Done ||
           result.kind == ProvisionResult::Kind::AlreadyDone;
}

bool ProvisionRecord::writtenAhead() const
{
    return result.kind == ProvisionResult::Kind::Setting;
}

QByteArray FormatLogLine(const ProvisionRecord& record)
{
    QString note = record.note;
    note.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Qt writes no offset for a local time, only for a time at a fixed one.
    const QDateTime time = record.time.toOffsetFromUtc(record.time.offsetFromUtc());
    QList<QByteArray> fields{time.toString(Qt::ISODate).toLatin1(), Guarded(record.port.toUtf8()),
                             Guarded(BytesField(record.serial)),
                             Guarded(BytesField(record.version))};
    fields << SettingsFields(record.found) << SettingsFields(record.set);
    fields << record.result.text().toUtf8() << Guarded(note.toUtf8());
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        line += csv::Field(fields[i]);
    }
    return line + '\n';
}

std::optional<ProvisionRecord> ParseLogLine(const QByteArray& line, QString* why)
{
    QList<QByteArray> fields;
    if (!csv::Split(line, csv::Blanks::Kept, &fields, why)) return std::nullopt;
    if (fields.size() != ColumnCount) {
        *why = QStringLiteral("%1 fields, not %2").arg(fields.size()).arg(int(ColumnCount));
        return std::nullopt;
    }
    ProvisionRecord r;
    const std::optional<QDateTime> time = ParseLogTime(fields[TimeColumn]);
    if (!time) {
        *why = QStringLiteral("bad time \"%1\"").arg(QString::fromUtf8(fields[TimeColumn]));
        return std::nullopt;
    }
    r.time = *time;
    if (!ParseSettings(fields, FoundColumn, QStringLiteral("found"), 0, &r.found, why) ||
        !ParseSettings(fields, SetColumn, QStringLiteral("set"), MinReaderId, &r.set, why))
        return std::nullopt;
    const QString result = QString::fromUtf8(fields[ResultColumn]);
    const std::optional<ProvisionResult> known = ProvisionResult::fromText(result);
    if (!known) {
        *why = QStringLiteral("unknown result \"%1\"").arg(result);
        return std::nullopt;
    }
    r.result = *known;
    r.port = FieldText(Unguarded(fields[PortColumn]));
    r.serial = FieldBytes(Unguarded(fields[SerialColumn]));
    r.version = FieldBytes(Unguarded(fields[VersionColumn]));
    r.note = FieldText(Unguarded(fields[NoteColumn]));
    return r;
}

bool ReadRecords(const QByteArray& text, const QString& path, LogContents* log, QString* error)
{
    const QByteArray header = ProvisionLogHeader;
    if (!text.contains('\n') && header.startsWith(text)) {
        // Nothing but a header cut short by a run that died: a new log.
        log->headerTorn = !text.isEmpty();
        return true;
    }
    if (!text.startsWith(header)) {
        *error = QStringLiteral("%1:1: not a provisioning log (its first line is not \"%2\")")
                     .arg(path, QString::fromLatin1(header.chopped(1)));
        return false;
    }
    qsizetype at = header.size();
    int lineNumber = 2;
    // Where each ID was given, and to whom: one ID with two serials (a log
    // edited by hand, or two logs put together) would let a run give a
    // reader an ID another reader may hold.
    QMap<int, QPair<QByteArray, int>> givenAt;
    for (;;) {
        const qsizetype end = csv::RecordEnd(text, at);
        if (end < 0) break;
        const QByteArray line = text.mid(at, end - at);
        QString why;
        const std::optional<ProvisionRecord> r = ParseLogLine(line, &why);
        if (!r) {
            *error = QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
            return false;
        }
        if (r->set.id >= 0) {
            const auto first = givenAt.constFind(r->set.id);
            if (first != givenAt.constEnd() && first->first != r->serial) {
                *error = QStringLiteral("%1:%2: ID %3 is given to serial \"%4\" here and to "
                                        "serial \"%5\" on line %6: an ID belongs to one reader")
                             .arg(path)
                             .arg(lineNumber)
                             .arg(QString::fromLatin1(IdText(r->set.id)),
                                  QString::fromLatin1(r->serial), QString::fromLatin1(first->first))
                             .arg(first->second);
                return false;
            }
            if (first == givenAt.constEnd()) givenAt.insert(r->set.id, {r->serial, lineNumber});
        }
        log->records << *r;
        lineNumber += 1 + int(line.count('\n'));
        at = end + 1;
    }
    // A torn append is one line cut short; a line end in what is left means a
    // quote opened by hand, and the lines after it are not to be thrown away.
    if (text.indexOf('\n', at) >= 0) {
        *error = QStringLiteral("%1:%2: a quote is not closed").arg(path).arg(lineNumber);
        return false;
    }
    log->whole = at;
    return true;
}

ProvisionLog::~ProvisionLog()
{
    close();
}

void ProvisionLog::close()
{
    std::lock_guard<std::mutex> lock(mutex);
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool ProvisionLog::open(const QString& path, QString* error)
{
    close();
    filePath = path;
    earlier.clear();
    torn.clear();
    broken.clear();
    // Read and written: a file that cannot be written fails here, not at the
    // first reader. Two runs on one log would each hand out IDs the other
    // does not see; a file system without locks leaves that to the user.
    QByteArray text;
    const int f = OpenLockedLogFile(path, QStringLiteral("another provisioning run"), &text, error);
    if (f < 0) return false;
    const auto fail = [&](const QString& why) {
        ::close(f);
        *error = why;
        return false;
    };
    LogContents log;
    if (!ReadRecords(text, path, &log, error)) return fail(*error);
    QString why;
    if (!KeepWholeLines(f, path, ProvisionLogHeader, log.whole, text.size(), &why))
        return fail(why);
    if (log.whole == 0) {
        if (log.headerTorn) torn = text;
    } else if (log.whole < text.size()) {
        torn = text.mid(log.whole);
    }
    fd = f;
    earlier = log.records;
    return true;
}

bool ProvisionLog::append(const ProvisionRecord& record, QString* error)
{
    const QByteArray line = FormatLogLine(record);
    // A line the next run could not read would make it refuse the whole log.
    QString why;
    if (!ParseLogLine(line.chopped(1), &why)) {
        *error = QStringLiteral("%1: not written, it would not read back: %2").arg(filePath, why);
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (fd < 0) {
        *error = filePath + QStringLiteral(": not open");
        return false;
    }
    if (!broken.isEmpty()) {
        *error = broken;
        return false;
    }
    const off_t before = lseek(fd, 0, SEEK_END);
    qsizetype written = 0;
    int e = 0;
    if (!WriteLogFile(fd, line, &written, &e)) {
        *error = LogFileError(filePath, QStringLiteral("cannot write"), e);
        // A line cut short would run into the next one: take it back, or
        // write nothing more.
        if (written > 0 && (before < 0 || TruncateLogFile(fd, before) != 0)) broken = *error;
        return false;
    }
    if (SyncLogFile(fd) != 0) {
        *error = LogFileError(filePath, QStringLiteral("cannot sync"), errno);
        return false;
    }
    return true;
}
