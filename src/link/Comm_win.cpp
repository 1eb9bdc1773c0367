// The port on Windows: the exclusive opening of a comm device, its time-out
// record and line state (DCB), reads and writes through the Win32 comm API.
#include "Comm.h"

#include "CommDevice.h"
#include "ModeText.h"

#include <memory>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

// COM, in any letter case, and a number without a leading zero.
bool IsComName(const QString& text)
{
    if (text.size() < 4 || !text.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) return false;
    if (text.at(3) < QLatin1Char('1') || text.at(3) > QLatin1Char('9')) return false;
    for (qsizetype i = 4; i < text.size(); ++i) {
        if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9')) return false;
    }
    return true;
}

// "COM3" (any letter case) is a device name that CreateFile takes only up to
// COM9; the device namespace reaches every number.
// No QRegularExpression here: nxr300 provision's workers come this way, on
// threads that end (docs/DESIGN.md, "Threads that end and thread_local").
QString DeviceNamespacePath(const QString& path)
{
    if (IsComName(path)) return QStringLiteral("\\\\.\\") + path.toUpper();
    return path;
}

QString SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString result = n > 0 ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                           : QStringLiteral("error %1").arg(error);
    if (text) LocalFree(text);
    return result;
}

PortError ErrorOfWin32(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_INVALID_NAME:
        return PortError::NoDevice;
    // A comm device is opened without sharing: another program's open handle
    // makes CreateFile fail with "access denied", not with a sharing error.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return PortError::Held;
    case ERROR_PRIVILEGE_NOT_HELD:
        return PortError::NoPermission;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return PortError::NotSerial;
    default:
        return PortError::IoError;
    }
}

void Fail(PortOpenResult* result, const char* what, DWORD error)
{
    if (!result) return;
    result->error = ErrorOfWin32(error);
    result->osError = static_cast<int>(error);
    result->osText =
        QStringLiteral("%1: %2 (error %3)").arg(QLatin1String(what), SystemText(error)).arg(error);
}

// Windows opens a comm device for one handle only, but Wine (where the tool
// is tested) lets a second process open the same device beside the first.
// So the tool's copies also keep each other out by a semaphore named after
// the port, taken while the port is open: a semaphore, unlike a mutex,
// belongs to no thread, and goes with the last handle on it when a copy dies.
const HANDLE PortLockTaken = INVALID_HANDLE_VALUE;

// The port's lock, taken; PortLockTaken when another copy holds it; null
// when none could be made (the opening itself then decides).
HANDLE TakePortLock(const QString& device)
{
    QString name = device;
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    const QString full = QStringLiteral("Local\\VELTA.ReaderConfig.Port.") + name.toUpper();
    const HANDLE lock =
        CreateSemaphoreW(nullptr, 1, 1, reinterpret_cast<const wchar_t*>(full.utf16()));
    if (!lock) return nullptr;
    if (WaitForSingleObject(lock, 0) == WAIT_OBJECT_0) return lock;
    CloseHandle(lock);
    return PortLockTaken;
}

// Only a comm device is kept open: a path that names a file would otherwise
// get frames written into it.
bool IsCommDevice(HANDLE h)
{
    if (GetFileType(h) != FILE_TYPE_CHAR) return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(h, &dcb) != 0;
}

} // namespace

PortDevice::PortDevice() = default;

PortDevice::PortDevice(void* handle, void* lock)
    : winHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle), portLock(lock)
{
}

PortDevice::~PortDevice()
{
    close();
}

PortDevice::PortDevice(PortDevice&& other) noexcept
    : winHandle(std::exchange(other.winHandle, nullptr)),
      portLock(std::exchange(other.portLock, nullptr))
{
}

PortDevice& PortDevice::operator=(PortDevice&& other) noexcept
{
    if (this != &other) {
        close();
        winHandle = std::exchange(other.winHandle, nullptr);
        portLock = std::exchange(other.portLock, nullptr);
    }
    return *this;
}

void PortDevice::close()
{
    if (winHandle) CloseHandle(winHandle);
    winHandle = nullptr;
    if (portLock) {
        ReleaseSemaphore(portLock, 1, nullptr);
        CloseHandle(portLock);
    }
    portLock = nullptr;
}

PortDevice OpenPortDevice(const QString& path, PortOpenResult* result)
{
    const QString device = DeviceNamespacePath(path);
    if (result) {
        *result = PortOpenResult();
        result->device = device;
    }
    const HANDLE lock = TakePortLock(device);
    if (lock == PortLockTaken) {
        if (result) {
            result->error = PortError::Held;
            result->osError = static_cast<int>(ERROR_ACCESS_DENIED);
            result->osText = QStringLiteral("in use by another copy of this tool");
        }
        return PortDevice();
    }
    // Read and write, no sharing (no other handle may hold the device while
    // this one does, and none may be opened beside it), existing devices only,
    // no overlapped mode.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(device.utf16()), GENERIC_READ | GENERIC_WRITE,
                    0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        Fail(result, "CreateFile", GetLastError());
        PortDevice(nullptr, lock).close();
        return PortDevice();
    }
    if (!IsCommDevice(h)) {
        CloseHandle(h);
        PortDevice(nullptr, lock).close();
        if (result) {
            result->error = PortError::NotSerial;
            result->osError = static_cast<int>(ERROR_INVALID_FUNCTION);
            result->osText = QStringLiteral("not a comm device");
        }
        return PortDevice();
    }
    return PortDevice(h, lock);
}

PortOpenResult InspectPortDevice(const QString& path)
{
    // Whether the system knows the device name, told without opening it:
    // opening raises DTR, which resets many boards.
    PortOpenResult result;
    const QString device = DeviceNamespacePath(path);
    result.device = device;
    const QString prefix = QStringLiteral("\\\\.\\");
    if (!device.startsWith(prefix)) return result;
    const QString name = device.mid(prefix.size());
    wchar_t target[MAX_PATH] = {};
    if (QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target, MAX_PATH) == 0)
        Fail(&result, "QueryDosDevice", GetLastError());
    return result;
}

namespace
{

COMMTIMEOUTS ToCommTimeouts(const CommTimeoutRecord& r)
{
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = r.readInterval;
    t.ReadTotalTimeoutMultiplier = r.readTotalMultiplier;
    t.ReadTotalTimeoutConstant = r.readTotalConstant;
    t.WriteTotalTimeoutMultiplier = r.writeTotalMultiplier;
    t.WriteTotalTimeoutConstant = r.writeTotalConstant;
    return t;
}

char ParityLetter(BYTE parity)
{
    switch (parity) {
    case EVENPARITY:
        return 'e';
    case ODDPARITY:
        return 'o';
    case MARKPARITY:
        return 'm';
    case SPACEPARITY:
        return 's';
    default:
        return 'n';
    }
}

BYTE ParityCode(char letter)
{
    switch (letter) {
    case 'e':
        return EVENPARITY;
    case 'o':
        return ODDPARITY;
    case 'm':
        return MARKPARITY;
    case 's':
        return SPACEPARITY;
    default:
        return NOPARITY;
    }
}

LineSettings LineOfDcb(const DCB& dcb)
{
    LineSettings line;
    line.baud = static_cast<int>(dcb.BaudRate);
    line.parity = ParityLetter(dcb.Parity);
    line.dataBits = dcb.ByteSize;
    line.stopBits = dcb.StopBits == TWOSTOPBITS ? 20 : dcb.StopBits == ONE5STOPBITS ? 15 : 10;
    return line;
}

// The regime the exchange depends on, whatever the mode text says: a plain
// byte pipe with no flow control of either kind, no character replaced or
// dropped, and no error that stops reads until someone clears it. DTR and
// RTS keep the state the driver gives them, unless RTS was a handshake line.
void MakeRawLine(DCB& dcb)
{
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    if (dcb.fDtrControl == DTR_CONTROL_HANDSHAKE) dcb.fDtrControl = DTR_CONTROL_ENABLE;
    if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
}

// A comm device through the Win32 API: the handle, the time-out record and
// the line state it had before, both put back at close().
class WinCommChannel : public CommChannel
{
  public:
    explicit WinCommChannel(PortDevice opened) : device(std::move(opened))
    {
        const HANDLE h = device.handle();
        haveSavedTimeouts = GetCommTimeouts(h, &savedTimeouts) != 0;
        COMMTIMEOUTS working = ToCommTimeouts(WorkingTimeouts);
        SetCommTimeouts(h, &working);
    }
    ~WinCommChannel() override { close(); }

    LineResult write(const char* bytes, int n) override;
    bool readByte(uint8_t& b) override;
    LineResult readFailure() const override { return lastRead; }
    AppliedLine applyLine(const std::optional<LineSettings>& line) override;
    int baudRate() const override
    {
        DCB dcb{};
        return CurrentDcb(dcb) ? static_cast<int>(dcb.BaudRate) : 0;
    }
    int bitsPerChar() const override
    {
        DCB dcb{};
        if (!CurrentDcb(dcb)) return 10;
        const LineSettings line = LineOfDcb(dcb);
        return 1 + line.dataBits + (line.parity == 'n' ? 0 : 1) + (line.stopBits == 10 ? 1 : 2);
    }
    void discardInput() override
    {
        if (device.isOpen()) PurgeComm(device.handle(), PURGE_RXCLEAR);
    }
    void close() override
    {
        if (!device.isOpen()) return;
        const HANDLE h = device.handle();
        if (haveSavedDcb) SetCommState(h, &savedDcb);
        if (haveSavedTimeouts) SetCommTimeouts(h, &savedTimeouts);
        device.close();
    }

  private:
    bool CurrentDcb(DCB& dcb) const
    {
        dcb = DCB{};
        dcb.DCBlength = sizeof dcb;
        return device.isOpen() && GetCommState(device.handle(), &dcb) != 0;
    }

    PortDevice device;
    COMMTIMEOUTS savedTimeouts{};
    bool haveSavedTimeouts = false;
    DCB savedDcb{};
    bool haveSavedDcb = false;
    LineResult lastRead;
};

// A write or read that failed, with the system's error: a device that went
// away (a USB adapter pulled out) or another failure.
LineResult LineFailure(DWORD error)
{
    LineResult result;
    result.osError = static_cast<int>(error);
    result.error = error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_BAD_COMMAND ||
                           error == ERROR_INVALID_HANDLE || error == ERROR_ACCESS_DENIED ||
                           error == ERROR_FILE_NOT_FOUND
                       ? PortError::NoDevice
                       : PortError::IoError;
    return result;
}

AppliedLine WinCommChannel::applyLine(const std::optional<LineSettings>& wanted)
{
    DCB dcb{};
    if (!CurrentDcb(dcb)) return {}; // nothing to set, nothing to put back
    if (!haveSavedDcb) {
        savedDcb = dcb;
        haveSavedDcb = true;
    }
    MakeRawLine(dcb);
    if (wanted) {
        const LineSettings& line = *wanted;
        dcb.BaudRate = static_cast<DWORD>(line.baud);
        dcb.Parity = ParityCode(line.parity);
        dcb.fParity = line.parity != 'n';
        dcb.ByteSize = static_cast<BYTE>(line.dataBits);
        dcb.StopBits = line.stopBits == 20   ? TWOSTOPBITS
                       : line.stopBits == 15 ? ONE5STOPBITS
                                             : ONESTOPBIT;
    }
    // A setting the driver refuses leaves the line as it was; the reader then
    // does not answer, and the exchange says so.
    const bool taken = SetCommState(device.handle(), &dcb) != 0;
    AppliedLine applied;
    applied.line = LineOfDcb(dcb);
    if (!taken) {
        applied.refused = true;
        applied.osError = static_cast<int>(GetLastError());
    }
    return applied;
}

// Writes have no time-out of their own (the record's write fields are 0): the
// call returns when the driver has taken the bytes. With flow control off a
// serial driver always takes them at the line's speed.
LineResult WinCommChannel::write(const char* bytes, int n)
{
    if (!device.isOpen()) return LineFailure(ERROR_INVALID_HANDLE);
    int done = 0;
    while (done < n) {
        DWORD written = 0;
        if (!WriteFile(device.handle(), bytes + done, static_cast<DWORD>(n - done), &written,
                       nullptr))
            return LineFailure(GetLastError());
        if (written == 0) {
            // The write time-out ran out with nothing taken.
            LineResult result;
            result.error = PortError::TimedOut;
            return result;
        }
        done += static_cast<int>(written);
    }
    return LineResult();
}

// With the working time-outs ReadFile itself waits: it returns at once with a
// byte that is there or comes, and with none after 1 ms.
bool WinCommChannel::readByte(uint8_t& b)
{
    lastRead = LineResult();
    if (!device.isOpen()) lastRead = LineFailure(ERROR_INVALID_HANDLE);
    if (device.isOpen()) {
        DWORD got = 0;
        const BOOL ok = ReadFile(device.handle(), &b, 1, &got, nullptr);
        if (ok && got == 1) return true;
        if (ok) return false; // an idle line: the driver waited the millisecond
        lastRead = LineFailure(GetLastError());
    }
    // A device that went away fails at once; take the millisecond a quiet
    // line would have taken, so that callers polling it do not spin.
    ::Sleep(static_cast<DWORD>(1));
    return false;
}

} // namespace

std::unique_ptr<CommChannel> ChannelOnDevice(PortDevice device)
{
    if (!device.isOpen()) return nullptr;
    return std::make_unique<WinCommChannel>(std::move(device));
}

std::unique_ptr<CommChannel> OpenDeviceChannel(const QString& path, PortOpenResult& result)
{
    return ChannelOnDevice(OpenPortDevice(path, &result));
}
