// The platform's half of the port, as the portable part of Comm.cpp uses it.
// Comm_posix.cpp serves it with termios.
#pragma once

#include "Comm.h"

#include <QString>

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

enum class NetError;
// The port's error for a network port's failure to open.
PortError PortErrorOfNet(NetError error);
