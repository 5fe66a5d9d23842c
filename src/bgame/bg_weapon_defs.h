// The weapon definition record as the shared weapon code reads it: its
// field positions (bg_weapon_fields.h; a field id of an attachment override
// is one of these positions), the packed weapon value, the attachment
// record's extra members, and the enumerations stored in both.
#pragma once

#include <cstdint>
#include <cstring>

#include "bgame/bg_weapon_fields.h"

struct WeaponDef;
struct WeaponAttachment;
struct WeaponAttachmentField;

// ---------------------------------------------------------------------------
// Packed weapon value: bits 0-8 definition index, 9 alternate-model bit,
// 10-16 camouflage, 17-21 scope, 22-29 attachment combination, 30-31 zero.
inline constexpr uint32_t WEAPON_INDEX_MASK = 0x1FF;
inline constexpr uint32_t WEAPON_MODEL_BIT = 1u << 9;
inline constexpr uint32_t WEAPON_CAMO_SHIFT = 10;
inline constexpr uint32_t WEAPON_CAMO_MASK = 0x7F;
inline constexpr uint32_t WEAPON_SCOPE_SHIFT = 17;
inline constexpr uint32_t WEAPON_SCOPE_MASK = 0x1F;
inline constexpr uint32_t WEAPON_COMBO_SHIFT = 22;
inline constexpr uint32_t WEAPON_COMBO_MASK = 0xFF;

inline uint32_t BG_GetWeaponIndex(uint32_t weapon) { return weapon & WEAPON_INDEX_MASK; }
inline uint32_t BG_GetWeaponCamo(uint32_t weapon) { return (weapon >> WEAPON_CAMO_SHIFT) & WEAPON_CAMO_MASK; }
inline uint32_t BG_GetWeaponScopeIndex(uint32_t weapon) { return (weapon >> WEAPON_SCOPE_SHIFT) & WEAPON_SCOPE_MASK; }
inline uint32_t BG_GetWeaponComboIndex(uint32_t weapon) { return (weapon >> WEAPON_COMBO_SHIFT) & WEAPON_COMBO_MASK; }
inline uint32_t BG_MakeWeapon(uint32_t index, uint32_t camo, uint32_t scope, uint32_t combo) {
  return (index & WEAPON_INDEX_MASK) | ((camo & WEAPON_CAMO_MASK) << WEAPON_CAMO_SHIFT) |
         ((scope & WEAPON_SCOPE_MASK) << WEAPON_SCOPE_SHIFT) | ((combo & WEAPON_COMBO_MASK) << WEAPON_COMBO_SHIFT);
}


// Stored enumerations.
inline constexpr int32_t WEAPTYPE_NONE = 0;
inline constexpr int32_t WEAPTYPE_BULLET = 1;
inline constexpr int32_t WEAPTYPE_GRENADE = 2;
inline constexpr int32_t WEAPTYPE_PROJECTILE = 3;
inline constexpr int32_t WEAPTYPE_RIOTSHIELD = 4;
inline constexpr int32_t WEAPTYPE_ENERGY = 5;
inline constexpr int32_t WEAPTYPE_COUNT = 6;

inline constexpr int32_t WEAPCLASS_RIFLE = 0;
inline constexpr int32_t WEAPCLASS_SPREAD = 4;
inline constexpr int32_t WEAPCLASS_PISTOL = 5;
inline constexpr int32_t WEAPCLASS_GRENADE = 6;
inline constexpr int32_t WEAPCLASS_TURRET = 8;
inline constexpr int32_t WEAPCLASS_THROWINGKNIFE = 9;
inline constexpr int32_t WEAPCLASS_BEAM = 13;
inline constexpr int32_t WEAPCLASS_SHIELD = 14;
inline constexpr int32_t WEAPCLASS_BALL = 23;
inline constexpr int32_t WEAPCLASS_COUNT = 24;

// Inventory kinds of a weapon definition, in the order of their names.
inline constexpr int32_t WEAPINVENTORY_PRIMARY = 0;
inline constexpr int32_t WEAPINVENTORY_OFFHAND = 1;
inline constexpr int32_t WEAPINVENTORY_ITEM = 2;
inline constexpr int32_t WEAPINVENTORY_ALTMODE = 3;
inline constexpr int32_t WEAPINVENTORY_EXCLUSIVE = 4;
inline constexpr int32_t WEAPINVENTORY_SCAVENGER = 5;
inline constexpr int32_t WEAPINVENTORY_COUNT = 6;
inline constexpr int32_t WEAPON_FIRETYPE_FULLAUTO = 0;
inline constexpr int32_t WEAPON_FIRETYPE_SINGLESHOT = 1;
inline constexpr int32_t WEAPON_FIRETYPE_BURST3 = 3;
inline constexpr int32_t WEAPON_FIRETYPE_DOUBLE_BARREL = 6;
inline constexpr int32_t WEAPON_FIRETYPE_COUNT = 9;
inline constexpr int32_t PENETRATE_TYPE_COUNT = 4;
inline constexpr int32_t WEAPON_UPGRADE_COUNT = 5;

// Names of the enumerations (a value outside its table is a caller error).
const char* BG_GetWeaponTypeName(int32_t type);
const char* BG_GetWeaponClassName(int32_t weaponClass);
const char* BG_GetWeaponInventoryTypeName(int32_t inventoryType);
const char* BG_GetWeaponFireTypeName(int32_t fireType);
const char* BG_GetPenetrateTypeName(int32_t penetrateType);
const char* BG_GetUpgradeLevelName(int32_t upgradeLevel);

// ---------------------------------------------------------------------------
// Raw access by position. The record is read through memcpy: the loader
// places pointers at 4-byte alignment.
template <typename T>
inline T BG_ReadWeaponDefRaw(const WeaponDef* def, uint32_t fieldId) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(def) + fieldId, sizeof(value));
  return value;
}
template <typename T>
inline void BG_WriteWeaponDefRaw(WeaponDef* def, uint32_t fieldId, T value) {
  std::memcpy(reinterpret_cast<uint8_t*>(def) + fieldId, &value, sizeof(value));
}
// The definition's text at a string position; "" for a null pointer.
inline const char* BG_ReadWeaponDefString(const WeaponDef* def, uint32_t fieldId) {
  const char* text = BG_ReadWeaponDefRaw<const char*>(def, fieldId);
  return text ? text : "";
}
inline const char* BG_GetWeaponDefName(const WeaponDef* def) { return BG_ReadWeaponDefString(def, WEAPON_FIELD_NAME); }

// ---------------------------------------------------------------------------
// Attachment types and the members of the attachment record past its
// override list (positions inside the 120-byte record).
inline constexpr uint32_t ATTACHMENT_TYPE_ALT_MODE = 1;  // supplies an alternate mode
inline constexpr uint32_t ATTACHMENT_TYPE_LEADING = 4;   // applies first, straight onto the base
inline constexpr uint32_t ATTACHMENT_TYPE_COUNT = 6;
inline constexpr uint32_t ATTACHMENT_ALT_MODE_KEEPS_WEAPON = 0x74;  // u8
inline constexpr uint32_t ATTACHMENT_SHIELD_LIKE = 0x75;            // u8
// An alternate-mode attachment whose action slot shows no ammunition count.
inline constexpr uint32_t ATTACHMENT_NO_AMMO_COUNT = 0x76;  // u8
// Entries of an attachment's ADS settings (u32 values; floats by their bits).
inline constexpr int32_t ATTACHMENT_ADS_SETTING_COUNT = 18;

// Override operations and field types.
inline constexpr uint8_t OVERRIDE_OP_REPLACE = 0;
inline constexpr uint8_t OVERRIDE_OP_SUBSTITUTE = 1;
inline constexpr uint8_t OVERRIDE_OP_APPEND = 2;
inline constexpr uint8_t OVERRIDE_OP_SET = 3;
inline constexpr uint8_t OVERRIDE_OP_SCALE = 4;
inline constexpr uint8_t OVERRIDE_FIELD_STRING_LAST = 3;  // types 0-3 are texts
inline constexpr uint8_t OVERRIDE_FIELD_FX = 10;
inline constexpr uint8_t OVERRIDE_FIELD_MODEL = 11;
inline constexpr uint8_t OVERRIDE_FIELD_MODEL_TABLE = 12;
inline constexpr uint8_t OVERRIDE_FIELD_MATERIAL = 13;
inline constexpr uint8_t OVERRIDE_FIELD_SOUND = 14;
inline constexpr uint8_t OVERRIDE_FIELD_TRACER = 15;
inline constexpr uint8_t OVERRIDE_FIELD_LASER = 16;

// The attachment members the weapon code reads.
const char* BG_GetAttachmentName(const WeaponAttachment* attachment);
uint32_t BG_GetAttachmentType(const WeaponAttachment* attachment);
bool BG_AttachmentKeepsWeapon(const WeaponAttachment* attachment);
