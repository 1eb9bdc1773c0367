#include "ReaderScan.h"

#include "CommandSet.h"
#include "Exchange.h"
#include "Settings.h"

namespace reader
{

namespace
{

constexpr int FirstPort = 1;
constexpr int LastPort = 16;
constexpr int StoredSettingsTries = 3;
constexpr int SearchTries = 2;
constexpr int InfoPasses = 2;

// Only a whole "A00B" reply counts: a reader answering with a frame of another
// length is taken for no reader at all.
bool ReaderInfoAnswered(ReaderReport& report)
{
    const bool answered = SendCommand(CmdReaderInfo) && RxCount == ReaderInfoReplyLength;
    report.exchanged(CmdReaderInfo, answered);
    return answered;
}

enum class TryOutcome { NoAnswer, Answered, Stopped };

TryOutcome TryReaderInfo(int tries, ReaderReport& report)
{
    for (int i = 0; i < tries; ++i) {
        if (ReaderInfoAnswered(report)) return TryOutcome::Answered;
        if (report.stopRequested()) return TryOutcome::Stopped;
    }
    return TryOutcome::NoAnswer;
}

ReaderIdentity IdentityFromReply(const ReaderPort& port, const QString& lineSetting, int lineIndex)
{
    ReaderIdentity identity;
    identity.port = port;
    identity.lineSetting = lineSetting;
    identity.lineIndex = lineIndex;
    identity.serial = ReplyField(LastReply, SerialNumberField);
    identity.idText = ReplyField(LastReply, ReaderIdField);
    identity.id = identity.idText.size() == ReaderIdDigits ? DecimalField(identity.idText) : -1;
    return identity;
}

} // namespace

ScanRequest ScanRequest::fromStoredSettings(bool lockedToStoredLineSetting)
{
    ScanRequest request;
    // A stored port above 16 is tried here too; the search never reaches it.
    request.storedCheck = ScanCommNo > 0;
    request.storedPort = ReaderPort::com(ScanCommNo);
    request.storedLineSetting = ScanBaudRate;
    request.storedLineIndex = ScanBaudRateNo;
    for (int port = FirstPort; port <= LastPort; ++port)
        request.ports.append(ReaderPort::com(port));
    if (lockedToStoredLineSetting) {
        request.lineIndexes = {ScanBaudRateNo};
    } else {
        for (int index = 0; index < BaudRateCount; ++index)
            request.lineIndexes.append(index);
    }
    return request;
}

ScanResult ScanReader(const ScanRequest& request, ReaderReport& report)
{
    ScanResult result;

    if (request.storedCheck) {
        ScanStep step;
        step.port = request.storedPort;
        step.lineIndex = request.storedLineIndex;
        step.lineSetting = request.storedLineSetting;
        step.storedCheck = true;
        report.scanTrying(step);
        OpenedPort port(request.storedPort, request.storedLineSetting);
        if (port.isOpen()) {
            report.portOpened(request.storedPort);
            const TryOutcome tried = TryReaderInfo(StoredSettingsTries, report);
            if (tried == TryOutcome::Stopped) {
                result.outcome = ScanOutcome::Interrupted;
                return result;
            }
            if (tried == TryOutcome::Answered) {
                result.found = true;
                result.reader = IdentityFromReply(request.storedPort, request.storedLineSetting,
                                                  request.storedLineIndex);
            }
        } else {
            report.portNotOpened(request.storedPort);
        }
    }

    const int perPort = static_cast<int>(request.lineIndexes.size());
    const int portCount = static_cast<int>(request.ports.size());
    for (int p = 0; p < portCount && !result.found; ++p) {
        const ReaderPort& candidate = request.ports.at(p);
        for (int i = 0; i < perPort; ++i) {
            const int lineIndex = request.lineIndexes.at(i);
            const QString lineSetting = LineSettingText(lineIndex);
            // An index outside the list names no line setting: there is nothing
            // to try at this port.
            if (lineSetting.isEmpty()) break;
            if (report.stopRequested()) {
                result.outcome = ScanOutcome::Interrupted;
                return result;
            }
            ScanStep step;
            step.port = candidate;
            step.lineIndex = lineIndex;
            step.lineSetting = lineSetting;
            step.portNumber = p + 1;
            step.portCount = portCount;
            step.done = p * perPort + i;
            step.total = portCount * perPort;
            report.scanTrying(step);
            OpenedPort port(candidate, lineSetting);
            // A port that does not open is left with all its line settings.
            if (!port.isOpen()) {
                report.portNotOpened(candidate);
                break;
            }
            report.portOpened(candidate);
            const TryOutcome tried = TryReaderInfo(SearchTries, report);
            if (tried == TryOutcome::Stopped) {
                result.outcome = ScanOutcome::Interrupted;
                return result;
            }
            if (tried == TryOutcome::Answered) {
                result.found = true;
                result.foundBySearch = true;
                result.reader = IdentityFromReply(candidate, lineSetting, lineIndex);
                // Only a COM number can be remembered.
                if (request.storeFound && candidate.isCom()) {
                    ScanCommNo = candidate.commNo;
                    ScanBaudRate = lineSetting;
                    ScanBaudRateNo = lineIndex;
                    StoreScanSettings();
                }
                break;
            }
        }
    }

    if (!result.found) {
        result.outcome = ScanOutcome::NotFound;
        return result;
    }

    report.readerFound(result.reader);

    OpenedPort port(result.reader.port, result.reader.lineSetting);
    if (!port.isOpen()) {
        report.portNotOpened(result.reader.port);
        result.infoPortNotOpened = true;
        result.outcome = ScanOutcome::Incomplete;
        return result;
    }
    for (int pass = 0; pass < InfoPasses; ++pass) {
        if (report.stopRequested()) {
            result.outcome = ScanOutcome::Interrupted;
            return result;
        }
        Pause(CommandPause);
        const bool versionAnswered = SendCommand(CmdVersion);
        report.exchanged(CmdVersion, versionAnswered);
        if (!versionAnswered) continue;
        // The version as it came; the reply is picked apart before the pause,
        // and nothing but the next exchange changes it.
        result.versionRead = true;
        result.version = ReplyField(LastReply, VersionField);
        if (report.stopRequested()) {
            result.outcome = ScanOutcome::Interrupted;
            return result;
        }
        Pause(CommandPause);
        report.versionRead(result.version);
        const bool modeAnswered = SendCommand(CmdReadMode);
        report.exchanged(CmdReadMode, modeAnswered);
        if (!modeAnswered) break;
        result.modeRead = true;
        result.mode.mode = DigitAt(LastReply, OutputModeField);
        result.mode.wiegand = DigitAt(LastReply, WiegandFormatField);
        result.mode.rs485 = DigitAt(LastReply, Rs485FormatField);
        report.modeRead(result.mode);
        break;
    }
    result.outcome = result.modeRead ? ScanOutcome::Complete : ScanOutcome::Incomplete;
    return result;
}

} // namespace reader
