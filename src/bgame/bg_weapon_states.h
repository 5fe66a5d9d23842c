// The weapon state machine: one pass per user command over the hands of the
// player state (hand 0 the right or only hand, hand 1 the left hand of a
// dual-wielded weapon), their timers, what a state does when it runs out,
// when a running animation may be cut short, the firing of a shot and the
// heat of heat-using weapons. The families of states that other weapon
// modules own (switching and reloading, offhands, movement-driven poses,
// scripted actions, aiming, melee) are reached through step hooks in the
// order of the pass; without a hook a step does nothing and a state of that
// family returns to ready when it runs out. Everything works only on the
// Pmove record it is given and takes no lock.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

struct Pmove;
struct PmoveLocals;

enum WeaponState : uint32_t {
  WS_READY = 0,
  WS_RAISING = 1,
  WS_RAISING_ALT = 2,
  WS_DROPPING = 3,
  WS_DROPPING_QUICK = 4,
  WS_DROPPING_ALT = 5,
  WS_FIRING = 6,
  WS_FIRING_SECOND_BUTTON = 7,
  WS_RECHAMBERING = 8,
  WS_RELOADING = 9,
  WS_RELOADING_FIRE_PRESSED = 10,
  WS_RELOAD_START = 11,
  WS_RELOAD_START_FIRE_PRESSED = 12,
  WS_RELOAD_END = 13,
  WS_MELEE_LUNGE = 14,
  WS_MELEE = 15,
  WS_MELEE_RECOVER = 16,
  WS_OFFHAND_INIT = 17,
  WS_OFFHAND_PREPARE = 18,
  WS_OFFHAND_HOLD = 19,
  WS_OFFHAND_RELEASE = 20,
  WS_OFFHAND_FIRE = 21,
  WS_OFFHAND_SWITCH = 22,
  WS_OFFHAND_DETONATE_EMPTY = 23,
  WS_OFFHAND_PUTAWAY = 24,
  WS_OFFHAND_SHIELD_DROP = 25,
  WS_OFFHAND_END = 26,
  WS_DETONATING = 27,
  WS_SPRINT_RAISE = 28,
  WS_SPRINT_LOOP = 29,
  WS_SPRINT_DROP = 30,
  WS_SCRIPT_HOLD_IN = 31,
  WS_SCRIPT_HOLD_LOOP = 32,
  WS_SCRIPT_HOLD_OUT = 33,
  WS_NIGHTVISION_WEAR = 34,
  WS_NIGHTVISION_REMOVE = 35,
  WS_MANTLE_UP = 36,
  WS_MANTLE_OVER = 37,
  WS_HIT_REACT = 38,
  WS_SLIDE_IN = 39,
  WS_SLIDE_LOOP = 40,
  WS_SLIDE_OUT = 41,
  // 42 names no state.
  WS_SLAM_IN = 43,
  WS_SLAM_LOOP = 44,
  WS_SLAM_OUT = 45,
  WS_DODGE = 46,
  WS_TOGGLE_ON = 47,
  WS_TOGGLE_OFF = 48,
  WS_VENTING = 49,
  WS_VENT_END = 50,
  WS_VENT_END_TAIL = 51,
  WS_OVERHEAT_RECOVER = 52,
  WS_OVERHEAT_RECOVER_END = 53,
  WS_SHIELD_PREPARE = 54,  // entered by nothing yet; its finish runs the shield step
  WS_SHIELD_PLACING = 55,
  WS_SHIELD_DEPLOYING = 56,
  WS_SHIELD_LOWER = 57,
  WS_SCRIPTED_ANIM = 58,
  WS_COUNT = 59,
};

// The weapon flags the machine reads and writes are in bg_player_state.h
// with the player state's other flags (a double barrel's both-barrels shot
// is WF_KICK_PITCH_BOOST).

// Animation values of the view model the machine sets itself.
inline constexpr uint32_t WEAPON_ANIM_MASK = 0x7FF;
inline constexpr uint32_t WEAPON_ANIM_TOGGLE = 0x800;

// A dry trigger pull costs this much of weaponTime.
inline constexpr int32_t WEAPON_DRY_FIRE_MS = 500;
// shotCount never passes this.
inline constexpr int32_t WEAPON_MAX_SHOT_COUNT = 31;

// ---------------------------------------------------------------------------
// Steps of other weapon modules
// ---------------------------------------------------------------------------

// The steps of the pass the other weapon modules fill, in pass order. arg
// is the hand for the per-hand steps, the delay-expired flag (1 when either
// hand's delay expired) for WSTEP_MELEE, and (hand | delayExpired << 1) for
// WSTEP_OFFHAND_RELEASE. The answer counts only where said: the scripted
// action and the grenade fuse end the pass when they answer true.
enum WeaponStep : int32_t {
  WSTEP_SCRIPTED_ACTION,
  WSTEP_MOUNTED_ADS,
  WSTEP_VIEWMODEL_CHECK,
  WSTEP_ADS_FRACTION,
  WSTEP_BREATH,
  WSTEP_SWAY_TIME,
  WSTEP_ADS_MODE_TOGGLE,
  WSTEP_GRENADE_FUSE,
  WSTEP_MODE_TOGGLE,
  WSTEP_HIT_REACT,
  WSTEP_SLIDE_START,
  WSTEP_SLAM_START,
  WSTEP_DODGE_START,
  WSTEP_SCRIPT_HOLD_LEAVE,
  WSTEP_SCRIPT_HOLD_START,
  WSTEP_NIGHT_VISION,
  WSTEP_SPRINT,
  WSTEP_OFFHAND,
  WSTEP_SWIM,
  WSTEP_SWITCH,
  WSTEP_RELOAD,
  WSTEP_MELEE,
  WSTEP_OFFHAND_CHECKS,
  WSTEP_OFFHAND_RELEASE,
  WSTEP_COUNT,
};
using WeaponStepFunc = bool (*)(Pmove* pm, PmoveLocals* pml, int32_t arg);

// What a state of another module does when it runs out: the answer is the
// finish's (true: the hand was handled, false: the fire decision follows).
using WeaponFinishFunc = bool (*)(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);

struct BgWeaponStateHooks {
  WeaponStepFunc steps[WSTEP_COUNT];
  // Per state; null for a state this module finishes itself or, for the
  // others, a return to ready. The slide and slam loops (40, 44) take their
  // hook in place of the whole step, end test included.
  WeaponFinishFunc finish[WS_COUNT];
  // The full length in ms of states whose length other modules know (the
  // melee quick raise, the sprint-out and slide-out, the held offhand);
  // 0 (not interruptible) without it.
  int32_t (*stateLength)(const PlayerState* ps, int32_t hand, uint32_t state);
  // Whether the weapon is the player's swimming weapon. Default: none is.
  bool (*isSwimWeapon)(const PlayerState* ps, uint32_t weapon);
  // The mantle still forbids firing. Default: false.
  bool (*mantleForbidsFire)(const PlayerState* ps);
  // A mantling player's start blend has not passed: a shot plays no fire
  // animation. Default: false.
  bool (*mantleStartBlendPending)(const PlayerState* ps);
  // The swimming weapon's lowered idle applies. Default: false.
  bool (*swimLoweredIdle)(const PlayerState* ps);
  // The reload that an empty clip with stock starts. Default: none.
  void (*beginReload)(Pmove* pm, int32_t hand);
  // The server game's target-lock word (bits 2, 16, 32). Default: 0.
  uint32_t (*targetLockBits)(const PlayerState* ps);
  // Whether the fast-reload perk scales this weapon's reloads. Default: no.
  bool (*fastReloadAllowed)(uint32_t weapon, bool useAlt);
  // The length in ms of the scripted view-model animation the player state
  // names. Default: 0.
  int32_t (*scriptedAnimLength)(const PlayerState* ps);
};

// Installs the other modules' hooks (copied); null removes them all.
void BG_SetWeaponStateHooks(const BgWeaponStateHooks* hooks);
const BgWeaponStateHooks& BG_GetWeaponStateHooks();

// ---------------------------------------------------------------------------
// The machine
// ---------------------------------------------------------------------------

// The per-command pass; the movement frame calls it after movement.
void PM_Weapon(Pmove* pm, PmoveLocals* pml);
// Advances the hand's timers; true when its weaponDelay reached 0 in this
// call (the hand's delay expired).
bool PM_Weapon_UpdateTimers(Pmove* pm, PmoveLocals* pml, int32_t hand);
// The ms by which the hand's timers advance this command.
int32_t PM_Weapon_ScaledMsec(const PlayerState* ps, int32_t msec, int32_t hand, uint32_t weapon);
void PM_Weapon_CheckFire(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);
// False when the state had nothing to do and the fire decision follows.
bool PM_Weapon_FinishState(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);
// Whether the hand's running animation has passed its "interruptible"
// notetrack (or another rule lets it be cut short).
bool BG_WeaponAnimInterruptible(const PlayerState* ps, int32_t hand, uint8_t handler);
void PM_Weapon_SetReady(Pmove* pm, int32_t hand);
void PM_ResetWeaponState(PlayerState* ps, uint8_t handler);
bool PM_Weapon_AllowCrawl(Pmove* pm);

// The hands the pass runs: 1, or 2 for a dual-wielded current weapon.
int32_t PM_Weapon_HandCount(const PlayerState* ps);
// The dual-wield variant of the duration queries.
bool BG_WeaponDualWieldVariant(const PlayerState* ps);
// Animation writes: both leave the field alone for dead and frozen players.
void PM_Weapon_SetAnim(PlayerState* ps, int32_t hand, uint32_t anim);
void PM_Weapon_SetAnimIfDifferent(PlayerState* ps, int32_t hand, uint32_t anim);

// ---------------------------------------------------------------------------
// Firing
// ---------------------------------------------------------------------------

uint32_t BG_WeaponFireButtonForHand(const PlayerState* ps, uint32_t weapon, int32_t hand, bool swapped);
bool BG_ShotLimitReached(const PlayerState* ps, uint32_t weapon, int32_t hand);
bool PM_Weapon_BurstInProgress(const PlayerState* ps, int32_t hand);
bool BG_IsBurstFireType(uint32_t weapon, const PlayerState* ps);
bool BG_IsDoubleBarrelWeapon(const PlayerState* ps, uint32_t weapon);
void PM_Weapon_UpdateTriggerLatches(Pmove* pm);
bool PM_Weapon_ShouldFire(Pmove* pm, bool delayExpired, int32_t hand, bool endFiring, bool checkBurst);
// The double-barrel pre-shot and the regular fire decision of one hand;
// true when a shot decision fired.
bool PM_Weapon_FireDecision(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand);
void PM_Weapon_Fire(Pmove* pm, bool delayExpired, uint32_t weapon, int32_t hand);
bool PM_Weapon_CheckAmmoForFire(PlayerState* ps, Pmove* pm, uint32_t weapon, int32_t hand);
void PM_Weapon_StartFiring(PlayerState* ps, bool delayExpired, uint32_t weapon, int32_t hand);
void PM_Weapon_AddFireEvent(PlayerState* ps, int32_t hand);
uint32_t PM_Weapon_FireAnim(const PlayerState* ps, int32_t hand);
void PM_Weapon_EndFiring(Pmove* pm, int32_t hand, bool endFiring);
bool PM_Weapon_CheckRechamber(Pmove* pm, bool delayExpired, int32_t hand);
void PM_Weapon_EndRechamber(PlayerState* ps, int32_t hand);
bool PM_Weapon_UpdateCharge(Pmove* pm, int32_t msec);
bool PM_Weapon_CheckChargeRelease(Pmove* pm, PmoveLocals* pml);
int32_t BG_GetMaxChargeTime(const PlayerState* ps, uint32_t weapon, bool useAlt, const struct WeaponChargeSettings* s);
void PM_ClearWeaponCharge(PlayerState* ps);
int32_t BG_GetClipChargeForHand(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand);
void PM_Weapon_CheckOutOfAmmo(PlayerState* ps);

// ---------------------------------------------------------------------------
// Heat
// ---------------------------------------------------------------------------

// Heating and cooling of every held weapon with heat; the last step of the
// pass.
void PM_Weapon_UpdateHeat(PlayerState* ps, int32_t msec);
void PM_Weapon_CheckVent(Pmove* pm);
void PM_Weapon_CheckOverheatRecovery(Pmove* pm);
void PM_Weapon_FinishVentEnd(Pmove* pm, int32_t hand);
void PM_Weapon_FinishOverheatRecover(Pmove* pm, int32_t hand);

// A mounted weapon's heat and spin as the server game keeps them.
struct WeaponHeatSpinRecord {
  int32_t spinStartTime;
  uint16_t spinFraction;  // 1/65535 units
  uint16_t heatFraction;
  int32_t heatStartTime;
  int32_t overheatEndTime;
  uint8_t spinning;
  uint8_t heating;
  uint8_t pad[2];
};
static_assert(sizeof(WeaponHeatSpinRecord) == 20);

struct WeaponDef;
float BG_GetWeaponSpinFraction(const WeaponDef* def, const WeaponHeatSpinRecord* record, int32_t time);
float BG_GetWeaponHeatFraction(uint32_t weapon, bool useAlt, const WeaponHeatSpinRecord* record, int32_t time,
                               float* outPenaltySeconds);
