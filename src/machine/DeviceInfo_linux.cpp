// Device facts on Linux: sysfs for what a tty is, /dev/serial/by-id for its
// stable name, /proc for who holds it, the group file for who may use it.
#include "DeviceInfo.h"

#include "PortMap.h"
#include "Sysfs_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

// The folders from dir up to the root of /sys/devices.
QStringList Ancestors(QString dir)
{
    const QString top = QFileInfo(Roots().sys + QStringLiteral("/devices")).canonicalFilePath();
    QStringList up;
    while (!dir.isEmpty() && dir != top && dir.startsWith(top)) {
        up << dir;
        dir = QFileInfo(dir).path();
    }
    return up;
}

// The slaves of Unix 98 pseudo-terminals have these eight majors, 256 minors
// each: the index that devpts and the master's fdinfo give is counted across them.
constexpr unsigned PtySlaveFirstMajor = 136;
constexpr unsigned PtySlaveMajors = 8;
constexpr unsigned PtyMinorsPerMajor = 256;

// The pty index of a pseudo-terminal slave (N of /dev/pts/N), or -1.
qint64 PtyIndexOf(const QString& device)
{
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    const unsigned m = major(st.st_rdev);
    if (m < PtySlaveFirstMajor || m >= PtySlaveFirstMajor + PtySlaveMajors) return -1;
    return qint64(m - PtySlaveFirstMajor) * PtyMinorsPerMajor + minor(st.st_rdev);
}

// Whether the process has the master of pty index open: a descriptor of the
// multiplexer (/dev/ptmx, or devpts' own ptmx) whose fdinfo names that index.
// Nothing is opened: opening the multiplexer would make a new pair.
bool HoldsPtyMaster(const QString& pid, qint64 index)
{
    const QString proc = Roots().proc + QLatin1Char('/') + pid;
    const QByteArray wanted = QByteArray::number(index);
    const QStringList fds =
        QDir(proc + QStringLiteral("/fd")).entryList(QDir::System | QDir::NoDotAndDotDot);
    for (const QString& fd : fds) {
        const QString target = QFile::symLinkTarget(proc + QStringLiteral("/fd/") + fd);
        if (QFileInfo(target).fileName() != QLatin1String("ptmx")) continue;
        QFile info(proc + QStringLiteral("/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly)) continue;
        // "tty-index:\t3", one line among pos, flags, mnt_id, ino.
        for (const QByteArray& line : info.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() == 2 && fields.at(0) == "tty-index:" && fields.at(1) == wanted)
                return true;
        }
    }
    return false;
}

} // namespace

DeviceInfo DescribeDevice(const QString& device)
{
    DeviceInfo info;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    const QString path = canonical.isEmpty() ? device : canonical;
    info.name = QFileInfo(path).fileName();
    const QString dev = Roots().dev;
    if (path.startsWith(dev + QStringLiteral("/pts/"))) {
        info.pseudoTerminal = true;
        return info;
    }

    const QString tty = Roots().sys + QStringLiteral("/class/tty/") + info.name;
    const QString deviceDir = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
    if (!deviceDir.isEmpty()) {
        // The driver that serves the chip: for a USB serial port the driver of
        // its USB interface (ch341, not the port driver ch341-uart).
        for (const QString& dir : Ancestors(deviceDir)) {
            if (QFileInfo::exists(dir + QStringLiteral("/bInterfaceNumber"))) {
                info.driver = BoundDriverOf(dir);
                break;
            }
        }
        // The serial core's own bus (ports and controllers of newer kernels)
        // names no chip: the first driver above it does.
        for (const QString& dir : Ancestors(deviceDir)) {
            if (!info.driver.isEmpty()) break;
            const QString bus =
                QFileInfo(QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath())
                    .fileName();
            if (bus != QLatin1String("serial-base")) info.driver = BoundDriverOf(dir);
        }
        for (const QString& dir : Ancestors(deviceDir)) {
            if (!QFileInfo::exists(dir + QStringLiteral("/idVendor"))) continue;
            info.vendorId = ReadSysfsLine(dir + QStringLiteral("/idVendor"));
            info.productId = ReadSysfsLine(dir + QStringLiteral("/idProduct"));
            info.manufacturer = ReadSysfsLine(dir + QStringLiteral("/manufacturer"));
            info.product = ReadSysfsLine(dir + QStringLiteral("/product"));
            info.serial = ReadSysfsLine(dir + QStringLiteral("/serial"));
            info.usbPath = QFileInfo(dir).fileName();
            break;
        }
    }

    const QDir byId(dev + QStringLiteral("/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == path) {
            info.byId = link.absoluteFilePath();
            break;
        }
    }
    return info;
}

DeviceAccess AccessOf(const QString& device)
{
    DeviceAccess access;
    const passwd* pw = ::getpwuid(::geteuid());
    const gid_t primary = pw ? pw->pw_gid : ::getegid();
    if (pw) access.user = QString::fromLocal8Bit(pw->pw_name);

    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return access;
    access.known = true;
    access.mode = st.st_mode & 07777;
    access.groupMayUse = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (const passwd* owner = ::getpwuid(st.st_uid))
        access.owner = QString::fromLocal8Bit(owner->pw_name);
    else
        access.owner = QString::number(st.st_uid);
    if (const group* g = ::getgrgid(st.st_gid))
        access.group = QString::fromLocal8Bit(g->gr_name);
    else
        access.group = QString::number(st.st_gid);

    // The group file as it is now, not as this login saw it.
    access.userListedInGroup = primary == st.st_gid;
    QFile groups(Roots().etc + QStringLiteral("/group"));
    if (groups.open(QIODevice::ReadOnly)) {
        while (!groups.atEnd()) {
            const QList<QByteArray> fields = groups.readLine().trimmed().split(':');
            if (fields.size() < 4 || QString::fromLocal8Bit(fields.at(0)) != access.group) continue;
            for (const QByteArray& member : fields.at(3).split(','))
                access.userListedInGroup |=
                    !access.user.isEmpty() && QString::fromLocal8Bit(member) == access.user;
        }
    }

    access.processHasGroup = ::getegid() == st.st_gid;
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        QList<gid_t> ids(n);
        const int got = ::getgroups(n, ids.data());
        for (int i = 0; i < got; ++i)
            access.processHasGroup |= ids.at(i) == st.st_gid;
    }
    return access;
}

QStringList ProcessGroupNames()
{
    QList<gid_t> ids{::getegid()};
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        QList<gid_t> more(n);
        const int got = ::getgroups(n, more.data());
        for (int i = 0; i < got; ++i)
            if (!ids.contains(more.at(i))) ids << more.at(i);
    }
    QStringList names;
    for (const gid_t id : ids) {
        const group* g = ::getgrgid(id);
        names << (g ? QString::fromLocal8Bit(g->gr_name) : QString::number(id));
    }
    return names;
}

QList<ProcessRef> FlockHolders(const QString& device)
{
    QList<ProcessRef> holders;
    struct stat st {
    };
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return holders;
    // "1: FLOCK  ADVISORY  WRITE 4711 00:19:3 0 EOF": kind, PID, then the
    // file as MAJOR:MINOR (hex) of its file system and its inode.
    const QByteArray file = QByteArray::number(major(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(minor(st.st_dev), 16).rightJustified(2, '0') + ':' +
                            QByteArray::number(quint64(st.st_ino));
    QFile locks(Roots().proc + QStringLiteral("/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return holders;
    // Files of /proc tell no size: read to the end, not up to atEnd().
    for (const QByteArray& line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A lock a process waits for is marked "->" and shifts the fields.
        const int at = fields.value(1) == "->" ? 2 : 1;
        if (fields.size() < at + 6 || fields.at(at) != "FLOCK") continue;
        if (fields.at(at + 4).toLower() != file) continue;
        bool ok = false;
        const qint64 pid = fields.at(at + 3).toLongLong(&ok);
        if (!ok || pid <= 0) continue;
        bool known = false;
        for (const ProcessRef& p : holders)
            known |= p.pid == pid;
        if (!known) holders << ProcessRef{pid, ProcessName(pid)};
    }
    return holders;
}

bool IsTerminalDevice(quint64 rdev)
{
    QFile drivers(Roots().proc + QStringLiteral("/tty/drivers"));
    if (!drivers.open(QIODevice::ReadOnly)) return true;
    const unsigned wantMajor = major(rdev);
    const unsigned wantMinor = minor(rdev);
    bool readAny = false;
    // "serial  /dev/ttyS  4 64-111 serial": name, node, major, minors, type.
    for (const QByteArray& line : drivers.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 4) continue;
        readAny = true;
        bool ok = false;
        const unsigned driverMajor = fields.at(2).toUInt(&ok);
        if (!ok || driverMajor != wantMajor) continue;
        const QList<QByteArray> range = fields.at(3).split('-');
        const unsigned low = range.at(0).toUInt();
        const unsigned high = range.size() > 1 ? range.at(1).toUInt() : low;
        if (wantMinor >= low && wantMinor <= high) return true;
    }
    return !readAny;
}

QString ProcessName(qint64 pid)
{
    return ReadSysfsLine(Roots().proc + QStringLiteral("/%1/comm").arg(pid));
}

QList<ProcessRef> ProcessesHolding(const QString& device)
{
    QList<ProcessRef> holders;
    struct stat target {
    };
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return holders;
    const qint64 self = ::getpid();
    // Every opening of a port looks here, so the walk over every process's
    // descriptors is made with the system's calls, without a text per entry.
    const QByteArray proc = QFile::encodeName(Roots().proc);
    DIR* processes = ::opendir(proc.constData());
    if (!processes) return holders;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const qint64 pid = std::strtoll(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        const QByteArray fdDir = proc + '/' + entry->d_name + "/fd";
        // A process whose descriptors this user may not see lists nothing.
        DIR* fds = ::opendir(fdDir.constData());
        if (!fds) continue;
        bool holds = false;
        while (const dirent* fd = ::readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat st {
            };
            if (::fstatat(::dirfd(fds), fd->d_name, &st, 0) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) {
                holds = true;
                break;
            }
        }
        ::closedir(fds);
        if (holds) holders << ProcessRef{pid, ProcessName(pid)};
    }
    ::closedir(processes);
    return holders;
}

QList<ProcessRef> ProcessesNamed(const QString& wanted)
{
    QList<ProcessRef> found;
    const QStringList pids = QDir(Roots().proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (!ok) continue;
        const QString program = ProcessName(pid);
        if (program == wanted) found << ProcessRef{pid, program};
    }
    return found;
}

QList<ProcessRef> PtyProviders(const QString& device)
{
    QList<ProcessRef> providers;
    const qint64 index = PtyIndexOf(device);
    if (index < 0) return providers;
    const QStringList pids = QDir(Roots().proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        if (ok && HoldsPtyMaster(name, index)) providers << ProcessRef{pid, ProcessName(pid)};
    }
    return providers;
}

QList<ProcessRef> PortHolders(const QString& device)
{
    QList<ProcessRef> holders = ProcessesHolding(device);
    const qint64 index = PtyIndexOf(device);
    if (index < 0) return holders;
    holders.removeIf(
        [index](const ProcessRef& p) { return HoldsPtyMaster(QString::number(p.pid), index); });
    return holders;
}
