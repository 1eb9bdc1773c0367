#include "PortReport.h"

#include "NetPortTexts.h"

#include "MessageTable.h"
#include "Settings.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cerrno>
#include <unistd.h>

namespace
{

// The group with the least rights that gives access to serial ports on the
// usual distributions; advice names it when the device's own group is root's.
const QString DefaultSerialGroup = QStringLiteral("dialout");

QString ComName(const PortDiagnosis& d)
{
    return QStringLiteral("COM%1").arg(d.port.commNo);
}

// The ports folder's link for advice: its path when there is one.
QString LinkName(const PortDiagnosis& d)
{
    return d.port.link.isEmpty() ? ComName(d) : d.port.link;
}

// A udev rule that tells ModemManager to leave the device alone, as one
// command that installs it.
QString ModemManagerRule(const DeviceInfo& info)
{
    const QString match = info.vendorId.isEmpty()
                              ? QStringLiteral("KERNEL==\"%1\"").arg(info.name)
                              : QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
                                    .arg(info.vendorId, info.productId);
    return QStringLiteral("echo '%1, ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
                          "/etc/udev/rules.d/99-nxr300-modemmanager.rules")
        .arg(match);
}

bool HeldByModemManager(const PortDiagnosis& d)
{
    for (const ProcessRef& p : d.holders)
        if (p.name == QLatin1String("ModemManager")) return true;
    return false;
}

// Characters that take two columns on a terminal: the CJK ranges.
int DisplayWidth(const QString& text)
{
    int width = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool wide = (u >= 0x1100 && u <= 0x115f) || (u >= 0x2e80 && u <= 0xa4cf) ||
                          (u >= 0xac00 && u <= 0xd7a3) || (u >= 0xf900 && u <= 0xfaff) ||
                          (u >= 0xfe30 && u <= 0xfe4f) || (u >= 0xff00 && u <= 0xff60) ||
                          (u >= 0xffe0 && u <= 0xffe6);
        width += wide ? 2 : 1;
    }
    return width;
}

QString Padded(const QString& text, int width)
{
    return text + QString(std::max(0, width - DisplayWidth(text)), QLatin1Char(' '));
}

QString IgnoredReasonName(IgnoredReason reason)
{
    switch (reason) {
    case IgnoredReason::NotComName:
        return QStringLiteral("not-com-name");
    case IgnoredReason::OutOfRange:
        return QStringLiteral("out-of-range");
    case IgnoredReason::NotLink:
        return QStringLiteral("not-link");
    }
    return QString();
}

QString IgnoredText(const IgnoredEntry& e)
{
    switch (e.reason) {
    case IgnoredReason::NotComName:
        return MessageRow(RowIgnoredNotComName).arg(e.name);
    case IgnoredReason::OutOfRange:
        return MessageRow(RowIgnoredOutOfRange).arg(e.name);
    case IgnoredReason::NotLink:
        return MessageRow(RowIgnoredNotLink).arg(e.name);
    }
    return QString();
}

// Optional values in the JSON: always the key, null when there is nothing.
QJsonValue OrNull(const QString& text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QString DeviceColumn(const PortDiagnosis& d)
{
    return d.port.device.isEmpty() ? QStringLiteral("-") : d.port.device;
}

} // namespace

PortDiagnosis DiagnoseFailure(const ComPort& port, const PortOpenResult& open)
{
    PortDiagnosis d;
    d.port = port;
    d.open = open;
    const QString device = open.device.isEmpty() ? port.device : open.device;
    if (port.state == ComState::Device && !device.isEmpty()) d.info = DescribeDevice(device);
    if (open.error == PortError::Held) {
        const qint64 self = ::getpid();
        const auto add = [&d, self](const ProcessRef& p) {
            bool known = p.pid == self;
            for (const ProcessRef& h : d.holders)
                known |= h.pid == p.pid;
            if (!known) d.holders << p;
        };
        if (open.lockPid > 0) add(ProcessRef{open.lockPid, ProcessName(open.lockPid)});
        for (const ProcessRef& p : FlockHolders(device))
            add(p);
        for (const ProcessRef& p : ProcessesHolding(device))
            add(p);
    }
    if (port.state == ComState::Device || open.error == PortError::NoPermission)
        d.access = AccessOf(device);
    return d;
}

PortDiagnosis InspectPort(const ComPort& port)
{
    PortOpenResult open;
    if (port.state == ComState::Device) {
        open = InspectPortDevice(port.device);
    } else {
        open.error = PortErrorOf(port.state);
        open.device = port.device;
    }
    PortDiagnosis d = DiagnoseFailure(port, open);
    if (d.open.error == PortError::None) {
        // Another program with the port open may hold it with TIOCEXCL, which
        // only an opening could read; sharing a line is no use either way.
        const QList<ProcessRef> holders = ProcessesHolding(d.open.device);
        if (!holders.isEmpty()) {
            d.open.error = PortError::Held;
            d.open.osError = EBUSY;
            d.open.osText = QStringLiteral("open in PID %1").arg(holders.first().pid);
            d.holders = holders;
        }
    }
    return d;
}

PortDiagnosis DiagnosePort(const ComPort& port)
{
    PortOpenResult open;
    if (port.state == ComState::Device) {
        const int fd = OpenPortDevice(port.device, &open);
        ClosePortDevice(fd);
    } else {
        open.error = PortErrorOf(port.state);
        open.device = port.device;
    }
    PortDiagnosis d = DiagnoseFailure(port, open);
    d.opened = port.state == ComState::Device;
    return d;
}

PortsReport DiagnoseAllPorts(bool probe)
{
    PortsReport report;
    report.portsFolder = PortsFolder();
    report.folder = InspectPortsFolder();
    report.fromPortsFolder = report.folder.exists;
    report.probed = probe;
    report.user = AccessOf(QStringLiteral("/")).user;
    report.userGroups = ProcessGroupNames();
    for (const ComPort& port : ComMap()) {
        PortDiagnosis d = InspectPort(port);
        if (probe && d.open.error == PortError::None) d = DiagnosePort(port);
        report.ports << d;
    }
    report.leftOut = LeftOutPorts();
    QList<ComPort> map;
    for (const PortDiagnosis& d : report.ports)
        map << d.port;
    report.adapters = DiagnoseAdapters(map, report.fromPortsFolder);
    return report;
}

QString StateText(const PortDiagnosis& d)
{
    switch (d.open.error) {
    case PortError::None:
        return MessageRow(RowPortFree);
    case PortError::NoLink:
        return MessageRow(RowPortNoLink);
    case PortError::DanglingLink:
        return MessageRow(RowPortDanglingLink);
    case PortError::NoDevice:
        return MessageRow(RowPortNoDevice);
    case PortError::NoPermission:
        return MessageRow(RowPortNoPermission);
    case PortError::Held:
        if (d.holders.isEmpty()) return MessageRow(RowPortHeld);
        return MessageRow(RowPortHeldBy)
            .arg(d.holders.first().name.isEmpty() ? QStringLiteral("?") : d.holders.first().name)
            .arg(d.holders.first().pid);
    case PortError::NotSerial:
        return MessageRow(RowPortNotSerial);
    case PortError::IoError:
        return MessageRow(RowPortIoError).arg(d.open.osText);
    case PortError::BadUrl:
    case PortError::Unresolved:
    case PortError::Refused:
    case PortError::TimedOut:
    case PortError::Unreachable:
    case PortError::NotRfc2217:
        return NetworkStateText(d);
    }
    return QString();
}

QString AdviceText(const PortDiagnosis& d)
{
    switch (d.open.error) {
    case PortError::NoPermission: {
        const DeviceAccess& a = d.access;
        if (!a.known) return QString();
        if (a.groupMayUse && a.group != QLatin1String("root")) {
            if (a.userListedInGroup && !a.processHasGroup)
                return MessageRow(RowAdviceLoginAgain).arg(a.group);
            return MessageRow(RowAdviceJoinGroup)
                .arg(a.group, QStringLiteral("sudo usermod -aG %1 $USER").arg(a.group));
        }
        return MessageRow(RowAdviceOwnerOnly)
            .arg(a.owner, QStringLiteral("%1").arg(a.mode, 4, 8, QLatin1Char('0')));
    }
    case PortError::Held:
        if (HeldByModemManager(d))
            return MessageRow(RowAdviceModemManager).arg(ModemManagerRule(d.info));
        if (!d.holders.isEmpty())
            return MessageRow(RowAdviceCloseHolder)
                .arg(d.holders.first().name.isEmpty() ? QStringLiteral("?")
                                                      : d.holders.first().name)
                .arg(d.holders.first().pid);
        return MessageRow(RowAdviceCloseOther);
    case PortError::DanglingLink:
        return MessageRow(RowAdviceDangling).arg(LinkName(d));
    case PortError::NotSerial:
        return MessageRow(RowAdviceNotSerial).arg(LinkName(d));
    case PortError::BadUrl:
    case PortError::Unresolved:
    case PortError::Refused:
    case PortError::TimedOut:
    case PortError::Unreachable:
    case PortError::NotRfc2217:
        return NetworkAdviceText(d);
    case PortError::None:
    case PortError::NoLink:
    case PortError::NoDevice:
    case PortError::IoError:
        break;
    }
    return QString();
}

QString LeftOutText(const LeftOutPort& port)
{
    if (port.reason == LeftOutReason::Console) return MessageRow(RowPortConsole);
    return MessageRow(RowPortLoginOn)
        .arg(port.program.isEmpty() ? QStringLiteral("?") : port.program)
        .arg(port.pid);
}

QString LeftOutAdvice(const LeftOutPort& port)
{
    return MessageRow(RowAdviceUseAnyway)
        .arg(QStringLiteral("mkdir -p %1; ln -s %2 %1/COMn").arg(PortsFolder(), port.device));
}

QList<AdapterDiagnosis> DiagnoseAdapters(const QList<ComPort>& map, bool fromPortsFolder)
{
    QList<AdapterDiagnosis> found;
    const QList<UsbSerialAdapter> adapters = UsbSerialAdapters();
    if (adapters.isEmpty()) return found;
    const QList<ProcessRef> brltty = ProcessesNamed(QStringLiteral("brltty"));
    for (const UsbSerialAdapter& a : adapters) {
        AdapterDiagnosis d;
        d.adapter = a;
        if (!a.ttys.isEmpty()) {
            if (!fromPortsFolder) continue;
            for (const QString& tty : a.ttys) {
                const QString device = QFileInfo(tty).canonicalFilePath();
                bool linked = false;
                int last = 0;
                QString dangling;
                for (const ComPort& p : map) {
                    linked |= p.state == ComState::Device && p.device == device;
                    last = std::max(last, p.commNo);
                    if (p.state == ComState::DanglingLink && dangling.isEmpty())
                        dangling = QStringLiteral("COM%1").arg(p.commNo);
                }
                if (linked) continue;
                d.problem = AdapterProblem::NotInPortsFolder;
                d.tty = tty;
                d.comName = dangling.isEmpty() ? QStringLiteral("COM%1").arg(last + 1) : dangling;
                found << d;
                break;
            }
            continue;
        }
        bool usbfs = false;
        bool bound = false;
        for (const UsbSerialInterface& i : a.interfaces) {
            usbfs |= i.driver == QLatin1String("usbfs");
            bound |= !i.driver.isEmpty() && i.driver != QLatin1String("usbfs");
        }
        // Bound to its driver and still without a tty: nothing this tool can tell.
        if (bound && !usbfs) continue;
        if (!brltty.isEmpty()) {
            d.problem = AdapterProblem::ClaimedByBrltty;
            d.brltty = brltty.first();
        } else if (usbfs) {
            d.problem = AdapterProblem::ClaimedUsbfs;
        } else if (UsbDriverLoaded(a.driver)) {
            d.problem = AdapterProblem::KernelTooOld;
        } else {
            d.problem = AdapterProblem::NoDriver;
        }
        found << d;
    }
    return found;
}

QString AdapterProblemName(AdapterProblem problem)
{
    switch (problem) {
    case AdapterProblem::ClaimedByBrltty:
        return QStringLiteral("claimed-by-brltty");
    case AdapterProblem::ClaimedUsbfs:
        return QStringLiteral("claimed-usbfs");
    case AdapterProblem::NoDriver:
        return QStringLiteral("no-driver");
    case AdapterProblem::KernelTooOld:
        return QStringLiteral("kernel-too-old");
    case AdapterProblem::NotInPortsFolder:
        return QStringLiteral("not-in-ports-folder");
    }
    return QString();
}

QString AdapterStateText(const AdapterDiagnosis& d)
{
    switch (d.problem) {
    case AdapterProblem::ClaimedByBrltty:
        return MessageRow(RowAdapterBrltty).arg(d.brltty.pid);
    case AdapterProblem::ClaimedUsbfs:
        return MessageRow(RowAdapterUsbfs);
    case AdapterProblem::NoDriver:
    case AdapterProblem::KernelTooOld:
        return MessageRow(RowAdapterNoDriver);
    case AdapterProblem::NotInPortsFolder:
        return MessageRow(RowAdapterNotInFolder).arg(d.tty);
    }
    return QString();
}

QString AdapterAdvice(const AdapterDiagnosis& d)
{
    const UsbSerialAdapter& a = d.adapter;
    switch (d.problem) {
    case AdapterProblem::ClaimedByBrltty: {
        // brltty's rules name USB devices by PRODUCT, hex without leading zeros.
        const auto bare = [](const QString& hex) {
            return QString::number(hex.toUInt(nullptr, 16), 16);
        };
        const QString keep =
            QStringLiteral("sed '/%1\\/%2\\//s/^/#/' /usr/lib/udev/rules.d/85-brltty.rules | sudo "
                           "tee /etc/udev/rules.d/85-brltty.rules")
                .arg(bare(a.vendorId), bare(a.productId));
        return MessageRow(RowAdviceBrltty)
            .arg(QStringLiteral("sudo systemctl mask brltty-udev.service brltty.path"), keep);
    }
    case AdapterProblem::ClaimedUsbfs:
        return MessageRow(RowAdviceUsbfs);
    case AdapterProblem::NoDriver:
        return MessageRow(RowAdviceModprobe).arg(QStringLiteral("sudo modprobe ") + a.driver);
    case AdapterProblem::KernelTooOld:
        return MessageRow(RowAdviceKernelOld).arg(a.driver);
    case AdapterProblem::NotInPortsFolder: {
        const DeviceInfo info = DescribeDevice(d.tty);
        const QString target = info.byId.isEmpty() ? d.tty : info.byId;
        return MessageRow(RowAdviceLinkPort)
            .arg(d.comName,
                 QStringLiteral("ln -sfn %1 %2/%3").arg(target, PortsFolder(), d.comName));
    }
    }
    return QString();
}

namespace
{
QString AdapterWhat(const UsbSerialAdapter& a)
{
    QStringList parts{a.chip, a.vendorId + QLatin1Char(':') + a.productId};
    const QString strings = QStringList{a.manufacturer, a.product}
                                .filter(QRegularExpression(QStringLiteral(".")))
                                .join(QLatin1Char(' '));
    if (!strings.isEmpty()) parts << strings;
    if (!a.serial.isEmpty()) parts << MessageRow(RowSerialNumber) + QLatin1Char(' ') + a.serial;
    return parts.join(QStringLiteral(", "));
}
} // namespace

QString WhatText(const DeviceInfo& info)
{
    if (info.pseudoTerminal) return MessageRow(RowPseudoTerminal);
    QStringList parts;
    if (!info.driver.isEmpty()) parts << info.driver;
    if (!info.vendorId.isEmpty()) parts << info.vendorId + QLatin1Char(':') + info.productId;
    const QString strings = QStringList{info.manufacturer, info.product}
                                .filter(QRegularExpression(QStringLiteral(".")))
                                .join(QLatin1Char(' '));
    if (!strings.isEmpty()) parts << strings;
    if (!info.serial.isEmpty())
        parts << MessageRow(RowSerialNumber) + QLatin1Char(' ') + info.serial;
    if (!info.byId.isEmpty()) parts << info.byId;
    return parts.join(QStringLiteral(", "));
}

QString PortsTable(const PortsReport& report)
{
    QList<QStringList> lines;
    lines << QStringList{MessageRow(RowPortsCom), MessageRow(RowPortsDevice),
                         MessageRow(RowPortsWhat), MessageRow(RowPortsState),
                         MessageRow(RowPortsAdvice)};
    for (const PortDiagnosis& d : report.ports) {
        const QString what = WhatText(d.info);
        lines << QStringList{ComName(d), DeviceColumn(d),
                             what.isEmpty() ? QStringLiteral("-") : what, StateText(d),
                             AdviceText(d)};
    }
    for (const LeftOutPort& port : report.leftOut) {
        const QString what = WhatText(DescribeDevice(port.device));
        lines << QStringList{QStringLiteral("-"), port.device,
                             what.isEmpty() ? QStringLiteral("-") : what, LeftOutText(port),
                             LeftOutAdvice(port)};
    }
    for (const AdapterDiagnosis& d : report.adapters)
        lines << QStringList{QStringLiteral("-"), QStringLiteral("USB ") + d.adapter.busPath,
                             AdapterWhat(d.adapter), AdapterStateText(d), AdapterAdvice(d)};
    QList<int> widths(4, 0);
    for (const QStringList& line : lines)
        for (int c = 0; c < widths.size(); ++c)
            widths[c] = std::max(widths[c], DisplayWidth(line.at(c)));

    QString out = MessageRow(report.fromPortsFolder ? RowPortsFromFolder : RowPortsAutomatic)
                      .arg(report.portsFolder) +
                  QLatin1Char('\n');
    for (const QStringList& line : lines) {
        QString text;
        for (int c = 0; c < widths.size(); ++c)
            text += Padded(line.at(c), widths.at(c)) + QStringLiteral("  ");
        text += line.at(4);
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        out += text + QLatin1Char('\n');
    }
    QStringList notes = PortsFolderNotes(report.folder, report.portsFolder);
    notes << MessageRow(RowPortsUser).arg(report.user, report.userGroups.join(QStringLiteral(", ")));
    notes << MessageRow(report.probed ? RowPortsProbed : RowPortsUnopened);
    for (const QString& note : notes)
        out += note + QLatin1Char('\n');
    return out;
}

QStringList PortsFolderNotes(const PortsFolderState& folder, const QString& path)
{
    QStringList notes;
    if (!folder.exists) return notes;
    if (folder.comLinks == 0) notes << MessageRow(RowPortsFolderEmpty).arg(path);
    if (folder.ignored.isEmpty()) return notes;
    notes << MessageRow(RowPortsIgnored);
    for (const IgnoredEntry& e : folder.ignored)
        notes << QStringLiteral("  ") + IgnoredText(e);
    return notes;
}

QString PortStateName(PortError error)
{
    return error == PortError::None ? QStringLiteral("free") : PortErrorName(error);
}

QByteArray PortsJson(const PortsReport& report)
{
    // Scripts read the same words whatever language the texts are in.
    const int language = LanguageNo;
    LanguageNo = 0;
    QJsonArray ports;
    for (const PortDiagnosis& d : report.ports) {
        QJsonObject o;
        o[QStringLiteral("commNo")] = d.port.commNo;
        o[QStringLiteral("port")] = ComName(d);
        o[QStringLiteral("link")] = OrNull(d.port.link);
        o[QStringLiteral("linkTarget")] = OrNull(d.port.link.isEmpty() ? QString() : d.port.target);
        o[QStringLiteral("device")] = OrNull(d.port.device);
        o[QStringLiteral("state")] = PortStateName(d.open.error);
        o[QStringLiteral("stateText")] = StateText(d);
        o[QStringLiteral("advice")] = AdviceText(d);
        o[QStringLiteral("osError")] = OrNull(d.open.osText);
        o[QStringLiteral("opened")] = d.opened;
        QJsonObject info;
        info[QStringLiteral("name")] = d.info.name;
        info[QStringLiteral("driver")] = d.info.driver;
        info[QStringLiteral("vendorId")] = d.info.vendorId;
        info[QStringLiteral("productId")] = d.info.productId;
        info[QStringLiteral("manufacturer")] = d.info.manufacturer;
        info[QStringLiteral("product")] = d.info.product;
        info[QStringLiteral("serial")] = d.info.serial;
        info[QStringLiteral("usbPath")] = d.info.usbPath;
        info[QStringLiteral("byId")] = d.info.byId;
        info[QStringLiteral("pseudoTerminal")] = d.info.pseudoTerminal;
        o[QStringLiteral("info")] = info;
        o[QStringLiteral("what")] = WhatText(d.info);
        QJsonArray holders;
        for (const ProcessRef& p : d.holders)
            holders.append(
                QJsonObject{{QStringLiteral("pid"), p.pid}, {QStringLiteral("name"), p.name}});
        o[QStringLiteral("holders")] = holders;
        o[QStringLiteral("lockFile")] = OrNull(d.open.lockFile);
        if (d.access.known) {
            o[QStringLiteral("access")] = QJsonObject{
                {QStringLiteral("owner"), d.access.owner},
                {QStringLiteral("group"), d.access.group},
                {QStringLiteral("mode"),
                 QStringLiteral("%1").arg(d.access.mode, 4, 8, QLatin1Char('0'))},
                {QStringLiteral("userInGroup"), d.access.userListedInGroup},
                {QStringLiteral("processHasGroup"), d.access.processHasGroup},
            };
        } else {
            o[QStringLiteral("access")] = QJsonValue(QJsonValue::Null);
        }
        ports.append(o);
    }
    QJsonArray leftOut;
    for (const LeftOutPort& port : report.leftOut) {
        QJsonObject o;
        o[QStringLiteral("device")] = port.device;
        o[QStringLiteral("reason")] = port.reason == LeftOutReason::Console
                                          ? QStringLiteral("console")
                                          : QStringLiteral("login");
        o[QStringLiteral("pid")] =
            port.pid > 0 ? QJsonValue(port.pid) : QJsonValue(QJsonValue::Null);
        o[QStringLiteral("program")] = port.pid > 0 ? OrNull(port.program) : QJsonValue();
        o[QStringLiteral("stateText")] = LeftOutText(port);
        o[QStringLiteral("advice")] = LeftOutAdvice(port);
        leftOut.append(o);
    }
    QJsonArray adapters;
    for (const AdapterDiagnosis& d : report.adapters) {
        const UsbSerialAdapter& a = d.adapter;
        QJsonObject o;
        o[QStringLiteral("usbPath")] = a.busPath;
        o[QStringLiteral("vendorId")] = a.vendorId;
        o[QStringLiteral("productId")] = a.productId;
        o[QStringLiteral("chip")] = a.chip;
        o[QStringLiteral("driver")] = a.driver;
        o[QStringLiteral("manufacturer")] = OrNull(a.manufacturer);
        o[QStringLiteral("product")] = OrNull(a.product);
        o[QStringLiteral("serial")] = OrNull(a.serial);
        QJsonArray interfaces;
        for (const UsbSerialInterface& i : a.interfaces)
            interfaces.append(QJsonObject{{QStringLiteral("name"), i.name},
                                          {QStringLiteral("driver"), i.driver}});
        o[QStringLiteral("interfaces")] = interfaces;
        o[QStringLiteral("state")] = AdapterProblemName(d.problem);
        o[QStringLiteral("stateText")] = AdapterStateText(d);
        o[QStringLiteral("advice")] = AdapterAdvice(d);
        o[QStringLiteral("pid")] =
            d.brltty.pid > 0 ? QJsonValue(d.brltty.pid) : QJsonValue(QJsonValue::Null);
        o[QStringLiteral("tty")] = OrNull(d.tty);
        adapters.append(o);
    }
    QJsonArray ignored;
    for (const IgnoredEntry& e : report.folder.ignored)
        ignored.append(QJsonObject{{QStringLiteral("name"), e.name},
                                   {QStringLiteral("reason"), IgnoredReasonName(e.reason)},
                                   {QStringLiteral("text"), IgnoredText(e)}});
    QJsonObject top;
    top[QStringLiteral("source")] =
        report.fromPortsFolder ? QStringLiteral("ports-folder") : QStringLiteral("automatic");
    top[QStringLiteral("portsFolder")] = report.portsFolder;
    top[QStringLiteral("portsFolderEmpty")] = report.folder.exists && report.folder.comLinks == 0;
    top[QStringLiteral("ignored")] = ignored;
    top[QStringLiteral("probed")] = report.probed;
    top[QStringLiteral("user")] = report.user;
    top[QStringLiteral("userGroups")] = QJsonArray::fromStringList(report.userGroups);
    top[QStringLiteral("ports")] = ports;
    top[QStringLiteral("leftOut")] = leftOut;
    top[QStringLiteral("adapters")] = adapters;
    LanguageNo = language;
    return QJsonDocument(top).toJson(QJsonDocument::Compact) + '\n';
}

bool FailedPortList::wants(const ComPort& port, PortError error) const
{
    if (error == PortError::None || error == PortError::NoLink || error == PortError::NoDevice)
        return false;
    for (const PortDiagnosis& known : failed)
        if (known.port.commNo == port.commNo && known.port.device == port.device) return false;
    return true;
}

void FailedPortList::note(const ComPort& port, const PortOpenResult& open)
{
    if (wants(port, open.error)) failed << DiagnoseFailure(port, open);
}

void FailedPortList::note(const PortDiagnosis& diagnosis)
{
    if (wants(diagnosis.port, diagnosis.open.error)) failed << diagnosis;
}

QString FailedPortsText(const QList<PortDiagnosis>& failed, const QList<AdapterDiagnosis>& adapters)
{
    QStringList lines;
    if (!failed.isEmpty()) lines << MessageRow(RowPortsNotOpened);
    for (const PortDiagnosis& d : failed) {
        QString line = QStringLiteral("%1 %2: %3").arg(ComName(d), DeviceColumn(d), StateText(d));
        const QString advice = AdviceText(d);
        if (!advice.isEmpty()) line += QStringLiteral(" - ") + advice;
        lines << line;
    }
    if (!adapters.isEmpty()) lines << MessageRow(RowAdaptersTitle);
    for (const AdapterDiagnosis& d : adapters)
        lines << QStringLiteral("USB %1 %2: %3 - %4")
                     .arg(d.adapter.busPath, AdapterWhat(d.adapter), AdapterStateText(d),
                          AdapterAdvice(d));
    return lines.join(QLatin1Char('\n'));
}
