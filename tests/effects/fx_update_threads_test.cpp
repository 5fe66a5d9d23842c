// Four update jobs share an atomic cursor over 2,048 looping effects for
// 1,000 frames (their elements spawn, move, collide, die and queue death
// effects from the jobs) while the main thread queues requests of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_spawn.h"
#include "effects/fx_system.h"
#include "effects/fx_update.h"
#include "support/effects/fx_pending_requests.h"

namespace {

constexpr int32_t JOBS = 4;
constexpr int32_t FRAMES = 1000;

// Stands in for the game's trace with a floor at z = 0, hit only by a move that starts at or above
// it and ends below. The early return keeps the divisor positive: from z = 3 to z = -1 the
// fraction is 3 / 4 = 0.75. The update jobs may call this at the same time, so it writes nothing
// but the caller's result.
void floorAtZero(int32_t, const float* start, const float* end, const float*, const float*, uint32_t,
                 FxElemTraceResult* out) {
  *out = FxElemTraceResult{1.0f, {0, 0, 0}, 0, 0, 0};
  if (end[2] >= 0.0f || start[2] < 0.0f) return;
  out->fraction = start[2] / (start[2] - end[2]);
  out->normal[2] = 1.0f;
}

TEST(EffectsUpdateThreads, FourJobsUpdateEveryEffectEachFrameWhileTheMainThreadQueuesRequests) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->camera.isValid = 1;
  FxClientGameHooks hooks{};
  hooks.elemTrace = floorAtZero;
  FX_SetClientGameHooks(&hooks);
  FxEffectDef death{};
  death.name = "death";
  FxElemDef elems[2]{};
  for (FxElemDef& e : elems) {
    e.elemType = FX_ELEM_TYPE_SPRITE_BILLBOARD;
    e.visualCount = 1;
    e.spawn = {16, FX_LOOP_ENDLESS};
    e.lifeSpanMsec = {30, 20};
    e.gravity = {1.0f, 0.0f};
    e.spawnOrigin[2] = {1.0f, 2.0f};
  }
  // The colliding ones queue a death effect: a few hundred a frame, within
  // the request pool.
  elems[0].lifeSpanMsec = {80, 40};
  elems[1].spawn = {64, FX_LOOP_ENDLESS};
  elems[0].linkedEffects[FX_LINKED_EFFECT_ON_DEATH] = &death;
  elems[0].flags = FX_ELEM_USE_COLLISION | FX_ELEM_HAS_GRAVITY;
  elems[1].flags = FX_ELEM_HAS_GRAVITY;
  FxEffectDef def{};
  def.name = "threads";
  // About a billion, far past the 16,000 the test's clock reaches.
  def.msecLoopingLife = 1 << 30;
  def.elemDefCountLooping = 2;
  def.elemDefs = elems;
  std::vector<FxEffect*> effects;
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) {
    FxEffect* effect = FX_AllocEffect(system);
    ASSERT_NE(effect, nullptr);
    FX_SetupNewEffect(system, effect, &def, 0, nullptr, i);
    effects.push_back(effect);
  }
  FX_PublishNewEffects(system);

  std::atomic<int32_t> cursor{0};
  std::atomic<bool> done{false};
  // The extra party is the main thread: it releases the four jobs at start and waits for them at
  // finish.
  std::barrier start(JOBS + 1), finish(JOBS + 1);
  std::vector<std::thread> jobs;
  for (int32_t j = 0; j < JOBS; ++j)
    jobs.emplace_back([&] {
      for (;;) {
        start.arrive_and_wait();
        // Tested only after the start barrier, so the last release lets each job leave without
        // arriving at finish, where nobody would join it.
        if (done.load()) return;
        // fetch_add hands each index to exactly one job. Each job overshoots once before it stops,
        // so the cursor ends a frame at the limit plus four.
        for (int32_t i; (i = cursor.fetch_add(1)) < FX_EFFECT_LIMIT;)
          FX_UpdateEffect(system, false, effects[i], FX_EffectToHandle(system, effects[i]));
        finish.arrive_and_wait();
      }
    });
  FxSpawnParams params;
  params.def = &death;
  const float origin[3] = {0, 0, 0};
  params.origin = origin;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  params.axis = axis;
  int32_t queued = 0;
  for (int32_t frame = 1; frame <= FRAMES; ++frame) {
    // Clock and cursor change only while the jobs are held at the start barrier. These clock
    // fields are written without a lock, and passing the barrier makes the new values visible to
    // the jobs.
    system->msecNow = frame * 16;
    system->msecDelta = 16;
    cursor.store(0);
    start.arrive_and_wait();
    // Runs between the two barriers, so these requests can overlap the ones the jobs queue.
    for (int32_t k = 0; k < 8; ++k) queued += FX_SpawnEffect(system, params) ? 1 : 0;
    finish.arrive_and_wait();
    // Past the finish barrier no job is updating, so the queue can be emptied. Without this,
    // requests would pile up over the 1,000 frames.
    FX_TestDropPendingRequests();
  }
  done.store(true);
  start.arrive_and_wait();
  for (std::thread& t : jobs) t.join();
  EXPECT_GT(queued, 0);
  int32_t live = 0;
  for (FxEffect* effect : effects) {
    // An effect left out of the last frame would still carry an earlier time than 16,000.
    EXPECT_EQ(effect->msecLastUpdate, FRAMES * 16);
    for (int32_t list = 0; list < FX_ELEM_LIST_COUNT; ++list) live += FX_CountElems(system, effect, list);
  }
  EXPECT_GT(live, 0);
  EXPECT_LE(live, FX_ELEM_LIMIT);
  FX_SetClientGameHooks(nullptr);
  FX_ShutdownSystem(0);
}

}  // namespace
