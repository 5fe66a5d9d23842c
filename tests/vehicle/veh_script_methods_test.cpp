// The vehicle methods by their ids, called as a running script calls them
// on a vehicle entity: self resolution, the speed setters with their
// fallbacks, the path start by path type, velocities checked before they
// are stored, timed-move lengths and the teleport onto a node in reverse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "builtin_call.h"
#include "database/records/db_records.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_spawn.h"
#include "vehicle/veh_track.h"
#include "veh_track_fixture.h"
#include "script/scr_const_strings.h"
#include "scr_vm_test.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_script_methods.h"

namespace {

// Calls vehicle methods by number on one entity and checks both the error flag and the fields
// written, since several methods store a fallback and still raise an error. The speeds and
// accelerations that scripts give are in mph, and the vehicle keeps them multiplied by 17.6. Nodes
// and track segments are passed like entities but under their own class number, so the class
// matters as much as the index. Tests that need a physics vehicle mostly hang zeroed storage on
// the vehicle, and the observers that record notifications are removed again before the test ends.
constexpr uint32_t SET_SPEED = 0x8283, GET_SPEED = 0x8286, START_PATH = 0x827f, SET_VELOCITY = 0x83b5,
                   TIMED_MOVE = 0x828d, TELEPORT_TO_NODE = 0x827d;

class VehicleMethodTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    G_InitEntities();
    // Objects of other script classes, such as path nodes, are passed as arguments too, so each
    // class needs its array before the first call.
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    VEH_Init();
    GScr_RegisterBuiltinMethods();
    // Restarts the numbering, so that the first node a test spawns is number 0, as the calls below
    // assume.
    VehicleNode_ResetCount();
    def_ = VehicleDef{};
    def_.type = 0;
    veh_module.defs[1] = &def_;
    ent_ = G_Spawn();
    ent_->eType = ET_VEHICLE;
    ent_->classname = scr_const.script_vehicle;
    // The name was stored by plain assignment, so the entity's reference is counted by hand;
    // otherwise a later release would give back a reference that was never taken.
    ScrString_AddRef(ent_->classname);
    veh_ = VEH_GetVehicle(0);
    std::memset(static_cast<void*>(veh_), 0, sizeof(*veh_));
    veh_->ent = ent_;
    veh_->defIndex = 1;
    // Node 0 exists in these tests, so the 0 left by the memset would name a real node.
    veh_->stopNode = -1;
    VehPathPos_Reset(VEH_GetPathPos(veh_));
    ent_->vehicle = veh_;
  }
  void TearDown() override {
    // May still hold the address of a test's byte buffer, so it is dropped before VEH_Shutdown.
    veh_->physVehicle = nullptr;
    veh_module.defs[1] = nullptr;
    VehicleNode_FreeAll();
    Scr_ClearBuiltins();
    VEH_Shutdown();
    // Frees the script objects of class 0 for the low entity numbers; the dead entities and then
    // the class arrays go after them, while the arrays still exist.
    for (uint32_t n = 0; n < 64; ++n) Scr_FreeEntityNum(n, 0);
    Scr_FreeDeadEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    G_InitEntities();
    ScrVmTest::TearDown();
  }
  // Class 0 is the game entity class. The self test below passes class 3 with the same number to
  // show that the number alone is not enough.
  BuiltinResult call(uint32_t id, std::initializer_list<BuiltinArg> args = {}) {
    return BuiltinCallMethod(id, BuiltinArg::Entity(ent_->number, 0), args);
  }
  // Nodes along +x, 100 apart.
  static void nodes(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      SpawnVars vars{};
      // Appends one key and value: the value's text goes into the shared buffer with its end mark,
      // and textUsed moves past it. "info_vehicle_node" has 17 characters and takes 18 bytes.
      auto add = [&](const std::string& k, const std::string& v) {
        SpawnVar& var = vars.vars[vars.count++];
        var.key = ScrString_InternLowercase(k.c_str(), 0);
        var.value = vars.text + vars.textUsed;
        std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
        vars.textUsed += int32_t(v.size() + 1);
      };
      add("classname", "info_vehicle_node");
      add("targetname", "n" + std::to_string(i));
      // The last node gets no target, which ends the path.
      if (i + 1 < count) add("target", "n" + std::to_string(i + 1));
      add("origin", std::to_string(100 * i) + " 0 0");
      add("speed", "10");
      VehicleNode_SpawnFromVars(&vars);
      G_ClearSpawnVars(&vars);
    }
    // Runs after the loop because each target names a node spawned later: n0 points to n1, which
    // does not exist yet when n0 is read.
    VehicleNode_LinkAll();
  }

  VehicleDef def_;
  GameEntity* ent_ = nullptr;
  Vehicle* veh_ = nullptr;
};

TEST_F(VehicleMethodTest, SelfMustBeAScriptVehicleEntityAndNoSpawner) {
  // 17.6 units per second is 1 mph.
  veh_->speed = 17.6f;
  BuiltinResult r = call(GET_SPEED);
  ASSERT_FALSE(r.scriptError);
  EXPECT_NEAR(r.floatValue, 1.0f, 1e-5f) << "returned in mph";
  ent_->eType = ET_VEHICLE_SPAWNER;
  EXPECT_TRUE(call(GET_SPEED).scriptError) << "a spawner, though its classname fits";
  ent_->eType = ET_VEHICLE;
  // The same entity number under class 3 must not resolve to the vehicle.
  EXPECT_TRUE(BuiltinCallMethod(GET_SPEED, BuiltinArg::Entity(ent_->number, 3)).scriptError) << "not a game entity";
  EXPECT_GT(VehScr_MethodCount(), 0);
}

TEST_F(VehicleMethodTest, SetSpeedStoresItsFallbacksAndCapsAHelicoptersAcceleration) {
  // No acceleration given and none stored: the error leaves 1 mph/s.
  EXPECT_TRUE(call(SET_SPEED, {BuiltinArg::Float(10)}).scriptError);
  EXPECT_FLOAT_EQ(veh_->accel, 17.6f);
  // The call failed, yet the goal speed is stored as well: 10 * 17.6 = 176.
  EXPECT_FLOAT_EQ(veh_->targetSpeed, 176.0f);
  EXPECT_EQ(veh_->speedMode, 1u);
  // The identical call now succeeds, because the acceleration left behind by the failed one counts
  // as stored.
  ASSERT_FALSE(call(SET_SPEED, {BuiltinArg::Float(10)}).scriptError);
  EXPECT_FLOAT_EQ(veh_->decel, 8.8f) << "half the acceleration";
  // Given values replace the stored ones: 2 * 17.6 = 35.2 and 3 * 17.6 = 52.8.
  ASSERT_FALSE(call(SET_SPEED, {BuiltinArg::Float(10), BuiltinArg::Float(2), BuiltinArg::Float(3)}).scriptError);
  EXPECT_FLOAT_EQ(veh_->accel, 35.2f);
  EXPECT_FLOAT_EQ(veh_->decel, 52.8f);
  EXPECT_TRUE(call(SET_SPEED, {BuiltinArg::Float(-1)}).scriptError);
  // A helicopter speeding up from 10 to 20 mph at 50 mph/s.
  def_.type = 5;
  veh_->speed = 176.0f;
  // 50 mph/s would be 880, but the goal of 20 mph is 352, so 352 is kept.
  ASSERT_FALSE(call(SET_SPEED, {BuiltinArg::Float(20), BuiltinArg::Float(50)}).scriptError);
  EXPECT_FLOAT_EQ(veh_->accel, 352.0f) << "capped at the goal speed";
}

TEST_F(VehicleMethodTest, StartPathFollowsWithPhysicsAndDrivesConstrainedOtherwise) {
  nodes(3);
  alignas(16) static uint8_t physics[sizeof(PhysVehicle)];
  struct Case {
    bool physics;
    uint32_t pathType;
    uint32_t mode;
    float throttle;
  };
  // Path follow needs both a physics vehicle and path type 0. Path type 1 is the constrained one,
  // and without physics the vehicle drives the path whatever the type.
  const Case cases[] = {{true, 0, VEH_MODE_PATH_FOLLOW, 1.0f}, {true, 1, VEH_MODE_PATH_DRIVE, 0.0f},
                        {false, 0, VEH_MODE_PATH_DRIVE, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physics) + " " + std::to_string(c.pathType));
    veh_->physVehicle = c.physics ? reinterpret_cast<PhysVehicle*>(physics) : nullptr;
    veh_->pathType = c.pathType;
    // Cleared in each pass, since the first case leaves the throttle at 1 and the others expect 0.
    veh_->throttle = 0.0f;
    veh_->moveMode = 0;
    veh_->speed = 50.0f;
    const BuiltinResult r = call(START_PATH, {BuiltinArg::Entity(0, VEH_ENTITY_CLASS_NODE)});
    ASSERT_FALSE(r.scriptError);
    EXPECT_EQ(veh_->moveMode, c.mode);
    EXPECT_EQ(veh_->throttle, c.throttle);
    // The path takes over the speed the vehicle already has.
    EXPECT_EQ(veh_->pathSpeed, 50.0f);
    EXPECT_EQ(VEH_GetPathPos(veh_)->node, 0);
  }
  veh_->physVehicle = nullptr;
  // The loop left the vehicle on node 0; without the reset a call with no argument would still
  // have a node to go by.
  VehPathPos_Reset(VEH_GetPathPos(veh_));
  EXPECT_TRUE(call(START_PATH).scriptError) << "no node to start from";
}

TEST_F(VehicleMethodTest, VelocitiesAreCheckedWholeBeforeAnythingIsStored) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float v[3];
    bool physics;
    bool error;
  };
  const Case cases[] = {
      {"finite", {10, 20, 30}, false, false},
      {"infinite", {inf, 0, 0}, false, true},
      {"NaN", {0, nan, 0}, false, true},
      {"on a physics vehicle", {1, 2, 3}, true, true},
  };
  alignas(16) static uint8_t physics[sizeof(PhysVehicle)];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A known value that no case passes in, so that any store is visible.
    veh_->velocity[0] = veh_->velocity[1] = veh_->velocity[2] = 5.0f;
    veh_->physVehicle = c.physics ? reinterpret_cast<PhysVehicle*>(physics) : nullptr;
    const BuiltinResult r = call(SET_VELOCITY, {BuiltinArg::Vector(c.v[0], c.v[1], c.v[2])});
    EXPECT_EQ(r.scriptError, c.error);
    if (c.error) {
      // In the NaN case the x part is a valid 0, so an x still at 5 shows that the whole vector is
      // tested before the first part is written.
      EXPECT_EQ(veh_->velocity[0], 5.0f) << "nothing stored";
      EXPECT_EQ(veh_->velocity[1], 5.0f);
    } else {
      EXPECT_EQ(veh_->velocity[2], 30.0f);
      // The angles are zero, so local and world axes agree and the x part of 10 appears unchanged.
      EXPECT_NEAR(veh_->localVelocity[0], 10.0f, 1e-4f) << "facing +x";
    }
  }
}

TEST_F(VehicleMethodTest, TimedMovesAndTheTeleportOntoANodeInReverse) {
  struct Case {
    float speed, endMph, seconds;
  };
  // Distance over mean speed: from 20 down to 0 the mean is 10, and 100 units take 10 seconds.
  // From 0 to 0 there is no mean speed to divide by, and the length becomes 0.05 seconds.
  for (const Case& c : {Case{20, 0, 10.0f}, Case{0, 0, 0.05f}}) {
    veh_->speed = c.speed;
    const BuiltinResult r = call(TIMED_MOVE, {BuiltinArg::Vector(100, 0, 0), BuiltinArg::Vector(0, 0, 0),
                                              BuiltinArg::Float(c.endMph), BuiltinArg::Float(0)});
    ASSERT_FALSE(r.scriptError);
    EXPECT_NEAR(veh_->timedMoveTotal, c.seconds, 1e-4f) << c.speed;
  }
  nodes(2);
  // 1 is reverse. Node 0 points along +x to node 1, so the vehicle must end up facing 180 degrees;
  // the check takes the absolute value because -180 is the same heading.
  veh_->transmission = 1;
  ASSERT_FALSE(call(TELEPORT_TO_NODE, {BuiltinArg::Entity(0, VEH_ENTITY_CLASS_NODE)}).scriptError);
  EXPECT_NEAR(std::fabs(veh_->angles[1]), 180.0f, 1e-3f) << "faces back along the node's direction";
  EXPECT_EQ(veh_->origin[0], 0.0f);
  EXPECT_EQ(ent_->currentOrigin[0], 0.0f);
}

// Where the vehicle would stand on a node: the node's place and heading
// (turned about in reverse), the vehicle itself left where it was; an
// argument that is no vehicle node is an error.
TEST_F(VehicleMethodTest, TheNodePlacementAsksWithoutMovingTheVehicle) {
  nodes(3);
  constexpr uint32_t NODE_PLACEMENT = 0x827e;
  // This origin and the yaw below match no node, so any write to the vehicle would show.
  veh_->origin[0] = 55.0f;
  veh_->angles[1] = 10.0f;
  for (uint8_t reverse : {0, 1}) {
    SCOPED_TRACE(reverse);
    veh_->transmission = reverse;
    const BuiltinResult r = call(NODE_PLACEMENT, {BuiltinArg::Entity(1, VEH_ENTITY_CLASS_NODE)});
    ASSERT_FALSE(r.scriptError);
    ASSERT_EQ(r.elements.size(), 2u) << "[origin, angles]";
    EXPECT_FLOAT_EQ(r.elements[0].vector[0], 100.0f);
    // The remainder folds whole turns away, so 180 and -180 both count as the reversed heading.
    EXPECT_NEAR(std::remainder(r.elements[1].vector[1] - (reverse ? 180.0f : 0.0f), 360.0f), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(veh_->origin[0], 55.0f) << "not moved";
    EXPECT_FLOAT_EQ(veh_->angles[1], 10.0f);
  }
  // A game entity under class 0 is refused, even though its number could also be that of a node.
  EXPECT_TRUE(call(NODE_PLACEMENT, {BuiltinArg::Entity(ent_->number, 0)}).scriptError) << "not a node";
}

// A killing hit while the game's scripts run: "death" carries the weapon
// (undefined when the killer had none), the means of death and the
// attacker, and health stops at -999.
TEST_F(VehicleMethodTest, DeathCarriesAnUndefinedWeaponWhenTheKillerHadNone) {
  Scr_InitSystem();
  struct Seen {
    std::string name;
    uint32_t args;
    ScrValueType weapon;
    std::string mod;
  };
  // Static, so that the observer lambda can use it without a capture; it therefore keeps its
  // entries between runs and is cleared first.
  static std::vector<Seen> seen;
  seen.clear();
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t args) {
    Seen s{ScrString_GetText(name), args, VAR_UNDEFINED, ""};
    // The count is tested before the stack is read, since the two slots below the top belong to
    // this notification only when it has three arguments.
    if (s.name == "death" && args == 3) {
      // Pushed weapon, means of death, attacker: the attacker on top.
      const ScrValue* top = &Scr_GetTopValue();
      s.weapon = top[-2].type;
      if (top[-1].type == VAR_STRING) s.mod = ScrString_GetText(static_cast<ScrString>(top[-1].u.stringValue));
    }
    seen.push_back(s);
  });
  ent_->health = 10;
  // 10 - 5000 would be -4990; the health is held at -999.
  EXPECT_TRUE(VEH_Damage(ent_, nullptr, nullptr, nullptr, nullptr, 5000, 0, VEH_MOD_CRUSH, 0, 0));
  EXPECT_EQ(ent_->health, -999);
  // The killing hit sends two notifications, "damage" first and then "death".
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "damage");
  EXPECT_EQ(seen[0].args, 6u);
  EXPECT_EQ(seen[1].name, "death");
  EXPECT_EQ(seen[1].args, 3u);
  EXPECT_EQ(seen[1].weapon, VAR_UNDEFINED);
  EXPECT_EQ(seen[1].mod, "MOD_CRUSH");
  // Removed before the game variables are freed, so that later notifications do not reach this
  // test's lambda.
  G_SetNotifyObserver(nullptr);
  Scr_FreeGameVariables();
}

// The jolt test of a physics vehicle's acceleration history: a sudden
// change of at least the threshold sends "veh_jolt" with the change in mph
// per second squared, once for that update.
TEST_F(VehicleMethodTest, ASuddenAccelerationChangeSendsOneJolt) {
  // The game's scripts run.
  Scr_InitSystem();
  static std::vector<std::string> seen;
  seen.clear();
  G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t args) {
    seen.push_back(std::string(ScrString_GetText(name)) + "/" + std::to_string(args));
  });
  const float threshold = 30.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(&def_) + PHYSVEH_DEF_JOLT, &threshold, sizeof(threshold));
  alignas(16) static PhysVehicle pv;
  std::memset(static_cast<void*>(&pv), 0, sizeof(pv));
  // The physics vehicle reads its limits through this pointer, so the threshold written into def_
  // above is the one tested.
  pv.block = &def_.phys;
  // The entity number tells the update which entity to notify.
  pv.entnum = static_cast<int16_t>(ent_->number);
  struct Case {
    float before, now;  // vertical acceleration
    bool jolt;
  };
  // With rate 20 the change counts twenty-fold; the vertical change is
  // held against the threshold's square (900): a jump of 60 gives 1200.
  for (const Case& c : {Case{0, 10, false}, Case{0, 60, true}, Case{60, 10, false}}) {
    // Emptied for each case, so the size afterwards counts the notifications of one update.
    seen.clear();
    pv.prevAcceleration[2] = c.before;
    pv.acceleration[2] = c.now;
    // From 0 to 10 the change is 10 * 20 = 200, below 900. From 60 to 10 it is -50 * 20 = -1000,
    // larger than 900 in size, yet no jolt is expected: the vertical change keeps its sign, and a
    // drop does not count.
    PhysVeh_UpdateJolt(&pv, 20.0f);
    EXPECT_EQ(seen.size(), c.jolt ? 1u : 0u) << c.before << " to " << c.now;
    if (c.jolt && !seen.empty()) {
      EXPECT_EQ(seen[0], "veh_jolt/1");
    }
  }
  G_SetNotifyObserver(nullptr);
  Scr_FreeGameVariables();
}

}  // namespace

namespace {

using HeliMethodTest = VehicleMethodTest;
constexpr uint32_t HELI_GOAL = 0x825b, HELI_GOAL_OPTIONS = 0x8260, HELI_YAW_SPEED = 0x8292, HELI_MAX_RATES = 0x84b1;

TEST_F(HeliMethodTest, TheGoalMethodsNeedAHelicopterWithSpeedsAndSetTheGoalDrive) {
  EXPECT_TRUE(call(HELI_GOAL, {BuiltinArg::Vector(100, 0, 0)}).scriptError) << "type 0 is no helicopter";
  def_.type = VEH_TYPE_HELICOPTER;
  // The type fits now, but the vehicle has neither goal speed nor acceleration, and the refusal
  // must leave the move mode alone.
  EXPECT_TRUE(call(HELI_GOAL, {BuiltinArg::Vector(100, 0, 0)}).scriptError) << "no speed settings yet";
  EXPECT_EQ(veh_->moveMode, VEH_MODE_NONE);
  // Fills the stored speed settings that the short goal method relies on.
  ASSERT_FALSE(call(SET_SPEED, {BuiltinArg::Float(50), BuiltinArg::Float(10)}).scriptError);
  // The second argument is the stop flag, found again in stopAtGoal.
  ASSERT_FALSE(call(HELI_GOAL, {BuiltinArg::Vector(100, 0, 0), BuiltinArg::Int(1)}).scriptError);
  EXPECT_EQ(veh_->moveMode, VEH_MODE_GOAL);
  EXPECT_EQ(veh_->speedMode, 1u);
  EXPECT_EQ(veh_->heliControl.mode, 1u);
  EXPECT_EQ(veh_->heliControl.stopAtGoal, 1u);
  EXPECT_EQ(veh_->heliControl.goal[0], 100.0f);

  // The long form: speed 80 mph without acceleration (20 mph/s), the yaw
  // as a goal yaw, the third stop flag, strict turns; the speeds go back
  // into the vehicle's settings.
  const BuiltinArg no = BuiltinArg::Undefined(), off = BuiltinArg::Int(0), on = BuiltinArg::Int(1);
  // After the goal come speed, acceleration and deceleration; the seventh argument is the goal
  // yaw, the ninth to thirteenth are stop flags joined by an or, and the fourteenth is strict
  // turns.
  const BuiltinResult r = call(HELI_GOAL_OPTIONS, {BuiltinArg::Vector(0, 500, 0), BuiltinArg::Float(80), no, no, on,
                                                   no, BuiltinArg::Float(45), no, off, off, on, off, off, on});
  ASSERT_FALSE(r.scriptError);
  EXPECT_FLOAT_EQ(veh_->targetSpeed, 80 * 17.6f);
  // The 10 mph/s stored by the earlier SET_SPEED is not used when the acceleration is left out; 20
  // replaces it, and the deceleration becomes half of that.
  EXPECT_FLOAT_EQ(veh_->accel, 20 * 17.6f);
  EXPECT_FLOAT_EQ(veh_->decel, 10 * 17.6f);
  EXPECT_EQ(veh_->heliControl.hasGoalYaw, 1u);
  EXPECT_EQ(veh_->heliControl.goalYaw, 45.0f);
  EXPECT_EQ(veh_->heliControl.stopAtGoal, 1u);
  EXPECT_EQ(veh_->heliControl.strictTurns, 1u);
  EXPECT_EQ(veh_->heliControl.goal[1], 500.0f);
}

TEST_F(HeliMethodTest, YawSpeedAndRateLimitsRefuseOutOfRangeValues) {
  def_.type = VEH_TYPE_HELICOPTER;
  struct Case {
    float speed, accel, decel, overshoot;
    bool error;
  } cases[] = {{90, 25, 15, 0.1f, false}, {-1, 25, 15, 0.1f, true}, {90, -1, 15, 0.1f, true},
               {90, 25, 0, 0.1f, true},   {90, 25, 15, 1.5f, true}, {90, 25, 15, -0.5f, true}};
  for (const Case& k : cases) {
    // Put back before each case, so that a refused call is seen to leave 7 while an accepted one
    // writes its speed.
    veh_->heliControl.maxRates[1] = 7.0f;
    const BuiltinResult r = call(HELI_YAW_SPEED, {BuiltinArg::Float(k.speed), BuiltinArg::Float(k.accel),
                                                  BuiltinArg::Float(k.decel), BuiltinArg::Float(k.overshoot)});
    // Each refused case breaks one argument alone: a negative speed or acceleration, a
    // deceleration of 0, or an overshoot above 1 or below 0.
    EXPECT_EQ(r.scriptError, k.error) << k.speed << " " << k.accel << " " << k.decel << " " << k.overshoot;
    EXPECT_EQ(veh_->heliControl.maxRates[1], k.error ? 7.0f : k.speed);
  }
  // One bad value among the three is enough for a refusal; the accepted call after it writes all
  // of them.
  EXPECT_TRUE(call(HELI_MAX_RATES, {BuiltinArg::Float(1), BuiltinArg::Float(-1), BuiltinArg::Float(1)}).scriptError);
  ASSERT_FALSE(call(HELI_MAX_RATES, {BuiltinArg::Float(10), BuiltinArg::Float(20), BuiltinArg::Float(30)}).scriptError);
  EXPECT_EQ(veh_->heliControl.maxRates[0], 10.0f);
  EXPECT_EQ(veh_->heliControl.maxRates[2], 30.0f);
}

}  // namespace

namespace {

// Track drive from a segment: a physics vehicle only, and a segment object
// of class 4 only.
TEST_F(VehicleMethodTest, StartTrackPutsAPhysicsVehicleOnTheSegmentInTrackDrive) {
  constexpr uint32_t START_TRACK = 0x80c7;
  static const char* const names[4] = {"a", "b", "c", "d"};
  VehicleTrack track{};
  VehicleTrackSegment segs[4];
  VehicleTrackSector secs[4];
  VehicleTrackSegmentLink links[8];
  VehTestTrack_Fill(&track, "ring", segs, secs, links, names);
  // Registers four segments, so numbers 0 to 3 are valid and 7 below lies past the end. The table
  // points to this function's local arrays.
  VehTrack_SetLevelTrack(segs, 4);
  EXPECT_TRUE(call(START_TRACK, {BuiltinArg::Entity(2, VEH_ENTITY_CLASS_TRACK_SEGMENT)}).scriptError)
      << "no physics vehicle";
  EXPECT_EQ(veh_->moveMode, VEH_MODE_NONE);
  alignas(8) static uint8_t body[64];
  veh_->physVehicle = reinterpret_cast<PhysVehicle*>(body);
  EXPECT_TRUE(call(START_TRACK, {BuiltinArg::Entity(2, 3)}).scriptError) << "a vehicle node is no segment";
  EXPECT_TRUE(call(START_TRACK, {BuiltinArg::Entity(7, VEH_ENTITY_CLASS_TRACK_SEGMENT)}).scriptError)
      << "past the track's segments";
  // A leftover sector, to show that starting on a segment goes back to sector 0.
  veh_->trackSector = 5;
  ASSERT_FALSE(call(START_TRACK, {BuiltinArg::Entity(2, VEH_ENTITY_CLASS_TRACK_SEGMENT)}).scriptError);
  EXPECT_EQ(veh_->trackSegment, &segs[2]);
  EXPECT_EQ(veh_->trackSector, 0u);
  EXPECT_EQ(veh_->moveMode, VEH_MODE_TRACK);
  // The segments are locals of this test, so the vehicle and the level table let go of them before
  // they leave scope.
  veh_->trackSegment = nullptr;
  VehTrack_SetLevelTrack(nullptr, 0);
}

TEST_F(VehicleMethodTest, AJoltPushesTheBodyAwayFromThePointAndChecksItsOptions) {
  constexpr uint32_t JOLT = 0x8254, SPEED_VALUE = 0x8488;
  const float limit = 10.0f;
  // The tilt limits are two floats, at bytes 64 and 68 of the definition; both are set to 10.
  std::memcpy(reinterpret_cast<uint8_t*>(&def_) + 64, &limit, 4);
  std::memcpy(reinterpret_cast<uint8_t*>(&def_) + 68, &limit, 4);
  // Puts the vehicle 100 ahead of the jolt's point at the origin, so away from the point is
  // straight along +x, with no sideways part.
  ent_->currentOrigin[0] = 100.0f;
  veh_->speed = 50.0f;
  // A point behind: the body is pushed forward, by the pitch limit.
  ASSERT_FALSE(call(JOLT, {BuiltinArg::Vector(0, 0, 0), BuiltinArg::Float(1), BuiltinArg::Float(0.5f),
                           BuiltinArg::Float(2)})
                   .scriptError);
  EXPECT_FLOAT_EQ(veh_->pushDir[0], 10.0f);
  EXPECT_FLOAT_EQ(veh_->pushDir[1], 0.0f);
  EXPECT_FLOAT_EQ(veh_->pushAmount, 1.0f);
  // The third argument is a fraction of the current speed: 50 * 0.5 = 25. The fourth is in mph per
  // second and is stored as 2 * 17.6 = 35.2.
  EXPECT_FLOAT_EQ(veh_->pushSpeed, 25.0f);
  EXPECT_FLOAT_EQ(veh_->pushAccel, 2.0f * 17.6f);
  veh_->pushAmount = 0.0f;
  // The fraction may not exceed 1, and the next call shows that the acceleration may not be
  // negative.
  EXPECT_TRUE(call(JOLT, {BuiltinArg::Vector(0, 0, 0), BuiltinArg::Float(1), BuiltinArg::Float(1.5f)}).scriptError);
  EXPECT_TRUE(call(JOLT, {BuiltinArg::Vector(0, 0, 0), BuiltinArg::Float(1), BuiltinArg::Float(0.5f),
                          BuiltinArg::Float(-1)})
                  .scriptError);
  EXPECT_FLOAT_EQ(veh_->pushAmount, 0.0f) << "a refused jolt starts nothing";
  ASSERT_FALSE(call(SPEED_VALUE, {BuiltinArg::Float(10)}).scriptError);
  // The value lands in the entity's vehicle state, converted from 10 mph.
  EXPECT_FLOAT_EQ(ent_->vehState.speedValue, 176.0f);
}

}  // namespace

namespace {

constexpr uint32_t USE_VEHICLE = 0x820b, LEAVE_VEHICLE = 0x820c;

// A script takes a player out of a vehicle: the drive mode, the vehicle's
// use bit, the rider's script-ride bits and vehicle number; an entity that
// is no vehicle changes nothing.
TEST_F(VehicleMethodTest, LeaveVehicleUndoesTheScriptRideAndANonVehicleIsIgnored) {
  static GameClient client;
  // The client is static and keeps what an earlier run wrote, so it is reset here.
  client = GameClient{};
  GameEntity* player = G_Spawn();
  player->client = &client;
  GameEntity* other = G_Spawn();
  const BuiltinArg self = BuiltinArg::Entity(player->number, 0);

  // The bits of a script ride, set by hand. They must survive both calls on an entity that is no
  // vehicle and be gone after the real leave.
  client.ps.otherFlags = 0x100000 | 0x8000000;
  EXPECT_FALSE(BuiltinCallMethod(USE_VEHICLE, self, {BuiltinArg::Entity(other->number, 0), BuiltinArg::Int(1)})
                   .scriptError);
  EXPECT_FALSE(BuiltinCallMethod(LEAVE_VEHICLE, self, {BuiltinArg::Entity(other->number, 0)}).scriptError);
  EXPECT_EQ(client.ps.otherFlags, 0x100000u | 0x8000000u) << "no vehicle: nothing happens";
  // This entity has no client, so as self it is an error, whereas a wrong vehicle argument is
  // passed over quietly.
  EXPECT_TRUE(BuiltinCallMethod(LEAVE_VEHICLE, BuiltinArg::Entity(other->number, 0),
                                {BuiltinArg::Entity(ent_->number, 0)})
                  .scriptError)
      << "a player's method";

  // Makes the player the occupant, so that the empty occupant checked below is the work of the
  // leave call.
  VEH_LinkPlayerUnattached(ent_, player);
  veh_->moveMode = VEH_MODE_PLAYER;
  client.vehicleEntNum = ent_->number;
  // Cleared so that the 0x10000 bit tested afterwards must have been set by the leave call.
  ent_->eFlags = 0;
  ASSERT_FALSE(BuiltinCallMethod(LEAVE_VEHICLE, self, {BuiltinArg::Entity(ent_->number, 0)}).scriptError);
  EXPECT_EQ(veh_->moveMode, VEH_MODE_NONE);
  EXPECT_EQ(VEH_GetOccupant(ent_), nullptr);
  EXPECT_NE(ent_->eFlags & 0x10000u, 0u) << "usable again";
  EXPECT_EQ(client.ps.otherFlags, 0u);
  EXPECT_EQ(client.vehicleEntNum, ENTITYNUM_NONE);
  // The entity lets go of the client before tear-down resets the entities.
  player->client = nullptr;
}

}  // namespace
