// Trajectories of every type before, inside and after their duration, the
// unknown types' velocity error, and the player's entity state.
#include "bgame/bg_trajectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bgame/bg_player_state.h"
#include "bgame_test_env.h"
#include "core/dvars/dvar.h"
#include "support/expect_error.h"

namespace {

// Checks the two trajectory evaluators against values worked out by hand, then the type setter and
// the copy from player state to entity state. Most cases go through one builder with fixed
// vectors, so a table row varies only in type, duration and query time. Gravity results depend on
// what g_gravity holds at the moment of the call, so the order of dvar writes and evaluations
// inside a test matters.
class TrajectoryTest : public BgameTest {};

struct TrCase {
  const char* name;
  uint32_t type;
  int32_t duration;
  // Absolute, not elapsed: 1500 means half a second into the motion and 500 half a second before
  // it. The vectors below are the results expected at that moment.
  int32_t time;  // trTime is 1000
  float pos[3];
  float vel[3];
};

// Base (10, 20, 30), delta (100, 0, 50), start 1000 ms.
Trajectory make(uint32_t type, int32_t duration) {
  Trajectory tr{};
  tr.trType = type;
  tr.trTime = 1000;
  tr.trDuration = duration;
  tr.trBase[0] = 10.0f, tr.trBase[1] = 20.0f, tr.trBase[2] = 30.0f;
  tr.trDelta[0] = 100.0f, tr.trDelta[1] = 0.0f, tr.trDelta[2] = 50.0f;
  return tr;
}

TEST_F(TrajectoryTest, EveryTypeBeforeInsideAndAfterItsDuration) {
  // At 600 the two gravity kinds part visibly: after one second the dvar's type has dropped 0.5 *
  // 600 = 300 units, the fixed one 0.5 * 800 = 400.
  Dvar_SetFloatByName("g_gravity", 600.0f);  // TR_GRAVITY_FIXED must not follow it
  const float dl = std::sqrt(100.0f * 100.0f + 50.0f * 50.0f);
  // The direction of the delta, about (0.894, 0, 0.447). The y part is 0 and is left out of the
  // length too.
  const float ux = 100.0f / dl, uz = 50.0f / dl;
  // Accelerating over 2 s toward |delta|: a = |delta| / 2.
  const float a = dl / 2.0f;
  const float s = std::sin(2.0f * 3.14159265f * 250.0f / 1000.0f);  // a quarter of the period: 1
  // Linear stop at 1250 has run 0.25 s, so x is 10 + 100 * 0.25 = 35. By 4000 the run is capped at
  // its 0.5 s and x stays 60. At exactly the end the velocity is still the full delta; it is zero
  // only past it. Before the start, gravity's squared time still pulls the position down 300,
  // while the velocity's sign turns to +600.
  const TrCase cases[] = {
      {"stationary", TR_STATIONARY, 500, 1500, {10, 20, 30}, {0, 0, 0}},
      {"interpolate", TR_INTERPOLATE, 500, 1500, {10, 20, 30}, {0, 0, 0}},
      {"linear, inside", TR_LINEAR, 0, 1500, {60, 20, 55}, {100, 0, 50}},
      {"linear, before the start extrapolates back", TR_LINEAR, 0, 500, {-40, 20, 5}, {100, 0, 50}},
      {"linear late", TR_LINEAR_LATE, 0, 2000, {110, 20, 80}, {100, 0, 50}},
      {"linear stop, before the start", TR_LINEAR_STOP, 500, 500, {10, 20, 30}, {100, 0, 50}},
      {"linear stop, inside", TR_LINEAR_STOP, 500, 1250, {35, 20, 42.5f}, {100, 0, 50}},
      {"linear stop, at the end", TR_LINEAR_STOP, 500, 1500, {60, 20, 55}, {100, 0, 50}},
      {"linear stop, after the end", TR_LINEAR_STOP, 500, 4000, {60, 20, 55}, {0, 0, 0}},
      {"linear stop, duration 0", TR_LINEAR_STOP, 0, 1500, {10, 20, 30}, {0, 0, 0}},
      {"sine at a quarter period", TR_SINE, 1000, 1250, {10 + 100 * s, 20, 30 + 50 * s}, {0, 0, 0}},
      {"sine at half a period", TR_SINE, 1000, 1500, {10, 20, 30}, {-50, 0, -25}},
      {"sine before the start", TR_SINE, 1000, 750, {10 - 100 * s, 20, 30 - 50 * s}, {0, 0, 0}},
      {"sine with duration 0 rests at its base", TR_SINE, 0, 1500, {10, 20, 30}, {0, 0, 0}},
      {"gravity at t = 1", TR_GRAVITY, 0, 2000, {110, 20, 80 - 300}, {100, 0, 50 - 600}},
      {"gravity before the start", TR_GRAVITY, 0, 0, {-90, 20, -20 - 300}, {100, 0, 50 + 600}},
      {"gravity late", TR_GRAVITY_LATE, 0, 2000, {110, 20, 80 - 300}, {100, 0, 50 - 600}},
      {"fixed gravity at t = 1", TR_GRAVITY_FIXED, 0, 2000, {110, 20, 80 - 400}, {100, 0, 50 - 800}},
      {"accelerate, inside", TR_ACCELERATE, 2000, 2000,
       {10 + ux * 0.5f * a, 20, 30 + uz * 0.5f * a}, {100, 0, 50}},
      {"accelerate, at the end", TR_ACCELERATE, 2000, 3000,
       {10 + ux * 2 * a, 20, 30 + uz * 2 * a}, {400, 0, 200}},
      {"accelerate, after the end", TR_ACCELERATE, 2000, 5000, {10 + ux * 2 * a, 20, 30 + uz * 2 * a}, {0, 0, 0}},
      {"accelerate, duration 0", TR_ACCELERATE, 0, 1000, {10, 20, 30}, {0, 0, 0}},
      {"decelerate, inside", TR_DECELERATE, 2000, 2000,
       {10 + 100 - ux * 0.5f * a, 20, 30 + 50 - uz * 0.5f * a}, {100, 0, 50}},
      {"decelerate, after the end", TR_DECELERATE, 2000, 5000,
       {10 + 200 - ux * 2 * a, 20, 30 + 100 - uz * 2 * a}, {0, 0, 0}},
      {"decelerate, duration 0, at the start", TR_DECELERATE, 0, 1000, {10, 20, 30}, {0, 0, 0}},
      {"fixed", TR_FIXED, 0, 5000, {10, 20, 30}, {0, 0, 0}},
  };
  for (const TrCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Trajectory tr = make(c.type, c.duration);
    // Left uninitialised: the evaluators have to write all three components, even for a type that
    // rests.
    float pos[3], vel[3];
    BG_EvaluateTrajectory(&tr, c.time, pos);
    BG_EvaluateTrajectoryDelta(&tr, c.time, vel);
    for (int i = 0; i < 3; ++i) {
      // The tolerance absorbs the float rounding of the sine and square root used to build the
      // expected values.
      EXPECT_NEAR(pos[i], c.pos[i], 1e-3f) << "position " << i;
      EXPECT_NEAR(vel[i], c.vel[i], 1e-3f) << "velocity " << i;
    }
  }
}

TEST_F(TrajectoryTest, GravityAtOneSecondIs400UnitsDownWithTheDefaultGravity) {
  // The start time is 0 here, so a query at 1000 is one full second of fall.
  Trajectory tr{};  // zero base and delta
  tr.trType = TR_GRAVITY;
  float pos[3];
  BG_EvaluateTrajectory(&tr, 1000, pos);
  EXPECT_FLOAT_EQ(pos[2], -400.0f);
  Dvar_SetFloatByName("g_gravity", 100.0f);
  BG_EvaluateTrajectory(&tr, 1000, pos);
  EXPECT_FLOAT_EQ(pos[2], -50.0f);
  // g_gravity is still 100 at this point. A type that followed it would land at -50 again.
  tr.trType = TR_GRAVITY_FIXED;
  BG_EvaluateTrajectory(&tr, 1000, pos);
  EXPECT_FLOAT_EQ(pos[2], -400.0f) << "the fixed type ignores g_gravity";
}

TEST_F(TrajectoryTest, UnknownTypesRestAtTheBaseAndTheirVelocityIsAnError) {
  for (uint32_t type : {9u, 10u, 14u, 200u}) {
    SCOPED_TRACE(type);
    const Trajectory tr = make(type, 100);
    float pos[3];
    BG_EvaluateTrajectory(&tr, 1500, pos);
    // The position evaluator accepts an unknown type and returns the base; only the velocity
    // evaluator raises an error.
    EXPECT_EQ(pos[0], 10.0f);
    EXPECT_EQ(pos[2], 30.0f);
    std::string text;
    float vel[3];
    EXPECT_EQ(ExpectComError([&] { BG_EvaluateTrajectoryDelta(&tr, 1500, vel); }, &text), ERR_DROP);
    // Searched for and not compared whole, because the text starts with the extra byte checked
    // below.
    EXPECT_NE(text.find("BG_EvaluateTrajectoryDelta: unknown trType: " + std::to_string(type)), std::string::npos)
        << text;
    EXPECT_EQ(static_cast<uint8_t>(text[0]), 0x1Fu);
  }
}

TEST_F(TrajectoryTest, AStationaryTypeLosesItsDuration) {
  // The duration starts nonzero so that both outcomes show: a change to a moving type keeps the
  // 700, a change to stationary clears it.
  Trajectory tr = make(TR_LINEAR_STOP, 700);
  BG_SetTrajectoryType(&tr, TR_LINEAR);
  EXPECT_EQ(tr.trDuration, 700);
  BG_SetTrajectoryType(&tr, TR_STATIONARY);
  EXPECT_EQ(tr.trType, TR_STATIONARY);
  EXPECT_EQ(tr.trDuration, 0);
}

TEST_F(TrajectoryTest, ThePlayersEntityStateFollowsHisState) {
  PlayerState ps{};
  ps.origin[0] = 1.0f, ps.origin[1] = 2.0f, ps.origin[2] = 3.0f;
  ps.viewAngles[1] = 45.0f;
  ps.savedViewAngles[1] = 90.0f;
  ps.eFlags = 0x44;
  ps.groundEntityNum = 17;
  ps.groundRefEntityNum = 12;
  ps.highJumpFlags = 0x2;
  ps.weapon = 5;
  EntityState es{};
  // The entity state is filled beforehand to tell kept fields from rewritten ones: this byte has
  // to survive the copy, the delta and time below have to come back as 0.
  es.clientByte = 7;
  es.pos.trDelta[0] = 9.0f;
  es.apos.trTime = 55;
  BG_PlayerStateToEntityState(&ps, &es, false);
  EXPECT_EQ(es.eType, ET_PLAYER);
  EXPECT_EQ(es.clientByte, 7) << "the caller's byte";
  EXPECT_EQ(es.pos.trType, TR_INTERPOLATE);
  EXPECT_EQ(es.pos.trBase[2], 3.0f);
  EXPECT_EQ(es.pos.trDelta[0], 0.0f);
  EXPECT_EQ(es.apos.trTime, 0);
  EXPECT_EQ(es.apos.trBase[1], 45.0f);
  EXPECT_EQ(es.eFlags, 0x44u);
  // Comes from a ground reference inside the valid range, 12, together with highJumpFlags 0x2. The
  // next call takes both away and expects 0.
  EXPECT_EQ(es.playerFlags, 0x3u);
  EXPECT_EQ(es.weapon, 5u);
  EXPECT_EQ(es.weaponAltMode, 0u) << "the weapon has no alternate mode";
  EXPECT_EQ(es.weaponFireState, 0) << "no weapon code: no fire state bits";
  EXPECT_EQ(es.groundEntityNum, 17);

  // Following a link: the saved angles; mounted: the angles stay as they
  // were; a ground reference outside 1..3997 (negative as a signed word)
  // is none.
  ps.linkFlags = LINK_VIEW_FOLLOWS;
  ps.groundRefEntityNum = -1;
  ps.highJumpFlags = 0;
  BG_PlayerStateToEntityState(&ps, &es, false);
  EXPECT_EQ(es.apos.trBase[1], 90.0f);
  EXPECT_EQ(es.playerFlags, 0u);
  // The entity state is not reset between calls. The view yaw is 45 and the link flag is gone, so
  // finding 90 afterwards shows that the angles were left unwritten.
  ps.eFlags = 0x1000;
  ps.linkFlags = 0;
  BG_PlayerStateToEntityState(&ps, &es, false);
  EXPECT_EQ(es.apos.trBase[1], 90.0f) << "a mounted player's angles are the mount's";
}

}  // namespace
