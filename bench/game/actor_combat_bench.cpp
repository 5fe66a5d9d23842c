// 64 actors in exposed combat on a floor of our map builder: two lines of
// 32 facing each other across 600 units, every actor with an enemy on the
// other side, each frame one think per actor (perception, enemy choice, the
// exposed state) and one shot per actor through the accuracy roll and the
// weapon fire, whose "gunshot", "bullet" and "gunshot_team" events reach
// the others. The aim is under 5 ms a frame (a tenth of the think
// interval). The counters give the milliseconds and the sight traces per frame.
// Run a Release build: ./game_actor_combat_bench --benchmark_min_time=1
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "actor_rig.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapons.h"
#include "bgame_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_exposed.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_events.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "game/g_standin.h"
#include "script/scr_const_strings.h"
#include "weapon_def_builder.h"
#include "test_map_builder.h"

namespace {

bool benchMuzzle(const Actor* a, float* pos, float* dir) {
  for (int k = 0; k < 3; ++k) pos[k] = a->ent->currentOrigin[k];
  pos[2] += 48.0f;
  for (int k = 0; k < 3; ++k) dir[k] = a->lookforward[k];
  return true;
}

struct Level {
  ActorRig* rig = nullptr;
  std::vector<Actor*> actors;
  TestMapBuilder map;
  WeaponDefBuilder rifle{"airifle"};
  AiSightHooks sight{benchMuzzle, nullptr};

  Level() {
    BgTest_StartEngine();
    Sentient_InitGame();
    ScratchStack_Init();
    XAnimInit();
    DObjInit();
    Com_InitDObjs();
    Scr_MakeConstStrings();
    G_SetTime(1000);
    map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
    map.install();
    AI_SetSightHooks(&sight);
    rifle.fullAuto();
    BG_SetupWeaponDef(rifle.def(), nullptr, true);
    Actor_InstallExposedState();
    // The species' script set: records without functions, so the state
    // chooses its scripts as on a loaded level without running any.
    Actor_SetAnimScriptSetSource([](int32_t) -> const AnimScriptSet* {
      static const AnimScriptSet set{};
      return &set;
    });
    rig = new ActorRig;
    rig->startLevel();
    for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i) {
      const bool axis = i % 2 == 0;
      const float origin[3] = {axis ? -300.0f : 300.0f, float(i / 2) * 40.0f - 640.0f, 0.0f};
      Actor* a = rig->spawn(AI_SPECIES_HUMAN, axis ? TEAM_AXIS : TEAM_ALLIES, origin);
      ScrString_SetText(&a->weapon, "airifle");
      a->accuracy = 0.2f;
      a->accuracyMultiplier = 1.0f;
      a->ent->spawnTime = -10000;
      a->lookforward[0] = axis ? 1.0f : -1.0f;
      for (int k = 0; k < 3; ++k) a->goal.pos[k] = a->scriptGoal.pos[k] = origin[k];
      a->goal.radius = a->scriptGoal.radius = 64.0f;
      a->goal.height = a->scriptGoal.height = 80.0f;
      actors.push_back(a);
    }
    for (int32_t i = 0; i < ACTOR_MAX_COUNT; ++i)
      Sentient_SetEnemy(actors[i]->sentient, actors[i ^ 1]->ent, false);
  }
  ~Level() {
    AI_SetSightHooks(nullptr);
    Actor_SetAnimScriptSetSource(nullptr);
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
      Actor_Shoot(a, 1.0f, nullptr, true, true);
    }
  }
  uint64_t sightTraces() const {
    uint64_t n = 0;
    for (const Actor* a : actors) n += Actor_GetSightTraceCount(a);
    return n;
  }
};

void BM_ActorExposedCombat(benchmark::State& state) {
  Level level;
  G_StandInReset();
  // The stand-in's notify log is a test aid, not the engine's work.
  G_SetNotifyObserver(nullptr);
  const uint64_t tracesBefore = level.sightTraces();
  int64_t frames = 0;
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t f = 0; f < 1000; ++f) level.frame();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    frames += 1000;
  }
  state.counters["ms_per_frame"] = seconds * 1000.0 / static_cast<double>(frames);
  state.counters["sight_traces_per_frame"] =
      static_cast<double>(level.sightTraces() - tracesBefore) / static_cast<double>(frames);
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ActorExposedCombat)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
