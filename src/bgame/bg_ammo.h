// Ammunition and clips: rounds are kept per ammunition key and per clip key
// in the player state's two 15-entry tables, so weapons naming one key draw
// on the same rounds. Also the limits (clip size with perk extras, maximum
// stock, shared caps), the reload step, giving and taking weapons, the
// alternate-model bit, the held-weapon records, the fire state bits and the
// charge settings of charged weapons. Nothing here allocates or fails.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct WeaponAttachment;

inline bool BG_AmmoKeysEqual(const AmmoKey& a, const AmmoKey& b) { return a.index == b.index && a.alt == b.alt; }

// ----- keys -----
AmmoKey BG_GetAmmoIndexForWeapon(uint32_t weapon, bool useAlt);
AmmoKey BG_GetClipIndexForWeapon(uint32_t weapon, bool useAlt);

// ----- table primitives: the entry found, or created (the first free one;
// with all 15 taken, entry 0 starts over under the new key) -----
ClipEntry* BG_GetClipEntry(PlayerState* ps, AmmoKey key);
AmmoEntry* BG_GetAmmoEntry(PlayerState* ps, AmmoKey key);
ClipEntry* BG_AddClipAmmoForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t amount);
ClipEntry* BG_SetClipAmmoForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t count);
ClipEntry* BG_SetClipChargeForIndex(PlayerState* ps, AmmoKey key, int32_t hand, int32_t value);
void BG_SetClipChargeForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t value, int32_t hand);
// Does not clamp at 0.
void BG_TakeClipAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t amount, int32_t hand);
void BG_SetClipAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t count, int32_t hand);
void BG_ClearClipEntry(PlayerState* ps, uint32_t weapon, bool useAlt);
void BG_AddAmmo(PlayerState* ps, AmmoKey key, int32_t amount);
void BG_SetAmmo(PlayerState* ps, AmmoKey key, int32_t count);
void BG_SetAmmoForWeapon(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t count);
// Lookups that create nothing: 0 for a key the table lacks.
int32_t BG_GetAmmoForKey(const PlayerState* ps, AmmoKey key);
int32_t BG_GetClipAmmoForKey(const PlayerState* ps, AmmoKey key, int32_t hand);
int32_t BG_GetClipAmmoForWeapon(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand);
// The rounds of the hand in the weapon's clip record (its clip key and
// alternate flag); 0 when none of the 15 records holds that clip, and for
// a hand other than 0 and 1 (the menus and the Lua interface ask).
inline int32_t BG_GetAmmoInClip(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand) {
  return hand == 0 || hand == 1 ? BG_GetClipAmmoForWeapon(ps, weapon, useAlt, hand) : 0;
}

// ----- queries -----
// ps may be null (no perk extras).
int32_t BG_GetClipSize(const PlayerState* ps, uint32_t weapon, bool useAlt);
int32_t BG_GetMaxAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt, uint32_t excludeWeapon);
int32_t BG_GetStockAmmoForWeapon(const PlayerState* ps, uint32_t weapon, bool useAlt);
int32_t BG_GetAmmoRoom(const PlayerState* ps, uint32_t weapon, bool useAlt);
// The HUD's names for the stock and its maximum (the shared-ammo group's
// when the weapon has one; excludeWeapon is left out of the maximum).
inline int32_t BG_GetStockAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  return BG_GetStockAmmoForWeapon(ps, weapon, useAlt);
}
inline int32_t BG_GetMaxStockAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt, uint32_t excludeWeapon) {
  return BG_GetMaxAmmo(ps, weapon, useAlt, excludeWeapon);
}
int32_t BG_GetTotalAmmo(const PlayerState* ps, uint32_t weapon, bool useAlt);
bool BG_IsCurrentClipEmpty(const PlayerState* ps);
// The current weapon's clip (alternate mode as active) holds no rounds for
// the hand.
bool BG_IsHandClipEmpty(const PlayerState* ps, int32_t hand);
bool BG_WeaponIsClipOnly(uint32_t weapon, bool useAlt);
bool BG_WeaponUsesStockAmmo(uint32_t weapon, bool useAlt);
bool BG_PlayerHasAmmoKey(const PlayerState* ps, uint32_t weapon, bool useAlt);
// A weapon flagged unusable when empty whose total ammunition is 0 (the
// player's alternate mode resolves the definition; null ps: none).
bool BG_IsFlaggedWeaponOutOfAmmo(const PlayerState* ps, uint32_t weapon);

// ----- held-weapon records -----
bool BG_PlayerHoldsValidWeapon(const PlayerState* ps, uint32_t weapon);
bool BG_PlayerDualWield(const PlayerState* ps);
bool BG_PlayerCurrentDualWield(const PlayerState* ps);
bool BG_GetAlternatingReloadMark(const PlayerState* ps, uint32_t weapon);
void BG_SetAlternatingReloadMark(PlayerState* ps, uint32_t weapon, bool value);
bool BG_WeaponHasPlacedCharge(const PlayerState* ps, uint32_t weapon);
bool BG_IsHeldWeaponOverheated(const PlayerState* ps, uint32_t weapon);
void BG_SetWeaponRecordMark(PlayerState* ps, uint32_t weapon, int32_t hand);
void BG_ClearWeaponRecordMark(PlayerState* ps, uint32_t weapon, int32_t hand);

// ----- fire state bits -----
inline constexpr uint32_t FIRE_STATE_IN_BURST = 1;
inline constexpr uint32_t FIRE_STATE_EARLY_SHOT = 2;
inline constexpr uint32_t FIRE_STATE_ODD_CLIP = 4;
uint32_t BG_GetWeaponFireStateBits(const PlayerState* ps, uint32_t weapon, bool extra);
uint32_t BG_GetCurrentWeaponFireStateBits(const PlayerState* ps, bool extra);

// ----- changes -----
void BG_MoveStockToClip(PlayerState* ps, int32_t hand, int32_t amount);
void BG_ReloadAddAmmo(PlayerState* ps, int32_t hand);
bool BG_AddWeaponToSlot(PlayerState* ps, uint32_t weapon, int32_t slot);
bool BG_AddWeaponToFirstFreeSlot(PlayerState* ps, uint32_t weapon);
void BG_RemoveAmmoKeyIfUnused(PlayerState* ps, uint32_t weapon, bool useAlt);
void BG_RemoveWeaponAmmo(PlayerState* ps, uint32_t weapon);
bool BG_TakePlayerWeapon(PlayerState* ps, uint32_t weapon);
bool BG_SetWeaponAltBit(PlayerState* ps, uint32_t weapon, bool alt);

// The server game records the shield value of a player given a shield-type
// weapon; without a sink (the client's prediction) nothing is recorded.
using BgShieldValueSink = void (*)(int32_t clientNum, int32_t value);
void BG_SetShieldValueSink(BgShieldValueSink sink);
BgShieldValueSink BG_GetShieldValueSink();

// ----- charge settings (an attachment's 28-byte record) -----
struct WeaponChargeSettings {
  float startTime;  // seconds
  float holdTime;
  float interval;
  int32_t levels;
  float minValue;
  float maxValue;
  uint8_t releaseAtFullCharge;
  uint8_t pad[3];
};
static_assert(sizeof(WeaponChargeSettings) == 28);

// The first applying attachment's settings, copied into out; false (out
// untouched) when none has any.
bool BG_GetWeaponChargeSettings(uint32_t weapon, bool useAlt, WeaponChargeSettings* out);
int32_t BG_GetChargeStartTime(const WeaponChargeSettings* settings);
int32_t BG_GetChargeHoldTime(const WeaponChargeSettings* settings);
int32_t BG_GetChargeInterval(const WeaponChargeSettings* settings);
int32_t BG_GetChargeLevels(const WeaponChargeSettings* settings);
bool BG_GetChargeReleaseAtFull(const WeaponChargeSettings* settings);
int32_t BG_GetChargeLevel(const WeaponChargeSettings* settings, int32_t time);
// With no start time and no steps the charge is full at once: maxValue.
float BG_GetChargeValue(const WeaponChargeSettings* settings, int32_t time);
// Hold + start + min(clip, levels) steps, in ms.
int32_t BG_GetChargeFullTime(const WeaponChargeSettings* settings, int32_t clipCount);
