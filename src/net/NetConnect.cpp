/*
 * Turns a parsed URL into addresses and then into a connected non-blocking socket, with both waits
 * measured against one absolute deadline on the NowMs() clock. Resolve hands back an owned address
 * list, ConnectTo tries a single entry of it, and the caller walks the list and turns the final
 * error into a PortError with ErrorOfConnect. A host name is looked up on a detached thread that
 * shares a Lookup with the waiting caller, since getaddrinfo itself takes no time-out.
 * SetNameLookup swaps the function that thread calls.
 */
#include "NetConnect.h"

#ifndef _WIN32
#include <arpa/inet.h>
#endif
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

QString AddressText(const sockaddr* sa)
{
    char host[INET6_ADDRSTRLEN] = {};
    if (sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        inet_ntop(AF_INET, &in->sin_addr, host, sizeof host);
        return QStringLiteral("%1:%2").arg(QLatin1String(host)).arg(ntohs(in->sin_port));
    }
    if (sa->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
        return QStringLiteral("[%1]:%2").arg(QLatin1String(host)).arg(ntohs(in6->sin6_port));
    }
    return QString();
}

namespace
{

// What a resolver thread hands back. The thread may outlive the wait for it
// (a resolver that takes longer than the time-out): it owns its half of this.
struct Lookup {
    std::mutex lock;
    std::condition_variable ready;
    bool done = false;
    int code = 0;
    addrinfo* list = nullptr;
    // Runs when the later of the two holders, waiter or thread, lets go. A result that arrives
    // after the time-out is still in list then and is freed here.
    ~Lookup()
    {
        if (list) freeaddrinfo(list);
    }
};

int SystemLookup(const char* host, const char* port, const addrinfo* hints, addrinfo** list)
{
    return getaddrinfo(host, port, hints, list);
}

std::atomic<NameLookup> Lookup_{&SystemLookup};

} // namespace

void SetNameLookup(NameLookup lookup)
{
    Lookup_ = lookup ? lookup : &SystemLookup;
}

AddrList Resolve(const NetUrl& url, qint64 deadlineMs, int* code, bool* timedOut)
{
    StartSockets();
    *timedOut = false;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    const QByteArray host = url.host.toLatin1();
    const QByteArray port = QByteArray::number(url.port);
    // The parser lets through no all-numeric text but a dotted IPv4 address.
    bool literal = url.ipv6;
    if (!literal) {
        literal = true;
        for (const QChar c : url.host)
            if (!(c.isDigit() || c == QLatin1Char('.'))) literal = false;
    }
    if (literal) {
        // With this flag getaddrinfo only parses the text and asks no name server, so the call can
        // run on the caller's own thread without a time limit.
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* list = nullptr;
        *code = getaddrinfo(host.constData(), port.constData(), &hints, &list);
        return AddrList(*code == 0 ? list : nullptr, &freeaddrinfo);
    }
    auto lookup = std::make_shared<Lookup>();
    const NameLookup lookUp = Lookup_.load();
    // Everything is captured by value: after a time-out Resolve has returned while the thread may
    // still read host, port and hints.
    std::thread([lookup, lookUp, host, port, hints] {
        addrinfo* list = nullptr;
        const int c = lookUp(host.constData(), port.constData(), &hints, &list);
        std::lock_guard<std::mutex> guard(lookup->lock);
        lookup->code = c;
        lookup->list = c == 0 ? list : nullptr;
        lookup->done = true;
        lookup->ready.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(lookup->lock);
    if (!lookup->ready.wait_for(guard, std::chrono::milliseconds(MsLeft(deadlineMs)),
                                [&] { return lookup->done; })) {
        *timedOut = true;
        *code = EAI_AGAIN;
        return AddrList(nullptr, &freeaddrinfo);
    }
    *code = lookup->code;
    addrinfo* list = lookup->list;
    // Ownership moves to the returned AddrList; left in place, the list would be freed a second
    // time by ~Lookup.
    lookup->list = nullptr;
    return AddrList(list, &freeaddrinfo);
}

int ConnectTo(const addrinfo* ai, qint64 deadlineMs, int* code)
{
    const int s = OpenStreamSocket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s < 0) {
        *code = SocketError();
        return -1;
    }
    if (::connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) return s;
    const int started = SocketError();
    if (!ConnectGoesOn(started)) {
        *code = started;
        CloseSocket(s);
        return -1;
    }
    // An interrupted or empty wait comes back to the top, so the time left is worked out afresh
    // and repeated signals cannot stretch the deadline.
    for (;;) {
        const int left = MsLeft(deadlineMs);
        if (left <= 0) {
            *code = ETIMEDOUT;
            CloseSocket(s);
            return -1;
        }
        const int r = WaitConnected(s, left);
        if (r < 0) {
            const int error = SocketError();
            if (error == EINTR) continue;
            *code = error;
            CloseSocket(s);
            return -1;
        }
        if (r == 0) continue; // the deadline is looked at above
        // The wait ending says only that the connect is over; the socket's pending error tells
        // whether it succeeded (0) or, say, was refused.
        const int error = PendingSocketError(s);
        if (error == 0) return s;
        *code = error;
        CloseSocket(s);
        return -1;
    }
}

PortError ErrorOfConnect(int code)
{
    switch (code) {
    case ECONNREFUSED:
        return PortError::Refused;
    case ETIMEDOUT:
        return PortError::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
    case EADDRNOTAVAIL:
        return PortError::Unreachable;
    default:
        return PortError::IoError;
    }
}
