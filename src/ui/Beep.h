// Beep(frequency, duration): a sine tone through ALSA's default device; returns
// when it has played. Without a sound device it waits the duration silently.
#pragma once

#include <functional>

void Beep(unsigned frequencyHz, unsigned durationMs);

// Test seam: while set, Beep calls the hook instead of playing (and does not wait).
void SetBeepHook(std::function<void(unsigned frequencyHz, unsigned durationMs)> hook);

constexpr unsigned BeepHighHz = 1000;
constexpr unsigned BeepLowHz = 300;
constexpr unsigned BeepMs = 300;
// The tone is played as signed 16-bit little-endian mono samples at this rate.
constexpr unsigned BeepSampleRate = 48000;
