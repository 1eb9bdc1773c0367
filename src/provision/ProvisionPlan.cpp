// The plan file, the --ids ranges and the book of which serial has which ID.
#include "ProvisionBook.h"

#include "CliValues.h"
#include "CommandSet.h"
#include "Csv.h"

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

// How a spreadsheet shows the separator in the messages.
QString SeparatorName(char separator)
{
    switch (separator) {
    case csv::Semicolon:
        return QStringLiteral(";");
    case csv::Tab:
        return QStringLiteral("tab");
    default:
        return QStringLiteral(",");
    }
}

// Why a serial is not one, and, where a spreadsheet is the likely cause,
// what to do about it.
QString BadSerialText(const QByteArray& serial, char separator)
{
    QString text = QStringLiteral("bad serial %1 (8 printable ASCII characters, no comma or quote)")
                       .arg(Quoted(serial));
    const bool digitsOnly =
        !serial.isEmpty() && std::all_of(serial.cbegin(), serial.cend(),
                                         [](char c) { return c >= '0' && c <= '9'; });
    // A spreadsheet reads 01234567 as the number 1234567, and a long one
    // as 1.23457E+07.
    const bool shownAsNumber =
        serial.contains("E+") &&
        std::all_of(serial.cbegin(), serial.cend(), [](char c) {
            return (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == '+';
        });
    if ((digitsOnly && serial.size() < SerialLength) || shownAsNumber)
        text += QStringLiteral(": a spreadsheet took it for a number and dropped its leading "
                               "zeros or digits; format the serial column as text and save again");
    else if (separator == csv::Comma && (serial.contains(csv::Semicolon) || serial.contains(csv::Tab)))
        text += QStringLiteral(": the file looks separated by %1; start it with the header "
                               "line serial%2id%2line%2mode")
                    .arg(serial.contains(csv::Tab) ? QStringLiteral("tabs") : QStringLiteral(";"),
                         serial.contains(csv::Tab) ? QStringLiteral("\t") : QStringLiteral(";"));
    return text;
}

// A line setting is quoted in a comma-separated file only.
QString QuotingHint(char separator, const QString& before)
{
    return separator == csv::Comma ? before + QStringLiteral("quoted, as \"9600,n,8,1\"")
                                   : QString();
}

// Why a line field names no line setting; a bare speed gets the two
// settings of that speed.
QString BadLineText(const QByteArray& field, char separator)
{
    QStringList ofSpeed;
    for (int index = 0; index < BaudRateCount; ++index) {
        const QString text = reader::LineSettingText(index);
        if (text.section(QLatin1Char(','), 0, 0) == QString::fromUtf8(field))
            ofSpeed << QStringLiteral("%1 (or %2)").arg(text).arg(index);
    }
    if (!ofSpeed.isEmpty())
        return QStringLiteral("bad line setting %1: a speed alone is not a line setting; give %2%3")
            .arg(Quoted(field), ofSpeed.join(QStringLiteral(" or ")),
                 QuotingHint(separator, QStringLiteral(", ")));
    const QString hint = QuotingHint(separator, QString());
    return QStringLiteral("bad line setting %1: give one of %2%3, or its index 0-11")
        .arg(Quoted(field), LineSettingForms(),
             hint.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(hint));
}

// One row of the plan into entry, or why it is none.
bool ReadPlanRow(const QList<QByteArray>& fields, char separator, PlanEntry* entry, QString* why)
{
    if (fields.size() > PlanFieldCount) {
        const QString s = separator == csv::Tab ? QStringLiteral("<tab>") : SeparatorName(separator);
        *why = QStringLiteral("too many fields: serial%1id[%1line][%1mode]").arg(s);
        if (separator == csv::Comma)
            *why += QStringLiteral(" (a line setting is quoted, \"9600,n,8,1\")");
        return false;
    }
    entry->serial = fields[SerialField];
    if (!ValidSerial(entry->serial)) {
        *why = BadSerialText(entry->serial, separator);
        return false;
    }
    const std::optional<reader::ReaderId> id =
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
            *why = BadLineText(fields[LineField], separator);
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

std::optional<reader::ReaderId> ProvisionSettings::readerId() const
{
    const reader::ReaderId readerId = reader::ReaderId::ofValue(id);
    if (!readerId.known()) return std::nullopt;
    return readerId;
}

bool ProvisionSettings::operator==(const ProvisionSettings& o) const
{
    return id == o.id && lineIndex == o.lineIndex && mode.mode == o.mode.mode &&
           mode.wiegand == o.mode.wiegand && mode.rs485 == o.mode.rs485;
}

std::variant<QList<PlanEntry>, QString> ReadPlan(const QString& path)
{
    // As a spreadsheet of any region saves it: UTF-8 or UTF-16, with or
    // without a byte-order mark, comma, semicolon or tab.
    csv::Table table;
    QString why;
    int whyLine = 0;
    if (!csv::ReadTableFile(path, &table, &why, &whyLine))
        return whyLine > 0 ? QStringLiteral("%1:%2: %3").arg(path).arg(whyLine).arg(why) : why;
    QList<PlanEntry> plan;
    QMap<QByteArray, int> lineOfSerial;
    QMap<int, int> lineOfId;
    for (qsizetype i = 0; i < table.records.size(); ++i) {
        const csv::Record& record = table.records.at(i);
        const int lineNumber = record.line;
        const auto failure = [&](const QString& reason) {
            return QStringLiteral("%1:%2: %3").arg(path).arg(lineNumber).arg(reason);
        };
        // A spreadsheet's header may be written in any case: "Serial,ID".
        if (i == 0 && record.fields.constFirst().toLower() == "serial") continue;
        PlanEntry entry;
        if (!ReadPlanRow(record.fields, table.separator, &entry, &why)) return failure(why);
        if (lineOfSerial.contains(entry.serial))
            return failure(QStringLiteral("serial %1 given twice (first on line %2)")
                               .arg(Quoted(entry.serial))
                               .arg(lineOfSerial[entry.serial]));
        if (lineOfId.contains(entry.id.value()))
            return failure(QStringLiteral("ID %1 given twice (first on line %2)")
                               .arg(entry.id.shown())
                               .arg(lineOfId[entry.id.value()]));
        lineOfSerial.insert(entry.serial, lineNumber);
        lineOfId.insert(entry.id.value(), lineNumber);
        plan << entry;
    }
    if (plan.isEmpty()) return path + QStringLiteral(": the plan names no reader");
    return plan;
}
