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

void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void put(VehicleDef* def, size_t offset, float value) {
  std::memcpy(reinterpret_cast<uint8_t*>(def) + offset, &value, sizeof(value));
}

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("physcar_content");
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("level_physcar");
  preset->mass = 100.0f;
  preset->friction = 0.5f;
  preset->bulletForceScale = 1.0f;
  z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  // The body: a box above the wheels' centres.
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep("level_physcar");
  collmap->geomCount = 1;
  collmap->geoms = z.make<qvPolytopeData*>(1);
  collmap->geoms[0] = z.make<qvPolytopeData>();
  const float c[3] = {0, 0, 12}, h[3] = {45, 25, 6};
  PhysTest_BoxPiece(z, collmap->geoms[0], c, h);
  collmap->center[2] = 12;
  collmap->mins[0] = -45;
  collmap->mins[1] = -25;
  collmap->mins[2] = 6;
  collmap->maxs[0] = 45;
  collmap->maxs[1] = 25;
  collmap->maxs[2] = 18;
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"level_physcar", "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    m->physCollmap = collmap;
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"level_physcar", "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = 6;
    v->health = 300;
    v->phys.physicsEnabled = 1;
    v->phys.graphName = z.keep("level_speed");
    v->phys.physPreset = preset;
    const std::pair<size_t, float> block[] = {
        {260, 1000.0f}, {268, 400.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f}, {292, 10.0f},
        {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f}, {308, 400.0f}, {324, 1.0f}, {328, 1.0f}, {416, 0.2f},
        {316, 1.0f},    {452, 1.0f},   {456, 0.2f},    {484, 30.0f}};
    for (const auto& [offset, value] : block) put(v, offset, value);
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  // A flat graph: 1 x 80 mph of engine pull at every speed.
  z.addRawFile("vehicle/level_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  FFWriteOptions options;
  options.compression = FFCompression::BLOCKS_LZ4;
  writeFile(install / "zone" / "physcar_content.ff", z.write(options));
  FFZone language("eng_physcar_content");
  writeFile(install / "zone" / "english" / "eng_physcar_content.ff", language.write(options));
  const XZoneInfo zone{"physcar_content", DB_ZONE_FLAG_10 | DB_ZONE_NO_COMPANIONS, 0};
  DB_LoadZones(&zone, 1, DB_LOAD_SYNC);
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
  TestLevelContent level;
  level.name = "sp_physcar";
  level.map = &map;
  level.addAssets = [](FFZone& zone, const char* bspName) { TestLevel_AddPhysicsWorld(&zone, bspName); };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_physcar", false, 0, 0, 1);
  SV_WaitServer();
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
  // through the console: the level starts again from its map, and the
  // saved physics record is laid over the car the map spawned, on that
  // car's own body, with no record left over.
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
  // Woken, it falls from where the map put it and rests on its wheels on
  // the floor: its collision was built once, on its own body.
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
