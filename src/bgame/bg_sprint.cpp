/*
 * Keeps two movement states on the PlayerState: a timed sprint and a melee dash. PM_UpdateSprint
 * runs the sprint from the command's buttons, and the meter is never stored as a running value but
 * worked out from the budget, start time and end time whenever it is asked for. The charge is
 * armed by PM_StartMeleeCharge, which only records target and distance; PM_UpdateMeleeCharge then
 * launches or steers it, counts its time down and clears it. PM_MeleeChargeFriction supplies the
 * slowing that the launch speed is calculated for. Both states share pmFlags and the first weapon
 * hand's timers.
 */
#include "bgame/bg_sprint.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_ground.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_mantle.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_move_hooks.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_stance.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_vector.h"

namespace {

constexpr uint32_t PERK_BIT_UNLIMITED_SPRINT = 0x4000;
constexpr uint32_t START_BLOCKING_BUTTONS = 0x4C3D;
constexpr uint32_t START_BLOCKING_BUTTONS_MANTLING = 0x483D;  // the jump button does not block then
constexpr uint32_t STOPPING_BUTTONS = 0xC83D;
constexpr uint32_t STANCE_BUTTONS = BUTTON_PRONE | BUTTON_CROUCH;
constexpr uint32_t AIM_OR_LADDER = PMF_ADS | PMF_LADDER;
constexpr uint32_t DODGE_FORCED_DIRECTION = 0x8;

// Looked up by name on each call; a dvar that does not exist counts as off.
bool survival() {
  const dvar* d = Dvar_FindVar("so_survival");
  return d && d->current.enabled;
}

// Both ends are included, so the state lists built on it name their first and last state.
bool inRange(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi; }

// Weapon states during which no sprint starts or keeps going: offhand
// throws and the melee group.
bool weaponBlocksSprint(uint32_t state) { return inRange(state, 14, 26) || inRange(state, 54, 57); }

// Entity 0 and everything from the world's number upward fail, so neither the world nor a
// no-entity number above it counts as something to chase or ride on.
bool validEntity(int32_t n) { return n >= 1 && n <= static_cast<int32_t>(ENTITYNUM_WORLD) - 1; }

// Asked when a charge starts and again on each update, so entering a ladder, mantle, slide or
// turret midway ends the charge. An offhand in use also forbids it, except with a shield-class
// weapon.
bool chargeAllowedNow(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  if (ps->pmType != PM_NORMAL) return false;
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) return false;
  if (ps->pmFlags & (PMF_MANTLE | PMF_LADDER | PMF_SLIDE)) return false;
  if ((ps->weaponFlags & WF_OFFHAND_IN_USE) &&
      BG_GetWeaponClass(BG_GetPlayerCurrentWeapon(ps), BG_IsAltWeaponActive(ps)) != WEAPCLASS_SHIELD)
    return false;
  return !(ps->otherFlags & POF_NEVER_AIRBORNE);
}

// Leaves the velocity alone: a caller that wants the player halted must zero it as well.
void clearCharge(PlayerState* ps) {
  ps->pmFlags &= ~PMF_MELEE_CHARGE;
  ps->meleeChargeDist = 0;
  ps->meleeChargeTime = 0;
  ps->meleeChargeEnt = static_cast<uint16_t>(ENTITYNUM_NONE);
}

float dvarOr(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

}  // namespace

// ---------------------------------------------------------------------------
// Sprint meter
// ---------------------------------------------------------------------------

bool BG_IsSprintUnlimited(const PlayerState* ps) {
  bool unlimited = bg_dvars.player_sprintUnlimited && bg_dvars.player_sprintUnlimited->current.enabled && !survival();
  // The mech hook gets the answer by pointer after the dvar and survival checks, so it can
  // override both.
  PM_MechSprintUnlimited(ps, &unlimited);
  return unlimited;
}

// A stop writes the end time, so the later of the two stamps tells the state. Equal stamps, from a
// start and stop at the same command time, count as not sprinting.
bool BG_IsSprinting(const PlayerState* ps) { return ps->sprintStartTime != 0 && ps->sprintStartTime > ps->sprintEndTime; }

// While sprinting the budget drains from the start time; afterwards the sprint's length is taken
// off and the rest since its end is added back. With budget 4000, start 10000 and end 12500, time
// 13000 gives 4000 - 2500 + 500 = 2000. A start time of 0 means no sprint yet, hence a full meter.
int32_t BG_GetSprintTimeLeft(const PlayerState* ps, int32_t time) {
  const int32_t most = BG_GetSprintDuration(ps);
  if ((ps->perkBits[0] & PERK_BIT_UNLIMITED_SPRINT) || BG_IsSprintUnlimited(ps) || ps->sprintStartTime == 0)
    return most;
  // Sums are done in 64 bits so that time stamps far apart cannot overflow before the clamp.
  int64_t left;
  if (ps->sprintStartTime > ps->sprintEndTime)
    left = static_cast<int64_t>(ps->sprintBudget) - (static_cast<int64_t>(time) - ps->sprintStartTime);
  else
    left = static_cast<int64_t>(ps->sprintBudget) - (static_cast<int64_t>(ps->sprintEndTime) - ps->sprintStartTime) +
           (static_cast<int64_t>(time) - ps->sprintEndTime);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, std::max(most, 0)));
}

// The meter as it stood when the last sprint ended, without the recovery since. It relies on the
// end time being written, so it describes a finished sprint.
int32_t BG_GetSprintMeterAtEnd(const PlayerState* ps) {
  const int32_t most = BG_GetSprintDuration(ps);
  if ((ps->perkBits[0] & PERK_BIT_UNLIMITED_SPRINT) || BG_IsSprintUnlimited(ps)) return most;
  const int64_t left =
      static_cast<int64_t>(ps->sprintBudget) - (static_cast<int64_t>(ps->sprintEndTime) - ps->sprintStartTime);
  return static_cast<int32_t>(std::clamp<int64_t>(left, 0, std::max(most, 0)));
}

// ---------------------------------------------------------------------------
// Sprint start and stop
// ---------------------------------------------------------------------------

bool PM_SprintStartBlocked(const PlayerState* ps, int32_t forwardMove, uint32_t buttons) {
  if (ps->pmFlags & PMF_LADDER) return true;
  if (forwardMove <= PM_SPRINT_MIN_FORWARD) return true;
  const bool mantling = (ps->pmFlags & PMF_MANTLE) != 0;
  // A mantle that ends crouched cannot lead into a sprint, because a sprint is run standing.
  if (mantling && ((ps->eFlags & EF_CROUCHING) || (ps->mantle.flags & MANTLE_FLAG_CROUCH_AT_CONTACT))) return true;
  if (buttons & (mantling ? START_BLOCKING_BUTTONS_MANTLING : START_BLOCKING_BUTTONS)) return true;
  if (ps->pmFlags & AIM_OR_LADDER) return true;
  if (!(ps->pmFlags & PMF_SWIM) && (ps->pmFlags & PMF_SHELLSHOCK)) return true;
  // This early answer passes over the weapon-state and slide checks below: a jump with no pmTime
  // left does not need them.
  if ((ps->pmFlags & PMF_JUMPING) && ps->pmTime == 0) return false;
  if (weaponBlocksSprint(ps->weaponHands[0].weaponState)) return true;
  return (ps->pmFlags & PMF_SLIDE) != 0;
}

bool PM_SprintMustStop(const PlayerState* ps, int32_t forwardMove, uint32_t buttons) {
  const bool swimming = (ps->pmFlags & PMF_SWIM) != 0;
  if (ps->pmFlags & AIM_OR_LADDER) return true;
  if (!swimming && (ps->pmFlags & PMF_SHELLSHOCK)) return true;
  // Both bits are needed; such a dodge keeps the sprint going without the forward input.
  const bool forcedDodge = (ps->dodgeFlags & 0x1) && (ps->dodgeFlags & DODGE_FORCED_DIRECTION);
  // Written as less than 106, which is the same limit as the start test: 105 stops a sprint and
  // 106 keeps it.
  if (forwardMove < PM_SPRINT_MIN_FORWARD + 1 && !forcedDodge) return true;
  uint32_t stopping = STOPPING_BUTTONS;
  if (!swimming) stopping |= STANCE_BUTTONS;
  // A rate of zero or less makes the jump button end the sprint, except during a mantle. Without
  // the dvar the fallback is 0.15, so jumping does not end it.
  if (dvarOr(bg_dvars.player_sprintJumpAnimRate, 0.15f) <= 0.0f && !(ps->pmFlags & PMF_MANTLE))
    stopping |= BUTTON_JUMP;
  if (buttons & stopping) return true;
  if (ps->pmFlags & PMF_SLIDE) return true;
  const uint32_t state = ps->weaponHands[0].weaponState;
  // States 34 and 35 end a running sprint although PM_SprintStartBlocked does not refuse a start
  // in them.
  return inRange(state, 14, 26) || inRange(state, 34, 35) || inRange(state, 54, 57);
}

bool PM_CanStartSprint(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (!(pm->cmd.buttons & BUTTON_SPRINT)) return false;
  if ((ps->pmFlags & PMF_NO_SPRINT) || ps->sprintButtonUpRequired) return false;
  if (PM_SprintStartBlocked(ps, pm->cmd.forwardMove, pm->cmd.buttons)) return false;
  // A crouched or prone player needs standing room first, since PM_CheckStance stands a sprinting
  // player up without tracing for it.
  if (!PM_CanStand(ps, pm)) return false;
  return BG_GetSprintTimeLeft(ps, ps->commandTime) > PM_SPRINT_MIN_START_MS;
}

// Stopping with the button still down demands a release before the next sprint; otherwise a held
// button would restart it as soon as the meter allowed. With a null pm the button is unknown and
// that demand is not made.
void PM_StopSprint(PlayerState* ps, Pmove* pm) {
  ps->sprintExhausted = 0;
  ps->sprintEndTime = ps->commandTime;
  ps->pmFlags &= ~PMF_SPRINT;
  if (pm && (pm->cmd.buttons & BUTTON_SPRINT)) ps->sprintButtonUpRequired = 1;
}

void PM_UpdateSprint(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  if (!(pm->cmd.buttons & BUTTON_SPRINT)) ps->sprintButtonUpRequired = 0;
  const bool highJumpInAir = (ps->highJumpFlags & HIGH_JUMP_ACTIVE) && ps->groundEntityNum == ENTITYNUM_NONE;
  const bool sprinting = (ps->pmFlags & PMF_SPRINT) != 0;
  // These states rule sprint out altogether, so a running one is stopped and nothing further is
  // looked at.
  if ((ps->otherFlags & POF_NEVER_AIRBORNE) || highJumpInAir || ps->pmType >= PM_NOCLIP || BG_GetSprintDuration(ps) <= 0) {
    if (sprinting) PM_StopSprint(ps, pm);
    return;
  }
  if (sprinting) {
    if (ps->pmFlags & PMF_NO_SPRINT) {
      PM_StopSprint(ps, pm);
    } else if (!(ps->perkBits[0] & PERK_BIT_UNLIMITED_SPRINT) && !BG_IsSprintUnlimited(ps) &&
               static_cast<int64_t>(ps->commandTime) - ps->sprintStartTime >= ps->sprintBudget) {
      PM_StopSprint(ps, pm);
      // Must follow PM_StopSprint, which resets the exhausted mark.
      ps->sprintExhausted = 1;
    } else if (PM_SprintMustStop(ps, pm->cmd.forwardMove, pm->cmd.buttons)) {
      PM_StopSprint(ps, pm);
    }
    return;
  }
  if (PM_CanStartSprint(pm)) {
    // The budget is computed from the previous sprint's budget, start and end, so it has to be
    // stored before the start time is overwritten. A player who resumes with 2000 ms recovered
    // gets a 2000 ms sprint, not a full one.
    ps->sprintBudget = BG_GetSprintTimeLeft(ps, ps->commandTime);
    ps->sprintStartTime = ps->commandTime;
    ps->pmFlags |= PMF_SPRINT;
  }
}

// ---------------------------------------------------------------------------
// Melee charge
// ---------------------------------------------------------------------------

uint16_t PM_StopMeleeCharge(PlayerState* ps) {
  clearCharge(ps);
  return static_cast<uint16_t>(ENTITYNUM_NONE);
}

bool PM_CanStartMeleeCharge(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  if (!chargeAllowedNow(pm) || PM_IsAirborne(pm)) return false;
  const int32_t target = pm->cmd.aimTarget;
  if (target < static_cast<int32_t>(ENTITYNUM_NONE)) {
    // The target's ground entity from its side's entity record; a target
    // without a record stands on nothing.
    const void* record = BG_HandlerEntityRecord(pm->handler, target);
    const int32_t targetGround = record ? BG_EntityRecordGroundEntity(record) : static_cast<int32_t>(ENTITYNUM_NONE);
    // If either side stands on a moving entity, both must stand on the same one. A player riding
    // entity 70 cannot charge a target on the world; when neither ground is such an entity, a
    // mismatch does not matter.
    if ((validEntity(targetGround) || validEntity(ps->groundRefEntityNum)) && targetGround != ps->groundRefEntityNum)
      return false;
    return true;
  }
  // Without a target the dash needs a distance to cover.
  return pm->cmd.meleeDistance != 0;
}

void PM_StartMeleeCharge(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  // Zero tells PM_UpdateMeleeCharge that the charge has not been set in motion yet.
  ps->meleeChargeTime = 0;
  if (!PM_CanStartMeleeCharge(pm)) {
    PM_StopMeleeCharge(ps);
    return;
  }
  ps->pmFlags |= PMF_MELEE_CHARGE;
  ps->meleeChargeEnt = pm->cmd.aimTarget;
  ps->meleeChargeDist = pm->cmd.meleeDistance;
}

// On false neither output is written. Either output may be null.
bool PM_GetMeleeChargeTarget(const Pmove* pm, float* originOut, float* velocityOut) {
  const int32_t target = pm->ps->meleeChargeEnt;
  if (!validEntity(target)) return false;
  float origin[3];
  // The entity's own origin: the melee compares it with the player's feet
  // and measures the target's neck above it.
  if (!BG_HandlerEntityOrigin(pm->handler, target, origin)) return false;
  if (originOut) Vec3Copy(origin, originOut);
  // The rows carry no entity velocity: the target is steered at as it
  // stands.
  if (velocityOut) Vec3Clear(velocityOut);
  return true;
}

// Degrees from 0 up to 360 toward the target, or the view yaw when there is none to find. A target
// exactly above or below has no direction and gives 0.
float PM_MeleeChargeYaw(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  float target[3];
  if (PM_GetMeleeChargeTarget(pm, target, nullptr)) {
    float dir[3];
    Vec3Sub(target, ps->origin, dir);
    if (dir[0] != 0.0f || dir[1] != 0.0f) {
      float yaw = std::atan2(dir[1], dir[0]) * (180.0f / 3.14159265f);
      if (yaw < 0.0f) yaw += 360.0f;
      return yaw;
    }
    return 0.0f;
  }
  return ps->viewAngles[1];
}

void PM_MeleeChargeLaunch(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const float f = dvarOr(bg_dvars.player_meleeChargeFriction, 1200.0f);
  const float d = static_cast<float>(ps->meleeChargeDist);
  // The speed that constant friction f brings to rest after distance d: v = sqrt(2df). For d = 96
  // and f = 1200 that is 480, and the time to stop is 480 / 1200 = 0.4 s, or 400 ms. Changing the
  // friction model in PM_MeleeChargeFriction breaks this match.
  const float v = std::sqrt(d * 2.0f * f);
  const float yaw = PM_MeleeChargeYaw(pm) * (3.14159265f / 180.0f);
  ps->velocity[0] = std::cos(yaw) * v;
  ps->velocity[1] = std::sin(yaw) * v;
  ps->meleeChargeTime = std::max(static_cast<int32_t>(v / f * 1000.0f), ps->weaponHands[0].weaponDelay);
}

void PM_MeleeChargeSteer(Pmove* pm, PmoveLocals*) {
  PlayerState* ps = pm->ps;
  // The time left until the player should arrive: the weapon's delay, or the charge's own time
  // once the delay is spent. Zero returns before the divisions below.
  float t = static_cast<float>(ps->weaponHands[0].weaponDelay) * 0.001f;
  if (t == 0.0f) t = static_cast<float>(ps->meleeChargeTime) * 0.001f;
  if (t == 0.0f) return;
  float target[3], targetVel[3];
  if (!PM_GetMeleeChargeTarget(pm, target, targetVel)) return;
  // Within the ideal distance this zero stands, so the player stops short instead of pushing into
  // the target.
  ps->velocity[0] = ps->velocity[1] = 0.0f;
  const float ideal = dvarOr(bg_dvars.player_meleeIdealEndDistance, 1.0f);
  float away[3] = {ps->origin[0] - target[0], ps->origin[1] - target[1], 0.0f};
  const float distance = Vec2Length(away);
  if (distance > ideal) {
    away[0] /= distance;
    away[1] /= distance;
    float goal[2];
    for (int i = 0; i < 2; ++i) goal[i] = target[i] + away[i] * ideal + targetVel[i] * t;
    // Aims at the point at the ideal distance on the player's side of the target, at the speed
    // that gets there exactly when t runs out. From 41 units away with ideal 1 and t = 0.2 s this
    // is 200, which the default limit cuts to 150.
    float vel[2] = {(goal[0] - ps->origin[0]) / t, (goal[1] - ps->origin[1]) / t};
    const float maxSpeed = dvarOr(bg_dvars.player_meleeChargeMaxSpeed, 150.0f);
    const float lengthSq = vel[0] * vel[0] + vel[1] * vel[1];
    if (lengthSq > maxSpeed * maxSpeed) {
      // Reciprocal square root refined by one Newton step.
      float r = 1.0f / std::sqrt(lengthSq);
      r = r * (1.5f - 0.5f * lengthSq * r * r);
      vel[0] *= r * maxSpeed;
      vel[1] *= r * maxSpeed;
    }
    ps->velocity[0] = vel[0];
    ps->velocity[1] = vel[1];
  }
  const float maxUp = dvarOr(bg_dvars.player_meleeChargeMaxSpeedUp, 50.0f);
  if (ps->velocity[2] > maxUp) ps->velocity[2] = maxUp;
}

void PM_MeleeChargeFriction(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  float target[3];
  if (validEntity(ps->meleeChargeEnt)) {
    if (!PM_GetMeleeChargeTarget(pm, target, nullptr)) return;
    float next[3];
    Vec3Mad(ps->origin, pml->frametime, ps->velocity, next);
    // With a target there is no gradual slowing, as the steering sets the speed. The coming frame
    // is predicted, and the player is stopped if it would end within the ideal distance, height
    // included.
    if (Vec3Distance(next, target) <= dvarOr(bg_dvars.player_meleeIdealEndDistance, 1.0f))
      ps->velocity[0] = ps->velocity[1] = 0.0f;
    return;
  }
  const float speed = Vec2Length(ps->velocity);
  // Also keeps the division by speed below away from zero.
  if (speed < 1.0f) {
    ps->velocity[0] = ps->velocity[1] = 0.0f;
    return;
  }
  const float drop = dvarOr(bg_dvars.player_meleeChargeFriction, 1200.0f) * pml->frametime;
  // Takes a fixed amount off each second whatever the speed: 480 over 0.05 s loses 60 and keeps
  // 0.875 of itself. The floor of zero stops friction from reversing the motion.
  const float scale = std::max(speed - drop, 0.0f) / speed;
  ps->velocity[0] *= scale;
  ps->velocity[1] *= scale;
}

void PM_UpdateMeleeCharge(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!chargeAllowedNow(pm) || !(ps->pmFlags & PMF_MELEE_CHARGE)) {
    clearCharge(ps);
    return;
  }
  const bool hasTarget = ps->meleeChargeEnt < ENTITYNUM_NONE;
  if (PM_GetStance(ps) == PM_STANCE_STAND) {
    if (ps->meleeChargeTime == 0) {
      if (!hasTarget) PM_MeleeChargeLaunch(pm);
      else ps->meleeChargeTime = ps->weaponHands[0].weaponTime;
    }
    if (hasTarget) {
      // Losing the view lock ends the chase on the spot, vertical speed included.
      if (!BG_IsMeleeViewLocked(ps, pm->handler)) {
        Vec3Clear(ps->velocity);
        clearCharge(ps);
        return;
      }
      PM_MeleeChargeSteer(pm, pml);
    }
  } else if (ps->meleeChargeTime == 0) {
    // A charge begun crouched or prone carries nobody forward; it just lasts as long as the
    // weapon's time.
    ps->meleeChargeTime = ps->weaponHands[0].weaponTime;
    ps->velocity[0] = ps->velocity[1] = 0.0f;
  }
  ps->meleeChargeTime -= pml->msec;
  if (ps->meleeChargeTime <= 0) {
    // Friction runs while the charge flag and target are still set, so clearCharge has to come
    // after it.
    PM_Friction(pm, pml);
    clearCharge(ps);
  }
}
