// The client game's weapon selection: the weapon the player has chosen,
// which goes into each user command, and its changes when the player
// cycles weapons, when the current weapon runs dry, or when the frame finds
// the selection no longer held. Selection walks the predicted player
// state's 15 held weapons and their per-weapon records. Main thread only.
//
// The selected weapon itself is the frame state's (CgFrameState::
// selectedWeapon, cg_frame.h) and its alternate flag the shell hand-off's
// selection flag (CgShellHandOff::selectionFlag, cg_handoff.h): the frame
// hands both to the client each frame. Everything else of the selection is
// kept here.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_defs.h"

inline constexpr int32_t CG_WEAPON_SELECT_SLOTS = 15;
// How long an out-of-ammo switch holds further automatic switches off.
inline constexpr int32_t CG_OUT_OF_AMMO_SWITCH_HOLD_MSEC = 750;
inline constexpr int32_t CG_OUT_OF_AMMO_SWITCH_LONG_HOLD_MSEC = 1500;
// The switch request the next-weapon command sets in the pending command
// bits while the weapon is in a fire state that asks for it.
inline constexpr uint32_t CG_WEAPON_SWITCH_REQUEST_BIT = 0x200000;
// Hand 0's weapon states in which a cycle becomes that request.
inline constexpr uint32_t CG_WEAPON_SWITCH_REQUEST_STATE_FIRST = 17;
inline constexpr uint32_t CG_WEAPON_SWITCH_REQUEST_STATE_LAST = 20;

// Inventory classes the selection tells apart.
inline constexpr int32_t CG_INVENTORY_NORMAL = WEAPINVENTORY_PRIMARY;
inline constexpr int32_t CG_INVENTORY_NO_SWITCH_HOLD = WEAPINVENTORY_ALTMODE;  // runs dry without holding switches off
inline constexpr int32_t CG_INVENTORY_CYCLES_OWN_CLASS = WEAPINVENTORY_EXCLUSIVE;

// Out-of-ammo switch modes of a weapon definition.
inline constexpr int32_t CG_AMMO_SWITCH_ALWAYS = 0;
inline constexpr int32_t CG_AMMO_SWITCH_ON_FIRE_ATTEMPT = 1;
inline constexpr int32_t CG_AMMO_SWITCH_NEVER = 2;

struct CgWeaponSelectState {
  int32_t selectTime;              // client ms of the last change or request
  int32_t outOfAmmoSwitchTime;     // automatic switches hold off until then
  uint32_t rememberedWeapon;       // the last selected weapon of inventory class 0
};
CgWeaponSelectState* CG_GetWeaponSelectState(int32_t localClientNum);  // null for no local client
// The selection: the weapon and its alternate flag (0 or 1).
uint32_t CG_GetWeaponSelection(int32_t localClientNum);
uint32_t CG_GetWeaponSelectionAltFlag(int32_t localClientNum);
// Forgets the selection (the client game's start and shutdown).
void CG_ResetWeaponSelect();

// Definition values of the selection that this engine's weapon record does
// not carry; a row may be installed (null members, or no row: every weapon
// switches when dry, is not selectable when empty, cycles out of its
// alternate mode and asks for no switch request).
struct CgWeaponSelectDefQueries {
  int32_t (*outOfAmmoSwitchMode)(uint32_t weapon, bool alt);
  bool (*selectableWhenEmpty)(uint32_t weapon, bool alt);
  bool (*cyclesFromAltMode)(uint32_t weapon, bool alt);
  bool (*cycleRequestsSwitch)(uint32_t weapon, bool alt);
  // The offhand weapon lets a ball-class weapon switch while weapon flag
  // bit 11 is set (the weapon-cycle permission asks).
  bool (*offhandAllowsSwitch)(uint32_t offhand);
};
const CgWeaponSelectDefQueries& CG_GetWeaponSelectDefQueries();
void CG_SetWeaponSelectDefQueries(const CgWeaponSelectDefQueries* queries);  // null: none

// What the selection asks of the client shell (installed by the shell;
// without it the automatic switch is allowed and no demo plays).
struct CgWeaponSelectShellHooks {
  bool (*autoWeaponSwitch)(int32_t localClientNum);  // the player's profile allows it
  bool (*demoPlaying)();
};
void CG_SetWeaponSelectShellHooks(const CgWeaponSelectShellHooks* hooks);  // null: none

// Selects the weapon with the alternate choice (taken as 0 unless the
// weapon has an alternate mode): true when the selection is now that
// weapon, false for a weapon flagged out of ammo. The select time is
// stamped either way.
bool CG_SelectWeapon(int32_t localClientNum, uint32_t weapon, uint32_t altChoice);
// Cycles forward or back over the held weapons (requireAmmo: skip weapons
// without ammunition unless selectable when empty; requireUsable: skip the
// ones the shared code calls unusable). True when the selection changed or
// the alternate mode was left.
bool CG_CycleWeapon(int32_t localClientNum, bool forward, bool requireAmmo, bool requireUsable);
// CG_CycleWeaponCommand: cg_weapon_commands.h.

// EV_NOAMMO (fireAttempt 0) and EV_NOAMMO_FIREATTEMPT (1) of the player.
void CG_OutOfAmmoEvent(int32_t localClientNum, uint32_t weapon, int32_t fireAttempt);
void CG_OutOfAmmoChangeWeapon(int32_t localClientNum, bool longDelay, bool fireAttempt);
