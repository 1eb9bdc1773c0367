// Figures of the reader operations against the simulated reader on ptys:
//   scan_locked_ratio    a search with chkLock checked over 16 ports that open
//                        but hold no reader, over 16 x 2 x (9 + 120) ms
//   card_poll_ratio      median time from one "A00F" to the next with no card
//                        held, over 80 + 9 ms
//   card_poll_cpu_share  CPU time of the window's thread while it polls, over
//                        the wall time
//   soak_cards_shown     cards shown in one run (NXR_SOAK_CARDS, default 10000)
//   soak_rss_growth_kb   resident memory growth from the first thousand cards
//                        (or the first tenth of a shorter soak) to the last

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

#include "Beep.h"
#include "Module.h"
#include "OpsHarness.h"
#include "ui_Module.h"

namespace
{

double ThreadCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long ResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

void Print(const char* name, double value)
{
    std::printf("%s: %.3f\n", name, value);
    std::fflush(stdout);
}

void PrintInt(const char* name, long value)
{
    std::printf("%s: %ld\n", name, value);
    std::fflush(stdout);
}

double ScanLockedRatio()
{
    OpsHarness h;
    SimOptions o;
    o.com = 17; // out of the search's reach
    for (int port = 1; port <= 16; ++port)
        o.emptyPorts.append(port);
    if (!h.startSim(o)) return -1;
    TfrmModule* w = h.openWindow();
    w->ui->chkLock->setChecked(true);
    QElapsedTimer t;
    t.start();
    h.scan();
    const double floorMs = 16 * 2 * (9 + 120);
    return t.elapsed() / floorMs;
}

void CardPolling(double* ratio, double* cpuShare)
{
    *ratio = -1;
    *cpuShare = -1;
    OpsHarness h;
    if (!h.startSim(SimOptions())) return;
    TfrmModule* w = h.openWindow();
    if (!h.scan()) return;
    h.reader().clearLog();

    double cpuStart = -1, cpuEnd = 0;
    QElapsedTimer wall;
    qint64 wallMs = 0;
    CardRunDriver run(
        w,
        [&](qint64 ms) {
            if (cpuStart < 0 && ms >= 500) {
                cpuStart = ThreadCpuMs();
                wall.start();
            }
            if (ms < 5500) return false;
            cpuEnd = ThreadCpuMs();
            wallMs = wall.elapsed();
            return true;
        },
        20000);
    run.setInterval(100);
    run.start();

    QList<qint64> gaps;
    const QList<SimReceived> got = h.reader().received();
    for (int i = 1; i < got.size(); ++i)
        gaps.append(got[i].ms - got[i - 1].ms);
    if (gaps.isEmpty() || wallMs <= 0) return;
    std::sort(gaps.begin(), gaps.end());
    *ratio = gaps[gaps.size() / 2] / 89.0;
    *cpuShare = (cpuEnd - cpuStart) / double(wallMs);
}

void Soak(long* shown, long* growthKb)
{
    *shown = 0;
    *growthKb = -1;
    const long cards = qEnvironmentVariableIntValue("NXR_SOAK_CARDS") > 0
                           ? qEnvironmentVariableIntValue("NXR_SOAK_CARDS")
                           : 10000;
    const long baselineAt = std::min(1000L, std::max(1L, cards / 10));

    OpsHarness h;
    if (!h.startSim(SimOptions())) return;
    TfrmModule* w = h.openWindow();
    if (!h.scan()) return;
    h.reader().clearLog();

    uint32_t next = 1;
    QString last = w->ui->pnCardID->text();
    long baselineKb = -1, endKb = -1;
    CardRunDriver run(
        w,
        [&](qint64) {
            if (h.reader().cardsWaiting() == 0)
                h.reader().presentCard(
                    QByteArray::number(next++, 16).toUpper().rightJustified(8, '0'));
            const QString now = w->ui->pnCardID->text();
            if (now != last) {
                last = now;
                ++*shown;
                // The reader's own logs are no part of the tool's memory.
                if (*shown % 100 == 0) h.reader().clearLog();
                if (*shown == baselineAt) baselineKb = ResidentKb();
            }
            if (*shown < cards) return false;
            endKb = ResidentKb();
            return true;
        },
        int(cards * 400 + 10000));
    run.setInterval(5);
    run.start();
    if (baselineKb >= 0 && endKb >= 0) *growthKb = endKb - baselineKb;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitOpsTests();
    SetBeepHook([](unsigned, unsigned) {});

    Print("scan_locked_ratio", ScanLockedRatio());
    double ratio = 0, cpu = 0;
    CardPolling(&ratio, &cpu);
    Print("card_poll_ratio", ratio);
    Print("card_poll_cpu_share", cpu);
    long shown = 0, growth = 0;
    Soak(&shown, &growth);
    PrintInt("soak_cards_shown", shown);
    PrintInt("soak_rss_growth_kb", growth);
    return 0;
}
