// UpdateFlock called by id on a level in memory: the refusals that move
// nothing, the lone member, speed limits, the regions, the seeded jitter
// and the 50 ms trajectories it leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bgame/bg_trajectory.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "core/math/math_vector.h"
#include "game/builtins/gscr_nav.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_sentry.h"
#include "script/scr_variable.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Birds are spawned with a linear trajectory, packed with a Tuning into the thirteen arguments of
// one builtin call, and judged by the trajectory fields they hold afterwards. A refusal shows
// twice: run() returns false and trType is still TR_LINEAR, whereas an accepted call leaves
// TR_LINEAR_STOP. No game frame runs here, so later positions come from evaluating the trajectory
// by hand, and a test that needs another level time sets it itself.
constexpr uint32_t UPDATE_FLOCK = 0x2A1;

// The steering weights start at zero, so a test that sets one weight sees that force alone, and
// the limits of 1000 stay out of the way of slow birds. Damping and spread are checked together by
// the builtin: 0.5 with 0.6 is refused.
struct Tuning {
  float radius = 100, separation = 0, alignment = 0, cohesion = 0, region = 0, jitter = 0;
  float maxSteer = 1000, minSpeed = 0, maxSpeed = 1000, damping = 0, spread = 0;
};

class FlockBuiltin : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    registerBuiltins();
    startLevel();
  }
  // The world stops before the leftover check, so that only what outlives it is counted. The last
  // call names ScrVmTest directly and so passes over any TearDown of BuiltinWorldTest.
  void TearDown() override {
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // A script model at `at` moving with `vel` (a linear trajectory).
  GameEntity* bird(float x, float y, float z, float vx = 0, float vy = 0, float vz = 0) {
    const float at[3] = {x, y, z};
    GameEntity* ent = level_->spawn("script_model", at);
    ent->pos.trType = TR_LINEAR;
    // Starting at the current time makes the trajectory evaluate to trBase now, which is the point
    // the entity was spawned at.
    ent->pos.trTime = G_GetLevel()->time;
    Vec3Copy(at, ent->pos.trBase);
    Vec3Set(ent->pos.trDelta, vx, vy, vz);
    return ent;
  }
  static A members(const std::vector<GameEntity*>& ents) {
    std::vector<A> list;
    for (const GameEntity* e : ents) list.push_back(A::Entity(e->number));
    return A::ArrayOf(list);
  }
  // The cylinder stands upright, its axis running through (cx, cy) along +z, so a bird's height
  // does not change its distance from the axis. The flag goes in as an integer because the builtin
  // refuses a float there.
  static A region(float cx, float cy, float radius, int32_t inside, float swirl = 0) {
    return A::ArrayOf({V(cx, cy, 0), V(0, 0, 1), F(radius), I(inside), F(swirl)});
  }
  static std::vector<A> args(A flock, A regions, const Tuning& t) {
    // The builtin reads by position, so this order must hold: two arrays and eleven tuning numbers
    // make the thirteen arguments.
    return {flock, regions, F(t.radius), F(t.separation), F(t.alignment), F(t.cohesion), F(t.region), F(t.jitter),
            F(t.maxSteer), F(t.minSpeed), F(t.maxSpeed), F(t.damping), F(t.spread)};
  }
  // A stack fault fails the test even when the call is refused; the return value tells only
  // whether the script got an error.
  bool run(const std::vector<A>& a) {
    const BuiltinResult r = BuiltinCall(UPDATE_FLOCK, a);
    EXPECT_EQ(r.stackFault, "");
    return !r.scriptError;
  }
  static void velocityOf(const GameEntity* ent, float* out) { Vec3Copy(ent->pos.trDelta, out); }
};

TEST_F(FlockBuiltin, RefusalsMoveNoMember) {
  GameEntity* a = bird(0, 0, 100, 10, 0, 0);
  Tuning damping1;
  damping1.damping = 1.0f;
  Tuning overSum;
  overSum.damping = 0.5f;
  overSum.spread = 0.6f;
  Tuning negativeSpread;
  negativeSpread.spread = -0.1f;
  std::vector<GameEntity*> crowd;
  for (int i = 0; i < 65; ++i) crowd.push_back(bird(float(i) * 10, 0, 100));
  // A valid region leaves the short argument list as the one ground for refusal in the last case.
  const A oneRegion = A::ArrayOf({region(0, 0, 50, 1)});
  struct Case {
    const char* what;
    std::vector<A> a;
  };
  // The case with an integer among the members puts the valid bird first, so a builtin that moved
  // members while still reading the array would be caught.
  const Case cases[] = {
      {"base damping 1", args(members({a}), A::Array(), damping1)},
      {"damping 0.5 with spread 0.6", args(members({a}), A::Array(), overSum)},
      {"a negative spread", args(members({a}), A::Array(), negativeSpread)},
      {"members not an array", args(I(3), A::Array(), Tuning{})},
      {"a member that is no entity", args(A::ArrayOf({A::Entity(a->number), I(1)}), A::Array(), Tuning{})},
      {"a 65th live member", args(members(crowd), A::Array(), Tuning{})},
      {"a fifth region", args(members({a}), A::ArrayOf({region(0, 0, 1, 1), region(0, 0, 1, 1), region(0, 0, 1, 1),
                                                         region(0, 0, 1, 1), region(0, 0, 1, 1)}),
                              Tuning{})},
      {"a region of four", args(members({a}), A::ArrayOf({A::ArrayOf({V(0, 0, 0), V(0, 0, 1), F(1), I(1)})}), Tuning{})},
      {"a region radius that is a vector",
       args(members({a}), A::ArrayOf({A::ArrayOf({V(0, 0, 0), V(0, 0, 1), V(1, 1, 1), I(1), F(0)})}), Tuning{})},
      {"a float keep-inside flag",
       args(members({a}), A::ArrayOf({A::ArrayOf({V(0, 0, 0), V(0, 0, 1), F(1), F(1), F(0)})}), Tuning{})},
      {"the last tuning number missing", [&] {
         std::vector<A> v = args(members({a}), oneRegion, Tuning{});
         v.pop_back();
         return v;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(run(c.a));
    EXPECT_EQ(a->pos.trType, uint32_t(TR_LINEAR)) << "nothing moves before every check passed";
    for (const GameEntity* e : crowd) EXPECT_EQ(e->pos.trType, uint32_t(TR_LINEAR));
  }
}

TEST_F(FlockBuiltin, ALoneMemberKeepsItsVelocityOnA50MsLinearStop) {
  GameEntity* a = bird(0, 0, 100, 40, 0, 0);
  Tuning t;
  // With weights of 5 a neighbour would change the velocity, so an unchanged 40 shows that the
  // bird exerts no force on itself.
  t.separation = 5;
  t.alignment = 5;
  t.cohesion = 5;
  ASSERT_TRUE(run(args(members({a}), A::Array(), t)));
  const int32_t now = G_GetLevel()->time;
  EXPECT_EQ(a->pos.trType, uint32_t(TR_LINEAR_STOP));
  EXPECT_EQ(a->pos.trTime, now);
  EXPECT_EQ(a->pos.trDuration, 50);
  EXPECT_FLOAT_EQ(a->pos.trDelta[0], 40.0f) << "it counts itself: no separation, alignment or cohesion";
  // The base is already one step ahead: 40 units a second for 0.05 s is 2. The trajectory covers
  // another 2 by its end, hence the 4 below.
  EXPECT_FLOAT_EQ(a->pos.trBase[0], 2.0f);
  EXPECT_FLOAT_EQ(a->pos.trBase[2], 100.0f);
  float later[3];
  BG_EvaluateTrajectory(&a->pos, now + 50, later);
  EXPECT_FLOAT_EQ(later[0], 4.0f);
  BG_EvaluateTrajectory(&a->pos, now + 500, later);
  EXPECT_FLOAT_EQ(later[0], 4.0f) << "the trajectory stops after its 50 ms";
  EXPECT_NEAR(a->currentAngles[1], 0.0f, 0.5f) << "it faces along its motion";
}

TEST_F(FlockBuiltin, SpeedLimits) {
  struct Case {
    const char* what;
    float speed, minSpeed, maxSpeed, expect;
  };
  // Raising a speed to the minimum scales a direction, and a bird at rest has none, which is why 0
  // stays 0 although the minimum is 50.
  const Case cases[] = {
      {"above the largest", 500, 0, 100, 100},
      {"below the smallest", 10, 50, 1000, 50},
      {"zero stays zero", 0, 50, 1000, 0},
      {"between", 60, 50, 100, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case needs a new bird, since the call overwrites trDelta with the limited velocity.
    GameEntity* a = bird(0, 0, 100, c.speed, 0, 0);
    Tuning t;
    t.minSpeed = c.minSpeed;
    t.maxSpeed = c.maxSpeed;
    ASSERT_TRUE(run(args(members({a}), A::Array(), t)));
    float v[3];
    velocityOf(a, v);
    EXPECT_NEAR(Vec3Length(v), c.expect, 1e-3f);
    G_FreeEntity(a);
  }
}

TEST_F(FlockBuiltin, DampingSpreadsByEntityNumber) {
  GameEntity* a = bird(0, 0, 100, 100, 0, 0);
  Tuning t;
  t.damping = 0.1f;
  t.spread = 0.5f;
  ASSERT_TRUE(run(args(members({a}), A::Array(), t)));
  // The entity number picks one of 1024 steps within the spread. For number 1, 7919 % 1024 is 751,
  // so the factor is 0.9 - 0.733 * 0.5, about 0.533, and 100 becomes about 53.3.
  const float expect = 100.0f * ((1.0f - 0.1f) - float((a->number * 7919) % 1024) / 1024.0f * 0.5f);
  EXPECT_NEAR(a->pos.trDelta[0], expect, 1e-3f);
}

TEST_F(FlockBuiltin, RegionsPushInAndOutIndependently) {
  // A member 100 units east of the axis at the origin, at rest.
  auto pushOf = [&](const std::vector<A>& regions) {
    GameEntity* a = bird(100, 0, 100);
    Tuning t;
    // The region weight is the one force switched on and the bird starts at rest, so vx is the
    // push itself: below zero towards the axis, above zero away from it.
    t.region = 1;
    EXPECT_TRUE(run(args(members({a}), A::ArrayOf(regions), t)));
    const float vx = a->pos.trDelta[0];
    G_FreeEntity(a);
    return vx;
  };
  EXPECT_LT(pushOf({region(0, 0, 50, 1)}), 0.0f) << "outside a keep-in cylinder: pulled back";
  EXPECT_FLOAT_EQ(pushOf({region(0, 0, 150, 1)}), 0.0f) << "inside a keep-in cylinder: left alone";
  EXPECT_GT(pushOf({region(0, 0, 150, 0)}), 0.0f) << "inside a keep-out cylinder: pushed out";
  EXPECT_FLOAT_EQ(pushOf({region(0, 0, 50, 0)}), 0.0f) << "outside a keep-out cylinder: left alone";
  // Same point and axis, opposite flags, each acting on its own: the keep-out
  // one (radius 150, depth 50) and the keep-in one (radius 50, 50 outside)
  // cancel exactly.
  EXPECT_FLOAT_EQ(pushOf({region(0, 0, 150, 0), region(0, 0, 50, 1)}), 0.0f);
}

TEST_F(FlockBuiltin, NeighboursSeparateAlignAndCohere) {
  // Two members 20 apart, the west one moving north.
  GameEntity* west = bird(-10, 0, 100, 0, 100, 0);
  GameEntity* east = bird(10, 0, 100);
  Tuning t;
  t.cohesion = 1;
  // The speed limit lies far above the velocities here, so clamping cannot alter the comparison.
  t.maxSpeed = 100000;
  ASSERT_TRUE(run(args(members({west, east}), A::Array(), t)));
  EXPECT_GT(west->pos.trDelta[0], 0.0f) << "cohesion pulls towards the middle";
  EXPECT_LT(east->pos.trDelta[0], 0.0f);

  // A second pair is needed because the first call has already rewritten the velocities of west
  // and east.
  GameEntity* a = bird(-10, 500, 100, 0, 100, 0);
  GameEntity* b = bird(10, 500, 100);
  Tuning align;
  align.alignment = 1;
  align.maxSpeed = 100000;
  ASSERT_TRUE(run(args(members({a, b}), A::Array(), align)));
  EXPECT_GT(b->pos.trDelta[1], 0.0f) << "alignment turns the resting one with its neighbour";
  EXPECT_LT(a->pos.trDelta[1], 100.0f);

  Tuning far;
  // The pair is 20 apart, so a radius of 5 leaves both without a neighbour for cohesion to pull
  // on.
  far.radius = 5;
  far.cohesion = 1;
  GameEntity* c = bird(-10, -500, 100);
  GameEntity* d = bird(10, -500, 100);
  ASSERT_TRUE(run(args(members({c, d}), A::Array(), far)));
  EXPECT_FLOAT_EQ(c->pos.trDelta[0], 0.0f) << "beyond the radius nobody is a neighbour";
  EXPECT_FLOAT_EQ(d->pos.trDelta[0], 0.0f);
}

TEST_F(FlockBuiltin, TheJitterRepeatsWithinItsWindowAndRemovedMembersAreSkipped) {
  GameEntity* a = bird(0, 0, 100);
  // A member removed after the script took it: its object is a dead entity.
  GameEntity* gone = bird(50, 0, 100);
  const uint32_t goneObject = Scr_GetEntityId(gone->number, 0);
  // This reference keeps the script object alive once its entity is freed, which is what turns it
  // into a dead entity instead of releasing it. It is given back at the end of the test, before
  // the leftover check in TearDown.
  Scr_AddRefToObject(goneObject);
  G_FreeEntity(gone);
  ASSERT_EQ(Scr_GetObjectType(goneObject), VAR_DEAD_ENTITY);
  Tuning t;
  t.jitter = 10;
  auto jitterAt = [&](int32_t time, float* out) {
    G_GetLevel()->time = time;
    G_SetOrigin(a, a->pos.trBase);
    // The bird is put at rest before the call, since velocity left from the previous draw would
    // add to the new one and hide a repeated jitter.
    a->pos.trType = TR_STATIONARY;
    ASSERT_TRUE(run(args(A::ArrayOf({A::Entity(a->number), A::Object(goneObject)}), A::Array(), t)));
    Vec3Copy(a->pos.trDelta, out);
  };
  // The seed's window holds (time + number * 7919) / 512.
  const int32_t base = 10240 - (a->number * 7919) % 512;
  // The base makes time plus number * 7919 a multiple of 512. For number 1 it is 10240 - 239 =
  // 10001, and 10001 + 7919 = 17920 = 35 * 512. Offsets 10 and 500 then fall in window 35, and 600
  // falls in window 36.
  float first[3], second[3], third[3];
  jitterAt(base + 10, first);
  jitterAt(base + 500, second);
  jitterAt(base + 600, third);
  EXPECT_GT(Vec3Length(first), 0.0f);
  EXPECT_FLOAT_EQ(first[0], second[0]);
  EXPECT_FLOAT_EQ(first[1], second[1]);
  EXPECT_FLOAT_EQ(first[2], second[2]);
  EXPECT_NE(first[0], third[0]) << "the next window draws again";
  // A jitter of 10 over one step of 0.05 s can add at most 0.5 to this axis.
  EXPECT_LE(std::fabs(first[0]), 10.0f * 0.05f);
  Scr_RemoveRefToObject(goneObject);
}

}  // namespace
