// The weapon and aiming stages of a movement slice: each runs its module's
// function unless an installed hook record names another.
#include "bgame/bg_pmove_weapon_stages.h"

#include <atomic>

#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_states.h"
#include "core/hook_records.h"

namespace {

// Sends six weapon and aiming steps of a movement slice through one process-wide pointer to a hook
// record. Each stage calls the record's entry for its step when both the record and that entry are
// present, and otherwise the module's own function with the same arguments. The record is borrowed
// and not copied, so its owner has to keep it in place while it is installed.
std::atomic<const PmWeaponStageHooks*> installed{nullptr};

// Pairs with the release store in PM_SetWeaponStageHooks: a thread that sees a new pointer also
// sees the entries written into the record before it was installed.
const PmWeaponStageHooks* hooks() { return installed.load(std::memory_order_acquire); }

}  // namespace

void PM_SetWeaponStageHooks(const PmWeaponStageHooks* record) { installed.store(record, std::memory_order_release); }

namespace {
const HookRecordRegistration PM_WEAPON_STAGE_HOOKS_RECORD{
    "PmWeaponStageHooks", [] { return hookRecord(installed.load()); },
    HOOK_MEMBERS(PmWeaponStageHooks,
                 HOOK_SEAM(weapon),
                 HOOK_SEAM(resetWeaponState),
                 HOOK_SEAM(weaponAllowCrawl),
                 HOOK_SEAM(updateAimSpreadScale),
                 HOOK_SEAM(updateAdsFlag),
                 HOOK_SEAM(updateAdsFraction))};
}  // namespace

void PM_WeaponStage(Pmove* pm, PmoveLocals* pml) {
  // Loaded once, so the test and the call use the same record even if another thread swaps the
  // pointer in between.
  const PmWeaponStageHooks* h = hooks();
  if (h && h->weapon) {
    h->weapon(pm, pml);
  } else {
    PM_Weapon(pm, pml);
  }
}

void PM_ResetWeaponStateStage(PlayerState* ps, uint8_t handler) {
  const PmWeaponStageHooks* h = hooks();
  if (h && h->resetWeaponState) {
    h->resetWeaponState(ps, handler);
  } else {
    PM_ResetWeaponState(ps, handler);
  }
}

bool PM_WeaponAllowCrawlStage(Pmove* pm) {
  const PmWeaponStageHooks* h = hooks();
  return h && h->weaponAllowCrawl ? h->weaponAllowCrawl(pm) : PM_Weapon_AllowCrawl(pm);
}

void PM_UpdateAimSpreadScaleStage(Pmove* pm, PmoveLocals* pml) {
  const PmWeaponStageHooks* h = hooks();
  if (h && h->updateAimSpreadScale) {
    h->updateAimSpreadScale(pm, pml);
  } else {
    PM_UpdateAimSpreadScale(pm, pml);
  }
}

void PM_Weapon_UpdateAdsFlagStage(Pmove* pm) {
  const PmWeaponStageHooks* h = hooks();
  if (h && h->updateAdsFlag) {
    h->updateAdsFlag(pm);
  } else {
    PM_Weapon_UpdateAdsFlag(pm);
  }
}

void PM_Weapon_UpdateAdsFractionStage(Pmove* pm, int32_t msec) {
  const PmWeaponStageHooks* h = hooks();
  if (h && h->updateAdsFraction) {
    h->updateAdsFraction(pm, msec);
  } else {
    PM_Weapon_UpdateAdsFraction(pm, msec);
  }
}
