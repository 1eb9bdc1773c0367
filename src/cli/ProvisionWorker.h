// One port of nxr300 provision: wait for a reader, read it, give it its
// settings, verify them, log it, wait until it is gone, and again. A worker
// owns its port (one CommPort, opened at one line setting at a time) and runs
// on a thread of its own; what it shares is in ProvisionRun.
#pragma once

#include "Language.h"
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
// "A00B" tries at the new line setting before a reader counts as lost there.
constexpr int VerifyTries = 3;

struct WorkerOptions {
    reader::ReaderPort port;
    QList<int> waitLines;     // line settings asked in turn while waiting
    ProvisionSettings target; // --mode and --line (id unused); -1: as found
    QString idRanges;         // --ids as given, for messages
    // No plan: once the pool has no free ID the port has nothing left to do.
    bool endWhenPoolEmpty = false;
};

// What a port's worker handled, for the summary.
struct WorkerTally {
    int done = 0;
    int alreadyDone = 0;
    int failed = 0;
    int skipped = 0;
    // The IDs given to readers: set or found already right, but not those of
    // readers already done before, nor an ID reserved for a reader that
    // failed before its ID was sent.
    QList<int> idsGiven;
};

class ProvisionWorker
{
  public:
    ProvisionWorker(ProvisionRun& run, WorkerOptions portOptions, Language words);
    // The loop, until the run stops or the worker ends; on the caller's thread.
    void run();
    WorkerEnd end() const { return ended; }
    const WorkerTally& tally() const { return counts; }
    QString portName() const { return options.port.name(); }

  private:
    struct Arrival {
        QByteArray serial;
        int id = -1;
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
    Handled handleReader(const Arrival& arrival);
    // What the reader is to get; false when it is skipped (the record says why).
    bool decide(ProvisionRecord& r, ProvisionSettings& want);
    // The line saying what the reader is about to be given, synced to disk;
    // false when the log could not take it (then nothing may be sent).
    bool writeAhead(const ProvisionRecord& r, const ProvisionSettings& want);
    // The settings, then the verify; the line setting the reader talks at after.
    int applySettings(ProvisionRecord& r, const ProvisionSettings& want, Report& report);
    // id: the ID shown with the step (the one being set, or the one set).
    bool runStep(ProvisionRecord& r, const QString& step, WorkerState state,
                 const reader::SettingValue& value, int id, Report& report);
    // The line setting the reader answers at afterwards.
    int verify(ProvisionRecord& r, const ProvisionSettings& want, Report& report);
    // The version and the output mode, read once more after a late or
    // missing reply.
    reader::ScanResult readInformation(Report& report);
    void settle();
    void notAnswered(ProvisionRecord& r, const QString& step);
    void swapped(ProvisionRecord& r, const QString& step, const QByteArray& other);
    // note: a ProvisionTextId, or -1 for none; a1 and a2 fill it.
    void endRecord(ProvisionRecord& r, const QString& result, int note = -1,
                   const QString& a1 = QString(), const QString& a2 = QString());
    // Logs the record and tells it; then the worker ends, or waits for the unplug.
    Handled finish(ProvisionRecord& r, int lineIndex);
    void endWorker(WorkerEnd end, const QString& message, const QString& english);

    ProvisionRun& shared;
    WorkerOptions options;
    Language language;
    CommPort comm;
    QString device; // the port's device path; empty for a network port
    int openLine = -1;
    bool everOpened = false;
    WorkerEnd ended = WorkerEnd::None;
    WorkerTally counts;
    QString shownNote; // the record's note in the locale's words
    bool readerKnown = false; // the reader under way had its ID before it came
    WorkerEnd pendingEnd = WorkerEnd::None;
    QString pendingMessage;
    QString pendingEnglish;
};
