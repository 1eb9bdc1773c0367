// The port as the operations see it: COMn resolved, opened, written, closed.
// What touches the device itself is in Comm_<platform>.cpp.
#include "Comm.h"

#include "CommDevice.h"
#include "LinkTrace.h"
#include "Platform.h"

#include <QFileInfo>

#include <mutex>

namespace
{

// Written by the tool's thread, read by a simulated reader's.
std::mutex& AppliedLineLock()
{
    static std::mutex lock;
    return lock;
}

AppliedLine& LastApplied()
{
    static AppliedLine applied;
    return applied;
}

std::mutex& Rs485Lock()
{
    static std::mutex lock;
    return lock;
}

QHash<QString, Rs485Request>& Rs485Table()
{
    static QHash<QString, Rs485Request> table;
    return table;
}

} // namespace

void SetRs485Requests(const QHash<QString, Rs485Request>& requests)
{
    std::lock_guard<std::mutex> guard(Rs485Lock());
    Rs485Table() = requests;
}

Rs485Request Rs485RequestFor(int commNo, const QString& device)
{
    std::lock_guard<std::mutex> guard(Rs485Lock());
    const QHash<QString, Rs485Request>& table = Rs485Table();
    if (commNo > 0) {
        const auto it = table.constFind(QStringLiteral("COM%1").arg(commNo));
        if (it != table.constEnd()) return *it;
    }
    const auto it = table.constFind(device);
    if (!device.isEmpty() && it != table.constEnd()) return *it;
    return table.value(QString(), Rs485Request::Leave);
}

void SetRs485Requests(const QMap<QString, QString>& modes)
{
    QHash<QString, Rs485Request> requests;
    for (auto it = modes.cbegin(); it != modes.cend(); ++it) {
        const Rs485Request request = Rs485RequestOf(it.value());
        if (request != Rs485Request::Leave) requests.insert(it.key(), request);
    }
    SetRs485Requests(requests);
}

CommPort::CommPort(std::unique_ptr<CommChannel> opened, const QString& name)
    : channel(std::move(opened)), traceName(name)
{
}

bool CommPort::OpenResolvedPort(const ComPort& port, const QString& modeText)
{
    CloseComm();
    openResult = PortOpenResult();
    rs485Change = Rs485Change();
    receive.echoSeen = false;
    unreadSent.clear();
    writeResult = LineResult();
    lineApplied = AppliedLine();
    // The mode text is read here, once; below this the line is a typed value.
    const std::optional<LineSettings> line = ParseModeText(modeText);
    if (port.state == ComState::Device) {
        channel = OpenDeviceChannel(port.device, openResult);
    } else if (port.state == ComState::Network) {
        channel = OpenNetworkChannel(port.device, line, openResult);
    } else {
        openResult.error = PortErrorOf(port.state);
        openResult.device = port.device;
    }
    TraceOpen(port, modeText, openResult);
    if (!channel) return false;
    traceName = TraceWhere(port.commNo, port.device, modeText);
    AppliedLine applied = channel->applyLine(line);
    lineApplied = applied;
    if (applied.refused) TraceLineRefused(traceName, modeText, applied);
    if (applied.line.baud > 0) {
        if (port.state == ComState::Device)
            applied.device = QFileInfo(port.device).canonicalFilePath();
        std::lock_guard<std::mutex> guard(AppliedLineLock());
        LastApplied() = applied;
    }
    const Rs485Request request =
        rs485 != Rs485Request::Leave ? rs485 : Rs485RequestFor(port.commNo, port.device);
    rs485Change = channel->applyRs485(request);
    TraceRs485(traceName, rs485Change);
    return true;
}

bool CommPort::OpenComm(int commNo, const QString& modeText)
{
    return OpenResolvedPort(ResolveComPort(commNo), modeText);
}

bool CommPort::OpenCommDevice(const QString& path, const QString& modeText)
{
    return OpenResolvedPort(ResolvePort(reader::ReaderPort::path(path)), modeText);
}

AppliedLine LastAppliedLine()
{
    std::lock_guard<std::mutex> guard(AppliedLineLock());
    return LastApplied();
}

void CommPort::NoteWrite(const LineResult& result)
{
    if (result.ok() || !writeResult.ok()) return;
    writeResult = result;
    TraceLineFailure(traceName, "write", result);
}

void CommPort::CloseComm()
{
    if (!channel) return;
    channel->close();
    channel.reset();
    TraceClose(traceName);
}

void CommPort::SendByte(uint8_t b)
{
    const char c = static_cast<char>(b);
    if (channel) NoteWrite(channel->write(&c, 1));
    platform::Sleep(1);
}

void CommPort::SendText(const char* bytes, int n)
{
    if (channel) NoteWrite(channel->write(bytes, n));
    platform::Sleep(5);
}

bool CommPort::ReadCommByte(uint8_t& b)
{
    if (channel) return channel->readByte(b);
    // No port: the millisecond a quiet line would have taken, so that a
    // caller polling it does not spin.
    platform::Sleep(1);
    return false;
}

void CommChannel::discardInput()
{
    uint8_t b = 0;
    for (int n = 0; n < RxBufferSize && readByte(b); ++n) {
    }
}

void CommPort::DiscardInput()
{
    unreadSent.clear();
    if (channel) channel->discardInput();
}

int CommPort::CommBaudRate() const
{
    return channel ? channel->baudRate() : 0;
}

int CommPort::CommBitsPerChar() const
{
    return channel ? channel->bitsPerChar() : 10;
}

void DelayMs(int ms)
{
    const uint32_t start = platform::timeGetTime();
    while (static_cast<int64_t>(static_cast<uint32_t>(platform::timeGetTime() - start)) < ms) {
    }
}

PortError PortErrorOf(ComState state)
{
    switch (state) {
    case ComState::NoLink:
        return PortError::NoLink;
    case ComState::DanglingLink:
        return PortError::DanglingLink;
    case ComState::NoDevice:
        return PortError::NoDevice;
    case ComState::Device:
    case ComState::Network:
        break;
    }
    return PortError::None;
}
