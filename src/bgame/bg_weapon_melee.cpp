// Melee: the check of the pass, the swing's start, the lunge test, the
// follow-ups by meleeResult and the quick-raise recovery.
#include "bgame/bg_weapon_melee.h"

#include <algorithm>
#include <cmath>

#include "anim/xanim_data.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_sprint.h"
#include "bgame/bg_stance.h"
#include "bgame/bg_weapon_ads.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_move_states.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_xanim_reader.h"
#include "script/scr_stringlist.h"

namespace {

// The lunge's action point is the "contact" notetrack of its animation.
constexpr const char* NOTE_CONTACT = "contact";
// The lunge animation's index the lunge test asks for.
constexpr int32_t ANIM_INDEX_LUNGE_PRESENT = 11;
// The swipe and the forced alternate swings and their recoveries hold the
// view by time; the others up to their "start_ragdoll" notetrack.
constexpr int32_t ANIM_INDEX_SWIPE = 9;
// These are animation indexes as returned by BG_MapWeaponAnim, a different numbering from the
// WANIM_ values: the swipe is index 9 but WANIM_MELEE_SWIPE is 10. Compare each only with its own
// kind.
constexpr int32_t ANIM_INDEX_ALT_SWIPE_FIRST = 16;
constexpr int32_t ANIM_INDEX_ALT_SWIPE_LAST = 23;
constexpr const char* NOTE_START_RAGDOLL = "start_ragdoll";

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool alt(const PlayerState* ps) { return BG_IsAltWeaponActive(ps); }
uint32_t current(const PlayerState* ps) { return BG_GetPlayerCurrentWeapon(ps); }
bool dual(const PlayerState* ps) { return BG_WeaponDualWieldVariant(ps); }
// Masks off the bits outside the animation value, so the result can be compared directly with the
// WANIM_ constants.
uint32_t animOf(const PlayerState* ps, int32_t hand) { return ps->weaponHands[hand].weaponAnim & WEAPON_ANIM_MASK; }
// The fallback applies only when the dvar pointer is null; a registered dvar set to 0 gives 0.
int32_t dvarInt(const dvar* var, int32_t fallback) { return var ? var->current.integer : fallback; }
float dvarFloat(const dvar* var, float fallback) { return var ? var->current.value : fallback; }
bool exoShield(uint32_t weapon, bool useAlt) { return BG_IsShieldClassNotRiotShieldType(weapon, useAlt); }

// The animation's length in ms up to its named notetrack; -1 without the
// animation or the notetrack (or a notetrack at the very start).
int32_t animLengthToNotetrack(const PlayerState* ps, int32_t hand, bool useAlt, int32_t animIndex, const char* note) {
  // A name never made a canonical string names no notetrack.
  const uint32_t length = BG_GetPlayerAnimLength(ps, hand, useAlt, animIndex, 0, ScrString_Find(note), nullptr);
  // Turns the unsigned "no length" value into -1, so the caller can test for a usable length with
  // >= 0.
  return length == BG_ANIM_LENGTH_NONE ? -1 : static_cast<int32_t>(length);
}

const XModel* knifeModel(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefModelField(weapon, useAlt, WEAPON_FIELD_KNIFE_MODEL);
}

// Picks the event from the animation now on the hand, so it has to run before
// PM_Weapon_SetMeleeFollowUpAnim replaces a low lunge with its follow-up; afterwards a low target
// would get the standing event.
void bloodEvent(PlayerState* ps, int32_t hand) {
  BG_AddPlayerStateEvent(animOf(ps, hand) == WANIM_MELEE_LUNGE_LOW ? EV_MELEE_BLOOD_CROUCH : EV_MELEE_BLOOD_STAND, 0,
                         ps);
}

// Adapter to the step table's signature. It returns false whether or not a swing began.
bool stepMelee(Pmove* pm, PmoveLocals* pml, int32_t delayExpired) {
  PM_Weapon_CheckMelee(pm, pml, delayExpired != 0);
  return false;
}
bool finishLunge(Pmove* pm, PmoveLocals*, bool, int32_t hand) { return PM_Weapon_FinishMeleeLunge(pm, hand); }
bool finishSwing(Pmove* pm, PmoveLocals*, bool, int32_t hand) { return PM_Weapon_FinishMelee(pm, hand); }

}  // namespace

bool BG_MeleeAlternateForced(const PlayerState* ps) { return BG_IsAltMeleeForced(ps->weaponFlags); }

bool BG_IsAltMeleeForced(uint32_t weaponFlags) {
  return dvarInt(bg_dvars.player_meleeForceAlternate, 0) != 0 || (weaponFlags & WF_MELEE_ALTERNATE_FORCED);
}

// Runs through every reason to refuse a melee and changes almost nothing until all have passed;
// then it leaves ADS if asked, starts the charge and starts the swing.
void PM_Weapon_CheckMelee(Pmove* pm, PmoveLocals* pml, bool delayExpired) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  if ((ps->pmFlags & PMF_MELEE_REFUSED) || inRange(s0, 14, 16)) return;
  // States 17 to 26 refuse the melee unless the current weapon is of the shield class that
  // exoShield tests for.
  if (inRange(s0, 17, 26) && !exoShield(weapon, useAlt)) return;
  if (ps->pmFlags & PMF_MANTLE) return;
  if (s0 == 31 || s0 == 32 || s0 == 34 || s0 == 35 || inRange(s0, 43, 46) || inRange(s0, 54, 57)) return;
  // Tests the button being held, not a new press, so the grenade timer is zeroed in every command
  // that gets this far with it down.
  if ((pm->cmd.buttons & BUTTON_MELEE) && (ps->weaponFlags & WF_FIRING_DISABLED)) {
    ps->grenadeTimeLeft = 0;
    return;
  }
  // Only the change from up to down counts, so holding the button gives one swing.
  const bool pressed = (pm->cmd.buttons & BUTTON_MELEE) && !(pm->oldcmd.buttons & BUTTON_MELEE);
  if (BG_GetMeleeDamage(weapon, useAlt) == 0 || delayExpired || !pressed) return;
  if (BG_PlayerIsFullyAds(ps) && !BG_PlayerWeaponAllowsAds(ps)) return;
  // With swapped triggers and attack held, the melee is refused if the weapon has a fire time,
  // unless its definition allows a melee during such fire.
  if ((pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) && (pm->cmd.buttons & BUTTON_ATTACK) &&
      BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, useAlt), WEAPON_FIELD_MELEE_DURING_SWAPPED_FIRE) == 0) {
    int32_t fireTime = 0, fireDelay = 0;
    BG_GetFireTimes(weapon, useAlt, dual(ps), 0, &fireTime, &fireDelay);
    if (fireTime != 0) return;
  }
  const int32_t hands = PM_Weapon_HandCount(ps);
  // Every hand in use must be free, because the swing takes over both. One hand with a running
  // delay is enough to refuse, except in states 9 to 13.
  for (int32_t hand = 0; hand < hands; ++hand) {
    const WeaponHandState& h = ps->weaponHands[hand];
    if (h.weaponDelay != 0 && !inRange(h.weaponState, 9, 13)) return;
    if (inRange(h.weaponState, 1, 5) && !BG_WeaponAnimInterruptible(ps, hand, pm->handler)) return;
  }
  if (pm->cmd.buttons & BUTTON_MELEE_EXITS_ADS) {
    BG_AddPlayerStateEvent(EV_RESET_ADS, 0, ps);
    ps->pmFlags &= ~PMF_ADS;
  }
  // Has to come before PM_Weapon_StartMelee, whose lunge test reads the charge flag, the target
  // and its distance.
  PM_StartMeleeCharge(pm, pml);
  PM_Weapon_StartMelee(pm, pml ? pml->msec : 0, ps);
}

// Chooses between lunge and swipe, then writes state, timers and animation to the hands. Hand 0's
// old state is still needed by the lunge test and the offhand check, so it must not be overwritten
// before both are done.
void PM_Weapon_StartMelee(Pmove* pm, int32_t msec, PlayerState* ps) {
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  const int32_t grace = dvarInt(bg_dvars.player_meleeMinimumResponseGraceTime, 200);
  const bool lunge = PM_Weapon_MeleeLungeAllowed(pm);
  // PM_Weapon_FinishMeleeLunge branches on this value, so a result left from an earlier swing
  // would give this one a false hit.
  ps->meleeResult = 0;
  WeaponHandState& h0 = ps->weaponHands[0];
  uint32_t anim, state, event;
  int32_t time = 0, delay = 0;
  if (lunge) {
    const int32_t heightClass = PM_GetMeleeTargetHeightClass(pm);
    anim = heightClass == 2 ? WANIM_MELEE_LUNGE_LOW : WANIM_MELEE_LUNGE;
    const int32_t index = BG_MapWeaponAnim(ps, anim, weapon, useAlt, 0, 0);
    BG_GetMeleeVariantTimes(weapon, useAlt, dual(ps), &time, &delay);
    const int32_t contact = animLengthToNotetrack(ps, 0, useAlt, index, NOTE_CONTACT);
    // The contact notetrack wins over the weapon's own delay, and the grace time is the lower
    // limit. With a grace of 200, contact at 150 ms gives 200 and contact at 350 gives 350.
    delay = std::max(contact >= 0 ? contact : delay, grace);
    state = WS_MELEE_LUNGE;
    event = heightClass == 2 ? EV_FIRE_MELEE_CROUCH : EV_FIRE_MELEE_STAND;
  } else {
    anim = WANIM_MELEE_SWIPE;
    int32_t unused = 0;
    BG_GetMeleeTimes(weapon, useAlt, dual(ps), &time, &unused);
    delay = 0;
    // Remembers that the swipe interrupted an offhand, so PM_Weapon_FinishMelee returns the hand
    // to WS_OFFHAND_HOLD instead of readying the weapon.
    if (inRange(h0.weaponState, 17, 25)) ps->weaponFlags |= WF_OFFHAND_MELEE;
    state = WS_MELEE;
    event = EV_FIRE_MELEE_SWIPE;
  }
  BG_AddPlayerStateEvent(event, 0, ps);
  h0.weaponState = state;
  h0.weaponTime = time;
  h0.weaponDelay = delay;
  PM_Weapon_SetBothHandsAnim(ps, anim);
  // The second hand copies state and timers so that both finish in the same pass.
  if (BG_PlayerDualWield(ps)) {
    WeaponHandState& h1 = ps->weaponHands[1];
    h1.weaponState = h0.weaponState;
    h1.weaponTime = h0.weaponTime;
    h1.weaponDelay = h0.weaponDelay;
  }
  PM_SetProneMoveBlocked(ps);
  // With the hand now in the melee group the aim comes down at once.
  PM_Weapon_UpdateAdsFraction(pm, msec);
}

// 0 is also returned when there is no charge target at all, so it does not prove that a standing
// target exists; the lunge test looks up the target separately.
int32_t PM_GetMeleeTargetHeightClass(const Pmove* pm) {
  float origin[3], tag[3];
  if (!PM_GetMeleeChargeTarget(pm, origin, nullptr)) return 0;
  if (!BG_GetActorAimTagPos(pm->handler, pm->ps->meleeChargeEnt, tag)) return 0;
  // Only the vertical distance counts: a tag 10 units above the origin gives 1, 40 gives 2 and 60
  // gives 0.
  const float d = tag[2] - origin[2];
  if (d <= MELEE_TARGET_REFUSE_HEIGHT) return 1;
  if (d <= MELEE_TARGET_LOW_HEIGHT) return 2;
  return 0;
}

// The animation alone is not enough: a variant time of 0 would give a lunge that ends as soon as
// it starts.
bool PM_Weapon_HasMeleeLungeAnim(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  if (!BG_PlayerHasAnim(ps, ANIM_INDEX_LUNGE_PRESENT, 0, 0)) return false;
  int32_t time = 0, delay = 0;
  BG_GetMeleeVariantTimes(current(ps), alt(ps), dual(ps), &time, &delay);
  return time >= 1;
}

// All conditions must hold for a lunge; any failure makes the press a plain swipe. The trace comes
// last, so it runs only for a target that has passed every other test.
bool PM_Weapon_MeleeLungeAllowed(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  if (BG_WeaponIsShieldLike(weapon, useAlt)) return false;
  if (ps->weaponHands[0].weaponState == WS_OFFHAND_HOLD && exoShield(ps->offhandWeapon, useAlt)) return false;
  if (BG_MeleeAlternateForced(ps) || PM_GetStance(ps) != PM_STANCE_STAND) return false;
  if (ps->meleeChargeEnt > ENTITYNUM_WORLD || PM_GetMeleeTargetHeightClass(pm) == 1) return false;
  float target[3];
  if (!PM_GetMeleeChargeTarget(pm, target, nullptr)) return false;
  // The difference counts both ways. With the fallback of 36, a target 30 units higher or lower
  // passes and one at 40 does not.
  if (std::fabs(ps->origin[2] - target[2]) > dvarFloat(bg_dvars.player_meleeChargeHeightTolerance, 36.0f)) return false;
  if ((ps->pmFlags & PMF_MECH) || !(ps->pmFlags & PMF_MELEE_CHARGE) || !PM_Weapon_HasMeleeLungeAnim(pm)) return false;
  // A target exactly at the range limit is still accepted.
  if (BG_GetMeleeRange(ps->meleeChargeEnt, weapon, useAlt) < static_cast<float>(ps->meleeChargeDist)) return false;
  const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + MELEE_LUNGE_TRACE_LIFT};
  const float end[3] = {target[0], target[1], target[2] + MELEE_LUNGE_TRACE_LIFT};
  // Zero-sized bounds make the trace a thin line.
  const bounds point{};
  TraceResult trace{};
  PM_TraceNoTouch(pm, &trace, start, end, &point, ps->clientNum, pm->tracemask);
  if (trace.startSolid) return false;
  if (trace.fraction == 1.0f) return true;
  // Something stopped the line before its end. That is fine if it was the target itself; anything
  // else stands in the way.
  return Trace_GetEntityHitId(&trace) == ps->meleeChargeEnt;
}

// Runs at the lunge's action point. Results 0 to 3 move the hand on to WS_MELEE, where the rest of
// the time already in weaponTime runs out before PM_Weapon_FinishMelee; this function does not
// reset that time.
bool PM_Weapon_FinishMeleeLunge(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  switch (ps->meleeResult) {
    case 0:
      // No hit reported: no blood or follow-up, and the charge is left for PM_Weapon_FinishMelee
      // to stop.
      break;
    case 1:
      PM_Weapon_SetMeleeFollowUpAnim(pm, hand);
      PM_StopMeleeCharge(ps);
      break;
    case 2:
      bloodEvent(ps, hand);
      PM_StopMeleeCharge(ps);
      break;
    case 3:
      // The charge keeps running until the swing ends.
      bloodEvent(ps, hand);
      PM_Weapon_SetMeleeFollowUpAnim(pm, hand);
      break;
    default:
      // Any other result skips the rest of the swing and ends the melee at once.
      return PM_Weapon_FinishMelee(pm, hand);
  }
  PM_SetProneMoveBlocked(ps);
  ps->weaponHands[hand].weaponState = WS_MELEE;
  return true;
}

// Only a standing player in a lunge gets a follow-up, and only for results 1 and 3.
void PM_Weapon_SetMeleeFollowUpAnim(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  const uint32_t anim = animOf(ps, hand);
  const uint32_t result = ps->meleeResult;
  if (anim == WANIM_MELEE_SWIPE || PM_GetStance(ps) != PM_STANCE_STAND || (result != 1 && result != 3)) return;
  uint32_t follow;
  if (anim == WANIM_MELEE_LUNGE_LOW)
    follow = result == 1 ? WANIM_MELEE_LUNGE_LOW_FOLLOW_1 : WANIM_MELEE_LUNGE_LOW_FOLLOW_3;
  else
    follow = result == 1 ? WANIM_MELEE_LUNGE_FOLLOW_1 : WANIM_MELEE_LUNGE_FOLLOW_3;
  // A weapon without the mapped follow-up simply keeps playing its lunge.
  if (BG_PlayerHasMappedAnim(ps, follow, hand, 0)) PM_Weapon_SetAnim(ps, hand, follow);
}

// Ends the melee in one of three ways: back to a held offhand, a quick raise, or straight to
// ready. The quick raise needs a knife model or the forced alternate melee, and is not used with
// PMF_MECH set.
bool PM_Weapon_FinishMelee(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (ps->weaponFlags & WF_OFFHAND_MELEE) {
    // The swing cut into a held offhand: back to holding it.
    ps->weaponFlags &= ~WF_OFFHAND_MELEE;
    h.weaponState = WS_OFFHAND_HOLD;
    h.weaponTime = h.weaponDelay = 0;
  } else if (!knifeModel(current(ps), alt(ps)) && !BG_MeleeAlternateForced(ps)) {
    PM_Weapon_SetReady(pm, hand);
  } else if (!(ps->pmFlags & PMF_MECH)) {
    h.weaponState = WS_MELEE_RECOVER;
    h.weaponDelay = 0;
    h.weaponTime = BG_GetMeleeQuickRaiseTime(ps);
    PM_Weapon_SetAnim(ps, hand, WANIM_QUICK_RAISE);
    PM_SetProneMoveBlocked(ps);
  } else {
    PM_Weapon_SetReady(pm, hand);
  }
  // Shared by all three endings: it stops a charge that lunge results 0 and 3 left running and
  // clears the result for the next swing.
  PM_StopMeleeCharge(ps);
  ps->meleeResult = 0;
  return true;
}

// A cap below 1 means no cap. A raise of 600 ms becomes 400 under a cap of 400, while a raise of
// 300 stays as it is.
int32_t BG_GetMeleeQuickRaiseTime(const PlayerState* ps) {
  const int32_t t = BG_GetQuickRaiseTime(ps->weapon, alt(ps), dual(ps));
  const int32_t cap = dvarInt(bg_dvars.player_meleeMaxQuickRaiseTime, 0);
  return cap >= 1 ? std::min(t, cap) : t;
}

void BG_ClearCmdMeleeCharge(UserCmd* cmd) {
  cmd->aimTarget = static_cast<uint16_t>(ENTITYNUM_NONE);
  cmd->meleeDistance = 0;
}

void BG_SetCmdMeleeCharge(const BgMeleeChargeTarget* target, UserCmd* cmd) {
  cmd->aimTarget = target->entityNum;
  cmd->meleeDistance = target->distance;
}

bool BG_MeleeAnimLocksView(const PlayerState* ps, uint8_t) {
  if (!(ps->pmFlags & PMF_MELEE_CHARGE)) return false;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  const WeaponHandState& h = ps->weaponHands[0];
  const int32_t index = BG_MapWeaponAnim(ps, h.weaponAnim, weapon, useAlt, 0, 0);
  // weaponTime is the time remaining, so with the fallback of 450 the view is released when 450 ms
  // of the swipe are left.
  if (index == ANIM_INDEX_SWIPE || (index >= ANIM_INDEX_ALT_SWIPE_FIRST && index <= ANIM_INDEX_ALT_SWIPE_LAST))
    return h.weaponTime > dvarInt(bg_dvars.player_meleeSwipeViewLockReleaseTime, 450);
  const XAnim* anim = BG_GetPlayerAnim(ps, 0, useAlt, index);
  // Without a usable length there is no release point to compute, so the view stays held until the
  // charge flag goes. The negated comparison also catches a frame rate that is not a number.
  if (!anim || !(anim->framerate > 0.0f) || anim->numframes == 0) return true;
  const float f = BG_XAnimNotetrackTime(anim, NOTE_START_RAGDOLL);
  if (f < 0.0f) return true;
  const float length = static_cast<float>(anim->numframes) * 1000.0f / anim->framerate;
  // f is the notetrack's place as a fraction of the animation. With 30 frames at 30 per second the
  // length is 1000 ms; at f = 0.6 the view is held while more than 400 ms remain.
  return static_cast<float>(h.weaponTime) > (1.0f - f) * length;
}

// The table is static because its address is handed over and must stay valid after this function
// returns.
void BG_InstallMeleeMoveHooks() {
  static const BgMoveWeaponHooks hooks{
      [](const PlayerState* ps) { return static_cast<uint8_t>(BG_GetCurrentWeaponFireStateBits(ps, false)); },
      BG_MeleeAnimLocksView};
  BG_SetMoveWeaponHooks(&hooks);
}

// Fills only the melee entries and leaves the rest of the table as the caller had it. Both lunge
// and swing need a finish, since the lunge passes through WS_MELEE before it ends.
void BG_FillMeleeWeaponHooks(BgWeaponStateHooks* hooks) {
  hooks->steps[WSTEP_MELEE] = stepMelee;
  hooks->finish[WS_MELEE_LUNGE] = finishLunge;
  hooks->finish[WS_MELEE] = finishSwing;
}
