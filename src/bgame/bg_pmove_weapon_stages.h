// The movement frame's way into the weapon state machine and aiming: the
// stages of bg_pmove_stages.h run the modules' own functions unless a hook
// record names another for a stage. Nothing in the engine installs one; the
// movement tests do, to record the frame's order and to hold a stage still.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;

// One entry per weapon or aiming stage of a slice; a null entry runs the
// module's own function (PM_Weapon, PM_ResetWeaponState,
// PM_Weapon_AllowCrawl, PM_UpdateAimSpreadScale, PM_Weapon_UpdateAdsFlag,
// PM_Weapon_UpdateAdsFraction).
struct PmWeaponStageHooks {
  void (*weapon)(Pmove* pm, PmoveLocals* pml);
  void (*resetWeaponState)(PlayerState* ps, uint8_t handler);
  bool (*weaponAllowCrawl)(Pmove* pm);
  void (*updateAimSpreadScale)(Pmove* pm, PmoveLocals* pml);
  void (*updateAdsFlag)(Pmove* pm);
  void (*updateAdsFraction)(Pmove* pm, int32_t msec);
};

// The record must outlive its use; null restores the modules' functions.
void PM_SetWeaponStageHooks(const PmWeaponStageHooks* hooks);
