// Finding out what each port is and why it cannot be used: by looking at what
// the system shows (nothing opened), by opening it when asked, and the USB
// serial adapters that have no port.
#include "PortReport.h"

#include "NetPortTexts.h"

#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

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
        for (const ProcessRef& p : PortHolders(device))
            add(p);
        if (d.holders.isEmpty() && open.osError == EBUSY) d.providers = PtyProviders(device);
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
        // The port's own far end (a pseudo-terminal's provider) holds nothing.
        const QList<ProcessRef> holders = PortHolders(d.open.device);
        if (!holders.isEmpty()) {
            d.open.error = PortError::Held;
            d.open.osError = EBUSY;
            d.open.osText = OpenInProcessText(holders.first());
            d.holders = holders;
        }
    }
    return d;
}

PortDiagnosis DiagnosePort(const ComPort& port)
{
    if (port.state == ComState::Network) return ProbeNetworkPort(port);
    PortOpenResult open;
    std::optional<Rs485Reading> rs485;
    if (port.state == ComState::Device) {
        PortDevice device = OpenPortDevice(port.device, &open);
        // Reading the mode changes nothing; while the port is open anyway it
        // tells whether the kernel drives a transceiver on RTS.
        if (device.isOpen()) rs485 = ReadRs485OfDescriptor(device.fd());
    } else {
        open.error = PortErrorOf(port.state);
        open.device = port.device;
    }
    PortDiagnosis d = DiagnoseFailure(port, open);
    d.opened = port.state == ComState::Device;
    d.rs485 = rs485;
    return d;
}

namespace
{

// How often the wait for the servers tells its progress.
constexpr auto NetworkProgressTick = std::chrono::milliseconds(100);

// The servers of network ports, each asked on a thread of its own; every
// question ends within its own time-out, so the wait for all of them is one
// time-out long, however many there are.
class NetworkChecks
{
  public:
    explicit NetworkChecks(const QList<ComPort>& ports) : results(ports.size())
    {
        for (qsizetype i = 0; i < ports.size(); ++i) {
            workers.emplace_back([this, i, port = ports.at(i)]() {
                // Connecting is harmless, unlike opening a serial device,
                // which raises DTR.
                PortDiagnosis d = ProbeNetworkPort(port);
                std::lock_guard<std::mutex> guard(lock);
                results[i] = std::move(d);
                ++finished;
                changed.notify_all();
            });
        }
    }
    ~NetworkChecks() { wait({}); }
    NetworkChecks(const NetworkChecks&) = delete;
    NetworkChecks& operator=(const NetworkChecks&) = delete;

    // Waits for every answer, telling progress meanwhile.
    void wait(const NetworkCheckProgress& progress)
    {
        const int total = int(workers.size());
        std::unique_lock<std::mutex> guard(lock);
        for (;;) {
            const int done = finished;
            if (progress && total > 0) {
                guard.unlock();
                progress(done, total);
                guard.lock();
            }
            if (done == total) break;
            changed.wait_for(guard, NetworkProgressTick, [&] { return finished != done; });
        }
        guard.unlock();
        for (std::thread& t : workers)
            if (t.joinable()) t.join();
    }
    PortDiagnosis take(qsizetype i) { return std::move(results[i]); }

  private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PortDiagnosis> results;
    int finished = 0;
    std::vector<std::thread> workers;
};

} // namespace

PortsReport DiagnoseAllPorts(bool probe, const NetworkCheckProgress& progress)
{
    PortsReport report;
    report.portsFolder = PortsFolder();
    report.folder = InspectPortsFolder();
    report.fromPortsFolder = report.folder.exists;
    report.probed = probe;
    report.user = AccessOf(QStringLiteral("/")).user;
    report.userGroups = ProcessGroupNames();
    const QList<ComPort> comMap = ComMap();
    QList<ComPort> servers;
    for (const ComPort& port : comMap)
        if (port.state == ComState::Network) servers << port;
    // The servers are asked while the serial ports are looked at.
    NetworkChecks checks(servers);
    QList<PortDiagnosis> serial;
    for (const ComPort& port : comMap) {
        if (port.state == ComState::Network) continue;
        PortDiagnosis d = InspectPort(port);
        if (probe && d.open.error == PortError::None) d = DiagnosePort(port);
        serial << d;
    }
    checks.wait(progress);
    qsizetype nextServer = 0;
    qsizetype nextSerial = 0;
    for (const ComPort& port : comMap) {
        if (port.state == ComState::Network)
            report.ports << checks.take(nextServer++);
        else
            report.ports << serial.at(nextSerial++);
    }
    report.leftOut = LeftOutPorts();
    report.adapters = DiagnoseAdapters(comMap, report.fromPortsFolder);
    return report;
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
        // Windows tells the problem itself.
        if (a.problemCode != 0) {
            d.problem = AdapterProblemOfCode(a.problemCode);
            found << d;
            continue;
        }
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

AdapterProblem AdapterProblemOfCode(unsigned long problemCode)
{
    // The configuration manager's CM_PROB_* codes, as Device Manager shows them.
    constexpr unsigned long FailedInstall = 28;
    constexpr unsigned long FailedStart = 10;
    constexpr unsigned long DisabledCode = 22;
    constexpr unsigned long FailedPostStart = 43;
    switch (problemCode) {
    case FailedInstall:
        return AdapterProblem::DriverMissing;
    case FailedStart:
        return AdapterProblem::DriverNotStarted;
    case DisabledCode:
        return AdapterProblem::Disabled;
    case FailedPostStart:
        return AdapterProblem::Stopped;
    default:
        return AdapterProblem::DeviceProblem;
    }
}

QList<ComPort> PortsBeyondSearch(const QList<ComPort>& map)
{
    QList<ComPort> beyond;
    for (const ComPort& port : map)
        if (port.commNo > HighestCommNo &&
            (port.state == ComState::Device || port.state == ComState::Network))
            beyond << port;
    return beyond;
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
