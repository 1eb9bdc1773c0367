// The kernel's RS485 mode of a serial port: whether the driver turns the
// transceiver's driver-enable (wired to RTS) on around each write. A board
// UART with a transceiver whose driver-enable hangs on RTS sends nothing onto
// the line unless this mode is on; a USB adapter switches its transceiver
// itself and has no such mode. Read and set through the port's descriptor on
// Linux (Rs485_linux.cpp); every other port answers that it has none.
#pragma once

#include <QByteArray>
#include <QString>

// What the port is asked to do with the mode at opening: leave it as found,
// or turn it on or off for as long as it is open.
enum class Rs485Request { Leave, On, Off };

// "on", "off", "leave"; Leave for any other text, with ok false.
Rs485Request Rs485RequestOf(const QString& text, bool* ok = nullptr);
QString Rs485RequestName(Rs485Request request);

// The mode as the driver reports it.
struct Rs485Mode {
    bool enabled = false;      // the driver drives RTS around each write
    bool rtsOnSend = false;    // RTS is raised while sending (active-high driver-enable)
    bool rtsAfterSend = false; // RTS is raised after sending (active-low driver-enable)
    bool rxDuringTx = false;   // the receiver stays on while sending: the line echoes
};

enum class Rs485Support {
    Supported,    // the driver answered
    NotSupported, // the port has no RS485 mode (ENOTTY, EINVAL: ptys, USB adapters)
    Refused,      // the driver would not let this user change it (EPERM, EACCES)
    Failed,       // any other error of the system
};

// The mode of an open port as read.
struct Rs485Reading {
    Rs485Support support = Rs485Support::NotSupported;
    Rs485Mode mode;
    int osError = 0; // errno of the failing call
};

// What an opening did with the mode, and what closing puts back.
struct Rs485Change {
    Rs485Request request = Rs485Request::Leave;
    Rs485Support support = Rs485Support::Supported; // of the reading, then of the setting
    int osError = 0;
    Rs485Mode found;      // the mode the port had
    bool changed = false; // a new mode was handed to the driver; closing puts `saved` back
    QByteArray saved;     // the driver's whole structure as found
};

// "on, RTS on send", "on, RTS after send", "off", "no RS485 mode", ...:
// the mode in a few words, English, for the trace, tables and JSON.
QString Rs485ModeText(const Rs485Reading& reading);
// "no RS485 mode (Inappropriate ioctl for device)", "refused (...)": why a
// request could not be carried out; empty when it was.
QString Rs485FailureText(const Rs485Change& change);

// The mode of the terminal open at fd; on a system without the mode,
// NotSupported.
Rs485Reading ReadRs485OfDescriptor(int fd);
// Carries out request on fd: nothing for Leave or when the mode already is
// as asked; otherwise the found structure is kept in the change.
Rs485Change ApplyRs485ToDescriptor(int fd, Rs485Request request);
// Puts back what ApplyRs485ToDescriptor found, where it changed something.
void RestoreRs485OfDescriptor(int fd, const Rs485Change& change);
