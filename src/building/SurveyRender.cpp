/*
 * Turns judged survey entries into a text table, JSON objects, CSV bytes and an HTML report. Cells
 * makes one row of texts per entry, which the table, the CSV and the report share, so its order,
 * that of HeaderCells and that of TableColumn have to agree. The JSON is built from the entry
 * itself, with null for what is not known. Nothing here changes an entry: status, differences and
 * expectation have to be filled in beforehand.
 */
#include "SurveyRender.h"

#include "BuildingText.h"
#include "CliValues.h"
#include "Csv.h"

#include <QJsonArray>

namespace survey
{

namespace
{

constexpr int ColumnGap = 2;
// Indexes into the rows of Cells and HeaderCells. TableColumnCount has to stay last, since it is
// the count the table's loops run to.
enum TableColumn {
    PlaceColumn,
    PortColumn,
    StatusColumn,
    SerialColumn,
    IdColumn,
    ModeColumn,
    LineColumn,
    VersionColumn,
    DetailsColumn,
    TableColumnCount
};

QString IdShown(int id)
{
    return reader::ReaderId::ofValue(id).shown();
}

QString ModeShown(const reader::OutputMode& mode)
{
    // A negative mode stands for none known and gives an empty text, which OrNull makes null. A
    // mode without a name is shown by its digits.
    if (mode.mode < 0) return QString();
    const QString name = OutputModeName(mode);
    return name.isEmpty() ? ModeDigits(mode) : name;
}

QString LineShown(int lineIndex)
{
    return reader::LineSettingText(lineIndex);
}

// A default QJsonValue is null, so a value not known keeps its key in the object.
QJsonValue OrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// 0 counts as an ID; a negative number stands for none.
QJsonValue IdOrNull(int id)
{
    return id >= 0 ? QJsonValue(id) : QJsonValue();
}

// ID, mode and line are shown only where ReadPort set the matching flag, so that a port without an
// answer gets blank cells and not the fields' starting values.
QStringList Cells(const SurveyEntry& e, Language language)
{
    const Reading& r = e.seen;
    return {e.target.place,
            e.target.port.name(),
            StatusText(e.status, language),
            QString::fromLatin1(r.serial),
            r.answered ? r.id.shown() : QString(),
            r.modeRead ? ModeShown(r.mode) : QString(),
            r.answered ? LineShown(r.lineIndex) : QString(),
            QString::fromLatin1(r.version),
            DetailsText(e, language)};
}

QStringList HeaderCells(Language language)
{
    return {BuildingText(BtPlace, language),  BuildingText(BtPort, language),
            BuildingText(BtStatus, language), BuildingText(BtSerial, language),
            BuildingText(BtId, language),     BuildingText(BtMode, language),
            BuildingText(BtLine, language),   BuildingText(BtVersion, language),
            BuildingText(BtDetails, language)};
}

// Tests a whole code point, since the last range lies above 0xFFFF. U+4E2D, for one, falls between
// 0x2E80 and 0xA4CF and is wide.
bool Wide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

} // namespace

int DisplayWidth(const QString& text)
{
    int width = 0;
    // QString holds UTF-16, where a character above 0xFFFF takes two units; as UCS-4 it is counted
    // once. "A" and U+4E2D together give 1 + 2 = 3.
    for (const char32_t c : text.toUcs4())
        width += Wide(c) ? 2 : 1;
    return width;
}

QByteArray CsvField(const QString& text)
{
    // The apostrophe is in the list too, so that a value that starts with one gets a second:
    // whoever takes one leading apostrophe off a field has the value back. "-5" becomes "'-5".
    static const QString risky = QStringLiteral("=+-@\t\r'");
    QString value = text;
    // The apostrophe goes in before csv::Field, which so sees the value as it will stand in the
    // file. at(0) needs a text that is not empty.
    if (!value.isEmpty() && risky.contains(value.at(0))) value.prepend(QLatin1Char('\''));
    return csv::Field(value.toUtf8());
}

QString StatusText(Status status, Language language)
{
    // Needs the status texts to follow BtAsExpected in BuildingTextId in the order of Status.
    return BuildingText(BuildingTextId(BtAsExpected + int(status)), language);
}

HtmlTone StatusTone(Status status)
{
    switch (status) {
    case Status::AsExpected:
    case Status::Answered:
        return HtmlTone::Good;
    case Status::Differs:
    case Status::Unknown:
        return HtmlTone::Warning;
    case Status::Swapped:
    case Status::NotAnswering:
    case Status::PortUnusable:
        return HtmlTone::Bad;
    case Status::NotRead:
        break;
    }
    return HtmlTone::Neutral;
}

QString DetailsText(const SurveyEntry& e, Language language)
{
    const Reading& r = e.seen;
    switch (e.status) {
    case Status::Swapped:
        // Both serials go in with one arg call, so that a percent sign in the first is not taken
        // for the place of the second.
        return BuildingText(BtAnotherReader, language)
            .arg(QString::fromLatin1(r.serial), QString::fromLatin1(e.expected.serial));
    case Status::Unknown:
        return BuildingText(BtNoLogKnows, language).arg(QString::fromLatin1(r.serial));
    case Status::PortUnusable:
        return PortTroubleSentence(e.trouble, language);
    case Status::Differs:
        break;
    default:
        return QString();
    }
    QStringList parts;
    const QString form = BuildingText(BtExpectedAs, language);
    // The differences are bits, so up to three parts can come together, in the order ID, mode,
    // line.
    if (e.differences & IdDiffers)
        parts << form.arg(BuildingText(BtId, language), r.id.shown(), IdShown(e.expected.id));
    // A reader can answer and still give no mode, when both passes of ReadInformation fail; a
    // question mark then stands for what was seen.
    if (e.differences & ModeDiffers)
        parts << form.arg(BuildingText(BtMode, language),
                          r.modeRead ? ModeShown(r.mode) : QStringLiteral("?"),
                          ModeShown(e.expected.mode));
    if (e.differences & LineDiffers)
        parts << form.arg(BuildingText(BtLine, language), LineShown(r.lineIndex),
                          LineShown(e.expected.lineIndex));
    return parts.join(QStringLiteral("; "));
}

QString TotalsText(const SurveyTotals& t, Language language)
{
    QStringList parts;
    // Relies on NotRead being the last status and on counts being indexed by the status value.
    for (int s = 0; s <= int(Status::NotRead); ++s) {
        if (t.counts[s] > 0)
            parts << QStringLiteral("%1 %2").arg(t.counts[s]).arg(StatusText(Status(s), language));
    }
    // Three readers, two of status A and one of status B, give the form "3 R: 2 A, 1 B", where R
    // is the plural word. Zero readers take the plural too.
    return QStringLiteral("%1 %2: %3")
        .arg(t.readers)
        .arg(BuildingText(t.readers == 1 ? BtReader : BtReaders, language),
             parts.join(QStringLiteral(", ")));
}

QStringList SurveyTable(const QList<SurveyEntry>& entries, Language language)
{
    // The header is the first row, so that its words count for the widths.
    QList<QStringList> rows{HeaderCells(language)};
    for (const SurveyEntry& e : entries)
        rows << Cells(e, language);
    QList<int> widths(TableColumnCount, 0);
    for (const QStringList& row : rows) {
        for (int c = 0; c < TableColumnCount; ++c)
            widths[c] = std::max(widths[c], DisplayWidth(row.at(c)));
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (int c = 0; c < TableColumnCount; ++c) {
            if (c == TableColumnCount - 1) {
                line += row.at(c);
                break;
            }
            // With a widest cell of 8 and one of 5 in the same column, 8 - 5 + 2 gives 5 spaces. A
            // column of width 0 gets none, not even the gap.
            const int pad = widths[c] - DisplayWidth(row.at(c)) + ColumnGap;
            line += row.at(c) + QString(widths[c] > 0 ? pad : 0, QLatin1Char(' '));
        }
        // An entry without details would otherwise end in the padding of the columns before.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    lines << TotalsText(TotalsOf(entries), language);
    return lines;
}

QJsonObject EntryJson(const SurveyEntry& e)
{
    const Reading& r = e.seen;
    // These keys are written for each entry. An answered reader can still have null for version
    // and mode, as they are asked for after it was found.
    QJsonObject o{
        {QStringLiteral("command"), QStringLiteral("survey")},
        {QStringLiteral("record"), QStringLiteral("reader")},
        {QStringLiteral("place"), OrNull(e.target.place)},
        {QStringLiteral("port"), e.target.port.name()},
        {QStringLiteral("status"), StatusName(e.status)},
        {QStringLiteral("differs"), QJsonArray::fromStringList(DifferenceNames(e.differences))},
        {QStringLiteral("serial"),
         r.answered ? QJsonValue(QString::fromLatin1(r.serial)) : QJsonValue()},
        {QStringLiteral("id"), r.answered ? IdOrNull(r.id.value()) : QJsonValue()},
        {QStringLiteral("version"),
         r.versionRead ? QJsonValue(QString::fromLatin1(r.version)) : QJsonValue()},
        {QStringLiteral("mode"), r.modeRead ? OrNull(ModeShown(r.mode)) : QJsonValue()},
        {QStringLiteral("lineSetting"),
         r.answered ? OrNull(LineShown(r.lineIndex)) : QJsonValue()}};
    const Expectation& x = e.expected;
    o.insert(QStringLiteral("expected"),
             QJsonObject{{QStringLiteral("serial"), OrNull(QString::fromLatin1(x.serial))},
                         {QStringLiteral("id"), IdOrNull(x.id)},
                         {QStringLiteral("mode"), OrNull(ModeShown(x.mode))},
                         {QStringLiteral("lineSetting"), OrNull(LineShown(x.lineIndex))},
                         {QStringLiteral("fromLog"), e.expectedFromLog}});
    if (e.status == Status::PortUnusable) {
        o.insert(QStringLiteral("reason"), e.trouble.reason());
        o.insert(QStringLiteral("message"), PortTroubleSentence(e.trouble, Language::English));
    }
    return o;
}

QJsonObject SummaryJson(const QList<SurveyEntry>& entries, int exitCode)
{
    const SurveyTotals t = TotalsOf(entries);
    // Unlike TotalsText, this gives zero counts too, so the keys do not vary from run to run.
    // notAsExpected counts Differs alone; swapped and unknown readers have their own keys.
    return QJsonObject{{QStringLiteral("command"), QStringLiteral("survey")},
                       {QStringLiteral("record"), QStringLiteral("summary")},
                       {QStringLiteral("readers"), t.readers},
                       {QStringLiteral("asExpected"), t.of(Status::AsExpected)},
                       {QStringLiteral("answered"), t.of(Status::Answered)},
                       {QStringLiteral("notAsExpected"), t.of(Status::Differs)},
                       {QStringLiteral("swapped"), t.of(Status::Swapped)},
                       {QStringLiteral("unknown"), t.of(Status::Unknown)},
                       {QStringLiteral("notAnswering"), t.of(Status::NotAnswering)},
                       {QStringLiteral("portUnusable"), t.of(Status::PortUnusable)},
                       {QStringLiteral("notRead"), t.of(Status::NotRead)},
                       {QStringLiteral("exitCode"), exitCode}};
}

QByteArray SurveyCsv(const QList<SurveyEntry>& entries)
{
    // The names have to match the order of fields below, fourteen of each.
    QByteArray csv = "place,port,status,differs,serial,id,version,mode,line,expected_serial,"
                     "expected_id,expected_mode,expected_line,details\r\n";
    for (const SurveyEntry& e : entries) {
        const QStringList cells = Cells(e, Language::English);
        // The status is its fixed name and not the text of Cells. The cells are picked by column
        // name, as the version comes before the mode here and after the line in the table.
        const QStringList fields{e.target.place,
                                 e.target.port.name(),
                                 StatusName(e.status),
                                 DifferenceNames(e.differences).join(QLatin1Char(' ')),
                                 cells.at(SerialColumn),
                                 cells.at(IdColumn),
                                 cells.at(VersionColumn),
                                 cells.at(ModeColumn),
                                 cells.at(LineColumn),
                                 QString::fromLatin1(e.expected.serial),
                                 IdShown(e.expected.id),
                                 ModeShown(e.expected.mode),
                                 LineShown(e.expected.lineIndex),
                                 cells.at(DetailsColumn)};
        QList<QByteArray> out;
        for (const QString& f : fields)
            out << CsvField(f);
        csv += out.join(',') + "\r\n";
    }
    return csv;
}

HtmlReport SurveyReport(const QList<SurveyEntry>& entries, const QString& where,
                        const QDateTime& time, Language language)
{
    HtmlReport report;
    report.language = language;
    report.title = BuildingText(BtSurveyTitle, language);
    report.facts = {{BuildingText(BtSite, language), where},
                    {BuildingText(BtTime, language), time.toString(Qt::ISODate)}};
    report.header = HeaderCells(language);
    for (const SurveyEntry& e : entries) {
        HtmlRow row;
        row.cells = Cells(e, language);
        row.statusColumn = StatusColumn;
        row.tone = StatusTone(e.status);
        report.rows << row;
    }
    report.totalsTitle = BuildingText(BtTotals, language);
    const SurveyTotals t = TotalsOf(entries);
    // The number of readers comes first, without a status's tone; statuses that did not occur are
    // left out, as in TotalsText.
    report.totals << HtmlTotal{BuildingText(BtReaders, language), t.readers, HtmlTone::Neutral};
    for (int s = 0; s <= int(Status::NotRead); ++s) {
        if (t.counts[s] > 0)
            report.totals << HtmlTotal{StatusText(Status(s), language), t.counts[s],
                                       StatusTone(Status(s))};
    }
    return report;
}

} // namespace survey
