// The beep as the window asks for it, the same on every system: a test's
// hook, or the system's tone (BeepTone.h) and the wait for its end.
#include "Beep.h"

#include "BeepTone.h"

#include <chrono>
#include <thread>
#include <utility>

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
    PlayTone(frequencyHz, durationMs);
    // The caller waits as long as the tone lasts, also where no device plays it,
    // the system returns at once without a sound device, or a device (such as
    // a null sink) takes the samples faster than real time.
    std::this_thread::sleep_until(start + std::chrono::milliseconds(durationMs));
}

void SetBeepHook(std::function<void(unsigned frequencyHz, unsigned durationMs)> hook)
{
    Hook() = std::move(hook);
}
