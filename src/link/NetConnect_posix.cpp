#include "NetConnect_posix.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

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
    ~Lookup()
    {
        if (list) freeaddrinfo(list);
    }
};

} // namespace

AddrList Resolve(const NetUrl& url, qint64 deadlineMs, int* code, bool* timedOut)
{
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
        hints.ai_flags |= AI_NUMERICHOST;
        addrinfo* list = nullptr;
        *code = getaddrinfo(host.constData(), port.constData(), &hints, &list);
        return AddrList(*code == 0 ? list : nullptr, &freeaddrinfo);
    }
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, port, hints] {
        addrinfo* list = nullptr;
        const int c = getaddrinfo(host.constData(), port.constData(), &hints, &list);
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
    lookup->list = nullptr;
    return AddrList(list, &freeaddrinfo);
}

int ConnectTo(const addrinfo* ai, qint64 deadlineMs, int* code)
{
    const int s = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                           ai->ai_protocol);
    if (s < 0) {
        *code = errno;
        return -1;
    }
    if (::connect(s, ai->ai_addr, ai->ai_addrlen) == 0) return s;
    if (errno != EINPROGRESS && errno != EINTR) {
        *code = errno;
        ::close(s);
        return -1;
    }
    for (;;) {
        const int left = MsLeft(deadlineMs);
        if (left <= 0) {
            *code = ETIMEDOUT;
            ::close(s);
            return -1;
        }
        pollfd p{s, POLLOUT, 0};
        const int r = ::poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            *code = errno;
            ::close(s);
            return -1;
        }
        if (r == 0) continue; // the deadline is looked at above
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == 0) return s;
        *code = error;
        ::close(s);
        return -1;
    }
}

NetError ErrorOfConnect(int code)
{
    switch (code) {
    case ECONNREFUSED:
        return NetError::Refused;
    case ETIMEDOUT:
        return NetError::TimedOut;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
        return NetError::Unreachable;
    default:
        return NetError::IoError;
    }
}

