// The automatic COM map on Linux: the serial ttys that sysfs lists, less the
// system console and the ttys a login runs on.
#include "PortMap.h"

#include "DeviceInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <climits>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// The families of serial devices, in the order they take COM numbers.
enum class HardwareRule {
    None,         // a device of the family is always real
    TypeRequired, // only with a serial-core type other than 0
    TypeIfKnown,  // left out only when the type says 0
};
struct Family {
    const char* prefix;
    HardwareRule rule;
};
const Family Families[] = {
    {"ttyUSB", HardwareRule::None},
    {"ttyACM", HardwareRule::None},
    // Linux makes ttyS0..ttyS31 whether or not a UART is behind them; the
    // serial core reports the ones without hardware as type 0.
    {"ttyS", HardwareRule::TypeRequired},
    // The UARTs of small boards and their RS485 add-ons: Raspberry Pi (PL011),
    // SC16IS7xx, i.MX, OMAP/AM335x, Tegra.
    {"ttyAMA", HardwareRule::TypeIfKnown},
    {"ttySC", HardwareRule::TypeIfKnown},
    {"ttymxc", HardwareRule::TypeIfKnown},
    {"ttyO", HardwareRule::TypeIfKnown},
    {"ttyTHS", HardwareRule::TypeIfKnown},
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

bool HasHardware(const QString& ttyDir, HardwareRule rule)
{
    if (rule == HardwareRule::None) return true;
    QFile type(ttyDir + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly)) return rule == HardwareRule::TypeIfKnown;
    return type.readAll().trimmed().toInt() != 0;
}

QStringList WordsOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.read(4096))
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// The ttys that are kernel consoles now. "tty0" and the like stand for the
// tty they are active on, which sysfs names.
QStringList ActiveConsoles()
{
    const QString classDir = Roots().sys + QStringLiteral("/class/tty/");
    QStringList names;
    for (const QString& name : WordsOf(classDir + QStringLiteral("console/active"))) {
        names << name;
        names << WordsOf(classDir + name + QStringLiteral("/active"));
    }
    return names;
}

// The process whose controlling terminal is the character device rdev, from
// field 7 of <proc>/<pid>/stat; pid 0 when none.
ProcessRef ControllingProcess(const std::vector<std::pair<dev_t, ProcessRef>>& ttys, dev_t rdev)
{
    for (const auto& t : ttys)
        if (t.first == rdev) return t.second;
    return ProcessRef{};
}

std::vector<std::pair<dev_t, ProcessRef>> ControllingTerminals()
{
    std::vector<std::pair<dev_t, ProcessRef>> ttys;
    const QString proc = Roots().proc;
    for (const QString& name : QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        QFile stat(proc + QLatin1Char('/') + name + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray line = stat.read(1024);
        // The program name in parentheses may hold anything, spaces and ')' too.
        const int close = line.lastIndexOf(')');
        if (close < 0) continue;
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() < 5) continue;
        const unsigned long ttyNr = fields.at(4).toULong();
        if (ttyNr == 0) continue;
        const unsigned major = (ttyNr >> 8) & 0xfff;
        const unsigned minor = (ttyNr & 0xff) | ((ttyNr >> 12) & 0xfff00);
        const int open = line.indexOf('(');
        const QString program = QString::fromUtf8(line.mid(open + 1, close - open - 1));
        ttys.push_back({makedev(major, minor), ProcessRef{pid, program}});
    }
    return ttys;
}

void ScanAutomatic(QStringList* ports, QList<LeftOutPort>* leftOut)
{
    struct Found {
        int family;
        int number;
        QString name;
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
        if (!HasHardware(ttyDir, Families[family].rule)) continue;
        const QString path = roots.dev + QLatin1Char('/') + name;
        if (!QFileInfo::exists(path)) continue;
        found.push_back({family, number, name, path});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });

    // A scan sends frames and changes line settings: never on a console or a
    // tty that a login prompt or shell runs on.
    const QStringList consoles = ActiveConsoles();
    const auto ttys =
        found.empty() ? std::vector<std::pair<dev_t, ProcessRef>>() : ControllingTerminals();
    for (const Found& f : found) {
        LeftOutPort out;
        out.device = f.path;
        struct stat st {
        };
        ProcessRef login;
        if (::stat(QFile::encodeName(f.path).constData(), &st) == 0 && S_ISCHR(st.st_mode))
            login = ControllingProcess(ttys, st.st_rdev);
        if (consoles.contains(f.name)) {
            out.reason = LeftOutReason::Console;
        } else if (login.pid != 0) {
            out.reason = LeftOutReason::LoginOnIt;
            out.pid = login.pid;
            out.program = login.name;
        } else {
            if (ports) *ports << f.path;
            continue;
        }
        if (leftOut) *leftOut << out;
    }
}

} // namespace

QString LinkText(const QString& path)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof target)) return QString();
    return QFile::decodeName(QByteArray(target, static_cast<int>(n)));
}

QStringList AutomaticPorts()
{
    QStringList ports;
    ScanAutomatic(&ports, nullptr);
    return ports;
}

QList<LeftOutPort> LeftOutPorts()
{
    QList<LeftOutPort> leftOut;
    if (!QFileInfo(PortsFolder()).isDir()) ScanAutomatic(nullptr, &leftOut);
    return leftOut;
}
