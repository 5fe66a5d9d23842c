// Movement-driven weapon states: entries, timers, animations and exits.
//
// An entry writes, for each hand the pass runs, the state, weaponTime,
// weaponDelay and the animation (unless the rule says the delay is left or
// the animation is written only when it differs).
#include "bgame/bg_weapon_move_states.h"

#include <cmath>

#include "anim/xanim_data.h"
#include "anim/xanim_notify.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_slide.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_melee.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapon_switch.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_xanim_reader.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// The sprint-out animation that follows an unfinished sprint-in.
constexpr int32_t ANIM_INDEX_SPRINT_OUT_EARLY = 51;
// The swimming weapon's alternate-mode attachment.
constexpr const char* SWIM_ATTACHMENT = "swim";
// damageYaw is in 1/256 turns.
constexpr float DAMAGE_YAW_TO_DEGREES = 1.40625f;
constexpr float RADIANS_TO_DEGREES = 57.295776f;
// A swimming forward move needs more than this forward input when the
// sprint button is up.
constexpr int32_t SWIM_STRONG_FORWARD = 105;
// The leave fraction starts just above the aim fraction.
constexpr float SWIM_FRACTION_START = 0.0001f;

// While a member is null, PM_Weapon_CheckSwimWeapon calls the weapon switch's own function
// instead.
BgWeaponSwitchSeam switchSeam{};
// The state lengths another module installed before this one.
int32_t (*otherStateLength)(const PlayerState*, int32_t, uint32_t) = nullptr;

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool alt(const PlayerState* ps) { return BG_IsAltWeaponActive(ps); }
uint32_t current(const PlayerState* ps) { return BG_GetPlayerCurrentWeapon(ps); }
bool dual(const PlayerState* ps) { return BG_WeaponDualWieldVariant(ps); }
// The mask drops the restart toggle bit, so the result can be compared directly with WANIM values.
uint32_t animOf(const PlayerState* ps, int32_t hand) { return ps->weaponHands[hand].weaponAnim & WEAPON_ANIM_MASK; }
bool newlyPressed(const Pmove* pm, uint32_t button) {
  return (pm->cmd.buttons & button) && !(pm->oldcmd.buttons & button);
}
float dvarFloat(const dvar* var, float fallback) { return var ? var->current.value : fallback; }
int32_t dvarInt(const dvar* var, int32_t fallback) { return var ? var->current.integer : fallback; }

// x wrapped to 0..360 the way the view code does: the fraction of turns,
// with a full turn that rounding left taken off once more.
float wrap360(float x) {
  // Floor rounds towards minus infinity, so negative angles wrap too: -90 gives -0.25 turns, minus
  // -1 is 0.75, which is 270 degrees.
  const float turns = x / 360.0f;
  float r = (turns - std::floor(turns)) * 360.0f;
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

// Overwrites the old state and leaves the animation alone. Callers that choose an animation from
// the state being left must read it before this call.
void enter(PlayerState* ps, int32_t hand, uint32_t state, int32_t time) {
  WeaponHandState& h = ps->weaponHands[hand];
  h.weaponState = state;
  h.weaponTime = time;
  h.weaponDelay = 0;
}

bool swimWeapon(const PlayerState* ps) { return BG_IsSwimWeapon(current(ps)); }

// Answers for three states and passes the others to the function that was in the record before
// this one, or gives 0 when there was none.
int32_t stateLength(const PlayerState* ps, int32_t hand, uint32_t state) {
  switch (state) {
    case WS_MELEE_RECOVER: return BG_GetMeleeQuickRaiseTime(ps);
    case WS_SPRINT_DROP: return BG_GetSprintOutTime(ps, current(ps));
    case WS_SLIDE_OUT: return BG_GetAnimTime73(current(ps), alt(ps), dual(ps));
    default: return otherStateLength ? otherStateLength(ps, hand, state) : 0;
  }
}

// ----- the machine's entries -----

bool stepSightToggle(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_CheckSightToggle(pm);
  return false;
}
bool stepHitReact(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_StartHitReact(pm);
  return false;
}
bool stepSlide(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_StartSlide(pm->ps);
  return false;
}
bool stepSlam(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_StartSlam(pm->ps);
  return false;
}
bool stepDodge(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_StartDodge(pm->ps);
  return false;
}
bool stepHoldStart(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_StartScriptHold(pm->ps);
  return false;
}
// The pass asks once per hand that is in the hold.
bool stepHoldLeave(Pmove* pm, PmoveLocals*, int32_t hand) {
  PlayerState* ps = pm->ps;
  enter(ps, hand, WS_SCRIPT_HOLD_OUT, BG_GetAnimTime59(current(ps), alt(ps), dual(ps)));
  PM_Weapon_SetAnim(ps, hand, WANIM_HOLD_OUT);
  return false;
}
bool stepNightVision(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_CheckNightVision(pm);
  return false;
}
bool stepSprint(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_CheckSprint(pm);
  return false;
}
bool stepSwim(Pmove* pm, PmoveLocals* pml, int32_t) {
  PM_Weapon_CheckSwimWeapon(pm, pml);
  return false;
}

bool finishSprintDrop(Pmove* pm, PmoveLocals*, bool, int32_t hand) { return PM_Weapon_FinishSprintDrop(pm, hand); }
bool finishMantle(Pmove* pm, PmoveLocals*, bool, int32_t hand) { return PM_Weapon_FinishMantle(pm, hand); }
bool finishSlideIn(Pmove* pm, PmoveLocals*, bool, int32_t) {
  PM_Weapon_SlideLoop(pm->ps);
  return true;
}
bool finishSlideLoop(Pmove* pm, PmoveLocals*, bool, int32_t) {
  // The slide ends either by its own stop test or because the slide flag has already gone.
  // PM_Weapon_SlideOut then moves every hand out of the loop together, although this finish is
  // asked for one hand.
  if (Slide_ShouldStop(pm) || !(pm->ps->pmFlags & PMF_SLIDE)) PM_Weapon_SlideOut(pm);
  return true;
}
bool finishSlideOut(Pmove* pm, PmoveLocals* pml, bool, int32_t hand) { return PM_Weapon_FinishSlideOut(pm, pml, hand); }
bool finishSlamIn(Pmove* pm, PmoveLocals*, bool, int32_t) {
  PM_Weapon_SlamLoop(pm->ps);
  return true;
}
bool finishSlamLoop(Pmove* pm, PmoveLocals*, bool, int32_t) {
  if (!(pm->ps->highJumpFlags & HIGH_JUMP_SLAM)) PM_Weapon_SlamOut(pm->ps);
  return true;
}

bool isSwimWeaponQuery(const PlayerState*, uint32_t weapon) { return BG_IsSwimWeapon(weapon); }
bool mantleForbidsFire(const PlayerState* ps) {
  // The query receives only a player state, while the mantle code takes a Pmove, so a temporary
  // one is built around it. Every other field, the command included, is zero here. The const_cast
  // is needed because the ps member is not const.
  Pmove pm{};
  pm.ps = const_cast<PlayerState*>(ps);
  return !Mantle_WeaponCanFire(&pm, false);
}
bool mantleStartBlendPending(const PlayerState* ps) {
  Pmove pm{};
  pm.ps = const_cast<PlayerState*>(ps);
  // Hand 0 answers for the player. Outside the mantle animations the blend counts as started, so
  // this gives false when no mantle animation is playing.
  return !BG_MantleWeaponBlendStarted(&pm, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Animation setters
// ---------------------------------------------------------------------------

void PM_Weapon_SetBothHandsAnim(PlayerState* ps, uint32_t anim) {
  // Hand 1 is cleared by a direct write when there is no second weapon, which also clears its
  // restart toggle bit.
  PM_Weapon_SetAnim(ps, 0, anim);
  if (BG_PlayerDualWield(ps)) PM_Weapon_SetAnim(ps, 1, anim);
  else if (ps->pmType < PM_DEAD) ps->weaponHands[1].weaponAnim = 0;
}

// ---------------------------------------------------------------------------
// Sprint
// ---------------------------------------------------------------------------

void PM_Weapon_CheckSprint(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (BG_GetWeaponIndex(pm->cmd.weapon) == 0) return;
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  const uint32_t s1 = ps->weaponHands[1].weaponState;
  const bool dodging = (ps->dodgeFlags & DODGE_RUNNING) != 0;
  // An interruptible animation skips the whole state filter, so a sprint can cut into it.
  // Otherwise states 6-8 and 14-16 block on either hand, while the longer list of ranges is tested
  // on hand 0 only.
  if (!BG_WeaponAnimInterruptible(ps, 0, pm->handler)) {
    const auto firingOrMelee = [](uint32_t s) { return inRange(s, 6, 8) || inRange(s, 14, 16); };
    if (firingOrMelee(s0)) return;
    if (firingOrMelee(s1)) return;
    if (inRange(s0, 1, 5) || inRange(s0, 17, 26) || inRange(s0, 34, 35) || inRange(s0, 39, 45) ||
        inRange(s0, 54, 57) || dodging)
      return;
  }
  // Tested outside the filter above, so a mantle keeps the weapon even when its animation is
  // interruptible.
  if (ps->pmFlags & PMF_MANTLE) return;
  const bool sprinting = (ps->pmFlags & PMF_SPRINT) != 0;
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    const uint32_t s = ps->weaponHands[hand].weaponState;
    // A dodge holds the sprint pose just as a sprint does. A hand already in WS_SPRINT_DROP
    // matches neither branch: a sprint pressed again during the drop must wait until the drop has
    // finished before the raise can start.
    if (!inRange(s, WS_SPRINT_RAISE, WS_SPRINT_DROP) && (sprinting || dodging))
      PM_Weapon_StartSprintRaise(ps, hand);
    else if ((s == WS_SPRINT_RAISE || s == WS_SPRINT_LOOP) && !sprinting && !dodging)
      PM_Weapon_StartSprintDrop(pm, hand);
  }
}

void PM_Weapon_StartSprintRaise(PlayerState* ps, int32_t hand) {
  // Must be read before enter replaces the state, or the raise out of a slide would never get its
  // own animation.
  const bool fromSlide = inRange(ps->weaponHands[hand].weaponState, WS_SLIDE_IN, WS_SLIDE_OUT);
  enter(ps, hand, WS_SPRINT_RAISE, BG_GetAnimTime49(current(ps), alt(ps), dual(ps)));
  PM_Weapon_SetAnim(ps, hand, fromSlide ? WANIM_SPRINT_IN_FROM_SLIDE : WANIM_SPRINT_IN);
}

void PM_Weapon_StartSprintRaiseAll(PlayerState* ps) {
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) PM_Weapon_StartSprintRaise(ps, hand);
}

// The weapon is a parameter, but the alternate mode and dual-wield variant come from the player
// state. With perk 17 the time is scaled and truncated: 400 ms with a multiplier of 0.5 becomes
// 200 ms. Without the dvar the time is unchanged.
int32_t BG_GetSprintOutTime(const PlayerState* ps, uint32_t weapon) {
  int32_t t = BG_GetAnimTime53(weapon, alt(ps), dual(ps));
  if (BG_HasPerk(ps, 17))
    t = static_cast<int32_t>(static_cast<float>(t) * dvarFloat(perk_dvars.perk_sprintRecoveryMultiplierActual, 1.0f));
  return t;
}

void PM_Weapon_StartSprintDrop(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const int32_t t = BG_GetSprintOutTime(ps, current(ps));
  uint32_t anim = WANIM_SPRINT_OUT;
  // The early animation needs both a raise that is still running and a weapon that has the
  // animation. It changes only the look; the drop time is the same. The state has to be read
  // before enter overwrites it.
  if (ps->weaponHands[hand].weaponState == WS_SPRINT_RAISE && BG_PlayerHasAnim(ps, ANIM_INDEX_SPRINT_OUT_EARLY, hand, 0))
    anim = WANIM_SPRINT_OUT_EARLY;
  enter(ps, hand, WS_SPRINT_DROP, t);
  PM_Weapon_SetAnim(ps, hand, anim);
  // A player who is firing while off the ground gets the weapon back sooner: a 400 ms drop at the
  // fallback scaler 0.75 takes 300 ms. The jump flag counts only once pmTime is 0.
  // player_sprintJumpAnimRate acts here purely as a switch, and zero or less turns the shortening
  // off.
  const bool jumped = ((ps->pmFlags & PMF_JUMPING) && ps->pmTime == 0) || ps->groundEntityNum == ENTITYNUM_NONE;
  if (dvarFloat(bg_dvars.player_sprintJumpAnimRate, 0.15f) > 0.0f && (ps->eFlags & EF_FIRING) && jumped)
    ps->weaponHands[hand].weaponTime = static_cast<int32_t>(
        static_cast<float>(t) * dvarFloat(bg_dvars.player_sprintJumpDropWeaponScaler, 0.75f));
}

bool PM_Weapon_FinishSprintDrop(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const bool swim = swimWeapon(ps);
  // Only a swimming weapon waits for its timer here; other weapons become ready as soon as this
  // finish is called.
  if (swim && ps->weaponHands[hand].weaponTime > 0) return false;
  PM_Weapon_SetReady(pm, hand);
  // Set after PM_Weapon_SetReady so that the lowered pose is the last animation written while the
  // player is still swimming forward.
  if (swim && ps->swimForwardState >= SWIM_FORWARD_ON) PM_Weapon_SetAnim(ps, hand, WANIM_SWIM_LOWERED);
  return true;
}

// ---------------------------------------------------------------------------
// Slide, slam, dodge
// ---------------------------------------------------------------------------

void PM_Weapon_StartSlide(PlayerState* ps) {
  const int32_t t = BG_GetAnimTime71(current(ps), alt(ps), dual(ps));
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    enter(ps, hand, WS_SLIDE_IN, t);
    PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_SLIDE_IN);
  }
  ps->slideFlags |= SLIDE_FLAG_WEAPON_ANIM;
}

// Writes the fields itself instead of calling enter, so weaponDelay keeps its value. The zero time
// means the loop has no length of its own; finishSlideLoop decides when it ends.
void PM_Weapon_SlideLoop(PlayerState* ps) {
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    ps->weaponHands[hand].weaponState = WS_SLIDE_LOOP;
    ps->weaponHands[hand].weaponTime = 0;
    PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_SLIDE_LOOP);
  }
}

void PM_Weapon_SlideOut(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // Asked before the hands leave the loop: the answer reads hand 0's state.
  const uint32_t anim = Slide_KeepsSprintPose(pm) ? WANIM_SLIDE_OUT_SPRINT : WANIM_SLIDE_OUT;
  // Both ways out of the slide share this length; only the animation differs, and
  // PM_Weapon_FinishSlideOut later reads that animation to decide whether to sprint on.
  const int32_t t = BG_GetAnimTime73(current(ps), alt(ps), dual(ps));
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    enter(ps, hand, WS_SLIDE_OUT, t);
    PM_Weapon_SetAnimIfDifferent(ps, hand, anim);
  }
}

// Ends the slide-out for a hand. With the plain animation the hand becomes ready. With the sprint
// animation it first tries to go on into a sprint, and becomes ready only if no sprint results.
bool PM_Weapon_FinishSlideOut(Pmove* pm, PmoveLocals* pml, int32_t hand) {
  PlayerState* ps = pm->ps;
  if (animOf(ps, hand) == WANIM_SLIDE_OUT_SPRINT) {
    // A slide is running again or still, so the hand is left in WS_SLIDE_OUT and neither the
    // sprint nor the ready state is started.
    if (ps->pmFlags & PMF_SLIDE) return true;
    if (!(ps->pmFlags & PMF_SPRINT)) {
      // Sprint on out of the slide: the sprint button counts as held, and
      // the jump button is kept out of this one update.
      pm->cmd.buttons |= BUTTON_SPRINT;
      // Only a jump bit that was really set is put back after the update, so the rest of the
      // command still sees the player's jump. The sprint bit stays set.
      const uint32_t jump = pm->cmd.buttons & BUTTON_JUMP;
      pm->cmd.buttons &= ~BUTTON_JUMP;
      // Stands in when the caller passes no locals, giving the sprint update a zeroed record with
      // no elapsed time. It lives until the end of this block, which is also the last place pml is
      // used.
      PmoveLocals own{};
      if (!pml) {
        own.msec = 0;
        pml = &own;
      }
      PM_UpdateSprint(pm, pml);
      pm->cmd.buttons |= jump;
    }
    if (ps->pmFlags & PMF_SPRINT) {
      // Raises every hand, not just the one being finished. Hands still in a slide state get the
      // from-slide animation, because PM_Weapon_StartSprintRaise looks at the state they are
      // leaving.
      PM_Weapon_StartSprintRaiseAll(ps);
      return true;
    }
  }
  PM_Weapon_SetReady(pm, hand);
  return true;
}

void PM_Weapon_StartSlam(PlayerState* ps) {
  const int32_t t = BG_GetAnimTime79(current(ps), alt(ps), dual(ps));
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    enter(ps, hand, WS_SLAM_IN, t);
    // A weapon with no slam-in time still passes through the state, with time 0, but keeps the
    // animation it had.
    if (t > 0) PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_SLAM_IN);
  }
}

void PM_Weapon_SlamLoop(PlayerState* ps) {
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    // The loop has no timer; finishSlamLoop leaves it once HIGH_JUMP_SLAM is cleared.
    enter(ps, hand, WS_SLAM_LOOP, 0);
    PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_SLAM_LOOP);
  }
}

void PM_Weapon_SlamOut(PlayerState* ps) {
  const int32_t t = BG_GetAnimTime81(current(ps), alt(ps), dual(ps));
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    enter(ps, hand, WS_SLAM_OUT, t);
    if (t > 0) PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_SLAM_OUT);
  }
}

void PM_Weapon_StartDodge(PlayerState* ps) {
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    // As in the slide loop, weaponDelay is deliberately not among the fields written, so it is
    // carried through the dodge.
    ps->weaponHands[hand].weaponState = WS_DODGE;
    ps->weaponHands[hand].weaponTime = 0;
    PM_Weapon_SetAnimIfDifferent(ps, hand, WANIM_DODGE);
  }
}

// ---------------------------------------------------------------------------
// Hit reaction
// ---------------------------------------------------------------------------

uint32_t BG_HitReactAnimForDirection(float d) {
  // Expects an angle already wrapped to 0..360. Each quarter includes its lower edge and excludes
  // its upper one: 45 is left, 135 is back, 315 is front again. The front quarter straddles zero,
  // hence the two returns.
  if (d < 45.0f) return WANIM_HIT_FRONT;
  if (d < 135.0f) return WANIM_HIT_LEFT;
  if (d < 225.0f) return WANIM_HIT_BACK;
  if (d < 315.0f) return WANIM_HIT_RIGHT;
  return WANIM_HIT_FRONT;
}

void PM_Weapon_StartHitReact(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const float yaw = wrap360(ps->viewAngles[1]);
  // The difference can leave the 0..360 range, so it is wrapped again. For example, damageYaw 64
  // is 90 degrees; with a view yaw of 350 the difference is -260, which wraps to 100 and picks
  // WANIM_HIT_LEFT.
  const float d = wrap360(static_cast<float>(ps->damageYaw) * DAMAGE_YAW_TO_DEGREES - yaw);
  const uint32_t anim = BG_HitReactAnimForDirection(d);
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand)
    PM_Weapon_StartHitReactHand(ps, anim, hand, pm->handler, alt(ps), dual(ps));
}

void PM_Weapon_StartHitReactHand(PlayerState* ps, uint32_t anim, int32_t hand, uint8_t, bool useAlt,
                                 bool dualWield) {
  const uint32_t weapon = current(ps);
  const int32_t index = BG_MapWeaponAnim(ps, anim, weapon, useAlt, hand, 0);
  if (!BG_PlayerHasAnim(ps, index, hand, 0)) {
    // Without a flinch animation the request is dropped and the hand keeps its state, timer and
    // animation. The test is made per hand, so one hand can flinch while the other carries on.
    ps->weaponFlags &= ~WF_HIT_REACT_REQUESTED;
    return;
  }
  // Every direction lasts as long as the front flinch's duration field.
  enter(ps, hand, WS_HIT_REACT, BG_GetAnimTime69(weapon, useAlt, dualWield));
  PM_Weapon_SetAnim(ps, hand, anim);
}

// ---------------------------------------------------------------------------
// Mantle
// ---------------------------------------------------------------------------

void PM_Weapon_StartMantle(PlayerState* ps, int32_t time, uint32_t animation) {
  const uint32_t state = (ps->mantle.flags & MANTLE_FLAG_VAULT) ? WS_MANTLE_OVER : WS_MANTLE_UP;
  const int32_t hands = PM_Weapon_HandCount(ps);
  // All hands wait for the full mantle time in the same state; PM_Weapon_FinishMantle may change
  // their animation earlier, at the blend point.
  for (int32_t hand = 0; hand < hands; ++hand) enter(ps, hand, state, time);
  PM_Weapon_SetBothHandsAnim(ps, animation);
}

// Tells whether a hand's mantle has reached the point where the weapon may come back. An animation
// outside the mantle range counts as past it. A missing animation or notetrack gives false, so the
// mantle pose then stays until weaponTime runs out.
bool BG_MantleWeaponBlendStarted(const Pmove* pm, int32_t hand) {
  const PlayerState* ps = pm->ps;
  const uint32_t anim = animOf(ps, hand);
  if (!inRange(anim, WANIM_MANTLE_FIRST, WANIM_MANTLE_LAST)) return true;
  const int32_t index = BG_MapWeaponAnim(ps, anim, current(ps), alt(ps), hand, 0);
  const XAnim* xanim = BG_GetPlayerAnim(ps, hand, alt(ps), index);
  if (!xanim) return false;
  float f = BG_XAnimNotetrackTime(xanim, "start_blend");
  // A negative time means the note was not found, so the second spelling is tried before giving
  // up.
  if (f < 0.0f) f = XAnimPartsGetNotetrackTimeByText(xanim, "start blend");
  if (f < 0.0f) return false;
  // The note's time is a fraction of the animation, scaled to the mantle's real length: 0.75 of a
  // 1000 ms mantle puts the blend at 750 ms.
  const int32_t blendAt = static_cast<int32_t>(static_cast<float>(Mantle_GetTotalTime(ps)) * f);
  return Mantle_GetElapsed(pm) >= blendAt;
}

bool PM_Weapon_FinishMantle(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  const bool sprinting = (ps->pmFlags & PMF_SPRINT) != 0;
  // The time is up. A player who is not sprinting gets a ready weapon. A sprinting one starts the
  // sprint raise, unless the blend below has already put the hand in the sprint loop; then only
  // the state has to catch up, and a raise would play the pose change twice.
  if (h.weaponTime < 1) {
    if (!sprinting) {
      PM_Weapon_SetReady(pm, hand);
    } else if (animOf(ps, hand) != WANIM_SPRINT_LOOP) {
      PM_Weapon_StartSprintRaise(ps, hand);
    } else {
      h.weaponState = WS_SPRINT_LOOP;
      h.weaponTime = h.weaponDelay = 0;
    }
    return true;
  }
  // Before the time is up only the animation changes; the state and timer stay with the mantle.
  // The new animation lies outside the mantle range, so this happens once per hand and does not
  // restart the pose on later passes.
  if (inRange(animOf(ps, hand), WANIM_MANTLE_FIRST, WANIM_MANTLE_LAST) && BG_MantleWeaponBlendStarted(pm, hand))
    PM_Weapon_SetAnim(ps, hand, sprinting ? WANIM_SPRINT_LOOP : WANIM_IDLE_AGAIN);
  return false;
}

// ---------------------------------------------------------------------------
// Script hold, night vision, sight toggle
// ---------------------------------------------------------------------------

void PM_Weapon_StartScriptHold(PlayerState* ps) {
  const int32_t t = BG_GetAnimTime57(current(ps), alt(ps), dual(ps));
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    enter(ps, hand, WS_SCRIPT_HOLD_IN, t);
    PM_Weapon_SetAnim(ps, hand, WANIM_HOLD_IN);
  }
}

void PM_Weapon_EndScriptHold(PlayerState* ps) {
  // The step reads nothing but the player state from the Pmove and ignores its locals, so a bare
  // record and a null pointer are enough.
  Pmove pm{};
  pm.ps = ps;
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) stepHoldLeave(&pm, nullptr, hand);
}

void PM_Weapon_CheckNightVision(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // Acts on the press, not the hold; otherwise the goggles would flip on every command while the
  // button is down.
  if (!newlyPressed(pm, BUTTON_NIGHT_VISION)) return;
  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    const uint32_t s = ps->weaponHands[hand].weaponState;
    // One busy hand refuses the whole toggle. This loop must finish before the flag or any event
    // is touched, so that a refusal leaves nothing half changed.
    if (inRange(s, 1, 5) || inRange(s, 8, 26) || inRange(s, 34, 35) || inRange(s, 54, 57)) return;
  }
  BG_AddPlayerStateEvent(EV_RESET_ADS, 0, ps);
  // WF_NIGHT_VISION flips at the start of the animation, not at its end, so the flag already shows
  // the new setting while the hands are still moving.
  const bool wear = !(ps->weaponFlags & WF_NIGHT_VISION);
  uint32_t state, anim;
  int32_t t;
  if (wear) {
    ps->weaponFlags |= WF_NIGHT_VISION;
    BG_AddPlayerStateEvent(EV_NIGHTVISION_WEAR, 0, ps);
    state = WS_NIGHTVISION_WEAR;
    anim = WANIM_NIGHTVISION_ON;
    t = BG_GetAnimTime62(ps->weapon, alt(ps), dual(ps));
  } else {
    ps->weaponFlags &= ~WF_NIGHT_VISION;
    BG_AddPlayerStateEvent(EV_NIGHTVISION_REMOVE, 0, ps);
    state = WS_NIGHTVISION_REMOVE;
    anim = WANIM_NIGHTVISION_OFF;
    t = BG_GetAnimTime63(ps->weapon, alt(ps), dual(ps));
  }
  for (int32_t hand = 0; hand < hands; ++hand) {
    ps->weaponHands[hand].weaponState = state;
    ps->weaponHands[hand].weaponTime = t;
    PM_Weapon_SetAnim(ps, hand, anim);
  }
}

void PM_Weapon_CheckSightToggle(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  if (!BG_WeaponHasAdsSettings(weapon, alt(ps))) return;
  WeaponHandState& h = ps->weaponHands[0];
  const uint32_t s = h.weaponState;
  if (inRange(s, 14, 26) || s == WS_MANTLE_UP || s == WS_MANTLE_OVER || s == WS_TOGGLE_ON || s == WS_TOGGLE_OFF)
    return;
  // The sprint button doubles as the sight toggle, but only when it is newly pressed with the aim
  // button down and the weapon fully up.
  if (!(pm->cmd.buttons & BUTTON_ADS) || !BG_PlayerIsFullyAds(ps) || !newlyPressed(pm, BUTTON_SPRINT)) return;
  HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!held) return;
  h.shotCount = 0;
  // The setting is stored with the held weapon, not the player, so each weapon remembers its own
  // sight. A weapon the player does not hold has returned above, before anything was changed.
  if (held->hybridToggle) {
    held->hybridToggle = 0;
    PM_Weapon_SetAnim(ps, 0, WANIM_SIGHT_OFF);
    h.weaponTime = BG_GetAnimTime48(weapon, alt(ps), dual(ps));
    h.weaponState = WS_TOGGLE_OFF;
  } else {
    held->hybridToggle = 1;
    PM_Weapon_SetAnim(ps, 0, WANIM_SIGHT_ON);
    h.weaponTime = BG_GetAnimTime47(weapon, alt(ps), dual(ps));
    h.weaponState = WS_TOGGLE_ON;
  }
}

// ---------------------------------------------------------------------------
// Swimming weapon
// ---------------------------------------------------------------------------

bool BG_IsSwimWeapon(uint32_t weapon) { return BG_WeaponHasNamedAttachment(weapon, SWIM_ATTACHMENT); }

// Both SWIM_FORWARD_ON and SWIM_FORWARD_SETTLE count, so the weapon stays lowered through the
// settle time after forward swimming stops.
bool BG_SwimWeaponLowered(const PlayerState* ps) {
  return swimWeapon(ps) && !alt(ps) && ps->swimForwardState >= SWIM_FORWARD_ON;
}

// Tracks forward swimming with a delay at both ends: none, warm-up, on, settle, and back to none.
// swimForwardTime holds when the current state began. Hand 0's sprint states take priority: the
// raise resets the state, the loop forces it on, and the drop freezes it.
void PM_UpdateSwimForwardState(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const int32_t now = pm->cmd.serverTime;
  const auto set = [ps](uint32_t state, int32_t time) {
    ps->swimForwardState = state;
    ps->swimForwardTime = time;
  };
  switch (ps->weaponHands[0].weaponState) {
    case WS_SPRINT_RAISE: set(SWIM_FORWARD_NONE, now); return;
    case WS_SPRINT_LOOP: set(SWIM_FORWARD_ON, now); return;
    case WS_SPRINT_DROP: return;
    default: break;
  }
  float f[3];
  AngleVectors(ps->viewAngles, f, nullptr, nullptr);
  const float d = Vec3Dot(ps->velocity, f);
  const float minSpeed = dvarFloat(bg_dvars.player_swimForwardMinSpeed, 25.0f);
  // Backing away faster than the minimum speed ends forward swimming at once, without the settle
  // time.
  if (d < -minSpeed) {
    set(SWIM_FORWARD_NONE, 0);
    return;
  }
  const float speed = Vec3Length(ps->velocity);
  float angle = 0.0f;
  if (speed != 0.0f) {
    float c = d / speed;
    // Rounding can push the ratio slightly past 1, and acos would then give NaN, which fails the
    // angle test below.
    c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
    angle = std::acos(c) * RADIANS_TO_DEGREES;
  }
  // Both the speed along the view and the direction must fit. With the fallbacks 25 and 45, speed
  // 40 at 30 degrees gives about 34.6 forward and passes; at 50 degrees it gives 25.7, still fast
  // enough, but the angle fails.
  const bool forward = d > minSpeed && angle < dvarFloat(bg_dvars.player_swimForwardMinAngle, 45.0f);
  const int32_t since = now - ps->swimForwardTime;
  switch (ps->swimForwardState) {
    case SWIM_FORWARD_NONE:
      if (!forward) return;
      // A strong forward input without sprint skips the warm-up. With sprint held or running, or a
      // weaker input, the state has to warm up first.
      if (!(ps->pmFlags & PMF_SPRINT) && !(pm->cmd.buttons & BUTTON_SPRINT) && pm->cmd.forwardMove > SWIM_STRONG_FORWARD)
        set(SWIM_FORWARD_ON, now);
      else
        set(SWIM_FORWARD_WARMUP, now);
      return;
    case SWIM_FORWARD_WARMUP:
      // Losing forward motion cancels the warm-up. The comparison is strict: with the fallback of
      // 350 the state is still warming up at 350 ms and turns on at 351.
      if (!forward) set(SWIM_FORWARD_NONE, 0);
      else if (since > dvarInt(bg_dvars.player_swimForwardWarmupTime, 350)) set(SWIM_FORWARD_ON, now);
      return;
    case SWIM_FORWARD_ON:
      if (!forward) set(SWIM_FORWARD_SETTLE, now);
      return;
    case SWIM_FORWARD_SETTLE:
      if (forward) set(SWIM_FORWARD_ON, now);
      else if (since > dvarInt(bg_dvars.player_swimForwardSettleTime, 2500)) set(SWIM_FORWARD_NONE, 0);
      return;
    default:
      return;
  }
}

// Decides each command whether the weapon should be in swimming or combat mode and starts the
// change when they differ. Swimming mode is wanted when the player is neither moving forward nor
// recently in combat. Leaving it normally waits for swimWeaponFraction to reach 1.
void PM_Weapon_CheckSwimWeapon(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  // A command naming another weapon is a real switch, which this mode change must not compete
  // with.
  if (!BG_IsSwimWeapon(weapon) || pm->cmd.weapon != weapon) return;
  // Kept from before the update, because the code below acts on the step from the old forward
  // state to the new one.
  const uint32_t old = ps->swimForwardState;
  PM_UpdateSwimForwardState(pm);
  const uint32_t now = ps->swimForwardState;
  const WeaponHandState& h = ps->weaponHands[0];
  const uint32_t s = h.weaponState;
  const bool meleeDone = s == WS_MELEE_RECOVER && h.weaponTime <= 0;
  const bool sprintDone = s == WS_SPRINT_DROP && h.weaponTime <= 0;
  const bool busy = inRange(s, 6, 8) || inRange(s, 14, 16);
  if (busy || ps->damageCount != 0) ps->swimCombatTime = pm->cmd.serverTime;
  const int32_t allowed = switchSeam.switchAllowed ? switchSeam.switchAllowed(pm) : PM_Weapon_SwitchAllowed(pm);
  // Only an answer of 1 passes; 2 stops here just as 0 does. A finished melee recovery or a busy
  // hand gets past a refusal.
  if (allowed != 1 && !meleeDone && !busy) return;
  if (inRange(s, 1, 5) || inRange(s, 9, 13)) return;
  if (inRange(s, WS_SPRINT_RAISE, WS_SPRINT_DROP) && !sprintDone) return;
  bool wantSwim;
  // A combat time of 0 means there was none. Otherwise combat mode is held for the timer: with the
  // fallback of 10000, combat at 50000 holds it up to 59999, and from 60000 the forward state
  // decides.
  if (ps->swimCombatTime != 0 &&
      pm->cmd.serverTime - ps->swimCombatTime < dvarInt(bg_dvars.player_swimCombatTimer, 10000))
    wantSwim = false;
  else
    wantSwim = now < SWIM_FORWARD_ON;
  const bool swimMode = alt(ps);
  const bool mismatch = swimMode != wantSwim;
  if (mismatch && swimMode) {
    const bool straightOn = old == SWIM_FORWARD_NONE && now == SWIM_FORWARD_ON;
    // Starts the leave fraction from the current aim, so an aim of 0.4 begins at 0.4001. The small
    // offset matters when the aim is 0, because PM_Weapon_UpdateSwimWeaponFraction grows only a
    // fraction above 0. In the excluded cases a fraction of 0 stays 0 and the change below does
    // not wait.
    if (!meleeDone && !sprintDone && !straightOn && ps->adsFraction != 1.0f && ps->swimWeaponFraction == 0.0f) {
      float f = ps->adsFraction + SWIM_FRACTION_START;
      ps->swimWeaponFraction = f > 1.0f ? 1.0f : (f < 0.0f ? 0.0f : f);
    }
  }
  // No mode change is due, but the combat pose still follows the forward state: lowered when
  // forward swimming starts, idle when it ends. Moving between on and settle changes nothing.
  if (!mismatch && !swimMode) {
    if (old >= SWIM_FORWARD_ON && now < SWIM_FORWARD_ON) PM_Weapon_SetAnim(ps, 0, WANIM_IDLE);
    else if (old < SWIM_FORWARD_ON && now >= SWIM_FORWARD_ON) PM_Weapon_SetAnim(ps, 0, WANIM_SWIM_LOWERED);
  }
  // The fraction is still growing, so the change waits for a later command. A finished melee
  // recovery does not wait.
  if (swimMode && ps->swimWeaponFraction > 0.0f && ps->swimWeaponFraction < 1.0f && !meleeDone) return;
  if (!mismatch) return;
  if (swimMode) {
    ps->weaponFlags |= WF_RAISE_PENDING;
    if (meleeDone) ps->swimWeaponFraction = 1.0f;
  }
  // The commanded weapon equals the current one, so this is an alternate-mode change of the same
  // weapon, marked by the first true argument.
  if (switchSeam.beginWeaponChange)
    switchSeam.beginWeaponChange(pm, pm->cmd.weapon, true, false, pml);
  else
    PM_BeginWeaponChange(pm, pm->cmd.weapon, true, false, pml);
}

void PM_Weapon_UpdateSwimWeaponFraction(PlayerState* ps, uint32_t weapon, int32_t msec) {
  // A fraction of 0 means that no leave has started, and it must stay 0 here. Growth also pauses
  // while hand 0 is in states 14 to 16.
  if (!alt(ps) || !BG_IsSwimWeapon(current(ps)) || inRange(ps->weaponHands[0].weaponState, 14, 16) ||
      !(ps->swimWeaponFraction > 0.0f))
    return;
  float in = 0.0f, out = 0.0f;
  BG_GetAdsTransRates(ps, weapon, true, false, &in, &out);
  // The rate is per millisecond: at 0.004, a 50 ms command adds 0.2. The clamp makes the fraction
  // land on exactly 1, the value that ends the wait in PM_Weapon_CheckSwimWeapon.
  float f = ps->swimWeaponFraction + in * static_cast<float>(msec);
  ps->swimWeaponFraction = f > 1.0f ? 1.0f : (f < 0.0f ? 0.0f : f);
}

void BG_SetWeaponSwitchSeam(const BgWeaponSwitchSeam* seam) { switchSeam = seam ? *seam : BgWeaponSwitchSeam{}; }

namespace {
const HookRecordRegistration BG_WEAPON_SWITCH_SEAM_RECORD{
    "BgWeaponSwitchSeam", [] { return hookRecord(&switchSeam); },
    HOOK_MEMBERS(BgWeaponSwitchSeam,
                 HOOK_SEAM(switchAllowed),
                 HOOK_SEAM(beginWeaponChange))};
}  // namespace

// ---------------------------------------------------------------------------
// The machine's entries
// ---------------------------------------------------------------------------

void BG_FillMovementWeaponHooks(BgWeaponStateHooks* hooks) {
  hooks->steps[WSTEP_MODE_TOGGLE] = stepSightToggle;
  hooks->steps[WSTEP_HIT_REACT] = stepHitReact;
  hooks->steps[WSTEP_SLIDE_START] = stepSlide;
  hooks->steps[WSTEP_SLAM_START] = stepSlam;
  hooks->steps[WSTEP_DODGE_START] = stepDodge;
  hooks->steps[WSTEP_SCRIPT_HOLD_LEAVE] = stepHoldLeave;
  hooks->steps[WSTEP_SCRIPT_HOLD_START] = stepHoldStart;
  hooks->steps[WSTEP_NIGHT_VISION] = stepNightVision;
  hooks->steps[WSTEP_SPRINT] = stepSprint;
  hooks->steps[WSTEP_SWIM] = stepSwim;
  hooks->finish[WS_SPRINT_DROP] = finishSprintDrop;
  hooks->finish[WS_MANTLE_UP] = finishMantle;
  hooks->finish[WS_MANTLE_OVER] = finishMantle;
  hooks->finish[WS_SLIDE_IN] = finishSlideIn;
  hooks->finish[WS_SLIDE_LOOP] = finishSlideLoop;
  hooks->finish[WS_SLIDE_OUT] = finishSlideOut;
  hooks->finish[WS_SLAM_IN] = finishSlamIn;
  hooks->finish[WS_SLAM_LOOP] = finishSlamLoop;
  // Without this test, filling the same record twice would make stateLength its own fallback, and
  // a state it does not know would recurse without end.
  if (hooks->stateLength != stateLength) otherStateLength = hooks->stateLength;
  hooks->stateLength = stateLength;
  hooks->isSwimWeapon = isSwimWeaponQuery;
  hooks->mantleForbidsFire = mantleForbidsFire;
  hooks->mantleStartBlendPending = mantleStartBlendPending;
  hooks->swimLoweredIdle = BG_SwimWeaponLowered;
  // The melee entries go into the same record here, so a caller that fills the movement hooks
  // needs no separate melee call.
  BG_FillMeleeWeaponHooks(hooks);
}
