// What the movement code asks of the weapon state machine and the weapon
// queries that are not part of the movement modules: one hook each, with
// the answer that holds without any weapon code installed. The weapon code
// installs its own at its start; null restores the defaults.
#pragma once

#include <cstdint>

struct PlayerState;

struct BgMoveWeaponHooks {
  // The fire state bits of the current weapon for hand 0 (the entity
  // state's weaponFireState). Default: 0.
  uint8_t (*currentWeaponFireStateBits)(const PlayerState* ps);
  // Whether the melee animation still holds the view of a charging player.
  // Default: locked for as long as the charge runs.
  bool (*meleeViewLocked)(const PlayerState* ps, uint8_t handler);
};

void BG_SetMoveWeaponHooks(const BgMoveWeaponHooks* hooks);

uint8_t BG_GetCurrentWeaponFireStateBits(const PlayerState* ps);
bool BG_IsMeleeViewLocked(const PlayerState* ps, uint8_t handler);
