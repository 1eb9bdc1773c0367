// The COM map on Windows: COMn is the system's own COMn. The ports present are
// those HKLM\HARDWARE\DEVICEMAP\SERIALCOMM lists (each serial driver enters
// its ports there); a port is opened through the device namespace, \\.\COMn,
// which reaches every number. There is no ports folder, and the system's
// console is no serial device here, so nothing is left out.
#include "PortMap.h"

#include <QRegularExpression>

#include <algorithm>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

const wchar_t* const SerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Value names ("\Device\Serial0") and data ("COM3") are short; this leaves
// room for any driver's.
constexpr DWORD MaxValueChars = 256;

QString DevicePathOf(int commNo)
{
    return QStringLiteral("\\\\.\\COM%1").arg(commNo);
}

// The COM numbers SERIALCOMM lists, each once, in number order. Windows
// hands a USB adapter a number of its own for good, so a machine that has
// seen a few has numbers far above 16: every one is a port.
QList<int> ListedCommNos()
{
    QList<int> numbers;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SerialCommKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return numbers;
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (DWORD i = 0;; ++i) {
        wchar_t name[MaxValueChars];
        wchar_t data[MaxValueChars + 1] = {};
        DWORD nameChars = MaxValueChars;
        DWORD dataBytes = MaxValueChars * sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameChars, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        const QString text =
            QString::fromWCharArray(data, static_cast<int>(dataBytes / sizeof(wchar_t)))
                .section(QChar(0), 0, 0)
                .trimmed();
        const QRegularExpressionMatch m = comName.match(text);
        bool ok = false;
        const int n = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
        if (ok && n >= LowestCommNo && !numbers.contains(n)) numbers << n;
    }
    RegCloseKey(key);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Whether the system knows the name COMn, told without opening it: a port
// whose driver did not enter it in SERIALCOMM is still reached by its name.
bool DosDeviceExists(int commNo)
{
    const QString name = QStringLiteral("COM%1").arg(commNo);
    wchar_t target[MAX_PATH] = {};
    return QueryDosDeviceW(reinterpret_cast<const wchar_t*>(name.utf16()), target, MAX_PATH) != 0;
}

} // namespace

QString PortsFolder()
{
    return QString();
}

PortsFolderState InspectPortsFolder()
{
    return PortsFolderState();
}

ComPort ResolveComPort(int commNo)
{
    ComPort port;
    port.commNo = commNo;
    if (commNo <= 0) return port;
    port.device = DevicePathOf(commNo);
    if (ListedCommNos().contains(commNo) || DosDeviceExists(commNo)) port.state = ComState::Device;
    return port;
}

QString LinkText(const QString&)
{
    return QString();
}

QList<ComPort> ComMap()
{
    QList<ComPort> map;
    for (const int n : ListedCommNos()) {
        ComPort port;
        port.commNo = n;
        port.state = ComState::Device;
        port.device = DevicePathOf(n);
        map << port;
    }
    return map;
}

QStringList AutomaticPorts()
{
    QStringList ports;
    for (const ComPort& port : ComMap())
        ports << port.device;
    return ports;
}

QList<LeftOutPort> LeftOutPorts()
{
    return {};
}
