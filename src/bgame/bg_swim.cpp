/*
 * Turns one slice's swim input into velocity and moves the swimmer through the world. PM_SwimMove
 * applies friction or acceleration, adds the water current for the length of the move and hands
 * over to PM_SwimStepSlideMove. That one slides plainly first, may retry from a raised start, and
 * keeps one result. Each of its exits runs applySurface, so the water surface limit has the last
 * word on the origin. The frame time, view axes and ground trace in pml must be filled in
 * beforehand.
 */
#include "bgame/bg_swim.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_ground.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_shock.h"
#include "bgame/bg_slidemove.h"
#include "core/math/math_vector.h"

namespace {

constexpr uint32_t SWIM_UP_BUTTONS = BUTTON_JUMP | BUTTON_OFFHAND_PRIMARY;
constexpr uint32_t SWIM_DOWN_BUTTONS = BUTTON_OFFHAND_SECONDARY | BUTTON_STANCE_HELD | BUTTON_CROUCH;
constexpr float SWIM_STEP = 19.0f;
constexpr float SWIM_STEEP_NORMAL = 0.9f;
constexpr float SWIM_WALL_NORMAL = 0.3f;
constexpr float SWIM_STEP_RISE = 36.0f;
constexpr float SHOCK_SWIM_SCALE = 0.4f;
constexpr float FLOOR_ANGLE = 45.0f;

float dvarOr(const dvar* d, float fallback) { return d ? d->current.value : fallback; }
bool enabled(const dvar* d) { return d && d->current.enabled; }
bool spaceMode() { return enabled(bg_dvars.player_spaceEnabled); }

float sprintFactor() {
  const dvar* survival = Dvar_FindVar("so_survival");
  if (survival && survival->current.enabled) return PM_SURVIVAL_SPRINT_SCALE;
  return dvarOr(bg_dvars.player_sprintSpeedScale, 1.4f);
}

void trace(Pmove* pm, TraceResult* results, const float* start, const float* end) {
  PM_TraceAndTouch(pm, results, start, end, &pm->bounds, pm->ps->clientNum, pm->tracemask);
}

void endPos(const float* start, const float* end, float fraction, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = start[i] + (end[i] - start[i]) * fraction;
}

// Keeps the swimmer's origin at or below the surface's limit.
void applySurface(Pmove* pm, PmoveLocals* pml, const float* startOrigin, const float* startVelocity) {
  PlayerState* ps = pm->ps;
  if ((ps->pmFlags & PMF_MANTLE) || !enabled(bg_dvars.player_swimWaterSurfaceEnabled)) return;
  const float top = dvarOr(bg_dvars.player_swimWaterSurface, 0.0f) - PM_SWIM_SURFACE_OFFSET;
  if (ps->origin[2] <= top) return;
  float target[3] = {ps->origin[0], ps->origin[1], top};
  TraceResult path;
  // The trace runs from where the move began to the limit point, so a clear path keeps the
  // horizontal travel and the velocity and only lowers the height.
  trace(pm, &path, startOrigin, target);
  if (path.fraction >= 1.0f && !path.startSolid) {
    Vec3Copy(target, ps->origin);
    return;
  }
  // Blocked on the way down to the limit: the move again without rising.
  float kept[3];
  // The slides below serve only to find a position; the velocity of the finished move is put back
  // at the end.
  Vec3Copy(ps->velocity, kept);
  Vec3Copy(startOrigin, ps->origin);
  Vec3Copy(startVelocity, ps->velocity);
  ps->velocity[2] = 0.0f;
  PM_SlideMove(pm, pml, false);
  if (startVelocity[2] > 0.0f && ps->origin[2] < top) {
    // Rising against something: let it climb along it once more.
    const float side = std::max(std::fabs(startVelocity[0]), std::fabs(startVelocity[1]));
    // The larger sideways speed is turned upward: a start velocity of (30, -40, 20) climbs at 20 +
    // 40 = 60.
    Vec3Set(ps->velocity, 0.0f, 0.0f, startVelocity[2] + side);
    PM_SlideMove(pm, pml, false);
  }
  if (ps->origin[2] > top) ps->origin[2] = top;
  Vec3Copy(kept, ps->velocity);
}

}  // namespace

void PM_SwimFriction(Pmove* pm, PmoveLocals* pml) {
  float* v = pm->ps->velocity;
  const float speed = Vec3Length(v);
  if (speed < 0.001f) {
    Vec3Clear(v);
    return;
  }
  // Friction is a fixed loss per second taken as a share of total speed: at speed 60, friction 30
  // and a 0.05 s slice, h is 58.5 / 60 = 0.975. Negative factors become zero below, so a slow
  // swimmer stops instead of reversing.
  const float h = (speed - dvarOr(bg_dvars.player_swimFriction, 30.0f) * pml->frametime) / speed;
  const float z = (speed - dvarOr(bg_dvars.player_swimVerticalFriction, 40.0f) * pml->frametime) / speed;
  const float hs = h > 0.0f ? h : 0.0f;
  v[0] *= hs;
  v[1] *= hs;
  v[2] *= z > 0.0f ? z : 0.0f;
}

void PM_SwimStepSlideMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  float startO[3], startV[3];
  Vec3Copy(ps->origin, startO);
  Vec3Copy(ps->velocity, startV);
  const bool blocked = PM_SlideMove(pm, pml, false);
  if (spaceMode()) {
    applySurface(pm, pml, startO, startV);
    return;
  }
  float firstO[3], firstV[3];
  Vec3Copy(ps->origin, firstO);
  Vec3Copy(ps->velocity, firstV);
  auto restoreFirst = [&] {
    Vec3Copy(firstO, ps->origin);
    Vec3Copy(firstV, ps->velocity);
  };

  float step = 0.0f;
  // Ground tilted more than about 26 degrees (normal z below 0.9) gets a step attempt even when
  // the slide was not blocked.
  if (blocked || (pml->groundPlane && pml->groundTrace.normal[2] < SWIM_STEEP_NORMAL)) {
    float up[3] = {startO[0], startO[1], startO[2] + SWIM_STEP};
    TraceResult rise;
    trace(pm, &rise, startO, up);
    // An open rise gives 19 - 1 = 18; a result below 1 drops the attempt and leaves the first move
    // standing.
    step = rise.fraction * SWIM_STEP - 1.0f;
    if (step >= 1.0f) {
      Vec3Set(ps->origin, startO[0], startO[1], startO[2] + step);
      // The first slide may have changed the velocity, so the raised attempt starts again from the
      // original one.
      Vec3Copy(startV, ps->velocity);
      PM_SlideMove(pm, pml, false);
    } else {
      step = 0.0f;
    }
  }
  if (pml->groundPlane || step >= 1.0f) {
    // Takes back the lift and, when grounded, reaches further down by the probe, so the swimmer
    // follows a falling floor.
    const float depth = step + (pml->groundPlane ? PM_STEP_DOWN_PROBE : 0.0f);
    float down[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - depth};
    TraceResult below;
    trace(pm, &below, ps->origin, down);
    if (below.fraction < 1.0f) {
      const uint16_t hit = Trace_GetEntityHitId(&below);
      if (hit == 0 || (!below.walkable && below.normal[2] < SWIM_WALL_NORMAL)) {
        restoreFirst();
        applySurface(pm, pml, startO, startV);
        return;
      }
      endPos(ps->origin, down, below.fraction, ps->origin);
      if (hit != ENTITYNUM_WORLD) pm->lastBumpEntity = hit;
      // The allowed rise shrinks with the slope landed on: 36 on a flat floor, 18 where normal z
      // is 0.5.
      if (step >= 1.0f && ps->origin[2] - std::max(startO[2], firstO[2]) > SWIM_STEP_RISE * below.normal[2]) {
        restoreFirst();
      } else {
        PM_ProjectOnPlane(ps->velocity, below.normal, ps->velocity);
      }
    } else if (step >= 1.0f) {
      restoreFirst();
    }
  }
  if (step >= 1.0f) {
    // The stepped move stays only when it got farther along the way the
    // swimmer was heading.
    const float dir[2] = {startV[0], startV[1]};
    // Progress is displacement dotted with the starting velocity: heading (50, 0), 5 units stepped
    // against 2 gives 250 over 100. Without horizontal starting velocity both are 0 and the first
    // move wins.
    const float stepped = (ps->origin[0] - startO[0]) * dir[0] + (ps->origin[1] - startO[1]) * dir[1];
    const float first = (firstO[0] - startO[0]) * dir[0] + (firstO[1] - startO[1]) * dir[1];
    if (!(stepped > first + 0.001f)) restoreFirst();
  }
  applySurface(pm, pml, startO, startV);
}

void PM_SwimMove(Pmove* pm, PmoveLocals* pml) {
  PlayerState* ps = pm->ps;
  const uint32_t buttons = pm->cmd.buttons;
  const bool up = (buttons & SWIM_UP_BUTTONS) != 0;
  const bool down = !up && (buttons & SWIM_DOWN_BUTTONS) != 0;
  const bool vertical = up || down;
  const bool noInput = pm->cmd.forwardMove == 0 && pm->cmd.rightMove == 0;
  if ((noInput && !vertical) || ps->pmType >= PM_DEAD) {
    PM_SwimFriction(pm, pml);
  } else {
    float wish[3];
    const float f = static_cast<float>(pm->cmd.forwardMove) / 127.0f;
    const float r = static_cast<float>(pm->cmd.rightMove) / 127.0f;
    for (int i = 0; i < 3; ++i) wish[i] = pml->forward[i] * f + pml->right[i] * r;
    float vz = 0.0f;
    if (vertical) {
      const float most = dvarOr(bg_dvars.player_swimVerticalSpeed, 120.0f);
      const float accel = dvarOr(bg_dvars.player_swimVerticalAcceleration, 160.0f) * pml->frametime;
      // Vertical speed is worked out apart and zeroed in the velocity, so the limit and friction
      // below see only horizontal motion; vz is written back after them.
      vz = ps->velocity[2] + (up ? accel : -accel);
      vz = most > 0.0f ? std::clamp(vz, -most, most) : 0.0f;
      wish[2] = 0.0f;
      ps->velocity[2] = 0.0f;
    }
    float limit = dvarOr(bg_dvars.player_swimSpeed, 80.0f);
    float wishLength = Vec3Length(wish);
    if ((ps->pmFlags & PMF_SHELLSHOCK) && BG_ShockSlowsMovement(ps)) {
      limit *= SHOCK_SWIM_SCALE;
      // Scaled along with the limit, so the friction threshold drops twice: at speed 80 and full
      // forward push, the limit is 32 and friction starts above 0.4 * 32 = 12.8.
      wishLength *= SHOCK_SWIM_SCALE;
    } else if (ps->pmFlags & PMF_SPRINT) {
      limit *= sprintFactor();
      wishLength *= sprintFactor();
    }
    Vec3Mad(ps->velocity, dvarOr(bg_dvars.player_swimAcceleration, 100.0f) * pml->frametime, wish, ps->velocity);
    const float speed = Vec3Length(ps->velocity);
    if (speed > limit) Vec3Scale(ps->velocity, limit / speed, ps->velocity);
    // A partial push holds a partial speed: half forward with a limit of 80 brings friction in
    // above 40.
    if (Vec3Length(ps->velocity) > wishLength * limit) PM_SwimFriction(pm, pml);
    if (vertical) ps->velocity[2] = vz;

    float dir[3];
    if (pml->groundPlane && !spaceMode() && Vec3NormalizeTo(wish, dir) > 0.0f) {
      const float d = Vec3Dot(dir, pml->groundTrace.normal);
      if (d < 0.0f) {
        const float angle = std::acos(std::min(std::fabs(d), 1.0f)) * (180.0f / 3.14159265f);
        // The angle is measured from the ground normal: heading 30 degrees off it keeps 0.67 of
        // the speed, anything under 22.5 keeps half.
        if (angle < FLOOR_ANGLE) Vec3Scale(ps->velocity, std::max(0.5f, angle / FLOOR_ANGLE), ps->velocity);
      }
    }
  }
  float current[3] = {0.0f, 0.0f, 0.0f};
  if (bg_dvars.player_swimWaterCurrent) Vec3Copy(bg_dvars.player_swimWaterCurrent->current.vector, current);
  const bool flowing = Vec3IsNonZero(current);
  if (flowing) Vec3Mad(ps->velocity, pml->frametime, current, ps->velocity);
  if (Vec3IsNonZero(ps->velocity)) PM_SwimStepSlideMove(pm, pml);
  // Takes back the same amount added before the move, so the current carries the swimmer without
  // building up from slice to slice.
  if (flowing) Vec3Mad(ps->velocity, -pml->frametime, current, ps->velocity);
}
