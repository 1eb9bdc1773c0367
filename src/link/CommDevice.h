// The platform's half of the port, as the portable part of Comm.cpp uses it.
// Comm_posix.cpp serves it with termios, Comm_win.cpp with the Win32 comm API.
#pragma once

#include "Comm.h"

#include <QString>

#include <cstdint>
#include <memory>

// Opens the device exclusively, as OpenPortDevice does, as a channel that owns
// the descriptor, its locks and, after its first applyLine, the line settings
// to put back. Null when the opening failed; result says why.
std::unique_ptr<CommChannel> OpenDeviceChannel(const QString& path, PortOpenResult& result);

// Connects to a serial server named by url (rfc2217:// or socket://) as a
// channel with line's settings (none: 9600,n,8,1). Null when that failed;
// result says why (a network PortError, the reason in osText, the URL as
// device).
std::unique_ptr<CommChannel> OpenNetworkChannel(const QString& url,
                                                const std::optional<LineSettings>& line,
                                                PortOpenResult& result);

#ifdef _WIN32
// The time-out record (COMMTIMEOUTS) every opening of a comm device puts in
// force, field by field in the record's order, all in milliseconds: a one-byte
// read returns at once with a waiting byte and with none after 1 ms; writes
// have no time-out of their own and return when the driver has taken their
// bytes. The record the port had before is saved at the opening and put back
// at the closing.
struct CommTimeoutRecord {
    uint32_t readInterval;
    uint32_t readTotalMultiplier;
    uint32_t readTotalConstant;
    uint32_t writeTotalMultiplier;
    uint32_t writeTotalConstant;
};
constexpr CommTimeoutRecord WorkingTimeouts{0, 0, 1, 0, 0};

// The channel over a comm device opened elsewhere (OpenPortDevice, or a
// duplicated handle in a test): it saves the device's time-out record, puts
// WorkingTimeouts in force, and at close() puts the saved record back.
std::unique_ptr<CommChannel> ChannelOnDevice(PortDevice device);
#endif

#ifndef _WIN32
// A write or read on a terminal that failed with errno error: a device that
// went away (a USB adapter pulled out, a pty whose other end closed) or
// another failure of the system (LineFailure_posix.cpp).
LineResult LineFailureOfErrno(int error);
#endif
