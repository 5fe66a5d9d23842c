// Weapon queries the movement frame and the shared helpers use: packed
// weapon values, the typed readers of the weapon definitions (by the
// definition record's field positions), the named queries built on them,
// and the player state's weapon, held-weapon and clip records.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

// A packed weapon value keeps the definition index in bits 0-8.
inline constexpr uint32_t WEAPON_INDEX_MASK = 0x1FF;

inline uint32_t BG_GetWeaponIndex(uint32_t weapon) { return weapon & WEAPON_INDEX_MASK; }
// The alternate mode of every definition query: weapon flag 0x4000.
inline bool BG_IsAltWeaponActive(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
// The offhand weapon while one is in use, else the current weapon.
inline uint32_t BG_GetPlayerCurrentWeapon(const PlayerState* ps) {
  return (ps->weaponFlags & WF_OFFHAND_IN_USE) ? ps->offhandWeapon : ps->weapon;
}

// Field positions of the weapon definition record read here.
enum WeaponDefField : uint32_t {
  WEAPON_FIELD_ALT_WEAPON = 1312,       // u32, packed weapon of the alternate mode
  WEAPON_FIELD_WEAPON_KIND = 1322,      // u8, read from the weapon's own definition
  WEAPON_FIELD_WEAPON_TYPE = 1324,      // i32, WeaponType
  WEAPON_FIELD_WEAPON_CLASS = 1328,     // i32, WeaponClass
  WEAPON_FIELD_FIRE_TYPE = 1348,        // i32, WeaponFireType
  WEAPON_FIELD_CLIP_INDEX = 1576,       // u32 index, then the alternate byte
  WEAPON_FIELD_CLIP_INDEX_ALT = 1580,
  WEAPON_FIELD_MOVE_SCALE = 2244,       // f32
  WEAPON_FIELD_AIM_WALK_MOVE_SCALE = 2248,
  WEAPON_FIELD_SPRINT_DURATION_SCALE = 2252,
  WEAPON_FIELD_ADS_VIEW_MODE = 2304,    // i32
  WEAPON_FIELD_VIEW_BOB_PITCH_SCALE = 2556,
  WEAPON_FIELD_VIEW_BOB_YAW_SCALE = 2560,
  WEAPON_FIELD_NO_PRONE = 3474,         // u8, raw: the weapon cannot be used prone
  WEAPON_FIELD_IS_ALT_MODE_DEF = 3510,  // u8
};

inline constexpr int32_t WEAPTYPE_RIOTSHIELD = 4;
inline constexpr int32_t WEAPCLASS_SHIELD = 14;
inline constexpr int32_t WEAPON_FIRETYPE_DOUBLE_BARREL = 6;

// Typed readers: the value at fieldId of the definition of the weapon's
// index, in the alternate mode's definition when altMode is set and the
// definition names one. Weapon 0 and unknown weapons answer 0.
uint8_t BG_GetWeaponDefByteField(uint32_t weapon, bool altMode, uint32_t fieldId);
int32_t BG_GetWeaponDefIntField(uint32_t weapon, bool altMode, uint32_t fieldId);
float BG_GetWeaponDefFloatField(uint32_t weapon, bool altMode, uint32_t fieldId);
// Whether the weapon stops the player while it fires.
bool BG_GetWeaponFreezeMovementWhenFiring(uint32_t weapon, bool altMode);

// Named queries.
uint32_t BG_GetAltWeapon(uint32_t weapon);
bool BG_IsAltModeDef(uint32_t weapon);
int32_t BG_GetWeaponType(uint32_t weapon, bool useAlt);
// The kind byte of the weapon's own definition (some kinds rule mantling
// and offhands out).
int32_t BG_GetWeaponKind(uint32_t weapon);
int32_t BG_GetWeaponClass(uint32_t weapon, bool useAlt);
int32_t BG_GetWeaponFireType(uint32_t weapon, bool useAlt);
// Class shield with a type other than riot shield.
bool BG_IsShieldClassNotRiotShieldType(uint32_t weapon, bool useAlt);
// Walking scale, then aim-walking scale.
void BG_GetWeaponMoveScales(uint32_t weapon, bool useAlt, float* outScales);
int32_t BG_GetWeaponAdsViewMode(uint32_t weapon, bool useAlt);
AmmoKey BG_GetClipIndexForWeapon(uint32_t weapon, bool useAlt);

// The held-weapon record of the first inventory slot holding exactly this
// value; null for weapon index 0 or a weapon not held.
HeldWeaponState* BG_PlayerHasWeapon(PlayerState* ps, uint32_t weapon);
const HeldWeaponState* BG_PlayerHasWeapon(const PlayerState* ps, uint32_t weapon);
// The current weapon's overheat penalty is running (1 ms or more).
bool BG_IsWeaponOverheated(const PlayerState* ps);
// Weapon flag 0x40000: the weapon is venting its heat.
bool BG_IsVentingHeat(const PlayerState* ps);
// Aiming (adsFraction above 0) with a weapon whose adsViewMode is nonzero.
bool BG_PlayerAdsUsesViewMode(const PlayerState* ps);
// The current weapon's clip (alternate mode as active) holds no rounds for
// the hand.
bool BG_IsHandClipEmpty(const PlayerState* ps, int32_t hand);
