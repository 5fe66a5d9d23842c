// Actor spawners through the engine's own start-up: after Com_Init the
// server's spawn of a writer-made level drops its spawner from 500 units up
// to the floor; the level script spawns from it twice in one game frame and
// gets one actor, then once more in a later frame and gets a second.
#include <gtest/gtest.h>

#include <string>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_spawner.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "map_scripts_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t FIRST_FIELD = 4261;   // what the first call of the frame gave
constexpr uint32_t SECOND_FIELD = 4262;  // and the second
constexpr uint32_t DONE_FIELD = 4263;    // 1 after the frame's calls, 2 after the later one
constexpr uint32_t LATER_FIELD = 4264;   // what the later call gave

// Waits for "spawn_it" with the spawner, spawns twice at once, then waits
// for "spawn_again" and spawns once more.
constexpr const char* LEVEL_MAIN = R"(func 619
  DeclareLocal 0
  CheckArgumentCount
  PushString "spawn_it"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  LoadLocal0
  InvokeBuiltinMethod0 0x8094
  StoreLevelField 4261
  LoadLocal0
  InvokeBuiltinMethod0 0x8094
  StoreLevelField 4262
  PushU8 1
  StoreLevelField 4263
  PushString "spawn_again"
  PushLevel
  WaitForNotify
  DropArguments
  LoadLocal0
  InvokeBuiltinMethod0 0x8094
  StoreLevelField 4264
  PushU8 2
  StoreLevelField 4263
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"actor_enemy_spawner\"\n\"spawnflags\" \"1\"\n\"count\" \"-1\"\n"
    "\"targetname\" \"wave\"\n\"origin\" \"-200 0 500\"\n}\n";

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

GameEntity* findSpawner() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR_SPAWNER) return ent;
  }
  return nullptr;
}

void notifyLevel(const char* name, GameEntity* with) {
  const ScrString n = ScrString_Intern(name, 0);
  Scr_AddEntity(with);
  Scr_NotifyLevel(n, 1);
  ScrString_RemoveRefToString(n);
}

void waitDone(int32_t value) {
  for (int32_t i = 0; i < 40; ++i) {
    const ScrValue v = levelField(DONE_FIELD);
    if (v.type == VAR_INTEGER && v.u.intValue == value) return;
    frame(50);
  }
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  MapScriptsBuilder scripts("sp_spawner_wave");
  scripts.function("maps/sp_spawner_wave", "619", LEVEL_MAIN).aiType("enemy_spawner");
  TestLevelContent level;
  level.name = "sp_spawner_wave";
  level.map = &map;
  level.scripts = scripts.source();
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  frame(10);
  Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
  Dvar_SetBoolByName("g_ai", false);
  SV_SpawnServer("sp_spawner_wave", false, 0, 0, 1);
  frame(10);
  GameEntity* spawner = findSpawner();
  ASSERT_NE(spawner, nullptr);
  EXPECT_NEAR(spawner->currentOrigin[2], 0.0f, 0.25f) << "dropped to the floor at the level's start";
  EXPECT_EQ(spawner->s.stateByte & SPAWNER_STATE_ON_GROUND, SPAWNER_STATE_ON_GROUND);
  EXPECT_EQ(spawner->count, -1);
  EXPECT_EQ(Actor_GetInUseCount(), 0);

  notifyLevel("spawn_it", spawner);
  waitDone(1);
  ASSERT_EQ(levelField(DONE_FIELD).u.intValue, 1) << "the script ran its two calls";
  EXPECT_NE(levelField(FIRST_FIELD).type, VAR_UNDEFINED) << "the first call spawned";
  EXPECT_EQ(levelField(SECOND_FIELD).type, VAR_UNDEFINED) << "the second call of the frame did not";
  EXPECT_EQ(Actor_GetInUseCount(), 1);

  // A later frame: one more.
  const int32_t stamped = spawner->lastSpawnTime;
  while (G_GetTime() <= stamped) frame(50);
  notifyLevel("spawn_again", spawner);
  waitDone(2);
  ASSERT_EQ(levelField(DONE_FIELD).u.intValue, 2);
  EXPECT_NE(levelField(LATER_FIELD).type, VAR_UNDEFINED);
  EXPECT_EQ(Actor_GetInUseCount(), 2);
  EXPECT_GT(spawner->lastSpawnTime, stamped);
}

TEST(ActorSpawnerStartup, ALevelsSpawnerDropsAndSpawnsOnceAFrame) { TestRunInStartedEngine(run); }

}  // namespace
