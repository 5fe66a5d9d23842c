// Aiming down the sights, breath, the idle sway clock and the hip spread.
#include "bgame/bg_weapon_ads.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_spread.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "database/records/db_records.h"

namespace {

constexpr int32_t PERK_EXTRA_BREATH = 3;
constexpr int32_t PERK_QUICK_DRAW = 15;
constexpr int32_t PERK_IMPROVED_EXTRA_BREATH = 16;
constexpr uint32_t DODGE_ACTIVE = 0x1;
// Link flag under which the vertical speed counts for the spread.
constexpr uint16_t LINK_VERTICAL_SPREAD = 0x40;
// Full scale of the hip spread.
constexpr float SPREAD_FULL = 255.0f;
// Squared speed below which moving adds no spread.
constexpr float SPREAD_MOVE_MIN_SPEED_SQ = 121.0f;
// Spread added per second in the air, in fractions of the full scale.
constexpr float SPREAD_AIR_ADD = 2.56f;

// Both ends are included.
bool inRange(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

bool mounted(const PlayerState* ps) { return (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) != 0; }

bool alt(const PlayerState* ps) { return BG_IsAltWeaponActive(ps); }

// The weapon the view aims with: the suit's when it names one.
uint32_t viewWeapon(const PlayerState* ps) {
  // Stays 0 unless the suit code fills it in; otherwise the player's current weapon is used.
  uint32_t weapon = 0;
  if (PM_MechViewWeapon(ps, &weapon)) return weapon;
  return BG_GetPlayerCurrentWeapon(ps);
}

bool hasAdsSway(uint32_t weapon, bool useAlt) {
  return BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_HAS_ADS_SWAY) != 0;
}

float floatField(uint32_t weapon, bool useAlt, uint32_t field) {
  return BG_GetWeaponDefFloatField(weapon, useAlt, field);
}

// The fallback serves while the dvar pointer is still null.
float dvarValue(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

// The ms before a reload's end from which the sights may come up again:
// the hybrid sight's own entry of the first applying attachment with ADS
// settings while it is toggled.
int32_t reloadLeadTime(const PlayerState* ps, uint32_t weapon) {
  const bool useAlt = alt(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  // The attachment's value is used only while the toggle is on. If no attachment has ADS settings,
  // the weapon's own field below answers.
  if (held && held->hybridToggle) {
    const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
    const int32_t count = BG_GetOverrideAttachments(weapon, useAlt, attachments);
    for (int32_t i = 0; i < count; ++i)
      if (attachments[i]->adsSettings) return static_cast<int32_t>(attachments[i]->adsSettings[ADS_SETTING_RELOAD_LEAD_TIME]);
  }
  return BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_RELOAD_ADS_LEAD_TIME);
}

// States in which hand 0 keeps the sights down unless its animation may be
// cut short.
bool stateRefusesAds(const PlayerState* ps, uint32_t state) {
  // Offhand states block the sights on foot but not in the suit, so this group is decided before
  // the others.
  if (inRange(state, WS_OFFHAND_INIT, WS_OFFHAND_END)) return !PM_IsInMechSuit(ps);
  return inRange(state, WS_MELEE_LUNGE, WS_MELEE_RECOVER) || inRange(state, WS_RAISING, WS_DROPPING_ALT) ||
         inRange(state, WS_NIGHTVISION_WEAR, WS_NIGHTVISION_REMOVE) || state == WS_HIT_REACT ||
         inRange(state, WS_SLIDE_IN, 42) || inRange(state, WS_SLAM_IN, WS_SLAM_OUT) ||
         inRange(state, WS_VENTING, WS_VENT_END) || inRange(state, WS_SHIELD_PREPARE, WS_SHIELD_LOWER);
}

// True only in the command where the button goes down, so holding it does not repeat the action.
bool newlyPressed(const Pmove* pm, uint32_t button) {
  return (pm->cmd.buttons & button) && !(pm->oldcmd.buttons & button);
}

// The change of a command angle from the previous command's, in degrees
// within ±180.
float angleDelta(int32_t now, int32_t before) {
  // The 16-bit wrap picks the short way round. From 65500 to 100 the raw difference is -65400,
  // which wraps to 136 units or about 0.75 degrees, not nearly a full turn back.
  const int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(now - before));
  return static_cast<float>(delta) * (360.0f / 65536.0f);
}

// A player linked to an entity has no ground entity either, but does not count as airborne.
bool inAir(const PlayerState* ps) { return ps->groundEntityNum == ENTITYNUM_NONE && ps->pmType != PM_NORMAL_LINKED; }

// ---- the state machine's steps ----
bool stepAdsFraction(Pmove* pm, PmoveLocals* pml, int32_t) {
  // Without the locals the step still runs with 0 ms, so resets such as the one for melee take
  // effect while the gradual movement stands still. The breath and sway steps are skipped in that
  // case.
  PM_Weapon_UpdateAdsFraction(pm, pml ? pml->msec : 0);
  return false;
}
bool stepBreath(Pmove* pm, PmoveLocals* pml, int32_t) {
  if (pml) PM_Weapon_UpdateHoldBreath(pm, pml->msec, pml->frametime);
  return false;
}
bool stepSwayTime(Pmove* pm, PmoveLocals* pml, int32_t) {
  if (pml) PM_Weapon_UpdateSwayTime(pm->ps, pml->frametime);
  return false;
}
bool stepAdsModeToggle(Pmove* pm, PmoveLocals*, int32_t) {
  PM_Weapon_CheckAdsModeToggle(pm);
  return false;
}

}  // namespace

// Only answers whether the sights may come up; it does not look at the aim button and changes
// nothing. The order matters: a mounted player is answered before the dodge, weapon and mantle
// checks, which therefore do not apply to him.
bool PM_Weapon_CanAds(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  const uint32_t current = BG_GetPlayerCurrentWeapon(ps);
  // Two wielded weapons rule out aiming, except with the shield class tested here or on a mounted
  // weapon.
  if (ps->dualWieldActive == 1 && !BG_IsShieldClassNotRiotShieldType(current, alt(ps)) && !mounted(ps)) return false;
  switch (ps->pmType) {
    case PM_NOCLIP:
    case PM_UFO:
    case PM_DEAD:
    case PM_DEAD_LINKED: return false;
    default: break;
  }
  // While mounted, the dvar alone decides, and without it aiming is allowed.
  if (mounted(ps)) return bg_dvars.turret_adsEnabled ? bg_dvars.turret_adsEnabled->current.enabled : true;
  if (ps->dodgeFlags & DODGE_ACTIVE) return false;
  const uint32_t weapon = viewWeapon(ps);
  const bool useAlt = alt(ps);
  if (!hasAdsSway(weapon, useAlt)) return false;
  // A refusing state stops blocking as soon as hand 0's animation may be interrupted.
  if (stateRefusesAds(ps, ps->weaponHands[0].weaponState) && !BG_WeaponAnimInterruptible(ps, 0, pm->handler))
    return false;
  // The heat penalty and venting count only on foot. The weapon record may be null, so it is
  // tested before use.
  if (!PM_IsInMechSuit(ps)) {
    const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
    if ((held && held->overheatPenaltyTime >= 1) || (ps->weaponFlags & WF_VENTING_HEAT)) return false;
  }
  if (ps->weaponFlags & WF_ADS_REFUSED) return false;
  // Some weapons cannot aim with an empty clip; only hand 0's clip is looked at.
  if (BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ADS_NEEDS_CLIP_ROUNDS) &&
      BG_GetClipAmmoForWeapon(ps, weapon, useAlt, 0) <= 0)
    return false;
  if (ps->pmFlags & PMF_MANTLE) return false;
  return (ps->mantle.flags & MANTLE_FLAG_WAIT_ADS) == 0;
}

void PM_Weapon_UpdateAdsFlag(Pmove* pm) {
  PlayerState* ps = pm->ps;
  // The flag is rebuilt from nothing on every call, so each path below that wants it must set it
  // again.
  ps->pmFlags &= ~PMF_ADS;
  bool ok = PM_Weapon_CanAds(pm);
  // Either the held button or a latched toggle asks for the sights.
  const bool want = (pm->cmd.buttons & BUTTON_ADS) || (ps->weaponFlags & WF_ADS_TOGGLE_HELD);
  // With the aim toggle button down, a fresh sprint press leaves the sights. Weapons with flag C
  // or with ADS settings are exempt.
  if ((pm->cmd.buttons & BUTTON_AIM_TOGGLE) && newlyPressed(pm, BUTTON_SPRINT) && !BG_PlayerWeaponHasAdsFlagC(ps) &&
      !BG_WeaponHasAdsSettings(BG_GetPlayerCurrentWeapon(ps), alt(ps))) {
    PM_ExitAds(ps);
    ok = false;
  }
  if (!want || !ok) {
    ps->weaponFlags &= ~WF_ADS_IN_ALT;
  } else if (!(ps->pmFlags & PMF_PRONE) || BG_PlayerAdsUsesViewMode(ps)) {
    // Reached when not prone, or when prone with a weapon that uses a view mode. Those cases aim
    // without blocking the crawl.
    ps->pmFlags |= PMF_ADS;
    if (ps->pmFlags & PMF_SPRINT) ps->weaponFlags |= WF_ADS_IN_ALT;
  } else if (!(pm->oldcmd.buttons & BUTTON_ADS) || (pm->cmd.forwardMove == 0 && pm->cmd.rightMove == 0)) {
    // Prone: aiming stops the crawl, but a crawl under a held button goes on.
    ps->pmFlags |= PMF_ADS | PMF_PRONE_MOVE_BLOCKED;
  }
  // Comes last so that it overrides the refusals above: while a sight toggle animation cannot be
  // interrupted, the flag stays on even if the button is released.
  const uint32_t state = ps->weaponHands[0].weaponState;
  if ((state == WS_TOGGLE_ON || state == WS_TOGGLE_OFF) && !BG_WeaponAnimInterruptible(ps, 0, pm->handler))
    ps->pmFlags |= PMF_ADS;
}

// Moves adsFraction between 0 (hip) and 1 (sights) by the elapsed time. PMF_ADS gives the wish,
// then the weapon's state may overrule it, so PM_Weapon_UpdateAdsFlag has to run first for the
// wish to be current.
void PM_Weapon_UpdateAdsFraction(Pmove* pm, int32_t msec) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = viewWeapon(ps);
  const bool useAlt = alt(ps);
  // Saved before any of the returns below, so the previous value is right even when the fraction
  // does not move.
  ps->adsFractionPrev = ps->adsFraction;
  float t = static_cast<float>(msec);
  const bool adsFlag = (ps->pmFlags & PMF_ADS) != 0;

  if (mounted(ps)) {
    const float time = dvarValue(bg_dvars.turret_adsTime, 250.0f);
    // With 250 ms, a slice of 50 ms moves the fraction by 0.2, five slices for the whole way. A
    // time of zero or less snaps to the end instead of dividing by it.
    if (time > 0.0f) {
      const float step = t / time;
      ps->adsFraction = std::clamp(ps->adsFraction + (adsFlag ? step : -step), 0.0f, 1.0f);
    } else {
      ps->adsFraction = adsFlag ? 1.0f : 0.0f;
    }
    ps->adsHoldEndTime = 0;
    return;
  }

  const WeaponHandState& h0 = ps->weaponHands[0];
  // A weapon without ADS sway, or a melee in progress, drops the sights at once instead of
  // lowering them.
  if (!hasAdsSway(weapon, useAlt) || inRange(h0.weaponState, WS_MELEE_LUNGE, WS_MELEE_RECOVER)) {
    ps->adsFraction = 0.0f;
    ps->adsHoldEndTime = 0;
    return;
  }

  bool up = adsFlag;
  const int32_t lead = reloadLeadTime(ps, weapon);
  // A reload with a start phase keeps the sights down through its start and loop, and lets them
  // rise late in the end phase. With a lead of 300 ms, a weaponTime of 500 still holds them down
  // and 300 lets them up.
  if (BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_RELOAD_HAS_START)) {
    if (inRange(h0.weaponState, WS_RELOADING, WS_RELOAD_START_FIRE_PRESSED) ||
        (h0.weaponState == WS_RELOAD_END && h0.weaponTime > lead))
      up = false;
  } else if (h0.weaponState == WS_RELOADING && h0.weaponTime > lead &&
             !BG_WeaponAnimInterruptible(ps, 0, pm->handler)) {
    up = false;
  }
  // Rechambering lowers the sights unless the weapon allows aiming through it.
  if (h0.weaponState == WS_RECHAMBERING && !BG_GetWeaponDefByteField(weapon, useAlt, WEAPON_FIELD_ADS_WHILE_RECHAMBERING))
    up = false;
  // In this mode a shot still waiting for its delay, on either hand, forces the sights up. It is
  // tested last so that it wins over the reload and rechamber rules.
  if (BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_ADS_MODE) == 1) {
    for (const WeaponHandState& h : ps->weaponHands)
      if ((h.weaponState == WS_FIRING || h.weaponState == WS_FIRING_SECOND_BUTTON) && h.weaponDelay != 0) up = true;
  }

  // Delays the lowering: with the hold button down, fully raised sights stay up until a deadline.
  // Dropping the weapon skips the delay.
  if (ps->adsFraction == 1.0f && !up && !inRange(h0.weaponState, WS_DROPPING, WS_DROPPING_ALT) &&
      (pm->cmd.buttons & BUTTON_ADS_HOLD)) {
    // Zero means no hold is running, so the deadline is set once and later calls do not push it
    // back.
    if (ps->adsHoldEndTime == 0) ps->adsHoldEndTime = pm->cmd.serverTime + ADS_HOLD_MS;
    // Returning here leaves the fraction at 1. Once the deadline is reached the code runs on and
    // the sights start down in this same call.
    if (pm->cmd.serverTime < ps->adsHoldEndTime) return;
    ps->weaponFlags &= ~WF_ADS_IN_ALT;
    ps->adsHoldEndTime = 0;
  } else {
    // Any other situation cancels a running hold, so the next one gets its full time.
    ps->adsHoldEndTime = 0;
    if (!up) ps->weaponFlags &= ~WF_ADS_IN_ALT;
  }

  // The exact comparisons work because the clamp below stores precisely 0 or 1 at the ends.
  if (up && ps->adsFraction == 1.0f) return;
  if (!up && ps->adsFraction == 0.0f) return;
  // Scales the elapsed time and not a rate, so the perk speeds up both raising and lowering: a
  // scale of 2 halves either one.
  if (BG_HasPerk(ps, PERK_QUICK_DRAW)) t *= dvarValue(perk_dvars.perk_quickDrawSpeedScale, 1.0f);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  float inRate = 0.0f;
  float outRate = 0.0f;
  BG_GetAdsTransRates(ps, weapon, useAlt, held && held->hybridToggle, &inRate, &outRate);
  // The rates are fractions per millisecond: 0.004 over 50 ms moves the sights by 0.2.
  const float next = up ? ps->adsFraction + inRate * t : ps->adsFraction - outRate * t;
  ps->adsFraction = std::clamp(next, 0.0f, 1.0f);
}

// Tracks the held breath in breathHoldTime, which rises while holding and drains otherwise, and
// derives the sway scale from it. It reads adsFraction, so it follows whatever value that holds
// when the call is made.
void PM_Weapon_UpdateHoldBreath(Pmove* pm, int32_t msec, float seconds) {
  PlayerState* ps = pm->ps;
  int32_t limit = BREATH_HOLD_LIMIT_MS;
  if (BG_HasPerk(ps, PERK_EXTRA_BREATH))
    limit += static_cast<int32_t>(dvarValue(perk_dvars.perk_extraBreath, 0.0f) * 1000.0f);
  if (BG_HasPerk(ps, PERK_IMPROVED_EXTRA_BREATH))
    limit += static_cast<int32_t>(dvarValue(perk_dvars.perk_improvedExtraBreath, 0.0f) * 1000.0f);
  // No time to hold means no holding at all: the sway is normal and no recovery is owed. Returning
  // here also keeps the recovery time below from being built on a limit of zero or less.
  if (limit <= 0) {
    ps->weaponFlags &= ~WF_BREATH_HELD;
    ps->breathSwayScale = 1.0f;
    ps->breathHoldTime = 0;
    return;
  }
  const bool mayHold =
      ps->adsFraction == 1.0f && (pm->cmd.buttons & BUTTON_HOLD_BREATH) && BG_PlayerWeaponHasAdsFlagC(ps);
  if (!mayHold) ps->weaponFlags &= ~WF_BREATH_HELD;
  else if (ps->breathHoldTime == 0) ps->weaponFlags |= WF_BREATH_HELD;

  const int32_t recovery = limit + BREATH_RECOVERY_EXTRA_MS;
  if (ps->weaponFlags & WF_BREATH_HELD) {
    ps->breathHoldTime += msec;
    // Running out costs more than letting go: the counter jumps to the full recovery time, all of
    // which must drain before the next hold. Releasing after 2000 ms needs just 2000 ms.
    if (ps->breathHoldTime > limit) {
      ps->breathHoldTime = recovery;
      ps->weaponFlags &= ~WF_BREATH_HELD;
    }
  } else {
    ps->breathHoldTime = std::max(ps->breathHoldTime - msec, 0);
  }

  float target;
  float rate;
  if (ps->weaponFlags & WF_BREATH_HELD) {
    target = 0.0f;
    rate = 4.0f;
  } else {
    // Out of breath the sway grows with what is left to recover: 4.5 times normal at the full
    // recovery time, 2.75 at half, and back to 1 at zero.
    target = static_cast<float>(ps->breathHoldTime) / static_cast<float>(recovery) * 3.5f + 1.0f;
    rate = 6.0f;
  }
  // Blends towards the normal 1 as the sights go down: a target of 4.5 at half raised sights
  // becomes 1 + 3.5 * 0.5 = 2.75, and at the hip the breath has no effect.
  target = 1.0f + (target - 1.0f) * ps->adsFraction;
  ps->breathSwayScale = ApproachValue(target, ps->breathSwayScale, rate, seconds);
}

// How fast the idle clock runs. For a weapon with ADS sway the rate slides with adsFraction: a hip
// rate of 1 and an ADS rate of 0.4 give 0.7 halfway up.
float BG_GetWeaponIdleRate(const PlayerState* ps) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  const float hip = floatField(weapon, useAlt, WEAPON_FIELD_IDLE_RATE_HIP);
  if (hasAdsSway(weapon, useAlt))
    return hip + (floatField(weapon, useAlt, WEAPON_FIELD_IDLE_RATE_ADS) - hip) * ps->adsFraction;
  // Without ADS sway the hip rate is used, but a weapon with no hip idle amount gets the plain
  // rate 1.
  return floatField(weapon, useAlt, WEAPON_FIELD_IDLE_AMOUNT_HIP) == 0.0f ? 1.0f : hip;
}

int32_t BG_AdvanceWeaponIdleTime(const PlayerState* ps, float seconds, int32_t* time) {
  float s = ps->breathSwayScale;
  // Only the part above 1 is halved, so a scale of 3 counts as 2 and 50 ms at rate 1 advance the
  // clock by 100 ms. Values below 1 count in full, and a scale of 0 stops the clock.
  if (s > 1.0f) s = (s - 1.0f) * 0.5f + 1.0f;
  // Cut to whole milliseconds; the same cut value is added to the clock and returned, so both
  // agree.
  const int32_t ms = static_cast<int32_t>(s * seconds * 1000.0f * BG_GetWeaponIdleRate(ps));
  *time += ms;
  return ms;
}

void PM_Weapon_UpdateSwayTime(PlayerState* ps, float seconds) {
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  // At the hip, or with no weapon, the sway clock stands still and keeps its value.
  if (ps->adsFraction == 0.0f || BG_GetWeaponIndex(weapon) == 0) return;
  if (BG_GetWeaponAdsViewMode(weapon, alt(ps)) != 0)
    ps->weaponSwayTime +=
        static_cast<int32_t>(seconds * ps->breathSwayScale * 1000.0f * BG_GetWeaponIdleRate(ps));
  BG_AdvanceWeaponIdleTime(ps, seconds, &ps->weaponSwayTime);
}

void PM_Weapon_CheckAdsModeToggle(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponIndex(weapon) == 0 || !BG_WeaponHasAdsFlagsAB(weapon, alt(ps))) return;
  // The mode changes only with the sights fully up and on a fresh press, so holding the button
  // does not flip it again in each command.
  if (!BG_PlayerIsFullyAds(ps) || !newlyPressed(pm, BUTTON_ADS_MODE_TOGGLE)) return;
  // The toggle lives in the held weapon's own record, so a weapon the player does not have is left
  // alone. Any nonzero value goes back to 0.
  if (HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon)) held->adsModeToggle = held->adsModeToggle == 0 ? 1 : 0;
}

// Updates the hip spread, kept between 0 and 255. Turning, moving and being airborne push it up to
// a cap; when nothing adds to it, or when it is above the cap, it decays at a rate set by weapon
// and stance.
void PM_UpdateAimSpreadScale(Pmove* pm, const PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  const float frametime = pml->frametime;
  float f = 1.0f;
  float d = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_DECAY_RATE);
  if (d == 0.0f) {
    // A weapon without a decay rate loses the whole scale at once; the clamp at the end turns the
    // negative result into 0.
    ps->aimSpreadScale -= SPREAD_FULL;
  } else {
    float low = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_STAND_MIN);
    float high = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_STAND_MAX);
    const bool airborne = inAir(ps);
    // Tested before the stance flags, so in the air the standing range applies with half the decay
    // even if a crouch or prone flag is set.
    if (airborne) {
      d *= 0.5f;
    } else if (ps->eFlags & EF_PRONE) {
      d *= floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_PRONE_DECAY);
      low = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_PRONE_MIN);
      high = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_PRONE_MAX);
    } else if (ps->eFlags & EF_CROUCHING) {
      d *= floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_DUCKED_DECAY);
      low = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN);
      high = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX);
    }
    // Places the override value within the stance's range: 3 in a range of 2 to 6 gives 0.25. An
    // empty or reversed range leaves the factor at 1 and avoids the division.
    if (low < high) f = (static_cast<float>(ps->spreadOverrideValue) - low) / (high - low);
    d *= frametime;

    bool decay = true;
    if (ps->spreadOverrideMode == 1) {
      if (f > 0.0f) d /= f;
    } else if (ps->adsFraction != 1.0f) {
      float add = 0.0f;
      const float turnAdd = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_TURN_ADD);
      // Dividing by the frame time cancels the multiplication further down, so a turn adds the
      // same amount at any frame length: 10 degrees with a turn value of 0.5 add 0.05 of the
      // scale, or 12.75. The test for a positive frame time guards the division.
      if (turnAdd != 0.0f && frametime > 0.0f) {
        for (int axis = 0; axis < 2; ++axis)
          add += std::fabs(angleDelta(pm->cmd.angles[axis], pm->oldcmd.angles[axis])) * 0.01f * turnAdd / frametime;
      }
      const float moveAdd = floatField(weapon, useAlt, WEAPON_FIELD_HIP_SPREAD_MOVE_ADD);
      // The speed test guards the division by it below.
      if (moveAdd != 0.0f && ps->speed > 0) {
        const bool vertical = (ps->linkFlags & LINK_VERTICAL_SPREAD) != 0;
        const bool moveInput = pm->cmd.forwardMove != 0 || pm->cmd.rightMove != 0;
        float speedSq = 0.0f;
        // Sliding along without move input adds nothing, unless the link flag is set, which also
        // brings in the vertical speed.
        if (moveInput || vertical) {
          speedSq = ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1];
          if (vertical) speedSq += ps->velocity[2] * ps->velocity[2];
        }
        // The threshold is 11 units per second, squared to spare the root for slow players. Moving
        // at exactly ps->speed adds the full move value per second.
        if (speedSq > SPREAD_MOVE_MIN_SPEED_SQ) add += std::sqrt(speedSq) * moveAdd / static_cast<float>(ps->speed);
      }
      if (airborne) add += SPREAD_AIR_ADD;
      // A spreadFloor of 0.5 lets these additions raise the spread to 127.5 and no further.
      const float cap = ps->spreadFloor * SPREAD_FULL;
      // At or below the cap, any addition suspends the decay, so a moving player stays on the cap.
      // Above it, the spread decays towards the cap even while he moves.
      if (ps->aimSpreadScale <= cap && add * frametime > 0.0f) {
        if (ps->aimSpreadScale < cap)
          ps->aimSpreadScale = std::clamp(ps->aimSpreadScale + add * frametime * SPREAD_FULL, 0.0f, cap);
        decay = false;
      }
    }
    // The decay d already includes the frame time.
    if (decay) ps->aimSpreadScale -= d * SPREAD_FULL;
  }
  // Folds the factor into the stored scale and ends the override, once the product fits below 255.
  // With a factor of 2 and a scale of 200 the product is 400, so the mode stays on until decay
  // brings the scale under 127.5.
  if (ps->spreadOverrideMode == 1 && f * ps->aimSpreadScale < SPREAD_FULL) {
    ps->aimSpreadScale *= f;
    ps->spreadOverrideMode = 0;
  }
  // The subtractions above may go below zero; every path passes this clamp before returning.
  ps->aimSpreadScale = std::clamp(ps->aimSpreadScale, 0.0f, SPREAD_FULL);
}

// Writes just these entries of the step table and leaves the others to whoever fills them. Mounted
// and on foot share one function because PM_Weapon_UpdateAdsFraction tells the two apart itself.
void BG_FillAdsWeaponHooks(BgWeaponStateHooks* hooks) {
  hooks->steps[WSTEP_MOUNTED_ADS] = stepAdsFraction;
  hooks->steps[WSTEP_ADS_FRACTION] = stepAdsFraction;
  hooks->steps[WSTEP_BREATH] = stepBreath;
  hooks->steps[WSTEP_SWAY_TIME] = stepSwayTime;
  hooks->steps[WSTEP_ADS_MODE_TOGGLE] = stepAdsModeToggle;
}
