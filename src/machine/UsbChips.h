// The USB serial bridges installers meet, by USB vendor and product: which
// chip each is, the Linux driver that serves it and who makes it. One table
// for every system's adapter list.
#pragma once

#include <QString>

struct UsbChip {
    QString chip;   // "CH340", "CP210x", "FT232R", "PL2303", ...
    QString driver; // the Linux kernel driver that serves it: ch341, cp210x, ftdi_sio, pl2303
};

// The chip of a known bridge, or an empty chip for any other device. An FTDI
// single-port chip is told apart by its device release (bcdDevice, four hex
// digits), as the driver does; without one only the family is named.
UsbChip KnownUsbChip(const QString& vendorId, const QString& productId,
                     const QString& bcdDevice = QString());
// Who makes the chips of a known bridge's vendor: "WCH", "Silicon Labs",
// "FTDI", "Prolific"; empty for any other vendor.
QString UsbChipMaker(const QString& vendorId);
