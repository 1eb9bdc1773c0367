#include "SocketApi.h"

#include <mutex>

namespace
{

// The Winsock error behind the last SocketError(), for its text.
thread_local int lastWinsockError = 0;

int ErrnoOfWinsock(int error)
{
    switch (error) {
    case WSAEWOULDBLOCK:
        return EWOULDBLOCK;
    case WSAEINPROGRESS:
    case WSAEALREADY:
        return EINPROGRESS;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAENETUNREACH:
        return ENETUNREACH;
    case WSAEHOSTUNREACH:
        return EHOSTUNREACH;
    case WSAENETDOWN:
        return ENETDOWN;
    case WSAEHOSTDOWN:
        return EHOSTUNREACH;
    case WSAEADDRNOTAVAIL:
        return EADDRNOTAVAIL;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
        return ECONNRESET;
    case WSAESHUTDOWN:
        return EPIPE;
    case WSAENOTCONN:
        return ENOTCONN;
    case WSAEINTR:
        return EINTR;
    default:
        return error;
    }
}

} // namespace

void StartSockets()
{
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

int OpenStreamSocket(int family, int type, int protocol)
{
    StartSockets();
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return -1;
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        const int error = WSAGetLastError();
        closesocket(s);
        WSASetLastError(error);
        return -1;
    }
    return static_cast<int>(s);
}

void CloseSocket(int s)
{
    if (s >= 0) closesocket(static_cast<SOCKET>(s));
}

int SocketError()
{
    lastWinsockError = WSAGetLastError();
    return ErrnoOfWinsock(lastWinsockError);
}

int SystemSocketError(int error)
{
    return ErrnoOfWinsock(lastWinsockError) == error ? lastWinsockError : error;
}

QString SocketErrorText(const char* what, int error)
{
    const int code = SystemSocketError(error);
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    const QString words = n > 0 ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                                : QStringLiteral("error %1").arg(code);
    if (text) LocalFree(text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), words);
}

bool ConnectGoesOn(int error)
{
    // A non-blocking connect under way is "would block" on Windows.
    return error == EWOULDBLOCK || error == EINPROGRESS;
}

int PollSocket(int s, short events, int timeoutMs, short* revents)
{
    WSAPOLLFD p{};
    p.fd = static_cast<SOCKET>(s);
    p.events = events;
    const int r = WSAPoll(&p, 1, timeoutMs);
    *revents = r > 0 ? p.revents : 0;
    return r;
}

int WaitConnected(int s, int timeoutMs)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(static_cast<SOCKET>(s), &writable);
    FD_SET(static_cast<SOCKET>(s), &failed);
    timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int r = select(0, nullptr, &writable, &failed, &limit);
    return r > 0 ? 1 : r;
}

int PendingSocketError(int s)
{
    int error = 0;
    int len = sizeof error;
    if (getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                   &len) != 0)
        return SocketError();
    lastWinsockError = error;
    return ErrnoOfWinsock(error);
}

void SetNoDelay(int s)
{
    const BOOL one = TRUE;
    setsockopt(static_cast<SOCKET>(s), IPPROTO_TCP, TCP_NODELAY,
               reinterpret_cast<const char*>(&one), sizeof one);
}

QString ResolveErrorText(int code)
{
    // gai_strerror is the wide gai_strerrorW in a Unicode build.
    return QString::fromWCharArray(gai_strerrorW(code));
}
