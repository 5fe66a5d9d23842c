// Ground, air and friction.
#include "bgame/bg_ground.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_jump.h"
#include "bgame/bg_mech.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_slidemove.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {

// The offsets tried, in order, to free a stuck player: straight up first,
// then the level neighbours, then down, then the diagonals.
constexpr float ALL_SOLID_OFFSETS[PM_CORRECT_ALL_SOLID_OFFSETS][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
};
// Applied to offsets of one unit or less per axis, this tries points 16 units away along each axis
// used, far enough to clear another body rather than a thin overlap.
constexpr float WIDE_UNSTICK_SCALE = 16.0f;
// The second ground trace of a trace that started in solid starts this far
// below the origin.
constexpr float START_SOLID_LOWER = 0.001f;
// Movement-type factors of the move-input scales.
constexpr float NOCLIP_SCALE = 3.0f;
constexpr float UFO_SCALE = 6.0f;
// Stance factors.
constexpr float STANCE_SCALE_PRONE = 0.15f;
constexpr float STANCE_SCALE_CROUCH = 0.65f;
constexpr float STANCE_SCALE_REDUCED = 0.2f;
constexpr float SLIDE_SCALE = 0.4f;
// The air move's ground clip takes this much more of the into-plane part.
constexpr float AIR_GROUND_OVERCLIP = 0.001f;

// Entity 0 and everything from ENTITYNUM_WORLD up are refused, so the world itself never counts as
// a moving platform.
bool groundRefValid(const PlayerState* ps) {
  return ps->groundRefEntityNum >= 1 && ps->groundRefEntityNum < static_cast<int32_t>(ENTITYNUM_WORLD);
}

// Either condition turns off ground friction in PM_Friction, and in PM_WalkMove it lowers the
// acceleration and lets gravity act along the surface.
bool slick(const Pmove* pm, const PmoveLocals* pml) {
  return (pml->groundTrace.surfaceFlags & SURF_SLICK) || (pm->ps->pmFlags & PMF_TIME_KNOCKBACK);
}

bool slamming(const PlayerState* ps) { return (ps->highJumpFlags & HIGH_JUMP_SLAMMING) != 0; }
bool dodging(const PlayerState* ps) { return (ps->dodgeFlags & DODGE_FLAG_ACTIVE) != 0; }

// These three fields must change together, because later stages test them separately. The
// groundTrace record is left alone, so a caller can still adjust or read it.
void airborne(PlayerState* ps, PmoveLocals* pml) {
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  pml->walking = 0;
  pml->groundPlane = 0;
}

// Prone, or aiming while prone, slows the walk like aim-walking.
bool proneAiming(const PlayerState* ps) { return (ps->pmFlags & PMF_PRONE) && ps->adsFraction > 0.0f; }

// The survival test comes first and overrides the player's own sprint dvar. The literal covers the
// case where that dvar is not registered.
float sprintScale() {
  const dvar* survival = Dvar_FindVar("so_survival");
  if (survival && survival->current.enabled) return PM_SURVIVAL_SPRINT_SCALE;
  return bg_dvars.player_sprintSpeedScale ? bg_dvars.player_sprintSpeedScale->current.value : 1.4f;
}

float typeScale(const PlayerState* ps) {
  if (ps->pmType == PM_NOCLIP) return NOCLIP_SCALE;
  if (ps->pmType == PM_UFO) return UFO_SCALE;
  return 1.0f;
}

// The view's forward and right vectors made level and of unit length.
void levelViewVectors(PmoveLocals* pml) {
  // The order matters: zeroing z shortens a pitched vector. Looking 60 degrees down leaves forward
  // with a level length of 0.5, which would halve the wished speed if it were not normalized
  // again. The vectors in pml are changed in place.
  pml->forward[2] = 0.0f;
  pml->right[2] = 0.0f;
  Vec3Normalize(pml->forward);
  Vec3Normalize(pml->right);
}

// The ground trace with the touch handling of every movement trace.
void groundTraceOnce(Pmove* pm, TraceResult* results, const float* start, const float* end) {
  PM_TraceAndTouch(pm, results, start, end, &pm->bounds, pm->ps->clientNum, pm->tracemask);
}

// Slick ground wins over every stance. The reduced stance shares the prone value.
float walkAcceleration(const Pmove* pm, const PmoveLocals* pml) {
  if (slick(pm, pml)) return PM_ACCEL_SLICK;
  switch (PM_GetStance(pm->ps)) {
    case PM_STANCE_PRONE: return PM_ACCEL_PRONE;
    case PM_STANCE_CROUCH: return PM_ACCEL_CROUCH;
    case PM_STANCE_REDUCED: return PM_ACCEL_PRONE;
    default: return PM_ACCEL_STAND;
  }
}

// The wished direction and speed of the move input on the level view
// vectors; a zero input leaves the direction zero.
float wishFromInput(const Pmove* pm, PmoveLocals* pml, float scale) {
  // Expects forward and right to be levelled already, which is why z can simply be zero. The
  // returned length is in input units, up to 127 for one axis, and the scale functions divide by
  // 127 to match.
  float wishVel[3];
  for (int i = 0; i < 2; ++i)
    wishVel[i] = pml->forward[i] * static_cast<float>(pm->cmd.forwardMove) +
                 pml->right[i] * static_cast<float>(pm->cmd.rightMove);
  wishVel[2] = 0.0f;
  const float length = Vec3NormalizeTo(wishVel, pml->wishDir);
  return length * scale;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ground trace
// ---------------------------------------------------------------------------

void PM_GroundTraceAlongRef(Pmove* pm, TraceResult* results, const float* start, const float* end,
                            const float* origin, bool useRef) {
  // Only the heights of start and end relative to origin are used on this path; any sideways
  // offset is dropped. A start below the origin gives a negative distance and still lands on the
  // right side. Without a valid platform or an up axis, the plain trace below runs instead.
  float up[3];
  if (useRef && groundRefValid(pm->ps) && BG_GroundRefUpAxis(pm->ps, pm->handler, up)) {
    const float above = start[2] - origin[2];
    const float below = origin[2] - end[2];
    float s[3], e[3];
    Vec3Mad(origin, above, up, s);
    Vec3Mad(origin, -below, up, e);
    groundTraceOnce(pm, results, s, e);
    return;
  }
  groundTraceOnce(pm, results, start, end);
}

bool PM_CorrectAllSolid(Pmove* pm, PmoveLocals* pml, TraceResult* results, float scale) {
  PlayerState* ps = pm->ps;
  for (const float* offset : ALL_SOLID_OFFSETS) {
    float point[3];
    Vec3Mad(ps->origin, scale, offset, point);
    // A trace of zero length only asks whether the shape fits at this point.
    groundTraceOnce(pm, results, point, point);
    if (results->startSolid) continue;
    const float below[3] = {point[0], point[1], point[2] - PM_CORRECT_ALL_SOLID_PROBE};
    groundTraceOnce(pm, results, point, below);
    if (results->startSolid) continue;
    pml->groundTrace = *results;
    // A probe that touches nothing is accepted too and lowers the player by the full 1.25. With
    // scale 1, the first offset and a fraction of 0.4, the origin ends 1 - 0.5 = 0.5 above where
    // it was.
    Vec3Lerp(point, below, results->fraction, ps->origin);
    return true;
  }
  // On failure the origin and groundTrace are unchanged, but results holds the last failed trace,
  // so callers must not use it.
  return false;
}

void PM_GroundTrace(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  // Starting a little above the origin lets a player who rests exactly on a floor, or has sunk
  // slightly into it, still hit that floor from outside.
  const float start[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + PM_GROUND_PROBE};
  const float end[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - PM_GROUND_PROBE};
  TraceResult trace;
  groundTraceOnce(pm, &trace, start, end);
  // Along the platform's axis only when there is one: without it the
  // retrace is the trace just made.
  if ((trace.startSolid || trace.allSolid || !trace.walkable) && groundRefValid(ps))
    PM_GroundTraceAlongRef(pm, &trace, start, end, ps->origin, true);

  // Saved before groundTrace is replaced, because a player on a ladder with no floor below gets
  // these flags back.
  const uint32_t oldSurfaceFlags = pml->groundTrace.surfaceFlags;
  pml->groundTrace = trace;

  // The attempts go from the smallest correction to the largest: out of the platform, then one
  // unit, then 16 units, and the last only when a player's body is the obstacle. The result goes
  // into a separate record so that the contents and hit entity of the blocked trace survive for
  // the later tests.
  if (trace.allSolid) {
    TraceResult freed;
    bool free = BG_PushOutOfGroundRef(pm, &freed);
    if (!free) free = PM_CorrectAllSolid(pm, pml, &freed, 1.0f);
    if (!free && (trace.contents & CONTENTS_PLAYER_BODY)) free = PM_CorrectAllSolid(pm, pml, &freed, WIDE_UNSTICK_SCALE);
    if (!free) {
      airborne(ps, pml);
      Jump_ClearState(ps);
      // Only a real entity is remembered as the obstacle; entity 0, the world and the no-entity
      // value leave lastBumpEntity as it was.
      const uint16_t hit = Trace_GetEntityHitId(&trace);
      if (hit >= 1 && hit < ENTITYNUM_WORLD) pm->lastBumpEntity = hit;
      return;
    }
    trace = freed;
    pml->groundTrace = trace;
  }

  // The shape overlapped something only at the start, which lies above the origin. Starting again
  // just below the origin avoids an obstacle that only the raised position touches. If that start
  // is blocked as well, the player is treated as being in the air.
  if (trace.startSolid) {
    const float lowered[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - START_SOLID_LOWER};
    PM_GroundTraceAlongRef(pm, &trace, lowered, end, ps->origin, true);
    if (trace.startSolid) {
      airborne(ps, pml);
      return;
    }
    pml->groundTrace = trace;
  }

  // A fraction of exactly 1 means the trace reached its end without touching anything.
  if (trace.fraction == 1.0f) {
    airborne(ps, pml);
    if (ps->pmFlags & PMF_LADDER) pml->groundTrace.surfaceFlags = oldSurfaceFlags;
    return;
  }

  const bool refValid = groundRefValid(ps);
  const bool platformWalkable = !refValid || Vec3Dot(trace.normal, pml->groundRefUp) > PM_MIN_WALK_NORMAL;
  // Keeps a jump from being glued back to the floor. Rising at 250 from level ground gives a dot
  // product of 250, above 10, so the player leaves. Running up a ramp moves along the plane, the
  // dot product stays near zero and contact is kept. Ladder movement is exempt.
  if (!(ps->pmFlags & PMF_LADDER) && ps->velocity[2] > 0.0f &&
      Vec3Dot(ps->velocity, trace.normal) > PM_LEAVE_GROUND_SPEED && platformWalkable) {
    airborne(ps, pml);
    return;
  }

  // A tilted platform's own up axis decides whether its surface is ground.
  if (trace.normal[2] < PM_MIN_WALK_NORMAL && refValid) {
    const PmoveHandler* row = BG_GetPmoveHandler(pm->handler);
    float origin[3], angles[3];
    uint32_t model = 0;
    if (row->entityInfo && row->entityInfo(ps->groundRefEntityNum, &model, origin, angles, nullptr)) {
      float up[3];
      AngleVectors(angles, nullptr, nullptr, up);
      if (Vec3Dot(up, trace.normal) >= PM_MIN_WALK_NORMAL) {
        trace.walkable = 1;
        pml->groundTrace.walkable = 1;
      }
    }
  }

  // A player's body or an actor's box alone gives a ground plane but never
  // ground to walk on.
  if (trace.walkable && trace.contents != CONTENTS_PLAYER_BODY && trace.contents != CONTENTS_ACTOR) {
    pml->groundPlane = 1;
    pml->walking = 1;
    // Landing is recognised by the old ground entity still being ENTITYNUM_NONE, so this must run
    // before the next line overwrites it. A player who was already standing does not land again.
    if (ps->groundEntityNum == ENTITYNUM_NONE) PM_CrashLand(pm, pml);
    ps->groundEntityNum = Trace_GetEntityHitId(&trace);
    pm->groundSurfaceType = static_cast<uint32_t>(PM_GroundSurfaceType(pml));
    PM_AddTouchEnt(pm, ps->groundEntityNum);
    return;
  }

  // Too steep to stand on.
  ps->groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  // The plane stays marked although the player is not walking, because PM_AirMove uses it to clip
  // velocity against the steep surface.
  pml->groundPlane = 1;
  pml->walking = 0;
  Jump_ClearState(ps);
}

// ---------------------------------------------------------------------------
// Friction and acceleration
// ---------------------------------------------------------------------------

void PM_Friction(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  float* vel = ps->velocity;
  // While walking, vertical speed is left out of the measure, so movement up or down a slope does
  // not raise the friction.
  float measured[3] = {vel[0], vel[1], pml->walking ? 0.0f : vel[2]};
  const float speed = Vec3Length(measured);
  // Below the stop speed all three components are cleared, so a slow player halts instead of
  // creeping. This applies in the air and on slick ground too.
  if (speed < PM_MechStopSpeed(ps)) {
    Vec3Clear(vel);
    return;
  }
  if (ps->pmFlags & PMF_MELEE_CHARGE) {
    PM_MeleeChargeFriction(pm, pml);
    return;
  }
  // Stays zero in the air and on slick ground, which makes the final scaling leave the velocity as
  // it is.
  float drop = 0.0f;
  if (pml->walking && !slick(pm, pml)) {
    // The floor of 100 makes slow movement end quickly. With a frametime of 0.05, speed 190 loses
    // 190 * 5.5 * 0.05 = 52.25, while speed 40 loses 100 * 5.5 * 0.05 = 27.5, more than half of
    // it.
    float control = std::max(speed, PM_STOP_SPEED);
    // The landing timer takes precedence over the jump factor; the slide factor multiplies on top
    // of either.
    if (ps->pmFlags & PMF_TIME_LAND) control *= PM_LAND_FRICTION_SCALE;
    else if (ps->pmFlags & PMF_JUMPING) control *= Jump_GetFrictionScale(ps);
    if (ps->pmFlags & PMF_SLIDE) control *= Slide_GetFrictionScale(pm, ps);
    if (!PM_MechFriction(pm, pml, control, vel, &drop)) drop += control * PM_FRICTION * pml->frametime;
  }
  // Clamping at zero keeps a large drop from reversing the direction. The ratio is applied to the
  // whole velocity, so its direction is preserved.
  const float newSpeed = std::max(speed - drop, 0.0f) / speed;
  Vec3Scale(vel, newSpeed, vel);
}

void PM_Accelerate(PlayerState* ps, const PmoveLocals* pml, const float* wishDir, float wishSpeed, float accel) {
  float* vel = ps->velocity;
  // On a ladder the velocity is moved straight toward the wished velocity, which can also slow or
  // turn it. The step is capped at the remaining distance, so it cannot overshoot. A wished speed
  // of zero gives no push.
  if (ps->pmFlags & PMF_LADDER) {
    float push[3];
    Vec3Scale(wishDir, wishSpeed, push);
    Vec3Sub(push, vel, push);
    const float length = Vec3Normalize(push);
    const float amount = std::min(accel * pml->frametime * wishSpeed, length);
    Vec3Mad(vel, amount, push, vel);
    return;
  }
  if (ps->pmFlags & PMF_MELEE_CHARGE) return;
  // Only speed along the wished direction counts. With 150 already along it and 190 wished, at
  // most 40 is added, even if the acceleration would allow 9 * 0.05 * 190 = 85.5. Sideways speed
  // is not counted, and excess speed is left for friction to remove.
  const float add = wishSpeed - Vec3Dot(vel, wishDir);
  if (add <= 0.0f) return;
  const float amount = std::min(accel * pml->frametime * std::max(wishSpeed, PM_STOP_SPEED), add);
  Vec3Mad(vel, amount, wishDir, vel);
}

// ---------------------------------------------------------------------------
// Move-input scales
// ---------------------------------------------------------------------------

float PM_CmdScale(const PlayerState* ps, const UserCmd* cmd) {
  return PM_CmdScale3D(ps, static_cast<float>(cmd->forwardMove), static_cast<float>(cmd->rightMove), 0.0f);
}

float PM_CmdScale3D(const PlayerState* ps, float forward, float right, float up) {
  const float most = std::max({std::fabs(forward), std::fabs(right), std::fabs(up)});
  // Without this return, no input would divide zero by zero below.
  if (most == 0.0f) return 0.0f;
  const float total = std::sqrt(forward * forward + right * right + up * up);
  // Makes a diagonal no faster than a straight move. At speed 190, forward 127 gives 190 / 127 =
  // 1.496, and forward and right both at 127 give 190 / 179.6 = 1.058. Multiplied by the input
  // length, 127 or 179.6, both come to 190.
  float scale = static_cast<float>(ps->speed) * most / (total * 127.0f);
  if (ps->pmFlags & PMF_AIM_WALK) scale *= PM_AIM_WALK_SCALE;
  return scale * typeScale(ps);
}

float PM_CmdScaleWalk(const Pmove* pm, const UserCmd* cmd) {
  const PlayerState* ps = pm->ps;
  const float forward = static_cast<float>(cmd->forwardMove);
  const float right = static_cast<float>(cmd->rightMove);
  // The backward and strafe factors shape only the largest component, while the length below uses
  // the raw input. At speed 190, full backward gives 133 and full strafe 152, but forward with
  // strafe still gives 190 because forward is the larger part.
  const float f = forward < 0.0f ? forward * PM_BACKWARD_SCALE : forward;
  const float r = right * PM_STRAFE_SCALE;
  const float most = std::max(std::fabs(f), std::fabs(r));
  if (most == 0.0f) return 0.0f;
  float scale = static_cast<float>(ps->speed) * most / (std::sqrt(forward * forward + right * right) * 127.0f);
  if ((ps->pmFlags & PMF_AIM_WALK) || proneAiming(ps)) scale *= PM_AIM_WALK_SCALE;
  if (ps->pmFlags & PMF_SPRINT) scale *= sprintScale();
  // Noclip and UFO movement ignore the stance, so a crouched view does not slow them.
  if (ps->pmType == PM_NOCLIP || ps->pmType == PM_UFO) scale *= typeScale(ps);
  else scale *= PM_StanceSpeedScale(pm);
  const uint32_t weapon = BG_GetPlayerCurrentWeapon(ps);
  if (BG_GetWeaponIndex(weapon) != 0) {
    float scales[2];
    BG_GetWeaponMoveScales(weapon, BG_IsAltWeaponActive(ps), scales);
    // The first scale applies when not aiming, the second otherwise or when the first is not
    // positive. A scale of zero or less never stops the player; it is simply not applied.
    if (scales[0] > 0.0f && !(ps->pmFlags & PMF_AIM_WALK) && !proneAiming(ps)) scale *= scales[0];
    else if (scales[1] > 0.0f) scale *= scales[1];
  }
  if ((ps->pmFlags & PMF_SHELLSHOCK) && BG_ShockSlowsMovement(ps)) scale *= PM_AIM_WALK_SCALE;
  return scale * ps->moveSpeedScale;
}

float PM_StanceSpeedScale(const Pmove* pm) {
  const PlayerState* ps = pm->ps;
  // A slide takes its own factor and skips both the stance and the view-height blending.
  if (ps->pmFlags & PMF_SLIDE) return (pm->cmd.buttons & BUTTON_PRONE) ? STANCE_SCALE_PRONE : SLIDE_SCALE;
  const int32_t crouch = PM_MechCrouchViewHeight(ps);
  const int32_t prone = PM_MechProneViewHeight(ps);
  const float down = PM_ViewHeightLerpFraction(pm, crouch, prone);
  // A negative fraction means no transition in that direction. Halfway from crouch to prone gives
  // 0.5 * 0.65 + 0.5 * 0.15 = 0.4, so speed changes smoothly with the view height instead of
  // jumping.
  if (down >= 0.0f) return (1.0f - down) * STANCE_SCALE_CROUCH + down * STANCE_SCALE_PRONE;
  const float up = PM_ViewHeightLerpFraction(pm, prone, crouch);
  if (up >= 0.0f) return (1.0f - up) * STANCE_SCALE_PRONE + up * STANCE_SCALE_CROUCH;
  switch (PM_GetStance(ps)) {
    case PM_STANCE_PRONE: return STANCE_SCALE_PRONE;
    case PM_STANCE_CROUCH: return STANCE_SCALE_CROUCH;
    case PM_STANCE_REDUCED: return STANCE_SCALE_REDUCED;
    default: return 1.0f;
  }
}

void PM_ProjectOnPlane(const float* v, const float* normal, float* out) {
  const float h = v[0] * v[0] + v[1] * v[1];
  // A near-vertical plane would make the division below blow up, and a vector without a horizontal
  // part has no heading to keep. Both are passed through unchanged.
  if (std::fabs(normal[2]) < 0.001f || h == 0.0f) {
    Vec3Copy(v, out);
    return;
  }
  // z is the height that puts the unchanged horizontal part in the plane, and s restores the
  // original length. For v (100, 0, 0) and normal (-0.6, 0, 0.8), z is 75 and s is 100 / 125 =
  // 0.8, giving (80, 0, 60), again of length 100.
  const float z = -(v[0] * normal[0] + v[1] * normal[1]) / normal[2];
  const float s = std::sqrt((v[2] * v[2] + h) / (z * z + h));
  // When this fails, out keeps its previous contents. The calls in the walk move pass the same
  // array for v and out, so there the vector stays as it was. Falling at (100, 0, -50) onto a
  // level plane is such a case: s is 1.118, z is 0, and no speed is gained.
  if (s < 1.0f || z < 0.0f || v[2] > 0.0f) {
    const float x = v[0] * s, y = v[1] * s;
    out[0] = x;
    out[1] = y;
    out[2] = z * s;
  }
}

// ---------------------------------------------------------------------------
// Walk and air moves
// ---------------------------------------------------------------------------

void PM_WalkMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  if (ps->pmFlags & PMF_JUMPING) Jump_ApplySlowdown(ps);
  // The sprint's strafe cut holds for this move only: later slices of the
  // command start again from the command's own input.
  const int8_t rightMove = pm->cmd.rightMove;
  if (ps->pmFlags & PMF_SPRINT)
    pm->cmd.rightMove = static_cast<int8_t>(static_cast<float>(rightMove) * PM_SPRINT_STRAFE_SCALE);
  // The jump is tested before friction, so a slice that starts a jump loses no speed to the
  // ground. The air move still sees the reduced strafe input, which is then restored.
  if (Jump_Check(pm, pml)) {
    PM_AirMove(pm, pml);
    pm->cmd.rightMove = rightMove;
    return;
  }
  // Friction comes before acceleration so that the new push is not partly removed in the same
  // slice.
  PM_Friction(pm, pml);
  float scale = PM_CmdScaleWalk(pm, &pm->cmd);
  if (dodging(ps)) PM_DodgeMoveScale(pm, &scale);
  levelViewVectors(pml);
  const float wishSpeed = wishFromInput(pm, pml, scale);
  float dir[3];
  // The projection works on a copy, leaving pml->wishDir level.
  Vec3Copy(pml->wishDir, dir);
  PM_ProjectOnPlane(dir, pml->groundTrace.normal, dir);

  float accel = walkAcceleration(pm, pml);
  // Order decides the result: the mech code adjusts the stance value, a dodge replaces it
  // outright, and the landing factor then reduces whichever one is left.
  PM_MechAcceleration(ps, &accel);
  if (dodging(ps)) accel = PM_DodgeAcceleration(ps);
  if (ps->pmFlags & PMF_TIME_LAND) accel *= PM_LAND_ACCEL_SCALE;
  PM_Accelerate(ps, pml, dir, wishSpeed, accel);
  PM_DodgeLimitAirSpeed(pm, pml);

  // Gravity must be added before the projection, which turns it into speed along a downhill slope.
  if (slick(pm, pml)) ps->velocity[2] -= static_cast<float>(ps->gravity) * pml->frametime;
  PM_ProjectOnPlane(ps->velocity, pml->groundTrace.normal, ps->velocity);
  Vec3Mad(ps->velocity, pml->frametime, ps->pushVelocity, ps->velocity);
  // The command is restored before the early return below, so both ways out leave the input
  // intact.
  pm->cmd.rightMove = rightMove;
  if (ps->velocity[0] == 0.0f && ps->velocity[1] == 0.0f) return;
  PM_StepSlideMove(pm, pml, false, true);
}

void PM_AirMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  pml->inAir = 1;
  // With the double-tap dvar on, a jump can also start in the air. After a jump from PM_WalkMove,
  // this is a second check within the same slice.
  if (jump_dvars.high_jump_double_tap && jump_dvars.high_jump_double_tap->current.enabled) Jump_Check(pm, pml);
  PM_Friction(pm, pml);
  float scale = PM_CmdScale(ps, &pm->cmd);
  levelViewVectors(pml);
  if (dodging(ps)) PM_DodgeMoveScale(pm, &scale);
  const float wishSpeed = wishFromInput(pm, pml, scale);

  float accel = PM_AIR_ACCEL;
  // A slam removes the player's steering and outranks a dodge; the mech adjustment still runs
  // after both.
  if (slamming(ps)) accel = 0.0f;
  else if (dodging(ps)) accel = PM_DodgeAcceleration(ps);
  PM_MechAirAcceleration(ps, &accel);
  PM_Accelerate(ps, pml, pml->wishDir, wishSpeed, accel);
  PM_DodgeLimitAirSpeed(pm, pml);

  if (pml->groundPlane && !slamming(ps)) {
    const float* n = pml->groundTrace.normal;
    // Removes the velocity along the normal in both directions, leaving a small outward rest. With
    // b = -50 the clip uses -50.05, with b = 50 it uses 49.95; each leaves 0.05 away from the
    // surface, so the move does not start into the plane.
    float b = Vec3Dot(ps->velocity, n);
    b -= std::fabs(b) * AIR_GROUND_OVERCLIP;
    Vec3Mad(ps->velocity, -b, n, ps->velocity);
  }
  if (ps->otherFlags & POF_PUSH_IN_AIR) Vec3Mad(ps->velocity, pml->frametime, ps->pushVelocity, ps->velocity);
  if (slamming(ps)) {
    // The look-ahead runs on the server's handler only, and before the move while the slam
    // velocity is still unspent.
    if (pm->handler == PMOVE_HANDLER_SERVER) HighJump_SlamLookAhead(pm, pml);
    PM_StepSlideMove(pm, pml, false, true);
  } else {
    PM_StepSlideMove(pm, pml, true, true);
  }
  // Tested after the move, so the prone check sees the position the player has reached.
  if ((ps->pmFlags & PMF_PRONE) && !(ps->otherFlags & POF_NEVER_AIRBORNE) && ps->pmType < PM_DEAD)
    PM_ProneCheckGoingProne(pm);
}
