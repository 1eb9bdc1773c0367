// nxr300 report: the commissioning report made from provisioning logs, as
// values and their renderings (the table, CSV, HTML in the user's language;
// the CSV and JSON in English).
#pragma once

#include "HtmlReport.h"
#include "SurveyJudge.h"

#include <QDateTime>
#include <QJsonObject>

namespace commission
{

struct Commission {
    QStringList logs;
    // Each reader once, with its last record, in the order of those records' times.
    QList<ProvisionRecord> readers;
    // Every record that failed or was lost, in the logs' order.
    QList<ProvisionRecord> failures;
};
Commission CommissionOf(const survey::LogBook& book);

// The outcome in words, and its tone.
QString OutcomeText(const ProvisionResult& result, Language language);
HtmlTone OutcomeTone(const ProvisionResult& result);
// 0 when every reader's last record is done, already done or skipped; 1 otherwise.
int CommissionExitCode(const Commission& c);

QStringList CommissionTable(const Commission& c, Language language);
QByteArray CommissionCsv(const Commission& c);
HtmlReport CommissionReport(const Commission& c, const QDateTime& made, Language language);
QJsonObject CommissionJson(const Commission& c, int exitCode);

} // namespace commission
