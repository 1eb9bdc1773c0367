#include "ReaderScan.h"

#include "CommandSet.h"
#include "PortMap.h"

namespace reader
{

namespace
{

constexpr int StoredSettingsTries = 3;
constexpr int SearchTries = 2;
constexpr int InfoPasses = 2;

enum class TryOutcome { NotOpened, NoAnswer, Answered, Stopped };

// Only a whole "A00B" reply counts: a reader answering with a frame of another
// length is taken for no reader at all.
TryOutcome TryReaderInfo(CommPort& comm, int tries, ReaderReport& report, Reply& reply)
{
    for (int i = 0; i < tries; ++i) {
        reply = ExchangeCommand(comm, CmdReaderInfo, report, ReaderInfoReplyLength);
        if (reply.valid()) return TryOutcome::Answered;
        if (report.stopRequested()) return TryOutcome::Stopped;
    }
    return TryOutcome::NoAnswer;
}

ReaderIdentity IdentityFromReply(const Reply& reply, const ReaderPort& port,
                                 const LineSetting& line)
{
    ReaderIdentity identity;
    identity.port = port;
    identity.line = line;
    identity.serial = reply.serialNumber();
    identity.id = ReaderId::ofText(reply.field(ReaderIdField));
    return identity;
}

// One port at one line setting: opened, asked for its information, closed.
TryOutcome TryPort(const ScanStep& step, int tries, ReaderReport& report, ScanResult& result)
{
    report.scanTrying(step);
    CommPort comm;
    if (!OpenReaderPort(comm, step.port, step.line.text(), report)) return TryOutcome::NotOpened;
    report.portOpened(step.port);
    Reply reply;
    const TryOutcome tried = TryReaderInfo(comm, tries, report, reply);
    if (tried == TryOutcome::NoAnswer && !result.linkFault.any()) {
        result.linkFault = LinkFaultOf(comm);
        result.linkFault.port = step.port;
    }
    if (tried == TryOutcome::Answered) {
        result.found = true;
        result.reader = IdentityFromReply(reply, step.port, step.line);
    }
    return tried;
}

// The stored settings: the stored port at the stored line setting.
TryOutcome StoredCheck(const ScanRequest& request, ReaderReport& report, ScanResult& result)
{
    ScanStep step;
    step.port = request.storedPort;
    step.line = request.storedLine;
    step.listEntry = request.storedListEntry;
    step.storedCheck = true;
    return TryPort(step, StoredSettingsTries, report, result);
}

// Each port in turn at each line setting in turn, until one answers. A port
// that does not open is left with all its line settings.
TryOutcome Search(const ScanRequest& request, ReaderReport& report, ScanResult& result)
{
    const int perPort = static_cast<int>(request.lines.size());
    const int portCount = static_cast<int>(request.ports.size());
    for (int p = 0; p < portCount; ++p) {
        for (int i = 0; i < perPort; ++i) {
            ScanStep step;
            step.port = request.ports.at(p);
            step.line = request.lines.at(i);
            step.listEntry = step.line.index();
            // An index outside the list names no line setting: there is nothing
            // to try at this port.
            if (step.line.text().isEmpty()) break;
            if (report.stopRequested()) return TryOutcome::Stopped;
            step.portNumber = p + 1;
            step.portCount = portCount;
            step.done = p * perPort + i;
            step.total = portCount * perPort;
            const TryOutcome tried = TryPort(step, SearchTries, report, result);
            if (tried == TryOutcome::Stopped) return tried;
            if (tried == TryOutcome::Answered) {
                result.foundBySearch = true;
                result.reader.foundBySearch = true;
                return tried;
            }
            if (tried == TryOutcome::NotOpened) break;
        }
    }
    return TryOutcome::NoAnswer;
}

} // namespace

ScanRequest ScanRequest::fromStoredSettings(const StoredScan& stored, bool lockedToStoredLineSetting)
{
    ScanRequest request;
    // A stored port above 16 is tried here too; the search never reaches it.
    request.storedCheck = stored.commNo > 0;
    request.storedPort = ReaderPort::com(stored.commNo);
    request.storedLine = stored.line;
    request.storedListEntry = stored.listEntry;
    for (int port = LowestCommNo; port <= HighestCommNo; ++port)
        request.ports.append(ReaderPort::com(port));
    if (lockedToStoredLineSetting) {
        request.lines = {LineSetting::ofIndex(stored.listEntry)};
    } else {
        for (int index = 0; index < BaudRateCount; ++index)
            request.lines.append(LineSetting::ofIndex(index));
    }
    return request;
}

ScanResult ScanReader(const ScanRequest& request, ReaderReport& report)
{
    ScanResult result;
    TryOutcome tried = TryOutcome::NoAnswer;
    if (request.storedCheck) tried = StoredCheck(request, report, result);
    if (tried != TryOutcome::Stopped && !result.found) tried = Search(request, report, result);
    if (tried == TryOutcome::Stopped) {
        result.outcome = ScanOutcome::Interrupted;
        return result;
    }
    if (!result.found) {
        result.outcome = ScanOutcome::NotFound;
        return result;
    }
    // The find's tries before it are no failure of the find.
    result.linkFault = LinkFault();

    report.readerFound(result.reader);

    CommPort comm;
    if (!OpenReaderPort(comm, result.reader.port, result.reader.line.text(), report)) {
        result.infoPortNotOpened = true;
        result.outcome = ScanOutcome::Incomplete;
        return result;
    }
    ReadReaderInformation(comm, report, result);
    result.linkFault.port = result.reader.port;
    return result;
}

void ReadReaderInformation(CommPort& comm, ReaderReport& report, ScanResult& result)
{
    for (int pass = 0; pass < InfoPasses; ++pass) {
        if (report.stopRequested()) {
            result.outcome = ScanOutcome::Interrupted;
            return;
        }
        Pause(CommandPause);
        const Reply version = ExchangeCommand(comm, CmdVersion, report);
        if (!version.valid()) continue;
        // The version as it came.
        result.versionRead = true;
        result.version = version.version();
        if (report.stopRequested()) {
            result.outcome = ScanOutcome::Interrupted;
            return;
        }
        Pause(CommandPause);
        report.versionRead(result.version);
        const Reply mode = ExchangeCommand(comm, CmdReadMode, report);
        if (!mode.valid()) break;
        result.modeRead = true;
        result.mode.mode = mode.outputMode();
        result.mode.wiegand = mode.wiegandFormat();
        result.mode.rs485 = mode.rs485Format();
        report.modeRead(result.mode);
        break;
    }
    result.outcome = result.modeRead ? ScanOutcome::Complete : ScanOutcome::Incomplete;
    if (!result.modeRead) result.linkFault = LinkFaultOf(comm);
}

} // namespace reader
