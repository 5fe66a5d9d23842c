// Shared-game operations the actor and player builtins call by these names
// (the weapon state reset of a player state); most others they name are the
// shared code's own operations under other names.
#pragma once

#include <cstdint>

struct PlayerState;

// Clears the bits of `flags` in the player state's weapon flags and puts
// the weapon state and weapon time of both hands back to 0 (ready).
void BG_ResetWeaponStates(PlayerState* ps, uint32_t flags);
