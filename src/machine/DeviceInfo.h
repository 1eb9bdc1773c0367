// What a serial device is and who may use it, as the system tells it: for the
// port diagnosis. Read through the SystemRoots seam.
#pragma once

#include <QList>
#include <QStringList>
#include <QString>

struct DeviceInfo {
    QString name;     // the kernel's name: ttyUSB0
    QString driver;   // ftdi_sio, ch341, cp210x, pl2303, cdc_acm, serial8250, ...
    QString vendorId; // USB vendor and product, four hex digits each
    QString productId;
    QString manufacturer; // the USB strings, where the device has them
    QString product;
    QString serial;
    QString usbPath; // the USB bus path ("1-2.3"), empty for other devices
    QString byId;    // its stable name under /dev/serial/by-id/, when one exists
    bool pseudoTerminal = false;
};

// The facts sysfs and /dev hold for device (a /dev path, links followed).
DeviceInfo DescribeDevice(const QString& device);

// Who may open a device, and what the user of this process has of it.
struct DeviceAccess {
    bool known = false; // false when the device cannot even be looked at
    QString owner;
    QString group;
    unsigned mode = 0;              // the permission bits
    bool groupMayUse = false;       // the group may read and write it
    QString user;                   // this process's user
    bool userListedInGroup = false; // <etc>/group (or the user's primary group) has the user
    bool processHasGroup = false;   // this process runs with that group
};
DeviceAccess AccessOf(const QString& device);
// The names of the groups this process runs with, its own group first.
QStringList ProcessGroupNames();

struct ProcessRef {
    qint64 pid = 0;
    QString name; // the program's name from /proc; empty when it cannot be read
};

// The system's words for a port refused because another process has it
// open (the opening and the listing say the same).
inline QString OpenInProcessText(const ProcessRef& holder)
{
    return QStringLiteral("open in PID %1").arg(holder.pid);
}

// The program name of a process, from <proc>/<pid>/comm.
QString ProcessName(qint64 pid);
// The processes other than this one that have device open (found through
// <proc>/*/fd); what this process may not look at is skipped.
QList<ProcessRef> ProcessesHolding(const QString& device);
// The programs that hold the port: the processes of ProcessesHolding less
// the port's own far end. The far end of a pseudo-terminal is the process
// that has its master open (socat, a serial server's client, QEMU's
// -serial pty); such a provider often keeps a slave descriptor open too, so
// that the master never sees a hang-up, and that descriptor holds nothing.
QList<ProcessRef> PortHolders(const QString& device);
// The processes that have the master of the pseudo-terminal device open, as
// far as this process may look (the tty-index of their /dev/ptmx descriptors
// in <proc>/PID/fdinfo); none for any other device.
QList<ProcessRef> PtyProviders(const QString& device);
// The processes that hold an flock() on device, from <proc>/locks (which
// every user may read).
QList<ProcessRef> FlockHolders(const QString& device);
// Whether the character device numbered rdev belongs to a tty driver, from
// <proc>/tty/drivers; true when that cannot be read (nothing is claimed).
bool IsTerminalDevice(quint64 rdev);
// The processes whose program name is name.
QList<ProcessRef> ProcessesNamed(const QString& name);
