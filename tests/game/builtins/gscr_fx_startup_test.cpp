// The effect builtins in the started engine: after Com_Init and the spawn
// of a writer-made level, the level script's PlayFX and Earthquake, run in
// a game frame, leave their event entities in that frame's snapshot, and
// PhysicsJitter adds its jitter to the server's physics world and its
// "physjit" text reaches the client game.
//
// The server thread runs a game frame as soon as the last snapshot is
// taken, so one common frame may finish two game frames and the client read
// two snapshots: the event entities, freed by the frame after their own,
// are looked for in every snapshot the client game captures (through the
// server's fill of the capture). The script waits a tick before it plays
// them, so that they are made in a frame, as a level's script makes them,
// and not between a frame and its snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "cgame/cg_snapshot.h"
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

constexpr uint32_t FX_NUMBER_FIELD = 4501;

// fx: a tick's wait; level.fx (4500) = PlayFX(1, (0, 0, 0)); level.fxNumber
// (4501) = level.fx GetEntNum(); Earthquake(0.5, 1, (0, 0, 0), 500).
// jitter: PhysicsJitter((10, 20, 30), 200, 50, 1, 3, 1).
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_g1fx
func fx
  CheckArgumentCount
  WaitOneTick
  PushVectorConstant 0 0 0
  PushU8 1
  InvokeBuiltin2 0x14D
  StoreLevelField 4500
  LoadLevelField 4500
  InvokeBuiltinMethod0 0x81B1
  StoreLevelField 4501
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

// The event entities the client game's captures listed, as the snapshot
// carried them (-1 none yet).
struct CaptureWatch {
  std::atomic<int32_t> fxNumber{-1};
  std::atomic<int32_t> fxParm{-1};
  std::atomic<bool> quake{false};
};
CaptureWatch g_watch;
CgServerSnapshotHooks g_serverHooks;  // the row the server's start installed

void fillAndWatch(ServerSnapshot* out) {
  g_serverHooks.fillServerSnapshot(out);
  for (int32_t i = 0; i < out->entityCount; ++i) {
    const EntityState* s = SV_GetSnapshotEntityState(out->entities[i]);
    if (!s) continue;
    if (s->eType == ET_EVENTS + EV_PLAY_FX) {
      g_watch.fxParm.store(s->eventParm);
      g_watch.fxNumber.store(out->entities[i]);
    }
    if (s->eType == ET_EVENTS + EV_EARTHQUAKE) g_watch.quake.store(true);
  }
}

int32_t levelInt(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  const int32_t out = v.type == VAR_INTEGER ? v.u.intValue : -1;
  Scr_RemoveRefToValue(v);
  return out;
}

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

  g_serverHooks = CG_GetServerSnapshotHooks();
  ASSERT_NE(g_serverHooks.fillServerSnapshot, nullptr) << "the server's start installed the capture's fill";
  g_watch.fxNumber.store(-1);
  g_watch.fxParm.store(-1);
  g_watch.quake.store(false);
  CgServerSnapshotHooks watching = g_serverHooks;
  watching.fillServerSnapshot = fillAndWatch;
  CG_SetServerSnapshotHooks(&watching);
  ASSERT_TRUE(TestLevel_RunScriptFunction("sp_g1fx", "fx"));
  // The script plays the effect and the earthquake in the next frame; that
  // frame's snapshot carries them, and the frame after frees them.
  for (int32_t i = 0; i < 20 && !(levelInt(FX_NUMBER_FIELD) >= 0 && g_watch.fxNumber.load() >= 0); ++i)
    TestLevel_RunGameFrame();
  TestLevel_RunGameFrame();
  CG_SetServerSnapshotHooks(&g_serverHooks);
  const int32_t effectNum = levelInt(FX_NUMBER_FIELD);
  ASSERT_GE(effectNum, 0) << "the script played the effect";
  EXPECT_EQ(g_watch.fxNumber.load(), effectNum) << "the effect is in the snapshot";
  EXPECT_EQ(g_watch.fxParm.load(), 1);
  EXPECT_TRUE(g_watch.quake.load()) << "the earthquake too: g_earthquakeEnable is on by default";
  EXPECT_FALSE(G_GetEntity(effectNum)->inUse && G_GetEntity(effectNum)->eType >= ET_EVENTS)
      << "the frame after its own freed the effect";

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
