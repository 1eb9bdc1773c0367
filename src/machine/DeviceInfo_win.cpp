// What Windows tells of a COM port without opening it: the device's friendly
// name, its maker and, for a USB adapter, its vendor, product and serial
// number, all from SetupAPI's list of the ports class. Windows has no device
// groups and no file permissions on ports, and who holds a port is told only
// by the opening itself, so the rest of the facts are empty.
#include "DeviceInfo.h"

#include "SetupApi_win.h"

#include <QRegularExpression>

#include <devguid.h>

namespace
{

constexpr DWORD MaxPropertyChars = 512;

// The "PortName" the driver keeps in the device's own key: "COM3".
QString PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    const HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return QString();
    wchar_t name[MaxPropertyChars + 1] = {};
    DWORD bytes = MaxPropertyChars * sizeof(wchar_t);
    DWORD type = 0;
    QString result;
    if (RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
        result = QString::fromWCharArray(name).trimmed();
    RegCloseKey(key);
    return result;
}

QString InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& data)
{
    wchar_t id[MaxPropertyChars + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &data, id, MaxPropertyChars, nullptr)) return QString();
    return QString::fromWCharArray(id);
}

// "USB\VID_0403&PID_6001\A50285BI": vendor, product and, where the adapter
// has one, its serial number (a made-up instance number contains '&').
void ReadUsbIds(const QString& instanceId, DeviceInfo& info)
{
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})&PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = ids.match(instanceId);
    if (!m.hasMatch()) return;
    info.vendorId = m.captured(1).toLower();
    info.productId = m.captured(2).toLower();
    const QStringList parts = instanceId.split(QLatin1Char('\\'));
    if (instanceId.startsWith(QLatin1String("USB\\"), Qt::CaseInsensitive) && parts.size() == 3 &&
        !parts.at(2).contains(QLatin1Char('&')))
        info.serial = parts.at(2);
    info.usbPath = instanceId;
}

// "\\.\COM3" or "COM3": the port's name.
QString PortNameOfPath(const QString& device)
{
    QString name = device;
    if (name.startsWith(QLatin1String("\\\\.\\"))) name = name.mid(4);
    return name.toUpper();
}

} // namespace

QString RegistryProperty(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property)
{
    wchar_t buffer[MaxPropertyChars + 1] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type,
                                           reinterpret_cast<BYTE*>(buffer),
                                           MaxPropertyChars * sizeof(wchar_t), nullptr))
        return QString();
    return QString::fromWCharArray(buffer).trimmed();
}

DeviceInfo DescribeDevice(const QString& device)
{
    DeviceInfo info;
    info.name = PortNameOfPath(device);
    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return info;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        if (PortNameOf(set, data).compare(info.name, Qt::CaseInsensitive) != 0) continue;
        info.product = RegistryProperty(set, data, SPDRP_FRIENDLYNAME);
        if (info.product.isEmpty()) info.product = RegistryProperty(set, data, SPDRP_DEVICEDESC);
        info.manufacturer = RegistryProperty(set, data, SPDRP_MFG);
        info.driver = RegistryProperty(set, data, SPDRP_SERVICE);
        ReadUsbIds(InstanceIdOf(set, data), info);
        break;
    }
    SetupDiDestroyDeviceInfoList(set);
    return info;
}

DeviceAccess AccessOf(const QString&)
{
    return DeviceAccess();
}

QStringList ProcessGroupNames()
{
    return {};
}

QString ProcessName(qint64)
{
    return QString();
}

QList<ProcessRef> ProcessesHolding(const QString&)
{
    return {};
}

// Windows tells no one which process has a COM port open (that needs a
// kernel handle walk); a held port is named held, without its holder.
QList<ProcessRef> PortHolders(const QString&)
{
    return {};
}

QList<ProcessRef> PtyProviders(const QString&)
{
    return {};
}

QList<ProcessRef> FlockHolders(const QString&)
{
    return {};
}

bool IsTerminalDevice(quint64)
{
    return true;
}

QList<ProcessRef> ProcessesNamed(const QString&)
{
    return {};
}
