// Network figure: the time of an "A00B" exchange through ser2net (RFC 2217 on
// loopback, the simulated reader on the pty behind it) against the same
// exchange on the pty itself, in one run. Blocks of each alternate, so that a
// machine that gets busier or quieter meanwhile weighs on both alike.
#include "Comm.h"
#include "CommandSet.h"
#include "Exchange.h"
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

// A block of exchanges on an opened port; the times of those answered whole.
int ExchangeBlock(CommPort& port, std::vector<double>& times)
{
    int failures = 0;
    for (int i = 0; i < WarmUp + PerBlock; ++i) {
        const double t0 = NowMs();
        const bool ok = SendCommand(port, CmdReaderInfo) && port.RxCount == ReaderInfoReplyLength;
        const double t1 = NowMs();
        if (i < WarmUp) continue;
        if (ok)
            times.push_back(t1 - t0);
        else
            ++failures;
    }
    return failures;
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
        // Both through the link's port and exchange: a termios channel on
        // the pty, the network channel through ser2net.
        CommPort ptyPort;
        if (!ptyPort.OpenCommDevice(sim.devicePath(ComNo), line)) {
            std::fprintf(stderr, "bench-net: the pty does not open\n");
            return 1;
        }
        failures += ExchangeBlock(ptyPort, pty);
        ptyPort.CloseComm();

        CommPort netPort;
        if (!netPort.OpenCommDevice(server.rfc2217Url(), line)) {
            std::fprintf(stderr, "bench-net: %s\n", qPrintable(netPort.LastOpenResult().osText));
            return 1;
        }
        failures += ExchangeBlock(netPort, net);
        netPort.CloseComm();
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
