/*
 * Passes two movement questions to an installed table of weapon callbacks, and answers them itself
 * when the table or the callback is null. Installing stores only the pointer, so the table must
 * stay alive while installed. The release store pairs with the acquire loads, so a query sees a
 * table's earlier writes.
 */
#include "bgame/bg_move_hooks.h"
#include "core/hook_records.h"

#include <atomic>

#include "bgame/bg_player_state.h"

namespace {

std::atomic<const BgMoveWeaponHooks*> installed{nullptr};

}  // namespace

void BG_SetMoveWeaponHooks(const BgMoveWeaponHooks* hooks) { installed.store(hooks, std::memory_order_release); }

namespace {
const HookRecordRegistration BG_MOVE_WEAPON_HOOKS_RECORD{
    "BgMoveWeaponHooks", [] { return hookRecord(installed.load()); },
    HOOK_MEMBERS(BgMoveWeaponHooks,
                 HOOK_NEEDED(currentWeaponFireStateBits),
                 HOOK_NEEDED(meleeViewLocked))};
}  // namespace

uint8_t BG_GetCurrentWeaponFireStateBits(const PlayerState* ps) {
  const BgMoveWeaponHooks* hooks = installed.load(std::memory_order_acquire);
  return hooks && hooks->currentWeaponFireStateBits ? hooks->currentWeaponFireStateBits(ps) : 0;
}

bool BG_IsMeleeViewLocked(const PlayerState* ps, uint8_t handler) {
  // Loaded once, so the tests and the call use the same table even if another is installed
  // meanwhile.
  const BgMoveWeaponHooks* hooks = installed.load(std::memory_order_acquire);
  if (hooks && hooks->meleeViewLocked) return hooks->meleeViewLocked(ps, handler);
  return (ps->pmFlags & PMF_MELEE_CHARGE) != 0;
}
