// Actors through the engine's own start-up: after Com_Init the server's
// spawn of a writer-made level links its scripts, turns its "actor_"
// entities into actors, each running its AI type's spawn script, and runs
// the level script's main, which reads and writes an actor's fields; the
// actors think in Com_Frame; damage kills one; the next spawn of the same
// map links and spawns them again.
#include <gtest/gtest.h>

#include <string>

#include "collision/cm_public.h"
#include "core/common/test_env.h"
#include "actor_rig.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "game/ai/actor_spawn.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_types.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t RADIUS_FIELD = 4251;  // what the script read back of goalradius
constexpr uint32_t BIAS_FIELD = 4252;    // and of the sentient's threatbias
constexpr uint32_t HIT_FIELD = 4253;     // the amount of the "damage" the watcher received
constexpr uint32_t ATTACKER_FIELD = 4254;  // and its attacker (undefined: none)

// The level main waits for the level's "tune" with an actor, then tunes it
// in a thread on that actor; the tune starts the watch of its damage.
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  CheckArgumentCount
  PushString "tune"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  SpawnMethodThread tune 0
  PopTop
  ReturnNothing
)";
constexpr const char* TUNE = R"(func tune
  CheckArgumentCount
  PushU8 2
  StoreSelfField goalradius
  LoadSelfField goalradius
  StoreLevelField 4251
  PushString "combat"
  StoreSelfField alertlevel
  PushU8 7
  StoreSelfField threatbias
  LoadSelfField threatbias
  StoreLevelField 4252
  PushSelf
  SpawnMethodThread watch 0
  PopTop
  ReturnNothing
)";
constexpr const char* WATCH = R"(func watch
  DeclareLocal 0
  DeclareLocal 1
  CheckArgumentCount
  PushString "damage"
  PushSelf
  WaitForNotify
  StoreOrUndefineLocal 0
  StoreOrUndefineLocal 1
  DropArguments
  PushString "none"
  StoreLevelField 4254
  LoadLocal1
  StoreLevelField 4253
  LoadLocal0
  StoreLevelField 4254
  ReturnNothing
)";

std::string levelScripts() {
  MapScriptsBuilder scripts("sp_spawned_actors");
  const std::string level = "maps/sp_spawned_actors";
  scripts.function(level, "619", LEVEL_MAIN).function(level, "tune", TUNE).function(level, "watch", WATCH);
  // The types give their actors sides; the rifleman's also names them.
  scripts.aiType("enemy_rifle",
                 "  PushString \"rifleman\"\n  StoreSelfField name\n  PushString \"axis\"\n  StoreSelfField team\n");
  scripts.aiType("ally_smg", "  PushString \"allies\"\n  StoreSelfField team\n").aiType("enemy_spawner");
  return scripts.source();
}

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_rifle\"\n\"targetname\" \"guard\"\n\"origin\" \"64 0 40\"\n}\n"
    "{\n\"classname\" \"actor_ally_smg\"\n\"spawnflags\" \"4\"\n\"origin\" \"-64 32 0\"\n}\n"
    "{\n\"classname\" \"actor_enemy_spawner\"\n\"spawnflags\" \"1\"\n\"origin\" \"0 0 0\"\n}\n";

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

std::vector<GameEntity*> actorEntities() {
  std::vector<GameEntity*> out;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor) out.push_back(ent);
  }
  return out;
}

void checkSpawned() {
  EXPECT_EQ(Actor_GetInUseCount(), 2);
  const std::vector<GameEntity*> actors = actorEntities();
  ASSERT_EQ(actors.size(), 2u);
  EXPECT_STREQ(ScrString_GetText(actors[0]->targetname), "guard");
  EXPECT_NEAR(actors[0]->currentOrigin[2], 0.0f, 0.25f) << "dropped to the floor";
  EXPECT_EQ(actors[1]->spawnflags, ACTOR_SPAWNFLAG_UNDELETABLE);
  bool spawner = false;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i)
    spawner |= G_GetEntity(i)->inUse && G_GetEntity(i)->eType == ET_ACTOR_SPAWNER;
  EXPECT_TRUE(spawner) << "spawn flag 1 makes a spawner";
}

// Hands the actor to the level main, which tunes it in a later game frame.
void tune(GameEntity* ent) {
  const ScrString name = ScrString_Intern("tune", 0);
  Scr_AddEntity(ent);
  Scr_NotifyLevel(name, 1);
  ScrString_RemoveRefToString(name);
  ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, RADIUS_FIELD);
  for (int32_t i = 0; i < 20 && v.type == VAR_UNDEFINED; ++i) {
    frame(50);
    v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, RADIUS_FIELD);
  }
  ASSERT_EQ(v.type, VAR_FLOAT) << "the level main tuned the actor";
  EXPECT_EQ(v.u.floatValue, 4.0f) << "the floor of the goal radius, read back by the script";
  EXPECT_EQ(ent->actor->scriptGoal.radius, 4.0f);
  EXPECT_EQ(ent->actor->alertlevel, 3) << "\"combat\"";
  // The sentient's fields are the entity class's too.
  const ScrValue bias = Scr_EvalFieldValue(Scr_GetVarPub().levelId, BIAS_FIELD);
  ASSERT_EQ(bias.type, VAR_INTEGER);
  EXPECT_EQ(bias.u.intValue, 7);
  EXPECT_EQ(ent->sentient->threatbias, 7);
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_spawned_actors";
  level.map = &map;
  level.scripts = levelScripts();
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  frame(10);
  // The actors' bodies come from the test's rig: they wait with "g_ai" off
  // until it gives them theirs.
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer("sp_spawned_actors", false, 0, 0, 1);
  frame(10);
  checkSpawned();
  std::vector<GameEntity*> actors = actorEntities();
  ASSERT_EQ(actors.size(), 2u);
  GameEntity* guard = actors[0];
  EXPECT_STREQ(ScrString_GetText(guard->actor->name), "rifleman") << "its AI type's spawn script ran";
  EXPECT_EQ(actors[1]->actor->name, 0u) << "a type whose spawn script names nobody";
  EXPECT_EQ(guard->sentient->team, TEAM_AXIS);
  EXPECT_EQ(actors[1]->sentient->team, TEAM_ALLIES);
  // A restart of the actors runs each one's spawn script again.
  ScrString_Set(&guard->actor->name, 0);
  Actor_RestartAll();
  EXPECT_STREQ(ScrString_GetText(guard->actor->name), "rifleman");
  ActorRig rig;
  rig.record(AI_SPECIES_HUMAN);
  for (GameEntity* ent : actors) ASSERT_TRUE(rig.giveBody(ent->actor));
  Dvar_SetBoolByName("g_ai", true);
  tune(guard);

  // They think once per game frame.
  const int32_t start = G_GetTime();
  for (int32_t i = 0; i < 20; ++i) frame(10);
  EXPECT_GT(G_GetTime(), start);
  EXPECT_GT(guard->nextthink, start) << "the think ran and asked for the next one";
  EXPECT_TRUE(guard->inUse);
  bool thought = false;
  for (const std::string& c : rig.calls(Actor_GetSlotIndex(guard->actor))) thought |= c == "think 1";
  EXPECT_TRUE(thought) << "the exposed state thought";
  // The thinks perceive: the ally faces the guard, sees it and fights it.
  GameEntity* ally = actors[1];
  ASSERT_TRUE(ally->sentient && guard->sentient);
  EXPECT_GT(Sentient_GetInfo(ally->sentient, guard->sentient)->knownTime, 0);
  EXPECT_EQ(Sentient_GetEnemy(ally->sentient), guard);

  // A lethal hit: the death state and the dead sentient; a script waiting
  // on the actor receives the "damage" with its amount after its attacker.
  EXPECT_EQ(Actor_ApplyDamage(guard, nullptr, nullptr, 150, nullptr, nullptr, 0, 0, 0), 150);
  EXPECT_EQ(guard->actor->motion.isAlive, 0);
  // The waiting script runs in a later game frame; a common frame that
  // finds the server thread busy leaves its frame for the next.
  ScrValue hit = Scr_EvalFieldValue(Scr_GetVarPub().levelId, HIT_FIELD);
  for (int32_t i = 0; i < 20 && hit.type != VAR_INTEGER; ++i) {
    frame(50);
    SV_WaitServer();
    hit = Scr_EvalFieldValue(Scr_GetVarPub().levelId, HIT_FIELD);
  }
  ASSERT_EQ(hit.type, VAR_INTEGER);
  EXPECT_EQ(hit.u.intValue, 150);
  EXPECT_EQ(Scr_EvalFieldValue(Scr_GetVarPub().levelId, ATTACKER_FIELD).type, VAR_UNDEFINED) << "no attacker";
  if (guard->inUse && guard->actor) {
    EXPECT_TRUE(Actor_IsInDeathState(guard->actor));
  }

  // The same map again: slots emptied, both actors spawned anew.
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer("sp_spawned_actors", false, 0, 0, 1);
  frame(10);
  checkSpawned();
  actors = actorEntities();
  ASSERT_EQ(actors.size(), 2u);
  EXPECT_STREQ(ScrString_GetText(actors[0]->actor->name), "rifleman");
  tune(actors[0]);
}

TEST(ActorSpawnStartup, ALevelsActorEntitiesSpawnThinkTakeScriptFieldsAndDie) {
  TestRunInStartedEngine(run);
}

}  // namespace
