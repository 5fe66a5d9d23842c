// ADS rates, hip spread by eye height, the kick of one shot, the kick
// springs, the settle scale and the aiming predicates.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_random.h"
#include "bgame/bg_weapon_spread.h"
#include "bg_weapon_combat_env.h"

namespace {

using AdsRates = WeaponCombatTest;
using HipSpread = WeaponCombatTest;
using WeaponKick = WeaponCombatTest;
using KickSprings = WeaponCombatTest;
using AdsPredicates = WeaponCombatTest;

TEST_F(AdsRates, TimesBecomeRatesAndATimeUnderOneMillisecondGivesZero) {
  const uint32_t gun = registerWeapon(weapon("gun")
                                          .fullAuto()
                                          .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 250)
                                          .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME_ALT, 400)
                                          .set<int32_t>(WEAPON_FIELD_ADS_TRANS_OUT_TIME, 0));
  // Both outputs start at -1 so that the expected 0 for the out-rate proves it was written and not
  // just left alone.
  float in = -1.0f, out = -1.0f;
  BG_GetAdsTransRates(&ps_, gun, false, false, &in, &out);
  EXPECT_FLOAT_EQ(in, 1.0f / 250.0f);
  EXPECT_EQ(out, 0.0f);
  // The alternate ADS-in time while the player's flag asks for it.
  ps_.weaponFlags = WF_ADS_IN_ALT;
  BG_GetAdsTransRates(&ps_, gun, false, false, &in, &out);
  EXPECT_FLOAT_EQ(in, 1.0f / 400.0f);
}

TEST_F(AdsRates, AHybridSightTakesTheAttachmentsRatesScaledDownByTheTimeScales) {
  add(attachment("hybrid", 2)
          .adsSetting(ADS_SETTING_IN_RATE, 0.01f)
          .adsSetting(ADS_SETTING_IN_RATE_ALT, 0.02f)
          .adsSetting(ADS_SETTING_OUT_RATE, 0.04f)
          .scale(WEAPON_FIELD_ADS_TRANS_IN_TIME, 2.0f)
          .scale(WEAPON_FIELD_ADS_TRANS_OUT_TIME, 4.0f));
  // A time scale of 0 would be the divisor of the in-rate, so this attachment reaches the division
  // by zero that the last check of the test is about.
  add(attachment("broken", 2).adsSetting(ADS_SETTING_IN_RATE, 0.01f).scale(WEAPON_FIELD_ADS_TRANS_IN_TIME, 0.0f));
  const uint32_t gun = registerWeapon(weapon("gun")
                                          .fullAuto()
                                          .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 100)
                                          .set<int32_t>(WEAPON_FIELD_ADS_TRANS_OUT_TIME, 100));
  const uint32_t hybrid = with(gun, {"hybrid"});
  float in, out;
  BG_GetAdsTransRates(&ps_, hybrid, false, true, &in, &out);
  EXPECT_FLOAT_EQ(in, 0.005f);
  EXPECT_FLOAT_EQ(out, 0.01f);
  ps_.weaponFlags = WF_ADS_IN_ALT;  // the alternate in-rate; its time field has no scale
  BG_GetAdsTransRates(&ps_, hybrid, false, true, &in, &out);
  EXPECT_FLOAT_EQ(in, 0.02f);
  // Without the toggle the (scaled) times of the weapon count.
  ps_.weaponFlags = 0;
  // Here the scales multiply the weapon's times before the reciprocal is taken: 100 * 2 = 200 ms
  // in and 100 * 4 = 400 ms out.
  BG_GetAdsTransRates(&ps_, hybrid, false, false, &in, &out);
  EXPECT_FLOAT_EQ(in, 1.0f / 200.0f);
  EXPECT_FLOAT_EQ(out, 1.0f / 400.0f);
  // A scale of 0 makes no rate rather than an endless one.
  BG_GetAdsTransRates(&ps_, with(gun, {"broken"}), false, true, &in, &out);
  EXPECT_EQ(in, 0.0f);
}

// Registers one weapon with a different minimum and maximum spread for each stance, so a result
// shows which stance it came from. Each test then moves only the eye height or the player state
// around it.
class HipSpreadHeights : public WeaponCombatTest {
 protected:
  void SetUp() override {
    // The override replaces the base set-up and gtest calls only the override, so the base has to
    // be called by hand, before the weapon is registered.
    WeaponCombatTest::SetUp();
    gun_ = registerWeapon(weapon("gun")
                              .fullAuto()
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MIN, 4.0f)
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MAX, 10.0f)
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN, 3.0f)
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX, 8.0f)
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_PRONE_MIN, 1.0f)
                              .set<float>(WEAPON_FIELD_HIP_SPREAD_PRONE_MAX, 5.0f));
  }
  // Only the eye height is set here. Flags, perks and overrides that a test put into ps_ stay in
  // force from one call to the next.
  void spreadAt(float height, float* min, float* max) {
    ps_.viewHeightCurrent = height;
    BG_GetSpreadForWeapon(&ps_, gun_, min, max);
  }
  uint32_t gun_ = 0;
};

TEST_F(HipSpreadHeights, EachStanceHeightGivesItsOwnSpreadsAndHeightsBetweenBlend) {
  // The first three rows are the stance heights themselves. The last two are midpoints, where the
  // blend is the plain average: 50 lies halfway between 40 and 60, so the minimum is (3 + 4) / 2 =
  // 3.5 and the maximum (8 + 10) / 2 = 9. In the same way 25.5 lies halfway between 11 and 40.
  const struct {
    float height, min, max;
  } cases[] = {
      {60.0f, 4.0f, 10.0f}, {40.0f, 3.0f, 8.0f}, {11.0f, 1.0f, 5.0f},
      {50.0f, 3.5f, 9.0f},  {25.5f, 2.0f, 6.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    float min, max;
    spreadAt(c.height, &min, &max);
    EXPECT_FLOAT_EQ(min, c.min);
    EXPECT_FLOAT_EQ(max, c.max);
  }
}

TEST_F(HipSpreadHeights, TheMechSuitsHeightsChooseTheBandsAndEqualHeightsStayFinite) {
  ps_.pmFlags = PMF_MECH;  // heights 90, 80 and 70 by default
  float min, max;
  spreadAt(90.0f, &min, &max);
  EXPECT_FLOAT_EQ(min, 4.0f);
  spreadAt(80.0f, &min, &max);
  EXPECT_FLOAT_EQ(min, 3.0f);
  // Halfway between the suit's prone height of 70 and its crouch height of 80, so the minimum is
  // (1 + 3) / 2 = 2. On the ordinary heights 75 would be above the stand and give 4.
  spreadAt(75.0f, &min, &max);
  EXPECT_FLOAT_EQ(min, 2.0f);
  // Suit heights are free settings: a crouch as high as the stand must not
  // divide by zero.
  Dvar_SetInt(mech_dvars.mechCrouchHeight, 90);
  // With crouch and stand both at 90 the upper band has no width. A view height above both must
  // still give the standing spreads unchanged.
  spreadAt(95.0f, &min, &max);
  EXPECT_TRUE(std::isfinite(min) && std::isfinite(max));
  EXPECT_FLOAT_EQ(min, 4.0f);
  EXPECT_FLOAT_EQ(max, 10.0f);
  // Now the lower band is the empty one, with crouch and prone both at 70. Only finiteness is
  // checked, because either stance could claim that height.
  Dvar_SetInt(mech_dvars.mechCrouchHeight, 70);
  spreadAt(70.0f, &min, &max);
  EXPECT_TRUE(std::isfinite(min) && std::isfinite(max));
}

TEST_F(HipSpreadHeights, TheScriptOverrideAndThePerkChangeTheSpreads) {
  float min, max;
  // Mode 2 puts the override value in place of both spreads, here over the prone values of 1 and
  // 5.
  ps_.spreadOverrideMode = 2;
  ps_.spreadOverrideValue = 7;
  spreadAt(11.0f, &min, &max);
  EXPECT_EQ(min, 7.0f);
  EXPECT_EQ(max, 7.0f);
  ps_.spreadOverrideMode = 1;  // only the maximum
  spreadAt(60.0f, &min, &max);
  EXPECT_EQ(min, 4.0f);
  EXPECT_EQ(max, 7.0f);
  ps_.spreadOverrideMode = 0;
  // The multiplier alone must do nothing. It takes the perk as well to halve both spreads, from 4
  // and 10 to 2 and 5.
  Dvar_SetFloat(perk_dvars.perk_weapSpreadMultiplier, 0.5f);
  spreadAt(60.0f, &min, &max);
  EXPECT_EQ(min, 4.0f);  // no perk, no change
  BG_SetPerk(&ps_, PERK_SPREAD);
  spreadAt(60.0f, &min, &max);
  EXPECT_FLOAT_EQ(min, 2.0f);
  EXPECT_FLOAT_EQ(max, 5.0f);
}

// A weapon whose hip and ADS kicks are fixed (min = max) so that no draw
// changes them, and whose gun kick is on.
WeaponDefBuilder& kickWeapon(WeaponDefBuilder& b) {
  // Writes one kick block, whose fields lie 4 apart: pitch minimum, pitch maximum, yaw minimum,
  // yaw maximum, then the smallest length the kick may have. Tests that widen a range or set that
  // length rely on the same offsets 4, 12 and 16.
  const auto block = [&b](uint32_t first, float pitch, float yaw, float minMagnitude) {
    b.set<float>(first, pitch).set<float>(first + 4, pitch).set<float>(first + 8, yaw).set<float>(first + 12, yaw);
    b.set<float>(first + 16, minMagnitude);
  };
  block(WEAPON_FIELD_HIP_VIEW_KICK, 0.3f, 0.4f, 0.0f);
  block(WEAPON_FIELD_ADS_VIEW_KICK, 0.1f, 0.2f, 0.0f);
  block(WEAPON_FIELD_HIP_GUN_KICK, 2.0f, 1.0f, 0.0f);
  block(WEAPON_FIELD_ADS_GUN_KICK, 4.0f, 3.0f, 0.0f);
  // The two centre speeds differ so that the tests can tell which one was used. The builder is
  // changed in place and returned, so a caller can go on setting fields before registering the
  // weapon.
  return b.fullAuto()
      .set<float>(WEAPON_FIELD_ADS_VIEW_KICK + WEAPON_KICK_CENTER_SPEED_OFFSET, 1200.0f)
      .set<float>(WEAPON_FIELD_HIP_VIEW_KICK + WEAPON_KICK_CENTER_SPEED_OFFSET, 600.0f)
      .set<float>(WEAPON_FIELD_HIP_KICK_PERCENT, 50.0f)
      .set<float>(WEAPON_FIELD_ADS_KICK_PERCENT, 25.0f);
}

// The results of one shot. Angles are pitch, yaw and roll, with a negative pitch kicking upwards;
// speeds hold the ADS centre speed first and the hip speed second; gun holds pitch and yaw.
struct Kick {
  float angles[3];
  float speeds[2];
  float gun[2];
};

Kick kick(const PlayerState& ps, uint32_t* seed) {
  // The gun kick is added to what the array already holds, so it has to start at zero for the
  // result to be that of this shot alone.
  Kick k{};
  BG_CalculateWeaponKick(&ps, k.gun, k.angles, k.speeds, seed, 0);
  return k;
}

TEST_F(WeaponKick, AHipShotKicksUpAndRollsAgainstTheYaw) {
  hold(registerWeapon(kickWeapon(weapon("gun"))));
  uint32_t seed = 1234;
  const Kick k = kick(ps_, &seed);
  EXPECT_FLOAT_EQ(k.angles[0], -0.3f);
  EXPECT_FLOAT_EQ(k.angles[1], 0.4f);
  // The roll is minus half the yaw: 0.4 gives -0.2.
  EXPECT_FLOAT_EQ(k.angles[2], -0.2f);
  EXPECT_EQ(k.speeds[0], 1200.0f);
  EXPECT_EQ(k.speeds[1], 600.0f);
  EXPECT_EQ(k.gun[0], 0.0f);  // no ADS sway, no gun kick
  // Replaying the generator from the same start pins the number of draws. Both are made even
  // though the ranges have no width, so the seed moves on the same way whatever the weapon's
  // numbers are.
  uint32_t expected = 1234;
  BG_RandomFloat(&expected);
  BG_RandomFloat(&expected);
  EXPECT_EQ(seed, expected) << "two draws";
}

TEST_F(WeaponKick, TheDrawsPickWithinTheRanges) {
  WeaponDefBuilder& b = kickWeapon(weapon("gun"));
  // Raises only the maxima, giving a pitch range of 0.3 to 1.3 and a yaw range of 0.4 to 2.4.
  b.set<float>(WEAPON_FIELD_HIP_VIEW_KICK + 4, 1.3f).set<float>(WEAPON_FIELD_HIP_VIEW_KICK + 12, 2.4f);
  hold(registerWeapon(b));
  // A copy of the seed foretells the draws. Their order matters: the first picks the pitch and the
  // second the yaw.
  uint32_t seed = 99, draws = 99;
  const float r1 = BG_RandomFloat(&draws), r2 = BG_RandomFloat(&draws);
  const Kick k = kick(ps_, &seed);
  EXPECT_FLOAT_EQ(k.angles[0], -(0.3f + r1 * (1.3f - 0.3f)));
  EXPECT_FLOAT_EQ(k.angles[1], 0.4f + r2 * (2.4f - 0.4f));
  EXPECT_NE(k.angles[0], -0.3f) << "the draw moved the pitch off its minimum";
}

TEST_F(WeaponKick, AKickUnderTheMinimumIsStretchedToItAndAZeroKickStaysZero) {
  WeaponDefBuilder& b = kickWeapon(weapon("gun"));
  b.set<float>(WEAPON_FIELD_HIP_VIEW_KICK + 16, 1.0f);
  const uint32_t gun = registerWeapon(b);
  hold(gun);
  uint32_t seed = 5;
  Kick k = kick(ps_, &seed);  // 0.3, 0.4 is 0.5 long
  // The stretch keeps the direction: a length of 0.5 needs a factor of 2 to reach 1, and both
  // angles get it.
  EXPECT_FLOAT_EQ(k.angles[0], -0.6f);
  EXPECT_FLOAT_EQ(k.angles[1], 0.8f);
  EXPECT_FLOAT_EQ(std::hypot(k.angles[0], k.angles[1]), 1.0f);

  // This weapon asks for a minimum length but has no kick set. A kick of length zero has no
  // direction to stretch along, and scaling it up would mean dividing by zero.
  WeaponDefBuilder& z = weapon("still").fullAuto().set<float>(WEAPON_FIELD_HIP_VIEW_KICK + 16, 1.0f);
  hold(registerWeapon(z));
  k = kick(ps_, &seed);
  EXPECT_EQ(k.angles[0], 0.0f);
  EXPECT_EQ(k.angles[1], 0.0f);
  EXPECT_EQ(k.angles[2], 0.0f);
}

TEST_F(WeaponKick, PercentPerkBoostAndScaleFlagsScaleTheKick) {
  WeaponDefBuilder& ruled = kickWeapon(weapon("ruled"));
  ruled.set<uint8_t>(WEAPON_FIELD_KICK_SCALE_RULE, 1);
  const uint32_t gun = registerWeapon(kickWeapon(weapon("gun")));
  const uint32_t ruledGun = registerWeapon(ruled);
  Dvar_SetFloat(perk_dvars.perk_recoilMultiplier, 0.5f);
  // Each row changes the hip pitch of 0.3 by one rule, except the aimed row, which starts from the
  // ADS pitch: 0.1 * 25% = 0.025. The scale flag takes 20% of 0.3 for 0.06, and the pitch boost
  // multiplies by 5 for 1.5.
  const struct {
    const char* what;
    uint32_t weapon;
    int32_t window;
    float ads;
    uint32_t flags;
    bool perk;
    int32_t kickScale;
    float pitch;
  } cases[] = {
      {"no window: full kick", gun, 0, 0.0f, 0, false, 0, 0.3f},
      {"in the window: hip percent", gun, 50, 0.0f, 0, false, 0, 0.15f},
      {"in the window aimed: ADS percent", gun, 50, 1.0f, 0, false, 0, 0.025f},
      {"the rule turns the window round", ruledGun, 0, 0.0f, 0, false, 0, 0.15f},
      {"the rule in the window: full kick", ruledGun, 50, 0.0f, 0, false, 0, 0.3f},
      {"recoil perk", gun, 0, 0.0f, 0, true, 0, 0.15f},
      {"scale flag", gun, 0, 0.0f, WF_KICK_SCALED, false, 20, 0.06f},
      {"pitch boost", gun, 0, 0.0f, WF_KICK_PITCH_BOOST, false, 0, 1.5f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hold(c.weapon);
    // The player state is shared by all rows, so every input is written each time, and the perk is
    // taken away explicitly. Otherwise the recoil perk would leak into the rows after it.
    ps_.weaponHands[0].kickWindowTime = c.window;
    ps_.adsFraction = c.ads;
    ps_.weaponFlags = c.flags;
    ps_.kickScalePercent = c.kickScale;
    if (c.perk) {
      BG_SetPerk(&ps_, PERK_RECOIL);
    } else {
      BG_UnsetPerk(&ps_, PERK_RECOIL);
    }
    uint32_t seed = 7;
    EXPECT_FLOAT_EQ(kick(ps_, &seed).angles[0], -c.pitch);
  }
}

TEST_F(WeaponKick, AnAdsSwayWeaponAddsItsGunKickWithDrawsOfItsOwn) {
  WeaponDefBuilder& b = kickWeapon(weapon("gun"));
  b.set<uint8_t>(WEAPON_FIELD_HAS_ADS_SWAY, 1);
  hold(registerWeapon(b));
  // Calls the function directly with a gun kick of 1 already present, to show that shots add up: 1
  // + 2 = 3 from the hip, then 3 + 4 = 7 with the ADS kick.
  float gun[2] = {1.0f, 1.0f}, angles[3], speeds[2];
  uint32_t seed = 3;
  BG_CalculateWeaponKick(&ps_, gun, angles, speeds, &seed, 0);
  EXPECT_FLOAT_EQ(gun[0], 3.0f);  // hip gun kick at adsFraction 0
  EXPECT_FLOAT_EQ(gun[1], 2.0f);
  ps_.adsFraction = 0.2f;  // any aim takes the ADS gun kick (and the hip view kick)
  BG_CalculateWeaponKick(&ps_, gun, angles, speeds, &seed, 0);
  EXPECT_FLOAT_EQ(gun[0], 7.0f);
  EXPECT_FLOAT_EQ(gun[1], 5.0f);
  EXPECT_FLOAT_EQ(angles[0], -0.3f);
  uint32_t expected = 3;
  // Two shots were fired on one seed, at two draws for the view kick and two for the gun kick
  // each.
  for (int i = 0; i < 8; ++i) BG_RandomFloat(&expected);
  EXPECT_EQ(seed, expected) << "four draws a shot";
}

TEST_F(KickSprings, TwelveMillisecondsRunAsSlicesOfFiveFiveAndTwo) {
  hold(registerWeapon(kickWeapon(weapon("gun"))));
  const float speeds[2] = {1200.0f, 600.0f};
  float velocity[3] = {100.0f, 0.0f, 0.0f}, angles[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_EQ(BG_WeaponKickUpdate(&ps_, 12, velocity, angles, speeds), ps_.weapon);
  // Slice 1 (at rest angle, moving): the angle moves out at the velocity.
  // Slices 2 and 3: the hip speed pulls the velocity back first.
  float v = 100.0f, a = 0.0f;
  a += v * 0.005f;
  v += -600.0f * 0.005f;
  a += v * 0.005f;
  v += -600.0f * 0.002f;
  a += v * 0.002f;
  EXPECT_FLOAT_EQ(velocity[0], v);
  EXPECT_FLOAT_EQ(angles[0], a);
  EXPECT_EQ(angles[1], 0.0f);
  EXPECT_EQ(velocity[1], 0.0f);
  // The same as three calls of 5, 5 and 2 ms.
  float v2[3] = {100.0f, 0.0f, 0.0f}, a2[3] = {0.0f, 0.0f, 0.0f};
  // Cutting the time at the slice borders repeats the same float steps in the same order, which is
  // why exact equality can be asked for.
  for (int32_t ms : {5, 5, 2}) BG_WeaponKickUpdate(&ps_, ms, v2, a2, speeds);
  EXPECT_EQ(v2[0], velocity[0]);
  EXPECT_EQ(a2[0], angles[0]);
  // Nothing moves for no time.
  BG_WeaponKickUpdate(&ps_, 0, v2, a2, speeds);
  EXPECT_EQ(a2[0], angles[0]);
}

TEST_F(KickSprings, AnglesStopAtTenDegreesAndAtZeroWhenTheySwingThrough) {
  hold(registerWeapon(kickWeapon(weapon("gun"))));
  const float speeds[2] = {1200.0f, 600.0f};
  float velocity[3] = {5000.0f, 0.0f, -5000.0f}, angles[3] = {9.9f, 0.0f, -9.9f};
  // One slice at about 5000 degrees a second would carry the angle some 25 degrees, far past the
  // limit. The velocity is cleared as well, so the spring does not keep pushing against the stop.
  BG_WeaponKickUpdate(&ps_, 5, velocity, angles, speeds);
  EXPECT_EQ(angles[0], 10.0f);
  EXPECT_EQ(velocity[0], 0.0f);
  EXPECT_EQ(angles[2], -10.0f);
  EXPECT_EQ(velocity[2], 0.0f);

  // Pulled back hard through the rest position: stops there.
  float v[3] = {-2000.0f, 0.0f, 0.0f}, a[3] = {0.01f, 0.0f, 0.0f};
  BG_WeaponKickUpdate(&ps_, 5, v, a, speeds);
  EXPECT_EQ(a[0], 0.0f);
  EXPECT_EQ(v[0], 0.0f);
  // A pull back is damped: from 2 degrees with no velocity the angle comes
  // back by 0.06 of the step.
  float v3[3] = {0.0f, 0.0f, 0.0f}, a3[3] = {2.0f, 0.0f, 0.0f};
  ps_.adsFraction = 0.75f;  // the ADS speed
  BG_WeaponKickUpdate(&ps_, 5, v3, a3, speeds);
  // The ADS speed is the first entry, so one slice gives -1200 * 0.005 = -6. The hip speed would
  // have given -3.
  EXPECT_FLOAT_EQ(v3[0], -6.0f);
  EXPECT_FLOAT_EQ(a3[0], 2.0f - 6.0f * 0.005f * 0.06f);
}

TEST_F(KickSprings, WithoutAWeaponTheSpringsUseTheirOwnSpeed) {
  // Both given speeds are zero, so any velocity at all must come from the springs' own speed of
  // 2400.
  const float speeds[2] = {0.0f, 0.0f};
  float v[3] = {0.0f, 0.0f, 0.0f}, a[3] = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(BG_WeaponKickUpdate(&ps_, 5, v, a, speeds), 0u);
  EXPECT_FLOAT_EQ(v[0], -2400.0f * 0.005f);
}

// The window's start and length are in seconds, while the clock and the moment of full ADS are in
// milliseconds. Full ADS at 1000 opens the window at 1100 and ends it at 1300, so at 1200 half of
// the value 10 is given.
TEST_F(AdsPredicates, TheSettleWindowRampsTheValueAfterFullAds) {
  const uint32_t gun = registerWeapon(weapon("gun")
                                          .fullAuto()
                                          .set<float>(WEAPON_FIELD_ADS_SETTLE_START, 0.1f)
                                          .set<float>(WEAPON_FIELD_ADS_SETTLE_LENGTH, 0.2f));
  const uint32_t plain = registerWeapon(weapon("plain").fullAuto());
  hold(gun);
  ps_.adsFraction = 1.0f;
  ps_.adsFullTime = 1000;
  const struct {
    int32_t time;
    float expected;
  } cases[] = {{1000, 0.0f}, {1100, 0.0f}, {1200, 5.0f}, {1300, 10.0f}, {2000, 10.0f}};
  for (const auto& c : cases) {
    ps_.commandTime = c.time;
    EXPECT_FLOAT_EQ(BG_GetAdsSettleScale(&ps_, 10.0f), c.expected) << c.time;
  }
  // Part-way into the aim the result is zero, yet from the hip the value passes through whole.
  ps_.adsFraction = 0.5f;
  EXPECT_EQ(BG_GetAdsSettleScale(&ps_, 10.0f), 0.0f);
  ps_.adsFraction = 0.0f;
  EXPECT_EQ(BG_GetAdsSettleScale(&ps_, 10.0f), 10.0f);
  hold(plain);  // no window
  ps_.adsFraction = 1.0f;
  EXPECT_EQ(BG_GetAdsSettleScale(&ps_, 10.0f), 10.0f);
}

TEST_F(AdsPredicates, TheThresholdFollowsTheHybridSightAndTheDualFlagNeedsAllThree) {
  // The attachment's threshold of 0.9 counts only while the hybrid toggle is set. An aim of 0.6
  // therefore passes the weapon's 0.5 and fails once the toggle is on.
  add(attachment("hybrid", 2).adsSetting(ADS_SETTING_FRAC_THRESHOLD, 0.9f));
  const uint32_t gun = registerWeapon(
      weapon("gun").fullAuto().set<float>(WEAPON_FIELD_ADS_FRAC_THRESHOLD, 0.5f).set<uint8_t>(WEAPON_FIELD_ADS_FLAG_A, 1));
  hold(with(gun, {"hybrid"}));
  ps_.adsFraction = 0.6f;
  EXPECT_TRUE(BG_PlayerAdsAboveThreshold(&ps_));
  ps_.heldWeaponStates[0].hybridToggle = 1;
  EXPECT_FALSE(BG_PlayerAdsAboveThreshold(&ps_));
  ps_.adsFraction = 0.95f;
  EXPECT_TRUE(BG_PlayerAdsAboveThreshold(&ps_));

  // Passing the threshold is not full ADS: 0.95 is enough for the first and not for the second.
  // The dual flag needs full ADS, the weapon's flag and the mode toggle together, which the next
  // steps supply one at a time.
  EXPECT_FALSE(BG_PlayerIsFullyAds(&ps_));
  EXPECT_FALSE(BG_PlayerAdsDualFlag(&ps_));
  ps_.adsFraction = 1.0f;
  EXPECT_TRUE(BG_PlayerIsFullyAds(&ps_));
  EXPECT_FALSE(BG_PlayerAdsDualFlag(&ps_));  // no toggle yet
  ps_.heldWeaponStates[0].adsModeToggle = 1;
  EXPECT_TRUE(BG_PlayerAdsDualFlag(&ps_));
  hold(registerWeapon(weapon("other").fullAuto()));  // no flag
  // Set again after the weapon change, so that a cleared toggle cannot be what makes the answer
  // false.
  ps_.heldWeaponStates[0].adsModeToggle = 1;
  EXPECT_FALSE(BG_PlayerAdsDualFlag(&ps_));

  EXPECT_FALSE(BG_PlayerIsHoldingBreath(&ps_));
  ps_.breathHoldTime = 1;
  EXPECT_TRUE(BG_PlayerIsHoldingBreath(&ps_));
}

}  // namespace
