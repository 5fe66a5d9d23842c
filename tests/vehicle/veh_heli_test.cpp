// Helicopters: the speed and yaw setters, the flight to a goal (arrival,
// passing through, strict turns, near-goal notifies, the hover box), the
// angle controllers and the lean, the avoidance of sentients, and the
// pieces of the player flight (altitude controls, speed clamps, altitude
// limits, jitter).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_player_state.h"
#include "game/ai/sentient.h"
#include "support/bgame/usercmd_builder.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_heli.h"
#include "vehicle/veh_path_drive.h"
#include "veh_test_env.h"

namespace {

// The name is held as a std::string of its own, so a note can be compared by text long after the
// notify was sent.
struct Note {
  std::string name;
  int32_t frame;
};
// A function-local static, because the observer lambda in SetUp captures nothing and can't reach
// the fixture. It outlives a single test, so SetUp has to clear it.
std::vector<Note>& notes() {
  static std::vector<Note> n;
  return n;
}
// Returned by reference so that a test can use it directly as its loop counter. The observer then
// stamps each notify with the frame being flown, which is what count(name, frame) relies on.
int32_t& frameNo() {
  static int32_t f;
  return f;
}

class HeliTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    VEH_RegisterDvars();
    Sentient_InitGame();
    notes().clear();
    frameNo() = 0;
    // The frame is read at the moment of the notify, so a loop must advance frameNo() only after
    // the flight call whose notifies it wants to check.
    G_SetNotifyObserver([](const GameEntity*, ScrString name, uint32_t) {
      notes().push_back({ScrString_GetText(name), frameNo()});
    });
    ent = spawn("heli", "box");
    veh = ent->vehicle;
    c = &veh->heliControl;
    c->entity = ent;
    // The lean is measured against this acceleration: the expected pitches of the straight flight
    // test only hold for a reference of 200.
    c->tiltAccelRef = 200.0f;
  }
  void TearDown() override {
    // Taken off before anything is cleared, so that a notify sent during the teardown doesn't
    // reach notes().
    G_SetNotifyObserver(nullptr);
    Sentient_ClearAll();
    VehicleTest::TearDown();
  }
  // A negative frame, the default, counts over the whole test. Otherwise only the notes stamped
  // with that frame count.
  int32_t count(const char* name, int32_t frame = -1) const {
    int32_t n = 0;
    // The conditional binds last: the name and frame tests together choose between 1 and 0, and
    // that is what gets added.
    for (const Note& x : notes()) n += x.name == name && (frame < 0 || x.frame == frame) ? 1 : 0;
    return n;
  }
  // Measured in three dimensions from the control's own origin, the one VEH_HeliFlyTo and
  // VEH_HeliHover move, and not from the entity's. It has no sign, so it grows again once a goal
  // is passed.
  float distTo(const float* p) const {
    const float d[3] = {p[0] - c->origin[0], p[1] - c->origin[1], p[2] - c->origin[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }

  GameEntity* ent = nullptr;
  Vehicle* veh = nullptr;
  HelicopterControl* c = nullptr;
};

// ---- setters --------------------------------------------------------------------------------

TEST_F(HeliTest, SpeedSetterConvertsMphAndLimitsTheAccelerationToTheSpeedOnlyWhenSpeedingUp) {
  // Inputs are in mph and mph per second, results in units per second, at 17.6 units to the mph.
  // Row one: 200 mph/s would be 3520, but the goal speed of 1760 caps it, and the deceleration is
  // half of the capped value, 880. In row three the current 2000 is above 1760, so 3520 stays and
  // its half is 1760.
  struct Case {
    float current, speed, accel;
    float goalSpeed, goalAccel, goalDecel;
  } cases[] = {
      {0, 100, 200, 1760, 1760, 880},    // faster than the speed: capped
      {0, 100, 50, 1760, 880, 440},
      {2000, 100, 200, 1760, 3520, 1760},  // slowing down: no cap
      {0, -5, 0, 0, 17.6f, 8.8f},          // nothing below 0; a missing accel is 1 mph/s
  };
  for (const Case& k : cases) {
    // The current speed is in units per second and has to be set before the call, since the setter
    // compares it with the new goal speed to decide on the cap.
    c->speed = k.current;
    VEH_HeliSetSpeed(c, k.speed, k.accel);
    EXPECT_FLOAT_EQ(c->goalSpeed, k.goalSpeed) << k.speed << " at " << k.current;
    EXPECT_FLOAT_EQ(c->goalAccel, k.goalAccel) << k.speed << " at " << k.current;
    EXPECT_FLOAT_EQ(c->goalDecel, k.goalDecel) << k.speed << " at " << k.current;
  }
  VEH_HeliSetSpeedDecel(c, 10, 10, 0);
  EXPECT_FLOAT_EQ(c->goalDecel, 17.6f) << "a deceleration of 0 falls back to 1 mph/s";
}

TEST_F(HeliTest, YawSpeedsByNameWithUnknownNamesActingAsFast) {
  struct Case {
    const char* name;
    float speed, accel, decel;
  } cases[] = {{"instant", 290, 245, 222.5f}, {"faster", 180, 90, 22.5f}, {"fast", 90, 45, 22.5f},
               {"slow", 15, 5, 15},          {"medium", 90, 45, 22.5f},   {"", 90, 45, 22.5f}};
  for (const Case& k : cases) {
    // Set to a value other than 0 before each name, so the check below shows that picking a speed
    // by name also resets the overshoot.
    c->yawOvershoot = 0.5f;
    VEH_HeliSetYawSpeedByName(c, k.name);
    EXPECT_EQ(c->maxRates[1], k.speed) << k.name;
    EXPECT_EQ(c->yawAccel, k.accel) << k.name;
    EXPECT_EQ(c->yawDecel, k.decel) << k.name;
    EXPECT_EQ(c->yawOvershoot, 0.0f) << k.name;
  }
  // The overshoot is a fraction held to 0..1: 3 becomes 1 and -1 becomes 0.
  VEH_HeliSetYawSpeed(c, 10, 10, 10, 3.0f);
  EXPECT_EQ(c->yawOvershoot, 1.0f);
  VEH_HeliSetYawSpeed(c, 10, 10, 10, -1.0f);
  EXPECT_EQ(c->yawOvershoot, 0.0f);
}

TEST_F(HeliTest, GoalOptionsDefaultTheAccelerationFromTheSpeedAndPickTheYawKind) {
  // Without a given acceleration the expected value is a quarter of the speed, held to 15..25
  // mph/s: 80 gives 20, 40 would give 10 and is raised to 15, 200 would give 50 and is cut to 25.
  // The rows for 60 and 100 sit exactly on the two bounds.
  struct Case {
    float speed;
    float accelMph;
  } accels[] = {{80, 20}, {40, 15}, {200, 25}, {100, 25}, {60, 15}};
  for (const Case& k : accels) {
    HeliGoalOptions o{};
    o.hasSpeed = true;
    o.speed = k.speed;
    // The pass before leaves its state in the control. From a standstill each row counts as
    // speeding up, and the accelerations stay below the speeds, so the setter's cap doesn't change
    // them.
    c->speed = 0.0f;
    VEH_HeliSetGoalWithOptions(c, o);
    EXPECT_FLOAT_EQ(c->goalAccel, k.accelMph * 17.6f) << k.speed << " mph";
    EXPECT_FLOAT_EQ(c->goalSpeed, k.speed * 17.6f);
    EXPECT_EQ(c->mode, 1u);
  }
  // A true use flag picks the goal yaw, even when the target flag is set as well. A use flag given
  // as false, or the target flag alone, picks the target yaw. With neither given, both end up off.
  struct Yaw {
    bool hasUse, use, other;
    uint32_t goalYaw, targetYaw;
  } yaws[] = {{true, true, false, 1, 0}, {true, false, false, 0, 1}, {false, false, true, 0, 1},
              {false, false, false, 0, 0}, {true, true, true, 1, 0}};
  for (const Yaw& k : yaws) {
    // Both kinds are switched on first, so a 0 in the table means that the options call cleared
    // that kind and not merely that it was never set.
    VEH_HeliSetGoalYaw(c, 5);
    VEH_HeliSetTargetYaw(c, 6);
    HeliGoalOptions o{};
    o.hasUseAsGoalYaw = k.hasUse;
    o.useAsGoalYaw = k.use;
    o.hasTargetYawFlag = k.other;
    o.yaw = 45;
    o.stopFlags[3] = true;
    VEH_HeliSetGoalWithOptions(c, o);
    EXPECT_EQ(c->hasGoalYaw, k.goalYaw) << k.hasUse << k.use << k.other;
    EXPECT_EQ(c->hasTargetYaw, k.targetYaw) << k.hasUse << k.use << k.other;
    EXPECT_EQ(c->stopAtGoal, 1u) << "any of the five flags";
  }
}

// ---- flight ----------------------------------------------------------------------------------

TEST_F(HeliTest, StopAtGoalArrivesSlowWithinTheHoverRadiusThenWandersInsideTheBox) {
  const float goal[3] = {1000, 0, 0};
  c->speed = 0.0f;
  VEH_HeliSetSpeed(c, 20, 10);
  VEH_HeliSetGoal(c, goal, true);
  ASSERT_EQ(c->hoverRadius, 30.0f);
  int32_t arrived = -1;
  // Ends with the frame that sends the goal. The limit of 2000 frames, 100 seconds at 0.05 s each,
  // only keeps a flight that never arrives from looping forever.
  for (frameNo() = 0; frameNo() < 2000 && arrived < 0; ++frameNo()) {
    // Distance and speed are taken before the step, because the arrival is judged on the state the
    // frame starts with. The limit of 35.2 below is 2 mph in units per second.
    const float dist = distTo(goal);
    const float speed = c->speed;
    VEH_HeliFlyTo(c, c->goal);
    if (count("goal") > 0) {
      arrived = frameNo();
      EXPECT_LE(dist, 30.0f);
      EXPECT_LT(speed, 35.2f);
    }
  }
  ASSERT_GE(arrived, 0) << "the helicopter arrived";
  EXPECT_EQ(count("goal"), 1);
  EXPECT_EQ(c->mode, 2u) << "hovering";
  // The wander points, and the helicopter that came in at up to 2 mph,
  // stay inside the box of the hover radius about the goal.
  const float r = c->hoverRadius;
  // The extremes start inverted, so the first hover frame sets both ends.
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (int32_t i = 0; i < 2000; ++i) {
    VEH_HeliHover(c);
    for (int k = 0; k < 3; ++k) {
      ASSERT_LE(std::fabs(c->hoverOffset[k]), r) << "frame " << i;
      ASSERT_LE(std::fabs(c->origin[k] - goal[k]), r) << "frame " << i << " axis " << k;
      lo[k] = std::min(lo[k], c->origin[k]);
      hi[k] = std::max(hi[k], c->origin[k]);
    }
  }
  EXPECT_EQ(count("goal"), 1) << "hovering sends no more goals";
  // A helicopter that simply stood still would pass the box checks above, so the spread of its
  // positions on both horizontal axes is checked too.
  EXPECT_GT(hi[0] - lo[0], 5.0f) << "it wanders";
  EXPECT_GT(hi[1] - lo[1], 5.0f) << "it wanders";
}

TEST_F(HeliTest, EachNewWanderOffsetIsWithinTheRadiusLessHalfTheLastOneKeptInsideTheBox) {
  // A new offset is a draw within the radius minus half of the last offset, cut at the box. From
  // 40 with a radius of 30, x falls in -50..10 before the cut and in -30..10 after it. With a
  // radius of 5 it falls in -25..-15, so the first x is certain to be cut to -5.
  for (float radius : {30.0f, 5.0f}) {
    c->hoverRadius = radius;
    c->hoverOffset[0] = 40.0f;
    c->hoverOffset[1] = -10.0f;
    c->hoverOffset[2] = 0.0f;
    int32_t cut = 0;
    for (int32_t i = 0; i < 200; ++i) {
      const float before[3] = {c->hoverOffset[0], c->hoverOffset[1], c->hoverOffset[2]};
      VEH_HeliNewHoverOffset(c);
      for (int k = 0; k < 3; ++k) {
        const float o = c->hoverOffset[k];
        ASSERT_LE(std::fabs(o), radius) << "inside the box";
        // An offset exactly at the side was probably cut there, and the draw behind it can't be
        // recovered, so it is only counted. Any other offset plus half of the previous one gives
        // back the draw.
        if (std::fabs(o) == radius) {
          ++cut;
          continue;
        }
        const float drawn = o + before[k] * 0.5f;
        EXPECT_GE(drawn, -radius - 1e-3f);
        EXPECT_LE(drawn, radius + 1e-3f);
      }
    }
    EXPECT_GT(cut, 0) << "draws past the box are held at its side";
  }
  // With no radius there is no room to wander: the offset must be exactly zero, whatever the last
  // one was.
  c->hoverRadius = 0.0f;
  VEH_HeliNewHoverOffset(c);
  EXPECT_EQ(c->hoverOffset[0], 0.0f);
  EXPECT_EQ(c->hoverOffset[1], 0.0f);
  EXPECT_EQ(c->hoverOffset[2], 0.0f);
}

TEST_F(HeliTest, WithoutStopAtGoalTheGoalIsSentEveryFrameItWillBePassedWithinTheFrame) {
  const float goal[3] = {500, 0, 0};
  VEH_HeliSetGoal(c, goal, false);
  // Written directly and so in units per second, not mph. Speed and goal speed are equal, so the
  // helicopter covers about 50 units a frame from the start.
  c->goalSpeed = 1000.0f;
  c->goalAccel = 200.0f;
  c->goalDecel = 100.0f;
  c->speed = 1000.0f;
  c->velocity[0] = 1000.0f;
  int32_t expected = 0;
  for (frameNo() = 0; frameNo() < 40; ++frameNo()) {
    const float dist = distTo(goal);
    // The expected frames are worked out from the state before the step. At 1000 units per second
    // the goal counts as passed within 50 units, and since the distance has no direction, a frame
    // just beyond the goal can count as well.
    const bool within = c->speed * 0.05f >= dist;
    expected += within ? 1 : 0;
    VEH_HeliFlyTo(c, c->goal);
    EXPECT_EQ(count("goal", frameNo()), within ? 1 : 0) << "frame " << frameNo() << " at " << dist;
    // Without a stop the helicopter must stay in flight mode, even in the frames that send the
    // goal.
    EXPECT_EQ(c->mode, 1u);
  }
  EXPECT_GE(expected, 1);
  EXPECT_GT(c->origin[0], 500.0f) << "it flew through";
}

TEST_F(HeliTest, NearGoalIsSentEveryFrameInsideItsDistance) {
  const float goal[3] = {1500, 0, 0};
  c->speed = 0.0f;
  VEH_HeliSetSpeed(c, 40, 20);
  VEH_HeliSetGoal(c, goal, true);
  c->nearGoalDist = 500.0f;
  int32_t inside = 0;
  // Stops once the mode leaves 1, so each counted frame is one of flight toward the goal. The
  // distance is again taken before the step.
  for (frameNo() = 0; frameNo() < 600 && c->mode == 1; ++frameNo()) {
    const bool near = distTo(goal) < 500.0f;
    inside += near ? 1 : 0;
    VEH_HeliFlyTo(c, c->goal);
    EXPECT_EQ(count("near_goal", frameNo()), near ? 1 : 0) << frameNo();
  }
  EXPECT_GT(inside, 10);
  // The total must match as well, which rules out a near_goal stamped with a frame the loop did
  // not check.
  EXPECT_EQ(count("near_goal"), inside);
  const int32_t before = count("near_goal");
  for (int32_t i = 0; i < 20; ++i) VEH_HeliHover(c);
  EXPECT_EQ(count("near_goal"), before) << "not while hovering";
}

TEST_F(HeliTest, StrictTurnsTurnInPlaceThenClimbThenFly) {
  // Behind and above a helicopter that faces along +x, so it needs a half turn, a climb and a
  // flight, each long enough to be seen on its own.
  const float goal[3] = {-1000, 0, 400};
  c->speed = 0.0f;
  VEH_HeliSetSpeed(c, 30, 15);
  VEH_HeliSetGoal(c, goal, false);
  c->strictTurns = 1;
  // The order of the values matters: phases are compared as numbers below to show that the flight
  // never falls back to an earlier one.
  enum Phase { TURN, CLIMB, FLY };
  Phase phase = TURN;
  bool seen[3] = {};
  for (int32_t i = 0; i < 1500 && distTo(goal) > 60.0f; ++i) {
    const float before[3] = {c->origin[0], c->origin[1], c->origin[2]};
    const float yaw = c->angles[1] * 3.14159265f / 180.0f;
    float g[2] = {goal[0] - before[0], goal[1] - before[1]};
    const float gl = std::sqrt(g[0] * g[0] + g[1] * g[1]);
    // The cosine of the angle between the heading and the horizontal way to the goal: 1 when
    // facing it, -1 at the start. The bound of 0.99 used below is about 8 degrees.
    const float facing = (std::cos(yaw) * g[0] + std::sin(yaw) * g[1]) / gl;
    const float dz = std::fabs(goal[2] - before[2]);
    VEH_HeliFlyTo(c, c->goal);
    const bool moved = c->origin[0] != before[0] || c->origin[1] != before[1];
    const bool climbed = c->origin[2] != before[2];
    // Any horizontal movement counts as flying, even if the height changes in the same frame. A
    // change of height alone is climbing, and no movement at all is turning.
    Phase now = moved ? FLY : (climbed ? CLIMB : TURN);
    if (facing < 0.99f) {
      // Heading comes before height: while the facing is off, neither kind of movement is allowed.
      // Once it is right, the next branch still forbids horizontal movement until the height is
      // within 30 units of the goal's.
      EXPECT_FALSE(moved || climbed) << "frame " << i << ": no translation before facing the goal";
    } else if (dz > 30.0f) {
      EXPECT_FALSE(moved) << "frame " << i << ": height first";
    }
    EXPECT_GE(now, phase) << "frame " << i;
    phase = std::max(phase, now);
    seen[now] = true;
  }
  EXPECT_TRUE(seen[TURN] && seen[CLIMB] && seen[FLY]);
  EXPECT_LT(distTo(goal), 60.0f);
}

// ---- attitude ---------------------------------------------------------------------------------

TEST_F(HeliTest, AHoveringHelicopterWithoutYawSettingsKeepsItsHeading) {
  // Neither a goal yaw nor a target yaw is set here, so the mode alone decides: hovering returns
  // the current yaw of 37, flying returns the yaw of the way, 90 for +y.
  c->mode = 2;
  c->angles[1] = 37.0f;
  const float way[3] = {0, 1, 0};
  EXPECT_EQ(VEH_HeliYawTarget(c, way), 37.0f);
  c->mode = 1;
  EXPECT_NEAR(VEH_HeliYawTarget(c, way), 90.0f, 1e-4f) << "flying: the way";
}

TEST_F(HeliTest, NinetyDegreeGoalYawAcceleratesBrakesAndSendsGoalYawAtEachCrossing) {
  c->mode = 2;
  VEH_HeliSetGoalYaw(c, 90.0f);
  c->maxRates[1] = 90.0f;
  c->yawAccel = 25.0f;
  c->yawDecel = 15.0f;
  // An overshoot of 0.1 shortens the stopping distance to nine tenths, so braking starts a little
  // late, the yaw swings past 90 and has to come back. The crossings and the damping depend on
  // that.
  c->yawOvershoot = 0.1f;
  const float way[3] = {1, 0, 0};
  bool braked = false, dampedSeen = false;
  int32_t crossings = 0;
  for (frameNo() = 0; frameNo() < 600; ++frameNo()) {
    const float w0 = c->angularVelocity[1];
    const float diff0 = c->angles[1] - 90.0f;
    // Read before the step, since a frame that switches the damping on may still have used the
    // full acceleration.
    const bool damped = c->yawDamped != 0;
    // The stopping distance w * w / (2 * decel), times 0.9 for the overshoot. At 30 degrees per
    // second and a deceleration of 15 that is 27 degrees.
    const float braking = std::fabs(w0) / 15.0f * std::fabs(w0) * 0.5f * 0.9f;
    VEH_HeliYawControl(c, VEH_HeliYawTarget(c, way));
    const float w1 = c->angularVelocity[1];
    const float diff1 = c->angles[1] - 90.0f;
    const float share = damped ? 0.2f : 1.0f;
    // The rate may change by at most 1.25 degrees per second in a frame of 0.05 s, and by a fifth
    // of that, 0.25, while damped. The small margin is for rounding.
    EXPECT_LE(std::fabs(w1 - w0), 25.0f * 0.05f * share + 1e-3f) << frameNo();
    EXPECT_LE(std::fabs(w1), 90.0f);
    // Only the first drop of a positive rate is looked at: this is where braking begins on the
    // first approach.
    if (!braked && w0 > 0.0f && w1 < w0) {
      braked = true;
      EXPECT_GE(braking, std::fabs(diff0)) << "braking starts at the shortened stopping distance";
      EXPECT_NEAR(w0 - w1, 15.0f * 0.05f, 1e-3f) << "at yawDecel";
    }
    // A crossing is a change of side or a landing within 0.001 degrees. A frame that already
    // starts on the target doesn't count, so a settled helicopter is expected to send nothing.
    const bool crossed = std::fabs(diff0) > 0.001f && (diff0 * diff1 < 0.0f || std::fabs(diff1) < 0.001f);
    crossings += crossed ? 1 : 0;
    EXPECT_EQ(count("goal_yaw", frameNo()), crossed ? 1 : 0) << frameNo();
    // The rate changed its sign, so the helicopter has swung past and turned back. From here on it
    // must be damped.
    if (w0 * w1 < 0.0f) {
      EXPECT_EQ(c->yawDamped, 1u) << "a fifth of the acceleration after the swing";
      dampedSeen = true;
    }
  }
  EXPECT_TRUE(braked);
  EXPECT_TRUE(dampedSeen);
  EXPECT_GE(crossings, 1);
  EXPECT_EQ(notes().front().name, "goal_yaw");
  EXPECT_NEAR(c->angles[1], 90.0f, 1e-3f) << "settled";
  VEH_HeliYawControl(c, 10.0f);
  EXPECT_EQ(c->yawDamped, 0u) << "a new target yaw clears the damping";
}

TEST_F(HeliTest, StrictTurnsSnapAnAngleOnceOneStepReachesIt) {
  // At 10 degrees per second a frame covers 0.5 degrees and only 0.1 are left. Strict turns land
  // on 10 and stop. Otherwise the rate brakes by 45 * 0.05 = 2.25 to 7.75, and the angle moves on
  // by 7.75 * 0.05 to 10.2875, past the target.
  struct Case {
    uint32_t strict;
    float angle, rate;
  } cases[] = {{1, 10.0f, 0.0f}, {0, 10.2875f, 7.75f}};
  for (const Case& k : cases) {
    c->strictTurns = k.strict;
    c->angles[0] = 9.9f;
    c->angularVelocity[0] = 10.0f;
    c->maxRates[0] = 45.0f;
    VEH_HeliAngleControl(0, 10.0f, 45.0f, 45.0f, 0.0f, c);
    EXPECT_NEAR(c->angles[0], k.angle, 1e-4f) << k.strict;
    EXPECT_NEAR(c->angularVelocity[0], k.rate, 1e-4f) << k.strict;
  }
}

TEST_F(HeliTest, StraightFlightLeansForwardByTheBiasAndLevelsOutNearAQuietGoal) {
  // The first two pitches follow 25 * (0.1 + 0.9 * share), where the share is the acceleration
  // over the reference of 200. Half gives 0.55, or 13.75 degrees. A quarter of the bias is 25
  // units/s^2, a share of 0.125, and gives 0.2125. The third row has some acceleration but must
  // still end level.
  struct Case {
    float speed;
    float hoverRadius;
    uint32_t stop;
    float dist;
    float accelX;
    float pitch;
  } cases[] = {
      {1056, 30, 0, 1000, 0, 25.0f * 0.55f},      // bias 5: 100 u/s^2 is half the reference
      {528, 30, 0, 1000, 0, 25.0f * 0.2125f},     // a quarter of the bias below tilt speed
      {100, 0, 1, 10, 20, 0.0f},                  // quiet stop: level
  };
  for (const Case& k : cases) {
    c->mode = 1;
    c->speed = k.speed;
    c->hoverRadius = k.hoverRadius;
    c->stopAtGoal = k.stop;
    c->braking = 0;
    c->goalAccel = 200.0f;
    // Starts pitched, so the level row only passes if the helicopter really returns to 0.
    c->angles[0] = 10.0f;
    c->angles[1] = 0.0f;
    c->angles[2] = 0.0f;
    for (float& w : c->angularVelocity) w = 0.0f;
    const float way[3] = {1, 0, 0};
    // Only the attitude is run here, so speed and acceleration are written again each frame to
    // hold the flight steady. The 400 frames, 20 seconds, give the pitch time to settle.
    for (int32_t i = 0; i < 400; ++i) {
      c->velocity[0] = k.speed;
      c->velocity[1] = c->velocity[2] = 0.0f;
      c->accel[0] = k.accelX;
      c->accel[1] = c->accel[2] = 0.0f;
      VEH_HeliUpdateAttitude(c, way, k.dist);
    }
    EXPECT_NEAR(c->angles[0], k.pitch, 1e-2f) << k.speed << " " << k.dist;
    EXPECT_NEAR(c->angles[2], 0.0f, 1e-3f);
  }
}

// ---- avoidance ----------------------------------------------------------------------------------

AvoidanceQuery queryAt(GameEntity* heli, float speed) {
  AvoidanceQuery q{};
  q.entity = heli;
  q.speedLimit = speed + 20.0f;
  q.radius = 50.0f;
  q.preferred[0] = speed;
  q.current[0] = speed;
  q.boxHalfSize[0] = q.boxHalfSize[1] = 360.0f;
  q.boxHalfSize[2] = 120.0f;
  q.horizon = 1.0f;
  return q;
}

// These two take the place of the path test that the avoidance gets as its last argument: true
// accepts a candidate velocity, false rejects it.
bool clearAhead(const AvoidanceQuery*, const float*) { return true; }
bool blockedAhead(const AvoidanceQuery*, const float*) { return false; }

TEST_F(HeliTest, NoSentientInTheBoxLeavesTheVelocity) {
  AvoidanceQuery q = queryAt(ent, 200);
  GameEntity* far = G_Spawn();
  far->currentOrigin[0] = 400.0f;  // beyond the box on x
  Sentient_Init(Sentient_Alloc(SENTIENT_ACTOR), far, TEAM_AXIS);
  GameEntity* neutralTeam = G_Spawn();
  neutralTeam->currentOrigin[0] = 100.0f;
  Sentient_Init(Sentient_Alloc(SENTIENT_ACTOR), neutralTeam, TEAM_DEAD);  // outside the team mask
  AvoidObstacle out[MAX_SENTIENTS];
  EXPECT_EQ(VEH_AvoidGather(&q, out), 0);
  float v[3] = {200, 0, 30};
  // Run with the blocked path test on purpose: with nobody to avoid, the velocity must come back
  // unchanged and not be stopped by a blocked path.
  VEH_AvoidSentients(&q, v, blockedAhead);
  EXPECT_EQ(v[0], 200.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 30.0f);
}

TEST_F(HeliTest, HeadOnTheHelicopterTakesItsShareOfTheCorrection) {
  AvoidanceQuery q = queryAt(ent, 200);
  AvoidObstacle ob{};
  ob.position[0] = 300.0f;
  ob.velocity[0] = -50.0f;
  ob.radius = 20.0f;
  // With a reciprocality of 0 the helicopter makes the whole correction. The closing speed is 250,
  // while 300 units of distance less the radii of 50 and 20 allow 230 over the horizon of 1 s.
  // That leaves 20 too much, or 10 when shared by halves, hence the 190 below.
  const AvoidHalfPlane whole = VEH_AvoidOrcaPlane(&q, &ob);
  ob.reciprocality = 0.5f;
  const AvoidHalfPlane half = VEH_AvoidOrcaPlane(&q, &ob);
  EXPECT_NEAR(whole.n[0], half.n[0], 1e-5f);
  EXPECT_NEAR(whole.n[1], half.n[1], 1e-5f);
  const float here = whole.n[0] * q.current[0] + whole.n[1] * q.current[1];
  EXPECT_GT(whole.o, here) << "the current velocity is on a collision course";
  EXPECT_NEAR(half.o - here, (whole.o - here) * 0.5f, 1e-3f) << "half the correction";
  // Straight at it: the nearest permitted velocity slows down on the way,
  // by half the correction when the other takes the other half.
  float v[3] = {200, 0, 0};
  VEH_AvoidSolve(&q, &ob, 1, v, clearAhead);
  // The chosen velocity lies on the edge of the half-plane, so it gives up no more speed than the
  // constraint asks for.
  EXPECT_NEAR(half.n[0] * v[0] + half.n[1] * v[1], half.o, 1e-3f);
  EXPECT_NEAR(v[0], 190.0f, 1e-3f);
  EXPECT_NEAR(v[1], 0.0f, 1e-3f);
}

TEST_F(HeliTest, AnOverlappingSentientGivesAHalfPlaneStraightAwayThroughZero) {
  AvoidanceQuery q = queryAt(ent, 200);
  AvoidObstacle ob{};
  // The offset (30, 40) is 50 long, less than the radii of 50 and 20 together, so the two overlap.
  // The normal is the offset turned around and divided by its length, (-0.6, -0.8), and an offset
  // of 0 permits any velocity that doesn't close in.
  ob.position[0] = 30.0f;
  ob.position[1] = 40.0f;
  ob.radius = 20.0f;
  const AvoidHalfPlane p = VEH_AvoidOrcaPlane(&q, &ob);
  EXPECT_NEAR(p.n[0], -0.6f, 1e-5f);
  EXPECT_NEAR(p.n[1], -0.8f, 1e-5f);
  EXPECT_EQ(p.o, 0.0f);
}

TEST_F(HeliTest, TwoExcludingHalfPlanesStopOnlyTheHorizontalMotion) {
  AvoidanceQuery q = queryAt(ent, 200);
  AvoidObstacle obs[2] = {};
  // Both stand 40 away, inside the helicopter's own radius of 50. One permits only x <= 0 and the
  // other only x >= 0, which leaves no area between them, so the horizontal velocity falls to
  // zero.
  obs[0].position[0] = 40.0f;
  obs[1].position[0] = -40.0f;
  float v[3] = {200, 0, -75};
  q.preferred[2] = -75.0f;
  VEH_AvoidSolve(&q, obs, 2, v, clearAhead);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], -75.0f) << "the planned vertical speed stays";
}

TEST_F(HeliTest, AHalfPlaneBeyondTheSpeedLimitIsIgnored) {
  AvoidanceQuery q = queryAt(ent, 5);
  q.speedLimit = 10.0f;
  q.current[0] = 1000.0f;  // far outside what it may fly now
  AvoidObstacle ob{};
  ob.position[0] = 300.0f;
  ob.velocity[0] = -100.0f;
  ob.radius = 20.0f;
  const AvoidHalfPlane p = VEH_AvoidOrcaPlane(&q, &ob);
  // Makes sure that the case is the intended one: no velocity within the limit of 10 could get
  // well inside this half-plane, so honouring it would leave nothing to choose from.
  ASSERT_GE(p.o, q.speedLimit);
  float v[3] = {5, 0, 0};
  VEH_AvoidSolve(&q, &ob, 1, v, blockedAhead);
  EXPECT_EQ(v[0], 5.0f) << "the preferred velocity stays inside the square";
}

TEST_F(HeliTest, EveryCandidateBlockedLeavesNoHorizontalVelocity) {
  AvoidanceQuery q = queryAt(ent, 200);
  q.preferred[2] = 12.0f;
  AvoidObstacle ob{};
  ob.position[0] = 300.0f;
  ob.velocity[0] = -100.0f;
  ob.radius = 20.0f;
  float v[3] = {200, 0, 12};
  ob.velocity[0] = -50.0f;
  // The half-plane itself leaves velocities to choose from, as in the head-on case. Here only the
  // path test turns them down, and the vertical 12 must survive that.
  VEH_AvoidSolve(&q, &ob, 1, v, blockedAhead);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 12.0f);
}

TEST_F(HeliTest, AClipBeyondThePolygonLimitLeavesThePolygonAsItWas) {
  // A regular 32-gon; a half-plane cutting one vertex off would need 33.
  float poly[VEH_AVOID_MAX_VERTS][2];
  for (int32_t i = 0; i < VEH_AVOID_MAX_VERTS; ++i) {
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / VEH_AVOID_MAX_VERTS;
    poly[i][0] = 100.0f * std::cos(a);
    poly[i][1] = 100.0f * std::sin(a);
  }
  // Kept for a comparison of the bytes, so that even a vertex rewritten with a slightly different
  // value would show.
  float copy[VEH_AVOID_MAX_VERTS][2];
  std::memcpy(copy, poly, sizeof(poly));
  int32_t count = VEH_AVOID_MAX_VERTS;
  // Keeps the points with -x >= -99.9. Only the vertex at (100, 0) lies outside, its neighbours
  // being at about 98.1. Cutting it replaces one vertex with two.
  const AvoidHalfPlane cut{{-1.0f, 0.0f}, -99.9f};  // x < 99.9
  // The call returns true although the clip was not applied. Only the unchanged count and vertices
  // show that it was left out.
  EXPECT_TRUE(VEH_AvoidClipPolygon(poly, VEH_AVOID_MAX_VERTS, &count, cut));
  EXPECT_EQ(count, VEH_AVOID_MAX_VERTS);
  EXPECT_EQ(std::memcmp(copy, poly, sizeof(poly)), 0);
  // Within the limit the same clip applies.
  count = VEH_AVOID_MAX_VERTS - 1;
  // With the last vertex left off there are 31. The cut takes one away and adds two, which just
  // fits the limit of 32.
  EXPECT_TRUE(VEH_AvoidClipPolygon(poly, VEH_AVOID_MAX_VERTS, &count, cut));
  EXPECT_EQ(count, VEH_AVOID_MAX_VERTS);
}

TEST_F(HeliTest, ACrowdOfEightySentientsAroundTheHelicopterIsAvoidedWithinTheLimits) {
  AvoidanceQuery q = queryAt(ent, 300);
  q.preferred[2] = 5.0f;
  for (int32_t i = 0; i < 80; ++i) {
    GameEntity* e = G_Spawn();
    const float a = 2.0f * 3.14159265f * static_cast<float>(i) / 80.0f;
    // A spiral from 120 to 357 units, so that even the last one stays within the box half size of
    // 360 and all 80 must be gathered.
    const float r = 120.0f + 3.0f * static_cast<float>(i);
    e->currentOrigin[0] = r * std::cos(a);
    e->currentOrigin[1] = r * std::sin(a);
    e->currentOrigin[2] = 10.0f;
    Sentient* s = Sentient_Alloc(SENTIENT_ACTOR);
    ASSERT_NE(s, nullptr);
    // The teams run through 1 to 4 and every second sentient has useorcaavoidance set, so the
    // crowd is mixed in both respects.
    Sentient_Init(s, e, 1 + i % 4);
    s->useorcaavoidance = i % 2;
    s->reciprocality = 0.5f;
  }
  AvoidObstacle out[MAX_SENTIENTS];
  EXPECT_EQ(VEH_AvoidGather(&q, out), 80);
  float v[3] = {300, 0, 5};
  VEH_AvoidSentients(&q, v, clearAhead);
  for (float x : v) EXPECT_TRUE(std::isfinite(x));
  // No particular velocity is expected from such a crowd, only a finite one within the limit. The
  // limit holds for each axis on its own, a square and not a circle.
  EXPECT_LE(std::fabs(v[0]), q.speedLimit + 1e-3f);
  EXPECT_LE(std::fabs(v[1]), q.speedLimit + 1e-3f);
  EXPECT_EQ(v[2], 5.0f);
}

// ---- player flight pieces ------------------------------------------------------------------------

TEST_F(HeliTest, AltitudeControlsByScheme) {
  // The same button can mean opposite things: 0x8000 is down with the bumpers but up with the left
  // trigger scheme. Both bumpers held cancel out to 0 in the plain scheme, while the swapped one
  // gives 127. The locked scheme ignores buttons and stick alike.
  struct Case {
    int32_t scheme;
    uint32_t buttons;
    int8_t stick;
    bool invert;
    int32_t expected;
  } cases[] = {
      {VEH_ALTITUDE_THUMBSTICK, 0, 90, false, 90},
      {VEH_ALTITUDE_BUMPERS, 0x4000, 0, false, 127},
      {VEH_ALTITUDE_BUMPERS, 0x8000, 0, false, -127},
      {VEH_ALTITUDE_BUMPERS, 0xC000, 0, false, 0},
      {VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER, 0x8000, 0, false, 127},
      {VEH_ALTITUDE_LEFT_TRIGGER_AND_BUMPER, 0x800, 0, false, -127},
      {VEH_ALTITUDE_BUTTONS, 0x400, 0, false, 127},
      {VEH_ALTITUDE_BUTTONS, 0x200, 0, false, -127},
      {VEH_ALTITUDE_BUTTONS, 0x1000, 0, true, 127},
      {VEH_ALTITUDE_LOCKED, 0xFFFFFFFF, 90, false, 0},
      {VEH_ALTITUDE_BUMPERS_SWAPPED, 0xC000, 0, false, 127},
      {VEH_ALTITUDE_BUMPERS_SWAPPED, 0x4000, 0, false, -127},
      {VEH_ALTITUDE_BUMPERS, 0x4000, 0, true, -127},
  };
  for (const Case& k : cases) {
    // Both settings outlast a row, so each row writes the two of them, including the inversion it
    // doesn't use.
    Dvar_SetInt(veh_dvars.vehHelicopterControlsAltitude, k.scheme);
    Dvar_SetBool(veh_dvars.vehHelicopterInvertUpDown, k.invert);
    const UserCmd cmd = UserCmdBuilder().buttons(k.buttons).steer(k.stick, 0).build();
    EXPECT_EQ(VEH_HeliAltitudeByte(&cmd), k.expected) << k.scheme << " " << std::hex << k.buttons;
  }
}

TEST_F(HeliTest, ViewLockSpeedClampKeepsFiftyBelowTheLimit) {
  const float S = 800.0f;
  // Row one: 799 + 1000 * 0.05 would be 849, over the limit of 800. The new speed is set to 750
  // instead, so the acceleration is (750 - 799) / 0.05 = -980. The second row mirrors this for the
  // negative side.
  struct Case {
    float v, a, limitA;
    float expectedA;
  } cases[] = {
      {S - 1.0f, 1000.0f, 1000.0f, -980.0f},   // new speed S - 50
      {-S + 1.0f, -1000.0f, 1000.0f, 980.0f},  // new speed -S + 50
      {0.0f, 1000.0f, 500.0f, 500.0f},         // only the acceleration limit
      {0.0f, -300.0f, 500.0f, -300.0f},
  };
  for (const Case& k : cases) {
    const float a = VEH_HeliClampAxis(k.v, k.a, S, k.limitA);
    EXPECT_NEAR(a, k.expectedA, 1e-2f) << k.v << " " << k.a;
  }
  // The same two cases from the other end: after one frame with the returned acceleration the
  // speed is 50 inside the limit.
  EXPECT_NEAR(S - 1.0f + VEH_HeliClampAxis(S - 1.0f, 1000.0f, S, 1000.0f) * 0.05f, S - 50.0f, 1e-2f);
  EXPECT_NEAR(-S + 1.0f + VEH_HeliClampAxis(-S + 1.0f, -1000.0f, S, 1000.0f) * 0.05f, -S + 50.0f, 1e-2f);
}

TEST_F(HeliTest, AltitudeLimitsBringTheHelicopterBackWithinTheLookahead) {
  Dvar_SetFloat(veh_dvars.vehHelicopterMaxAltitude, 1000.0f);
  Dvar_SetFloat(veh_dvars.vehHelicopterMinAltitude, 100.0f);
  Dvar_SetFloat(veh_dvars.vehHelicopterLookaheadTime, 1.0f);
  // The factor 20 is one over the frame of 0.05 s. Row one: coming down 100 units within the
  // lookahead of 1 s needs -100 units per second, and getting there from +50 in one frame takes
  // -150 * 20 = -3000. In row three 900 + 150 would end at 1050, so -1000 is added to its own -10.
  struct Case {
    float z, vz, az;
    float expected;
  } cases[] = {
      {1100, 50, 0, ((1000 - 1100) - 50) * 20.0f},     // above and climbing: to the ceiling
      {1100, 50, 200, ((1000 - 1100) - 50) * 20.0f},   // its own climb is dropped first
      {900, 150, -10, -10 + ((1000 - 900) - 150) * 20.0f},  // heading through it
      {500, 0, 30, 30},                                // between: unchanged
      {50, -20, -5, ((100 - 50) + 20) * 20.0f},        // below the floor
  };
  for (const Case& k : cases) {
    veh->origin[2] = k.z;
    veh->velocity[2] = k.vz;
    // The horizontal parts are not zero, so a limit that wrongly cleared the whole vector would be
    // noticed.
    float a[3] = {1, 2, k.az};
    VEH_HeliLimitAltitude(ent, a);
    EXPECT_NEAR(a[2], k.expected, 1e-2f) << k.z << " " << k.vz << " " << k.az;
    EXPECT_EQ(a[0], 1.0f);
  }
}

TEST_F(HeliTest, JitterIntervalsOfZeroAreOffAndShortOnesBecomeFiftyMilliseconds) {
  // Both intervals are 0 here. With an amplitude set, only the intervals can be what keeps the
  // jitter from starting.
  HeliJitter off{};
  off.amplitude[0] = 5.0f;
  VEH_HeliUpdateJitter(&off, 1000);
  EXPECT_EQ(off.nextTime, 0);
  EXPECT_EQ(off.current[0], 0.0f);
  // The interval and the amplitude are drawn at random, so the bounds are checked over many fresh
  // starts. At time 1000 with intervals of 50 to 500 the next change falls from 1050 up to, but
  // not including, 1500.
  for (int32_t trial = 0; trial < 200; ++trial) {
    HeliJitter j{};
    j.minInterval = 0;
    j.maxInterval = 500;
    j.amplitude[0] = 4.0f;
    VEH_HeliUpdateJitter(&j, 1000);
    EXPECT_EQ(j.minInterval, 50);
    EXPECT_GE(j.nextTime, 1050);
    EXPECT_LT(j.nextTime, 1500);
    EXPECT_EQ(j.step[1], 0.0f) << "no yaw amplitude";
    EXPECT_LE(std::fabs(j.current[0]), 4.0f);
  }
}


TEST_F(HeliTest, SticksBecomeACircleWithDeadzonesAndTheSmallerAxisScaled) {
  // Bytes are divided by 127. In row three the first pair is (1, 0.504), longer than 1, and is
  // brought onto the circle as (0.893, 0.450). The smaller one is then scaled by 1 - (0.893 -
  // 0.450) = 0.557 to 0.2507. The last row comes through as plain quotients.
  struct Case {
    int32_t bytes[4];
    float out[4];
  } cases[] = {
      {{127, 0, 0, 0}, {1.0f, 0.0f, 0.0f, 0.0f}},
      {{127, 127, 0, 0}, {0.707107f, 0.707107f, 0.0f, 0.0f}},
      {{127, 64, 0, 0}, {0.893017f, 0.250660f, 0.0f, 0.0f}},   // the side scaled by 1 - (f - s)
      {{127, 30, 0, 0}, {0.973216f, 0.0f, 0.0f, 0.0f}},  // the side inside its dead zone
      {{0, 0, 30, 0}, {0.0f, 0.0f, 0.0f, 0.0f}},
      {{0, 0, -100, 60}, {0.0f, 0.0f, -0.787402f, 0.472441f}},
  };
  for (const Case& k : cases) {
    float out[4];
    VEH_HeliNormalizeSticks(k.bytes, out);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(out[i], k.out[i], 1e-4f) << k.bytes[0] << " " << k.bytes[1] << " " << k.bytes[2] << " axis " << i;
  }
}

TEST_F(HeliTest, TheHelicopterRowRunsGoalFlightPlayerFlightAndIdle) {
  // A null entry means that the helicopter has no update function for that mode. A mode outside
  // the table, such as 42, must fall back to the idle think.
  struct Case {
    uint32_t mode;
    VehicleUpdateFunc f;
  } cases[] = {{VEH_MODE_NONE, VEH_HeliThinkIdle},      {VEH_MODE_ANIM_SCRIPTED, nullptr},
               {VEH_MODE_PATH_DRIVE, VEH_UpdatePathDrive}, {VEH_MODE_PATH_FOLLOW, nullptr},
               {VEH_MODE_TRACK, nullptr},              {VEH_MODE_GOAL, VEH_HeliThinkGoal},
               {VEH_MODE_PLAYER, VEH_HeliThinkPlayer},  {42, VEH_HeliThinkIdle}};
  for (const Case& k : cases) EXPECT_EQ(VEH_GetUpdateFunc(VEH_TYPE_HELICOPTER, k.mode), k.f) << k.mode;
}

TEST_F(HeliTest, AnIdleHelicopterCoastsOnlyByItsDefinitionsFlag) {
  VehicleDef* def = VEH_DefOf(veh);
  for (int32_t coast : {1, 0}) {
    VEH_DefWrite<int32_t>(def, VEH_DEF_HELI_COAST, coast);
    // Set again for each pass, because the pass before moved the helicopter. While coasting, 100
    // units per second move it 5 units in a frame. The turn rate is cleared in both cases.
    veh->origin[0] = 0.0f;
    veh->velocity[0] = 100.0f;
    veh->angVelocity[1] = 5.0f;
    VEH_HeliThinkIdle(veh);
    EXPECT_EQ(veh->origin[0], coast ? 5.0f : 0.0f) << coast;
    EXPECT_EQ(veh->velocity[0], coast ? 100.0f : 0.0f) << coast;
    EXPECT_EQ(veh->angVelocity[1], 0.0f);
  }
}

TEST_F(HeliTest, DriverViewLimitsComeFromTheDefinitionAndTheTiltFromThePoseWhenDrivingStops) {
  // Static because the entity keeps a pointer to it. The line below resets it, so a repeated run
  // of the test starts clean.
  static GameClient client;
  client = GameClient{};
  GameEntity* player = G_InitEntity(0);
  player->client = &client;
  player->health = 100;
  ent->ownerNum = static_cast<uint16_t>(player->number);
  VehicleDef* def = VEH_DefOf(veh);
  // Eight different values, so the result shows which entry went where: the minima are the third
  // and second entries negated, the maxima the fourth and first.
  for (int32_t i = 0; i < 8; ++i) VEH_DefWrite<float>(def, VEH_DEF_VIEW_LIMITS + 4 * i, static_cast<float>(i + 1));
  client.ps.eFlags = VEH_CLIENT_DRIVING_FLAG;
  client.viewClamp.blend = 0.5f;
  VEH_HeliSetDriverViewLimits(ent);
  const float expected[4] = {-3.0f, -2.0f, 4.0f, 1.0f};  // pitch and yaw minima, then maxima
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(client.viewClamp.goalLimits[i], expected[i]) << i;
    EXPECT_EQ(client.viewClamp.limits[i], expected[i]) << i;
  }
  EXPECT_EQ(client.ps.eFlags & VEH_CLIENT_DRIVING_FLAG, 0u);
  EXPECT_EQ(client.viewClamp.blend, 0.0f);
  // The driver is detached before the second half, so that VEH_StopDriving below runs on a vehicle
  // without an owner, and the entity no longer points to the test's client.
  ent->ownerNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  player->client = nullptr;

  Dvar_SetFloat(veh_dvars.vehHelicopterMaxPitch, 10.0f);
  Dvar_SetFloat(veh_dvars.vehHelicopterMaxRoll, 35.0f);
  veh->angles[0] = 5.0f;
  veh->angles[1] = 90.0f;
  veh->angles[2] = 7.0f;
  veh->moveMode = VEH_MODE_PLAYER;
  VEH_StopDriving(ent);
  // The tilt is the pose as a share of its limits, with the axes swapped: the roll of 7 over 35
  // gives 0.2 in the first place, the pitch of 5 over 10 gives 0.5 in the second. The yaw of 90
  // has no part in it.
  const HeliTilt t = VEH_HeliGetTilt(veh);
  EXPECT_EQ(veh->moveMode, VEH_MODE_NONE);
  EXPECT_NEAR(t.tilt[0], 0.2f, 1e-5f) << "the roll along the right axis";
  EXPECT_NEAR(t.tilt[1], 0.5f, 1e-5f) << "the pitch along the forward axis";
  EXPECT_EQ(t.rate[0], 0.0f);
}

TEST_F(HeliTest, TheGoalThinkFliesTheRecordUnlessATimedMoveCarriesIt) {
  // The speeds are set on the vehicle record and not on the control. The check of goalSpeed below
  // shows that the goal think carries them over.
  veh->targetSpeed = 40.0f * 17.6f;
  veh->accel = 20.0f * 17.6f;
  veh->decel = 10.0f * 17.6f;
  veh->moveMode = VEH_MODE_GOAL;
  const float goal[3] = {0, 2000, 0};
  VEH_HeliSetGoal(c, goal, true);
  for (int32_t i = 0; i < 20; ++i) VEH_HeliThinkGoal(veh);
  EXPECT_GT(veh->origin[1], 10.0f) << "the flight moved the record";
  // Exact equality is meant: the record takes over the control's position, it doesn't compute one
  // of its own.
  EXPECT_EQ(veh->origin[1], c->origin[1]);
  EXPECT_FLOAT_EQ(veh->speed, c->speed);
  EXPECT_FLOAT_EQ(c->goalSpeed, veh->targetSpeed) << "the record's speed settings each frame";
  // A timed move owns the vehicle while it runs.
  const float to[3] = {500, 0, 0}, angles[3] = {0, 0, 0};
  // The end lies along x while the flight so far went along y, so any gain in x can only come from
  // the timed move.
  VEH_StartTimedMove(veh, to, angles, 0.0f, 0.0f);
  VEH_HeliThinkGoal(veh);
  EXPECT_GT(veh->origin[0], 0.0f) << "toward the timed move's end";
  // The copying now runs the other way, from the record to the control, so that the flight can go
  // on from where the timed move has brought the helicopter.
  EXPECT_EQ(c->origin[0], veh->origin[0]) << "the control follows the record";
  EXPECT_EQ(c->mode, 1u) << "the flight waits";
}

}  // namespace
