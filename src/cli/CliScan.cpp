// nxr300 scan and nxr300 info: the window's scan, and its information read
// alone at one port and line setting.
#include "CliCommands.h"
#include "CliCommon.h"
#include "CliScanResult.h"
#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "PortMap.h"
#include "PortReport.h"
#include "ReaderScan.h"
#include "Settings.h"

#include <QFileInfo>

namespace
{

constexpr int Percent = 100;

// Where the search is, on the terminal: the port, its place among the ports,
// the line setting and the share of the search done.
class ScanProgress : public CliReport
{
  public:
    ScanProgress(CliOutput& o, bool storeSearchFind)
        : CliReport(o), storeFound(storeSearchFind), out(o)
    {
    }

    // Why the stored port could not be opened, if it could not: the search
    // that follows meets other ports that fail as well.
    std::optional<PortTrouble> storedTrouble;
    // A reader that the search finds becomes the scan settings and is saved
    // at once, before the information read; one found by the stored-settings
    // check changes nothing.
    const bool storeFound;

    void portNotOpened(const reader::ReaderPort& port, const PortOpenResult& why) override
    {
        CliReport::portNotOpened(port, why);
        if (tryingStored) storedTrouble = trouble;
        // A COM number without a device is no port the search met.
        if (why.error != PortError::NoLink && why.error != PortError::NoDevice) meet(port);
    }

    void portOpened(const reader::ReaderPort& port) override
    {
        CliReport::portOpened(port);
        meet(port);
    }

    // The ports the search met, opened or not, and the line settings it
    // asked at, in the order met.
    QStringList portsMet;
    QList<int> linesTried;

    void readerFound(const reader::ReaderIdentity& found) override
    {
        if (storeFound && reader::IsFindToRemember(found))
            StoreScanFind(found.port.commNo, found.line);
    }

    void scanTrying(const reader::ScanStep& step) override
    {
        tryingStored = step.storedCheck;
        tryingLine = step.listEntry;
        if (!out.showsProgress()) return;
        QString text = MessageRow(RowScanCom, out.language()) + QStringLiteral(" : #") +
                       (step.port.isCom() ? QString::number(step.port.commNo) : step.port.device);
        if (!step.storedCheck && step.portCount > 0)
            text += QStringLiteral(" (%1/%2)").arg(step.portNumber).arg(step.portCount);
        text += QStringLiteral("  ") + step.line.text();
        if (!step.storedCheck && step.total > 0)
            text += QStringLiteral("  %1%").arg(step.done * Percent / step.total);
        out.progress(text);
    }

  private:
    void meet(const reader::ReaderPort& port)
    {
        if (!portsMet.contains(port.name())) portsMet.append(port.name());
        if (tryingLine >= 0 && !linesTried.contains(tryingLine)) linesTried.append(tryingLine);
    }

    CliOutput& out;
    bool tryingStored = false;
    int tryingLine = -1;
};

// What the outcome of a search is told against: a search over ports, or the
// information read at one port and line setting (info).
struct ScanTarget {
    bool onePort = false;
    // The search walked COM1 to COM16, as the window's does: ports of the map
    // beyond are named when it found nothing.
    bool toHighestCommNo = false;
    std::optional<CliTarget> info;
};

// The one port a search walked, when it walked one.
std::optional<reader::ReaderPort> OnlyPort(const reader::ScanRequest& request)
{
    if (request.ports.size() == 1) return request.ports.constFirst();
    return std::nullopt;
}

// Whether a search that found nothing kept to one line setting, the stored
// or the given one: the reader may talk at another.
bool OneLineSetting(const reader::ScanRequest& request)
{
    if (request.lines.size() > 1) return false;
    return request.storedCheck || !request.lines.isEmpty();
}

// What the search met when it found nothing, taken from the machine now:
// the ports that did not open, the adapters without a port, the ports
// folder, the ports beyond the search.
void NoteWhyNotFound(ScanCommandResult& r, const ScanProgress& report, bool toHighestCommNo)
{
    const QList<ComPort> map = ComMap();
    r.unusable = report.unusablePorts.ports();
    r.adapters = DiagnoseAdapters(map, QFileInfo(PortsFolder()).isDir());
    r.folder = InspectPortsFolder();
    r.folderPath = PortsFolder();
    if (toHighestCommNo) r.beyond = PortsBeyondSearch(map);
}

int TellScan(const reader::ScanRequest& request, const reader::ScanResult& result,
             ScanProgress& report, CliOutput& out, QJsonObject json, const ScanTarget& target)
{
    out.endProgress();
    if (result.outcome == reader::ScanOutcome::Interrupted) return TellInterrupted(out, json);
    // With a single port to try, a port that did not open is the whole story.
    if (result.outcome == reader::ScanOutcome::NotFound && target.onePort && report.failedPort) {
        if (target.info) return TellTargetUnusable(out, *target.info, report.trouble, json);
        return TellPortUnusable(out, *report.failedPort, report.trouble, json);
    }
    ScanCommandResult r;
    r.command = json.value(QStringLiteral("command")).toString();
    r.scan = result;
    r.onePort = target.onePort;
    if (target.info) {
        r.infoPort = target.info->port;
        r.infoLine = target.info->line;
    }
    r.storedCheck = request.storedCheck;
    r.storedPort = request.storedPort;
    r.onlyPort = OnlyPort(request);
    r.oneLineSetting = OneLineSetting(request);
    r.storeFound = report.storeFound;
    r.storedTrouble = report.storedTrouble;
    r.portsOpened = report.portsOpened;
    r.portsMet = report.portsMet;
    r.linesTried = report.linesTried;
    if (result.outcome == reader::ScanOutcome::NotFound && !target.onePort)
        NoteWhyNotFound(r, report, target.toHighestCommNo);
    if (result.infoPortNotOpened) r.infoTrouble = report.trouble;
    TellLines(out, ScanLines(r, out.language()));
    if (out.json()) out.jsonLine(ScanJson(r));
    const bool complete = result.outcome == reader::ScanOutcome::Complete;
    return complete ? ExitDone : ExitNoReader;
}

} // namespace

int RunScan(const CliRequest& request, CliOutput& out)
{
    reader::ScanRequest scan;
    if (!request.port && !request.lineIndex) {
        scan = reader::ScanRequest::fromStoredSettings(
            {ScanCommNo, reader::LineSetting::ofText(ScanBaudRate), ScanBaudRateNo},
            !request.allSpeeds);
    } else {
        // A port or a line setting given narrows the search to it; nothing
        // stored is tried first.
        if (request.port) {
            scan.ports = {*request.port};
        } else {
            for (int port = LowestCommNo; port <= HighestCommNo; ++port)
                scan.ports.append(reader::ReaderPort::com(port));
        }
        if (request.lineIndex) {
            scan.lines = {reader::LineSetting::ofIndex(*request.lineIndex)};
        } else if (request.allSpeeds) {
            for (int index = 0; index < BaudRateCount; ++index)
                scan.lines.append(reader::LineSetting::ofIndex(index));
        } else {
            scan.lines = {reader::LineSetting::ofIndex(ScanBaudRateNo)};
        }
    }

    // Every port of the map, those beyond COM16 too.
    if (request.allPorts) {
        scan.ports.clear();
        for (const ComPort& port : ComMap())
            scan.ports.append(reader::ReaderPort::com(port.commNo));
    }

    ScanProgress report(out, !request.noSave);
    const reader::ScanResult result = reader::ScanReader(scan, report);
    QJsonObject json{{QStringLiteral("command"), QStringLiteral("scan")}};
    ScanTarget target;
    target.onePort = request.port.has_value();
    target.toHighestCommNo = !request.port && !request.allPorts;
    return TellScan(scan, result, report, out, json, target);
}

int RunInfo(const CliRequest& request, CliOutput& out)
{
    QJsonObject json{{QStringLiteral("command"), QStringLiteral("info")}};
    const std::optional<CliTarget> target = ResolveTarget(request);
    if (!target) return TellNoReaderKnown(out, json);

    reader::ScanRequest scan;
    scan.storedCheck = true;
    scan.storedPort = target->port;
    scan.storedLine = target->line;
    scan.storedListEntry = target->line.index();

    ScanProgress report(out, false);
    const reader::ScanResult result = reader::ScanReader(scan, report);
    ScanTarget told;
    told.onePort = true;
    told.info = target;
    return TellScan(scan, result, report, out, json, told);
}
