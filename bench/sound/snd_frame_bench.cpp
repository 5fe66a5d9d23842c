// One sound frame (SND_Update) with 64 playing voices: 32 2D and 32 3D
// looping voices on moving entities, the listener from the view hook, the
// queued sounds taken and the mix settings published. One 10-ms frame is
// one iteration; the budget is 200 microseconds.
#include <benchmark/benchmark.h>

#include <cmath>

#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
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

bool listenerView(int32_t, float* origin, float (*axis)[3], float* velocity) {
  for (int i = 0; i < 3; ++i) {
    origin[i] = i == 2 ? 60.0f : 0.0f;
    velocity[i] = 0.0f;
    for (int j = 0; j < 3; ++j) axis[i][j] = i == j ? 1.0f : 0.0f;
  }
  return true;
}

void BM_SoundFrameWith64Voices(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ShimClock_InstallVirtual(1000);
  SndClientGameHooks hooks{};
  hooks.entityOriginAndAxis = entityOriginAndAxis;
  hooks.listenerView = listenerView;
  SND_SetClientGameHooks(&hooks);
  SND_StartForTest();
  SND_LoadVolModGroupTable("default,1\n", "bench");
  SND_StandInClearMixVoices();
  SndTestAliases aliases;
  SoundAlias* flat = aliases.make("bench_2d", 1, SND_FLAG_LOOPING | SND_FLAG_2D)->head;
  SoundAlias* spatial = aliases.make("bench_3d", 1, SND_FLAG_LOOPING)->head;
  spatial->distMax = 1e6f;
  spatial->dopplerEnabled = 1;
  SND_Update();  // the listener
  for (int32_t i = 0; i < 64; ++i) SND_PlaySoundAliasAtOrigin(i < 32 ? flat : spatial, i + 1, nullptr, 0, 0, 0);
  for (auto _ : state) {
    g_phase += 0.01f;
    ShimClock_AdvanceMs(10);
    SND_Update();
  }
  int32_t playing = 0;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) playing += SND_GetVoice(slot)->state == SND_VOICE_PLAYING;
  state.counters["playing"] = playing;
  SND_Shutdown();
  SND_SetClientGameHooks(nullptr);
  SND_StandInClearMixVoices();
  ShimClock_UninstallVirtual();
}
BENCHMARK(BM_SoundFrameWith64Voices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
