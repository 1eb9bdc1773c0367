#include "LogFile.h"

#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

// Windows' locks are mandatory: a locked range cannot be read by anyone
// else. The run locks one byte far beyond any log's end, so that the log can
// still be looked at (or opened in a spreadsheet) while the run writes it.
constexpr DWORD LockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD LockedBytes = 1;

} // namespace

int OpenLogFile(const QString& path)
{
    // Binary: the log's lines end in LF on every system, and a CR added on
    // the way would make the next run read them as damaged.
    return _wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                  _O_RDWR | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool LockLogFile(int fd)
{
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return true;
    OVERLAPPED at{};
    at.OffsetHigh = LockOffsetHigh;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, LockedBytes, 0, &at))
        return true;
    return GetLastError() != ERROR_LOCK_VIOLATION;
}

qint64 ReadLogFileAt(int fd, char* buffer, qint64 n, qint64 at)
{
    // Appends go to the end whatever the offset, so moving it is harmless.
    if (_lseeki64(fd, at, SEEK_SET) < 0) return -1;
    return _read(fd, buffer, static_cast<unsigned>(n));
}

int SyncLogFile(int fd)
{
    return _commit(fd);
}

int TruncateLogFile(int fd, qint64 size)
{
    const errno_t e = _chsize_s(fd, size);
    if (e == 0) return 0;
    errno = e;
    return -1;
}

void SyncFolder(const QString&)
{
    // NTFS keeps a new file's name in its journal; a folder cannot be synced.
}
