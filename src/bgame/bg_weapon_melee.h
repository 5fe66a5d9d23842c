// Melee weapon states: a new press of the melee button swipes, or lunges
// at a locked target that is in range, at a similar height, reachable in a
// straight line, for a weapon with the lunge animation. The server game
// reports a landed melee in meleeResult; the lunge then plays its
// follow-up and a blood event. Weapons with a knife model (and every melee
// while the alternate melee is forced) come back through a quick raise.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_move_states.h"

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct UserCmd;
struct BgWeaponStateHooks;

// Melee animation values: the swipe, the lunges at a standing and at a low
// target, their follow-ups (result 3, result 1), and the quick raise.
inline constexpr uint32_t WANIM_MELEE_SWIPE = 10;
inline constexpr uint32_t WANIM_MELEE_LUNGE = 11;
inline constexpr uint32_t WANIM_MELEE_LUNGE_FOLLOW_3 = 12;
inline constexpr uint32_t WANIM_MELEE_LUNGE_FOLLOW_1 = 13;
inline constexpr uint32_t WANIM_MELEE_LUNGE_LOW = 14;
inline constexpr uint32_t WANIM_MELEE_LUNGE_LOW_FOLLOW_3 = 15;
inline constexpr uint32_t WANIM_MELEE_LUNGE_LOW_FOLLOW_1 = 16;

// Command buttons that go with the melee press.
inline constexpr uint32_t BUTTON_MELEE_EXITS_ADS = 0x1000000;

// Height classes of a target: its aim tag (neck) this far above its
// origin at most is low enough to refuse the lunge (1), up to the second
// limit a low target (2); above it, or without a tag, 0.
inline constexpr float MELEE_TARGET_REFUSE_HEIGHT = 15.0f;
inline constexpr float MELEE_TARGET_LOW_HEIGHT = 45.0f;
// The lunge's line of sight runs this far above both origins.
inline constexpr float MELEE_LUNGE_TRACE_LIFT = 18.0f;

// The pass's melee step; delayExpired: either hand's weaponDelay ran out in
// this command.
void PM_Weapon_CheckMelee(Pmove* pm, PmoveLocals* pml, bool delayExpired);
void PM_Weapon_StartMelee(Pmove* pm, int32_t msec, PlayerState* ps);
bool PM_Weapon_MeleeLungeAllowed(Pmove* pm);
int32_t PM_GetMeleeTargetHeightClass(const Pmove* pm);
bool PM_Weapon_HasMeleeLungeAnim(const Pmove* pm);
bool PM_Weapon_FinishMeleeLunge(Pmove* pm, int32_t hand);
void PM_Weapon_SetMeleeFollowUpAnim(Pmove* pm, int32_t hand);
bool PM_Weapon_FinishMelee(Pmove* pm, int32_t hand);
int32_t BG_GetMeleeQuickRaiseTime(const PlayerState* ps);
// The alternate melee is forced by the dvar or the player's weapon flag.
bool BG_MeleeAlternateForced(const PlayerState* ps);
// The same test on a weapon-flags word.
bool BG_IsAltMeleeForced(uint32_t weaponFlags);

// The melee target of the client's command.
struct BgMeleeChargeTarget {
  uint16_t entityNum;
  uint8_t distance;
};
void BG_ClearCmdMeleeCharge(UserCmd* cmd);
void BG_SetCmdMeleeCharge(const BgMeleeChargeTarget* target, UserCmd* cmd);

// Whether the running melee animation still holds the view of a charging
// player: a swipe until player_meleeSwipeViewLockReleaseTime is left of it,
// any other until its "start_ragdoll" notetrack (for as long as the
// charge runs without the animation or the notetrack).
bool BG_MeleeAnimLocksView(const PlayerState* ps, uint8_t handler);

// The melee step and the finishes of the melee states.
void BG_FillMeleeWeaponHooks(BgWeaponStateHooks* hooks);
// Puts BG_MeleeAnimLocksView in place of the movement's view-lock default.
void BG_InstallMeleeMoveHooks();
