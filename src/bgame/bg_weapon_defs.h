// The weapon definition record as the shared weapon code reads it: field
// positions inside the stored 3560-byte asset (a field id of an attachment
// override is one of these positions), the packed weapon value, the
// attachment record's extra members, and the enumerations stored in both.
#pragma once

#include <cstdint>
#include <cstring>

struct WeaponDef;
struct WeaponAttachment;
struct WeaponAttachmentField;

// Size of the stored definition record; every position below lies inside it.
inline constexpr uint32_t WEAPON_DEF_SIZE = 3560;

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

// ---------------------------------------------------------------------------
// Field positions of the definition record.
enum WeaponDefField : uint32_t {
  WEAPON_FIELD_NAME = 0,                 // char*
  WEAPON_FIELD_ALT_WEAPON_NAME = 16,     // char*
  WEAPON_FIELD_VIEW_MODELS = 24,         // XModel*[2]*
  WEAPON_FIELD_ATTACHMENTS = 96,         // WeaponAttachment**
  WEAPON_FIELD_ATTACHMENT_PAIRS = 144,   // 24-byte records
  WEAPON_FIELD_WORLD_MODELS = 976,       // XModel*[2]*
  WEAPON_FIELD_KNIFE_MODEL = 1000,       // XModel*
  WEAPON_FIELD_AMMO_NAME = 1064,         // char*
  WEAPON_FIELD_CLIP_NAME = 1072,         // char*
  WEAPON_FIELD_SHARED_AMMO_CAP_NAME = 1080,  // char*
  WEAPON_FIELD_TRACER_A = 1160,          // TracerDef*
  WEAPON_FIELD_TRACER_B = 1168,
  WEAPON_FIELD_LASER = 1176,             // laser*
  WEAPON_FIELD_ALT_WEAPON = 1312,        // u32, packed weapon of the alternate mode
  WEAPON_FIELD_ATTACHMENT_COUNT = 1316,  // u8
  WEAPON_FIELD_ATTACHMENT_PAIR_COUNT = 1321,  // u8
  WEAPON_FIELD_WEAPON_KIND = 1322,       // u8, read from the weapon's own definition
  WEAPON_FIELD_WEAPON_TYPE = 1324,       // i32, WeaponType
  WEAPON_FIELD_WEAPON_CLASS = 1328,      // i32, WeaponClass
  WEAPON_FIELD_PENETRATE_TYPE = 1332,    // i32
  WEAPON_FIELD_PENETRATE_MULTIPLIER = 1336,  // f32
  WEAPON_FIELD_IMPACT_TYPE = 1340,
  WEAPON_FIELD_INVENTORY_TYPE = 1344,
  WEAPON_FIELD_FIRE_TYPE = 1348,         // i32, WeaponFireType
  WEAPON_FIELD_FIRE_TAG_MODE = 1352,
  WEAPON_FIELD_ADS_MODE = 1356,
  WEAPON_FIELD_BURST_COOLDOWN = 1360,    // f32
  WEAPON_FIELD_UPGRADE_LEVEL = 1364,
  WEAPON_FIELD_AUTO_RELOAD_MODE = 1368,
  WEAPON_FIELD_OFFHAND_CLASS = 1376,
  WEAPON_FIELD_HAS_STOCK_DISPLAY = 1560,
  WEAPON_FIELD_START_AMMO = 1564,
  WEAPON_FIELD_AMMO_INDEX = 1568,        // u32 index, then the alternate byte
  WEAPON_FIELD_AMMO_INDEX_ALT = 1572,
  WEAPON_FIELD_CLIP_INDEX = 1576,        // u32 index, then the alternate byte
  WEAPON_FIELD_CLIP_INDEX_ALT = 1580,
  WEAPON_FIELD_MAX_AMMO = 1584,
  WEAPON_FIELD_MIN_AMMO_REQ = 1588,
  WEAPON_FIELD_CLIP_SIZE = 1592,
  WEAPON_FIELD_SHOT_COUNT = 1596,
  WEAPON_FIELD_SHARED_AMMO_CAP_INDEX = 1600,  // i32, -1 none
  WEAPON_FIELD_SHARED_AMMO_CAP = 1604,   // i32
  WEAPON_FIELD_DAMAGE = 1608,
  WEAPON_FIELD_BULLET_DAMAGE_NEAR = 1612,
  WEAPON_FIELD_MELEE_DAMAGE = 1616,
  WEAPON_FIELD_FUSE_TIME = 1820,
  WEAPON_FIELD_AI_FUSE_TIME = 1824,
  WEAPON_FIELD_MOVE_SCALE = 2244,        // f32
  WEAPON_FIELD_AIM_WALK_MOVE_SCALE = 2248,
  WEAPON_FIELD_SPRINT_DURATION_SCALE = 2252,
  WEAPON_FIELD_ADS_VIEW_MODE = 2304,     // i32
  WEAPON_FIELD_VIEW_BOB_PITCH_SCALE = 2556,
  WEAPON_FIELD_VIEW_BOB_YAW_SCALE = 2560,
  WEAPON_FIELD_RELOAD_AMMO_ADD = 2632,
  WEAPON_FIELD_RELOAD_START_ADD = 2636,
  WEAPON_FIELD_PROJECTILE_MODEL = 2720,  // XModel*
  WEAPON_FIELD_ADS_ZOOM_FOV = 2944,      // f32
  WEAPON_FIELD_PLAYER_DAMAGE = 3228,
  WEAPON_FIELD_DAMAGE_RANGE_NEAR = 3216, // f32
  WEAPON_FIELD_DAMAGE_RANGE_FAR = 3220,
  WEAPON_FIELD_PLAYER_DAMAGE_RANGE_NEAR = 3240,
  WEAPON_FIELD_PLAYER_DAMAGE_RANGE_FAR = 3244,
  WEAPON_FIELD_HEAT_RATE = 3284,         // f32
  WEAPON_FIELD_COOL_RATE = 3288,
  WEAPON_FIELD_VENT_COOL_RATE = 3292,
  WEAPON_FIELD_OVERHEAT_PENALTY = 3296,
  WEAPON_FIELD_BURST_COUNT = 3400,
  WEAPON_FIELD_AMMO_PER_SHOT = 3412,
  WEAPON_FIELD_SHARED_AMMO = 3440,       // u8, raw
  WEAPON_FIELD_HAS_ADS_SWAY = 3452,      // u8
  WEAPON_FIELD_ADS_FLAG_C = 3453,        // u8
  WEAPON_FIELD_UNUSABLE_WHEN_EMPTY = 3464,  // u8, raw
  WEAPON_FIELD_SEGMENTED_RELOAD = 3473,  // u8
  WEAPON_FIELD_NO_PRONE = 3474,          // u8, raw: the weapon cannot be used prone
  WEAPON_FIELD_SILENCED = 3475,          // u8
  WEAPON_FIELD_ADS_FLAG_A = 3495,        // u8
  WEAPON_FIELD_ADS_FLAG_B = 3496,        // u8
  WEAPON_FIELD_ADS_ZOOM_FOV_FIXED = 3504,  // u8, raw
  WEAPON_FIELD_IS_ALT_MODE_DEF = 3510,   // u8
};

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
