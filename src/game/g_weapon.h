// The server game's weapon names: a full weapon name to its packed value
// (registering the base weapon while the level loads), and the texts the
// attachments' overrides can make that the level start precaches.
#pragma once

#include <cstdint>

// The packed weapon of a full name ("[alt_]base[+attachment...][+camoNN]
// [+scopeN]", or the qx grammar with "_"), 0 when unknown. Base weapons are
// registered while the level spawns, else only looked up. A loot weapon's
// name stands for its base weapon with one more attachment. Camouflage 127
// and above and scope 32 and above give 0; a sixth attachment word is
// ignored.
uint32_t G_GetWeaponForName(const char* name);

struct PlayerState;

// Gives the player the weapon: a weapon already held keeps its slot, else
// it takes the first free one (false when all 15 are taken). dualHand sets
// the held record's dual-hand byte.
bool G_GivePlayerWeapon(PlayerState* ps, uint32_t weapon, bool dualHand);
// The weapon's start ammunition: a weapon given anew fills its clip (both
// hands' when dual) from it first; the rest, and all of it for a weapon
// already held, goes to the stock up to the maximum.
void G_GivePlayerStartAmmo(PlayerState* ps, uint32_t weapon, bool alreadyHeld);
// Adds rounds to the stock of the weapon's ammunition up to the maximum
// (a clip-only weapon's clip up to the clip size).
void G_GivePlayerAmmo(PlayerState* ps, uint32_t weapon, bool useAlt, int32_t amount);
