// A level as the engine's start-up and spawn bring it up: after Com_Init
// the spawn of a writer-made level loads its collision map (its path data
// beside it) and spawns its entity text (the spawning flag cleared after);
// Com_Frame on the virtual clock runs a game frame for every 50 ms; a
// script thread linked from the level's zone waits 0.1 s and resumes in the
// second game frame; freeing an entity wakes the thread waiting for its
// "entitydeleted"; a second spawn starts with nothing of the first. The
// vehicles' row that the game's start installs reaches the vehicle records
// and riders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collision/cm_public.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_lifecycle.h"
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
#include "vehicle/veh_public.h"

namespace {

constexpr uint32_t RESUMED_FIELD = 4242;  // the level time (GetTime) the thread resumed at

constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_gamelevel
func waiter
  CheckArgumentCount
  PushF32 0.1
  WaitSeconds
  InvokeBuiltin0 0x3D
  StoreLevelField 4242
  ReturnNothing

func watchDeleted
  CheckArgumentCount
  PushString "entitydeleted"
  PushSelf
  WaitForNotify
  PushU8 1
  StoreLevelField 4243
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_origin\"\n\"targetname\" \"waiter\"\n\"origin\" \"0 0 16\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"origin\" \"64 0 0\"\n}\n"
    "{\n\"classname\" \"no_such_kind\"\n}\n";

constexpr uint32_t DELETED_FIELD = 4243;  // set by the thread that saw its entity deleted

bool levelFieldSet(uint32_t field) {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, field);
  return v.type == VAR_INTEGER && v.u.intValue == 1;
}
// The level time the waiting thread resumed at; 0 while it waits.
int32_t resumedAt() {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, RESUMED_FIELD);
  return v.type == VAR_INTEGER ? v.u.intValue : 0;
}

int32_t entitiesInUse() {
  int32_t n = 0;
  for (uint32_t i = 0; i < MAX_GENTITIES; ++i) n += G_GetEntity(i)->inUse ? 1 : 0;
  return n;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  // Empty path data under the map's name: the writer lists it as it is.
  char bspName[64];
  Com_GetBspFilename(bspName, sizeof(bspName), "sp_gamelevel");
  PathData paths{};
  paths.name = bspName;
  TestLevelContent level;
  level.name = "sp_gamelevel";
  level.map = &map;
  level.pathData = &paths;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  TestLevelContent bare;
  bare.name = "sp_bare";
  TestMapBuilder bareMap;
  bareMap.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
  bare.map = &bareMap;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), bare, &error)) << error;

  // The frame that takes the start-up's time; no game runs yet.
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_gamelevel", false, 0, 0, 1);
  EXPECT_STREQ(CM_GetCurrentMapName(), bspName);
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_AIPATHS, bspName)) << "the level's path data";
  EXPECT_FALSE(G_IsSpawning());
  EXPECT_TRUE(G_GetLevel()->started);
  EXPECT_EQ(entitiesInUse(), 4) << "the world, the local player, the origin and the model";
  GameEntity* waiter = G_GetEntity(G_MAX_CLIENTS);
  ASSERT_TRUE(waiter->inUse);
  EXPECT_STREQ(ScrString_GetText(waiter->targetname), "waiter");
  EXPECT_TRUE(waiter->linkFlags & ENT_LINKED);
  EXPECT_EQ(G_GetEntity(G_MAX_CLIENTS + 1)->eType, ET_SCRIPTMOVER);

  // The frame after the load carries the load's time (at most
  // com_maxFrameTime while the server runs); the test's frames follow it.
  ShimClock_AdvanceMs(10);
  Com_Frame();
  // The script system is the server thread's while it runs a frame.
  SV_WaitServer();

  // The test links the level's script and starts its thread on the entity.
  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_gamelevel"), 0u);
  const uint32_t handle = Scr_GetFunctionHandle("maps/sp_gamelevel", Scr_GetCanonicalName("waiter"));
  const uint32_t watchDeleted = Scr_GetFunctionHandle("maps/sp_gamelevel", Scr_GetCanonicalName("watchDeleted"));
  Scr_EndLoadScripts();
  ASSERT_NE(handle, 0u);
  ASSERT_NE(watchDeleted, 0u);
  Scr_FreeThread(Scr_ExecEntThread(waiter, handle, 0));
  EXPECT_EQ(resumedAt(), 0);

  // Frames of 10 ms: a game frame every fifth one. The server thread runs
  // the next game frame as soon as the last snapshot is taken, so one
  // common frame may finish none, one or two of them: the level times come
  // from the frame history, which holds each game frame's.
  const int32_t start = G_GetTime();
  std::vector<int32_t> frameTimes;  // the level times of the game frames
  for (int32_t i = 0; i < 25; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    // The game frame runs on the server thread: its results are read once
    // the thread is parked again.
    SV_WaitServer();
    const int32_t last = frameTimes.empty() ? start : frameTimes.back();
    std::vector<int32_t> newer;  // newest first
    int32_t time = 0;
    for (int32_t back = 0; G_GetFrameHistory(back, &time, nullptr) && time > last; ++back) newer.push_back(time);
    frameTimes.insert(frameTimes.end(), newer.rbegin(), newer.rend());
  }
  ASSERT_FALSE(frameTimes.empty());
  for (size_t f = 0; f < frameTimes.size(); ++f)
    EXPECT_EQ(frameTimes[f], start + G_FRAME_MSEC * int32_t(f + 1)) << "one game frame per 50 ms";
  EXPECT_GE(frameTimes.size(), 4u);
  // Script time steps at the end of each game frame and threads run in its
  // stages: a thread started between frames waits out 0.1 s (two steps) in
  // the first two frames and runs in the third.
  EXPECT_EQ(resumedAt(), start + 3 * G_FRAME_MSEC) << "0.1 s is two game frames' steps";

  // Freeing an entity tells the threads waiting on it.
  GameEntity* model = G_GetEntity(G_MAX_CLIENTS + 1);
  Scr_FreeThread(Scr_ExecEntThread(model, watchDeleted, 0));
  G_FreeEntity(model);
  // The woken thread runs in the next game frame the server thread runs.
  for (int32_t i = 0; i < 5 && !levelFieldSet(DELETED_FIELD); ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    SV_WaitServer();
  }
  EXPECT_TRUE(levelFieldSet(DELETED_FIELD));
  EXPECT_FALSE(model->inUse);

  // A player riding a vehicle (his flag and owner set) is found in it
  // through the queries of the player code.
  GameEntity* car = G_Spawn();
  car->eType = ET_VEHICLE;
  GameEntity* player = G_InitEntity(0);
  static GameClient client;
  player->client = &client;
  EXPECT_EQ(VEH_GetOccupiedVehicleEnt(player), nullptr);
  client.ps.eFlags |= VEH_PLAYER_IN_VEHICLE_FLAG;
  player->ownerNum = car->number;
  EXPECT_EQ(VEH_GetOccupiedVehicleEnt(player), car);
  player->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  client.ps.eFlags = 0;
  G_FreeEntity(car);
  player->client = nullptr;
  G_FreeEntity(player);

  // The next level starts empty: only its world and the local player, no
  // thread.
  SV_SpawnServer("sp_bare", false, 0, 0, 1);
  SV_WaitServer();
  int32_t others = 0;
  for (uint32_t i = G_MAX_CLIENTS; i < ENTITYNUM_WORLD; ++i) others += G_GetEntity(i)->inUse ? 1 : 0;
  EXPECT_EQ(others, 0) << "nothing but the world and the local player";
  EXPECT_EQ(resumedAt(), 0);
  EXPECT_EQ(std::string(CM_GetEntityString()).find("waiter"), std::string::npos)
      << "the first level's map went with its zone";
}

TEST(GameLevelStartup, AWrittenLevelSpawnsItsEntitiesAndRunsGameFramesOnTheVirtualClock) {
  TestRunInStartedEngine(run);
}

}  // namespace
