// A helicopter on a writer-made level through the engine's own start-up:
// the level's script gives it a speed and a goal 2000 units away, the
// headless server's frames fly it there through the type's update row, the
// script wakes on "goal" and the helicopter then hovers inside its hover
// radius about the goal.
// With the server parked, the player flight moves it through the level's
// world (a dive into the floor tells "veh_collision", free flight does
// not) and the avoidance's traces see the floor. On its way the helicopter
// steers around a sentient hanging just off its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/ai/sentient.h"
#include "game/g_frame.h"
#include "game/g_sentry.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_map_builder.h"
#include "core/dvars/dvar.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_public.h"
#include "veh_zone_writer.h"

namespace {

constexpr uint32_t ARRIVED_FIELD = 4510;

// Speed 40 mph at 20 mph/s, then a goal 2000 units ahead, stopping there;
// the thread sets the level field once the helicopter tells "goal".
constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_helilevel
func flyToGoal
  CheckArgumentCount
  PushF32 20
  PushF32 40
  PushSelf
  InvokeBuiltinMethod2 0x8283
  PopTop
  PushU8 1
  PushVectorConstant 2000 0 300
  PushSelf
  InvokeBuiltinMethod2 0x825b
  PopTop
  PushString "goal"
  PushSelf
  WaitForNotify
  PushU8 1
  StoreLevelField 4510
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"level_heli\"\n\"model\" \"level_heli_body\"\n"
    "\"targetname\" \"heli\"\n\"origin\" \"0 0 300\"\n\"angles\" \"0 0 0\"\n}\n";

std::mutex g_notesLock;
std::vector<std::string>& notes() {
  static std::vector<std::string> n;
  return n;
}
int32_t noteCount(const char* name) {
  std::lock_guard<std::mutex> hold(g_notesLock);
  int32_t n = 0;
  for (const std::string& s : notes()) n += s == name ? 1 : 0;
  return n;
}

void loadHeliZone(const std::filesystem::path& install) {
  FFZone z("heli_content");
  for (const char* name : {"level_heli_body", "defaultvehicle"}) {
    XModel* m = z.makeModel(name, {"tag_origin", "tag_player"}, nullptr, {});
    XModelWriteField(m, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 0}, {40, 40, 20}});
    z.addAsset(ASSET_TYPE_XMODEL, m);
  }
  for (const char* name : {"level_heli", "defaultvehicle"}) VehTest_AddFlyingHeliDef(z, name);
  VehTest_WriteAndLoadZone(install, z, "heli_content");
}

GameEntity* findHeli() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->eType == ET_VEHICLE && e->vehicle) return e;
  }
  return nullptr;
}

bool arrived() {
  const ScrValue v = Scr_EvalFieldValue(Scr_GetVarPub().levelId, ARRIVED_FIELD);
  return v.type == VAR_INTEGER && v.u.intValue == 1;
}

float horizontalTo(const float* a, const float* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]));
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadHeliZone(install.path());
  TestMapBuilder map;
  map.addFloor(0.0f, -4096.0f, -4096.0f, 4096.0f, 4096.0f);
  map.setEntityString(ENTITY_TEXT);
  TestLevelContent level;
  level.name = "sp_helilevel";
  level.map = &map;
  level.scripts = LEVEL_SCRIPT;
  std::string error;
  ASSERT_TRUE(TestLevel_WriteZone(install.path(), level, &error)) << error;

  ShimClock_AdvanceMs(10);
  Com_Frame();
  SV_SpawnServer("sp_helilevel", false, 0, 0, 1);
  SV_WaitServer();
  GameEntity* heli = findHeli();
  ASSERT_NE(heli, nullptr);
  Vehicle* veh = heli->vehicle;
  ASSERT_EQ(VEH_DefOf(veh)->type, VEH_TYPE_HELICOPTER);
  {
    std::lock_guard<std::mutex> hold(g_notesLock);
    notes().clear();
  }
  G_SetNotifyObserver([](const GameEntity* e, ScrString name, uint32_t) {
    if (!e || !e->vehicle) return;
    std::lock_guard<std::mutex> hold(g_notesLock);
    notes().push_back(ScrString_GetText(name));
  });

  // The helicopter steers around sentients; one hangs just off its way.
  Sentient* own = Sentient_Alloc(SENTIENT_SCRIPT);
  ASSERT_NE(own, nullptr);
  Sentient_Init(own, heli, TEAM_ALLIES);
  own->useorcaavoidance = 1;
  GameEntity* obstacle = G_Spawn();
  const float obstacleAt[3] = {1000.0f, 30.0f, 300.0f};
  G_SetOrigin(obstacle, obstacleAt);
  Sentient* other = Sentient_Alloc(SENTIENT_SCRIPT);
  ASSERT_NE(other, nullptr);
  Sentient_Init(other, obstacle, TEAM_AXIS);

  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_helilevel"), 0u);
  const uint32_t handle = Scr_GetFunctionHandle("maps/sp_helilevel", Scr_GetCanonicalName("flyToGoal"));
  Scr_EndLoadScripts();
  ASSERT_NE(handle, 0u);
  Scr_FreeThread(Scr_ExecEntThread(heli, handle, 0));
  EXPECT_EQ(veh->moveMode, VEH_MODE_GOAL) << "the script's goal";
  EXPECT_FLOAT_EQ(veh->targetSpeed, 40.0f * 17.6f);

  const float goal[3] = {2000.0f, 0.0f, 300.0f};
  int32_t frames = 0;
  int32_t lastTime = G_GetTime();
  float distAtArrival = -1.0f;
  float closest = 1e9f;
  for (int32_t i = 0; i < 6000 && frames < 600 && !arrived(); ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++frames;
    if (arrived()) distAtArrival = horizontalTo(heli->currentOrigin, goal);
    closest = std::min(closest, horizontalTo(heli->currentOrigin, obstacleAt));
  }
  ASSERT_TRUE(arrived()) << "within 600 game frames; flew " << heli->currentOrigin[0];
  EXPECT_LT(frames, 600);
  EXPECT_EQ(noteCount("goal"), 1);
  EXPECT_GE(closest, 35.0f) << "it kept its radius off the sentient it passed";
  EXPECT_LE(distAtArrival, veh->heliControl.hoverRadius + 1.0f);
  EXPECT_EQ(veh->heliControl.mode, 2u) << "hovering";

  // Hovering, from the frame after it arrived: the wander points stay inside
  // the hover box about the goal (the hover radius on every axis), and so
  // does the helicopter, though it came in at up to 2 mph. It brakes to stop
  // on each point, and a frame's step can carry it a fraction past one on
  // the box's edge (30.08 units has been seen), so it is allowed a unit, as
  // at its arrival.
  const HelicopterControl& c = veh->heliControl;
  const float r = c.hoverRadius;
  ASSERT_EQ(r, 30.0f);
  int32_t newPoints = 0;
  float lastOffset[3] = {c.hoverOffset[0], c.hoverOffset[1], c.hoverOffset[2]};
  for (int32_t i = 0, f = 0; f < 600 && i < 12000; ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == lastTime) continue;
    lastTime = G_GetTime();
    ++f;
    if (std::memcmp(lastOffset, c.hoverOffset, sizeof(lastOffset)) != 0) {
      ++newPoints;
      std::memcpy(lastOffset, c.hoverOffset, sizeof(lastOffset));
    }
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(std::fabs(c.hoverOffset[k]), r) << "frame " << f;
      ASSERT_LE(std::fabs(heli->currentOrigin[k] - goal[k]), r + 1.0f) << "frame " << f << " axis " << k;
    }
  }
  EXPECT_GE(newPoints, 2) << "it reaches wander points and picks new ones";
  EXPECT_EQ(noteCount("goal"), 1) << "hovering sends no more";

  // The avoidance's traces one second ahead see the level's floor.
  AvoidanceQuery q{};
  q.entity = heli;
  q.radius = 40.0f;
  std::memcpy(q.origin, heli->currentOrigin, sizeof(q.origin));
  const float across[3] = {200.0f, 0.0f, 0.0f};
  const float intoFloor[3] = {0.0f, 0.0f, -1000.0f};
  EXPECT_TRUE(VEH_AvoidTraceTest(&q, across));
  EXPECT_FALSE(VEH_AvoidTraceTest(&q, intoFloor));

  // Player flight, with the server parked: without a driver nothing moves.
  veh->moveMode = VEH_MODE_PLAYER;
  float before[3];
  std::memcpy(before, veh->origin, sizeof(before));
  veh->velocity[0] = 300.0f;
  VEH_HeliThinkPlayer(veh);
  EXPECT_EQ(std::memcmp(before, veh->origin, sizeof(before)), 0) << "it hangs where it is";

  GameEntity* player = G_GetEntity(0);
  if (!player->inUse || !player->client) {
    G_ClientBegin(0);
    player = G_GetEntity(0);
  }
  ASSERT_NE(player->client, nullptr);
  heli->ownerNum = static_cast<uint16_t>(player->number);
  player->client->lastCmd = UserCmd{};
  // Free flight: moved, no collision.
  const float high[3] = {0.0f, 0.0f, 400.0f};
  std::memcpy(veh->origin, high, sizeof(high));
  std::memcpy(veh->prevAngles, veh->angles, sizeof(veh->angles));
  veh->velocity[0] = 300.0f;
  veh->velocity[1] = veh->velocity[2] = 0.0f;
  VEH_HeliThinkPlayer(veh);
  EXPECT_GT(veh->origin[0], 10.0f);
  EXPECT_EQ(noteCount("veh_collision"), 0) << "the expected point was reached";
  EXPECT_TRUE(player->client->ps.eFlags & VEH_CLIENT_DRIVING_FLAG ? false : true)
      << "the default control system clears the driving flag again";
  // A dive into the floor is cut short there.
  const float low[3] = {0.0f, 0.0f, 30.0f};
  std::memcpy(veh->origin, low, sizeof(low));
  veh->velocity[0] = veh->velocity[1] = 0.0f;
  veh->velocity[2] = -2000.0f;
  VEH_HeliThinkPlayer(veh);
  EXPECT_GT(veh->origin[2], -1.0f) << "stopped at the floor";
  EXPECT_EQ(noteCount("veh_collision"), 1);

  // A second ahead the floor is in the way: the soft collision turns the
  // acceleration to arrive where the trial move got to, the trial leaves
  // the vehicle as it was, and the prediction tells the script.
  const float above[3] = {0.0f, 0.0f, 100.0f};
  std::memcpy(veh->origin, above, sizeof(above));
  veh->velocity[0] = veh->velocity[1] = 0.0f;
  veh->velocity[2] = -300.0f;
  float soft[3] = {0.0f, 0.0f, 0.0f};
  VEH_HeliSoftCollision(heli, soft);
  EXPECT_EQ(std::memcmp(veh->origin, above, sizeof(above)), 0);
  EXPECT_EQ(veh->velocity[2], -300.0f);
  // Reached: the box's bottom on the floor (the move stops a fraction of
  // a unit short of it), its half height above it.
  const float reachedZ = veh->traceHalfSize[2];
  EXPECT_NEAR(soft[2], ((reachedZ - 100.0f) + 300.0f) * 20.0f, 0.25f * 20.0f);
  EXPECT_EQ(soft[0], 0.0f);
  const int32_t predictedBefore = noteCount("veh_predictedcollision");
  VEH_HeliPredictCollision(heli);
  EXPECT_EQ(noteCount("veh_predictedcollision"), predictedBefore + 1);
  veh->velocity[2] = 0.0f;
  veh->velocity[0] = 300.0f;
  VEH_HeliPredictCollision(heli);
  EXPECT_EQ(noteCount("veh_predictedcollision"), predictedBefore + 1) << "clear ahead";

  // The stick held forward: under "default" the helicopter speeds up toward
  // its top speed at no more than its acceleration and leans into it; under
  // "view_lock" the tilt it builds pushes it forward until the drag holds it.
  const float topSpeed = 60.0f * 17.6f, topAccel = 20.0f * 17.6f;
  for (int32_t system : {VEH_HELI_CONTROL_DEFAULT, VEH_HELI_CONTROL_VIEW_LOCK}) {
    Dvar_SetInt(Dvar_FindVar("vehHelicopterControlSystem"), system);
    std::memcpy(veh->origin, high, sizeof(high));
    std::memset(veh->velocity, 0, sizeof(veh->velocity));
    std::memset(veh->localVelocity, 0, sizeof(veh->localVelocity));
    std::memset(veh->angles, 0, sizeof(veh->angles));
    std::memset(veh->angVelocity, 0, sizeof(veh->angVelocity));
    VEH_HeliPutTilt(veh, HeliTilt{});
    player->client->lastCmd = UserCmd{};
    player->client->lastCmd.forwardMove = 127;
    player->client->ps.viewAngles[1] = 0.0f;
    float last = 0.0f;
    float maxPitch = 0.0f;
    for (int32_t i = 0; i < 100; ++i) {
      std::memcpy(veh->prevAngles, veh->angles, sizeof(veh->angles));
      VEH_HeliThinkPlayer(veh);
      ASSERT_LE(veh->localVelocity[0], topSpeed + 1e-2f) << system << " frame " << i;
      ASSERT_LE(veh->localVelocity[0] - last, topAccel * 0.05f + 1e-2f) << system << " frame " << i;
      last = veh->localVelocity[0];
      maxPitch = std::max(maxPitch, veh->angles[0]);
    }
    if (system == VEH_HELI_CONTROL_DEFAULT) {
      EXPECT_GT(last, 0.3f * topSpeed) << system;
    } else {
      // Full forward tilt: the thrust and the stick's share of the
      // acceleration against the forward drag.
      const float terminal = std::sqrt((veh_dvars.vehHelicopterPitchThrust->current.value + topAccel) /
                                       veh_dvars.vehHelicopterForwardDrag->current.value);
      EXPECT_NEAR(last, terminal, 2.0f) << "view_lock's top speed under drag";
    }
    EXPECT_GT(veh->origin[0], 100.0f) << system;
    EXPECT_GT(maxPitch, 0.0f) << system << ": the nose goes down";
    EXPECT_EQ(noteCount("veh_collision"), 1) << system << ": nothing was hit on the way";
  }
  Dvar_SetInt(Dvar_FindVar("vehHelicopterControlSystem"), VEH_HELI_CONTROL_DEFAULT);
  player->client->lastCmd = UserCmd{};
  heli->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  veh->moveMode = VEH_MODE_NONE;
  G_SetNotifyObserver(nullptr);
}

TEST(VehicleHeliStartup, AScriptSendsAHelicopterToAGoalItReachesAndHoversAbout) { TestRunInStartedEngine(run); }

}  // namespace
