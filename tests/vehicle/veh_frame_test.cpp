// The vehicles' part of the frame: drive-mode switches under a script
// animation, the per-type table's empty slots, the physics sub-steps of a
// game frame, the read-back of a physics vehicle (speed, collision events,
// in-air bit), the steer angle shown on the entity and the derived
// velocities.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "game/g_frame.h"
#include "vehicle/veh_kinematic.h"
#include "vehicle/veh_track.h"
#include "veh_test_env.h"

namespace {

// Sets up vehicle records by hand, runs one stage of the vehicle frame on them and checks what
// that stage leaves behind. The stages are VEH_RunVehicles, which picks and runs the drive mode,
// VEH_StepPhysics, and the entity thinks; some tests go through a whole G_RunFrame instead. State
// moves between the Vehicle record, the entity's networked part and the physics vehicle, so a test
// typically writes one of them and reads another. The helpers attach a physics vehicle to a
// spawned entity and switch a pretended script animation on or off.
class VehicleFrameTest : public VehicleTest {
 protected:
  // A vehicle whose record holds a physics vehicle (the body and wheels of
  // "phys_boat" on the "car4_phys" model), its four wheels on the ground.
  static GameEntity* physicsVehicle(const char* def) {
    GameEntity* ent = spawn(def, "car4");
    // The body always comes from "phys_boat", whatever definition the caller names: def decides
    // the vehicle's type and drive, not its physics.
    const VehicleDef* boat = VEH_GetVehicleDef(VEH_GetDefIndex("phys_boat"));
    PhysVehicle* pv = PhysVeh_Create(ent->currentOrigin, ent->currentAngles, G_ModelIndex("car4_phys"),
                                     ent->number, &boat->phys, nullptr);
    for (int32_t w = 0; w < 4; ++w) PhysVeh_SetWheel(pv, w, VEH_TEST_WHEELS[static_cast<size_t>(w)].pos);
    // An EXPECT, since the fatal ASSERT macros return without a value and cannot be used in a
    // function that returns a pointer.
    EXPECT_TRUE(PhysVeh_Setup(pv));
    pv->wheelsTouching = 4;
    ent->vehicle->physVehicle = pv;
    return ent;
  }
  static PhysVehicle* phys(GameEntity* ent) { return ent->vehicle->physVehicle; }
  // Vertical gravity of the server's physics world, read at run time so that the expected fall
  // speed follows the world's setting.
  static float gravity() {
    float g[3];
    Phys_GetGravity(PHYS_ID_SERVER, g);
    return g[2];
  }
  // Any non-null record marks a playing script animation.
  static void setAnimScripted(GameEntity* ent, bool on) {
    // Static, so the address stored in the entity stays valid after the call.
    static int marker;
    ent->scripted = on ? reinterpret_cast<ScriptedAnimRecord*>(&marker) : nullptr;
  }
};

// The mode is read after two passes, one during the animation and one after it. A car gives up
// goal and player drive but keeps both path modes; a helicopter gives up path follow and player
// drive but keeps goal and path drive. A mode that was taken over is not restored: player becomes
// anim scripted and then none.
TEST_F(VehicleFrameTest, AScriptAnimationTakesOverAPhysicsVehicleAndGivesItBackIdle) {
  struct Case {
    const char* def;
    bool physics;
    uint32_t mode;
    uint32_t whileAnimated;
    uint32_t afterwards;
  };
  const Case cases[] = {
      {"car", true, VEH_MODE_GOAL, VEH_MODE_ANIM_SCRIPTED, VEH_MODE_NONE},
      {"car", true, VEH_MODE_PLAYER, VEH_MODE_ANIM_SCRIPTED, VEH_MODE_NONE},
      {"car", true, VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE},
      {"car", true, VEH_MODE_PATH_FOLLOW, VEH_MODE_PATH_FOLLOW, VEH_MODE_PATH_FOLLOW},
      {"heli", true, VEH_MODE_GOAL, VEH_MODE_GOAL, VEH_MODE_GOAL},
      {"heli", true, VEH_MODE_PATH_FOLLOW, VEH_MODE_ANIM_SCRIPTED, VEH_MODE_NONE},
      {"heli", true, VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE, VEH_MODE_PATH_DRIVE},
      {"heli", true, VEH_MODE_PLAYER, VEH_MODE_ANIM_SCRIPTED, VEH_MODE_NONE},
      // Without a physics vehicle the animation changes no mode.
      {"car", false, VEH_MODE_GOAL, VEH_MODE_GOAL, VEH_MODE_GOAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " mode " + std::to_string(c.mode) + (c.physics ? " physics" : ""));
    GameEntity* ent = c.physics ? physicsVehicle(c.def) : spawn(c.def, "car4");
    ent->vehicle->moveMode = c.mode;
    setAnimScripted(ent, true);
    VEH_RunVehicles();
    EXPECT_EQ(ent->vehicle->moveMode, c.whileAnimated);
    setAnimScripted(ent, false);
    VEH_RunVehicles();
    EXPECT_EQ(ent->vehicle->moveMode, c.afterwards);
    // Freed here so that the next case's passes do not run this vehicle as well.
    G_FreeEntity(ent);
  }
}

TEST_F(VehicleFrameTest, PlayerDriveChoosesTheViewEvenWithoutAFunctionInTheSlot) {
  GameEntity* stat = spawn("static", "box");
  // With no update function in the slot, the cleared bit below can only be the work of the pass
  // itself.
  ASSERT_EQ(VEH_GetUpdateFunc(VEH_TYPE_STATIC, VEH_MODE_PLAYER), nullptr);
  // The view choice (first person while no camera mode is registered)
  // clears a third-person bit left on the entity.
  stat->vehicle->moveMode = VEH_MODE_PLAYER;
  stat->vehState.eFlags2 |= VEH_EFLAGS2_THIRD_PERSON;
  VEH_RunVehicles();
  EXPECT_EQ(stat->vehState.eFlags2 & VEH_EFLAGS2_THIRD_PERSON, 0u);
  stat->vehicle->moveMode = VEH_MODE_GOAL;
  stat->vehState.eFlags2 |= VEH_EFLAGS2_THIRD_PERSON;
  // The counter-check: the same entity and the same bit, with only the mode changed.
  VEH_RunVehicles();
  EXPECT_NE(stat->vehState.eFlags2 & VEH_EFLAGS2_THIRD_PERSON, 0u) << "only mode 6 chooses";
}

TEST_F(VehicleFrameTest, ModesPickTheirSlotAndAModeOutsideTheTableIdles) {
  struct Case {
    uint32_t mode;
    VehicleUpdateFunc expected;
  };
  const Case cases[] = {
      {VEH_MODE_NONE, VEH_UpdateIdle},           {VEH_MODE_ANIM_SCRIPTED, VEH_UpdateAnimScripted},
      {VEH_MODE_PATH_DRIVE, VEH_UpdatePathDrive}, {VEH_MODE_PATH_FOLLOW, VEH_UpdatePathFollow},
      {VEH_MODE_TRACK, VehTrack_Drive},           {VEH_MODE_GOAL, VEH_UpdateGoalDrive},
      {VEH_MODE_PLAYER, VEH_UpdatePlayerDrive},   {7, VEH_UpdateIdle},
      {0xFFFFFFFFu, VEH_UpdateIdle},
  };
  // Both 7 and 0xFFFFFFFF, which is -1 stored unsigned, must give the idle function instead of
  // indexing past the row. That differs from an empty slot inside the table, which gives null, as
  // the plane shows next.
  for (const Case& c : cases) EXPECT_EQ(VEH_GetUpdateFunc(VEH_TYPE_CAR, c.mode), c.expected) << c.mode;
  EXPECT_EQ(VEH_GetUpdateFunc(VEH_TYPE_PLANE, VEH_MODE_ANIM_SCRIPTED), nullptr) << "path drive only";
  // The kinds with a drive of their own, and the track drive every type but
  // the plane, the static type and the helicopter takes.
  struct Own {
    int32_t type;
    uint32_t mode;
    VehicleUpdateFunc expected;
  };
  const Own own[] = {
      {VEH_TYPE_SUBMARINE, VEH_MODE_PLAYER, VEH_SubmarineThink}, {VEH_TYPE_UGV, VEH_MODE_PLAYER, VEH_UGVThink},
      {VEH_TYPE_WALKER, VEH_MODE_PLAYER, VEH_WalkerThink},       {VEH_TYPE_ROVER, VEH_MODE_PLAYER, VEH_RoverThink},
      {VEH_TYPE_11, VEH_MODE_GOAL, VEH_Type11GoalDrive},         {VEH_TYPE_13, VEH_MODE_PLAYER, VEH_Type13PlayerDrive},
      {VEH_TYPE_PLANE, VEH_MODE_TRACK, nullptr},                 {VEH_TYPE_HELICOPTER, VEH_MODE_TRACK, nullptr},
      {VEH_TYPE_JETBIKE, VEH_MODE_TRACK, VehTrack_Drive},        {VEH_TYPE_13, VEH_MODE_TRACK, VehTrack_Drive},
  };
  for (const Own& o : own) EXPECT_EQ(VEH_GetUpdateFunc(o.type, o.mode), o.expected) << o.type << " " << o.mode;
  EXPECT_EQ(VEH_GetUpdateFunc(VEH_TYPE_PLANE, VEH_MODE_PATH_DRIVE), VEH_UpdatePathDrive);
  // The static type's row is empty for every mode, so a caller has to check the returned function
  // before calling it.
  for (uint32_t m = 0; m < VEH_MODE_COUNT; ++m) EXPECT_EQ(VEH_GetUpdateFunc(VEH_TYPE_STATIC, m), nullptr) << m;

  // A restored record's mode of 9 runs the idle update: the motion stops.
  GameEntity* ent = spawn("car", "car4");
  // Written straight into the record. Velocity and speed are then made non-zero, so the zeros
  // checked after the pass show that the idle update ran.
  ent->vehicle->moveMode = 9;
  ent->vehicle->velocity[0] = 100.0f;
  ent->vehicle->speed = 100.0f;
  VEH_RunVehicles();
  EXPECT_EQ(ent->vehicle->velocity[0], 0.0f);
  EXPECT_EQ(ent->vehicle->speed, 0.0f);
}

TEST_F(VehicleFrameTest, AGameFrameStepsEachPhysicsVehicleThreeTimesASixtiethOfASecond) {
  GameEntity* ent = physicsVehicle("car");
  GameEntity* heli = physicsVehicle("heli");
  // The sleeping helicopter is the control: it goes through the same frame but must gain no speed.
  PhysVeh_SetAwake(phys(heli), false);
  G_RunFrame(0, 0);
  // Nothing under the wheels: each step gives the body its gravity.
  float v[3];
  PhysVeh_GetLinearVelocity(phys(ent), v);
  // Three steps of 1/60 s make 0.05 s, so a gravity of -800, for example, would leave the body at
  // -40.
  EXPECT_NEAR(v[2], gravity() * 0.05f, 0.05f) << "three steps of a sixtieth";
  PhysVeh_GetLinearVelocity(phys(heli), v);
  EXPECT_EQ(v[2], 0.0f) << "asleep";
  EXPECT_FALSE(phys(ent)->animScripted);
  setAnimScripted(ent, true);
  // Stepped directly, without a full frame: the physics step itself copies the entity's animation
  // state into the physics vehicle's flag.
  VEH_StepPhysics(0.01f);
  EXPECT_TRUE(phys(ent)->animScripted);
}

TEST_F(VehicleFrameTest, ThePhysicsReadBackReportsSpeedCollisionsAndAir) {
  struct Case {
    float forward;
    float impact;  // of the definition's full-strength 400
    float speed;
    int32_t eventParm;  // -1: no event
  };
  // Speed is reported without sign and drops to 0 when small: 1.5 gives 0, 3 gives 3, -20 gives
  // 20. The event parameter is the impact's share of 400, scaled to 255 and capped: 800 gives 255,
  // and 200 gives 127.5, cut to 127.
  const Case cases[] = {
      {1.5f, 0.0f, 0.0f, -1},   {-1.5f, 0.0f, 0.0f, -1}, {3.0f, 0.0f, 3.0f, -1},
      {-20.0f, 0.0f, 20.0f, -1}, {5.0f, 800.0f, 5.0f, 255}, {5.0f, 200.0f, 5.0f, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.forward) + " impact " + std::to_string(c.impact));
    GameEntity* ent = physicsVehicle("jeep");
    const float origin[3] = {12.0f, 0.0f, 0.0f}, angles[3] = {0, 0, 0}, rates[3] = {0, 0, 0};
    const float velocity[3] = {c.forward, 0.0f, 0.0f};
    // Sets pose and velocity at once without a physics step, so gravity cannot disturb the exact
    // speeds compared below.
    PhysVeh_Teleport(phys(ent), origin, angles, velocity, rates);
    ent->vehicle->collisionImpact = c.impact;
    // The sequence number before the think also tells which slot the next event will use, once
    // wrapped by ES_EVENT_COUNT.
    const int32_t events = ent->s.eventSequence;
    // The think is called directly because VEH_RunVehicles resets collisionImpact and would wipe
    // the value just set.
    VEH_Think(ent);
    EXPECT_EQ(ent->vehicle->speed, c.speed);
    EXPECT_EQ(ent->currentOrigin[0], 12.0f) << "the pose follows the physics vehicle";
    if (c.eventParm < 0) {
      EXPECT_EQ(ent->s.eventSequence, events);
    } else {
      ASSERT_EQ(ent->s.eventSequence, events + 1);
      EXPECT_EQ(ent->s.events[events % ES_EVENT_COUNT], EV_VEHICLE_COLLISION);
      EXPECT_EQ(ent->s.eventParms[events % ES_EVENT_COUNT], static_cast<uint32_t>(c.eventParm));
    }
    EXPECT_FALSE(ent->vehState.eFlags2 & VEH_EFLAGS2_IN_AIR);
    // Lifting all four wheels by hand is enough: the in-air bit follows this count, with no step
    // in between.
    phys(ent)->wheelsTouching = 0;
    VEH_Think(ent);
    EXPECT_TRUE(ent->vehState.eFlags2 & VEH_EFLAGS2_IN_AIR);
    EXPECT_EQ(ent->vehState.suspension, 7500);
    EXPECT_EQ(ent->nextthink, G_GetTime() + 50);
    G_FreeEntity(ent);
  }
}

TEST_F(VehicleFrameTest, ThePassMarksThrottleAndBrakeAndStartsTheFramesSuspensionAndImpact) {
  GameEntity* ent = physicsVehicle("car");
  Vehicle* veh = ent->vehicle;
  // A path drive without a path leaves the drive input as the test sets it
  // (a physics vehicle's idle would rebuild it).
  veh->moveMode = VEH_MODE_PATH_DRIVE;
  struct Case {
    float targetSpeed, brake;
    uint32_t bits;
  };
  // One entity runs through all the cases, so the order matters: the last row follows one that set
  // both bits and shows that they are cleared again.
  const Case cases[] = {{0, 0, 0}, {10, 0, VEH_EFLAGS2_THROTTLE}, {0, 1, VEH_EFLAGS2_BRAKE},
                        {5, 1, VEH_EFLAGS2_THROTTLE | VEH_EFLAGS2_BRAKE}, {0, 0, 0}};
  for (const Case& c : cases) {
    veh->driveInput.targetSpeed = c.targetSpeed;
    veh->driveInput.brake = c.brake;
    // Gives 1, 11, 1, 6, 1 over the cases. The value is never zero and differs from the round
    // before, so a stale copy in prevWheelSuspension would be noticed.
    veh->wheelSuspension[2] = c.targetSpeed + 1.0f;
    // Set again each round because the pass zeroes it.
    veh->collisionImpact = 50.0f;
    ent->vehState.eFlags2 |= VEH_EFLAGS2_THIRD_PERSON;
    VEH_RunVehicles();
    EXPECT_EQ(ent->vehState.eFlags2 & (VEH_EFLAGS2_THROTTLE | VEH_EFLAGS2_BRAKE), c.bits) << c.targetSpeed;
    EXPECT_TRUE(ent->vehState.eFlags2 & VEH_EFLAGS2_THIRD_PERSON) << "other bits stay";
    EXPECT_EQ(veh->prevWheelSuspension[2], c.targetSpeed + 1.0f);
    EXPECT_EQ(veh->collisionImpact, 0.0f);
  }
  // The frame start records where the entity stands.
  ent->currentOrigin[2] = 33.0f;
  VEH_RunVehicles();
  EXPECT_EQ(veh->prevOrigin[2], 33.0f);
}

TEST_F(VehicleFrameTest, TheShownSteerAngleOfAScriptMovedVehicleIsTenTimesItsTurnClamped) {
  struct Case {
    const char* def;  // steer limit 30 for both
    float yawChange;
    float forwardSpeed;  // along +x with yaw 0
    float shown;
  };
  // Ten times the yaw change, capped at the limit of 30 and mirrored when rolling backwards: 1
  // gives 10, 5 gives 50 and is cut to 30, and -2 in reverse gives 20.
  const Case cases[] = {
      {"car", 3.0f, 100.0f, 30.0f}, {"car", 3.0f, -100.0f, -30.0f}, {"car", 1.0f, 100.0f, 10.0f},
      {"car", 5.0f, 100.0f, 30.0f}, {"car", -5.0f, 100.0f, -30.0f}, {"car", -2.0f, -100.0f, 20.0f},
      // A definition without a steer limit shows nothing.
      {"static", 3.0f, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.yawChange) + " at " + std::to_string(c.forwardSpeed));
    // Compared as a std::string, since == on two char pointers would compare addresses and not
    // text.
    GameEntity* ent = spawn(c.def, c.def == std::string("static") ? "box" : "car4");
    Vehicle* veh = ent->vehicle;
    // The turn is the difference between angles and prevAngles, so writing both fixes the yaw
    // change without running a frame.
    veh->prevAngles[1] = 0.0f;
    veh->angles[1] = c.yawChange;
    veh->velocity[0] = c.forwardSpeed;
    VEH_Think(ent);
    EXPECT_FLOAT_EQ(ent->vehState.steerAngle, c.shown);
    G_FreeEntity(ent);
  }
}

TEST_F(VehicleFrameTest, TheFirstThinkMeasuresTheVehicleAndHandsOverToTheThink) {
  GameEntity* car = spawn("car", "car_gun");
  VEH_FirstThink(car);
  const Vehicle* veh = car->vehicle;
  // The farthest wheel tag lies sqrt(40^2 + 20^2) from the origin.
  const float r = std::sqrt(40.0f * 40.0f + 20.0f * 20.0f) + 1.0f;
  // The distance is sqrt(2000), about 44.72, and one unit is added, giving about 45.72.
  EXPECT_FLOAT_EQ(veh->traceCentre[2], r);
  EXPECT_FLOAT_EQ(veh->traceHalfSize[0], r);
  EXPECT_FLOAT_EQ(veh->barrelLength, 40.0f) << "tag_flash to tag_barrel";
  // The hand-over works through the handler number: once it is ENT_HANDLER_VEHICLE, the next think
  // is looked up in the handler table and reaches VEH_Think.
  EXPECT_EQ(car->handler, ENT_HANDLER_VEHICLE);
  EXPECT_EQ(car->nextthink, G_GetTime() + 50);
  EXPECT_EQ(G_GetEntityHandler(ENT_HANDLER_VEHICLE)->think, VEH_Think);

  GameEntity* box = spawn("heli", "box");
  VEH_FirstThink(box);
  // Without wheel tags the box is the smallest half size of the entity.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(box->vehicle->traceHalfSize[k], 20.0f) << k;
}

TEST_F(VehicleFrameTest, TheTraceBoxOfTheFirstThinkDependsOnTheType) {
  const float r = std::sqrt(40.0f * 40.0f + 20.0f * 20.0f) + 1.0f;
  struct Case {
    const char* def;
    const char* model;
    float centre[3];
    float half[3];
  };
  // A car's or walker's box is raised by r, so it spans 0 to 2r above the origin, while a
  // helicopter's is centred on the origin and spans -r to r. A zero half size means that no box
  // was made for that type and model.
  const Case cases[] = {
      {"car", "car4", {0, 0, r}, {r, r, r}},
      {"walker", "car4", {0, 0, r}, {r, r, r}},
      {"heli", "car4", {0, 0, 0}, {r, r, r}},
      {"jeep", "car4", {0, 0, 0}, {0, 0, 0}},  // wheels, but no box of its type
      {"jeep", "box", {0, 0, 0}, {20, 20, 20}},
      {"static", "car4", {0, 0, 0}, {0, 0, 0}},
      // The entity's box (centre 0 0 20, half 50 30 20) with x and y both
      // max(min(50, 20), min(30, 20)).
      {"plane", "car4", {0, 0, 20}, {20, 20, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.def) + " " + c.model);
    GameEntity* ent = spawn(c.def, c.model);
    VEH_FirstThink(ent);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(ent->vehicle->traceCentre[k], c.centre[k]) << k;
      EXPECT_FLOAT_EQ(ent->vehicle->traceHalfSize[k], c.half[k]) << k;
    }
    G_FreeEntity(ent);
  }
}

TEST_F(VehicleFrameTest, VelocitiesDeriveFromOneFramesPoseChange) {
  GameEntity* ent = spawn("car", "car4");
  Vehicle* veh = ent->vehicle;
  const float prev[3] = {0, 0, 0};
  std::memcpy(veh->prevOrigin, prev, sizeof(prev));
  veh->origin[0] = 0.0f;
  veh->origin[1] = 2.0f;  // 2 units in 0.05 s
  veh->angles[1] = 90.0f;
  veh->prevAngles[1] = 89.0f;
  // Called directly on a vehicle without physics, so the previous pose set above is used as it
  // stands and no pass overwrites it first.
  VEH_DeriveVelocities(veh);
  EXPECT_FLOAT_EQ(veh->velocity[1], 40.0f);
  // Needs a tolerance because the sine and cosine of 90 degrees are not exact in float.
  EXPECT_NEAR(veh->localVelocity[0], 40.0f, 1e-3f) << "facing +y, the motion is forward";
  // The change of velocity over the frame: from 0 to 40 in 0.05 s is 800. The yaw rate below
  // follows the same pattern, 1 degree in 0.05 s being 20 per second.
  EXPECT_FLOAT_EQ(veh->acceleration[1], 800.0f);
  EXPECT_FLOAT_EQ(veh->angVelocity[1], 20.0f);

  // Mode 1 takes the entity's pose and hands the physics vehicle the rest.
  GameEntity* pe = physicsVehicle("car");
  // Moves the entity alone, so the two poses differ by one unit until the pass brings the physics
  // vehicle along.
  pe->currentOrigin[0] += 1.0f;
  pe->vehicle->moveMode = VEH_MODE_ANIM_SCRIPTED;
  // Needed to stay in this mode: without a playing animation the pass would put the vehicle back
  // to none.
  setAnimScripted(pe, true);
  VEH_RunVehicles();
  EXPECT_EQ(pe->vehicle->moveMode, VEH_MODE_ANIM_SCRIPTED);
  float origin[3], angles[3], velocity[3];
  PhysVeh_GetState(phys(pe), origin, angles, velocity, false);
  EXPECT_FLOAT_EQ(origin[0], pe->currentOrigin[0]) << "the physics vehicle stands at the entity's pose";
  EXPECT_FLOAT_EQ(pe->vehicle->driveInput.targetSpeed, pe->vehicle->localVelocity[0]);
}

TEST_F(VehicleFrameTest, StopDrivingAndTheYawFrameRotation) {
  GameEntity* ent = spawn("car", "car4");
  ent->vehicle->moveMode = VEH_MODE_GOAL;
  VEH_StopDriving(ent);
  EXPECT_EQ(ent->vehicle->moveMode, VEH_MODE_NONE);

  struct Case {
    float yawA, yawB;
    float in[3];
    float out[3];
  };
  // The vector turns by yawB minus yawA and its z is kept: 0 to 90 takes (1, 0, 5) to (0, 1, 5),
  // 90 to 0 turns the other way, and equal yaws change nothing.
  const Case cases[] = {
      {0, 90, {1, 0, 5}, {0, 1, 5}},
      {90, 0, {0, 1, 0}, {1, 0, 0}},
      {45, 45, {3, -2, 1}, {3, -2, 1}},
      {0, 180, {1, 2, 0}, {-1, -2, 0}},
  };
  for (const Case& c : cases) {
    const float a[3] = {30, c.yawA, 10};  // pitch and roll play no part
    const float b[3] = {-20, c.yawB, 5};
    float out[3];
    VEH_RotateByYawDelta(a, b, c.in, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 1e-4f) << c.yawA << " -> " << c.yawB << " " << k;
  }
}

TEST_F(VehicleFrameTest, TheVehicleTheLocalPlayerRidesThinksBeforeEveryOtherEntity) {
  // A lower-numbered entity whose think notes whether the vehicle has
  // thought already this frame.
  static GameEntity* vehicle;
  // The watcher's lambda captures nothing, and it can still use these two because they are static.
  static int32_t sawVehicleDone;
  // Neither case expects -1, so a watcher that never ran fails the test instead of passing as "not
  // yet".
  sawVehicleDone = -1;
  EntityHandler watcher{};
  watcher.think = [](GameEntity* self) {
    // A vehicle's think moves its nextthink 50 ms ahead, so a time later than now means that it
    // has already run this frame.
    sawVehicleDone = vehicle->nextthink > G_GetTime() ? 1 : 0;
    self->nextthink = G_GetTime() + 50;
  };
  G_SetEntityHandler(ENT_HANDLER_ACTOR, &watcher);
  GameEntity* other = G_Spawn();
  other->handler = ENT_HANDLER_ACTOR;
  vehicle = spawn("car", "car4");
  // The premise of the test: the watcher has the lower number, so seeing the vehicle done first
  // must come from the riding rule and not from entity order.
  ASSERT_LT(other->number, vehicle->number);
  GameEntity* player = G_InitEntity(0);
  static GameClient client;
  client = GameClient{};
  player->client = &client;
  player->health = 100;
  struct Case {
    bool riding;
    int32_t vehicleFirst;
  };
  for (const Case c : {Case{false, 0}, Case{true, 1}}) {
    SCOPED_TRACE(c.riding);
    client.ps.eFlags = c.riding ? VEH_PLAYER_IN_VEHICLE_FLAG : 0;
    player->ownerNum = c.riding ? vehicle->number : static_cast<uint16_t>(ENTITYNUM_NONE);
    G_PreFrame();
    // Both are made due at the same moment; if only one thought in this frame, there would be no
    // order to observe.
    other->nextthink = G_GetTime();
    vehicle->nextthink = G_GetTime();
    G_RunFrame(0, 0);
    EXPECT_EQ(sawVehicleDone, c.vehicleFirst);
    EXPECT_EQ(vehicle->nextthink, G_GetTime() + 50);
  }
  // The watcher is a local variable, so its address must leave the handler table before the
  // function returns. The client pointer is cleared with it, so that the player entity does not
  // carry it into later tests.
  G_SetEntityHandler(ENT_HANDLER_ACTOR, nullptr);
  player->client = nullptr;
}

}  // namespace
