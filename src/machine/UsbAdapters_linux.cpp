#include "UsbAdapters.h"

#include "PortMap.h"
#include "Sysfs_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace
{

struct KnownChip {
    const char* vendor;
    const char* product;
    const char* chip;
    const char* driver;
};
// The bridges installers meet, with the driver of the kernel that serves each.
const KnownChip KnownChips[] = {
    {"1a86", "7523", "CH340", "ch341"},     {"1a86", "7522", "CH340K", "ch341"},
    {"1a86", "5523", "CH341", "ch341"},     {"1a86", "5512", "CH341A", "ch341"},
    {"1a86", "55d4", "CH9102", "cdc_acm"},  {"1a86", "55d3", "CH343", "cdc_acm"},
    {"10c4", "ea60", "CP210x", "cp210x"},   {"10c4", "ea70", "CP2105", "cp210x"},
    {"10c4", "ea71", "CP2108", "cp210x"},   {"0403", "6001", "FT232", "ftdi_sio"},
    {"0403", "6010", "FT2232", "ftdi_sio"}, {"0403", "6011", "FT4232", "ftdi_sio"},
    {"0403", "6014", "FT232H", "ftdi_sio"}, {"0403", "6015", "FT230X", "ftdi_sio"},
    {"067b", "2303", "PL2303", "pl2303"},   {"067b", "23a3", "PL2303GC", "pl2303"},
    {"067b", "23c3", "PL2303GT", "pl2303"}, {"067b", "23d3", "PL2303GL", "pl2303"},
};

// 0403:6001 is shared by FTDI's single-port chips of several generations;
// ftdi_sio tells them apart by the device release (bcdDevice), and so does
// this list: the first entry whose bound lies above the release names the chip.
struct FtdiRelease {
    unsigned below;
    const char* chip;
};
const QString FtdiVendor = QStringLiteral("0403");
const QString FtdiSingleProduct = QStringLiteral("6001");
const FtdiRelease FtdiSingleReleases[] = {
    {0x0200, "SIO"},    {0x0400, "FT232A"}, {0x0600, "FT232B"},
    {0x0900, "FT232R"}, {0x1000, "FT232H"}, {0x10000, "FT-X"},
};
// Without a readable release only the family can be named.
const QString FtdiSingleFamily = QStringLiteral("FT232");

QString FtdiSingleChip(const QString& bcdDevice)
{
    bool ok = false;
    const unsigned release = bcdDevice.toUInt(&ok, 16);
    if (!ok) return FtdiSingleFamily;
    for (const FtdiRelease& r : FtdiSingleReleases)
        if (release < r.below) return QLatin1String(r.chip);
    return FtdiSingleFamily;
}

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
    for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (name == QLatin1String("tty")) {
            for (const QString& tty :
                 QDir(d.filePath(name)).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                *ttys << Roots().dev + QLatin1Char('/') + tty;
            continue;
        }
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
        for (const KnownChip& k : KnownChips) {
            if (a.vendorId == QLatin1String(k.vendor) && a.productId == QLatin1String(k.product)) {
                a.chip = QLatin1String(k.chip);
                a.driver = QLatin1String(k.driver);
            }
        }
        if (a.vendorId == FtdiVendor && a.productId == FtdiSingleProduct)
            a.chip = FtdiSingleChip(ReadSysfsLine(dir + QStringLiteral("/bcdDevice")));
        bool acm = false;
        const QString prefix = name + QLatin1Char(':');
        QList<UsbSerialInterface> all;
        for (const QString& entry : QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!entry.startsWith(prefix)) continue;
            const QString ifDir = dir + QLatin1Char('/') + entry;
            const QString cls = ReadSysfsLine(ifDir + QStringLiteral("/bInterfaceClass")).toLower();
            const QString sub =
                ReadSysfsLine(ifDir + QStringLiteral("/bInterfaceSubClass")).toLower();
            if (cls == CdcClass && (sub.isEmpty() || sub == AcmSubclass)) acm = true;
            // The serial interfaces: a known bridge's vendor interfaces, the
            // ACM control interface; not the CDC data interface.
            if (cls == CdcDataClass) continue;
            if (a.chip.isEmpty() && cls != CdcClass) continue;
            all << UsbSerialInterface{entry, BoundDriverOf(ifDir)};
        }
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
