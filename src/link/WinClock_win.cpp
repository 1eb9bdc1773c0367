#include "WinClock_win.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mmsystem.h>

uint32_t SystemMilliseconds()
{
    return static_cast<uint32_t>(timeGetTime());
}

void RequestMillisecondTimer()
{
    // Released by the system when the process ends.
    static const bool requested = timeBeginPeriod(1) == TIMERR_NOERROR;
    (void)requested;
}
