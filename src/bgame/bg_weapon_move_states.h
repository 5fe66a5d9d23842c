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

// View-model animation values: bits 0-10 of a hand's weaponAnim (the
// toggle bit 0x800 restarts the animation). The animation tables map each
// to an anim index.
enum WeaponAnim : uint32_t {
  WANIM_IDLE = 0,        // the empty idle with an empty clip
  WANIM_IDLE_AGAIN = 1,  // the idle played again from the start
  WANIM_FIRE = 2,
  WANIM_FIRE_LAST = 3,
  WANIM_RECHAMBER = 4,  // also the second button of a ball-class weapon
  WANIM_ADS_FIRE = 5,
  WANIM_ADS_FIRE_LAST = 6,
  WANIM_ADS_RECHAMBER = 7,
  WANIM_OFFHAND_HOLD = 8,
  WANIM_OFFHAND_RELEASE = 9,
  WANIM_MELEE_FIRST = 10,  // swings, lunges and follow-ups 10-16
  WANIM_MELEE_LAST = 16,
  WANIM_DROP = 17,
  WANIM_RAISE = 18,
  WANIM_FIRST_RAISE = 19,
  WANIM_RELOAD = 20,
  WANIM_RELOAD_EMPTY = 21,
  WANIM_RELOAD_START = 22,
  WANIM_RELOAD_END = 23,
  WANIM_RELOAD_ALTERNATE = 24,
  WANIM_ALT_DROP = 25,
  WANIM_ALT_RAISE = 26,  // also the throw-back prepare
  WANIM_QUICK_DROP = 27,
  WANIM_QUICK_RAISE = 28,
  WANIM_EMPTY_DROP = 29,
  WANIM_EMPTY_RAISE = 30,
  WANIM_SPRINT_IN = 31,
  WANIM_SPRINT_IN_FROM_SLIDE = 32,
  WANIM_SPRINT_OUT_EARLY = 33,  // the sprint-in had not finished
  WANIM_SPRINT_LOOP = 34,
  WANIM_SPRINT_OUT = 35,
  WANIM_HOLD_IN = 36,
  WANIM_HOLD_LOOP = 37,
  WANIM_HOLD_OUT = 38,
  WANIM_OFFHAND_PREPARE = 39,
  WANIM_OFFHAND_THROW = 40,
  WANIM_OFFHAND_DETONATE = 41,
  WANIM_NIGHTVISION_ON = 42,
  WANIM_NIGHTVISION_OFF = 43,
  WANIM_MANTLE_FIRST = 44,  // climbs 44-50, vaults 51-57 by mantle type
  WANIM_MANTLE_VAULT_FIRST = 51,
  WANIM_MANTLE_LAST = 57,
  WANIM_HIT_BACK = 58,
  WANIM_HIT_RIGHT = 59,
  WANIM_HIT_FRONT = 60,
  WANIM_HIT_LEFT = 61,
  WANIM_SLIDE_IN = 62,
  WANIM_SLIDE_LOOP = 63,
  WANIM_SLIDE_OUT_SPRINT = 64,
  WANIM_SLIDE_OUT = 65,
  WANIM_UNUSED_66 = 66,  // mapped by the tables, set by nothing
  WANIM_SLAM_IN = 67,
  WANIM_SLAM_LOOP = 68,
  WANIM_SLAM_OUT = 69,
  WANIM_DODGE = 70,  // the tables pick the direction's animation
  WANIM_SWIM_LOWERED = 71,
  WANIM_SIGHT_ON = 72,
  WANIM_SIGHT_OFF = 73,
  WANIM_OFFHAND_SWITCH = 74,
  WANIM_VENT_START = 75,
  WANIM_VENT_END = 76,
  WANIM_OVERHEAT_RECOVER = 77,
  WANIM_SCRIPTED = 78,
};

// Flags of the player state read here.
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
void PM_Weapon_CheckSwimWeapon(Pmove* pm, PmoveLocals* pml);
void PM_UpdateSwimForwardState(Pmove* pm);
// Grows the swimming mode's leave fraction at the ADS in-rate; the aiming
// update calls it every command.
void PM_Weapon_UpdateSwimWeaponFraction(PlayerState* ps, uint32_t weapon, int32_t msec);
bool BG_SwimWeaponLowered(const PlayerState* ps);

// What the swimming weapon's mode change asks of the weapon switch: whether
// a switch may start now (0 refused, 1 allowed, 2 completes at once) and
// the switch itself. Without them the weapon switch's own answer
// (PM_Weapon_SwitchAllowed, PM_BeginWeaponChange); tests install theirs.
struct BgWeaponSwitchSeam {
  int32_t (*switchAllowed)(const Pmove* pm);
  void (*beginWeaponChange)(Pmove* pm, uint32_t weapon, bool altSwitch, bool quick, PmoveLocals* pml);
};
// Copied; null removes them.
void BG_SetWeaponSwitchSeam(const BgWeaponSwitchSeam* seam);

// Fills the state machine's entries of the movement-driven and melee
// states (steps, finishes, state lengths and queries). A state length
// already in the record is kept for the states these modules do not know.
void BG_FillMovementWeaponHooks(BgWeaponStateHooks* hooks);
