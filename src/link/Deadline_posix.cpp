/*
 * Deadlines are absolute times on CLOCK_MONOTONIC, so setting the wall clock does not move them
 * and repeated waits do not stretch them.
 */
#include "Deadline_posix.h"

#include <cerrno>

namespace
{
constexpr long long NsPerSecond = 1000000000LL;
constexpr long long NsPerMs = 1000000LL;

long long NsBetween(const timespec& from, const timespec& to)
{
    return (static_cast<long long>(to.tv_sec) - from.tv_sec) * NsPerSecond +
           (static_cast<long long>(to.tv_nsec) - from.tv_nsec);
}
} // namespace

timespec MonotonicNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts;
}

timespec ShiftedBy(timespec t, std::chrono::nanoseconds d)
{
    // The remainder keeps the sign of d, so one carry or borrow is enough. 0.2 s shifted by -0.5 s
    // gives ns = -300000000: one second less, 700000000 ns.
    const long long ns = static_cast<long long>(t.tv_nsec) + d.count() % NsPerSecond;
    t.tv_sec += static_cast<time_t>(d.count() / NsPerSecond);
    if (ns >= NsPerSecond) {
        t.tv_sec += 1;
        t.tv_nsec = static_cast<long>(ns - NsPerSecond);
    } else if (ns < 0) {
        t.tv_sec -= 1;
        t.tv_nsec = static_cast<long>(ns + NsPerSecond);
    } else {
        t.tv_nsec = static_cast<long>(ns);
    }
    return t;
}

long MsUntil(const timespec& deadline)
{
    const long long ns = NsBetween(MonotonicNow(), deadline);
    // Rounded down, the last fraction of a millisecond would read as 0 before the deadline.
    return ns <= 0 ? 0 : static_cast<long>((ns + NsPerMs - 1) / NsPerMs);
}

bool Reached(const timespec& deadline)
{
    return NsBetween(MonotonicNow(), deadline) <= 0;
}

void SleepUntil(const timespec& deadline)
{
    // clock_nanosleep returns its error instead of setting errno.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
