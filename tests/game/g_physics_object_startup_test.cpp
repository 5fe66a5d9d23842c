// A physics object in a level save, through the engine's own start-up: on
// the test level's floor a crate (a script model whose model carries a
// physics preset) is set moving under physics by its script and falls,
// tilted, from above the floor. The game is saved while it falls and the
// level runs on until the crate has landed and tumbled to rest; the save
// is then loaded through the console. The loaded crate holds its saved
// body (the same slot and generation) and, frame after frame, stands where
// the run that went on had it, with its body's velocity: it goes on
// falling, lands and comes to rest as it did.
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
#include "database/records/db_records.h"
#include "ff_zone.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "level_writer.h"
#include "physics/engine/phys_object.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "script/scr_load.h"
#include "script/scr_vm.h"
#include "server/sv_local.h"
#include "server/sv_public.h"
#include "test_level_content.h"
#include "test_map_builder.h"
#include "veh_level_start.h"
#include "veh_zone_writer.h"

namespace {

constexpr const char* LEVEL = "sp_physsave";
constexpr const char* CRATE_MODEL = "level_crate";
// The crate: a 16-unit cube whose origin is its centre, let go 200 units
// above the floor with a tilt, so that it lands on an edge and tumbles.
constexpr float CRATE_HALF = 8.0f;

// Largest differences a loaded game may show against the run it was saved
// from (units, degrees, units per second): room for float rounding only.
constexpr float ORIGIN_TOLERANCE = 0.001f;
constexpr float ANGLE_TOLERANCE = 0.01f;
constexpr float VELOCITY_TOLERANCE = 0.01f;

constexpr const char* LEVEL_SCRIPT = R"(
file maps/sp_physsave
func fall
  CheckArgumentCount
  PushSelf
  InvokeBuiltinMethod0 0x8454
  PopTop
  ReturnNothing
)";

constexpr const char* ENTITY_TEXT =
    "{\n\"classname\" \"worldspawn\"\n}\n"
    "{\n\"classname\" \"script_model\"\n\"model\" \"level_crate\"\n\"targetname\" \"crate\"\n"
    "\"origin\" \"40 -60 200\"\n\"angles\" \"25 30 40\"\n}\n";

void loadCrateZone(const std::filesystem::path& install) {
  FFZone z("physsave_content");
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep(CRATE_MODEL);
  preset->mass = 10.0f;
  preset->friction = 0.6f;
  preset->bounce = 0.2f;
  preset->bulletForceScale = 1.0f;
  preset->contents = 1;
  z.addAsset(ASSET_TYPE_PHYSPRESET, preset);
  XModel* m = z.makeModel(CRATE_MODEL, {"tag_origin"}, nullptr, {});
  XModelWriteField(m, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 0}, {CRATE_HALF, CRATE_HALF, CRATE_HALF}});
  m->physPreset = preset;
  z.addAsset(ASSET_TYPE_XMODEL, m);
  VehTest_WriteAndLoadZone(install, z, "physsave_content");
}

GameEntity* crate() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* e = G_GetEntity(i);
    if (e->inUse && e->targetname && std::strcmp(ScrString_GetText(e->targetname), "crate") == 0) return e;
  }
  return nullptr;
}

struct State {
  float origin[3], angles[3], velocity[3];
};

State stateOf(const GameEntity* ent) {
  State s;
  std::memcpy(s.origin, ent->currentOrigin, sizeof(s.origin));
  std::memcpy(s.angles, ent->currentAngles, sizeof(s.angles));
  Phys_ObjGetLinearVelocity(PHYS_ID_SERVER, ent->physicsBody, s.velocity);
  return s;
}

float gap(const float* a, const float* b) {
  float m = 0.0f;
  for (int i = 0; i < 3; ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}
float angleGap(const float* a, const float* b) {
  float m = 0.0f;
  for (int i = 0; i < 3; ++i) m = std::max(m, std::fabs(std::remainder(a[i] - b[i], 360.0f)));
  return m;
}
float length(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void run(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  loadCrateZone(install.path());
  TestMapBuilder map;
  TestLevel_DescribeMap(&map);
  map.setEntityString(ENTITY_TEXT);
  std::string error;
  ASSERT_TRUE(VehTest_StartLevel(install.path(), LEVEL, map, LEVEL_SCRIPT, &error)) << error;
  GameEntity* ent = crate();
  ASSERT_NE(ent, nullptr);
  ASSERT_NE(ent->modelIndex, 0) << "the map gives the script model its model";
  const float start[3] = {ent->currentOrigin[0], ent->currentOrigin[1], ent->currentOrigin[2]};

  Scr_BeginLoadScripts();
  ASSERT_NE(Scr_LoadScript("maps/sp_physsave"), 0u);
  const uint32_t fall = Scr_GetFunctionHandle("maps/sp_physsave", Scr_GetCanonicalName("fall"));
  Scr_EndLoadScripts();
  ASSERT_NE(fall, 0u);
  Scr_FreeThread(Scr_ExecEntThread(ent, fall, 0));
  ASSERT_EQ(ent->physicsKind, PHYSICS_KIND_SIMULATED) << "the crate's model has a physics preset";
  ASSERT_NE(ent->physicsBody, 0u);
  EXPECT_EQ(ent->contents, CONTENTS_PHYSICS_OBJECT);
  EXPECT_EQ(ent->eFlags & EF_PHYSICS_SIMULATED, EF_PHYSICS_SIMULATED);

  // A few frames into the fall.
  ASSERT_EQ(VehTest_GameFrames(6, [](int32_t) {}), 6);
  const State atSave = stateOf(ent);
  EXPECT_LT(atSave.origin[2], start[2] - 5.0f) << "the crate falls";
  EXPECT_GT(atSave.origin[2], 60.0f) << "and is still well above the floor";
  EXPECT_LT(atSave.velocity[2], -100.0f);
  const uint64_t body = ent->physicsBody;
  ASSERT_GE(SV_QueueSaveRequest("physsave", "Physics", "", 1, 0, true), 0);
  ASSERT_TRUE(SV_ProcessSaveRequests());
  ASSERT_TRUE(SaveGame_Commit());
  const int32_t savedTime = G_GetTime();

  // The level runs on from the save: the crate lands and comes to rest.
  std::map<int32_t, State> baseline;
  ASSERT_EQ(VehTest_GameFrames(80, [&](int32_t t) { baseline[t] = stateOf(ent); }), 80);
  const State atEnd = baseline.rbegin()->second;
  EXPECT_NEAR(atEnd.origin[2], CRATE_HALF, 1.0f) << "the crate lies on the floor";
  EXPECT_LT(length(atEnd.velocity), 1.0f) << "at rest";

  Cbuf_ExecuteText(0, 0, "loadgame physsave\n");
  std::map<int32_t, State> loaded;
  bool back = false;
  int32_t previous = G_GetTime();
  GameEntity* loadedCrate = nullptr;
  for (int32_t i = 0; i < 20000 && (!back || G_GetTime() < baseline.rbegin()->first); ++i) {
    ShimClock_AdvanceMs(10);
    Com_Frame();
    SV_WaitServer();
    const int32_t now = G_GetTime();
    if (now == previous) continue;
    if (now < previous) {
      back = true;
      loaded.clear();
      loadedCrate = crate();
      ASSERT_NE(loadedCrate, nullptr);
    }
    previous = now;
    if (back) loaded[now] = stateOf(loadedCrate);
  }
  EXPECT_STREQ(Com_GetErrorText(), "");
  ASSERT_TRUE(back) << "the save was loaded";
  ASSERT_EQ(loaded.begin()->first, savedTime) << "the loaded level's clock goes on from the saved time";
  EXPECT_EQ(loadedCrate->physicsKind, PHYSICS_KIND_SIMULATED);
  EXPECT_EQ(loadedCrate->physicsBody, body) << "the same body, by slot and generation";
  EXPECT_EQ(loadedCrate->contents, CONTENTS_PHYSICS_OBJECT);

  // The save is laid over the level after the server's settle frames: the
  // loaded level goes on from the saved time as the run that went on did,
  // each frame at the same level time.
  int32_t compared = 0;
  float origin = 0.0f, angles = 0.0f, velocity = 0.0f;
  bool fallingCompared = false;
  for (const auto& [t, s] : loaded) {
    const auto it = baseline.find(t);
    if (it == baseline.end()) continue;
    const State& b = it->second;
    ++compared;
    fallingCompared = fallingCompared || b.velocity[2] < -100.0f;
    origin = std::max(origin, gap(s.origin, b.origin));
    angles = std::max(angles, angleGap(s.angles, b.angles));
    velocity = std::max(velocity, gap(s.velocity, b.velocity));
  }
  std::printf("compared %d frames; largest gaps: origin %g, angles %g, velocity %g\n", compared, origin, angles,
              velocity);
  EXPECT_GE(compared, 70);
  EXPECT_TRUE(fallingCompared) << "the frames compared begin while the crate still falls";
  EXPECT_LE(origin, ORIGIN_TOLERANCE);
  EXPECT_LE(angles, ANGLE_TOLERANCE);
  EXPECT_LE(velocity, VELOCITY_TOLERANCE);
  EXPECT_NEAR(loadedCrate->currentOrigin[2], CRATE_HALF, 1.0f) << "the loaded crate lands too";
}

TEST(PhysicsObjectSaveStartup, ACrateFallingUnderPhysicsComesBackFromASaveAndLandsAsItDidInTheRunThatWentOn) {
  TestRunInStartedEngine(run);
}

}  // namespace
