// The lines the simulated readers sit on: each a pty linked as COMn into the
// ports folder, with the reader on it (or none), all served by one thread that
// polls their master ends, splits what comes in into command frames, hands
// each frame to the line's reader and writes its answer out, piece by piece,
// with the pauses the faults ask for. The readers themselves are SimDevice.
#pragma once

#include "Frame.h"
#include "SimFaults.h"
#include "SimPorts.h"
#include "SimReader.h"

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

class SimDevice;

// One port and the reader on it.
struct SimLineSetup {
    int com = 0;
    SimDevice* device = nullptr; // nullptr: a port that opens fine and never answers
    // Readers plugged in one after the other once the one before is unplugged
    // (after device; only where there is a device).
    std::vector<SimDevice*> later;
};

// Where a reader of a port's queue is.
enum class SimPresence { Waiting, Plugged, Unplugged };

class SimLines
{
  public:
    using Clock = std::chrono::steady_clock;

    SimLines() = default;
    ~SimLines(); // stops
    SimLines(const SimLines&) = delete;
    SimLines& operator=(const SimLines&) = delete;

    // Set before start; called from the serving thread.
    void setLogFunction(SimReader::LogFunction log);
    void setParitySource(SimReader::ParitySource source);
    // A reader that has heard a frame at its own speed and then none for
    // unplugAfterIdleMs is unplugged (0: never); the next of its port's queue
    // comes plugGapMs later.
    void setQueueTimes(int unplugAfterIdleMs, int plugGapMs);
    // Called from the serving thread after a reader answered or a reader was
    // plugged or unplugged.
    void setChangeFunction(std::function<void()> change);

    // Makes the ptys and their links in portsDir and starts serving them.
    // The devices must outlive stop(). On failure nothing is left behind.
    bool start(const QString& portsDir, const QList<SimLineSetup>& setup, QString* error);
    // Ends the thread and removes the links.
    void stop();
    bool isRunning() const;

    QString devicePath(int com) const; // the pty slave; empty when not running

    // COM<com> goes away: master closed, link removed. Returns once done.
    void unplug(int com);
    bool isUnplugged(int com) const;

    // The reader now on COM<com> is unplugged; its port stays, empty, and the
    // next of its queue follows after the gap. False when no reader is on it.
    bool unplugReader(int com);
    // Where the reader at index of COM<com>'s queue is.
    SimPresence presence(int com, int index) const;
    // The reader plugged in on COM<com> now, or nullptr.
    SimDevice* currentDevice(int com) const;

  private:
    struct Line {
        SimPort port;
        SimDevice* device = nullptr;
        CommandFrameSplitter splitter; // the command frame being received
        bool unplugRequest = false;
        bool unplugged = false;
        // The queue: queue[plugged] is on the port now (device) or was last.
        std::vector<SimDevice*> queue;
        size_t plugged = 0;
        bool readerUnplugRequest = false;
        bool heard = false; // the reader on the port has had a frame
        Clock::time_point lastFrame{};
        bool plugDue = false; // the next reader comes at plugAt
        Clock::time_point plugAt{};
    };

    qint64 nowMs() const;
    void log(int baud, const char* dir, const QString& what) const;
    Line* findLine(int com);
    const Line* findLine(int com) const;
    void wakeUp();
    bool sleepMs(int ms);
    bool sendEcho(Line& l, const SimEcho& echo);

    void run();
    int pollTimeout(Clock::time_point now, std::vector<pollfd>& pfds, std::vector<Line*>& polled);
    void takeUnplugRequests();
    void queueTimeouts(const Line& l, Clock::time_point now, int* timeout) const;
    void advanceQueues(Clock::time_point now);
    int idleLimitMs(const Line& l) const; // 0: the reader on l stays
    void pullReader(Line& l, Clock::time_point now);
    void plugNext(Line& l, Clock::time_point now);
    void tellChange();
    void drain(Line& l);
    void feed(Line& l, const char* data, int n);
    void handleFrame(Line& l, const QByteArray& frame);
    bool sendReply(Line& l, int baud, const std::vector<ReplyPiece>& pieces);
    void stream(Line& l, int limitMs);
    void unplugLine(Line& l);
    bool writeAll(Line& l, const QByteArray& bytes);

    SimReader::LogFunction logFn;
    SimReader::ParitySource paritySource;
    std::function<void()> changeFn;
    int unplugAfterIdleMs = 0;
    int plugGapMs = 0;

    std::vector<Line> lines;
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<bool> stopping{false};
    int wake[2] = {-1, -1};
    Clock::time_point t0;

    mutable std::mutex m; // the unplug requests and flags
    mutable std::condition_variable changed;
};
