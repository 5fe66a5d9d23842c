// The actor think over a full slot table: 64 actors of every species on the
// built-in placeholder states, each frame one think per actor as the game
// frame runs it. Beside the upkeep alone (empty queue), the same actors with
// a push of pain one frame and its pop the next, so the queue, the merge
// and the stack walk run every think. The aim is under 2 us per actor per
// frame. Run a Release build: ./game_actor_think_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <vector>

#include "actor_rig.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor_state.h"
#include "game/ai/sentient.h"
#include "game/g_level.h"
#include "script/scr_const_strings.h"

namespace {

struct Level {
  ActorRig* rig = nullptr;
  std::vector<Actor*> actors;

  Level() {
    BgTest_StartEngine();
    Sentient_InitGame();
    ScratchStack_Init();
    XAnimInit();
    DObjInit();
    Com_InitDObjs();
    Scr_MakeConstStrings();
    G_SetTime(1000);
    rig = new ActorRig;
    rig->startLevel();
    for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
      const float origin[3] = {float(i % 8) * 64.0f, float(i / 8) * 64.0f, 0.0f};
      actors.push_back(rig->spawn(i % AI_SPECIES_COUNT, 1 + i % 3, origin));
    }
  }
  ~Level() {
    rig->endLevel();
    delete rig;
    Com_ShutdownDObjs();
    DObjShutdown();
    XAnimShutdown();
    ScratchStack_Shutdown();
    Scr_ClearConstStrings();
    BgTest_StopEngine();
  }
  void frame() {
    G_SetTime(G_GetTime() + G_FRAME_MSEC);
    for (Actor* a : actors) {
      a->ent->nextthink = 0;
      Actor_Think(a->ent);
    }
  }
};

void BM_ActorThinkUpkeep(benchmark::State& state) {
  Level level;
  for (auto _ : state) level.frame();
  state.SetItemsProcessed(state.iterations() * ACTOR_MAX_COUNT);
}
BENCHMARK(BM_ActorThinkUpkeep)->Unit(benchmark::kMicrosecond);

void BM_ActorThinkPushPop(benchmark::State& state) {
  Level level;
  bool push = true;
  for (auto _ : state) {
    for (Actor* a : level.actors) {
      if (push) Actor_PushState(a, AI_STATE_PAIN);
      else Actor_PopState(a);
    }
    level.frame();
    push = !push;
  }
  state.SetItemsProcessed(state.iterations() * ACTOR_MAX_COUNT);
}
BENCHMARK(BM_ActorThinkPushPop)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
