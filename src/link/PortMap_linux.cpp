// The automatic COM map on Linux: the serial ttys that sysfs lists.
#include "PortMap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace
{

// The families of serial devices, in the order they take COM numbers.
struct Family {
    const char* prefix;
    bool needsHardware; // the serial core makes these whether or not a UART is behind them
};
const Family Families[] = {
    {"ttyUSB", false},
    {"ttyACM", false},
    // Linux makes ttyS0..ttyS31 whether or not a UART is behind them; the
    // serial core reports the ones without hardware as type 0.
    {"ttyS", true},
};
constexpr int FamilyCount = static_cast<int>(sizeof Families / sizeof Families[0]);

// The family and number of a tty name, or false for a name of no family.
bool FamilyOf(const QString& name, int* family, int* number)
{
    for (int f = 0; f < FamilyCount; ++f) {
        const QLatin1String prefix(Families[f].prefix);
        if (!name.startsWith(prefix)) continue;
        const QString digits = name.mid(prefix.size());
        static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,9}$"));
        if (!decimal.match(digits).hasMatch()) continue;
        *family = f;
        *number = digits.toInt();
        return true;
    }
    return false;
}

bool HasHardware(const QString& ttyDir)
{
    QFile type(ttyDir + QStringLiteral("/type"));
    return type.open(QIODevice::ReadOnly) && type.readAll().trimmed().toInt() != 0;
}

} // namespace

QStringList AutomaticPorts()
{
    struct Found {
        int family;
        int number;
        QString path;
    };
    std::vector<Found> found;
    const SystemRoots& roots = Roots();
    const QString classDir = roots.sys + QStringLiteral("/class/tty");
    const QStringList names =
        QDir(classDir).entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        int family = 0;
        int number = 0;
        if (!FamilyOf(name, &family, &number)) continue;
        const QString ttyDir = classDir + QLatin1Char('/') + name;
        // A tty without a device behind it (a virtual console, a pty) is no port.
        if (!QFileInfo::exists(ttyDir + QStringLiteral("/device"))) continue;
        if (Families[family].needsHardware && !HasHardware(ttyDir)) continue;
        const QString path = roots.dev + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path)) continue;
        found.push_back({family, number, path});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    QStringList paths;
    for (const Found& f : found)
        paths << f.path;
    return paths;
}
