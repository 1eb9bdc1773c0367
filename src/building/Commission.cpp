#include "Commission.h"

#include "BuildingText.h"
#include "CliValues.h"
#include "ExitCodes.h"
#include "SurveyRender.h"

#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

namespace commission
{

namespace
{

constexpr int ColumnGap = 2;
enum Column {
    SerialColumn,
    IdColumn,
    ModeColumn,
    LineColumn,
    TimeColumn,
    PortColumn,
    OutcomeColumn,
    NoteColumn,
    ColumnCount
};

struct Counts {
    int done = 0, alreadyDone = 0, failed = 0, lost = 0, skipped = 0;
};

Counts CountsOf(const Commission& c)
{
    Counts n;
    for (const ProvisionRecord& r : c.readers) {
        switch (r.result.kind) {
        case ProvisionResult::Kind::Done:
            ++n.done;
            break;
        case ProvisionResult::Kind::AlreadyDone:
            ++n.alreadyDone;
            break;
        case ProvisionResult::Kind::FailedAt:
            ++n.failed;
            break;
        case ProvisionResult::Kind::LostAt:
            ++n.lost;
            break;
        default:
            ++n.skipped;
            break;
        }
    }
    return n;
}

QStringList Cells(const ProvisionRecord& r, Language language)
{
    const survey::Expectation held = survey::ExpectationOf(r);
    QString mode;
    if (held.hasMode()) {
        mode = OutputModeName(held.mode);
        if (mode.isEmpty()) mode = ModeDigits(held.mode);
    }
    return {QString::fromLatin1(r.serial),
            reader::ReaderId::ofValue(held.id).shown(),
            mode,
            reader::LineSettingText(held.lineIndex),
            r.time.toString(Qt::ISODate),
            r.port,
            OutcomeText(r.result, language),
            r.note};
}

QStringList Header(Language language)
{
    return {BuildingText(BtSerial, language),  BuildingText(BtId, language),
            BuildingText(BtMode, language),    BuildingText(BtLine, language),
            BuildingText(BtTime, language),    BuildingText(BtPort, language),
            BuildingText(BtOutcome, language), BuildingText(BtNote, language)};
}

QString FailureLine(const ProvisionRecord& r, Language language)
{
    return QStringLiteral("%1 %2 %3: %4%5")
        .arg(r.time.toString(Qt::ISODate), r.port, QString::fromLatin1(r.serial),
             OutcomeText(r.result, language),
             r.note.isEmpty() ? QString() : QStringLiteral(" (") + r.note + QLatin1Char(')'));
}

QList<HtmlTotal> Totals(const Commission& c, Language l)
{
    const Counts n = CountsOf(c);
    return {{BuildingText(BtReaders, l), int(c.readers.size()), HtmlTone::Neutral},
            {BuildingText(BtDone, l), n.done, HtmlTone::Good},
            {BuildingText(BtAlreadyDone, l), n.alreadyDone, HtmlTone::Good},
            {BuildingText(BtFailed, l), n.failed, HtmlTone::Bad},
            {BuildingText(BtLost, l), n.lost, HtmlTone::Bad},
            {BuildingText(BtSkipped, l), n.skipped, HtmlTone::Neutral}};
}

} // namespace

Commission CommissionOf(const survey::LogBook& book)
{
    Commission c;
    c.logs = book.paths;
    for (const ProvisionRecord& r : book.last)
        c.readers << r;
    std::stable_sort(
        c.readers.begin(), c.readers.end(),
        [](const ProvisionRecord& a, const ProvisionRecord& b) { return a.time < b.time; });
    for (const ProvisionRecord& r : book.all) {
        if (r.result.hasStep()) c.failures << r;
    }
    return c;
}

QString OutcomeText(const ProvisionResult& result, Language language)
{
    switch (result.kind) {
    case ProvisionResult::Kind::Done:
        return BuildingText(BtDone, language);
    case ProvisionResult::Kind::AlreadyDone:
        return BuildingText(BtAlreadyDone, language);
    case ProvisionResult::Kind::FailedAt:
        return BuildingText(BtFailed, language) + QStringLiteral(" (") + StepName(result.step) +
               QLatin1Char(')');
    case ProvisionResult::Kind::LostAt:
        return BuildingText(BtLost, language) + QStringLiteral(" (") + StepName(result.step) +
               QLatin1Char(')');
    default:
        break;
    }
    return BuildingText(BtSkipped, language);
}

HtmlTone OutcomeTone(const ProvisionResult& result)
{
    if (result.hasStep()) return HtmlTone::Bad;
    if (result.kind == ProvisionResult::Kind::Done ||
        result.kind == ProvisionResult::Kind::AlreadyDone)
        return HtmlTone::Good;
    return HtmlTone::Neutral;
}

int CommissionExitCode(const Commission& c)
{
    for (const ProvisionRecord& r : c.readers) {
        if (r.result.hasStep()) return ExitNoReader;
    }
    return ExitDone;
}

QStringList CommissionTable(const Commission& c, Language language)
{
    QList<QStringList> rows{Header(language)};
    for (const ProvisionRecord& r : c.readers)
        rows << Cells(r, language);
    QList<int> widths(ColumnCount, 0);
    for (const QStringList& row : rows)
        for (int i = 0; i < ColumnCount; ++i)
            widths[i] = std::max(widths[i], survey::DisplayWidth(row.at(i)));
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (int i = 0; i < ColumnCount; ++i) {
            line += row.at(i);
            if (i + 1 < ColumnCount)
                line += QString(widths[i] - survey::DisplayWidth(row.at(i)) + ColumnGap,
                                QLatin1Char(' '));
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        lines << line;
    }
    QStringList totals;
    for (const HtmlTotal& t : Totals(c, language))
        totals << QStringLiteral("%1 %2").arg(t.count).arg(t.word);
    lines << totals.join(QStringLiteral(", "));
    for (const ProvisionRecord& r : c.failures)
        lines << BuildingText(BtFailures, language) + QStringLiteral(": ") +
                     FailureLine(r, language);
    return lines;
}

QByteArray CommissionCsv(const Commission& c)
{
    QByteArray csv = "serial,id,mode,line,time,port,result,note\r\n";
    for (const ProvisionRecord& r : c.readers) {
        QStringList cells = Cells(r, Language::English);
        cells[OutcomeColumn] = r.result.text();
        QList<QByteArray> out;
        for (const QString& f : std::as_const(cells))
            out << survey::CsvField(f);
        csv += out.join(',') + "\r\n";
    }
    return csv;
}

HtmlReport CommissionReport(const Commission& c, const QDateTime& made, Language language)
{
    HtmlReport report;
    report.language = language;
    report.title = BuildingText(BtReportTitle, language);
    QStringList names;
    for (const QString& log : c.logs)
        names << QFileInfo(log).fileName();
    report.facts = {{BuildingText(BtLogFiles, language), names.join(QStringLiteral(", "))},
                    {BuildingText(BtTime, language), made.toString(Qt::ISODate)}};
    report.header = Header(language);
    for (const ProvisionRecord& r : c.readers)
        report.rows << HtmlRow{Cells(r, language), OutcomeColumn, OutcomeTone(r.result)};
    report.totalsTitle = BuildingText(BtTotals, language);
    report.totals = Totals(c, language);
    report.listTitle = BuildingText(BtFailures, language);
    for (const ProvisionRecord& r : c.failures)
        report.listLines << FailureLine(r, language);
    if (c.failures.isEmpty()) report.listLines << BuildingText(BtNoFailures, language);
    return report;
}

QJsonObject CommissionJson(const Commission& c, int exitCode)
{
    const Counts n = CountsOf(c);
    QJsonArray readers;
    for (const ProvisionRecord& r : c.readers) {
        const survey::Expectation held = survey::ExpectationOf(r);
        const QStringList cells = Cells(r, Language::English);
        readers.append(QJsonObject{
            {QStringLiteral("serial"), QString::fromLatin1(r.serial)},
            {QStringLiteral("id"), held.id >= 0 ? QJsonValue(held.id) : QJsonValue()},
            {QStringLiteral("mode"),
             cells.at(ModeColumn).isEmpty() ? QJsonValue() : QJsonValue(cells.at(ModeColumn))},
            {QStringLiteral("lineSetting"),
             cells.at(LineColumn).isEmpty() ? QJsonValue() : QJsonValue(cells.at(LineColumn))},
            {QStringLiteral("time"), cells.at(TimeColumn)},
            {QStringLiteral("port"), r.port},
            {QStringLiteral("result"), r.result.text()}});
    }
    return QJsonObject{{QStringLiteral("command"), QStringLiteral("report")},
                       {QStringLiteral("readers"), readers},
                       {QStringLiteral("done"), n.done},
                       {QStringLiteral("alreadyDone"), n.alreadyDone},
                       {QStringLiteral("failed"), n.failed + n.lost},
                       {QStringLiteral("skipped"), n.skipped},
                       {QStringLiteral("failures"), int(c.failures.size())},
                       {QStringLiteral("exitCode"), exitCode}};
}

} // namespace commission
