// One simulated reader apart from the line it sits on: its state, the faults
// in force, the cards held to it and the log of what it received and sent. It
// judges each frame the line hands it and says what goes back; the pty, the
// thread and the pauses belong to SimLines. Every member may be called from
// any thread.
#pragma once

#include "SimAnswers.h"
#include "SimFaults.h"
#include "SimReader.h"

#include <QByteArray>
#include <QList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

// What the reader makes of a received frame, in the order it checks.
struct SimVerdict {
    enum class Kind {
        BadChecksum, // ignored
        Unplug,      // an unplug fault: the port goes away before any answer
        WrongSpeed,  // the line is not at the reader's speed: silence
        WrongParity, // nor at its parity: silence
        Silent,      // a command the reader does not answer
        Mute,        // a silent-after fault has struck: the frame goes unanswered
        Reply,
    };
    Kind kind = Kind::Silent;
    int readerBaud = 0;    // the speed the reader listens at (from WrongSpeed on)
    char readerParity = 0; // its parity letter (from WrongParity on)
    ShapedReply reply;     // Reply: what the faults left of the answer
    int newLine = -1;      // Reply: the line setting the command set, or -1
    SimEcho echo;          // what the line brings back of the frame, whatever the kind
};

class SimDevice
{
  public:
    using Clock = std::chrono::steady_clock;

    explicit SimDevice(const SimOptions& options);
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    SimReaderState state() const;
    // Changes the state under the reader's lock; takes effect at the next frame.
    void update(const std::function<void(SimReaderState&)>& change);

    void addFault(const SimFault& fault);
    void clearFaults();
    QList<SimFault> faults() const;

    void presentCard(const QByteArray& hex8);
    int cardsWaiting() const;

    // Logs the frame and judges it; a Reply has changed the state already.
    SimVerdict judge(const SimReceived& frame);
    // The reply as it went out, whole.
    void recordReply(const QByteArray& bytes);

    QList<SimReceived> received() const;
    QList<QByteArray> sentReplies() const;
    void clearLog();
    bool waitForReceived(int count, int timeoutMs) const;

    // The card feed (--card-every): the first card is due one period after
    // start. nextCardDue is false while there is no feed.
    void startCardFeed(Clock::time_point start);
    int unplugAfterIdleMs() const { return idleMs; } // -1: the queue's own time
    bool nextCardDue(Clock::time_point* when) const;
    void feedCards(Clock::time_point now);

  private:
    const int cardEveryMs;
    const int idleMs;

    mutable std::mutex m;
    mutable std::condition_variable changed;
    SimReaderState current;
    std::vector<ActiveSimFault> active;
    QList<SimReceived> rxLog;
    QList<QByteArray> txLog;

    Clock::time_point nextCard;
    quint32 cardCounter = 0;
    QByteArray lastPeriodicCard; // the last card of the feed, while it may still wait
    int mutedFrames = 0; // a silent-after fault: frames still unanswered, SilentForGood
};
