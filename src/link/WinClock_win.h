// The system's multimedia clock and timer resolution (mmsystem.h), for
// Platform_win.cpp.
#pragma once

#include <cstdint>

// The system's timeGetTime(): milliseconds since the system started, 32 bits
// that wrap.
uint32_t SystemMilliseconds();
// Asks the system for a 1 ms timer tick for the rest of the process (once;
// later calls do nothing), so that the pauses of the link are not rounded up
// to the default tick of about 15.6 ms.
void RequestMillisecondTimer();
