// Network figure: the time of an "A00B" exchange through ser2net (RFC 2217 on
// loopback, the simulated reader on the pty behind it) against the same
// exchange on the pty itself, in one run. Blocks of each alternate, so that a
// machine that gets busier or quieter meanwhile weighs on both alike.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
#include "Frame.h"
#include "NetPort.h"
#include "Platform.h"
#include "Ser2Net.h"
#include "SimReader.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr int ComNo = 1;
constexpr int LineIndex = 5; // 19200,e,8,1
constexpr int Rounds = 6;
constexpr int PerBlock = 20;
constexpr int WarmUp = 3;
constexpr int DeviceCloseLimitMs = 5000;
constexpr uint32_t PauseAfterByteMs = 1;
constexpr uint32_t PauseAfterTextMs = 5;

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

class NetSource : public ByteSource
{
  public:
    explicit NetSource(NetPort& p) : port(p) {}
    bool ReadByte(uint8_t& b) override { return port.readByte(b); }

  private:
    NetPort& port;
};

// SendCommand's five writes and pauses, then its receive step, over the
// network port.
bool NetExchange(NetPort& port, const QByteArray& text)
{
    const QByteArray frame = BuildCommandFrame(text);
    const int n = int(text.size());
    port.write(frame.constData(), 1);
    Sleep(PauseAfterByteMs);
    port.write(frame.constData() + 1, n);
    Sleep(PauseAfterTextMs);
    for (int i = n + 1; i < frame.size(); ++i) {
        port.write(frame.constData() + i, 1);
        Sleep(PauseAfterByteMs);
    }
    NetSource source(port);
    ReceiveState received;
    return ReceiveReply(source, 0, received) && received.RxCount == ReaderInfoReplyLength;
}

} // namespace

int main()
{
    QTemporaryDir folder;
    SimOptions options;
    options.portsDir = folder.filePath(QStringLiteral("ports"));
    options.com = ComNo;
    options.line = LineIndex;
    SimReader sim(options);
    QString error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "bench-net: the simulator does not run: %s\n", qPrintable(error));
        return 1;
    }
    Ser2Net server(sim.devicePath(ComNo));
    if (!server.start(&error)) {
        std::fprintf(stderr, "bench-net: %s\n", qPrintable(error));
        return 1;
    }
    const QString line = QString::fromLatin1(BaudRateList[LineIndex]);

    std::vector<double> pty;
    std::vector<double> net;
    int failures = 0;
    for (int round = 0; round < Rounds; ++round) {
        CommPort comm;
        if (!comm.OpenCommDevice(sim.devicePath(ComNo), line)) {
            std::fprintf(stderr, "bench-net: the pty does not open\n");
            return 1;
        }
        for (int i = 0; i < WarmUp + PerBlock; ++i) {
            const double t0 = NowMs();
            const bool ok = SendCommand(comm, CmdReaderInfo) && comm.RxCount == ReaderInfoReplyLength;
            const double t1 = NowMs();
            if (i < WarmUp) continue;
            if (ok)
                pty.push_back(t1 - t0);
            else
                ++failures;
        }
        comm.CloseComm();

        NetPort port;
        const NetOpenResult opened = port.open(server.rfc2217Url(), line);
        if (opened.error != NetError::None) {
            std::fprintf(stderr, "bench-net: %s\n", qPrintable(opened.reason));
            return 1;
        }
        for (int i = 0; i < WarmUp + PerBlock; ++i) {
            const double t0 = NowMs();
            const bool ok = NetExchange(port, CmdReaderInfo);
            const double t1 = NowMs();
            if (i < WarmUp) continue;
            if (ok)
                net.push_back(t1 - t0);
            else
                ++failures;
        }
        port.close();
        if (!server.waitUntilDeviceClosed(DeviceCloseLimitMs)) {
            std::fprintf(stderr, "bench-net: ser2net keeps the pty open\n");
            return 1;
        }
    }
    if (pty.empty() || net.empty()) {
        std::fprintf(stderr, "bench-net: no exchange succeeded\n");
        return 1;
    }
    const double ptyMs = Median(pty);
    const double netMs = Median(net);
    std::printf("# against the simulator, through ser2net (rfc2217, loopback) and on its pty; "
                "%zu + %zu exchanges, %d failed\n",
                net.size(), pty.size(), failures);
    std::printf("# goal: rfc2217_exchange_ratio <= 1.10\n");
    std::printf("rfc2217_exchange_ms: %.3f\n", netMs);
    std::printf("pty_exchange_ms: %.3f\n", ptyMs);
    std::printf("rfc2217_exchange_ratio: %.3f\n", netMs / ptyMs);
    return 0;
}
