// nxr300 report: the commissioning report from provisioning logs. Opens no port.
#include "CliBuildingFiles.h"
#include "CliCommands.h"
#include "Commission.h"
#include "ExitCodes.h"

CommandEnd RunReport(const CliRequest& request, CliOutput& out)
{
    survey::LogBook logs;
    OutputFile csv(request.csvPath);
    OutputFile html(request.htmlPath);
    if (const std::optional<int> refused = ReadLogsOpenFiles(request, out, &logs, &csv, &html))
        return CommandEnd(*refused);
    const commission::Commission c = commission::CommissionOf(logs);
    // The files first, then the words: the JSON's exitCode is the program's.
    const int exitCode = ExitCodeAfterStop(WriteOutputFiles(
        csv, commission::CommissionCsv(c), html,
        RenderHtml(commission::CommissionReport(c, QDateTime::currentDateTime(), out.language())),
        out, commission::CommissionExitCode(c)));
    if (out.json()) {
        out.jsonLine(commission::CommissionJson(c, exitCode));
    } else {
        for (const QString& line : commission::CommissionTable(c, out.language()))
            out.line(line);
    }
    return CommandEnd::told(exitCode);
}
