// The shared-game operations of bg_actor_services.h.
#include "bgame/bg_actor_services.h"

#include "bgame/bg_player_state.h"

// Clears only the given flag bits and two fields per hand, so shotCount survives the reset.
void BG_ResetWeaponStates(PlayerState* ps, uint32_t flags) {
  ps->weaponFlags &= ~flags;
  for (WeaponHandState& hand : ps->weaponHands) {
    hand.weaponState = 0;
    hand.weaponTime = 0;
  }
}
