// Actors through the engine's own start-up: after Com_Init the server's
// spawn of a writer-made level makes the actors' anim trees; an actor made
// on a spawned entity thinks once per 50 ms of Com_Frame, its tree advances
// in the game frame and a notetrack passed wakes the script waiting on the
// entity; the next spawn empties the slots and gives every tree back.
#include <gtest/gtest.h>

#include <string>

#include "actor_rig.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "collision/cm_public.h"
#include "core/common/test_env.h"
#include "core/error.h"
#include "game/ai/actor_state.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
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

constexpr uint32_t WOKEN_FIELD = 4250;  // the thread sets it once the notetrack woke it

constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_actors
func watchNote
  DeclareLocal 0
  CheckArgumentCount
  PushString "rig_notify"
  PushSelf
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  PushU8 1
  StoreLevelField 4250
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"targetname\" \"soldier\"\n\"origin\" \"64 0 0\"\n}\n";

bool woken() {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, WOKEN_FIELD);
  return v.type == VAR_INTEGER && v.u.intValue == 1;
}

void frame(int32_t ms) {
  ShimClock_AdvanceMs(ms);
  Com_Frame();
  SV_WaitServer();
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_actors";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  TestMapBuilder bareMap;
  bareMap.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
  TestLevelContent bare;
  bare.name = "sp_actors_bare";
  bare.map = &bareMap;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), bare, &error)) << error;

  frame(10);
  SV_SpawnServer("sp_actors", false, 0, 0, 1);
  frame(10);
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), ACTOR_ANIM_TREE_COUNT) << "the game start made the trees";
  EXPECT_EQ(Actor_GetInUseCount(), 0);

  // An actor on the spawned model, thinking through a recording exposed row.
  GameEntity* soldier = G_GetEntity(G_MAX_CLIENTS);
  ASSERT_TRUE(soldier->inUse);
  ASSERT_STREQ(ScrString_GetText(soldier->targetname), "soldier");
  ActorRig rig;
  rig.record(AI_SPECIES_HUMAN, {AI_STATE_EXPOSED});
  Actor* actor = rig.spawnOn(soldier, AI_SPECIES_HUMAN);
  ASSERT_NE(actor, nullptr);
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), ACTOR_ANIM_TREE_COUNT - 1);
  DObj* obj = Com_GetServerDObjForEnt(soldier);
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(XAnimSetGoalWeight(obj, ACTOR_RIG_ANIM_IDLE, 1.0f, 0.0f, 1.0f, ScrString_InternConst("rig_notify"), 0,
                               false),
            XANIM_RESULT_OK);

  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_actors"), 0u);
  const uint32_t watch = Scr_GetFunctionHandle("maps/sp_actors", Scr_GetCanonicalName("watchNote"));
  Scr_EndLoadScripts();
  ASSERT_NE(watch, 0u);
  Scr_FreeThread(Scr_ExecEntThread(soldier, watch, 0));

  // Frames of 10 ms; the server runs a game frame per 50 ms of its time
  // (catching up after the load, so some Com_Frames run one each). How far
  // it catches up depends on how long the load's waits slept on the
  // virtual clock, so the loop runs until twelve game frames have passed
  // (past the notetrack's frame) instead of for a fixed count.
  const int32_t start = G_GetTime();
  rig.clearCalls();
  const float startTime = XAnimGetTime(obj->tree, ACTOR_RIG_ANIM_IDLE);
  int32_t wokenAt = 0;
  float timeAtWake = 0.0f;
  for (int32_t i = 0; i < 200 && (G_GetTime() - start) / G_FRAME_MSEC < 12; ++i) {
    frame(10);
    const int32_t gameFrames = (G_GetTime() - start) / G_FRAME_MSEC;
    EXPECT_EQ(int32_t(rig.calls(Actor_GetSlotIndex(actor)).size()), gameFrames) << "one think per game frame";
    const float expected = startTime + 0.05f * float(gameFrames);
    if (expected < 0.9f) {
      EXPECT_NEAR(XAnimGetTime(obj->tree, ACTOR_RIG_ANIM_IDLE), expected, 1e-3f) << "a frame's step per game frame";
    }
    if (!wokenAt && woken()) {
      wokenAt = G_GetTime();
      timeAtWake = XAnimGetTime(obj->tree, ACTOR_RIG_ANIM_IDLE);
    }
  }
  EXPECT_GE((G_GetTime() - start) / G_FRAME_MSEC, 12);
  for (const std::string& c : rig.calls(Actor_GetSlotIndex(actor))) EXPECT_EQ(c, "think 1");
  EXPECT_EQ(soldier->nextthink, G_GetTime() + ACTOR_THINK_INTERVAL);
  // The notetrack half way through the one-second animation wakes the
  // thread in the frame that passes it.
  ASSERT_NE(wokenAt, 0) << "the notetrack reached the script";
  EXPECT_GE(timeAtWake, 0.5f);
  EXPECT_LT(timeAtWake, 0.5f + 0.05f + 1e-3f);
  EXPECT_GE(wokenAt - start, 450);
  EXPECT_LE(wokenAt - start, 550);

  // The next level: no actor, every tree back and made again.
  SV_SpawnServer("sp_actors_bare", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_EQ(Actor_GetInUseCount(), 0);
  EXPECT_FALSE(actor->inUse);
  EXPECT_EQ(Actor_GetFreeAnimTreeCount(), ACTOR_ANIM_TREE_COUNT);
  EXPECT_EQ(Com_GetServerDObj(G_MAX_CLIENTS), nullptr);
}

TEST(ActorStartup, AnActorOnASpawnedEntityThinksEveryGameFrameAndItsTreePlays) {
  TestRunInStartedEngine(run);
}

}  // namespace
