// One port of nxr300 provision: wait for a reader, read it, give it its
// settings, verify them, log it, wait until it is gone, and again. A worker
// owns its port (one CommPort, opened at one line setting at a time) and runs
// on a thread of its own; what it shares is in ProvisionRun. What happens to
// one reader is decided by its ProvisionMachine; the worker carries out each
// action on the port and the log and hands back what came of it.
#pragma once

#include "Language.h"
#include "ProvisionMachine.h"
#include "ProvisionRun.h"
#include "ProvisionText.h"
#include "ReaderCore.h"
#include "ReaderScan.h"
#include "ReaderSettings.h"

#include <QList>
#include <QString>

#include <chrono>
#include <optional>

// The pause between two rounds of asking an empty port, and between two
// polls of a reader that is to be unplugged. The second is longer than a
// person takes to pull a cable and so long that a reader the simulator
// unplugs when left alone (for less than this) is not kept by the polls.
constexpr std::chrono::milliseconds WaitRoundPause{300};
constexpr std::chrono::milliseconds GonePollPause{700};
// Time for a late reply to come before a read is asked again; the next
// exchange then throws it away.
constexpr std::chrono::milliseconds LateReplySettle{300};
// Unanswered polls in a row that make a reader gone.
constexpr int GoneAfterUnanswered = 2;

struct WorkerOptions {
    reader::ReaderPort port;
    QList<int> waitLines;     // line settings asked in turn while waiting
    ProvisionSettings target; // --mode and --line (id unused); -1: as found
    QString idRanges;         // --ids as given, for messages
    // No plan: once the pool has no free ID the port has nothing left to do.
    bool endWhenPoolEmpty = false;
};

class ProvisionWorker
{
  public:
    ProvisionWorker(ProvisionRun& run, WorkerOptions portOptions, Language words);
    // The loop, until the run stops or the worker ends; on the caller's thread.
    void run();
    WorkerEnd end() const { return ended; }
    const WorkerTally& tally() const { return machine.tally(); }
    QString portName() const { return options.port.name(); }

  private:
    struct Arrival {
        QByteArray serial;
        std::optional<reader::ReaderId> id;
        int lineIndex = -1;
    };
    struct Handled {
        bool logged = true;     // false: the log could not be written
        bool succeeded = false; // done or already done
        int lineIndex = -1;     // where the reader talks now
    };
    class Report;

    std::optional<Arrival> waitForReader();
    std::optional<Arrival> waitUntilGone(const QByteArray& serial, int lineIndex);
    bool openAt(int lineIndex);
    // The port's device path no longer exists (not for a network port).
    bool deviceVanished() const;
    // One "A00B" at the line the port is open at.
    std::optional<Arrival> ask();
    // The reader's conversation, action by action, as its machine says.
    Handled handleReader(const Arrival& arrival);
    // Tells what the action shows, carries it out, and says what came of it.
    ProvisionOutcome carryOut(const ProvisionAction& action, Report& report);
    void settle();
    void endWorker(WorkerEnd end, const WorkerEndDetail& detail);

    ProvisionRun& shared;
    WorkerOptions options;
    Language language;
    ProvisionMachine machine;
    CommPort comm;
    QString device; // the port's device path; empty for a network port
    int openLine = -1;
    bool everOpened = false;
    WorkerEnd ended = WorkerEnd::None;
};
