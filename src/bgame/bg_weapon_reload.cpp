// Reloads: the start check, the three kinds of reload and their finishes.
//
// States: 9 reloading (10 once fire was pressed meanwhile), 11 the start
// phase (12 once fire was pressed past 40 % of it), 13 the end phase. The
// rounds move at the action point, when weaponDelay runs out; a segmented
// reload instead moves one step each time its delay runs out while the
// reload step runs, and sets the next delay itself.
#include "bgame/bg_weapon_reload.h"

#include <algorithm>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"

namespace {

// WeaponAnim values this module sets.
constexpr uint32_t ANIM_RELOAD = 20;
constexpr uint32_t ANIM_RELOAD_EMPTY = 21;
constexpr uint32_t ANIM_RELOAD_START = 22;
constexpr uint32_t ANIM_RELOAD_END = 23;
constexpr uint32_t ANIM_RELOAD_ALT = 24;
constexpr uint32_t ANIM_SWIM_LOWERED = 71;

bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool isStartPhase(uint32_t s) { return s == WS_RELOAD_START || s == WS_RELOAD_START_FIRE_PRESSED; }

uint32_t current(const PlayerState* ps) { return BG_GetPlayerCurrentWeapon(ps); }
bool altMode(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
// Reads a one-byte field of the current weapon's definition, in the mode the player is in now, and
// treats a nonzero value as true. The small readers below share this, so switching weapon or mode
// changes their answers at once.
bool byteField(const PlayerState* ps, uint32_t field) {
  return BG_GetWeaponDefByteField(current(ps), altMode(ps), field) != 0;
}
bool hasStartPhase(const PlayerState* ps) { return byteField(ps, WEAPON_FIELD_RELOAD_HAS_START); }
bool isSegmented(const PlayerState* ps) { return byteField(ps, WEAPON_FIELD_SEGMENTED_RELOAD); }
bool secondReload(const PlayerState* ps) { return BG_GetAlternatingReloadMark(ps, current(ps)); }

int32_t stock(const PlayerState* ps) {
  return BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(current(ps), altMode(ps)));
}

// True when the held record carries a mark for this hand and the definition has the rechamber byte
// set. A player without a held record for the weapon gets false. Clearing the mark therefore turns
// the rechamber rule off for the rest of the reload.
bool rechamberMarked(const PlayerState* ps, int32_t hand) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, current(ps));
  return held && held->marks[hand] != 0 && byteField(ps, WEAPON_FIELD_RECHAMBER);
}
int32_t rechamberAction(const PlayerState* ps) {
  const bool dual = BG_WeaponDualWieldVariant(ps);
  return BG_GetWeaponDefIntField(current(ps), altMode(ps), dual ? WEAPON_FIELD_RECHAMBER_ACTION_DUAL : WEAPON_FIELD_RECHAMBER_ACTION);
}

// The button depends on the swapped-triggers bit of the current command, so it is worked out anew
// for each check instead of being stored with the hand.
uint32_t fireButton(const Pmove* pm, int32_t hand) {
  const bool swapped = (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0;
  return BG_WeaponFireButtonForHand(pm->ps, current(pm->ps), hand, swapped);
}

// Without a Pmove the question is asked for the server's handler, so callers may pass null here.
bool interruptible(const PlayerState* ps, int32_t hand, const Pmove* pm) {
  return BG_WeaponAnimInterruptible(ps, hand, pm ? pm->handler : static_cast<uint8_t>(PMOVE_HANDLER_SERVER));
}

// The state of a reload's middle part: 10 when it follows a start cut by fire.
uint32_t reloadState(const WeaponHandState& h) {
  // State 12 becomes 10 and the others become 9, which carries a fire press made during the start
  // phase over into the middle part.
  return h.weaponState == WS_RELOAD_START_FIRE_PRESSED ? WS_RELOADING_FIRE_PRESSED : WS_RELOADING;
}

// The action point of the state, without the rechamber rule.
int32_t actionPoint(const PlayerState* ps, int32_t hand) {
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  const bool second = secondReload(ps);
  // In the start phase the point is cut to the length of the start: a point of 900 in a start of
  // 700 gives 700. Zero is passed through and means that the start has no action point.
  if (isStartPhase(ps->weaponHands[hand].weaponState)) {
    const int32_t point = BG_GetReloadStartTime(weapon, alt, dual);
    return point == 0 ? 0 : std::min(point, BG_GetReloadStartAnimTime(weapon, alt, dual));
  }
  int32_t value;
  bool tookSecond = false;
  if (BG_ReloadFromEmpty(ps, weapon, alt, hand)) {
    // From empty, the full reload time is the default point and a shorter nonzero second time
    // replaces it. Once that happens the add time below is not looked at.
    value = BG_GetPlayerReloadTime(ps, weapon, alt, dual, true);
    const int32_t t2 = BG_GetReloadTime2(weapon, alt, dual, second);
    if (t2 != 0 && t2 < value) {
      value = t2;
      tookSecond = true;
    }
  } else if ((ps->weaponHands[hand].weaponAnim & WEAPON_ANIM_MASK) == ANIM_RELOAD_ALT) {
    // This branch depends on the animation already being on the hand, so the animation has to be
    // set before the action point is asked for.
    value = BG_GetReloadTime(weapon, alt, dual);
  } else {
    value = BG_GetPlayerReloadTime(ps, weapon, alt, dual, false);
  }
  if (!tookSecond) {
    // The add time counts when it is nonzero and earlier than the duration: a reload of 2000 with
    // an add time of 1400 gives 1400. With an add time of 0 the point stays at 2000, the end of
    // the reload.
    const int32_t add = BG_GetReloadAddTime(weapon, alt, dual, second);
    if (add != 0 && add < value) value = add;
  }
  return value;
}

// The end of a reload with an end phase, or the return to ready.
bool endReload(PlayerState* ps, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  // An end time of zero means the weapon has no end phase. The hand then goes straight to ready
  // with animation 0 and the result is false; otherwise the end phase is started and the result is
  // true.
  const int32_t end = BG_GetReloadEndTime(current(ps), altMode(ps), BG_WeaponDualWieldVariant(ps));
  if (end == 0) {
    h.weaponState = WS_READY;
    PM_Weapon_SetAnim(ps, hand, 0);
    return false;
  }
  h.weaponState = WS_RELOAD_END;
  PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD_END);
  h.weaponTime = end;
  BG_AddPlayerStateEvent(EV_RELOAD_END, 0, ps);
  return true;
}

// The hand is left out because PM_Weapon_CheckReload loops over the hands itself.
bool reloadStep(Pmove* pm, PmoveLocals* pml, int32_t) {
  PM_Weapon_CheckReload(pm, pml);
  return false;
}
bool finishReload(Pmove* pm, PmoveLocals* pml, bool delayExpired, int32_t hand) {
  return PM_Weapon_FinishReload(pm, pml, delayExpired, hand);
}
bool finishReloadStart(Pmove* pm, PmoveLocals*, bool delayExpired, int32_t hand) {
  return PM_Weapon_FinishReloadStart(pm, delayExpired, hand);
}
// Passes null for the locals, which PM_BeginWeaponReload does not read.
void beginReload(Pmove* pm, int32_t hand) { PM_BeginWeaponReload(pm->ps, pm, nullptr, hand); }
bool fastReloadAllowed(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_FAST_RELOAD) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Starting a reload
// ---------------------------------------------------------------------------

bool BG_ReloadFromEmpty(const PlayerState* ps, uint32_t weapon, bool alt, int32_t hand) {
  // Other weapon types use the ordinary reload even with no rounds in the clip.
  return BG_GetClipAmmoForWeapon(ps, weapon, alt, hand) == 0 && BG_GetWeaponType(weapon, alt) == WEAPTYPE_BULLET;
}

// An empty stock or a full clip ends the question first. A weapon that reloads in full steps then
// needs room for a whole step: with a clip size of 8 and a step of 4, a clip of 4 may reload and a
// clip of 5 may not. If the step is 0 or not smaller than the clip, such a weapon reloads just
// from an empty clip.
bool BG_WeaponNeedsReload(const PlayerState* ps, int32_t hand) {
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  if (stock(ps) <= 0) return false;
  const int32_t clip = BG_GetClipAmmoForWeapon(ps, weapon, alt, hand);
  const int32_t size = BG_GetClipSize(ps, weapon, alt);
  if (clip >= size) return false;
  if (!byteField(ps, WEAPON_FIELD_RELOAD_FULL_STEP_ONLY)) return true;
  const int32_t add = BG_GetReloadAmmoAdd(weapon, alt);
  if (add != 0 && add < size) return size - clip >= add;
  return clip == 0;
}

void PM_Weapon_CheckReload(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Hand 0 decides here for both hands: while it is in one of these states, neither hand is
  // advanced or started.
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  if (inRange(s0, WS_MELEE_LUNGE, WS_OFFHAND_END) || inRange(s0, WS_MANTLE_UP, WS_MANTLE_OVER) ||
      inRange(s0, WS_SHIELD_PREPARE, WS_SHIELD_LOWER))
    return;
  if (ps->pmFlags & (PMF_CONTROLS_LOCKED | PMF_MECH)) return;
  // The button counts while it is held, not just on the press, and a pending request flag counts
  // the same way.
  const bool reloadPressed = (pm->cmd.buttons & BUTTON_RELOAD) || (ps->weaponFlags & WF_RELOAD_REQUESTED);
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);

  const int32_t hands = PM_Weapon_HandCount(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    WeaponHandState& h = ps->weaponHands[hand];
    const uint32_t button = fireButton(pm, hand);
    // A press is a button that is down in this command and was up in the last one. Holding fire
    // from before the reload does not cut it here; the run-outs below test the held button
    // instead.
    const bool firePressed = (pm->cmd.buttons & button) && !(pm->oldcmd.buttons & button);
    if (hasStartPhase(ps) && firePressed) {
      if (h.weaponState == WS_RELOAD_START) {
        const int32_t length = BG_GetReloadStartAnimTime(weapon, alt, BG_WeaponDualWieldVariant(ps));
        // The elapsed share decides. In a start of 1000 with 500 left, 0.5 has passed and the
        // press is noted as state 12; with 600 left it is exactly 0.4 and the press is ignored.
        // The length test also keeps the division from dividing by zero.
        if (length != 0 &&
            static_cast<float>(length - h.weaponTime) / static_cast<float>(length) > RELOAD_START_FIRE_CUT_FRACTION)
          h.weaponState = WS_RELOAD_START_FIRE_PRESSED;
      } else if (h.weaponState == WS_RELOADING) {
        // State 10 lets the running middle part finish, but PM_Weapon_FinishReload then goes on to
        // the end and does not repeat it.
        h.weaponState = WS_RELOADING_FIRE_PRESSED;
      }
    }

    // Read after the fire check, so the tests below see a state that was changed just above.
    const uint32_t s = h.weaponState;
    if (inRange(s, WS_RAISING, WS_RAISING_ALT)) {
      // Returning here, and for a dropping hand below, leaves the whole step, so a hand that comes
      // later in the loop is not handled in this pass either.
      if (!interruptible(ps, hand, pm)) return;
    } else if (inRange(s, WS_DROPPING, WS_DROPPING_ALT)) {
      return;
    }
    if (inRange(s, WS_RELOADING, WS_RELOADING_FIRE_PRESSED)) {
      // A segmented reload moves its rounds here and not in PM_Weapon_ReloadAddAmmo. A delay below
      // 1 has run out, so one step is added and the next delay is set if it fits into the time
      // left: with 1200 left and an add time of 400, the next step comes after 400.
      if (isSegmented(ps) && BG_WeaponNeedsReload(ps, hand) && h.weaponDelay < 1) {
        BG_ReloadAddAmmo(ps, hand);
        const int32_t add = BG_GetReloadAddTime(weapon, alt, false, secondReload(ps));
        if (add < h.weaponTime) h.weaponDelay = add;
      }
      continue;
    }
    // A hand in its start or end phase is already reloading and must not begin again; its run-out
    // decides what follows.
    if (inRange(s, WS_RELOAD_START, WS_RELOAD_END)) continue;
    // Reloading without a press needs an empty clip and rounds in the stock. It waits while the
    // hand is firing, unless that animation can be interrupted, and stays off in the sprint
    // states, for a nonzero auto reload mode and while the player's flag forbids it.
    const bool autoReload = BG_IsHandClipEmpty(ps, hand) && stock(ps) > 0 &&
                            (!inRange(s, WS_FIRING, WS_FIRING_SECOND_BUTTON) || interruptible(ps, hand, pm)) &&
                            !inRange(s, WS_SPRINT_RAISE, WS_SPRINT_DROP) &&
                            BG_GetWeaponDefIntField(weapon, alt, WEAPON_FIELD_AUTO_RELOAD_MODE) == 0 &&
                            !(ps->weaponFlags & WF_NO_AUTO_RELOAD);
    if ((reloadPressed && BG_WeaponNeedsReload(ps, hand)) || autoReload) PM_BeginWeaponReload(ps, pm, pml, hand);
  }
}

void PM_BeginWeaponReload(PlayerState* ps, Pmove* pm, PmoveLocals*, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  const uint32_t s = h.weaponState;
  // The refusals down to the weapon index check come before the first write, so a refused reload
  // leaves the hand unchanged and sends no events.
  if (inRange(s, WS_SLIDE_IN, WS_SLIDE_OUT) || (ps->weaponFlags & WF_RELOADS_REFUSED)) return;
  if (!(s == WS_READY || inRange(s, WS_FIRING, WS_RECHAMBERING) || inRange(s, WS_SPRINT_RAISE, WS_SPRINT_DROP)) &&
      !interruptible(ps, hand, pm))
    return;
  const uint32_t weapon = current(ps);
  const uint32_t index = BG_GetWeaponIndex(weapon);
  if (index == 0 || index >= BG_GetNumWeapons()) return;
  const bool alt = altMode(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);

  h.shotCount = 0;
  BG_AddPlayerStateEvent(EV_RESET_ADS, 0, ps);
  BG_AddPlayerStateEvent(EV_RELOAD_START_NOTIFY, 0, ps);
  // Uses the state taken on entry, because the hand's own state is overwritten further down.
  if (s == WS_FIRING) BG_AddPlayerStateEvent(EV_FIRE_WEAPON_END, 0, ps);

  const int32_t startLength = BG_GetReloadStartAnimTime(weapon, alt, dual);
  // Both the flag and a nonzero length are needed. A weapon with the flag but no start length
  // falls through to the segmented or ordinary reload.
  if (hasStartPhase(ps) && startLength != 0) {
    PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD_START);
    h.weaponTime = startLength;
    // The state has to be written before the action point is computed, since actionPoint picks the
    // start phase's times by it.
    h.weaponState = WS_RELOAD_START;
    BG_AddPlayerStateEvent(EV_RELOAD_START, 0, ps);
    PM_Weapon_SetReloadAddAmmoTime(ps, hand);
  } else if (isSegmented(ps)) {
    PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD);
    // One animation covers all the steps. The first delay is the reload start time, and
    // PM_Weapon_CheckReload sets the later ones.
    h.weaponTime = BG_GetSegmentedReloadTime(ps, weapon, alt);
    h.weaponState = reloadState(h);
    h.weaponDelay = BG_GetReloadStartTime(weapon, alt, false);
    BG_AddPlayerStateEvent(BG_ReloadFromEmpty(ps, weapon, alt, hand) ? EV_RELOAD_FROM_EMPTY : EV_RELOAD, 0, ps);
  } else {
    PM_Weapon_StartReloadAnim(ps, hand);
  }
}

void PM_Weapon_StartReloadAnim(PlayerState* ps, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  const uint32_t weapon = current(ps);
  const bool alt = altMode(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  // The alternate mode's own reload animation has the plain duration; an
  // ordinary reload the duration of the one it plays (the alternating
  // reload while the held record marks it).
  bool plain = false;
  // Tested before the empty clip, so an alternate mode with its own reload plays that animation
  // even when the clip holds nothing.
  if (alt && BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(weapon, true), WEAPON_FIELD_ALT_MODE_RELOAD)) {
    PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD_ALT);
    plain = true;
  } else if (BG_ReloadFromEmpty(ps, weapon, alt, hand)) {
    PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD_EMPTY);
    h.weaponTime = BG_GetPlayerReloadTime(ps, weapon, alt, dual, true);
    BG_AddPlayerStateEvent(EV_RELOAD_FROM_EMPTY, 0, ps);
    // Leaving the start phase comes before computing the action point; otherwise the point would
    // be taken from the start's times. The ordinary path below keeps the same order.
    h.weaponState = reloadState(h);
    PM_Weapon_SetReloadAddAmmoTime(ps, hand);
    return;
  } else {
    PM_Weapon_SetAnim(ps, hand, ANIM_RELOAD);
  }
  h.weaponTime = plain ? BG_GetReloadTime(weapon, alt, dual) : BG_GetPlayerReloadTime(ps, weapon, alt, dual, false);
  BG_AddPlayerStateEvent(EV_RELOAD, 0, ps);
  h.weaponState = reloadState(h);
  PM_Weapon_SetReloadAddAmmoTime(ps, hand);
}

// ---------------------------------------------------------------------------
// The action point
// ---------------------------------------------------------------------------

void PM_Weapon_SetReloadAddAmmoTime(PlayerState* ps, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  const int32_t value = actionPoint(ps, hand);
  // With the action at 300 and the rounds at 1400 the delay becomes 300, and
  // PM_Weapon_ReloadAddAmmo later sets the remaining 1100. A zero point is replaced by the hand's
  // whole time, and the lower bound of 1 leaves a delay that can still run out.
  if (rechamberMarked(ps, hand)) {
    // The action is worked first; the rounds follow at the later point.
    h.weaponDelay = std::max(1, std::min(rechamberAction(ps), value == 0 ? h.weaponTime : value));
  } else if (value != 0) {
    // With a zero point and no rechamber mark the delay is left as it was.
    h.weaponDelay = value;
  }
}

void PM_Weapon_ReloadAddAmmo(PlayerState* ps, int32_t hand) {
  const uint32_t weapon = current(ps);
  // Segmented reloads are turned away because the reload step adds their rounds; letting them
  // through would add rounds twice.
  if (!BG_PlayerHasWeapon(ps, weapon) || isSegmented(ps)) return;
  if (!rechamberMarked(ps, hand)) {
    BG_ReloadAddAmmo(ps, hand);
    return;
  }
  WeaponHandState& h = ps->weaponHands[hand];
  // The mark is cleared first, so when the second delay runs out the call takes the unmarked path
  // above and moves the rounds.
  BG_ClearWeaponRecordMark(ps, weapon, hand);
  BG_AddPlayerStateEvent(hand == 0 ? EV_EJECT_BRASS : EV_EJECT_BRASS_LEFT, 0, ps);
  const bool alt = altMode(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  const int32_t a = BG_GetReloadStartTime(weapon, alt, dual);
  const bool starting = isStartPhase(h.weaponState);
  // The start has no action point of its own, so just the action is worked and the rounds wait for
  // the middle part.
  if (starting && a == 0) return;
  // No time is left for a second delay, so the rounds go in now.
  if (h.weaponTime == 0) {
    BG_ReloadAddAmmo(ps, hand);
    return;
  }
  // The first delay ran to the earlier of the two points. When that was the
  // rechamber point, the rounds follow after the rest of the way; when the
  // rounds' own point came first (or at the same time), it has been reached:
  // they go in now, not a whole delay later, which can fall past the end of
  // the reload's time and hold the hand in the reload until it does.
  const int32_t point = starting ? std::min(a, BG_GetReloadStartAnimTime(weapon, alt, dual)) : actionPoint(ps, hand);
  const int32_t rechamber = rechamberAction(ps);
  // An action at 300 and a point at 1400 leave 1100 to wait. An action at 1400 and a point at 1000
  // leave 0, and the rounds are added at once.
  const int32_t rest = rechamber < point ? point - rechamber : 0;
  if (rest >= 1) h.weaponDelay = rest;
  else BG_ReloadAddAmmo(ps, hand);
}

// ---------------------------------------------------------------------------
// Run-outs
// ---------------------------------------------------------------------------

bool PM_Weapon_FinishReload(Pmove* pm, PmoveLocals*, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (delayExpired) {
    PM_Weapon_ReloadAddAmmo(ps, hand);
    // The action point was reached in the middle of the animation, so the hand stays in the reload
    // until its time runs out.
    if (h.weaponTime != 0) return true;
  }
  if (h.weaponTime != 0 && !interruptible(ps, hand, pm)) return false;
  const bool startPhase = hasStartPhase(ps);
  // Here a held button is enough. It must be noted before the repeat test below, which it stops.
  if (startPhase && (pm->cmd.buttons & fireButton(pm, hand))) h.weaponState = WS_RELOADING_FIRE_PRESSED;
  BG_ClearWeaponRecordMark(ps, current(ps), hand);
  if (startPhase) {
    // Each middle part that runs out asks again whether rounds are still needed. The animation
    // repeats until the clip is full, the stock is empty or fire was pressed, and then the end
    // phase follows.
    if (h.weaponState != WS_RELOADING_FIRE_PRESSED && BG_WeaponNeedsReload(ps, hand)) {
      PM_Weapon_StartReloadAnim(ps, hand);
      return true;
    }
    return endReload(ps, hand);
  }
  // An interruptible animation gets this far with time left; an ordinary reload then keeps its
  // state and goes on.
  if (h.weaponTime != 0) return false;
  h.weaponState = WS_READY;
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  // The hook may be unset, in which case the plain idle animation 0 is used.
  PM_Weapon_SetAnim(ps, hand, hooks.swimLoweredIdle && hooks.swimLoweredIdle(ps) ? ANIM_SWIM_LOWERED : 0);
  return false;
}

bool PM_Weapon_FinishReloadStart(Pmove* pm, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (delayExpired) PM_Weapon_ReloadAddAmmo(ps, hand);
  if (h.weaponTime != 0) return true;
  if (hasStartPhase(ps) && (pm->cmd.buttons & fireButton(pm, hand))) h.weaponState = WS_RELOAD_START_FIRE_PRESSED;
  // Fire skips the middle part if the clip has rounds. With 3 rounds loaded the hand goes to the
  // end phase; with none it still plays one middle part, in state 10, and ends after it.
  const bool skip = h.weaponState == WS_RELOAD_START_FIRE_PRESSED && !BG_IsHandClipEmpty(ps, hand);
  if (!skip && BG_WeaponNeedsReload(ps, hand)) {
    PM_Weapon_StartReloadAnim(ps, hand);
    return true;
  }
  BG_ClearWeaponRecordMark(ps, current(ps), hand);
  // The result is dropped: whether or not there is an end phase, this run-out reports true.
  endReload(ps, hand);
  return true;
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void BG_FillReloadWeaponHooks(BgWeaponStateHooks* hooks) {
  // Both forms of a state share one finish, which tells them apart by reading the hand's state.
  // Each run-out state set in this module, apart from the end phase, needs its entry here.
  hooks->steps[WSTEP_RELOAD] = reloadStep;
  hooks->finish[WS_RELOADING] = finishReload;
  hooks->finish[WS_RELOADING_FIRE_PRESSED] = finishReload;
  hooks->finish[WS_RELOAD_START] = finishReloadStart;
  hooks->finish[WS_RELOAD_START_FIRE_PRESSED] = finishReloadStart;
  hooks->beginReload = beginReload;
  hooks->fastReloadAllowed = fastReloadAllowed;
}
