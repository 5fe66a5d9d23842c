// Weapon pickups: which weapon of an item a player may take untouched and
// touched, thrown weapons, the ammunition room a touch needs, the slots a
// weapon may fill, the touch box of an item, and the order of attachment
// override entries.
#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_ammo.h"
#include "bgame/bg_items.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapons.h"
#include "database/records/db_records.h"
#include "weapon_test_env.h"

namespace {

// Handed to the raw writer like the named weapon fields, and to be written with a one-byte type.
// Set to 1, it makes the room query answer no, whatever the count.
constexpr uint32_t FIELD_NO_STOCK_AMMO = 3463;  // u8

// Sets up an empty player, one reusable item and five registered weapons: two plain rifles, one
// with an alternate weapon, and two offhands of different classes.
class Pickups : public WeaponTest {
 protected:
  void SetUp() override {
    WeaponTest::SetUp();
    std::memset(&ps_, 0, sizeof(ps_));
    std::memset(&item_, 0, sizeof(item_));
    // The fixture does not register gl_alt itself. The tests reach it through the alternate name
    // that rifle_gl carries.
    add(weapon("gl_alt").set<uint8_t>(WEAPON_FIELD_IS_ALT_MODE_DEF, 1).set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 6));
    add(weapon("rifle_gl").fullAuto().text(WEAPON_FIELD_ALT_WEAPON_NAME, "gl_alt"));
    rifle_ = BG_RegisterWeapon(BG_GetWeaponDefName(add(weapon("rifle").fullAuto())), nullptr);
    smg_ = BG_RegisterWeapon(BG_GetWeaponDefName(add(weapon("smg").fullAuto())), nullptr);
    rifleGl_ = BG_RegisterWeapon("rifle_gl", nullptr);
    grenade_ = BG_RegisterWeapon(
        BG_GetWeaponDefName(add(weapon("frag").cookGrenade().set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 1))), nullptr);
    knife_ = BG_RegisterWeapon(BG_GetWeaponDefName(add(weapon("knife")
                                                           .set<int32_t>(WEAPON_FIELD_WEAPON_CLASS, 9)
                                                           .set<int32_t>(WEAPON_FIELD_OFFHAND_CLASS, 2))),
                               nullptr);
    // Runs after the last registration, when each definition that another one may name is present.
    BG_RelinkWeaponDefs();
  }
  // The stock is set, not added to, so a stock of 0 means a weapon that is held but empty.
  void give(uint32_t weapon, int32_t slot, int32_t stock) {
    BG_AddWeaponToSlot(&ps_, weapon, slot);
    BG_SetAmmoForWeapon(&ps_, weapon, false, stock);
  }
  // Type and weapon are both rewritten on each call, so one test can mix thrown and lying items
  // without resetting the item.
  bool canTake(uint32_t weapon, bool touched, uint8_t type = 2) {
    item_.eType = type;
    item_.weapon = weapon;
    return BG_CanTakeWeaponItem(&item_, &ps_, touched);
  }

  PlayerState ps_;
  EntityState item_;
  uint32_t rifle_ = 0, smg_ = 0, rifleGl_ = 0, grenade_ = 0, knife_ = 0;
};

TEST_F(Pickups, UntouchedItemsGiveOnlyWeaponsNotHeldYet) {
  EXPECT_TRUE(canTake(rifle_, false));
  give(rifle_, 0, 10);
  EXPECT_FALSE(canTake(rifle_, false)) << "held already";
  EXPECT_TRUE(canTake(smg_, false));
  EXPECT_FALSE(canTake(0, false)) << "no weapon";
  // The smg is still not held, so only the flag can refuse it. It is cleared again before the next
  // flag is set, to test each one alone.
  ps_.weaponFlags |= WF_NEW_WEAPON_PICKUPS_REFUSED;
  EXPECT_FALSE(canTake(smg_, false));
  ps_.weaponFlags &= ~WF_NEW_WEAPON_PICKUPS_REFUSED;
  ps_.weaponFlags |= WF_WEAPONS_PUT_AWAY;
  EXPECT_FALSE(canTake(smg_, false)) << "weapons put away take nothing";
}

TEST_F(Pickups, AnItemWhoseWeaponIsHeldGivesItsAlternateWeapon) {
  ASSERT_TRUE(BG_WeaponHasAltMode(rifleGl_));
  const uint32_t alt = BG_GetAltWeapon(rifleGl_);
  ASSERT_NE(alt, 0u);
  give(rifleGl_, 0, 10);
  EXPECT_TRUE(canTake(rifleGl_, false)) << "the alternate weapon is not held";
  // Given with no ammunition: for an untouched item, holding the weapon is what counts, not its
  // stock.
  give(alt, 1, 0);
  EXPECT_FALSE(canTake(rifleGl_, false));
}

TEST_F(Pickups, TouchedItemsGiveAmmunitionWhereThereIsRoom) {
  // The rifle holds 120 at most.
  give(rifle_, 0, 100);
  EXPECT_TRUE(canTake(rifle_, true));
  EXPECT_TRUE(BG_HasAmmoRoomForKey(&ps_, rifle_, false));
  // Fills the rifle to its own maximum, which turns the 20 rounds of room from above into none.
  BG_SetAmmoForWeapon(&ps_, rifle_, false, BG_GetMaxAmmo(&ps_, rifle_, false, 0));
  EXPECT_FALSE(canTake(rifle_, true)) << "full";
  EXPECT_FALSE(BG_HasAmmoRoomForKey(&ps_, rifle_, false));
  // A weapon not held whose ammunition another held weapon carries.
  WeaponDef* smgDef = const_cast<WeaponDef*>(BG_GetWeaponDef(smg_, false));
  // Points the smg at the rifle's ammunition while the smg itself stays out of the player's hands.
  BG_WriteWeaponDefRaw<uint32_t>(smgDef, WEAPON_FIELD_AMMO_INDEX, rifle_);
  EXPECT_FALSE(canTake(smg_, true)) << "shares the full rifle's ammunition";
  BG_SetAmmoForWeapon(&ps_, rifle_, false, 10);
  EXPECT_TRUE(canTake(smg_, true));
  // Back on its own ammunition, which no held weapon uses. Having room is not enough for a touch;
  // the player must already carry a weapon that fires it.
  BG_WriteWeaponDefRaw<uint32_t>(smgDef, WEAPON_FIELD_AMMO_INDEX, smg_);
  EXPECT_FALSE(canTake(smg_, true)) << "nothing of its ammunition held";
  // A weapon without stock ammunition never has room.
  WeaponDef* rifleDef = const_cast<WeaponDef*>(BG_GetWeaponDef(rifle_, false));
  // The rifle has 10 of its 120 at this point, so the refusals below come from this field and not
  // from a full stock.
  BG_WriteWeaponDefRaw<uint8_t>(rifleDef, FIELD_NO_STOCK_AMMO, 1);
  EXPECT_FALSE(BG_HasAmmoRoomForKey(&ps_, rifle_, false));
  EXPECT_FALSE(canTake(rifle_, true));
}

// A grenade may be taken by a player who holds none, while a knife must already be held, even with
// an empty stock. Other weapons are refused as missiles.
TEST_F(Pickups, ThrownWeaponsAreLethalOffhandsOrKnivesThePlayerHolds) {
  EXPECT_TRUE(canTake(grenade_, false, ET_MISSILE)) << "a grenade is thrown back";
  EXPECT_FALSE(canTake(knife_, false, ET_MISSILE)) << "a knife the player does not carry";
  give(knife_, 1, 0);
  EXPECT_TRUE(canTake(knife_, true, ET_MISSILE));
  EXPECT_FALSE(canTake(rifle_, false, ET_MISSILE));
}

TEST_F(Pickups, OffhandsFillOnlyThePlayersOwnOffhandSlots) {
  EXPECT_TRUE(BG_IsWeaponAllowedForSlots(rifle_, &ps_));
  EXPECT_FALSE(BG_IsWeaponAllowedForSlots(grenade_, &ps_));
  // An offhand is allowed once it is the very weapon named in one of the two offhand slots. A
  // filled primary slot does not open the way for the knife.
  ps_.offhandPrimary = grenade_;
  EXPECT_TRUE(BG_IsWeaponAllowedForSlots(grenade_, &ps_));
  EXPECT_FALSE(BG_IsWeaponAllowedForSlots(knife_, &ps_));
  ps_.offhandSecondary = knife_;
  EXPECT_TRUE(BG_IsWeaponAllowedForSlots(knife_, &ps_));
}

TEST(ItemTouch, ThePlayerTouchesAnItemWithin36AcrossAnd88BelowTo18Above) {
  PlayerState ps{};
  EntityState item{};
  // A stationary trajectory stays at its base position, so the time of 1000 passed below does not
  // move the item.
  item.pos.trType = TR_STATIONARY;
  item.pos.trBase[0] = 100.0f;
  item.pos.trBase[2] = 50.0f;
  struct Case {
    float dx, dy, dz;
    bool touches;
  };
  // The offsets are those of the player from the item. Each limit is inclusive, and half a unit
  // more misses. The corner at 36, -36 lies about 51 away and still touches, so the reach is a
  // square and not a circle.
  const Case cases[] = {{0, 0, 0, true},     {36, -36, 0, true}, {36.5f, 0, 0, false}, {0, -36.5f, 0, false},
                        {0, 0, -88, true},   {0, 0, -88.5f, false}, {0, 0, 18, true},  {0, 0, 18.5f, false}};
  for (const Case& c : cases) {
    ps.origin[0] = 100.0f + c.dx;
    ps.origin[1] = c.dy;
    ps.origin[2] = 50.0f + c.dz;
    EXPECT_EQ(BG_PlayerTouchesItem(&ps, &item, 1000), c.touches) << c.dx << " " << c.dy << " " << c.dz;
  }
}

TEST(AttachmentOverrideOrder, ByFieldThenElementThenOperationThenTextWithoutCase) {
  // The entries in the table hold pointers to these records, so the records are named locals that
  // outlive it.
  auto record = [](uint8_t element, uint8_t op, const char* text) {
    WeaponAttachmentField r{};
    r.elementIndex = element;
    r.fieldType = 1;
    r.operation = op;
    r.text = text;
    return r;
  };
  const WeaponAttachmentField a = record(0, 0, "alpha"), upperA = record(0, 0, "ALPHA"), b = record(0, 0, "beta"),
                              op1 = record(0, 1, "alpha"), element1 = record(1, 0, "alpha");
  struct Case {
    FieldOverride left, right;
    bool before;
  };
  // Each row lets a later key disagree with the deciding one. In the first, "beta" comes before
  // "alpha" because 5 < 6; in the second, element 1 loses to element 0 despite its lower
  // operation. The last two rows compare equal entries both ways: neither comes before the other,
  // as a sort requires.
  const Case cases[] = {
      {{&b, nullptr, 5}, {&a, nullptr, 6}, true},         // the field id first
      {{&element1, nullptr, 5}, {&op1, nullptr, 5}, false},  // then the element
      {{&a, nullptr, 5}, {&op1, nullptr, 5}, true},          // then the operation
      {{&a, nullptr, 5}, {&b, nullptr, 5}, true},            // then the text
      {{&upperA, nullptr, 5}, {&a, nullptr, 5}, false},      // without regard to case
      {{&a, nullptr, 5}, {&upperA, nullptr, 5}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(BG_CompareAttachmentOverrides(c.left, c.right), c.before);
}

}  // namespace
