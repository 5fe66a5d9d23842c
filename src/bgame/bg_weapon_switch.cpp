// Weapon switching and raising, and the view-model tables.
//
// A switch runs in two halves on hand 0: PM_BeginWeaponChange puts the old
// weapon away (states 3-5, hand 1 following for a dual-wielded weapon) and
// PM_FinishWeaponChange, when that state runs out, makes the command's
// weapon current and raises it (states 1-2). The player's `weapon` changes
// only in the second half, so reselecting the old weapon while it is still
// going down finds it current and brings it straight back up.
#include "bgame/bg_weapon_switch.h"

#include <algorithm>

#include "bgame/bg_ammo.h"
#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_stance.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_reload.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"

namespace {

// The alternative raise's index in the player's animation tables.
constexpr int32_t ANIM_ALT_RAISE_INDEX = 38;

// WeaponAnim values this module sets.
constexpr uint32_t ANIM_DROP = 17;
constexpr uint32_t ANIM_RAISE = 18;
constexpr uint32_t ANIM_FIRST_RAISE = 19;
constexpr uint32_t ANIM_ALT_DROP = 25;
constexpr uint32_t ANIM_ALT_RAISE = 26;
constexpr uint32_t ANIM_QUICK_DROP = 27;
constexpr uint32_t ANIM_QUICK_RAISE = 28;
constexpr uint32_t ANIM_EMPTY_DROP = 29;
constexpr uint32_t ANIM_EMPTY_RAISE = 30;

// Both ends count. The helpers below rely on the states of a group having consecutive values, so a
// state added to the enum between two ends joins that group.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool isRaising(uint32_t s) { return inRange(s, WS_RAISING, WS_RAISING_ALT); }
bool isDropping(uint32_t s) { return inRange(s, WS_DROPPING, WS_DROPPING_ALT); }
bool isReloading(uint32_t s) { return inRange(s, WS_RELOADING, WS_RELOAD_END); }
bool isMelee(uint32_t s) { return inRange(s, WS_MELEE_LUNGE, WS_MELEE_RECOVER); }
bool isOffhand(uint32_t s) { return inRange(s, WS_OFFHAND_INIT, WS_OFFHAND_END); }

// This is the mode of the weapon in hand now. Each held weapon keeps its own mode in
// altModeLastUsed, and an ordinary raise copies that back into this flag.
bool altMode(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
bool hasWeapon(uint32_t weapon) { return BG_GetWeaponIndex(weapon) != 0; }
bool altButton(const Pmove* pm) { return (pm->cmd.buttons & BUTTON_ALT_MODE_TOGGLE) != 0; }

// Vehicle seat without the stance link: the player may hold no weapon.
bool weaponsRefused(const PlayerState* ps) {
  return (ps->eFlags & EF_VEHICLE_SEAT) && !(ps->eFlags & EF_STANCE_LINKED);
}

bool isSwimWeapon(const PlayerState* ps, uint32_t weapon) {
  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  // With no hook set, no weapon counts as a swim weapon and the switch treats them all in the
  // ordinary way.
  return hooks.isSwimWeapon && hooks.isSwimWeapon(ps, weapon);
}

// The inventory slot holding exactly this value; an empty slot for 0.
int32_t heldSlot(const PlayerState* ps, uint32_t weapon) {
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot)
    if (ps->heldWeapons[slot] == weapon) return slot;
  return -1;
}

// The raise of a weapon that is not the first: the alternative raise where
// the flag asks for it and the player's table has the animation.
int32_t raiseTime(const PlayerState* ps, uint32_t weapon, bool alt, bool dual, int32_t plainTime) {
  // plainTime is the caller's fallback, either the first-raise time or the ordinary one, depending
  // on which raise it has chosen.
  if ((ps->otherFlags & POF_ALT_RAISE_NO_QUICK_DROP) && BG_PlayerHasAnim(ps, ANIM_ALT_RAISE_INDEX, 0, 0))
    return BG_GetAnimTime38(weapon, alt, dual);
  return plainTime;
}

bool viewModelCheckStep(Pmove* pm, PmoveLocals*, int32_t) {
  PM_CheckViewModel(pm);
  return false;
}
bool switchStep(Pmove* pm, PmoveLocals* pml, int32_t) {
  PM_Weapon_CheckSwitch(pm, pml);
  return false;
}
bool finishDrop(Pmove* pm, PmoveLocals* pml, bool, int32_t) {
  // quick can stay false because the old state is handed over: after a WS_DROPPING_QUICK drop,
  // oldState alone selects the quick raise.
  PM_FinishWeaponChange(pm, pm->ps->weaponHands[0].weaponState, pml, false, false, true);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The switch step
// ---------------------------------------------------------------------------

int32_t PM_Weapon_SwitchAllowed(const Pmove* pm) {
  // The order of the tests decides the answer. An offhand use that can't be interrupted answers
  // before the mantle test, so it switches at once even during a mantle.
  const PlayerState* ps = pm->ps;
  const WeaponHandState& h = ps->weaponHands[0];
  const uint32_t s = h.weaponState;
  if (!BG_WeaponAnimInterruptible(ps, 0, pm->handler)) {
    if (isMelee(s)) return WEAPON_SWITCH_REFUSED;
    if (isOffhand(s)) return WEAPON_SWITCH_AT_ONCE;
    if (inRange(s, WS_NIGHTVISION_WEAR, WS_NIGHTVISION_REMOVE) || inRange(s, WS_SHIELD_PREPARE, WS_SHIELD_LOWER))
      return WEAPON_SWITCH_REFUSED;
  }
  if (ps->pmFlags & PMF_MANTLE) return WEAPON_SWITCH_REFUSED;
  // With the timer at 0 even a firing state may switch. With 40 still on the timer, the same
  // firing state falls through to the refusal at the end.
  if (h.weaponTime == 0) return WEAPON_SWITCH_ALLOWED;
  // Rechambering and reloading may be cut short while their timer is still running.
  if (inRange(s, WS_RECHAMBERING, WS_RELOAD_END)) return WEAPON_SWITCH_ALLOWED;
  if (!inRange(s, WS_FIRING, WS_FIRING_SECOND_BUTTON) && !isMelee(s) && h.weaponDelay == 0)
    return WEAPON_SWITCH_ALLOWED;
  return WEAPON_SWITCH_REFUSED;
}

void PM_Weapon_CheckSwitch(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const uint32_t selected = pm->cmd.weapon;
  // The button is compared as a level, not as a press: button down with WF_ALT_MODE clear is a
  // request, and so is button up with the flag set. When another weapon is selected the button is
  // ignored here, since that weapon's own record decides its mode.
  bool altRequest = altButton(pm) != altMode(ps) && selected == ps->weapon;

  // A weapon whose alternate mode reloads as part of the weapon leaves that
  // mode at once when asked to while a hand reloads.
  if (altRequest && altMode(ps) &&
      BG_ReadWeaponDefRaw<uint8_t>(BG_GetWeaponDef(ps->weapon, true), WEAPON_FIELD_ALT_MODE_RELOAD) &&
      (isReloading(ps->weaponHands[0].weaponState) || isReloading(ps->weaponHands[1].weaponState))) {
    // A request made in alternate mode means the button is up, so once the flag is clear the two
    // agree and the next command asks for nothing. The record is cleared as well, or the next
    // raise would bring the mode back from it.
    ps->weaponFlags &= ~WF_ALT_MODE;
    if (HeldWeaponState* held = BG_PlayerHasWeapon(ps, ps->weapon)) held->altModeLastUsed = 0;
    altRequest = false;
  }

  const int32_t allowed = PM_Weapon_SwitchAllowed(pm);
  if (allowed == WEAPON_SWITCH_REFUSED) return;
  const bool current = hasWeapon(ps->weapon);

  if (ps->pmFlags & PMF_LADDER) {
    // On a ladder the weapon is put away quickly and nothing else is considered. Repeating the
    // call in later commands does no harm, because PM_BeginWeaponChange returns while hand 0 is
    // dropping.
    if (current && allowed == WEAPON_SWITCH_ALLOWED) PM_BeginWeaponChange(pm, 0, false, true, pml);
    return;
  }
  if ((ps->weaponFlags & WF_WEAPONS_PUT_AWAY) || weaponsRefused(ps)) {
    if (current && allowed == WEAPON_SWITCH_ALLOWED) PM_BeginWeaponChange(pm, 0, false, false, pml);
    return;
  }
  if (selected == ps->weapon && isSwimWeapon(ps, selected)) return;  // the swim step raises and lowers it

  // PMF_SWITCH_REFUSED holds back a switch only while a weapon is in hand; empty hands may still
  // take one up. A selection without a weapon index needs no place in the inventory, since it
  // means putting the weapon away.
  if ((selected != ps->weapon || altRequest) && (!current || !(ps->pmFlags & PMF_SWITCH_REFUSED)) &&
      (!hasWeapon(selected) || BG_PlayerHoldsValidWeapon(ps, selected))) {
    if (allowed == WEAPON_SWITCH_ALLOWED) {
      PM_BeginWeaponChange(pm, selected, altRequest, (ps->mantle.flags & 0x10) != 0, pml);
    } else {
      // setState is false, so the new weapon becomes current while the hand states and timers of
      // the offhand use run on untouched.
      PM_FinishWeaponChange(pm, ps->weaponHands[0].weaponState, pml, false, false, false);
    }
    return;
  }
  // Reaching this test normally means the button agrees with the mode again, so an alternate-mode
  // drop is also reversed once the button goes back. The raise is quick, and immediate clears the
  // spread.
  if (selected == ps->weapon && isDropping(ps->weaponHands[0].weaponState)) {
    if (allowed == WEAPON_SWITCH_ALLOWED)
      PM_FinishWeaponChange(pm, ps->weaponHands[0].weaponState, pml, true, true, true);
    return;
  }
  // The current weapon may have left the inventory, for example through PM_TakeUsedUpWeapon. It is
  // then lowered in favour of weapon 0.
  if (current && !BG_PlayerHasWeapon(ps, ps->weapon) && allowed == WEAPON_SWITCH_ALLOWED)
    PM_BeginWeaponChange(pm, 0, false, false, pml);
}

// ---------------------------------------------------------------------------
// Putting the old weapon away
// ---------------------------------------------------------------------------

void PM_BeginWeaponChange(Pmove* pm, uint32_t newWeapon, bool altSwitch, bool quick, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h0 = ps->weaponHands[0];
  if (hasWeapon(newWeapon) && !BG_PlayerHasWeapon(ps, newWeapon)) return;
  // A second call during a drop must not restart its timer. A selection changed on the way down
  // still counts, because PM_FinishWeaponChange reads the command's weapon afresh.
  if (isDropping(h0.weaponState) || BG_IsFlaggedWeaponOutOfAmmo(ps, newWeapon)) return;
  // This also holds back a mode change asked for during the raise, as that names the same weapon.
  // The request is a button level, so it takes effect after the raise if it still stands.
  if (isRaising(h0.weaponState) && h0.weaponTime > 0 && newWeapon == ps->weapon) return;
  if (inRange(h0.weaponState, WS_SLAM_IN, WS_DODGE)) return;

  altSwitch = altSwitch && BG_WeaponHasAltMode(newWeapon);
  // The class is that of the weapon being drawn, so reaching for a pistol shortens the put-away of
  // whatever is in hand.
  if (BG_GetWeaponClass(newWeapon, altSwitch) == WEAPCLASS_PISTOL) quick = true;
  // This has to follow the pistol rule, because the flag overrides every reason for a quick drop,
  // including the one passed in by the caller.
  if (ps->otherFlags & POF_ALT_RAISE_NO_QUICK_DROP) quick = false;

  // The event carries the reload state, so it must go out before the drop state replaces it.
  if (isReloading(h0.weaponState)) BG_AddPlayerStateEvent(EV_STOP_WEAPON_SOUND, h0.weaponState, ps);
  for (WeaponHandState& h : ps->weaponHands) {
    // Outside the rechamber and reload states, a delay left on hand 0 would make
    // PM_Weapon_SwitchAllowed refuse while the drop timer runs, and the player could not reverse
    // the drop.
    h.weaponDelay = 0;
    h.shotCount = 0;
  }
  const bool dual = BG_WeaponDualWieldVariant(ps);
  const uint32_t dropState = quick ? WS_DROPPING_QUICK : WS_DROPPING;

  if (!hasWeapon(ps->weapon) || ps->grenadeTimeLeft >= 1 || (ps->weaponFlags & WF_RAISE_PENDING)) {
    // Nothing to see go down: the drop ends in this command.
    h0.weaponTime = 0;
    h0.weaponState = dropState;
    if (dual) {
      ps->weaponHands[1].weaponState = dropState;
      ps->weaponHands[1].weaponTime = 0;
    }
    ps->grenadeTimeLeft = 0;
    PM_SetProneMoveBlocked(ps);
    return;
  }

  ps->grenadeTimeLeft = 0;
  BG_AddPlayerStateEvent(EV_WEAPON_SWITCH_STARTED, newWeapon, ps);
  const int32_t hands = PM_Weapon_HandCount(ps);
  if (altSwitch) {
    BG_AddPlayerStateEvent(EV_WEAPON_ALT, 0, ps);
    PM_Weapon_SetAnim(ps, 0, ANIM_ALT_DROP);
    // Hand 1 is set in both cases, so without a dual-wielded weapon its animation goes back to 0.
    PM_Weapon_SetAnim(ps, 1, dual ? ANIM_ALT_DROP : 0);
    h0.weaponState = WS_DROPPING_ALT;
  } else {
    // The test needs the old state, so it comes before the drop state is stored.
    if (h0.weaponState == WS_FIRING) BG_AddPlayerStateEvent(EV_FIRE_WEAPON_END, 0, ps);
    BG_AddPlayerStateEvent(EV_PUTAWAY_WEAPON, 0, ps);
    for (int32_t hand = 0; hand < hands; ++hand)
      PM_Weapon_SetAnim(ps, hand,
                        BG_IsHandClipEmpty(ps, hand) ? ANIM_EMPTY_DROP : quick ? ANIM_QUICK_DROP : ANIM_DROP);
    h0.weaponState = dropState;
  }
  if (dual) ps->weaponHands[1].weaponState = h0.weaponState;
  PM_SetProneMoveBlocked(ps);

  // The times belong to the weapon going down, in the mode it is still in; neither ps->weapon nor
  // the mode flag has changed yet.
  const uint32_t old = ps->weapon;
  const bool alt = altMode(ps);
  for (int32_t hand = 0; hand < hands; ++hand) {
    int32_t time;
    if (altSwitch) time = BG_GetAltDropTime(old, alt, dual);
    else if (quick) time = BG_GetQuickDropTime(old, alt, dual);
    else if (BG_IsHandClipEmpty(ps, hand)) time = BG_GetEmptyDropTime(old, alt, dual);
    else time = BG_GetDropTime(old, alt, dual);
    ps->weaponHands[hand].weaponTime = time;
  }
}

// ---------------------------------------------------------------------------
// Raising the new weapon
// ---------------------------------------------------------------------------

void PM_FinishWeaponChange(Pmove* pm, uint32_t oldState, PmoveLocals*, bool quick, bool immediate, bool setState) {
  PlayerState* ps = pm->ps;
  uint32_t next = pm->cmd.weapon;
  // The conditions are tested again here because they can change while the old weapon goes down.
  // Someone who steps onto a ladder halfway through a switch ends up with weapon 0.
  if ((ps->pmFlags & PMF_LADDER) || !BG_PlayerHasWeapon(ps, next) || (ps->weaponFlags & WF_WEAPONS_PUT_AWAY) ||
      weaponsRefused(ps) || BG_GetWeaponIndex(next) >= BG_GetNumWeapons())
    next = 0;

  const uint32_t old = ps->weapon;
  // The flag works once: it makes this raise quick and is cleared, so the next switch is timed
  // normally.
  if (ps->weaponFlags & WF_RAISE_PENDING) {
    quick = true;
    ps->weaponFlags &= ~WF_RAISE_PENDING;
  }
  ps->weapon = next;
  const int32_t slot = heldSlot(ps, next);
  if (slot < 0) return;

  HeldWeaponState& record = ps->heldWeaponStates[slot];
  ps->dualWieldActive = record.dualUse;
  // first has to be read before the mark is set. An empty clip or a quick raise uses up the first
  // raise too, since the mark is set whichever animation follows.
  const bool first = record.raisedBefore == 0;
  record.raisedBefore = 1;
  // Only a switch back to the same weapon can change mode here. A different weapon comes up in the
  // mode its record holds, so one left in alternate mode returns in it.
  bool altSwitch = altButton(pm) != (record.altModeLastUsed != 0) && old == next;

  // The tables are built for the current weapon, so this must come after ps->weapon is stored.
  PM_UpdateViewModel(ps, pm->handler);

  const bool swim = isSwimWeapon(ps, next);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  float spread = WEAPON_RAISE_SPREAD;
  uint32_t anim = 0;
  int32_t time = 0;
  if (!swim && !altSwitch) {
    const bool alt = record.altModeLastUsed != 0;
    if (alt) ps->weaponFlags |= WF_ALT_MODE;
    else ps->weaponFlags &= ~WF_ALT_MODE;
    // This is the path for a switch during an offhand use: weapon, mode and tables are now up to
    // date, and no animation, timer or spread is set.
    if (!setState) {
      PM_TakeUsedUpWeapon(ps, old, false);
      ps->swimWeaponFraction = 0.0f;
      return;
    }
    // An empty clip in hand 0 outranks both the first and the quick raise.
    if (BG_IsHandClipEmpty(ps, 0)) {
      anim = ANIM_EMPTY_RAISE;
      time = BG_GetEmptyRaiseTime(next, alt, dual);
    } else if (first && !quick) {
      anim = ANIM_FIRST_RAISE;
      time = raiseTime(ps, next, alt, dual, BG_GetFirstRaiseTime(next, alt, dual));
    } else if (oldState == WS_DROPPING_QUICK || quick) {
      anim = ANIM_QUICK_RAISE;
      time = BG_GetQuickRaiseTime(next, alt, dual);
    } else {
      anim = ANIM_RAISE;
      time = raiseTime(ps, next, alt, dual, BG_GetAnimTime36(next, alt, dual));
    }
    // Weapon 0 gets a state and a time but no raise event. The event follows first and quick
    // alone, so a first raise with an empty clip still sends the first-raise event.
    if (hasWeapon(next)) {
      if (first && !quick) BG_AddPlayerStateEvent(EV_FIRST_RAISE_WEAPON, 0, ps);
      else BG_AddUnpredictableEvent(EV_RAISE_WEAPON, 0, ps);
    }
  } else {
    bool requestedAlt = altButton(pm);
    if (swim) {
      altSwitch = true;
      if (old != next) {
        // Clearing both here lets the toggle below turn both on, so a swim weapon taken up from
        // another weapon starts in alternate mode.
        record.altModeLastUsed = 0;
        ps->weaponFlags &= ~WF_ALT_MODE;
        ps->swimCombatTime = 0;
      } else if (record.altModeLastUsed) {
        requestedAlt = false;
      }
    }
    // The flag has not been toggled yet, so the mode being entered is passed explicitly rather
    // than read with altMode.
    time = BG_GetAltRaiseTime(next, requestedAlt, dual);
    // Record and flag are toggled together and must agree beforehand. With the record at 0, the
    // flag clear and the button down, both end up on; updating one alone would leave the next
    // request reversed.
    record.altModeLastUsed ^= 1;
    ps->weaponFlags ^= WF_ALT_MODE;
    // A mode change keeps a larger spread but lifts a smaller one: 40 becomes 128, while 200 stays
    // 200.
    spread = std::max(WEAPON_ALT_RAISE_MIN_SPREAD, ps->aimSpreadScale);
    anim = ANIM_ALT_RAISE;
    if (swim) {
      if (first || old != next) {
        anim = ANIM_FIRST_RAISE;
        time = BG_GetFirstRaiseTime(next, altMode(ps), dual);
      } else if (ps->adsFraction == 1.0f || ps->swimWeaponFraction == 1.0f) {
        anim = 0;
        time = 0;
      }
    }
  }

  if (setState) {
    uint32_t raiseState = altSwitch ? WS_RAISING_ALT : WS_RAISING;
    if (immediate) {
      spread = 0.0f;
      raiseState = WS_RAISING;
    }
    // The hands are counted after weapon and dualWieldActive have changed, so the count fits the
    // new weapon.
    const int32_t hands = PM_Weapon_HandCount(ps);
    for (int32_t hand = 0; hand < hands; ++hand) {
      WeaponHandState& h = ps->weaponHands[hand];
      h.weaponState = raiseState;
      h.weaponTime = time;
      PM_Weapon_SetAnim(ps, hand, anim);
    }
    ps->aimSpreadScale = spread;
    PM_SetProneMoveBlocked(ps);
  }
  // The old weapon is examined after the switch away from it, and also when it comes straight back
  // up as itself.
  PM_TakeUsedUpWeapon(ps, old, false);
  ps->swimWeaponFraction = 0.0f;
}

void PM_TakeUsedUpWeapon(PlayerState* ps, uint32_t weapon, bool alt) {
  if (!BG_PlayerHasWeapon(ps, weapon) || !BG_WeaponIsClipOnly(weapon, alt)) return;
  // Both hands' clips must be empty, and then the reserve as well; a single round anywhere keeps
  // the weapon.
  if (BG_GetClipAmmoForWeapon(ps, weapon, alt, 0) != 0 || BG_GetClipAmmoForWeapon(ps, weapon, alt, 1) != 0) return;
  if (BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, alt)) != 0) return;
  // A weapon with either detonator field set stays in the inventory even with no rounds left.
  if (BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_DETONATOR_A) || BG_GetWeaponDefByteField(weapon, alt, WEAPON_FIELD_DETONATOR_B))
    return;
  BG_TakePlayerWeapon(ps, weapon);
}

// ---------------------------------------------------------------------------
// View-model tables
// ---------------------------------------------------------------------------

void PM_UpdateViewModel(PlayerState* ps, uint8_t) { BG_BuildPlayerWeaponAnims(ps); }

void PM_CheckViewModel(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const bool current = hasWeapon(BG_GetPlayerCurrentWeapon(ps));
  const bool built = ps->weaponAnimTables[WEAPON_ANIMS_RIGHT][1] != nullptr;
  // This compares presence only. A change from one weapon to another goes unnoticed here, which is
  // why PM_FinishWeaponChange rebuilds the tables itself.
  if (current != built) PM_UpdateViewModel(ps, pm->handler);
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void BG_FillSwitchReloadWeaponHooks(BgWeaponStateHooks* hooks) {
  hooks->steps[WSTEP_VIEWMODEL_CHECK] = viewModelCheckStep;
  hooks->steps[WSTEP_SWITCH] = switchStep;
  // All three kinds of drop end in the same function, which tells them apart by the state still
  // stored in hand 0.
  hooks->finish[WS_DROPPING] = finishDrop;
  hooks->finish[WS_DROPPING_QUICK] = finishDrop;
  hooks->finish[WS_DROPPING_ALT] = finishDrop;
  BG_FillReloadWeaponHooks(hooks);
}
