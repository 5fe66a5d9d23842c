// Element spawning at the element pool's size: 16,384 sprite elements over
// 2,048 effects (the one-shot spawns of eight elements each, every one with
// its seeded delay, life, spawn origin and sphere offset), as an update that
// starts a full system of effects does. The aim is under 4 ms. Freeing the
// elements between runs is not timed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "effects/fx_elem_spawn.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"

namespace {

void BM_Spawn16384SpritesOver2048Effects(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->camera.isValid = 1;
  FxElemDef elem{};
  elem.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
  elem.visualCount = 1;
  elem.flags = FX_ELEM_SPAWN_OFFSET_SPHERE;
  elem.spawn = {8, 0};
  elem.lifeSpanMsec = {1000, 500};
  elem.spawnDelayMsec = {0, 20};
  for (FxFloatRange& axis : elem.spawnOrigin) axis = {-10.0f, 20.0f};
  elem.spawnOffsetRadius = {5.0f, 5.0f};
  FxEffectDef def{};
  def.name = "bench";
  def.elemDefCountOneShot = 1;
  def.elemDefs = &elem;
  FxEffect* effects[FX_EFFECT_LIMIT];
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
    FxEffect* effect = FX_AllocEffect(system);
    FX_SetupNewEffect(system, effect, &def, 0, nullptr, i);
    for (uint32_t& h : effect->firstElemHandle) h = FX_HANDLE_NONE;
    effect->firstSpotLightElemHandle = effect->firstTrailHandle = effect->firstSparkFountainState = FX_HANDLE_NONE;
    for (FxSpatialFrame* f : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) {
      std::memset(f, 0, sizeof(*f));
      f->quat[3] = 1.0f;
      f->origin[0] = static_cast<float>(i);
    }
    effects[i] = effect;
  }
  FX_PublishNewEffects(system);
  int64_t spawned = 0;
  for (auto _ : state) {
    for (FxEffect* effect : effects) FX_SpawnOneShotElems(system, false, effect, FX_EffectToHandle(system, effect), false);
    state.PauseTiming();
    for (FxEffect* effect : effects) {
      spawned += FX_CountElems(system, effect, 0);
      while (effect->firstElemHandle[0] != FX_HANDLE_NONE) FX_FreeElement(system, effect->firstElemHandle[0], effect, 0);
    }
    state.ResumeTiming();
  }
  state.counters["elements per run"] = static_cast<double>(spawned) / static_cast<double>(state.iterations());
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_Spawn16384SpritesOver2048Effects)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
