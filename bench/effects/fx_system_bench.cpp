// The effect system's whole pool in one pass: 2,048 effects created (ring
// slot, record, publish), each retained and released twice (its creator's
// reference and one more), and the dead reclaimed, as a frame full of
// short-lived effects would. The aim is under 200 microseconds a pass.
#include <benchmark/benchmark.h>

#include "effects/fx_system.h"

namespace {

void BM_CreateRetainReleaseReclaim2048(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  FxEffectDef def{};
  def.name = "bench";
  for (auto _ : state) {
    for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
      FxEffect* effect = FX_AllocEffect(system);
      FX_SetupNewEffect(system, effect, &def, i, nullptr, i & 0x7FFF);
      FX_RetainEffect(system, effect);
    }
    FX_PublishNewEffects(system);
    for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
      FxEffect* effect = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
      FX_ReleaseEffect(system, effect);
      FX_ReleaseEffect(system, effect);
    }
    FX_RetireDeadEffects(system);
    benchmark::DoNotOptimize(system->firstActiveEffect);
  }
  state.SetItemsProcessed(state.iterations() * FX_EFFECT_LIMIT);
  FX_ShutdownSystem(0);
}
BENCHMARK(BM_CreateRetainReleaseReclaim2048)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
