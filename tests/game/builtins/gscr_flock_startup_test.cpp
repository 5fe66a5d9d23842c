// UpdateFlock in the started engine: after Com_Init and the spawn of a
// writer-made level, the level script flocks the level's script model each
// time the level is told to, and the game frames carry the model along the
// 50 ms trajectories it gets.
#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_trajectory.h"
#include "core/common/test_env.h"
#include "core/math/math_vector.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

// flocking: each level "flock" hands it the member array; one lone member,
// no regions, no damping, so each bird keeps its velocity.
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_flock
func flocking
  DeclareLocal 0
  CheckArgumentCount
top:
  PushString "flock"
  PushLevel
  WaitForNotify
  StoreOrUndefineLocal 0
  DropArguments
  PushZero
  PushZero
  PushF32 1000
  PushZero
  PushF32 1000
  PushZero
  PushZero
  PushZero
  PushZero
  PushZero
  PushF32 100
  PushNewArray
  LoadLocal0
  InvokeBuiltinN 13 0x2A1
  PopTop
  BranchBack @top
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"targetname\" \"bird\"\n\"origin\" \"0 0 200\"\n}\n";

GameEntity* findBird() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i)
    if (GameEntity* e = G_GetEntity(i); e && e->inUse && e->targetname && !std::strcmp(ScrString_GetText(e->targetname), "bird"))
      return e;
  return nullptr;
}

void flock(GameEntity* bird) {
  const ScrString name = ScrString_Intern("flock", 0);
  Scr_MakeArray();
  Scr_AddEntity(bird);
  Scr_AddArray();
  Scr_NotifyLevel(name, 1);
  ScrString_RemoveRefToString(name);
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_flock";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;
  GameEntity* bird = findBird();
  ASSERT_NE(bird, nullptr);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_flock", "flocking"));

  const float startX = bird->currentOrigin[0];
  for (int32_t round = 0; round < 5; ++round) {
    // The bird flies east at 40 units a second (a flock step may find its
    // last 50 ms over, so each round sets the velocity again).
    bird->pos.trType = TR_LINEAR;
    bird->pos.trTime = G_GetLevel()->time;
    Vec3Copy(bird->currentOrigin, bird->pos.trBase);
    Vec3Set(bird->pos.trDelta, 40.0f, 0.0f, 0.0f);
    flock(bird);
    // The notified thread runs in the next game frame.
    for (int32_t i = 0; i < 20 && bird->pos.trType != TR_LINEAR_STOP; ++i) TestLevel_RunGameFrame();
    ASSERT_EQ(bird->pos.trType, uint32_t(TR_LINEAR_STOP)) << "round " << round;
    EXPECT_EQ(bird->pos.trDuration, 50);
    EXPECT_NEAR(bird->pos.trDelta[0], 40.0f, 1e-3f) << "a lone bird keeps its velocity";
    TestLevel_RunGameFrame();
    float expected[3];
    BG_EvaluateTrajectory(&bird->pos, G_GetLevel()->time, expected);
    EXPECT_NEAR(bird->currentOrigin[0], expected[0], 1e-3f) << "the game frame evaluates the trajectory";
  }
  EXPECT_GT(bird->currentOrigin[0], startX + 5 * 2.0f - 1e-3f) << "each flock step moves it 2 units on at least";
  EXPECT_FLOAT_EQ(bird->currentOrigin[2], 200.0f);
}

TEST(FlockStartup, ALevelScriptFlocksItsScriptModelAlongTheGameFrames) { TestRunInStartedEngine(run); }

}  // namespace
