#include "LockFiles_posix.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStandardPaths>

#include <cerrno>
#include <signal.h>

namespace
{

// Enough of a lock file for the PID line of every format in use.
constexpr qint64 LockFileHeadBytes = 256;

} // namespace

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
    const bool running = ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    return running ? pid : 0;
}
