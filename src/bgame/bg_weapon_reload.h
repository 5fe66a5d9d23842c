// Reloading: when a hand starts a reload (asked for, or by itself once the
// clip is empty), the three kinds of reload (the ordinary one, the
// segmented one that adds rounds in steps through one long animation, and
// the one with a start and an end phase that repeats its middle animation
// step by step), the action point at which rounds move from the stock into
// the clip, and what each reload state does when it runs out. Runs inside
// the weapon pass on the records it is given; takes no lock.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct Pmove;
struct PmoveLocals;
struct BgWeaponStateHooks;

// A fire press during a reload start past this fraction of the start's
// length ends the reload after the start.
inline constexpr float RELOAD_START_FIRE_CUT_FRACTION = 0.4f;

// The reload step of the weapon pass, per hand.
void PM_Weapon_CheckReload(Pmove* pm, PmoveLocals* pml);
// Whether a reload of the hand's clip would move any rounds.
bool BG_WeaponNeedsReload(const PlayerState* ps, int32_t hand);
// Starts the hand's reload where its state lets one start. pm may be
// null (nothing of it is read); pml is unused.
void PM_BeginWeaponReload(PlayerState* ps, Pmove* pm, PmoveLocals* pml, int32_t hand);
// The middle animation of a reload (ordinary, from empty, or the
// alternate mode's), its event and action point.
void PM_Weapon_StartReloadAnim(PlayerState* ps, int32_t hand);
// Writes the hand's action point (weaponDelay) for the reload state it is in.
void PM_Weapon_SetReloadAddAmmoTime(PlayerState* ps, int32_t hand);
// At the action point: moves rounds into the clip, or first works the
// action of a weapon that still has to rechamber.
void PM_Weapon_ReloadAddAmmo(PlayerState* ps, int32_t hand);
// The run-out of states 9 and 10 (false: the fire decision follows) and of
// states 11 and 12.
bool PM_Weapon_FinishReload(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);
bool PM_Weapon_FinishReloadStart(Pmove* pm, bool delayExpired, int32_t hand);
// The hand's clip holds no rounds (or has no entry) and the weapon fires
// bullets.
bool BG_ReloadFromEmpty(const PlayerState* ps, uint32_t weapon, bool alt, int32_t hand);

// Fills the reload entries of the state machine's hooks; called by
// BG_FillSwitchReloadWeaponHooks.
void BG_FillReloadWeaponHooks(BgWeaponStateHooks* hooks);
