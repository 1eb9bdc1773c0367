// The beep on Windows: the system's Beep, which plays the tone and returns
// when it has played.
#include "Beep.h"

#include <chrono>
#include <thread>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace
{

std::function<void(unsigned, unsigned)>& Hook()
{
    static std::function<void(unsigned, unsigned)> hook;
    return hook;
}

} // namespace

void Beep(unsigned frequencyHz, unsigned durationMs)
{
    if (Hook()) {
        Hook()(frequencyHz, durationMs);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    ::Beep(static_cast<DWORD>(frequencyHz), static_cast<DWORD>(durationMs));
    // The caller waits as long as the tone lasts, also where the system has no
    // sound device and Beep returns at once.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(durationMs));
}

void SetBeepHook(std::function<void(unsigned frequencyHz, unsigned durationMs)> hook)
{
    Hook() = std::move(hook);
}
