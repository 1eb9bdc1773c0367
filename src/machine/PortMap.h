// Which device "COMn" names on this machine.
//
// If the ports folder ($XDG_CONFIG_HOME/VELTA/ports) exists it alone defines
// the ports: COMn in it is a symbolic link to the device, and a number without
// a link is no port. Otherwise COM1, COM2, ... are the serial devices present,
// in families: /dev/ttyUSB*, /dev/ttyACM*, the /dev/ttyS* that have real
// hardware, then the UARTs of small boards (ttyAMA, ttySC, ttymxc, ttyO,
// ttyTHS), each family in number order.
#pragma once

#include "ReaderValues.h"

#include <QList>
#include <QString>

// Where the system's trees are. Tests point them at trees of their own; every
// reading of the device map, the device facts and the processes goes through
// them.
struct SystemRoots {
    QString dev = QStringLiteral("/dev");
    QString sys = QStringLiteral("/sys");
    QString proc = QStringLiteral("/proc");
    QString etc = QStringLiteral("/etc");
};
const SystemRoots& Roots();
// Test seam: SetSystemRoots(SystemRoots{}) puts the real trees back.
void SetSystemRoots(const SystemRoots& roots);

QString PortsFolder();

// The COM numbers a search walks: the window's scan walks COM1 to COM16.
// The ports folder holds COM1 to COM16 only; the automatic map and Windows'
// own list may go beyond HighestCommNo, never below LowestCommNo.
constexpr int LowestCommNo = 1;
constexpr int HighestCommNo = 16;

// Why an entry of the ports folder names no port.
enum class IgnoredReason {
    NotComName, // not COMn as the tool writes it: capitals, no leading zero (com4, COM05, notes)
    OutOfRange, // COMn beyond COM1 to COM16 (COM20, COM0)
    NotLink,    // COMn that is not a symbolic link (a file, a folder)
};
struct IgnoredEntry {
    QString name;
    IgnoredReason reason = IgnoredReason::NotComName;
};
struct PortsFolderState {
    bool exists = false; // the folder exists and so defines the ports
    int comLinks = 0;    // its COMn links (COM1 to COM16), dangling ones included
    QList<IgnoredEntry> ignored;
};
// What the ports folder holds and what of it the tool ignores, and why.
PortsFolderState InspectPortsFolder();

// How a COM number came to name its device, or why it names none.
enum class ComState {
    Device,       // names a device that exists
    NoLink,       // the ports folder has no COMn
    DanglingLink, // COMn links to something that does not exist
    NoDevice,     // no automatic device has this number
    // The ports folder's COMn links to a URL, rfc2217://host:port or
    // socket://host:port: a port behind a serial server. device is the URL.
    Network,
};

struct ComPort {
    int commNo = 0;
    ComState state = ComState::NoDevice;
    QString link;   // the ports folder's COMn; empty for the automatic map
    QString target; // what the link says, as written
    QString device; // the device: the link's target resolved, or /dev/NAME; a network port's URL
};

// What COMn names now.
ComPort ResolveComPort(int commNo);
// What a port names now: COMn's entry of the map; a device path as it is; a
// URL (rfc2217://, socket://) a network port. The one place that tells a
// network port from a device.
ComPort ResolvePort(const reader::ReaderPort& port);

// What a symbolic link says, as written (not made absolute); empty for a
// path that is no symbolic link.
QString LinkText(const QString& path);

// Every COM number this machine has now, in number order: the ports folder's
// COMn links (COM1 to COM16, dangling ones included), or the automatic map
// (on Windows every COMn the system lists, above COM16 too).
QList<ComPort> ComMap();

// The device (or network URL) that "COMn" names, or an empty string when
// there is none.
QString ComDevicePath(int commNo);

// The automatic map: the serial devices present, in COM order. Left out are
// the ttys that are a kernel console and those that a process has as its
// controlling terminal (a getty's login prompt, a shell).
QStringList AutomaticPorts();

enum class LeftOutReason { Console, LoginOnIt };
struct LeftOutPort {
    QString device;
    LeftOutReason reason = LeftOutReason::Console;
    qint64 pid = 0; // LoginOnIt: the process whose terminal it is
    QString program;
};
// The serial devices the automatic map leaves out, and why; none while a
// ports folder defines the ports (what the user linked, the user meant).
QList<LeftOutPort> LeftOutPorts();
