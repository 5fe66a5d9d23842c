// The timed sounds' update with all 64 fire-sound slots streaming: 64
// shooters of a 100 ms automatic weapon fire every frame of 16 ms, each
// frame's update plays the sounds due (to a player that only counts them).
// Goal: under 20 us an update. Run a Release build: ./cgame_fire_sounds_bench
#include <benchmark/benchmark.h>

#include "bgame_test_env.h"
#include "cgame/hud/cg_fire_sounds.h"

namespace {

constexpr uint32_t GUN = 1;
int32_t g_played = 0;

int32_t countSound(int32_t, int32_t, uint32_t, int32_t, const CgFireSoundPassThrough&, int32_t, bool) {
  return ++g_played;
}

struct FireWorld {
  FireWorld() {
    BgTest_StartEngine();
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_FIRE_TIME, 100);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_FIRE_TYPE, WEAPON_FIRETYPE_FULLAUTO);
    CG_InitTimedSoundsAt(0);
    CG_SetFireSoundPlayer(countSound);
  }
};

FireWorld& world() {
  static FireWorld w;
  return w;
}

void BM_UpdateTimedSoundsAllSlotsStreaming(benchmark::State& state) {
  world();
  int32_t now = 0;
  CG_UpdateTimedSoundsAt(now);
  for (auto _ : state) {
    state.PauseTiming();
    now += 16;
    for (int32_t e = 0; e < CG_FIRE_SOUND_SLOTS; ++e)
      CG_ScheduleFireSound(0, 100 + e, GUN, 0, CgFireSoundPassThrough{}, false);
    state.ResumeTiming();
    CG_UpdateTimedSoundsAt(now);
  }
  int32_t active = 0;
  for (const CgFireSoundSlot& s : CG_GetTimedSounds().slots) active += int32_t(s.active);
  state.counters["active_slots"] = active;
  state.counters["sounds"] = benchmark::Counter(double(g_played), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UpdateTimedSoundsAllSlotsStreaming)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
