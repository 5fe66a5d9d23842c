// The engine's physics worlds: creation and destruction, run-to-time with
// its minimum steps, its two-step split and the client worlds' clamp, the
// interpolation fraction and its reset, gravity, and the worker queue.
#include <cfloat>

#include "phys_test_env.h"
#include "renderer/front/r_workers.h"

namespace {

class PhysWorldTest : public PhysTest {
 protected:
  void SetUp() override {
    PhysTest::SetUp();
    noDrag();
    Phys_CreateClientWorlds();
    Phys_CreateServerWorld();
  }
};

TEST_F(PhysWorldTest, ClientAndServerWorldsAreMadeOnceAndDestroyedWithTheirBodies) {
  for (PhysWorldId w = 0; w < PHYS_ID_COUNT; ++w) {
    ASSERT_TRUE(Phys_WorldExists(w)) << w;
    EXPECT_EQ(g_phys.libToEngine[lib(w)], w);
    // Every world starts with its static ground body at the origin.
    EXPECT_EQ(qvBody_GetType(Phys_ToLib(Phys_GetGroundBody(w))), static_cast<uint32_t>(PHYS_BODY_STATIC));
    EXPECT_EQ(g_phys.worlds[w].randSeed, 0x89ABCDEFu + static_cast<uint32_t>(w));
    EXPECT_EQ(g_phys.worlds[w].gravityDir[2], -1.0f);
    EXPECT_EQ(g_phys.worlds[w].frac, 1.0f);
  }
  EXPECT_EQ(g_phys.worlds[PHYS_ID_SERVER].gameContactCallback, &G_PhysicsContactCallback);
  EXPECT_EQ(g_phys.worlds[PHYS_ID_SERVER].vehicleContactCallback, &PhysTest_RecordVehicleContact);
  EXPECT_EQ(g_phys.worlds[0].gameContactCallback, nullptr);

  const uint16_t first = lib(0);
  Phys_CreateClientWorlds();  // a second call changes nothing
  EXPECT_EQ(lib(0), first);
  Phys_DestroyClientWorlds();
  for (PhysWorldId w = 0; w < PHYS_ID_SERVER; ++w) EXPECT_FALSE(Phys_WorldExists(w));
  EXPECT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  // Kept: marked gone, the library world stays for the level load.
  Phys_DestroyServerWorld(true);
  EXPECT_TRUE(Phys_WorldExists(PHYS_ID_SERVER));
  Phys_DestroyServerWorld(false);
  EXPECT_FALSE(Phys_WorldExists(PHYS_ID_SERVER));
}

// Objects the owners never destroyed go with their world; the next world
// of that index has every engine record free again.
TEST_F(PhysWorldTest, AWorldMadeAgainStartsWithEveryRecordFree) {
  const PhysPreset* p = preset(10.0f);
  for (int i = 0; i < 5; ++i) box(PHYS_ID_CLIENT_ENTS, 40.0f * i, 0, 100, 8, p);
  EXPECT_EQ(g_phys.bodyPools[PHYS_ID_CLIENT_ENTS].inUse, 6);
  Phys_DestroyClientWorlds();
  Phys_CreateClientWorlds();
  EXPECT_EQ(g_phys.bodyPools[PHYS_ID_CLIENT_ENTS].inUse, 1);  // the ground body
  EXPECT_EQ(qvWorld_GetBodyCount(lib(PHYS_ID_CLIENT_ENTS)), 1);
}

struct RunCase {
  const char* name;
  PhysWorldId world;
  std::vector<int32_t> targets;  // run to each in turn
  int32_t steps;
  int32_t prevTime, curTime;
  float frac;
  float fallSpeed;  // of a free body: 800 per second of simulated time
};

// Minimum steps: 17 ms for the client worlds, any length for the model
// worlds, 50 ms for the server world; at most two steps per run, the last
// reaching the target; client-world steps above 50 ms simulate 0.050000004 s.
const RunCase RUN_CASES[] = {
    {"ClientMinimumStep", PHYS_ID_CLIENT_ENTS, {10}, 1, 0, 17, 10.0f / 17.0f, 800.0f * 0.017f},
    {"ClientRequestWithinTheStepTakesNoStep", PHYS_ID_CLIENT_ENTS, {10, 17}, 1, 0, 17, 1.0f, 800.0f * 0.017f},
    {"ClientTwoStepsOf50", PHYS_ID_CLIENT_ENTS, {100}, 2, 0, 100, 1.0f, 800.0f * 0.1f},
    {"ClientLongStepsAreClamped", PHYS_ID_EFFECTS, {200}, 2, 0, 200, 1.0f, 800.0f * 2.0f * 0.050000004f},
    {"ClientUnevenSplit", PHYS_ID_RAGDOLLS, {17, 52}, 3, 17, 52, 1.0f, 800.0f * 0.052f},
    {"ModelWorldOneStep", PHYS_ID_MODEL_FIRST + 7, {40}, 1, 0, 40, 1.0f, 800.0f * 0.04f},
    {"ModelWorldShortStep", PHYS_ID_MODEL_FIRST, {3}, 1, 0, 3, 1.0f, 800.0f * 0.003f},
    {"ServerMinimumStep", PHYS_ID_SERVER, {10}, 1, 0, 50, 0.2f, 800.0f * 0.05f},
    {"ServerLongStepsAreNotClamped", PHYS_ID_SERVER, {300}, 2, 0, 300, 1.0f, 800.0f * 0.3f},
};

class PhysRunToTimeTest : public PhysWorldTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PhysRunToTimeTest, StepsClockAndFraction) {
  const RunCase& c = GetParam();
  const PhysObjHandle h = box(c.world, 0, 0, 5000, 8, preset(10.0f));
  for (int32_t t : c.targets) Phys_RunToTimeNow(c.world, t);
  EXPECT_EQ(stepCount(c.world), c.steps);
  EXPECT_EQ(Phys_GetPrevTime(c.world), c.prevTime);
  EXPECT_EQ(Phys_GetCurTime(c.world), c.curTime);
  EXPECT_FLOAT_EQ(Phys_GetFrac(c.world), c.frac);
  float v[3];
  Phys_ObjGetLinearVelocity(c.world, h, v);
  EXPECT_NEAR(-v[2], c.fallSpeed, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhysRunToTimeTest, ::testing::ValuesIn(RUN_CASES),
                         [](const ::testing::TestParamInfo<RunCase>& i) { return std::string(i.param.name); });

TEST_F(PhysWorldTest, ATimeBetweenTheLastStepsOnlyLowersTheFractionAndAnEarlierOneRestartsTheClock) {
  const PhysWorldId w = PHYS_ID_CLIENT_ENTS;
  Phys_RunToTimeNow(w, 100);
  Phys_RunToTimeNow(w, 150);
  ASSERT_EQ(Phys_GetPrevTime(w), 100);
  ASSERT_EQ(Phys_GetCurTime(w), 150);
  Phys_ResetTime(w, 125);
  EXPECT_FLOAT_EQ(Phys_GetFrac(w), 0.5f);
  Phys_ResetTime(w, 140);  // not below the current fraction: nothing
  EXPECT_FLOAT_EQ(Phys_GetFrac(w), 0.5f);
  EXPECT_EQ(Phys_GetCurTime(w), 150);
  // A run to a time before the previous step restarts both times there.
  const int32_t steps = stepCount(w);
  Phys_RunToTimeNow(w, 90);
  EXPECT_EQ(Phys_GetPrevTime(w), 90);
  EXPECT_EQ(Phys_GetCurTime(w), 90);
  EXPECT_EQ(Phys_GetFrac(w), 1.0f);
  EXPECT_EQ(stepCount(w), steps);
}

TEST_F(PhysWorldTest, RunFrameTakesOneStepOfTheGivenLengthAndForgetsTheJitters) {
  const PhysObjHandle h = box(PHYS_ID_SERVER, 0, 0, 5000, 8, preset(10.0f));
  const float origin[3] = {0, 0, 0};
  Phys_AddJitter(PHYS_ID_SERVER, origin, 0, 10, 1, 2);
  Phys_RunFrame(PHYS_ID_SERVER, 0.05f / 3.0f);
  EXPECT_EQ(stepCount(PHYS_ID_SERVER), 1);
  EXPECT_EQ(g_phys.worlds[PHYS_ID_SERVER].jitterCount, 0);
  EXPECT_EQ(Phys_GetCurTime(PHYS_ID_SERVER), 0);  // the clock is the run-to-time's
  float v[3];
  Phys_ObjGetLinearVelocity(PHYS_ID_SERVER, h, v);
  EXPECT_NEAR(v[2], -800.0f * 0.05f / 3.0f, 1e-3f);
}

TEST_F(PhysWorldTest, GravityFollowsTheDirectionAndTheRagdollWorldItsOwnSetting) {
  float g[3];
  for (PhysWorldId w : {0, 1, 2, 50, 103}) {
    Phys_GetGravity(w, g);
    EXPECT_EQ(g[0], 0.0f);
    EXPECT_EQ(g[1], 0.0f);
    EXPECT_EQ(g[2], -800.0f) << w;
  }
  const float x[3] = {1, 0, 0};
  Phys_SetGravityDir(PHYS_ID_EFFECTS, x);
  Phys_GetGravity(PHYS_ID_EFFECTS, g);
  EXPECT_EQ(g[0], 800.0f);
  EXPECT_EQ(g[2], 0.0f);
  // The step uses it: a body in world 1 falls along +x.
  const PhysObjHandle h = box(PHYS_ID_EFFECTS, 0, 0, 0, 8, preset(10.0f));
  Phys_RunToTimeNow(PHYS_ID_EFFECTS, 17);
  float v[3];
  Phys_ObjGetLinearVelocity(PHYS_ID_EFFECTS, h, v);
  EXPECT_NEAR(v[0], 800.0f * 0.017f, 1e-3f);
  EXPECT_EQ(v[2], 0.0f);

  setDvar("phys_gravity_ragdoll", -400.0f);
  Phys_GetGravity(PHYS_ID_RAGDOLLS, g);
  EXPECT_EQ(g[2], -400.0f);
  Phys_GetGravity(PHYS_ID_CLIENT_ENTS, g);
  EXPECT_EQ(g[2], -800.0f);
  const float up[3] = {0, 0, 1};
  Phys_SetClientGravityDir(up);
  Phys_GetGravity(PHYS_ID_MODEL_FIRST + 99, g);
  EXPECT_EQ(g[2], 800.0f);
  Phys_GetGravity(PHYS_ID_SERVER, g);
  EXPECT_EQ(g[2], -800.0f);
  Phys_SetServerGravityDir(up);
  Phys_GetGravity(PHYS_ID_SERVER, g);
  EXPECT_EQ(g[2], 800.0f);
}

TEST_F(PhysWorldTest, QueuedRunsWaitOnTheWorkerQueueUntilItDrains) {
  Phys_QueueRunToTime(PHYS_ID_CLIENT_ENTS, 34);
  Phys_QueueRunToTime(PHYS_ID_EFFECTS, 20);
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_PHYSICS)->pendingCount.load(), 2);
  EXPECT_EQ(Phys_GetCurTime(PHYS_ID_CLIENT_ENTS), 0);
  Phys_WaitForWorkerCmds();
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_PHYSICS)->pendingCount.load(), 0);
  EXPECT_EQ(Phys_GetCurTime(PHYS_ID_CLIENT_ENTS), 34);
  EXPECT_EQ(stepCount(PHYS_ID_CLIENT_ENTS), 2);  // 17 + 17
  // Two minimum steps: the world runs ahead of the time asked for.
  EXPECT_EQ(Phys_GetCurTime(PHYS_ID_EFFECTS), 34);
  EXPECT_EQ(stepCount(PHYS_ID_EFFECTS), 2);
  EXPECT_FLOAT_EQ(Phys_GetFrac(PHYS_ID_EFFECTS), 20.0f / 34.0f);
}

TEST_F(PhysWorldTest, SettingsAreRegisteredWithTheirDefaultsAndRanges) {
  struct Setting {
    const char* name;
    float value, min, max;
    uint32_t flags;
  };
  const Setting settings[] = {
      {"phys_autoDisableTime", 0.9f, 0.0f, FLT_MAX, 4},     {"phys_bulletUpBias", 0.5f, 0.0f, 2.0f, 4},
      {"phys_bulletSpinScale", 3.0f, -1.0f, 100.0f, 0x44},  {"phys_dragLinear", 0.03f, 0.0f, FLT_MAX, 4},
      {"phys_dragAngular", 0.5f, 0.0f, FLT_MAX, 4},          {"phys_gravity", -800.0f, -FLT_MAX, FLT_MAX, 0x40},
      {"phys_gravity_ragdoll", -800.0f, -FLT_MAX, FLT_MAX, 0x40},
      {"phys_autoDisableLinear", 20.0f, 0.0f, FLT_MAX, 0x40},
      {"phys_gravityChangeWakeupRadius", 120.0f, 0.0f, FLT_MAX, 0x40},
      {"phys_jitterMaxMass", 200.0f, 0.1f, FLT_MAX, 0},     {"physVeh_minContactImpulse", 60.0f, 0.0f, FLT_MAX, 4},
      {"physVeh_minImpactMomentum", 17.6f, 0.0f, FLT_MAX, 4}, {"physVeh_explodeForce", 800.0f, 0.0f, FLT_MAX, 0x44},
      {"physVeh_explodeSpinScale", 3.0f, 0.0f, FLT_MAX, 4},
  };
  for (const Setting& s : settings) {
    const dvar* d = Dvar_FindVar(s.name);
    ASSERT_NE(d, nullptr) << s.name;
    EXPECT_EQ(d->type, DVAR_TYPE_FLOAT) << s.name;
    EXPECT_EQ(d->reset.value, s.value) << s.name;
    EXPECT_EQ(d->domain.value.min, s.min) << s.name;
    EXPECT_EQ(d->domain.value.max, s.max) << s.name;
    EXPECT_EQ(d->flags & 0xFF, s.flags) << s.name;
  }
  const dvar* steps = Dvar_FindVar("physVeh_StepsPerFrame");
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(steps->reset.integer, 3);
  EXPECT_EQ(steps->domain.integer.min, 1);
  EXPECT_EQ(steps->domain.integer.max, 50);
  const dvar* jump = Dvar_FindVar("physVeh_jump");
  ASSERT_NE(jump, nullptr);
  EXPECT_EQ(jump->type, DVAR_TYPE_BOOL);
  EXPECT_EQ(jump->reset.enabled, 0);
}

}  // namespace
