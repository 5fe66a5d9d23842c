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
