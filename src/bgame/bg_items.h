// What a player may pick up: weapon items lying in the world and thrown
// weapons (missiles), the ammunition room a pickup needs, the slots a
// weapon may fill, and the box within which a player touches an item.
// Shared by the server's pickups and the client's pickup hints.
#pragma once

#include <cstdint>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"

// The item's weapon, else its alternate weapon; none while the player's
// weapons are put away.
bool BG_CanTakeWeaponItem(const EntityState* item, const PlayerState* ps, bool touched);
// Whether the player may take this weapon of the item. A thrown weapon
// (ET_MISSILE) is taken when it is a lethal offhand (offhand class 1) or a
// throwing knife the player holds. Any other item: untouched, a weapon the
// player does not hold yet (and may take new ones); touched, a weapon the
// player holds, or one whose ammunition it carries, when there is room for
// that ammunition (or for its alternate mode's).
bool BG_CanTakeWeapon(const EntityState* item, const PlayerState* ps, bool touched, uint32_t weapon);
// One of the held weapons (or its alternate mode) shares the weapon's
// ammunition key (of its alternate mode with useAlt) and has room for more;
// false for a weapon without stock ammunition.
bool BG_HasAmmoRoomForKey(const PlayerState* ps, uint32_t weapon, bool useAlt);
// A weapon that is no offhand, or the player's own primary or secondary
// offhand.
bool BG_IsWeaponAllowedForSlots(uint32_t weapon, const PlayerState* ps);
// The player's origin lies within 36 units of the item's position at the
// time on x and y, and between 88 below and 18 above it.
bool BG_PlayerTouchesItem(const PlayerState* ps, const EntityState* item, int32_t time);
