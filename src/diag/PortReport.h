// The port diagnosis: for each COM number, the device, what it is, whether it
// can be opened and, when not, why and what the user can do.
//
// Texts (states and advice) come from the message table in the language the
// caller gives; the JSON is always English and carries stable names for scripts.
#pragma once

#include "Comm.h"
#include "DeviceInfo.h"
#include "Language.h"
#include "PortMap.h"
#include "UsbAdapters.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct PortDiagnosis {
    ComPort port;
    PortOpenResult open; // error None: the port could be opened
    DeviceInfo info;
    QList<ProcessRef> holders; // for a held port: who, where the system shows it
    // For a pseudo-terminal held with no holder in sight: the programs that
    // provide it (have its master open), which keep a stale exclusive mode alive.
    QList<ProcessRef> providers;
    DeviceAccess access;       // for a port with a device: owner, group, the user's groups
    bool opened = false;       // the device was opened (and closed) to find this out
    // The kernel's RS485 mode, read while the device was open; none when it
    // was not opened.
    std::optional<Rs485Reading> rs485;
};

// What the system tells of COMn's device without opening it: nothing is
// opened, so no DTR rises and no board resets. A port that some other process
// has open (as /proc shows it; all of them to root) reads as held.
PortDiagnosis InspectPort(const ComPort& port);
// Tries to open COMn's device (and closes it again at once) and finds out why
// it could not be opened. Nothing is written to the device and its line
// settings stay as they are.
PortDiagnosis DiagnosePort(const ComPort& port);
// Completes what an opening that failed already found (a port's LastOpenResult()).
PortDiagnosis DiagnoseFailure(const ComPort& port, const PortOpenResult& open);

// Why a USB serial adapter on the bus has no port in the COM map.
enum class AdapterProblem {
    ClaimedByBrltty,  // the braille service took its interface (usbfs, or unbound while it runs)
    ClaimedUsbfs,     // another program claimed it through usbfs
    NoDriver,         // no driver bound and the driver not loaded
    KernelTooOld,     // the driver is loaded but does not bind this chip
    NotInPortsFolder, // it has a tty, but no COM link of the ports folder names it
    // Windows: the configuration manager's problem code for the device.
    DriverMissing,    // 28: no driver installed
    DriverNotStarted, // 10: the driver does not start the chip (Prolific's, for older PL2303s)
    Disabled,         // 22: disabled in Device Manager
    Stopped,          // 43: Windows stopped it after it reported problems
    DeviceProblem,    // any other code
};
struct AdapterDiagnosis {
    UsbSerialAdapter adapter;
    AdapterProblem problem = AdapterProblem::NoDriver;
    ProcessRef brltty; // ClaimedByBrltty: the brltty process
    QString tty;       // NotInPortsFolder: its tty
    QString comName;   // NotInPortsFolder: the COM link to point at it
};
// The adapters on the USB bus that have no port in the map, and why; on
// Windows those the configuration manager has a problem with.
QList<AdapterDiagnosis> DiagnoseAdapters(const QList<ComPort>& map, bool fromPortsFolder);
// Which problem a configuration manager's problem code is (Windows).
AdapterProblem AdapterProblemOfCode(unsigned long problemCode);
QString AdapterStateText(const AdapterDiagnosis& d, Language language);
QString AdapterAdvice(const AdapterDiagnosis& d, Language language);
QString AdapterProblemName(AdapterProblem problem);

struct PortsReport {
    bool fromPortsFolder = false;
    QString portsFolder;
    PortsFolderState folder; // its COM links and the entries ignored
    bool probed = false;     // each port that looked free was opened to make sure
    QString user;            // this process's user and groups
    QStringList userGroups;
    QList<PortDiagnosis> ports;
    QList<LeftOutPort> leftOut;       // serial devices the automatic map leaves out
    QList<AdapterDiagnosis> adapters; // USB serial adapters without a port
};
// Told on the caller's thread while the servers of network ports are asked,
// about every tenth of a second and once more when all are done: how many
// have answered or failed, of how many.
using NetworkCheckProgress = std::function<void(int checked, int total)>;
// The whole COM map of this moment, no port opened; with probe, each port
// that looks free is opened and closed again to make sure. The servers of
// the network ports are asked all at once, beside the serial ports, so that
// however many do not answer, the list waits one time-out at most.
PortsReport DiagnoseAllPorts(bool probe = false, const NetworkCheckProgress& progress = {});

// The state in words: "free", "no permission", "held by minicom (PID 4711)".
QString StateText(const PortDiagnosis& d, Language language);
// What to do, or an empty text when there is nothing to do.
QString AdviceText(const PortDiagnosis& d, Language language);
// The kernel's RS485 mode in words of the language: "off", "on, RTS on send",
// "no RS485 mode"; in English the words of the trace and the JSON.
QString Rs485ModeWords(const Rs485Reading& reading, Language language);
// Why a request for the mode could not be carried out, in words of the
// language; empty when it was.
QString Rs485FailureWords(const Rs485Change& change, Language language);
// Why the automatic map leaves a device out, and how to use it anyway.
QString LeftOutText(const LeftOutPort& port, Language language);
QString LeftOutAdvice(const LeftOutPort& port, Language language);

// What the device is: driver, USB ids and strings, its stable name.
QString WhatText(const DeviceInfo& info, Language language);

// A table with one line per port: COM, device, what it is, state, advice;
// then the notes on the ports folder and on what was (not) opened. For a
// terminal so many columns wide (0: not a terminal), a table whose lines
// would not fit puts each advice on its own indented line under its row,
// uncut, so that no advice wraps into the next row.
QString PortsTable(const PortsReport& report, Language language, int columns = 0);
// The same as one JSON object on one line for scripts, always in English.
QByteArray PortsJson(const PortsReport& report);
// The port list as nxr300 ports and nxr300-config --ports print it, made in
// this one place so that the two cannot drift: every port diagnosed
// (DiagnoseAllPorts, progress told meanwhile), then as JSON (json) or as the
// table in language for so many columns. Each program writes it out through
// its own output and tells the progress its own way.
struct PortsListing {
    bool json = false;
    QByteArray jsonText; // json: PortsJson's document
    QString table;       // otherwise: PortsTable's
};
PortsListing ListPorts(bool probe, bool json, Language language, int columns,
                       const NetworkCheckProgress& progress);
// The state as a stable name for scripts: "free", "held", "no-permission", ...
QString PortStateName(PortError error);

// The lines that tell about the ports folder: that it holds no COM link (and
// that removing it brings the automatic map back), and the entries ignored
// and why; none without a folder or with nothing to say.
QStringList PortsFolderNotes(const PortsFolderState& folder, const QString& path,
                             Language language);

// The ports a search met that exist but could not be opened (held, forbidden,
// not a serial device, a link to a missing device), each once, in the order
// met: what a search that found nothing tells about. A COM number with no
// device behind it is no trouble in a search: most are.
class FailedPortList
{
  public:
    // After an opening of port that failed with open; the port is diagnosed
    // only when it belongs in the list and is not in it yet.
    void note(const ComPort& port, const PortOpenResult& open);
    // The same for a failure already diagnosed.
    void note(const PortDiagnosis& diagnosis);
    const QList<PortDiagnosis>& ports() const { return failed; }

  private:
    bool wants(const ComPort& port, PortError error) const;
    QList<PortDiagnosis> failed;
};

// The ports of the map that the search of COM1 to COM16 never reaches
// (Windows numbers every adapter it has met; the automatic map counts on
// past 16 where more devices are present).
QList<ComPort> PortsBeyondSearch(const QList<ComPort>& map);
// The lines that name them and how to reach them: renumbering (Windows) or a
// scan of that port, which the window then finds at the stored port. None
// when there are none.
QStringList BeyondSearchLines(const QList<ComPort>& beyond, Language language);

// The text of the message panel's tooltip after a scan: one line per port
// that exists but could not be opened, with its reason and advice, then the
// USB serial adapters without a port; empty when both lists are.
QString FailedPortsText(const QList<PortDiagnosis>& failed, const QList<AdapterDiagnosis>& adapters,
                        Language language);
