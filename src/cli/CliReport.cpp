// nxr300 report: the commissioning report from provisioning logs. Opens no port.
#include "CliBuildingFiles.h"
#include "CliCommands.h"
#include "Commission.h"
#include "ExitCodes.h"

int RunReport(const CliRequest& request, CliOutput& out)
{
    auto logs = survey::ReadLogBook(request.logPaths);
    if (const QString* error = std::get_if<QString>(&logs)) {
        out.error(*error);
        return ExitBadUsage;
    }
    OutputFile csv(request.csvPath);
    OutputFile html(request.htmlPath);
    if (!OpenOutputFiles({&csv, &html}, out)) return ExitBadUsage;
    const commission::Commission c = commission::CommissionOf(std::get<survey::LogBook>(logs));
    int exitCode = commission::CommissionExitCode(c);
    if (out.json()) {
        out.jsonLine(commission::CommissionJson(c, exitCode));
    } else {
        for (const QString& line : commission::CommissionTable(c, out.language()))
            out.line(line);
    }
    QString error;
    const bool written = csv.write(commission::CommissionCsv(c), &error) &&
                         html.write(RenderHtml(commission::CommissionReport(
                                        c, QDateTime::currentDateTime(), out.language())),
                                    &error);
    if (!written) {
        out.error(error);
        if (exitCode == ExitDone) exitCode = ExitNoReader;
    }
    return exitCode;
}
