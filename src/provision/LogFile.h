// What the tool's files of lines (the provisioning log, the cards file of
// enrol) need of the system beyond read(), write() and lseek(): opening for
// appending, the lock that keeps a second run out, and getting bytes (and a
// new file's name) onto the disk, in LogFile_posix.cpp and LogFile_win.cpp;
// and, in LogFile.cpp, the opening both files take and their writing.
#pragma once

#include <QByteArray>
#include <QString>

// The opening of a file of lines: opened (or created) for reading and
// appending, a regular file, locked against a second run (heldBy says who
// that would be: "another run") and read whole into text. The descriptor, or
// -1 with *error set ("path: cannot open: ...") and the file closed again.
int OpenLockedLogFile(const QString& path, const QString& heldBy, QByteArray* text, QString* error);
// After the caller has read the file's size bytes up to whole, the end of its
// last whole line: a file without one (whole 0) gets header anew, on disk
// with its name; a torn last line after whole is cut off. False with *error
// set; the caller closes the file.
bool KeepWholeLines(int fd, const QString& path, const QByteArray& header, qsizetype whole,
                    qsizetype size, QString* error);
// Writes all of bytes; the bytes written so far in written, the system's
// error in error when it stopped short.
bool WriteLogFile(int fd, const QByteArray& bytes, qsizetype* written, int* error);
// "path: what: the system's words for error".
QString LogFileError(const QString& path, const QString& what, int error);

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
