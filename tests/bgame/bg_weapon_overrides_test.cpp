// Attachment overrides through the typed readers, the weapon queries built
// on them, the loot weapon cache and the bullet penetration table.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "bgame/bg_helpers.h"
#include "bgame/bg_loot.h"
#include "bgame/bg_weapons.h"
#include "support/expect_error.h"
#include "weapon_test_env.h"

namespace {

// The typed readers take a field as a plain number. These three have no named constant here, so
// the type each one is read with has to be kept in step by hand: text, byte and 32-bit integer.
constexpr uint32_t RUMBLE_FIELD = 1128;  // fireRumble, a text
constexpr uint32_t LARGE_BULLETS_FIELD = 3449;
constexpr uint32_t PROJECTILE_FIELD = 2656;  // an i32 of the missile code

// Shared by all the tests below. A test describes attachments and definitions through builders,
// registers the weapon, and then passes weapon values from with() to the queries. Attachments must
// be added before with() names them.
class Overrides : public WeaponTest {
 protected:
  // The weapon value of index with the named attachments.
  uint32_t with(uint32_t index, std::vector<std::string> names) {
    // Sorting makes the list independent of the order a test writes the names in, so {"gl",
    // "grip"} and {"grip", "gl"} ask for the same combination. An order seen in a result therefore
    // comes from the code under test.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += " " + n;
    // The second argument is the loot id, 0 for a plain weapon; the loot combination test passes
    // 12 there. Each name carries a leading space, so the list starts with one.
    const int32_t combo = BG_GetAttachmentCombination(list.c_str(), 0, nullptr);
    // This check doesn't stop the test, so a list that was refused is reported with its text and
    // the cast below still runs.
    EXPECT_GE(combo, 1) << list;
    return BG_MakeWeapon(index, 0, 0, static_cast<uint32_t>(combo));
  }
  // Registers under the name read back from the added definition. The returned index also serves
  // as a weapon value without attachments, which is why tests pass it straight to the queries as
  // well as to with().
  uint32_t registerWeapon(WeaponDefBuilder& builder) {
    const WeaponDef* def = add(builder);
    return BG_RegisterWeapon(BG_GetWeaponDefName(def), nullptr);
  }
};

// The clip size of 5 is chosen so that the two ways of scaling differ. Two leading kits give 5 *
// 1.5 = 7, then 7 * 1.5 = 10, while two grips combine to 2.25 first and give 11.25, read as 11.
// Swapping the rules would swap the results.
TEST_F(Overrides, ScalesOfLeadingAttachmentsTruncateAtEachStepAndOthersMultiplyTheEnd) {
  add(attachment("kit_a", ATTACHMENT_TYPE_LEADING).scale(WEAPON_FIELD_CLIP_SIZE, 1.5f));
  add(attachment("kit_b", ATTACHMENT_TYPE_LEADING).scale(WEAPON_FIELD_CLIP_SIZE, 1.5f));
  add(attachment("grip_a", 0).scale(WEAPON_FIELD_CLIP_SIZE, 1.5f));
  add(attachment("grip_b", 0).scale(WEAPON_FIELD_CLIP_SIZE, 1.5f));
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 5));
  EXPECT_EQ(BG_GetWeaponDefIntField(gun, false, WEAPON_FIELD_CLIP_SIZE), 5);
  EXPECT_EQ(BG_GetWeaponClipSize(with(gun, {"kit_a", "kit_b"}), false), 10);  // 7.5 -> 7, 10.5 -> 10
  EXPECT_EQ(BG_GetWeaponClipSize(with(gun, {"grip_a", "grip_b"}), false), 11);  // 5 * 2.25
  // The scale query returns the plain product, 1.5 * 1.5, with leading and other attachments
  // alike. Truncation belongs to the integer reader, so this scale times 5 doesn't have to equal
  // the clip size read with the same attachments.
  EXPECT_FLOAT_EQ(BG_GetAttachmentFieldScale(with(gun, {"grip_a", "kit_a"}), false, WEAPON_FIELD_CLIP_SIZE), 2.25f);
}

TEST_F(Overrides, SetsOfLeadingAttachmentsGiveWayAndTheFirstOtherSetWins) {
  add(attachment("kit_a", ATTACHMENT_TYPE_LEADING).setFloat(WEAPON_FIELD_MOVE_SCALE, 2.0f));
  add(attachment("kit_b", ATTACHMENT_TYPE_LEADING).setFloat(WEAPON_FIELD_MOVE_SCALE, 3.0f));
  add(attachment("kit_scale", ATTACHMENT_TYPE_LEADING).scale(WEAPON_FIELD_MOVE_SCALE, 2.0f));
  add(attachment("grip", 0).setFloat(WEAPON_FIELD_MOVE_SCALE, 4.0f));
  add(attachment("grip_scale", 0).scale(WEAPON_FIELD_MOVE_SCALE, 2.0f));
  // Type 2 sorts after the type 0 grips, so in the pair of grip and silencer the grip's 4.0 is met
  // first and stands.
  add(attachment("silencer", 2).setFloat(WEAPON_FIELD_MOVE_SCALE, 5.0f));
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<float>(WEAPON_FIELD_MOVE_SCALE, 1.0f));
  // For the two scale cases the base is 1.0. The leading scale makes it 2.0, which the silencer's
  // set then discards for 5.0. The grip's scale is held back to the end and doubles the 5.0 to
  // 10.0.
  const struct {
    std::vector<std::string> attachments;
    float expected;
  } cases[] = {
      {{"kit_a", "kit_b"}, 3.0f},                 // the later leading set wins
      {{"kit_a", "kit_b", "grip"}, 4.0f},         // a following set still overrides
      {{"grip", "silencer"}, 4.0f},               // a second other set is ignored
      {{"kit_scale", "silencer"}, 5.0f},          // a leading scale is replaced by a later set
      {{"grip_scale", "silencer"}, 10.0f},        // another scale survives it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.attachments));
    // The query fills two floats, so the array must have room for both even though only the first
    // is compared.
    float scales[2];
    BG_GetWeaponMoveScales(with(gun, c.attachments), false, scales);
    EXPECT_FLOAT_EQ(scales[0], c.expected);
  }
}

// The definition holds 1, so a 0 can only come from an override. The first check relies on this to
// show that the kit's record is applied at all.
TEST_F(Overrides, ABytesLastOverrideReadsAsWhetherItIsNonzero) {
  add(attachment("kit", ATTACHMENT_TYPE_LEADING).setInt(LARGE_BULLETS_FIELD, 0));
  add(attachment("ammo", 0).setInt(LARGE_BULLETS_FIELD, 5));
  add(attachment("other", 2).setInt(LARGE_BULLETS_FIELD, 0));
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().set<uint8_t>(LARGE_BULLETS_FIELD, 1));
  EXPECT_EQ(BG_GetWeaponDefByteField(with(gun, {"kit"}), false, LARGE_BULLETS_FIELD), 0);
  // The ammo record holds 5 but the reader answers 1, so callers get a yes or no and not the
  // stored number. It also overrides the 0 of the leading kit.
  EXPECT_EQ(BG_GetWeaponDefByteField(with(gun, {"kit", "ammo"}), false, LARGE_BULLETS_FIELD), 1);
  // The first other attachment's record ends the walk.
  EXPECT_EQ(BG_GetWeaponDefByteField(with(gun, {"ammo", "other"}), false, LARGE_BULLETS_FIELD), 1);
}

// The names and types put the operations in the wrong order on purpose: append on type 0,
// substitute on a leading attachment, replace on type 2. Applied in attachment order, the replace
// would come last and leave "heavy_heavy".
TEST_F(Overrides, TextOverridesReplaceThenSubstituteThenAppendWhateverTheAttachmentOrder) {
  add(attachment("a_append", 0).textOp(RUMBLE_FIELD, OVERRIDE_OP_APPEND, "_x"));
  // A substitute value is split at its space into the text to find and its replacement, here
  // "heavy" and "light".
  add(attachment("b_subst", ATTACHMENT_TYPE_LEADING).textOp(RUMBLE_FIELD, OVERRIDE_OP_SUBSTITUTE, "heavy light"));
  add(attachment("c_replace", 2).textOp(RUMBLE_FIELD, OVERRIDE_OP_REPLACE, "heavy_heavy"));
  // With nothing after the space the replacement is empty, so each "_heavy" found is removed and
  // "rumble_heavy" becomes "rumble".
  add(attachment("d_delete", 3).textOp(RUMBLE_FIELD, OVERRIDE_OP_SUBSTITUTE, "_heavy "));
  const uint32_t gun = registerWeapon(weapon("gun").fullAuto().text(RUMBLE_FIELD, "rumble_heavy"));
  char text[OVERRIDE_TEXT_SIZE];
  EXPECT_STREQ(BG_GetWeaponDefNameField(gun, false, RUMBLE_FIELD, text, sizeof(text)), "rumble_heavy");
  // "rumble_heavy" is replaced by "heavy_heavy", both occurrences of "heavy" become "light", and
  // "_x" goes on the end. The doubled word shows that a substitute doesn't stop at the first
  // match.
  EXPECT_STREQ(BG_GetWeaponDefNameField(with(gun, {"a_append", "b_subst", "c_replace"}), false, RUMBLE_FIELD, text,
                                        sizeof(text)),
               "light_light_x");
  EXPECT_STREQ(BG_GetWeaponDefNameField(with(gun, {"d_delete"}), false, RUMBLE_FIELD, text, sizeof(text)), "rumble");
  // The reader's buffer bounds the result.
  char small[6];
  // Six bytes hold five characters and the terminator, so "light_light_x" is cut to "light" and is
  // still a valid string.
  EXPECT_STREQ(BG_GetWeaponDefNameField(with(gun, {"a_append", "b_subst", "c_replace"}), false, RUMBLE_FIELD, small,
                                        sizeof(small)),
               "light");
}

// The first value has an empty find text, the other two have no space to split at. The input
// contains "nospace", so treating that whole value as a text to delete would show up as a changed
// result.
TEST_F(Overrides, ASubstituteWithoutAFindTextOrWithoutASpaceCopiesTheText) {
  for (const char* value : {" replacement", "", "nospace"}) {
    SCOPED_TRACE(value);
    // The builder is used directly, without add(), because this test calls the apply step itself.
    // The record below points into the builder's attachment, so the builder has to outlive the
    // call.
    AttachmentBuilder a("s", 0);
    a.textOp(RUMBLE_FIELD, OVERRIDE_OP_SUBSTITUTE, value);
    const FieldOverride record{&a.get()->overrides[0], a.get(), RUMBLE_FIELD};
    char out[OVERRIDE_TEXT_SIZE];
    BG_ApplyStringOverrides(&record, 1, "rumble_nospace", out, sizeof(out));
    EXPECT_STREQ(out, "rumble_nospace");
  }
}

// Lookups must cope with runs of records that share a field id. Fields 16 and 40 are repeated and
// 8 and 96 stand alone at the ends, so a search that lands inside a run has to step back to its
// start.
TEST_F(Overrides, RecordsAreFoundByFieldAndElementAmongEqualIds) {
  AttachmentBuilder a("many", 0);
  // These records have no element given and count as element 0. The factor differs by field only,
  // for example 1.16 for each of the three records of field 16.
  for (uint16_t field : {8, 16, 16, 16, 40, 40, 96}) a.scale(field, 1.0f + field / 100.0f);
  // Two more records for field 16 bring its run to 3 + 2 = 5. Element 2 is added before element 1,
  // so the order of adding is not the order of the elements.
  a.scale(16, 3.0f, 2).scale(16, 2.0f, 1).scale(40, 5.0f, 7);
  const WeaponAttachment* att = a.get();
  // 12 falls in the gap between 8 and 16, and 200 lies beyond the highest id. Both kinds of miss
  // must give null, not a neighbouring record.
  EXPECT_EQ(BG_FindAttachmentOverride(att, 12), nullptr);
  EXPECT_EQ(BG_FindAttachmentOverride(att, 200), nullptr);
  const WeaponAttachmentField* first16 = BG_FindAttachmentOverride(att, 16);
  ASSERT_NE(first16, nullptr);
  EXPECT_EQ(first16 - att->overrides, 1);  // the first of the run, element 0
  int32_t run = 0;
  // Element -1 stands for every element, so the run covers all five records and starts at the same
  // one the plain lookup returns.
  EXPECT_EQ(BG_FindAttachmentOverrides(att, 16, -1, &run), first16);
  EXPECT_EQ(run, 5);
  // Asking for one element narrows the run to its records, and the count is written anew: 1 in
  // place of the earlier 5.
  const WeaponAttachmentField* element2 = BG_FindAttachmentOverrides(att, 16, 2, &run);
  ASSERT_NE(element2, nullptr);
  EXPECT_EQ(element2->elementIndex, 2);
  EXPECT_EQ(run, 1);
  EXPECT_EQ(BG_FindAttachmentOverrideForElement(att, 40, 7)->elementIndex, 7);
  // Field 40 has records for elements 0 and 7 only, so a matching field is not enough to return
  // one.
  EXPECT_EQ(BG_FindAttachmentOverrideForElement(att, 40, 3), nullptr);
}

// Adds a stock of attachments and two weapons. The launcher replaces the weapon in its alternate
// mode, the shotgun keeps it, and the rest supply scales and sight settings that show which
// attachments a query let through.
class WeaponQueries : public Overrides {
 protected:
  void SetUp() override {
    Overrides::SetUp();
    add(attachment("gl", ATTACHMENT_TYPE_ALT_MODE)
            .classOverride(WEAPCLASS_GRENADE)
            .typeOverride(WEAPTYPE_PROJECTILE)
            .setInt(PROJECTILE_FIELD, 9));
    add(attachment("shotgun", ATTACHMENT_TYPE_ALT_MODE).classOverride(WEAPCLASS_SPREAD).keepsWeapon());
    add(attachment("grip", 0).scale(WEAPON_FIELD_CLIP_SIZE, 2.0f));
    add(attachment("kit", ATTACHMENT_TYPE_LEADING).scale(WEAPON_FIELD_CLIP_SIZE, 1.5f));
    add(attachment("acog", 2).ads(30.0f));
    // A clip of 5 makes the kit's 1.5 truncate to 7, which separates the order of scaling in the
    // tests below.
    rifle_ = registerWeapon(weapon("rifle").fullAuto().set<int32_t>(WEAPON_FIELD_CLIP_SIZE, 5).set<float>(
        WEAPON_FIELD_ADS_ZOOM_FOV, 65.0f));
    // The fixed flag is what the zoom test turns on: with it set, the definition's 20 holds
    // against an attachment's sight.
    sniper_ = registerWeapon(weapon("sniper").boltAction().set<float>(WEAPON_FIELD_ADS_ZOOM_FOV, 20.0f).set<uint8_t>(
        WEAPON_FIELD_ADS_ZOOM_FOV_FIXED, 1));
  }
  uint32_t rifle_ = 0, sniper_ = 0;
};

// Weapon 0 must be accepted by each query and answer with a neutral value. The offhand check is
// the exception to a plain no: 0 passes it, while the weapon count used as an index does not.
TEST_F(WeaponQueries, WeaponZeroReadsNone) {
  EXPECT_FALSE(BG_WeaponHasAltMode(0));
  EXPECT_EQ(BG_GetWeaponClass(0, true), 0);
  EXPECT_EQ(BG_GetWeaponType(0, true), 0);
  EXPECT_EQ(BG_GetAltWeapon(0), 0u);
  EXPECT_EQ(BG_GetWeaponClipSize(0, false), 0);
  EXPECT_TRUE(BG_WeaponHasValidOffhandClass(0));
  EXPECT_FALSE(BG_WeaponHasValidOffhandClass(BG_GetNumWeapons()));
  EXPECT_STREQ(BG_GetWeaponUpgradeName(0, false), "none");
  EXPECT_EQ(BG_GetWeaponImpactType(0, false), 0);
}

// The second check uses a weapon that never sets the field, so the 7 is shown to belong to the one
// definition.
TEST_F(WeaponQueries, TheImpactTypeIsTheDefinitions) {
  const uint32_t gun = registerWeapon(weapon("impacts").fullAuto().set<int32_t>(WEAPON_FIELD_IMPACT_TYPE, 7));
  EXPECT_EQ(BG_GetWeaponImpactType(gun, false), 7);
  EXPECT_EQ(BG_GetWeaponImpactType(rifle_, false), 0);
}

TEST_F(WeaponQueries, AnUnderbarrelLauncherIsTheAlternateModeAndSilencesTheOtherAttachments) {
  const uint32_t gun = with(rifle_, {"gl", "grip", "kit"});
  EXPECT_TRUE(BG_WeaponHasAltMode(gun));
  EXPECT_TRUE(BG_AttachmentGivesAltMode(gun));
  EXPECT_TRUE(BG_AltAttachmentIsGrenadeLauncher(gun));
  EXPECT_FALSE(BG_AltAttachmentIsOtherGun(gun));
  // The alternate weapon has the same value as the weapon itself. The mode is carried by the
  // separate flag given to the queries, not by the weapon value.
  EXPECT_EQ(BG_GetAltWeapon(gun), gun);
  EXPECT_EQ(BG_GetWeaponClass(gun, true), WEAPCLASS_GRENADE);
  EXPECT_EQ(BG_GetWeaponType(gun, true), WEAPTYPE_PROJECTILE);
  EXPECT_EQ(BG_GetWeaponClass(gun, false), WEAPCLASS_RIFLE);
  EXPECT_EQ(BG_GetWeaponType(gun, false), WEAPTYPE_BULLET);
  // In the alternate mode only the leading kit applies (5 * 1.5 -> 7);
  // otherwise kit and grip (7 * 2).
  EXPECT_EQ(BG_GetWeaponClipSize(gun, true), 7);
  // The kit truncates first, 5 * 1.5 = 7, and the grip then doubles it to 14. Multiplying both
  // factors at once would give 15.
  EXPECT_EQ(BG_GetWeaponClipSize(gun, false), 14);
  // Its projectile fields always describe the grenade.
  EXPECT_EQ(BG_GetWeaponProjectileIntField(gun, false, PROJECTILE_FIELD), 9);
  EXPECT_EQ(BG_GetWeaponProjectileIntField(gun, true, PROJECTILE_FIELD), 9);
  // Without the launcher the field comes from the rifle's definition, which reads 0, so the 9
  // above can only be the attachment's.
  EXPECT_EQ(BG_GetWeaponProjectileIntField(with(rifle_, {"grip"}), false, PROJECTILE_FIELD), 0);
  const WeaponAttachment* order[MAX_WEAPON_ATTACHMENTS];
  // The order is the one overrides are applied in, leading attachments first. The grip is left out
  // in the alternate mode, which is why the clip size above stops at 7. The array needs
  // MAX_WEAPON_ATTACHMENTS entries whatever the count returned.
  ASSERT_EQ(BG_GetOverrideAttachments(gun, true, order), 2);
  EXPECT_STREQ(BG_GetAttachmentName(order[0]), "kit");
  EXPECT_STREQ(BG_GetAttachmentName(order[1]), "gl");
}

// The rocket's speeds differ from the launcher's own, 1800 and 120 against 900 and 40, so each
// result shows its source.
TEST_F(WeaponQueries, TheVehicleAndAiQueriesReadTheirFieldsWithTheirRules) {
  add(attachment("rocket", ATTACHMENT_TYPE_ALT_MODE)
          .classOverride(WEAPCLASS_GRENADE)
          .typeOverride(WEAPTYPE_PROJECTILE)
          .setInt(WEAPON_FIELD_PROJECTILE_SPEED, 1800)
          .setInt(WEAPON_FIELD_PROJECTILE_SPEED_SECOND, 120));
  const uint32_t launcher = registerWeapon(weapon("launcher")
                                               .fullAuto()
                                               .set<int32_t>(WEAPON_FIELD_FIRE_TIME, 85)
                                               .set<int32_t>(WEAPON_FIELD_PROJECTILE_SPEED, 900)
                                               .set<int32_t>(WEAPON_FIELD_PROJECTILE_SPEED_SECOND, 40)
                                               .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MIN, 2.5f)
                                               .set<float>(WEAPON_FIELD_HIP_SPREAD_STAND_MAX, 9.0f));
  // Lookup by name ignores case. A name that isn't registered and a null name both give 0, the
  // value for no weapon.
  EXPECT_EQ(BG_FindWeaponByName("LAUNCHER"), launcher);
  EXPECT_EQ(BG_FindWeaponByName("launcher_missing"), 0u);
  EXPECT_EQ(BG_FindWeaponByName(nullptr), 0u);
  int32_t fireTime = -1;
  BG_GetWeaponFireTime(launcher, false, &fireTime);
  EXPECT_EQ(fireTime, 85);
  // Both standing hip spreads are set, and the query returns the minimum, 2.5, and not the
  // maximum, 9.
  EXPECT_EQ(BG_GetWeaponSpread(launcher, false), 2.5f);
  int32_t speed = 0, second = 0;
  BG_GetWeaponProjectileSpeeds(launcher, false, &speed, &second);
  EXPECT_EQ(speed, 900);
  EXPECT_EQ(second, 40);
  // With the underbarrel rocket the speeds are the rocket's in either mode.
  const uint32_t withRocket = with(launcher, {"rocket"});
  for (bool alt : {false, true}) {
    BG_GetWeaponProjectileSpeeds(withRocket, alt, &speed, &second);
    EXPECT_EQ(speed, 1800) << alt;
    EXPECT_EQ(second, 120) << alt;
  }
  // The tag's bone + 1 in the low half, the weapon's index above.
  EXPECT_EQ(BG_MakeTagWeaponParm(0, launcher), 1u | (launcher << 16));
  // 0x7fff masked to its low nine bits is 0x1ff, so attachment and other bits of a weapon value
  // don't reach the packed number. Bone 6 is stored as 7.
  EXPECT_EQ(BG_MakeTagWeaponParm(6, 0x7fffu), 7u | (0x1ffu << 16)) << "only the index bits";
}

// This is the counterpart of the launcher test. Here the grip still applies in the alternate mode,
// so the clip is 5 * 2 = 10 and two attachments are listed. Outside that mode the shotgun drops
// out and one remains.
TEST_F(WeaponQueries, AnAlternateModeThatKeepsTheWeaponKeepsItsClassAndFields) {
  const uint32_t gun = with(rifle_, {"grip", "shotgun"});
  EXPECT_TRUE(BG_AltAttachmentIsShotgun(gun));
  EXPECT_TRUE(BG_AnyAttachmentKeepsWeapon(gun));
  EXPECT_EQ(BG_GetWeaponClass(gun, true), WEAPCLASS_RIFLE);
  EXPECT_EQ(BG_GetWeaponClipSize(gun, true), 10);
  const WeaponAttachment* order[MAX_WEAPON_ATTACHMENTS];
  EXPECT_EQ(BG_GetOverrideAttachments(gun, true, order), 2);
  EXPECT_EQ(BG_GetOverrideAttachments(gun, false, order), 1);
}

TEST_F(WeaponQueries, AttachmentPairsAndPositionsFollowTheDefinitionsList) {
  // The attachment list of a definition holds pointers, so the two are fetched through weapon
  // values that carry them, by type: 0 for the grip, 2 for the acog.
  const WeaponAttachment* grip = BG_GetAttachmentOfType(with(rifle_, {"grip"}), 0);
  const WeaponAttachment* acog = BG_GetAttachmentOfType(with(rifle_, {"acog"}), 2);
  // The pointers are tables of 36 script strings (the database walks them).
  static uint32_t first[36], second[36], other[36];
  // Records {u32 1-based position in the list, pointer, pointer}.
  struct PairRecord {
    uint32_t position;
    uint32_t pad;
    const void* a;
    const void* b;
  };
  // Fails the build if the layout drifts: two 4-byte numbers and two 8-byte pointers make 24
  // bytes. The definition holds only the address of the table, so the reader depends on this
  // record size.
  static_assert(sizeof(PairRecord) == 24);
  // The list has two attachments, so the record for position 3 can match nothing and comes first
  // to show that the search goes past it. Position 2 is the acog.
  static const PairRecord pairs[] = {{3, 0, other, other}, {2, 0, first, second}};
  const uint32_t carbine = registerWeapon(weapon("carbine")
                                              .fullAuto()
                                              .attachments({grip, acog})
                                              .set<const void*>(WEAPON_FIELD_ATTACHMENT_PAIRS, pairs)
                                              .set<uint8_t>(WEAPON_FIELD_ATTACHMENT_PAIR_COUNT, 2));
  const uint32_t gun = with(carbine, {"acog", "grip"});
  int32_t positions[MAX_WEAPON_ATTACHMENTS];
  ASSERT_EQ(BG_GetWeaponAttachmentIndices(gun, positions), 2);
  EXPECT_EQ(positions[0], 1);  // grip (type 0) sorts before acog (type 2)
  EXPECT_EQ(positions[1], 2);
  const void* a = nullptr;
  const void* b = nullptr;
  EXPECT_FALSE(BG_FindAttachmentPair(gun, false, &a, &b));
  // The acog at position 2 matches the second record and yields its two tables. The call just
  // before, on the same weapon, differs only in its flag and finds no pair.
  ASSERT_TRUE(BG_FindAttachmentPair(gun, true, &a, &b));
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, second);
  // The grip alone has position 1, which neither record names, so there is no pair even with the
  // flag true.
  EXPECT_FALSE(BG_FindAttachmentPair(with(carbine, {"grip"}), true, &a, &b));
  // An attachment the definition does not list has position 0.
  ASSERT_EQ(BG_GetWeaponAttachmentIndices(with(carbine, {"kit"}), positions), 1);
  // Positions count from 1, which leaves 0 free to mean not listed. The attachment still takes its
  // place in the output, so the count is 1.
  EXPECT_EQ(positions[0], 0);
}

// The last argument selects the hybrid sight. It changes the zoom only if an attachment brings
// sight settings and the definition doesn't fix its zoom; otherwise the definition's value is
// returned.
TEST_F(WeaponQueries, TheZoomFollowsTheHybridSightUnlessItIsFixed) {
  const uint32_t scoped = with(rifle_, {"acog"});
  EXPECT_FLOAT_EQ(BG_GetWeaponAdsZoomFov(scoped, false, false), 65.0f);
  EXPECT_FLOAT_EQ(BG_GetWeaponAdsZoomFov(scoped, false, true), 30.0f);
  EXPECT_FLOAT_EQ(BG_GetWeaponAdsZoomFov(rifle_, false, true), 65.0f);  // no attachment has ADS settings
  EXPECT_TRUE(BG_WeaponHasAdsSettings(scoped, false));
  // The same acog that gives the rifle 30 leaves the sniper at its own 20, because of the fixed
  // flag set in SetUp().
  EXPECT_FLOAT_EQ(BG_GetWeaponAdsZoomFov(with(sniper_, {"acog"}), false, true), 20.0f);
}

TEST_F(WeaponQueries, KindsOfWeaponAnswerTheirQueries) {
  const uint32_t heat = registerWeapon(weapon("minigun").heat());
  const uint32_t frag = registerWeapon(weapon("frag").cookGrenade());
  const uint32_t shield = registerWeapon(weapon("shield").riotShield());
  const uint32_t beam = registerWeapon(weapon("beam").charge());
  const uint32_t burst = registerWeapon(weapon("m16").burst3());
  const uint32_t shotgun = registerWeapon(weapon("sx").segmentedShotgun());
  const uint32_t barrels = registerWeapon(weapon("db").doubleBarrel());
  EXPECT_TRUE(BG_WeaponHasHeat(heat, false));
  EXPECT_FALSE(BG_WeaponHasHeat(rifle_, false));
  float settings[4];
  BG_GetWeaponHeatSettings(heat, false, settings);
  EXPECT_FLOAT_EQ(settings[3], 2.0f);
  // The last argument picks between the two fuse times of the builder's grenade.
  EXPECT_EQ(BG_GetFuseTime(frag, false, false), 3500);
  EXPECT_EQ(BG_GetFuseTime(frag, false, true), 2000);
  EXPECT_TRUE(BG_WeaponHasValidOffhandClass(frag));
  EXPECT_FALSE(BG_WeaponHasValidOffhandClass(rifle_));
  EXPECT_TRUE(BG_WeaponIsShieldLike(shield, false));
  // The riot shield counts as shield-like, yet this query is for the shield class without the riot
  // shield type, so the same weapon answers no.
  EXPECT_FALSE(BG_IsShieldClassNotRiotShieldType(shield, false));
  EXPECT_TRUE(BG_IsBeamClass(beam, false));
  EXPECT_EQ(BG_GetBurstCount(burst, false), 3);
  EXPECT_STREQ(BG_GetWeaponFireTypeName(BG_GetWeaponFireType(burst, false)), "3-Round Burst");
  EXPECT_EQ(BG_GetReloadAmmoAdd(shotgun, false), 1);
  EXPECT_STREQ(BG_GetWeaponFireTypeName(BG_GetWeaponFireType(barrels, false)), "Double Barrel");
  // Zeroed, so no flag is set and the first ball check fails although the weapon is of the ball
  // class. The query needs both the class and bit 0x4 in otherFlags; the rifle shows that the bit
  // alone isn't enough.
  PlayerState ps{};
  const uint32_t ball = registerWeapon(weapon("ball").set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_BALL));
  EXPECT_FALSE(BG_PlayerHoldsBallClass(&ps, ball, false));
  ps.otherFlags = 0x4;
  EXPECT_TRUE(BG_PlayerHoldsBallClass(&ps, ball, false));
  EXPECT_FALSE(BG_PlayerHoldsBallClass(&ps, rifle_, false));
  // The flag restricts only the prone stance: the weapon is usable before PMF_PRONE is set and
  // refused after, while the rifle, which lacks the flag, stays usable when prone.
  const uint32_t mounted = registerWeapon(weapon("mounted").fullAuto().set<uint8_t>(WEAPON_FIELD_NO_PRONE, 1));
  EXPECT_TRUE(BG_WeaponUsableInStance(&ps, mounted));
  ps.pmFlags = PMF_PRONE;
  EXPECT_FALSE(BG_WeaponUsableInStance(&ps, mounted));
  EXPECT_TRUE(BG_WeaponUsableInStance(&ps, rifle_));
  // Pins the numbers to their names. Inserting a class earlier in the name table would shift these
  // entries.
  EXPECT_STREQ(BG_GetWeaponClassName(16), "cloak");
  EXPECT_STREQ(BG_GetWeaponClassName(23), "ball");
}

// With red and blue both of type 0 and big of type 2, the possible picks are each one alone, big
// with red, and big with blue. The texts show which picks were visited, since each attachment
// appends its own suffix.
TEST_F(WeaponQueries, PrecachingVisitsTheTextsOfEveryPickOfAttachments) {
  const WeaponAttachment* red =
      add(attachment("red", 0).textOp(RUMBLE_FIELD, OVERRIDE_OP_APPEND, "_red"));
  const WeaponAttachment* big =
      add(attachment("big", 2).textOp(RUMBLE_FIELD, OVERRIDE_OP_APPEND, "_big"));
  const WeaponAttachment* blue =
      add(attachment("blue", 0).textOp(RUMBLE_FIELD, OVERRIDE_OP_APPEND, "_blue"));
  const WeaponDef* def = add(weapon("painted").fullAuto().text(RUMBLE_FIELD, "rumble").attachments({red, big, blue}));
  // The callback captures nothing, so it reaches the set through a static pointer. The set itself
  // is local, which makes the pointer good only until the test returns.
  static std::set<std::string>* seen;
  std::set<std::string> texts;
  seen = &texts;
  BG_PrecacheWeaponOverrideStrings(def, RUMBLE_FIELD, [](uint8_t, uint32_t field, int32_t, const char* text) {
    EXPECT_EQ(field, RUMBLE_FIELD);
    seen->insert(text);
  });
  // Two attachments of one type never pick together.
  EXPECT_TRUE(texts.count("rumble_big"));
  EXPECT_TRUE(texts.count("rumble_red"));
  EXPECT_TRUE(texts.count("rumble_blue"));
  // Either order of the two suffixes is accepted, so the test fixes which picks are visited and
  // not the order in which their appends run.
  EXPECT_TRUE(texts.count("rumble_big_blue") || texts.count("rumble_blue_big"));
  EXPECT_TRUE(texts.count("rumble_big_red") || texts.count("rumble_red_big"));
  // Looks at each text visited, so an unexpected pick of red with blue is caught in whatever order
  // or company it appears.
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(t.find("_red") != std::string::npos && t.find("_blue") != std::string::npos);
  }
}

// ---------------------------------------------------------------------------
// Loot weapons and penetration

class WeaponTables : public Overrides {
 protected:
  // Sets up two tables that meet by weapon name. The stats rows say whether a weapon has loot at
  // all, and the single loot row supplies id, display name and attachments for qx5_ak.
  void SetUp() override {
    Overrides::SetUp();
    // Only cells 4 and 54 matter, the name and the loot id; the row needs 55 cells so that index
    // 54 exists. The other cells stay empty.
    auto statsRow = [](const char* name, const char* lootId) {
      std::vector<std::string> row(55);
      row[4] = name;
      row[54] = lootId;
      return row;
    };
    // The ids cover three outcomes: qx5_ak has a loot row, qx5_m4 has a nonzero id but no loot
    // row, and qx5_mp5 has id 0.
    stats_ = std::make_unique<TestStringTable>(
        STATS_TABLE_NAME, std::vector<std::vector<std::string>>{statsRow("qx5_ak", "3"), statsRow("qx5_m4", "5"),
                                                                statsRow("qx5_mp5", "0")});
    loot_ = std::make_unique<TestStringTable>(
        LOOT_WEAPON_TABLE_NAME,
        std::vector<std::vector<std::string>>{{"12", "qx5_ak", "AK Gold", "qx5_ak", "gold"}});
    // The content map holds plain pointers, so the fixture keeps ownership in stats_ and loot_ and
    // the tables live as long as the test uses them.
    WeaponTest_Content().tables[STATS_TABLE_NAME] = stats_.get();
    WeaponTest_Content().tables[LOOT_WEAPON_TABLE_NAME] = loot_.get();
  }
  void TearDown() override {
    // The penetration table is loaded once and then kept, so without this a later test would see
    // the values of an earlier one and its own file would not be read.
    BG_ClearPenetrationDepthTable();
    Overrides::TearDown();
  }
  std::unique_ptr<TestStringTable> stats_, loot_;
};

// The _mp and _so endings are dropped before the stats lookup. The entry's id is 12, from the loot
// row, and not the 3 in the stats row.
TEST_F(WeaponTables, NamesWithAndWithoutTheirSuffixShareTheStatsRow) {
  for (const char* name : {"qx5_ak_mp", "qx5_ak", "qx5_ak_so"}) {
    SCOPED_TRACE(name);
    const LootWeaponEntry* entry = BG_AddLootWeaponFromStatsTable(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "AK Gold");
    EXPECT_STREQ(entry->baseName, "qx5_ak");
    EXPECT_STREQ(entry->attachments, "gold");
    EXPECT_EQ(entry->lootId, 12u);
  }
  // The search by name takes the display name and ignores case.
  EXPECT_EQ(BG_FindLootWeaponByName("ak gold")->lootId, 12u);
}

// A zero id and a missing stats row both return null and leave the cache empty. A nonzero id
// without a loot row still makes an entry, with id 0 and the plain weapon name, and that entry can
// be found by name afterwards.
TEST_F(WeaponTables, LootIdZeroMakesNoEntryAndAMissingLootRowANegativeOne) {
  EXPECT_EQ(BG_AddLootWeaponFromStatsTable("qx5_mp5_mp"), nullptr);
  EXPECT_EQ(BG_AddLootWeaponFromStatsTable("not_in_stats"), nullptr);
  EXPECT_EQ(BG_GetLootWeaponCount(), 0);
  const LootWeaponEntry* negative = BG_AddLootWeaponFromStatsTable("qx5_m4_mp");
  ASSERT_NE(negative, nullptr);
  EXPECT_EQ(negative->lootId, 0u);
  EXPECT_STREQ(negative->name, "qx5_m4");
  EXPECT_EQ(BG_FindLootWeaponByName("qx5_m4"), negative);
}

// The pointers are collected while the cache grows to 300 entries and are read only afterwards, so
// an entry that moved during growth would break the checks. Callers can keep such pointers until
// the cache is reset.
TEST_F(WeaponTables, TheCacheGrowsAndKeepsItsEntriesInPlace) {
  std::vector<const LootWeaponEntry*> entries;
  for (uint32_t id = 1; id <= 300; ++id) entries.push_back(BG_AddLootWeaponById(id));
  EXPECT_EQ(BG_GetLootWeaponCount(), 300);
  // Index 11 holds id 12, the only id with a loot row. The other ids get an entry too, each with
  // its own id.
  EXPECT_STREQ(entries[11]->name, "AK Gold");
  EXPECT_EQ(BG_GetLootWeaponById(12), entries[11]);
  for (uint32_t id = 1; id <= 300; ++id) EXPECT_EQ(entries[id - 1]->lootId, id);
  BG_ResetAttachmentCombinations();  // the cache goes with the combinations
  EXPECT_EQ(BG_GetLootWeaponCount(), 0);
}

TEST_F(WeaponTables, ALootCombinationPrintsTheLootName) {
  add(attachment("gold", 0));
  const uint32_t ak = registerWeapon(weapon("qx5_ak").fullAuto());
  // The loot id is part of the combination, so the weapon value alone is enough to find the loot
  // name later. The full name adds the attachment after an underscore; the base name leaves it
  // off.
  const int32_t combo = BG_GetAttachmentCombination("gold", 12, nullptr);
  char name[64];
  EXPECT_STREQ(BG_GetWeaponName(BG_MakeWeapon(ak, 0, 0, combo), name, sizeof(name)), "AK Gold_gold");
  EXPECT_STREQ(BG_GetWeaponBaseName(BG_MakeWeapon(ak, 0, 0, combo), name, sizeof(name)), "AK Gold");
}

TEST_F(WeaponTables, PenetrationDepthIsTheTableTimesTheWeaponsMultiplier) {
  // The file's keys are built from the surface's own name, so the test doesn't depend on what
  // surface 1 is called.
  const std::string surface = BG_GetSurfaceTypeName(1);
  // After the header the text is a run of keys and values parted by backslashes, and each key
  // joins a penetration type and a surface name. No medium value is given, so those cells stay 0.
  WeaponTest_Content().rawFiles[BULLET_PENETRATION_FILE] =
      std::string("BULLET_PEN_TABLE\\small_default\\7\\small_") + surface + "\\2.5\\large_" + surface + "\\10";
  BG_LoadPenetrationDepthTable();
  add(attachment("fmj", 0).scale(WEAPON_FIELD_PENETRATE_MULTIPLIER, 2.0f));
  const uint32_t small = registerWeapon(weapon("small").fullAuto().set<float>(WEAPON_FIELD_PENETRATE_MULTIPLIER, 2.0f));
  const uint32_t none = registerWeapon(weapon("none_pen").fullAuto().set<int32_t>(WEAPON_FIELD_PENETRATE_TYPE, 0));
  EXPECT_FLOAT_EQ(BG_GetSurfacePenetrationDepth(small, false, 1), 5.0f);
  // The attachment scales the weapon's multiplier from 2 to 4, and 2.5 * 4 = 10. Without it the
  // depth is 2.5 * 2 = 5.
  EXPECT_FLOAT_EQ(BG_GetSurfacePenetrationDepth(with(small, {"fmj"}), false, 1), 10.0f);
  EXPECT_FLOAT_EQ(BG_GetSurfacePenetrationDepth(small, false, 0), 0.0f);  // surface 0, even with a table value
  // Penetrate type 0 gives no depth on any surface, whatever the table holds.
  for (int32_t s = 0; s < SURF_TYPE_COUNT; ++s) EXPECT_FLOAT_EQ(BG_GetSurfacePenetrationDepth(none, false, s), 0.0f);
  // Reads the table directly, without a weapon's multiplier. The first index is the penetration
  // type: 1 reads the small value, 3 the large one, and 2 has no entry in the file.
  EXPECT_FLOAT_EQ(BG_GetPenetrationDepthTableValue(3, 1), 10.0f);
  EXPECT_FLOAT_EQ(BG_GetPenetrationDepthTableValue(2, 1), 0.0f);
  // Loaded once: a changed file is not read again.
  WeaponTest_Content().rawFiles[BULLET_PENETRATION_FILE] = "BULLET_PEN_TABLE\\small_default\\1";
  BG_LoadPenetrationDepthTable();
  EXPECT_FLOAT_EQ(BG_GetPenetrationDepthTableValue(1, 1), 2.5f);
}

TEST_F(WeaponTables, AFileWithoutTheHeaderIsTheError) {
  WeaponTest_Content().rawFiles[BULLET_PENETRATION_FILE] = "SOMETHING_ELSE\\small_default\\1";
  // The load must end in ERR_DROP and not leave a table of zeros, which would look like a file
  // without penetration.
  EXPECT_EQ(ExpectComError([] { BG_LoadPenetrationDepthTable(); }), ERR_DROP);
}

// ---- what the HUD shows of a weapon ------------------------------------------------------

TEST_F(WeaponQueries, TheHudIconsAndTheirShapesAreTheDefinitions) {
  // Stand-ins for materials: only their addresses are compared.
  static uint64_t hudIcon[64], slotIcon[64], indicator[64];
  const auto* hud = reinterpret_cast<const Material*>(hudIcon);
  const auto* slot = reinterpret_cast<const Material*>(slotIcon);
  const auto* own = reinterpret_cast<const Material*>(indicator);
  const uint32_t gun = registerWeapon(weapon("hud_rifle")
                                          .fullAuto()
                                          .set<const Material*>(WEAPON_FIELD_HUD_ICON, hud)
                                          .set<int32_t>(WEAPON_FIELD_HUD_ICON_RATIO, WEAPON_ICON_RATIO_WIDE)
                                          .set<const Material*>(WEAPON_FIELD_ACTION_SLOT_ICON, slot)
                                          .set<int32_t>(WEAPON_FIELD_ACTION_SLOT_ICON_RATIO, 7)
                                          .set<int32_t>(WEAPON_FIELD_HINT_ICON_RATIO, WEAPON_ICON_RATIO_WIDE_FLAT)
                                          .set<const Material*>(WEAPON_FIELD_INDICATOR_ICON, own)
                                          .set<uint8_t>(WEAPON_FIELD_ACTION_SLOT_SHOWS_AMMO, 1)
                                          .set<int32_t>(WEAPON_FIELD_AMMO_COUNTER_CLIP, 0));
  // Starts at a value that is no valid shape, so the check below shows that the query wrote it.
  int32_t ratio = -1;
  EXPECT_EQ(BG_GetWeaponHudIcon(gun, false, &ratio), hud);
  EXPECT_EQ(ratio, WEAPON_ICON_RATIO_WIDE);
  EXPECT_EQ(BG_GetWeaponHudIcon(gun, false, nullptr), hud) << "the ratio is optional";
  EXPECT_EQ(BG_GetWeaponActionSlotIcon(gun, false), slot);
  EXPECT_EQ(BG_GetWeaponActionSlotIconRatio(gun, false), WEAPON_ICON_RATIO_SQUARE) << "an unknown shape is square";
  // This query takes no mode flag, unlike the ratio of the action slot icon.
  EXPECT_EQ(BG_GetWeaponHintIconRatio(gun), WEAPON_ICON_RATIO_WIDE_FLAT);
  EXPECT_EQ(BG_GetWeaponIndicatorIcon(gun, false), own);
  EXPECT_TRUE(BG_GetWeaponActionSlotShowsAmmo(gun, false));
  EXPECT_EQ(BG_GetWeaponAmmoCounterSwitch(gun, false), 0) << "no stock shown";
  // The builder's weapons count their stock; weapon 0 has no icons.
  EXPECT_EQ(BG_GetWeaponAmmoCounterSwitch(rifle_, false), 1);
  EXPECT_FALSE(BG_GetWeaponActionSlotShowsAmmo(rifle_, false));
  EXPECT_EQ(BG_GetWeaponHudIcon(0, false, &ratio), nullptr);
  EXPECT_EQ(BG_GetWeaponActionSlotIcon(0, false), nullptr);
  EXPECT_EQ(BG_GetWeaponIndicatorIcon(0, false), nullptr);
}

// The launcher here overrides the class but not the type, and its explosion and offhand values are
// still used in both modes. The grenade shows the ordinary case, where they come from the
// definition.
TEST_F(WeaponQueries, TheExplosionAndOffhandClassOfAnUnderbarrelAreTheAttachments) {
  add(attachment("gl_hud", ATTACHMENT_TYPE_ALT_MODE)
          .classOverride(WEAPCLASS_GRENADE)
          .setInt(WEAPON_FIELD_EXPLOSION_RADIUS, 256)
          .setFloat(WEAPON_FIELD_EXPLOSION_CONE, 40.0f)
          .setInt(WEAPON_FIELD_OFFHAND_CLASS, 6));
  const uint32_t frag = registerWeapon(weapon("frag_hud")
                                           .cookGrenade()
                                           .set<int32_t>(WEAPON_FIELD_EXPLOSION_RADIUS, 200)
                                           .set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 0));
  EXPECT_EQ(BG_GetWeaponExplosionRadius(frag, false), 200);
  EXPECT_FLOAT_EQ(BG_GetWeaponExplosionCone(frag, false), 0.0f) << "all around";
  EXPECT_EQ(BG_GetWeaponOffhandClass(frag, false), 0);
  const uint32_t gun = with(rifle_, {"gl_hud", "grip"});
  for (bool alt : {false, true}) {
    EXPECT_EQ(BG_GetWeaponExplosionRadius(gun, alt), 256) << alt;
    EXPECT_FLOAT_EQ(BG_GetWeaponExplosionCone(gun, alt), 40.0f) << alt;
    EXPECT_EQ(BG_GetWeaponOffhandClass(gun, alt), 6) << alt;
  }
  // An attachment that gives no alternate mode leaves the query on the rifle's definition, which
  // has no explosion radius.
  EXPECT_EQ(BG_GetWeaponExplosionRadius(with(rifle_, {"grip"}), false), 0);
}

TEST_F(WeaponQueries, TheSightSwitchesAndTheSlotCountOfAnAttachmentsMode) {
  struct Case {
    const char* name;
    uint8_t breath, hybrid, thermal, toggle, noProne;
    bool thermalToggles;
  };
  // Each row turns on one switch or a telling pair. A toggleable thermal needs both the thermal
  // scope and the toggle: either one alone, as in thermal_fixed and toggle_only, must answer no.
  for (const Case& c : {Case{"plain_sight", 0, 0, 0, 0, 0, false}, Case{"breath_sight", 1, 0, 0, 0, 0, false},
                        Case{"hybrid_sight", 0, 1, 0, 0, 1, false}, Case{"thermal_fixed", 0, 0, 1, 0, 0, false},
                        Case{"thermal_toggle", 0, 0, 1, 1, 0, true}, Case{"toggle_only", 0, 0, 0, 1, 0, false}}) {
    const uint32_t gun = registerWeapon(weapon(c.name)
                                            .fullAuto()
                                            .set<uint8_t>(WEAPON_FIELD_ALLOWS_HOLD_BREATH, c.breath)
                                            .set<uint8_t>(WEAPON_FIELD_HYBRID_SIGHT, c.hybrid)
                                            .set<uint8_t>(WEAPON_FIELD_THERMAL_SCOPE, c.thermal)
                                            .set<uint8_t>(WEAPON_FIELD_THERMAL_TOGGLE, c.toggle)
                                            .set<uint8_t>(WEAPON_FIELD_NO_PRONE, c.noProne));
    EXPECT_EQ(BG_WeaponAllowsHoldBreath(gun, false), c.breath != 0) << c.name;
    EXPECT_EQ(BG_WeaponHasHybridSight(gun, false), c.hybrid != 0) << c.name;
    EXPECT_EQ(BG_WeaponHasToggleableThermal(gun, false), c.thermalToggles) << c.name;
    EXPECT_EQ(BG_WeaponBlocksProne(gun), c.noProne != 0) << c.name;
  }
  // An attachment's mode whose attachment hides the slot's count.
  AttachmentBuilder& hides = attachment("gl_quiet", ATTACHMENT_TYPE_ALT_MODE).classOverride(WEAPCLASS_GRENADE);
  // Sets the byte straight in the attachment at its offset. It is done before add(), so the
  // attachment is complete when it is handed over.
  reinterpret_cast<uint8_t*>(hides.get())[ATTACHMENT_NO_AMMO_COUNT] = 1;
  add(hides);
  const uint32_t quiet = with(rifle_, {"gl_quiet"});
  EXPECT_TRUE(BG_IsAltModeFromAttachment(quiet));
  EXPECT_TRUE(BG_AltAttachmentHidesAmmoCount(quiet));
  // The stock launcher gives an alternate mode too but leaves the byte unset, so the answer
  // depends on the byte and not on having such a mode.
  EXPECT_FALSE(BG_AltAttachmentHidesAmmoCount(with(rifle_, {"gl"})));
  EXPECT_FALSE(BG_AltAttachmentHidesAmmoCount(rifle_));
  EXPECT_FALSE(BG_IsAltModeFromAttachment(0));
}

}  // namespace
