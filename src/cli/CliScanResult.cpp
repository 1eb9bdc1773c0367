/*
 * Turns a filled ScanCommandResult into words and into JSON, changing nothing in it. Both
 * renderings branch on the outcome: NotFound is told by what the search met, anything else by the
 * reader's fields, with Complete deciding between success and an incomplete read. TellScan fills
 * the result beforehand and turns away an interrupted scan, which would otherwise be told here as
 * an incomplete read. The words follow the language asked for, while the JSON messages are
 * English. The two renderings test the same fields separately, so a changed condition usually has
 * to be changed in both.
 */
#include "CliScanResult.h"

#include "CliLinkFault.h"
#include "CliText.h"
#include "CliValues.h"
#include "CommandSet.h"
#include "MessageTable.h"

namespace
{

void AddHints(CliLines& lines, const QStringList& texts)
{
    for (const QString& text : texts)
        lines << HintLine(text);
}

// Takes one full stop off the end, so that a whole sentence can be set inside another; "Gone."
// becomes "Gone", and text without a stop comes back as it was.
QString WithoutFullStop(QString text)
{
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// The bracket closed here is not opened here: the message put in front has to supply the opening
// one. COM port 3 gives " : #3)", any other port its device in place of "#3".
QString PortInMessage(const reader::ReaderPort& port)
{
    return QStringLiteral(" : ") +
           (port.isCom() ? QStringLiteral("#%1").arg(port.commNo) : port.device) +
           QStringLiteral(")");
}

bool Complete(const ScanCommandResult& r)
{
    return r.scan.outcome == reader::ScanOutcome::Complete;
}
bool NotFound(const ScanCommandResult& r)
{
    return r.scan.outcome == reader::ScanOutcome::NotFound;
}

// The line setting a refused line was asked for, where the driver's record
// cannot say it.
QString FaultLine(const ScanCommandResult& r)
{
    // A found reader names its own line setting and a failed info the one it asked at. A failed
    // scan gets an empty string, even if it kept to one line setting.
    if (!NotFound(r)) return r.scan.reader.line.text();
    return r.infoPort ? r.infoLine.text() : QString();
}

// "Searched COM1, COM3 at 19200,e,8,1.": what a search that found nothing
// went through; nothing when it met no port (that is told already).
void AddSearched(CliLines& lines, const ScanCommandResult& r, Language language)
{
    // The second test matters by itself: ScanProgress does not record a line setting with a
    // negative list entry, so a port can be met while linesTried stays empty.
    if (r.portsMet.isEmpty() || r.linesTried.isEmpty()) return;
    QString shown;
    // ScanProgress adds each index once, so a full count means the whole list was asked and one
    // phrase can stand for it.
    if (r.linesTried.size() == BaudRateCount) {
        shown = CliText(TextAllTwelveLines, language);
    } else {
        QStringList texts;
        for (const int index : r.linesTried)
            texts << reader::LineSettingText(index);
        shown = texts.join(QStringLiteral(", "));
    }
    // Both values go into one arg() call, so a "%2" inside a port name is not taken for a
    // placeholder.
    lines << HintLine(CliText(TextSearched, language).arg(r.portsMet.join(QStringLiteral(", ")), shown));
}

// After a search that found nothing, what may be why: the ports that exist
// but could not be opened and the USB serial adapters without a port, as the
// window's message panel tells them; when no port opened at all, where to look.
void AddWhyNotFound(CliLines& lines, const ScanCommandResult& r, Language language)
{
    const QString text = FailedPortsText(r.unusable, r.adapters, language);
    // The text may hold several lines; each becomes a hint of its own, and an empty text adds
    // none.
    AddHints(lines, text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    if (r.portsOpened == 0 && r.unusable.isEmpty()) lines << HintLine(CliText(TextNoPortOpened, language));
    // A ports folder without COM links hides every port, and names it
    // ignores are no ports: both say why nothing was tried.
    AddHints(lines, PortsFolderNotes(r.folder, r.folderPath, language));
    // TellScan fills beyond only for a search that walked COM1 to COM16, so the advice to search
    // all ports is not given to someone who just did.
    if (r.beyond.isEmpty()) return;
    AddHints(lines, BeyondSearchLines(r.beyond, language));
    lines << HintLine(CliText(TextAllPortsSearch, language));
}

CliLines NotFoundLines(const ScanCommandResult& r, Language language)
{
    CliLines lines{FailureLine(MessageRow(RowReaderNotFound, language))};
    // There is no reader to take a port from, so the fault's own port is named.
    if (r.scan.linkFault.any())
        lines << FailureLine(LinkFaultText(r.scan.linkFault, r.scan.linkFault.port, FaultLine(r), language));
    // The stored port could not be opened: say why, it may be the reason.
    if (r.storedCheck && r.storedTrouble) {
        // The search that would find it again has just run: what it met
        // comes below.
        const QString state = PortTroubleText(*r.storedTrouble, language).text;
        // For a port that is gone, the state is set into a sentence with the port's name and loses
        // its full stop; any other trouble is told as it stands.
        if (PortIsGone(*r.storedTrouble))
            lines << HintLine(CliText(TextStoredPortWas, language)
                              .arg(r.storedPort.name(), WithoutFullStop(state)));
        else
            lines << HintLine(state);
    }
    if (r.onePort && r.infoPort)
        lines << HintLine(CliText(TextNoAnswerAt, language).arg(r.infoPort->name(), r.infoLine.text()));
    // With one port, TellScan leaves the adapters, the folder and the other fields read here
    // unfilled.
    if (!r.onePort) AddWhyNotFound(lines, r, language);
    if (!r.infoPort) AddSearched(lines, r, language);
    // Silence says something about the line setting only if a port opened. Info counts as one line
    // setting too: its request has storedCheck set and an empty list of lines.
    if (r.portsOpened > 0 && r.oneLineSetting)
        lines << HintLine(TryAllSpeedsText(r.infoPort ? r.infoPort : r.onlyPort, language));
    return lines;
}

// The reader's fields, as lines.
void AddReader(CliLines& lines, const reader::ScanResult& result, Language language)
{
    const reader::ReaderIdentity& r = result.reader;
    const QString device = DeviceOf(r.port);
    // The device follows in brackets only when it adds something; a port whose name is its device
    // is shown once.
    lines << ResultLine(CliText(TextPort, language) + QStringLiteral(" : ") + r.port.name() +
                    (device.isEmpty() || device == r.port.name()
                         ? QString()
                         : QStringLiteral(" (%1)").arg(device)));
    // A raw TCP port hands the line setting to no one: the reader answered at
    // the server's own line, whatever the port was opened with.
    const bool lineCarried = !IsRawTcpPort(r.port);
    lines << ResultLine(MessageRow(RowBaudRate, language) + QStringLiteral(" : ") +
                    (lineCarried ? r.line.text()
                                 : CliText(TextSocketLineAsGiven, language).arg(r.line.text())));
    if (!lineCarried)
        lines << HintLine(CliText(TextSocketLineGiven, language).arg(device, r.line.text()));
    lines << ResultLine(MessageRow(RowSerialNumber, language) + QStringLiteral(" : ") +
                    QString::fromLatin1(r.serial));
    lines << ResultLine(MessageRow(RowId, language) + QStringLiteral(" : ") +
                    r.id.shown());
    // An incomplete read may lack the version or the mode; the line is then left out, not shown
    // empty.
    if (result.versionRead)
        lines << ResultLine(MessageRow(RowVersion, language) + QStringLiteral(" : ") +
                        QString::fromLatin1(result.version));
    if (result.modeRead)
        lines << ResultLine(CliText(TextOutputMode, language) + QStringLiteral(" : ") +
                        OutputModeText(result.mode) + QStringLiteral(" (") +
                        ModeDigits(result.mode) + QStringLiteral(")"));
}

CliLines FoundLines(const ScanCommandResult& r, Language language)
{
    const MessageRowId row = Complete(r) ? RowReaderInfoOk : RowReaderInfoError;
    const QString message = MessageRow(row, language) + PortInMessage(r.scan.reader.port);
    CliLines lines{Complete(r) ? ResultLine(message) : FailureLine(message)};
    if (r.scan.linkFault.any())
        lines << FailureLine(LinkFaultText(r.scan.linkFault, r.scan.reader.port, FaultLine(r), language));
    AddReader(lines, r.scan, language);
    // Saving goes by COM number, so a find at a path or URL cannot be kept. With --no-save, and
    // for info, storeFound is false and the hint is not given.
    if (r.scan.foundBySearch && r.storeFound && !r.scan.reader.port.isCom())
        lines << HintLine(CliText(TextNotSaved, language).arg(r.scan.reader.port.device));
    if (r.scan.infoPortNotOpened && r.infoTrouble)
        lines << HintLine(PortTroubleText(*r.infoTrouble, language).text);
    return lines;
}

// A default QJsonValue is null, so the key stays in the object without a name.
QJsonValue NameOrNull(const QString& name)
{
    return name.isEmpty() ? QJsonValue() : QJsonValue(name);
}

void AddReaderJson(QJsonObject& json, const reader::ScanResult& result)
{
    const reader::ReaderIdentity& r = result.reader;
    AddPortJson(json, r.port);
    AddLineJson(json, r.line);
    json.insert(QStringLiteral("lineCarried"), !IsRawTcpPort(r.port));
    json.insert(QStringLiteral("serial"), QString::fromLatin1(r.serial));
    json.insert(QStringLiteral("idText"), r.id.shown());
    // An unknown ID is null here, while idText still carries the words shown for it.
    json.insert(QStringLiteral("id"), r.id.known() ? QJsonValue(r.id.value()) : QJsonValue());
    if (result.versionRead)
        json.insert(QStringLiteral("version"), QString::fromLatin1(result.version));
    // Missing mode keys mean the mode was not read; a null name among them means it was read but
    // has no name.
    if (!result.modeRead) return;
    json.insert(QStringLiteral("outputMode"), NameOrNull(OutputModeName(result.mode)));
    json.insert(QStringLiteral("wiegandFormat"), NameOrNull(WiegandFormatName(result.mode.wiegand)));
    json.insert(QStringLiteral("rs485Format"), NameOrNull(Rs485FormatName(result.mode.rs485)));
    json.insert(QStringLiteral("modeDigits"), ModeDigits(result.mode));
}

void AddNotFoundJson(QJsonObject& json, const ScanCommandResult& r)
{
    if (!r.onePort && !r.beyond.isEmpty()) {
        QJsonArray names;
        for (const ComPort& port : r.beyond)
            names.append(QStringLiteral("COM%1").arg(port.commNo));
        json.insert(QStringLiteral("portsBeyondSearch"), names);
    }
    if (!r.onePort && !r.unusable.isEmpty()) {
        QJsonArray ports;
        for (const PortDiagnosis& d : r.unusable) {
            const PortTrouble trouble = DescribePortTrouble(d);
            const PortTroubleWords english = PortTroubleText(trouble, Language::English);
            QJsonObject port;
            AddPortJson(port, d.port.commNo > 0 ? reader::ReaderPort::com(d.port.commNo)
                                                : reader::ReaderPort::path(d.port.device));
            // This insert replaces the device AddPortJson wrote with the diagnosed one; without a
            // diagnosed device, AddPortJson's value stays.
            if (!d.port.device.isEmpty()) port.insert(QStringLiteral("device"), d.port.device);
            port.insert(QStringLiteral("reason"), trouble.reason());
            port.insert(QStringLiteral("message"), english.text);
            if (!english.advice.isEmpty()) port.insert(QStringLiteral("advice"), english.advice);
            ports.append(port);
        }
        json.insert(QStringLiteral("portsNotOpened"), ports);
    }
    json.insert(QStringLiteral("result"), QStringLiteral("not-found"));
    json.insert(QStringLiteral("message"), MessageRow(RowReaderNotFound, Language::English));
}

} // namespace

CliLines ScanLines(const ScanCommandResult& result, Language language)
{
    return NotFound(result) ? NotFoundLines(result, language) : FoundLines(result, language);
}

QJsonObject ScanJson(const ScanCommandResult& r)
{
    QJsonObject json{{QStringLiteral("command"), r.command}};
    AddLinkFaultJson(json, r.scan.linkFault, FaultLine(r));
    if (NotFound(r)) {
        AddNotFoundJson(json, r);
        return json;
    }
    AddReaderJson(json, r.scan);
    json.insert(QStringLiteral("result"),
                Complete(r) ? QStringLiteral("found") : QStringLiteral("incomplete"));
    // Info reads at a port and line setting already settled, so how the reader was found and
    // whether it was saved do not apply.
    if (!r.infoPort) {
        json.insert(QStringLiteral("foundBy"), r.scan.foundBySearch
                                                   ? QStringLiteral("search")
                                                   : QStringLiteral("stored-settings"));
        // Worked out from the conditions for saving: a find by the stored-settings check, at a
        // path, or with --no-save gives false.
        json.insert(QStringLiteral("saved"),
                    r.scan.foundBySearch && r.storeFound && r.scan.reader.port.isCom());
    }
    const MessageRowId row = Complete(r) ? RowReaderInfoOk : RowReaderInfoError;
    json.insert(QStringLiteral("message"),
                MessageRow(row, Language::English) + PortInMessage(r.scan.reader.port));
    return json;
}
