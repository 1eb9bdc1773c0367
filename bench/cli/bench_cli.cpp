// Figures of nxr300 run as a program against the simulated reader on ptys:
//   cli_scan_found_ratio  wall time of "nxr300 scan" with the reader at the
//                         stored settings, start-up included, over the same
//                         scan run by the reader core in this process (the
//                         protocol floor: the frames, pauses and openings)
//   cli_scan_ms, cli_scan_floor_ms  the two medians of that ratio
//   cli_card_latency_ms   median time from the reader being given a card to
//                         its line on the standard output of "nxr300
//                         read-cards", over NXR_BENCH_CARDS cards (default 50)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Median.h"
#include "ReaderScan.h"
#include "Settings.h"
#include "SimReaderCase.h"

using namespace std::chrono_literals;

namespace
{

constexpr int ScanRuns = 7;
constexpr int DefaultCards = 50;
constexpr int FinishMs = 30000;
// Cards are given at a random moment of the polling cycle (about 89 ms), so
// that the wait for the next poll is spread over the whole cycle.
constexpr int MaxCardPhaseMs = 200;
constexpr auto CardLineWait = 3000ms;

void Print(const char* name, double value)
{
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

// A settings folder of its own, the reader on COM1 at the stored settings.
class Bench
{
  public:
    bool start(SimOptions options)
    {
        if (!simCase.storeSettings(1, DefaultLineSetting,
                                   QLatin1String(BaudRateList[DefaultLineSetting])))
            return false;
        LoadSettings();
        return simCase.startReader(std::move(options));
    }
    void prepare(QProcess& p, const QStringList& args) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase.config.path());
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(NXR300_PROGRAM));
        p.setArguments(args);
    }
    SimReader& reader() { return simCase.reader(); }

  private:
    SimReaderCase simCase;
};

struct ScanTimes {
    double programMs = -1;
    double floorMs = -1;
};

ScanTimes ScanFound()
{
    ScanTimes times;
    Bench b;
    if (!b.start(SimOptions())) return times;
    std::vector<double> program;
    std::vector<double> floor;
    for (int run = 0; run < ScanRuns; ++run) {
        QElapsedTimer t;
        t.start();
        reader::ReaderReport report;
        const reader::ScanResult r = reader::ScanReader(
            reader::ScanRequest::fromStoredSettings(
                {ScanCommNo, reader::LineSetting::ofText(ScanBaudRate), ScanBaudRateNo}, true),
            report);
        floor.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.outcome != reader::ScanOutcome::Complete) return times;

        QProcess p;
        b.prepare(p, {QStringLiteral("scan")});
        t.restart();
        p.start();
        if (!p.waitForFinished(FinishMs) || p.exitCode() != 0) return times;
        program.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    times.programMs = Median(program);
    times.floorMs = Median(floor);
    return times;
}

double CardLatencyMs()
{
    const int cards = qEnvironmentVariableIntValue("NXR_BENCH_CARDS") > 0
                          ? qEnvironmentVariableIntValue("NXR_BENCH_CARDS")
                          : DefaultCards;
    Bench b;
    if (!b.start(SimOptions())) return -1;
    QProcess p;
    b.prepare(p, {QStringLiteral("read-cards")});
    p.start();
    if (!p.waitForStarted()) return -1;
    // Polling has begun once the first poll has come.
    if (!b.reader().waitForReceived(1, FinishMs)) return -1;

    std::vector<double> latencies;
    for (int i = 0; i < cards; ++i) {
        QThread::msleep(QRandomGenerator::global()->bounded(MaxCardPhaseMs));
        const QByteArray card = QByteArray::number(i + 1, 16).toUpper().rightJustified(8, '0');
        QElapsedTimer t;
        t.start();
        b.reader().presentCard(card);
        QByteArray line;
        while (!line.endsWith('\n')) {
            if (!p.canReadLine() &&
                !p.waitForReadyRead(int(std::chrono::milliseconds(CardLineWait).count())))
                break;
            line += p.readLine();
        }
        if (!line.contains(card)) break;
        latencies.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    // A stop signal ends the run as Ctrl-C does.
    p.terminate();
    if (!p.waitForFinished(FinishMs)) p.kill();
    if (int(latencies.size()) != cards) return -1;
    return Median(latencies);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const ScanTimes scan = ScanFound();
    Print("cli_scan_found_ratio", scan.floorMs > 0 ? scan.programMs / scan.floorMs : -1);
    Print("cli_scan_ms", scan.programMs);
    Print("cli_scan_floor_ms", scan.floorMs);
    Print("cli_card_latency_ms", CardLatencyMs());
    return 0;
}
