// Aiming down the sights: whether the player may aim (PMF_ADS), the aim
// fraction that moves toward the sights at the weapon's rates (or the
// turret's time while mounted), holding the breath on a scoped weapon, the
// clock of the weapon's idle sway, the ADS mode toggle, and the hip-fire
// spread scale that grows with turning, moving and jumping and decays at
// the weapon's rate. Works only on the movement record it is given.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_fields.h"

struct Pmove;
struct PmoveLocals;
struct BgWeaponStateHooks;

// Buttons read here beside BUTTON_ADS and BUTTON_HOLD_BREATH: a new press
// of BUTTON_SPRINT drops the aim while BUTTON_AIM_TOGGLE is held; the melee
// button toggles the ADS mode; 0x4000000 holds the sights up briefly after
// the aim button is let go.
inline constexpr uint32_t BUTTON_ADS_MODE_TOGGLE = BUTTON_MELEE;
inline constexpr uint32_t BUTTON_ADS_HOLD = 0x4000000;
// How long BUTTON_ADS_HOLD keeps the sights up, in ms.
inline constexpr int32_t ADS_HOLD_MS = 100;
// The normal breath, in ms; the perks add to it, and a breath run out
// costs this much more before the next one.
inline constexpr int32_t BREATH_HOLD_LIMIT_MS = 4500;
inline constexpr int32_t BREATH_RECOVERY_EXTRA_MS = 1000;

// Entry of an attachment's ADS settings that replaces the reload lead time
// while the hybrid sight is toggled (an integer).
inline constexpr int32_t ADS_SETTING_RELOAD_LEAD_TIME = 5;

// Whether the player may aim now.
bool PM_Weapon_CanAds(const Pmove* pm);
// Sets or clears PMF_ADS for this slice.
void PM_Weapon_UpdateAdsFlag(Pmove* pm);
// Moves adsFraction over msec ms (the turret's time while mounted).
void PM_Weapon_UpdateAdsFraction(Pmove* pm, int32_t msec);
void PM_Weapon_UpdateHoldBreath(Pmove* pm, int32_t msec, float seconds);
// The idle sway's rate for the current weapon at the player's aim.
float BG_GetWeaponIdleRate(const PlayerState* ps);
// Advances *time by the idle sway's ms for seconds and answers them.
int32_t BG_AdvanceWeaponIdleTime(const PlayerState* ps, float seconds, int32_t* time);
void PM_Weapon_UpdateSwayTime(PlayerState* ps, float seconds);
void PM_Weapon_CheckAdsModeToggle(Pmove* pm);
// Each slice, with the slice's frametime.
void PM_UpdateAimSpreadScale(Pmove* pm, const PmoveLocals* pml);

// The state machine's aiming steps (the mounted and normal aim fraction,
// breath, sway time and the ADS mode toggle).
void BG_FillAdsWeaponHooks(BgWeaponStateHooks* hooks);
