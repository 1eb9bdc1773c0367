// The USB serial adapters Windows cannot use: the present devices whose
// vendor and product are a known bridge's and that the configuration manager
// has a problem with (no driver, a driver that will not start the chip, a
// disabled device, one stopped after it reported problems). An adapter
// without a problem has its COMn, and the port list shows its USB facts
// (DeviceInfo_win.cpp).
#include "UsbAdapters.h"

#include "SetupApi_win.h"
#include "UsbChips.h"
#include "UsbDevices_win.h"

#include <QRegularExpression>

#include <utility>

#include <cfgmgr32.h>

namespace
{

constexpr DWORD MaxPropertyChars = 512;

std::function<QList<UsbDeviceNode>()>& DeviceSource()
{
    static std::function<QList<UsbDeviceNode>()> source;
    return source;
}

// "VID_1A86&PID_7523" in a USB instance ID; "VID_0403+PID_6001" in one of
// FTDI's own bus.
const QRegularExpression& UsbIdsPattern()
{
    static const QRegularExpression ids(QStringLiteral("VID_([0-9A-F]{4})[&+]PID_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    return ids;
}

// The device release in a hardware ID, "REV_0600": what tells FTDI's
// single-port chips apart.
QString ReleaseOf(const QString& hardwareId)
{
    static const QRegularExpression rev(QStringLiteral("REV_([0-9A-F]{4})"),
                                        QRegularExpression::CaseInsensitiveOption);
    return rev.match(hardwareId).captured(1);
}

} // namespace

QList<UsbDeviceNode> SystemUsbDevices()
{
    QList<UsbDeviceNode> nodes;
    const HDEVINFO set =
        SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return nodes;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) {
        wchar_t id[MaxPropertyChars + 1] = {};
        if (!SetupDiGetDeviceInstanceIdW(set, &data, id, MaxPropertyChars, nullptr)) continue;
        UsbDeviceNode node;
        node.instanceId = QString::fromWCharArray(id);
        if (!UsbIdsPattern().match(node.instanceId).hasMatch()) continue;
        node.hardwareId = RegistryProperty(set, data, SPDRP_HARDWAREID);
        node.description = RegistryProperty(set, data, SPDRP_FRIENDLYNAME);
        if (node.description.isEmpty())
            node.description = RegistryProperty(set, data, SPDRP_DEVICEDESC);
        node.manufacturer = RegistryProperty(set, data, SPDRP_MFG);
        node.service = RegistryProperty(set, data, SPDRP_SERVICE);
        ULONG status = 0;
        ULONG problem = 0;
        if (CM_Get_DevNode_Status(&status, &problem, data.DevInst, 0) == CR_SUCCESS &&
            (status & DN_HAS_PROBLEM) != 0) {
            node.hasProblem = true;
            node.problemCode = problem;
        }
        nodes << node;
    }
    SetupDiDestroyDeviceInfoList(set);
    return nodes;
}

void SetUsbDeviceSource(std::function<QList<UsbDeviceNode>()> source)
{
    DeviceSource() = std::move(source);
}

QList<UsbSerialAdapter> UsbSerialAdapters()
{
    const QList<UsbDeviceNode> nodes = DeviceSource() ? DeviceSource()() : SystemUsbDevices();
    QList<UsbSerialAdapter> adapters;
    for (const UsbDeviceNode& node : nodes) {
        if (!node.hasProblem || node.problemCode == 0) continue;
        const QRegularExpressionMatch m = UsbIdsPattern().match(node.instanceId);
        if (!m.hasMatch()) continue;
        UsbSerialAdapter a;
        a.vendorId = m.captured(1).toLower();
        a.productId = m.captured(2).toLower();
        a.chip = KnownUsbChip(a.vendorId, a.productId, ReleaseOf(node.hardwareId)).chip;
        if (a.chip.isEmpty()) continue;
        a.busPath = node.instanceId;
        a.driver = node.service;
        a.manufacturer = node.manufacturer;
        a.product = node.description;
        // "USB\VID_0403&PID_6001\A50285BI": the last part is the adapter's
        // serial number where it has one; a made-up instance number has '&'.
        const QStringList parts = node.instanceId.split(QLatin1Char('\\'));
        if (node.instanceId.startsWith(QLatin1String("USB\\"), Qt::CaseInsensitive) &&
            parts.size() == 3 && !parts.at(2).contains(QLatin1Char('&')))
            a.serial = parts.at(2);
        a.problemCode = node.problemCode;
        adapters << a;
    }
    return adapters;
}

bool UsbDriverLoaded(const QString&)
{
    return true;
}
