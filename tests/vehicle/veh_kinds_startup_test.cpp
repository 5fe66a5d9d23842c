// The plane and the pushed craft on a flat level with a pool of water,
// through the engine's own start-up: the map spawns a diveboat above the
// pool, a hover craft and a jetbike on the floor, and an AI plane aimed at
// a wall; the headless server's frames run them. The diveboat starts out
// of the water, lands with its timers running, and comes to rest at its
// floating depth; its dive rules, AI dive time, steering drag, braking and
// stale controls are checked on it afloat. Over 600 game frames under full
// and zero input every model stays finite, and the AI plane with no-clip
// flies through the wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "database/db_public.h"
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_zone_pieces.h"
#include "physics/library/qv_polytope_builders.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_plane.h"
#include "vehicle/veh_public.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

constexpr uint32_t WATER = 32;
constexpr float WATER_TOP = 300.0f;

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kind_dive\"\n\"model\" \"kind_model\"\n"
    "\"origin\" \"-300 0 420\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kind_hover\"\n\"model\" \"kind_model\"\n"
    "\"origin\" \"250 -250 20\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kind_jet\"\n\"model\" \"kind_model\"\n"
    "\"origin\" \"250 250 20\"\n\"angles\" \"0 0 0\"\n}\n"
    "{\n\"classname\" \"script_vehicle\"\n\"vehicletype\" \"kind_plane\"\n\"model\" \"kind_model\"\n"
    "\"origin\" \"0 0 200\"\n\"angles\" \"0 0 0\"\n}\n";

void loadVehicleZone(const std::filesystem::path& install) {
  FFZone z("kinds_content");
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("kind_preset");
  preset->mass = 100.0f;
  preset->friction = 0.5f;
  preset->bulletForceScale = 1.0f;
  z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep("kind_model");
  collmap->geomCount = 1;
  collmap->geoms = z.make<qvPolytopeData*>(1);
  collmap->geoms[0] = z.make<qvPolytopeData>();
  const float c[3] = {0, 0, 0}, h[3] = {45, 25, 8};
  PhysTest_BoxPiece(z, collmap->geoms[0], c, h);
  collmap->mins[0] = -45;
  collmap->mins[1] = -25;
  collmap->mins[2] = -8;
  collmap->maxs[0] = 45;
  collmap->maxs[1] = 25;
  collmap->maxs[2] = 8;
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
  const char* wheels[] = {"tag_wheel_front_left", "tag_wheel_front_right", "tag_wheel_back_left",
                          "tag_wheel_back_right"};
  for (const char* name : {"kind_model", "defaultvehicle"}) {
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
  struct Kind {
    const char* name;
    int32_t type;
    bool physics;
  };
  const Kind kinds[] = {{"kind_dive", 15, true}, {"kind_hover", 14, true}, {"kind_jet", 12, true},
                        {"kind_plane", 2, false}, {"defaultvehicle", 6, true}};
  for (const Kind& k : kinds) {
    VehicleDef* v = z.make<VehicleDef>();
    v->name = z.keep(k.name);
    v->type = k.type;
    v->health = 300;
    v->phys.physicsEnabled = k.physics ? 1 : 0;
    v->phys.graphName = k.physics ? z.keep("kind_speed") : nullptr;
    v->phys.physPreset = k.physics ? preset : nullptr;
    const std::pair<size_t, float> block[] = {
        {48, 600.0f},  {260, 1000.0f}, {268, 400.0f}, {272, 5000.0f}, {284, 10.0f}, {288, 10.0f},
        {292, 10.0f},  {296, 4000.0f}, {300, 400.0f}, {304, 4000.0f}, {308, 400.0f}, {324, 1.0f},
        {328, 1.0f},   {416, 0.2f},    {316, 1.0f},   {452, 1.0f},    {456, 0.2f},
        // The craft block: drive, steering, damping, the hull points' rates.
        {864, 20000.0f}, {868, 8000.0f}, {872, 6000.0f}, {876, 2000.0f}, {880, 20.0f}, {884, 20.0f},
        {888, 20.0f},  {900, 0.5f},    {904, 0.5f},   {916, 50.0f},   {920, 20000.0f}, {924, 0.0f},
        {932, 40.0f},  {940, 30000.0f}, {944, 0.5f},  {948, 0.3f},    {952, 0.3f},    {956, 2000.0f},
        {960, 500.0f}, {964, 100.0f},  {968, 50.0f},  {972, 1.0f},    {980, 0.01f},   {988, 50.0f},
        {1016, 0.9f},  {1020, 0.6f},   {1024, 1.0f},  {1032, 200.0f}, {1036, 100.0f}};
    for (const auto& [offset, value] : block) VehTest_PutFloat(v, offset, value);
    z.addAsset(ASSET_TYPE_VEHICLE, v);
  }
  z.addRawFile("vehicle/kind_speed", "GRAPH_FLOAT_FILE2 0 1 1 1");
  VehTest_WriteAndLoadZone(install, z, "kinds_content");
}

Vehicle* findKind(int32_t type) {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (!e->inUse || e->eType != ET_VEHICLE || !e->vehicle) continue;
    const VehicleDef* def = VEH_DefOf(e->vehicle);
    if (def && def->type == type) return e->vehicle;
  }
  return nullptr;
}

// Runs game frames until n more have passed; each calls before() ahead of
// the engine frame that might run it, and after() once it has run.
void gameFrames(int32_t n, const std::function<void()>& before, const std::function<void()>& after) {
  int32_t frames = 0;
  int32_t last = G_GetTime();
  for (int32_t i = 0; frames < n && i < n * 40; ++i) {
    if (before) before();
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    if (G_GetTime() == last) continue;
    last = G_GetTime();
    ++frames;
    if (after) after();
  }
  ASSERT_EQ(frames, n);
}

std::vector<std::string>& notifies() {
  static std::vector<std::string> seen;
  return seen;
}
int32_t countNotifies(const char* name) {
  return static_cast<int32_t>(std::count(notifies().begin(), notifies().end(), std::string(name)));
}

bool finite(const float* v, int n = 3) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

struct Pose {
  float origin[3], angles[3], velocity[3];
};
Pose bodyPose(const Vehicle* veh) {
  Pose p{};
  PhysVeh_GetState(veh->physVehicle, p.origin, p.angles, p.velocity, false);
  return p;
}

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadVehicleZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  const float poolMins[3] = {-500, -500, 0}, poolMaxs[3] = {-100, 500, WATER_TOP};
  map.addBox(poolMins, poolMaxs, WATER);
  const float wallMins[3] = {300, -40, 100}, wallMaxs[3] = {340, 40, 300};
  map.addBox(wallMins, wallMaxs);
  map.setEntityString(ENTITY_TEXT);
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), "sp_kinds", map, "", &error)) << error;
  Vehicle* boat = findKind(VEH_TYPE_DIVEBOAT);
  Vehicle* hover = findKind(VEH_TYPE_HOVER);
  Vehicle* jet = findKind(VEH_TYPE_JETBIKE);
  Vehicle* plane = findKind(VEH_TYPE_PLANE);
  ASSERT_TRUE(boat && hover && jet && plane) << "every kind spawned";
  ASSERT_TRUE(boat->physVehicle && hover->physVehicle && jet->physVehicle);
  ASSERT_EQ(plane->physVehicle, nullptr);
  EXPECT_FLOAT_EQ(VEH_JetbikeState(jet)->driveScale, 1.0f);
  DiveboatState* ds = VEH_DiveboatState(boat);
  notifies().clear();
  G_SetNotifyObserver([](const GameEntity* ent, ScrString name, uint32_t) {
    if (ent->eType == ET_VEHICLE) notifies().push_back(ScrString_GetText(name));
  });
  struct ObserverOff {
    ~ObserverOff() { G_SetNotifyObserver(nullptr); }
  } observerOff;

  // The diveboat starts 120 units above the pool: out of the water.
  gameFrames(1, nullptr, nullptr);
  EXPECT_EQ(ds->outOfWater, 1);
  // It falls in: from the touch on, the landing and boost timers run 2 s.
  float landedAt = -1.0f;
  gameFrames(40, nullptr, [&] {
    if (landedAt < 0.0f && !ds->outOfWater) landedAt = ds->landingTimer;
  });
  EXPECT_GT(landedAt, 1.8f);
  EXPECT_LE(landedAt, 2.0f);
  // Left alone it comes to rest at its floating depth: the hull points
  // 72 x (1 - sqrt(1 / 1.7)) above the surface.
  gameFrames(400, nullptr, nullptr);
  Pose p = bodyPose(boat);
  ASSERT_TRUE(finite(p.origin) && finite(p.velocity));
  const float rest = 72.0f * (1.0f - std::sqrt(1.0f / 1.7f));
  float centre[3];
  PhysVeh_GetCenterOfMass(boat->physVehicle, centre);
  EXPECT_NEAR(centre[2] - WATER_TOP, rest, 4.0f);
  EXPECT_LT(std::fabs(p.velocity[2]), 5.0f);
  EXPECT_EQ(ds->outOfWater, 0);
  EXPECT_EQ(ds->landingTimer <= 0.0f, true);

  // Afloat, the dive rules on the buoyancy itself.
  DiveboatControls dive{0.0f, 0.0f, 1.0f, G_GetTime()};
  const float dt = 1.0f / 60.0f;
  ds->diveStarted = ds->diveHeld = 0;
  ds->diveTimer = 0.0f;
  ds->diveDisabled = 1;
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveStarted, 0) << "dive disabled";
  ds->diveDisabled = 0;
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveStarted, 1);
  EXPECT_FLOAT_EQ(ds->diveTimer, 1.0f) << "the dive's duration";
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_LT(ds->diveTimer, 1.0f) << "held: the same dive goes on, no second start";
  // Released, a new dive waits for the craft to come back up: deep under
  // the surface the submersion sum stays above 0.77 and the start is kept;
  // lifted out of the water it drops and the start is cleared.
  dive.dive = 0.0f;
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveHeld, 0);
  const Pose afloat = bodyPose(boat);
  const float zero[3] = {0, 0, 0};
  auto moveTo = [&](float z) {
    const float at[3] = {afloat.origin[0], afloat.origin[1], z};
    PhysVeh_Teleport(boat->physVehicle, at, afloat.angles, zero, zero);
  };
  ds->diveStarted = 1;
  moveTo(100.0f);
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveStarted, 1) << "still under";
  moveTo(600.0f);
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveStarted, 0) << "come up";
  dive.dive = 1.0f;
  ds->diveTimer = 0.0f;
  VEH_DiveboatBuoyancy(boat, dive, dt);
  EXPECT_EQ(ds->diveStarted, 1) << "a new dive";
  EXPECT_FLOAT_EQ(ds->diveTimer, 1.0f);
  moveTo(afloat.origin[2]);
  ds->diveTimer = 0.0f;
  VEH_DiveboatBuoyancy(boat, DiveboatControls{}, dt);

  // The AI asks for a dive while its script time lasts.
  ds->aiDiveTimer = 0.05f;
  PhysVehDriveInput in{};
  VEH_DiveboatSetDriveInput(boat, &in);
  EXPECT_FLOAT_EQ(ds->controls.dive, 1.0f);
  VEH_DiveboatStep(boat, 0.06f);
  EXPECT_LE(ds->aiDiveTimer, 0.0f);
  VEH_DiveboatSetDriveInput(boat, &in);
  EXPECT_FLOAT_EQ(ds->controls.dive, 0.0f);

  // Steering adds no drag for its first 0.2 s; the throttle released
  // brakes with at least 250 x k1.
  const DiveboatControls steer{1.0f, 1.0f, 0.0f, G_GetTime()};
  ds->steerDragDelay = 0.0f;
  const DiveboatControls straight{1.0f, 0.0f, 0.0f, G_GetTime()};
  VEH_DiveboatApplyForces(boat, straight, dt);
  EXPECT_FLOAT_EQ(ds->steerDragDelay, 0.2f);
  VEH_DiveboatApplyForces(boat, steer, dt);
  EXPECT_GE(ds->lastDrag, 0.0f) << "within the delay";
  for (int i = 0; i < 15; ++i) VEH_DiveboatApplyForces(boat, steer, dt);
  EXPECT_LT(ds->lastDrag, 0.0f) << "after it";
  const DiveboatControls idle{0.0f, 0.0f, 0.0f, G_GetTime()};
  VEH_DiveboatApplyForces(boat, idle, dt);
  EXPECT_LE(ds->lastDrag, -250.0f) << "k1 is 1 afloat";
  EXPECT_FLOAT_EQ(ds->lastThrust, 0.0f);
  // The water-entry boost triples the thrust while it runs.
  const DiveboatControls full{1.0f, 0.0f, 0.0f, G_GetTime()};
  ds->boostTimer = 0.0f;
  VEH_DiveboatApplyForces(boat, full, dt);
  const float plain = ds->lastThrust;
  ds->boostTimer = 1.0f;
  VEH_DiveboatApplyForces(boat, full, dt);
  EXPECT_GT(plain, 0.0f);
  EXPECT_NEAR(ds->lastThrust, 3.0f * plain, 0.05f * plain);
  ds->boostTimer = 0.0f;
  // Controls of another frame are zeroed by the step.
  ds->controls = DiveboatControls{1.0f, 1.0f, 1.0f, G_GetTime() - 50};
  VEH_DiveboatStep(boat, dt);
  EXPECT_FLOAT_EQ(ds->controls.throttle, 0.0f);
  EXPECT_FLOAT_EQ(ds->controls.dive, 0.0f);

  // 600 game frames at full input (the player drive without a driver
  // keeps the controls the test stamps for the next frame), then 600 at
  // none: every model stays finite.
  boat->moveMode = VEH_MODE_PLAYER;
  hover->moveMode = VEH_MODE_PLAYER;
  jet->moveMode = VEH_MODE_PLAYER;
  VEH_HoverSetPower(hover, 1.0f, 0.0f);
  VEH_JetbikeSetPower(jet, 1.0f, 0.0f);
  plane->moveMode = VEH_MODE_GOAL;
  plane->targetSpeed = 1500.0f;
  plane->goalPos[0] = 5000.0f;
  plane->goalPos[2] = 200.0f;
  plane->goalDirection[0] = 1.0f;
  plane->velocity[0] = 1000.0f;
  bool stayedFinite = true;
  auto check = [&] {
    for (Vehicle* v : {boat, hover, jet}) {
      const Pose q = bodyPose(v);
      stayedFinite = stayedFinite && finite(q.origin) && finite(q.angles) && finite(q.velocity);
    }
    stayedFinite = stayedFinite && finite(plane->origin) && finite(plane->angles) && finite(plane->velocity);
  };
  float planeStartX = plane->origin[0];
  bool passedWall = false;
  gameFrames(
      600,
      [&] {
        const int32_t next = G_GetTime() + 50;
        ds->controls = DiveboatControls{1.0f, 1.0f, 1.0f, next};
        VEH_HoverState(hover)->controls = HoverControls{1.0f, 1.0f, 1.0f, 1.0f, next};
        VEH_JetbikeState(jet)->controls = JetbikeControls{1.0f, 1.0f, 1.0f, 1.0f, next};
      },
      [&] {
        check();
        if (plane->origin[0] > wallMaxs[0] + 50.0f && planeStartX < wallMins[0]) passedWall = true;
      });
  EXPECT_TRUE(stayedFinite) << "full input";
  EXPECT_TRUE(passedWall) << "the AI plane with no-clip flies through the wall";
  gameFrames(600, nullptr, check);
  EXPECT_TRUE(stayedFinite) << "no input";
  EXPECT_EQ(countNotifies("veh_collision"), 0) << "the no-clip AI plane never collides";

  // Arcade flight toward the wall 300 units ahead at 1000 units per second:
  // the look-ahead predicts the impact, the step's own move is clear.
  Dvar_SetFloatByName("vehPlaneGravityVelocity", 0.0f);
  notifies().clear();
  auto placePlane = [&](float x) {
    const float at[3] = {x, 0.0f, 200.0f};
    std::memcpy(plane->origin, at, sizeof(at));
    std::memset(plane->angles, 0, sizeof(plane->angles));
    std::memset(plane->planeControls, 0, sizeof(plane->planeControls));
    plane->velocity[0] = 1000.0f;
    plane->velocity[1] = plane->velocity[2] = 0.0f;
    plane->speed = 1000.0f;
    plane->targetSpeed = 1000.0f;
    plane->throttle = 0.0f;
    plane->planeArcadePitchTarget = 0.0f;
  };
  plane->moveMode = VEH_MODE_PLAYER;
  placePlane(wallMins[0] - 300.0f);
  VEH_PlaneArcadeFly(plane);
  EXPECT_EQ(countNotifies("veh_predictedcollision"), 1);
  EXPECT_EQ(countNotifies("veh_collision"), 0);
  EXPECT_NEAR(plane->origin[0], wallMins[0] - 250.0f, 0.5f);
  // Without no-clip an AI plane's move into the wall is blocked and says so.
  Dvar_SetBoolByName("vehPlaneAiNoClip", false);
  plane->moveMode = VEH_MODE_GOAL;
  placePlane(wallMins[0] - 20.0f);
  VEH_PlaneMove(plane);
  EXPECT_EQ(countNotifies("veh_collision"), 1);
  EXPECT_LT(plane->origin[0], wallMins[0]) << "stopped at the wall";
}

TEST(VehicleKindsStartup, PlaneAndCraftRunFiniteAndTheDiveboatFloatsAtItsRestDepth) {
  TestRunInStartedEngine(run);
}

}  // namespace
