// A tracer per shot: the countdown, the spawn of its local entity with its
// effect along the flight, and the beam of a flying tracer per frame.
// Run a Release build: ./cgame_tracers_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cstring>

#include "bgame_test_env.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_tracers.h"
#include "cgame/cg_public.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"

namespace {

// Measures the two costs of a tracer separately: deciding on and spawning one per shot, and
// drawing the beam of one in flight. Both cases first call world(), which starts the engine and
// gives the weapon its tracer definition. Each then empties the effect pools at intervals with the
// timer paused.
constexpr uint32_t GUN = 1;

struct TracerWorld {
  // Filled by byte offset and later read as a TracerDef. The 8-byte alignment is needed for the
  // pointer stored at 0x10.
  alignas(8) uint8_t tracer[128] = {};
  // Only its address is used, as a non-null effect pointer.
  char effect = 0;
  TracerWorld() {
    BgTest_StartEngine();
    const uint8_t frequency = 1;
    const float speed = 7500.0f, width = 2.0f, textureLength = 40.0f;
    std::memcpy(tracer + 0x18, &frequency, sizeof(frequency));
    std::memcpy(tracer + 0x1C, &speed, sizeof(speed));
    std::memcpy(tracer + 0x24, &width, sizeof(width));
    std::memcpy(tracer + 0x28, &textureLength, sizeof(textureLength));
    const void* fx = &effect;
    std::memcpy(tracer + 0x10, &fx, sizeof(fx));
    BgTest_Weapons().set(GUN, WEAPON_FIELD_TRACER_A, reinterpret_cast<const TracerDef*>(tracer));
    CG_StandInSetFrameTime(16);
  }
};

TracerWorld& world() {
  // Built on the first call and kept until exit, so repeated benchmark runs share one setup and
  // the tracer bytes registered by address stay valid.
  static TracerWorld w;
  return w;
}

void BM_ShouldDrawAndSpawnTracer(benchmark::State& state) {
  world();
  ClientEntity* cent = CG_GetEntity(5);
  const float start[3] = {0.0f, 0.0f, 60.0f};
  float end[3] = {2000.0f, 300.0f, 40.0f};
  int32_t shot = 0;
  for (auto _ : state) {
    if (CG_ShouldDrawTracer(0, GUN, false, false, cent)) CG_SpawnTracer(0, start, end, cent, GUN, false, false);
    // Sweeps the end point's y through 0 to 255, so successive flights differ.
    end[1] = static_cast<float>(++shot & 255);
    // True at shots 128, 256 and so on.
    if ((shot & 127) == 0) {
      state.PauseTiming();
      CG_FreeLocalEntities(0);
      FX_ClearBeams();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ShouldDrawAndSpawnTracer);

void BM_DrawTracerBeam(benchmark::State& state) {
  world();
  LocalEntity le{};
  le.width = 2.0f;
  le.textureLength = 40.0f;
  const float start[3] = {0.0f, 0.0f, 60.0f};
  const float end[3] = {600.0f, 20.0f, 50.0f};
  int32_t frame = 0;
  for (auto _ : state) {
    CG_DrawTracerBeam(start, end, &le, (frame & 1) != 0);
    if ((++frame % FX_BEAM_LIMIT) == 0) {
      state.PauseTiming();
      FX_ClearBeams();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_DrawTracerBeam);

}  // namespace

BENCHMARK_MAIN();
