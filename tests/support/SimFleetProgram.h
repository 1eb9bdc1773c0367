// nxr300-sim run as a child process with a queue of readers on each of
// several ports: the readers file written, the links in the ports folder a
// test names, "unplug N" typed on its standard input, and every reader's
// state read back from the state file it keeps. What a tool did to a reader
// is read from here, never from the tool's own words.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

// One reader of a port's queue, as a line of the readers file gives it.
struct QueuedReader {
    int com = 1;
    QByteArray serial;
    int id = 1;
    int line = 5;            // index 0-11; 5 is "19200,e,8,1", as readers leave the factory
    QByteArray mode = "001"; // three digits; "001" is Wiegand 26, as from the factory
    int idleMs = -1;         // this reader's own unplug time; -1: the queue's
    QStringList faults;      // as --fault takes them: "silent-after-line", ...
};

// A reader as the state file tells it.
struct SimReaderSeen {
    QString port; // "COM1"
    QByteArray serial;
    int id = -1;
    int line = -1;
    QString mode;     // three digits
    QString presence; // "waiting", "plugged" or "unplugged"
    int frames = -1;  // frames received; up to date only once the simulator has stopped
};

class SimFleetProgram
{
  public:
    // program: the nxr300-sim binary; work: a folder for the readers file, the
    // state file and the simulator's log.
    SimFleetProgram(const QString& program, const QString& portsDir, const QString& work);
    ~SimFleetProgram(); // stops
    SimFleetProgram(const SimFleetProgram&) = delete;
    SimFleetProgram& operator=(const SimFleetProgram&) = delete;

    // Starts the simulator with these readers (in queue order per port) and
    // waits until every port is linked. emptyPorts: more ports with no reader.
    bool start(const QList<QueuedReader>& readers, int unplugAfterIdleMs = 0, int plugGapMs = 0,
               const QList<int>& emptyPorts = {}, QString* error = nullptr);
    // Types "unplug N" on its standard input.
    bool unplug(int com);
    // SIGTERM, and the wait for its end: the state file then holds the frame
    // counts too. True when it ended by itself with exit code 0.
    bool stop();
    bool isRunning() const { return process.state() != QProcess::NotRunning; }

    // The state file as it was written last, one entry per reader in the
    // readers file's order.
    QList<SimReaderSeen> state() const;
    std::optional<SimReaderSeen> reader(int index) const;
    // The link COMn of the ports folder and the device it points to.
    QString linkPath(int com) const;
    QString devicePath(int com) const;

    // What the simulator logged on its standard output so far.
    QString log() const;
    // The command texts the readers of a port received, in order, from the
    // log: for a simulator serving ONE port only (its log does not name the
    // port of a frame). plugging: which plugging of the port to take, 0 the
    // first reader of the queue.
    QList<QByteArray> commandsOfPlugging(int plugging) const;
    // Every command text any reader of any port received, in the log's order.
    QList<QByteArray> commandsHeard() const;

    QString stateFile() const { return statePath; }

  private:
    QString program;
    QString portsDir;
    QString readersPath;
    QString statePath;
    QString logPath;
    QProcess process;
};

// A command text that changes a reader: set ID, line setting or output mode
// (the reading commands are four characters, every set command is longer).
bool IsSetCommand(const QByteArray& text);
