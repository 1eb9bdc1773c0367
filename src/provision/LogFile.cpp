// What the tool's files of lines (the provisioning log, the cards file) do
// the same way on every system, over the system's calls of LogFile_*.cpp:
// the opening with its lock and checks, cutting a torn tail off, writing
// whole lines.
#include "LogFile.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace
{

constexpr qsizetype ReadChunk = 64 * 1024;

// Grows text by one chunk per read and trims it to the bytes that arrived only at the end of the
// file, so after a failure text holds unusable filler. A file of 70000 bytes takes three reads:
// 65536, 4464, then 0, which ends the loop.
bool ReadWhole(int fd, QByteArray* text, QString* why)
{
    text->clear();
    for (qint64 at = 0;;) {
        text->resize(at + ReadChunk);
        const qint64 n = ReadLogFileAt(fd, text->data() + at, ReadChunk, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        at += n;
        if (n == 0) {
            text->resize(at);
            return true;
        }
    }
}

} // namespace

QString LogFileError(const QString& path, const QString& what, int error)
{
    // One arg() call fills all three places, so a path that itself holds "%2" is not expanded.
    return QStringLiteral("%1: %2: %3")
        .arg(path, what, QString::fromLocal8Bit(std::strerror(error)));
}

bool WriteLogFile(int fd, const QByteArray& bytes, qsizetype* written, int* error)
{
    *written = 0;
    while (*written < bytes.size()) {
        const auto n =
            ::write(fd, bytes.constData() + *written, unsigned(bytes.size() - *written));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes sets no errno; EIO stands in for it, and stopping here keeps the loop
        // from spinning.
        if (n <= 0) {
            *error = n < 0 ? errno : EIO;
            return false;
        }
        *written += n;
    }
    return true;
}

int OpenLockedLogFile(const QString& path, const QString& heldBy, QByteArray* text,
                      QString* error)
{
    const int f = OpenLogFile(path);
    if (f < 0) {
        *error = LogFileError(path, QStringLiteral("cannot open"), errno);
        return -1;
    }
    // The message is built before this runs, so close() cannot change the errno it reports.
    const auto fail = [&](const QString& why) {
        ::close(f);
        *error = why;
        return -1;
    };
    struct stat st;
    if (fstat(f, &st) != 0) return fail(LogFileError(path, QStringLiteral("cannot open"), errno));
    if (!S_ISREG(st.st_mode)) return fail(path + QStringLiteral(": not a regular file"));
    // The lock comes before the read, so text cannot miss lines that another run holding the lock
    // was still appending.
    if (!LockLogFile(f)) return fail(path + QStringLiteral(": in use by ") + heldBy);
    QString why;
    if (!ReadWhole(f, text, &why)) return fail(path + QStringLiteral(": cannot read: ") + why);
    return f;
}

bool KeepWholeLines(int fd, const QString& path, const QByteArray& header, qsizetype whole,
                    qsizetype size, QString* error)
{
    if (whole == 0) {
        qsizetype written = 0;
        int e = 0;
        // The file is emptied first, so the appended header lands at offset 0. Only WriteLogFile
        // sets e; when it is still 0, errno belongs to the truncate or the sync.
        if (TruncateLogFile(fd, 0) != 0 || !WriteLogFile(fd, header, &written, &e) ||
            SyncLogFile(fd) != 0) {
            *error = LogFileError(path, QStringLiteral("cannot write"), e ? e : errno);
            return false;
        }
        SyncFolder(path);
        return true;
    }
    // With whole 120 and size 150 the last 30 bytes go; with both equal the file is not touched.
    if (whole < size && (TruncateLogFile(fd, whole) != 0 || SyncLogFile(fd) != 0)) {
        *error = LogFileError(path, QStringLiteral("cannot cut off its torn last line"), errno);
        return false;
    }
    return true;
}
