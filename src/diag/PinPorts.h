// Stable COM numbers: the automatic map of this moment written into the ports
// folder as links, by the devices' stable names where they have one, so that
// COM numbers no longer follow the order adapters were plugged in.
#pragma once

#include <QList>
#include <QString>

struct PinnedPort {
    int commNo = 0;
    QString target; // what COMn now links to
};

struct PinResult {
    bool ok = false;
    QString error; // why nothing was written
    QString folder;
    QList<PinnedPort> written;
};

// Writes COM1.. of the automatic map into the ports folder. An existing ports
// folder is left alone unless force is set; then its COMn links are replaced.
// A map without devices writes nothing (an empty ports folder would hide
// every port).
PinResult PinPorts(bool force);
