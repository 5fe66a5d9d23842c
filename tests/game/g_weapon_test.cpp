// Full weapon names to packed values: the printed name of every value reads
// back as that value, base weapons register only while the level spawns,
// attachment words sort into one combination, and camouflage and scope
// numbers past their fields give no weapon.
#include "game/g_weapon.h"

#include <gtest/gtest.h>

#include <string>

#include "bgame/bg_weapons.h"
#include "game/g_level.h"
#include "weapon_test_env.h"

namespace {

// Defines two full-auto weapons with three attachments each and a pistol without any, known to the
// weapon tables but not yet registered. The reset of the level record leaves spawning at 0, so a
// test that needs registration turns it on itself.
class GameWeaponNames : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    const WeaponAttachment* grip = add(attachment("grip", 0));
    const WeaponAttachment* silencer = add(attachment("silencer", 2));
    const WeaponAttachment* reflex = add(attachment("reflex", 3));
    // The underscores and the embedded "ak" check that a base name is neither cut apart nor taken
    // for the other weapon.
    add(weapon("qx5_ak_mp").fullAuto().attachments({grip, silencer, reflex}));
    add(weapon("ak").fullAuto().attachments({grip, silencer, reflex}));
    add(weapon("pistol").single());
    *G_GetLevel() = LevelLocals{};
  }
  void TearDown() override {
    *G_GetLevel() = LevelLocals{};
    WeaponTest::TearDown();
  }
  // Returning std::string copies the text while the local buffer still exists.
  static std::string name(uint32_t weapon) {
    char buffer[256];
    return BG_GetWeaponNameComplete(weapon, false, buffer, sizeof(buffer));
  }
};

TEST_F(GameWeaponNames, BaseWeaponsRegisterOnlyWhileTheLevelSpawns) {
  EXPECT_EQ(G_GetWeaponForName("ak"), 0u) << "not registered, and the level has spawned";
  G_GetLevel()->spawning = 1;
  const uint32_t ak = G_GetWeaponForName("ak");
  EXPECT_NE(ak, 0u);
  EXPECT_EQ(BG_GetWeaponIndex(ak), BG_FindWeaponIndexForName("ak"));
  G_GetLevel()->spawning = 0;
  EXPECT_EQ(G_GetWeaponForName("AK"), ak) << "found by name once registered";
  // The pistol is defined but was not asked for while spawning was on, so it gives 0 just as an
  // unknown name does.
  EXPECT_EQ(G_GetWeaponForName("pistol"), 0u);
  EXPECT_EQ(G_GetWeaponForName("no_such_gun"), 0u);
}

TEST_F(GameWeaponNames, EveryPrintedNameReadsBackAsItsValue) {
  G_GetLevel()->spawning = 1;
  const uint32_t ak = BG_GetWeaponIndex(G_GetWeaponForName("ak"));
  const uint32_t qx = BG_GetWeaponIndex(G_GetWeaponForName("qx5_ak_mp"));
  // The combination text has a space before each word and the words in alphabetical order, whereas
  // a full name joins them with plus signs.
  const int32_t both = BG_GetAttachmentCombination(" grip silencer", 0, nullptr);
  const int32_t three = BG_GetAttachmentCombination(" grip reflex silencer", 0, nullptr);
  const uint32_t values[] = {
      BG_MakeWeapon(ak, 0, 0, 0),       BG_MakeWeapon(ak, 7, 12, uint32_t(both)), BG_MakeWeapon(ak, 5, 0, 0),
      BG_MakeWeapon(ak, 126, 31, 0),    BG_MakeWeapon(ak, 0, 3, uint32_t(three)), BG_MakeWeapon(qx, 7, 12, uint32_t(both)),
      BG_MakeWeapon(qx, 0, 0, uint32_t(three)),
  };
  for (uint32_t v : values) {
    const std::string text = name(v);
    EXPECT_EQ(G_GetWeaponForName(text.c_str()), v) << text;
  }
  // The words come in the reverse of the order used for both and still give the same value.
  EXPECT_EQ(G_GetWeaponForName("ak+silencer+grip"), BG_MakeWeapon(ak, 0, 0, uint32_t(both))) << "words sort";
  // The alt_ prefix leaves no trace in the packed value.
  EXPECT_EQ(G_GetWeaponForName("alt_ak+grip+silencer"), BG_MakeWeapon(ak, 0, 0, uint32_t(both)));
}

TEST_F(GameWeaponNames, NumbersPastTheirFieldsGiveNoWeapon) {
  G_GetLevel()->spawning = 1;
  // Registering the base first means a 0 below comes from the number alone: 126 and 31 are the
  // last accepted values, 127 and 32 the first refused.
  const uint32_t ak = BG_GetWeaponIndex(G_GetWeaponForName("ak"));
  const struct {
    const char* name;
    uint32_t expected;
  } cases[] = {
      {"ak+camo126", BG_MakeWeapon(ak, 126, 0, 0)}, {"ak+camo127", 0},
      {"ak+scope31", BG_MakeWeapon(ak, 0, 31, 0)},  {"ak+scope32", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(G_GetWeaponForName(c.name), c.expected) << c.name;
}

}  // namespace
