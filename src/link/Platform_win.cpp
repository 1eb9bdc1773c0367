// The link's seams to Windows: the multimedia clock, exact sleeps and the
// message pump.
#include "Platform.h"

#include "WinClock_win.h"

#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

std::function<uint32_t()> clockSource;
// Added to the system clock so that a test can place the count anywhere, just
// before the 32-bit wrap included.
uint32_t clockOffset = 0;
// Each thread's own pump, as on every system: the toolkit's events belong to
// the thread that owns them.
thread_local std::function<void()> messagePump;

// Not defined by older SDK headers: a waitable timer that keeps its deadline
// to well under a millisecond (Windows 10 1803 and later).
constexpr DWORD HighResolutionTimerFlag = 0x00000002;
// The last stretch of a sleep is waited out awake, as the timer may wake the
// thread this much late.
constexpr LONGLONG AwakeTailUs = 50;
// Without the precise timer, the system's tick (1 ms once asked for) may end
// a Sleep up to a tick late: the last tick is waited out awake.
constexpr LONGLONG CoarseTailUs = 1100;
constexpr LONGLONG UsPerSecond = 1000000;
constexpr LONGLONG UsPerMs = 1000;
// A relative due time for SetWaitableTimer is negative, in 100 ns units.
constexpr LONGLONG TimerUnitsPerUs = 10;

LONGLONG NowUs()
{
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart / frequency * UsPerSecond +
           now.QuadPart % frequency * UsPerSecond / frequency;
}

HANDLE PreciseTimer()
{
    thread_local const HANDLE timer =
        CreateWaitableTimerExW(nullptr, nullptr, HighResolutionTimerFlag, TIMER_ALL_ACCESS);
    return timer;
}

} // namespace

uint32_t platform::timeGetTime()
{
    if (clockSource) return clockSource();
    return SystemMilliseconds() + clockOffset;
}

void SetClockStart(uint32_t startMs)
{
    clockOffset = startMs - SystemMilliseconds();
}

void SetClockSource(std::function<uint32_t()> clock)
{
    clockSource = std::move(clock);
}

void platform::Sleep(uint32_t ms)
{
    // The pauses after each write make up the floor of every exchange, and
    // card reading sleeps 1 ms eighty times between two polls: a sleep must
    // end close to its deadline, never before it.
    RequestMillisecondTimer();
    const LONGLONG deadline = NowUs() + static_cast<LONGLONG>(ms) * UsPerMs;
    const HANDLE timer = PreciseTimer();
    const LONGLONG tail = timer ? AwakeTailUs : CoarseTailUs;
    LONGLONG left = deadline - NowUs();
    if (timer && left > tail) {
        LARGE_INTEGER due;
        due.QuadPart = -(left - tail) * TimerUnitsPerUs;
        if (SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
            WaitForSingleObject(timer, INFINITE);
    }
    while ((left = deadline - NowUs()) > tail)
        ::Sleep(static_cast<DWORD>(1));
    while (NowUs() < deadline)
        YieldProcessor();
}

void SetMessagePump(std::function<void()> pump)
{
    messagePump = std::move(pump);
}

void ProcessMessages()
{
    if (messagePump) messagePump();
}
