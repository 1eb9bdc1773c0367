#include "SurveyRead.h"

#include "CommandSet.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace survey
{

namespace
{

// The scan's tries: a reader is asked twice at each line setting before it
// counts as not there (in rounds, ReadPort), and the version and mode are read in two passes.
constexpr int ReaderInfoTries = 2;
constexpr int InformationPasses = 2;
constexpr std::chrono::milliseconds TickPause{100};

enum class ReadCommand { ReaderInfo, Version, Mode };

const QByteArray& CommandText(ReadCommand command)
{
    switch (command) {
    case ReadCommand::ReaderInfo:
        return CmdReaderInfo;
    case ReadCommand::Version:
        return CmdVersion;
    case ReadCommand::Mode:
        break;
    }
    return CmdReadMode;
}

class StopReport : public reader::ReaderReport
{
  public:
    explicit StopReport(const std::function<bool()>& s) : stop(s) {}
    bool stopRequested() override { return stop && stop(); }

  private:
    const std::function<bool()>& stop;
};

// The one way a survey sends: a command that is no read command never goes
// out. The reply, valid when it was answered.
Reply Ask(CommPort& comm, ReadCommand command, reader::ReaderReport& report)
{
    const QByteArray& text = CommandText(command);
    if (!IsSurveyCommand(text)) return Reply();
    const int length =
        command == ReadCommand::ReaderInfo ? ReaderInfoReplyLength : reader::AnyReplyLength;
    return reader::ExchangeCommand(comm, text, report, length);
}

// The version, then the output mode, as the scan reads them after a find.
void ReadInformation(CommPort& comm, reader::ReaderReport& report, Reading& r)
{
    for (int pass = 0; pass < InformationPasses && !r.modeRead; ++pass) {
        if (report.stopRequested()) return;
        if (!r.versionRead) {
            reader::Pause(reader::CommandPause);
            const Reply version = Ask(comm, ReadCommand::Version, report);
            if (!version.valid()) continue;
            r.versionRead = true;
            r.version = version.version();
        }
        reader::Pause(reader::CommandPause);
        if (report.stopRequested()) return;
        const Reply mode = Ask(comm, ReadCommand::Mode, report);
        if (!mode.valid()) continue;
        r.modeRead = true;
        r.mode.mode = mode.outputMode();
        r.mode.wiegand = mode.wiegandFormat();
        r.mode.rs485 = mode.rs485Format();
    }
}

} // namespace

bool IsSurveyCommand(const QByteArray& command)
{
    return command == CmdReaderInfo || command == CmdVersion || command == CmdReadMode;
}

Reading ReadPort(const reader::ReaderPort& port, const QList<int>& lineIndexes,
                 const std::function<bool()>& stop)
{
    Reading r;
    StopReport report(stop);
    CommPort comm;
    // A reply that came after its window is not taken for the next one's.
    comm.setDiscardStaleInput(true);
    // The scan's two tries at each line setting, made in rounds: each line
    // setting is asked once before any is asked again. A reader that talks
    // at the second line setting is found after one silent reply window at
    // the first, not two; a reader that missed its first "A00B" is still
    // asked again at its line, a round later. One line setting is opened
    // once and asked twice on that opening, as the scan does.
    int openLine = -1;
    for (int round = 0; round < ReaderInfoTries; ++round) {
        for (const int line : lineIndexes) {
            if (report.stopRequested()) {
                r.stopped = true;
                return r;
            }
            if (line != openLine) {
                if (!reader::OpenReaderPort(comm, port, reader::LineSettingText(line), report)) {
                    // A port that opened at one line setting and not at the
                    // next went away.
                    r.openResult = comm.LastOpenResult();
                    return r;
                }
                openLine = line;
                r.opened = true;
            }
            const Reply info = Ask(comm, ReadCommand::ReaderInfo, report);
            if (!info.valid()) continue;
            r.answered = true;
            r.lineIndex = line;
            r.serial = info.serialNumber();
            r.id = reader::ReaderId::ofText(info.field(ReaderIdField));
            ReadInformation(comm, report, r);
            return r;
        }
    }
    r.stopped = report.stopRequested();
    return r;
}

std::vector<int> ReadingOrder(const QList<QList<int>>& lines)
{
    std::vector<int> order(size_t(lines.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lines.at(a).size() > lines.at(b).size(); });
    return order;
}

QList<Reading> ReadPorts(const QList<SurveyTarget>& targets, const QList<QList<int>>& lines,
                         int jobs, const std::function<bool()>& stop,
                         const std::function<void(int done)>& tick)
{
    const int count = int(targets.size());
    // One slot per port, written by the one worker that took it; read only
    // once every worker has been joined.
    std::vector<Reading> readings(size_t(std::max(count, 0)));
    const std::vector<int> order = ReadingOrder(lines);
    const int threads = std::min(jobs, count);
    if (threads <= 1) {
        for (int n = 0; n < count; ++n) {
            const int i = order[size_t(n)];
            readings[size_t(i)] = ReadPort(targets.at(i).port, lines.at(i), stop);
            if (tick) tick(n + 1);
        }
        return QList<Reading>(readings.begin(), readings.end());
    }
    std::atomic<int> next{0};
    std::mutex doneLock;
    std::condition_variable doneChanged;
    int done = 0; // under doneLock
    auto work = [&] {
        for (int n = next++; n < count; n = next++) {
            const int i = order[size_t(n)];
            readings[size_t(i)] = ReadPort(targets.at(i).port, lines.at(i), stop);
            const std::lock_guard<std::mutex> guard(doneLock);
            ++done;
            doneChanged.notify_one();
        }
    };
    // The main thread draws the progress about every TickPause, and notices
    // the last port read through at once rather than at its next look.
    // Under Windows too: nothing a worker runs matches a QRegularExpression
    // (docs/DESIGN.md, "Threads that end and thread_local").
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    for (;;) {
        int seen = 0;
        {
            std::unique_lock<std::mutex> lock(doneLock);
            doneChanged.wait_for(lock, TickPause, [&] { return done == count; });
            seen = done;
        }
        if (tick) tick(seen);
        if (seen == count) break;
    }
    for (std::thread& w : workers)
        w.join();
    return QList<Reading>(readings.begin(), readings.end());
}

} // namespace survey
