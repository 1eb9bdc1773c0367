// The network port's reaching of its server on POSIX systems: the system's
// resolver bounded in time, and a non-blocking connect bounded the same way.
// For NetPort_posix.cpp alone.
#pragma once

#include "Deadline_posix.h"
#include "NetPort.h"
#include "NetUrl.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <netdb.h>
#include <sys/socket.h>

constexpr int MsPerSecond = 1000;

inline qint64 NowMs()
{
    const timespec t = MonotonicNow();
    return static_cast<qint64>(t.tv_sec) * MsPerSecond + t.tv_nsec / 1000000;
}

inline int MsLeft(qint64 deadlineMs)
{
    return static_cast<int>(std::max<qint64>(0, deadlineMs - NowMs()));
}

// "10.1.2.3:4001", "[::1]:4001".
QString AddressText(const sockaddr* sa);

using AddrList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// The system's resolver, bounded in time: an address literal is read at once;
// a name is looked up on a thread of its own, waited for until deadlineMs.
// code is getaddrinfo's; EAI_AGAIN also when the time ran out.
AddrList Resolve(const NetUrl& url, qint64 deadlineMs, int* code, bool* timedOut);

// Connects one non-blocking socket to one address before deadlineMs. The
// descriptor, or -1 with errno-like code (ETIMEDOUT when the time ran out).
int ConnectTo(const addrinfo* ai, qint64 deadlineMs, int* code);

// What a connect's errno means to the user.
NetError ErrorOfConnect(int code);
