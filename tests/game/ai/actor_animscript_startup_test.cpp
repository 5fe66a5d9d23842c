// Animation scripts through the engine's own start-up: after Com_Init and
// the server's spawn of a writer-made level whose default animscript set
// is assembled, an actor's rest script runs its first statement in the
// frame the base state chooses it, a path to a goal switches it to the move
// script in the frame the path comes, and the script it leaves has its end
// function run once; the walk's root motion carries the actor along its
// path through the frames, and "killanimscript" ends the move script, whose
// end function runs once.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "actor_rig.h"
#include "actor_startup_level.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_node.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "level_writer.h"
#include "path_graph_builder.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "xanim_builder.h"

namespace {

constexpr uint32_t MOVE_STARTED = 4260;  // the move script's first statement
constexpr uint32_t STOP_STARTED = 4261;  // the stop script's first statement
constexpr uint32_t STOP_ENDED = 4262;    // how often the stop script's end function ran
constexpr uint32_t MOVE_ENDED = 4263;    // how often the move script's end function ran
// The walk's root motion: this far along its x over one cycle.
constexpr float WALK_CYCLE_TRAVEL = 60.0f;

constexpr const char* STATES[] = {
    "combat", "cover_arrival", "cover_crouch", "cover_left", "cover_prone", "cover_right", "cover_stand",
    "cover_multi", "cover_swim_left", "cover_swim_right", "cover_swim_up", "death", "grenade_return_throw",
    "init", "pain", "scripted", "grenade_cower", "flashed", "reactions"};

std::string scripts() {
  std::string s = R"(
file 1341
func 619
  CheckArgumentCount
  ReturnNothing
func generic_human_tree
  CheckArgumentCount
  PushAnimTreeIndex "generic_human"
  ReturnValue
file 1342
func 522
  CheckArgumentCount
  ReturnNothing
func 221
  CheckArgumentCount
  ReturnNothing
file 1343
func 184
  CheckArgumentCount
  ReturnNothing
file maps/sp_animscripts
func 619
  CheckArgumentCount
  PushU8 0
  StoreLevelField 4262
  PushU8 0
  StoreLevelField 4263
  ReturnNothing
file aitype/enemy_rifle
func 619
  CheckArgumentCount
  ReturnNothing
func 817
  CheckArgumentCount
  ReturnNothing
func 986
  CheckArgumentCount
  ReturnNothing
file animscripts/move
func 619
  CheckArgumentCount
  PushU8 1
  StoreLevelField 4260
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  ReturnNothing
func 320
  CheckArgumentCount
  LoadLevelField 4263
  PushU8 1
  Add
  StoreLevelField 4263
  ReturnNothing
file animscripts/stop
func 619
  CheckArgumentCount
  PushU8 1
  StoreLevelField 4261
  PushString "killanimscript"
  PushSelf
  WaitForNotify
  ReturnNothing
func 320
  CheckArgumentCount
  LoadLevelField 4262
  PushU8 1
  Add
  StoreLevelField 4262
  ReturnNothing
)";
  for (const char* state : STATES) {
    s += std::string("file animscripts/") + state + "\nfunc 619\n  CheckArgumentCount\n  ReturnNothing\n";
    if (std::string(state) == "scripted") s += "func 521\n  CheckArgumentCount\n  ReturnNothing\n";
  }
  return s;
}

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  return v.type == VAR_INTEGER ? v.u.intValue : -1;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"actor_enemy_rifle\"\n\"origin\" \"-200 -200 0\"\n}\n");
  PathGraphBuilder paths;
  const uint16_t here = paths.AddNode(NODE_PATH, -200, -200, 0);
  const uint16_t there = paths.AddNode(NODE_PATH, 56, -200, 0);
  paths.Link(here, there).Link(there, here);
  TestLevelContent level;
  level.name = "sp_animscripts";
  level.map = &map;
  level.scripts = scripts();
  level.pathGraph = &paths;
  std::string error;
  ASSERT_TRUE(ActorStartup_SpawnWithAIHeld(install.path(), level, &error)) << error;
  ASSERT_NE(GScr_GetSpeciesSet(AI_SPECIES_HUMAN), nullptr) << "the default set is loaded";
  GameEntity* ent = ActorStartup_FirstActor();
  ASSERT_NE(ent, nullptr);
  Actor* actor = ent->actor;
  ActorRig rig;
  // The walk leaf travels along its x: the move's root motion.
  XAnimBuilder walks;
  XAnim* walk = walks.anim("startup_walk", 20, {}, XANIM_FLAG_LOOPING);
  const float travelMin[3] = {0, 0, 0}, travelSize[3] = {WALK_CYCLE_TRAVEL, 0, 0};
  walks.deltaTrans(walk, {0, 0, 0, 1, 0, 0}, {0, walk->numframes}, false, travelMin, travelSize);
  walks.deltaQuat2D(walk, {0, 32767}, {0});
  walk->flags |= XANIM_FLAG_DELTA_ROTATION_2D;
  XAnimSetLeafParts(rig.anims(), ACTOR_RIG_ANIM_WALK, walk);
  ASSERT_TRUE(rig.giveBody(actor));
  actor->scriptGoal.radius = 64.0f;
  actor->scriptGoal.height = 80.0f;
  std::memcpy(actor->scriptGoal.pos, ent->currentOrigin, sizeof(actor->scriptGoal.pos));
  EXPECT_EQ(levelInt(STOP_STARTED), -1);

  // The first think at rest chooses "stop"; its first line runs in it.
  Dvar_SetBoolByName("g_ai", true);
  const int32_t before = G_GetTime();
  for (int32_t i = 0; i < 10 && levelInt(STOP_STARTED) != 1; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(levelInt(STOP_STARTED), 1);
  EXPECT_EQ(actor->script, &GScr_GetSpeciesSet(AI_SPECIES_HUMAN)->states[ANIMSCRIPT_STOP]);
  EXPECT_EQ(actor->lastPreThinkTime, G_GetTime()) << "chosen and run in the same frame";
  EXPECT_GT(G_GetTime(), before);
  EXPECT_EQ(levelInt(STOP_ENDED), 0);

  // A goal away: the path comes and the move script starts in that frame,
  // the stop script's end function running once.
  actor->scriptGoal.node = Path_NodeByIndex(there);
  actor->scriptGoal.radius = 16.0f;
  for (int32_t i = 0; i < 40 && levelInt(MOVE_STARTED) != 1; ++i) ActorStartup_Frame(50);
  ASSERT_EQ(levelInt(MOVE_STARTED), 1);
  EXPECT_TRUE(Path_Exists(&actor->path));
  EXPECT_EQ(actor->movemode, ACTOR_MOVEMODE_RUN) << "away from the player, nobody to yield to";
  for (int32_t i = 0; i < 5; ++i) ActorStartup_Frame(50);
  EXPECT_EQ(levelInt(STOP_ENDED), 1) << "once, however many frames follow";

  // What the move script plays: the walk, whose root motion carries the
  // actor along its path (east) through the frames.
  XAnimSetGoalWeight(Com_GetServerDObjForEnt(ent), ACTOR_RIG_ANIM_WALK, 1.0f, 0.0f, 1.0f, 0, 0, false);
  const float startX = ent->currentOrigin[0];
  const float startY = ent->currentOrigin[1];
  for (int32_t i = 0; i < 40 && ent->currentOrigin[0] < startX + 20.0f; ++i) ActorStartup_Frame(50);
  EXPECT_GE(ent->currentOrigin[0], startX + 20.0f) << "the walk's root motion moves the actor";
  EXPECT_NEAR(ent->currentOrigin[1], startY, 1.0f) << "along its path";
  ASSERT_TRUE(Path_Exists(&actor->path)) << "still on the way";
  EXPECT_EQ(levelInt(MOVE_ENDED), 0);

  // "killanimscript" ends the move script; its end function runs once, when
  // the next script takes over, and nothing owed runs twice.
  Actor_KillAnimScript(actor);
  for (int32_t i = 0; i < 5; ++i) ActorStartup_Frame(50);
  EXPECT_EQ(levelInt(MOVE_ENDED), 1);
  EXPECT_EQ(levelInt(STOP_ENDED), 1);
  Dvar_SetBoolByName("g_ai", false);
}

TEST(ActorAnimScriptStartup, ALevelsAnimscriptsRunInTheFrameTheyAreChosenAndEndOnce) {
  TestRunInStartedEngine(run);
}

}  // namespace
