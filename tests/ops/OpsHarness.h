// What every operations test case needs: its own settings folder with its own
// ports folder, the simulated reader on ptys linked into it, the real window,
// and records of the beeps and of the texts a panel showed.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <QHash>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "LampColours.h"
#include "PtyPeer.h"
#include "SimReaderCase.h"

class QLabel;
class TfrmModule;

// Fills the message table and routes every beep into BeepLog (once per process).
void InitOpsTests();

struct BeepRecord {
    unsigned frequencyHz;
    unsigned durationMs;
};
QList<BeepRecord>& BeepLog();

// The frequencies of the beeps recorded so far.
QList<unsigned> BeepFrequencies();

class OpsHarness
{
  public:
    OpsHarness();
    ~OpsHarness();
    OpsHarness(const OpsHarness&) = delete;
    OpsHarness& operator=(const OpsHarness&) = delete;

    bool isValid() const { return simCase.isValid(); }
    QString portsDir() const;
    QString settingsPath() const;

    // Writes the settings file as the tool keeps it.
    void writeSettings(int commNo, int baudRateNo, const QString& baudRate,
                       const QString& language = QStringLiteral("English"));
    QByteArray settingsFile() const; // empty when there is none

    // Starts the simulated reader with its links in this case's ports folder.
    bool startSim(SimOptions options);
    SimReader& reader();
    // The command texts the reader received, in order.
    QList<QByteArray> commands() const;

    // Creates and shows the window (the settings are loaded as it is created).
    TfrmModule* openWindow();
    TfrmModule* window() { return win.get(); }

    // Runs a scan and returns whether it found and read the reader.
    bool scan();

    // Starts the reader, opens the window and scans: a reader found and read,
    // with the reader's log and the beeps empty afterwards.
    bool startFound(SimOptions options = SimOptions());

  private:
    SimReaderCase simCase;
    std::unique_ptr<TfrmModule> win;
};

// Keeps the distinct texts a panel shows while an operation runs: a 0 ms timer
// looks at the panel every time the operation hands pending messages on.
class TextSampler
{
  public:
    explicit TextSampler(QLabel* label);
    QStringList texts() const { return seen; }

  private:
    QPointer<QLabel> label;
    QTimer timer;
    QStringList seen;
};

// Calls a function every time an operation hands pending messages on, to look
// at the window while the operation runs.
class TickProbe
{
  public:
    explicit TickProbe(std::function<void()> look);
    int ticks() const { return tickCount; }

  private:
    QTimer timer;
    int tickCount = 0;
};

// Drives a card-reading run from inside: the run is a loop inside the click
// handler, so the checks run from a timer that fires while the loop hands
// messages on. step() is called on every tick with the milliseconds since the
// run started; when it returns true (or after timeoutMs) btnReadCard is
// clicked once more, which asks the run to stop. start() returns when the run
// has ended.
class CardRunDriver
{
  public:
    using Step = std::function<bool(qint64 ms)>;
    CardRunDriver(TfrmModule* window, Step step, int timeoutMs = 5000);
    // Clicks btnReadCard and returns when the handler has returned.
    void start();
    // How often step() runs; 0 (the default): at every pass of the message pump.
    void setInterval(int ms) { timer.setInterval(ms); }
    bool timedOut() const { return timedOutFlag; }
    bool stopClicked() const { return stopClickedFlag; }
    int ticks() const { return tickCount; }

    // Whether to click btnReadCard when step() says it is done (default), or
    // only to stop calling step() (the run is expected to end by itself).
    bool clickToStop = true;

  private:
    TfrmModule* win;
    Step step;
    int timeoutMs;
    QTimer timer;
    QElapsedTimer clock;
    bool done = false;
    bool timedOutFlag = false;
    bool stopClickedFlag = false;
    int tickCount = 0;
};

// Holds a device the way another program would: opened exclusively.
class PortHolder
{
  public:
    explicit PortHolder(const QString& path);
    ~PortHolder();
    bool holds() const { return fd >= 0; }
    void release();

  private:
    int fd = -1;
};

QString ColorName(const QColor& c);

// A bare pty peer for replies the simulated reader never gives: it answers
// each command text found in its table with a reply frame around the given
// payload, and stays silent to every other command.
class ScriptedReader
{
  public:
    ScriptedReader(const QString& portsDir, int com, QHash<QByteArray, QByteArray> payloads);
    bool isValid() const { return peer.isOpen(); }
    QList<QByteArray> commands() const { return peer.commands(); }

  private:
    PtyPeer peer;
};

// The reader's misbehaviours the tests use.
SimFault NoAnswer(const QByteArray& onlyCommand, int times = -1);
// Replies of another whole-frame length to onlyCommand ("A00B": 15 or 17,
// "A00F": 16 or 18), with a good checksum.
SimFault WrongLength(const QByteArray& onlyCommand, int frameLength, int times = -1);
// Replies that come only after ms milliseconds.
SimFault LateReply(const QByteArray& onlyCommand, int ms, int times = -1);

// How many of the commands are exactly text, or begin with it.
int CountOf(const QList<QByteArray>& commands, const QByteArray& text);
int CountStartingWith(const QList<QByteArray>& commands, const QByteArray& prefix);
