#include "SocketApi.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

void StartSockets() {}

int OpenStreamSocket(int family, int type, int protocol)
{
    return ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
}

void CloseSocket(int s)
{
    if (s >= 0) ::close(s);
}

int SocketError()
{
    return errno;
}

int SystemSocketError(int error)
{
    return error;
}

QString SocketErrorText(const char* what, int error)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(strerror(error)));
}

bool ConnectGoesOn(int error)
{
    return error == EINPROGRESS || error == EINTR;
}

int PollSocket(int s, short events, int timeoutMs, short* revents)
{
    pollfd p{s, events, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    *revents = r > 0 ? p.revents : 0;
    return r;
}

int WaitConnected(int s, int timeoutMs)
{
    short revents = 0;
    return PollSocket(s, POLLOUT, timeoutMs, &revents);
}

int PendingSocketError(int s)
{
    int error = 0;
    socklen_t len = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
    return error;
}

void SetNoDelay(int s)
{
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

QString ResolveErrorText(int code)
{
    return QString::fromLocal8Bit(gai_strerror(code));
}
