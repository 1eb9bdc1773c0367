// The lock files of serial devices as QSerialPort, lockdev, minicom and the
// uucp tools keep them: where a device's lives and whether a running
// program holds it.
#pragma once

#include <QString>

// The place and name QSerialPort gives the lock file of a device, so that the
// tool and every QSerialPort-based program keep each other out; empty where
// the system keeps no lock folder.
QString LockFilePath(const QString& devicePath);

// The PID of a lock file written the way programs other than QLockFile write
// it (the PID alone, as text: lockdev, minicom, uucp tools) when that process
// runs; 0 for anything else. QLockFile takes such a file for stale because it
// names no program, and would take a running program's port over; its own
// files (PID, program, host) it judges itself.
qint64 LivePidOfForeignLock(const QString& path);
