// Name tables of the weapon enumerations and the attachment record's
// members past its override list.
#include "bgame/bg_weapon_defs.h"

#include "database/records/db_records.h"

namespace {

// Rows stand in the order of the WEAPTYPE_ values, so WEAPTYPE_RIOTSHIELD (4) reads "riotshield".
// A row too many fails to compile; a row too few compiles and leaves a null pointer at the end,
// which nameOf would hand out.
constexpr const char* WEAPON_TYPE_NAMES[WEAPTYPE_COUNT] = {"none", "bullet", "grenade", "projectile", "riotshield",
                                                            "energy"};
// A row's position is its class value: "spread" is row 4 for WEAPCLASS_SPREAD and "ball" row 23
// for WEAPCLASS_BALL. Inserting a row in the middle renames the classes behind it.
constexpr const char* WEAPON_CLASS_NAMES[WEAPCLASS_COUNT] = {
    "rifle", "sniper", "mg",    "smg",      "spread",     "pistol", "grenade", "rocketlauncher",
    "turret", "throwingknife", "non-player", "item", "cone", "beam", "shield", "hover",
    "cloak", "ping",  "repulsor", "adrenaline", "health", "mute", "underwater", "ball"};
constexpr const char* WEAPON_INVENTORY_NAMES[WEAPINVENTORY_COUNT] = {"primary", "offhand", "item",
                                                                      "altmode", "exclusive", "scavenger"};
// Rows 2 to 5 are bursts of that many rounds. Rows 6 and 8 share one text, so a name cannot be
// turned back into a single value.
constexpr const char* WEAPON_FIRE_TYPE_NAMES[WEAPON_FIRETYPE_COUNT] = {
    "Full Auto",     "Single Shot",   "2-Round Burst", "3-Round Burst", "4-Round Burst",
    "5-Round Burst", "Double Barrel", "Single Barrel", "Double Barrel"};
constexpr const char* PENETRATE_TYPE_NAMES[PENETRATE_TYPE_COUNT] = {"none", "small", "medium", "large"};
constexpr const char* UPGRADE_LEVEL_NAMES[WEAPON_UPGRADE_COUNT] = {"none", "accuracy_level1", "accuracy_level2",
                                                                    "firerate_level1", "firerate_level2"};

// N is deduced from the table passed in, so the bound follows the table's own size.
template <int32_t N>
const char* nameOf(const char* const (&names)[N], int32_t value) {
  // A value outside the table is a caller error; it reads as the first row
  // rather than past the table.
  return value >= 0 && value < N ? names[value] : names[0];
}

}  // namespace

const char* BG_GetWeaponTypeName(int32_t type) { return nameOf(WEAPON_TYPE_NAMES, type); }
// An out-of-range class reads "rifle", which is also a real class.
const char* BG_GetWeaponClassName(int32_t weaponClass) { return nameOf(WEAPON_CLASS_NAMES, weaponClass); }
const char* BG_GetWeaponInventoryTypeName(int32_t inventoryType) {
  return nameOf(WEAPON_INVENTORY_NAMES, inventoryType);
}
const char* BG_GetWeaponFireTypeName(int32_t fireType) { return nameOf(WEAPON_FIRE_TYPE_NAMES, fireType); }
const char* BG_GetPenetrateTypeName(int32_t penetrateType) { return nameOf(PENETRATE_TYPE_NAMES, penetrateType); }
const char* BG_GetUpgradeLevelName(int32_t upgradeLevel) { return nameOf(UPGRADE_LEVEL_NAMES, upgradeLevel); }

static_assert(sizeof(WeaponAttachment) == 120);
static_assert(ATTACHMENT_ALT_MODE_KEEPS_WEAPON >= 0x6C && ATTACHMENT_SHIELD_LIKE < sizeof(WeaponAttachment),
              "the flags lie in the record's tail, past the knife tag");

// Covers a null name, not a null attachment: the record is dereferenced first.
const char* BG_GetAttachmentName(const WeaponAttachment* attachment) {
  return attachment->name ? attachment->name : "";
}

uint32_t BG_GetAttachmentType(const WeaponAttachment* attachment) { return attachment->type; }

bool BG_AttachmentKeepsWeapon(const WeaponAttachment* attachment) {
  // The flag is addressed by byte position; a non-zero byte counts as set.
  return reinterpret_cast<const uint8_t*>(attachment)[ATTACHMENT_ALT_MODE_KEEPS_WEAPON] != 0;
}
