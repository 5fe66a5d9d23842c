// View bob and weapon sway: lag by aim, landing dips, the turn-sway clamp,
// the kick spring and the roll bob.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_weapon_view.h"
#include "bgame_test_env.h"

namespace {

// Slot 0 of the weapon table is "none", so the test weapon takes the next index.
constexpr uint32_t GUN = 1;
// View-model fields of the tests.
constexpr uint32_t F_SWAY_MAX_ANGLE = 2456, F_SWAY_RATE = 2460, F_SWAY_PITCH = 2464, F_SWAY_YAW = 2468,
                   F_SWAY_RIGHT = 2472, F_SWAY_UP = 2476;
constexpr uint32_t F_SPRING_LIMIT_PITCH = 2424, F_SPRING_LIMIT_YAW = 2428;
constexpr uint32_t F_SPRING_HIP = 2976;  // acceleration, max velocity, damping, deceleration
constexpr uint32_t F_ADS_SWAY_SCALE = 2332;
constexpr uint32_t F_WEAPON_BOB_PITCH_SCALE = 2548, F_WEAPON_BOB_YAW_SCALE = 2552;

// Both view records point at the one player state, so a change to adsFraction, viewAngles or
// bobCycle reaches weapon and camera alike. The records also carry lag, sway and spring values
// from one frame to the next, and tests that need a fresh start reset them.
class WeaponView : public ::testing::Test {
 protected:
  void SetUp() override {
    BgTest_StartEngine();
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    ps_.weapon = GUN;
    ps_.viewHeightTarget = 60;
    ps_.speed = 190;
    view_.ps = &ps_;
    view_.idleScale = 1.0f;
    camera_.ps = &ps_;
  }
  void TearDown() override { BgTest_StopEngine(); }

  // The weapon angles and offset of one frame.
  void frame(float* angles, float* offset = nullptr, bool bobbing = false) {
    // The offset may be null when a test reads the angles alone. Bobbing is off unless asked for,
    // which keeps the bob out of the other results.
    BG_CalculateWeaponPosition(0, &view_, offset, angles, bobbing);
  }

  PlayerState ps_{};
  WeaponViewState view_{};
  ViewBobState camera_{};
};

TEST_F(WeaponView, TheLagIsGoneFromHalfTheAimFractionOn) {
  const struct {
    float aim;
    // The share is 1 minus twice the aim fraction, and not less than 0: an aim of 0.25 leaves 0.5,
    // so a lag of -4 shows as -2.
    float share;
  } cases[] = {{0.0f, 1.0f}, {0.25f, 0.5f}, {0.5f, 0.0f}, {0.75f, 0.0f}, {1.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.aim);
    ps_.adsFraction = c.aim;
    // No move offsets and no lag rates: the lag stays where it is.
    view_.lagAngles[0] = 2.0f, view_.lagAngles[1] = -4.0f, view_.lagAngles[2] = 1.0f;
    view_.lagOffset[0] = 1.0f, view_.lagOffset[1] = 2.0f, view_.lagOffset[2] = -3.0f;
    float angles[3], offset[3];
    frame(angles, offset);
    EXPECT_FLOAT_EQ(angles[0], 2.0f * c.share);
    EXPECT_FLOAT_EQ(angles[1], -4.0f * c.share);
    EXPECT_FLOAT_EQ(angles[2], 1.0f * c.share);
    EXPECT_NEAR(offset[0], 1.0f * c.share, 1e-6f);
    EXPECT_NEAR(offset[1], 2.0f * c.share, 1e-6f);
    EXPECT_NEAR(offset[2], -3.0f * c.share, 1e-6f);
  }
}

// The landing dip's pitch over time after a landing at 1000.
float cameraDip(ViewBobState& camera, int32_t dt) {
  // With a landing scale of 1 the returned pitch is the curve itself, so its top can be compared
  // directly.
  camera.landTime = 1000;
  camera.landPitchScale = 1.0f;
  camera.time = 1000 + dt;
  float out[3];
  BG_CalculateViewBobAngles(&camera, out);
  return out[0];
}

// The weapon's curve also depends on the player's aim fraction, which the caller sets beforehand.
float weaponDip(WeaponViewState& view, int32_t dt) {
  view.landTime = 1000;
  view.landPitchScale = 1.0f;
  view.time = 1000 + dt;
  float out[3];
  BG_CalculateWeaponPosition(0, &view, nullptr, out, false);
  return out[0];
}

// The time of the largest value and the first time the curve is 0 again.
struct DipShape {
  int32_t peak;
  int32_t end;
  float top;
};
// Samples every millisecond from 1 to 800. The strict comparison keeps the earliest time of the
// largest value, and an end counts only after a peak, so zeros at the start are not taken for it.
// A curve that never rises above 0 leaves both times at -1.
template <typename Fn>
DipShape shape(Fn dip) {
  DipShape s{-1, -1, 0.0f};
  for (int32_t dt = 1; dt <= 800; ++dt) {
    const float v = dip(dt);
    if (v > s.top) s.top = v, s.peak = dt;
    if (s.end < 0 && s.peak >= 0 && v == 0.0f) s.end = dt;
  }
  return s;
}

TEST_F(WeaponView, LandingDipsPeakAndEndOnTheirTimes) {
  const DipShape camera = shape([&](int32_t dt) { return cameraDip(camera_, dt); });
  EXPECT_EQ(camera.peak, 100);
  EXPECT_EQ(camera.end, 500);
  EXPECT_FLOAT_EQ(camera.top, 1.0f);

  // Fully aimed, the weapon dips on the camera's times at half its depth; from the hip it runs in
  // half the time, 50 and 250, at a quarter of the depth.
  ps_.adsFraction = 1.0f;
  const DipShape aimed = shape([&](int32_t dt) { return weaponDip(view_, dt); });
  EXPECT_EQ(aimed.peak, 100);
  EXPECT_EQ(aimed.end, 500);
  EXPECT_FLOAT_EQ(aimed.top, 0.5f);

  ps_.adsFraction = 0.0f;
  const DipShape hip = shape([&](int32_t dt) { return weaponDip(view_, dt); });
  EXPECT_EQ(hip.peak, 50);
  EXPECT_EQ(hip.end, 250);
  EXPECT_FLOAT_EQ(hip.top, 0.25f);
}

TEST_F(WeaponView, ATurnSwaysNoFurtherThanTheMaximumAngle) {
  BgTest_SetWeaponFloatField(GUN, F_SWAY_MAX_ANGLE, 4.0f);
  BgTest_SetWeaponFloatField(GUN, F_SWAY_RATE, 1000.0f);  // reaches its target in one frame
  for (uint32_t f : {F_SWAY_PITCH, F_SWAY_YAW, F_SWAY_RIGHT, F_SWAY_UP}) BgTest_SetWeaponFloatField(GUN, f, 1.0f);
  const struct {
    float turn;
    // A yaw of 350 is a turn of 10 the short way round, to the other side, and so ends at -4; a
    // turn of 2 is under the limit and passes unchanged.
    float sway;
  } cases[] = {{90.0f, 4.0f}, {-90.0f, -4.0f}, {2.0f, 2.0f}, {350.0f, -4.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    // Clears the last view angles, so the yaw set below counts as the whole turn of this frame.
    // The player pointer is cleared with them and has to be set again.
    view_ = WeaponViewState{};
    view_.ps = &ps_;
    view_.frameTime = 1.0f / 60.0f;
    ps_.viewAngles[1] = c.turn;
    float angles[3];
    frame(angles);
    EXPECT_NEAR(view_.swayAngles[1], c.sway, 1e-4f);
    EXPECT_NEAR(view_.swayOffset[0], c.sway, 1e-4f);
    EXPECT_EQ(view_.swayAngles[0], 0.0f);
    // The yaw is remembered as given, 350 and not -10, for the next frame to measure its turn
    // from.
    EXPECT_EQ(view_.lastViewAngles[1], c.turn);
  }
}

TEST_F(WeaponView, ASpringNearRestSettlesAtOnceAndAKickSettlesOverFrames) {
  float angle = 0.2f, velocity = 0.5f;
  // True means the spring has come to rest: small values are set to exactly 0 instead of creeping
  // towards it.
  EXPECT_TRUE(BG_WeaponSpringStep(&angle, &velocity, 0.005f, 10.0f, 100.0f, 50.0f, 5.0f, 1.0f));
  EXPECT_EQ(angle, 0.0f);
  EXPECT_EQ(velocity, 0.0f);

  // Past the limit the angle is held and an outward velocity stops.
  angle = 9.9f, velocity = 100.0f;
  // One step of 0.005 at velocity 100 would carry 9.9 to 10.4, so the angle is held at 10 and the
  // velocity drops to 0. The pull back of 100 over the same step then gives -0.5.
  EXPECT_FALSE(BG_WeaponSpringStep(&angle, &velocity, 0.005f, 10.0f, 100.0f, 500.0f, 0.0f, 0.0f));
  EXPECT_EQ(angle, 10.0f);
  EXPECT_FLOAT_EQ(velocity, -0.5f);

  // The springs run only with this flag set; the end of the test turns it off and finds them
  // cleared.
  BgTest_SetWeaponByteField(GUN, WEAPON_FIELD_HAS_ADS_SWAY, 1);
  BgTest_SetWeaponFloatField(GUN, F_SPRING_LIMIT_PITCH, 10.0f);
  BgTest_SetWeaponFloatField(GUN, F_SPRING_LIMIT_YAW, 10.0f);
  const float spring[4] = {400.0f, 60.0f, 8.0f, 2.0f};
  // The four settings are floats lying one after another, 4 bytes apart.
  for (uint32_t i = 0; i < 4; ++i) BgTest_SetWeaponFloatField(GUN, F_SPRING_HIP + 4 * i, spring[i]);
  view_.frameTime = 1.0f / 60.0f;
  view_.springVelocities[0] = 40.0f;
  view_.springVelocities[1] = -25.0f;
  float angles[3];
  int32_t frames = 0;
  // Waits for exact zeros on both axes, which works because a spring near rest is set to 0. The
  // bound of 600 frames is ten seconds at this frame time.
  for (; frames < 600 && (view_.springAngles[0] != 0.0f || view_.springVelocities[0] != 0.0f ||
                          view_.springAngles[1] != 0.0f || view_.springVelocities[1] != 0.0f || frames == 0);
       ++frames) {
    frame(angles);
    EXPECT_LE(std::fabs(view_.springAngles[0]), 10.0f);
  }
  EXPECT_LT(frames, 600) << "the spring never settled";
  EXPECT_GT(frames, 1);
  // One more frame shows that a settled spring stays at rest.
  frame(angles);
  EXPECT_EQ(view_.springAngles[0], 0.0f);
  EXPECT_EQ(view_.springAngles[1], 0.0f);

  // Without ADS sway settings the springs are cleared.
  BgTest_SetWeaponByteField(GUN, WEAPON_FIELD_HAS_ADS_SWAY, 0);
  view_.springAngles[0] = 3.0f;
  view_.springVelocities[1] = 7.0f;
  frame(angles);
  EXPECT_EQ(view_.springAngles[0], 0.0f);
  EXPECT_EQ(view_.springVelocities[1], 0.0f);
}

TEST_F(WeaponView, TheRollBobNeverGoesPositive) {
  BgTest_SetWeaponFloatField(GUN, F_WEAPON_BOB_PITCH_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(GUN, F_WEAPON_BOB_YAW_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_VIEW_BOB_PITCH_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(GUN, WEAPON_FIELD_VIEW_BOB_YAW_SCALE, 1.0f);
  BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_ADS_VIEW_MODE, 1);
  BgTest_SetWeaponFloatField(GUN, F_ADS_SWAY_SCALE, 1.0f);  // aiming keeps the whole bob
  view_.speed = 200.0f;
  camera_.bobSpeed = 200.0f;
  float lowestWeapon = 0.0f, lowestCamera = 0.0f;
  // The step of 97 shares no factor with 65536, so the 676 samples do not keep falling on the same
  // phases of the cycle.
  for (int32_t cycle = 0; cycle < 65536; cycle += 97) {
    ps_.bobCycle = cycle;
    ps_.adsFraction = 0.0f;
    float angles[3];
    frame(angles, nullptr, true);
    EXPECT_LE(view_.bobAngles[2], 0.0f) << cycle;
    lowestWeapon = std::fmin(lowestWeapon, view_.bobAngles[2]);
    // The camera's bob is read fully aimed and the weapon's from the hip. Both use the same player
    // state, so the fraction is set anew before each call.
    ps_.adsFraction = 1.0f;
    float camera[3];
    BG_CalculateViewBobAngles(&camera_, camera);
    EXPECT_LE(camera[2], 0.0f) << cycle;
    lowestCamera = std::fmin(lowestCamera, camera[2]);
  }
  // A bob that stayed at 0 would pass the checks in the loop; these two make sure there was a roll
  // to check.
  EXPECT_LT(lowestWeapon, 0.0f) << "the weapon rolls at all";
  EXPECT_LT(lowestCamera, 0.0f) << "the camera rolls at all";
}

// The weapon's offset turns with the bob angles: a vector becomes x along
// their forward axis, y along their left, z along their up.
TEST_F(WeaponView, AVectorTurnsByTheBobAngles) {
  // With a yaw of 90, forward is (0, 1, 0) and left is (-1, 0, 0). The vector (1, 2, 3) becomes 1
  // forward, 2 left and 3 up, which is (-2, 1, 3), written back in place.
  view_.bobAngles[1] = 90.0f;
  float v[3] = {1.0f, 2.0f, 3.0f};
  BG_RotateByStateAngles(&view_, v);
  EXPECT_NEAR(v[0], -2.0f, 1e-5f);
  EXPECT_NEAR(v[1], 1.0f, 1e-5f);
  EXPECT_NEAR(v[2], 3.0f, 1e-5f);
}

}  // namespace
