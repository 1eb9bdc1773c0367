// Reading sysfs, shared by the device facts and the USB adapter search.
#pragma once

#include <QString>

// The first line of a small sysfs attribute file, trimmed; empty when it
// cannot be read.
QString ReadSysfsLine(const QString& path);
// The name of the driver bound to the device folder dir ("ftdi_sio",
// "usbfs"); empty when none is bound.
QString BoundDriverOf(const QString& dir);
