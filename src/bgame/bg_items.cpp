// Weapon pickups: which weapon of an item the player may take, whether the
// ammunition it brings has room, and when the player touches the item.
#include "bgame/bg_items.h"

#include <initializer_list>

#include "bgame/bg_ammo.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"

namespace {

// The offhand class of lethal offhands (grenades): thrown, they may be
// taken back.
constexpr int32_t OFFHAND_CLASS_LETHAL = 1;
// How close the player's origin must be to an item's position.
constexpr float TOUCH_HALF_WIDTH = 36.0f;
constexpr float TOUCH_BELOW = -88.0f;  // player origin minus item, on z
constexpr float TOUCH_ABOVE = 18.0f;

int32_t offhandClass(uint32_t weapon, const PlayerState* ps) {
  return BG_ReadWeaponDefRaw<int32_t>(BG_GetWeaponDef(weapon, BG_IsAltWeaponActive(ps)), WEAPON_FIELD_OFFHAND_CLASS);
}

bool holds(const PlayerState* ps, uint32_t weapon) { return BG_PlayerHasWeapon(ps, weapon) != nullptr; }

}  // namespace

bool BG_CanTakeWeaponItem(const EntityState* item, const PlayerState* ps, bool touched) {
  if (ps->weaponFlags & WF_WEAPONS_PUT_AWAY) return false;
  const uint32_t weapon = item->weapon;
  if (BG_CanTakeWeapon(item, ps, touched, weapon)) return true;
  const uint32_t alt = BG_WeaponHasAltMode(weapon) ? BG_GetAltWeapon(weapon) : 0;
  return alt != 0 && alt != weapon && BG_CanTakeWeapon(item, ps, touched, alt);
}

bool BG_CanTakeWeapon(const EntityState* item, const PlayerState* ps, bool touched, uint32_t weapon) {
  if (BG_GetWeaponIndex(weapon) == 0) return false;
  if (item->eType == ET_MISSILE) {
    if (offhandClass(weapon, ps) == OFFHAND_CLASS_LETHAL) return true;
    return BG_GetWeaponClass(weapon, BG_IsAltWeaponActive(ps)) == WEAPCLASS_THROWINGKNIFE && holds(ps, weapon);
  }
  if (!touched) return !(ps->weaponFlags & WF_NEW_WEAPON_PICKUPS_REFUSED) && !holds(ps, weapon);
  // Touching takes the ammunition: of the weapon, or of its alternate mode.
  const auto takesAmmo = [&](bool useAlt) {
    return (holds(ps, weapon) || BG_PlayerHasAmmoKey(ps, weapon, useAlt)) && BG_HasAmmoRoomForKey(ps, weapon, useAlt);
  };
  return takesAmmo(false) || (BG_WeaponHasAltMode(weapon) && takesAmmo(true));
}

bool BG_HasAmmoRoomForKey(const PlayerState* ps, uint32_t weapon, bool useAlt) {
  if (!BG_WeaponUsesStockAmmo(weapon, useAlt)) return false;
  const AmmoKey key = BG_GetAmmoIndexForWeapon(weapon, useAlt);
  for (uint32_t held : ps->heldWeapons) {
    if (BG_GetWeaponIndex(held) == 0) continue;
    for (const bool mode : {false, true}) {
      if (mode && !BG_WeaponHasAltMode(held)) continue;
      if (BG_AmmoKeysEqual(BG_GetAmmoIndexForWeapon(held, mode), key) && BG_GetAmmoRoom(ps, held, mode) > 0)
        return true;
    }
  }
  return false;
}

bool BG_IsWeaponAllowedForSlots(uint32_t weapon, const PlayerState* ps) {
  return offhandClass(weapon, ps) == 0 || weapon == ps->offhandPrimary || weapon == ps->offhandSecondary;
}

bool BG_PlayerTouchesItem(const PlayerState* ps, const EntityState* item, int32_t time) {
  float at[3];
  BG_EvaluateTrajectory(&item->pos, time, at);
  const float dx = ps->origin[0] - at[0], dy = ps->origin[1] - at[1], dz = ps->origin[2] - at[2];
  return dx >= -TOUCH_HALF_WIDTH && dx <= TOUCH_HALF_WIDTH && dy >= -TOUCH_HALF_WIDTH && dy <= TOUCH_HALF_WIDTH &&
         dz >= TOUCH_BELOW && dz <= TOUCH_ABOVE;
}
