// The beep's tone on Linux: a sine tone through ALSA's default device.
#include "BeepTone.h"

#include "Beep.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{

// ALSA prints its complaints (no card, no configuration) on stderr by default;
// the tool reports nothing, a missing sound device included.
void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Amplitude about a third of full scale: loud enough, never clipping.
constexpr double Amplitude = 10000.0;
// Fading in and out keeps the loudspeaker from clicking at both ends.
constexpr unsigned FadeMs = 5;

std::vector<int16_t> SineTone(unsigned frequencyHz, unsigned durationMs)
{
    const size_t count = size_t(BeepSampleRate) * durationMs / 1000;
    const size_t fade = std::min(count / 2, size_t(BeepSampleRate) * FadeMs / 1000);
    std::vector<int16_t> samples(count);
    const double step = 2.0 * M_PI * frequencyHz / BeepSampleRate;
    for (size_t i = 0; i < count; ++i) {
        double gain = 1.0;
        if (i < fade)
            gain = double(i) / fade;
        else if (count - i <= fade)
            gain = double(count - i - 1) / fade;
        samples[i] = int16_t(std::lround(Amplitude * gain * std::sin(step * i)));
    }
    return samples;
}

// Plays the samples on ALSA's default device and waits until they have been
// played; gives up silently where no device opens or takes the format.
void Play(const std::vector<int16_t>& samples)
{
    snd_lib_error_set_handler(SilentAlsaError);
    snd_pcm_t* pcm = nullptr;
    // Opened without blocking, so a device held by another program fails at
    // once instead of hanging the window; writes then block as usual.
    if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return;
    if (snd_pcm_nonblock(pcm, 0) < 0 ||
        snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1,
                           BeepSampleRate, 1, 100000) < 0) {
        snd_pcm_close(pcm);
        return;
    }
    size_t done = 0;
    while (done < samples.size()) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm, samples.data() + done, samples.size() - done);
        if (n < 0) n = snd_pcm_recover(pcm, int(n), 1);
        if (n < 0) break;
        done += size_t(n);
    }
    snd_pcm_drain(pcm);
    snd_pcm_close(pcm);
}

} // namespace

void PlayTone(unsigned frequencyHz, unsigned durationMs)
{
    Play(SineTone(frequencyHz, durationMs));
}
