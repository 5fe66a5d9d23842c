// One perception and enemy-selection pass per actor per frame, as the actor
// think runs them: 64 actors (axis and allies in turn) on a small map of
// walls and foliage, against every one of the 81 sentients (the 64 actors,
// 16 script sentients and a player). The counters give the sight traces per
// actor pass (at most one by design) and the time is per frame of 64 passes.
// Run a Release build: ./game_ai_perception_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <vector>

#include "actor_rig.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_perception_dvars.h"
#include "game/ai/ai_sight.h"
#include "game/ai/sentient.h"
#include "game/ai/threat_bias.h"
#include "game/g_level.h"
#include "script/scr_const_strings.h"
#include "test_map_builder.h"

namespace {

struct Level {
  ActorRig* rig = nullptr;
  TestMapBuilder map;
  std::vector<Actor*> actors;
  GameClient client{};

  Level() {
    BgTest_StartEngine();
    Sentient_InitGame();
    ScratchStack_Init();
    XAnimInit();
    DObjInit();
    Com_InitDObjs();
    Scr_MakeConstStrings();
    AI_RegisterEventDvars();
    map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
    for (int i = 0; i < 6; ++i) {
      const float mins[3] = {-1000.0f + 400.0f * float(i), -200.0f, 0.0f};
      const float maxs[3] = {-980.0f + 400.0f * float(i), 200.0f, i % 2 ? 80.0f : 200.0f};
      map.addBox(mins, maxs, i % 3 ? 0x1u : 0x2u);
    }
    map.install();
    G_SetTime(10000);
    rig = new ActorRig;
    rig->startLevel();
    for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
      const float origin[3] = {-1400.0f + float(i % 8) * 400.0f, -1400.0f + float(i / 8) * 400.0f, 0.0f};
      Actor* a = rig->spawn(AI_SPECIES_HUMAN, 1 + i % 2, origin);
      a->ent->spawnTime = 0;
      a->lookforward[0] = i % 4 < 2 ? 1.0f : -1.0f;
      a->threatsightdelayenabled = 1;
      a->nextThreatUpdateTime = 10000 + (i * 37) % 500;
      actors.push_back(a);
    }
    for (uint32_t i = 0; i < 16; ++i) {
      GameEntity* e = G_Spawn();
      e->currentOrigin[0] = -1600.0f + 200.0f * float(i);
      e->currentOrigin[1] = 1800.0f;
      Sentient_Init(Sentient_Alloc(SENTIENT_SCRIPT), e, 1 + i % 2);
    }
    GameEntity* player = G_Spawn();
    player->client = &client;
    Sentient_Init(Sentient_Alloc(SENTIENT_PLAYER), player, TEAM_ALLIES);
  }
  ~Level() {
    rig->endLevel();
    delete rig;
    CM_Shutdown();
    Com_ShutdownDObjs();
    DObjShutdown();
    XAnimShutdown();
    ScratchStack_Shutdown();
    Scr_ClearConstStrings();
    ThreatBias_Clear();
    BgTest_StopEngine();
  }
  void frame() {
    G_SetTime(G_GetTime() + G_FRAME_MSEC);
    for (Actor* a : actors) {
      Actor_UpdatePerception(a);
      Actor_SelectEnemy(a);
    }
  }
  uint64_t traces() const {
    uint64_t n = 0;
    for (const Actor* a : actors) n += Actor_GetSightTraceCount(a);
    return n;
  }
};

void BM_PerceptionAndSelection(benchmark::State& state) {
  Level level;
  const uint64_t before = level.traces();
  int64_t frames = 0;
  for (auto _ : state) {
    level.frame();
    ++frames;
  }
  const double passes = double(frames) * ACTOR_MAX_COUNT;
  state.counters["traces_per_pass"] = passes > 0 ? double(level.traces() - before) / passes : 0.0;
  state.SetItemsProcessed(frames * ACTOR_MAX_COUNT);
}
BENCHMARK(BM_PerceptionAndSelection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
