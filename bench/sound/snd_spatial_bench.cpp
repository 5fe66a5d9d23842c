// The voice update: one sound frame over the 142 voice slots (32 2D and 32
// 3D voices playing, on moving entities), and the spatial update alone of
// 64 3D voices with their occlusion (a trace every "snd_occlusionDelay",
// the values advancing in between). One frame of 10 ms is one iteration.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

float g_phase = 0.0f;

void entityOriginAndAxis(int32_t, int32_t entity, float* origin, float (*axis)[3]) {
  const float a = g_phase + static_cast<float>(entity) * 0.1f;
  origin[0] = 300.0f * std::cos(a);
  origin[1] = 300.0f * std::sin(a);
  origin[2] = 10.0f;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
}

// A wall along x = 100: half the ring is behind it.
bool wallTrace(int32_t, const float* start, const float* end, int32_t, uint32_t, bool) {
  return (start[0] - 100.0f) * (end[0] - 100.0f) < 0.0f;
}

bool eye(int32_t, float* out) {
  out[0] = out[1] = 0.0f;
  out[2] = 60.0f;
  return true;
}

struct Fixture {
  SndClientGameHooks hooks{};
  SndTestAliases aliases;
  Fixture() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    hooks.entityOriginAndAxis = entityOriginAndAxis;
    hooks.occlusionBlocked = wallTrace;
    hooks.occlusionStart = eye;
    SND_SetClientGameHooks(&hooks);
    SND_StartFrontEndForTest();
    SND_LoadVolModGroupTable("default,1\n", "bench");
    SND_StandInClearMixVoices();
    const float at[3] = {0, 0, 60};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SND_SetListener(0, 0, at, axis, nullptr);
  }
  ~Fixture() {
    SND_ShutdownFrontEnd();
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
  }
  SoundAlias* spatialAlias() {
    SoundAlias* a = aliases.make("bench_3d", 1, SND_FLAG_LOOPING)->head;
    a->distMax = 1e6f;
    a->smartpanAttenuation3d = 1.0f;
    a->dopplerEnabled = 1;
    return a;
  }
};

void BM_VoiceFrameOver142Slots(benchmark::State& state) {
  Fixture f;
  SoundAlias* flat = f.aliases.make("bench_2d", 1, SND_FLAG_LOOPING | SND_FLAG_2D)->head;
  SoundAlias* spatial = f.spatialAlias();
  for (int32_t i = 0; i < 64; ++i) SND_PlaySoundAliasAtOrigin(i < 32 ? flat : spatial, i + 1, nullptr, 0, 0, 0);
  for (auto _ : state) {
    g_phase += 0.01f;
    SND_SetSoundTime(SND_GetSoundTime() + 10);
    SND_UpdateVoiceFrame(10, false);
  }
  int32_t playing = 0;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) playing += !SND_IsVoiceFree(slot);
  state.counters["voices"] = playing;
}
BENCHMARK(BM_VoiceFrameOver142Slots)->Unit(benchmark::kMicrosecond);

void BM_Spatial64VoicesWithOcclusion(benchmark::State& state) {
  Fixture f;
  SoundAlias* flat = f.aliases.make("bench_2d", 1, SND_FLAG_LOOPING | SND_FLAG_2D)->head;
  SoundAlias* spatial = f.spatialAlias();
  // 32 in the 3D slots; the 2D slots carry the 3D alias too, so that 64
  // voices are spatialised.
  for (int32_t i = 0; i < 64; ++i) SND_PlaySoundAliasAtOrigin(i < 32 ? flat : spatial, i + 1, nullptr, 0, 0, 0);
  for (int32_t slot = 0; slot < 32; ++slot) SND_GetVoice(slot)->alias = SND_GetVoice(slot)->alias2 = spatial;
  for (auto _ : state) {
    g_phase += 0.01f;
    SND_SetSoundTime(SND_GetSoundTime() + 10);
    for (int32_t slot = 0; slot < 64; ++slot) {
      SND_UpdateVoiceSpatial(slot);
      SND_UpdateOcclusion(slot, 10);
    }
  }
}
BENCHMARK(BM_Spatial64VoicesWithOcclusion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
