#include "SurveyRead.h"

#include "CommandSet.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QThread>

namespace survey
{

namespace
{

// The scan's tries: a reader is asked twice at each line setting before it
// counts as not there, and the version and mode are read in two passes.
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

// The one way a survey sends: a command that is no read command never goes out.
bool Ask(CommPort& comm, ReadCommand command, reader::ReaderReport& report)
{
    const QByteArray& text = CommandText(command);
    if (!IsSurveyCommand(text)) return false;
    const int length =
        command == ReadCommand::ReaderInfo ? ReaderInfoReplyLength : reader::AnyReplyLength;
    return reader::ExchangeCommand(comm, text, report, length);
}

bool AskReaderInfo(CommPort& comm, reader::ReaderReport& report)
{
    for (int i = 0; i < ReaderInfoTries; ++i) {
        if (Ask(comm, ReadCommand::ReaderInfo, report)) return true;
        if (report.stopRequested()) return false;
    }
    return false;
}

// The version, then the output mode, as the scan reads them after a find.
void ReadInformation(CommPort& comm, reader::ReaderReport& report, Reading& r)
{
    for (int pass = 0; pass < InformationPasses && !r.modeRead; ++pass) {
        if (report.stopRequested()) return;
        if (!r.versionRead) {
            reader::Pause(reader::CommandPause);
            if (!Ask(comm, ReadCommand::Version, report)) continue;
            r.versionRead = true;
            r.version = ReplyField(comm.LastReply, VersionField);
        }
        reader::Pause(reader::CommandPause);
        if (report.stopRequested()) return;
        if (!Ask(comm, ReadCommand::Mode, report)) continue;
        r.modeRead = true;
        r.mode.mode = reader::DigitAt(comm.LastReply, OutputModeField);
        r.mode.wiegand = reader::DigitAt(comm.LastReply, WiegandFormatField);
        r.mode.rs485 = reader::DigitAt(comm.LastReply, Rs485FormatField);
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
        if (!AskReaderInfo(comm, report)) {
            r.stopped = report.stopRequested();
            if (r.stopped) return r;
            continue;
        }
        r.answered = true;
        r.lineIndex = line;
        r.serial = ReplyField(comm.LastReply, SerialNumberField);
        r.idText = ReplyField(comm.LastReply, ReaderIdField);
        r.id = r.idText.size() == ReaderIdDigits ? reader::DecimalField(r.idText) : -1;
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
    QList<Reading> readings(count);
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::mutex lock;
    std::condition_variable wake;
    auto work = [&] {
        for (;;) {
            const int i = next++;
            if (i >= count) break;
            Reading r = ReadPort(targets.at(i).port, lines.at(i), stop);
            {
                std::lock_guard<std::mutex> guard(lock);
                readings[i] = std::move(r);
                ++done;
            }
            wake.notify_one();
        }
    };
    // Qt's own threads: a worker's port, its words and its file calls use Qt,
    // and a thread Qt did not start is adopted and cleaned up at its end by
    // the C++ runtime, which under Windows' MinGW runtime can run that
    // cleanup after what it needs is gone.
    std::vector<std::unique_ptr<QThread>> workers;
    const int threads = std::max(1, std::min(jobs, count));
    for (int t = 0; t < threads && count > 0; ++t) {
        workers.emplace_back(QThread::create(work));
        workers.back()->start();
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        while (done < count) {
            wake.wait_for(guard, TickPause);
            const int now = done;
            guard.unlock();
            if (tick) tick(now);
            guard.lock();
        }
    }
    for (const std::unique_ptr<QThread>& w : workers)
        w->wait();
    return readings;
}

} // namespace survey
