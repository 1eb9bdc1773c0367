/*
 * Answers the log's file calls with POSIX ones, each working on a descriptor that OpenLogFile
 * returned and the caller closes. Writes land at the end through O_APPEND, and reads by pread
 * leave the file's offset alone.
 */
#include "LogFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

int OpenLogFile(const QString& path)
{
    // 0644 once the usual umask is applied.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC,
                  0644);
}

bool LockLogFile(int fd)
{
    // Only EWOULDBLOCK counts as held elsewhere; a flock that fails otherwise lets the run go on.
    return !(flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK);
}

qint64 ReadLogFileAt(int fd, char* buffer, qint64 n, qint64 at)
{
    return pread(fd, buffer, static_cast<size_t>(n), static_cast<off_t>(at));
}

int SyncLogFile(int fd)
{
    return fsync(fd);
}

int TruncateLogFile(int fd, qint64 size)
{
    return ftruncate(fd, static_cast<off_t>(size));
}

void SyncFolder(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}
