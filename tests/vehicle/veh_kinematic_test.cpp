// The controls of the kinematic player drives and of the type-11 and
// type-13 physics drives over the vehicle tests' world: the plain scripted
// drive, the walker's three control modes, the rover, the UGV's stick and
// turn, the type-11 goal drive and the type-13 trigger throttle.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dvars/dvar.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_physveh.h"
#include "veh_test_env.h"

namespace {

// Calls the drive functions directly, without running a game frame: each test puts a vehicle in a
// known state, passes stick values or a user command, and compares the returned accelerations or
// the stored drive input with hand-worked numbers. The one client holds the view angles and
// command of whoever drives, and a vehicle finds it through its owner number and entity 0. Where a
// speed must develop over several frames, the test integrates the acceleration itself with a step
// of 0.05 s. Tests that depend on a control dvar set it themselves before the call.
class VehicleKinematicTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
    client = GameClient{};
    player = G_InitEntity(0);
    player->client = &client;
    player->health = 100;
  }
  void TearDown() override {
    // The client is a member of this fixture, so the entity lets go of it before the base teardown
    // works on the entities.
    player->client = nullptr;
    VehicleTest::TearDown();
  }
  std::vector<VehTestDef> defs() override {
    // Appends to the base list, which must already supply "car", "walker" and "phys_11", since
    // tests here spawn those too.
    auto list = VehicleTest::defs();
    list.push_back({"rover", 10, 0, 0, nullptr, 0, 0});
    list.push_back({"ugv", 8, 0, 0, nullptr, 0, 0});
    list.push_back({"phys_13", 13, 0, 1, nullptr, 30, 0});
    list.push_back({"sub", 7, 0, 0, nullptr, 0, 0});
    return list;
  }
  // A vehicle driven by the player, facing yaw 0, his view at viewYaw.
  Vehicle* driven(const char* def, float viewYaw = 0.0f, const char* model = "car4") {
    GameEntity* ent = spawn(def, model);
    // The owner number is what makes the player the driver; the rover and type-13 tests set it to
    // ENTITYNUM_NONE to take him away.
    ent->ownerNum = player->number;
    Vehicle* veh = ent->vehicle;
    veh->moveMode = VEH_MODE_PLAYER;
    // There is one client for all vehicles, so the latest call decides the view even for a vehicle
    // made earlier.
    client.ps.viewAngles[1] = viewYaw;
    return veh;
  }
  static void setRate(Vehicle* veh, int32_t i, float v) {
    // Writes to the definition, not to the vehicle, so the limit also applies to other vehicles of
    // that definition and outlasts the freeing of this one. Entries are 4-byte floats: index 0 is
    // the top speed, 1 the acceleration.
    VEH_DefWrite<float>(VEH_DefOf(veh), VEH_DEF_RATE_LIMITS + 4 * static_cast<size_t>(i), v);
  }

  GameClient client{};
  GameEntity* player = nullptr;
};

TEST_F(VehicleKinematicTest, TheScriptedDriveMeetsItsTargetsWithinTheLimits) {
  // Rate limits: speed 100, acceleration (set per case), yaw rate 60, turn 30.
  struct Case {
    const char* name;
    float accel;
    int32_t forward, right;
    float v, side, pushSpeed, pushAccel;
    float ax, ay;
  };
  // The acceleration is the one that would reach the wished speed in one 0.05 s frame, cut to the
  // limit: 100 from rest would need 2000 and gives 200. A partly pushed stick scales the result,
  // so -64 gives about -100.8, while braking with the keys released uses the full 200.
  const Case cases[] = {
      {"full forward from rest", 200, 127, 0, 0, 0, 0, 0, 200, 0},
      {"keys released at speed", 200, 0, 0, 100, 0, 0, 0, -200, 0},
      {"half back from rest", 200, -64, 0, 0, 0, 0, 0, -200 * 64.0f / 127.0f, 0},
      {"a side velocity is driven back", 200, 0, 0, 0, 30, 0, 0, 0, -200},
      {"a jolt's limits", 200, 127, 0, 0, 0, 5, 40, 40, 0},
      {"top speed holds", 200, 127, 0, 100, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Vehicle* veh = driven("car");
    setRate(veh, 1, c.accel);
    veh->localVelocity[0] = c.v;
    veh->localVelocity[1] = c.side;
    // A nonzero push amount makes the push speed and push acceleration replace the definition's
    // limits, so the jolt case gets 40 instead of 200.
    veh->pushAmount = c.pushAccel > 0 ? 1.0f : 0.0f;
    veh->pushSpeed = c.pushSpeed;
    veh->pushAccel = c.pushAccel;
    const int32_t input[3] = {c.forward, c.right, 0};
    float la[3], alpha[3];
    VEH_ScriptedDriveControls(veh->ent, input, la, alpha);
    EXPECT_NEAR(la[0], c.ax, 1e-3f) << c.name;
    EXPECT_NEAR(la[1], c.ay, 1e-3f) << c.name;
    EXPECT_FLOAT_EQ(alpha[1], 0.0f) << c.name;
    VEH_FreeVehicle(veh->ent);
  }
  // The speed rises 10 a frame from rest with A = 200: target 10 after one.
  Vehicle* veh = driven("car");
  setRate(veh, 1, 200);
  // A top speed of 30 is reached in three frames of 200 x 0.05 = 10, which leaves the fourth to
  // show that the speed does not overshoot.
  setRate(veh, 0, 30);
  float speeds[4];
  for (float& s : speeds) {
    const int32_t input[3] = {127, 0, 0};
    float la[3], alpha[3];
    VEH_ScriptedDriveControls(veh->ent, input, la, alpha);
    // The drive only returns an acceleration; without this step the next call would start from
    // rest again.
    veh->localVelocity[0] += la[0] * 0.05f;
    s = veh->localVelocity[0];
  }
  EXPECT_FLOAT_EQ(speeds[0], 10.0f);
  EXPECT_FLOAT_EQ(speeds[1], 20.0f);
  EXPECT_FLOAT_EQ(speeds[2], 30.0f);
  EXPECT_FLOAT_EQ(speeds[3], 30.0f) << "held at the top speed";
  // Turning: the yaw rate grows by the turn limit per second at most.
  veh->angVelocity[1] = 0.0f;
  // Negative is left on the stick, while a left turn is a positive yaw, hence the positive result
  // below.
  const int32_t left[3] = {0, -127, 0};
  float la[3], alpha[3];
  VEH_ScriptedDriveControls(veh->ent, left, la, alpha);
  EXPECT_FLOAT_EQ(alpha[1], 30.0f);
  // Stopping 10 degrees per second in one frame would take -200, which the turn limit cuts to -30.
  veh->angVelocity[0] = 10.0f;
  VEH_ScriptedDriveControls(veh->ent, left, la, alpha);
  EXPECT_FLOAT_EQ(alpha[0], -30.0f) << "pitch rates are damped within the limit";
}

TEST_F(VehicleKinematicTest, TheWalkersModesTurnTheBodyByTheViewOrByTheStick) {
  // Limits: speed 100, acceleration 50, yaw rate 60, angular acceleration 30.
  struct Case {
    int32_t mode;
    float viewYaw, yawRate;
    int32_t forward, right;
    float alphaYaw;
  };
  // With the view 90 degrees off, the wished yaw rate is cut to 60. From rest that asks for 60 /
  // 0.05 = 1200, cut to 30; from 59 it asks for (60 - 59) / 0.05 = 20, which is under the limit
  // and passes unchanged.
  const Case cases[] = {
      {0, 90, 0, 127, 0, 0},     // mode 0 never turns the body
      {1, 90, 0, 0, 0, 30},      // toward the view, by the acceleration limit
      {1, 90, 59, 0, 0, 20},     // then no faster than the yaw-rate limit
      {1, 0, 0, 127, 0, 0},      // view on the heading: no turn
      {2, 90, 0, 0, -127, 30},   // tank: the stick turns, not the view
      {2, 90, 20, 0, 0, -30},    // tank, stick released: braked
  };
  for (const Case& c : cases) {
    Dvar_SetInt(veh_dvars.vehWalkerControlMode, c.mode);
    Vehicle* veh = driven("walker", c.viewYaw);
    veh->angVelocity[1] = c.yawRate;
    const int32_t move[2] = {c.forward, c.right};
    float a[3] = {0, 0, 0}, alpha[3] = {0, 0, 0};
    VEH_WalkerControl(veh->ent, move, a, alpha);
    EXPECT_FLOAT_EQ(alpha[1], c.alphaYaw) << "mode " << c.mode << " view " << c.viewYaw;
    VEH_FreeVehicle(veh->ent);
  }
  // Modes 0 and 1 move along the view: view 90 left, stick forward.
  Dvar_SetInt(veh_dvars.vehWalkerControlMode, 0);
  // The body still faces yaw 0, so a view at 90 turns stick forward into the body's +y axis, which
  // is its left.
  Vehicle* veh = driven("walker", 90);
  const int32_t forward[2] = {127, 0};
  float a[3] = {0, 0, 0}, alpha[3];
  VEH_WalkerControl(veh->ent, forward, a, alpha);
  EXPECT_NEAR(a[0], 0.0f, 1e-3f);
  EXPECT_NEAR(a[1], 50.0f, 1e-3f) << "toward the body's left, where the driver looks";
  VEH_FreeVehicle(veh->ent);
}

TEST_F(VehicleKinematicTest, TankModeSettlesAtItsFixedPointBelowTheTopSpeed) {
  Dvar_SetInt(veh_dvars.vehWalkerControlMode, 2);
  Vehicle* veh = driven("walker");
  auto settle = [&](int32_t forward) {
    veh->localVelocity[0] = 0.0f;
    // Far more frames than needed: at half deflection the distance to the fixed point roughly
    // halves each frame, and at full deflection the speed gains 2.5 a frame and reaches 100 after
    // 40.
    for (int32_t i = 0; i < 400; ++i) {
      const int32_t move[2] = {forward, 0};
      float a[3] = {0, 0, 0}, alpha[3];
      VEH_WalkerControl(veh->ent, move, a, alpha);
      veh->localVelocity[0] += a[0] * 0.05f;
    }
    return veh->localVelocity[0];
  };
  // The target (v + K x 0.05) x af meets v at K x 0.05 x af / (1 - af): K x
  // 0.05 at half deflection.
  const float af = 64.0f / 127.0f;
  // With K = 50 the frame's gain is 2.5, and 2.5 x 64 / 63 settles at about 2.54, far below the
  // half of top speed one might expect.
  EXPECT_NEAR(settle(64), 50.0f * 0.05f * af / (1.0f - af), 0.01f);
  EXPECT_NEAR(settle(127), 100.0f, 0.01f) << "full deflection reaches the top speed";
}

TEST_F(VehicleKinematicTest, TheRoverBrakesItsYawNearTheViewAndRequestsNothingWithoutADriver) {
  Vehicle* veh = driven("rover", 0.5f);
  // Stopping a rate of 12 within one 0.05 s frame takes -12 x 20 = -240, and no limit cuts it.
  veh->angVelocity[1] = 12.0f;
  const int32_t none[2] = {0, 0};
  float a[3], alpha[3];
  VEH_RoverControl(veh->ent, none, a, alpha);
  EXPECT_FLOAT_EQ(alpha[1], -240.0f) << "within 1 degree only the rate is braked";
  // Now 30 degrees off, the wished rate is 30 / 0.05 = 600, from which the present 12 is
  // subtracted.
  client.ps.viewAngles[1] = 30.0f;
  VEH_RoverControl(veh->ent, none, a, alpha);
  EXPECT_FLOAT_EQ(alpha[1], (600.0f - 12.0f) * 20.0f) << "no limit on turning to the view";
  const int32_t full[2] = {127, 0};
  VEH_RoverControl(veh->ent, full, a, alpha);
  // The length of the whole vector is limited, not each axis, so a view 30 degrees off the heading
  // does not allow more than 50.
  EXPECT_NEAR(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 50.0f, 1e-3f) << "cut to K";
  veh->ent->ownerNum = ENTITYNUM_NONE;
  // The outputs still hold the previous call's values, so the zeros below show that the function
  // writes them even without a driver.
  VEH_RoverControl(veh->ent, full, a, alpha);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(alpha[1], 0.0f);
}

TEST_F(VehicleKinematicTest, TheUGVDrivesAlongTheViewAndTurnsWithinItsLimits) {
  Vehicle* veh = driven("ugv", 90.0f);
  struct Case {
    // Element 0 is right and element 1 is forward. With the view at yaw 90, forward is world +y
    // and right is world +x.
    float stick[3];
    float amount;
    float vx, vy;
  };
  const Case cases[] = {
      {{0, 1, 0}, 1.0f, 0, 100},    // forward: along the view
      {{1, 0, 0}, 1.0f, 100, 0},    // right: 90 degrees right of it
      {{0, 1, 0}, 0.5f, 0, 50},     // half
      {{0, 1, 0}, 0.0f, 0, 0},      // released
  };
  for (const Case& c : cases) {
    float v[3];
    VEH_UGVStickVelocity(veh, c.stick, c.amount, 100.0f, v);
    EXPECT_NEAR(v[0], c.vx, 1e-3f);
    EXPECT_NEAR(v[1], c.vy, 1e-3f);
  }
  // The wished yaw rate of 100 lies above the limit of 60 on purpose, so that the cut shows in the
  // result.
  const float toView[3] = {0, 100, 0}, zero[3] = {0, 0, 0};
  float alpha[3];
  VEH_UGVTurnAccel(veh->ent, toView, alpha);
  EXPECT_FLOAT_EQ(alpha[1], 60.0f * 20.0f) << "wished rate cut to the yaw limit, acceleration unclamped";
  veh->angVelocity[1] = 50.0f;
  veh->angVelocity[2] = -4.0f;
  // A zero wish takes the braking path, where the angular limit does apply: stopping 50 would need
  // -1000 and stopping the roll of -4 would need 80, and both are cut to 30.
  VEH_UGVTurnAccel(veh->ent, zero, alpha);
  EXPECT_FLOAT_EQ(alpha[1], -30.0f) << "released: braked within the angular limit";
  EXPECT_FLOAT_EQ(alpha[2], 30.0f);
  // The box: square, as high as it is wide, bottom kept.
  veh->ent->box = bounds{{0, 0, 10}, {40, 20, 10}};
  const bounds b = VEH_UGVBox(veh->ent);
  EXPECT_FLOAT_EQ(b.halfSize[0], 40.0f);
  EXPECT_FLOAT_EQ(b.halfSize[1], 40.0f);
  EXPECT_FLOAT_EQ(b.halfSize[2], 40.0f);
  EXPECT_FLOAT_EQ(b.midPoint[2] - b.halfSize[2], 0.0f);
}

TEST_F(VehicleKinematicTest, TheType11GoalDriveCreepsNearItsGoalAndTurnsByAtMost18) {
  // Spawned without an owner: this drive takes its orders from the vehicle's target speed, goal
  // and target yaw, not from a player.
  GameEntity* ent = spawn("phys_11", "car4_phys");
  Vehicle* veh = ent->vehicle;
  ASSERT_NE(veh->physVehicle, nullptr);
  float pos[3], ang[3], vel[3];
  PhysVeh_GetState(veh->physVehicle, pos, ang, vel, false);
  veh->targetSpeed = 100.0f;
  // Placed from the physics body's own position. At speed 100 one frame covers 100 x 0.05 = 5
  // units, so a goal 4 units away is within reach.
  veh->goalPos[0] = pos[0] + 4.0f;
  veh->goalPos[1] = pos[1];
  veh->targetYawActive = 1;
  veh->targetYaw = veh->angles[1] + 40.0f;
  VEH_Type11GoalDrive(veh);
  EXPECT_FLOAT_EQ(veh->driveInput.targetSpeed, 0.0001f) << "within a frame of travel: creeps, not 0";
  EXPECT_FLOAT_EQ(veh->driveInput.turnRate, 18.0f);
  EXPECT_FLOAT_EQ(veh->driveInput.brake, 0.0f);
  veh->goalPos[0] = pos[0] + 1000.0f;
  // A difference of -5 is inside the limit of 18, so it passes through with its sign.
  veh->targetYaw = veh->angles[1] - 5.0f;
  VEH_Type11GoalDrive(veh);
  EXPECT_FLOAT_EQ(veh->driveInput.targetSpeed, 100.0f);
  EXPECT_FLOAT_EQ(veh->driveInput.turnRate, -5.0f);
  veh->targetSpeed = 0.0f;
  VEH_Type11GoalDrive(veh);
  EXPECT_FLOAT_EQ(veh->driveInput.brake, 1.0f) << "target speed 0 brakes fully";
  EXPECT_FLOAT_EQ(veh->driveInput.targetSpeed, 0.0f);
}

TEST_F(VehicleKinematicTest, TheType13TriggerThrottleAsksFullReverseAndKeepsItsValuesWhenReleased) {
  Vehicle* veh = driven("phys_13", 0.0f, "car4_phys");
  ASSERT_NE(veh->physVehicle, nullptr);
  client.lastCmd.buttons = 0x4000000;
  client.lastCmd.fireValue = 127;
  client.lastCmd.forwardMove = -127;
  // Starts off centre so that the steer's return can be seen while no side input is given.
  veh->driveInput.steering = 10.0f;
  VEH_Type13PlayerDrive(veh);
  EXPECT_FLOAT_EQ(veh->driveInput.reverseSpeed, PhysVeh_GetMaxReverseSpeed(veh->physVehicle));
  EXPECT_FLOAT_EQ(veh->driveInput.brake, 1.0f);
  EXPECT_FLOAT_EQ(veh->driveInput.targetSpeed, PhysVeh_GetMaxSpeed(veh->physVehicle));
  // Squaring loses the sign, so it is put back: full back gives -1 times the range of 30, and half
  // deflection would give only about a quarter of it.
  EXPECT_FLOAT_EQ(veh->driveInput.stick, -30.0f) << "the stick is the forward axis squared, signed";
  EXPECT_LT(std::fabs(veh->driveInput.steering), 10.0f) << "the steer only returns toward the centre";
  // With everything released, the drive must leave the speeds from the first call in place and not
  // reset them to 0.
  client.lastCmd.buttons = 0;
  client.lastCmd.fireValue = 0;
  client.lastCmd.forwardMove = 0;
  VEH_Type13PlayerDrive(veh);
  EXPECT_FLOAT_EQ(veh->driveInput.reverseSpeed, PhysVeh_GetMaxReverseSpeed(veh->physVehicle)) << "kept";
  EXPECT_FLOAT_EQ(veh->driveInput.targetSpeed, PhysVeh_GetMaxSpeed(veh->physVehicle)) << "kept";
  veh->ent->ownerNum = ENTITYNUM_NONE;
  VEH_Type13PlayerDrive(veh);
  EXPECT_EQ(veh->moveMode, VEH_MODE_NONE) << "no driver: the drive stops";
}

TEST_F(VehicleKinematicTest, TheSubmarinesSchemesButtonsAndThrust) {
  struct Case {
    int32_t scheme;
    uint32_t buttons;
    int8_t forward, right, trigger, pitchStick, yawStick;
    int32_t bytes[4];
  };
  // The output order is pitch, yaw, throttle, buoyancy. Schemes 0 and 1 read the first three from
  // the move stick and trigger and differ in their buoyancy buttons: 0x8000 rises in scheme 0 but
  // sinks in scheme 1. In scheme 2 the move stick's forward axis is the throttle, so the trigger's
  // 90 and the side value 5 go unused, and the yaw stick is negated.
  const Case cases[] = {
      {0, 0x8000, 10, 20, 30, 0, 0, {10, 20, 30, 127}},
      {0, 0x8000 | 0x800, 0, 0, 0, 0, 0, {0, 0, 0, 0}},  // both buoyancy buttons
      {0, 0x800, 0, 0, 0, 0, 0, {0, 0, 0, -127}},
      {1, 0x4000, 0, 0, 0, 0, 0, {0, 0, 0, 127}},
      {1, 0x8000, 0, 0, 0, 0, 0, {0, 0, 0, -127}},
      {2, 0, -127, 5, 90, 40, 50, {40, -50, -127, 0}},  // the second stick steers
  };
  GameEntity driver{};
  GameClient c{};
  driver.client = &c;
  for (const Case& k : cases) {
    Dvar_SetInt(veh_dvars.vehSubmarineControls, k.scheme);
    // Clears the whole command so that a row starts without anything left from the one before.
    c.lastCmd = UserCmd{};
    c.lastCmd.buttons = k.buttons;
    c.lastCmd.forwardMove = k.forward;
    c.lastCmd.rightMove = k.right;
    c.lastCmd.fireValue = k.trigger;
    c.lastCmd.pitchMove = k.pitchStick;
    c.lastCmd.yawMove = k.yawStick;
    int32_t bytes[4];
    VEH_SubmarineReadControls(&driver, bytes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[i], k.bytes[i]) << "scheme " << k.scheme << " byte " << i;
  }
  // Thrust: a forward trigger gives throttle only; backward in scheme 2 brakes.
  Vehicle* veh = driven("sub");
  Dvar_SetInt(veh_dvars.vehSubmarineBodyRelRotation, 0);
  float a[3], alpha[3];
  const int32_t ahead[4] = {0, 0, 127, 0};
  VEH_SubmarineControlAccel(veh->ent, ahead, a, alpha);
  EXPECT_FLOAT_EQ(veh->throttle, 1.0f);
  EXPECT_FLOAT_EQ(veh->brake, 0.0f);
  EXPECT_FLOAT_EQ(a[0], veh_dvars.vehSubmarineMaxForwardAccel->current.value);
  // The scheme dvar still holds 2 from the table's last row, and this braking result depends on
  // it; adding a row with another scheme at the end would change the test.
  const int32_t back[4] = {0, 0, -127, 0};
  VEH_SubmarineControlAccel(veh->ent, back, a, alpha);
  EXPECT_FLOAT_EQ(veh->throttle, 0.0f);
  EXPECT_FLOAT_EQ(veh->brake, 1.0f);
  EXPECT_FLOAT_EQ(a[0], -veh_dvars.vehSubmarineMaxReverseAccel->current.value);
  // Buoyancy acts along the world's up axis, and a right yaw byte turns right.
  veh->prevAngles[0] = 30.0f;
  // Moving forward selects the forward yaw limit and the roll into the turn that are checked
  // below.
  veh->localVelocity[0] = 100.0f;
  const int32_t rise[4] = {0, 127, 0, 127};
  VEH_SubmarineControlAccel(veh->ent, rise, a, alpha);
  const float b = veh_dvars.vehSubmarineMaxPositiveBuoyancy->current.value;
  // Pitched by 30 degrees, world up splits into -0.5 of the buoyancy along the body's forward axis
  // and about 0.87 along its own up axis. The throttle byte is 0, so no thrust mixes in.
  EXPECT_NEAR(a[0], -std::sin(30.0f * 3.14159265f / 180.0f) * b, 1e-3f);
  EXPECT_NEAR(a[2], std::cos(30.0f * 3.14159265f / 180.0f) * b, 1e-3f);
  EXPECT_FLOAT_EQ(alpha[1], -veh_dvars.vehSubmarineMaxForwardYawAccel->current.value);
  EXPECT_FLOAT_EQ(alpha[2], veh_dvars.vehSubmarineMaxRollAccel->current.value) << "rolls into the turn going forward";
}

}  // namespace
