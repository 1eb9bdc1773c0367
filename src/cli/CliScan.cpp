// nxr300 scan and nxr300 info: the window's scan, and its information read
// alone at one port and line setting.
#include "CliCommands.h"
#include "CliCommon.h"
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

// "Searched COM1, COM3 at 19200,e,8,1.": what a search that found nothing
// went through; nothing when it met no port (that is told already).
void TellSearched(CliOutput& out, const ScanProgress& report)
{
    if (report.portsMet.isEmpty() || report.linesTried.isEmpty()) return;
    QString lines;
    if (report.linesTried.size() == BaudRateCount) {
        lines = CliText(TextAllTwelveLines, out.language());
    } else {
        QStringList texts;
        for (const int index : report.linesTried)
            texts << reader::LineSettingText(index);
        lines = texts.join(QStringLiteral(", "));
    }
    out.note(CliText(TextSearched, out.language())
                 .arg(report.portsMet.join(QStringLiteral(", ")), lines));
}

// What the outcome of a search is told against: a search over ports, or the
// information read at one port and line setting (info).
struct ScanTarget {
    bool onePort = false;
    // The search walked COM1 to COM16, as the window's does: ports of the map
    // beyond are named when it found nothing.
    bool toHighestCommNo = false;
    std::optional<CliTarget> info;
};

QString WithoutFullStop(QString text)
{
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

QString PortInMessage(const reader::ReaderPort& port)
{
    return QStringLiteral(" : ") +
           (port.isCom() ? QStringLiteral("#%1").arg(port.commNo) : port.device) +
           QStringLiteral(")");
}

// After a search that found nothing, what may be why: the ports that exist
// but could not be opened and the USB serial adapters without a port, as the
// window's message panel tells them; when no port opened at all, where to look.
void TellWhyNotFound(CliOutput& out, const CliReport& report, bool toHighestCommNo,
                     QJsonObject& json)
{
    const QList<ComPort> map = ComMap();
    const QList<AdapterDiagnosis> adapters =
        DiagnoseAdapters(map, QFileInfo(PortsFolder()).isDir());
    const QList<PortDiagnosis>& unusable = report.unusablePorts.ports();
    const QString text = FailedPortsText(unusable, adapters, out.language());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.note(line);
    if (report.portsOpened == 0 && unusable.isEmpty())
        out.note(CliText(TextNoPortOpened, out.language()));
    // A ports folder without COM links hides every port, and names it
    // ignores are no ports: both say why nothing was tried.
    for (const QString& line :
         PortsFolderNotes(InspectPortsFolder(), PortsFolder(), out.language()))
        out.note(line);
    const QList<ComPort> beyond = toHighestCommNo ? PortsBeyondSearch(map) : QList<ComPort>();
    if (!beyond.isEmpty()) {
        for (const QString& line : BeyondSearchLines(beyond, out.language()))
            out.note(line);
        out.note(CliText(TextAllPortsSearch, out.language()));
        QJsonArray names;
        for (const ComPort& port : beyond)
            names.append(QStringLiteral("COM%1").arg(port.commNo));
        json.insert(QStringLiteral("portsBeyondSearch"), names);
    }

    if (!out.json() || unusable.isEmpty()) return;
    QJsonArray ports;
    for (const PortDiagnosis& d : unusable) {
        const PortTrouble trouble = DescribePortTrouble(d, out.language());
        QJsonObject port;
        AddPortJson(port, d.port.commNo > 0 ? reader::ReaderPort::com(d.port.commNo)
                                            : reader::ReaderPort::path(d.port.device));
        if (!d.port.device.isEmpty()) port.insert(QStringLiteral("device"), d.port.device);
        port.insert(QStringLiteral("reason"), trouble.reason);
        port.insert(QStringLiteral("message"), trouble.textEnglish);
        if (!trouble.adviceEnglish.isEmpty())
            port.insert(QStringLiteral("advice"), trouble.adviceEnglish);
        ports.append(port);
    }
    json.insert(QStringLiteral("portsNotOpened"), ports);
}

// The reader's fields, as lines and as JSON members.
void TellReader(CliOutput& out, const reader::ScanResult& result, QJsonObject& json)
{
    const reader::ReaderIdentity& r = result.reader;
    const QString device = DeviceOf(r.port);
    out.line(CliText(TextPort, out.language()) + QStringLiteral(" : ") + r.port.name() +
             (device.isEmpty() || device == r.port.name() ? QString()
                                                          : QStringLiteral(" (%1)").arg(device)));
    // A raw TCP port hands the line setting to no one: the reader answered at
    // the server's own line, whatever the port was opened with.
    const bool lineCarried = !IsRawTcpPort(r.port);
    out.line(MessageRow(RowBaudRate, out.language()) + QStringLiteral(" : ") +
             (lineCarried ? r.line.text()
                          : CliText(TextSocketLineAsGiven, out.language()).arg(r.line.text())));
    if (!lineCarried)
        out.note(CliText(TextSocketLineGiven, out.language()).arg(device, r.line.text()));
    out.line(MessageRow(RowSerialNumber, out.language()) + QStringLiteral(" : ") +
             QString::fromLatin1(r.serial));
    out.line(MessageRow(RowId, out.language()) + QStringLiteral(" : ") + r.id.shown());
    AddPortJson(json, r.port);
    AddLineJson(json, r.line);
    json.insert(QStringLiteral("lineCarried"), lineCarried);
    json.insert(QStringLiteral("serial"), QString::fromLatin1(r.serial));
    json.insert(QStringLiteral("idText"), r.id.shown());
    json.insert(QStringLiteral("id"), r.id.known() ? QJsonValue(r.id.value()) : QJsonValue());
    if (result.versionRead) {
        out.line(MessageRow(RowVersion, out.language()) + QStringLiteral(" : ") +
                 QString::fromLatin1(result.version));
        json.insert(QStringLiteral("version"), QString::fromLatin1(result.version));
    }
    if (result.modeRead) {
        out.line(CliText(TextOutputMode, out.language()) + QStringLiteral(" : ") +
                 OutputModeText(result.mode) + QStringLiteral(" (") + ModeDigits(result.mode) +
                 QStringLiteral(")"));
        const QString name = OutputModeName(result.mode);
        json.insert(QStringLiteral("outputMode"), name.isEmpty() ? QJsonValue() : QJsonValue(name));
        const QString wiegand = WiegandFormatName(result.mode.wiegand);
        const QString rs485 = Rs485FormatName(result.mode.rs485);
        json.insert(QStringLiteral("wiegandFormat"),
                    wiegand.isEmpty() ? QJsonValue() : QJsonValue(wiegand));
        json.insert(QStringLiteral("rs485Format"),
                    rs485.isEmpty() ? QJsonValue() : QJsonValue(rs485));
        json.insert(QStringLiteral("modeDigits"), ModeDigits(result.mode));
    }
}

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

int TellScan(const reader::ScanRequest& request, const reader::ScanResult& result,
             ScanProgress& report, CliOutput& out, QJsonObject json, const ScanTarget& target)
{
    out.endProgress();
    switch (result.outcome) {
    case reader::ScanOutcome::Interrupted:
        return TellInterrupted(out, json);
    case reader::ScanOutcome::NotFound:
        // With a single port to try, a port that did not open is the whole story.
        if (target.onePort && report.failedPort) {
            if (target.info) return TellTargetUnusable(out, *target.info, report.trouble, json);
            return TellPortUnusable(out, *report.failedPort, report.trouble, json);
        }
        out.error(MessageRow(RowReaderNotFound, out.language()));
        // The stored port could not be opened: say why, it may be the reason.
        if (request.storedCheck && report.storedTrouble) {
            // The search that would find it again has just run: what it
            // met comes below.
            if (PortIsGone(*report.storedTrouble))
                out.note(CliText(TextStoredPortWas, out.language())
                             .arg(request.storedPort.name(),
                                  WithoutFullStop(report.storedTrouble->text)));
            else
                out.note(report.storedTrouble->text);
        }
        if (target.onePort && target.info)
            out.note(CliText(TextNoAnswerAt, out.language())
                         .arg(target.info->port.name(), target.info->line.text()));
        if (!target.onePort) TellWhyNotFound(out, report, target.toHighestCommNo, json);
        if (!target.info) TellSearched(out, report);
        if (report.portsOpened > 0 && OneLineSetting(request))
            TellTryAllSpeeds(out,
                             target.info ? std::optional(target.info->port) : OnlyPort(request));
        if (out.json()) {
            json.insert(QStringLiteral("result"), QStringLiteral("not-found"));
            json.insert(QStringLiteral("message"),
                        MessageRow(RowReaderNotFound, Language::English));
            out.jsonLine(json);
        }
        return ExitNoReader;
    case reader::ScanOutcome::Incomplete:
    case reader::ScanOutcome::Complete:
        break;
    }

    const bool complete = result.outcome == reader::ScanOutcome::Complete;
    const MessageRowId row = complete ? RowReaderInfoOk : RowReaderInfoError;
    const QString tail = PortInMessage(result.reader.port);
    if (complete)
        out.line(MessageRow(row, out.language()) + tail);
    else
        out.error(MessageRow(row, out.language()) + tail);
    TellReader(out, result, json);

    const bool saved = result.foundBySearch && report.storeFound && result.reader.port.isCom();
    if (result.foundBySearch && report.storeFound && !result.reader.port.isCom())
        out.note(CliText(TextNotSaved, out.language()).arg(result.reader.port.device));
    if (result.infoPortNotOpened) out.note(report.trouble.text);
    json.insert(QStringLiteral("result"),
                complete ? QStringLiteral("found") : QStringLiteral("incomplete"));
    if (!target.info) {
        json.insert(QStringLiteral("foundBy"), result.foundBySearch
                                                   ? QStringLiteral("search")
                                                   : QStringLiteral("stored-settings"));
        json.insert(QStringLiteral("saved"), saved);
    }
    json.insert(QStringLiteral("message"), MessageRow(row, Language::English) + tail);
    if (out.json()) out.jsonLine(json);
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
