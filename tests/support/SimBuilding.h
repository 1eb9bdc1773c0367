// A simulated building for the survey's tests and benchmark: readers of
// nxr300-sim on pseudo-terminals, some reached directly through the ports
// folder's COMn, some behind one real ser2net on loopback (RFC 2217 and raw
// TCP accepters), with faults planted: readers whose ID, mode or line
// drifted, a reader swapped for another, silent ports, a COM that names no
// device, and a server address that refuses. What each reader really is
// comes from here; what a site file says of it is written beside.
#pragma once

#include "SimFleetProgram.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

struct BuildingReader {
    enum class Reach {
        Pty,     // COMn of the ports folder, straight to the simulator
        Rfc2217, // rfc2217:// through ser2net
        Raw,     // socket:// through ser2net (its line is the server's)
        Refused, // socket:// to a loopback port nobody listens on
        NoDevice // a COMn the ports folder has no link for
    };
    QString place;
    Reach reach = Reach::Pty;
    bool silent = false; // the port has no reader
    QueuedReader reader; // com is given by the building
    // What the site file says (empty or -1: left open).
    QByteArray siteSerial;
    int siteId = -1;
    QString siteMode;
    int siteLine = -1;
    // What the survey should say of it, as its JSON status, and what differs.
    QString status;
    QStringList differs;
    // Whether the provisioning log written for the building knows it.
    bool inLog = false;
};

// The planted building: count readers (at least 20 for every fault once),
// the faults spread over pty, rfc2217 and raw readers; firstCom the first
// COM number used.
QList<BuildingReader> PlantedBuilding(int count);

class SimBuilding
{
  public:
    SimBuilding(const QString& simProgram, const QString& portsDir, const QString& work);
    ~SimBuilding();
    SimBuilding(const SimBuilding&) = delete;
    SimBuilding& operator=(const SimBuilding&) = delete;

    bool start(const QList<BuildingReader>& readers, QString* error);
    void stop();
    const QList<BuildingReader>& readers() const { return planted; }
    // The port as a site file names it: "COM3", or the server's URL.
    QString portOf(int index) const;
    // The site file, "place,port,serial,id,mode,line" with a header.
    bool writeSite(const QString& path) const;
    // A provisioning log with a done line for each reader the log knows.
    bool writeLog(const QString& path) const;
    // Waits until ser2net has let go of every device (it puts back a line
    // it found a moment after its client goes).
    bool waitUntilServersIdle(int timeoutMs);
    // Every command text the simulated readers received, all ports.
    QList<QByteArray> commandsHeard() const;
    SimFleetProgram& sim() { return *fleet; }

  private:
    bool startServer(QString* error);

    QString workDir;
    std::unique_ptr<SimFleetProgram> fleet;
    QList<BuildingReader> planted;
    QList<uint16_t> tcpPorts; // per reader: the server's port, 0 for a COMn
    QProcess server;
    QString serverConfig;
};
