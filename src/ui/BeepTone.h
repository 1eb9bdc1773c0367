// The system's own part of the beep: plays the tone on the sound device. May
// return before the tone has ended, or at once without a device; Beep waits
// the duration out.
#pragma once

void PlayTone(unsigned frequencyHz, unsigned durationMs);
