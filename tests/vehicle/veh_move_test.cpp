// The kinematic pieces of vehicle movement on plain values: velocity
// clipping, wheel falls, the wheel plane with its suspension travel and the
// pitch and roll taken from it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/math_angles.h"
#include "vehicle/veh_move.h"

namespace {

TEST(VehMove, ClipVelocityCases) {
  // Makes a unit normal at 45 degrees. Plainly removing the normal part of (100, 0, 0) would leave
  // (50, 0, 50), so 70.71 on both axes means the speed of 100 is kept as well.
  const float s = std::sqrt(0.5f);
  struct Case {
    const char* what;
    float in[3], normal[3], out[3];
  } cases[] = {
      {"laid onto a 45-degree slope, direction kept", {100, 0, 0}, {-s, 0, s}, {70.71f, 0, 70.71f}},
      {"into a wall: 1.01 overbounce", {100, 0, 0}, {-1, 0, 0}, {-1, 0, 0}},
      {"falling onto a floor: steeper than flat, overbounce", {10, 0, -100}, {0, 0, 1}, {10, 0, 1}},
      {"away from a wall: divided by 1.01", {-101, 0, 0}, {-1, 0, 0}, {-1, 0, 0}},
      {"sliding along a floor unchanged", {30, -40, 0}, {0, 0, 1}, {30, -40, 0}},
  };
  // On a wall the normal part, -100, is taken out 1.01 times: 100 - 101 = -1, a small push off the
  // surface. Moving away, the part 101 is divided instead: 101 / 1.01 = 100 comes out and -1 is
  // left.
  for (const Case& c : cases) {
    float out[3];
    VEH_ClipVelocity(c.in, c.normal, out);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.out[k], 0.01f) << c.what << " [" << k << "]";
  }
  // Input and output are the same array here, so the result must not depend on components already
  // overwritten.
  float v[3] = {100, 0, 0};
  VEH_ClipVelocity(v, cases[0].normal, v);
  EXPECT_NEAR(v[2], 70.71f, 0.01f) << "in place";
}

TEST(VehMove, UnstickTriesStraightUpFirst) {
  // Pins the order of the table, which decides the direction tried first.
  EXPECT_EQ(VEH_UNSTICK_OFFSETS[0][0], 0.0f);
  EXPECT_EQ(VEH_UNSTICK_OFFSETS[0][2], 1.0f);
  EXPECT_EQ(VEH_UNSTICK_OFFSETS[9][2], -1.0f);
  EXPECT_EQ(VEH_UNSTICK_OFFSETS[25][0], -1.0f);
}

TEST(VehMove, WheelsFallFortyPerFrameInModeOneAndSnapInModeZero) {
  float height = 300.0f, speed = 0.0f;
  // Speeds of -40, -80, -120 and -160 over frames of 0.05 s drop the wheel by 2, 4, 6 and 8 units.
  const float expected[] = {298.0f, 294.0f, 288.0f, 280.0f};
  for (float want : expected) {
    VEH_WheelFall(1, 0.0f, &height, &speed);
    EXPECT_NEAR(height, want, 1e-3f);
  }
  EXPECT_EQ(speed, -160.0f);
  // The contact at 0 is reached within about 17 frames; the rest show that a landed wheel stays
  // put with no speed left.
  for (int i = 0; i < 200; ++i) VEH_WheelFall(1, 0.0f, &height, &speed);
  EXPECT_EQ(height, 0.0f) << "lands on its contact";
  EXPECT_EQ(speed, 0.0f);
  height = 300.0f;
  VEH_WheelFall(0, 0.0f, &height, &speed);
  EXPECT_EQ(height, 0.0f);
}

TEST(VehMove, SuspensionTravelLiftsThePlane) {
  // Four wheels lie flat at 0 and a fifth point sits 30 above them.
  const float points[5][3] = {{40, 20, 0}, {40, -20, 0}, {-40, 20, 0}, {-40, -20, 0}, {0, 20, 30}};
  struct Case {
    float travel;
    float h;
  } cases[] = {{10.0f, 20.0f}, {40.0f, 0.0f}, {0.0f, 30.0f}};
  // The height is the fifth point less the travel, but not below the other wheels: 30 - 10 = 20,
  // while 30 - 40 gives 0. The plane is lifted, not tilted, so up stays vertical.
  for (const Case& c : cases) {
    float up[3], h;
    VEH_WheelPlane(points, 5, c.travel, up, &h);
    EXPECT_NEAR(up[2], 1.0f, 1e-6f);
    EXPECT_NEAR(h, c.h, 1e-4f) << "travel " << c.travel;
  }
  // A slope down to the front: the up vector leans forward.
  const float slope[4][3] = {{40, 20, -10}, {40, -20, -10}, {-40, 20, 10}, {-40, -20, 10}};
  float up[3], h;
  VEH_WheelPlane(slope, 4, 100.0f, up, &h);
  // A drop of 20 over a length of 80 gives 20 / sqrt(80² + 20²) = 0.243.
  EXPECT_GT(up[0], 0.2f);
  EXPECT_NEAR(up[1], 0.0f, 1e-6f);
}

TEST(VehMove, PitchAndRollApproachThePlaneWithinSixtyDegrees) {
  const float zero[3] = {0, 90, 0};
  // The plane pitched 20 degrees nose down along the vehicle's heading (+y).
  const float a = 20.0f * 3.14159265f / 180.0f;
  const float up20[3] = {0, std::sin(a), std::cos(a)};
  float out[3];
  VEH_AnglesOnPlane(up20, zero, zero, out);
  EXPECT_NEAR(out[0], 6.0f, 0.01f) << "30 % of the gap in one frame";
  EXPECT_EQ(out[1], 90.0f) << "yaw stays";
  float prev[3] = {0, 90, 0};
  // The result is fed back as the previous angles, so 0.7 of the gap is left after each pass and
  // next to nothing after 40.
  for (int i = 0; i < 40; ++i) {
    VEH_AnglesOnPlane(up20, prev, prev, out);
    prev[0] = out[0];
    prev[2] = out[2];
  }
  EXPECT_NEAR(out[0], 20.0f, 0.01f);
  const float b = 80.0f * 3.14159265f / 180.0f;
  // Leans straight across the +y heading, which makes the tilt pure roll.
  const float rolled[3] = {-std::sin(b), 0, std::cos(b)};
  prev[0] = prev[2] = 0.0f;
  for (int i = 0; i < 60; ++i) {
    VEH_AnglesOnPlane(rolled, prev, prev, out);
    // Checked on each pass, so an overshoot on the way to the limit fails too.
    EXPECT_LE(std::fabs(out[0]), 60.0f);
    EXPECT_LE(std::fabs(out[2]), 60.0f);
    prev[0] = out[0];
    prev[2] = out[2];
  }
  EXPECT_NEAR(std::fabs(out[2]), 60.0f, 0.01f) << "an 80-degree roll holds at the limit";
}

}  // namespace
