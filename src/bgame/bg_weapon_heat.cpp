// Weapon heat: every held weapon with heat rates keeps a heat value between
// 0 and 1 in its held record; firing the current weapon raises it, anything
// else cools it. At 1 the weapon overheats for its penalty time, which ends
// only through the recovery animation. Venting cools a hot weapon faster
// while its vent animation plays. Also the heat and spin fractions of a
// mounted weapon's stored record.
#include <algorithm>

#include "bgame/bg_events.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"

namespace {

constexpr uint32_t ANIM_VENT_START = 75;
constexpr uint32_t ANIM_VENT_END = 76;
constexpr uint32_t ANIM_OVERHEAT_RECOVER = 77;

// The vent request: either of the two reload buttons.
constexpr uint32_t VENT_BUTTONS = BUTTON_RELOAD | BUTTON_USE_RELOAD;

// The stored fractions' unit.
constexpr float FRACTION_UNIT = 1.5259022e-5f;  // 1 / 65535

// Both ends are included, so the state tests below read as closed ranges.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }
bool alt(const PlayerState* ps) { return (ps->weaponFlags & WF_ALT_MODE) != 0; }

// These values index the float array that BG_GetWeaponHeatSettings fills, and HEAT_SETTING_COUNT
// sizes that array. Their order must therefore match the order in which that function writes the
// settings.
enum HeatSetting { HEAT_RATE, COOL_RATE, VENT_COOL_RATE, OVERHEAT_PENALTY, HEAT_SETTING_COUNT };

}  // namespace

// Walks every held slot, not just the weapon in hand, so a holstered weapon goes on cooling. Rates
// are per second: at a heat rate of 0.5, a 50 ms command adds 0.025.
void PM_Weapon_UpdateHeat(PlayerState* ps, int32_t msec) {
  const float dt = static_cast<float>(msec) * 0.001f;
  const uint32_t s0 = ps->weaponHands[0].weaponState;
  const bool firing = s0 == WS_FIRING || s0 == WS_FIRING_SECOND_BUTTON;
  const uint32_t current = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  for (int32_t slot = 0; slot < MAX_HELD_WEAPONS; ++slot) {
    const uint32_t weapon = ps->heldWeapons[slot];
    if (BG_GetWeaponIndex(weapon) == 0 || !BG_WeaponHasHeat(weapon, useAlt)) continue;
    HeldWeaponState& held = ps->heldWeaponStates[slot];
    float settings[HEAT_SETTING_COUNT];
    BG_GetWeaponHeatSettings(weapon, useAlt, settings);
    // A weapon in its penalty fails this test even while the firing state lasts, so it takes the
    // cooling branch and its heat falls during the penalty.
    if (firing && weapon == current && held.overheatPenaltyTime == 0) {
      held.heat = std::min(held.heat + dt * settings[HEAT_RATE], 1.0f);
      if (held.heat >= 1.0f) {
        // The setting is in seconds and the counter in milliseconds: 2.5 becomes 2500.
        held.overheatPenaltyTime = static_cast<int32_t>(settings[OVERHEAT_PENALTY] * 1000.0f);
        BG_AddPlayerStateEvent(EV_SV_OVERHEAT_WEAPON, 0, ps);
        // Skips the countdown below, so the penalty starts at full length instead of losing this
        // command's msec at once.
        continue;
      }
    } else {
      // A weapon without a positive vent rate keeps its normal cooling rate even in the venting
      // state.
      const float rate =
          (s0 == WS_VENTING && settings[VENT_COOL_RATE] > 0.0f) ? settings[VENT_COOL_RATE] : settings[COOL_RATE];
      held.heat = std::max(held.heat - dt * rate, 0.0f);
    }
    if (held.overheatPenaltyTime != 0) {
      // With 30 ms left and a 50 ms command this gives -20, which is put back to 1. The weapon so
      // still counts as overheated until PM_Weapon_FinishOverheatRecover writes 0.
      held.overheatPenaltyTime -= msec;
      // Held at 1 until the recovery animation reaches its split point.
      if (held.overheatPenaltyTime < 0) held.overheatPenaltyTime = 1;
    }
  }
}

// Starts or ends a vent on hand 0. WF_VENTING_HEAT tells the two cases apart; this function reads
// and clears the flag but does not set it, and a start only changes the weapon state, timers and
// animation.
void PM_Weapon_CheckVent(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[0];
  const uint32_t s = h.weaponState;
  // These states cancel a vent outright, while the ones in the next test only postpone the
  // decision and leave the flag as it was.
  if (inRange(s, 1, 5) || inRange(s, 14, 26)) {
    ps->weaponFlags &= ~WF_VENTING_HEAT;
    return;
  }
  if (inRange(s, 28, 30) || inRange(s, 36, 37) || (ps->pmFlags & PMF_CONTROLS_LOCKED)) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  if (!held) {
    ps->weaponFlags &= ~WF_VENTING_HEAT;
    return;
  }
  // An overheated weapon cannot vent; PM_Weapon_CheckOverheatRecovery brings it back instead.
  if (held->overheatPenaltyTime >= 1) return;
  float settings[HEAT_SETTING_COUNT];
  BG_GetWeaponHeatSettings(weapon, useAlt, settings);
  if (settings[VENT_COOL_RATE] == 0.0f) {
    ps->weaponFlags &= ~WF_VENTING_HEAT;
    return;
  }
  const bool hot = held->heat > 0.0f;
  const bool vent = (pm->cmd.buttons & VENT_BUTTONS) != 0;
  if (ps->weaponFlags & WF_VENTING_HEAT) {
    // A running vent goes on while there is heat left and both vent buttons are up. It ends when
    // heat reaches 0 or a button is down; once in WS_VENT_END it must not be restarted, or its
    // timer would never run out.
    if (s == WS_VENT_END || (hot && !vent)) return;
    h.weaponState = WS_VENT_END;
    // Only the part of the end animation up to the split is timed here. PM_Weapon_FinishVentEnd
    // times the rest.
    h.weaponTime = BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_VENT_END_SPLIT);
    h.weaponDelay = 0;
    PM_Weapon_SetAnim(ps, 0, ANIM_VENT_END);
    return;
  }
  if (inRange(s, 49, 50) || !vent || !hot) return;
  h.weaponState = WS_VENTING;
  h.weaponTime = BG_GetAnimTime108(weapon, useAlt, false);
  h.weaponDelay = 0;
  PM_Weapon_SetAnim(ps, 0, ANIM_VENT_START);
}

// Second half of the vent's end, entered when the split time has run out. With an end animation of
// 1000 ms and a split of 400, PM_Weapon_CheckVent set 400 and this sets the remaining 600. No
// animation is set, since the end animation is still the current one.
void PM_Weapon_FinishVentEnd(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (h.weaponTime != 0) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  ps->weaponFlags &= ~WF_VENTING_HEAT;
  h.weaponState = WS_VENT_END_TAIL;
  h.weaponTime =
      BG_GetAnimTime109(weapon, useAlt, false) - BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_VENT_END_SPLIT);
}

// Starts the recovery animation late in the penalty, so that its split point falls near the
// penalty's end. With a split of 800, a penalty of 2000 is left alone until fewer than 800 ms
// remain.
void PM_Weapon_CheckOverheatRecovery(Pmove* pm) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[0];
  const uint32_t s = h.weaponState;
  if (inRange(s, 1, 5) || inRange(s, 14, 26) || inRange(s, 28, 30) || inRange(s, 36, 37) ||
      (ps->pmFlags & PMF_CONTROLS_LOCKED))
    return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon);
  // The recovery state is excluded because the penalty stays nonzero throughout it, and each pass
  // would otherwise restart the animation.
  if (!held || held->overheatPenaltyTime < 1 || s == WS_OVERHEAT_RECOVER) return;
  const int32_t split = BG_GetWeaponDefIntField(weapon, alt(ps), WEAPON_FIELD_RECOVER_SPLIT);
  if (held->overheatPenaltyTime >= split) return;
  h.weaponState = WS_OVERHEAT_RECOVER;
  h.weaponDelay = 0;
  h.weaponTime = split;
  PM_Weapon_SetAnim(ps, 0, ANIM_OVERHEAT_RECOVER);
}

// At the split point the penalty is lifted, which lets PM_Weapon_UpdateHeat heat the weapon again;
// the tail of the animation then plays out in its own state.
void PM_Weapon_FinishOverheatRecover(Pmove* pm, int32_t hand) {
  PlayerState* ps = pm->ps;
  WeaponHandState& h = ps->weaponHands[hand];
  if (h.weaponTime != 0) return;
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  const bool useAlt = alt(ps);
  // If the current weapon is no longer held there is no penalty to clear, but the hand still has
  // to leave the recovery state.
  if (HeldWeaponState* held = BG_PlayerHasWeapon(ps, weapon)) held->overheatPenaltyTime = 0;
  h.weaponState = WS_OVERHEAT_RECOVER_END;
  h.weaponTime =
      BG_GetAnimTime110(weapon, useAlt, false) - BG_GetWeaponDefIntField(weapon, useAlt, WEAPON_FIELD_RECOVER_SPLIT);
}

// Derives the spin from the record's start value and start time, so nothing has to be updated each
// frame. From a stored half, spinning up over 2 seconds, the result 500 ms later is 0.5 + 0.25 =
// 0.75.
float BG_GetWeaponSpinFraction(const WeaponDef* def, const WeaponHeatSpinRecord* record, int32_t time) {
  const float f0 = static_cast<float>(record->spinFraction) * FRACTION_UNIT;
  const float seconds = static_cast<float>(time - record->spinStartTime) / 1000.0f;
  if (record->spinning) {
    const float up = BG_ReadWeaponDefRaw<float>(def, WEAPON_FIELD_SPIN_UP_TIME);
    // A time of zero or less means the change is immediate, and leaving here also keeps it out of
    // the division below.
    if (up <= 0.0f) return 1.0f;
    if (time <= record->spinStartTime) return f0;
    return std::min(1.0f, f0 + seconds / up);
  }
  const float down = BG_ReadWeaponDefRaw<float>(def, WEAPON_FIELD_SPIN_DOWN_TIME);
  if (down <= 0.0f) return 0.0f;
  // A time not yet past the start returns the stored value rather than running the change
  // backwards.
  if (time <= record->spinStartTime) return f0;
  return std::max(0.0f, f0 - seconds / down);
}

// Works like the spin fraction, but with rates per second instead of full durations. Cooling uses
// the normal rate only, never the vent rate.
float BG_GetWeaponHeatFraction(uint32_t weapon, bool useAlt, const WeaponHeatSpinRecord* record, int32_t time,
                               float* outPenaltySeconds) {
  float settings[HEAT_SETTING_COUNT];
  BG_GetWeaponHeatSettings(weapon, useAlt, settings);
  // Written before any early return, so a caller that passes a pointer gets it filled on every
  // path. The unit is seconds, unlike the milliseconds of overheatPenaltyTime.
  if (outPenaltySeconds) *outPenaltySeconds = settings[OVERHEAT_PENALTY];
  const float f0 = static_cast<float>(record->heatFraction) * FRACTION_UNIT;
  if (time <= record->heatStartTime) return f0;
  const float s = static_cast<float>(time - record->heatStartTime) / 1000.0f;
  if (record->heating) return std::min(1.0f, f0 + s * settings[HEAT_RATE]);
  return std::max(0.0f, f0 - s * settings[COOL_RATE]);
}
