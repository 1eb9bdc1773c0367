// The network port's reaching of its server: the system's resolver bounded in
// time, and a non-blocking connect bounded the same way. For NetPort.cpp alone.
#pragma once

#include "NetPort.h"
#include "NetUrl.h"
#include "SocketApi.h"

#include <QString>

#include <algorithm>
#include <chrono>
#include <memory>

constexpr int MsPerSecond = 1000;

inline qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whole milliseconds left until t, rounded up; 0 once it has passed.
inline int WholeMsUntil(std::chrono::steady_clock::time_point t)
{
    const auto left = t - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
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

// The lookup Resolve hands a host name to: getaddrinfo unless a test put
// another in its place (and null puts getaddrinfo back), so that a test of a
// name that does not resolve sends nothing to the system's resolver, which
// would ask the network. Address literals never reach it.
using NameLookup = int (*)(const char* host, const char* port, const addrinfo* hints,
                           addrinfo** list);
void SetNameLookup(NameLookup lookup);

// Connects one non-blocking socket to one address before deadlineMs. The
// descriptor, or -1 with errno's name for the error in code (ETIMEDOUT when the time ran out).
int ConnectTo(const addrinfo* ai, qint64 deadlineMs, int* code);

// What a connect's errno means to the user.
PortError ErrorOfConnect(int code);
