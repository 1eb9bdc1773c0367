// Why a port could not be opened, or what a call on an open one came to: one
// vocabulary for serial devices and network ports alike, from the opening of
// a device (src/link) to the sockets of a serial server (src/net). Each
// result that carries a PortError carries the system's own error beside it
// (osError), whose meaning is the system's:
//   POSIX:   errno of the failing call; for a host name not resolved,
//            getaddrinfo's EAI_ code (errno where that is EAI_SYSTEM).
//   Windows: GetLastError() of a device call (CreateFileW, SetCommState, ...);
//            for a network port the Winsock code (WSAGetLastError(), the
//            WSA* values, getaddrinfo's too).
// 0 when there is none (a failure only the tool can see, such as a bad URL).
#pragma once

#include <QString>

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
    // A port behind a serial server (rfc2217:// or socket://); osText says
    // what went wrong in the network's words.
    BadUrl,      // the text is no network URL the tool can use
    Unresolved,  // the host name was not resolved
    Refused,     // nobody listens on that port
    TimedOut,    // no connection within the time-out
    Unreachable, // no route to the host
    NotRfc2217,  // connected, but the server did not take up RFC 2217
};

// A short stable name of each error for scripts ("no-permission", ...).
QString PortErrorName(PortError error);
// Whether the error is one of a network port's.
bool IsNetworkError(PortError error);
