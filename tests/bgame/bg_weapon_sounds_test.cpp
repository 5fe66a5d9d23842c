// Weapon sounds, flashes and effects with their attachment overrides, the
// flash and knife tags, the model tags attachments show and hide, and the
// small helpers of the fire code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "anim/dobj.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "core/dvars/dvar.h"
#include "sound/snd_standin.h"
#include "weapon_test_env.h"
#include "xmodel_builder.h"
#include "sound/snd_test_requests.h"

namespace {

// Distinct stand-in assets: only their addresses are compared.
const SoundAliasList* sound(int n) {
  // Each n from 0 to 31 yields its own fixed address, the same on every call, so sound(2) equals a
  // later sound(2) and differs from sound(3). The slots hold no alias list, so these pointers may
  // be compared but never read through. A number above 31 would run off the array.
  static char slots[32];
  return reinterpret_cast<const SoundAliasList*>(&slots[n]);
}
const FxEffectDef* fx(int n) {
  // A separate array from the one in sound(), so an effect and a sound with the same number still
  // have different addresses. The tests go up to fx(27), which leaves 28 to 31 free.
  static char slots[32];
  return reinterpret_cast<const FxEffectDef*>(&slots[n]);
}

// Fixture that prepares a weapon in two phases. A test takes a builder and queues asset pointers
// and override tables with late() and table(); registerWeapon() then registers the definition and
// writes the queued values into it. Anything queued after that call lands in the next weapon
// registered, not in this one.
class WeaponSounds : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    BG_RegisterDvars();
    // The punch fallback looks aliases up by name, so a list left by an earlier test would change
    // which sound it finds.
    SndTest_ClearAliasLists();
    // The order of these four calls fixes the positions that the override records refer to: grip
    // is 1, silencer 2, scope 3 and gl 4. Inserting an attachment anywhere but at the end would
    // shift the numbers in every table below, and list_[0] must stay the grip for the knife tag
    // test.
    list_.push_back(add(attachment("grip", 0)));
    list_.push_back(add(attachment("silencer", 2).setInt(WEAPON_FIELD_SILENCED, 1)));
    list_.push_back(add(attachment("scope", 3)));
    list_.push_back(add(attachment("gl", ATTACHMENT_TYPE_ALT_MODE).classOverride(WEAPCLASS_GRENADE).typeOverride(3)));
  }
  void TearDown() override {
    SndTest_ClearAliasLists();
    WeaponTest::TearDown();
  }

  // A rifle whose definition lists the four attachments in this order
  // (positions 1 to 4) with the given override tables.
  WeaponDefBuilder& rifle(const char* name) { return weapon(name).fullAuto().attachments(list_); }
  // Stand-in asset pointers go into the registered definition only: the
  // zone's load walk would follow them as real assets.
  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    const uint32_t index = BG_RegisterWeapon(BG_GetWeaponDefName(add(builder)), nullptr);
    // The lookup returns a const definition, and the cast lets the fixture patch the registered
    // object in place. Patching the builder at this point would have no effect on it.
    WeaponDef* def = const_cast<WeaponDef*>(BG_GetWeaponDef(index, false));
    for (const auto& [field, value] : late_) BG_WriteWeaponDefRaw<const void*>(def, field, value);
    for (const auto& [field, count] : lateCounts_) BG_WriteWeaponDefRaw<uint8_t>(def, field, count);
    // Both queues are emptied so that a second weapon registered in the same test does not inherit
    // the first one's pointers and counts.
    late_.clear();
    lateCounts_.clear();
    return index;
  }
  void late(uint32_t field, const void* value) { late_.push_back({field, value}); }
  // Turns attachment names into a full weapon value. The names are sorted and each gets a leading
  // space, so {"silencer", "grip"} becomes " grip silencer" and callers may list them in any
  // order. The combination must come back as 1 or more, since 0 would mean the bare weapon and the
  // test would then check the wrong thing.
  uint32_t with(uint32_t index, std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += " " + n;
    const int32_t combo = BG_GetAttachmentCombination(list.c_str(), 0, nullptr);
    EXPECT_GE(combo, 1) << list;
    return BG_MakeWeapon(index, 0, 0, static_cast<uint32_t>(combo));
  }
  // Queues a table for the next registerWeapon() call; the builder argument is unnamed and has no
  // influence on which weapon gets it. The address of the vector's storage is kept, not a copy, so
  // the vector must not grow or go away while the weapon is in use. The count is stored in one
  // byte, which limits a table to 255 records.
  template <typename Record>
  void table(WeaponDefBuilder&, uint32_t field, uint32_t countField, std::vector<Record>& records) {
    late(field, records.data());
    lateCounts_.push_back({countField, static_cast<uint8_t>(records.size())});
  }
  // The same on a definition already registered (the zone keeps a copy).
  template <typename Record>
  void table(uint32_t weapon, uint32_t field, uint32_t countField, std::vector<Record>& records) {
    // Takes effect at once, without the queue. The weapon value may carry a combination, as the
    // flash test passes one with the gl attached.
    WeaponDef* def = const_cast<WeaponDef*>(BG_GetWeaponDef(weapon, false));
    BG_WriteWeaponDefRaw<const Record*>(def, field, records.data());
    BG_WriteWeaponDefRaw<uint8_t>(def, countField, static_cast<uint8_t>(records.size()));
  }

  std::vector<const WeaponAttachment*> list_;
  std::vector<std::pair<uint32_t, const void*>> late_;
  std::vector<std::pair<uint32_t, uint8_t>> lateCounts_;
  // The tables are fixture members and not locals because the registered definitions point into
  // them; as members they outlive the test body and TearDown().
  std::vector<WeaponSoundOverride> soundOverrides_;
  std::vector<WeaponFxOverride> fxOverrides_;
};

TEST_F(WeaponSounds, AWeaponWithoutAttachmentsUsesNoOverride) {
  // A record names up to two attachment positions, with 0 for an unused one, then the kind it
  // overrides, and ends with the asset for the normal mode followed by the one for the alternate
  // mode.
  soundOverrides_ = {{1, 0, WEAPON_SOUND_FIRE, {}, sound(1), sound(2)}};
  fxOverrides_ = {{1, 0, WEAPON_FX_WORLD_FLASH, {}, fx(1), fx(2)}};
  WeaponDefBuilder& b = rifle("gun");
  late(WEAPON_FIELD_FIRE_SOUND, sound(5));
  late(WEAPON_FIELD_WORLD_FLASH, fx(5));
  table(b, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundOverrides_);
  table(b, WEAPON_FIELD_FX_OVERRIDES, WEAPON_FIELD_FX_OVERRIDE_COUNT, fxOverrides_);
  const uint32_t gun = registerWeapon(b);

  // The value from registerWeapon() carries no combination, so the record for position 1 must not
  // match even though the definition lists the grip.
  EXPECT_EQ(BG_FindSoundOverride(gun, false, WEAPON_SOUND_FIRE), nullptr);
  EXPECT_FALSE(BG_FindFxOverride(gun, false, WEAPON_FX_WORLD_FLASH, nullptr));
  EXPECT_EQ(BG_GetFireSound(gun, false, 0), sound(5));
  EXPECT_EQ(BG_GetWeaponFx3(gun, false), fx(5));
  // The same weapon carrying the grip takes the record.
  EXPECT_EQ(BG_GetFireSound(with(gun, {"grip"}), false, 0), sound(1));
  EXPECT_EQ(BG_GetWeaponFx3(with(gun, {"grip"}), false), fx(1));
}

TEST_F(WeaponSounds, TheHighestScoreWinsAndTheFirstOfEqualScores) {
  soundOverrides_ = {
      {3, 0, WEAPON_SOUND_FIRE, {}, sound(1), sound(11)},  // scope: not carried, score 0
      {1, 0, WEAPON_SOUND_FIRE, {}, sound(2), sound(12)},  // grip: 1
      {2, 0, WEAPON_SOUND_FIRE, {}, sound(3), sound(13)},  // silencer: 1, loses to the earlier equal
      {1, 2, WEAPON_SOUND_FIRE_PLAYER, {}, sound(4), sound(14)},  // another kind
  };
  WeaponDefBuilder& b = rifle("gun");
  table(b, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundOverrides_);
  const uint32_t gun = registerWeapon(b);
  const uint32_t both = with(gun, {"grip", "silencer"});

  // With grip and silencer carried the records score 0, 1 and 1, and the fourth is of another
  // kind. The silencer's 1 does not exceed the grip's 1, so the earlier record keeps its place.
  EXPECT_EQ(BG_FindSoundOverride(both, false, WEAPON_SOUND_FIRE), sound(2));
  EXPECT_EQ(BG_FindSoundOverride(both, true, WEAPON_SOUND_FIRE), sound(12)) << "the alternate mode's sound";
  EXPECT_EQ(BG_FindSoundOverride(with(gun, {"silencer"}), false, WEAPON_SOUND_FIRE), sound(3));
  // Only the scope's record scores here, so its being first in the table gains it nothing in the
  // check for both attachments but is enough now.
  EXPECT_EQ(BG_FindSoundOverride(with(gun, {"scope"}), false, WEAPON_SOUND_FIRE), sound(1));

  // A pair record scoring 2 beats an earlier single.
  soundOverrides_.push_back({2, 1, WEAPON_SOUND_FIRE, {}, sound(6), sound(16)});
  // push_back may have moved the vector's storage, and the definition still holds the old address
  // and a count of 4. Writing the table again refreshes both.
  table(gun, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundOverrides_);
  // The pair is written as {2, 1}, silencer before grip, and still scores 2, so the order of the
  // positions within a record does not matter.
  EXPECT_EQ(BG_FindSoundOverride(both, false, WEAPON_SOUND_FIRE), sound(6));
  // With only the grip carried the pair is incomplete, and it must not beat the earlier grip
  // record.
  EXPECT_EQ(BG_FindSoundOverride(with(gun, {"grip"}), false, WEAPON_SOUND_FIRE), sound(2));
}

TEST_F(WeaponSounds, FireSoundsTakeTheVariantThenTheOverrideThenTheField) {
  soundOverrides_ = {{1, 0, WEAPON_SOUND_FIRE_PLAYER, {}, sound(1), sound(2)}};
  WeaponDefBuilder& b = rifle("gun");
  late(WEAPON_FIELD_FIRE_SOUND_PLAYER, sound(5));
  late(WEAPON_FIELD_FIRE_SOUND_PLAYER_VARIANT1, sound(6));
  late(WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER, sound(7));
  late(WEAPON_FIELD_FIRE_AFTER_SOUND_PLAYER_VARIANT2, sound(8));
  table(b, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundOverrides_);
  const uint32_t gun = with(registerWeapon(b), {"grip"});
  // Variant 1 has a field of its own, which wins even though the carried grip has an override of
  // this kind.
  EXPECT_EQ(BG_GetFireSoundPlayer(gun, false, 1), sound(6));
  EXPECT_EQ(BG_GetFireSoundPlayer(gun, false, 2), sound(1)) << "no variant 2: the override";
  EXPECT_EQ(BG_GetFireSoundPlayer(gun, false, 0), sound(1));
  // BG_GetWeaponIndex drops the combination, so no override applies and the plain field answers.
  EXPECT_EQ(BG_GetFireSoundPlayer(BG_GetWeaponIndex(gun), false, 0), sound(5));
  // The table holds no record for the after-sound kind, so only the fields decide: variant 2 has
  // its own, and variant 1 falls back on the general one.
  EXPECT_EQ(BG_GetFireAfterSoundPlayer(gun, false, 2), sound(8));
  EXPECT_EQ(BG_GetFireAfterSoundPlayer(gun, false, 1), sound(7));
}

TEST_F(WeaponSounds, AMeleeHitWithoutASoundFallsBackOnThePunchAliases) {
  const uint32_t gun = registerWeapon(rifle("gun"));
  // The aliases are added one at a time on purpose. While only this one exists, the player's
  // request has to fall through to it; adding the other first would hide that step.
  const SoundAliasList* npc = SndTest_AddAliasList("npc_exo_punch_hit");
  EXPECT_EQ(BG_GetMeleeHitSound(true, gun, false), npc) << "the player's alias is missing";
  const SoundAliasList* pc = SndTest_AddAliasList("pc_exo_punch_hit");
  EXPECT_EQ(BG_GetMeleeHitSound(true, gun, false), pc);
  EXPECT_EQ(BG_GetMeleeHitSound(false, gun, false), npc);

  soundOverrides_ = {{1, 0, WEAPON_SOUND_MELEE_HIT_PLAYER, {}, sound(1), sound(2)}};
  WeaponDefBuilder& b = rifle("knife_gun");
  // Only the field for the others' sound is set, so the next checks separate the field fallback
  // from the punch aliases, both of which still exist.
  late(WEAPON_FIELD_MELEE_HIT_SOUND, sound(5));
  table(b, WEAPON_FIELD_SOUND_OVERRIDES, WEAPON_FIELD_SOUND_OVERRIDE_COUNT, soundOverrides_);
  const uint32_t knife = registerWeapon(b);
  EXPECT_EQ(BG_GetMeleeHitSound(true, knife, false), sound(5)) << "no player field: the others' field";
  EXPECT_EQ(BG_GetMeleeHitSound(true, with(knife, {"grip"}), false), sound(1));
  EXPECT_EQ(BG_GetMeleeHitSound(false, with(knife, {"grip"}), false), sound(5)) << "kind 11 is the player's";
}

TEST_F(WeaponSounds, FlashTags) {
  const uint32_t gun = registerWeapon(rifle("gun"));
  const uint32_t grenade = registerWeapon(weapon("frag").cookGrenade());
  const uint32_t silenced = with(gun, {"silencer"});
  const ScrString flash = ScrString_InternConst("tag_flash");
  const ScrString flashSilenced = ScrString_InternConst("tag_flash_silenced");
  const ScrString launcher = ScrString_InternConst("tag_flash_launcher");
  // If the silencer did not register as silencing, the tag checks below would say nothing about
  // silenced weapons, so the test stops here.
  ASSERT_TRUE(BG_WeaponIsSilenced(silenced, false));

  Dvar_SetBool(bg_dvars.useTagFlashSilenced, false);
  EXPECT_EQ(BG_GetFlashTag(silenced, false), flash);
  EXPECT_EQ(BG_GetFlashTag(grenade, false), launcher);
  // Turning the dvar on may change the silenced rifle alone; the plain rifle and the grenade are
  // checked again to show that they keep their tags.
  Dvar_SetBool(bg_dvars.useTagFlashSilenced, true);
  EXPECT_EQ(BG_GetFlashTag(silenced, false), flashSilenced);
  EXPECT_EQ(BG_GetFlashTag(gun, false), flash);
  EXPECT_EQ(BG_GetFlashTag(grenade, false), launcher);
}

TEST_F(WeaponSounds, TheAlternateModeFlashesOnlyThroughOverrides) {
  WeaponDefBuilder& b = rifle("gun");
  late(WEAPON_FIELD_VIEW_FLASH, fx(1));
  late(WEAPON_FIELD_VIEW_FLASH_SECOND, fx(2));
  late(WEAPON_FIELD_WORLD_FLASH, fx(3));
  late(WEAPON_FIELD_VIEW_FLASH_SILENCED, fx(4));
  late(WEAPON_FIELD_VIEW_FLASH_SILENCED_SECOND, fx(5));
  const uint32_t gun = with(registerWeapon(b), {"gl"});
  // Starts as a non-null value so that the null check below proves the call clears the companion
  // flash and does not merely leave it untouched.
  const FxEffectDef* second = fx(9);
  // As the checks here show, the flags after the weapon select the alternate mode, the second
  // flash set and the view flash as opposed to the world flash; the flag before the last argument
  // selects the silenced form.
  EXPECT_EQ(BG_GetFlashEffects(gun, true, false, true, 0, false, &second), nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(BG_GetFlashEffects(gun, true, false, false, 0, false, nullptr), nullptr);

  // The normal mode reads the fields: silenced form with its companion,
  // the plain view flash, the world flash.
  EXPECT_EQ(BG_GetFlashEffects(gun, false, false, true, 0, true, &second), fx(4));
  EXPECT_EQ(second, fx(5));
  EXPECT_EQ(BG_GetFlashEffects(gun, false, false, true, 0, false, &second), fx(1));
  EXPECT_EQ(second, fx(2));
  EXPECT_EQ(BG_GetFlashEffects(gun, false, false, false, 0, false, &second), fx(3));
  // The call before left fx(2) here, so null shows that a world flash resets the companion.
  EXPECT_EQ(second, nullptr);
  // The second set falls back on the first when it has no flash.
  EXPECT_EQ(BG_GetFlashEffects(gun, false, true, true, 0, false, &second), fx(1));

  // Position 4 is the gl. The main flash and its companion are overridden by separate kinds, so
  // each needs its own record.
  fxOverrides_ = {{4, 0, WEAPON_FX_VIEW_FLASH, {}, fx(10), fx(11)},
                  {4, 0, WEAPON_FX_VIEW_FLASH_SECOND, {}, fx(12), fx(13)}};
  table(gun, WEAPON_FIELD_FX_OVERRIDES, WEAPON_FIELD_FX_OVERRIDE_COUNT, fxOverrides_);
  EXPECT_EQ(BG_GetFlashEffects(gun, true, false, true, 0, false, &second), fx(11));
  EXPECT_EQ(second, fx(13));
  // In normal mode the same records give their first asset, and fx(10) takes precedence over the
  // view flash field fx(1).
  EXPECT_EQ(BG_GetFlashEffects(gun, false, false, true, 0, false, &second), fx(10));
  EXPECT_EQ(second, fx(12));
}

TEST_F(WeaponSounds, TheSecondFlashSetTakesItsOwnOverridesFirst) {
  fxOverrides_ = {{1, 0, WEAPON_FX_VIEW_FLASH_SILENCED_B, {}, fx(20), fx(21)},
                  {1, 0, WEAPON_FX_VIEW_FLASH_SILENCED_SECOND_B, {}, fx(22), fx(23)},
                  {1, 0, WEAPON_FX_VIEW_FLASH, {}, fx(24), fx(25)},
                  {1, 0, WEAPON_FX_WORLD_FLASH_B, {}, fx(26), fx(27)}};
  WeaponDefBuilder& b = rifle("gun");
  late(WEAPON_FIELD_FLASH_SET_B, fx(1));
  table(b, WEAPON_FIELD_FX_OVERRIDES, WEAPON_FIELD_FX_OVERRIDE_COUNT, fxOverrides_);
  const uint32_t gun = with(registerWeapon(b), {"grip"});
  const FxEffectDef* second = nullptr;
  // The second set has silenced overrides for both the flash and its companion, so the pair comes
  // from the first two records.
  EXPECT_EQ(BG_GetFlashEffects(gun, false, true, true, 0, true, &second), fx(20));
  EXPECT_EQ(second, fx(22));
  // The first set's override is taken even before the second set's own field, which holds fx(1).
  // No companion record or field matches this form, so second becomes null.
  EXPECT_EQ(BG_GetFlashEffects(gun, false, true, true, 0, false, &second), fx(24)) << "no set-B view override";
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(BG_GetFlashEffects(gun, false, true, false, 0, false, &second), fx(26));
  EXPECT_EQ(BG_GetFlashEffects(gun, false, false, true, 0, true, &second), fx(24)) << "the first set's view override";
  // Without attachments the second set's own field.
  EXPECT_EQ(BG_GetFlashEffects(BG_GetWeaponIndex(gun), false, true, true, 0, false, &second), fx(1));
}

TEST_F(WeaponSounds, CamoBaseNames) {
  // The base name keeps everything in front of the marker word that is found, so
  // "camo_desert_gold" is cut at "gold" and the underscore before it stays. A name with no marker
  // is copied whole.
  const struct {
    const char* name;
    const char* base;
  } cases[] = {
      {"camo_desert_gold", "camo_desert_"},
      {"camo_lootatlas", "camo_"},          // "loot" is looked for before "atlas"
      {"camo_atlas_gold", "camo_atlas_"},   // "gold" before "atlas", whatever comes first
      {"vorlask2_red", ""},
      {"camo_pallowan", "camo_"},
      {"camo_plain", "camo_plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    BG_GetCamoBaseName(c.name, out, sizeof(out));
    EXPECT_STREQ(out, c.base) << c.name;
  }
  // Five bytes leave room for four characters and the terminator, so the unmarked name is cut to
  // "camo" and must still end properly.
  char small[5];
  BG_GetCamoBaseName("camo_plain", small, sizeof(small));
  EXPECT_STREQ(small, "camo");
}

TEST_F(WeaponSounds, ModelIndicesHandlesAndFireEvents) {
  // Only the table's entries are looked at: no model behind them.
  XModel* models[2] = {reinterpret_cast<XModel*>(0x1000), nullptr};
  const uint32_t gun = registerWeapon(rifle("gun"));
  WeaponDef* def = const_cast<WeaponDef*>(BG_GetWeaponDef(gun, false));
  BG_WriteWeaponDefRaw<XModel* const*>(def, WEAPON_FIELD_WORLD_MODELS, models);
  // Starts outside the valid range, so a result of 0 shows that the function wrote it.
  int32_t index = -1;
  BG_GetWeaponWorldModelIndex(def, gun | WEAPON_MODEL_BIT, &index);
  EXPECT_EQ(index, 0) << "no entry 1";
  models[1] = reinterpret_cast<XModel*>(0x2000);
  BG_GetWeaponWorldModelIndex(def, gun | WEAPON_MODEL_BIT, &index);
  EXPECT_EQ(index, 1);
  // Without the model bit entry 0 is chosen even though entry 1 is now filled.
  BG_GetWeaponWorldModelIndex(def, gun, &index);
  EXPECT_EQ(index, 0);

  // The weapon index sits in the upper half and the model index above the lowest bit: 0x1FF << 16
  // is 0x1FF0000, and 1 << 1 adds 2. The model index can therefore be read back from the low 16
  // bits alone, as the cast below does.
  const uint32_t handle = BG_MakeWeaponModelHandle(1, 0x1FF);
  EXPECT_EQ(handle, 0x1FF0002u);
  EXPECT_EQ(BG_GetHandleWeaponIndex(handle), 0x1FFu);
  EXPECT_EQ(BG_GetHandleModelIndex(static_cast<uint16_t>(handle)), 1);

  EXPECT_TRUE(BG_IsLastShotEvent(EV_FIRE_WEAPON_LASTSHOT));
  EXPECT_TRUE(BG_IsLastShotEvent(EV_FIRE_WEAPON_LASTSHOT_LEFT));
  EXPECT_FALSE(BG_IsLastShotEvent(EV_FIRE_WEAPON));
  EXPECT_FALSE(BG_IsLeftHandFireEvent(EV_EJECT_BRASS));
  EXPECT_TRUE(BG_IsLeftHandFireEvent(EV_FIRE_WEAPON_LEFT));
  EXPECT_TRUE(BG_IsLeftHandFireEvent(EV_EJECT_BRASS_LEFT));
  EXPECT_FALSE(BG_IsLeftHandFireEvent(47));
}

// ----- model tags ------------------------------------------------------------

class WeaponTags : public WeaponSounds {
 protected:
  void SetUp() override {
    WeaponSounds::SetUp();
    DObjInit();
  }
  void TearDown() override {
    // Objects are freed while the DObj system is still running, and the system is shut down before
    // the base fixture takes the weapons away.
    for (DObj* obj : objs_) DObjFree(obj);
    DObjShutdown();
    WeaponSounds::TearDown();
  }
  DObj* create(XModel* model) {
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid when a test creates another object. A vector here would break objs_ as well as
    // the callers.
    DObj* obj = &storage_.emplace_back();
    std::memset(obj, 0, sizeof(*obj));
    DObjModelEntry entry{model, 0, 0};
    DObjCreate(&entry, 1, nullptr, obj, 0);
    objs_.push_back(obj);
    return obj;
  }
  // Bone 0 is the highest bit of the first word. Bone 1 is found by shifting word 0 right by 30,
  // and bone 33 by the same shift in word 1.
  static bool hidden(const DObj* obj, uint32_t bone) {
    uint32_t bits[BG_HIDE_BIT_WORDS];
    DObjGetHidePartBits(obj, bits);
    return (bits[bone / 32] >> (31 - (bone & 31))) & 1u;
  }

  XModelBuilder models_;
  std::deque<DObj> storage_;
  std::vector<DObj*> objs_;
};

TEST_F(WeaponTags, ASilencedWeaponHidesItsTipAndABarrelWithoutATipIsUnchanged) {
  const uint32_t gun = registerWeapon(rifle("gun"));
  const uint32_t silenced = with(gun, {"silencer"});
  // tag_origin, tag_tip with a child, and tag_foregrip beside them.
  DObj* tipped = create(models_.model("tipped", {"tag_origin", "tag_tip", "tag_tip_end", "tag_foregrip"}, 1, {1, 1, 3}));
  // The model's last list says how far back each bone's parent lies: with {1, 1, 3}, bone 1 hangs
  // on 0, bone 2 on 1 and bone 3 on 3 - 3 = 0. That makes bone 2 the tip's only child.
  BG_UpdateAttachmentTags(tipped, silenced, 0);
  EXPECT_FALSE(hidden(tipped, 0));
  EXPECT_TRUE(hidden(tipped, 1));
  EXPECT_TRUE(hidden(tipped, 2)) << "the tip's child goes with it";
  EXPECT_FALSE(hidden(tipped, 3));
  // The same object is updated again without the silencer, so the hide bits must be cleared as
  // well as set; an update that only added bits would leave the tip hidden.
  BG_UpdateAttachmentTags(tipped, gun, 0);
  EXPECT_FALSE(hidden(tipped, 1));
  EXPECT_FALSE(hidden(tipped, 2));

  DObj* plain = create(models_.model("plain", {"tag_origin", "tag_barrel", "tag_barrel_end"}));
  // A copy of the bits from before the update is compared in full, so a change to any bone of this
  // model, which has no tag_tip, would fail the test.
  uint32_t before[BG_HIDE_BIT_WORDS];
  DObjGetHidePartBits(plain, before);
  BG_UpdateAttachmentTags(plain, silenced, 0);
  uint32_t after[BG_HIDE_BIT_WORDS];
  DObjGetHidePartBits(plain, after);
  EXPECT_EQ(0, std::memcmp(before, after, sizeof(before)));
}

TEST_F(WeaponTags, AnAlternateModeThatTakesTheWeaponHidesTheGrips) {
  const uint32_t gun = registerWeapon(rifle("gun"));
  // The offsets 1 to 4 hang all four tags directly on tag_origin, so hiding one cannot hide
  // another as its child.
  DObj* obj = create(models_.model("grips", {"tag_origin", "tag_foregrip", "tag_bipods", "tag_sight_on",
                                              "tag_sight_off"}, 1, {1, 2, 3, 4}));
  BG_UpdateAttachmentTags(obj, with(gun, {"gl"}), 0);
  EXPECT_TRUE(hidden(obj, 1));
  EXPECT_TRUE(hidden(obj, 2));
  EXPECT_FALSE(hidden(obj, 3)) << "no sight: the iron sight shows";
  EXPECT_TRUE(hidden(obj, 4));
  // Reusing the object checks both directions: the foregrip, hidden for the gl, has to come back,
  // and the two sight tags have to change places.
  BG_UpdateAttachmentTags(obj, with(gun, {"grip"}), 0);
  EXPECT_FALSE(hidden(obj, 1));
  EXPECT_TRUE(hidden(obj, 3)) << "a type-0 attachment folds the iron sight";
  EXPECT_FALSE(hidden(obj, 4));
}

TEST_F(WeaponTags, ReticleTagsFollowTheClientsFlags) {
  const uint32_t gun = registerWeapon(rifle("gun"));
  const char* names[] = {"tag_origin", "tag_reticle_hamr", "tag_reticle_on", "tag_reticle_reflex",
                         "tag_reticle_default", "tag_reticle_default2", "tag_show_alt"};
  DObj* obj = create(models_.model("sight", std::vector<std::string>(std::begin(names), std::end(names)), 1,
                                   {1, 2, 3, 4, 5, 6}));
  // Writes one character for each bone from 1 to 6, 'x' for shown and '.' for hidden, leaving out
  // tag_origin. With no flags, "x..xx." means that hamr, default and default2 are visible.
  auto shown = [&] {
    std::string s;
    for (uint32_t bone = 1; bone < 7; ++bone) s += hidden(obj, bone) ? '.' : 'x';
    return s;
  };
  const struct {
    bool a, b, c, d;
    const char* shown;  // hamr, on, reflex, default, default2, show_alt
  } cases[] = {
      {false, false, false, false, "x..xx."},
      {true, false, false, false, ".xxxxx"},
      {false, false, true, true, ".....x"},
      {false, true, false, false, "...x.."},  // b only changes the defaults
  };
  for (const auto& c : cases) {
    // All the cases run on one object, so each call has to settle all six tags whatever the
    // previous case left. On failure the flags are printed as digits, such as 1000 for the second
    // case.
    BG_UpdateReticleTags(gun, obj, c.a, c.b, c.c, c.d);
    EXPECT_EQ(shown(), c.shown) << c.a << c.b << c.c << c.d;
  }
}

TEST_F(WeaponTags, TheKnifeTagIsTheLastAttachmentOverrideOrTheDefault) {
  const ScrString knifeAttach = ScrString_InternConst("tag_knife_attach");
  const ScrString own = ScrString_InternConst("tag_knife_own");
  const ScrString bayonet = ScrString_InternConst("tag_bayonet");
  const uint32_t plain = registerWeapon(rifle("gun"));
  EXPECT_EQ(BG_GetKnifeTag(plain, false), knifeAttach);
  // This tag is a plain interned value and not an asset pointer, so it can go through the builder
  // and needs no late().
  const uint32_t owned = registerWeapon(rifle("gun_owned").set<ScrString>(WEAPON_FIELD_KNIFE_TAG, own));
  EXPECT_EQ(BG_GetKnifeTag(owned, false), own);
  // Edits the grip that both weapons share. The scope comes after it without an override of its
  // own, so the grip's tag has to survive the scope and also beat the weapon's own tag.
  const_cast<WeaponAttachment*>(list_[0])->knifeTagOverride = bayonet;
  EXPECT_EQ(BG_GetKnifeTag(with(owned, {"grip", "scope"}), false), bayonet);
  // Puts the shared attachment back to having no override before the fixture is torn down.
  const_cast<WeaponAttachment*>(list_[0])->knifeTagOverride = 0;
}

}  // namespace
