// The plan file, the --ids ranges and the book of which serial has which ID.
#include "ProvisionBook.h"
#include "ProvisionCsv.h"

#include "CliValues.h"
#include "CommandSet.h"

#include <QFile>

#include <algorithm>

namespace
{

enum PlanColumn { SerialField, IdField, LineField, ModeField, PlanFieldCount };

constexpr int SerialLength = 8;
constexpr char FirstPrintable = ' ';
constexpr char LastPrintable = '~';

// A reader's serial is 8 characters; a plan's serial is matched against it
// byte for byte, so anything else could never match.
bool ValidSerial(const QByteArray& serial)
{
    if (serial.size() != SerialLength) return false;
    for (char c : serial) {
        if (c < FirstPrintable || c > LastPrintable || c == ',' || c == '"') return false;
    }
    return true;
}

QString Quoted(const QByteArray& text)
{
    return QLatin1Char('"') + QString::fromUtf8(text) + QLatin1Char('"');
}

// The line settings a plan takes, for the message about one it does not.
QString LineSettingForms()
{
    QStringList all;
    for (int index = 0; index < BaudRateCount; ++index)
        all << reader::LineSettingText(index);
    return all.join(QLatin1Char(' '));
}

// A row a spreadsheet saves for an empty line of its sheet: commas alone.
bool AllEmpty(const QList<QByteArray>& fields)
{
    return std::all_of(fields.cbegin(), fields.cend(),
                       [](const QByteArray& field) { return field.isEmpty(); });
}

// One row of the plan into entry, or why it is none.
bool ReadPlanRow(const QList<QByteArray>& fields, PlanEntry* entry, QString* why)
{
    if (fields.size() > PlanFieldCount) {
        *why = QStringLiteral("too many fields: serial,id[,line][,mode] (a line setting is "
                              "quoted, \"9600,n,8,1\")");
        return false;
    }
    entry->serial = fields[SerialField];
    if (!ValidSerial(entry->serial)) {
        *why = QStringLiteral("bad serial %1 (8 printable ASCII characters, no comma or quote)")
                   .arg(Quoted(entry->serial));
        return false;
    }
    const std::optional<int> id =
        fields.size() > IdField ? ParseReaderId(QString::fromUtf8(fields[IdField])) : std::nullopt;
    if (!id) {
        *why = fields.size() > IdField
                   ? QStringLiteral("bad ID %1 (1-99)").arg(Quoted(fields[IdField]))
                   : QStringLiteral("no ID");
        return false;
    }
    entry->id = *id;
    if (fields.size() > LineField && !fields[LineField].isEmpty()) {
        const std::optional<int> line = ParseLineSetting(QString::fromUtf8(fields[LineField]));
        if (!line) {
            *why = QStringLiteral("bad line setting %1: give one of %2 (quoted, as "
                                  "\"9600,n,8,1\"), or its index 0-11")
                       .arg(Quoted(fields[LineField]), LineSettingForms());
            return false;
        }
        entry->lineIndex = *line;
    }
    if (fields.size() > ModeField && !fields[ModeField].isEmpty()) {
        const std::optional<reader::OutputMode> mode =
            ParseOutputMode(QString::fromUtf8(fields[ModeField]));
        if (!mode) {
            *why = QStringLiteral("bad mode %1").arg(Quoted(fields[ModeField]));
            return false;
        }
        entry->mode = *mode;
    }
    return true;
}

} // namespace

bool ProvisionSettings::operator==(const ProvisionSettings& o) const
{
    return id == o.id && lineIndex == o.lineIndex && mode.mode == o.mode.mode &&
           mode.wiegand == o.mode.wiegand && mode.rs485 == o.mode.rs485;
}

std::variant<QList<PlanEntry>, QString> ReadPlan(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return path + QStringLiteral(": ") + file.errorString();
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return path + QStringLiteral(": ") + file.errorString();
    // Spreadsheets save "CSV UTF-8" with a byte order mark.
    if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    QList<PlanEntry> plan;
    QMap<QByteArray, int> lineOfSerial;
    QMap<int, int> lineOfId;
    bool rowsBegun = false;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        const QByteArray trimmed = lines[i].trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
        const auto failure = [&](const QString& why) {
            return QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(why);
        };
        QList<QByteArray> fields;
        QString why;
        if (!provision_csv::Split(lines[i], provision_csv::Blanks::Trimmed, &fields, &why))
            return failure(why);
        if (AllEmpty(fields)) continue;
        // A spreadsheet's header may be written in any case: "Serial,ID".
        const bool header = !rowsBegun && fields[SerialField].toLower() == "serial";
        rowsBegun = true;
        if (header) continue;
        PlanEntry entry;
        if (!ReadPlanRow(fields, &entry, &why)) return failure(why);
        if (lineOfSerial.contains(entry.serial))
            return failure(QStringLiteral("serial %1 given twice (first on line %2)")
                               .arg(Quoted(entry.serial))
                               .arg(lineOfSerial[entry.serial]));
        if (lineOfId.contains(entry.id))
            return failure(QStringLiteral("ID %1 given twice (first on line %2)")
                               .arg(entry.id, 2, 10, QLatin1Char('0'))
                               .arg(lineOfId[entry.id]));
        lineOfSerial.insert(entry.serial, lineNumber);
        lineOfId.insert(entry.id, lineNumber);
        plan << entry;
    }
    if (plan.isEmpty()) return path + QStringLiteral(": the plan names no reader");
    return plan;
}
