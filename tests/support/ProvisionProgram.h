// "nxr300 provision --json" run as a child process: its events read line by
// line as they come, each handed to a reaction the test chooses (unplug the
// reader that was just done, send a stop signal after a step, ...), with the
// time it arrived. Waiting runs the event loop, so the reactions run in this
// thread, in the order of the events.
#pragma once

#include "ProgramRun.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

class SimFleetProgram;

struct ProvisionEvent {
    QJsonObject json;
    qint64 atMs = 0; // since start(), when the line was read
    QString name() const { return json.value(QStringLiteral("event")).toString(); }
    QString port() const { return json.value(QStringLiteral("port")).toString(); }
    QString serial() const { return json.value(QStringLiteral("serial")).toString(); }
    QString result() const { return json.value(QStringLiteral("result")).toString(); }
};

class ProvisionProgram
{
  public:
    using Reaction = std::function<void(const ProvisionEvent&)>;
    using Match = std::function<bool(const ProvisionEvent&)>;

    // program: nxr300; env: with the test's XDG_CONFIG_HOME.
    ProvisionProgram(const QString& program, const QProcessEnvironment& env);
    ~ProvisionProgram(); // kills a run still going

    // Called for each event as it is read, before any wait returns.
    void setReaction(Reaction reaction) { react = std::move(reaction); }
    // The reaction most runs want: a reader the run is through with is
    // unplugged at once (every `reader` event: done, already-done, skipped,
    // failed or lost), so the next of its port's queue comes; no timing of the
    // simulator's idle unplugging is relied on.
    static Reaction unplugAfterEachReader(SimFleetProgram& sim);

    void setWorkingDirectory(const QString& dir) { process.setWorkingDirectory(dir); }
    // Starts "nxr300 ARGS" (ARGS with provision and --json).
    bool start(const QStringList& args);
    // Runs the event loop until an event that matches has been read (true),
    // or the program ended or the time is up (false).
    bool waitForEvent(const Match& match, int timeoutMs);
    bool waitForEvent(const QString& name, int timeoutMs);
    void sendSignal(int signal);
    // Waits for the end (killing a program that does not end in time) and
    // collects the exit code and standard error; standard output was read
    // into events(), every line of it is in out.
    ProgramRun finish(int timeoutMs);

    const QList<ProvisionEvent>& events() const { return seen; }
    QList<ProvisionEvent> eventsNamed(const QString& name) const;
    // Lines of standard output that were not a JSON object.
    const QStringList& otherLines() const { return notJson; }
    qint64 pid() const { return process.processId(); }

  private:
    void readLines();

    QProcess process;
    QString program;
    Reaction react;
    QElapsedTimer clock;
    QByteArray pending;
    QString allOut;
    QList<ProvisionEvent> seen;
    QStringList notJson;
    std::function<void()> onChange; // the running wait's check
};

// "COM3" -> 3; 0 for a port that is no COMn.
int ComNumber(const QString& port);
