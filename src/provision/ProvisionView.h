// What nxr300 provision shows: on a terminal one live line per port and a
// running count under them; each reader's outcome as a line on standard
// output; with --json one object per event instead. Workers call it from
// their threads; it writes one thing at a time.
#pragma once

#include "CliOutput.h"
#include "ProvisionRun.h"

#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QStringList>

#include <mutex>

class ProvisionView : public ProvisionEvents
{
  public:
    ProvisionView(CliOutput& output, const QStringList& portNames);

    void stateChanged(const QString& port, WorkerState state, const QByteArray& serial,
                      const std::optional<reader::ReaderId>& id) override;
    void readerFound(const QString& port, const QByteArray& serial, const QByteArray& version,
                     const ProvisionSettings& found) override;
    void readerLogged(const ProvisionRecord& record, const ProvisionNote& note) override;
    void readerNotLogged(const ProvisionRecord& record, const ProvisionNote& note,
                         const QString& logError) override;
    void readerGone(const QString& port, const QByteArray& serial) override;
    void workerEnded(const QString& port, WorkerEnd end, const WorkerEndDetail& detail) override;
    // On standard error, once per port, as the other commands say it.
    void rs485NotCarried(const QString& port, const Rs485Change& change) override;

    // The start: the log and what it holds; the end: the live lines go.
    void started(const QString& logPath, int earlierLines, const QByteArray& tornTail);
    void finished();
    // Redraws the live lines (the rate changes with time alone).
    void tick();
    // Redraws them when the terminal's width changed.
    void followWidth();
    // The run, asked why it stopped when a worker ends without a reason of
    // its own.
    void setRun(const ProvisionRun* stopped) { run = stopped; }
    // Why the port's worker ended on its own (its IDs used up, the port gone,
    // ...), for the summary; empty when it ended with the run.
    QString endReason(const QString& port);

  private:
    void redraw(); // with the lock held
    // The reader's outcome line, or its JSON event; with the lock held.
    void tellReader(const ProvisionRecord& r, const ProvisionNote& note, bool logged);
    // Why the run stopped, for a worker that ended with it.
    QString runEndText() const;

    std::mutex lock;
    CliOutput& out;
    QStringList ports;
    QMap<QString, QString> liveLine;
    QMap<QString, QString> endReasons; // the ports that ended on their own
    QSet<QString> rs485Told;           // the ports whose RS485 mode was not carried out
    QElapsedTimer clock;
    const ProvisionRun* run = nullptr;
    int handled = 0;
    int succeeded = 0;
};

// The settings as JSON: "id", "mode", "lineSetting", null where unknown.
QJsonObject SettingsJson(const ProvisionSettings& settings);
