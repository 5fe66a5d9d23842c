// A physics vehicle on the test level's floor through the engine's own
// start-up: its definition, physics preset, collision map and tagged model
// come from a zone loaded beside the level, the map spawns it above the
// floor of the level's physics world, and the headless server's frames
// step it (the vehicle pass, then the world) until it rests level on its
// four wheels; put on a loop of path nodes it then drives itself round it,
// passing every node in order. A game saved with the car frozen and
// loaded through the console brings the car back frozen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_zone_pieces.h"
#include "level_writer.h"
#include "physics/library/qv_polytope_builders.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_path_watch.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

// The car, and a square loop of path nodes on the floor (10 mph).
constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
    "\"origin\" \"0 0 40\"\n\"angles\" \"0 30 0\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop0\"\n\"target\" \"loop1\"\n"
    "\"origin\" \"-300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop1\"\n\"target\" \"loop2\"\n"
    "\"origin\" \"300 -300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop2\"\n\"target\" \"loop3\"\n"
    "\"origin\" \"300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"loop3\"\n\"target\" \"loop0\"\n"
    "\"origin\" \"-300 300 0\"\n\"speed\" \"10\"\n\"lookahead\" \"0.5\"\n}\n";

std::vector<int32_t>& triggers() {
  static std::vector<int32_t> list;
  return list;
}

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("physcar_content");
  VehTest_AddPhysCar(z, "level_physcar", "level_speed");
  // A flat graph: 1 x 80 mph of engine pull at every speed.
  z.addRawFile("vehicle/level_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  VehTest_WriteAndLoadZone(install, z, "physcar_content");
}

GameEntity* findVehicle() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE) return e;
  }
  return nullptr;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_physcar", map, "", &error)) << error;
  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr) << "the map's vehicle spawned";
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  PhysVehicle* pv = veh->physVehicle;
  ASSERT_NE(pv, nullptr) << "a physics definition gets its physics vehicle";
  EXPECT_EQ(pv->sim.wheelCount, 4);
  EXPECT_FLOAT_EQ(PhysVeh_GetMass(pv), 100.0f);

  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  for (int32_t i = 0; frames < 60 && i < 2000; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
  }
  ASSERT_EQ(frames, 60);
  EXPECT_EQ(PhysVeh_GetWheelsTouching(pv), 4) << "on all four wheels";
  float origin[3], angles[3], v[3];
  PhysVeh_GetState(pv, origin, angles, v, false);
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f) << "at rest";
  EXPECT_NEAR(std::remainder(angles[0], 360.0f), 0.0f, 1.0f) << "level";
  EXPECT_NEAR(std::remainder(angles[2], 360.0f), 0.0f, 1.0f);
  EXPECT_NEAR(std::remainder(angles[1] - 30.0f, 360.0f), 0.0f, 1.0f) << "facing as placed";
  EXPECT_NEAR(origin[2], 0.0f, 2.0f) << "on the floor of the physics world";
  // The entity shows where the physics vehicle stands.
  EXPECT_NEAR(car->currentOrigin[2], origin[2], 1.0f);
  EXPECT_FALSE(car->vehState.eFlags2 & VEH_EFLAGS2_IN_AIR);

  // Put on the loop at its first node, it drives itself round: over 400
  // frames it passes every node in the loop's order and stays on the floor.
  ASSERT_EQ(VehicleNode_Count(), 4);
  triggers().clear();
  VehicleNode_SetTriggerObserver([](int32_t node, int32_t) { triggers().push_back(node); });
  const VehicleNode* first = VehicleNode_Get(0);
  const float start[3] = {first->origin[0], first->origin[1], first->origin[2]};
  const float heading[3] = {0, 0, 0}, zero[3] = {0, 0, 0};
  std::memcpy(veh->origin, start, sizeof(start));
  std::memcpy(veh->angles, heading, sizeof(heading));
  PhysVeh_Teleport(pv, start, heading, zero, zero);
  VehiclePathPos* pos = VEH_GetPathPos(veh);
  VehPathPos_Reset(pos);
  ASSERT_TRUE(VehPathPos_InitAtNode(pos, 0));
  veh->pathType = 0;
  veh->throttle = 1.0f;
  veh->pathSpeed = 0.0f;
  veh->moveMode = VEH_MODE_PATH_FOLLOW;
  float lowest = 1e9f, highest = -1e9f;
  frames = 0;
  lastTime = G_GetTime();
  for (int32_t i = 0; frames < 400 && i < 20000; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
    veh->pathSpeed = VEH_GetPathPos(veh)->speed;
    PhysVeh_GetState(pv, origin, angles, v, false);
    lowest = std::min(lowest, origin[2]);
    highest = std::max(highest, origin[2]);
  }
  VehicleNode_SetTriggerObserver(nullptr);
  ASSERT_EQ(frames, 400);
  ASSERT_GE(triggers().size(), 5u) << "every node passed, round the loop";
  EXPECT_EQ(triggers()[0], 1) << "the first node ahead of the start";
  for (size_t k = 1; k < triggers().size(); ++k)
    EXPECT_EQ(triggers()[k], (triggers()[k - 1] + 1) % 4) << "in the loop's order, at " << k;
  EXPECT_GT(lowest, -3.0f) << "never below the floor";
  EXPECT_LT(highest, 3.0f) << "never off it";
  EXPECT_EQ(veh->moveMode, VEH_MODE_PATH_FOLLOW);

  // A game saved with the car frozen and its top speed changed, loaded
  // through the console: the level starts again from its map, the server
  // world comes back from the save, and the saved physics record is laid
  // over the car the map spawned, on the car's own restored body, with no
  // record left over.
  veh->moveMode = VEH_MODE_NONE;
  PhysVeh_Freeze(pv);
  PhysVeh_SetMaxSpeed(pv, 700.0f);
  ASSERT_GE(SV_QueueSaveRequest("physcar_save", "Physics Car", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  ASSERT_TRUE(SaveGame_Commit());
  PhysVeh_SetAwake(pv, true);
  PhysVeh_SetMaxSpeed(pv, 300.0f);
  Cbuf_ExecuteText(0, 0, "loadgame physcar_save\n");
  for (int32_t i = 0; i < 4; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
  SV_WaitServer();
  EXPECT_STREQ(Com_GetErrorText(), "");
  car = findVehicle();
  ASSERT_NE(car, nullptr) << "the loaded level's car";
  veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  pv = veh->physVehicle;
  ASSERT_NE(pv, nullptr);
  EXPECT_EQ(PhysVeh_CountInUse(), 1) << "the spawned record gave way to the saved one";
  EXPECT_EQ(pv->entnum, static_cast<int32_t>(car->number));
  EXPECT_EQ(Phys_ObjGetOwnerValue(PHYS_ID_SERVER, pv->body), car->number);
  EXPECT_TRUE(pv->flags & PHYSVEH_FLAG_FROZEN) << "frozen as saved";
  EXPECT_FALSE(PhysVeh_IsAwake(pv));
  EXPECT_FLOAT_EQ(PhysVeh_GetMaxSpeed(pv), 700.0f) << "the saved top speed, not the spawn's";
  EXPECT_EQ(pv->sim.wheelCount, 4) << "the simulation rebuilt";
  EXPECT_FLOAT_EQ(PhysVeh_GetMass(pv), 100.0f);
  // Woken, it stays on its wheels on the floor where it was saved: its
  // collision was built once, on its own restored body.
  PhysVeh_SetAwake(pv, true);
  frames = 0;
  lastTime = G_GetTime();
  for (int32_t i = 0; frames < 60 && i < 2000; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
  }
  EXPECT_EQ(PhysVeh_GetWheelsTouching(pv), 4);
  PhysVeh_GetState(pv, origin, angles, v, false);
  EXPECT_NEAR(origin[2], 0.0f, 2.0f) << "on the floor again";
  EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0f) << "at rest";
}

TEST(PhysicsVehicleStartup, AVehicleDroppedOnTheFloorRestsLevelDrivesRoundALoopAndLoadsFromASave) {
  TestRunInStartedEngine(run);
}

}  // namespace
