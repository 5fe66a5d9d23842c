// The turret and fog builtins in the started engine: after Com_Init and the
// spawn of a writer-made level, the level script spawns a turret that gets
// its record from the game, sets its team and arcs and reads an arc back;
// its SetExpFog text reaches the client game as the command it executes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cgame/cg_standin.h"
#include "core/common/test_env.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_turret.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t TURRET_FIELD = 4600;
constexpr uint32_t ARC_FIELD = 4601;

// turret: level.turret = SpawnTurret("misc_turret", (0, 0, 0), "none");
// level.turret SetTurretTeam("axis"); SetRightArc(30); SetLeftArc(-10);
// SetTopArc(20); level.arc = level.turret GetTopArc().
// fog: SetExpFog(0, 100, 0.5, 0.25, 1, 0.8, 2).
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_i78turret
func turret
  CheckArgumentCount
  PushString "none"
  PushVectorConstant 0 0 0
  PushString "misc_turret"
  InvokeBuiltin3 0x18
  StoreLevelField 4600
  PushString "axis"
  LoadLevelField 4600
  InvokeBuiltinMethod1 0x8135
  PopTop
  PushF32 30
  LoadLevelField 4600
  InvokeBuiltinMethod1 0x8155
  PopTop
  PushF32 -10
  LoadLevelField 4600
  InvokeBuiltinMethod1 0x8156
  PopTop
  PushF32 20
  LoadLevelField 4600
  InvokeBuiltinMethod1 0x8157
  PopTop
  LoadLevelField 4600
  InvokeBuiltinMethod0 0x84AE
  StoreLevelField 4601
  ReturnNothing
func fog
  CheckArgumentCount
  PushF32 2
  PushF32 0.8
  PushF32 1
  PushF32 0.25
  PushF32 0.5
  PushF32 100
  PushF32 0
  InvokeBuiltinN 7 0x17E
  PopTop
  ReturnNothing
)";

ScrValue levelField(uint32_t field) { return Scr_EvalFieldValue(Scr_GetVarPub().levelId, field); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_i78turret";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_i78turret", "turret"));
  const ScrValue turretValue = levelField(TURRET_FIELD);
  ASSERT_EQ(turretValue.type, VAR_POINTER);
  const GameEntity* turret = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(turretValue.u.pointerValue)));
  Scr_RemoveRefToValue(turretValue);
  ASSERT_NE(turret, nullptr);
  EXPECT_EQ(turret->eType, ET_TURRET);
  ASSERT_NE(turret->turret, nullptr) << "the game gave the spawned turret its record";
  EXPECT_EQ(turret->turret->team, TURRET_TEAM_AXIS);
  EXPECT_FLOAT_EQ(turret->turret->yawLimits[0], -30.0f);
  EXPECT_FLOAT_EQ(turret->turret->yawLimits[1], 0.0f);
  const ScrValue arc = levelField(ARC_FIELD);
  ASSERT_EQ(arc.type, VAR_FLOAT);
  EXPECT_FLOAT_EQ(arc.u.floatValue, 20.0f);
  // The record outlives frames of the turret think.
  TestLevel_RunGameFrame();
  EXPECT_EQ(turret->turret->team, TURRET_TEAM_AXIS);

  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client);
  CG_StandInClearExecutedServerCommands();
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_i78turret", "fog"));
  const char* const text = "fog 0 0.00693147 0.5 0.25 1 1 0.8 2000 0 0 0 90 0 6.93147e-06";
  std::vector<std::string> executed;
  for (int32_t i = 0; i < 100; ++i) {
    TestLevel_RunGameFrame();
    executed = CG_StandInExecutedServerCommands();
    if (std::find(executed.begin(), executed.end(), text) != executed.end()) break;
  }
  EXPECT_NE(std::find(executed.begin(), executed.end(), text), executed.end());
}

TEST(TurretBuiltinsStartup, ALevelScriptsTurretKeepsItsRecordAndItsFogReachesTheClient) {
  TestRunInStartedEngine(run);
}

}  // namespace
