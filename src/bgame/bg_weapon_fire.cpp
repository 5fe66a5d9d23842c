// Firing: the trigger of each hand, bursts and the trigger-hold rule, the
// weapon side of one shot (state, timers, rounds, shot count, event,
// animation, hip spread), double barrels, the rechamber of bolt actions and
// charge weapons. The bullet or projectile itself comes from the fire
// events, outside the shared code.
#include <algorithm>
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
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"

namespace {

// Buttons of the shot.
constexpr uint32_t FIRE_BUTTON_HAND0 = BUTTON_ATTACK;
constexpr uint32_t FIRE_BUTTON_HAND1 = BUTTON_SECOND_FIRE;

// Target-lock bits.
constexpr uint32_t TARGET_LOCKED = 2;
constexpr uint32_t TARGET_TOO_CLOSE = 16;
constexpr uint32_t TARGET_NO_CLEARANCE = 32;

// Animation values of a shot and of the rechamber.
constexpr uint32_t ANIM_IDLE = 0;
constexpr uint32_t ANIM_FIRE = 2;
constexpr uint32_t ANIM_LASTSHOT = 3;
constexpr uint32_t ANIM_FIRE_SECOND_BUTTON = 4;
constexpr uint32_t ANIM_FIRE_ADS = 5;
constexpr uint32_t ANIM_LASTSHOT_ADS = 6;
// This shares the number 4 with ANIM_FIRE_SECOND_BUTTON, so an animation value of 4 does not by
// itself say whether a shot or a rechamber was played.
constexpr uint32_t ANIM_RECHAMBER = 4;
constexpr uint32_t ANIM_RECHAMBER_ADS = 7;
constexpr uint32_t ANIM_GRENADE_PULLBACK = 39;
constexpr uint32_t ANIM_SWIM_LOWERED_IDLE = 71;

bool alt(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }
uint32_t current(const PlayerState* ps) { return BG_GetPlayerCurrentWeapon(ps); }
uint8_t byteField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_GetWeaponDefByteField(weapon, useAlt, field);
}
bool isFiring(uint32_t s) { return s == WS_FIRING || s == WS_FIRING_SECOND_BUTTON; }
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool isGrenade(uint32_t weapon, bool useAlt) { return BG_GetWeaponType(weapon, useAlt) == WEAPTYPE_GRENADE; }
bool swapped(const Pmove* pm) { return (pm->cmd.buttons & BUTTON_SWAPPED_TRIGGERS) != 0; }
bool airborne(const PlayerState* ps) { return ps->groundEntityNum == ENTITYNUM_NONE; }

// Shots of one trigger pull; 0 for no limit.
int32_t shotLimit(int32_t fireType) {
  if (fireType == WEAPON_FIRETYPE_SINGLESHOT || fireType == WEAPON_FIRETYPE_DOUBLE_BARREL) return 1;
  // For types 2 to 5 the number of the type is itself the burst length, so type 3 stops after
  // three shots.
  if (fireType >= 2 && fireType <= 5) return fireType;
  return 0;
}

bool hasRechamber(uint32_t weapon, bool useAlt) { return byteField(weapon, useAlt, WEAPON_FIELD_RECHAMBER) != 0; }

// The mark is set by PM_Weapon_StartFiring and cleared when the brass is ejected or on a dry fire.
// A weapon the player does not hold counts as unmarked.
bool rechamberMark(const PlayerState* ps, uint32_t weapon, int32_t hand) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  return held && held->marks[hand] != 0;
}

int32_t clipCount(const PlayerState* ps, uint32_t weapon, int32_t hand) {
  return BG_GetClipAmmoForWeapon(ps, weapon, alt(ps), hand);
}

// Clearing the mark keeps a pull that fired nothing from leading to a rechamber. The added time
// spaces out repeated pulls, because PM_Weapon_CheckAmmoForFire refuses quietly while weaponTime
// is above zero; grenades get no such pause.
void dryFire(PlayerState* ps, uint32_t weapon, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  BG_ClearWeaponRecordMark(ps, weapon, hand);
  PM_Weapon_SetAnimIfDifferent(ps, hand, ANIM_IDLE);
  if (!isGrenade(weapon, alt(ps))) h.weaponTime += WEAPON_DRY_FIRE_MS;
}

// The sight wait of a weapon that fires only with the sights fully up.
int32_t adsWaitMs(const PlayerState* ps, uint32_t weapon) {
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  float inRate = 0.0f, outRate = 0.0f;
  BG_GetAdsTransRates(ps, weapon, alt(ps), held && held->hybridToggle, &inRate, &outRate);
  if (BG_HasPerk(ps, 15) && perk_dvars.perk_quickDrawSpeedScale)
    inRate /= perk_dvars.perk_quickDrawSpeedScale->current.value;
  if (!(inRate > 0.0f)) return 0;  // no transition time: the sights are up at once
  // The rate is a fraction per millisecond, so what is left of the raise is scaled by the full
  // raise time. With adsFraction 0.25 and a rate of 0.004 the wait is 0.75 * 250, cut to 187 ms.
  return static_cast<int32_t>((1.0f - ps->adsFraction) * (1.0f / inRate));
}

}  // namespace

// ---------------------------------------------------------------------------
// Triggers and bursts
// ---------------------------------------------------------------------------

uint32_t BG_WeaponFireButtonForHand(const PlayerState* ps, uint32_t weapon, int32_t hand, bool swap) {
  const bool useAlt = alt(ps);
  if (isGrenade(weapon, useAlt) &&
      (byteField(weapon, useAlt, WEAPON_FIELD_DETONATOR_A) || byteField(weapon, useAlt, WEAPON_FIELD_DETONATOR_B)))
    return FIRE_BUTTON_HAND1;
  // Dual wield and the ball class cross the buttons unless the player has swapped triggers: hand 0
  // then answers to BUTTON_SECOND_FIRE and hand 1 to BUTTON_ATTACK. Swapping only undoes this
  // crossing, so it changes nothing for an ordinary single weapon.
  const bool crossed =
      !swap && (BG_WeaponDualWieldVariant(ps) || BG_GetWeaponClass(weapon, useAlt) == WEAPCLASS_BALL);
  if (crossed) return hand == 0 ? FIRE_BUTTON_HAND1 : FIRE_BUTTON_HAND0;
  return hand == 0 ? FIRE_BUTTON_HAND0 : FIRE_BUTTON_HAND1;
}

// A limit of 0 means no limit, so such a fire type never reaches it. A burst of three reaches it
// once shotCount is 3.
bool BG_ShotLimitReached(const PlayerState* ps, uint32_t weapon, int32_t hand) {
  const int32_t limit = shotLimit(BG_GetWeaponFireType(weapon, alt(ps)));
  return limit > 0 && ps->weaponHands[hand].shotCount >= limit;
}

// True between the first and the last shot of a burst, for example at counts 1 and 2 of type 3.
// With a limit of one shot it can't be true, since any count above zero has already reached the
// limit.
bool PM_Weapon_BurstInProgress(const PlayerState* ps, int32_t hand) {
  const uint32_t weapon = current(ps);
  return !BG_IsHandClipEmpty(ps, hand) && BG_GetWeaponFireType(weapon, alt(ps)) != WEAPON_FIRETYPE_FULLAUTO &&
         ps->weaponHands[hand].shotCount > 0 && !BG_ShotLimitReached(ps, weapon, hand);
}

bool BG_IsBurstFireType(uint32_t weapon, const PlayerState* ps) {
  const int32_t type = BG_GetWeaponFireType(weapon, alt(ps));
  return type >= 2 && type <= 5;
}

bool BG_IsDoubleBarrelWeapon(const PlayerState* ps, uint32_t weapon) {
  return BG_GetWeaponFireType(weapon, alt(ps)) == WEAPON_FIRETYPE_DOUBLE_BARREL && !BG_WeaponDualWieldVariant(ps);
}

// Bit 1 of handFlags remembers a fresh press, so a pull made while a burst still runs is not lost.
// PM_Weapon_StartFiring clears it on the first shot of a burst. The button-to-hand mapping for
// dual wield must stay in step with BG_WeaponFireButtonForHand.
void PM_Weapon_UpdateTriggerLatches(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (!BG_IsBurstFireType(current(ps), ps)) return;
  // Only buttons that were up in the previous command count; holding the trigger does not set the
  // latch again.
  const uint32_t pressed = pm->cmd.buttons & ~pm->oldcmd.buttons;
  const bool dual = BG_WeaponDualWieldVariant(ps);
  if (dual && !swapped(pm)) {
    if (pressed & BUTTON_ATTACK) ps->weaponHands[1].handFlags |= 1;
    if (pressed & BUTTON_SECOND_FIRE) ps->weaponHands[0].handFlags |= 1;
  } else {
    if (pressed & BUTTON_ATTACK) ps->weaponHands[0].handFlags |= 1;
    if (dual && (pressed & BUTTON_SECOND_FIRE)) ps->weaponHands[1].handFlags |= 1;
  }
}

// ---------------------------------------------------------------------------
// The fire decision
// ---------------------------------------------------------------------------

bool PM_Weapon_ShouldFire(Pmove* pm, bool delayExpired, int32_t hand, bool endFiring, bool checkBurst) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  if (byteField(weapon, useAlt, WEAPON_FIELD_CANNOT_FIRE)) return false;
  // The second hand stops firing as soon as the command asks for another weapon, while hand 0 is
  // not held back here.
  if (BG_WeaponDualWieldVariant(ps) && hand == 1 && pm->cmd.weapon != weapon) return false;
  const uint32_t button = BG_WeaponFireButtonForHand(ps, weapon, hand, swapped(pm));
  bool pressed = (pm->cmd.buttons & button) != 0;
  // In this sight mode the weapon needs the sights at least 0.4 of the way up. Outside full auto
  // the button must also be newly pressed, which keeps a held trigger from sending the hint event
  // again with each command.
  if (pressed && BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_MODE) == 2) {
    if (BG_GetWeaponFireType(weapon, useAlt) != WEAPON_FIRETYPE_FULLAUTO && (pm->oldcmd.buttons & button))
      return false;
    if (ps->adsFraction < 0.4f) {
      BG_AddPlayerStateEvent(EV_ADSREQUIRED_FIREATTEMPT, 0, ps);
      return false;
    }
  }
  if (BG_PlayerHoldsBallClass(ps, weapon, useAlt) &&
      (pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 1, swapped(pm))))
    pressed = true;
  // When a charge is let go the button is already up, so the charge time built so far stands in
  // for the press.
  if (ps->chargeTime > 0) pressed = true;
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  // In these states of hand 0 the attempt is dropped without PM_Weapon_EndFiring, so the hand's
  // state and animation stay untouched.
  if (!inRange(s0, 17, 26) && !inRange(s0, 34, 35)) {
    if (byteField(weapon, useAlt, WEAPON_FIELD_CANNOT_USE_AIRBORNE) && airborne(ps)) pressed = false;
    // A shot whose delay has run out, or the rest of a burst, goes ahead without the button, even
    // when the airborne rule has just cleared the press. Heat, venting and the shot limit can
    // still stop it.
    const bool go = delayExpired || (checkBurst && PM_Weapon_BurstInProgress(ps, hand));
    if (!BG_IsHeldWeaponOverheated(ps, weapon) && !(ps->weaponFlags & WF_VENTING_HEAT) &&
        !BG_ShotLimitReached(ps, weapon, hand) && (pressed || go))
      return true;
    PM_Weapon_EndFiring(pm, hand, endFiring);
  }
  return false;
}

bool PM_Weapon_FireDecision(Pmove* pm, PmoveLocals*, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  // Cleared at the start of each decision so that the boost of an earlier shot does not carry
  // over.
  ps->weaponFlags &= ~WF_KICK_PITCH_BOOST;
  if (BG_IsDoubleBarrelWeapon(ps, weapon) && (pm->cmd.buttons & BUTTON_SECOND_FIRE)) {
    // The clip is read before PM_Weapon_Fire takes rounds from it. Both buttons with two rounds
    // loaded set the boost; with one round left they do not.
    if ((pm->cmd.buttons & BUTTON_ATTACK) && clipCount(ps, weapon, 0) > 1) ps->weaponFlags |= WF_KICK_PITCH_BOOST;
    PM_Weapon_Fire(pm, delayExpired, weapon, 0);
  }
  if (!PM_Weapon_ShouldFire(pm, delayExpired, hand, true, true)) return false;
  PM_Weapon_Fire(pm, delayExpired, weapon, hand);
  return true;
}

// ---------------------------------------------------------------------------
// One shot
// ---------------------------------------------------------------------------

bool PM_Weapon_CheckAmmoForFire(PlayerState* ps, Pmove* pm, uint32_t weapon, int32_t hand) {
  const bool useAlt = alt(ps);
  const WeaponHandState& h = ps->weaponHands[hand];
  const int32_t clip = clipCount(ps, weapon, hand);
  // Having some rounds may not be enough: a clip of 2 with a required minimum of 3 is handled like
  // an empty one and goes on to the reload or dry fire below. A minimum of 0 still needs one
  // round.
  if (clip > 0 && clip >= BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_MIN_AMMO_REQ)) return true;
  // While the hand is busy the attempt fails without event, reload or dry fire, so a held trigger
  // does not repeat them.
  if (h.weaponTime > 0 || inRange(h.weaponState, 39, 41)) return false;
  const int32_t stock = BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt));
  if (stock <= 0) {
    if (!isGrenade(weapon, useAlt) && BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_CLIP_SIZE) > 0)
      BG_AddPlayerStateEvent(EV_NOAMMO_FIREATTEMPT, 0, ps);
  } else if (BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_AUTO_RELOAD_MODE) < 2 &&
             !(ps->weaponFlags & WF_NO_AUTO_RELOAD)) {
    const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
    if (hooks.beginReload) hooks.beginReload(pm, hand);
    return false;
  }
  // Reached with no reserve ammo, or with reserve ammo when automatic reload is turned off by the
  // weapon or by the player flag.
  dryFire(ps, weapon, hand);
  return false;
}

// Sets timers, marks and state for an attempt, before it is known whether the shot leaves now. If
// weaponDelay ends up nonzero, PM_Weapon_Fire stops and a later attempt with delayExpired
// completes the shot.
void PM_Weapon_StartFiring(PlayerState* ps, bool delayExpired, uint32_t weapon, int32_t hand) {
  const bool useAlt = alt(ps);
  WeaponHandState& h = ps->weaponHands[hand];
  const bool dual = BG_WeaponDualWieldVariant(ps);
  if (isGrenade(weapon, useAlt)) {
    // The first attempt only pulls the grenade back and starts the fuse and the prepare delay. On
    // the attempt after that delay nothing is reset here, so the fuse keeps the time it has left
    // and the throw falls due.
    if (!delayExpired) {
      if (!BG_IsHandClipEmpty(ps, hand)) {
        ps->grenadeTimeLeft = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FUSE_TIME);
        PM_Weapon_SetAnim(ps, hand, ANIM_GRENADE_PULLBACK);
        BG_AddPlayerStateEvent(EV_PULLBACK_WEAPON, weapon, ps);
      }
      h.weaponTime = 0;
      h.weaponDelay = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_FIRE_DELAY_PREPARE);
    }
  } else {
    int32_t fireTime = 0, fireDelay = 0;
    BG_GetFireTimes(weapon, useAlt, dual, h.shotCount, &fireTime, &fireDelay);
    // The attempt made because the delay ran out keeps its expired delay, so
    // the delayed shot falls due; only the sight wait can hold it further.
    if (!delayExpired) h.weaponDelay = fireDelay;
    h.weaponTime = fireTime;
    // This replaces the delay on every attempt, expired or not, so the shot is held again until
    // the sights are fully up. At adsFraction 1 the wait is 0 and the shot leaves at once.
    if (BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_MODE) == 1) h.weaponDelay = adsWaitMs(ps, weapon);
    if (hasRechamber(weapon, useAlt)) BG_SetWeaponRecordMark(ps, weapon, hand);
    // The kick window opens only at the start of a string of shots, so this test must come before
    // weaponState is set to firing below. Adding fireDelay makes the window cover the wait before
    // the first shot as well.
    if (!isFiring(h.weaponState) && !(inRange(h.weaponState, 36, 37) && h.shotCount != 0)) {
      const uint32_t field = ps->adsFraction >= 1.0f ? WEAPON_FIELD_KICK_WINDOW_SHOTS_ADS : WEAPON_FIELD_KICK_WINDOW_SHOTS_HIP;
      h.kickWindowTime =
          BG_GetBurstFireTime(weapon, useAlt, dual, BG_GetWeaponDefIntField(weapon, useAlt, field)) + fireDelay;
    }
  }
  // When hand 0 fires while both hands are in states 1 or 2, the second hand is made ready too, so
  // it is not left waiting on its own timer.
  if (hand == 0 && inRange(ps->weaponHands[0].weaponState, 1, 2) && inRange(ps->weaponHands[1].weaponState, 1, 2)) {
    ps->weaponHands[1].weaponState = WS_READY;
    ps->weaponHands[1].weaponTime = 0;
  }
  // PM_Weapon_Fire settles this flag before calling here; the state chosen depends on that order.
  h.weaponState = (ps->weaponFlags & WF_SECOND_BUTTON_SHOT) ? WS_FIRING_SECOND_BUTTON : WS_FIRING;
  if (ps->pmFlags & PMF_PRONE) ps->pmFlags |= PMF_PRONE_MOVE_BLOCKED;
  PM_MechSetBarrelSpinAnim(ps);
  // The count is still 0 on the first shot because PM_Weapon_Fire raises it later. Later shots of
  // the burst leave the bit alone, so a press made during the burst survives it.
  if (BG_GetWeaponFireType(weapon, useAlt) != WEAPON_FIRETYPE_FULLAUTO && h.shotCount == 0) h.handFlags &= ~1u;
}

// Called after the rounds are taken, so an empty clip means that this shot was the last one. The
// second-button animation wins over both the sight and the last-shot variants.
uint32_t PM_Weapon_FireAnim(const PlayerState* ps, int32_t hand) {
  if (ps->weaponFlags & WF_SECOND_BUTTON_SHOT) return ANIM_FIRE_SECOND_BUTTON;
  const bool empty = BG_IsHandClipEmpty(ps, hand);
  if (BG_PlayerAdsAboveThreshold(ps)) return empty ? ANIM_LASTSHOT_ADS : ANIM_FIRE_ADS;
  return empty ? ANIM_LASTSHOT : ANIM_FIRE;
}

void PM_Weapon_AddFireEvent(PlayerState* ps, int32_t hand) {
  // A double barrel uses the ordinary fire event even for the shot that empties it.
  const bool last = BG_IsHandClipEmpty(ps, hand) &&
                    BG_GetWeaponFireType(current(ps), alt(ps)) != WEAPON_FIRETYPE_DOUBLE_BARREL;
  uint32_t event;
  if (last) event = hand == 0 ? EV_FIRE_WEAPON_LASTSHOT : EV_FIRE_WEAPON_LASTSHOT_LEFT;
  else event = hand == 0 ? EV_FIRE_WEAPON : EV_FIRE_WEAPON_LEFT;
  BG_AddPlayerStateEvent(event, 0, ps);
}

void PM_Weapon_Fire(Pmove* pm, bool delayExpired, uint32_t weapon, int32_t hand) {
  PlayerState* ps = pm->ps;
  const bool useAlt = alt(ps);
  const bool dual = BG_WeaponDualWieldVariant(ps);
  if (!PM_Weapon_CheckAmmoForFire(ps, pm, weapon, hand)) return;
  ps->weaponFlags &= ~WF_SECOND_BUTTON_SHOT;
  // The flag must be set before PM_Weapon_StartFiring and PM_Weapon_FireAnim, which read it to
  // pick the firing state and the animation.
  if (BG_PlayerHoldsBallClass(ps, weapon, useAlt) &&
      (pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 1, swapped(pm))))
    ps->weaponFlags |= WF_SECOND_BUTTON_SHOT;
  WeaponHandState& h = ps->weaponHands[hand];
  int32_t fireTime = 0, fireDelay = 0;
  BG_GetFireTimes(weapon, useAlt, dual, h.shotCount, &fireTime, &fireDelay);
  // A fire time of zero means the weapon does not shoot, except for beams, which may have none.
  if (fireTime == 0 && !BG_IsBeamClass(weapon, useAlt)) return;
  PM_Weapon_StartFiring(ps, delayExpired, weapon, hand);
  // A delayed shot ends here with its timers running; no round is taken and no fire event is sent
  // yet.
  if (h.weaponDelay != 0) return;

  const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
  const uint32_t lock = hooks.targetLockBits ? hooks.targetLockBits(ps) : 0;
  // The lock and target checks come after the timers are set but before ammo is touched, so a
  // refused shot costs no rounds.
  if (byteField(weapon, useAlt, WEAPON_FIELD_LOCK_ON_REQUIRED) && !(lock & TARGET_LOCKED)) {
    BG_AddPlayerStateEvent(EV_LOCKON_REQUIRED_HINT, 0, ps);
    return;
  }
  if (byteField(weapon, useAlt, WEAPON_FIELD_TARGET_CHECK)) {
    if ((lock & TARGET_LOCKED) && (lock & TARGET_TOO_CLOSE)) {
      BG_AddPlayerStateEvent(EV_TARGET_TOO_CLOSE_HINT, 0, ps);
      return;
    }
    if (lock & TARGET_NO_CLEARANCE) {
      BG_AddPlayerStateEvent(EV_TARGET_NOT_ENOUGH_CLEARANCE_HINT, 0, ps);
      return;
    }
  }
  const int32_t clip = clipCount(ps, weapon, hand);
  if (clip != -1 && !(ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) && !BG_IsBeamClass(weapon, useAlt)) {
    WeaponChargeSettings charge;
    int32_t rounds;
    if (BG_GetWeaponChargeSettings(weapon, useAlt, &charge)) {
      rounds = BG_GetClipChargeForHand(ps, weapon, useAlt, hand);
      // A charge let go before its first level has stored 0, yet the shot still costs one round.
      if (rounds == 0) rounds = 1;
    } else {
      // The cost is capped by what is loaded: three rounds per shot with two in the clip takes
      // two.
      rounds = std::max(0, std::min(BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_AMMO_PER_SHOT), clip));
    }
    BG_TakeClipAmmoForWeapon(ps, weapon, useAlt, rounds, hand);
    BG_SetClipChargeForWeapon(ps, weapon, useAlt, 0, hand);
  }
  // Full auto shots are counted only when the weapon has a burst fire time. The cap stops the
  // count from growing without end while the trigger is held.
  if (BG_GetWeaponFireType(weapon, useAlt) != WEAPON_FIRETYPE_FULLAUTO ||
      BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_BURST_FIRE_TIME) != 0.0f)
    h.shotCount = std::min(h.shotCount + 1, WEAPON_MAX_SHOT_COUNT);
  // PM_Weapon_StartFiring set the time of a grenade to 0 for the pullback, so the real fire time
  // is put in at the throw.
  if (isGrenade(weapon, useAlt)) h.weaponTime = fireTime;
  if (BG_IsDoubleBarrelWeapon(ps, weapon)) {
    if (pm->cmd.buttons & BUTTON_SECOND_FIRE) ps->weaponFlags |= WF_DOUBLE_BARREL_SECOND_HELD;
    else ps->weaponFlags &= ~WF_DOUBLE_BARREL_SECOND_HELD;
  }
  const uint32_t anim = PM_Weapon_FireAnim(ps, hand);
  if (!((ps->pmFlags & PMF_MANTLE) && hooks.mantleStartBlendPending && hooks.mantleStartBlendPending(ps)))
    PM_Weapon_SetAnim(ps, hand, anim);
  PM_Weapon_AddFireEvent(ps, hand);
  // Tested after the rounds are taken: the shot that empties the clip may have its own fire time,
  // and a nonzero one replaces the time set in PM_Weapon_StartFiring.
  if (BG_IsHandClipEmpty(ps, hand)) {
    int32_t lastTime = 0, lastDelay = 0;
    BG_GetFireTimePair(weapon, useAlt, dual, &lastTime, &lastDelay);
    if (lastTime != 0) h.weaponTime = lastTime;
  }
  if (BG_PlayerWeaponHasAdsFlagC(ps)) ps->weaponFlags &= ~WF_BREATH_HELD;
  if (ps->adsFraction != 1.0f) {
    // The field is a fraction of the full scale of 255, so 0.2 adds 51 per shot, and a scale of
    // 230 stops at 255. With the sights fully up nothing is added.
    const float add = BG_GetWeaponDefFloatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_PER_SHOT) * 255.0f;
    ps->aimSpreadScale = std::min(ps->aimSpreadScale + add, 255.0f);
  }
  PM_Weapon_CheckOutOfAmmo(ps);
}

void PM_Weapon_EndFiring(Pmove* pm, int32_t hand, bool endFiring) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  // The return to idle is held back while WF_DOUBLE_BARREL_SECOND_HELD is set, and below also for
  // a beam during a mantle.
  if (endFiring && isFiring(h.weaponState) && !(ps->weaponFlags & WF_DOUBLE_BARREL_SECOND_HELD)) {
    if (!(BG_IsBeamClass(current(ps), alt(ps)) && (ps->pmFlags & PMF_MANTLE))) {
      const BgWeaponStateHooks& hooks = BG_GetWeaponStateHooks();
      const bool lowered = hooks.swimLoweredIdle && hooks.swimLoweredIdle(ps);
      PM_Weapon_SetAnimIfDifferent(ps, hand, lowered ? ANIM_SWIM_LOWERED_IDLE : ANIM_IDLE);
    }
  }
  // The hand becomes ready only once its timer has run out, so releasing the trigger does not
  // shorten the time between shots. States 28 to 30 are kept as they are.
  if (h.weaponTime < 1 && !inRange(h.weaponState, 28, 30)) h.weaponState = WS_READY;
}

// The event needs both clips and the reserve to be exactly 0. Weapons with either detonator field
// set send nothing, even when they are empty.
void PM_Weapon_CheckOutOfAmmo(PlayerState* ps) {
  if (inRange(ps->weaponHands[0].weaponState, 39, 41)) return;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  if (clipCount(ps, weapon, 0) != 0 || clipCount(ps, weapon, 1) != 0) return;
  if (BG_GetAmmoForKey(ps, BG_GetAmmoIndexForWeapon(weapon, useAlt)) != 0) return;
  if (byteField(weapon, useAlt, WEAPON_FIELD_DETONATOR_A) || byteField(weapon, useAlt, WEAPON_FIELD_DETONATOR_B)) return;
  BG_AddPlayerStateEvent(EV_NOAMMO, 0, ps);
}

// ---------------------------------------------------------------------------
// Rechamber
// ---------------------------------------------------------------------------

void PM_Weapon_EndRechamber(PlayerState* ps, int32_t hand) {
  WeaponHandState& h = ps->weaponHands[hand];
  h.weaponState = WS_READY;
  if (h.weaponAnim != 0 && h.weaponAnim != WEAPON_ANIM_TOGGLE) PM_Weapon_SetAnim(ps, hand, ANIM_IDLE);
}

// Runs in steps over several calls: a marked weapon starts the animation and both timers, the end
// of weaponDelay ejects the brass and clears the mark, and the end of weaponTime makes the hand
// ready.
bool PM_Weapon_CheckRechamber(Pmove* pm, bool delayExpired, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (inRange(h.weaponState, 17, 26) || inRange(h.weaponState, 54, 57)) return false;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  // With the mark already cleared by the eject step, this branch is what finishes the rechamber,
  // once both timers are at 0.
  if (!hasRechamber(weapon, useAlt) || !rechamberMark(ps, weapon, hand)) {
    if (h.weaponState == WS_RECHAMBERING && h.weaponTime == 0 && h.weaponDelay == 0) PM_Weapon_EndRechamber(ps, hand);
    return false;
  }
  if (h.weaponState == WS_RECHAMBERING && delayExpired) {
    BG_ClearWeaponRecordMark(ps, weapon, hand);
    BG_AddPlayerStateEvent(hand == 0 ? EV_EJECT_BRASS : EV_EJECT_BRASS_LEFT, 0, ps);
    // If time remains, the hand stays in the rechamber state until a later call. At 0 the code
    // falls through and ends the rechamber in this same call.
    if (h.weaponTime != 0) return true;
  }
  const bool interrupt = h.weaponState == WS_RAISING && BG_WeaponAnimInterruptible(ps, hand, pm->handler);
  if (h.weaponState == WS_RAISING && !interrupt) return false;
  if (h.weaponTime != 0 && (inRange(h.weaponState, 6, 8) || inRange(h.weaponState, 14, 16) || h.weaponDelay != 0) &&
      !interrupt)
    return false;
  if (h.weaponState == WS_RECHAMBERING) {
    PM_Weapon_EndRechamber(ps, hand);
    return delayExpired;
  }
  if (h.weaponState != WS_READY && !isFiring(h.weaponState) && !interrupt) return false;
  const bool dual = BG_WeaponDualWieldVariant(ps);
  PM_Weapon_SetAnim(ps, hand, BG_PlayerAdsAboveThreshold(ps) ? ANIM_RECHAMBER_ADS : ANIM_RECHAMBER);
  h.weaponTime = dual ? BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_RECHAMBER_TIME_DUAL)
                      : BG_GetAnimTime6(weapon, useAlt, false);
  const int32_t action =
      BG_GetWeaponDefIntField(weapon, useAlt, dual ? WEAPON_FIELD_RECHAMBER_ACTION_DUAL : WEAPON_FIELD_RECHAMBER_ACTION);
  // The eject moment must lie inside the rechamber time. With 1000 ms, an action of 400 is used as
  // it is, while 0 or 1000 becomes 1; a delay of 1 rather than 0 still gives a delay that can run
  // out and trigger the eject.
  h.weaponDelay = (action != 0 && action < h.weaponTime) ? action : 1;
  h.weaponState = WS_RECHAMBERING;
  BG_AddPlayerStateEvent(EV_RECHAMBER_WEAPON, 0, ps);
  return false;
}

// ---------------------------------------------------------------------------
// Charge weapons
// ---------------------------------------------------------------------------

int32_t BG_GetClipChargeForHand(const PlayerState* ps, uint32_t weapon, bool useAlt, int32_t hand) {
  // A key whose index and alt are both 0 matches no entry, and a weapon without a clip entry gives
  // 0.
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, useAlt);
  for (const ClipEntry& entry : ps->clips)
    if (BG_AmmoKeysEqual(entry.key, key) && (key.index != 0 || key.alt != 0)) return entry.charge[hand];
  return 0;
}

int32_t BG_GetMaxChargeTime(const PlayerState* ps, uint32_t weapon, bool useAlt, const WeaponChargeSettings* s) {
  const AmmoKey key = BG_GetClipIndexForWeapon(weapon, useAlt);
  int32_t count = 0;
  for (const ClipEntry& entry : ps->clips)
    if (BG_AmmoKeysEqual(entry.key, key) && (key.index != 0 || key.alt != 0)) {
      count = entry.count[0];
      break;
    }
  // Levels beyond the loaded rounds add no time. With start 200, hold 500, interval 300, four
  // levels and three rounds in hand 0, the result is 200 + 500 + 3 * 300 = 1600.
  return BG_GetChargeStartTime(s) + BG_GetChargeHoldTime(s) +
         std::min(count, BG_GetChargeLevels(s)) * BG_GetChargeInterval(s);
}

void PM_ClearWeaponCharge(PlayerState* ps) {
  if (ps->chargeTime < 1) return;
  ps->chargeTime = 0;
  // Only entries that exist are zeroed: clearing makes no clip entries.
  auto clear = [ps](AmmoKey key) {
    if (key.index == 0 && key.alt == 0) return;
    for (ClipEntry& entry : ps->clips)
      if (BG_AmmoKeysEqual(entry.key, key)) entry.charge[0] = entry.charge[1] = 0;
  };
  // The charge time belongs to the player, not to one weapon, so the stored charges of all held
  // weapons are reset, in both normal and alt mode.
  for (uint32_t weapon : ps->heldWeapons) {
    if (BG_GetWeaponIndex(weapon) == 0) continue;
    clear(BG_GetClipIndexForWeapon(weapon, false));
    if (BG_WeaponHasAltMode(weapon)) clear(BG_GetClipIndexForWeapon(weapon, true));
  }
}

// Returns true while the trigger is held, and after its release if the charge reached its start
// time. It does not reset chargeTime itself.
bool PM_Weapon_UpdateCharge(Pmove* pm, int32_t msec) {
  PlayerState* ps = pm->ps;
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  if ((ps->weaponFlags & WF_OFFHAND_IN_USE) || BG_GetWeaponIndex(ps->weapon) == 0) return false;
  if (inRange(s0, 1, 5) || inRange(s0, 9, 13) || inRange(s0, 17, 26) || inRange(s0, 28, 30) || inRange(s0, 54, 57))
    return false;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  // After the shot limit is reached no new charge builds up unless a fresh press is latched in bit
  // 1.
  if (!(ps->weaponHands[0].handFlags & 1) && BG_ShotLimitReached(ps, weapon, 0)) return false;
  WeaponChargeSettings charge;
  if (!BG_GetWeaponChargeSettings(weapon, useAlt, &charge)) return false;
  if (pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 0, swapped(pm))) {
    ps->chargeTime += msec;
    const int32_t level = BG_GetChargeLevel(&charge, ps->chargeTime);
    // The stored level doubles as the number of rounds PM_Weapon_Fire will take, so it is capped
    // by the clip: level 3 with two rounds loaded stores 2.
    if (level > 0)
      BG_SetClipChargeForWeapon(ps, weapon, useAlt, std::max(0, std::min(level, clipCount(ps, weapon, 0))), 0);
    return true;
  }
  return ps->chargeTime >= BG_GetChargeStartTime(&charge);
}

// With some charge built up, true lasts as long as the trigger is held, unless the weapon releases
// by itself at full charge. Without any charge, hand 0 stops firing and the result is true;
// weapons that do not charge get false.
bool PM_Weapon_CheckChargeRelease(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = current(ps);
  const bool useAlt = alt(ps);
  WeaponChargeSettings charge;
  if (!BG_GetWeaponChargeSettings(weapon, useAlt, &charge)) return false;
  if (ps->chargeTime == 0) {
    PM_Weapon_EndFiring(pm, 0, true);
    return true;
  }
  if (BG_GetChargeReleaseAtFull(&charge) && ps->chargeTime >= BG_GetMaxChargeTime(ps, weapon, useAlt, &charge))
    return false;
  if (!(pm->cmd.buttons & BG_WeaponFireButtonForHand(ps, weapon, 0, swapped(pm)))) return false;
  return true;
}
