// Figures of "nxr300 survey" and "nxr300 enroll" on the simulated building
// (tests/support/SimBuilding: readers of nxr300-sim on ptys and behind one
// real ser2net on loopback, RFC 2217 and raw TCP, with drift, swaps, silent
// ports, a COM without a device and refusing servers planted):
//   survey_one_s                 median seconds of a survey of one reader: the
//                                building's first place, a reader on a pty
//                                that answers at the site file's line as
//                                expected (the typical reader)
//   survey_200_s                 median seconds of a survey of 200 readers,
//                                --jobs 200, of as many runs as the one's
//   survey_ratio                 the one over the other (goal: at most 2.0)
//   survey_line_drift_one_s      median seconds of a survey of the building's
//                                slowest reader alone: one talking at another
//                                line setting than the site file's, asked at
//                                both (two tries at the first, then the read)
//   survey_ratio_to_line_drift   survey_200_s over that
//   survey_200_default_jobs_s    the same 200 at the default --jobs
//   survey_peak_rss_kb_jobs_N    the survey's peak resident memory, 200 readers
//   survey_peak_fds_jobs_N       its most open descriptors at once, 200 readers
//   survey_peak_fds_20_readers_jobs_8  the same for 20 readers: the
//                                descriptors follow --jobs, not the readers
//   enroll_card_latency_ms       median, from a card held to the simulated
//                                reader to its line in the cards file (goal:
//                                at most 60 ms)
// NXR_BENCH_BUILDING sets the building's size (default 200).

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

#include "Median.h"
#include "SimBuilding.h"
#include "SimReaderCase.h"

namespace
{

constexpr int DefaultBuilding = 200;
constexpr int SmallBuilding = 20;
constexpr int MedianRuns = 3;     // runs of each survey whose median is the figure
constexpr int LineDriftPlace = 4; // of PlantedBuilding's cycle
constexpr int RunMs = 300000;
constexpr int SampleMs = 5;
constexpr int ServerIdleMs = 10000;
constexpr int FactoryLine = 5;
constexpr int LatencyCards = 20;
constexpr int CardGapMs = 300; // longer than a poll: each card a holding of its own
constexpr int CardWaitMs = 5000;
const QList<int> JobsCompared{8, 32, 128};

struct SurveyRun {
    double seconds = 0;
    qint64 peakRssKb = 0;
    int peakFds = 0;
    int exitCode = -1;
};

qint64 PeakRssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

int OpenFds(qint64 pid)
{
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                   .size());
}

class Bench
{
  public:
    Bench()
    {
        simCase.storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1"));
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), simCase.config.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.remove(QStringLiteral("LC_ALL"));
    }

    bool start(int readers, QList<BuildingReader> planted = {})
    {
        building.reset();
        building = std::make_unique<SimBuilding>(
            QStringLiteral(NXR_SIM_PROGRAM), simCase.config.makePortsDir(),
            work.path() + QStringLiteral("/b%1").arg(++started));
        if (planted.isEmpty()) planted = PlantedBuilding(readers);
        QString error;
        if (!building->start(planted, &error)) {
            std::fprintf(stderr, "bench-building: %s\n", qPrintable(error));
            return false;
        }
        site = work.filePath(QStringLiteral("site%1.csv").arg(started));
        return building->writeSite(site);
    }

    SurveyRun survey(const QStringList& more)
    {
        SurveyRun r;
        building->waitUntilServersIdle(ServerIdleMs);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        p.start(QStringLiteral(NXR300_PROGRAM),
                QStringList{QStringLiteral("survey"), QStringLiteral("--site"), site} + more);
        if (!p.waitForStarted()) return r;
        const qint64 pid = p.processId();
        while (!p.waitForFinished(SampleMs) && clock.elapsed() < RunMs) {
            r.peakRssKb = std::max(r.peakRssKb, PeakRssKb(pid));
            r.peakFds = std::max(r.peakFds, OpenFds(pid));
        }
        r.seconds = clock.nsecsElapsed() / 1e9;
        r.exitCode = p.exitCode();
        return r;
    }

    QTemporaryDir work;
    SimReaderCase simCase;
    std::unique_ptr<SimBuilding> building;
    QProcessEnvironment env;
    QString site;
    int started = 0;
};

void Figure(const char* name, double value)
{
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

// A card held to an in-process simulated reader, and the time until its line
// is in the file nxr300 enroll appends to.
double EnrollLatencyMs()
{
    SimReaderCase c;
    c.storeSettings(1, FactoryLine, QStringLiteral("19200,e,8,1"));
    SimOptions o;
    o.portsDir = c.config.makePortsDir();
    if (!c.startReader(o)) return -1;
    QTemporaryDir dir;
    const QString cards = dir.filePath(QStringLiteral("cards.csv"));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), c.config.path());
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral(NXR300_PROGRAM),
            {QStringLiteral("enroll"), QStringLiteral("--out"), cards, QStringLiteral("--quiet")});
    if (!p.waitForStarted() || !c.reader().waitForReceived(1, CardWaitMs)) return -1;
    std::vector<double> latencies;
    QFile file(cards);
    for (int i = 0; i < LatencyCards; ++i) {
        QThread::msleep(CardGapMs);
        const qint64 before = QFileInfo(cards).size();
        QElapsedTimer clock;
        clock.start();
        c.reader().presentCard(
            QByteArray::number(0x100000 + i, 16).toUpper().rightJustified(8, '0'));
        while (QFileInfo(cards).size() == before && clock.elapsed() < CardWaitMs)
            QThread::usleep(200);
        latencies.push_back(clock.nsecsElapsed() / 1e6);
    }
    p.terminate();
    p.waitForFinished();
    return Median(latencies);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int size = qEnvironmentVariableIsSet("NXR_BENCH_BUILDING")
                         ? qEnvironmentVariableIntValue("NXR_BENCH_BUILDING")
                         : DefaultBuilding;
    Bench bench;
    // One reader that answers as expected, as the building's first place is.
    if (!bench.start(1)) return 1;
    std::vector<double> one;
    for (int i = 0; i < MedianRuns; ++i)
        one.push_back(bench.survey({}).seconds);
    const double oneSeconds = Median(one);
    Figure("survey_one_s", oneSeconds);
    if (!bench.start(1, {PlantedBuilding(SmallBuilding).at(LineDriftPlace)})) return 1;
    std::vector<double> drift;
    for (int i = 0; i < MedianRuns; ++i)
        drift.push_back(bench.survey({}).seconds);
    const double driftSeconds = Median(drift);
    Figure("survey_line_drift_one_s", driftSeconds);

    if (!bench.start(size)) return 1;
    std::vector<double> all;
    for (int i = 0; i < MedianRuns; ++i)
        all.push_back(bench.survey({QStringLiteral("--jobs"), QString::number(size)}).seconds);
    const double allSeconds = Median(all);
    Figure("survey_200_s", allSeconds);
    Figure("survey_ratio", allSeconds / oneSeconds);
    Figure("survey_ratio_to_line_drift", allSeconds / driftSeconds);
    Figure("survey_200_default_jobs_s", bench.survey({}).seconds);
    for (int jobs : JobsCompared) {
        const SurveyRun r = bench.survey({QStringLiteral("--jobs"), QString::number(jobs)});
        Figure(qPrintable(QStringLiteral("survey_peak_rss_kb_jobs_%1").arg(jobs)), r.peakRssKb);
        Figure(qPrintable(QStringLiteral("survey_peak_fds_jobs_%1").arg(jobs)), r.peakFds);
    }
    if (!bench.start(SmallBuilding)) return 1;
    Figure("survey_peak_fds_20_readers_jobs_8",
           bench.survey({QStringLiteral("--jobs"), QStringLiteral("8")}).peakFds);
    bench.building.reset();

    Figure("enroll_card_latency_ms", EnrollLatencyMs());
    return 0;
}
