// The simulated reader's ports: pseudo-terminals whose slaves are linked as
// COMn into the ports folder, and the I/O on their master ends.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>

struct SimPort {
    int com = 0;
    bool reader = false; // false: a port that opens fine and never answers
    int master = -1;
    QString slave;
    QString link;
    std::chrono::steady_clock::time_point quietUntil{};
};

// <portsDir>/COM<com>
QString SimLinkPath(const QString& portsDir, int com);
// $XDG_CONFIG_HOME/VELTA/ports, where the tool looks for its ports.
QString SimDefaultPortsDir();

// Opens a pty in raw mode and links port.link to its slave. A link left behind
// by a reader that was killed (it points nowhere) is replaced; any other file
// there is left alone and the port is not made.
bool CreateSimPort(SimPort& port, QString* error);
// Makes folder and the folders above it that are missing. Returns the ones
// it made, deepest first, for RemoveMadeFolders; an empty list when the folder
// was there already or could not be made.
QStringList MakeFolders(const QString& folder);
// Removes the folders MakeFolders made, each only while it is empty: what
// someone put there meanwhile stays, with the folders that hold it.
void RemoveMadeFolders(const QStringList& made);

// Removes the link, if it is still ours, and closes the master.
void RemoveSimPort(SimPort& port);

// The line speed the tool has set on the slave, in baud; 0 when none can be
// told.
int SimSlaveBaud(const SimPort& port);
// True when nobody holds the slave (the tool has closed the port).
bool SimHungUp(const SimPort& port);
// Writes all bytes to the master; false when the write fails, the slave hangs
// up, stopping becomes true, or the tool takes nothing for stallLimit.
bool SimWriteAll(SimPort& port, const QByteArray& bytes, const std::atomic<bool>& stopping,
                 std::chrono::milliseconds stallLimit);
