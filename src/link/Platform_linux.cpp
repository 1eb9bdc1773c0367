#include "Platform.h"

#include "Deadline_posix.h"

#include <chrono>
#include <sys/prctl.h>
#include <utility>

namespace
{

std::function<uint32_t()> clockSource;
// Added to the monotonic clock's milliseconds so that a test can place the
// count anywhere, just before the 32-bit wrap included.
uint32_t clockOffset = 0;
// Each thread's own pump: the window installs the toolkit's on its thread, and
// an exchange on any other thread (a worker with a port of its own) hands
// nothing on, since the toolkit's events belong to the thread that owns them.
thread_local std::function<void()> messagePump;

uint32_t MonotonicMs()
{
    const timespec ts = MonotonicNow();
    const uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

} // namespace

uint32_t platform::timeGetTime()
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

void platform::Sleep(uint32_t ms)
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
    constexpr std::chrono::nanoseconds AwakeTail{20000};
    const timespec deadline = ShiftedBy(MonotonicNow(), std::chrono::milliseconds(ms));
    SleepUntil(ShiftedBy(deadline, -AwakeTail));
    while (!Reached(deadline)) {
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
