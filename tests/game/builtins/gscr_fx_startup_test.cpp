// The effect builtins in the started engine: after Com_Init and the spawn
// of a writer-made level, the level script's PlayFX and Earthquake leave
// their event entities in the next snapshot, and PhysicsJitter adds its
// jitter to the server's physics world and its "physjit" text reaches the
// client game.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "cgame/cg_standin.h"
#include "core/common/test_env.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_script_run.h"
#include "level_writer.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "server/sv_snapshot.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t FX_FIELD = 4500;

// fx: level.fx = PlayFX(1, (0, 0, 0)); Earthquake(0.5, 1, (0, 0, 0), 500).
// jitter: PhysicsJitter((10, 20, 30), 200, 50, 1, 3, 1).
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_g1fx
func fx
  CheckArgumentCount
  PushVectorConstant 0 0 0
  PushU8 1
  InvokeBuiltin2 0x14D
  StoreLevelField 4500
  PushF32 500
  PushVectorConstant 0 0 0
  PushU8 1
  PushF32 0.5
  InvokeBuiltinN 4 0x188
  PopTop
  ReturnNothing
func jitter
  CheckArgumentCount
  PushU8 1
  PushF32 3
  PushU8 1
  PushF32 50
  PushF32 200
  PushVectorConstant 10 20 30
  InvokeBuiltinN 6 0x17D
  PopTop
  ReturnNothing
)";

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString("{\n\"classname\" \"worldspawn\"\n}\n");
  TestLevelContent level;
  level.name = "sp_g1fx";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteAndSpawn(install.path(), level, &error)) << error;
  ASSERT_TRUE(Phys_WorldExists(PHYS_ID_SERVER)) << "the game's start made the server world";

  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_g1fx", "fx"));
  const ScrValue fx = Scr_EvalFieldValue(Scr_GetVarPub().levelId, FX_FIELD);
  ASSERT_EQ(fx.type, VAR_POINTER);
  const GameEntity* effect = G_GetEntity(Scr_EntRefNum(Scr_GetObjectEntityRef(fx.u.pointerValue)));
  Scr_RemoveRefToValue(fx);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->eType, ET_EVENTS + EV_PLAY_FX);
  const uint32_t effectNum = effect->number;
  bool quake = false;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* e = G_GetEntity(i);
    quake = quake || (e && e->inUse && e->eType == ET_EVENTS + EV_EARTHQUAKE);
  }
  EXPECT_TRUE(quake) << "g_earthquakeEnable is on by default";

  // The next frame's snapshot carries the effect; the frame after frees it.
  TestLevel_RunGameFrame();
  static int16_t list[SV_MAX_SNAPSHOT_ENTITIES];
  const int32_t count = SV_GetSnapshotEntityList(list);
  EXPECT_NE(std::find(list, list + count, int16_t(effectNum)), list + count) << "the effect is in the snapshot";
  const EntityState* s = SV_GetSnapshotEntityState(int32_t(effectNum));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->eType, ET_EVENTS + EV_PLAY_FX);
  EXPECT_EQ(s->eventParm, 1);
  TestLevel_RunGameFrame();
  EXPECT_FALSE(G_GetEntity(effectNum)->inUse && G_GetEntity(effectNum)->eType >= ET_EVENTS);

  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) TestLevel_RunGameFrame();
  ASSERT_TRUE(player->inUse && player->client);
  CG_StandInClearExecutedServerCommands();
  const int32_t jitters = g_phys.worlds[PHYS_ID_SERVER].jitterCount;
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_g1fx", "jitter"));
  const PhysWorld& w = g_phys.worlds[PHYS_ID_SERVER];
  ASSERT_EQ(w.jitterCount, std::min(jitters + 1, PHYS_MAX_JITTERS));
  const PhysJitter& j = w.jitters[w.jitterCount - 1];
  EXPECT_FLOAT_EQ(j.origin[1], 20.0f);
  EXPECT_FLOAT_EQ(j.innerRadius, 50.0f);
  EXPECT_FLOAT_EQ(j.outerRadius, 200.0f);
  EXPECT_FLOAT_EQ(j.maxDisplacement, 3.0f);
  const char* const text = "physjit 10.000000 20.000000 30.000000 50.000000 200.000000 1.000000 3.000000";
  std::vector<std::string> executed;
  for (int32_t i = 0; i < 100; ++i) {
    TestLevel_RunGameFrame();
    executed = CG_StandInExecutedServerCommands();
    if (std::find(executed.begin(), executed.end(), text) != executed.end()) break;
  }
  EXPECT_NE(std::find(executed.begin(), executed.end(), text), executed.end());
}

TEST(FxBuiltinsStartup, ALevelScriptsEffectAndEarthquakeReachTheSnapshotAndItsJitterTheServerWorld) {
  TestRunInStartedEngine(run);
}

}  // namespace
