// Weapon switching and raising: putting the current weapon away when the
// command selects another one (or the other mode of the same one), raising
// the new weapon once the old one is down, taking a used-up clip-only weapon
// away on the way, and keeping the player's view-model animation tables in
// step with the current weapon. Runs inside the weapon pass on the Pmove
// record it is given, like the rest of the state machine; takes no lock.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct Pmove;
struct PmoveLocals;
struct BgWeaponStateHooks;

// Weapon flags the switch reads or writes (the machine's own are in
// bg_weapon_states.h).

// Answers of PM_Weapon_SwitchAllowed.
inline constexpr int32_t WEAPON_SWITCH_REFUSED = 0;
inline constexpr int32_t WEAPON_SWITCH_ALLOWED = 1;
// An offhand use is running: the switch takes effect at once, without a
// put-away or a raise (the offhand's end raises the new weapon).
inline constexpr int32_t WEAPON_SWITCH_AT_ONCE = 2;

// Spread set by a raise, and the least an alternate-mode raise leaves.
inline constexpr float WEAPON_RAISE_SPREAD = 255.0f;
inline constexpr float WEAPON_ALT_RAISE_MIN_SPREAD = 128.0f;

// The switch step of the weapon pass: compares the command's weapon and
// alternate-mode button with the player's and starts, completes or
// reverses a switch.
void PM_Weapon_CheckSwitch(Pmove* pm, PmoveLocals* pml);
// WEAPON_SWITCH_REFUSED, _ALLOWED or _AT_ONCE for the hands' present state.
int32_t PM_Weapon_SwitchAllowed(const Pmove* pm);
// Starts putting the current weapon away for newWeapon (0: put it away and
// raise nothing). Ignored for a weapon the player does not hold, while
// already dropping, and in the other cases the switch rules refuse.
void PM_BeginWeaponChange(Pmove* pm, uint32_t newWeapon, bool altSwitch, bool quick, PmoveLocals* pml);
// Makes the command's weapon current (0 when it may not be) and, with
// setState, starts its raise; oldState is the hand-0 state the switch
// leaves. immediate: the weapon comes straight back up with no spread.
void PM_FinishWeaponChange(Pmove* pm, uint32_t oldState, PmoveLocals* pml, bool quick, bool immediate,
                           bool setState);
// Removes a held clip-only weapon with no round left anywhere and no
// detonator use.
void PM_TakeUsedUpWeapon(PlayerState* ps, uint32_t weapon, bool alt);

// Rebuilds the four view-model animation tables for the current weapon.
void PM_UpdateViewModel(PlayerState* ps, uint8_t handler);
// Rebuilds them when they do not match whether a weapon is current.
void PM_CheckViewModel(Pmove* pm);

// Fills the switch, raise, reload and view-model entries of the weapon
// state machine's hooks (and no others).
void BG_FillSwitchReloadWeaponHooks(BgWeaponStateHooks* hooks);
