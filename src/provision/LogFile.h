// What the provisioning log needs of the system beyond read(), write() and
// lseek(): opening for appending, the lock that keeps a second run out, and
// getting bytes (and a new file's name) onto the disk. LogFile_posix.cpp and
// LogFile_win.cpp.
#pragma once

#include <QString>

// Opens (or creates) the file for reading and appending, in binary, not
// inherited by child processes; -1 with errno set when that failed.
int OpenLogFile(const QString& path);
// Takes the run's lock on the open file; false only when another run holds
// it. A file system without locks leaves that to the user.
bool LockLogFile(int fd);
// Reads up to n bytes at offset at (the file's offset may move); the bytes
// read, 0 at the end, -1 with errno set.
qint64 ReadLogFileAt(int fd, char* buffer, qint64 n, qint64 at);
// Gets what was written onto the disk; 0, or -1 with errno set.
int SyncLogFile(int fd);
// Cuts the file to size bytes; 0, or -1 with errno set.
int TruncateLogFile(int fd, qint64 size);
// A new file's name is on disk only once its folder is synced (where the
// system asks for that).
void SyncFolder(const QString& path);
