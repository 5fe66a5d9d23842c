// The kinematic kinds against a level's world through the engine's own
// start-up: the map spawns a rover, a UGV, a walker and a submarine on a
// floor with a 17-unit and a 25-unit kerb. The rover's slide move climbs
// the low kerb and stops at the high one; a UGV's wheels over a drop fall
// 40 units per second faster each frame and its tilt stays within 60; a
// walker and a UGV in player drive without a driver coast on their own
// limits, and with a blocked driver the walker and the submarine get no input;
// the submarine without a driver coasts under damping, holds its
// pitch at the limit, wraps its yaw past 180 and keeps its least forward
// speed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/math/math_vector.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_move.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kb_rover\"\n\"model\" \"kb_car\"\n"
    "\"origin\" \"0 -150 0\"\n\"targetname\" \"rover\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kb_ugv\"\n\"model\" \"kb_car\"\n"
    "\"origin\" \"-300 -300 0\"\n\"targetname\" \"ugv\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kb_walker\"\n\"model\" \"kb_car\"\n"
    "\"origin\" \"-300 300 0\"\n\"targetname\" \"walker\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kb_sub\"\n\"model\" \"kb_car\"\n"
    "\"origin\" \"-100 0 300\"\n\"targetname\" \"sub\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("kinds_b_content");
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"kb_car", "defaultvehicle"}) {
    std::vector<std::string> bones = {"tag_origin"};
    for (const char* w : wheels) bones.push_back(w);
    XModel* m = z.makeModel(name, bones, nullptr, {});
    for (int32_t i = 0; i < 4; ++i) {
      m->baseMat[i + 1].values[4] = i < 2 ? 40.0f : -40.0f;
      m->baseMat[i + 1].values[5] = i % 2 ? -20.0f : 20.0f;
    }
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  const std::pair<const char*, int32_t> kinds[] = {
      {"kb_rover", 10}, {"kb_ugv", 8}, {"kb_walker", 9}, {"kb_sub", 7}, {"defaultvehicle", 0}};
  for (const auto& [name, type] : kinds) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(name);
    v->type = type;
    v->health = 300;
    const float rates[4] = {100, 50, 60, 30};
    std::memcpy(reinterpret_cast<uint8_t*>(v) + 48, rates, sizeof(rates));
    const float travel = 7.5f;
    std::memcpy(reinterpret_cast<uint8_t*>(v) + 480, &travel, sizeof(travel));
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  VehTest_WriteAndLoadZone(install, z, "kinds_b_content");
}

Vehicle* vehicleNamed(const char* name) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE && e->targetname && !std::strcmp(ScrString_GetText(e->targetname), name))
      return e->vehicle;
  }
  return nullptr;
}

// One think's start as the frame makes it: the pose so far is the previous.
void frameStart(Vehicle* veh) {
  Vec3Copy(veh->origin, veh->prevOrigin);
  Vec3Copy(veh->angles, veh->prevAngles);
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  map.addStep(0.0f, 17.0f, 200.0f, -300.0f, 400.0f, 0.0f);
  map.addStep(0.0f, 25.0f, 200.0f, 100.0f, 400.0f, 400.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_kinds_b";
  level.map = &map;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;
  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_kinds_b", false, 0, 0, 1);
  SV_WaitServer();
  for (int32_t i = 0; i < 10; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
  }
  SV_WaitServer();
  EXPECT_STREQ(Com_GetErrorText(), "");

  // The rover's slide move: a 17-unit kerb is climbed within the step
  // budget, a 25-unit one stops it.
  Vehicle* rover = vehicleNamed("rover");
  ASSERT_NE(rover, nullptr);
  struct Kerb {
    float y, height;
    bool climbed;
  };
  for (const Kerb& k : {Kerb{-150.0f, 17.0f, true}, Kerb{250.0f, 25.0f, false}}) {
    SCOPED_TRACE(k.height);
    const float half = rover->traceHalfSize[0];
    ASSERT_GT(half, 0.0f);
    Vec3Set(rover->origin, 200.0f - half - 10.0f, k.y, 0.25f);
    Vec3Set(rover->velocity, 800.0f, 0.0f, 0.0f);
    float ground[3] = {0, 0, 0};
    VEH_ClearMoveScratch();
    ASSERT_TRUE(VEH_RoverGroundTrace(rover->ent, ground));
    ASSERT_TRUE(VEH_GetMoveScratch().onWalkableGround);
    VEH_RoverGroundMove(rover->ent, 0.05f);
    if (k.climbed) {
      EXPECT_NEAR(rover->origin[2], 17.25f, 0.5f) << "on the kerb";
      EXPECT_GT(rover->origin[0], 200.0f - half) << "and past its face";
    } else {
      EXPECT_LT(rover->origin[2], 1.0f) << "held at the foot";
      EXPECT_LT(rover->origin[0], 200.0f - half + 0.5f);
    }
  }

  // The UGV: wheels over a drop fall at a growing speed; the tilt stays in
  // [-60, 60].
  Vehicle* ugv = vehicleNamed("ugv");
  ASSERT_NE(ugv, nullptr);
  ugv->moveMode = VEH_MODE_PLAYER;
  Vec3Set(ugv->origin, -300.0f, -300.0f, 200.0f);
  Vec3Set(ugv->prevOrigin, -300.0f, -300.0f, 200.0f);
  Vec3Set(ugv->angles, 0, 0, 0);
  Vec3Set(ugv->prevAngles, 0, 0, 0);
  for (int32_t w = 0; w < 4; ++w) {
    ugv->wheelHeights[w] = 200.0f;
    ugv->wheelFallSpeeds[w] = 0.0f;
  }
  const float falls[3] = {198.0f, 194.0f, 188.0f};
  for (float expected : falls) {
    VEH_UGVFollowGround(ugv->ent, 1);
    for (int32_t w = 0; w < 4; ++w) EXPECT_NEAR(ugv->wheelHeights[w], expected, 1e-3f) << "wheel " << w;
  }
  Vec3Set(ugv->prevAngles, 80.0f, 0.0f, -80.0f);
  VEH_UGVFollowGround(ugv->ent, 1);
  EXPECT_LE(std::fabs(ugv->angles[0]), 60.0f);
  EXPECT_LE(std::fabs(ugv->angles[2]), 60.0f);

  // No driver in player drive: the UGV and the walker get no input and
  // slow down within their acceleration limit (50).
  Vec3Set(ugv->origin, -300.0f, -300.0f, 0.25f);
  Vec3Set(ugv->angles, 0, 0, 0);
  for (Vehicle* v : {ugv, vehicleNamed("walker")}) {
    ASSERT_NE(v, nullptr);
    v->moveMode = VEH_MODE_PLAYER;
    Vec3Set(v->velocity, 40.0f, 0.0f, 0.0f);
    Vec3Set(v->localVelocity, 40.0f, 0.0f, 0.0f);
    frameStart(v);
    const float x = v->origin[0];
    if (v == ugv)
      VEH_UGVThink(v);
    else
      VEH_WalkerThink(v);
    EXPECT_NEAR(v->velocity[0], 40.0f - 50.0f * 0.05f, 0.2f) << "slowed by the acceleration limit";
    EXPECT_GT(v->origin[0], x) << "still moving";
  }

  // A driver whose input is blocked (unattached, or a blocking bit of the
  // second flag word) gives none: the walker and the submarine coast, the
  // driving bit stays set and the view limits are left alone.
  static GameClient blockedClient;
  GameEntity* driver = G_Spawn();
  driver->client = &blockedClient;
  struct Blocked {
    uint32_t eFlags, otherFlags;
  };
  for (const Blocked& b : {Blocked{0x2000000, 0}, Blocked{0, 0x400}, Blocked{0, 0x800}}) {
    for (const char* name : {"walker", "sub"}) {
      SCOPED_TRACE(name);
      Vehicle* v = vehicleNamed(name);
      v->ent->ownerNum = driver->number;
      v->moveMode = VEH_MODE_PLAYER;
      blockedClient = GameClient{};
      blockedClient.ps.eFlags = b.eFlags;
      blockedClient.ps.otherFlags = b.otherFlags;
      blockedClient.lastCmd.forwardMove = 127;
      blockedClient.lastCmd.fireValue = 127;
      blockedClient.viewClamp.goalLimits[1] = -33.0f;
      Vec3Set(v->velocity, 0, 0, 0);
      Vec3Set(v->localVelocity, 0, 0, 0);
      Vec3Set(v->angVelocity, 0, 0, 0);
      Vec3Set(v->angles, 0, 0, 0);
      frameStart(v);
      if (!std::strcmp(name, "walker"))
        VEH_WalkerThink(v);
      else
        VEH_SubmarineThink(v);
      EXPECT_EQ(v->velocity[0], 0.0f) << "no input";
      EXPECT_NE(blockedClient.ps.eFlags & 0x1000000, 0u) << "the driving bit stays";
      EXPECT_EQ(blockedClient.viewClamp.goalLimits[1], -33.0f) << "the view limits untouched";
      v->ent->ownerNum = ENTITYNUM_NONE;
    }
  }
  // Unblocked, the same stick drives the walker forward.
  Vehicle* walker = vehicleNamed("walker");
  walker->ent->ownerNum = driver->number;
  blockedClient = GameClient{};
  blockedClient.lastCmd.forwardMove = 127;
  Vec3Set(walker->velocity, 0, 0, 0);
  Vec3Set(walker->localVelocity, 0, 0, 0);
  frameStart(walker);
  VEH_WalkerThink(walker);
  EXPECT_GT(walker->velocity[0], 0.0f);
  EXPECT_EQ(blockedClient.ps.eFlags & 0x1000000, 0u) << "read: the bit is cleared again";
  walker->ent->ownerNum = ENTITYNUM_NONE;
  walker->moveMode = VEH_MODE_NONE;
  driver->client = nullptr;
  G_FreeEntity(driver);

  // The submarine without a driver.
  Vehicle* sub = vehicleNamed("sub");
  ASSERT_NE(sub, nullptr);
  sub->moveMode = VEH_MODE_PLAYER;
  Vec3Set(sub->origin, -100.0f, 0.0f, 300.0f);
  Vec3Set(sub->angles, 0, 0, 0);
  Vec3Set(sub->angVelocity, 0, 0, 0);
  Vec3Set(sub->velocity, 100.0f, 0.0f, 0.0f);
  Vec3Set(sub->localVelocity, 100.0f, 0.0f, 0.0f);
  frameStart(sub);
  VEH_SubmarineThink(sub);
  EXPECT_NEAR(sub->localVelocity[0], 95.0f, 0.01f) << "damped";
  EXPECT_NEAR(sub->origin[0], -100.0f + 95.0f * 0.05f, 0.01f) << "coasting";
  EXPECT_FLOAT_EQ(sub->speed, 95.0f);
  sub->angVelocity[0] = 2000.0f;
  frameStart(sub);
  VEH_SubmarineThink(sub);
  EXPECT_FLOAT_EQ(sub->angles[0], veh_dvars.vehSubmarineMaxUpPitch->current.value) << "held at the limit";
  EXPECT_FLOAT_EQ(sub->angVelocity[0], 0.0f) << "and the rate stopped the same frame";
  Vec3Set(sub->angles, 0.0f, 179.0f, 0.0f);
  Vec3Set(sub->angVelocity, 0.0f, 100.0f, 0.0f);
  frameStart(sub);
  VEH_SubmarineThink(sub);
  EXPECT_NEAR(sub->angles[1], 179.0f + 95.0f * 0.05f - 360.0f, 1e-3f) << "past 180 to -180 and on";
  Dvar_SetFloat(veh_dvars.vehSubmarineMinForwardVel, 30.0f);
  Vec3Set(sub->velocity, 0.0f, 0.0f, 0.0f);
  Vec3Set(sub->angles, 0, 0, 0);
  Vec3Set(sub->angVelocity, 0, 0, 0);
  frameStart(sub);
  VEH_SubmarineThink(sub);
  EXPECT_NEAR(sub->localVelocity[0], 30.0f, 1e-3f) << "never slower than the least forward speed";
  Dvar_SetFloat(veh_dvars.vehSubmarineMinForwardVel, 0.0f);
  // Open water: no probe writes, so every component is twice its input.
  float a[3] = {0, 0, 0}, alpha[3] = {3, -4, 7};
  frameStart(sub);
  VEH_SubmarineProbes(sub->ent, a, alpha);
  EXPECT_FLOAT_EQ(alpha[2], 14.0f);
  EXPECT_FLOAT_EQ(alpha[0], 6.0f);
  EXPECT_EQ(a[0], 0.0f);
  sub->moveMode = VEH_MODE_NONE;
  ugv->moveMode = VEH_MODE_NONE;
  vehicleNamed("walker")->moveMode = VEH_MODE_NONE;
}

TEST(VehicleKindsBStartup, RoverKerbsUGVFallsDriverlessCoastingAndTheSubmarinesLimits) {
  TestRunInStartedEngine(run);
}

}  // namespace
