// The weapon state machine: the per-command pass over both hands, the hand
// timers, the finish table and the interruptible rule.
//
// A hand's state runs on weaponTime; its action point falls due when
// weaponDelay reaches 0 (the delay-expired flag of the pass). When the timer
// has run out, or earlier once the running animation has passed its
// "interruptible" notetrack, PM_Weapon_CheckFire asks the finish table what
// follows. Families of states other modules own finish through their hooks.
#include "bgame/bg_weapon_states.h"

#include <cmath>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_xanim_reader.h"
#include "core/hook_records.h"

namespace {

// The one installed copy of the hooks. It starts with every pointer null, and the code here tests
// a hook before calling it, so the machine also runs with none installed.
BgWeaponStateHooks hooks{};

// Both ends are inclusive. The predicates below lean on the numeric order of WeaponState, so
// moving or inserting an enum value changes what they answer without a compile error.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool isRaiseDrop(uint32_t s) { return inRange(s, 1, 5); }
bool isFiring(uint32_t s) { return s == WS_FIRING || s == WS_FIRING_SECOND_BUTTON; }
bool isReloading(uint32_t s) { return inRange(s, 9, 13); }
bool isMelee(uint32_t s) { return inRange(s, 14, 16); }
bool isOffhand(uint32_t s) { return inRange(s, 17, 26); }
bool isShield(uint32_t s) { return inRange(s, 54, 57); }
bool isNightVision(uint32_t s) { return s == 34 || s == 35; }
// The range 9 to 26 covers reloading, melee and offhand in one go. State 38 is the hit reaction
// itself, so a new request does not restart a running one. The firing states 6 to 8 do not block.
bool isHitReactBlocker(uint32_t s) {
  return isRaiseDrop(s) || inRange(s, 9, 26) || isNightVision(s) || s == 38 || isShield(s);
}
// Covers hand 0's raise, drop, melee, offhand, slide and shield states. Firing is left out here;
// the pass tests 6 to 8 for both hands itself.
bool isSprintSlamSlideBlocker(uint32_t s) {
  return isRaiseDrop(s) || inRange(s, 14, 26) || inRange(s, 39, 41) || isShield(s);
}
bool isScriptHoldBlocker(uint32_t s) { return isRaiseDrop(s) || isOffhand(s) || isNightVision(s) || isShield(s); }
// Firing (6 and 7) is the gap between the two ranges, while rechambering (8) counts as ready.
// States in neither this set nor isBusy, such as the sprint loop (29), are the ones
// PM_Weapon_AllowCrawl resets.
bool isSwapReady(uint32_t s) { return inRange(s, 0, 5) || inRange(s, 8, 13) || s == 58; }
bool isBusy(uint32_t s) { return isFiring(s) || inRange(s, 14, 26) || isNightVision(s) || isShield(s); }

bool step(WeaponStep which, Pmove* pm, PmoveLocals* pml, int32_t arg) {
  // A step without a hook answers false, which for the scripted action and the grenade fuse means
  // that the pass goes on.
  return hooks.steps[which] ? hooks.steps[which](pm, pml, arg) : false;
}

bool altMode(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
uint32_t current(const PlayerState* ps) { return BG_GetPlayerCurrentWeapon(ps); }
bool isSwimWeapon(const PlayerState* ps) { return hooks.isSwimWeapon && hooks.isSwimWeapon(ps, current(ps)); }
bool swimIdle(const PlayerState* ps) { return isSwimWeapon(ps) && !altMode(ps) && ps->swimForwardState >= 2; }

bool overheated(const PlayerState* ps) { return BG_IsHeldWeaponOverheated(ps, current(ps)); }

// The mounted tail of the pass: the mounted aim and the view-model check.
void mountedTail(Pmove* pm, PmoveLocals* pml) {
  if (pm->ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) step(WSTEP_MOUNTED_ADS, pm, pml, 0);
  step(WSTEP_VIEWMODEL_CHECK, pm, pml, 0);
}

bool defaultFinish(Pmove* pm, int32_t hand) {
  // Answering true ends PM_Weapon_CheckFire for this hand, so a state that falls back to ready
  // does not also fire in the same command.
  PM_Weapon_SetReady(pm, hand);
  return true;
}

// The finish of a state another module owns.
bool hookFinish(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand, uint32_t state) {
  // state indexes the table directly and must stay below WS_COUNT. The callers pass only values
  // matched by a case of PM_Weapon_FinishState.
  if (hooks.finish[state]) return hooks.finish[state](pm, pml, delayExpired, hand);
  return defaultFinish(pm, hand);
}

// The full length of the running state for the interruptible rule; 0 when
// the state has none.
int32_t stateLength(const PlayerState* ps, int32_t hand) {
  const WeaponHandState& h = ps->weaponHands[hand];
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  const uint32_t anim = h.weaponAnim & WEAPON_ANIM_MASK;
  switch (h.weaponState) {
    case WS_FIRING:
    case WS_FIRING_SECOND_BUTTON: {
      // With rounds left the length is 0, so a shot runs its full fire time. Only the shot that
      // emptied the clip can be cut short.
      if (!BG_IsHandClipEmpty(ps, hand)) return 0;
      int32_t time = 0, delay = 0;
      BG_GetFireTimePair(weapon, alt, dual, &time, &delay);
      return time;
    }
    case WS_RAISING:
      // One raise state serves several animations with different durations, so the length follows
      // the animation and not the state alone. An unlisted animation gives 0 and cannot be
      // interrupted by the notetrack.
      switch (anim) {
        case 18: return BG_GetAnimTime36(weapon, alt, dual);
        case 19: return BG_GetFirstRaiseTime(weapon, alt, dual);
        case 28: return BG_GetQuickRaiseTime(weapon, alt, dual);
        case 30: return BG_GetEmptyRaiseTime(weapon, alt, dual);
        default: return 0;
      }
    case WS_RELOADING:
    case WS_RELOAD_END:
      switch (anim) {
        case 20: return BG_GetPlayerReloadTime(ps, weapon, alt, dual, false);
        case 24: return BG_GetReloadTime(weapon, alt, dual);
        case 21: return BG_GetPlayerReloadTime(ps, weapon, alt, dual, true);
        case 23: return BG_GetReloadEndTime(weapon, alt, dual);
        default: return 0;
      }
    case WS_OFFHAND_END:
      // While a shield-class offhand other than the riot shield type is in use, its end state gets
      // no length and has to run out on the timer.
      if ((ps->weaponFlags & WF_OFFHAND_IN_USE) && BG_IsShieldClassNotRiotShieldType(ps->offhandWeapon, alt)) return 0;
      return BG_GetQuickRaiseTime(weapon, alt, dual);
    case WS_TOGGLE_ON:
    case WS_TOGGLE_OFF:
      if (anim == 72) return BG_GetAnimTime47(weapon, alt, dual);
      if (anim == 73) return BG_GetAnimTime48(weapon, alt, dual);
      return 0;
    case WS_MELEE_RECOVER:
    case WS_SPRINT_DROP:
    case WS_SLIDE_OUT:
    case WS_OFFHAND_HOLD:
      return hooks.stateLength ? hooks.stateLength(ps, hand, h.weaponState) : 0;
    default:
      return 0;
  }
}

}  // namespace

// The struct is copied, so the caller's need not outlive the call. Each call replaces the whole
// set: a member left null removes the hook installed before.
void BG_SetWeaponStateHooks(const BgWeaponStateHooks* newHooks) { hooks = newHooks ? *newHooks : BgWeaponStateHooks{}; }

namespace {
const HookRecordRegistration BG_WEAPON_STATE_HOOKS_RECORD{
    "BgWeaponStateHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(BgWeaponStateHooks,
                 HOOK_NEEDED(steps),
                 HOOK_NEEDED(finish),
                 HOOK_NEEDED(stateLength),
                 HOOK_NEEDED(isSwimWeapon),
                 HOOK_NEEDED(mantleForbidsFire),
                 HOOK_NEEDED(mantleStartBlendPending),
                 HOOK_NEEDED(swimLoweredIdle),
                 HOOK_NEEDED(beginReload),
                 HOOK_UNOWNED(targetLockBits),
                 HOOK_NEEDED(fastReloadAllowed),
                 HOOK_NEEDED(scriptedAnimLength))};
}  // namespace
// Hands out the live copy, not a snapshot: a reference kept by a caller shows the hooks of a later
// BG_SetWeaponStateHooks.
const BgWeaponStateHooks& BG_GetWeaponStateHooks() { return hooks; }

bool BG_WeaponDualWieldVariant(const PlayerState* ps) {
  return ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(current(ps), altMode(ps));
}

int32_t PM_Weapon_HandCount(const PlayerState* ps) { return BG_PlayerDualWield(ps) ? 2 : 1; }

void PM_Weapon_SetAnim(PlayerState* ps, int32_t hand, uint32_t anim) {
  if (ps->pmType >= PM_DEAD) return;
  uint32_t& field = ps->weaponHands[hand].weaponAnim;
  // Each write flips the toggle bit, so playing the same animation again still changes the field.
  // With 0x814 stored (toggle set, animation 20), writing 20 gives 0x014, and writing it once more
  // gives 0x814.
  field = ((field & WEAPON_ANIM_TOGGLE) ^ WEAPON_ANIM_TOGGLE) | (anim & WEAPON_ANIM_MASK);
}

void PM_Weapon_SetAnimIfDifferent(PlayerState* ps, int32_t hand, uint32_t anim) {
  // The comparison leaves out the toggle bit. Returning here keeps that bit as it is, so an
  // animation that already runs is not marked as a new one.
  if ((ps->weaponHands[hand].weaponAnim & WEAPON_ANIM_MASK) == (anim & WEAPON_ANIM_MASK)) return;
  PM_Weapon_SetAnim(ps, hand, anim);
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

int32_t PM_Weapon_ScaledMsec(const PlayerState* ps, int32_t msec, int32_t hand, uint32_t weapon) {
  const WeaponHandState& h = ps->weaponHands[hand];
  const dvar* multiplier = nullptr;
  // The perk must be held and the hook must agree for this weapon. Without the hook reloads
  // advance at the plain rate.
  if (isReloading(h.weaponState) && BG_HasPerk(ps, 1) && hooks.fastReloadAllowed &&
      hooks.fastReloadAllowed(weapon, altMode(ps)))
    multiplier = perk_dvars.perk_weapReloadMultiplier;
  else if (inRange(h.weaponState, 6, 8) && BG_HasPerk(ps, 2))
    multiplier = perk_dvars.perk_weapRateMultiplier;
  if (!multiplier) return msec;  // also before the perk dvars are registered
  const float m = multiplier->current.value;
  // A multiplier of 0 cannot be divided by. The larger of the two timers is returned instead, so
  // one step brings both to their end.
  if (m == 0.0f) return h.weaponTime > h.weaponDelay ? h.weaponTime : h.weaponDelay;
  // The elapsed time is divided, so a multiplier below 1 makes the timers run faster: 50 ms at 0.5
  // count as 100, and at 0.75 as 67 after rounding.
  return static_cast<int32_t>(std::floor(static_cast<float>(msec) / m + 0.5f));
}

bool PM_Weapon_UpdateTimers(Pmove* pm, PmoveLocals* pml, int32_t hand) {
  PlayerState* ps = pm->ps;
  // Frozen timers stop everything below, the kick window and shotCount included, and no delay can
  // expire.
  if (ps->weaponFlags & WF_TIMERS_FROZEN) return false;
  WeaponHandState& h = ps->weaponHands[hand];
  // The kick window runs on the command's plain msec; the perk multipliers apply to weaponTime and
  // weaponDelay only.
  if (h.kickWindowTime > 0) h.kickWindowTime = h.kickWindowTime > pml->msec ? h.kickWindowTime - pml->msec : 0;
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  const int32_t stepMs = PM_Weapon_ScaledMsec(ps, pml->msec, hand, weapon);
  // A hand that enters the command with no time left has ended its string of shots. The count
  // survives only while weaponTime is above 0 at this point.
  if (h.weaponTime == 0) {
    h.shotCount = 0;
  } else {
    h.weaponTime -= stepMs;
    if (h.weaponTime <= 0) {
      // A finished burst first gets its cooldown as new weaponTime in the ready state. As the
      // state is then no longer a firing one, this branch is not taken again when the cooldown
      // runs out. The early return leaves weaponDelay untouched for this command.
      if (isFiring(h.weaponState) && BG_IsBurstFireType(weapon, ps) && !PM_Weapon_BurstInProgress(ps, hand)) {
        const float cooldown = BG_GetWeaponDefFloatField(weapon, alt, WEAPON_FIELD_BURST_COOLDOWN);
        h.weaponTime = static_cast<int32_t>(std::floor(cooldown + 0.5f));
        PM_Weapon_SetAnimIfDifferent(ps, hand, 0);
        h.weaponState = WS_READY;
        return false;
      }
      const bool swapped = (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0;
      // Two reasons can make the hand wait for the trigger to be let go: the shot limit is reached
      // while bit 1 of handFlags is clear, or a grenade-type weapon has the hold-after-throw field
      // set.
      bool waitRelease = !(h.handFlags & 1) && BG_ShotLimitReached(ps, weapon, hand);
      const bool waitGrenade = BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE &&
                               BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_HOLD_AFTER_THROW) != 0;
      const uint32_t ownButton = BG_WeaponFireButtonForHand(ps, weapon, hand, swapped);
      uint32_t pressed = pm->cmd.buttons & ownButton;
      // For the ball class the button of hand 1 counts as a press too, whichever hand is being
      // timed.
      if (BG_PlayerHoldsBallClass(ps, weapon, alt))
        pressed |= pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 1, swapped);
      if (BG_IsDoubleBarrelWeapon(ps, weapon)) {
        // Which button lifts the shot-limit wait depends on WF_DOUBLE_BARREL_SECOND_HELD: while it
        // is set, the weapon's regular button does; while it is clear, the second-fire button
        // does. The grenade wait is not affected.
        if (((ps->weaponFlags & WF_DOUBLE_BARREL_SECOND_HELD) && pressed) ||
            (!(ps->weaponFlags & WF_DOUBLE_BARREL_SECOND_HELD) && (pm->cmd.buttons & BUTTON_SECOND_FIRE)))
          waitRelease = false;
        pressed |= pm->cmd.buttons & BUTTON_SECOND_FIRE;
      }
      const uint32_t s = h.weaponState;
      // Any one of these lets the timer end normally. A requested weapon change or an empty clip
      // must do so, or a held trigger would keep the hand from switching or reloading.
      if (isOffhand(s) || (!waitRelease && !waitGrenade) || !pressed || pm->cmd.weapon != ps->weapon ||
          BG_IsHandClipEmpty(ps, hand) || inRange(s, 43, 45)) {
        // With the trigger still down or a burst running, shotCount is kept, so a shot later in
        // this same pass continues the count.
        if ((!(pm->cmd.buttons & ownButton) || (h.handFlags & 1)) && !PM_Weapon_BurstInProgress(ps, hand))
          h.shotCount = 0;
        // Time overshot is dropped, not carried over: 10 ms left and a step of 16 give 0, not -6.
        h.weaponTime = 0;
      } else {
        // Hold the hand until the trigger is let go.
        h.weaponTime = 1;
        // The 1 ms just set keeps weaponTime above 0, so the next command comes back to this test
        // and does not clear shotCount. A reload is exempt and ends at once, since it must not
        // hang on a held trigger. Rechambering, firing and melee wait in the ready state with the
        // idle animation.
        if (isReloading(s)) {
          h.weaponTime = 0;
          h.shotCount = 0;
        } else if (s == WS_RECHAMBERING) {
          h.weaponState = WS_READY;
          if ((h.weaponAnim & WEAPON_ANIM_MASK) != 0) PM_Weapon_SetAnim(ps, hand, 0);
        } else if (isFiring(s) || isMelee(s)) {
          PM_Weapon_SetAnimIfDifferent(ps, hand, 0);
          h.weaponState = WS_READY;
        }
      }
    }
  }
  // Expiry is reported only in the command that takes the delay from above 0 to 0. A delay of 30
  // with steps of 16 goes to 14, then to 0 with true; later commands answer false.
  if (h.weaponDelay != 0) {
    h.weaponDelay = h.weaponDelay > stepMs ? h.weaponDelay - stepMs : 0;
    if (h.weaponDelay == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Finishing a state and the interruptible rule
// ---------------------------------------------------------------------------

bool PM_Weapon_FinishState(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  const uint32_t s = h.weaponState;
  switch (s) {
    case WS_RAISING:
    case WS_RAISING_ALT:
      // A delay expiry or the interruptible rule can lead here with time left. The raise then goes
      // on, and false passes control to the fire decision.
      if (h.weaponTime > 0) return false;
      // Hand 0 finishes the raise for both hands. Hand 1 changes nothing by itself and only
      // answers that it was handled.
      if (hand == 0) {
        ps->weaponFlags &= ~WF_RAISE_PENDING;
        ps->weaponHands[0].weaponState = WS_READY;
        ps->weaponHands[1].weaponState = WS_READY;
        const uint32_t anim = swimIdle(ps) ? 71 : 0;
        PM_Weapon_SetAnim(ps, 0, anim);
        PM_Weapon_SetAnim(ps, 1, BG_PlayerDualWield(ps) ? anim : 0);
      }
      return true;
    case WS_FIRING:
    case WS_FIRING_SECOND_BUTTON:
    case WS_RECHAMBERING:
      return false;
    case WS_RELOAD_END:
      // The hand is made ready before the question whether to fire. If a shot is wanted the answer
      // is false, and PM_Weapon_CheckFire goes on to it in the same command.
      h.weaponState = WS_READY;
      PM_Weapon_SetAnim(ps, hand, 0);
      return !PM_Weapon_ShouldFire(pm, delayExpired, hand, false, false);
    case WS_MELEE_RECOVER:
    case WS_OFFHAND_END:
    case WS_SCRIPT_HOLD_OUT:
    case WS_HIT_REACT:
    case WS_VENT_END_TAIL:
    case WS_OVERHEAT_RECOVER_END:
    case WS_SHIELD_LOWER:
      PM_Weapon_SetReady(pm, hand);
      return true;
    case WS_DETONATING:
      // The expired delay is the action point: it raises the event and leaves the state running. A
      // later call without the expiry returns the hand to ready.
      if (!delayExpired || BG_GetWeaponIndex(ps->weapon) == 0) PM_Weapon_SetReady(pm, hand);
      else BG_AddPlayerStateEvent(EV_DETONATE_BY_EMPTY_THROW, 0, ps);
      return true;
    case WS_SPRINT_RAISE:
      h.weaponState = WS_SPRINT_LOOP;
      // With both timers at 0 the loop state is looked at in every command. It answers true each
      // time, which keeps the hand from firing until another step leaves the loop.
      h.weaponTime = h.weaponDelay = 0;
      PM_Weapon_SetAnim(ps, hand, 34);
      return true;
    case WS_SPRINT_LOOP:
    case WS_SCRIPT_HOLD_LOOP:
      return true;
    case WS_SCRIPT_HOLD_IN:
      h.weaponState = WS_SCRIPT_HOLD_LOOP;
      h.weaponTime = h.weaponDelay = 0;
      PM_Weapon_SetAnim(ps, hand, 37);
      return true;
    case WS_NIGHTVISION_WEAR:
    case WS_NIGHTVISION_REMOVE:
      // A delay expiry may come before the timer has ended, so the state is left only at 0. Either
      // way the answer is true and no shot follows.
      if (h.weaponTime == 0) {
        h.weaponState = WS_READY;
        PM_Weapon_SetAnim(ps, hand, 0);
      }
      return true;
    case WS_SLIDE_LOOP:
      if (hooks.finish[s]) return hooks.finish[s](pm, pml, delayExpired, hand);
      // Without the slide module there is no slide-out to enter: ready.
      if (!(ps->pmFlags & PMF_SLIDE)) PM_Weapon_SetReady(pm, hand);
      return true;
    case WS_SLAM_LOOP:
      if (hooks.finish[s]) return hooks.finish[s](pm, pml, delayExpired, hand);
      if (!(ps->highJumpFlags & 16)) PM_Weapon_SetReady(pm, hand);
      return true;
    case WS_SLAM_OUT:
      // The shield-class offhand goes back to being held. PM_Weapon_SetReady would clear
      // WF_OFFHAND_IN_USE and with it the offhand.
      if ((ps->weaponFlags & WF_OFFHAND_IN_USE) && BG_IsShieldClassNotRiotShieldType(ps->offhandWeapon, altMode(ps))) {
        h.weaponState = WS_OFFHAND_HOLD;
        h.weaponTime = h.weaponDelay = 0;
      } else {
        PM_Weapon_SetReady(pm, hand);
      }
      return true;
    case WS_DODGE:
      if (!(ps->dodgeFlags & 1)) PM_Weapon_SetReady(pm, hand);
      return true;
    case WS_TOGGLE_ON:
    case WS_TOGGLE_OFF:
      // Unlike the night-vision states, a toggle with time left answers false and lets the fire
      // decision run.
      if (h.weaponTime != 0) return false;
      h.weaponState = WS_READY;
      PM_Weapon_SetAnim(ps, hand, 0);
      return true;
    case WS_VENTING:
      ps->weaponFlags |= WF_VENTING_HEAT;
      return true;
    case WS_VENT_END:
      PM_Weapon_FinishVentEnd(pm, hand);
      return true;
    case WS_OVERHEAT_RECOVER:
      PM_Weapon_FinishOverheatRecover(pm, hand);
      return true;
    case WS_SCRIPTED_ANIM:
      // The client's own pass leaves the state standing. Elsewhere the index must be cleared along
      // with the state, because PM_Weapon enters this state again whenever the index is not 0.
      if (pm->handler != PMOVE_HANDLER_CLIENT) {
        PM_Weapon_SetReady(pm, hand);
        ps->scriptedAnimIndex = 0;
      }
      return true;
    case WS_DROPPING:
    case WS_DROPPING_QUICK:
    case WS_DROPPING_ALT:
    case WS_OFFHAND_INIT:
    case WS_OFFHAND_PREPARE:
    case WS_OFFHAND_HOLD:
    case WS_OFFHAND_RELEASE:
    case WS_OFFHAND_FIRE:
    case WS_OFFHAND_SWITCH:
    case WS_OFFHAND_DETONATE_EMPTY:
    case WS_OFFHAND_PUTAWAY:
    case WS_OFFHAND_SHIELD_DROP:
      // Driven by hand 0; hand 1 follows where the entry set both.
      if (hand != 0) return true;
      // While grenadeTimeLeft is 0 or more the hand simply keeps holding, and the finish hook is
      // not asked.
      if (s == WS_OFFHAND_HOLD && ps->grenadeTimeLeft >= 0) return true;
      return hookFinish(pm, pml, delayExpired, hand, s);
    case WS_RELOADING:
    case WS_RELOADING_FIRE_PRESSED:
    case WS_RELOAD_START:
    case WS_RELOAD_START_FIRE_PRESSED:
    case WS_MELEE_LUNGE:
    case WS_MELEE:
    case WS_SPRINT_DROP:
    case WS_MANTLE_UP:
    case WS_MANTLE_OVER:
    case WS_SLIDE_IN:
    case WS_SLIDE_OUT:
    case WS_SLAM_IN:
    case WS_SHIELD_PREPARE:
    case WS_SHIELD_PLACING:
    case WS_SHIELD_DEPLOYING:
      return hookFinish(pm, pml, delayExpired, hand, s);
    // WS_READY also ends up here: false is what lets an idle hand reach the fire decision.
    default:
      return false;  // no state, or a value outside the table
  }
}

bool BG_WeaponAnimInterruptible(const PlayerState* ps, int32_t hand, uint8_t) {
  const WeaponHandState& h = ps->weaponHands[hand];
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  float f = 0.0f;
  const int32_t index = BG_MapWeaponAnim(ps, h.weaponAnim & WEAPON_ANIM_MASK, weapon, alt, hand, 0);
  if (const XAnim* anim = BG_GetPlayerAnim(ps, hand, alt, index)) {
    // A negative time is taken as 0, and 0 means that the notetrack rule below does not apply.
    f = BG_XAnimNotetrackTime(anim, "interruptible");
    if (f < 0.0f) f = 0.0f;
  }
  // These three exceptions stand before the test of f, so they hold even for an animation without
  // the notetrack.
  if (isSwimWeapon(ps) && (h.weaponState == WS_RAISING || h.weaponState == WS_RAISING_ALT)) return true;
  if ((ps->pmFlags & PMF_MANTLE) && !isFiring(h.weaponState)) return true;
  if (PM_IsInMechSuit(ps) && h.weaponState == WS_OFFHAND_PREPARE && (h.weaponAnim & WEAPON_ANIM_MASK) != 18)
    return true;
  if (f == 0.0f) return false;
  const int32_t length = stateLength(ps, hand);
  if (length < 1) return false;
  // weaponTime counts down, so the notetrack is passed once the time left fits into the rest of
  // the animation. With f = 0.75 and a length of 1000 ms, 250 ms left is interruptible and 251 is
  // not.
  return (1.0f - f) * static_cast<float>(length) >= static_cast<float>(h.weaponTime);
}

void PM_Weapon_SetReady(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  // The offhand and prone flags belong to the player, not to a hand, so readying either hand
  // clears them for both.
  ps->weaponFlags &= ~(WF_OFFHAND_IN_USE | WF_OFFHAND_MELEE);
  ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
  WeaponHandState& h = ps->weaponHands[hand];
  h.weaponTime = h.weaponDelay = 0;
  h.weaponState = WS_READY;
  PM_Weapon_SetAnim(ps, hand, 0);
  // No PmoveLocals is at hand here, so the hook of this step must cope with a null pml.
  step(WSTEP_VIEWMODEL_CHECK, pm, nullptr, 0);
  // The swim idle is written last so that it replaces the plain idle. It flips the toggle bit a
  // second time.
  if (swimIdle(ps)) PM_Weapon_SetAnim(ps, hand, 71);
}

void PM_ResetWeaponState(PlayerState* ps, uint8_t handler) {
  // Readies both hands whether or not the player dual wields, so no old state is left on hand 1.
  for (int32_t hand = WEAPON_HAND_COUNT - 1; hand >= 0; --hand) {
    ps->weaponFlags &= ~(WF_OFFHAND_IN_USE | WF_OFFHAND_MELEE);
    ps->pmFlags &= ~PMF_PRONE_MOVE_BLOCKED;
    WeaponHandState& h = ps->weaponHands[hand];
    h.weaponTime = h.weaponDelay = 0;
    h.weaponState = WS_READY;
    PM_Weapon_SetAnim(ps, hand, 0);
  }
  if (hooks.steps[WSTEP_VIEWMODEL_CHECK]) {
    // The caller has only a player state, so the step gets a temporary record with just ps and
    // handler filled in. Its hook must not keep the pointer, which dies with this block.
    Pmove pm{};
    pm.ps = ps;
    pm.handler = handler;
    hooks.steps[WSTEP_VIEWMODEL_CHECK](&pm, nullptr, 0);
  }
}

bool PM_Weapon_AllowCrawl(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t s0 = ps->weaponHands[0].weaponState, s1 = ps->weaponHands[1].weaponState;
  // Both hands must be ready for a yes without changes, and one busy hand is enough for a no. In
  // what remains, such as a sprint loop on hand 0, that hand is forced to ready and the crawl is
  // allowed.
  if (isSwapReady(s0) && isSwapReady(s1)) return true;
  if (isBusy(s0) || isBusy(s1)) return false;
  PM_Weapon_SetReady(pm, 0);
  return true;
}

// ---------------------------------------------------------------------------
// The per-hand step and the pass
// ---------------------------------------------------------------------------

void PM_Weapon_CheckFire(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (PM_Weapon_CheckRechamber(pm, delayExpired, hand)) return;
  // An expired delay passes even with weaponTime left, because the action point lies inside the
  // state.
  if (!delayExpired && !(h.weaponTime == 0 && h.weaponDelay == 0) &&
      !BG_WeaponAnimInterruptible(ps, hand, pm->handler))
    return;
  // Must be read before PM_Weapon_FinishState, which may change the state and the venting flag;
  // the fire-end event below depends on what the hand was doing.
  const bool wasFiring = isFiring(h.weaponState) && !overheated(ps) && !(ps->weaponFlags & WF_VENTING_HEAT);
  if (PM_Weapon_FinishState(pm, pml, delayExpired, hand)) return;
  if (BG_GetWeaponIndex(ps->weapon) == 0) {
    h.weaponState = WS_READY;
    return;
  }
  if (PM_Weapon_CheckChargeRelease(pm, pml)) return;
  if (ps->weaponFlags & WF_FIRING_DISABLED) {
    // A grenade being held and a charge being built up are both dropped, so neither is still
    // pending when firing is enabled again.
    ps->grenadeTimeLeft = 0;
    if (ps->chargeTime > 0) PM_ClearWeaponCharge(ps);
    PM_Weapon_SetAnim(ps, hand, 0);
    return;
  }
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  // While the button is still down at the action point, hand 0's delay is set to 1 ms. It expires
  // again in the next command and the same test repeats, so the throw waits for the release.
  if (delayExpired && BG_GetWeaponType(weapon, alt) == WEAPTYPE_GRENADE &&
      BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_HOLD_AFTER_THROW) == 0 &&
      (pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, hand, (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0))) {
    ps->weaponHands[0].weaponDelay = 1;
    return;
  }
  if ((ps->pmFlags & (PMF_FROZEN | PMF_NO_FIRE)) || (hooks.mantleForbidsFire && hooks.mantleForbidsFire(ps)) ||
      BG_GetWeaponType(weapon, alt) == WEAPTYPE_RIOTSHIELD)
    return;
  // The decision has to stay on the left of the &&: it must run for every hand that gets here, not
  // only for one that was firing. The event marks the end of fire when no further shot came.
  if (!PM_Weapon_FireDecision(pm, pml, delayExpired, hand) && wasFiring)
    BG_AddPlayerStateEvent(EV_FIRE_WEAPON_END, 0, ps);
}

void PM_Weapon(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (ps->pmType >= PM_DEAD) {
    ps->weaponFlags &= ~(WF_OFFHAND_IN_USE | WF_ALT_MODE);
    ps->weapon = 0;
    mountedTail(pm, pml);
    return;
  }
  // The scripted action is asked first, so its step runs even for a player who is mounted or
  // waiting for a button release.
  if (step(WSTEP_SCRIPTED_ACTION, pm, pml, 0) || (ps->pmFlags & PMF_WAIT_BUTTON_RELEASE) ||
      (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON)) {
    mountedTail(pm, pml);
    return;
  }
  step(WSTEP_VIEWMODEL_CHECK, pm, pml, 0);
  step(WSTEP_ADS_FRACTION, pm, pml, 0);
  step(WSTEP_BREATH, pm, pml, 0);
  step(WSTEP_SWAY_TIME, pm, pml, 0);
  step(WSTEP_ADS_MODE_TOGGLE, pm, pml, 0);
  if (!PM_Weapon_UpdateCharge(pm, pml->msec)) PM_ClearWeaponCharge(ps);
  // A true answer ends the pass before the timers, the fire check and the heat update.
  if (step(WSTEP_GRENADE_FUSE, pm, pml, 0)) return;
  PM_Weapon_UpdateTriggerLatches(pm);

  const int32_t hands = PM_Weapon_HandCount(ps);
  bool delayExpired[WEAPON_HAND_COUNT] = {};
  // All timers advance before any state step runs. The expiry flags are kept, since the melee
  // step, the offhand release and the fire check need them later and the timers report an expiry
  // only once.
  for (int32_t hand = 0; hand < hands; ++hand) delayExpired[hand] = PM_Weapon_UpdateTimers(pm, pml, hand);

  bool burst = false;
  // A burst in either hand holds back every state-changing step below, for both hands. Timers,
  // fire check and heat go on.
  for (int32_t hand = 0; hand < hands; ++hand) burst = burst || PM_Weapon_BurstInProgress(ps, hand);
  WeaponHandState& h0 = ps->weaponHands[0];
  if (!burst && h0.weaponState != WS_SCRIPTED_ANIM) {
    step(WSTEP_MODE_TOGGLE, pm, pml, 0);
    if (ps->weaponFlags & WF_HIT_REACT_REQUESTED) {
      // The request is cleared even when the state blocks it, so a hit reaction is dropped and not
      // played late.
      ps->weaponFlags &= ~WF_HIT_REACT_REQUESTED;
      if (!isHitReactBlocker(h0.weaponState)) step(WSTEP_HIT_REACT, pm, pml, 0);
    }
    const bool selects = BG_GetWeaponIndex(pm->cmd.weapon) != 0;
    if (selects) {
      bool blocked = isSprintSlamSlideBlocker(h0.weaponState);
      // Looks at both hands even when only one is in use, so a shot or melee on either one holds
      // off the slide.
      for (int32_t hand = 0; hand < WEAPON_HAND_COUNT; ++hand) {
        const uint32_t s = ps->weaponHands[hand].weaponState;
        blocked = blocked || inRange(s, 6, 8) || isMelee(s);
      }
      if (!blocked && (ps->pmFlags & PMF_SLIDE) && !(ps->slideFlags & 32)) step(WSTEP_SLIDE_START, pm, pml, 0);
    }
    if (!inRange(h0.weaponState, 43, 45) && (ps->highJumpFlags & 16)) step(WSTEP_SLAM_START, pm, pml, 0);
    if (h0.weaponState != WS_DODGE && !inRange(h0.weaponState, 36, 37) && (ps->dodgeFlags & 1))
      step(WSTEP_DODGE_START, pm, pml, 0);
    if (selects && !isScriptHoldBlocker(h0.weaponState)) {
      // The hold includes its end time: with an end of 5000 it still stands at server time 5000
      // and is left at 5001. Leaving is done per hand, while the start is a single step on hand 0.
      if (ps->scriptHoldEndTime < pm->cmd.serverTime) {
        for (int32_t hand = 0; hand < WEAPON_HAND_COUNT; ++hand)
          if (inRange(ps->weaponHands[hand].weaponState, 31, 32)) step(WSTEP_SCRIPT_HOLD_LEAVE, pm, pml, hand);
      } else if (!inRange(h0.weaponState, 31, 32)) {
        step(WSTEP_SCRIPT_HOLD_START, pm, pml, 0);
      }
    }
    step(WSTEP_NIGHT_VISION, pm, pml, 0);
    step(WSTEP_SPRINT, pm, pml, 0);
    step(WSTEP_OFFHAND, pm, pml, 0);
    step(WSTEP_SWIM, pm, pml, 0);
    step(WSTEP_SWITCH, pm, pml, 0);
    step(WSTEP_RELOAD, pm, pml, 0);
    step(WSTEP_MELEE, pm, pml, (delayExpired[0] || delayExpired[1]) ? 1 : 0);
    step(WSTEP_OFFHAND_CHECKS, pm, pml, 0);
    PM_Weapon_CheckVent(pm);
    PM_Weapon_CheckOverheatRecovery(pm);
    // Comes after the other steps and overwrites whatever state they left on hand 0. The timer
    // runs 50 ms past the animation's length, or 50 ms in all without the hook.
    if (h0.weaponState != WS_SCRIPTED_ANIM && ps->scriptedAnimIndex != 0) {
      h0.weaponState = WS_SCRIPTED_ANIM;
      h0.weaponTime = (hooks.scriptedAnimLength ? hooks.scriptedAnimLength(ps) : 0) + 50;
      h0.weaponDelay = 0;
      PM_Weapon_SetAnim(ps, 0, 78);
    }
  }
  // Spread goes straight to 255 for a prone player who moves without being fully aimed, and during
  // a melee of hand 0.
  if (((ps->pmFlags & PMF_PRONE) && (pm->cmd.forwardMove || pm->cmd.rightMove) && ps->adsFraction != 1.0f) ||
      isMelee(h0.weaponState))
    ps->aimSpreadScale = 255.0f;
  for (int32_t hand = 0; hand < hands; ++hand) {
    // The hand is in bit 0 and the expiry in bit 1, so hand 1 with an expired delay passes 3. The
    // release runs just before the same hand's fire check, which then sees the state it left.
    step(WSTEP_OFFHAND_RELEASE, pm, pml, hand | (delayExpired[hand] ? 2 : 0));
    PM_Weapon_CheckFire(pm, pml, delayExpired[hand], hand);
  }
  // Runs after the fire checks, so it works on the state this command's shots left behind.
  PM_Weapon_UpdateHeat(ps, pml->msec);
}
