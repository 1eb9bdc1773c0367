// The link layer's seams to the platform: the millisecond clock, sleeping and
// the message pump. Each is one small function that tests can reach.
#pragma once

#include <cstdint>
#include <functional>

// The clock and the sleep keep the tool's names, in a namespace of their own:
// Windows' own timeGetTime and Sleep are global.
namespace platform
{

// A 32-bit count of milliseconds of a monotonic clock. It wraps every
// 2^32 ms; every user takes differences modulo 2^32.
uint32_t timeGetTime();

// Suspends the thread for at least ms milliseconds; hands no window messages on.
void Sleep(uint32_t ms);

} // namespace platform

// Test seam: from now on platform::timeGetTime() counts on from startMs (for example
// 0xFFFFFFF0u, to cross the wrap a few milliseconds later).
void SetClockStart(uint32_t startMs);

// Test and fuzz seam: replaces the clock altogether; an empty function puts
// the monotonic clock back.
void SetClockSource(std::function<uint32_t()> clock);

// The message pump: hands every pending window message (timers and clicks
// included) to the toolkit and returns. The window installs it; without a
// window it does nothing. A pump serves only the thread that installed it:
// ProcessMessages on any other thread does nothing.
void SetMessagePump(std::function<void()> pump);
void ProcessMessages();
