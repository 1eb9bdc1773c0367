// Device facts on Linux: sysfs for what a tty is, /dev/serial/by-id for its
// stable name, /proc for who holds it, the group file for who may use it.
#include "DeviceInfo.h"

#include "PortMap.h"
#include "Sysfs_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The folders from dir up to the root of /sys/devices.
QStringList Ancestors(QString dir)
{
    // Made canonical because the loop compares paths as text, and the folders passed in are
    // canonical too; a symlink in the root would otherwise make the prefix test fail.
    const QString top = QFileInfo(Roots().sys + QStringLiteral("/devices")).canonicalFilePath();
    QStringList up;
    // The nearest folder comes first and the root itself is left out: a start of
    // .../1-2/1-2:1.0/ttyUSB0 gives that folder, then .../1-2:1.0, then .../1-2. Callers rely on
    // this order to stop at the closest match.
    while (!dir.isEmpty() && dir != top && dir.startsWith(top)) {
        up << dir;
        dir = QFileInfo(dir).path();
    }
    return up;
}

} // namespace

// Resolves the device to its real node, then fills in what sysfs and the by-id folder tell about
// it. A fact that isn't found leaves its field as it was constructed.
DeviceInfo DescribeDevice(const QString& device)
{
    DeviceInfo info;
    const QString canonical = QFileInfo(device).canonicalFilePath();
    // A device that is not there has no canonical path; the path as given still supplies a name to
    // look up.
    const QString path = canonical.isEmpty() ? device : canonical;
    info.name = QFileInfo(path).fileName();
    const QString dev = Roots().dev;
    // A pseudo terminal has no hardware behind it, so the sysfs and by-id lookups are skipped.
    if (path.startsWith(dev + QStringLiteral("/pts/"))) {
        info.pseudoTerminal = true;
        return info;
    }

    const QString tty = Roots().sys + QStringLiteral("/class/tty/") + info.name;
    // Empty for a tty with no device link, such as a virtual console; driver and USB fields are
    // then not searched for.
    const QString deviceDir = QFileInfo(tty + QStringLiteral("/device")).canonicalFilePath();
    if (!deviceDir.isEmpty()) {
        // The driver that serves the chip: for a USB serial port the driver of
        // its USB interface (ch341, not the port driver ch341-uart).
        for (const QString& dir : Ancestors(deviceDir)) {
            // This attribute marks the folder of a USB interface, so a device with several
            // interfaces reports the driver of the one this port belongs to.
            if (QFileInfo::exists(dir + QStringLiteral("/bInterfaceNumber"))) {
                info.driver = BoundDriverOf(dir);
                break;
            }
        }
        // The serial core's own bus (ports and controllers of newer kernels)
        // names no chip: the first driver above it does.
        for (const QString& dir : Ancestors(deviceDir)) {
            // Does nothing when the USB search above found a driver; otherwise the climb goes on
            // until a folder yields one.
            if (!info.driver.isEmpty()) break;
            const QString bus =
                QFileInfo(QFileInfo(dir + QStringLiteral("/subsystem")).canonicalFilePath())
                    .fileName();
            if (bus != QLatin1String("serial-base")) info.driver = BoundDriverOf(dir);
        }
        for (const QString& dir : Ancestors(deviceDir)) {
            // The IDs sit on the USB device, a level above its interface. Stopping at the first
            // folder that has them keeps a hub further up from being reported instead.
            if (!QFileInfo::exists(dir + QStringLiteral("/idVendor"))) continue;
            info.vendorId = ReadSysfsLine(dir + QStringLiteral("/idVendor"));
            info.productId = ReadSysfsLine(dir + QStringLiteral("/idProduct"));
            info.manufacturer = ReadSysfsLine(dir + QStringLiteral("/manufacturer"));
            info.product = ReadSysfsLine(dir + QStringLiteral("/product"));
            info.serial = ReadSysfsLine(dir + QStringLiteral("/serial"));
            // The folder name is the position on the bus, for example 1-2 for port 2 of bus 1.
            info.usbPath = QFileInfo(dir).fileName();
            break;
        }
    }

    // QDir::System is needed because the links lead to device nodes, which are not regular files.
    // A missing folder gives an empty list.
    const QDir byId(dev + QStringLiteral("/serial/by-id"));
    for (const QFileInfo& link :
         byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        if (link.canonicalFilePath() == path) {
            // Keeps the path of the link itself; the canonical one would be the ttyUSB name again.
            info.byId = link.absoluteFilePath();
            break;
        }
    }
    return info;
}

// Collects two views that can differ: what the account files grant the user, and which groups this
// process really runs with. Someone added to the group after logging in shows up in the first but
// not in the second.
DeviceAccess AccessOf(const QString& device)
{
    DeviceAccess access;
    const passwd* pw = ::getpwuid(::geteuid());
    // The name and group are copied out before the owner lookup below, since getpwuid may reuse
    // the same static record for its next result.
    const gid_t primary = pw ? pw->pw_gid : ::getegid();
    if (pw) access.user = QString::fromLocal8Bit(pw->pw_name);

    struct stat st {
    };
    // On failure only the user name has been filled in, and known is not set.
    if (::stat(QFile::encodeName(device).constData(), &st) != 0) return access;
    access.known = true;
    access.mode = st.st_mode & 07777;
    // Both bits are required: mode 0660 passes, 0640 does not.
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
            // A line reads name:password:gid:members, so "dialout:x:20:user1,user2" splits into
            // four fields. Trimming removes the newline that would otherwise stick to the last
            // member. An empty member list splits into one empty name, which the check for an
            // empty user keeps from matching.
            const QList<QByteArray> fields = groups.readLine().trimmed().split(':');
            if (fields.size() < 4 || QString::fromLocal8Bit(fields.at(0)) != access.group) continue;
            for (const QByteArray& member : fields.at(3).split(','))
                access.userListedInGroup |=
                    !access.user.isEmpty() && QString::fromLocal8Bit(member) == access.user;
        }
    }

    // Tested on its own because getgroups need not include the effective group.
    access.processHasGroup = ::getegid() == st.st_gid;
    // A size of 0 only asks for the count. If the second call fails it returns -1 and the loop
    // does not run.
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        QList<gid_t> ids(n);
        const int got = ::getgroups(n, ids.data());
        for (int i = 0; i < got; ++i)
            access.processHasGroup |= ids.at(i) == st.st_gid;
    }
    return access;
}

QString ProcessName(qint64 pid)
{
    // The kernel cuts a program's comm to 15 characters, so ProcessesNamed must be given the name
    // in that shortened form.
    return ReadSysfsLine(Roots().proc + QStringLiteral("/%1/comm").arg(pid));
}

// Compares device numbers instead of paths, so a holder that opened the port through another name
// or link is found too.
QList<ProcessRef> ProcessesHolding(const QString& device)
{
    QList<ProcessRef> holders;
    struct stat target {
    };
    if (::stat(QFile::encodeName(device).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return holders;
    const qint64 self = ::getpid();
    const QString proc = Roots().proc;
    const QStringList pids = QDir(proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // Skips entries of /proc that are not processes, such as "sys", and this process itself.
        if (!ok || pid == self) continue;
        const QString fdDir = proc + QLatin1Char('/') + name + QStringLiteral("/fd");
        // A process whose descriptors this user may not see lists nothing.
        const QStringList fds = QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds) {
            struct stat st {
            };
            const QByteArray path = QFile::encodeName(fdDir + QLatin1Char('/') + fd);
            // stat follows the descriptor's link to the open file; it fails when the process
            // closed it or ended after the listing.
            if (::stat(path.constData(), &st) != 0) continue;
            if (S_ISCHR(st.st_mode) && st.st_rdev == target.st_rdev) {
                holders << ProcessRef{pid, ProcessName(pid)};
                // A process is listed once, however many descriptors it has on the device.
                break;
            }
        }
    }
    return holders;
}

QList<ProcessRef> ProcessesNamed(const QString& wanted)
{
    QList<ProcessRef> found;
    const QStringList pids = QDir(Roots().proc).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& name : pids) {
        bool ok = false;
        const qint64 pid = name.toLongLong(&ok);
        // Unlike ProcessesHolding, this search does not leave out the calling process.
        if (!ok) continue;
        const QString program = ProcessName(pid);
        if (program == wanted) found << ProcessRef{pid, program};
    }
    return found;
}
