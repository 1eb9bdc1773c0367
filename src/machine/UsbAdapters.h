// USB serial adapters as the system shows them, to say why a plugged-in
// adapter has no port: on Linux the USB bus in sysfs, whether or not they got
// a tty (read through the SystemRoots seam); on Windows the devices the
// configuration manager has a problem with (UsbDevices_win.h). Nothing is
// ever changed.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct UsbSerialInterface {
    QString name;   // "1-2:1.0"
    QString driver; // bound driver, "usbfs" when a program claimed it, empty for none
};

struct UsbSerialAdapter {
    QString busPath; // "1-2"; on Windows the device instance ID, "USB\VID_1A86&PID_7523\5&2A3B&0&2"
    QString vendorId;
    QString productId;
    QString chip;   // "CH340", "CP210x", "FT232B", "FT232R", "PL2303", "CDC-ACM", ...
    QString driver; // the kernel driver that serves this chip; on Windows the device's driver
                    // service, empty while none is installed
    QString manufacturer;
    QString product;
    QString serial;
    QList<UsbSerialInterface> interfaces; // the serial ones
    QStringList ttys;                     // /dev paths of its ttys
    // Windows: the configuration manager's problem code for the device (28 no
    // driver, 10 not started, 22 disabled, 43 stopped after it reported
    // problems, ...); 0 on Linux and for a device without a problem.
    unsigned long problemCode = 0;
};

// Linux: every known USB-serial bridge (WCH, Silicon Labs, FTDI, Prolific)
// and every device with a CDC-ACM interface on the bus now. Windows: every
// present known bridge that has a problem code.
QList<UsbSerialAdapter> UsbSerialAdapters();

// True when the driver's module is loaded (its folder exists under the bus).
bool UsbDriverLoaded(const QString& driver);
