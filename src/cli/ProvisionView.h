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
                      int id) override;
    void readerFound(const QString& port, const QByteArray& serial, const QByteArray& version,
                     const ProvisionSettings& found) override;
    void readerLogged(const ProvisionRecord& record, const QString& noteShown) override;
    void readerNotLogged(const ProvisionRecord& record, const QString& noteShown,
                         const QString& logError) override;
    void readerGone(const QString& port, const QByteArray& serial) override;
    void workerEnded(const QString& port, WorkerEnd end, const QString& message,
                     const QString& messageEnglish) override;

    // The start: the log and what it holds; the end: the live lines go.
    void started(const QString& logPath, int earlierLines, const QByteArray& tornTail);
    void finished();
    // Redraws the live lines (the rate changes with time alone).
    void tick();
    // The ports are every one of the map (--all-ports): one that does not
    // open is left out with a hint, not a failure.
    void setPortsFromMap(bool fromMap) { portsFromMap = fromMap; }

  private:
    void redraw(); // with the lock held
    // The reader's outcome line, or its JSON event; with the lock held.
    void tellReader(const ProvisionRecord& r, const QString& noteShown, bool logged);

    std::mutex lock;
    CliOutput& out;
    QStringList ports;
    QMap<QString, QString> liveLine;
    QSet<QString> endedPorts;
    QElapsedTimer clock;
    bool portsFromMap = false;
    int handled = 0;
    int succeeded = 0;
};

// The settings as JSON: "id", "mode", "lineSetting", null where unknown.
QJsonObject SettingsJson(const ProvisionSettings& settings);
