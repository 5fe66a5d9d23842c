// A game saved with its vehicles on the move, through the engine's own
// start-up: on the test level a physics car drives itself towards a goal
// on the floor of the physics world while a helicopter flies towards a
// goal far off. The game is saved at its hundredth frame and the level
// runs on; the save is then loaded through the console, and every frame
// the loaded level runs shows the car and the helicopter at the origins
// and angles of the same frame after the save in the run that went on.
// The car's body comes back in its own slot with its motion, its contacts
// with the floor and its wheels' state, not in the pose the map gave it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/commands/cmd.h"
#include "core/common/test_env.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "level_writer.h"
#include "physics/engine/phys_object.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

// Largest differences a loaded game may show against the run it was saved
// from (units and degrees). The loaded frames have been measured identical
// to the bit; the tolerance leaves room for float rounding only.
constexpr float ORIGIN_TOLERANCE = 0.001f;
constexpr float ANGLE_TOLERANCE = 0.001f;

// The helicopter at 15 mph towards a point far past the level's walls;
// the car at 3 mph towards the far side of the floor.
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_vehsave
func heliFly
  CheckArgumentCount
  PushF32 10
  PushF32 15
  PushSelf
  InvokeBuiltinMethod2 0x8283
  PopTop
  PushU8 1
  PushVectorConstant 4000 300 300
  PushSelf
  InvokeBuiltinMethod2 0x825b
  PopTop
  ReturnNothing
func carGo
  CheckArgumentCount
  PushF32 3
  PushVectorConstant 450 -300 0
  PushSelf
  InvokeBuiltinMethod2 0x8229
  PopTop
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
    "\"targetname\" \"car\"\n\"origin\" \"-420 -300 40\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_heli\"\n\"model\" \"level_heli_body\"\n"
    "\"targetname\" \"heli\"\n\"origin\" \"-420 300 300\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
    "\"targetname\" \"wreck\"\n\"origin\" \"300 300 40\"\n\"angles\" \"0 90 0\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("vehsave_content");
  VehTest_AddPhysCar(z, "level_physcar", "level_speed");
  z.addRawFile("vehicle/level_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  XModel* m = z.makeModel("level_heli_body", {"tag_origin", "tag_player"}, nullptr, {});
  XModelWriteField(m, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 0}, {40, 40, 20}});
  z.addAsset(ASSET_TYPE_XMODEL, m);
  VehTest_AddFlyingHeliDef(z, "level_heli");
  VehTest_WriteAndLoadZone(install, z, "vehsave_content");
}

// The car is the vehicle with a physics vehicle.
constexpr int32_t PHYSICS_CAR = -1;

int32_t vehicleCount() {
  int32_t n = 0;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    const GameEntity* e = G_GetEntity(i);
    n += e->inUse && e->eType == ET_VEHICLE && e->vehicle ? 1 : 0;
  }
  return n;
}

GameEntity* findVehicle(int32_t type) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (!e->inUse || e->eType != ET_VEHICLE || !e->vehicle) continue;
    if (type == PHYSICS_CAR ? e->vehicle->physVehicle != nullptr
                            : VEH_DefOf(e->vehicle) && VEH_DefOf(e->vehicle)->type == type)
      return e;
  }
  return nullptr;
}

struct Pose {
  float carOrigin[3], carAngles[3], heliOrigin[3], heliAngles[3];
};

Pose poseOf(const GameEntity* car, const GameEntity* heli) {
  Pose p;
  std::memcpy(p.carOrigin, car->currentOrigin, sizeof(p.carOrigin));
  std::memcpy(p.carAngles, car->currentAngles, sizeof(p.carAngles));
  std::memcpy(p.heliOrigin, heli->currentOrigin, sizeof(p.heliOrigin));
  std::memcpy(p.heliAngles, heli->currentAngles, sizeof(p.heliAngles));
  return p;
}

float originGap(const float* a, const float* b) {
  float m = 0.0f;
  for (int i = 0; i < 3; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}
float angleGap(const float* a, const float* b) {
  float m = 0.0f;
  for (int i = 0; i < 3; ++i) m = std::max(m, std::fabs(std::remainder(a[i] - b[i], 360.0f)));
  return m;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_vehsave", map, LEVEL_SCRIPT, &error)) << error;
  // A second car of the map is gone before the game is saved.
  ASSERT_EQ(vehicleCount(), 3);
  ASSERT_EQ(PhysVeh_CountInUse(), 2);
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->vehicle && std::strcmp(ScrString_GetText(e->targetname), "wreck") == 0) G_FreeEntity(e);
  }
  ASSERT_EQ(vehicleCount(), 2);
  ASSERT_EQ(PhysVeh_CountInUse(), 1);
  GameEntity* car = findVehicle(PHYSICS_CAR);
  GameEntity* heli = findVehicle(VEH_TYPE_HELICOPTER);
  ASSERT_NE(car, nullptr);
  ASSERT_NE(heli, nullptr);
  ASSERT_NE(car->vehicle->physVehicle, nullptr);

  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_vehsave"), 0u);
  const uint32_t heliFly = Scr_GetFunctionHandle("maps/sp_vehsave", Scr_GetCanonicalName("heliFly"));
  const uint32_t carGo = Scr_GetFunctionHandle("maps/sp_vehsave", Scr_GetCanonicalName("carGo"));
  Scr_EndLoadScripts();
  ASSERT_NE(heliFly, 0u);
  ASSERT_NE(carGo, 0u);
  Scr_FreeThread(Scr_ExecEntThread(heli, heliFly, 0));
  Scr_FreeThread(Scr_ExecEntThread(car, carGo, 0));
  ASSERT_EQ(heli->vehicle->moveMode, VEH_MODE_GOAL);
  ASSERT_EQ(car->vehicle->moveMode, VEH_MODE_GOAL);

  ASSERT_EQ(VehTest_GameFrames(100, [](int32_t) {}), 100);
  const Pose atSave = poseOf(car, heli);
  const PhysObjHandle carBody = car->vehicle->physVehicle->body;
  ASSERT_GE(SV_QueueSaveRequest("vehsave", "Vehicles", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  ASSERT_TRUE(SaveGame_Commit());
  const int32_t savedTime = G_GetTime();

  // The level runs on from the save.
  std::map<int32_t, Pose> baseline;
  ASSERT_EQ(VehTest_GameFrames(120, [&](int32_t t) { baseline[t] = poseOf(car, heli); }), 120);
  const Pose atEnd = baseline.rbegin()->second;
  EXPECT_GT(originGap(atEnd.carOrigin, atSave.carOrigin), 100.0f) << "the car drives on";
  EXPECT_GT(originGap(atEnd.heliOrigin, atSave.heliOrigin), 500.0f) << "the helicopter flies on";
  EXPECT_EQ(heli->vehicle->heliControl.mode, 1u) << "still on its way, not hovering";
  EXPECT_LT(atEnd.carOrigin[0], 440.0f) << "short of its goal";

  // Loaded through the console: the map spawns afresh, the save is laid
  // over it and the frames replay. Once the level time went back, every
  // frame is compared with the run at the same time.
  Cbuf_ExecuteText(0, 0, "loadgame vehsave\n");
  std::map<int32_t, Pose> loaded;
  bool back = false;
  int32_t previous = G_GetTime();
  GameEntity* loadedCar = nullptr;
  GameEntity* loadedHeli = nullptr;
  for (int32_t i = 0; i < 20000 && (!back || G_GetTime() < baseline.rbegin()->first); ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    const int32_t now = G_GetTime();
    if (now == previous) continue;
    if (now < previous) {
      back = true;
      loaded.clear();
      loadedCar = findVehicle(PHYSICS_CAR);
      loadedHeli = findVehicle(VEH_TYPE_HELICOPTER);
      ASSERT_NE(loadedCar, nullptr);
      ASSERT_NE(loadedHeli, nullptr);
    }
    previous = now;
    if (back) loaded[now] = poseOf(loadedCar, loadedHeli);
  }
  EXPECT_STREQ(Com_GetErrorText(), "");
  ASSERT_TRUE(back) << "the save was loaded";
  ASSERT_EQ(loaded.begin()->first, savedTime) << "the loaded level's clock goes on from the saved time";
  ASSERT_NE(loadedCar->vehicle->physVehicle, nullptr);
  EXPECT_EQ(loadedCar->vehicle->physVehicle->body, carBody) << "the same body, by slot and generation";
  EXPECT_EQ(PhysVeh_CountInUse(), 1) << "the car gone before the save stays gone";
  EXPECT_EQ(vehicleCount(), 2);

  int32_t compared = 0;
  float carOrigin = 0.0f, carAngles = 0.0f, heliOrigin = 0.0f, heliAngles = 0.0f;
  // The save is laid over the level after the server's settle frames: the
  // loaded level goes on from the saved time as the run that went on did,
  // each frame at the same level time.
  for (const auto& [t, p] : loaded) {
    const auto it = baseline.find(t);
    if (it == baseline.end()) continue;
    const Pose& b = it->second;
    ++compared;
    carOrigin = std::max(carOrigin, originGap(p.carOrigin, b.carOrigin));
    carAngles = std::max(carAngles, angleGap(p.carAngles, b.carAngles));
    heliOrigin = std::max(heliOrigin, originGap(p.heliOrigin, b.heliOrigin));
    heliAngles = std::max(heliAngles, angleGap(p.heliAngles, b.heliAngles));
  }
  std::printf("compared %d frames; largest gaps: car origin %g, car angles %g, heli origin %g, heli angles %g\n",
              compared, carOrigin, carAngles, heliOrigin, heliAngles);
  EXPECT_GE(compared, 100);
  EXPECT_LE(carOrigin, ORIGIN_TOLERANCE);
  EXPECT_LE(carAngles, ANGLE_TOLERANCE);
  EXPECT_LE(heliOrigin, ORIGIN_TOLERANCE);
  EXPECT_LE(heliAngles, ANGLE_TOLERANCE);
}

TEST(VehicleSaveStartup, MovingVehiclesLoadedFromASaveReplayTheFramesTheLevelRanAfterIt) {
  TestRunInStartedEngine(run);
}

}  // namespace
