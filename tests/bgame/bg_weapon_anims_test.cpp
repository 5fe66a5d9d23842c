// Weapon durations with their attachment overrides, the burst ramp, the anim
// value mapping and the anim tables of a weapon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"
#include "weapon_test_env.h"

namespace {

// Checks weapon timing and animation lookups against small weapons built in code. A test writes
// raw weapon fields through a builder, registers the weapon and uses the returned value in its
// queries. Attachments come in through another weapon value, made from the same index plus a
// combination number, so one registered weapon can serve several cases. Other answers depend on
// the fixture's player state, so ammo, flags and animation tables must be in place before the
// query that reads them.
constexpr uint32_t FIELD_RELOAD_TIME = 1676;  // anim 24
constexpr uint32_t FIELD_RAISE_TIME = 1736;   // anim 36
constexpr uint32_t FIELD_FIRE_TIME = 1640;
constexpr uint32_t FIELD_BURST_FIRE_TIME = 3396;
constexpr uint32_t FIELD_BURST_RAMP_MODE = 3404;
constexpr uint32_t FIELD_ANIMS = 104;
constexpr uint32_t FIELD_ANIM_OVERRIDES = 112;
constexpr uint32_t FIELD_ANIM_OVERRIDE_COUNT = 1317;

// A 0 in a2 leaves the second slot unused, so record(0, 1, 0, 24, 1500) needs attachment 1 alone.
// The anim pointer stays null unless the caller sets it afterwards.
WeaponAnimOverride record(uint8_t kind, uint8_t a1, uint8_t a2, uint8_t anim, int32_t time, int32_t altTime = 0) {
  WeaponAnimOverride r{};
  r.kind = kind;
  r.attachment1 = a1;
  r.attachment2 = a2;
  r.animIndex = anim;
  r.time = time;
  r.altTime = altTime;
  return r;
}

class WeaponAnims : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    BG_RegisterDvars();
    // ps_ is declared without an initialiser, so it is cleared here; the tests rely on zero ammo,
    // zero flags and empty animation tables.
    std::memset(&ps_, 0, sizeof(ps_));
    grip_ = add(attachment("grip", 0));
    scope_ = add(attachment("scope", 0));
    akimbo_ = add(attachment("akimbo", 0));
  }
  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    const WeaponDef* def = add(builder);
    return BG_RegisterWeapon(BG_GetWeaponDefName(def), nullptr);
  }
  // Puts a space before each name in sorted order, so callers may pass names in any order: scope
  // and grip give " grip scope". The expectation only records a failure; the combination number
  // still goes on to BG_MakeWeapon.
  uint32_t with(uint32_t index, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += " " + n;
    const int32_t combo = BG_GetAttachmentCombination(list.c_str(), 0, nullptr);
    EXPECT_GE(combo, 1) << list;
    return BG_MakeWeapon(index, 0, 0, static_cast<uint32_t>(combo));
  }
  // A gun listing grip (1), scope (2) and akimbo (3) with the records.
  uint32_t gun(std::vector<WeaponAnimOverride> records) {
    // The weapon definition gets a bare pointer into this vector, so the fixture keeps the records
    // alive for the whole test. A second call in one test would replace the storage the first
    // weapon points to.
    records_ = std::move(records);
    WeaponDefBuilder& b = weapon("gun").fullAuto().attachments({grip_, scope_, akimbo_});
    b.set<int32_t>(FIELD_RELOAD_TIME, 2000).set<int32_t>(FIELD_RAISE_TIME, 500);
    b.set<const WeaponAnimOverride*>(FIELD_ANIM_OVERRIDES, records_.data());
    b.set<uint8_t>(FIELD_ANIM_OVERRIDE_COUNT, static_cast<uint8_t>(records_.size()));
    return registerWeapon(b);
  }
  PlayerState ps_;
  const WeaponAttachment* grip_ = nullptr;
  const WeaponAttachment* scope_ = nullptr;
  const WeaponAttachment* akimbo_ = nullptr;
  std::vector<WeaponAnimOverride> records_;
};

TEST_F(WeaponAnims, AttachmentRecordsOverrideDurationsByHowManyAttachmentsTheyMatch) {
  // With grip and scope on, the anim 24 records match one attachment with 1500 and 1800 and both
  // with 1200, so 1200 wins. The kind 1 record names both as well but is passed over. Adding
  // akimbo leaves just the record naming attachment 3, hence 2500.
  const uint32_t g = gun({record(0, 1, 0, 24, 1500), record(0, 1, 2, 24, 1200), record(0, 2, 0, 24, 1800),
                          record(1, 1, 2, 24, 900), record(0, 2, 0, 36, 0), record(0, 3, 0, 24, 2500, 2600)});
  const struct {
    const char* what;
    std::vector<std::string> attachments;
    int32_t reload;
  } cases[] = {
      {"no attachments keep the stored duration", {}, 2000},
      {"one matched attachment", {"grip"}, 1500},
      {"two attachments beat one; the left-hand record is skipped", {"grip", "scope"}, 1200},
      {"akimbo ignores records that do not name it", {"akimbo", "grip", "scope"}, 2500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t w = c.attachments.empty() ? g : with(g, c.attachments);
    EXPECT_EQ(BG_GetReloadTime(w, false, false), c.reload);
  }
  // A record with time 0 leaves the stored duration.
  EXPECT_EQ(BG_GetAnimTime36(with(g, {"scope"}), false, false), 500);
  EXPECT_EQ(BG_GetAnimTimeOverride(with(g, {"akimbo"}), true, 2000, 24), 2600);
}

// The length of a player's animation up to a notetrack: the fraction the
// notetrack gives times the animation's length, the whole length beside it;
// all ones without the animation, the notetrack, or with the notetrack at
// the very start.
TEST_F(WeaponAnims, APlayerAnimLengthRunsToItsNotetrack) {
  const uint32_t ragdoll = ScrString_InternConst("start_ragdoll");
  const uint32_t other = ScrString_InternConst("fire");
  XAnimNotetrack notes[2] = {{other, 0.0f}, {ragdoll, 0.4f}};
  XAnim swing{};
  swing.numframes = 45;
  swing.framerate = 30.0f;  // 1500 ms
  swing.notify = notes;
  swing.notifyCount = 2;
  ps_.weaponAnimTables[WEAPON_ANIMS_RIGHT][9] = &swing;
  int32_t whole = 0;
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, false, 9, 0, ragdoll, &whole), 600u);
  EXPECT_EQ(whole, 1500);
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, false, 9, 0, other, nullptr), BG_ANIM_LENGTH_NONE) << "at the start";
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, false, 9, 0, ScrString_InternConst("absent"), nullptr),
            BG_ANIM_LENGTH_NONE);
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, false, 10, 0, ragdoll, nullptr), BG_ANIM_LENGTH_NONE) << "no animation";
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, true, 9, 0, ragdoll, nullptr), BG_ANIM_LENGTH_NONE)
      << "the alternate table is empty";
  // A length in time would need a division by this 0; the query answers with no length, although
  // the notetrack at 0.4 is still there.
  swing.framerate = 0.0f;
  EXPECT_EQ(BG_GetPlayerAnimLength(&ps_, 0, false, 9, 0, ragdoll, nullptr), BG_ANIM_LENGTH_NONE);
}

TEST_F(WeaponAnims, TheBurstRampReachesTheFireTimeAndNeverGoesBelowFiftyMs) {
  // The step is (100 - 20) / 4 = 20 ms for a burst of 4. Shot 2 takes 20 + 2 * 20 = 60, shot 0
  // would take 20 and is raised to 50, and shot 6 lies beyond the ramp and takes the plain 100.
  const uint32_t g = registerWeapon(weapon("ramp")
                                        .burst3()
                                        .set<int32_t>(WEAPON_FIELD_BURST_COUNT, 4)
                                        .set<int32_t>(FIELD_FIRE_TIME, 100)
                                        .set<float>(FIELD_BURST_FIRE_TIME, 0.02f)
                                        .set<int32_t>(FIELD_BURST_RAMP_MODE, 1));
  const struct {
    int32_t shot;
    int32_t time;
  } cases[] = {{0, 50}, {2, 60}, {6, 100}};
  for (const auto& c : cases) {
    int32_t time = 0;
    int32_t delay = -1;
    BG_GetFireTimes(g, false, false, c.shot, &time, &delay);
    EXPECT_EQ(time, c.time) << c.shot;
  }
  // Total of 6 shots: step 20 * 4*3/2 + 4 * 20 + 2 * 100.
  EXPECT_EQ(BG_GetBurstFireTime(g, false, false, 6), 120 + 80 + 200);
  // The definition is changed in place, so g stays valid. Without the ramp the four burst shots
  // cost 20 each. With it they counted as 20, 40, 60 and 80, so the floor of 50 does not enter the
  // total.
  BG_WriteWeaponDefRaw<int32_t>(const_cast<WeaponDef*>(BG_GetWeaponDef(g, false)), FIELD_BURST_RAMP_MODE, 0);
  EXPECT_EQ(BG_GetBurstFireTime(g, false, false, 6), 4 * 20 + 2 * 100);
}

TEST_F(WeaponAnims, AnimValuesMapToIndicesByThePlayersState) {
  const uint32_t g = registerWeapon(weapon("plain").fullAuto());
  BG_AddWeaponToSlot(&ps_, g, 0);
  ps_.weapon = g;
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 0, g, false, 0, 0), 2);  // empty clip
  BG_SetClipAmmoForWeapon(&ps_, g, false, 5, 0);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 0x800 | 1, g, false, 0, 0), 1);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 10, g, false, 0, 0), 9);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 44, g, false, 0, 0), 92);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 200, g, false, 0, 0), 1);
  Dvar_SetInt(Dvar_FindVar("player_meleeForceAlternate"), 1);
  // Prone with the forced alternate moves 10 from slot 9 to 18 and 16 from slot 15 to 22. The flag
  // stays set for the reload checks below.
  ps_.pmFlags = PMF_PRONE;
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 10, g, false, 0, 0), 18);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 16, g, false, 0, 0), 22);
  Dvar_SetInt(Dvar_FindVar("player_meleeForceAlternate"), 0);
  // The reload: stock and room give 24, the empty case 25, alternating clips 32.
  BG_SetAmmoForWeapon(&ps_, g, false, 60);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 20, g, false, 0, 0), 24);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 21, g, false, 0, 0), 25);
  BG_SetAlternatingReloadMark(&ps_, g, true);
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 20, g, false, 0, 0), 32);
}

// Every fixed row of the view-model slot mapping, read off the weapon
// animation number (the toggle bit ignored); the rows that depend on the
// player's state are checked above.
TEST_F(WeaponAnims, EveryFixedWeaponAnimationHasItsViewModelSlot) {
  const uint32_t g = registerWeapon(weapon("rows").fullAuto());
  BG_AddWeaponToSlot(&ps_, g, 0);
  ps_.weapon = g;
  // Row 0 needs rounds in the clip, since an empty clip turns animation 0 into slot 2 instead of
  // 1.
  BG_SetClipAmmoForWeapon(&ps_, g, false, 5, 0);
  // The rows leave out 10, 13, 16, 20, 21 and 70, whose slots depend on state. 79, 255 and 0x7FF,
  // the largest number below the toggle bit, show the fallback to slot 1.
  struct Row {
    uint32_t first, last;
    int32_t slot;  // of first; a range counts up from it
  } rows[] = {
      {0, 1, 1},    {2, 2, 3},    {3, 3, 5},    {4, 4, 6},     {5, 7, 64},    {8, 8, 7},     {9, 9, 8},
      {11, 11, 10}, {12, 12, 11}, {14, 14, 13}, {15, 15, 14},  {17, 17, 39},  {18, 19, 36},  {22, 22, 26},
      {23, 23, 27}, {24, 24, 35}, {25, 25, 41}, {26, 26, 40},  {27, 27, 44},  {28, 28, 43},  {29, 29, 46},
      {30, 30, 45}, {31, 35, 49}, {36, 38, 57}, {39, 39, 4},   {40, 43, 60},  {44, 57, 92},  {58, 58, 67},
      {59, 59, 70}, {60, 60, 69}, {61, 61, 68}, {62, 65, 71},  {66, 66, 78},  {67, 69, 79},  {71, 71, 91},
      {72, 72, 47}, {73, 73, 48}, {74, 78, 107}, {79, 79, 1},  {255, 255, 1}, {0x7FF, 0x7FF, 1},
  };
  for (const Row& r : rows) {
    for (uint32_t anim = r.first; anim <= r.last; ++anim) {
      // Numbers 0 and 1 share slot 1, so the first row cannot count up. In other ranges the slot
      // moves with the number: 57 in {44, 57, 92} gives 92 + 13 = 105.
      const int32_t want = r.first == 0 ? 1 : r.slot + static_cast<int32_t>(anim - r.first);
      EXPECT_EQ(BG_MapWeaponAnim(&ps_, anim, g, false, 0, 0), want) << "animation " << anim;
      EXPECT_EQ(BG_MapWeaponAnim(&ps_, anim | 0x800, g, false, 0, 0), want) << "toggled animation " << anim;
    }
  }
  // Melee without the forced alternate: 10, 13 and 16 give 9, 12 and 15.
  for (const auto& [anim, slot] : {std::pair{10u, 9}, std::pair{13u, 12}, std::pair{16u, 15}})
    EXPECT_EQ(BG_MapWeaponAnim(&ps_, anim, g, false, 0, 0), slot) << "animation " << anim;
  // The dodge row: 82 for no direction, 85-88 while the dodge's flag 4 is set.
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 70, g, false, 0, 0), 82);
  ps_.dodgeFlags = 4;
  ps_.dodgeDirection = 3;
  EXPECT_EQ(BG_MapWeaponAnim(&ps_, 70, g, false, 0, 0), 88);
}

TEST_F(WeaponAnims, TheAnimListTakesTheWeaponsTablesAndTheBestRecord) {
  static const XAnim* table[WEAPON_ANIM_COUNT] = {};
  // Only the addresses of these two blocks matter: they serve as distinct animation pointers to
  // compare and hold no real animation data.
  alignas(8) static uint8_t animA[256] = {};
  alignas(8) static uint8_t animB[256] = {};
  const XAnim* a = reinterpret_cast<const XAnim*>(animA);
  const XAnim* b = reinterpret_cast<const XAnim*>(animB);
  table[1] = a;
  table[24] = a;
  records_ = {record(0, 1, 0, 24, 0)};
  // The record's time is 0, which would keep a stored duration but does not stop its animation
  // from replacing entry 24.
  records_[0].anim = b;
  WeaponDefBuilder& builder = weapon("listed").fullAuto().attachments({grip_, scope_});
  builder.set<const XAnim* const*>(FIELD_ANIMS, table);
  builder.set<const WeaponAnimOverride*>(FIELD_ANIM_OVERRIDES, records_.data());
  builder.set<uint8_t>(FIELD_ANIM_OVERRIDE_COUNT, 1);
  const uint32_t g = registerWeapon(builder);
  const XAnim* right[WEAPON_ANIM_COUNT] = {};
  const XAnim* rightAlt[WEAPON_ANIM_COUNT] = {};
  const XAnim* left[WEAPON_ANIM_COUNT] = {};
  const XAnim* leftAlt[WEAPON_ANIM_COUNT] = {};
  EXPECT_FALSE(BG_BuildWeaponAnimList(g, false, right, rightAlt, left, leftAlt));
  EXPECT_EQ(right[24], a);
  EXPECT_EQ(rightAlt[24], a);
  EXPECT_TRUE(BG_BuildWeaponAnimList(with(g, {"grip"}), false, right, rightAlt, left, leftAlt));
  EXPECT_EQ(right[24], b);
  EXPECT_EQ(right[1], a);
  // True does not mean that an entry was replaced: no record names the scope. The call also writes
  // entry 24 afresh, since right still held b from the call before.
  EXPECT_TRUE(BG_BuildWeaponAnimList(with(g, {"scope"}), false, right, rightAlt, left, leftAlt));
  EXPECT_EQ(right[24], a);

  // The player's tables: a missing entry falls back to entry 1.
  BG_AddWeaponToSlot(&ps_, with(g, {"grip"}), 0);
  // The current weapon has to be set before the tables are built, since BG_BuildPlayerWeaponAnims
  // is given no weapon and finds it through ps_.
  ps_.weapon = with(g, {"grip"});
  BG_BuildPlayerWeaponAnims(&ps_);
  EXPECT_TRUE(BG_PlayerHasAnim(&ps_, 24, 0, 0));
  EXPECT_FALSE(BG_PlayerHasAnim(&ps_, 25, 0, 0));
  EXPECT_EQ(BG_GetPlayerAnim(&ps_, 0, false, 25), a);
  // Entry 0 is empty too, but it gives null instead of falling back to entry 1.
  EXPECT_EQ(BG_GetPlayerAnim(&ps_, 0, false, 0), nullptr);

  // Entry 107: this weapon lacks it, but a model-bit switch of the same
  // weapon counts while the toggle differs.
  EXPECT_FALSE(BG_WeaponHasAnim107(&ps_, g));
  EXPECT_FALSE(BG_BothWeaponsHaveAnim107(&ps_, 0, g, g | WEAPON_MODEL_BIT));
  EXPECT_TRUE(BG_BothWeaponsHaveAnim107(&ps_, 1u << 17, g, g | WEAPON_MODEL_BIT));
  EXPECT_FALSE(BG_WeaponHasDualWieldAnims(BG_GetWeaponDef(g, false)));
}

TEST_F(WeaponAnims, AReloadOverrideIsConsultedOnlyInTheAlternateMode) {
  // The first member is the attachment's place in the weapon's own list: gl is listed first and
  // matches 1, although the fixture added three others before it. The entry for 2 comes first, so
  // the lookup has to search.
  static const WeaponReloadOverride reloads[] = {{2, 0, 0, 0}, {1, 700, 800, 900}};
  const WeaponAttachment* gl = add(attachment("gl", ATTACHMENT_TYPE_ALT_MODE).classOverride(6));
  WeaponDefBuilder& b = weapon("rifle").fullAuto().attachments({gl, grip_});
  b.set<int32_t>(1688, 300).set<int32_t>(1692, 400).set<int32_t>(1700, 500).set<int32_t>(1712, 111);
  b.set<const WeaponReloadOverride*>(136, reloads).set<uint8_t>(1320, 2);
  const uint32_t rifle = with(registerWeapon(b), {"gl"});
  EXPECT_EQ(BG_GetReloadAddTime(rifle, false, false, false), 300);
  EXPECT_EQ(BG_GetReloadAddTime(rifle, true, false, false), 700);
  EXPECT_EQ(BG_GetReloadTime2(rifle, true, false, false), 800);
  EXPECT_EQ(BG_GetReloadStartTime(rifle, true, false), 900);
  EXPECT_EQ(BG_GetReloadStartTime(rifle, false, false), 500);
  EXPECT_EQ(BG_GetReloadAddTime(rifle, true, false, true), 111);  // the second clip's field first
}

}  // namespace
