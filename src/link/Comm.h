// Access to one serial port, "COMn", at a time.
//
// Time-outs: every successful OpenComm puts the line into the regime the frame
// exchange depends on: a one-byte read returns at once with a waiting byte and
// with none after about 1 ms; writes have no time-out and return when the
// driver has taken all their bytes. CloseComm puts back the line settings the
// port had before the opening.
#pragma once

#include "PortMap.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// The descriptor of the open port; -1 when none is open or the last open failed.
extern int CommHandle;

// Opens COMn exclusively (no other handle, not even one of root, may hold it)
// and applies modeText ("19200,e,8,1": baud, parity n/e/o/m/s, data bits, stop
// bits) with flow control off. False when the port does not exist, is held or
// cannot be opened (LastOpenResult() says why). A mode text that cannot be parsed leaves the line
// as it was and still gives true.
bool OpenComm(int commNo, const QString& modeText);

// OpenComm for a device named by its path rather than by its COM number.
bool OpenCommDevice(const QString& path, const QString& modeText);

// Puts back the saved line settings and closes CommHandle.
void CloseComm();

// One write of b, then a pause of 1 ms.
void SendByte(uint8_t b);

// One write of the n bytes, then a pause of 5 ms.
void SendText(const char* bytes, int n);

// Busy-waits until at least ms milliseconds of timeGetTime() have passed; the
// clock's wrap changes nothing. Hands no window messages on.
void DelayMs(int ms);

// One-byte read on the open port: true with a byte; false with none after
// about 1 ms. A port that has gone away also gives false after about 1 ms,
// never at once, so that callers polling it do not spin.
bool ReadCommByte(uint8_t& b);

// The line speed of the open port in bits per second and the bits one
// character takes on the line (start, data, parity, stop).
int CommBaudRate();
int CommBitsPerChar();

// What the last opening that set a line handed to the driver, read back from
// the settings given to it (on POSIX the termios passed to tcsetattr). A
// pseudo-terminal keeps the speed but drops the parity, so this test seam is
// where a test, or a simulated reader in the same process, sees the whole line.
// Safe to call from any thread.
struct AppliedLine {
    QString device; // the device the line was set on; empty: none yet
    int baud = 0;
    char parity = 'n'; // n, e, o, m or s
    int dataBits = 8;
    int stopBits = 10; // in tenths: 10, 15 or 20
};
AppliedLine LastAppliedLine();

// Why a port could not be opened.
enum class PortError {
    None,
    NoLink,       // the ports folder has no COMn
    DanglingLink, // COMn links to something that does not exist
    NoDevice,     // no such device (none in the automatic map, or it has gone)
    NoPermission, // the device's owner and group keep this user out
    Held,         // another program holds it (lock file, flock, exclusive mode, busy)
    NotSerial,    // not a serial device (a regular file, /dev/null)
    IoError,      // any other failure of the system
};

struct PortOpenResult {
    PortError error = PortError::None;
    int osError = 0;    // errno of the failing call; 0 when none
    QString osText;     // the system's words for it, with what failed
    QString device;     // the device tried (for a dangling link: its target)
    qint64 lockPid = 0; // held through a lock file: the PID written in it; 0 unknown
    QString lockFile;   // that lock file
};

// A short stable name of each error for scripts ("no-permission", ...).
QString PortErrorName(PortError error);
// Why a COM number whose map entry names no device cannot be opened;
// PortError::None for one that names a device.
PortError PortErrorOf(ComState state);

// Why the last OpenComm failed; PortError::None after one that succeeded.
const PortOpenResult& LastOpenResult();

// The exclusive opening itself: opens the device (a symbolic link is followed)
// for reading and writing, non-blocking, and takes its locks: QSerialPort's
// lock file, an flock() on the descriptor and TIOCEXCL. The descriptor, or -1
// when the device is missing, forbidden, not a terminal, or anyone else holds
// it, root included; result (when given) then says why. Nothing but a
// terminal is opened, so that no frame is ever written into a file.
int OpenPortDevice(const QString& path, PortOpenResult* result = nullptr);
// What can be told of a device without opening it, which would raise DTR and
// reset a board that resets on it: missing, dangling link, not a terminal,
// forbidden to this process, or held through a lock file of a running process
// or an flock() that /proc/locks shows. Error None: nothing keeps the port
// from being opened as far as the system tells without opening it.
PortOpenResult InspectPortDevice(const QString& path);
// Gives up the locks of a descriptor from OpenPortDevice and closes it.
void ClosePortDevice(int fd);
