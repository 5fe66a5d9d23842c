// A level with a "script_vehicle" through the engine's own start-up: the
// vehicle's definition and tagged model come from a zone loaded beside the
// level, the map spawns the vehicle and its collision brush, every game
// frame of the headless server runs its think, and the next map's spawn
// releases it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/error.h"
#include "core/math/graph_file.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle_collmap\"\n\"targetname\" \"level_car\"\n\"model\" \"*1\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_jeep\"\n\"model\" \"level_car\"\n"
    "\"spawnflags\" \"1\"\n\"origin\" \"128 0 0\"\n\"angles\" \"0 90 0\"\n}\n"
    "{\n\"classname\" \"info_vehicle_node\"\n\"targetname\" \"level_node\"\n\"origin\" \"0 64 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_tank\"\n\"spawnflags\" \"2\"\n}\n";

// The vehicle content the level's entities name, in a zone that stays
// loaded across level spawns.
void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("vehicle_content");
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"level_car", "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    bones.push_back("tag_player");
    bones.push_back("tag_detach");
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    // The seat up front, the way out on the left.
    m->baseMat[5].values[4] = 10.0f;
    m->baseMat[5].values[6] = 30.0f;
    m->baseMat[6].values[5] = 60.0f;
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"level_jeep", "defaultvehicle"}) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = 0;
    v->health = 300;
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  // A physics definition, named by a spawner: its graph is a raw file the
  // engine's info-string reader loads.
  VehicleDef* tank = z.make<VehicleDef>();
  tank->name = z.keep("level_tank");
  tank->type = 6;
  tank->phys.physicsEnabled = 1;
  tank->phys.graphName = z.keep("level_speed");
  z.addAsset(ASSET_TYPE_VEHICLE, tank);
  z.addRawFile("vehicle/level_speed", "GRAPH_FLOAT_FILE3 0 0 0.5 0.25 1 1");
  VehTest_WriteAndLoadZone(install, z, "vehicle_content");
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
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.beginModel();
  const float mins[3] = {-48, -24, 0};
  const float maxs[3] = {48, 24, 40};
  map.addBox(mins, maxs);
  map.endModel();
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_vehiclelevel";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  TestLevelContent bare;
  bare.name = "sp_bare";
  TestMapBuilder bareMap;
  bareMap.addFloor(0.0f, -256.0f, -256.0f, 256.0f, 256.0f);
  bare.map = &bareMap;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), bare, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_vehiclelevel", false, 0, 0, 1);
  SV_WaitServer();
  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr) << "the map's vehicle spawned";
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  EXPECT_EQ(veh->ent, car);
  EXPECT_STREQ(VEH_DefOf(veh)->name, "level_jeep");
  EXPECT_EQ(car->contents, 0xA00000u) << "usable, its collision borrowed from the collmap";
  EXPECT_NE(car->collisionModel, 0u);
  EXPECT_EQ(car->currentOrigin[0], 128.0f);
  EXPECT_EQ(car->currentAngles[1], 90.0f);
  EXPECT_EQ(car->vehState.vehicleIndex, veh->defIndex * 64 + VEH_SlotOf(veh));
  // The spawner took no slot; its definition's graph came through the
  // graph loader the start-up installed.
  int32_t inUse = 0;
  for (int32_t i = 0; i < VEH_MAX_VEHICLES; ++i) inUse += VEH_GetVehicle(i)->ent ? 1 : 0;
  EXPECT_EQ(inUse, 1);
  const GameEntity* spawner = nullptr;
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i)
    if (G_GetEntity(i)->inUse && G_GetEntity(i)->eType == ET_VEHICLE_SPAWNER) spawner = G_GetEntity(i);
  ASSERT_NE(spawner, nullptr);
  const GraphFloat* graph = VEH_GetDefGraph(spawner->vehState.vehicleIndex);
  ASSERT_NE(graph, nullptr);
  EXPECT_EQ(graph->knotCount, 3);
  EXPECT_EQ(graph->scale, 80.0f);
  EXPECT_EQ(graph->knots[1][1], 0.25f);

  // Every game frame of the headless server runs the vehicle's think: after
  // each, the next think lies one frame ahead.
  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  for (int32_t i = 0; i < 30; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
    EXPECT_EQ(car->nextthink, G_GetTime() + 50) << "frame " << frames;
  }
  EXPECT_GE(frames, 4);
  EXPECT_EQ(car->handler, ENT_HANDLER_VEHICLE) << "past its first think";

  // The local player gets in through the vehicle's use, rides it for 100
  // game frames on its seat while the vehicle moves, and gets out on its
  // left.
  GameEntity* player = G_GetEntity(0);
  if (!player->inUse || !player->client) {
    G_ClientBegin(0);
    player = G_GetEntity(0);
  }
  ASSERT_NE(player->client, nullptr);
  G_GetEntityHandler(car->handler)->use(car, player, player);
  ASSERT_EQ(VEH_GetOccupant(car), player);
  EXPECT_EQ(veh->moveMode, VEH_MODE_PLAYER);
  int32_t ridden = 0;
  lastTime = G_GetTime();
  for (int32_t i = 0; ridden < 100 && i < 1000; ++i) {
    const float moved[3] = {128.0f + static_cast<float>(ridden), 0.0f, 0.0f};
    // The record's pose is the one the vehicle's think places it at.
    std::memcpy(veh->origin, moved, sizeof(veh->origin));
    G_SetOrigin(car, moved);
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++ridden;
    float seat[3];
    ASSERT_TRUE(VEH_GetBoneWorldPos(car, veh->tagBones[VEH_TAG_PLAYER], seat));
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(player->client->ps.origin[k], seat[k], 1e-3f) << "frame " << ridden;
    ASSERT_EQ(VEH_GetOccupant(car), player) << "frame " << ridden;
  }
  EXPECT_EQ(ridden, 100);
  EXPECT_GT(car->currentOrigin[0], 128.0f) << "the vehicle moved under its rider";
  float exit[3];
  ASSERT_TRUE(VEH_GetBoneWorldPos(car, veh->tagBones[VEH_TAG_DETACH], exit));
  VEH_Use(car, player);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(player->client->ps.origin[k], exit[k], 1e-3f);
  EXPECT_EQ(VEH_GetOccupant(car), nullptr);
  EXPECT_EQ(veh->moveMode, VEH_MODE_NONE);
  EXPECT_EQ(player->client->ps.eFlags & VEH_PLAYER_IN_VEHICLE_FLAG, 0u);

  // The next map's spawn ends this level: the vehicle's slot is free.
  SV_SpawnServer("sp_bare", false, 0, 0, 1);
  SV_WaitServer();
  EXPECT_EQ(veh->ent, nullptr);
  EXPECT_EQ(findVehicle(), nullptr);
}

TEST(VehicleLevelStartup, AMapsVehicleSpawnsThinksEveryFrameAndIsReleasedAtMapEnd) {
  TestRunInStartedEngine(run);
}

}  // namespace
