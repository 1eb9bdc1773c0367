// nxr300 ports: the COM map with each port's state and advice, from the same
// port diagnosis as nxr300-config --ports.
#include "CliCommands.h"
#include "ExitCodes.h"
#include "PortReport.h"
#include "Settings.h"

int RunPorts(CliOutput& out)
{
    const PortsReport report = DiagnoseAllPorts();
    if (out.json()) {
        // JSON speaks English whatever the locale.
        const int language = LanguageNo;
        LanguageNo = 0;
        out.raw(QString::fromUtf8(PortsJson(report)));
        LanguageNo = language;
    } else if (!out.quiet())
        out.raw(PortsTable(report));
    return ExitDone;
}
