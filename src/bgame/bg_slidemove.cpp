// The slide move and the step-slide move.
#include "bgame/bg_slidemove.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_player.h"
#include "bgame/bg_pmove.h"
#include "bgame/bg_pmove_stages.h"
#include "bgame/bg_prone.h"
#include "core/math/math_vector.h"

namespace {

// A hit normal this close to a remembered plane is that plane again.
constexpr float SAME_PLANE_DOT = 0.999f;
// A velocity whose dot product with a plane is below this still runs into it.
constexpr float PLANE_CONTACT_DOT = 0.1f;
// A ground normal z below this makes the step-slide try a step even when
// the slide was not blocked.
constexpr float STEEP_FOR_STEPPING = 0.9f;
// A non-walkable surface below this normal z under the stepped position
// undoes the step.
constexpr float STEP_DOWN_MIN_NORMAL = 0.3f;
// Tie margin of the progress test in favour of the plain slide.
constexpr float PROGRESS_MARGIN = 0.001f;
// A step-up on a platform that moves less than this share of its length
// is tried again with its end moved PLATFORM_NUDGE along the hit normal.
constexpr float PLATFORM_STUCK_FRACTION = 0.001f;
constexpr float PLATFORM_NUDGE = 0.1f;
// A step smaller than this changes nothing of the view.
constexpr float STAIR_BUMP = 0.5f;
// The share of the speed a stair step keeps at the least: a full step
// keeps 0.2 of it.
constexpr float STAIR_SPEED_KEPT = 0.19999999f;
constexpr float STAIR_SPEED_CUT = 0.8f;
// Rises above this many units on the ground advance the bob phase.
constexpr int32_t STAIR_BOB_RISE = 3;
// The bob phase keeps 16 bits; a stair step advances it in 1/256 turns.
constexpr int32_t BOB_PHASE_MASK = 0xFFFF;
constexpr int32_t STAIR_BOB_UNIT = 256;
// Prone body checks of a step: the body's size and reach.
constexpr float PRONE_BODY_SIZE = 15.0f;
constexpr float PRONE_BODY_HEIGHT = 30.0f;
constexpr float PRONE_FEET_DISTANCE = 50.0f;

bool groundRefValid(const PlayerState* ps) {
  return ps->groundRefEntityNum >= 1 && ps->groundRefEntityNum < static_cast<int32_t>(ENTITYNUM_WORLD);
}

bool dodging(const PlayerState* ps) { return (ps->dodgeFlags & DODGE_FLAG_ACTIVE) != 0; }

bool ignoreCollisionEnabled() {
  const dvar* d = bg_dvars.slide_move_callback_ignore_collision;
  return !d || d->current.enabled;
}

void moveTrace(Pmove* pm, TraceResult* results, const float* start, const float* end) {
  PM_TraceAndTouch(pm, results, start, end, &pm->bounds, pm->ps->clientNum, pm->tracemask);
}

void noteBump(Pmove* pm, const TraceResult* trace) {
  const uint16_t hit = Trace_GetEntityHitId(trace);
  if (hit != ENTITYNUM_WORLD && hit != ENTITYNUM_NONE) pm->lastBumpEntity = hit;
}

// The entities one slide made passable, made solid again however the slide
// ends.
class IgnoredEntities {
 public:
  IgnoredEntities(const PmoveHandler* row, bool enabled) : row_(row), enabled_(enabled && row->setPassable) {}
  ~IgnoredEntities() {
    for (int32_t i = 0; i < count_; ++i) row_->setPassable(0, entities_[i], 1);
  }
  IgnoredEntities(const IgnoredEntities&) = delete;
  IgnoredEntities& operator=(const IgnoredEntities&) = delete;

  // Makes the entity passable for the rest of the slide when the dvar
  // allows it and the list has room; otherwise the entity stays solid.
  void pass(uint16_t entityNum) {
    if (!enabled_ || entityNum >= ENTITYNUM_WORLD || count_ >= PM_SLIDE_MAX_IGNORED) return;
    row_->setPassable(0, entityNum, 0);
    entities_[count_++] = entityNum;
  }

 private:
  const PmoveHandler* row_;
  bool enabled_;
  int32_t count_ = 0;
  uint16_t entities_[PM_SLIDE_MAX_IGNORED] = {};
};

// The remembered planes in the order of their dot products with v,
// smallest first; a plane whose dot product equals an earlier one's goes
// before it.
int32_t orderPlanes(const float (*planes)[3], int32_t count, const float* v, int32_t* order, float* dots) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; ++i) {
    const float d = Vec3Dot(v, planes[i]);
    int32_t at = 0;
    while (at < n && dots[at] < d) ++at;
    for (int32_t k = n; k > at; --k) {
      order[k] = order[k - 1];
      dots[k] = dots[k - 1];
    }
    order[at] = i;
    dots[at] = d;
    ++n;
  }
  return n;
}

}  // namespace

void PM_ClipVelocity(const float* in, const float* normal, float* out) {
  const float d = Vec3Dot(in, normal);
  const float backoff = d - std::fabs(d) * PM_OVERCLIP;
  for (int i = 0; i < 3; ++i) out[i] = in[i] - normal[i] * backoff;
}

bool PM_SlideMove(Pmove* pm, PmoveLocals* pml, bool gravity) {
  PlayerState* ps = pm->ps;
  float* vel = ps->velocity;
  float primal[3], endVelocity[3];
  Vec3Copy(vel, primal);
  Vec3Copy(vel, endVelocity);
  if (gravity) {
    endVelocity[2] = vel[2] - static_cast<float>(ps->gravity) * pml->frametime;
    vel[2] = (vel[2] + endVelocity[2]) * 0.5f;
    primal[2] = endVelocity[2];
    if (pml->groundPlane) {
      PM_ClipVelocity(vel, pml->groundTrace.normal, vel);
      if (dodging(ps) && PM_DodgeBlocksClimb(pml->groundTrace.normal) && vel[2] > 0.0f) vel[2] = 0.0f;
    }
  }

  float timeLeft = pml->frametime;
  float planes[PM_SLIDE_MAX_PLANES][3];
  int32_t numPlanes = 0;
  if (pml->groundPlane) Vec3Copy(pml->groundTrace.normal, planes[numPlanes++]);
  Vec3NormalizeTo(vel, planes[numPlanes++]);

  const PmoveHandler* row = BG_GetPmoveHandler(pm->handler);
  IgnoredEntities ignored(row, ignoreCollisionEnabled());
  bool blocked = false;
  int32_t bump = 0;
  for (; bump < PM_SLIDE_BUMPS; ++bump) {
    float end[3];
    Vec3Mad(ps->origin, timeLeft, vel, end);
    TraceResult trace;
    moveTrace(pm, &trace, ps->origin, end);
    if (row->traceHit) {
      const int32_t answer = row->traceHit(pm, &trace, ps->origin, end);
      if (answer == PM_HIT_SKIP_BUMP) continue;
      if (answer == PMOVE_HIT_PASS_THROUGH) {
        ignored.pass(Trace_GetEntityHitId(&trace));
        continue;
      }
    }
    if (trace.allSolid && !BG_PushOutOfGroundRef(pm, &trace)) {
      vel[2] = 0.0f;
      blocked = true;
      break;
    }
    if (trace.fraction > 0.0f) {
      Vec3Lerp(ps->origin, end, trace.fraction, ps->origin);
      if (trace.hitType == TRACE_HITTYPE_ENTITY && trace.hitId != ENTITYNUM_WORLD) pm->lastBumpEntity = trace.hitId;
    }
    if (trace.fraction == 1.0f) break;
    PM_AddTouchEnt(pm, Trace_GetEntityHitId(&trace));
    timeLeft -= timeLeft * trace.fraction;
    if (numPlanes >= PM_SLIDE_MAX_PLANES) {
      Vec3Clear(vel);
      blocked = true;
      break;
    }

    // The same plane again: nudge the velocity off it.
    bool samePlane = false;
    for (int32_t i = 0; i < numPlanes; ++i) {
      if (Vec3Dot(trace.normal, planes[i]) > SAME_PLANE_DOT) {
        PM_ClipVelocity(vel, trace.normal, vel);
        Vec3Add(trace.normal, vel, vel);
        samePlane = true;
        break;
      }
    }
    if (samePlane) continue;
    Vec3Copy(trace.normal, planes[numPlanes++]);

    int32_t order[PM_SLIDE_MAX_PLANES];
    float dots[PM_SLIDE_MAX_PLANES];
    const int32_t n = orderPlanes(planes, numPlanes, vel, order, dots);
    if (dots[0] >= PLANE_CONTACT_DOT) continue;
    pml->impactSpeed = std::max(pml->impactSpeed, -dots[0]);

    const float* p = planes[order[0]];
    float clip[3], endClip[3];
    PM_ClipVelocity(vel, p, clip);
    PM_ClipVelocity(endVelocity, p, endClip);
    for (int32_t j = 1; j < n; ++j) {
      const float* q = planes[order[j]];
      if (Vec3Dot(clip, q) >= PLANE_CONTACT_DOT) continue;
      PM_ClipVelocity(clip, q, clip);
      PM_ClipVelocity(endClip, q, endClip);
      if (Vec3Dot(clip, p) >= 0.0f) continue;
      // Into both planes: slide along their crease.
      float dir[3];
      Vec3Cross(p, q, dir);
      Vec3Normalize(dir);
      Vec3Scale(dir, Vec3Dot(dir, vel), clip);
      Vec3Scale(dir, Vec3Dot(dir, endVelocity), endClip);
      for (int32_t k = 1; k < n; ++k) {
        if (k == j) continue;
        if (Vec3Dot(clip, planes[order[k]]) >= PLANE_CONTACT_DOT) continue;
        Vec3Clear(vel);
        blocked = true;
        break;
      }
    }
    if (dodging(ps) && PM_DodgeBlocksClimb(trace.normal)) {
      if (clip[2] > 0.0f) clip[2] = 0.0f;
      if (endClip[2] > 0.0f) endClip[2] = 0.0f;
    }
    Vec3Copy(clip, vel);
    Vec3Copy(endClip, endVelocity);
  }

  if (blocked) return true;
  if (gravity) Vec3Copy(endVelocity, vel);
  if (ps->pmTime) Vec3Copy(primal, vel);
  return bump != 0;
}

void PM_MoveAlongGroundRefUp(const Pmove* pm, const PmoveLocals* pml, float* point, float distance) {
  if (groundRefValid(pm->ps)) Vec3Mad(point, distance, pml->groundRefUp, point);
  else point[2] += distance;
}

bool PM_ProneStepCheck(Pmove* pm) {
  PlayerState* ps = pm->ps;
  if (ps->pmFlags & PMF_PRONE)
    BG_ComputeProneAngles(ps->clientNum, ps->origin, PRONE_BODY_SIZE, PRONE_BODY_HEIGHT, ps->proneDirection,
                          &pm->proneTorsoPitch, &pm->proneWaistPitch, pm->handler, false, PRONE_FEET_DISTANCE,
                          BG_IsNotReducedStance(ps));
  return true;
}

void PM_StepSlideMove(Pmove* pm, PmoveLocals* pml, bool gravity, bool stepDownAllowed) {
  PlayerState* ps = pm->ps;
  bool stepDown;
  if (ps->pmFlags & PMF_LADDER) {
    stepDown = false;
    Jump_ClearState(ps);
  } else if (pml->groundPlane) {
    stepDown = true;
  } else {
    stepDown = false;
    if ((ps->pmFlags & PMF_JUMPING) && ps->pmTime) Jump_ClearState(ps);
  }

  float startOrigin[3], startVelocity[3];
  Vec3Copy(ps->origin, startOrigin);
  Vec3Copy(ps->velocity, startVelocity);
  const bool blocked = PM_SlideMove(pm, pml, gravity);
  if (blocked && (((ps->dodgeFlags & DODGE_FLAG_ACTIVE) && (ps->dodgeFlags & DODGE_FLAG_FROM_AIR)) || ps->stepUpDisabled))
    return;

  float stepSize = (ps->pmFlags & PMF_PRONE) ? PM_PRONE_STEP_SIZE : PM_STEP_SIZE;
  bool jumpStep = false;
  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if ((ps->pmFlags & PMF_JUMPING) && ps->pmTime) Jump_ClearState(ps);
    if (blocked && (ps->pmFlags & PMF_JUMPING)) {
      float size = stepSize;
      if (Jump_GetStepSize(ps, startOrigin, &size)) {
        if (size < 1.0f) return;
        stepSize = size;
        jumpStep = true;
      }
    }
    if (!jumpStep && !((ps->pmFlags & PMF_LADDER) && ps->velocity[2] > 0.0f)) return;
  }

  float downOrigin[3], downVelocity[3];
  Vec3Copy(ps->origin, downOrigin);
  Vec3Copy(ps->velocity, downVelocity);
  const bool onPlatform = groundRefValid(ps);
  float up[3] = {0.0f, 0.0f, 1.0f};
  if (onPlatform) Vec3Copy(pml->groundRefUp, up);
  auto restoreFirst = [&] {
    Vec3Copy(downOrigin, ps->origin);
    Vec3Copy(downVelocity, ps->velocity);
  };

  float stepped = 0.0f;
  TraceResult trace;
  if (blocked || (pml->groundPlane && pml->groundTrace.normal[2] < STEEP_FOR_STEPPING)) {
    float end[3];
    Vec3Mad(startOrigin, stepSize + 1.0f, up, end);
    moveTrace(pm, &trace, startOrigin, end);
    stepped = (stepSize + 1.0f) * trace.fraction - 1.0f;
    if (onPlatform && trace.fraction < PLATFORM_STUCK_FRACTION) {
      Vec3Mad(end, PLATFORM_NUDGE, trace.normal, end);
      moveTrace(pm, &trace, startOrigin, end);
      stepped = (stepSize + 1.0f) * trace.fraction - 1.0f;
    }
    if (stepped < 1.0f) {
      stepped = 0.0f;
    } else {
      Vec3Mad(startOrigin, stepped, up, ps->origin);
      Vec3Copy(startVelocity, ps->velocity);
      PM_SlideMove(pm, pml, gravity);
    }
  }

  if (stepDown || stepped != 0.0f) {
    float end[3];
    Vec3Mad(ps->origin, -(stepped + (stepDown ? PM_STEP_DOWN_PROBE : 0.0f)), up, end);
    moveTrace(pm, &trace, ps->origin, end);
    if (trace.hitType == TRACE_HITTYPE_ENTITY && trace.hitId == 0) {
      restoreFirst();
      return;
    }
    if (trace.fraction < 1.0f) {
      const bool walkable = trace.walkable != 0;
      if ((!walkable && jumpStep) || (!walkable && trace.normal[2] < STEP_DOWN_MIN_NORMAL) ||
          (walkable && jumpStep && (ps->highJumpFlags & HIGH_JUMP_ACTIVE) && ps->velocity[2] > 0.0f)) {
        restoreFirst();
        return;
      }
      Vec3Lerp(ps->origin, end, trace.fraction, ps->origin);
      noteBump(pm, &trace);
      if (stepped != 0.0f &&
          ps->origin[2] - std::max(downOrigin[2], startOrigin[2]) > 2.0f * stepSize * trace.normal[2]) {
        restoreFirst();
        return;
      }
      PM_ProjectOnPlane(ps->velocity, trace.normal, ps->velocity);
    } else if (stepped != 0.0f) {
      PM_MoveAlongGroundRefUp(pm, pml, ps->origin, -stepped);
    }
  }

  // Keep the stepped result only when it got farther along the start
  // velocity than the plain slide.
  float a, b;
  float firstMoved[3], nowMoved[3];
  Vec3Sub(downOrigin, startOrigin, firstMoved);
  Vec3Sub(ps->origin, startOrigin, nowMoved);
  if (onPlatform) {
    a = Vec3Dot(firstMoved, startVelocity);
    b = Vec3Dot(nowMoved, startVelocity);
  } else {
    a = Vec2Dot(firstMoved, startVelocity) + PROGRESS_MARGIN;
    b = Vec2Dot(nowMoved, startVelocity);
  }
  if (a >= b || (jumpStep && Jump_ReachedApex(ps))) {
    restoreFirst();
    if (stepDown) {
      float end[3];
      Vec3Mad(ps->origin, -PM_STEP_DOWN_PROBE, up, end);
      moveTrace(pm, &trace, ps->origin, end);
      if (trace.fraction < 1.0f) {
        Vec3Lerp(ps->origin, end, trace.fraction, ps->origin);
        noteBump(pm, &trace);
        PM_ClipVelocity(ps->velocity, trace.normal, ps->velocity);
      }
    }
  }
  if (jumpStep) Jump_ClampVelocityToApex(ps, downOrigin);

  if (!stepDownAllowed || !stepDown || ps->pmType >= PM_DEAD) return;
  PM_ProneStepCheck(pm);
  const float dz = ps->origin[2] - downOrigin[2];
  if (std::fabs(dz) <= STAIR_BUMP) return;
  const int32_t rise = static_cast<int32_t>(std::floor(dz + 0.5f));
  if (rise == 0) return;
  // The view smooths one step per command however many of its slices
  // climb: the step is counted against the command's own time (a slice run
  // on its own counts against its end).
  const int32_t countedAt = std::max(pm->commandEndTime, ps->commandTime);
  if (pm->stepTime < countedAt) {
    pm->stepHeight += dz;
    pm->stepTime = countedAt;
  }
  const float kept = STAIR_SPEED_KEPT + STAIR_SPEED_CUT * (1.0f - std::fabs(ps->origin[2] - startOrigin[2]) / stepSize);
  Vec3Scale(ps->velocity, kept, ps->velocity);
  pm->moveSpeed = Vec3Length(ps->velocity);
  if (std::abs(rise) > STAIR_BOB_RISE && ps->groundEntityNum != ENTITYNUM_NONE) {
    const int32_t oldBob = ps->bobCycle;
    const float advance = std::min(static_cast<float>(std::abs(rise)) * 0.5f, 4.0f) * 1.25f + 7.0f;
    const int32_t newBob = (oldBob + static_cast<int32_t>(advance) * STAIR_BOB_UNIT) & BOB_PHASE_MASK;
    ps->bobCycle = newBob;
    PM_FootstepEvent(pm, pml, oldBob, newBob);
  }
}
