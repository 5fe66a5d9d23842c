// Grenade throw planning on an actor of our rig over a floor with a wall
// and a ceiling: the four solving methods under the speed limit, the hint
// a blocked throw goes over, the arc over a hint, launches at a given speed
// (low arc, then high, never a target beyond reach), the arc check's end
// rules, a failed plan keeping its values, and the hint limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "actor_test_env.h"
#include "core/error.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_sentry.h"

namespace {

// Wall across x 190..210 up to z 300; from x -100 on a ceiling at z 440.
// The floor is z 0.
constexpr float WALL_X0 = 190.0f;
constexpr float WALL_X1 = 210.0f;

class GrenadePlanTest : public ActorTest {
 protected:
  void SetUp() override {
    ActorTest::SetUp();
    GrenadePlan_Init();
    map_.addFloor(0.0f, -2048.0f, -2048.0f, 2048.0f, 2048.0f);
    map_.addCeiling(440.0f, -100.0f, -2048.0f, 2048.0f, 2048.0f);
    const float mins[3] = {WALL_X0, -512.0f, 0.0f};
    const float maxs[3] = {WALL_X1, 512.0f, 300.0f};
    map_.addBox(mins, maxs);
    installMap();
    const float at[3] = {0.0f, 0.0f, 0.0f};
    actor_ = rig().spawn(AI_SPECIES_HUMAN, TEAM_AXIS, at);
    ASSERT_NE(actor_, nullptr);
  }
  void TearDown() override {
    GrenadePlan_Shutdown();
    ActorTest::TearDown();
  }
  void addHint(float x, float y, float z) {
    GameEntity* ent = G_Spawn();
    const float at[3] = {x, y, z};
    G_SetOrigin(ent, at);
    SP_info_grenade_hint(ent);
  }
  Actor* actor_ = nullptr;
};

float speedOf(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The height of the free-fall arc launched at v when it has crossed the
// horizontal distance to `to`, compared with the target's: evaluated from
// the launch alone, not through the planner's times.
void expectArcReaches(const float* from, const float* v, const float* to, const char* what) {
  const float across = std::hypot(to[0] - from[0], to[1] - from[1]);
  const float hv = std::hypot(v[0], v[1]);
  ASSERT_GT(hv, 0.0f) << what;
  const float t = across / hv;
  EXPECT_NEAR(from[0] + v[0] * t, to[0], 0.05f) << what;
  EXPECT_NEAR(from[1] + v[1] * t, to[1], 0.05f) << what;
  EXPECT_NEAR(from[2] + v[2] * t - 400.0f * t * t, to[2], 0.5f) << what;
}

using Solver = bool (*)(const Actor*, const float*, const float*, float*);

TEST_F(GrenadePlanTest, TheMethodsSolveUnderTheSpeedLimit) {
  struct Case {
    const char* what;
    Solver solve;
    float to[3];
    bool ok;
    float speed;  // expected launch speed (0: not checked)
  };
  // From (-600, 0, 64), clear of the wall, over open floor to the left.
  const Case cases[] = {
      {"min energy, 400 level", Grenade_SolveMinEnergy, {-1000, 0, 64}, true, std::sqrt(800.0f * 400.0f)},
      {"min energy, 1000 level", Grenade_SolveMinEnergy, {-1600, 0, 64}, false, 0},
      {"infinite energy, 1000 level", Grenade_SolveInfiniteEnergy, {-1600, 0, 64}, true, std::sqrt(800.0f * 1000.0f)},
      {"min time, 400 level", Grenade_SolveMinTime, {-1000, 0, 64}, true, 850.0f},
      {"max time, 400 down", Grenade_SolveMaxTime, {-1000, 0, 20}, true, 850.0f},
      {"min time, half a unit", Grenade_SolveMinTime, {-600.5f, 0, 64}, false, 0},
      {"max time, half a unit", Grenade_SolveMaxTime, {-600, 0.5f, 64}, false, 0},
      {"min time, beyond reach", Grenade_SolveMinTime, {-1600, 0, 64}, false, 0},
  };
  const float from[3] = {-600, 0, 64};
  for (const Case& c : cases) {
    float v[3] = {7, 7, 7};
    const bool ok = c.solve(actor_, from, c.to, v);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok || !c.ok) continue;
    expectArcReaches(from, v, c.to, c.what);
    if (c.speed > 0) {
      EXPECT_NEAR(speedOf(v), c.speed, 1.0f) << c.what;
    }
  }
}

TEST_F(GrenadePlanTest, AThrowTheWallBlocksGoesOverAHintAndFailsWithout) {
  const float base[3] = {0, 0, 7};  // throw origin 57 up: (0, 0, 64)
  const float target[3] = {380, 0, 8};
  float origin[3];
  float v[3];
  // An earlier plan's values stay through a failure.
  ActorGrenadePlan* plan = Actor_GetGrenadePlan(actor_);
  ASSERT_NE(plan, nullptr);
  const float reachable[3] = {-300, 0, 8};
  ASSERT_TRUE(Actor_PlanGrenadeThrowAt(actor_, base, reachable, origin, v));
  EXPECT_STREQ(plan->method, "min energy");
  const ActorGrenadePlan before = *plan;
  EXPECT_FALSE(Actor_PlanGrenadeThrowAt(actor_, base, target, origin, v)) << "the wall is in the way, no hint";
  EXPECT_EQ(std::memcmp(plan->velocity, before.velocity, sizeof(before.velocity)), 0);
  EXPECT_EQ(std::memcmp(plan->origin, before.origin, sizeof(before.origin)), 0);
  EXPECT_STREQ(plan->method, before.method);
  EXPECT_EQ(plan->throwTarget[0], target[0]) << "the caller's target is set";

  // A hint behind the target, one too far from it and one on the near
  // side do not qualify; the one over the wall does.
  addHint(380, 600, 380);
  addHint(-100, 0, 380);
  addHint(200, 0, 380);
  ASSERT_EQ(GrenadeHints_Count(), 3);
  G_SeedRandom(5);
  ASSERT_TRUE(Actor_PlanGrenadeThrowAt(actor_, base, target, origin, v));
  EXPECT_FLOAT_EQ(origin[2], 64.0f);
  // The grenade passes the hint within its random 15 units on each axis.
  float nearest = 1e9f;
  for (float t = 0.0f; t < 3.0f; t += 0.001f) {
    const float p[3] = {origin[0] + v[0] * t - 200.0f, origin[1] + v[1] * t, origin[2] + v[2] * t - 400.0f * t * t - 380.0f};
    nearest = std::min(nearest, std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
  }
  EXPECT_LT(nearest, 15.0f * std::sqrt(3.0f) + 1.0f);
}

TEST_F(GrenadePlanTest, TheArcOverAHintLandsBeyondTheWall) {
  const float from[3] = {0, 0, 64};
  const float target[3] = {400, 0, 8};
  float v[3];
  EXPECT_FALSE(Grenade_SolveViaHints(actor_, from, target, v)) << "no hints";
  EXPECT_FALSE(Grenade_SolveMinEnergy(actor_, from, target, v));
  EXPECT_FALSE(Grenade_SolveMinTime(actor_, from, target, v));
  EXPECT_FALSE(Grenade_SolveMaxTime(actor_, from, target, v)) << "the ceiling stops the high arc";
  addHint(-200, 0, 380);  // behind the origin
  addHint(200, 0, 120);   // in the wall's way
  addHint(200, 0, 380);
  ASSERT_TRUE(Grenade_SolveViaHints(actor_, from, target, v));
  expectArcReaches(from, v, target, "via the hint");
  const float hint[3] = {200, 0, 380};
  expectArcReaches(from, v, hint, "through the hint");
  EXPECT_LE(speedOf(v), 850.0f);
}

TEST_F(GrenadePlanTest, ALaunchAtASpeedTakesTheLowArcThenTheHighAndRefusesWhatItCannotReach) {
  struct Case {
    const char* what;
    float origin[3];
    float to[3];
    float speed;
    bool ok;
    bool high;  // the high arc was the one
  };
  const Case cases[] = {
      {"open floor, low arc", {-500, 0, 7}, {-900, 0, 8}, 600.0f, true, false},
      {"over the wall, high arc", {0, 0, 7}, {360, 0, 8}, 750.0f, true, true},
      {"beyond reach", {-500, 0, 7}, {-1600, 0, 8}, 500.0f, false, false},
      {"zero speed", {-500, 0, 7}, {-900, 0, 8}, 0.0f, false, false},
  };
  const float offset[3] = {0, 0, 57};
  for (const Case& c : cases) {
    float from[3] = {1, 2, 3};
    float v[3] = {1, 2, 3};
    const bool ok = Actor_GrenadeLaunchAtSpeed(actor_, c.origin, offset, c.to, c.speed, from, v);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!ok || !c.ok) {
      EXPECT_EQ(v[0], 1.0f) << c.what << ": nothing written";
      continue;
    }
    EXPECT_FLOAT_EQ(from[2], 64.0f) << c.what;
    EXPECT_NEAR(speedOf(v), c.speed, 0.05f) << c.what;
    expectArcReaches(from, v, c.to, c.what);
    const float pitch = std::atan2(v[2], std::hypot(v[0], v[1])) * 180.0f / 3.14159265f;
    if (c.high) {
      EXPECT_GT(pitch, 45.0f) << c.what;
    } else {
      EXPECT_LT(pitch, 45.0f) << c.what;
    }
  }
}

TEST_F(GrenadePlanTest, TheArcCheckAcceptsALandingNearTheTargetOnTheFloorAndNotShortOfIt) {
  // Aimed at a point 20 below the floor: the grenade stops on the floor
  // within 30 units of the aim (a floor faces up) and counts; aimed 80
  // below it stops too far.
  const float from[3] = {-600, 0, 64};
  float v[3];
  const float near[3] = {-900, 0, -20};
  const float far[3] = {-900, 0, -80};
  ASSERT_TRUE(Grenade_SolveInfiniteEnergy(nullptr, from, near, v));
  EXPECT_FALSE(Grenade_SolveInfiniteEnergy(nullptr, from, far, v));
  // An arc that would come down elsewhere is no arc to the target.
  const float wrong[3] = {100, 0, 0};
  EXPECT_FALSE(Grenade_TrajectoryIsClear(nullptr, from, wrong, near));
}

TEST_F(GrenadePlanTest, The513thHintEndsTheMap) {
  for (int i = 0; i < GRENADE_MAX_HINTS; ++i) addHint(float(i), 0, 16);
  EXPECT_EQ(GrenadeHints_Count(), GRENADE_MAX_HINTS);
  std::string text;
  try {
    addHint(0, 0, 16);
  } catch (const ComErrorUnwind&) {
    text = Com_GetErrorText();
    EXPECT_EQ(Com_GetErrorCode(), ERR_DROP);
    Com_ResetErrorState();
  }
  EXPECT_EQ(text, "MAX_GRENADE_HINTS (512) exceeded\n");
  EXPECT_EQ(GrenadeHints_Count(), GRENADE_MAX_HINTS);
  GrenadePlan_ClearLevel();
  EXPECT_EQ(GrenadeHints_Count(), 0);
}

}  // namespace
