// libFuzzer target: the CSV files nxr300 provision reads, in each dialect it
// takes: the log (RFC 4180, every byte kept, quoted line ends) and the plan
// (written by hand or by a spreadsheet of any region: blanks around fields,
// a byte order mark, UTF-16, comma, semicolon or tab, CR LF line ends, a
// header in any case, # comments).
//
// The input is cut at 0x1F into pieces. Each invariant that breaks aborts:
//   - the pieces as fields of one record, written as the log writes fields,
//     split back into the same fields, and the record ends where it was ended;
//   - a log record made from the pieces (port, serial, version, note and
//     settings from the input's bytes) reads back the same from its line;
//   - the whole input as a log line that reads, written again, reads the same
//     (but for a note's line ends, which are written as blanks);
//   - the whole input as a plan: rows that read are valid (an 8-character
//     serial, ID 1-99, neither twice); a byte order mark before it and CR LF
//     line ends change nothing, message included; and its rows written out
//     again read back the same.
#include "FuzzSupport.h"
#include "CliValues.h"
#include "ProvisionBook.h"
#include "Csv.h"

#include <QByteArray>
#include <QStringConverter>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr char PieceSeparator = '\x1f';
constexpr int LineSettings = 12;
constexpr int IdsAndNone = 101;   // -1, 0 .. 99
constexpr int ModeDigitsAndNone = 11; // -1, 0 .. 9
constexpr int QuarterHour = 15 * 60;
constexpr int OffsetQuarters = 14 * 4; // UTC-14:00 .. UTC+14:00
constexpr int SerialLength = 8;

QTemporaryDir* Work = nullptr;

// The input's bytes handed out one at a time, zero once used up.
class Bytes
{
  public:
    explicit Bytes(const QByteArray& b) : bytes(b) {}
    uint8_t next() { return at < bytes.size() ? uint8_t(bytes[at++]) : 0; }

  private:
    QByteArray bytes;
    qsizetype at = 0;
};

reader::OutputMode Mode(Bytes& b)
{
    reader::OutputMode m;
    m.mode = b.next() % ModeDigitsAndNone - 1;
    if (m.mode < 0) return m; // no mode: the other digits mean nothing
    m.wiegand = b.next() % ModeDigitsAndNone - 1;
    m.rs485 = b.next() % ModeDigitsAndNone - 1;
    return m;
}

ProvisionSettings Settings(Bytes& b, int lowestId)
{
    ProvisionSettings s;
    s.id = b.next() % IdsAndNone - 1;
    if (s.id >= 0 && s.id < lowestId) s.id = -1;
    s.mode = Mode(b);
    s.lineIndex = b.next() % (LineSettings + 1) - 1;
    return s;
}

bool SameMode(const reader::OutputMode& a, const reader::OutputMode& b)
{
    return a.mode == b.mode && (a.mode < 0 || (a.wiegand == b.wiegand && a.rs485 == b.rs485));
}

bool SameSettings(const ProvisionSettings& a, const ProvisionSettings& b)
{
    return a.id == b.id && a.lineIndex == b.lineIndex && SameMode(a.mode, b.mode);
}

bool SameRecord(const ProvisionRecord& a, const ProvisionRecord& b)
{
    return a.time == b.time && a.time.offsetFromUtc() == b.time.offsetFromUtc() &&
           a.port == b.port && a.serial == b.serial && a.version == b.version &&
           SameSettings(a.found, b.found) && SameSettings(a.set, b.set) && a.result == b.result &&
           a.note == b.note;
}

ProvisionResult Result(Bytes& b)
{
    using Kind = ProvisionResult::Kind;
    const Kind kinds[] = {Kind::Done,     Kind::AlreadyDone, Kind::Skipped,
                          Kind::FailedAt, Kind::LostAt,      Kind::Setting};
    ProvisionResult r;
    r.kind = kinds[b.next() % std::size(kinds)];
    r.step = ProvisionStep(b.next() % ProvisionStepCount);
    return r;
}

void CheckFields(const QList<QByteArray>& pieces)
{
    QByteArray record;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0) record += ',';
        record += csv::Field(pieces[i]);
    }
    QList<QByteArray> fields;
    QString why;
    Require(csv::Split(record, csv::Blanks::Kept, &fields, &why));
    Require(fields == pieces);
    Require(csv::RecordEnd(record + '\n' + record, 0) == record.size());
}

void CheckLogRecord(const QList<QByteArray>& pieces, const QByteArray& input)
{
    Bytes b(input);
    ProvisionRecord r;
    uint32_t secs = 0;
    for (int i = 0; i < 4; ++i)
        secs = secs << 8 | b.next();
    const int offset = (int(b.next() % (2 * OffsetQuarters + 1)) - OffsetQuarters) * QuarterHour;
    r.time = QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset);
    r.port = QString::fromUtf8(pieces.value(0));
    r.serial = pieces.value(1);
    r.version = pieces.value(2);
    r.note = QString::fromUtf8(pieces.value(3));
    r.found = Settings(b, 0);
    r.set = Settings(b, MinReaderId);
    r.result = Result(b);

    const QByteArray line = FormatLogLine(r);
    Require(line.endsWith('\n'));
    Require(csv::RecordEnd(line, 0) == line.size() - 1);
    QString why;
    const std::optional<ProvisionRecord> back = ParseLogLine(line.chopped(1), &why);
    Require(back.has_value());
    ProvisionRecord expected = r;
    expected.note.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'),
                                                                       QLatin1Char(' '));
    Require(SameRecord(*back, expected));
}

void CheckLogLine(const QByteArray& input)
{
    QString why;
    const std::optional<ProvisionRecord> r = ParseLogLine(input, &why);
    if (!r) {
        Require(!why.isEmpty());
        return;
    }
    const QByteArray line = FormatLogLine(*r);
    const std::optional<ProvisionRecord> again = ParseLogLine(line.chopped(1), &why);
    // A note's line ends (a log edited by hand) are written as blanks.
    ProvisionRecord expected = *r;
    expected.note.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'),
                                                                       QLatin1Char(' '));
    Require(again.has_value() && SameRecord(*again, expected));
}

bool ValidPlanSerial(const QByteArray& serial)
{
    if (serial.size() != SerialLength) return false;
    for (char c : serial) {
        if (c < ' ' || c > '~' || c == ',' || c == '"') return false;
    }
    return true;
}

bool SamePlan(const QList<PlanEntry>& a, const QList<PlanEntry>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].serial != b[i].serial || a[i].id != b[i].id || a[i].lineIndex != b[i].lineIndex ||
            !SameMode(a[i].mode, b[i].mode))
            return false;
    }
    return true;
}

bool SameOutcome(const std::variant<QList<PlanEntry>, QString>& a,
                 const std::variant<QList<PlanEntry>, QString>& b)
{
    if (a.index() != b.index()) return false;
    if (const QString* error = std::get_if<QString>(&a)) return *error == std::get<QString>(b);
    return SamePlan(std::get<QList<PlanEntry>>(a), std::get<QList<PlanEntry>>(b));
}

void CheckPlan(const QByteArray& input)
{
    const QString path = Work->filePath(QStringLiteral("plan.csv"));
    WriteAll(path, input);
    const auto read = ReadPlan(path);

    // UTF-16 (or UTF-32) by its byte order mark is decoded first: bytes put
    // before it or among its own are another file.
    const std::optional<QStringConverter::Encoding> encoding =
        QStringConverter::encodingForData(input);
    const bool wide = encoding && *encoding != QStringConverter::Utf8;
    const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
    if (!input.startsWith(bom) && !wide) {
        WriteAll(path, bom + input);
        Require(SameOutcome(ReadPlan(path), read));
    }
    if (!wide) {
        WriteAll(path, QByteArray(input).replace("\n", "\r\n"));
        Require(SameOutcome(ReadPlan(path), read));
    }

    const QList<PlanEntry>* plan = std::get_if<QList<PlanEntry>>(&read);
    if (!plan) {
        Require(std::get<QString>(read).startsWith(path + QLatin1Char(':')));
        return;
    }
    Require(!plan->isEmpty());
    QSet<QByteArray> serials;
    QSet<int> ids;
    QByteArray written = "Serial,ID,Line,Mode\n";
    for (const PlanEntry& e : *plan) {
        Require(ValidPlanSerial(e.serial));
        Require(e.id.value() >= MinReaderId && e.id.value() <= MaxReaderId);
        Require(e.lineIndex >= -1 && e.lineIndex < LineSettings);
        serials.insert(e.serial);
        ids.insert(e.id.value());
        // In quotes: blanks around it and a # first are the serial's own.
        written += '"' + e.serial + "\"," + QByteArray::number(e.id.value()) + ',';
        if (e.lineIndex >= 0)
            written += csv::Field(reader::LineSettingText(e.lineIndex).toLatin1());
        written += ',';
        if (e.mode.mode >= 0) written += ModeDigits(e.mode).toLatin1();
        written += '\n';
    }
    Require(serials.size() == plan->size() && ids.size() == plan->size());
    WriteAll(path, written);
    Require(SameOutcome(ReadPlan(path), read));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Work = FuzzWorkFolder("csv");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> pieces = input.split(PieceSeparator);
    CheckFields(pieces);
    CheckLogRecord(pieces, input);
    CheckLogLine(input);
    CheckPlan(input);
    return 0;
}
