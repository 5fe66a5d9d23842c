// One mix pass: a 480-frame six-channel block at 48000 Hz from N looping
// voices (every other one resampled, every voice through a lowpass and two
// EQ bands, sending to the reverb), with the reverb and the peak limiter,
// on one thread in place of the mix thread. The budget is a tenth of the
// 10-ms period at 64 voices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win/sys_threads.h"
#include "sound/mixer/snd_mixer.h"

namespace {

struct LoopingTone {
  std::vector<int16_t> samples;
  uint32_t channels;
  uint32_t pos;
};

uint32_t readTone(void* context, int16_t* out, uint32_t frames, bool* complete) {
  LoopingTone* t = static_cast<LoopingTone*>(context);
  const uint32_t total = static_cast<uint32_t>(t->samples.size() / t->channels);
  for (uint32_t given = 0; given < frames;) {
    const uint32_t n = std::min(frames - given, total - t->pos);
    std::memcpy(out + given * t->channels, t->samples.data() + t->pos * t->channels, n * t->channels * 2);
    given += n;
    t->pos = (t->pos + n) % total;
  }
  *complete = false;
  return frames;
}

void BM_MixPass(benchmark::State& state) {
  Sys_InitCriticalSections();
  SND_MixerInit();
  SND_MixVoicePoolInit();
  SndMixSettings* s = SND_AcquireMixSettings();
  SND_MixSettingsDefaults(s);
  s->limiterPreGain = 1.0f;
  s->limiterRelease = 1.0 / 4800.0;
  s->limiterHold = 3840;
  SND_PublishMixSettings(s);
  const int32_t voices = static_cast<int32_t>(state.range(0));
  std::vector<LoopingTone> tones(static_cast<size_t>(voices));
  for (int32_t v = 0; v < voices; ++v) {
    LoopingTone& t = tones[static_cast<size_t>(v)];
    t.channels = (v % 4 == 3) ? 2 : 1;
    t.pos = 0;
    t.samples.resize(4800 * t.channels);
    for (size_t i = 0; i < t.samples.size(); ++i)
      t.samples[i] = static_cast<int16_t>(8000.0 * std::sin(0.01 * static_cast<double>(i) * (v + 1)));
    const int32_t slot = SND_StartMixVoiceSource(SndMixSource{readTone, &t}, t.channels, 48000, 0);
    SndMixVoiceParams p;
    SND_MixVoiceParamsDefaults(&p);
    p.pitch = (v % 2) ? 0.9f + 0.003f * static_cast<float>(v) : 1.0f;
    p.eq.bands[0] = SndEqBand{SND_FILTER_BELL, 4.0f, 800.0f + 20.0f * static_cast<float>(v), 1.0f, 1};
    p.eq.bands[1] = SndEqBand{SND_FILTER_HIGHPASS, 0.0f, 120.0f, 0.7f, 1};
    p.eq.stageWeight[0] = p.eq.stageWeight[1] = 1.0f;
    p.eq.lowpassCutoff = 6000.0f;
    for (int c = 0; c < 6; ++c) {
      p.dryGains[c] = 0.02f * static_cast<float>(c + 1);
      p.dryGains[6 + c] = 0.02f;
    }
    p.sendGains[0] = p.sendGains[1] = 0.1f;
    SND_PublishMixVoiceParams(slot, p);
  }
  std::vector<float> out(SND_MIX_MAX_OUTPUT_FRAMES * SND_MIX_CHANNELS);
  for (int i = 0; i < 4; ++i) {  // past the pre-roll
    SND_RefillMixVoices();
    SND_MixPass(out.data());
  }
  for (auto _ : state) {
    SND_RefillMixVoices();
    benchmark::DoNotOptimize(SND_MixPass(out.data()));
    benchmark::ClobberMemory();
  }
  SND_StopAllMixVoices();
}
BENCHMARK(BM_MixPass)->Arg(0)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
