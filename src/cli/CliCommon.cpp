#include "CliCommon.h"

#include "CliText.h"
#include "Comm.h"
#include "ExitCodes.h"
#include "MessageTable.h"
#include "PortReport.h"
#include "Settings.h"
#include "StopSignals.h"

std::optional<CliTarget> ResolveTarget(const CliRequest& request)
{
    CliTarget target;
    if (request.port) {
        target.port = *request.port;
    } else if (ScanCommNo > 0) {
        target.port = reader::ReaderPort::com(ScanCommNo);
    } else {
        return std::nullopt;
    }
    if (request.lineIndex) {
        target.lineIndex = *request.lineIndex;
        target.lineSetting = reader::LineSettingText(*request.lineIndex);
    } else {
        // The stored text is what the window opens the port with.
        target.lineSetting = ScanBaudRate;
        target.lineIndex = reader::LineSettingIndex(ScanBaudRate);
    }
    return target;
}

PortDiagnosis DiagnoseOpenFailure(const reader::ReaderPort& port)
{
    ComPort comPort;
    if (port.isCom()) {
        comPort = ResolveComPort(port.commNo);
    } else {
        comPort.state = ComState::Device;
        comPort.device = port.device;
    }
    return DiagnoseFailure(comPort, LastOpenResult());
}

PortTrouble DescribePortTrouble(const reader::ReaderPort& port)
{
    return DescribePortTrouble(DiagnoseOpenFailure(port));
}

PortTrouble DescribePortTrouble(const PortDiagnosis& diagnosis)
{
    PortTrouble trouble;
    trouble.reason = PortErrorName(diagnosis.open.error);
    trouble.text = StateText(diagnosis);
    trouble.advice = AdviceText(diagnosis);
    const int language = LanguageNo;
    LanguageNo = 0;
    trouble.textEnglish = StateText(diagnosis);
    trouble.adviceEnglish = AdviceText(diagnosis);
    LanguageNo = language;
    return trouble;
}

QString DeviceOf(const reader::ReaderPort& port)
{
    return port.isCom() ? ComDevicePath(port.commNo) : port.device;
}

void AddPortJson(QJsonObject& json, const reader::ReaderPort& port)
{
    json.insert(QStringLiteral("port"), port.name());
    if (port.isCom()) json.insert(QStringLiteral("commNo"), port.commNo);
    const QString device = DeviceOf(port);
    if (!device.isEmpty()) json.insert(QStringLiteral("device"), device);
}

int TellNoReaderKnown(CliOutput& out, QJsonObject json)
{
    out.error(MessageRow(RowStartScanReader));
    out.note(CliText(TextNoReaderKnown));
    if (out.json()) {
        json.insert(QStringLiteral("result"), QStringLiteral("no-reader-known"));
        json.insert(QStringLiteral("message"), MessageTable[RowStartScanReader][0]);
        out.jsonLine(json);
    }
    return ExitNoReader;
}

int TellPortUnusable(CliOutput& out, const reader::ReaderPort& port, const PortTrouble& trouble,
                     QJsonObject json)
{
    const QString shownPort = port.isCom() ? QString::number(port.commNo) : port.device;
    out.error(MessageRow(RowOpenCom) + QStringLiteral(" : ") + shownPort + QStringLiteral(" ") +
              MessageRow(RowError) + QStringLiteral(": ") + trouble.text);
    if (!trouble.advice.isEmpty()) out.error(trouble.advice);
    if (out.json()) {
        json.insert(QStringLiteral("result"), QStringLiteral("port-unusable"));
        AddPortJson(json, port);
        json.insert(QStringLiteral("reason"), trouble.reason);
        json.insert(QStringLiteral("message"), trouble.textEnglish);
        if (!trouble.adviceEnglish.isEmpty())
            json.insert(QStringLiteral("advice"), trouble.adviceEnglish);
        out.jsonLine(json);
    }
    return ExitPortUnusable;
}

int TellInterrupted(CliOutput& out, QJsonObject json)
{
    out.error(CliText(TextInterrupted));
    if (out.json()) {
        json.insert(QStringLiteral("result"), QStringLiteral("interrupted"));
        out.jsonLine(json);
    }
    return StopExitCode();
}

void CliReport::portOpened(const reader::ReaderPort&)
{
    ++portsOpened;
}

void CliReport::portNotOpened(const reader::ReaderPort& port)
{
    const PortDiagnosis diagnosis = DiagnoseOpenFailure(port);
    failedPort = port;
    trouble = DescribePortTrouble(diagnosis);
    unusablePorts.note(diagnosis);
}

void CliReport::exchanged(const QByteArray& command, bool answered)
{
    QJsonObject e;
    e.insert(QStringLiteral("command"), QString::fromLatin1(command));
    e.insert(QStringLiteral("answered"), answered);
    exchanges.append(e);
    if (answered) answeredCommands << QString::fromLatin1(command);
}

bool CliReport::stopRequested()
{
    return StopSignal() != 0;
}
