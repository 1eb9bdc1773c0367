// The port report's texts: each port's state and advice, the devices the
// automatic map leaves out, the adapters without a port, the ports folder's
// notes and the message panel's tooltip after a scan.
#include "PortTexts.h"

#include "NetPortTexts.h"

#include "MessageTable.h"
#include "UsbChips.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstring>

namespace
{

// The ports folder's link for advice: its path when there is one.
QString LinkName(const PortDiagnosis& d)
{
    return d.port.link.isEmpty() ? ComName(d) : d.port.link;
}

// A udev rule that tells ModemManager to leave the device alone, as one
// command that installs it.
QString ModemManagerRule(const DeviceInfo& info)
{
    // USB ids are matched through ATTRS, which also looks at parent devices, since the ids belong
    // to the USB device above the tty. Ids 0403 and 6001 give ATTRS{idVendor}=="0403",
    // ATTRS{idProduct}=="6001", which covers every adapter with these ids. Without a vendor id
    // only the kernel's device name is left to match.
    const QString match = info.vendorId.isEmpty()
                              ? QStringLiteral("KERNEL==\"%1\"").arg(info.name)
                              : QStringLiteral("ATTRS{idVendor}==\"%1\", ATTRS{idProduct}==\"%2\"")
                                    .arg(info.vendorId, info.productId);
    // The shell's single quotes keep the double quotes that udev's syntax needs. The file is
    // written by tee under sudo, because a plain redirection would be opened with the user's own
    // rights.
    return QStringLiteral("echo '%1, ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
                          "/etc/udev/rules.d/99-nxr300-modemmanager.rules")
        .arg(match);
}

// "text (the system's reason)": the reason as the system words it.
QString WithOsReason(const QString& text, int osError)
{
    // An osError of 0 means there is no system reason, and the text stays as it is. strerror
    // answers in the encoding of the C locale, hence fromLocal8Bit.
    return osError
               ? QStringLiteral("%1 (%2)").arg(text, QString::fromLocal8Bit(std::strerror(osError)))
               : text;
}

// Whose driver an adapter needs: the chip's maker, or the chip where the
// maker is not known.
QString ChipMakerOrChip(const UsbSerialAdapter& a)
{
    const QString maker = UsbChipMaker(a.vendorId);
    return maker.isEmpty() ? a.chip : maker;
}

bool HeldByModemManager(const PortDiagnosis& d)
{
    // Looks at all holders, not just the first: a lock file's owner may stand ahead of
    // ModemManager in the list, and the udev rule is still the advice that helps.
    for (const ProcessRef& p : d.holders)
        if (p.name == QLatin1String("ModemManager")) return true;
    return false;
}

} // namespace

QString ComName(const PortDiagnosis& d)
{
    return QStringLiteral("COM%1").arg(d.port.commNo);
}

QString DeviceColumn(const PortDiagnosis& d)
{
    return d.port.device.isEmpty() ? QStringLiteral("-") : d.port.device;
}

QString IgnoredText(const IgnoredEntry& e, Language language)
{
    // No default label, so a compiler that checks switches over enums can point here when a reason
    // is added. The empty text after the switch is for a value outside the enum.
    switch (e.reason) {
    case IgnoredReason::NotComName:
        return MessageRow(RowIgnoredNotComName, language).arg(e.name);
    case IgnoredReason::OutOfRange:
        return MessageRow(RowIgnoredOutOfRange, language).arg(e.name);
    case IgnoredReason::NotLink:
        return MessageRow(RowIgnoredNotLink, language).arg(e.name);
    }
    return QString();
}

QString AdapterPlace(const UsbSerialAdapter& a)
{
    // Windows' instance ID names its bus itself: "USB\VID_...", "FTDIBUS\...".
    if (a.busPath.contains(QLatin1Char('\\'))) return a.busPath;
    return QStringLiteral("USB ") + a.busPath;
}

QString AdapterWhat(const UsbSerialAdapter& a, Language language)
{
    // The pattern "." keeps only strings with at least one character, so a missing manufacturer
    // leaves no stray blank before the product: an empty string and "USB UART" join to "USB UART".
    QStringList parts{a.chip, a.vendorId + QLatin1Char(':') + a.productId};
    const QString strings = QStringList{a.manufacturer, a.product}
                                .filter(QRegularExpression(QStringLiteral(".")))
                                .join(QLatin1Char(' '));
    if (!strings.isEmpty()) parts << strings;
    if (!a.serial.isEmpty())
        parts << MessageRow(RowSerialNumber, language) + QLatin1Char(' ') + a.serial;
    return parts.join(QStringLiteral(", "));
}

// Support is settled first, because the mode flags are used only for a port that has the mode and
// let it be read. The other cases return their own words, two of them with the system's reason.
QString Rs485ModeWords(const Rs485Reading& reading, Language language)
{
    switch (reading.support) {
    case Rs485Support::NotSupported:
        return MessageRow(RowRs485NoMode, language);
    case Rs485Support::Refused:
        return WithOsReason(MessageRow(RowRs485NotReadable, language), reading.osError);
    case Rs485Support::Failed:
        return WithOsReason(MessageRow(RowRs485NotRead, language), reading.osError);
    case Rs485Support::Supported:
        break;
    }
    if (!reading.mode.enabled) return MessageRow(RowRs485Off, language);
    // RTS on send wins when both RTS flags are set. With neither set, the plain "on" text is used.
    const QString on = reading.mode.rtsOnSend      ? MessageRow(RowRs485RtsOnSend, language)
                       : reading.mode.rtsAfterSend ? MessageRow(RowRs485RtsAfterSend, language)
                                                   : MessageRow(RowRs485On, language);
    // Receiving while sending is not a mode of its own but a phrase put around the one chosen
    // above, so that message row needs a %1 for it.
    return reading.mode.rxDuringTx ? MessageRow(RowRs485RxDuringTx, language).arg(on) : on;
}

QString Rs485FailureWords(const Rs485Change& change, Language language)
{
    // Supported means the change was carried out, and its empty result is how a caller tells
    // success from failure. Failed leaves the switch for the general text at the end, which also
    // catches a value outside the enum.
    switch (change.support) {
    case Rs485Support::Supported:
        return QString();
    case Rs485Support::NotSupported:
        return WithOsReason(MessageRow(RowRs485PortHasNone, language), change.osError);
    case Rs485Support::Refused:
        return WithOsReason(MessageRow(RowRs485ChangeRefused, language), change.osError);
    case Rs485Support::Failed:
        break;
    }
    return WithOsReason(MessageRow(RowRs485ChangeFailed, language), change.osError);
}

QString StateText(const PortDiagnosis& d, Language language)
{
    // Free ports and network failures are handed on to NetworkStateText where they concern a
    // server; the rest is worded here. The advice is chosen separately by AdviceText from the same
    // error, so a new PortError needs a case in both.
    switch (d.open.error) {
    case PortError::None:
        if (d.port.state == ComState::Network) return NetworkStateText(d, language);
        // Only a port that has the mode says how it stands: "no RS485 mode"
        // on every pty and USB adapter would be noise in the table (the JSON
        // carries it).
        if (d.rs485 && d.rs485->support == Rs485Support::Supported)
            return MessageRow(RowPortFree, language) +
                   QStringLiteral(" (RS485: %1)").arg(Rs485ModeWords(*d.rs485, language));
        return MessageRow(RowPortFree, language);
    case PortError::NoLink:
        return MessageRow(RowPortNoLink, language);
    case PortError::DanglingLink:
        return MessageRow(RowPortDanglingLink, language);
    case PortError::NoDevice:
        return MessageRow(RowPortNoDevice, language);
    case PortError::NoPermission:
        return MessageRow(RowPortNoPermission, language);
    case PortError::Held:
        // Only the first holder is named. DiagnoseFailure adds the owner of the lock file before
        // the processes it finds on the device, so that owner is the one shown when there is one.
        // A process whose name could not be read shows as "?" with its PID.
        if (d.holders.isEmpty()) return MessageRow(RowPortHeld, language);
        return MessageRow(RowPortHeldBy, language)
            .arg(d.holders.first().name.isEmpty() ? QStringLiteral("?") : d.holders.first().name)
            .arg(d.holders.first().pid);
    case PortError::NotSerial:
        return MessageRow(RowPortNotSerial, language);
    case PortError::IoError:
        // The row carries the text stored when the opening failed, not one made from osError here.
        return MessageRow(RowPortIoError, language).arg(d.open.osText);
    case PortError::BadUrl:
    case PortError::Unresolved:
    case PortError::Refused:
    case PortError::TimedOut:
    case PortError::Unreachable:
    case PortError::NotRfc2217:
        return NetworkStateText(d, language);
    }
    return QString();
}

QString AdviceText(const PortDiagnosis& d, Language language)
{
#ifdef Q_OS_WIN
    // Windows has no device groups, udev or ports folder: its own advice.
    switch (d.open.error) {
    case PortError::NoDevice:
        return MessageRow(RowAdviceWinNoDevice, language);
    case PortError::NoPermission:
        return MessageRow(RowAdviceWinNoPermission, language);
    case PortError::Held:
        return MessageRow(RowAdviceCloseOther, language);
    case PortError::NotSerial:
        return MessageRow(RowAdviceWinNotSerial, language).arg(ComName(d));
    default:
        break;
    }
#endif
    // On Windows this switch still serves what the one above lets through, such as a free port
    // with its RS485 mode off or a network port's errors.
    switch (d.open.error) {
    case PortError::None:
        // A board UART that has the mode with it off: its transceiver sends
        // nothing unless something drives the driver-enable.
        if (d.rs485 && d.rs485->support == Rs485Support::Supported && !d.rs485->mode.enabled)
            return MessageRow(RowAdviceRs485Off, language).arg(ComName(d));
        // A port that could be opened may still have something to tell. Only one advice is given,
        // so the RS485 one above takes precedence over this one.
        if (d.open.staleExclusive)
            return MessageRow(RowStaleExclusiveUsed, language).arg(d.open.device);
        return QString();
    case PortError::NoPermission: {
        // Tested before the device's rights: with a stale lock PID the advice names the lock file
        // and that PID, and no group is suggested.
        if (d.open.staleLockPid > 0)
            return MessageRow(RowAdviceStaleLockFile, language)
                .arg(d.open.lockFile)
                .arg(d.open.staleLockPid);
        const DeviceAccess& a = d.access;
        // Without known owner, group and mode any advice would be a guess, so there is none.
        if (!a.known) return QString();
        // Joining a group helps only where the group's rights allow use of the device. The root
        // group is left out on purpose: such a device gets the owner-only advice below instead of
        // a command that adds the user to root.
        if (a.groupMayUse && a.group != QLatin1String("root")) {
            // A process keeps the groups it got at login. After usermod -aG dialout the user is
            // listed in the group while the running session still lacks it, so logging in again is
            // what is missing, not another usermod.
            if (a.userListedInGroup && !a.processHasGroup)
                return MessageRow(RowAdviceLoginAgain, language).arg(a.group);
            return MessageRow(RowAdviceJoinGroup, language)
                .arg(a.group, QStringLiteral("sudo usermod -aG %1 $USER").arg(a.group));
        }
        // The mode is printed in octal, padded with zeros to four digits, as chmod takes it: 384
        // becomes "0600".
        return MessageRow(RowAdviceOwnerOnly, language)
            .arg(a.owner, QStringLiteral("%1").arg(a.mode, 4, 8, QLatin1Char('0')));
    }
    case PortError::Held:
        // Comes before the general advice to close the holder: ModemManager is a system service
        // that probes modem-like ports by itself, so the advice is a rule that keeps it off this
        // device.
        if (HeldByModemManager(d))
            return MessageRow(RowAdviceModemManager, language).arg(ModemManagerRule(d.info));
        if (!d.holders.isEmpty())
            return MessageRow(RowAdviceCloseHolder, language)
                .arg(d.holders.first().name.isEmpty() ? QStringLiteral("?")
                                                      : d.holders.first().name)
                .arg(d.holders.first().pid);
        // The kernel keeps everyone but root out of a terminal with the
        // exclusive mode set, also once its setter has ended; on a
        // pseudo-terminal that outlives the setter, nobody may be left.
        if (d.info.pseudoTerminal && d.open.osError == EBUSY) {
            // DiagnoseFailure looks for providers only when it found no holder and the error was
            // EBUSY, the same conditions that lead here. An empty list therefore means that no
            // program was found with the master open.
            if (d.providers.isEmpty()) return MessageRow(RowAdviceStaleExclusive, language);
            const ProcessRef& p = d.providers.first();
            return MessageRow(RowAdviceStaleExclusiveBy, language)
                .arg(p.name.isEmpty() ? QStringLiteral("?") : p.name)
                .arg(p.pid);
        }
        // Held, but nothing shows by whom, so the advice can only speak of some other program.
        return MessageRow(RowAdviceCloseOther, language);
    case PortError::DanglingLink:
        return MessageRow(RowAdviceDangling, language).arg(LinkName(d));
    case PortError::NotSerial:
        return MessageRow(RowAdviceNotSerial, language).arg(LinkName(d));
    case PortError::BadUrl:
    case PortError::Unresolved:
    case PortError::Refused:
    case PortError::TimedOut:
    case PortError::Unreachable:
    case PortError::NotRfc2217:
        // The server's errors need their own advice, since neither device groups nor links have a
        // part in them.
        return NetworkAdviceText(d, language);
    case PortError::NoLink:
    case PortError::NoDevice:
    case PortError::IoError:
        break;
    }
    // An empty text means there is nothing to advise. PortsTable then prints no line under the
    // row, and FailedPortsText leaves out the dash.
    return QString();
}

QString LeftOutText(const LeftOutPort& port, Language language)
{
    // Program and PID are used only for a port with a login on it; for the console they play no
    // part in the text.
    if (port.reason == LeftOutReason::Console) return MessageRow(RowPortConsole, language);
    return MessageRow(RowPortLoginOn, language)
        .arg(port.program.isEmpty() ? QStringLiteral("?") : port.program)
        .arg(port.pid);
}

QString LeftOutAdvice(const LeftOutPort& port, Language language)
{
    // COMn stays literal for the user to replace with a number. mkdir -p succeeds also when the
    // folder is already there. Both places of %1 get the folder's path, so the link lands in the
    // folder the command has just made. Once that folder exists, its links take the place of the
    // automatic map.
    return MessageRow(RowAdviceUseAnyway, language)
        .arg(QStringLiteral("mkdir -p %1; ln -s %2 %1/COMn").arg(PortsFolder(), port.device));
}

QString AdapterProblemName(AdapterProblem problem)
{
    // Scripts compare these names, so they must not change with the wording of the messages. Two
    // problems share "no-driver", so a name does not always lead back to a single enumerator.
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
    // No driver, as on Linux: a script asks the same question on both.
    case AdapterProblem::DriverMissing:
        return QStringLiteral("no-driver");
    case AdapterProblem::DriverNotStarted:
        return QStringLiteral("driver-not-started");
    case AdapterProblem::Disabled:
        return QStringLiteral("disabled");
    case AdapterProblem::Stopped:
        return QStringLiteral("stopped");
    case AdapterProblem::DeviceProblem:
        return QStringLiteral("device-problem");
    }
    return QString();
}

QString AdapterStateText(const AdapterDiagnosis& d, Language language)
{
    switch (d.problem) {
    case AdapterProblem::ClaimedByBrltty:
        return MessageRow(RowAdapterBrltty, language).arg(d.brltty.pid);
    case AdapterProblem::ClaimedUsbfs:
        return MessageRow(RowAdapterUsbfs, language);
    // Both look the same from outside, an adapter without a bound driver. They part only in
    // AdapterAdvice: load the module, or accept that the loaded one does not know this chip.
    case AdapterProblem::NoDriver:
    case AdapterProblem::KernelTooOld:
        return MessageRow(RowAdapterNoDriver, language);
    case AdapterProblem::NotInPortsFolder:
        return MessageRow(RowAdapterNotInFolder, language).arg(d.tty);
    case AdapterProblem::DriverMissing:
        return MessageRow(RowAdapterWinNoDriver, language);
    case AdapterProblem::DriverNotStarted:
        return MessageRow(RowAdapterWinNotStarted, language);
    case AdapterProblem::Disabled:
        return MessageRow(RowAdapterWinDisabled, language);
    case AdapterProblem::Stopped:
        return MessageRow(RowAdapterWinStopped, language);
    case AdapterProblem::DeviceProblem:
        // The raw code is shown because AdapterProblemOfCode folds every code it does not know
        // into this one problem.
        return MessageRow(RowAdapterWinProblem, language).arg(d.adapter.problemCode);
    }
    return QString();
}

QString AdapterAdvice(const AdapterDiagnosis& d, Language language)
{
    const UsbSerialAdapter& a = d.adapter;
    switch (d.problem) {
    case AdapterProblem::ClaimedByBrltty: {
        // brltty's rules name USB devices by PRODUCT, hex without leading zeros.
        const auto bare = [](const QString& hex) {
            // Reading the text as hex and printing it again drops the zeros: "0403" becomes 1027
            // and then "403", while "10c4" stays "10c4". Without this the sed pattern below would
            // not match the rule's line.
            return QString::number(hex.toUInt(nullptr, 16), 16);
        };
        // For 0403:6001 sed looks for 403/6001/ and puts a # before the lines that hold it; the
        // slashes are escaped because they also delimit the sed address. The edited copy goes to
        // /etc under the same file name, where udev prefers it to the one in /usr/lib, so the
        // packaged file stays untouched.
        const QString keep =
            QStringLiteral("sed '/%1\\/%2\\//s/^/#/' /usr/lib/udev/rules.d/85-brltty.rules | sudo "
                           "tee /etc/udev/rules.d/85-brltty.rules")
                .arg(bare(a.vendorId), bare(a.productId));
        // Two ways are offered: masking the service for good, or the command that only takes this
        // adapter's ids out of its rules.
        return MessageRow(RowAdviceBrltty, language)
            .arg(QStringLiteral("sudo systemctl mask brltty-udev.service brltty.path"), keep);
    }
    case AdapterProblem::ClaimedUsbfs:
        return MessageRow(RowAdviceUsbfs, language);
    case AdapterProblem::NoDriver:
        return MessageRow(RowAdviceModprobe, language)
            .arg(QStringLiteral("sudo modprobe ") + a.driver);
    case AdapterProblem::KernelTooOld:
        return MessageRow(RowAdviceKernelOld, language).arg(a.driver);
    case AdapterProblem::NotInPortsFolder: {
        const DeviceInfo info = DescribeDevice(d.tty);
        // The by-id name is preferred because it follows the adapter, while a ttyUSB number can
        // change when it is plugged in again. The tty itself serves when there is no such name.
        const QString target = info.byId.isEmpty() ? d.tty : info.byId;
        // DiagnoseAdapters chose comName: the first dangling link, or one past the highest number,
        // so COM1 to COM3 lead to COM4. For a dangling link -f replaces the old one, and -n keeps
        // ln from following a link that points to a directory.
        return MessageRow(RowAdviceLinkPort, language)
            .arg(d.comName,
                 QStringLiteral("ln -sfn %1 %2/%3").arg(target, PortsFolder(), d.comName));
    }
    case AdapterProblem::DriverMissing:
        return MessageRow(RowAdviceWinInstallDriver, language).arg(ChipMakerOrChip(a));
    case AdapterProblem::DriverNotStarted:
        return MessageRow(RowAdviceWinChipRefused, language).arg(a.chip, ChipMakerOrChip(a));
    case AdapterProblem::Disabled:
        return MessageRow(RowAdviceWinEnable, language);
    case AdapterProblem::Stopped:
        return MessageRow(RowAdviceWinReplug, language);
    case AdapterProblem::DeviceProblem:
        return MessageRow(RowAdviceWinDeviceStatus, language);
    }
    return QString();
}

QString WhatText(const DeviceInfo& info, Language language)
{
    // A pseudo-terminal has no USB hardware to describe, so this one phrase stands for it.
    if (info.pseudoTerminal) return MessageRow(RowPseudoTerminal, language);
    // Parts that are unknown are left out rather than shown blank, for example "ftdi_sio,
    // 0403:6001" for an adapter without strings. With nothing known the result is empty, which
    // PortsTable turns into "-".
    QStringList parts;
    if (!info.driver.isEmpty()) parts << info.driver;
    // The vendor id decides for the pair: a product id alone is not shown.
    if (!info.vendorId.isEmpty()) parts << info.vendorId + QLatin1Char(':') + info.productId;
    const QString strings = QStringList{info.manufacturer, info.product}
                                .filter(QRegularExpression(QStringLiteral(".")))
                                .join(QLatin1Char(' '));
    if (!strings.isEmpty()) parts << strings;
    if (!info.serial.isEmpty())
        parts << MessageRow(RowSerialNumber, language) + QLatin1Char(' ') + info.serial;
    if (!info.byId.isEmpty()) parts << info.byId;
    return parts.join(QStringLiteral(", "));
}

QStringList PortsFolderNotes(const PortsFolderState& folder, const QString& path, Language language)
{
    QStringList notes;
    if (!folder.exists) return notes;
    // This does not end the notes: a folder that holds only a plain file has no COM link and one
    // ignored entry, and gets this note as well as the list below.
    if (folder.comLinks == 0) notes << MessageRow(RowPortsFolderEmpty, language).arg(path);
    if (folder.ignored.isEmpty()) return notes;
    notes << MessageRow(RowPortsIgnored, language);
    for (const IgnoredEntry& e : folder.ignored)
        notes << QStringLiteral("  ") + IgnoredText(e, language);
    return notes;
}

QString PortStateName(PortError error)
{
    // Success is the one value named here, because as a port's state it reads "free"; failures
    // keep the names PortErrorName gives them.
    return error == PortError::None ? QStringLiteral("free") : PortErrorName(error);
}

QString FailedPortsText(const QList<PortDiagnosis>& failed, const QList<AdapterDiagnosis>& adapters,
                        Language language)
{
    // Each heading is added only when its list has entries, so two empty lists join to an empty
    // text and the tooltip has nothing to show.
    QStringList lines;
    if (!failed.isEmpty()) lines << MessageRow(RowPortsNotOpened, language);
    for (const PortDiagnosis& d : failed) {
        // The three texts go into one arg() call, which fills all places at once. With chained
        // calls a "%" followed by a digit inside a device name or message could be taken for a
        // place to fill.
        QString line =
            QStringLiteral("%1 %2: %3").arg(ComName(d), DeviceColumn(d), StateText(d, language));
        const QString advice = AdviceText(d, language);
        if (!advice.isEmpty()) line += QStringLiteral(" - ") + advice;
        lines << line;
    }
    if (!adapters.isEmpty()) lines << MessageRow(RowAdaptersTitle, language);
    for (const AdapterDiagnosis& d : adapters)
        lines << QStringLiteral("%1 %2: %3 - %4")
                     .arg(AdapterPlace(d.adapter), AdapterWhat(d.adapter, language),
                          AdapterStateText(d, language), AdapterAdvice(d, language));
    return lines.join(QLatin1Char('\n'));
}

QStringList BeyondSearchLines(const QList<ComPort>& beyond, Language language)
{
    // Besides giving no lines for an empty list, this return is what allows constFirst() below,
    // which needs at least one element.
    if (beyond.isEmpty()) return {};
    QStringList names;
    for (const ComPort& port : beyond)
        names << QStringLiteral("COM%1").arg(port.commNo);
    // One port stands as the example for all. With COM17 and COM20 beyond the search, the first
    // line names both and the second shows "nxr300 --port COM17 scan".
    const QString scan =
        QStringLiteral("nxr300 --port COM%1 scan").arg(beyond.constFirst().commNo);
#ifdef Q_OS_WIN
    const MessageRowId advice = RowAdviceBeyondSearchWin;
#else
    const MessageRowId advice = RowAdviceBeyondSearch;
#endif
    return {MessageRow(RowBeyondSearch, language).arg(names.join(QStringLiteral(", "))),
            MessageRow(advice, language).arg(scan)};
}
