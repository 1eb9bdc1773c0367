#include "UsbChips.h"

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

struct ChipMaker {
    const char* vendor;
    const char* maker;
};
const ChipMaker ChipMakers[] = {
    {"1a86", "WCH"}, {"10c4", "Silicon Labs"}, {"0403", "FTDI"}, {"067b", "Prolific"}};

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

} // namespace

UsbChip KnownUsbChip(const QString& vendorId, const QString& productId, const QString& bcdDevice)
{
    UsbChip found;
    const QString vendor = vendorId.toLower();
    const QString product = productId.toLower();
    for (const KnownChip& k : KnownChips) {
        if (vendor == QLatin1String(k.vendor) && product == QLatin1String(k.product)) {
            found.chip = QLatin1String(k.chip);
            found.driver = QLatin1String(k.driver);
        }
    }
    if (vendor == FtdiVendor && product == FtdiSingleProduct) found.chip = FtdiSingleChip(bcdDevice);
    return found;
}

QString UsbChipMaker(const QString& vendorId)
{
    const QString vendor = vendorId.toLower();
    for (const ChipMaker& m : ChipMakers)
        if (vendor == QLatin1String(m.vendor)) return QLatin1String(m.maker);
    return QString();
}
