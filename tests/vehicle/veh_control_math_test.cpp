// The vehicle controls' numeric helpers: the rate-limited step never
// passes its target, and the stick stretch maps the circle onto the square.
#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/veh_control_math.h"

namespace {

TEST(VehicleControlMath, AStepMovesByRateTimesTimeAndStopsAtTheTarget) {
  struct Case {
    float current, target, rate, dt, expected;
  };
  // Rate is in units per second, so 50 over 0.05 s allows a step of 2.5: 0 moves to 2.5, while 9
  // lands on 10 rather than 11.5. Falling and negative targets follow the same rule, and a zero
  // rate holds the value.
  const Case cases[] = {
      {0, 10, 50, 0.05f, 2.5f},   {9, 10, 50, 0.05f, 10},     {10, 0, 50, 0.05f, 7.5f},
      {1, 0, 50, 0.05f, 0},       {10, 10, 50, 0.05f, 10},    {-5, -20, 100, 0.05f, -10},
      {-20, -5, 1000, 0.05f, -5}, {3, 4, 0, 0.05f, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.current << " -> " << c.target);
    EXPECT_FLOAT_EQ(Vehicle_StepToward(c.current, c.target, c.rate, c.dt), c.expected);
  }
}

TEST(VehicleControlMath, TheStickStretchReachesTheSquareCornersAndLeavesTheAxes) {
  struct Case {
    float strength, a, b, ea, eb;
  };
  // Strength blends between no change and the full stretch. On the diagonal the full factor is
  // about 1.4142, so strength 0.5 gives 1.2071, and 0.7071 becomes 0.8536.
  const Case cases[] = {
      {1, 0.7071f, 0.7071f, 1, 1},
      {1, 1, 0, 1, 0},
      {1, 0, -1, 0, -1},
      {1, -0.7071f, 0.7071f, -1, 1},
      {0.5f, 0.7071f, 0.7071f, 0.8536f, 0.8536f},
      {0, 0.7071f, 0.7071f, 0.7071f, 0.7071f},
      // Off the diagonal: scaled by 1 / cos(atan(0.5)).
      {1, 0.5f, 0.25f, 0.55902f, 0.27951f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.strength << " (" << c.a << ", " << c.b << ")");
    // The call rewrites both axes in place, so it needs mutable copies of the const case.
    float a = c.a, b = c.b;
    Stick_CircleToSquare(c.strength, &a, &b);
    // The tolerance absorbs the rounding of the four-digit inputs.
    EXPECT_NEAR(a, c.ea, 2e-4f);
    EXPECT_NEAR(b, c.eb, 2e-4f);
  }
}

TEST(VehicleControlMath, ACentredStickStaysCentredForAnyStrength) {
  for (float strength : {0.0f, 0.5f, 1.0f, 2.0f}) {
    float a = 0.0f, b = 0.0f;
    Stick_CircleToSquare(strength, &a, &b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    // EXPECT_EQ accepts -0.0 as equal to 0.0, so only the sign bit reveals a negative zero.
    EXPECT_FALSE(std::signbit(a) || std::signbit(b));
  }
}

}  // namespace
