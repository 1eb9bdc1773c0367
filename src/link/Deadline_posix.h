// Deadlines on the monotonic clock for the link's POSIX code: the sleeps of
// Platform_linux.cpp and the waits of Comm_posix.cpp share this arithmetic.
#pragma once

#include <chrono>
#include <ctime>

// Now on CLOCK_MONOTONIC.
timespec MonotonicNow();

// t moved by d (later for a positive d, earlier for a negative one), with the
// nanoseconds kept within 0 .. 999 999 999.
timespec ShiftedBy(timespec t, std::chrono::nanoseconds d);

// Whole milliseconds left until deadline, rounded up; 0 once it has passed.
long MsUntil(const timespec& deadline);

// True once the monotonic clock has reached deadline.
bool Reached(const timespec& deadline);

// Sleeps until deadline; a signal that interrupts the sleep changes nothing.
void SleepUntil(const timespec& deadline);
