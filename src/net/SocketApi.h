// The sockets of the network port, the same on every system: BSD sockets on
// POSIX (SocketApi_posix.cpp), Winsock on Windows (SocketApi_win.cpp). Errors
// are told in errno's names on both (ECONNREFUSED, EWOULDBLOCK, ...), so that
// NetPort.cpp and NetConnect.cpp judge them once.
#pragma once

#include <QString>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <cerrno>

#ifdef _WIN32
// Winsock never raises a signal on a dropped connection.
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0
#endif
#endif

// Makes the system's sockets usable (Winsock's WSAStartup, once per process;
// nothing on POSIX). Every function below that needs it calls it.
void StartSockets();

// A new non-blocking stream socket, not inherited by child processes; -1 with
// SocketError() set when none could be made. A Winsock SOCKET is a kernel
// handle, whose values stay far below INT_MAX.
int OpenStreamSocket(int family, int type, int protocol);
void CloseSocket(int s);

// The last socket call's error as errno names it; EINTR never on Windows.
int SocketError();
// The system's own code of an error SocketError() or PendingSocketError()
// gave, for a result's osError (PortError.h): the same on POSIX, the Winsock
// code behind it on Windows.
int SystemSocketError(int error);
// What failed and the system's words for the error SocketError() gave.
QString SocketErrorText(const char* what, int error);
// The system's words for a getaddrinfo() error code.
QString ResolveErrorText(int code);
// Whether a non-blocking connect() that failed with this error goes on.
bool ConnectGoesOn(int error);

// Waits up to timeoutMs for s to become readable (events POLLIN) or writable
// (POLLOUT); returns poll()'s count (0 on time-out, -1 on error) and the
// events that came in revents (POLLERR and POLLHUP included).
int PollSocket(int s, short events, int timeoutMs, short* revents);
// Waits up to timeoutMs for a non-blocking connect to end, well or badly:
// 1 when it ended (SO_ERROR tells how), 0 on time-out, -1 on error. Apart from
// PollSocket because Windows' WSAPoll does not report a refused connection.
int WaitConnected(int s, int timeoutMs);
// The socket's pending error (SO_ERROR); the call's own error when it fails.
int PendingSocketError(int s);
void SetNoDelay(int s);
