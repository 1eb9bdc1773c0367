// Several simulated adapters at once, each with a queue of readers that are
// plugged in one after the other (SimLines does the plugging), and their
// state written out for whoever checks what a tool did to each reader.
#pragma once

#include "SimAnswers.h"
#include "SimLines.h"
#include "SimReader.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class SimDevice;

struct SimFleetOptions {
    QString portsDir;          // empty: SimReader::defaultPortsDir()
    QList<SimOptions> readers; // in queue order; each reader's com is its port
    QList<int> emptyPorts;     // more ports with no reader at all
    int unplugAfterIdleMs = 0; // 0: a reader stays until told to go
    int plugGapMs = 0;
    QString stateFile; // empty: none; else rewritten whole on every change
};

class SimFleet
{
  public:
    explicit SimFleet(SimFleetOptions options);
    ~SimFleet(); // stops
    SimFleet(const SimFleet&) = delete;
    SimFleet& operator=(const SimFleet&) = delete;

    void setLogFunction(SimReader::LogFunction log);
    bool start(QString* error = nullptr);
    void stop(); // writes the state file one last time

    QList<int> ports() const; // the ports with readers, in the order first named
    QString devicePath(int com) const;
    bool unplugReader(int com);
    // Held to the reader now on COM<com>; false when none is.
    bool presentCard(int com, const QByteArray& hex8);

    int readerCount() const;
    SimReaderState readerState(int index) const; // index: as in the options
    SimPresence presence(int index) const;
    // {"readers": [{"port", "serial", "id", "line", "baud", "mode", "version",
    //   "presence": "waiting" | "plugged" | "unplugged", "frames"}, ...]}
    QJsonObject stateJson() const;

    static bool checkOptions(const SimFleetOptions& options, QString* error = nullptr);
    // The readers file: one reader a line, "PORT SERIAL ID LINE MODE [idle=MS]
    // [FAULT...]" (PORT: COMn or n; LINE: index 0-11; idle: this reader's own
    // unplug time; FAULT as --fault), # starts a comment.
    static bool readReadersFile(const QString& path, QList<SimOptions>* readers, QString* error);

  private:
    int indexInQueue(int index) const;
    void writeState();

    SimFleetOptions options;
    std::vector<std::unique_ptr<SimDevice>> devices;
    SimLines lines; // after the devices: the serving thread ends first
    std::mutex stateLock;
    QByteArray lastWritten;
};
