// Sun overrides: the fixed and moving directions, the linear and
// trapezoidal moves, the edges of a move, moves that cannot be timed, and
// what a reset keeps.
#include <gtest/gtest.h>

#include <cmath>

#include "renderer/front/r_sun_override.h"
#include "renderer/front/r_view.h"

namespace {

// Checks sun direction overrides at two levels. The SunOverrideEval tests pass
// R_SunOverrideEvalDirection every input, including the time, and compare the direction it writes,
// so they need no set-up. The SunOverride setter test works on state shared between calls, so the
// order of its steps matters and it clears that state at both ends. Most moves run from +x to +y,
// which keeps z at zero and lets a single angle in the xy plane measure progress.
float len(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
// Normalises only the expected vector, so a case may be written as (1, 1, 0) for (0.707, 0.707,
// 0). The result is compared as it stands, which also checks that it has unit length. The expected
// vector must not be zero.
void expectDir(const float* got, float x, float y, float z, float tol, const char* what) {
  const float n = std::sqrt(x * x + y * y + z * z);
  EXPECT_NEAR(got[0], x / n, tol) << what;
  EXPECT_NEAR(got[1], y / n, tol) << what;
  EXPECT_NEAR(got[2], z / n, tol) << what;
}

constexpr float FROM[3] = {1, 0, 0};
constexpr float TO[3] = {0, 1, 0};

TEST(SunOverrideEval, LinearMoveWithoutPhases) {
  struct Case {
    // Times lie before, at and after the move from 1000 to 3000. At 2000 half the time has passed,
    // so the blend is (0.5, 0.5, 0), which points along (1, 1).
    int32_t time;
    float x, y;
  } cases[] = {{0, 1, 0}, {1000, 1, 0}, {2000, 1, 1}, {3000, 0, 1}, {9000, 0, 1}};
  for (const Case& c : cases) {
    float out[3];
    R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, 0, 0, c.time, out);
    expectDir(out, c.x, c.y, 0, 1e-6f, "linear");
  }
}

TEST(SunOverrideEval, TrapezoidReachesItsEndsAndMovesOneWay) {
  struct Phases {
    int32_t accel, decel;
    bool overlap;  // phases longer than the move together: it overshoots and comes back
  } phases[] = {{500, 500, false}, {500, 0, false}, {0, 700, false}, {1500, 1500, true}, {2000, 1, false}};
  // By the speed rule worked out below, the phases 1500 and 1500 give v = d / 0.5 s, so
  // accelerating alone covers 1.5 d. That is the overshoot that exempts a case from the one-way
  // check.
  for (const Phases& p : phases) {
    float out[3], prev = -1.0f;
    R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, p.accel, p.decel, 500, out);
    expectDir(out, 1, 0, 0, 1e-6f, "before the start");
    for (int32_t t = 1000; t <= 3000; t += 50) {
      R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, p.accel, p.decel, t, out);
      EXPECT_NEAR(len(out), 1.0f, 1e-5f);
      // The angle from `from` only grows.
      const float angle = std::atan2(out[1], out[0]);
      if (!p.overlap) {
        EXPECT_GE(angle, prev - 1e-5f) << p.accel << " " << p.decel << " at " << t;
      }
      prev = angle;
    }
    R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, p.accel, p.decel, 3000, out);
    expectDir(out, 0, 1, 0, 1e-4f, "at the end");
    R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, p.accel, p.decel, 7000, out);
    expectDir(out, 0, 1, 0, 1e-4f, "after the end");
  }
  // The accelerating phase covers v * accel / 2 of the way: with accel 500
  // and decel 500 over 2 s, v = 2 d / 3 s, so a sixth of the way at 1.5 s.
  float out[3];
  R_SunOverrideEvalDirection(FROM, TO, 1000, 3000, 500, 500, 1500, out);
  // The sixth is measured along the straight line between the directions, giving (5/6, 1/6) before
  // normalising. That is about 11.3 degrees, not a sixth of the 90 degree turn.
  expectDir(out, 1.0f - 1.0f / 6.0f, 1.0f / 6.0f, 0, 1e-4f, "end of the accelerating phase");
}

TEST(SunOverrideEval, NoDecelerationEndsExactlyAtTo) {
  float out[3];
  const float to[3] = {0.0f, 0.6f, 0.8f};
  R_SunOverrideEvalDirection(FROM, to, 0, 1000, 300, 0, 1000, out);
  // Compared exactly: no remainder of the start direction's x may survive at the end time.
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.6f);
  EXPECT_FLOAT_EQ(out[2], 0.8f);
}

TEST(SunOverrideEval, EqualDirectionsStayPut) {
  // Length 5 on purpose: the result must be (0, 0.6, 0.8) even when there is no distance to cover.
  const float d[3] = {0, 3, 4};
  for (int32_t accel : {0, 400})
    for (int32_t t : {-100, 0, 250, 500, 1000, 2000}) {
      float out[3];
      R_SunOverrideEvalDirection(d, d, 0, 1000, accel, accel, t, out);
      expectDir(out, 0, 3, 4, 1e-6f, "equal");
    }
}

// A move without time, or with phases that fill twice its time, jumps at
// its start instead of dividing by zero.
TEST(SunOverrideEval, MovesThatCannotBeTimedJumpAtTheirStart) {
  // Phases of 1000 and 1000 in a 1000 ms move leave 1000 - 2000 / 2 = 0 to divide by, and 1500
  // with 800 makes it negative. The last two cases end before they start.
  struct Case {
    int32_t start, end, accel, decel;
  } cases[] = {{1000, 1000, 0, 0}, {1000, 1000, 100, 0}, {1000, 2000, 1000, 1000}, {1000, 2000, 1500, 800},
               {1000, 500, 0, 0},  {1000, 500, 10, 10}};
  for (const Case& c : cases) {
    float out[3];
    R_SunOverrideEvalDirection(FROM, TO, c.start, c.end, c.accel, c.decel, c.start - 1, out);
    // Zero tolerance, since a jump yields one of the two end directions with no blending.
    expectDir(out, 1, 0, 0, 0.0f, "before");
    for (int32_t t : {c.start, c.start + 1, c.end + 5000}) {
      R_SunOverrideEvalDirection(FROM, TO, c.start, c.end, c.accel, c.decel, t, out);
      ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
      expectDir(out, 0, 1, 0, 0.0f, "from the start");
    }
  }
}

TEST(SunOverride, SettersGettersAndResets) {
  R_SunOverrideClearAll();
  float d[3], c[3], i = 0.0f;
  EXPECT_EQ(R_SunOverrideGetDirection(0, d), 0);
  EXPECT_EQ(R_SunOverrideGetColour(c), 0);
  EXPECT_EQ(R_SunOverrideGetIntensity(&i), 0);
  EXPECT_FALSE(R_SunOverrideLeavesBake());

  const float fixed[3] = {0, 0, 1};
  // A fixed direction has no timing, so any query time returns it.
  R_SunOverrideSetDirection(fixed, 0);
  ASSERT_EQ(R_SunOverrideGetDirection(12345, d), 1);
  EXPECT_EQ(d[2], 1.0f);
  EXPECT_FALSE(R_SunOverrideLeavesBake());
  // Replaces the fixed direction without a reset between. The final 1 is what the bake query
  // reports afterwards, where the fixed direction's 0 left it false.
  R_SunOverrideMoveDirection(FROM, TO, 0, 1000, 0, 0, 1);
  ASSERT_EQ(R_SunOverrideGetDirection(500, d), 1);
  expectDir(d, 1, 1, 0, 1e-6f, "half way");
  EXPECT_TRUE(R_SunOverrideLeavesBake());

  const float colour[3] = {0.5f, 0.25f, 1.0f};
  R_SunOverrideSetColour(colour);
  R_SunOverrideSetIntensity(3.0f);
  // Must also drop the bake flag set by the move, while colour and intensity are held separately.
  R_SunOverrideResetDirection();
  EXPECT_EQ(R_SunOverrideGetDirection(500, d), 0);
  EXPECT_FALSE(R_SunOverrideLeavesBake());
  ASSERT_EQ(R_SunOverrideGetColour(c), 1) << "a direction reset keeps the colour";
  EXPECT_EQ(c[1], 0.25f);
  ASSERT_EQ(R_SunOverrideGetIntensity(&i), 1) << "and the intensity";
  EXPECT_EQ(i, 3.0f);
  R_SunOverrideResetColour();
  EXPECT_EQ(R_SunOverrideGetColour(c), 0);
  EXPECT_EQ(R_SunOverrideGetIntensity(&i), 1);
  R_SunOverrideClearAll();
}

TEST(SunOverride, SceneSunLightNumber) {
  // Zeroed lighting means no sun light, and a null pointer must give the same 0.
  GfxSceneLighting lighting{};
  EXPECT_EQ(R_SceneSunLightNumber(&lighting), 0);
  lighting.sunPrimaryLightIndex = 1;
  EXPECT_EQ(R_SceneSunLightNumber(&lighting), 1);
  EXPECT_EQ(R_SceneSunLightNumber(nullptr), 0);
}

}  // namespace
