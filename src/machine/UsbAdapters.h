// USB serial adapters as the USB bus shows them, whether or not they got a
// tty: to say why a plugged-in adapter has no port. Read through the
// SystemRoots seam; nothing is ever changed.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct UsbSerialInterface {
    QString name;   // "1-2:1.0"
    QString driver; // bound driver, "usbfs" when a program claimed it, empty for none
};

struct UsbSerialAdapter {
    QString busPath; // "1-2"
    QString vendorId;
    QString productId;
    QString chip;   // "CH340", "CP210x", "FT232B", "FT232R", "PL2303", "CDC-ACM", ...
    QString driver; // the kernel driver that serves this chip
    QString manufacturer;
    QString product;
    QString serial;
    QList<UsbSerialInterface> interfaces; // the serial ones
    QStringList ttys;                     // /dev paths of its ttys
};

// Every known USB-serial bridge (WCH, Silicon Labs, FTDI, Prolific) and every
// device with a CDC-ACM interface on the bus now.
QList<UsbSerialAdapter> UsbSerialAdapters();

// True when the driver's module is loaded (its folder exists under the bus).
bool UsbDriverLoaded(const QString& driver);
