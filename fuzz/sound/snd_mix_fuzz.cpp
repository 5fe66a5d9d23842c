// Input: a stream of raw 32-bit words. Each block of the run takes the next
// words as a reverb settings record (any bit pattern: NaN, infinities,
// huge sizes), then, for each of four voices, four EQ bands, the stage
// weights, the lowpass cutoff, envelope times, 24 gains and a pitch, and
// runs one mix pass. The voices play a fixed tone, two of them resampled.
// Every sample of every pass must be finite; never a crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/sys_threads.h"
#include "sound/mixer/snd_mixer.h"

namespace {

constexpr int32_t VOICES = 4;
constexpr int32_t MAX_BLOCKS = 48;

struct Words {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint32_t u32() {
    uint32_t v = 0;
    if (pos + 4 <= size) std::memcpy(&v, data + pos, 4);
    pos += 4;
    return v;
  }
  float f32() {
    const uint32_t u = u32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  bool more() const { return pos < size; }
};

std::vector<int16_t> g_tone;

uint32_t readTone(void* context, int16_t* out, uint32_t frames, bool* complete) {
  uint32_t& pos = *static_cast<uint32_t*>(context);
  for (uint32_t i = 0; i < frames; ++i, pos = (pos + 1) % g_tone.size()) out[i] = g_tone[pos];
  *complete = false;
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    Sys_InitCriticalSections();
    g_tone.resize(4800);
    for (size_t i = 0; i < g_tone.size(); ++i) g_tone[i] = static_cast<int16_t>(20000.0 * std::sin(0.05 * i));
    started = true;
  }
  SND_MixerInit();
  SND_MixVoicePoolInit();
  uint32_t positions[VOICES] = {};
  int32_t slots[VOICES];
  for (int32_t v = 0; v < VOICES; ++v)
    slots[v] = SND_StartMixVoiceSource(SndMixSource{readTone, &positions[v]}, 1, v < 2 ? 48000 : 22050, 0);
  Words in{data, size};
  std::vector<float> out(SND_MIX_MAX_OUTPUT_FRAMES * SND_MIX_CHANNELS);
  for (int32_t block = 0; block < MAX_BLOCKS && in.more(); ++block) {
    SndMixSettings* s = SND_AcquireMixSettings();
    if (s) {
      SND_MixSettingsDefaults(s);
      uint32_t raw[sizeof(SndReverbSettings) / 4];
      for (uint32_t& w : raw) w = in.u32();
      std::memcpy(&s->reverb, raw, sizeof(raw));
      s->limiterPreGain = (in.u32() & 1) ? 1.0f : 0.0f;
      s->limiterRelease = 1.0 / 4800.0;
      s->limiterHold = 3840;
      SND_PublishMixSettings(s);
    }
    for (int32_t v = 0; v < VOICES; ++v) {
      SndMixVoiceParams p;
      SND_MixVoiceParamsDefaults(&p);
      p.generation = in.u32();
      for (SndEqBand& b : p.eq.bands) {
        b.type = in.u32() % 8;
        b.gain = in.f32();
        b.frequency = in.f32();
        b.q = in.f32();
        b.enabled = static_cast<uint8_t>(in.u32() & 1);
      }
      p.eq.stageWeight[0] = in.f32();
      p.eq.stageWeight[1] = in.f32();
      p.eq.lowpassCutoff = (in.u32() & 1) ? SND_LOWPASS_OFF : in.f32();
      p.attackMs = in.f32();
      p.releaseMs = in.f32();
      for (float& g : p.dryGains) g = in.f32();
      for (float& g : p.sendGains) g = in.f32();
      p.pitch = in.f32();
      SND_PublishMixVoiceParams(slots[v], p);
    }
    SND_RefillMixVoices();
    const int32_t frames = SND_MixPass(out.data());
    for (int32_t i = 0; i < frames * SND_MIX_CHANNELS; ++i)
      if (!std::isfinite(out[static_cast<size_t>(i)])) std::abort();
  }
  SND_StopAllMixVoices();
  return 0;
}
