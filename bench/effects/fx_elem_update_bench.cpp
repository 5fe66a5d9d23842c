// Element update at the element pool's size: 16,384 elements over 2,048
// effects (a quarter of them colliding, traced against a floor they never
// reach; the others under gravity with a two-interval velocity graph)
// advanced by one 16-ms frame, the effects shared out among four jobs. The
// aim is under 3 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/fx_update.h"

namespace {

constexpr int32_t JOBS = 4;
// 16,384 / 2,048 gives 8, so the effects together use up the element pool exactly.
constexpr int32_t ELEMS_PER_EFFECT = FX_ELEM_LIMIT / FX_EFFECT_LIMIT;

// Reports a full, unblocked move (1.0) unless the end point lies below -1.0e6. Four jobs may call
// it at once, so it keeps no state.
void farFloor(int32_t, const float*, const float* end, const float*, const float*, uint32_t, FxElemTraceResult* out) {
  *out = FxElemTraceResult{end[2] < -1.0e6f ? 0.5f : 1.0f, {0, 0, 1}, 0, 0, 0};
}

void BM_Update16384ElementsOneFrameFourJobs(benchmark::State& state) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->camera.isValid = 1;
  FxClientGameHooks hooks{};
  hooks.elemTrace = farFloor;
  FX_SetClientGameHooks(&hooks);
  // Two intervals have three end points, hence three rows.
  float samples[3][24] = {};
  for (auto& s : samples) s[0] = 0.01f, s[3] = 0.02f;  // frame-relative velocity along x
  FxElemDef elems[2]{};
  for (FxElemDef& e : elems) {
    e.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
    e.visualCount = 1;
    // At 16 ms a frame this lasts 6,250,000 frames, so the element count holds through the run.
    e.lifeSpanMsec = {100000000, 0};
    e.gravity = {0.1f, 0.0f};
    e.velIntervalCount = 2;
    e.velSamples = reinterpret_cast<FxFirstSample*>(samples);
  }
  elems[0].flags = FX_ELEM_USE_COLLISION | FX_ELEM_HAS_GRAVITY;
  elems[1].flags = FX_ELEM_HAS_GRAVITY | FX_ELEM_VELOCITY_RELATIVE;
  FxEffectDef def{};
  def.name = "bench";
  def.elemDefCountOneShot = 2;
  def.elemDefs = elems;
  std::vector<FxEffect*> effects;
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
    FxEffect* effect = FX_AllocEffect(system);
    FX_SetupNewEffect(system, effect, &def, 0, nullptr, i);
    effect->status &= ~FX_STATUS_UPDATE_NOW;
    // For k from 0 to 7, k = 0 and k = 4 take the colliding definition: 2 of 8, or 4,096 of
    // 16,384.
    for (int32_t k = 0; k < ELEMS_PER_EFFECT; ++k) FX_AllocElem(system, effect, 0, k % 4 == 0 ? 0 : 1, 0);
    effects.push_back(effect);
  }
  FX_PublishNewEffects(system);
  std::atomic<int32_t> cursor{0};
  std::atomic<bool> done{false};
  // The extra party is the benchmark's own thread, which opens and closes each frame.
  std::barrier start(JOBS + 1), finish(JOBS + 1);
  std::vector<std::thread> jobs;
  for (int32_t j = 0; j < JOBS; ++j)
    jobs.emplace_back([&] {
      for (;;) {
        start.arrive_and_wait();
        // Read only after the start barrier, so a waiting job must be released once more to see it
        // and leave.
        if (done.load()) return;
        // fetch_add gives each index to one job, so no two update the same effect. A job that
        // draws 2,048 or more goes to the finish barrier.
        for (int32_t i; (i = cursor.fetch_add(1)) < FX_EFFECT_LIMIT;)
          FX_UpdateEffect(system, false, effects[i], FX_EffectToHandle(system, effects[i]));
        finish.arrive_and_wait();
      }
    });
  for (auto _ : state) {
    // The clock and the cursor change while the jobs are held at the start barrier, so none sees a
    // half-prepared frame.
    system->msecNow += 16;
    cursor.store(0);
    start.arrive_and_wait();
    finish.arrive_and_wait();
  }
  // Set before the last release; the jobs return without reaching the finish barrier, so nothing
  // waits there.
  done.store(true);
  start.arrive_and_wait();
  for (std::thread& t : jobs) t.join();
  state.counters["elements"] = FX_ELEM_LIMIT;
  FX_SetClientGameHooks(nullptr);
  FX_ShutdownSystem(0);
}
// The work runs on other threads, which this thread's CPU time would leave out.
BENCHMARK(BM_Update16384ElementsOneFrameFourJobs)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
