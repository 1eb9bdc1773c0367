#include "Platform.h"

#include <cerrno>
#include <ctime>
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
    // An absolute deadline, so that a signal that interrupts the sleep does not
    // stretch or shorten it.
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000u);
    deadline.tv_nsec += static_cast<long>(ms % 1000u) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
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
