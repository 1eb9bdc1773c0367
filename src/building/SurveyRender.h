// A survey's entries made into what people and programs read: the table on
// standard output and the HTML report in the user's language, the JSON lines
// and the CSV file in English.
#pragma once

#include "HtmlReport.h"
#include "Language.h"
#include "Survey.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QStringList>

namespace survey
{

// The status in words.
QString StatusText(Status status, Language language);
HtmlTone StatusTone(Status status);
// What is wrong, in words: what differs with what was expected, the serial
// seen in place of the expected one, why the port cannot be used.
QString DetailsText(const SurveyEntry& entry, Language language);

// The table: a header and one row per reader, columns aligned (a wide
// character takes two), then the totals' line.
QStringList SurveyTable(const QList<SurveyEntry>& entries, Language language);
QString TotalsText(const SurveyTotals& totals, Language language);

// One JSON line per reader, and the summary's.
QJsonObject EntryJson(const SurveyEntry& entry);
QJsonObject SummaryJson(const QList<SurveyEntry>& entries, int exitCode);

// The CSV file: a header line and one line per reader, UTF-8, CRLF.
QByteArray SurveyCsv(const QList<SurveyEntry>& entries);

// The HTML report; where: the site file's name, or the ports given.
HtmlReport SurveyReport(const QList<SurveyEntry>& entries, const QString& where,
                        const QDateTime& time, Language language);

// Columns on a terminal: East Asian wide characters take two.
int DisplayWidth(const QString& text);
// A CSV field, quoted where it has to be, with a ' before what a spreadsheet
// would take for a formula.
QByteArray CsvField(const QString& text);

} // namespace survey
