// Melee reach, damage by distance and means of death, explosive bullets,
// bullet types and events, penetration and the bullet impact point.
#include <gtest/gtest.h>

#include "bg_weapon_combat_env.h"
#include "bgame/bg_combat.h"
#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_queries.h"

namespace {

using MeleeRange = WeaponCombatTest;
using Damage = WeaponCombatTest;
using Bullets = WeaponCombatTest;

// A rifle dealing 50 near, 35 in the middle and 20 far, with ranges 100
// and 300 (players: 200 and 400).
WeaponDefBuilder& fallingOff(WeaponDefBuilder& b) {
  // The setters act on the builder passed in and a later value replaces an earlier one, so a test
  // can call this and then change one field. The flat damages 90 and 45 stand outside the distance
  // rule and serve weapon classes 6 and 7 and the explosive damage.
  return b.fullAuto()
      .set<int32_t>(WEAPON_FIELD_BULLET_DAMAGE_NEAR, 50)
      .set<int32_t>(WEAPON_FIELD_BULLET_DAMAGE_MID, 35)
      .set<int32_t>(WEAPON_FIELD_BULLET_DAMAGE_FAR, 20)
      .set<float>(WEAPON_FIELD_DAMAGE_RANGE_NEAR, 100.0f)
      .set<float>(WEAPON_FIELD_DAMAGE_RANGE_FAR, 300.0f)
      .set<float>(WEAPON_FIELD_PLAYER_DAMAGE_RANGE_NEAR, 200.0f)
      .set<float>(WEAPON_FIELD_PLAYER_DAMAGE_RANGE_FAR, 400.0f)
      .set<int32_t>(WEAPON_FIELD_DAMAGE, 90)
      .set<int32_t>(WEAPON_FIELD_PLAYER_DAMAGE, 45);
}

TEST_F(MeleeRange, WithoutATargetTheMeleeRangeDvarAnswersAndTowardOneTheChargeRange) {
  Dvar_SetFloat(bg_dvars.player_meleeRange, 70.0f);
  Dvar_SetFloat(bg_dvars.player_meleeRangeCharge, 120.0f);
  // The gun carries a range of 30 but no melee override, so the 30 must not show up in the
  // answers.
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<float>(WEAPON_FIELD_MELEE_RANGE, 30.0f));
  EXPECT_EQ(BG_GetMeleeRange(ENTITYNUM_NONE, gun, false), 70.0f);
  EXPECT_EQ(BG_GetMeleeRange(5, gun, false), 120.0f);
  // The world entity counts as a target and gets the charge range like entity 5; ENTITYNUM_NONE is
  // what stands for no target.
  EXPECT_EQ(BG_GetMeleeRange(ENTITYNUM_WORLD, gun, false), 120.0f);
  // A weapon that overrides melee answers its own values.
  const uint32_t knife = registerWeapon(weapon("knife")
                                            .set<uint8_t>(WEAPON_FIELD_OVERRIDE_MELEE, 1)
                                            .set<float>(WEAPON_FIELD_MELEE_RANGE, 30.0f)
                                            .set<float>(WEAPON_FIELD_MELEE_WIDTH, 4.0f)
                                            .set<float>(WEAPON_FIELD_MELEE_HEIGHT, 5.0f)
                                            .set<float>(WEAPON_FIELD_AUTO_MELEE_LERP, 6.0f)
                                            .set<float>(WEAPON_FIELD_AUTO_MELEE_REGION_WIDTH, 7.0f)
                                            .set<float>(WEAPON_FIELD_AUTO_MELEE_REGION_HEIGHT, 8.0f));
  EXPECT_EQ(BG_GetMeleeRange(ENTITYNUM_NONE, knife, false), 30.0f);
  EXPECT_EQ(BG_GetMeleeRange(5, knife, false), 30.0f);
  EXPECT_EQ(BG_GetMeleeWidth(knife, false), 4.0f);
  EXPECT_EQ(BG_GetMeleeHeight(knife, false), 5.0f);
  EXPECT_EQ(BG_GetAutoMeleeLerp(knife, false), 6.0f);
  EXPECT_EQ(BG_GetAutoMeleeRegionWidth(knife, false), 7.0f);
  EXPECT_EQ(BG_GetAutoMeleeRegionHeight(knife, false), 8.0f);
  // The gun's own values are ignored without the override.
  EXPECT_EQ(BG_GetMeleeWidth(gun, false), 12.0f);
  EXPECT_EQ(BG_GetAutoMeleeRegionWidth(gun, false), 320.0f);
}

TEST_F(MeleeRange, TheAutoMeleeRangeFollowsTheStance) {
  Dvar_SetFloat(bg_dvars.aim_automelee_range_crouched, 55.0f);
  Dvar_SetFloat(bg_dvars.aim_automelee_range_prone, 44.0f);
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<float>(WEAPON_FIELD_AUTO_MELEE_RANGE, 9.0f));
  // The view height target picks the stance: 60 standing, 40 crouched, 11 prone. 22 matches none
  // of these and gives 100, the same answer as a null player state below.
  const struct {
    int32_t viewHeightTarget;
    float expected;
  } cases[] = {{60, 85.0f}, {40, 55.0f}, {11, 44.0f}, {22, 100.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewHeightTarget);
    ps_.viewHeightTarget = c.viewHeightTarget;
    EXPECT_EQ(BG_GetAutoMeleeRange(&ps_, gun, false), c.expected);
  }
  EXPECT_EQ(BG_GetAutoMeleeRange(nullptr, gun, false), 100.0f);
  const uint32_t knife = registerWeapon(
      weapon("knife").set<uint8_t>(WEAPON_FIELD_OVERRIDE_MELEE, 1).set<float>(WEAPON_FIELD_AUTO_MELEE_RANGE, 9.0f));
  ps_.viewHeightTarget = 40;
  EXPECT_EQ(BG_GetAutoMeleeRange(&ps_, knife, false), 9.0f);
}

TEST_F(Damage, EqualNearAndFarDamageIsDealtAtEveryDistance) {
  // Near and far are both 50, which switches the distance rule off. The middle damage of 1 makes a
  // slip visible: at 150, between the ranges 100 and 300, a rifle with fall-off would deal it.
  const uint32_t gun = registerWeapon(fallingOff(weapon("gun"))
                                          .set<int32_t>(WEAPON_FIELD_BULLET_DAMAGE_FAR, 50)
                                          .set<int32_t>(WEAPON_FIELD_BULLET_DAMAGE_MID, 1));
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  for (float d : {0.0f, 150.0f, 5000.0f, 1.0e7f}) {
    const float to[3] = {d, 0.0f, 0.0f};
    EXPECT_EQ(BG_GetDamageForRange(gun, false, 0, origin, to), 50) << d;
  }
}

TEST_F(Damage, TheNearRangeItselfAlreadyGetsTheMiddleDamage) {
  const uint32_t gun = registerWeapon(fallingOff(weapon("gun")));
  const float origin[3] = {10.0f, 20.0f, 30.0f};
  // A limit belongs to the band beyond it: 99 is still near and 100 already middle, 299 is middle
  // and 300 far. With the player flag the limits move to 200 and 400, while the damages stay 50,
  // 35 and 20.
  const struct {
    float distance;
    int32_t flags;
    int32_t expected;
  } cases[] = {
      {99.0f, 0, 50},  {100.0f, 0, 35}, {299.0f, 0, 35},  {300.0f, 0, 20}, {1000.0f, 0, 20},
      // The player variants take their own ranges.
      {150.0f, WEAPON_DAMAGE_FLAG_PLAYER, 50}, {200.0f, WEAPON_DAMAGE_FLAG_PLAYER, 35},
      {399.0f, WEAPON_DAMAGE_FLAG_PLAYER, 35}, {400.0f, WEAPON_DAMAGE_FLAG_PLAYER, 20},
  };
  // The factors 0.6 and 0.8 form a unit vector, as 0.36 + 0.64 = 1. A distance of 100 therefore
  // ends at (70, 20, 110), which is 100 away from the origin point.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.distance);
    // Along a diagonal: the distance is the length of the whole offset.
    const float to[3] = {origin[0] + c.distance * 0.6f, origin[1], origin[2] + c.distance * 0.8f};
    EXPECT_EQ(BG_GetDamageForRange(gun, false, c.flags, origin, to), c.expected);
  }
}

TEST_F(Damage, TheClassGivesTheMeansOfDeath) {
  // At 150 the rifle deals its middle damage of 35, but for a player that is inside the near range
  // of 200 and gives 50. Classes 6 and 7 ignore the distance and take the flat 90, or 45 for a
  // player.
  const float from[3] = {0.0f, 0.0f, 0.0f}, to[3] = {150.0f, 0.0f, 0.0f};
  const struct {
    int32_t weaponClass;
    int32_t flags;
    int32_t damage;
    int32_t meansOfDeath;
  } cases[] = {
      {0, 0, 35, MOD_RIFLE_BULLET}, {1, 0, 35, MOD_RIFLE_BULLET}, {2, 0, 35, MOD_RIFLE_BULLET},
      {3, 0, 35, MOD_RIFLE_BULLET}, {4, 0, 35, MOD_RIFLE_BULLET}, {5, 0, 35, MOD_PISTOL_BULLET},
      {5, WEAPON_DAMAGE_FLAG_PLAYER, 50, MOD_PISTOL_BULLET},  // inside the player near range
      {6, 0, 90, MOD_WEAPON},       {7, 0, 90, MOD_WEAPON},       {6, WEAPON_DAMAGE_FLAG_PLAYER, 45, MOD_WEAPON},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weaponClass);
    // Weapons are registered by name, so every case gets its own and cannot be mixed up with an
    // earlier one.
    const std::string name = "weapon_" + std::to_string(n++);
    const uint32_t gun =
        registerWeapon(fallingOff(weapon(name.c_str())).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, c.weaponClass));
    int32_t mod = -1;
    EXPECT_EQ(BG_GetDamageAndMeansOfDeath(gun, false, c.flags, from, to, &mod), c.damage);
    EXPECT_EQ(mod, c.meansOfDeath);
  }
}

TEST_F(Damage, TheMiddleAndLeastDamagesHaveTheirPlayerVariants) {
  // These fields are separate from the near, middle and far bullet damages. No distance is passed,
  // so the player flag alone chooses between the two values.
  const uint32_t gun = registerWeapon(weapon("gun")
                                          .fullAuto()
                                          .set<int32_t>(WEAPON_FIELD_MID_DAMAGE, 30)
                                          .set<int32_t>(WEAPON_FIELD_MIN_DAMAGE, 10)
                                          .set<int32_t>(WEAPON_FIELD_MID_PLAYER_DAMAGE, 15)
                                          .set<int32_t>(WEAPON_FIELD_MIN_PLAYER_DAMAGE, 5));
  EXPECT_EQ(BG_GetMidDamage(gun, false, 0), 30);
  EXPECT_EQ(BG_GetMinDamage(gun, false, 0), 10);
  EXPECT_EQ(BG_GetMidDamage(gun, false, WEAPON_DAMAGE_FLAG_PLAYER), 15);
  EXPECT_EQ(BG_GetMinDamage(gun, false, WEAPON_DAMAGE_FLAG_PLAYER), 5);
}

TEST_F(Bullets, ExplosiveBulletsNeverPenetrateAndReportTypeThree) {
  const uint32_t plain = registerWeapon(weapon("plain").fullAuto());
  const uint32_t large = registerWeapon(weapon("large").fullAuto().set<uint8_t>(WEAPON_FIELD_LARGE_BULLETS, 1));
  // Both bullet fields are set, which shows that explosive takes precedence over large. The spread
  // class makes the later spread check turn on the explosive bullets and not on the class.
  const uint32_t boom = registerWeapon(weapon("boom")
                                           .fullAuto()
                                           .set<uint8_t>(WEAPON_FIELD_LARGE_BULLETS, 1)
                                           .set<uint8_t>(WEAPON_FIELD_EXPLOSIVE_BULLETS, 1)
                                           .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_SPREAD));
  const uint32_t soft = registerWeapon(weapon("soft").fullAuto().set<int32_t>(WEAPON_FIELD_PENETRATE_TYPE, 0));
  const uint32_t shotgun = registerWeapon(weapon("shotgun").doubleBarrel());
  EXPECT_EQ(BG_GetBulletType(plain, false), BULLET_TYPE_SMALL);
  EXPECT_EQ(BG_GetBulletType(large, false), BULLET_TYPE_LARGE);
  EXPECT_EQ(BG_GetBulletType(boom, false), BULLET_TYPE_EXPLOSIVE);
  EXPECT_TRUE(BG_WeaponCanPenetrate(plain, false));
  EXPECT_TRUE(BG_WeaponCanPenetrate(large, false));
  EXPECT_FALSE(BG_WeaponCanPenetrate(boom, false));
  EXPECT_FALSE(BG_WeaponCanPenetrate(soft, false));
  EXPECT_TRUE(BG_IsSpreadWithoutExplosiveBullets(shotgun, false));
  EXPECT_FALSE(BG_IsSpreadWithoutExplosiveBullets(boom, false));
  EXPECT_FALSE(BG_IsSpreadWithoutExplosiveBullets(plain, false));
}

TEST_F(Bullets, AnAttachmentThatMakesBulletsExplosiveStopsPenetration) {
  add(attachment("incendiary", 2).setInt(WEAPON_FIELD_EXPLOSIVE_BULLETS, 1));
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto());
  std::string list = " incendiary";
  // gun and loaded share the index and differ in the combination, so the attachment's field
  // applies to the one value and the bare gun keeps penetrating.
  const uint32_t loaded = BG_MakeWeapon(
      gun, 0, 0, static_cast<uint32_t>(BG_GetAttachmentCombination(list.c_str(), 0, nullptr)));
  EXPECT_TRUE(BG_WeaponCanPenetrate(gun, false));
  EXPECT_FALSE(BG_WeaponCanPenetrate(loaded, false));
  EXPECT_EQ(BG_GetBulletType(loaded, false), BULLET_TYPE_EXPLOSIVE);
}

TEST_F(Bullets, TheServersDvarStopsEveryPenetration) {
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto());
  ASSERT_NE(Dvar_FindVar("g_disableBulletPenetration"), nullptr);
  EXPECT_TRUE(BG_WeaponCanPenetrate(gun, false));
  Dvar_SetBoolByName("g_disableBulletPenetration", true);
  EXPECT_FALSE(BG_WeaponCanPenetrate(gun, false));
  // The dvar is read at each call and not stored with the weapon: the same value penetrates again
  // once it is off.
  Dvar_SetBoolByName("g_disableBulletPenetration", false);
  EXPECT_TRUE(BG_WeaponCanPenetrate(gun, false));
}

TEST_F(Bullets, ExplosiveDamageAndRadiusScaleTheDvars) {
  Dvar_SetFloat(bg_dvars.bg_bulletExplDmgFactor, 2.0f);
  Dvar_SetFloat(bg_dvars.bg_bulletExplRadius, 50.0f);
  // The damage is the flat weapon damage times dvar times scale: 90 * 2 * 0.5 = 90, and for a
  // player 45 * 2 * 0.5 = 45. The radius is 50 * 3 = 150.
  const uint32_t gun = registerWeapon(fallingOff(weapon("gun"))
                                          .set<float>(WEAPON_FIELD_EXPLOSIVE_BULLET_DAMAGE_SCALE, 0.5f)
                                          .set<float>(WEAPON_FIELD_EXPLOSIVE_BULLET_RADIUS_SCALE, 3.0f));
  EXPECT_FLOAT_EQ(BG_GetBulletExplDamage(gun, false, 0), 90.0f);
  EXPECT_FLOAT_EQ(BG_GetBulletExplDamage(gun, false, WEAPON_DAMAGE_FLAG_PLAYER), 45.0f);
  EXPECT_FLOAT_EQ(BG_GetBulletExplRadius(gun, false), 150.0f);
}

TEST(BulletEvents, TypesAndHitKindsGiveTheirEvents) {
  const struct {
    int32_t type;
    uint32_t event;
  } bullets[] = {{0, EV_NONE},        {1, EV_BULLET_HIT}, {2, EV_BULLET_HIT}, {10, EV_BULLET_HIT},
                 {3, EV_BULLET_HIT_EXPLODE}, {4, EV_NONE}, {-1, EV_NONE}};
  for (const auto& c : bullets) EXPECT_EQ(BG_GetBulletHitEvent(c.type), c.event) << c.type;
  // The numbers are pinned as literals, so an event inserted ahead of these two in the list makes
  // the test fail.
  EXPECT_EQ(EV_BULLET_HIT, 70u);
  EXPECT_EQ(EV_BULLET_HIT_EXPLODE, 71u);

  // The fatal flag moves an event up by 3: 73 to 76, 74 to 77 and 75 to 78. Kind 10 acts like kind
  // 1, while kinds 0 and 4 lie outside the mapping and give 0.
  const struct {
    int32_t kind;
    int32_t flags;
    uint32_t event;
  } clients[] = {
      {1, 0, 73}, {10, 0, 73}, {2, 0, 74}, {3, 0, 75}, {1, CLIENT_HIT_FLAG_FATAL, 76}, {10, CLIENT_HIT_FLAG_FATAL, 76},
      {2, CLIENT_HIT_FLAG_FATAL, 77}, {3, CLIENT_HIT_FLAG_FATAL, 78}, {0, 0, 0}, {4, CLIENT_HIT_FLAG_FATAL, 0},
  };
  for (const auto& c : clients) EXPECT_EQ(BG_GetClientHitEvent(c.kind, c.flags), c.event) << c.kind << " " << c.flags;
}

// Works on plain structs without starting the engine: fly fills a bullet and a trace, and the
// tests hand both to BG_GetBulletImpactPoint and read the outcome back from the bullet.
class ImpactPoint : public ::testing::Test {
 protected:
  // A bullet flying along dir into a surface with the normal, stopped at
  // (100, 0, 0).
  void fly(const float* dir, const float* normal, uint32_t hitType, uint16_t hitId, int32_t surfaceType = 0) {
    // Both structs are rebuilt, so a test may call fly again without leftovers from the last
    // entity number or impact point.
    bullet_ = BulletFireParams{{dir[0], dir[1], dir[2]}, 0, {0.0f, 0.0f, 0.0f}};
    trace_ = BulletTrace{};
    trace_.result.fraction = 0.5f;
    for (int i = 0; i < 3; ++i) trace_.result.normal[i] = normal[i];
    trace_.result.hitType = hitType;
    trace_.result.hitId = hitId;
    trace_.result.surfaceFlags = static_cast<uint32_t>(surfaceType) << SURF_TYPE_SHIFT;
    trace_.endPos[0] = 100.0f;
  }
  BulletFireParams bullet_{};
  BulletTrace trace_{};
};

TEST_F(ImpactPoint, AHeadOnBulletStopsJustBeyondTheSurfaceAlongItsPath) {
  // The path meets the normal at 0.8, so going 0.135 deep takes 0.135 / 0.8 = 0.16875 along the
  // path: x becomes 100 + 0.6 * 0.16875 = 100.10125 and z becomes -0.135.
  const float dir[3] = {0.6f, 0.0f, -0.8f}, normal[3] = {0.0f, 0.0f, 1.0f};
  fly(dir, normal, TRACE_HITTYPE_ENTITY, static_cast<uint16_t>(ENTITYNUM_WORLD));
  EXPECT_TRUE(BG_GetBulletImpactPoint(&bullet_, &trace_, BULLET_IMPACT_DISTANCE));
  EXPECT_EQ(bullet_.hitEntityNum, ENTITYNUM_WORLD);
  // 0.135 below the surface: along the path 0.135 / 0.8.
  const float along = BULLET_IMPACT_DISTANCE / 0.8f;
  EXPECT_FLOAT_EQ(bullet_.impactPoint[0], 100.0f + 0.6f * along);
  EXPECT_FLOAT_EQ(bullet_.impactPoint[2], -0.8f * along);
  EXPECT_FLOAT_EQ(bullet_.impactPoint[2], -BULLET_IMPACT_DISTANCE);
}

TEST_F(ImpactPoint, AGrazingBulletIsPushedEightTimesTheDistanceAndOnlyWaterCountsAsAHit) {
  // Dividing by so small a facing value would push the bullet 0.5 / 0.0999, about 5 units. The
  // push is held at 8 * 0.5 = 4 units instead, giving x = 103.98 and z of about -0.4.
  const float dir[3] = {0.995f, 0.0f, -0.0998749f}, normal[3] = {0.0f, 0.0f, 1.0f};  // facing 0.0999
  // 20 and 49 sit just outside the accepted types 21, 47 and 48 and pin the edges.
  const struct {
    int32_t surface;
    bool expected;
  } cases[] = {{0, false}, {21, true}, {47, true}, {48, true}, {20, false}, {49, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.surface);
    fly(dir, normal, TRACE_HITTYPE_GLASS, 7, c.surface);  // glass counts as the world
    // A false result does not mean an untouched bullet: the entity number and the moved point are
    // written in both cases.
    EXPECT_EQ(BG_GetBulletImpactPoint(&bullet_, &trace_, 0.5f), c.expected);
    EXPECT_EQ(bullet_.hitEntityNum, ENTITYNUM_WORLD);
    EXPECT_FLOAT_EQ(bullet_.impactPoint[0], 100.0f + 0.995f * 4.0f);
    EXPECT_FLOAT_EQ(bullet_.impactPoint[2], -0.0998749f * 4.0f);
  }
}

TEST_F(ImpactPoint, EntitiesAndNoDistanceKeepTheTraceEnd) {
  const float dir[3] = {1.0f, 0.0f, 0.0f}, normal[3] = {-1.0f, 0.0f, 0.0f};
  // Entity 12 gets no push, even with a head-on path and surface type 21, so the point stays where
  // the trace ended and the hit still counts.
  fly(dir, normal, TRACE_HITTYPE_ENTITY, 12, 21);
  EXPECT_TRUE(BG_GetBulletImpactPoint(&bullet_, &trace_, BULLET_IMPACT_DISTANCE));
  EXPECT_EQ(bullet_.hitEntityNum, 12);
  EXPECT_EQ(bullet_.impactPoint[0], 100.0f);
  fly(dir, normal, TRACE_HITTYPE_ENTITY, static_cast<uint16_t>(ENTITYNUM_WORLD));
  EXPECT_TRUE(BG_GetBulletImpactPoint(&bullet_, &trace_, 0.0f));
  EXPECT_EQ(bullet_.impactPoint[0], 100.0f);
  // A trace that hit nothing also answers true, so a miss is told by ENTITYNUM_NONE in the bullet
  // and not by the result.
  fly(dir, normal, TRACE_HITTYPE_NONE, 0);
  EXPECT_TRUE(BG_GetBulletImpactPoint(&bullet_, &trace_, BULLET_IMPACT_DISTANCE));
  EXPECT_EQ(bullet_.hitEntityNum, ENTITYNUM_NONE);
}

}  // namespace
