#include "Platform.h"

#include <cerrno>
#include <ctime>
#include <sys/prctl.h>
#include <utility>

namespace
{

std::function<uint32_t()> clockSource;
// Added to the monotonic clock's milliseconds so that a test can place the
// count anywhere, just before the 32-bit wrap included.
uint32_t clockOffset = 0;
std::function<void()> messagePump;

uint32_t MonotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

} // namespace

uint32_t timeGetTime()
{
    if (clockSource) return clockSource();
    return MonotonicMs() + clockOffset;
}

void SetClockStart(uint32_t startMs)
{
    clockOffset = startMs - MonotonicMs();
}

void SetClockSource(std::function<uint32_t()> clock)
{
    clockSource = std::move(clock);
}

void Sleep(uint32_t ms)
{
    // The pauses after each write add up to the floor of every exchange, and
    // the card-reading loop sleeps 1 ms eighty times between two polls. With
    // the kernel's default timer slack (50 us) and the wake-up latency of a
    // busy machine, a sleeping thread wakes well after its deadline. So the
    // thread asks for no slack, sleeps to just short of the deadline and waits
    // out the last few microseconds awake: close to exact, and cheap enough
    // for the polling loop. The deadline is absolute, so a signal that
    // interrupts the sleep changes nothing.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)slackSet;
    constexpr long AwakeNs = 20000;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000u);
    deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    timespec wake = deadline;
    wake.tv_nsec -= AwakeNs;
    if (wake.tv_nsec < 0) {
        wake.tv_nsec += 1000000000L;
        --wake.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return;
    }
}

void SetMessagePump(std::function<void()> pump)
{
    messagePump = std::move(pump);
}

void ProcessMessages()
{
    if (messagePump) messagePump();
}
