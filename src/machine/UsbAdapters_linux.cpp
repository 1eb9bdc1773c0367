/*
 * Finds USB serial adapters by reading sysfs below the current SystemRoots, so a test tree works
 * like the real one. Each device folder is matched by vendor and product against the known chips,
 * then its interfaces are read, which lets an unlisted device still qualify through a CDC-ACM
 * interface. Only devices that pass get their texts read and their folder tree searched for ttys.
 * Nothing is cached, so each call shows the bus as it is then.
 */
#include "UsbAdapters.h"

#include "PortMap.h"
#include "Sysfs_linux.h"
#include "UsbChips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

// CDC (communications) class, abstract control model subclass.
const QString CdcClass = QStringLiteral("02");
const QString AcmSubclass = QStringLiteral("02");
// The data interface that goes with a CDC-ACM control interface.
const QString CdcDataClass = QStringLiteral("0a");

// The ttys anywhere below a USB device folder.
void FindTtys(const QString& dir, int depth, QStringList* ttys)
{
    if (depth > 6) return;
    const QDir d(dir);
    // Symbolic links are skipped because sysfs links lead back up and across the device tree, and
    // following them would collect ttys of other devices.
    for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (name == QLatin1String("tty")) {
            for (const QString& tty :
                 QDir(d.filePath(name)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                *ttys << Roots().dev + QLatin1Char('/') + tty;
            continue;
        }
        // A ttyUSB0 folder with its own tty folder is left to the recursion, which reports the
        // name from <interface>/ttyUSB0/tty/ttyUSB0; adding it here too would list it twice.
        if (name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"))) {
            if (!QFileInfo::exists(d.filePath(name) + QStringLiteral("/tty")))
                *ttys << Roots().dev + QLatin1Char('/') + name;
        }
        FindTtys(d.filePath(name), depth + 1, ttys);
    }
}

} // namespace

QList<UsbSerialAdapter> UsbSerialAdapters()
{
    QList<UsbSerialAdapter> adapters;
    const QString devicesDir = Roots().sys + QStringLiteral("/bus/usb/devices");
    QStringList names =
        QDir(devicesDir).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    // Plain text order, so 1-10 comes before 1-2.
    std::sort(names.begin(), names.end());
    for (const QString& name : names) {
        // Interfaces ("1-2:1.0") and root hubs ("usb1") are no devices of their own.
        if (name.contains(QLatin1Char(':')) || name.startsWith(QLatin1String("usb"))) continue;
        const QString dir = QFileInfo(devicesDir + QLatin1Char('/') + name).canonicalFilePath();
        if (dir.isEmpty()) continue;
        UsbSerialAdapter a;
        a.busPath = name;
        a.vendorId = ReadSysfsLine(dir + QStringLiteral("/idVendor")).toLower();
        a.productId = ReadSysfsLine(dir + QStringLiteral("/idProduct")).toLower();
        // The release matters only for 0403:6001: 0600 is not below 0x0600 but is below 0x0900, so
        // it names FT232R.
        const UsbChip chip = KnownUsbChip(a.vendorId, a.productId,
                                          ReadSysfsLine(dir + QStringLiteral("/bcdDevice")));
        a.chip = chip.chip;
        a.driver = chip.driver;
        bool acm = false;
        const QString prefix = name + QLatin1Char(':');
        QList<UsbSerialInterface> all;
        for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!entry.startsWith(prefix)) continue;
            const QString ifDir = dir + QLatin1Char('/') + entry;
            const QString cls = ReadSysfsLine(ifDir + QStringLiteral("/bInterfaceClass")).toLower();
            const QString sub =
                ReadSysfsLine(ifDir + QStringLiteral("/bInterfaceSubClass")).toLower();
            // An interface whose subclass cannot be read counts as ACM.
            if (cls == CdcClass && (sub.isEmpty() || sub == AcmSubclass)) acm = true;
            // The serial interfaces: a known bridge's vendor interfaces, the
            // ACM control interface; not the CDC data interface.
            if (cls == CdcDataClass) continue;
            if (a.chip.isEmpty() && cls != CdcClass) continue;
            all << UsbSerialInterface{entry, BoundDriverOf(ifDir)};
        }
        // This test must follow the interface loop, since only the loop can set acm for a device
        // with no known chip.
        if (a.chip.isEmpty() && !acm) continue;
        if (a.chip.isEmpty()) {
            a.chip = QStringLiteral("CDC-ACM");
            a.driver = QStringLiteral("cdc_acm");
        }
        a.interfaces = all;
        a.manufacturer = ReadSysfsLine(dir + QStringLiteral("/manufacturer"));
        a.product = ReadSysfsLine(dir + QStringLiteral("/product"));
        a.serial = ReadSysfsLine(dir + QStringLiteral("/serial"));
        FindTtys(dir, 0, &a.ttys);
        a.ttys.removeDuplicates();
        adapters << a;
    }
    return adapters;
}

bool UsbDriverLoaded(const QString& driver)
{
    return QFileInfo::exists(Roots().sys + QStringLiteral("/bus/usb/drivers/") + driver);
}
