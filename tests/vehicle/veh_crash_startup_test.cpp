// A physics car driven at speed into a wall of a level's physics world
// through the engine's own start-up: the server world's contact handler
// hears the crash and launches the car, "veh_collision" comes once, and the
// collision event rides the car's entity to the client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/cl_parse.h"
#include "core/common/test_env.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_combat.h"
#include "game/g_public.h"
#include "game/g_vehicle_hooks.h"
#include "level_writer.h"
#include "localchan/lchan.h"
#include "physics/engine/phys_collision.h"
#include "physics/engine/phys_zone_pieces.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("physcar_content");
  VehTest_AddPhysCar(z, "level_physcar", "level_speed");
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

int32_t& collisions() {
  static int32_t n;
  return n;
}

void runCrash(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(
      "{\n\"classname\" \"worldspawn\"\n}\n"
      "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_physcar\"\n\"model\" \"level_physcar\"\n"
      "\"origin\" \"250 0 40\"\n\"angles\" \"0 0 0\"\n}\n");
  TestLevelContent level;
  level.name = "sp_physcrash";
  level.map = &map;
  // The physics world: the test level's floor, and at +x a wall of every
  // contents, vehicle clipping included (the test level's own walls stop
  // only what is solid).
  level.addAssets = [](FFZone& zone, const char* bspName) {
    PhysWorldMap* world = zone.make<PhysWorldMap>();
    world->name = zone.keep(bspName);
    world->polytopeCount = 2;
    world->polytopes = zone.make<qvPolytopeData>(2);
    const float H = TEST_LEVEL_HALF_SIZE;
    const float slabCentre[3] = {0, 0, -16}, slabHalf[3] = {H + 16, H + 16, 16};
    PhysTest_BoxPiece(zone, &world->polytopes[0], slabCentre, slabHalf, 1);
    const float wallCentre[3] = {H + 8, 0, 64}, wallHalf[3] = {8, H, 64};
    PhysTest_BoxPiece(zone, &world->polytopes[1], wallCentre, wallHalf, -1);
    const PhysBrushModelRec model{0, 2, -1};
    world->modelCount = 1;
    world->models = zone.make<uint8_t>(sizeof(model));
    std::memcpy(world->models, &model, sizeof(model));
    zone.addAsset(ASSET_TYPE_PHYS_WORLDMAP, world);
  };
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_physcrash", false, 0, 0, 1);
  SV_WaitServer();
  GameEntity* car = findVehicle();
  ASSERT_NE(car, nullptr);
  Vehicle* veh = car->vehicle;
  ASSERT_NE(veh, nullptr);
  PhysVehicle* pv = veh->physVehicle;
  ASSERT_NE(pv, nullptr);
  // A collision sound makes the crash an entity event.
  static uint8_t sound[64];
  VehicleDef* def = VEH_GetVehicleDef(veh->defIndex);
  ASSERT_NE(def, nullptr);
  def->collisionSound = reinterpret_cast<SoundAliasList*>(sound);
  def->collisionFullImpact = 1000.0f;
  auto frame = [] {
    const int32_t t = G_GetTime();
    for (int32_t i = 0; i < 200 && G_GetTime() == t; ++i) {
      ShimClock_AdvanceMs(10);
      Com_Frame();
      SV_WaitServer();
    }
  };
  for (int32_t f = 0; f < 20; ++f) frame();
  collisions() = 0;
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
    if (!std::strcmp(ScrString_GetText(name), "veh_collision")) ++collisions();
  });
  // The game's vehicle row reaches the car: an explosive hit through it
  // lifts the car; a rifle bullet does not.
  PhysPreset* preset = def->phys.physPreset;
  ASSERT_NE(preset, nullptr);
  auto setResponse = [preset](float value) {
    std::memcpy(reinterpret_cast<uint8_t*>(preset) + 7 * sizeof(float), &value, sizeof(value));
  };
  setResponse(0.01f);
  float origin[3], angles[3], v[3], lifted[3];
  PhysVeh_GetState(pv, origin, angles, v, false);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  G_VehApplyDamageImpulse(car, up, MOD_RIFLE_BULLET, 100, nullptr);
  PhysVeh_GetState(pv, origin, angles, lifted, false);
  EXPECT_NEAR(lifted[2], v[2], 1e-3f) << "bullets do not push";
  G_VehApplyDamageImpulse(car, up, MOD_EXPLOSIVE, 100, nullptr);
  PhysVeh_GetState(pv, origin, angles, lifted, false);
  EXPECT_GT(lifted[2], v[2] + 1.0f) << "an explosive hit does";
  setResponse(0.0f);
  // Toward the wall at +x (its bumper 87 units away) at 60 mph.
  PhysVeh_GetState(pv, origin, angles, v, false);
  origin[0] = 380.0f;
  const float fast[3] = {1056.0f, 0.0f, 0.0f}, zero[3] = {0, 0, 0};
  PhysVeh_Teleport(pv, origin, angles, fast, zero);
  const int32_t firstEvent = car->s.eventSequence;
  bool seenByClient = false;
  for (int32_t f = 0; f < 40; ++f) {
    frame();
    bool sent = false;
    for (int32_t e = firstEvent; e < car->s.eventSequence; ++e)
      sent = sent || car->s.events[e % ES_EVENT_COUNT] == EV_VEHICLE_COLLISION;
    if (!sent) continue;
    // The next frame's snapshot carries it.
    frame();
    if (const EntityState* es = LChan_GetSnapshotEntityState(car->number))
      for (int32_t k = 0; k < ES_EVENT_COUNT; ++k) seenByClient = seenByClient || es->events[k] == EV_VEHICLE_COLLISION;
    break;
  }
  for (int32_t f = 0; f < 20; ++f) frame();
  G_SetNotifyObserver(nullptr);
  EXPECT_EQ(collisions(), 1) << "one collision notify";
  EXPECT_TRUE(PhysVeh_IsFreeBody(pv)) << "launched by the crash";
  EXPECT_TRUE(seenByClient) << "the collision event reached the client's copy of the car";
  def->collisionSound = nullptr;
}

TEST(PhysicsVehicleStartup, ACarDrivenIntoTheWallIsHeardOnceAndItsCollisionEventReachesTheClient) {
  TestRunInStartedEngine(runCrash);
}

}  // namespace
