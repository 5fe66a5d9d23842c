/*
 * Feeds 16-bit test frames to a mixer voice and builds the buffers and gains such a voice needs.
 * The mixer calls readPcm through the source record, and each call carries on from the position
 * the last one stored. The test thread meanwhile steers the source by raising `released`.
 */
#include "pcm_source.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t readPcm(void* context, int16_t* out, uint32_t frames, bool* complete) {
  SoundTestPcm* pcm = static_cast<SoundTestPcm*>(context);
  const uint32_t total = pcm->frames();
  uint32_t pos = pcm->position.load(std::memory_order_relaxed);
  uint32_t given = 0;
  while (given < frames && total > 0) {
    // Loaded anew on each pass, so frames released during a call can still go out in it. A looping
    // source has no end of its own, just the released limit.
    const uint32_t limit = std::min(pcm->released.load(std::memory_order_acquire), pcm->loop ? UINT32_MAX : total);
    if (pos >= limit) break;
    // The position keeps counting over the loops and is wrapped just for the buffer index: 250 in
    // a buffer of 100 reads frame 50.
    const uint32_t at = pcm->loop ? pos % total : pos;
    // Stopping at the buffer's end splits a looping read: 30 frames from 90 of 100 go out as 10,
    // then 20.
    const uint32_t n = std::min({frames - given, limit - pos, total - at});
    std::copy_n(pcm->samples.begin() + static_cast<ptrdiff_t>(at) * pcm->channels, n * pcm->channels,
                out + static_cast<size_t>(given) * pcm->channels);
    given += n;
    pos += n;
  }
  pcm->position.store(pos, std::memory_order_relaxed);
  *complete = !pcm->loop && pcm->completes && pos >= total;
  return given;
}

}  // namespace

SndMixSource SoundTestPcm_Source(SoundTestPcm* pcm) { return SndMixSource{readPcm, pcm}; }

std::vector<int16_t> SoundTestPcm_Tone(double frequency, uint32_t rate, uint32_t frames, double amplitude,
                                       uint32_t channels) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * 32767.0 * std::sin(2.0 * 3.14159265358979323846 * frequency * i / rate);
    for (uint32_t c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(std::lround(v));
  }
  return out;
}

std::vector<int16_t> SoundTestPcm_Ramp(uint32_t frames, uint32_t channels) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * channels);
  // The highest value is 32766; frame 32767 reads 0 again.
  for (uint32_t i = 0; i < frames; ++i)
    for (uint32_t c = 0; c < channels; ++c) out[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(i % 32767);
  return out;
}

std::vector<int16_t> SoundTestPcm_Constant(int16_t value, uint32_t frames, uint32_t channels) {
  return std::vector<int16_t>(static_cast<size_t>(frames) * channels, value);
}

SndMixVoiceParams SoundTestPcm_FrontParams(float dry, bool splitStereo) {
  SndMixVoiceParams p;
  SND_MixVoiceParamsDefaults(&p);
  p.dryGains[SND_MIX_FL] = dry;
  p.dryGains[SND_MIX_FR] = splitStereo ? 0.0f : dry;
  // Gains of the right source channel start at index 6.
  if (splitStereo) p.dryGains[6 + SND_MIX_FR] = dry;
  return p;
}
