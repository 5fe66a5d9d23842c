// The plane's flight model and piloting on plain vehicle records: the lift
// curve, a plane at rest, surfaces removed by a zero loading, the stick
// pusher, the aerodynamic force cap, the crippled flight of an aim
// override, the four control schemes with their dead zones, course
// corridor and throttle override, and the AI pilot at its goal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bgame/bg_player_state.h"
#include "core/dvars/dvar.h"
#include "support/expect_error.h"
#include "support/bgame/usercmd_builder.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_plane.h"
#include "veh_test_env.h"

namespace {

constexpr float M = 800.0f;
constexpr float G = 386.0f;
constexpr float DT = VEH_PLANE_STEP;

class PlaneTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
    veh_ = Vehicle{};
  }
  static void setFloat(const char* name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
  static void setInt(const char* name, int32_t v) { Dvar_SetInt(Dvar_FindVar(name), v); }
  // The aerodynamic half from a local air velocity, level (down = -z).
  void aero(const float* u, const PlaneControls& c, float* v, float* w) {
    const float down[3] = {0.0f, 0.0f, -1.0f};
    VEH_PlaneApplyAeroForces(&veh_, c, u, down, v, w);
  }
  void torques(const float* u, const PlaneControls& c, float* w) {
    const float down[3] = {0.0f, 0.0f, -1.0f};
    VEH_PlaneApplyControlTorques(&veh_, c, u, down, w);
  }
  Vehicle veh_{};
};

TEST_F(PlaneTest, RegistersEveryPlaneDvarWithTheSavedGameFlags) {
  const dvar* const* all = reinterpret_cast<const dvar* const*>(&veh_plane_dvars);
  for (int32_t i = 0; i < VEH_PLANE_DVAR_COUNT; ++i) {
    ASSERT_NE(all[i], nullptr) << i;
    EXPECT_EQ(all[i]->flags & 196u, 196u) << all[i]->name;
  }
  EXPECT_EQ(Dvar_FindVar("vehPlaneMass"), veh_plane_dvars.vehPlaneMass);
  EXPECT_EQ(Dvar_FindVar("vehPlaneAiYawResponseRate"), veh_plane_dvars.vehPlaneAiYawResponseRate);
  EXPECT_NE(Dvar_FindVar("vehJetbikeControlScheme"), nullptr);
  EXPECT_EQ(Dvar_FindVar("vehDiveboatControlScheme")->current.integer, 1);
}

TEST_F(PlaneTest, LiftCurveRisesToItsPeakAndFallsBackToZero) {
  const struct {
    float angle, coefficient;
  } cases[] = {{0, 0}, {6, 0.55f}, {12, 1.1f}, {-12, -1.1f}, {28.5f, 0.55f}, {-28.5f, -0.55f}, {45, 0}, {80, 0}};
  for (const auto& c : cases) EXPECT_NEAR(VEH_PlaneLiftCoefficient(c.angle), c.coefficient, 1e-5f) << c.angle;
}

TEST_F(PlaneTest, AtRestOnlyGravityAndThrustAct) {
  const float u[3] = {0, 0, 0};
  PlaneControls c{1.0f, 1.0f, 1.0f, 1.0f};
  float v[3], w[3] = {2.0f, 3.0f, 4.0f};
  aero(u, c, v, w);
  EXPECT_NEAR(v[0], 0.9f * G * DT, 1e-3f) << "full thrust at 0.9 of the weight";
  EXPECT_NEAR(v[1], 0.0f, 1e-6f);
  EXPECT_NEAR(v[2], -G * DT, 1e-3f);
  EXPECT_FLOAT_EQ(w[0], 2.0f) << "no aerodynamic torque without air flow";
  EXPECT_FLOAT_EQ(w[1], 3.0f);
  // Control authority grows with speed: none at rest...
  torques(u, c, w);
  EXPECT_FLOAT_EQ(w[0], 2.0f);
  EXPECT_FLOAT_EQ(w[1], 3.0f);
  EXPECT_FLOAT_EQ(w[2], 4.0f);
  // ...unless the reference speeds take the speed out of it.
  setFloat("vehPlaneControlForceReferenceSpeed", 0.0f);
  setFloat("vehPlaneMaxRightingForceScale", 0.0f);
  float w2[3] = {0, 0, 0};
  torques(u, PlaneControls{-1.0f, 1.0f, 1.0f, 1.0f}, w2);
  EXPECT_NEAR(w2[0], -5.0f, 1e-5f);
  EXPECT_NEAR(w2[1], 5.0f, 1e-5f) << "nose down at full authority";
  EXPECT_NEAR(w2[2], 1.5f, 1e-5f);
}

TEST_F(PlaneTest, ZeroLoadingRemovesItsSurface) {
  setFloat("vehPlaneGravity", 0.0f);
  const PlaneControls idle{};
  // Without a wing, a flow under the nose gives neither lift nor drag.
  setFloat("vehPlaneWingLoading", 0.0f);
  const float climb[3] = {500.0f, 0.0f, -60.0f};
  float v[3], w[3] = {0, 0, 0};
  aero(climb, idle, v, w);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(v[i], climb[i]) << i;
  // With the wing back and no fuselage, a sideslip is slowed by the wing's
  // drag only, along the flow.
  setFloat("vehPlaneWingLoading", 15.0f);
  setFloat("vehPlaneFuselageLoading", 0.0f);
  const float slip[3] = {500.0f, 80.0f, 0.0f};
  aero(slip, idle, v, w);
  const float dv[3] = {v[0] - slip[0], v[1] - slip[1], v[2] - slip[2]};
  EXPECT_NEAR(dv[0] * slip[1] - dv[1] * slip[0], 0.0f, 1e-2f) << "the sideways change is the drag's share";
  EXPECT_GT(dv[2], 0.0f) << "the wing still lifts";
  // The fuselage pushes against the slip on top of that.
  setFloat("vehPlaneFuselageLoading", 60.0f);
  float v2[3];
  aero(slip, idle, v2, w);
  EXPECT_LT(v2[1], v[1]);
}

TEST_F(PlaneTest, StickPusherTakesThePitchAuthorityNearTheStall) {
  // No wing keeps the trim at its centre, so the tail angle is the flow's.
  setFloat("vehPlaneWingLoading", 0.0f);
  setFloat("vehPlaneControlForceReferenceSpeed", 0.0f);
  setFloat("vehPlaneMaxRightingForceScale", 0.0f);
  const struct {
    float angle, pitchRate;
  } cases[] = {{5.0f, -5.0f}, {12.5f, -2.5f}, {15.0f, 0.0f}, {20.0f, 0.0f}};
  for (const auto& c : cases) {
    const float a = c.angle * 0.017453292f;
    const float u[3] = {500.0f * std::cos(a), 0.0f, -500.0f * std::sin(a)};
    float w[3] = {0, 0, 0};
    torques(u, PlaneControls{1.0f, 0.0f, 0.0f, 0.0f}, w);
    EXPECT_NEAR(w[1], c.pitchRate, 1e-3f) << c.angle;
  }
}

TEST_F(PlaneTest, AerodynamicForceIsCutBeforeThrustAndGravity) {
  setFloat("vehPlaneWingLoading", 0.01f);
  const float u[3] = {0.0f, 0.0f, -1000.0f};
  const PlaneControls c{0.0f, 0.0f, 0.0f, 1.0f};
  float v[3], w[3] = {0, 0, 0};
  aero(u, c, v, w);
  // Thrust and gravity as at rest; the rest is the capped force, which
  // would halve the speed in one step.
  const float aeroDv[3] = {v[0] - u[0] - 0.9f * G * DT, v[1] - u[1], v[2] - u[2] + G * DT};
  EXPECT_NEAR(std::sqrt(aeroDv[0] * aeroDv[0] + aeroDv[1] * aeroDv[1] + aeroDv[2] * aeroDv[2]), 500.0f, 0.5f);
}

TEST_F(PlaneTest, AimOverrideFliesCrippled) {
  setFloat("vehPlaneGravity", 0.0f);
  const float angle = 8.0f * 0.017453292f;
  const float u[3] = {400.0f * std::cos(angle), 0.0f, -400.0f * std::sin(angle)};
  float normal[3], w[3] = {0, 0, 0};
  aero(u, PlaneControls{}, normal, w);
  veh_.aimOverrideActive = 1;
  veh_.aimOverride[0] = 100.0f;
  float crippled[3], wc[3] = {0, 0, 0};
  aero(u, PlaneControls{0, 0, 0, 1.0f}, crippled, wc);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(crippled[i] - u[i], 0.1f * (normal[i] - u[i]), 1e-3f) << i;
  // The force acts at the override point: a lift at the nose pitches it up.
  const float fz = (crippled[2] - u[2]) * M / DT;
  EXPECT_NEAR(wc[1], -100.0f * fz / (M * 15.46f * 15.46f) * DT, 1e-4f);
  EXPECT_LT(wc[1], 0.0f);
  // At rest: no thrust at full throttle, twice the weight.
  setFloat("vehPlaneGravity", G);
  const float rest[3] = {0, 0, 0};
  aero(rest, PlaneControls{0, 0, 0, 1.0f}, crippled, wc);
  EXPECT_NEAR(crippled[0], 0.0f, 1e-5f);
  EXPECT_NEAR(crippled[2], -2.0f * G * DT, 1e-3f);
}

// ---- piloting ------------------------------------------------------------------------------

class PlanePilotTest : public PlaneTest {
 protected:
  void SetUp() override {
    PlaneTest::SetUp();
    // Plain mappings: no smoothing, squaring, curve, coupling or levelling.
    setFloat("vehPlaneControlLowpassCoeff", 0.0f);
    setFloat("vehPlaneControlSquaring", 0.0f);
    setFloat("vehPlaneControlExponent", 1.0f);
    setFloat("vehPlaneControlYawRollCoupling", 0.0f);
    setFloat("vehPlaneWingLeveling", 0.0f);
  }
  PlaneControls read(const UserCmd& cmd) {
    PlaneControls c{9, 9, 9, 9};
    VEH_PlaneReadControls(&veh_, &cmd, &c);
    return c;
  }
};

TEST_F(PlanePilotTest, ClassicSchemeMapsTheForwardAxisOntoTheThrottle) {
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(-128, 0).build()).throttle, 0.0f);
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(127, 0).build()).throttle, 1.0f);
  UserCmd cmd = UserCmdBuilder().move(0, 64).build();
  cmd.pitchMove = 32;
  cmd.yawMove = -64;
  const PlaneControls c = read(cmd);
  EXPECT_FLOAT_EQ(c.pitch, 0.25f);
  EXPECT_FLOAT_EQ(c.roll, -0.5f);
  EXPECT_FLOAT_EQ(c.yaw, -0.5f);
}

TEST_F(PlanePilotTest, ReduceRollTakesTheRollAwayAtFullThrottle) {
  setInt("vehPlaneControlScheme", 1);
  setFloat("vehPlaneControlReduceRoll", 1.0f);
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(127, 100).build()).roll, 0.0f);
  EXPECT_NEAR(read(UserCmdBuilder().move(0, 64).build()).roll, -0.5f, 0.01f) << "mid throttle keeps it";
}

TEST_F(PlanePilotTest, ArcadeSchemesTakeNoYawOrThrottleFromTheStick) {
  for (int32_t scheme : {2, 3}) {
    setInt("vehPlaneControlScheme", scheme);
    UserCmd cmd = UserCmdBuilder().move(127, 127).build();
    cmd.yawMove = 127;
    cmd.pitchMove = 127;
    PlaneControls c = read(cmd);
    EXPECT_FLOAT_EQ(c.yaw, 0.0f) << scheme;
    EXPECT_FLOAT_EQ(c.throttle, 0.0f) << scheme;
    EXPECT_NEAR(c.pitch, scheme == 2 ? 1.0f : -1.0f, 0.02f) << scheme;
    veh_.throttleOverrideActive = 1;
    veh_.throttleOverride = 0.4f;
    EXPECT_FLOAT_EQ(read(cmd).throttle, 0.4f) << scheme;
    veh_.throttleOverrideActive = 0;
  }
}

TEST_F(PlanePilotTest, ArcadeDeadZoneOnTheRoll) {
  setInt("vehPlaneControlScheme", 2);
  // 0.2 lies inside the 0.25 zone; 0.625 comes out as 0.5.
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(0, 26).build()).roll, 0.0f);
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(0, 80).build()).roll, 0.5f);
  EXPECT_FLOAT_EQ(read(UserCmdBuilder().move(0, -80).build()).roll, -0.5f);
}

TEST_F(PlanePilotTest, CourseCorridorCancelsOnlyTheTurnFurtherAway) {
  setInt("vehPlaneControlScheme", 2);
  setFloat("vehPlanePathAngle", 0.0f);
  setFloat("vehPlanePathAllowance", 10.0f);
  const struct {
    float yaw;
    int8_t side;
    bool kept;
  } cases[] = {{5.0f, 80, true}, {5.0f, -80, true}, {20.0f, 80, true}, {20.0f, -80, false},
               {-20.0f, 80, false}, {-20.0f, -80, true}, {340.0f, 80, false}};
  for (const auto& c : cases) {
    veh_.angles[1] = c.yaw;
    const float roll = read(UserCmdBuilder().move(0, c.side).build()).roll;
    EXPECT_EQ(roll != 0.0f, c.kept) << c.yaw << " " << int(c.side);
  }
}

TEST_F(PlanePilotTest, SchemeOutsideItsRangeIsTheCommonError) {
  veh_plane_dvars.vehPlaneControlScheme->current.integer = 4;
  PlaneControls c{7, 7, 7, 7};
  const UserCmd cmd = UserCmdBuilder().move(127, 0).build();
  std::string text;
  EXPECT_EQ(ExpectComError([&] { VEH_PlaneReadControls(&veh_, &cmd, &c); }, &text), 1);
  EXPECT_NE(text.find("unhandled setting for vehPlaneControlScheme"), std::string::npos) << text;
  EXPECT_FLOAT_EQ(c.throttle, 7.0f) << "nothing written";
}

TEST_F(PlanePilotTest, AiAtItsGoalOnlyAdjustsTheThrottle) {
  veh_.moveMode = VEH_MODE_GOAL;
  veh_.origin[2] = 1000.0f;
  veh_.goalPos[0] = 0.5f;
  veh_.goalPos[2] = 1000.0f;
  veh_.targetSpeed = 1000.0f;
  veh_.velocity[0] = 600.0f;
  veh_.angles[1] = 30.0f;
  VEH_PlaneThinkAI(&veh_);
  EXPECT_FLOAT_EQ(veh_.planeControls[0], 0.0f);
  EXPECT_FLOAT_EQ(veh_.planeControls[1], 0.0f);
  EXPECT_FLOAT_EQ(veh_.planeControls[2], 0.0f);
  EXPECT_NEAR(veh_.planeControls[3], 400.0f * 0.049373653f * 0.5f * DT, 1e-4f);
  // A goal ahead and to the left turns it that way.
  Vehicle far{};
  far.moveMode = VEH_MODE_GOAL;
  far.origin[2] = 1000.0f;
  far.velocity[0] = 600.0f;
  far.goalPos[0] = 2000.0f;
  far.goalPos[1] = 1000.0f;
  far.goalPos[2] = 1000.0f;
  far.goalDirection[0] = 1.0f;
  VEH_PlaneThinkAI(&far);
  EXPECT_GT(far.planeControls[2], 0.0f) << "yaw toward the goal";
  // With no-clip the AI plane moves by its velocity alone.
  EXPECT_GT(far.origin[0], 20.0f);
  for (float a : far.angles) EXPECT_TRUE(std::isfinite(a));
}

}  // namespace
