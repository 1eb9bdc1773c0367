// nxr300-sim: one simulated NXR300 reader on a pseudo-terminal, linked as COMn
// into the ports folder. Cards typed on standard input (one hex number a line)
// are held to the reader; "fault ..." and "faults off" there change its
// faults. It runs until SIGINT, SIGTERM or SIGHUP and removes its links on the
// way out.
#include "QemuLineTrace.h"
#include "SimCommandLine.h"
#include "SimFleet.h"
#include "SimPorts.h"
#include "SimReader.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

constexpr int ExitBadUsage = 2;
constexpr int ExitFailed = 1;
constexpr int CardNumberDigits = 8;
constexpr int StdinChunk = 256;
// A line longer than this without an end is dropped: it is no card number.
constexpr int MaxPendingInput = 4096;

std::mutex outputLock;

void PrintLine(const QString& line)
{
    std::lock_guard lock(outputLock);
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int UsageError(const QString& message)
{
    std::fprintf(stderr, "nxr300-sim: %s (see --help)\n", qPrintable(message));
    return ExitBadUsage;
}

// The stop signals are taken through a descriptor; blocked before the reader's
// thread exists, so that it inherits the mask and never takes one itself.
int BlockStopSignals()
{
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

void PrintPorts(const SimReader& reader, const SimOptions& o)
{
    PrintLine(QStringLiteral("COM%1 -> %2: reader ID %3, serial %4, version %5, mode %6, "
                             "line setting %7 (%8 baud)")
                  .arg(o.com)
                  .arg(reader.devicePath(o.com))
                  .arg(o.id, 2, 10, QLatin1Char('0'))
                  .arg(QString::fromLatin1(o.serial), QString::fromLatin1(o.version),
                       QString::fromLatin1(o.mode))
                  .arg(o.line)
                  .arg(SimReader::baudOfLine(o.line)));
    for (int e : std::as_const(o.emptyPorts))
        PrintLine(QStringLiteral("COM%1 -> %2: no reader").arg(e).arg(reader.devicePath(e)));
}

bool IsCardNumber(const QByteArray& text)
{
    return text.size() == CardNumberDigits && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

// A line typed to the single reader: "fault NAME[:ARG][@COMMAND][*TIMES]"
// switches a fault on from the next frame, "faults off" ends every fault in
// force (those of the command line too), anything else is a card number held
// to the reader. A harness that cannot restart the reader (the far end of an
// emulated adapter) changes its behaviour this way mid-run; each change is
// confirmed on standard output once it is in force.
void TakeReaderLine(SimReader& reader, const QByteArray& line)
{
    static const QByteArray faultWord = QByteArrayLiteral("fault ");
    if (line.startsWith(faultWord)) {
        const QString text = QString::fromLatin1(line.mid(faultWord.size()).trimmed());
        SimFault fault;
        QString error;
        if (!SimReader::parseFault(text, &fault, &error)) {
            std::fprintf(stderr, "nxr300-sim: %s\n", qPrintable(error));
            return;
        }
        reader.addFault(fault);
        PrintLine(QStringLiteral("fault %1 in force").arg(text));
        return;
    }
    if (line == "faults off") {
        reader.clearFaults();
        PrintLine(QStringLiteral("no fault in force"));
        return;
    }
    if (IsCardNumber(line)) {
        reader.presentCard(line);
        PrintLine(
            QStringLiteral("card %1 held to the reader").arg(QString::fromLatin1(line.toUpper())));
    } else {
        std::fprintf(stderr,
                     "nxr300-sim: \"%s\" is neither a card number (8 hex digits) nor "
                     "\"fault NAME\" or \"faults off\"\n",
                     line.constData());
    }
}

// A line typed to a queue of readers: "unplug N" (or COMN), or a card number
// for the reader on the first port.
void TakeFleetLine(SimFleet& fleet, const QByteArray& line)
{
    static const QRegularExpression unplug(QStringLiteral("^unplug\\s+(?:COM)?([0-9]{1,3})$"));
    const QRegularExpressionMatch m = unplug.match(QString::fromLatin1(line));
    if (m.hasMatch()) {
        const int com = m.captured(1).toInt();
        if (!fleet.unplugReader(com))
            std::fprintf(stderr, "nxr300-sim: no reader is plugged in on COM%d\n", com);
        return;
    }
    const int first = fleet.ports().constFirst();
    if (IsCardNumber(line) && fleet.presentCard(first, line.toUpper())) {
        PrintLine(QStringLiteral("card %1 held to the reader on COM%2")
                      .arg(QString::fromLatin1(line.toUpper()))
                      .arg(first));
        return;
    }
    std::fprintf(stderr,
                 "nxr300-sim: \"%s\" is neither \"unplug N\" nor a card number for a reader "
                 "plugged in on COM%d\n",
                 line.constData(), first);
}

// Hands each whole line of pending, trimmed and not empty, to take.
void TakeLines(QByteArray& pending, const std::function<void(const QByteArray&)>& take)
{
    qsizetype nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(nl).trimmed();
        pending.remove(0, nl + 1);
        if (!line.isEmpty()) take(line);
    }
    if (pending.size() > MaxPendingInput) pending.clear();
}

// Takes lines from standard input until a stop signal comes.
void ServeUntilStopped(int sigFd, const std::function<void(const QByteArray&)>& take)
{
    QByteArray pending;
    bool stdinOpen = true;
    for (;;) {
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] ssize_t r = ::read(sigFd, &info, sizeof info);
            return;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[StdinChunk];
            const ssize_t n = ::read(0, buf, sizeof buf);
            if (n <= 0) {
                stdinOpen = false; // cards can still come from --card-every
                continue;
            }
            pending.append(buf, static_cast<int>(n));
            TakeLines(pending, take);
        }
    }
}

void PrintFleet(const SimFleet& fleet, const SimFleetOptions& o)
{
    for (int com : fleet.ports())
        PrintLine(
            QStringLiteral("COM%1 -> %2: a queue of readers").arg(com).arg(fleet.devicePath(com)));
    for (int i = 0; i < o.readers.size(); ++i) {
        const SimOptions& r = o.readers[i];
        PrintLine(QStringLiteral("  COM%1 reader %2: serial %3, ID %4, mode %5, line setting %6 "
                                 "(%7 baud)%8")
                      .arg(r.com)
                      .arg(i + 1)
                      .arg(QString::fromLatin1(r.serial))
                      .arg(r.id, 2, 10, QLatin1Char('0'))
                      .arg(QString::fromLatin1(r.mode))
                      .arg(r.line)
                      .arg(SimReader::baudOfLine(r.line))
                      .arg(fleet.presence(i) == SimPresence::Plugged
                               ? QStringLiteral(", plugged in")
                               : QString()));
    }
    for (int e : o.emptyPorts)
        PrintLine(QStringLiteral("COM%1 -> %2: no reader").arg(e).arg(fleet.devicePath(e)));
}

int RunFleet(SimFleetOptions o, int sigFd)
{
    if (o.portsDir.isEmpty()) {
        o.portsDir = SimReader::defaultPortsDir();
        PrintLine(QStringLiteral("ports folder %1 (--ports chooses another)").arg(o.portsDir));
    }
    const QStringList madeFolders = MakeFolders(o.portsDir);
    SimFleet fleet(o);
    fleet.setLogFunction(PrintLine);
    QString error;
    if (!fleet.start(&error)) {
        std::fprintf(stderr, "nxr300-sim: %s\n", qPrintable(error));
        RemoveMadeFolders(madeFolders);
        return ExitFailed;
    }
    PrintFleet(fleet, o);
    ServeUntilStopped(sigFd, [&fleet](const QByteArray& l) { TakeFleetLine(fleet, l); });
    fleet.stop();
    RemoveMadeFolders(madeFolders);
    ::close(sigFd);
    return 0;
}

int RunSimulator(SimRequest request)
{
    const int sigFd = BlockStopSignals();
    if (sigFd < 0) {
        std::perror("nxr300-sim: signalfd");
        return ExitFailed;
    }
    if (request.useFleet) return RunFleet(std::move(request.fleet), sigFd);
    SimOptions& o = request.options;
    // A ports folder, once there, takes the place of the automatic map for
    // every program of the tool: the folders made here go again at the end.
    if (o.portsDir.isEmpty()) {
        o.portsDir = SimReader::defaultPortsDir();
        PrintLine(QStringLiteral("ports folder %1 (--ports chooses another)").arg(o.portsDir));
    }
    const QStringList madeFolders = MakeFolders(o.portsDir);
    SimReader reader(o);
    reader.setLogFunction(PrintLine);
    std::unique_ptr<QemuLineTrace> qemuTrace;
    if (request.useQemuTrace) {
        qemuTrace = std::make_unique<QemuLineTrace>(request.qemuTrace, PrintLine);
        reader.setParitySource([&qemuTrace](const QString&) { return qemuTrace->parity(); });
    }
    QString error;
    if (!reader.start(&error)) {
        std::fprintf(stderr, "nxr300-sim: %s\n", qPrintable(error));
        RemoveMadeFolders(madeFolders);
        return ExitFailed;
    }
    PrintPorts(reader, o);
    ServeUntilStopped(sigFd, [&reader](const QByteArray& l) { TakeReaderLine(reader, l); });
    reader.stop();
    RemoveMadeFolders(madeFolders);
    ::close(sigFd);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nxr300-sim"));

    SimCommandLine commandLine;
    SimRequest request = commandLine.read(QCoreApplication::arguments());
    switch (request.action) {
    case SimRequest::Action::Help:
        std::fputs(qPrintable(request.text), stdout);
        return 0;
    case SimRequest::Action::Error:
        return UsageError(request.text);
    case SimRequest::Action::Run:
        break;
    }
    return RunSimulator(std::move(request));
}
