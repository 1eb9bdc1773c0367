// The port as the operations see it: COMn resolved, opened, written, closed.
// What touches the device itself is in Comm_<platform>.cpp.
#include "Comm.h"

#include "CommDevice.h"
#include "LinkTrace.h"
#include "Platform.h"

#include <QFileInfo>

#include <mutex>

int CommHandle = -1;

namespace
{

PortOpenResult& LastResult()
{
    static PortOpenResult result;
    return result;
}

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

bool OpenResolvedPort(const ComPort& port, const QString& modeText)
{
    PortOpenResult& result = LastResult();
    result = PortOpenResult();
    int fd = -1;
    if (port.state == ComState::Device) {
        fd = OpenPortDevice(port.device, &result);
    } else {
        result.error = PortErrorOf(port.state);
        result.device = port.device;
    }
    CommHandle = fd;
    TraceOpen(port, modeText, result);
    if (fd < 0) return false;
    AppliedLine applied = PrepareLine(fd, modeText);
    if (applied.baud > 0) {
        applied.device = QFileInfo(port.device).canonicalFilePath();
        std::lock_guard<std::mutex> guard(AppliedLineLock());
        LastApplied() = applied;
    }
    return true;
}

} // namespace

QString PortErrorName(PortError error)
{
    switch (error) {
    case PortError::None:
        return QStringLiteral("ok");
    case PortError::NoLink:
        return QStringLiteral("no-link");
    case PortError::DanglingLink:
        return QStringLiteral("dangling-link");
    case PortError::NoDevice:
        return QStringLiteral("no-device");
    case PortError::NoPermission:
        return QStringLiteral("no-permission");
    case PortError::Held:
        return QStringLiteral("held");
    case PortError::NotSerial:
        return QStringLiteral("not-serial");
    case PortError::IoError:
        return QStringLiteral("io-error");
    }
    return QString();
}

const PortOpenResult& LastOpenResult()
{
    return LastResult();
}

bool OpenComm(int commNo, const QString& modeText)
{
    return OpenResolvedPort(ResolveComPort(commNo), modeText);
}

bool OpenCommDevice(const QString& path, const QString& modeText)
{
    // Whatever the path is, the opening itself tells what is wrong with it.
    ComPort port;
    port.state = ComState::Device;
    port.device = path;
    return OpenResolvedPort(port, modeText);
}

AppliedLine LastAppliedLine()
{
    std::lock_guard<std::mutex> guard(AppliedLineLock());
    return LastApplied();
}

void CloseComm()
{
    if (CommHandle < 0) return;
    RestoreLine(CommHandle);
    ClosePortDevice(CommHandle);
    CommHandle = -1;
    TraceClose();
}

void SendByte(uint8_t b)
{
    const char c = static_cast<char>(b);
    if (CommHandle >= 0) WriteToLine(CommHandle, &c, 1);
    Sleep(1);
}

void SendText(const char* bytes, int n)
{
    if (CommHandle >= 0) WriteToLine(CommHandle, bytes, n);
    Sleep(5);
}

void DelayMs(int ms)
{
    const uint32_t start = timeGetTime();
    while (static_cast<int64_t>(static_cast<uint32_t>(timeGetTime() - start)) < ms) {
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
        break;
    }
    return PortError::None;
}
