#include "SurveyRead.h"

#include "CommandSet.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace survey
{

namespace
{

// The scan's tries: a reader is asked twice at each line setting before it
// counts as not there, and the version and mode are read in two passes.
constexpr int ReaderInfoTries = 2;
constexpr int InformationPasses = 2;
constexpr std::chrono::milliseconds TickPause{100};
#ifdef _WIN32
constexpr bool SurveyThreadsWork = false;
#else
constexpr bool SurveyThreadsWork = true;
#endif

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

Reply AskReaderInfo(CommPort& comm, reader::ReaderReport& report)
{
    for (int i = 0; i < ReaderInfoTries; ++i) {
        const Reply reply = Ask(comm, ReadCommand::ReaderInfo, report);
        if (reply.valid()) return reply;
        if (report.stopRequested()) break;
    }
    return Reply();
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
    for (const int line : lineIndexes) {
        if (report.stopRequested()) {
            r.stopped = true;
            return r;
        }
        if (!reader::OpenReaderPort(comm, port, reader::LineSettingText(line), report)) {
            // A port that opened at one line setting and not at the next went away.
            r.openResult = comm.LastOpenResult();
            if (!r.opened) return r;
            break;
        }
        r.opened = true;
        const Reply info = AskReaderInfo(comm, report);
        if (!info.valid()) {
            r.stopped = report.stopRequested();
            if (r.stopped) return r;
            continue;
        }
        r.answered = true;
        r.lineIndex = line;
        r.serial = info.serialNumber();
        r.id = reader::ReaderId::ofText(info.field(ReaderIdField));
        ReadInformation(comm, report, r);
        break;
    }
    return r;
}

QList<Reading> ReadPorts(const QList<SurveyTarget>& targets, const QList<QList<int>>& lines,
                         int jobs, const std::function<bool()>& stop,
                         const std::function<void(int done)>& tick)
{
    const int count = int(targets.size());
    // One slot per port, written by the one worker that took it; read only
    // once every worker has been joined.
    std::vector<Reading> readings(size_t(std::max(count, 0)));
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    auto work = [&] {
        for (int i = next++; i < count; i = next++) {
            readings[size_t(i)] = ReadPort(targets.at(i).port, lines.at(i), stop);
            ++done;
        }
    };
    // Under Windows the ports are read one after another on this thread:
    // there a worker thread that has used Qt's regular expressions (the COM
    // map, the port's names) crashes at its end in the C++ runtime's
    // clean-up of their per-thread stack (MinGW's runtime under Wine), and
    // a run on Qt's own threads hung at the program's end instead.
    if (!SurveyThreadsWork || std::min(jobs, count) <= 1) {
        for (int i = 0; i < count; ++i) {
            readings[size_t(i)] = ReadPort(targets.at(i).port, lines.at(i), stop);
            if (tick) tick(i + 1);
        }
        return QList<Reading>(readings.begin(), readings.end());
    }
    // The main thread looks in at the workers as provision's does, by a
    // pause and a look, rather than by a condition the workers signal.
    std::vector<std::thread> workers;
    const int threads = std::min(jobs, count);
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(work);
    while (done < count) {
        std::this_thread::sleep_for(TickPause);
        if (tick) tick(done);
    }
    for (std::thread& w : workers)
        w.join();
    return QList<Reading>(readings.begin(), readings.end());
}

} // namespace survey
