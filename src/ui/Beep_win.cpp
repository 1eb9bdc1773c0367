// The beep's tone on Windows: the system's Beep, which plays the tone and
// returns when it has played.
#include "BeepTone.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

void PlayTone(unsigned frequencyHz, unsigned durationMs)
{
    ::Beep(static_cast<DWORD>(frequencyHz), static_cast<DWORD>(durationMs));
}
