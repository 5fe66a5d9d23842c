// The weapon states that follow what the body does: the sprint pose and its
// raise and drop, the slide, the ground slam, the dodge, the flinch of a
// hit, the mantle (weapon down, back at the animation's blend point), the
// script hold pose, night vision on and off, the hybrid sight toggle and a
// swimming weapon that changes between its swimming and combat modes.
// Each entry is a step of the state machine's pass (or the mantle start);
// each exit is the finish of its state. Everything works only on the
// Pmove record or player state it is given.
#pragma once

#include <cstdint>

struct Pmove;
struct PmoveLocals;
struct PlayerState;
struct BgWeaponStateHooks;

// View-model animation values (bits 0-10 of a hand's weaponAnim) these
// states play; the other families name their own.
inline constexpr uint32_t WANIM_IDLE = 0;
inline constexpr uint32_t WANIM_IDLE_AGAIN = 1;
inline constexpr uint32_t WANIM_SPRINT_IN = 31;
inline constexpr uint32_t WANIM_SPRINT_IN_FROM_SLIDE = 32;
inline constexpr uint32_t WANIM_SPRINT_OUT_EARLY = 33;
inline constexpr uint32_t WANIM_SPRINT_LOOP = 34;
inline constexpr uint32_t WANIM_SPRINT_OUT = 35;
inline constexpr uint32_t WANIM_HOLD_IN = 36;
inline constexpr uint32_t WANIM_HOLD_LOOP = 37;
inline constexpr uint32_t WANIM_HOLD_OUT = 38;
inline constexpr uint32_t WANIM_NIGHTVISION_ON = 42;
inline constexpr uint32_t WANIM_NIGHTVISION_OFF = 43;
inline constexpr uint32_t WANIM_MANTLE_FIRST = 44;  // climbs 44-50, vaults 51-57 by mantle type
inline constexpr uint32_t WANIM_MANTLE_LAST = 57;
inline constexpr uint32_t WANIM_HIT_BACK = 58;
inline constexpr uint32_t WANIM_HIT_RIGHT = 59;
inline constexpr uint32_t WANIM_HIT_FRONT = 60;
inline constexpr uint32_t WANIM_HIT_LEFT = 61;
inline constexpr uint32_t WANIM_SLIDE_IN = 62;
inline constexpr uint32_t WANIM_SLIDE_LOOP = 63;
inline constexpr uint32_t WANIM_SLIDE_OUT_SPRINT = 64;
inline constexpr uint32_t WANIM_SLIDE_OUT = 65;
inline constexpr uint32_t WANIM_SLAM_IN = 67;
inline constexpr uint32_t WANIM_SLAM_LOOP = 68;
inline constexpr uint32_t WANIM_SLAM_OUT = 69;
inline constexpr uint32_t WANIM_DODGE = 70;
inline constexpr uint32_t WANIM_SWIM_LOWERED = 71;
inline constexpr uint32_t WANIM_SIGHT_ON = 72;
inline constexpr uint32_t WANIM_SIGHT_OFF = 73;

// Flags of the player state read here.
inline constexpr uint32_t EF_SPRINT_JUMP_DROP = 0x400000;  // shortens the sprint drop after a jump
inline constexpr uint32_t DODGE_RUNNING = 0x1;             // dodgeFlags bit 0
inline constexpr uint32_t HIGH_JUMP_SLAM = 0x10;           // highJumpFlags: slamming

// swimForwardState.
inline constexpr uint32_t SWIM_FORWARD_NONE = 0;
inline constexpr uint32_t SWIM_FORWARD_WARMUP = 1;
inline constexpr uint32_t SWIM_FORWARD_ON = 2;
inline constexpr uint32_t SWIM_FORWARD_SETTLE = 3;

// Animation setters: the second writes hand 0 and, for a dual-wielded
// weapon, hand 1; otherwise hand 1's word becomes 0. Nothing is written for
// dead and frozen players.
void PM_Weapon_SetBothHandsAnim(PlayerState* ps, uint32_t anim);

// Sprint.
void PM_Weapon_CheckSprint(Pmove* pm);
void PM_Weapon_StartSprintRaise(PlayerState* ps, int32_t hand);
void PM_Weapon_StartSprintRaiseAll(PlayerState* ps);
void PM_Weapon_StartSprintDrop(Pmove* pm, int32_t hand);
int32_t BG_GetSprintOutTime(const PlayerState* ps, uint32_t weapon);
bool PM_Weapon_FinishSprintDrop(Pmove* pm, int32_t hand);

// Slide.
void PM_Weapon_StartSlide(PlayerState* ps);
void PM_Weapon_SlideLoop(PlayerState* ps);
void PM_Weapon_SlideOut(Pmove* pm);
bool PM_Weapon_FinishSlideOut(Pmove* pm, PmoveLocals* pml, int32_t hand);

// Ground slam.
void PM_Weapon_StartSlam(PlayerState* ps);
void PM_Weapon_SlamLoop(PlayerState* ps);
void PM_Weapon_SlamOut(PlayerState* ps);

void PM_Weapon_StartDodge(PlayerState* ps);

// Hit reaction: the damage direction relative to the view picks 58-61.
uint32_t BG_HitReactAnimForDirection(float relativeYaw);
void PM_Weapon_StartHitReact(Pmove* pm);
void PM_Weapon_StartHitReactHand(PlayerState* ps, uint32_t anim, int32_t hand, uint8_t handler, bool useAlt,
                                 bool dualWield);

// Mantle: the mantle start lowers the weapon for time ms with its mantle
// animation (also declared with the movement stages).
void PM_Weapon_StartMantle(PlayerState* ps, int32_t time, uint32_t animation);
bool BG_MantleWeaponBlendStarted(const Pmove* pm, int32_t hand);
bool PM_Weapon_FinishMantle(Pmove* pm, int32_t hand);

// Script hold pose.
void PM_Weapon_StartScriptHold(PlayerState* ps);
void PM_Weapon_EndScriptHold(PlayerState* ps);

void PM_Weapon_CheckNightVision(Pmove* pm);
void PM_Weapon_CheckSightToggle(Pmove* pm);

// Swimming weapon: one whose alternate-mode attachment is "swim".
bool BG_IsSwimWeapon(uint32_t weapon);
void PM_Weapon_CheckSwimWeapon(Pmove* pm);
void PM_UpdateSwimForwardState(Pmove* pm);
// Grows the swimming mode's leave fraction at the ADS in-rate; the aiming
// update calls it every command.
void PM_Weapon_UpdateSwimWeaponFraction(PlayerState* ps, uint32_t weapon, int32_t msec);
bool BG_SwimWeaponLowered(const PlayerState* ps);

// What the swimming weapon's mode change asks of the weapon switch: whether
// a switch may start now (0 refused, 1 allowed, 2 completes at once) and
// the switch itself. Without them no switch may start.
struct BgWeaponSwitchSeam {
  int32_t (*switchAllowed)(Pmove* pm);
  void (*beginWeaponChange)(Pmove* pm, uint32_t weapon, bool altSwitch, bool quick);
};
// Copied; null removes them.
void BG_SetWeaponSwitchSeam(const BgWeaponSwitchSeam* seam);

// Fills the state machine's entries of the movement-driven and melee
// states (steps, finishes, state lengths and queries). A state length
// already in the record is kept for the states these modules do not know.
void BG_FillMovementWeaponHooks(BgWeaponStateHooks* hooks);
