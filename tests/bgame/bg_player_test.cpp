// The player's shape, eye and view axes, the bob and lateral speeds, and
// the small shared helpers.
#include "bgame/bg_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bgame/bg_dvars.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_weapons.h"
#include "bgame_test_env.h"
#include "core/math/math_angles.h"
#include "core/math/math_types.h"
#include "usercmd_builder.h"

namespace {

// The weapon index used for the bob scales and the held slot. It must not be 0, which the eye test
// and the hand-flag query use as no weapon.
constexpr uint32_t PISTOL = 3;

// Starts each test with a player at (100, -50, 20). The origin is off zero on every axis, so an
// eye position that failed to include it would show.
class PlayerHelpersTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    const float origin[3] = {100.0f, -50.0f, 20.0f};
    BgTest_InitPlayer(&ps, origin);
  }
  PlayerState ps;
};

// A box is a midpoint and half sizes, so 70 units of height from the feet come out as 35 and 35.
TEST_F(PlayerHelpersTest, TheShapeIsRadius15Height70OrTheMechSuits) {
  bounds b;
  BG_GetPlayerBounds(&ps, &b);
  EXPECT_EQ(b.midPoint[2], 35.0f);
  EXPECT_EQ(b.halfSize[0], 15.0f);
  EXPECT_EQ(b.halfSize[2], 35.0f);
  // The flag alone selects the suit: (90 + 10) / 2 = 50 for both the midpoint and the half height,
  // which keeps the bottom of the taller box at the origin. The radius checked further down stays
  // 15.
  ps.pmFlags = PMF_MECH;
  BG_GetPlayerBounds(&ps, &b);
  EXPECT_EQ(b.midPoint[2], 50.0f) << "(mechStandHeight + 10) / 2";
  EXPECT_EQ(b.halfSize[2], 50.0f);
  EXPECT_EQ(BG_GetPlayerHeight(&ps), 100.0f);
  // PMF_MECH is still set here, so a half height of 35 rather than 50 shows that the default
  // bounds ignore the suit.
  BG_GetDefaultPlayerBounds(&ps, &b);
  EXPECT_EQ(b.halfSize[2], 35.0f);
  EXPECT_EQ(BG_GetPlayerRadius(&ps), 15.0f);
  EXPECT_EQ(BG_GetStandEyeHeight(), 60.0f);
  EXPECT_EQ(PM_MechStandViewHeight(&ps), 90);
  ps.pmFlags = 0;
  EXPECT_EQ(PM_MechStandViewHeight(&ps), 60);
  EXPECT_EQ(PM_MechCrouchViewHeight(&ps), 40);
  EXPECT_EQ(PM_MechProneViewHeight(&ps), 11);
}

TEST_F(PlayerHelpersTest, TheMovementBoxAndViewHeightOthersAskForFollowTheState) {
  bounds b;
  ps.pmFlags = PMF_MECH;
  PM_GetPlayerBounds(&ps, &b);
  EXPECT_EQ(b.halfSize[2], 50.0f) << "the suit's stance box";
  EXPECT_EQ(b.halfSize[0], 15.0f);
  struct Case {
    float current;
    int32_t height;
  };
  // The height is cut to a whole number, not rounded: 39.9 gives 39 and 11.5 gives 11.
  const Case cases[] = {{60.0f, 60}, {39.9f, 39}, {11.5f, 11}, {0.0f, 0}};
  for (const Case& c : cases) {
    ps.viewHeightCurrent = c.current;
    EXPECT_EQ(PM_GetViewHeight(&ps), c.height) << c.current;
  }
}

TEST_F(PlayerHelpersTest, BobSpeedAndLateralDotFollowTheLateralPlane) {
  ps.velocity[0] = 3.0f;
  ps.velocity[1] = 4.0f;
  ps.velocity[2] = 12.0f;
  const float w[2] = {1.0f, 2.0f};
  struct Case {
    const char* plane;
    float speed;
    float dot;
  };
  // The dvar picks which two velocity components count. With velocity (3, 4, 12) and w (1, 2),
  // "xz" gives sqrt(9 + 144) = sqrt(153) and 3 * 1 + 12 * 2 = 27.
  const Case cases[] = {{"xy", 5.0f, 11.0f}, {"xz", std::sqrt(153.0f), 27.0f}, {"yz", std::sqrt(160.0f), 28.0f}};
  for (const Case& c : cases) {
    Dvar_SetFromString(bg_dvars.player_lateralPlane, c.plane);
    EXPECT_FLOAT_EQ(BG_GetBobSpeed(&ps, 0), c.speed) << c.plane;
    EXPECT_FLOAT_EQ(BG_GetLateralDot(&ps, w), c.dot) << c.plane;
  }
  // The loop leaves the plane at "yz", which would give sqrt(160). On a ladder the plane is
  // ignored and the size of the vertical speed is used, so -12 gives 12, but only from 500 ms
  // after the jump at 1000.
  ps.pmFlags = PMF_LADDER;
  ps.velocity[2] = -12.0f;
  ps.jumpTime = 1000;
  EXPECT_EQ(BG_GetBobSpeed(&ps, 1499), 0.0f) << "just jumped off";
  EXPECT_EQ(BG_GetBobSpeed(&ps, 1500), 12.0f);
}

// The phase at which the camera's vertical bob is lowest: 2x = 3 pi / 2.
constexpr int32_t LOWEST_BOB_CYCLE = 24576;  // 65536 * 3 / 8

TEST_F(PlayerHelpersTest, TheEyeIsNeverLowerThan8AboveTheOrigin) {
  BgTest_SetWeaponFloatField(PISTOL, WEAPON_FIELD_VIEW_BOB_PITCH_SCALE, 1.0f);
  BgTest_SetWeaponFloatField(PISTOL, WEAPON_FIELD_VIEW_BOB_YAW_SCALE, 1.0f);
  ps.weapon = PISTOL;
  ps.bobCycle = LOWEST_BOB_CYCLE;
  ps.velocity[0] = 1000.0f;  // the amplitude reaches bg_viewBobMax
  float eye[3];
  // At the prone height the bob of 7.2 would leave 11 - 7.2 = 3.8, under the floor of 8, so the
  // clamp decides the result.
  ps.viewHeightTarget = 11;
  ps.viewHeightCurrent = 11.0f;
  BG_GetPlayerViewOrigin(nullptr, &ps, eye, 0);
  EXPECT_EQ(eye[2], ps.origin[2] + PLAYER_MIN_VIEW_HEIGHT) << "prone, the bob would go to 11 - 7.2";

  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60.0f;
  // 0.007 * 2000 = 14 is cut to 8. The eye then drops by 1.2 * 0.75 * 8 = 7.2 to 52.8, far above
  // the floor, so the cap is seen on its own.
  ps.velocity[0] = 2000.0f;  // 0.007 of it is above bg_viewBobMax
  BG_GetPlayerViewOrigin(nullptr, &ps, eye, 0);
  EXPECT_NEAR(eye[2], ps.origin[2] + 60.0f - 1.2f * 0.75f * 8.0f, 1e-3f) << "standing, bob capped at 8";

  ps.velocity[0] = 0.0f;
  BG_GetPlayerViewOrigin(nullptr, &ps, eye, 0);
  EXPECT_EQ(eye[0], ps.origin[0]);
  EXPECT_EQ(eye[1], ps.origin[1]);
  EXPECT_EQ(eye[2], ps.origin[2] + 60.0f) << "no speed, no bob";

  ps.weapon = 0;
  ps.velocity[0] = 1000.0f;
  BG_GetPlayerViewOrigin(nullptr, &ps, eye, 0);
  EXPECT_EQ(eye[2], ps.origin[2] + 60.0f) << "no weapon: its bob scale is 0";
}

TEST_F(PlayerHelpersTest, TheGroundTiltTurnsTheViewAxes) {
  ps.viewAngles[1] = 30.0f;
  float f[3], r[3], u[3], ef[3], er[3], eu[3];
  BG_GetPlayerViewAxes(nullptr, &ps, f, r, u);
  AngleVectors(ps.viewAngles, ef, er, eu);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(f[i], ef[i]);
    EXPECT_EQ(r[i], er[i]);
    EXPECT_EQ(u[i], eu[i]);
  }
  // The view yaw goes back to 0 so that the tilt acts alone. Turned by 90, forward (1, 0, 0)
  // becomes (0, 1, 0) and right (0, -1, 0) becomes (1, 0, 0). The null shows that a caller may
  // leave out the up vector.
  ps.viewAngles[1] = 0.0f;
  ps.groundTiltAngles[1] = 90.0f;
  BG_GetPlayerViewAxes(nullptr, &ps, f, r, nullptr);
  EXPECT_NEAR(f[1], 1.0f, 1e-5f);
  EXPECT_NEAR(r[0], 1.0f, 1e-5f) << "the right vector turned with it";
}

TEST_F(PlayerHelpersTest, ALinkedViewRollsAgainstTheLink) {
  ps.pmType = PM_NORMAL_LINKED;
  ps.linkAngles[2] = 30.0f;
  float view[3] = {0.0f, 0.0f, 0.0f};
  BG_UpdateLinkedViewRoll(&ps, view);
  EXPECT_NEAR(view[2], 30.0f, 1e-3f);
  // The 5 is a marker: in both cases below the function must return without writing the roll.
  view[2] = 5.0f;
  ps.pmType = PM_NORMAL;
  BG_UpdateLinkedViewRoll(&ps, view);
  EXPECT_EQ(view[2], 5.0f) << "not linked";
  ps.linkFlags = LINK_VIEW_FOLLOWS;
  ps.eFlags = 0x1000;
  BG_UpdateLinkedViewRoll(&ps, view);
  EXPECT_EQ(view[2], 5.0f) << "a turret without its roll flag";
}

TEST_F(PlayerHelpersTest, ShieldHitCodes) {
  struct Case {
    uint32_t code;
    float x, y, z;
    bool front;
  };
  // Bit 0 is the front flag, bits 1 to 3 the row and bits 4 to 7 the column. The column gives y =
  // -15 + 2 * column, so 3 gives -9; the row gives z = -8.75 + 2.5 * row, so 6 gives 6.25.
  const Case cases[] = {
      {0x00, -1.0f, -15.0f, -8.75f, false},  // back, leftmost column, lowest row
      {0xFF, 1.0f, 15.0f, 8.75f, true},
      {0x31, 1.0f, -9.0f, -8.75f, true},  // column 3
      {0x0C, -1.0f, -15.0f, 6.25f, false},  // row 6
  };
  for (const Case& c : cases) {
    float p[3];
    // Starts as the opposite of the expected answer, so a decoder that left it unwritten would
    // fail.
    bool front = !c.front;
    BG_DecodeShieldHit(c.code, p, &front);
    EXPECT_EQ(p[0], c.x) << c.code;
    EXPECT_FLOAT_EQ(p[1], c.y) << c.code;
    EXPECT_FLOAT_EQ(p[2], c.z) << c.code;
    EXPECT_EQ(front, c.front) << c.code;
  }
}

TEST_F(PlayerHelpersTest, LandingWeights) {
  struct Case {
    float speed;
    int32_t weight;
  };
  // 12 still weighs nothing and 12.5 already weighs 4. A huge speed stops at 24 and NaN gives 0;
  // neither may reach a plain conversion to an integer, which C++ leaves undefined for them.
  const Case cases[] = {{0.0f, 0},    {12.0f, 0},   {12.5f, 4},   {38.0f, 8},
                        {90.0f, 16},  {168.0f, 24}, {1e30f, 24},  {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(BG_GetLandingWeight(&ps, 0, c.speed), c.weight) << c.speed;
}

TEST_F(PlayerHelpersTest, SmallQueries) {
  // These are the inclusive ends of the ranges 11 to 42, 75 to 202 and 2421 to 2422. The next list
  // holds the numbers just outside them, plus a negative one.
  for (int32_t i : {11, 42, 75, 202, 2421, 2422}) EXPECT_TRUE(BG_IsConfigstringInRanges(i)) << i;
  for (int32_t i : {10, 43, 74, 203, 2420, 2423, -1}) EXPECT_FALSE(BG_IsConfigstringInRanges(i)) << i;
  ps.otherFlags = 1u << 10;
  EXPECT_TRUE(BG_OtherFlagsBit10(&ps));
  EXPECT_FALSE(BG_OtherFlagsBit11(&ps));
  EXPECT_FALSE(BG_IsRagdollType(12)) << "ragdolls are off without the physics dvar";
  Dvar_RegisterBool("ragdoll_enable", true, 0);
  EXPECT_TRUE(BG_IsRagdollType(12));
  EXPECT_FALSE(BG_IsRagdollType(14));
  // The query finds the weapon's slot first and then reads that slot's mark for the hand, so a
  // wrong hand, an unheld weapon and weapon 0 all give 0.
  ps.heldWeapons[2] = PISTOL;
  ps.heldWeaponStates[2].marks[1] = 1;
  EXPECT_EQ(BG_GetHeldWeaponHandFlag(&ps, PISTOL, 1), 1);
  EXPECT_EQ(BG_GetHeldWeaponHandFlag(&ps, PISTOL, 0), 0);
  EXPECT_EQ(BG_GetHeldWeaponHandFlag(&ps, PISTOL + 1, 1), 0);
  EXPECT_EQ(BG_GetHeldWeaponHandFlag(&ps, 0, 1), 0);
  ps.viewHeightTarget = 22;
  EXPECT_FALSE(BG_IsNotReducedStance(&ps));
}

TEST_F(PlayerHelpersTest, RemoteMissilesTurnByTheSteeringBytesWithinThePitchRange) {
  struct Case {
    int8_t pitch, yaw;
    int32_t msec;
    float startPitch;
    float endPitch, endYaw;
  };
  const Case cases[] = {
      {-127, 0, 1000, 10.0f, 25.0f, 0.0f},  // full stick: 15 degrees a second
      {-127, 0, 200, 10.0f, 13.0f, 0.0f},
      {127, 0, 1000, 10.0f, 1.0f, 0.0f},    // held at the range's low end
      {-127, 0, 500, 80.0f, 87.0f, 0.0f},   // and its high end
      {0, -127, 1000, 0.0f, 1.0f, 20.0f},   // 20 degrees a second; level is below the range
  };
  // A negative stick raises the angle: 15 degrees a second for 200 ms is 3, so 10 becomes 13.
  // Pitch is held between 1 and 87: 10 - 15 stops at 1, 80 + 7.5 stops at 87, and a level 0 is
  // lifted to 1 without any pitch input.
  for (const Case& c : cases) {
    float angles[3] = {c.startPitch, 0.0f, 0.0f};
    const UserCmd cmd = UserCmdBuilder().steer(c.pitch, c.yaw);
    BG_SteerRemoteMissile(angles, &cmd, c.msec);
    EXPECT_NEAR(angles[0], c.endPitch, 1e-2f);
    EXPECT_NEAR(AngleDelta(angles[1], c.endYaw), 0.0f, 1e-2f);
  }
}

TEST_F(PlayerHelpersTest, LinkedPlacementsFollowTheParent) {
  // Rows 0 to 2 are the parent's axes and row 3 its origin, so local x = 1 lands at 10 + 1 = 11.
  float parent[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}};
  const BgLinkedPlacement local = {{1.0f, 2.0f, 3.0f}, {0.0f, 90.0f, 0.0f}, 0};
  const BgLinkedPlacement previous = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0};
  float origin[3], angles[3];
  BG_ComputeLinkedPlacement(&local, nullptr, 0.0f, parent, origin, angles);
  EXPECT_NEAR(origin[0], 11.0f, 1e-4f);
  EXPECT_NEAR(origin[2], 3.0f, 1e-4f);
  EXPECT_NEAR(angles[1], 90.0f, 1e-3f);
  // With a previous placement the fraction blends from it to the local one before the parent
  // applies: half of y = 2 is 1 and half of 90 degrees is 45.
  BG_ComputeLinkedPlacement(&local, &previous, 0.5f, parent, origin, angles);
  EXPECT_NEAR(origin[1], 1.0f, 1e-4f);
  EXPECT_NEAR(angles[1], 45.0f, 1e-3f);

  // A parent turned 90 degrees, with and without its yaw.
  float turned[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
  // The parent's second axis is (-1, 0, 0), so local y = 2 lands at x = -2, and the yaws add to 90
  // + 90 = 180. With BG_LINK_NO_PARENT_YAW the local 90 stays.
  BG_ComputeLinkedPlacement(&local, nullptr, 0.0f, turned, origin, angles);
  EXPECT_NEAR(AngleDelta(angles[1], 180.0f), 0.0f, 1e-3f);
  EXPECT_NEAR(origin[0], -2.0f, 1e-4f);
  BgLinkedPlacement noYaw = local;
  noYaw.flags = BG_LINK_NO_PARENT_YAW;
  BG_ComputeLinkedPlacement(&noYaw, nullptr, 0.0f, turned, origin, angles);
  EXPECT_NEAR(angles[1], 90.0f, 1e-3f);
}

TEST_F(PlayerHelpersTest, YawSnapsToTheQuadrantOfTheVector) {
  const float view[3] = {0.0f, 30.0f, 0.0f};
  const float left[3] = {0.0f, 1.0f, 0.0f};
  // A view at yaw 30 has sin 30 = 0.5 of its length along the vector. That is above 0.3, so the
  // yaw snaps to the vector's 90, and below 0.6, so it snaps across it. The fmod accepts 360 as
  // well as 0.
  EXPECT_NEAR(BG_SnapYawToQuadrant(view, left, 0.3f), 90.0f, 1e-3f) << "along the view: the vector's own axis";
  EXPECT_NEAR(std::fmod(BG_SnapYawToQuadrant(view, left, 0.6f), 360.0f), 0.0f, 1e-3f) << "across it";
}

}  // namespace
