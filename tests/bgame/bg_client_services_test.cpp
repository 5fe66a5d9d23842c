// What the client game asks of the shared code beside movement: the landing
// dip, the mantle's animation rate, the placement of view-linked entities
// and whether a weapon change keeps the view model's tables.
#include "bgame/bg_client_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "bgame/bg_mantle.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_defs.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"

namespace {

// This fixture registers no dvars, so the lookup may return null. The caller then gives the value
// to expect in its place, and the tests hold with or without the dvar.
float dvarFloatOr(const char* name, float normal) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.value : normal;
}

int32_t dvarIntOr(const char* name, int32_t normal) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.integer : normal;
}

// Needs no map or weapon tables, just a zeroed player without flags or perks, so each test raises
// what it needs.
class ClientServices : public ::testing::Test {
 protected:
  void SetUp() override { std::memset(&ps_, 0, sizeof(ps_)); }
  PlayerState ps_;
};

// The dip starts at 4 just above a height of 12 and grows by 4 for each 26 of height: 38 gives 8,
// 64 gives 12 and 142 gives 24, where it stops. A height that is not a number gives no dip.
TEST_F(ClientServices, TheLandingDipGrowsWithTheFallAndTheSuitHasItsOwn) {
  struct Case {
    float height;
    int32_t dip;
  } cases[] = {{0.0f, 0}, {12.0f, 0}, {13.0f, 4}, {38.0f, 8}, {64.0f, 12}, {142.0f, 24}, {1000.0f, 24}, {NAN, 0}};
  for (const Case& c : cases) EXPECT_EQ(BG_GetLandingDip(&ps_, 0, c.height), c.dip) << "height " << c.height;

  ps_.pmFlags |= PMF_MECH;
  const int32_t suit = dvarIntOr("mechViewDip", 20);
  // In the suit the dip is one fixed amount, the same for 38 as for 13.
  EXPECT_EQ(BG_GetLandingDip(&ps_, 0, 38.0f), suit);
  EXPECT_EQ(BG_GetLandingDip(&ps_, 0, 13.0f), suit);
  EXPECT_EQ(BG_GetLandingDip(&ps_, 0, 12.0f), 0) << "a fall too short to dip does not dip in the suit either";
}

TEST_F(ClientServices, TheMantleAnimationRateRisesWithProgressAndFasterWithThePerk) {
  EXPECT_EQ(Mantle_GetAnimRate(&ps_), 1.0f) << "not mantling";
  ps_.mantle.rateIndex = 15;
  EXPECT_EQ(Mantle_GetAnimRate(&ps_), 1.0f) << "the rate applies only while mantling";

  ps_.pmFlags |= PMF_MANTLE;
  const float max = dvarFloatOr("mantle_anim_rate_max", 1.5f);
  // The rate blends from 1 to the maximum by progress / 15. At 5 a maximum of 1.5 gives 2/3 + 1/3
  // * 1.5, about 1.17. The perk puts 3 in place of the dvar's maximum: 2/3 + 1, about 1.67.
  struct Case {
    uint32_t progress;
    bool perk;
    float rate;
  } cases[] = {
      {0, false, 1.0f},
      {5, false, (1.0f - 5.0f / 15.0f) + 5.0f / 15.0f * max},
      {15, false, max},
      {0, true, 1.0f},
      {5, true, (1.0f - 5.0f / 15.0f) + 3.0f * 5.0f / 15.0f},
      {15, true, 3.0f},
  };
  for (const Case& c : cases) {
    // Perk bits are cleared for each case, so a row does not depend on the ones before it.
    std::memset(ps_.perkBits, 0, sizeof(ps_.perkBits));
    if (c.perk) BG_SetPerk(&ps_, PERK_FASTMANTLE);
    ps_.mantle.rateIndex = c.progress;
    EXPECT_FLOAT_EQ(Mantle_GetAnimRate(&ps_), c.rate) << "progress " << c.progress << " perk " << c.perk;
  }
}

// Fields not named here are zero, so the record has yaw but no pitch or roll.
ViewLinkedEntity linked(float x, float y, float z, float yaw, uint16_t flags) {
  ViewLinkedEntity r{};
  r.offset[0] = x;
  r.offset[1] = y;
  r.offset[2] = z;
  r.angles[1] = yaw;
  r.linkFlags = flags;
  return r;
}

TEST_F(ClientServices, AViewLinkedEntityFollowsItsParentButForTheAxesItDrops) {
  // The parent at (100, 0, 0), turned 90 degrees left.
  const float parentAngles[3] = {0.0f, 90.0f, 0.0f};
  float axis[3][3];
  AnglesToAxis(parentAngles, axis);
  const float parentOrigin[3] = {100.0f, 0.0f, 0.0f};

  // Turned left by 90 degrees, the offset's 10 forward points along +y: (100, 10, 5). Without the
  // parent's yaw it stays along +x, at 110, and the entity's yaw is its own 0. This parent has no
  // pitch or roll, so dropping those changes nothing.
  struct Case {
    uint16_t flags;
    float origin[3];
    float yaw;
  } cases[] = {
      {0, {100.0f, 10.0f, 5.0f}, 90.0f},
      {VLE_NO_PARENT_YAW, {110.0f, 0.0f, 5.0f}, 0.0f},
      {VLE_NO_PARENT_PITCH | VLE_NO_PARENT_ROLL, {100.0f, 10.0f, 5.0f}, 90.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    const ViewLinkedEntity record = linked(10.0f, 0.0f, 5.0f, 0.0f, c.flags);
    float origin[3], angles[3];
    // With no earlier record there is nothing to blend from, and the placement is the record's
    // own.
    BG_ComputeViewLinkedPlacement(&record, nullptr, 0.0f, axis, parentOrigin, origin, angles);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(origin[i], c.origin[i], 1e-3f) << i;
    // Compared as a difference of angles, so that two yaws a full turn apart count as equal.
    EXPECT_NEAR(AngleDelta(angles[1], c.yaw), 0.0f, 1e-3f);
  }

  // Halfway from 350 to 10 degrees is 0, the short way round, and the
  // offset halfway between the two records.
  const float level[3] = {0.0f, 0.0f, 0.0f};
  float identity[3][3];
  AnglesToAxis(level, identity);
  const ViewLinkedEntity before = linked(0.0f, 0.0f, 0.0f, 350.0f, 0);
  const ViewLinkedEntity after = linked(20.0f, 0.0f, 0.0f, 10.0f, 0);
  float origin[3], angles[3];
  // The three zeros of level serve as the parent's origin as well as its angles, so the result is
  // the blended record itself.
  BG_ComputeViewLinkedPlacement(&after, &before, 0.5f, identity, level, origin, angles);
  EXPECT_NEAR(origin[0], 10.0f, 1e-3f);
  EXPECT_NEAR(AngleDelta(angles[1], 0.0f), 0.0f, 1e-3f);
}

TEST_F(ClientServices, OnlyTheSameWeaponWithItsAlternateToggledKeepsTheViewModelTables) {
  const uint32_t rifle = BG_MakeWeapon(5, 0, 0, 0);
  const uint32_t pistol = BG_MakeWeapon(6, 0, 0, 0);
  // The tables are kept when the alternate flag differs between the two states and the weapons
  // differ just in the model bit, in either direction. Having no weapon before and after keeps
  // nothing, even with the flag changed.
  struct Case {
    uint32_t previousFlags, flags, previous, weapon;
    bool keeps;
  } cases[] = {
      {0, WF_ALT_TOGGLE, rifle, rifle | WEAPON_MODEL_BIT, true},
      {WF_ALT_TOGGLE, 0, rifle | WEAPON_MODEL_BIT, rifle, true},
      {WF_ALT_TOGGLE, WF_ALT_TOGGLE, rifle, rifle | WEAPON_MODEL_BIT, false},  // no toggle, no keeping attachment
      {0, WF_ALT_TOGGLE, rifle, pistol, false},
      {0, WF_ALT_TOGGLE, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The flags after the change are read from the player; those before it are passed in.
    ps_.weaponFlags = c.flags;
    EXPECT_EQ(BG_WeaponChangeKeepsAnims(&ps_, c.previousFlags, c.previous, c.weapon), c.keeps)
        << std::hex << c.previous << " -> " << c.weapon;
  }
}

}  // namespace
