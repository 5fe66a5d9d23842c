// The weapon definition table, registration and links, full weapon names
// both ways, and the attachment combinations with their save and restore.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bgame/bg_weapons.h"
#include "core/memory/memfile.h"
#include "support/expect_error.h"
#include "weapon_test_env.h"

namespace {

using WeaponTable = WeaponTest;

// Index 0 is both the "none" definition and the answer for a name that registers nothing, so the
// test also checks the count to show that no slot was taken.
TEST_F(WeaponTable, NoneInAnyCaseAndEmptyNamesRegisterNothing) {
  for (const char* name : {"none", "NONE", "None", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(BG_RegisterWeapon(name, nullptr), 0u);
  }
  // The count starts at 1 because slot 0 always holds "none".
  EXPECT_EQ(BG_GetNumWeapons(), 1u);
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(0, false)), "none");
  // A name no zone holds registers nothing either.
  EXPECT_EQ(BG_RegisterWeapon("missing_gun", nullptr), 0u);
  EXPECT_EQ(BG_GetNumWeapons(), 1u);
}

// Registering a name twice, in whatever case, must give back the slot of the first call. Anything
// that keeps an index relies on this.
TEST_F(WeaponTable, ASecondRegistrationAnswersTheFirstIndex) {
  add(weapon("ak").fullAuto());
  add(weapon("pistol").single());
  std::vector<uint32_t> seen;
  // The callbacks below capture nothing, so they reach the local vector through this static
  // pointer. It is set again on each run because the vector lives only as long as the test body.
  static std::vector<uint32_t>* registered;
  registered = &seen;
  const uint32_t ak = BG_RegisterWeapon("ak", [](uint32_t index) { registered->push_back(index); });
  EXPECT_EQ(ak, 1u);
  EXPECT_EQ(BG_RegisterWeapon("pistol", nullptr), 2u);
  // This call hands over a callback too, but the weapon is already in the table, so the callback
  // must not run.
  EXPECT_EQ(BG_RegisterWeapon("AK", [](uint32_t index) { registered->push_back(index); }), ak);
  // One entry shows the callback ran for the new registration and not for the repeat.
  EXPECT_EQ(seen, std::vector<uint32_t>{1u});
  // Three slots are in use: "none", ak at 1 and pistol at 2.
  EXPECT_EQ(BG_GetNumWeapons(), 3u);
  // Lookup ignores case, as registration does, and a null name gives index 0 instead of being
  // read.
  EXPECT_EQ(BG_FindWeaponIndexForName("Pistol"), 2u);
  EXPECT_EQ(BG_FindWeaponIndexForName(nullptr), 0u);
  // The ammo key is the weapon's own; a plain weapon's clip key is its whole value.
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(ak, false).index, ak);
  EXPECT_EQ(BG_GetClipIndexForWeapon(ak, false).index, ak);
}

TEST_F(WeaponTable, AnAlternateModeIsLinkedWhenItsWeaponRegisters) {
  add(weapon("gl_alt").set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 6));
  add(weapon("rifle_gl").fullAuto().text(WEAPON_FIELD_ALT_WEAPON_NAME, "gl_alt"));
  // The definition of rifle_gl is not itself an alternate mode, so registering it leaves its
  // alternate unregistered for now. The lookup below therefore gives 0.
  const uint32_t rifle = BG_RegisterWeapon("rifle_gl", nullptr);
  // An alternate-mode definition links at once: here the alternate of
  // rifle_gl is linked by the relink, which the database runs after loads.
  const uint32_t alt = BG_FindWeaponIndexForName("gl_alt");
  EXPECT_EQ(alt, 0u);
  // The relink registers the named alternate and ties it to the rifle, so it has to run before the
  // alternate is asked for.
  BG_RelinkWeaponDefs();
  EXPECT_NE(BG_GetAltWeapon(rifle), 0u);
  // The second argument picks the side of the pair: with true the same rifle value reads the
  // alternate's definition, with false its own.
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(rifle, true)), "gl_alt");
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(rifle, false)), "rifle_gl");
  EXPECT_FALSE(BG_WeaponHasNoAltWeaponDef(rifle));
}

TEST_F(WeaponTable, AnAlternateModeDefinitionRegistersItsPartnerFirst) {
  add(weapon("smg").fullAuto());
  add(weapon("smg_grip").fullAuto().set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1).text(WEAPON_FIELD_ALT_WEAPON_NAME,
                                                                                       "smg"));
  // No relink follows in this test, so the link checked below must come from the registration
  // itself.
  const uint32_t grip = BG_RegisterWeapon("smg_grip", nullptr);
  // The alternate is a whole weapon value, not an index, so its index is taken out before the
  // comparison.
  EXPECT_EQ(BG_GetWeaponIndex(BG_GetAltWeapon(grip)), BG_FindWeaponIndexForName("smg"));
  // Without this check the comparison above would also pass if both sides were 0, with smg not
  // registered and no link made.
  EXPECT_NE(BG_FindWeaponIndexForName("smg"), 0u);
}

TEST_F(WeaponTable, AMissingAlternateIsTheRecoverableError) {
  add(weapon("broken").fullAuto().text(WEAPON_FIELD_ALT_WEAPON_NAME, "nothing_here"));
  // Registration accepts the unknown alternate name. The error comes only when the relink tries to
  // resolve it.
  BG_RegisterWeapon("broken", nullptr);
  std::string text;
  // The helper gives back the error code and copies the message into text, so both can be checked.
  EXPECT_EQ(ExpectComError([] { BG_RelinkWeaponDefs(); }, &text), ERR_DROP);
  EXPECT_NE(text.find("could not find altWeapon 'nothing_here' for weapon 'broken'"), std::string::npos) << text;
}

TEST_F(WeaponTable, SharedAmmoCapsGroupAndAMismatchIsTheError) {
  add(weapon("frag").cookGrenade().text(WEAPON_FIELD_SHARED_AMMO_CAP_NAME, "grenades").set<int32_t>(
      WEAPON_FIELD_SHARED_AMMO_CAP, 4));
  // The capital G is deliberate: cap names group without regard to case, so flash joins the group
  // that frag opened.
  add(weapon("flash").cookGrenade().text(WEAPON_FIELD_SHARED_AMMO_CAP_NAME, "Grenades").set<int32_t>(
      WEAPON_FIELD_SHARED_AMMO_CAP, 4));
  // Same group name but a cap of 2 where the group already has 4, which is the mismatch under
  // test.
  add(weapon("smoke").cookGrenade().text(WEAPON_FIELD_SHARED_AMMO_CAP_NAME, "grenades").set<int32_t>(
      WEAPON_FIELD_SHARED_AMMO_CAP, 2));
  const uint32_t frag = BG_RegisterWeapon("frag", nullptr);
  const uint32_t flash = BG_RegisterWeapon("flash", nullptr);
  // Both definitions carry the same cap index, 1, which is how weapons of one group find the same
  // cap.
  EXPECT_EQ(BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(frag, false), WEAPON_FIELD_SHARED_AMMO_CAP_INDEX), 1);
  EXPECT_EQ(BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(flash, false), WEAPON_FIELD_SHARED_AMMO_CAP_INDEX), 1);
  std::string text;
  // The third registration is the one that fails, because the cap is compared with the group's
  // when a weapon joins it.
  EXPECT_EQ(ExpectComError([] { BG_RegisterWeapon("smoke", nullptr); }, &text), ERR_DROP);
  // The message names the weapon that first set the cap, frag, and not flash, which joined later
  // with the same value.
  EXPECT_NE(text.find("Shared ammo cap mismatch for \"grenades\" shared ammo cap: 'smoke\" set it to 2, but \"frag\" "
                      "already set it to 4."),
            std::string::npos)
      << text;
}

// Weapons that name the same ammo or clip use the key of the weapon that registered the name
// first. Here m4 comes first, so m16 answers with m4's index for both.
TEST_F(WeaponTable, SharedAmmoAndClipNamesShareKeys) {
  add(weapon("m4").fullAuto().set<uint8_t>(WEAPON_FIELD_SHARED_AMMO, 1).text(WEAPON_FIELD_AMMO_NAME, "556").text(
      WEAPON_FIELD_CLIP_NAME, "stanag"));
  add(weapon("m16").burst3().set<uint8_t>(WEAPON_FIELD_SHARED_AMMO, 1).text(WEAPON_FIELD_AMMO_NAME, "556").text(
      WEAPON_FIELD_CLIP_NAME, "stanag"));
  // The ammo name matches m4's exactly, while the clip name differs in its first letter, so the
  // two kinds of key can part for one weapon.
  add(weapon("famas").burst3().set<uint8_t>(WEAPON_FIELD_SHARED_AMMO, 1).text(WEAPON_FIELD_AMMO_NAME, "556").text(
      WEAPON_FIELD_CLIP_NAME, "Stanag"));
  const uint32_t m4 = BG_RegisterWeapon("m4", nullptr);
  const uint32_t m16 = BG_RegisterWeapon("m16", nullptr);
  const uint32_t famas = BG_RegisterWeapon("famas", nullptr);
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(m16, false).index, m4);
  EXPECT_EQ(BG_GetClipIndexForWeapon(m16, false).index, m4);
  EXPECT_EQ(BG_GetAmmoIndexForWeapon(famas, false).index, m4);
  // Clip names compare case-sensitively: famas keeps its clip under its own value.
  EXPECT_EQ(BG_GetClipIndexForWeapon(famas, false).index, famas);
}

// The ammo key of a group is the index of its first registered member. The expected numbers below
// therefore depend on the order of registration, not on which name is shorter.
TEST_F(WeaponTable, AmmoIsSharedByWeaponStem) {
  add(weapon("qx5_ak_mp").fullAuto());
  add(weapon("qx5_ak_sp").fullAuto());
  add(weapon("qx5_akm").fullAuto());
  add(weapon("mp5_silenced").fullAuto());
  add(weapon("mp5").fullAuto());
  // This order gives the indices 1 to 5, which the table of cases counts on.
  for (const char* name : {"qx5_ak_mp", "qx5_ak_sp", "qx5_akm", "mp5_silenced", "mp5"}) BG_RegisterWeapon(name, nullptr);
  // Sharing works over weapons already in the table, so it runs after the last registration.
  BG_ShareAmmoByWeaponStem();
  // The two qx5_ak names differ only in their ending and share key 1. The name qx5_akm begins with
  // the same letters but has another stem, so it keeps 3. For mp5, index 5, the key is 4, that of
  // mp5_silenced.
  const struct {
    const char* name;
    uint32_t ammo;
  } cases[] = {{"qx5_ak_mp", 1}, {"qx5_ak_sp", 1}, {"qx5_akm", 3}, {"mp5_silenced", 4}, {"mp5", 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(BG_GetAmmoIndexForWeapon(BG_FindWeaponIndexForName(c.name), false).index, c.ammo);
  }
}

TEST_F(WeaponTable, RegistrationPastTheLastSlotIsTheErrorNamingTheLimit) {
  // A deque leaves its elements where they are when it grows at the end, so a builder whose
  // definition was handed to the table keeps its address for the whole test.
  std::deque<WeaponDefBuilder> defs;
  // The loop starts at 1 because "none" already fills slot 0, and each setup must answer the next
  // free index.
  for (uint32_t i = 1; i < WEAPON_DEF_SLOTS; ++i) {
    defs.emplace_back(("w" + std::to_string(i)).c_str());
    EXPECT_EQ(BG_SetupWeaponDef(defs.back().def(), nullptr, true), i);
  }
  EXPECT_EQ(BG_GetNumWeapons(), WEAPON_DEF_SLOTS);
  defs.emplace_back("one_too_many");
  std::string text;
  // The table is full here, so this setup must raise the error and not write past the last slot.
  EXPECT_EQ(ExpectComError([&] { BG_SetupWeaponDef(defs.back().def(), nullptr, true); }, &text), ERR_DROP);
  // The message opens with the byte 0x1f ahead of its readable text, so a check on the start of
  // the text has to allow for it.
  EXPECT_EQ(text[0], '\x1f');
  EXPECT_NE(text.find("359"), std::string::npos) << text;
  // The refused definition must leave the count as it was.
  EXPECT_EQ(BG_GetNumWeapons(), WEAPON_DEF_SLOTS);
  // Indices the index field reaches past the table read "none".
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(400, false)), "none");
}

TEST_F(WeaponTable, AClearedTableReadsEveryIndexAsNone) {
  add(weapon("ak").fullAuto());
  const uint32_t ak = BG_RegisterWeapon("ak", nullptr);
  // The value in ak outlives the clear. Code that still holds such an index must get the "none"
  // definition and fire type 0, not the old weapon.
  BG_ClearWeaponDefs();
  EXPECT_EQ(BG_GetNumWeapons(), 1u);
  EXPECT_STREQ(BG_GetWeaponDefName(BG_GetWeaponDef(ak, false)), "none");
  EXPECT_EQ(BG_GetWeaponFireType(ak, false), 0);
}

// ---------------------------------------------------------------------------
// Full names

class WeaponNames : public WeaponTest {
 protected:
  // Attachments are added before the weapons because the weapons list them by pointer.
  // Registration order then gives qx_ 1, ak_ 2 and rifle_ 3. The two name styles and a weapon with
  // an alternate are all present for the tests below.
  void SetUp() override {
    WeaponTest::SetUp();
    const WeaponAttachment* grip = add(attachment("grip", 0));
    const WeaponAttachment* silencer = add(attachment("silencer", 2));
    // The kit has the leading type, which sorts ahead of the others but is left out of printed
    // names.
    const WeaponAttachment* kit = add(attachment("camokit", ATTACHMENT_TYPE_LEADING));
    add(weapon("qx5_ak_mp").fullAuto().attachments({grip, silencer, kit}));
    add(weapon("ak").fullAuto().attachments({grip, silencer, kit}));
    add(weapon("gl_alt").set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1));
    add(weapon("rifle_gl").fullAuto().text(WEAPON_FIELD_ALT_WEAPON_NAME, "gl_alt"));
    qx_ = BG_RegisterWeapon("qx5_ak_mp", nullptr);
    ak_ = BG_RegisterWeapon("ak", nullptr);
    rifle_ = BG_RegisterWeapon("rifle_gl", nullptr);
    // The rifle gains its alternate only here, and the rule that such a weapon prints without
    // extras depends on that link.
    BG_RelinkWeaponDefs();
  }
  // The size must not exceed the 256 bytes of the local buffer. The result is copied into a string
  // before the buffer goes away.
  std::string name(uint32_t weapon, bool alt = false, int32_t size = 256) {
    char buffer[256];
    return BG_GetWeaponNameComplete(weapon, alt, buffer, size);
  }
  uint32_t qx_ = 0, ak_ = 0, rifle_ = 0;
};

TEST_F(WeaponNames, ValuesPrintAsTheirFullNames) {
  const int32_t combo = BG_GetAttachmentCombination(" grip silencer", 0, nullptr);
  const int32_t withKit = BG_GetAttachmentCombination(" camokit grip", 0, nullptr);
  // Index 0 is the empty list, so a lower answer would let the cases below run without attachments
  // and fail in a misleading way.
  ASSERT_GE(combo, 1);
  ASSERT_GE(withKit, 1);
  // BG_MakeWeapon takes index, camo, scope and combination. Camo prints as two characters, '0'
  // plus the tens and '0' plus the ones: 7 gives 07, while 100 has ten tens, and '0' + 10 is ':',
  // hence camo:0. Scope has no padding, so 3 prints as scope3.
  const struct {
    const char* expected;
    uint32_t weapon;
    bool alt;
  } cases[] = {
      {"qx5_ak_mp_grip_silencer_camo07_scope12", BG_MakeWeapon(qx_, 7, 12, combo), false},
      {"ak+grip+silencer+camo07+scope12", BG_MakeWeapon(ak_, 7, 12, combo), false},
      {"ak+grip+scope3", BG_MakeWeapon(ak_, 0, 3, withKit), false},  // type 4 never shows
      {"alt_ak+grip+silencer", BG_MakeWeapon(ak_, 0, 0, combo), true},
      {"ak+camo05", BG_MakeWeapon(ak_, 5, 0, 0), false},
      {"ak+camo:0", BG_MakeWeapon(ak_, 100, 0, 0), false},
      // A definition with an alternate weapon has no extras.
      {"rifle_gl", BG_MakeWeapon(rifle_, 7, 12, combo), false},
      {"none", 0, false},
      // A combination index not in use reads as record 0.
      {"ak", BG_MakeWeapon(ak_, 0, 0, 60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(name(c.weapon, c.alt), c.expected);
  }
}

// The size counts the terminator, so a buffer of size n takes at most n - 1 characters of the name
// and the rest is cut off.
TEST_F(WeaponNames, TheBuilderWritesWithinTheSizeItIsGiven) {
  const int32_t combo = BG_GetAttachmentCombination("grip silencer", 0, nullptr);
  const uint32_t weapon = BG_MakeWeapon(qx_, 7, 12, combo);
  // The full name has 38 characters. Size 38 loses the last one, 39 is an exact fit with the
  // terminator and 40 leaves one byte over. Size 13 cuts inside "grip", and size 1 leaves room for
  // the terminator alone.
  for (int32_t size : {1, 2, 5, 13, 38, 39, 40}) {
    SCOPED_TRACE(size);
    // At 64 bytes the buffer is larger than any size tried, so the byte just past the size can be
    // read.
    char buffer[64];
    // The filler shows whether the byte after the given size was touched.
    std::memset(buffer, '#', sizeof(buffer));
    BG_GetWeaponNameComplete(weapon, false, buffer, size);
    // With size 40 the substring length is more than the name has, and substr then simply gives
    // the whole name.
    EXPECT_EQ(std::string(buffer), std::string("qx5_ak_mp_grip_silencer_camo07_scope12").substr(0, size - 1));
    EXPECT_EQ(buffer[size], '#');  // nothing past the size
  }
}

TEST_F(WeaponNames, FullNamesScanIntoTheirTokens) {
  // Names starting with qx5_ split at underscores, but a mode ending such as mp or so stays in the
  // base, while grip starts a new token. Other names split at plus signs only, so mp5_silenced
  // stays whole. The alt_ prefix is dropped in either case, and qx4_ does not count as qx5_.
  const struct {
    const char* text;
    bool qx;
    std::vector<std::string> tokens;
  } cases[] = {
      {"qx5_ak_mp_grip_silencer_camo07_scope12", true, {"qx5_ak_mp", "grip", "silencer", "camo07", "scope12"}},
      {"alt_qx5_ak_grip", true, {"qx5_ak", "grip"}},
      {"qx5_ak_so+grip", true, {"qx5_ak_so", "grip"}},
      {"ak+grip+silencer+camo07+scope12", false, {"ak", "grip", "silencer", "camo07", "scope12"}},
      {"mp5_silenced+grip_vertical", false, {"mp5_silenced", "grip_vertical"}},
      {"ALT_ak", false, {"ak"}},
      {"qx4_ak_mp", false, {"qx4_ak_mp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* cursor = c.text;
    char token[64];
    // Starting from the opposite value makes the test fail if the scan forgets to write the flag.
    bool qx = !c.qx;
    BG_ParseWeaponBaseName(&cursor, token, sizeof(token), &qx);
    std::vector<std::string> tokens{token};
    EXPECT_EQ(qx, c.qx);
    // Each scan must leave the cursor on the separator or on the end of the text, or the step
    // below would eat a letter of the next token.
    while (*cursor) {
      ++cursor;  // the separator
      // The flag found with the base name is passed on, since it decides whether an underscore
      // ends a token.
      BG_ParseWeaponNameToken(&cursor, token, sizeof(token), qx);
      tokens.emplace_back(token);
    }
    EXPECT_EQ(tokens, c.tokens);
  }
}

// ---------------------------------------------------------------------------
// Combinations

class Combinations : public WeaponTest {
 protected:
  // Twelve attachments over six types put two in each type: att4 and att10, for example, are both
  // type 4. They also give 66 different pairs, more than the table can hold.
  void SetUp() override {
    WeaponTest::SetUp();
    for (int i = 0; i < 12; ++i) {
      names_.push_back("att" + std::to_string(i));
      add(attachment(names_.back().c_str(), static_cast<uint32_t>(i % 6)));
    }
  }
  std::vector<std::string> names_;
};

TEST_F(Combinations, ALeadingSpaceFindsTheSameRecordAndTheSixtyFifthGivesZero) {
  // The first list added gets record 1, because record 0 is taken by the empty list from the
  // start.
  const int32_t first = BG_GetAttachmentCombination(" att1 att2", 0, nullptr);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(BG_GetAttachmentCombination("att1 att2", 0, nullptr), first);
  // The find looks a list up without adding it, and it accepts the leading space just as the get
  // does.
  EXPECT_EQ(BG_FindAttachmentCombination("att1 att2"), first);
  EXPECT_EQ(BG_FindAttachmentCombination(" att1 att2"), first);
  EXPECT_EQ(BG_FindAttachmentCombination(""), 0);  // record 0 is the empty list
  EXPECT_EQ(BG_GetAttachmentCombination("", 0, nullptr), 0);
  // Fill the table: 63 records besides record 0.
  int32_t added = 1;
  // The count starts at 1 for the pair already added, and the loops stop at 63. That takes 62 of
  // the 65 other pairs, so the last three, among them att10 with att11, are still new when the
  // table is full.
  for (int a = 0; a < 12 && added < MAX_ATTACHMENT_COMBINATIONS - 1; ++a)
    for (int b = a + 1; b < 12 && added < MAX_ATTACHMENT_COMBINATIONS - 1; ++b) {
      // This pair already has record 1. Asking again would give 1 and not the next index, and the
      // running count would be off.
      if (a == 1 && b == 2) continue;
      std::string list = " " + names_[a] + " " + names_[b];
      EXPECT_EQ(BG_GetAttachmentCombination(list.c_str(), 0, nullptr), ++added);
    }
  ASSERT_EQ(BG_GetAttachmentCombinationCount(), MAX_ATTACHMENT_COMBINATIONS);
  // A new list on a full table gives 0, which reads as no attachments, and raises no error.
  EXPECT_EQ(BG_GetAttachmentCombination(" att10 att11", 0, nullptr), 0);
  // What is in the table is still found.
  EXPECT_EQ(BG_GetAttachmentCombination("att1 att2", 0, nullptr), first);
}

TEST_F(Combinations, AttachmentsAreStoredByTypeRankThenName) {
  // att5 is type 5, att4 type 4, att0 type 0, att2 type 2, att3 type 3, att1 type 1.
  const int32_t combo = BG_GetAttachmentCombination("att0 att1 att2 att3 att4", 0, nullptr);
  const WeaponAttachment* out[MAX_WEAPON_ATTACHMENTS];
  // The weapon index can be 0 here because the attachments are read through the combination part
  // of the value.
  ASSERT_EQ(BG_GetWeaponAttachments(BG_MakeWeapon(0, 0, 0, combo), out), 5);
  std::vector<std::string> order;
  // The loop reads the whole array, so it relies on the five attachments filling every slot.
  for (const WeaponAttachment* a : out) order.emplace_back(BG_GetAttachmentName(a));
  // By type the order is 4, 0, 2, 3, 1. The list was given as 0 to 4, so the record does not keep
  // the caller's order.
  EXPECT_EQ(order, (std::vector<std::string>{"att4", "att0", "att2", "att3", "att1"}));
  EXPECT_STREQ(BG_GetAttachmentName(BG_GetAttachmentOfType(BG_MakeWeapon(0, 0, 0, combo), 1)), "att1");
  EXPECT_EQ(BG_GetAttachmentOfType(BG_MakeWeapon(0, 0, 0, combo), 5), nullptr);
}

TEST_F(Combinations, AnUnknownAttachmentIsTheError) {
  std::string text;
  EXPECT_EQ(ExpectComError([] { BG_GetAttachmentCombination("att1 bogus", 0, nullptr); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Unknown attachment bogus for weapon att1 bogus"), std::string::npos) << text;
  // The good name before the bad one must not leave a partial record behind, so the count is still
  // that of the empty list.
  EXPECT_EQ(BG_GetAttachmentCombinationCount(), 1);
}

// Saves are moved around as byte vectors, so a test can compare two of them or write one by hand.
class CombinationSaves : public Combinations {
 protected:
  std::vector<uint8_t> save() {
    std::vector<uint8_t> buffer(4096);
    MemFile file;
    MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false);
    BG_SaveAttachmentCombinations(&file);
    // Starting segment -1 ends the writing. The size is read after it, not before.
    MemFile_StartSegment(&file, -1);
    // Cutting the buffer to the written size lets two saves be compared as whole vectors, without
    // the unused tail.
    buffer.resize(file.size);
    return buffer;
  }
  // Raw bytes of a save record as the reader sees them (one segment).
  std::vector<uint8_t> fileOf(const std::vector<uint8_t>& body) {
    std::vector<uint8_t> buffer(4096);
    MemFile file;
    MemFile_InitForWriting(&file, buffer.size(), buffer.data(), true, false);
    MemFile_WriteData(&file, static_cast<int32_t>(body.size()), body.data());
    MemFile_StartSegment(&file, -1);
    buffer.resize(file.size);
    return buffer;
  }
  // The bytes come by value, so the reader works on its own copy and the caller's save can be
  // compared afterwards.
  bool load(std::vector<uint8_t> bytes) {
    MemFile file;
    MemFile_InitForReading(&file, bytes.size(), bytes.data(), false);
    // The answer is kept until the reader has been moved to segment -1, so a failed load ends the
    // file the same way as a good one.
    const bool ok = BG_LoadAttachmentCombinations(&file, nullptr);
    MemFile_MoveToSegment(&file, -1);
    return ok;
  }
};

TEST_F(CombinationSaves, ARestoreRebuildsTheSameIndicesAndSavesTheSameBytes) {
  // The loot id 7 is there to show that the restore brings back more than the list itself.
  BG_GetAttachmentCombination("att3 att1", 7, nullptr);
  BG_GetAttachmentCombination("att0", 0, nullptr);
  BG_GetAttachmentCombination("att2 att4 att5", 0, nullptr);
  const std::vector<uint8_t> saved = save();
  // The restore needs a table with nothing but record 0, otherwise its records could not get their
  // old indices.
  BG_ResetAttachmentCombinations();
  ASSERT_TRUE(load(saved));
  EXPECT_EQ(BG_GetAttachmentCombinationCount(), 4);
  // The names are given in the other order than when the record was made, and the record is still
  // found.
  EXPECT_EQ(BG_FindAttachmentCombination("att1 att3"), 1);
  EXPECT_EQ(BG_GetWeaponCombination(BG_MakeWeapon(0, 0, 0, 1))->lootId, 7u);
  EXPECT_EQ(save(), saved);
}

TEST_F(CombinationSaves, AMismatchOrABadRecordAnswersFalse) {
  BG_GetAttachmentCombination("att1", 0, nullptr);
  BG_GetAttachmentCombination("att2", 0, nullptr);
  const std::vector<uint8_t> saved = save();
  // Restoring on top of a table that already holds other records.
  BG_ResetAttachmentCombinations();
  // The save has att1 as record 1, but that place now belongs to att2. Since att1 cannot get its
  // old index back, the load must answer false.
  BG_GetAttachmentCombination("att2", 0, nullptr);
  EXPECT_FALSE(load(saved));

  // Builds a save by hand: a four-byte count, then for each record a length byte, the text without
  // a terminator and the loot id. The count includes record 0, which is not written, so two
  // records go with a count of 3.
  auto body = [](int32_t count, std::vector<std::pair<std::string, uint32_t>> records) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &count, 4);
    for (const auto& [text, loot] : records) {
      bytes.push_back(static_cast<uint8_t>(text.size()));
      bytes.insert(bytes.end(), text.begin(), text.end());
      // The loot id goes low byte first, so 7 becomes the bytes 7, 0, 0, 0.
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(loot >> (8 * i)));
    }
    return bytes;
  };
  // A count must be from 1 to 64. The second att1 resolves to record 1 where 2 is due, so it is
  // refused. An unknown attachment raises an error in the get but only answers false here.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ok;
  } cases[] = {
      {"two good records", body(3, {{"att1", 0}, {"att2", 0}}), true},
      {"count 0", body(0, {}), false},
      {"count 65", body(65, {}), false},
      {"negative count", body(-3, {}), false},
      {"a duplicate", body(3, {{"att1", 0}, {"att1", 0}}), false},
      {"an unknown attachment", body(2, {{"att1 nothing", 0}}), false},
      {"a list of 160 characters", body(2, {{std::string(160, 'a'), 0}}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Records left by the good case would make later cases fail for the wrong reason.
    BG_ResetAttachmentCombinations();
    EXPECT_EQ(load(fileOf(c.bytes)), c.ok);
  }
}

// Readers look records up while a writer adds them; under the sanitizers
// this shows races in the lock.
TEST_F(Combinations, ReadersAndAWriterShareTheTable) {
  // The readers spin on this flag, so the writer must set it before joining them or the join would
  // never return.
  std::atomic<bool> done{false};
  std::vector<std::thread> readers;
  std::atomic<int32_t> misses{0};
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done.load()) {
        const int32_t found = BG_FindAttachmentCombination("att0 att1");
        // A find that runs before the record is added gives 0, which is correct, so only a higher
        // index counts as a miss.
        if (found > 1) misses.fetch_add(1);  // only record 1 can hold this list
        // Record 2 may not exist yet at this moment. Its count must still lie within the limits,
        // whether the reader comes before or after the writer.
        const WeaponCombination* record = BG_GetWeaponCombination(BG_MakeWeapon(0, 0, 0, 2));
        if (record->count < 0 || record->count > MAX_WEAPON_ATTACHMENTS) misses.fetch_add(1);
      }
    });
  // The test's own thread is the writer. It adds this list before the others, so the list is bound
  // to get record 1, as the readers expect.
  EXPECT_EQ(BG_GetAttachmentCombination("att0 att1", 0, nullptr), 1);
  // There are 66 pairs and room for 63, so the last three attempts meet a full table while the
  // readers are still running.
  for (int a = 0; a < 12; ++a)
    for (int b = a + 1; b < 12; ++b) BG_GetAttachmentCombination((names_[a] + " " + names_[b]).c_str(), 0, nullptr);
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(BG_GetAttachmentCombinationCount(), MAX_ATTACHMENT_COMBINATIONS);
}

}  // namespace
