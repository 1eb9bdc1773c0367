// The port on POSIX systems: the exclusive opening with its locks (the
// termios line, reads and writes are in TermiosChannel_posix.cpp).
#include "Comm.h"

#include "CommDevice.h"
#include "Deadline_posix.h"
#include "DeviceInfo.h"
#include "ModeText.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace
{

// What an opening took besides the descriptor.
struct TakenLocks {
    std::unique_ptr<QLockFile> lockFile;
    bool exclusiveSet = false;
};

// The place and name QSerialPort gives the lock file of a device, so that the
// tool and every QSerialPort-based program keep each other out.
QString LockFilePath(const QString& devicePath)
{
    QString name = devicePath;
    if (name.startsWith(QLatin1String("/dev/"))) name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    const QString dirs[] = {
        QStringLiteral("/var/lock"),
        QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"),
        QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),
        QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"),
        QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    for (const QString& dir : dirs) {
        const QFileInfo info(dir);
        if (!info.isReadable()) continue;
        const QString path = dir + name;
        if (QFile::exists(path) || info.isWritable()) return path;
    }
    return QString();
}

// Enough of a lock file for the PID line of every format in use.
constexpr qint64 LockFileHeadBytes = 256;

bool ProcessRuns(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// The PID a lock file names on its first line, as every format in use writes
// it (QLockFile's, and the PID alone); 0 when there is none.
qint64 PidInLockFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const qint64 pid = file.read(LockFileHeadBytes).split('\n').value(0).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

// The PID of a lock file written the way programs other than QLockFile write
// it (the PID alone, as text: lockdev, minicom, uucp tools) when that process
// runs; 0 for anything else. QLockFile takes such a file for stale because it
// names no program, and would take a running program's port over; its own
// files (PID, program, host) it judges itself.
qint64 LivePidOfForeignLock(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> lines = file.read(LockFileHeadBytes).split('\n');
    const bool qtLockFile = lines.size() >= 3 && !lines.at(1).trimmed().isEmpty();
    if (qtLockFile) return 0;
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (!ok || pid <= 0) return 0;
    return ProcessRuns(pid) ? pid : 0;
}

int HeldThroughLockFile(PortOpenResult* result, const QString& lockPath, qint64 pid)
{
    if (result) {
        result->error = PortError::Held;
        result->osError = EWOULDBLOCK;
        result->osText = QStringLiteral("lock file %1 is taken").arg(lockPath);
        result->lockFile = lockPath;
        result->lockPid = pid;
    }
    return -1;
}

// Whether this process may remove path from its folder: a sticky folder
// (the lock folder is one) lets only the file's owner, the folder's owner
// and root do so.
bool MayRemove(const QString& path)
{
    if (::geteuid() == 0) return true;
    struct stat file {
    };
    struct stat folder {
    };
    const QByteArray name = QFile::encodeName(path);
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    if (::stat(name.constData(), &file) != 0 || ::stat(dir.constData(), &folder) != 0) return true;
    if (::access(dir.constData(), W_OK | X_OK) != 0) return false;
    if (!(folder.st_mode & S_ISVTX)) return true;
    return file.st_uid == ::geteuid() || folder.st_uid == ::geteuid();
}

// A lock file left by a process that has ended, which this user may not
// take over: the port cannot be used for want of permission, not because
// anyone holds it.
int StaleLockKept(PortOpenResult* result, const QString& lockPath, qint64 pid)
{
    if (result) {
        result->error = PortError::NoPermission;
        result->osError = EPERM;
        result->osText = QStringLiteral("lock file %1 of ended PID %2 may not be removed")
                             .arg(lockPath)
                             .arg(pid);
        result->lockFile = lockPath;
        result->staleLockPid = pid;
    }
    return -1;
}

PortError ErrorOfErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return PortError::NoDevice;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortError::NoPermission;
    case EBUSY:
    case EWOULDBLOCK:
        return PortError::Held;
    case ENOTTY:
        return PortError::NotSerial;
    default:
        return PortError::IoError;
    }
}

int Fail(PortOpenResult* result, const char* what, int error)
{
    if (result) {
        result->error = ErrorOfErrno(error);
        result->osError = error;
        result->osText = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                      QString::fromLocal8Bit(strerror(error)));
    }
    return -1;
}

// The lock file of device, taken into lock (none where the system keeps no
// lock folder): 0, or -1 with result saying who holds it.
int TakeLockFile(const QString& device, PortOpenResult* result, std::unique_ptr<QLockFile>& lock)
{
    const QString lockPath = LockFilePath(device);
    if (lockPath.isEmpty()) return 0;
    if (const qint64 pid = LivePidOfForeignLock(lockPath))
        return HeldThroughLockFile(result, lockPath, pid);
    lock = std::make_unique<QLockFile>(lockPath);
    // A lock whose process still runs never goes stale; one whose process
    // died is taken over.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError) return Fail(result, "lock file", EACCES);
        qint64 pid = 0;
        QString host;
        QString app;
        lock->getLockInfo(&pid, &host, &app);
        // QLockFile could not remove a dead process's file: another user's
        // in the sticky lock folder.
        const qint64 named = pid > 0 ? pid : PidInLockFile(lockPath);
        if (named > 0 && !ProcessRuns(named) && !MayRemove(lockPath))
            return StaleLockKept(result, lockPath, named);
        return HeldThroughLockFile(result, lockPath, pid);
    }
    return 0;
}

// The device path links lead to; empty, with result (when given) saying
// why, for a link to nothing or a path that is not there.
QString DeviceBehind(const QString& path, PortOpenResult* result)
{
    if (result) result->device = path;
    const QFileInfo linkInfo(path);
    const QString device = linkInfo.canonicalFilePath();
    if (!device.isEmpty()) {
        if (result) result->device = device;
    } else if (result && linkInfo.isSymLink()) {
        result->error = PortError::DanglingLink;
        result->device = linkInfo.symLinkTarget();
        result->osError = ENOENT;
        result->osText = QStringLiteral("stat: ") + QString::fromLocal8Bit(strerror(ENOENT));
    } else {
        Fail(result, "stat", ENOENT);
    }
    return device;
}

// A program that has the device open without any lock holds it all the
// same: it would read the reader's replies and write between the frames. The
// ports list calls it held, so the opening refuses it, before open() touches
// the line. The port's own far end (a pseudo-terminal's provider, which may
// keep a slave open too) holds nothing. A device of no tty driver (every
// process has /dev/null open) is left to its opening, as not a terminal.
bool OpenElsewhere(const QString& device, dev_t rdev, PortOpenResult* result)
{
    if (!IsTerminalDevice(rdev)) return false;
    const QList<ProcessRef> holders = PortHolders(device);
    if (holders.isEmpty()) return false;
    Fail(result, "open", EBUSY);
    if (result) result->osText = OpenInProcessText(holders.first());
    return true;
}

// The exclusive opening; what it took goes into taken.
int OpenLockedDevice(const QString& path, PortOpenResult* result, TakenLocks& taken)
{
    if (result) *result = PortOpenResult();
    const QString device = DeviceBehind(path, result);
    if (device.isEmpty()) return -1;
    const QByteArray deviceName = QFile::encodeName(device);

    // Only a terminal is opened at all: frames written into a file behind a
    // wrong link would change that file.
    struct stat st {
    };
    if (::stat(deviceName.constData(), &st) != 0) return Fail(result, "stat", errno);
    if (!S_ISCHR(st.st_mode)) return Fail(result, "not a character device", ENOTTY);

    // Three locks, because each keeps out a different other opener: the lock
    // file QSerialPort-based programs, flock() the tools that lock that way and
    // every second opener running as root, TIOCEXCL everyone else at open().
    std::unique_ptr<QLockFile> lock;
    if (TakeLockFile(device, result, lock) != 0) return -1;
    if (OpenElsewhere(device, st.st_rdev, result)) return -1;
    const int fd = ::open(deviceName.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Fail(result, "open", errno);
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(result, "tcgetattr", error);
    }
    // Root's open() passes another program's TIOCEXCL, so the flag is read
    // on the new descriptor. Device quirk: the flag belongs to the terminal
    // and outlives the program that set it while the terminal stays in use,
    // as a pseudo-terminal does while its master is open: with no holder
    // (one that came since the look above is refused), it is stale.
    int exclusive = 0;
    bool staleExclusive = false;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
        if (!PortHolders(device).isEmpty()) {
            ::close(fd);
            return Fail(result, "exclusive mode (TIOCEXCL) of another program", EBUSY);
        }
        staleExclusive = true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return Fail(result, "flock", error == EWOULDBLOCK ? EWOULDBLOCK : error);
    }
    taken.lockFile = std::move(lock);
    // A stale flag keeps others out already; not set here, it is not cleared
    // at the close either, so the terminal is left as it was found.
    taken.exclusiveSet = !staleExclusive && ::ioctl(fd, TIOCEXCL) == 0;
    if (result) result->staleExclusive = staleExclusive;
    return fd;
}

} // namespace

PortDevice::PortDevice() = default;

PortDevice::PortDevice(int fd, std::unique_ptr<QLockFile> lock, bool exclusive)
    : descriptor(fd), lockFile(std::move(lock)), exclusiveSet(exclusive)
{
}

PortDevice::~PortDevice()
{
    close();
}

PortDevice::PortDevice(PortDevice&& other) noexcept
    : descriptor(std::exchange(other.descriptor, -1)), lockFile(std::move(other.lockFile)),
      exclusiveSet(std::exchange(other.exclusiveSet, false))
{
}

PortDevice& PortDevice::operator=(PortDevice&& other) noexcept
{
    if (this != &other) {
        close();
        descriptor = std::exchange(other.descriptor, -1);
        lockFile = std::move(other.lockFile);
        exclusiveSet = std::exchange(other.exclusiveSet, false);
    }
    return *this;
}

void PortDevice::close()
{
    if (descriptor < 0) return;
    if (exclusiveSet) ::ioctl(descriptor, TIOCNXCL);
    ::close(descriptor);
    descriptor = -1;
    lockFile.reset();
    exclusiveSet = false;
}

PortDevice OpenPortDevice(const QString& path, PortOpenResult* result)
{
    TakenLocks taken;
    const int fd = OpenLockedDevice(path, result, taken);
    if (fd < 0) return PortDevice();
    return PortDevice(fd, std::move(taken.lockFile), taken.exclusiveSet);
}

PortOpenResult InspectPortDevice(const QString& path)
{
    PortOpenResult result;
    const QString device = DeviceBehind(path, &result);
    if (device.isEmpty()) return result;
    const QByteArray deviceName = QFile::encodeName(device);
    struct stat st {
    };
    if (::stat(deviceName.constData(), &st) != 0) {
        Fail(&result, "stat", errno);
        return result;
    }
    if (!S_ISCHR(st.st_mode)) {
        Fail(&result, "not a character device", ENOTTY);
        return result;
    }
    if (!IsTerminalDevice(st.st_rdev)) {
        Fail(&result, "not a tty driver's device", ENOTTY);
        return result;
    }
    if (::faccessat(AT_FDCWD, deviceName.constData(), R_OK | W_OK, AT_EACCESS) != 0) {
        Fail(&result, "access", errno);
        return result;
    }
    const QString lockPath = LockFilePath(device);
    if (!lockPath.isEmpty() && QFileInfo::exists(lockPath)) {
        qint64 pid = LivePidOfForeignLock(lockPath);
        if (pid == 0) {
            QLockFile lock(lockPath);
            QString host;
            QString app;
            qint64 owner = 0;
            if (lock.getLockInfo(&owner, &host, &app) && ProcessRuns(owner)) pid = owner;
        }
        if (pid > 0) {
            HeldThroughLockFile(&result, lockPath, pid);
            return result;
        }
        const qint64 ended = pid > 0 ? 0 : PidInLockFile(lockPath);
        if (ended > 0 && !ProcessRuns(ended) && !MayRemove(lockPath)) {
            StaleLockKept(&result, lockPath, ended);
            return result;
        }
    }
    const QList<ProcessRef> flockers = FlockHolders(device);
    if (!flockers.isEmpty()) {
        Fail(&result, "flock", EWOULDBLOCK);
        result.osText = QStringLiteral("flock() held by PID %1").arg(flockers.first().pid);
    }
    return result;
}
