// Ammunition and clip keys and tables, limits, the reload step, giving and
// taking weapons, the alternate-model bit and charge settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "weapon_test_env.h"

namespace {

// The perk number that the clip-size test sets and clears on the player.
constexpr int32_t PERK_EXTENDED_MAGS = 12;

class Ammo : public WeaponTest {
 protected:
  // The dvars are registered before any test body runs, because some tests dereference the result
  // of Dvar_FindVar without checking it. The zeroed player holds no weapon, ammo key or perk.
  void SetUp() override {
    WeaponTest::SetUp();
    BG_RegisterDvars();
    std::memset(&ps_, 0, sizeof(ps_));
  }
  // Builds the definition first, then registers it under its own name. The index that comes back
  // is used directly as the weapon value of the plain gun without attachments.
  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    const WeaponDef* def = add(builder);
    return BG_RegisterWeapon(BG_GetWeaponDefName(def), nullptr);
  }
  // The names come in by value, so sorting them leaves the caller's list alone. Each is joined
  // with a space in front: {"gl"} becomes " gl". The combination found for that list goes into the
  // weapon value; a result below 1 fails the test but does not stop it, so the value returned then
  // means nothing.
  uint32_t with(uint32_t index, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += " " + n;
    const int32_t combo = BG_GetAttachmentCombination(list.c_str(), 0, nullptr);
    EXPECT_GE(combo, 1) << list;
    return BG_MakeWeapon(index, 0, 0, static_cast<uint32_t>(combo));
  }
  // Overwrites the key inside the registered definition: a 4-byte index at the field and the alt
  // byte right behind it. As the definition itself changes, each variant of the weapon sees the
  // new key.
  static void setKey(uint32_t weapon, uint32_t field, uint32_t index, uint8_t alt) {
    WeaponDef* def = const_cast<WeaponDef*>(BG_GetWeaponDef(weapon, false));
    BG_WriteWeaponDefRaw<uint32_t>(def, field, index);
    BG_WriteWeaponDefRaw<uint8_t>(def, field + 4, alt);
  }
  PlayerState ps_;
};

TEST_F(Ammo, AWeaponNamingNoKeyKeepsItsRoundsUnderItsWholeValue) {
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto());
  // Index 0 stands for no key. Both variants come from one definition, so what tells their
  // ammunition apart is the rest of the weapon value.
  setKey(gun, WEAPON_FIELD_AMMO_INDEX, 0, 0);
  const uint32_t green = BG_MakeWeapon(gun, 3, 0, 0);
  const uint32_t desert = BG_MakeWeapon(gun, 5, 0, 0);
  for (uint32_t variant : {green, desert}) {
    EXPECT_EQ(BG_GetAmmoIndexForWeapon(variant, false).index, variant);
    EXPECT_EQ(BG_GetClipIndexForWeapon(variant, false).index, variant);  // a plain weapon's clip too
  }
  BG_SetAmmoForWeapon(&ps_, green, false, 40);
  BG_SetClipAmmoForWeapon(&ps_, green, false, 30, 0);
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, green, false), 40);
  // The 40 rounds and the clip of 30 were stored under the first variant's value, so the second
  // variant finds neither.
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, desert, false), 0);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, desert, false, 0), 0);
  // Stock and clip together: 40 + 30.
  EXPECT_EQ(BG_GetTotalAmmo(&ps_, green, false), 70);
}

TEST_F(Ammo, AnUnderbarrelGunHasAStockOfItsOwnUnlessItKeepsTheWeapon) {
  const WeaponAttachment* gl = add(attachment("gl", ATTACHMENT_TYPE_ALT_MODE).classOverride(6));
  const WeaponAttachment* masterkey = add(attachment("masterkey", ATTACHMENT_TYPE_ALT_MODE).classOverride(4).keepsWeapon());
  const uint32_t rifle = registerWeapon(weapon("rifle").fullAuto().attachments({gl, masterkey}));
  const uint32_t withGl = with(rifle, {"gl"});
  const uint32_t withKey = with(rifle, {"masterkey"});
  // The alt flag of the key separates the launcher's rounds from the rifle's. With the attachment
  // that keeps the weapon, both modes give the same key and so draw on one stock.
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(withGl, false).alt, 0);
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(withGl, true).alt, 1);
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(withKey, true).alt, 0);
  EXPECT_TRUE(BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(withKey, true), BG_GetAmmoIndexForWeapon(withKey, false)));
  // Giving the weapon makes both stocks.
  BG_AddWeaponToSlot(&ps_, withGl, 0);
  BG_AddAmmo(&ps_, BG_GetAmmoIndexForWeapon(withGl, true), 3);
  BG_AddAmmo(&ps_, BG_GetAmmoIndexForWeapon(withGl, false), 90);
  // The 3 and the 90 stay apart, which shows that the two keys have entries of their own.
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, withGl, true), 3);
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, withGl, false), 90);
}

TEST_F(Ammo, ClipSizesTakeThePerkExtraOfTheirClass) {
  // Set to known values so that the sizes can be worked out: the sniper goes from 5 to 5 + 7 = 12,
  // and the pistol's 15 is 12 + 3. The launcher is built with single() like the pistol, but its
  // clip of 1 takes no extra.
  Dvar_SetInt(Dvar_FindVar("perk_extendedMagsRifleAmmo"), 7);
  Dvar_SetInt(Dvar_FindVar("perk_extendedMagsPistolAmmo"), 3);
  const uint32_t sniper = registerWeapon(weapon("sniper").boltAction());
  const uint32_t pistol = registerWeapon(weapon("pistol").single());
  const uint32_t launcher =
      registerWeapon(weapon("launcher").single().set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 1));
  const struct {
    uint32_t weapon;
    bool perk;
    int32_t size;
  } cases[] = {{sniper, false, 5}, {sniper, true, 12}, {pistol, true, 15}, {launcher, true, 1}, {launcher, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weapon << " perk " << c.perk);
    // The player is shared by all the cases, so the perk has to be cleared as well as set;
    // otherwise the last launcher case would still have it.
    if (c.perk) BG_SetPerk(&ps_, PERK_EXTENDED_MAGS);
    else BG_UnsetPerk(&ps_, PERK_EXTENDED_MAGS);
    EXPECT_EQ(BG_GetClipSize(&ps_, c.weapon, false), c.size);
  }
  // Without a player there is no perk to look at, and the plain size comes back.
  EXPECT_EQ(BG_GetClipSize(nullptr, sniper, false), 5);
}

TEST_F(Ammo, ASixteenthKeyTakesOverEntryZeroWithAFreshCount) {
  // Keys 1 to 15 fill the table with 10 to 150 rounds. Counting starts at 1 because a key index of
  // 0 names nothing.
  for (uint32_t i = 1; i <= 15; ++i) BG_SetAmmo(&ps_, AmmoKey{i, 0, {}}, static_cast<int32_t>(i * 10));
  BG_AddAmmo(&ps_, AmmoKey{16, 0, {}}, 4);
  EXPECT_EQ(ps_.ammo[0].key.index, 16u);
  // Adding to the new key starts from zero: 4, not the 10 of the key it pushed out plus 4. Key 1
  // is then gone and reads 0, while key 15 keeps its 150.
  EXPECT_EQ(ps_.ammo[0].count, 4);
  EXPECT_EQ(BG_GetAmmoForKey(&ps_, AmmoKey{1, 0, {}}), 0);
  EXPECT_EQ(BG_GetAmmoForKey(&ps_, AmmoKey{15, 0, {}}), 150);
  // The same for clips: both counts and both charges start over.
  for (uint32_t i = 1; i <= 15; ++i) {
    // Fills the count of hand 1 and the charge of hand 0 with values other than zero, so that
    // anything left over in the reused entry would show.
    BG_SetClipAmmoForIndex(&ps_, AmmoKey{i, 1, {}}, 1, 9);
    BG_SetClipChargeForIndex(&ps_, AmmoKey{i, 1, {}}, 0, 5);
  }
  // Adds to hand 0 of a new key and returns the entry it used, which lets the test check the slot
  // as well as its contents.
  const ClipEntry* entry = BG_AddClipAmmoForIndex(&ps_, AmmoKey{99, 0, {}}, 0, 2);
  EXPECT_EQ(entry, &ps_.clips[0]);
  EXPECT_EQ(entry->count[0], 2);
  EXPECT_EQ(entry->count[1], 0);
  EXPECT_EQ(entry->charge[0], 0);
}

TEST_F(Ammo, AReloadStepMovesAtMostReloadAmmoAdd) {
  // A clip of 8 holding 5 has room for 3. With a limit of 2 the step moves 2; a limit of 0 means
  // no limit, so it fills the room of 3.
  const struct {
    int32_t reloadAmmoAdd;
    int32_t moved;
  } cases[] = {{2, 2}, {0, 3}};
  const uint32_t shotgun = registerWeapon(weapon("pump").single().set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 8));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reloadAmmoAdd);
    std::memset(&ps_, 0, sizeof(ps_));
    // The registered definition is rewritten in place for each case, so the weapon is registered
    // just once and keeps its index.
    BG_WriteWeaponDefRaw<int32_t>(const_cast<WeaponDef*>(BG_GetWeaponDef(shotgun, false)), WEAPON_FIELD_RELOAD_AMMO_ADD,
                                  c.reloadAmmoAdd);
    BG_AddWeaponToSlot(&ps_, shotgun, 0);
    ps_.weapon = shotgun;
    BG_SetClipAmmoForWeapon(&ps_, shotgun, false, 5, 0);
    BG_SetAmmoForWeapon(&ps_, shotgun, false, 10);
    BG_ReloadAddAmmo(&ps_, 0);
    EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, shotgun, false, 0), 5 + c.moved);
    EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, shotgun, false), 10 - c.moved);
    // eventSequence is the number of the next event, so the last one is at the sequence less 1.
    // The mask wraps it into the ring, which works for a ring size that is a power of two.
    EXPECT_EQ(ps_.events[(ps_.eventSequence - 1) & (PS_EVENT_COUNT - 1)].event, static_cast<uint32_t>(EV_RELOAD_ADDAMMO));
  }
  // A reload-start state with no start amount moves nothing.
  ps_.weaponHands[0].weaponState = 11;
  const int32_t clip = BG_GetClipAmmoForWeapon(&ps_, shotgun, false, 0);
  BG_ReloadAddAmmo(&ps_, 0);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, shotgun, false, 0), clip);
}

TEST_F(Ammo, TakingOneOfTwoSharersKeepsTheStockAndTheLastFreesIt) {
  add(weapon("m4").fullAuto().set<uint8_t>(WEAPON_FIELD_SHARED_AMMO, 1).text(WEAPON_FIELD_AMMO_NAME, "556"));
  add(weapon("m16").burst3().set<uint8_t>(WEAPON_FIELD_SHARED_AMMO, 1).text(WEAPON_FIELD_AMMO_NAME, "556"));
  const uint32_t m4 = BG_RegisterWeapon("m4", nullptr);
  const uint32_t m16 = BG_RegisterWeapon("m16", nullptr);
  ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps_, m4));
  ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps_, m16));
  // Both weapons share ammunition under the name 556, so the 120 rounds set through one are in the
  // stock of the other too.
  BG_SetAmmoForWeapon(&ps_, m4, false, 120);
  ps_.weapon = m16;
  EXPECT_EQ(BG_GetMaxAmmo(&ps_, m16, false, 0), 120);  // the first holder's maxAmmo
  EXPECT_TRUE(BG_TakePlayerWeapon(&ps_, m16));
  // Taking the weapon in hand also clears the current weapon.
  EXPECT_EQ(ps_.weapon, 0u);
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, m4, false), 120);
  // The second call finds the weapon no longer held and reports false.
  EXPECT_FALSE(BG_TakePlayerWeapon(&ps_, m16));
  EXPECT_TRUE(BG_TakePlayerWeapon(&ps_, m4));
  const AmmoKey key = BG_GetAmmoIndexForWeapon(m4, false);
  // With the last sharer gone the entry itself has to be freed. A count of 0 under the old key
  // would not do, as it would still take up one of the table's places.
  EXPECT_FALSE(std::any_of(std::begin(ps_.ammo), std::end(ps_.ammo),
                           [&](const AmmoEntry& e) { return BG_AmmoKeysEqual(e.key, key); }));
  EXPECT_EQ(ps_.heldWeapons[0], 0u);
}

TEST_F(Ammo, TheAlternateModelBitKeepsTheRoundsOfAWeaponKeyedByItsValue) {
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto());
  BG_AddWeaponToSlot(&ps_, gun, 2);
  ps_.weapon = gun;
  BG_SetClipAmmoForWeapon(&ps_, gun, false, 17, 0);
  // The weapon's value is its ammo key, so setting the bit changes the key. The slot, the current
  // weapon and the clip entry must change together, or the 17 rounds would be left under the old
  // value.
  EXPECT_TRUE(BG_SetWeaponAltBit(&ps_, gun, true));
  const uint32_t changed = gun | WEAPON_MODEL_BIT;
  EXPECT_EQ(ps_.heldWeapons[2], changed);
  EXPECT_EQ(ps_.weapon, changed);
  EXPECT_EQ(BG_GetClipAmmoForWeapon(&ps_, changed, false, 0), 17);
  EXPECT_NE(ps_.weaponFlags & (1u << 17), 0u);
  // The result tells whether the weapon is held, not whether something changed: setting the bit
  // again is true, a weapon the player lacks is false.
  EXPECT_TRUE(BG_SetWeaponAltBit(&ps_, changed, true));  // already set
  EXPECT_FALSE(BG_SetWeaponAltBit(&ps_, gun + 1, true));  // not held
}

TEST_F(Ammo, ChargeLevelsStayWithinTheirRangeAndAnInstantChargeIsFull) {
  // Full charge comes after 200 ms + 3 * 100 ms = 500 ms. A level begins just after its boundary:
  // 200 is still level 0 and 201 is level 1, 300 is level 1 and 301 level 2. Longer times stay at
  // 3.
  WeaponChargeSettings s{};
  s.startTime = 0.2f;
  s.interval = 0.1f;
  s.levels = 3;
  s.minValue = 1.0f;
  s.maxValue = 4.0f;
  const struct {
    int32_t time;
    int32_t level;
  } cases[] = {{0, 0}, {199, 0}, {200, 0}, {201, 1}, {300, 1}, {301, 2}, {500, 3}, {10000, 3}};
  for (const auto& c : cases) EXPECT_EQ(BG_GetChargeLevel(&s, c.time), c.level) << c.time;
  // The value runs in a straight line over the full 500 ms, start time included: 250 ms is half
  // way from 1 to 4, so 2.5.
  EXPECT_FLOAT_EQ(BG_GetChargeValue(&s, 250), 1.0f + 3.0f * 250.0f / 500.0f);
  // 200 ms to start and two intervals of 100 ms.
  EXPECT_EQ(BG_GetChargeFullTime(&s, 2), 400);
  // No start time and no steps: no division by zero, the charge is full.
  WeaponChargeSettings instant{};
  instant.minValue = 1.0f;
  instant.maxValue = 4.0f;
  EXPECT_FLOAT_EQ(BG_GetChargeValue(&instant, 0), 4.0f);
  EXPECT_FLOAT_EQ(BG_GetChargeValue(&instant, 100), 4.0f);
  // With no levels to climb, the level stays 0 although the value is full.
  EXPECT_EQ(BG_GetChargeLevel(&instant, 50), 0);
  EXPECT_EQ(BG_GetChargeLevel(nullptr, 50), 0);
}

TEST_F(Ammo, ChargeSettingsComeFromTheFirstAttachmentHavingThem) {
  // The settings are read from raw words: the first, 0.5 seconds, comes back as 500 ms, the fourth
  // as 4 levels and the last as the release at full. The array is static because the attachment
  // holds a pointer to it.
  static const uint32_t raw[7] = {0x3f000000 /* 0.5 */, 0, 0, 4, 0, 0, 1};
  AttachmentBuilder& cell = attachment("cell", 0);
  cell.get()->chargeSettings = const_cast<uint32_t*>(raw);
  const WeaponAttachment* charged = add(cell);
  const uint32_t rail = registerWeapon(weapon("rail").charge().attachments({charged}));
  WeaponChargeSettings s{};
  // The plain weapon value carries no attachment, so there are no settings to find even though the
  // weapon can take one that has them.
  EXPECT_FALSE(BG_GetWeaponChargeSettings(rail, false, &s));
  ASSERT_TRUE(BG_GetWeaponChargeSettings(with(rail, {"cell"}), false, &s));
  EXPECT_EQ(BG_GetChargeStartTime(&s), 500);
  EXPECT_EQ(BG_GetChargeLevels(&s), 4);
  EXPECT_TRUE(BG_GetChargeReleaseAtFull(&s));
}

TEST_F(Ammo, AWeaponFlaggedUnusableWhenEmptyIsOutOfAmmoOnlyWithNoRoundsAnywhere) {
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<uint8_t>(WEAPON_FIELD_UNUSABLE_WHEN_EMPTY, 1));
  const uint32_t plain = registerWeapon(weapon("plain").fullAuto());
  BG_AddWeaponToSlot(&ps_, gun, 0);
  // The weapon is held but has neither clip nor stock. The plain one is just as empty, yet without
  // the flag it does not report it.
  EXPECT_TRUE(BG_IsFlaggedWeaponOutOfAmmo(&ps_, gun));
  EXPECT_FALSE(BG_IsFlaggedWeaponOutOfAmmo(&ps_, plain));
  // A single round in the clip is enough, with the stock still at 0.
  BG_SetClipAmmoForWeapon(&ps_, gun, false, 1, 0);
  EXPECT_FALSE(BG_IsFlaggedWeaponOutOfAmmo(&ps_, gun));
}

TEST_F(Ammo, FireStateBitsFollowTheBurstAndTheClip) {
  const uint32_t burst = registerWeapon(weapon("burst").burst3().set<int32_t>(3224, 2).set<uint8_t>(3526, 1));
  BG_AddWeaponToSlot(&ps_, burst, 0);
  ps_.weapon = burst;
  BG_SetClipAmmoForWeapon(&ps_, burst, false, 29, 0);  // one shot fired
  ps_.weaponHands[0].shotCount = 1;
  // One shot of a burst of three leaves the burst open, and 29 is an odd clip. After the third
  // shot, with 20 in the clip, none of the bits remains.
  EXPECT_EQ(BG_GetCurrentWeaponFireStateBits(&ps_, false), FIRE_STATE_IN_BURST | FIRE_STATE_EARLY_SHOT | FIRE_STATE_ODD_CLIP);
  ps_.weaponHands[0].shotCount = 3;
  BG_SetClipAmmoForWeapon(&ps_, burst, false, 20, 0);
  EXPECT_EQ(BG_GetCurrentWeaponFireStateBits(&ps_, false), 0u);
  ps_.weaponFlags |= WF_ALT_MODE;
  EXPECT_EQ(BG_GetCurrentWeaponFireStateBits(&ps_, false), 0u);
}

TEST_F(Ammo, ASharedCapGroupCountsEachKeyOnceAndItsRoomIsTheCapLeft) {
  add(weapon("frag").cookGrenade().text(WEAPON_FIELD_SHARED_AMMO_CAP_NAME, "nades").set<int32_t>(
      WEAPON_FIELD_SHARED_AMMO_CAP, 4).set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 1));
  add(weapon("sticky").cookGrenade().text(WEAPON_FIELD_SHARED_AMMO_CAP_NAME, "nades").set<int32_t>(
      WEAPON_FIELD_SHARED_AMMO_CAP, 4).set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 1));
  add(weapon("knife").cookGrenade().set<uint8_t>(3462, 1).set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 2));
  const uint32_t frag = BG_RegisterWeapon("frag", nullptr);
  const uint32_t sticky = BG_RegisterWeapon("sticky", nullptr);
  const uint32_t knife = BG_RegisterWeapon("knife", nullptr);
  BG_AddWeaponToSlot(&ps_, frag, 0);
  BG_AddWeaponToSlot(&ps_, sticky, 1);
  BG_AddWeaponToSlot(&ps_, knife, 2);
  BG_SetAmmoForWeapon(&ps_, frag, false, 2);
  BG_SetAmmoForWeapon(&ps_, sticky, false, 1);
  // The stock of one member is the sum over the group: 2 + 1 = 3. The limit is the cap of 4, which
  // leaves room for 1.
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, frag, false), 3);
  EXPECT_EQ(BG_GetMaxAmmo(&ps_, sticky, false, 0), 4);
  EXPECT_EQ(BG_GetAmmoRoom(&ps_, frag, false), 1);
  // The lethal perk adds its extra to the room of the player's lethal.
  ps_.offhandPrimary = frag;
  BG_SetPerk(&ps_, 22);
  // The extra is read from the dvar, so the check holds for whatever value it has.
  EXPECT_EQ(BG_GetAmmoRoom(&ps_, frag, false), 1 + Dvar_FindVar("perk_numExtraLethal")->current.integer);
  // A clip-only weapon keeps its rounds in the clip: its limit is the clip.
  BG_SetClipAmmoForWeapon(&ps_, knife, false, 1, 0);
  EXPECT_EQ(BG_GetMaxAmmo(&ps_, knife, false, 0), 2);
  // For this weapon the stock is read from the clip too: 1 round held, a clip of 2, room for 1.
  EXPECT_EQ(BG_GetStockAmmoForWeapon(&ps_, knife, false), 1);
  EXPECT_EQ(BG_GetAmmoRoom(&ps_, knife, false), 1);
}

}  // namespace
