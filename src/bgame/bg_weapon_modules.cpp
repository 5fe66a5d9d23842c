/*
 * Builds one hook record by passing it through the modules' fill functions, then installs it along
 * with the melee move hooks.
 */
#include "bgame/bg_weapon_modules.h"

#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_offhand.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapon_switch.h"

void BG_FillWeaponModuleHooks(BgWeaponStateHooks* hooks) {
  *hooks = BgWeaponStateHooks{};
  // One line per module, each filling only the entries it owns.
  BG_FillScriptedWeaponHooks(hooks);
  BG_FillAdsWeaponHooks(hooks);
  BG_FillSwitchReloadWeaponHooks(hooks);
  BG_FillOffhandWeaponHooks(hooks);
  // Runs last because it wraps a state length function already in the record; one written
  // afterwards would replace the wrapper.
  BG_FillMovementWeaponHooks(hooks);
}

void BG_InstallWeaponModules() {
  BgWeaponStateHooks hooks;
  BG_FillWeaponModuleHooks(&hooks);
  BG_SetWeaponStateHooks(&hooks);
  BG_InstallMeleeMoveHooks();
}
