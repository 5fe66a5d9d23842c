// Weapon queries over the definition readers and the player state's
// weapon records.
#include "bgame/bg_weapons.h"

namespace {

bool keysEqual(const AmmoKey& a, const AmmoKey& b) { return a.index == b.index && a.alt == b.alt; }

}  // namespace

uint32_t BG_GetAltWeapon(uint32_t weapon) {
  return static_cast<uint32_t>(BG_GetWeaponDefIntField(weapon, false, WEAPON_FIELD_ALT_WEAPON));
}

bool BG_IsAltModeDef(uint32_t weapon) { return BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_IS_ALT_MODE_DEF) != 0; }

int32_t BG_GetWeaponType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_WEAPON_TYPE);
}

int32_t BG_GetWeaponKind(uint32_t weapon) { return BG_GetWeaponDefByteField(weapon, false, WEAPON_FIELD_WEAPON_KIND); }

int32_t BG_GetWeaponClass(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_WEAPON_CLASS);
}

int32_t BG_GetWeaponFireType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_TYPE);
}

bool BG_IsShieldClassNotRiotShieldType(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_SHIELD && BG_GetWeaponType(weapon, useAlt) != WEAPTYPE_RIOTSHIELD;
}

void BG_GetWeaponMoveScales(uint32_t weapon, bool useAlt, float* outScales) {
  outScales[0] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_MOVE_SCALE);
  outScales[1] = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_AIM_WALK_MOVE_SCALE);
}

int32_t BG_GetWeaponAdsViewMode(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_VIEW_MODE);
}

AmmoKey BG_GetClipIndexForWeapon(uint32_t weapon, bool useAlt) {
  AmmoKey key{};
  key.index = static_cast<uint32_t>(BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_CLIP_INDEX));
  key.alt = BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_CLIP_INDEX_ALT);
  return key;
}

HeldWeaponState* BG_PlayerHasWeapon(PlayerState* ps, uint32_t weapon) {
  if (BG_GetWeaponIndex(weapon) == 0) return nullptr;
  for (int32_t i = 0; i < MAX_HELD_WEAPONS; ++i)
    if (ps->heldWeapons[i] == weapon) return &ps->heldWeaponStates[i];
  return nullptr;
}

const HeldWeaponState* BG_PlayerHasWeapon(const PlayerState* ps, uint32_t weapon) {
  return BG_PlayerHasWeapon(const_cast<PlayerState*>(ps), weapon);
}

bool BG_IsWeaponOverheated(const PlayerState* ps) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, BG_GetPlayerCurrentWeapon(ps));
  return held && held->overheatPenaltyTime >= 1;
}

bool BG_IsVentingHeat(const PlayerState* ps) { return (ps->weaponFlags & WF_VENTING_HEAT) != 0; }

bool BG_PlayerAdsUsesViewMode(const PlayerState* ps) {
  return ps->adsFraction > 0.0f &&
         BG_GetWeaponAdsViewMode(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps)) != 0;
}

bool BG_IsHandClipEmpty(const PlayerState* ps, int32_t hand) {
  const AmmoKey key = BG_GetClipIndexForWeapon(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps));
  if (key.index == 0 && key.alt == 0) return true;  // the free-entry key names no clip
  for (const ClipEntry& clip : ps->clips)
    if (keysEqual(clip.key, key)) return clip.count[hand] <= 0;
  return true;
}
