// Link figures: the time of a successful "A00B" exchange against the 9 ms of
// pauses its five writes take at the least, and when an unanswered exchange
// returns and how much CPU it burns while it waits. Against the simulator
// also echo_exchange_ratio: an exchange with a line that echoes the frame,
// over one without, taken in turns in the same run.
//
// The reader is the simulator library in-process when it runs; otherwise a
// minimal responder on a pty of this program's own.
#include "Comm.h"
#include "CommandSet.h"
#include "DeviceInfo.h"
#include "Exchange.h"
#include "Frame.h"
#include "Median.h"
#include "Platform.h"

#ifdef NXR_HAVE_SIM
#include "SimReader.h"
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int ComNo = 1;
constexpr int LineIndex = 5; // 19200,e,8,1

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// A reader that knows one command: it answers "A00B" with a 16-byte reply as
// soon as the frame's CR is in, while the line runs at 19200 baud (a pty
// carries no parity, so the speed is all that can be matched).
class PtyResponder
{
  public:
    bool start(const QString& portsDir)
    {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
        char name[128] = {};
        if (ptsname_r(master, name, sizeof name) != 0) return false;
        QDir().mkpath(portsDir);
        if (!QFile::link(QString::fromLocal8Bit(name), portsDir + QStringLiteral("/COM1")))
            return false;
        worker = std::thread([this] { run(); });
        return true;
    }
    ~PtyResponder()
    {
        stopping = true;
        if (worker.joinable()) worker.join();
        if (master >= 0) ::close(master);
    }

  private:
    void run()
    {
        const QByteArray reply = BuildReplyFrame("R01 12345678");
        CommandFrameSplitter splitter;
        while (!stopping) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            if (!(p.revents & POLLIN)) {
                ::usleep(1000); // no slave open
                continue;
            }
            char buf[64];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) continue;
            for (const CommandFrameSplitter::Piece& piece : splitter.feed(buf, int(n))) {
                if (!piece.isFrame) continue;
                termios t{};
                ::tcgetattr(master, &t);
                const CommandFrame command = ParseCommandFrame(piece.bytes);
                if (command.valid && command.text == CmdReaderInfo && cfgetospeed(&t) == B19200)
                    (void)!::write(master, reply.constData(), static_cast<size_t>(reply.size()));
            }
        }
    }

    int master = -1;
    std::thread worker;
    std::atomic<bool> stopping{false};
};

class PortSource : public ByteSource
{
  public:
    explicit PortSource(CommPort& p) : comm(p) {}
    bool ReadByte(uint8_t& b) override { return comm.ReadCommByte(b); }

  private:
    CommPort& comm;
};

} // namespace

int main()
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QString portsDir = PortsFolder();

    const char* against = "own pty responder";
#ifdef NXR_HAVE_SIM
    SimOptions options;
    options.portsDir = portsDir;
    options.com = ComNo;
    options.line = LineIndex;
    auto sim = std::make_unique<SimReader>(options);
    if (sim->start())
        against = "simulator";
    else
        sim.reset();
#endif
    PtyResponder responder;
    if (std::string(against) != "simulator" && !responder.start(portsDir)) {
        std::fprintf(stderr, "bench-link: no pty for the responder\n");
        return 1;
    }

    // A successful exchange, start to end of SendCommand.
    CommPort comm;
    if (!comm.OpenComm(ComNo, QString::fromLatin1(BaudRateList[LineIndex]))) {
        std::fprintf(stderr, "bench-link: COM%d does not open\n", ComNo);
        return 1;
    }
    std::vector<double> times;
    int failures = 0;
    for (int i = 0; i < 5; ++i) // warm-up
        SendCommand(comm, CmdReaderInfo);
    for (int i = 0; i < 101; ++i) {
        const double t0 = NowMs();
        const bool ok = SendCommand(comm, CmdReaderInfo) && comm.RxCount == ReaderInfoReplyLength;
        const double t1 = NowMs();
        if (ok)
            times.push_back(t1 - t0);
        else
            ++failures;
    }
#ifdef NXR_HAVE_SIM
    // The same exchange on a line that echoes, in turns with a quiet one, so
    // that the machine's load weighs on both alike.
    std::vector<double> quietTimes;
    std::vector<double> echoTimes;
    if (sim) {
        SimFault echo;
        SimReader::parseFault(QStringLiteral("echo"), &echo);
        for (int i = 0; i < 101; ++i) {
            for (const bool echoing : {false, true}) {
                sim->clearFaults();
                if (echoing) sim->addFault(echo);
                const double t0 = NowMs();
                const bool ok =
                    SendCommand(comm, CmdReaderInfo) && comm.RxCount == ReaderInfoReplyLength;
                const double t1 = NowMs();
                if (ok) (echoing ? echoTimes : quietTimes).push_back(t1 - t0);
            }
        }
        sim->clearFaults();
    }
#endif
    comm.CloseComm();
    if (times.empty()) {
        std::fprintf(stderr, "bench-link: no exchange succeeded\n");
        return 1;
    }

    // An unanswered exchange: the tool talks at 4800 baud to a reader set to
    // 19200, as a scan does at every wrong setting. The window counts from the
    // end of sending, so the time is taken from there.
    std::vector<double> returns;
    std::vector<double> shares;
    const QByteArray frame = BuildCommandFrame(CmdReaderInfo);
    for (int i = 0; i < 7; ++i) {
        if (!comm.OpenComm(ComNo, QString::fromLatin1(BaudRateList[0]))) return 1;
        const QByteArray text = CmdReaderInfo;
        comm.SendByte(FrameStartCommand);
        comm.SendText(text.constData(), static_cast<int>(text.size()));
        comm.SendByte(static_cast<uint8_t>(frame.at(frame.size() - 3)));
        comm.SendByte(static_cast<uint8_t>(frame.at(frame.size() - 2)));
        comm.SendByte(FrameEnd);
        PortSource port(comm);
        const double cpu0 = ThreadCpuMs();
        const double t0 = NowMs();
        ReceiveState received;
        const bool ok = ReceiveReply(port, 0, received);
        const double t1 = NowMs();
        const double cpu = ThreadCpuMs() - cpu0;
        comm.CloseComm();
        if (ok) {
            std::fprintf(stderr, "bench-link: the unanswered exchange got an answer\n");
            return 1;
        }
        returns.push_back(t1 - t0);
        shares.push_back(cpu / (t1 - t0));
    }

    // An opening and closing of the port, and the part of it that looks for
    // programs holding the device (every process's descriptors in /proc): what
    // a scan pays for each port of the COM map that has a device.
    std::vector<double> openings;
    std::vector<double> holderLooks;
    const QString device = QFileInfo(portsDir + QStringLiteral("/COM1")).canonicalFilePath();
    for (int i = 0; i < 31; ++i) {
        const double t0 = NowMs();
        const bool opened = comm.OpenComm(ComNo, QString::fromLatin1(BaudRateList[LineIndex]));
        comm.CloseComm();
        const double t1 = NowMs();
        (void)PortHolders(device);
        const double t2 = NowMs();
        if (!opened) {
            std::fprintf(stderr, "bench-link: COM%d does not open again\n", ComNo);
            return 1;
        }
        openings.push_back(t1 - t0);
        holderLooks.push_back(t2 - t1);
    }
    const int processes = int(QDir(QStringLiteral("/proc"))
                                  .entryList(QStringList{QStringLiteral("[0-9]*")}, QDir::Dirs)
                                  .size());

    const double exchange = Median(times);
    std::printf("# against the %s; %zu exchanges, %d failed\n", against, times.size(), failures);
    std::printf("# goals: exchange_ratio <= 1.10, no_reply_return_ms 120..122, "
                "no_reply_cpu_share <= 0.10\n");
    std::printf("exchange_ms: %.3f\n", exchange);
    std::printf("exchange_ratio: %.3f\n", exchange / 9.0);
    std::printf("no_reply_return_ms: %.2f\n", Median(returns));
    std::printf("no_reply_cpu_share: %.4f\n", Median(shares));
    std::printf("# %d processes running; a scan of the 16 COM numbers pays open_close_ms for "
                "each that has a device\n",
                processes);
    std::printf("open_close_ms: %.3f\n", Median(openings));
    std::printf("holders_look_ms: %.3f\n", Median(holderLooks));
#ifdef NXR_HAVE_SIM
    if (!quietTimes.empty() && !echoTimes.empty()) {
        std::printf("# goal: echo_exchange_ratio <= 1.10 (%zu of 101 echoed exchanges answered)\n",
                    echoTimes.size());
        std::printf("echo_exchange_ratio: %.3f\n", Median(echoTimes) / Median(quietTimes));
    }
#endif
    return 0;
}
