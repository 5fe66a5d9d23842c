// 10,000 picks and plays of a shuffled list into the 2D voices, which fill
// after 32 plays: later plays steal a voice by priority and level (their
// volumes vary), or take one whose sound ended (every fourth voice ends at
// once), for 64 entities. The whole batch is one iteration.
#include <benchmark/benchmark.h>

#include "snd_test_aliases.h"
#include "platform/win/sys_threads.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

void BM_PickAndPlayWithStealing(benchmark::State& state) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  SND_StartFrontEndForTest();
  SND_LoadVolModGroupTable("default,1\n", "bench");
  SndTestAliases aliases;
  SoundAliasList* list = aliases.make("bench_shuffle", 8, SND_FLAG_2D, SND_PICK_SHUFFLE);
  for (int i = 0; i < 8; ++i) list->head[i].priority = static_cast<uint8_t>(1 + i);
  int64_t started = 0;
  for (auto _ : state) {
    uint32_t seed = 1;
    for (int i = 0; i < 10000; ++i) {
      const SoundAlias* a = SND_PickSoundAlias(list, i & 63);
      seed = seed * 1103515245u + 12345u;
      const float volume = 0.1f + 0.9f * static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f;
      const int32_t handle = SND_PlaySoundAliasWithParams(a, volume, 1.0f, i & 63, nullptr, 0, 0);
      if (handle <= 0) continue;
      ++started;
      if ((i & 3) == 0) SND_StandInSetMixVoiceFinished(SND_FindVoiceByHandle(handle), true);
    }
    SND_StandInClearMixVoices();
    SND_StopAllVoices();
  }
  state.counters["started"] = benchmark::Counter(static_cast<double>(started), benchmark::Counter::kAvgIterations);
  SND_ShutdownFrontEnd();
}
BENCHMARK(BM_PickAndPlayWithStealing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
