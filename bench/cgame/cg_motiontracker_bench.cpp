// The motion tracker's screen with every blip of the record live (73 actors,
// current and previous blip each) and smeared over a wide arc, so that each
// draws its whole segment budget into the code-mesh buffer. Goal: under
// 200 us a draw. Run a Release build: ./cgame_motiontracker_bench
#include <benchmark/benchmark.h>

#include "cgame/cg_motiontracker.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "renderer/r_standin.h"

namespace {

CgCompassActor g_actors[CG_COMPASS_ACTORS];

const CgMotionTrackerHooks HOOKS = {
    [](int32_t) -> const CgCompassActor* { return g_actors; },
    [](int32_t) { return true; },
    [](int32_t) { return true; },
    [](int32_t, float tl[3], float bl[3], float br[3]) {
      const float t[3] = {0, 0, 1}, b[3] = {0, 0, 0}, r[3] = {-1, 0, 0};
      for (int32_t i = 0; i < 3; ++i) {
        tl[i] = t[i];
        bl[i] = b[i];
        br[i] = r[i];
      }
      return true;
    },
    [](int32_t) { return -1; },
    [](int32_t, const float*, float) {},
};

void BM_MotionTrackerDraw(benchmark::State& state) {
  if (!Dvar_IsInitialized()) Dvar_Init();
  CG_RegisterMotionTrackerDvars();
  CG_SetMotionTrackerHooks(&HOOKS);
  CG_MotionTrackerReset();
  R_StandInRecorder().enable(false);
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->time = 10000;
  CgMotionTracker* t = CG_GetMotionTracker(0);
  t->active = 1;
  int32_t live = 0;
  for (int32_t i = 0; i < CG_COMPASS_ACTORS; ++i) {
    g_actors[i] = CgCompassActor{cgs->time, {float(100 + i * 10), float(i * 3)}, i % 2 ? CG_COMPASS_ACTOR_ENEMY : 0u};
    for (CgMotionTrackerBlip& b : t->blips[i]) {
      b = CgMotionTrackerBlip{float(200 + i * 8), 0.0f, -40.0f, 40.0f, cgs->time - 500};
      ++live;
    }
  }
  for (auto _ : state) {
    CG_MotionTrackerDraw(0);
    benchmark::ClobberMemory();
  }
  state.counters["live_blips"] = live;
  state.counters["segments"] = CG_MotionTrackerSegmentBudget(0);
  CG_SetMotionTrackerHooks(nullptr);
  CG_MotionTrackerReset();
}
BENCHMARK(BM_MotionTrackerDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
