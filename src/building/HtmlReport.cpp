/*
 * Turns a filled HtmlReport into one finished page. RenderHtml builds the text from top to bottom:
 * the head with its inline style, the facts, the table of rows, the totals and, when it has a
 * title, a closing list. The helpers hold no state and turn tones and languages into class names,
 * marks and tags. The class names given for tones must stay those that the style sheet colours, or
 * a status loses its tone on the page.
 */
#include "HtmlReport.h"

namespace
{

// The page's style: A4 with margins, a table that breaks between rows and
// repeats its header on each page, and colours the printer is told to keep.
const char* const Style = R"(
@page { size: A4; margin: 15mm 12mm; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { font-family: sans-serif; font-size: 10pt; color: #111; margin: 0; padding: 8mm; }
@media print { body { padding: 0; } }
h1 { font-size: 16pt; margin: 0 0 4mm 0; }
h2 { font-size: 12pt; margin: 6mm 0 2mm 0; }
dl.facts { display: grid; grid-template-columns: max-content auto; gap: 1mm 4mm; margin: 0 0 5mm 0; }
dl.facts dt { font-weight: bold; }
dl.facts dd { margin: 0; }
table { border-collapse: collapse; width: 100%; }
thead { display: table-header-group; }
tr { break-inside: avoid; page-break-inside: avoid; }
th, td { border: 1px solid #999; padding: 1.2mm 1.6mm; text-align: left; vertical-align: top; }
th { background: #e4e4e4; }
td.status { font-weight: bold; white-space: nowrap; }
td:not(:first-child):not(:last-child) { white-space: nowrap; }
.good { background: #d6f0d6; color: #0b4d0b; }
.warning { background: #fbe7b5; color: #5c3d00; }
.bad { background: #f6cfcf; color: #7a0b0b; }
.neutral { background: #ececec; color: #222; }
ul.totals { list-style: none; padding: 0; margin: 0; display: flex; flex-wrap: wrap; gap: 2mm; }
ul.totals li { border: 1px solid #999; padding: 1mm 2.5mm; font-weight: bold; }
)";

// Turns the characters that HTML reads as markup into entities, so that a place named R&D is shown
// as typed.
QString Escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString ToneClass(HtmlTone tone)
{
    switch (tone) {
    case HtmlTone::Good:
        return QStringLiteral("good");
    case HtmlTone::Warning:
        return QStringLiteral("warning");
    case HtmlTone::Bad:
        return QStringLiteral("bad");
    case HtmlTone::Neutral:
        break;
    }
    return QStringLiteral("neutral");
}

QString LanguageTag(Language language)
{
    switch (language) {
    case Language::SimplifiedChinese:
        return QStringLiteral("zh-Hans");
    case Language::TraditionalChinese:
        return QStringLiteral("zh-Hant");
    case Language::English:
        break;
    }
    return QStringLiteral("en");
}

QString Table(const HtmlReport& report)
{
    QString html = QStringLiteral("<table>\n<thead><tr>");
    for (const QString& head : report.header)
        html += QStringLiteral("<th>") + Escaped(head) + QStringLiteral("</th>");
    html += QStringLiteral("</tr></thead>\n<tbody>\n");
    for (const HtmlRow& row : report.rows) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < row.cells.size(); ++c) {
            // A statusColumn of -1 equals no index, so such a row has plain cells alone and its
            // tone is not shown; an index past the last cell does the same.
            if (c == row.statusColumn)
                html += QStringLiteral("<td class=\"status %1\">%2 %3</td>")
                            .arg(ToneClass(row.tone), ToneMark(row.tone), Escaped(row.cells.at(c)));
            else
                html += QStringLiteral("<td>") + Escaped(row.cells.at(c)) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>\n");
    }
    return html + QStringLiteral("</tbody>\n</table>\n");
}

} // namespace

QString ToneMark(HtmlTone tone)
{
    switch (tone) {
    case HtmlTone::Good:
        return QStringLiteral("\u2714");
    case HtmlTone::Warning:
        return QStringLiteral("\u25B2");
    case HtmlTone::Bad:
        return QStringLiteral("\u2716");
    case HtmlTone::Neutral:
        break;
    }
    return QStringLiteral("\u25CB");
}

QByteArray RenderHtml(const HtmlReport& report)
{
    // The three-text arg fills its places in one pass, so a %1 or %3 inside the title is left as
    // text instead of being taken for a place. %2 stands twice, for the title element and the
    // heading.
    QString html =
        QStringLiteral("<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta "
                       "charset=\"utf-8\">\n<title>%2</title>\n<style>%3</style>\n"
                       "</head>\n<body>\n<h1>%2</h1>\n")
            .arg(LanguageTag(report.language), Escaped(report.title), QString::fromLatin1(Style));
    html += QStringLiteral("<dl class=\"facts\">\n");
    for (const auto& fact : report.facts)
        html += QStringLiteral("<dt>%1</dt><dd>%2</dd>\n")
                    .arg(Escaped(fact.first), Escaped(fact.second));
    html += QStringLiteral("</dl>\n");
    html += Table(report);
    html += QStringLiteral("<h2>%1</h2>\n<ul class=\"totals\">\n").arg(Escaped(report.totalsTitle));
    for (const HtmlTotal& total : report.totals)
        html += QStringLiteral("<li class=\"%1\">%2 %3: %4</li>\n")
                    .arg(ToneClass(total.tone), ToneMark(total.tone), Escaped(total.word))
                    .arg(total.count);
    html += QStringLiteral("</ul>\n");
    // The title decides: listLines without a listTitle are left out, while a title without lines
    // still gives a heading and an empty list.
    if (!report.listTitle.isEmpty()) {
        html += QStringLiteral("<h2>%1</h2>\n<ul>\n").arg(Escaped(report.listTitle));
        for (const QString& line : report.listLines)
            html += QStringLiteral("<li>") + Escaped(line) + QStringLiteral("</li>\n");
        html += QStringLiteral("</ul>\n");
    }
    html += QStringLiteral("</body>\n</html>\n");
    // The bytes must be UTF-8, since the meta line in the head declares it and the marks are
    // outside ASCII.
    return html.toUtf8();
}
