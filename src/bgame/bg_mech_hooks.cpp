// The mech suit's answers to movement, view, offhand and weapon questions.
// Each answers the normal value (or leaves the caller's value) outside the
// suit.
#include <algorithm>
#include <cmath>

#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_scripted_anims.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"

namespace {

MechDvars& d = mech_dvars;

// Friction stops the player outright below these speeds.
constexpr float NORMAL_STOP_SPEED = 1.0f;
// Lower than the normal limit, so at speed 0.5 the suit still glides where a normal player would
// be stopped.
constexpr float MECH_STOP_SPEED = 0.4f;
// Squared speed under which the suit counts as standing still.
constexpr float STILL_SPEED_SQ = 0.000001f;
// Aim fraction above which the suit's bob counts as crouched.
constexpr float CROUCH_BOB_AIM = 0.001f;
// Divisor that turns command units into a fraction: 127 straight along the motion gives a push of
// 1.
constexpr float MOVE_INPUT_FULL = 127.0f;
constexpr int32_t THROW_TYPE_LINEAR = 2;
constexpr int32_t MECH_VIEW_ANIM = 155;

// These readers must match the type the dvar was registered with: value for float rows, integer
// for int rows, enabled for bool rows. The second argument covers the time before registration.
float value(const dvar* record, float normal) { return record ? record->current.value : normal; }
int32_t integer(const dvar* record, int32_t normal) { return record ? record->current.integer : normal; }
bool enabled(const dvar* record, bool normal) { return record ? record->current.enabled : normal; }

int32_t stance(const PlayerState* ps) { return PM_GetStance(ps); }

}  // namespace

float PM_MechStopSpeed(const PlayerState* ps) { return PM_IsInMechSuit(ps) ? MECH_STOP_SPEED : NORMAL_STOP_SPEED; }

// Blends two frictions by how far the player steers along the current motion. Standing with
// defaults, full push gives 1.0, half push 3.0 and no push 5.0, so letting go brakes hardest. The
// result is scaled by control and frametime and added to the drop already there.
bool PM_MechFriction(Pmove* pm, PmoveLocals* pml, float control, const float* velocity, float* inOutDrop) {
  const PlayerState* ps = pm->ps;
  if (!PM_IsInMechSuit(ps)) return false;
  // How much the stick pushes along the motion: 0 against or across it.
  float push = 0.0f;
  // Only horizontal speed counts, so rising or falling does not change the push.
  const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1]);
  // At zero speed there is no direction to divide out; push stays 0 and the full stop friction
  // applies.
  if (speed > 0.0f) {
    // A local copy, so pml keeps its own vector. Looking up or down shortens the horizontal part,
    // and rescaling it to length 1 keeps pitch from weakening the push.
    float forward[2] = {pml->forward[0], pml->forward[1]};
    const float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
    if (length > 0.0f) {
      forward[0] /= length;
      forward[1] /= length;
    }
    const float fmove = pm->cmd.forwardMove;
    const float rmove = pm->cmd.rightMove;
    const float wish[2] = {forward[0] * fmove + pml->right[0] * rmove, forward[1] * fmove + pml->right[1] * rmove};
    // Dot product of the motion's direction with the wished move. Forward and right both at 127
    // along a diagonal motion give about 1.41, which the clamp cuts to 1; pulling back gives a
    // negative number, which becomes 0.
    push = (velocity[0] / speed * wish[0] + velocity[1] / speed * wish[1]) / MOVE_INPUT_FULL;
    push = std::clamp(push, 0.0f, 1.0f);
  }
  // Applied after the clamp and only for a damaged suit that sprints. A modifier of 0.5 turns a
  // full push into half, raising the default standing friction from 1.0 to 3.0.
  if (integer(d.mechDamageState, 0) != 0 && (ps->pmFlags & PMF_SPRINT)) push *= value(d.mechDamageSprintModifier, 1.0f);
  float friction;
  float stopFriction;
  switch (stance(ps)) {
    case PM_STANCE_CROUCH:
      friction = value(d.mechCrouchFriction, 3.0f);
      stopFriction = value(d.mechCrouchStopFriction, 5.0f);
      break;
    case PM_STANCE_PRONE:
      friction = value(d.mechProneFriction, 3.0f);
      stopFriction = value(d.mechProneStopFriction, 5.0f);
      break;
    default:
      friction = value(d.mechFriction, 1.0f);
      stopFriction = value(d.mechStopFriction, 5.0f);
      break;
  }
  *inOutDrop += ((1.0f - push) * stopFriction + friction * push) * control * pml->frametime;
  return true;
}

// Replaces the caller's acceleration instead of scaling it, so earlier adjustments to that value
// are lost in the suit.
void PM_MechAcceleration(const PlayerState* ps, float* inOutAccel) {
  if (!PM_IsInMechSuit(ps)) return;
  switch (stance(ps)) {
    case PM_STANCE_CROUCH: *inOutAccel = value(d.mechCrouchAcceleration, 2.0f); break;
    case PM_STANCE_PRONE: *inOutAccel = value(d.mechProneAcceleration, 2.0f); break;
    default: *inOutAccel = value(d.mechAcceleration, 5.0f); break;
  }
}

void PM_MechAirAcceleration(const PlayerState* ps, float* inOutAccel) {
  if (PM_IsInMechSuit(ps)) *inOutAccel = value(d.mechAirAcceleration, 5.0f);
}

// Horizontal parts are scaled but the vertical one is replaced: (300, 0, z) becomes (120, 0, 250)
// with defaults, whatever z was. Call it once per jump, since a second call would scale 120 down
// to 48.
void PM_MechJumpVelocity(const PlayerState* ps, float* inOutVelocity) {
  if (!PM_IsInMechSuit(ps)) return;
  const float adjust = value(d.mechJumpHorizontalAdj, 0.4f);
  inOutVelocity[0] *= adjust;
  inOutVelocity[1] *= adjust;
  inOutVelocity[2] = value(d.mechJumpSpeed, 250.0f);
}

void PM_MechMoveSpeed(PlayerState* ps) {
  if (!PM_IsInMechSuit(ps)) return;
  int32_t speed;
  switch (stance(ps)) {
    case PM_STANCE_CROUCH: speed = integer(d.mechCrouchSpeed, 320); break;
    case PM_STANCE_PRONE: speed = integer(d.mechProneSpeed, 250); break;
    default: speed = integer(d.mechSpeed, 450); break;
  }
  // The dvars allow up to 100000 but the field has 16 bits. Clamping stores 32767, where a plain
  // cast would wrap 100000 to -31072.
  ps->speed = static_cast<int16_t>(std::clamp<int32_t>(speed, INT16_MIN, INT16_MAX));
}

void PM_MechViewDip(const PlayerState* ps, int32_t* inOutDip) {
  if (PM_IsInMechSuit(ps)) *inOutDip = integer(d.mechViewDip, 20);
}

// Multiplies in place, so 1.0 becomes 0.6 by default. Crouching and aiming together still scale
// only once, and prone without aiming is not scaled.
void PM_MechBobScale(const PlayerState* ps, float* inOutScale) {
  if (!PM_IsInMechSuit(ps)) return;
  if (stance(ps) == PM_STANCE_CROUCH || ps->adsFraction > CROUCH_BOB_AIM) *inOutScale *= value(d.mechCrouchBobAdj, 0.6f);
}

bool PM_MechStopBob(PlayerState* ps) {
  if (!PM_IsInMechSuit(ps)) return false;
  const float* v = ps->velocity;
  // Vertical speed is included, so a falling suit is not still. The limit corresponds to a speed
  // of 0.001.
  if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] >= STILL_SPEED_SQ) return false;
  ps->bobCycle = 0;
  return true;
}

// Unlike the other tuning values, these fall back to the caller's own limits while the dvars are
// unregistered.
void PM_MechPitchClamps(const PlayerState* ps, float* inOutUp, float* inOutDown) {
  if (!PM_IsInMechSuit(ps)) return;
  *inOutUp = value(d.mechPitchUpClamp, *inOutUp);
  *inOutDown = value(d.mechPitchDownClamp, *inOutDown);
}

void PM_MechSprintUnlimited(const PlayerState* ps, bool* inOutUnlimited) {
  if (PM_IsInMechSuit(ps)) *inOutUnlimited = true;
}

bool PM_MechViewWeapon(const PlayerState* ps, uint32_t* outWeapon) {
  if (!PM_IsInMechSuit(ps)) return false;
  *outWeapon = ps->weapon;
  return true;
}

bool PM_MechOffhandButton(const Pmove* pm) {
  if (!PM_IsInMechSuit(pm->ps)) return true;
  return (pm->cmd.buttons & BUTTON_OFFHAND_PRIMARY) != 0;
}

// The primary button is tested first, so slot 1 wins when both are held. On false neither output
// is written.
bool PM_MechOffhandSelect(const Pmove* pm, int32_t* outSlot, uint32_t* outWeapon) {
  const PlayerState* ps = pm->ps;
  if (!PM_IsInMechSuit(ps)) return false;
  if (pm->cmd.buttons & BUTTON_OFFHAND_PRIMARY) {
    *outSlot = 1;
    *outWeapon = ps->offhandPrimary;
    return true;
  }
  // True exactly when bit 15 (0x8000) is set, since that is the sign bit of the low half.
  if (static_cast<int16_t>(pm->cmd.buttons & 0xFFFF) < 0) {
    *outSlot = 2;
    *outWeapon = ps->offhandSecondary;
    return true;
  }
  return false;
}

bool PM_MechOffhandAllowed(const PlayerState* ps, bool stateCheckOff) {
  if (!PM_IsInMechSuit(ps) || stateCheckOff) return true;
  const uint32_t state = ps->weaponHands[0].weaponState;
  // Must come before the range test below: state 15 is above WS_FIRING and would otherwise be
  // allowed, as state 18 is.
  if (state >= WS_MELEE_LUNGE && state <= WS_MELEE_RECOVER) return false;
  return state == WS_READY || state >= WS_FIRING;
}

void PM_MechOffhandThrowType(const PlayerState* ps, int32_t* inOutThrowType) {
  if (PM_IsInMechSuit(ps) && enabled(d.mechLinearOffhand, true)) *inOutThrowType = THROW_TYPE_LINEAR;
}

// The index test keeps an offhand of weapon index 0 from matching an equal current weapon. After
// it the full weapon values are compared, not just the indices.
bool PM_MechLethalIsCurrent(const PlayerState* ps) {
  return PM_IsInMechSuit(ps) && BG_GetWeaponIndex(ps->offhandPrimary) != 0 &&
         ps->offhandPrimary == BG_GetPlayerCurrentWeapon(ps);
}

bool PM_MechWeaponBusy(const PlayerState* ps, int32_t hand) {
  // The hand is range-checked before it indexes the array; an invalid hand counts as not busy.
  if (!PM_IsInMechSuit(ps) || hand < 0 || hand >= WEAPON_HAND_COUNT) return false;
  const WeaponHandState& h = ps->weaponHands[hand];
  return h.weaponState == WS_OFFHAND_PREPARE && (h.weaponAnim & WEAPON_ANIM_MASK) != 18;
}

bool PM_MechStartOffhand(Pmove* pm) {
  if (!PM_IsInMechSuit(pm->ps)) return false;
  PM_Weapon_SetReady(pm, 0);
  // Set after the ready call, on whatever animation value that leaves; the OR keeps the other
  // bits.
  pm->ps->weaponHands[0].weaponAnim |= 1u;
  return true;
}

bool PM_MechHasAnim155(const PlayerState* ps) {
  if (!PM_IsInMechSuit(ps) || (ps->pmFlags & PMF_SPRINT)) return false;
  return BG_PlayerHasAnim(ps, MECH_VIEW_ANIM, 0, 0);
}

void PM_MechSetBarrelSpinAnim(PlayerState* ps) {
  if (!PM_IsInMechSuit(ps)) return;
  const dvar* name = d.mechBarrelSpinAnim;
  // The name is read at each call, so a changed dvar takes effect the next time this runs. The
  // index is stored in one byte, which holds 0 to 255.
  ps->barrelSpinAnim = static_cast<uint8_t>(BG_GetScriptedAnimIndex(name ? name->current.string : nullptr));
}
