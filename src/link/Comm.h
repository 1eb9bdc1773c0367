// Access to one serial port, "COMn", at a time.
//
// Time-outs: every successful OpenComm puts the line into the regime the frame
// exchange depends on: a one-byte read returns at once with a waiting byte and
// with none after about 1 ms; writes have no time-out and return when the
// driver has taken all their bytes. CloseComm puts back the line settings the
// port had before the opening.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// The descriptor of the open port; -1 when none is open or the last open failed.
extern int CommHandle;

// Opens COMn exclusively (no other handle, not even one of root, may hold it)
// and applies modeText ("19200,e,8,1": baud, parity n/e/o/m/s, data bits, stop
// bits) with flow control off. False when the port does not exist or is held.
// A mode text that cannot be parsed leaves the line as it was and still gives true.
bool OpenComm(int commNo, const QString& modeText);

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

// The device that "COMn" names on this machine, or an empty string when there
// is none. If the ports folder ($XDG_CONFIG_HOME/VELTA/ports) exists it alone
// defines the ports (COMn is a symbolic link to the device); otherwise COM1..
// are the serial devices present: /dev/ttyUSB* and /dev/ttyACM* in number
// order, then the /dev/ttyS* that have real hardware.
QString ComDevicePath(int commNo);
QString PortsFolder();

// The exclusive opening itself: opens the device (a symbolic link is followed)
// for reading and writing, non-blocking, and takes its locks: QSerialPort's
// lock file, an flock() on the descriptor and TIOCEXCL. The descriptor, or -1
// when the device is missing or anyone else holds it, root included.
int OpenPortDevice(const QString& path);
// Gives up the locks of a descriptor from OpenPortDevice and closes it.
void ClosePortDevice(int fd);
