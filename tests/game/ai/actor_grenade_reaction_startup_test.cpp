// Grenade reactions through the engine's own start-up: after Com_Init the
// server's spawn of a writer-made level with a line of path nodes and an
// actor, a grenade fired beside the actor pings it through the AI events;
// over Com_Frame frames the actor's exposed state hands over to the grenade
// state, which takes a flight path out of the blast and moves the actor
// away along it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_node.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"0 0 1\"\n}\n";

constexpr uint32_t FRAG = 7;
GrenadeWeaponInfo frag(uint32_t weapon) {
  return weapon == FRAG ? GrenadeWeaponInfo{100.0f, 0, false, true} : GrenadeWeaponInfo{100.0f, 0, false, false};
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -1024.0f, -512.0f, 1024.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  PathGraphBuilder graph;
  for (int i = 0; i < 9; ++i) graph.AddNode(NODE_PATH, -400.0f + 100.0f * i, 0, 1);
  for (uint32_t i = 0; i + 1 < 9; ++i) graph.LinkBoth(i, i + 1);
  TestLevelContent level;
  level.name = "sp_grenade_flee";
  level.map = &map;
  level.pathGraph = &graph;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ActorRig rig;
  ASSERT_TRUE(rig.giveBody(actor));
  // The player is a body to the actor: he waits off its way.
  ActorStartup_MovePlayersTo(0.0f, 400.0f);
  EXPECT_EQ(Actor_GetStateHandlers(AI_SPECIES_HUMAN, AI_STATE_GRENADE)->think, Actor_Grenade_Think)
      << "the start-up installed the grenade state";
  actor->scriptGoal.radius = 4096.0f;
  actor->grenadeawareness = 1.0f;
  GrenadeReact_SetWeaponInfoLookup(frag);
  Dvar_SetBoolByName("g_ai", true);
  ActorStartup_Frame(50);

  const float beside[3] = {40.0f, 0.0f, 2.0f};
  const float still[3] = {0.0f, 0.0f, 0.0f};
  GameEntity* grenade = G_FireGrenade(nullptr, beside, still, FRAG, 0, 10000);
  ASSERT_NE(grenade, nullptr);
  ASSERT_EQ(EntHandle_GetEnt(actor->grenade), grenade) << "the ping made it the actor's grenade";

  int32_t state = 0;
  for (int32_t i = 0; i < 40 && state != AI_STATE_GRENADE; ++i) {
    ActorStartup_Frame(50);
    state = actor->stateStack[actor->stateLevel];
  }
  ASSERT_EQ(state, AI_STATE_GRENADE);
  EXPECT_EQ(actor->subStateStack[actor->stateLevel], ACTOR_GRENADE_FLEE);
  ASSERT_TRUE(Path_Exists(&actor->path));
  float goal[3];
  Path_GetGoalPos(&actor->path, goal);
  EXPECT_TRUE(Grenade_IsPointSafe(grenade, goal)) << "the flight ends out of the blast";
  EXPECT_LT(goal[0], 0.0f) << "away from the grenade";

  // The run the animation would give, along the flight.
  const float startX = ent->currentOrigin[0];
  for (int32_t i = 0; i < 60 && ent->currentOrigin[0] > startX - 100.0f; ++i) {
    actor->motion.prevanimdelta[0] = -8.0f;
    ActorStartup_Frame(50);
  }
  EXPECT_LT(ent->currentOrigin[0], startX - 50.0f) << "moved away from the blast";

  // The grenade goes: the reaction lingers or ends, then the exposed state.
  Grenade_ForgetActors(grenade);
  G_FreeEntity(grenade);
  for (int32_t i = 0; i < 80 && actor->stateStack[actor->stateLevel] == AI_STATE_GRENADE; ++i) ActorStartup_Frame(50);
  EXPECT_EQ(actor->stateStack[actor->stateLevel], AI_STATE_EXPOSED);
  GrenadeReact_SetWeaponInfoLookup(nullptr);
}

TEST(GrenadeReactionStartup, AGrenadeBesideAnActorSendsItAwayFromTheBlast) { TestRunInStartedEngine(run); }

}  // namespace
