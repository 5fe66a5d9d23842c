// Vehicle movement against a level's world through the engine's own
// start-up: a car spawned above the floor stands on it by its wheels at its
// first think; a vehicle one unit inside a step is moved out straight up and
// then stands on walkable ground; a helicopter that flies into the ceiling
// notifies "script_vehicle_collision" with the ceiling's normal, and one
// flying into another vehicle does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "core/math/math_vector.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"move_jeep\"\n\"model\" \"move_car\"\n"
    "\"origin\" \"0 0 100\"\n\"targetname\" \"dropped\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"move_jeep\"\n\"model\" \"move_car\"\n"
    "\"origin\" \"-300 -300 0\"\n\"targetname\" \"other\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("move_vehicle_content");
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"move_car", "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"move_jeep", "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = 0;
    v->health = 300;
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  VehTest_WriteAndLoadZone(install, z, "move_vehicle_content");
}


GameEntity* vehicleNamed(const char* name) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE && e->targetname && !std::strcmp(ScrString_GetText(e->targetname), name))
      return e;
  }
  return nullptr;
}

struct Collision {
  int32_t count;
};
Collision& collisions() {
  static Collision c;
  return c;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.addStep(0.0f, 50.0f, 200.0f, -100.0f, 400.0f, 100.0f);
  map.addCeiling(400.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_vehiclemove";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_vehiclemove", false, 0, 0, 1);
  SV_WaitServer();
  for (int32_t i = 0; i < 10; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
  }
  SV_WaitServer();

  GameEntity* car = vehicleNamed("dropped");
  GameEntity* other = vehicleNamed("other");
  ASSERT_NE(car, nullptr);
  ASSERT_NE(other, nullptr);
  Vehicle* veh = car->vehicle;
  EXPECT_EQ(car->handler, ENT_HANDLER_VEHICLE) << "past its first think";
  // Traces stop within the collision skin (1/8 unit) of a surface.
  EXPECT_NEAR(car->currentOrigin[2], 0.0f, 0.2f) << "snapped onto the floor by its wheels";
  EXPECT_NEAR(car->currentAngles[0], 0.0f, 0.01f);
  EXPECT_NEAR(car->currentAngles[2], 0.0f, 0.01f);
  for (int32_t w = 0; w < 4; ++w) EXPECT_NEAR(veh->wheelHeights[w], 0.0f, 0.2f) << "wheel " << w;

  // One unit inside the step's top: out along the first free offset, up.
  Vec3Set(veh->traceCentre, 0.0f, 0.0f, 10.0f);
  Vec3Set(veh->traceHalfSize, 10.0f, 10.0f, 10.0f);
  Vec3Set(veh->velocity, 0.0f, 0.0f, 0.0f);
  Vec3Set(veh->origin, 300.0f, 0.0f, 49.0f);
  VEH_ClearMoveScratch();
  EXPECT_NE(VEH_GroundTrace(car), 0);
  EXPECT_EQ(veh->origin[0], 300.0f);
  EXPECT_EQ(veh->origin[1], 0.0f);
  EXPECT_NEAR(veh->origin[2], 50.0f, 0.2f);
  EXPECT_NE(VEH_GroundTrace(car), 0);
  EXPECT_TRUE(VEH_GetMoveScratch().onGround);
  EXPECT_TRUE(VEH_GetMoveScratch().onWalkableGround);

  // A slide move along the floor stops at the step's side.
  Vec3Set(veh->origin, 100.0f, 0.0f, 1.0f);
  Vec3Set(veh->velocity, 4000.0f, 0.0f, 0.0f);
  VEH_ClearMoveScratch();
  VEH_GroundTrace(car);
  EXPECT_TRUE(VEH_SlideMove(car, 0, 0.05f)) << "blocked by the step";
  EXPECT_LT(veh->origin[0], 200.0f);
  EXPECT_GT(veh->origin[0], 150.0f);

  // The helicopter check: into the ceiling, then into the other vehicle.
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
    if (!std::strcmp(ScrString_GetText(name), "script_vehicle_collision")) ++collisions().count;
  });
  car->box.midPoint[0] = car->box.midPoint[1] = 0.0f;
  car->box.midPoint[2] = 10.0f;
  Vec3Set(car->box.halfSize, 10.0f, 10.0f, 10.0f);
  Vec3Set(veh->prevOrigin, 0.0f, 0.0f, 300.0f);
  Vec3Set(veh->origin, 0.0f, 0.0f, 420.0f);
  ASSERT_TRUE(Scr_IsSystemActive()) << "the level's scripts run";
  VEH_HeliCollisionCheck(car);
  EXPECT_EQ(collisions().count, 1) << "into the ceiling";
  collisions().count = 0;
  Vec3Set(veh->prevOrigin, -300.0f, -300.0f, 150.0f);
  Vec3Set(veh->origin, -300.0f, -300.0f, 5.0f);
  VEH_HeliCollisionCheck(car);
  EXPECT_EQ(collisions().count, 0) << "into a vehicle";
  G_SetNotifyObserver(nullptr);
}

TEST(VehicleMoveStartup, VehiclesStandOnTheFloorGetOutOfSolidAndHelicoptersHitTheCeiling) {
  TestRunInStartedEngine(run);
}

}  // namespace
