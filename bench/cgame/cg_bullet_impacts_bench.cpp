// 100 bullet impacts in one frame: each picks its effect and sound by impact
// kind and surface, passes the blood limit and the cull test, plays and
// records its path
// (the effects and sounds recorded by the stand-ins).
// Run a Release build: ./cgame_bullet_impacts_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <vector>

#include "bgame_test_env.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"
#include "cgame/cg_sound_media.h"
#include "database/records/db_records.h"
#include "effects/fx_standin.h"

namespace {

constexpr uint32_t GUN = 1;
constexpr int32_t IMPACTS = 100;

struct ImpactWorld {
  char effects[CG_IMPACT_FX_ENTRIES] = {};
  char sounds[CG_SOUND_SURFACES] = {};
  std::vector<ImpactFxRow> rows = std::vector<ImpactFxRow>(CG_IMPACT_FX_ROWS);
  ImpactFx table{"", nullptr};
  ImpactWorld() {
    BgTest_StartEngine();
    CG_RegisterDvars();
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_IMPACT_TYPE, 1);
    for (int32_t s = 0; s < 53; ++s) rows[0].effects[s] = reinterpret_cast<FxEffectDef*>(&effects[s]);
    table.rows = rows.data();
    CG_GetMutableMedia()->impactEffects = &table;
    CgSoundMedia* m = const_cast<CgSoundMedia*>(CG_GetSoundMedia());
    for (int32_t s = 0; s < CG_SOUND_SURFACES; ++s)
      m->bulletImpacts[CG_IMPACT_BULLET_SMALL][s] = reinterpret_cast<SoundAliasList*>(&sounds[s]);
  }
};

ImpactWorld& world() {
  static ImpactWorld w;
  return w;
}

void BM_HundredImpactsInOneFrame(benchmark::State& state) {
  world();
  // Argument 1: the stand-ins record every play; 0: they only count it.
  const bool recorded = state.range(0) != 0;
  FX_StandInRecorder().enable(recorded);
  CG_EventStandInRecorder().enable(recorded);
  CgBulletHit hits[IMPACTS];
  for (int32_t i = 0; i < IMPACTS; ++i) {
    CgBulletHit& h = hits[i];
    h = CgBulletHit{};
    h.attacker = 5;
    h.hitEntity = 3998;
    h.weapon = GUN;
    h.position[0] = 300.0f;
    h.position[1] = float(i * 4 - 200);
    h.normal[0] = -1.0f;
    h.surface = i % 40;
    h.hitFlags = 0;
    h.event = 70;
  }
  size_t played = 0;
  for (auto _ : state) {
    for (const CgBulletHit& h : hits) CG_BulletHitEffects(0, &h);
    state.PauseTiming();
    played = FX_StandInRecorder().calls().size() + CG_EventStandInRecorder().calls().size();
    FX_StandInRecorder().clear();
    CG_EventStandInRecorder().clear();
    state.ResumeTiming();
  }
  // Each impact plays its effect and its sound.
  state.counters["plays"] = double(played);
}
BENCHMARK(BM_HundredImpactsInOneFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
