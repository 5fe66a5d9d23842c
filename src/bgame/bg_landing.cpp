/*
 * Turns a touchdown into fall damage, lost speed and landing events, and turns ground or ladder
 * movement into footsteps. PM_CrashLand rebuilds the impact from the velocity and origin saved
 * before the move and asks PM_FallDamage what it costs. PM_UpdateFootsteps measures pm->moveSpeed,
 * advances the 16-bit bobCycle phase and passes the old and new phase to PM_FootstepEvent, which
 * decides whether a foot came down. PM_FoliageSounds reads the same moveSpeed to pace its own
 * sound.
 */
#include "bgame/bg_landing.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dodge.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_ground.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_vector.h"

namespace {

// These bits repeat the highJumpFlags values of bg_jump.h and must change together with them; 0x20
// is HIGH_JUMP_SLAM_HIT_SENT there.
constexpr uint32_t HJ_BOOST = 0x4;
constexpr uint32_t HJ_SLAMMING = 0x10;
constexpr uint32_t HJ_SLAM_LAND_SENT = 0x20;
constexpr uint32_t HJ_ALLOWED = 0x1;
constexpr int32_t PRONE_STOP_WINDOW_MS = 500;
constexpr int32_t LADDER_BOB_GRACE_MS = 300;

// Stride per unit of speed by row (stance, + 4 backwards) and aim walk.
constexpr float BOB_TABLE[8][2] = {
    {0.335f, 0.305f}, {0.25f, 0.24f}, {0.34f, 0.315f}, {0.25f, 0.24f},
    {0.36f, 0.325f},  {0.25f, 0.24f}, {0.34f, 0.315f}, {0.25f, 0.24f},
};

bool spaceMode() { return bg_dvars.player_spaceEnabled && bg_dvars.player_spaceEnabled->current.enabled; }

float dvarOr(const dvar* d, float fallback) { return d ? d->current.value : fallback; }

float sprintFactor() {
  const dvar* survival = Dvar_FindVar("so_survival");
  if (survival && survival->current.enabled) return PM_SURVIVAL_SPRINT_SCALE;
  return dvarOr(bg_dvars.player_sprintSpeedScale, 1.4f);
}

// Goes by the sprint times, while the bob speed in PM_UpdateFootsteps goes by PMF_SPRINT.
bool sprinting(const PlayerState* ps) { return ps->sprintStartTime != 0 && ps->sprintStartTime > ps->sprintEndTime; }

void queue(Pmove* pm, uint32_t event, uint32_t parm) {
  if (event != 0) BG_AddPlayerStateEvent(event, parm, pm->ps);
}

// The phase moved by amount, truncated and kept to 16 bits. An amount too
// large to count in (a bob speed next to nothing) leaves the phase.
int32_t advancePhase(int32_t old, float amount) {
  const float next = static_cast<float>(old) + amount;
  // Written as a negated comparison so that NaN is caught too; the bound lies within int64 range,
  // which keeps the cast below defined.
  if (!(std::fabs(next) < 9.0e18f)) return old;
  // The mask wraps both ways: 65000 + 1000 becomes 464, and a phase driven to -100 by climbing
  // down becomes 65436.
  return static_cast<int32_t>(static_cast<int64_t>(next) & 0xFFFF);
}

}  // namespace

// Damage grows linearly from 0 at minH to full at maxH and stays there. With the fallback limits
// 200 and 350, a fall of 275 costs 50. In boost mode a fall of 565 gives 25, and a
// boostFallDamagePercent of 50 then makes it 12.
int32_t PM_FallDamage(const PlayerState* ps, const PmoveLocals* pml, float h) {
  const bool boost = (ps->highJumpFlags & HJ_BOOST) != 0;
  if ((ps->highJumpFlags & HJ_SLAMMING) && !boost) return 0;
  float minH, maxH, full;
  if (boost) {
    minH = 490.0f, maxH = 640.0f, full = 50.0f;
  } else if ((pml->groundTrace.surfaceFlags & SURF_SOFT_GROUND) && !(ps->highJumpFlags & HJ_ALLOWED)) {
    minH = 128.0f, maxH = 300.0f, full = 10.0f;
  } else {
    minH = dvarOr(bg_dvars.bg_fallDamageMinHeight, 200.0f);
    maxH = dvarOr(bg_dvars.bg_fallDamageMaxHeight, 350.0f);
    full = 100.0f;
  }
  // Limits that are equal or reversed turn the damage off, which also keeps the division below
  // from a zero range.
  if (minH >= maxH || h <= minH) return 0;
  if ((pml->groundTrace.surfaceFlags & SURF_NO_FALL_DAMAGE) || ps->pmType >= PM_DEAD) return 0;
  // Truncation lets a fall just past the minimum cost nothing: 201 gives 0.67 and so 0, and
  // PM_CrashLand treats it as an undamaged landing.
  int32_t damage = h >= maxH ? static_cast<int32_t>(full) : static_cast<int32_t>((h - minH) / (maxH - minH) * full);
  if (boost && damage >= 1)
    damage = static_cast<int32_t>(std::floor(static_cast<float>(ps->boostFallDamagePercent) *
                                             static_cast<float>(damage) * 0.01f));
  return damage;
}

void PM_CrashLand(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Zero gravity has no fall height and would divide by zero below.
  if (ps->gravity == 0 || spaceMode()) return;
  const float v = pml->previousVelocity[2];
  const float d = pml->previousOrigin[2] - ps->origin[2];
  const float g = static_cast<float>(ps->gravity);
  // Energy balance over the move: with gravity 800, a previous vertical speed of -400 and a drop
  // of 10, x is 176000, the impact speed about 420 and the equivalent fall height 110. A negative
  // x means the old speed could not have carried the player this high, so there is no impact to
  // compute.
  const float x = v * v + 2.0f * g * d;
  if (x < 0.0f) return;
  pml->impactSpeed = std::sqrt(x);
  const float h = x / (2.0f * g);
  const int32_t damage = PM_FallDamage(ps, pml, h);
  const int32_t weight = BG_GetLandingWeight(ps, pm->handler, h);
  const int32_t s = PM_GroundSurfaceType(pml);
  const uint32_t flags = pml->groundTrace.surfaceFlags;

  if (ps->highJumpFlags & HJ_SLAMMING) {
    // The flag keeps repeated ground contacts of one slam from sending the event again. A slam
    // returns here, before the speed loss and the ordinary landing events.
    if (!(ps->highJumpFlags & HJ_SLAM_LAND_SENT)) {
      BG_AddPlayerStateEvent(EV_SLAM_LAND, static_cast<uint32_t>(s), ps);
      ps->highJumpFlags |= HJ_SLAM_LAND_SENT;
    }
    return;
  }
  if (damage > 0) {
    if (damage >= 100 || (flags & SURF_SLICK)) {
      Vec3Scale(ps->velocity, 0.67f, ps->velocity);
    } else {
      // Damage 20 gives 1200 ms and a factor of 0.29. From damage 29 on the factor stays at 0.2,
      // and from 43 on the time is capped at 2000. While the timer runs, PM_CheckLadder refuses a
      // new ladder.
      int32_t t = 35 * damage + 500;
      float factor;
      if (t >= 2001) {
        t = 2000;
        factor = 0.2f;
      } else if (t <= 1499) {
        factor = 0.5f - static_cast<float>(t - 500) / 1000.0f * 0.3f;
      } else {
        factor = 0.2f;
      }
      ps->pmFlags |= PMF_TIME_LAND;
      ps->pmTime = t;
      Vec3Scale(ps->velocity, factor, ps->velocity);
    }
    const bool soft = (flags & SURF_SOFT_GROUND) != 0;
    SND_RecordMovementEvent(ps, soft ? EV_LANDING_HEAVY : EV_LANDING_PAIN, s);
    BG_AddPlayerStateEvent(EV_LANDING_PAIN, BG_PackLandEventParm(static_cast<uint32_t>(damage), soft, s), ps);
    return;
  }
  // Without damage the height picks the event: up to 4 nothing, below 12 light, below 40 medium,
  // from there heavy. A mech suit lands heavy at any height above 4. Only the heavy landing costs
  // speed and carries the weight.
  if (h <= 4.0f) return;
  const bool mech = PM_IsInMechSuit(ps);
  uint32_t event;
  uint32_t parm;
  if (h < 12.0f && !mech) {
    event = EV_LANDING_LIGHT;
    parm = BG_PackMovementEventParm(s, 0);
  } else if (h >= 40.0f || mech) {
    event = EV_LANDING_HEAVY;
    Vec3Scale(ps->velocity, 0.67f, ps->velocity);
    parm = BG_PackMovementEventParmD(static_cast<uint32_t>(weight), s);
  } else {
    event = EV_LANDING_MEDIUM;
    parm = BG_PackMovementEventParm(s, 0);
  }
  // Surface type 0 silences the landing, but the speed already taken stays lost.
  if (s == 0) event = 0;
  SND_RecordMovementEvent(ps, event, s);
  queue(pm, event, parm);
}

// The speed that counts as full pace for the current input, stance and weapon, used to scale the
// bob. Aim walk takes precedence over sprint. The result can be 0, which the caller must test
// before dividing.
float PM_GetBobMaxSpeed(const Pmove* pm, bool aimWalk, bool sprint) {
  const PlayerState* ps = pm->ps;
  const int8_t forward = pm->cmd.forwardMove;
  const int8_t right = pm->cmd.rightMove;
  float f = 1.0f;
  if (forward == 0 && right != 0) f = 0.85f;
  else if (forward != 0 && right != 0) f = forward < 0 ? 0.78625f : 0.925f;
  else if (forward < 0) f = 0.7f;
  if (aimWalk) f *= PM_AIM_WALK_SCALE;
  else if (sprint) f *= sprintFactor();
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponIndex(weapon) != 0) {
    float scales[2];
    BG_GetWeaponMoveScales(weapon, BG_IsAltWeaponActive(ps), scales);
    f *= scales[aimWalk ? 1 : 0];
  }
  f *= PM_StanceSpeedScale(pm);
  if (ps->dodgeFlags & DODGE_FLAG_ACTIVE) PM_DodgeMoveScale(const_cast<Pmove*>(pm), &f);
  return static_cast<float>(ps->speed) * f * ps->bobSpeedScale;
}

void PM_FootstepEvent(Pmove* pm, PmoveLocals* pml, int32_t oldBob, int32_t newBob) {
  PlayerState* ps = pm->ps;
  // A foot comes down when the phase crosses 16384 or 49152, so twice per cycle: 16000 to 17000
  // steps, 17000 to 18000 does not. The offset keeps the wrap from 65535 to 0 from counting as a
  // step.
  if ((((oldBob + 16384) ^ (newBob + 16384)) & 0x8000) == 0) return;
  uint32_t event = 0;
  int32_t surface = PM_GroundSurfaceType(pml);
  const bool onGround = !PM_IsAirborne(pm);
  if (ps->pmFlags & PMF_SWIM) {
    event = EV_FOOTSTEP_PRONE;
    surface = PM_SWIM_FOOTSTEP_SURFACE;
  } else if (!onGround) {
    if (!(ps->pmFlags & PMF_LADDER)) return;
    event = EV_FOOTSTEP_RUN;
  } else if (surface != 0) {
    if (ps->pmFlags & PMF_PRONE) event = EV_FOOTSTEP_PRONE;
    else if (ps->pmFlags & PMF_DUCKED)
      event = ((ps->pmFlags & PMF_AIM_WALK) || pm->moveSpeed < 70.0f) ? EV_FOOTSTEP_CROUCH_WALK
                                                                       : EV_FOOTSTEP_CROUCH_RUN;
    else if (sprinting(ps)) event = EV_FOOTSTEP_SPRINT;
    else event = ((ps->pmFlags & PMF_AIM_WALK) || pm->moveSpeed < 110.0f) ? EV_FOOTSTEP_WALK : EV_FOOTSTEP_RUN;
  }
  SND_RecordMovementEvent(ps, event, surface);
  // Flipped before packing, so the event carries the new foot; it also flips when surface type 0
  // leaves no event to queue.
  ps->scuffFoot ^= 1u;
  queue(pm, event, BG_PackMovementEventParm(surface, ps->scuffFoot));
  if (event == EV_FOOTSTEP_PRONE && onGround && !(ps->pmFlags & PMF_SWIM)) ps->proneFootstepTime = pm->cmd.serverTime;
}

void PM_LadderBob(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (!(ps->pmFlags & PMF_LADDER)) return;
  if (static_cast<int64_t>(pm->cmd.serverTime) < static_cast<int64_t>(ps->jumpTime) + LADDER_BOB_GRACE_MS) return;
  // The rate keeps the sign of the climb, so going down runs the phase backwards. At 95.25 upward,
  // 50 ms adds 5760 to the phase, about one step every 284 ms.
  const float rate = (ps->pmFlags & PMF_AIM_WALK) ? ps->velocity[2] / 38.1f * 0.35f : ps->velocity[2] / 95.25f * 0.45f;
  const int32_t old = ps->bobCycle;
  const int32_t next = advancePhase(old, static_cast<float>(pml->msec) * 256.0f * rate);
  ps->bobCycle = next;
  PM_FootstepEvent(pm, pml, old, next);
}

void PM_FootstepsStopped(Pmove* pm, PmoveLocals* pml, int32_t stance) {
  PlayerState* ps = pm->ps;
  // The caller's stop threshold can lie well above 1, so a creeping player keeps the phase and
  // only one nearly at rest starts the cycle anew.
  if (!PM_MechStopBob(ps) && pm->moveSpeed < 1.0f) ps->bobCycle = 0;
  // Clearing the time makes the stop sound play once per crawl, and only within the window after
  // the last prone step.
  if (stance == PM_STANCE_PRONE && ps->proneFootstepTime != 0 &&
      static_cast<int64_t>(pm->cmd.serverTime) - ps->proneFootstepTime < PRONE_STOP_WINDOW_MS) {
    BG_AddPlayerStateEvent(EV_FOOTSTEP_PRONE_STOP, BG_PackMovementEventParm(PM_GroundSurfaceType(pml), ps->scuffFoot),
                           ps);
    ps->proneFootstepTime = 0;
  }
}

void PM_UpdateFootsteps(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (ps->pmType >= PM_DEAD) return;
  pm->moveSpeed = Vec3Length(ps->velocity);
  const int32_t stance = PM_GetStance(ps);
  if (ps->eFlags & EF_TURRET_OR_VEHICLE_WEAPON) return;
  if (PM_IsAirborne(pm)) {
    PM_LadderBob(pm, pml);
    return;
  }
  const float threshold = dvarOr(bg_dvars.player_moveThreshhold, 10.0f);
  if (pm->moveSpeed < threshold || (ps->pmType == PM_NORMAL_LINKED && !(ps->linkFlags & LINK_KEEP_VELOCITY))) {
    PM_FootstepsStopped(pm, pml, stance);
    PM_TurnScuff(pm, pml, true);
    return;
  }
  // Coasting without input leaves the phase where it is.
  if (pm->cmd.forwardMove == 0 && pm->cmd.rightMove == 0) return;
  const bool aimWalk = (ps->pmFlags & PMF_AIM_WALK) != 0;
  const bool sprint = (ps->pmFlags & PMF_SPRINT) != 0;
  // The stance must lie within 0 to 3, or the row leaves BOB_TABLE.
  const int32_t row = stance + ((ps->pmFlags & PMF_BACKWARDS) ? 4 : 0);
  const float most = PM_GetBobMaxSpeed(pm, aimWalk, sprint);
  float factor = PM_BOB_SPRINT_FACTOR;
  if (row != 0 || !sprint) {
    factor = BOB_TABLE[row][aimWalk ? 1 : 0] * PM_BOB_COMMON_FACTOR;
    PM_MechBobScale(ps, &factor);
  }
  if (ps->pmFlags & PMF_SLIDE) return;
  // A bob speed of 0 (no speed, bob scale or weapon scale) would turn the
  // phase into an infinite value: the phase stays where it is.
  if (!(most > 0.0f)) return;
  const int32_t old = ps->bobCycle;
  // Dividing by the full-pace speed makes a player slowed by a heavy weapon step as often at full
  // pace as one with a light weapon.
  const int32_t next = advancePhase(old, pm->moveSpeed / most * factor * static_cast<float>(pml->msec * 256));
  ps->bobCycle = next;
  PM_FootstepEvent(pm, pml, old, next);
}

void PM_FoliageSounds(Pmove* pm) {
  PlayerState* ps = pm->ps;
  const int64_t now = pm->cmd.serverTime;
  if (pm->moveSpeed < 40.0f) {
    // Forgetting the last sound after a slow spell lets the next quick movement rustle without
    // waiting out the interval.
    if (static_cast<int64_t>(ps->foliageSoundTime) + 500 < now) ps->foliageSoundTime = 0;
    return;
  }
  // The wait shrinks with speed: 1500 ms at 40, 1000 at 110 and 500 from 180 on.
  const int32_t interval =
      static_cast<int32_t>(1500.0f - 1000.0f * std::min((pm->moveSpeed - 40.0f) / 140.0f, 1.0f));
  if (static_cast<int64_t>(ps->foliageSoundTime) + interval >= now) return;
  bounds shape = pm->bounds;
  // The shape shrinks to three quarters and is lifted clear of the ground: 0 to 70 becomes 5.25 to
  // 57.75.
  const float raise = 0.075f * (shape.midPoint[2] + shape.halfSize[2]);
  for (int i = 0; i < 3; ++i) {
    shape.midPoint[i] *= 0.75f;
    shape.halfSize[i] *= 0.75f;
  }
  shape.midPoint[2] += raise;
  TraceResult trace;
  // Start and end are the same point, so the trace only tests overlap and startSolid is the
  // answer.
  PM_TraceNoTouch(pm, &trace, ps->origin, ps->origin, &shape, ps->clientNum, 0x2);
  if (trace.startSolid) {
    BG_AddPlayerStateEvent(EV_FOLIAGE_SOUND, 0, ps);
    ps->foliageSoundTime = pm->cmd.serverTime;
  }
}
