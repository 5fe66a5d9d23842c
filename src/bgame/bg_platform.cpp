// Moving platforms and pushes.
#include "bgame/bg_platform.h"

#include <algorithm>
#include <cmath>

#include "bgame/bg_pmove.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"

namespace {

constexpr float NO_TURN_SQ = 1e-6f;
// A place is tested by a trace this long away from the player's point.
constexpr float PLACE_NUDGE = 0.002f;
// Settling: probes, their step (for a step scale of 0.05), the floor
// search and the steepest floor that holds the player.
constexpr int32_t SETTLE_PROBES = 4;
constexpr float SETTLE_PROBE_STEP = 5.0f;
constexpr float SETTLE_BASE_STEP_SCALE = 0.05f;
constexpr float SETTLE_FLOOR_SEARCH = 10.0f;
constexpr float SETTLE_MIN_FLOOR = 0.3f;
// Pushes are lengthened by this much so the shape ends clear of the surface.
constexpr float PUSH_EXTRA = 0.001f;
// The unstick step moves this much farther than the shapes' overlap.
constexpr float UNSTICK_EXTRA = 0.125f;
// How far inside the carried place an attached player's outward trace
// starts.
constexpr float ATTACHED_INNER_REACH = 20.0f;

constexpr float FREE_SPOT_OFFSETS[PLATFORM_FREE_SPOT_OFFSETS][3] = {
    {0, 0, 1},   {-1, 0, 1},  {0, -1, 1},  {1, 0, 1},   {0, 1, 1},   {-1, 0, 0},  {0, -1, 0},
    {1, 0, 0},   {0, 1, 0},   {0, 0, -1},  {-1, 0, -1}, {0, -1, -1}, {1, 0, -1},  {0, 1, -1},
    {-1, -1, 1}, {1, -1, 1},  {1, 1, 1},   {-1, 1, 1},  {-1, -1, 0}, {1, -1, 0},  {1, 1, 0},
    {-1, 1, 0},  {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
};

bool groundRefValid(const PlayerState* ps) {
  return ps->groundRefEntityNum >= 1 && ps->groundRefEntityNum < static_cast<int32_t>(ENTITYNUM_WORLD);
}

void pushTrace(const PlatformPush* push, TraceResult* results, const float* start, const float* end) {
  BG_GetPmoveHandler(push->handler)->trace(results, start, end, push->shape, static_cast<int32_t>(push->passEntity),
                                           push->mask, nullptr);
}

// The entity the shape stands in at place (ENTITYNUM_NONE when free): a
// trace from the place nudged away from the player's point.
uint32_t entityAtPoint(const PlatformPush* push, const float* place, TraceResult* out) {
  float dir[3];
  Vec3Sub(place, push->point, dir);
  if (Vec3Normalize(dir) == 0.0f) Vec3Set(dir, 0.0f, 0.0f, 1.0f);
  float end[3];
  Vec3Mad(place, PLACE_NUDGE, dir, end);
  pushTrace(push, out, place, end);
  return out->startSolid ? Trace_GetEntityHitId(out) : ENTITYNUM_NONE;
}

bool isFree(const PlatformPush* push, const float* place) {
  TraceResult trace;
  return entityAtPoint(push, place, &trace) == ENTITYNUM_NONE;
}

// Finds ground under place within reach along up: probes stepping up (server)
// or down (client); a floor steep enough along up ends the search.
bool settlePlayer(const PlatformPush* push, const float* place, float* out, const float* givenUp) {
  float up[3];
  if (givenUp) Vec3Copy(givenUp, up);
  else BG_GroundRefUpAxis(push->ps, push->handler, up);
  if (push->airborne && isFree(push, place)) {
    Vec3Copy(place, out);
    return true;
  }
  const float sign = push->handler == PMOVE_HANDLER_SERVER ? 1.0f : -1.0f;
  const float step = SETTLE_PROBE_STEP * push->stepScale / SETTLE_BASE_STEP_SCALE * sign;
  for (int32_t i = 0; i < SETTLE_PROBES; ++i) {
    float probe[3];
    Vec3Mad(place, step * static_cast<float>(i), up, probe);
    if (!isFree(push, probe)) continue;
    float below[3];
    Vec3Mad(probe, -SETTLE_FLOOR_SEARCH, up, below);
    TraceResult trace;
    pushTrace(push, &trace, probe, below);
    if (trace.startSolid || trace.fraction == 1.0f) continue;
    float hit[3];
    Vec3Lerp(probe, below, trace.fraction, hit);
    if (Vec3Dot(trace.normal, up) >= SETTLE_MIN_FLOOR) {
      Vec3Copy(hit, out);
      return true;
    }
    // A steeper plane: the rest of the search slides along it once.
    float rest[3];
    Vec3Sub(below, hit, rest);
    Vec3Mad(rest, -Vec3Dot(rest, trace.normal), trace.normal, rest);
    float slid[3];
    Vec3Add(hit, rest, slid);
    TraceResult along;
    pushTrace(push, &along, hit, slid);
    if (along.startSolid || along.fraction == 1.0f || Vec3Dot(along.normal, up) < SETTLE_MIN_FLOOR) continue;
    Vec3Lerp(hit, slid, along.fraction, out);
    return true;
  }
  return false;
}

// Moves place horizontally out of the box of a blocking entity: along the
// direction from the entity's centre to the place, by the distance at which
// the player's horizontal extent leaves the entity's box.
bool escapeEntity(const PlatformPush* push, uint32_t entityNum, const float* place, float* out) {
  const PmoveHandler* row = BG_GetPmoveHandler(push->handler);
  float origin[3], angles[3];
  bounds box;
  uint32_t model = 0;
  if (!row->entityInfo || !row->entityInfo(static_cast<int32_t>(entityNum), &model, origin, angles, &box))
    return false;
  const float centre[2] = {origin[0] + box.midPoint[0], origin[1] + box.midPoint[1]};
  float offset[2] = {place[0] - centre[0], place[1] - centre[1]};
  float dir[2] = {offset[0], offset[1]};
  if (Vec2Normalize(dir) == 0.0f) {
    dir[0] = 1.0f;
    dir[1] = 0.0f;
  }
  // The ray from the offset along dir leaves the box grown by the shape at
  // the nearest of its two axis exits.
  float distance = 1e30f;
  for (int i = 0; i < 2; ++i) {
    if (std::fabs(dir[i]) < 1e-6f) continue;
    const float edge = std::fabs(box.halfSize[i]) + push->shape->halfSize[i];
    const float bound = dir[i] > 0.0f ? edge : -edge;
    distance = std::min(distance, (bound - offset[i]) / dir[i]);
  }
  if (distance > 1e29f) return false;
  distance = std::max(distance, 0.0f) + UNSTICK_EXTRA;
  out[0] = place[0] + dir[0] * distance;
  out[1] = place[1] + dir[1] * distance;
  out[2] = place[2];
  return true;
}

bool unstickFromEntities(PlatformPush* push) {
  const float worldUp[3] = {0.0f, 0.0f, 1.0f};
  float settled[3];
  if (settlePlayer(push, push->result, settled, worldUp)) {
    if (isFree(push, settled)) {
      Vec3Copy(settled, push->result);
      return true;
    }
    float penetration[3];
    if (!BG_GroundRefPenetration(push->ps, push->handler, push->result, push->shape, push->mask, penetration))
      return false;
    for (int i = 0; i < 3; ++i)
      if (std::fabs(penetration[i]) > push->shape->halfSize[i] - PLATFORM_PUSH_MARGIN) return false;
    float dir[3];
    const float length = Vec3NormalizeTo(penetration, dir);
    float pushed[3];
    Vec3Mad(push->result, length + PUSH_EXTRA, dir, pushed);
    // Settled along an up axis at right angles to the push.
    float up[3];
    Vec3Mad(worldUp, -Vec3Dot(worldUp, dir), dir, up);
    if (Vec3Normalize(up) == 0.0f) Vec3Copy(worldUp, up);
    if (!settlePlayer(push, pushed, settled, up)) return false;
    Vec3Copy(settled, push->result);
    return true;
  }
  float place[3];
  Vec3Copy(push->result, place);
  for (int32_t n = 0; n < PLATFORM_UNSTICK_ENTITIES; ++n) {
    TraceResult trace;
    const uint32_t blocker = entityAtPoint(push, place, &trace);
    if (blocker == ENTITYNUM_NONE || blocker == ENTITYNUM_WORLD) return false;
    float escaped[3];
    if (!escapeEntity(push, blocker, place, escaped)) return false;
    push->resolved = 1;
    if (settlePlayer(push, escaped, settled, nullptr)) {
      Vec3Copy(settled, push->result);
      return true;
    }
    Vec3Copy(escaped, place);
  }
  return false;
}

bool findFreeSpot(PlatformPush* push) {
  for (const float* offset : FREE_SPOT_OFFSETS) {
    float place[3];
    Vec3Add(push->result, offset, place);
    if (!isFree(push, place)) continue;
    const float below[3] = {place[0], place[1], place[2] - PLATFORM_FREE_SPOT_DROP};
    TraceResult trace;
    pushTrace(push, &trace, place, below);
    Vec3Lerp(place, below, trace.fraction, push->result);
    return true;
  }
  if (push->handler == PMOVE_HANDLER_SERVER) {
    TraceResult trace;
    push->blocker = entityAtPoint(push, push->result, &trace);
  }
  Vec3Copy(push->point, push->result);
  return false;
}

bool turned(const float* a, const float* b) {
  float change[3];
  Vec3Sub(a, b, change);
  return Vec3LengthSq(change) > NO_TURN_SQ;
}

// The point carried rigidly from the old placement to the new one.
void carryPoint(const PlatformPush* push, float* out) {
  float local[3];
  Vec3Sub(push->point, push->oldOrigin, local);
  if (!turned(push->newAngles, push->oldAngles)) {
    Vec3Add(push->newOrigin, local, out);
    return;
  }
  Axis oldAxis, newAxis;
  AnglesToAxis(push->oldAngles, oldAxis);
  AnglesToAxis(push->newAngles, newAxis);
  float inFrame[3], world[3];
  MatrixTransposeTransformVector(local, oldAxis, inFrame);
  MatrixTransformVector(inFrame, newAxis, world);
  Vec3Add(push->newOrigin, world, out);
}

// The player's shape traced against the platform's own collision model at
// its new placement only.
void platformTrace(const PlatformPush* push, TraceResult* results, const float* start, const float* end,
                   bool positionTest) {
  uint32_t model = 0;
  float origin[3], angles[3];
  const PmoveHandler* row = BG_GetPmoveHandler(push->handler);
  results->fraction = 1.0f;
  results->startSolid = results->allSolid = 0;
  if (!row->entityInfo ||
      !row->entityInfo(static_cast<int32_t>(push->platformEntity), &model, origin, angles, nullptr) || model == 0)
    return;
  CmBounds shape;
  Vec3Copy(push->shape->midPoint, shape.midPoint);
  Vec3Copy(push->shape->halfSize, shape.halfSize);
  TraceOptions options{};
  options.positionTest = positionTest ? 1 : 0;
  CM_TransformedBoxTraceInit(results, start, end, &shape, model, push->mask, push->newOrigin, push->newAngles,
                             &options, nullptr);
}

// The place corrected by the platform's motion: where the platform's model
// at its new placement holds the shape, it is pushed out along the
// position test's push-out vector; otherwise the place stays.
void pushAlongPlatform(const PlatformPush* push, float* place) {
  TraceResult trace;
  platformTrace(push, &trace, place, place, false);
  if (!trace.startSolid) return;
  platformTrace(push, &trace, place, place, true);
  if (!trace.startSolid) return;
  Vec3Add(place, trace.normal, place);
}

// An attached player rides the platform: carried rigidly, and when the
// platform turned, kept on the side of the platform's geometry it was on.
// Along the line through the carried place away from the platform's
// centre, a trace comes in from as far out as the player stood and one
// goes out from ATTACHED_INNER_REACH inside; the carried place sits at
// the inner trace's fraction ATTACHED_INNER_REACH / (offset +
// ATTACHED_INNER_REACH). A trace that starts free and stops before the
// place gives the place it stopped at (the nearer one when both do).
bool followAttachedPlatform(PlatformPush* push) {
  float place[3];
  carryPoint(push, place);
  if (turned(push->newAngles, push->oldAngles)) {
    float offset[3];
    Vec3Sub(place, push->newOrigin, offset);
    offset[2] = 0.0f;
    float dir[3];
    const float reach = Vec3NormalizeTo(offset, dir);
    if (reach > 0.0f) {
      float outer[3], inner[3];
      Vec3Mad(place, reach, dir, outer);
      Vec3Mad(place, -ATTACHED_INNER_REACH, dir, inner);
      TraceResult in, out;
      platformTrace(push, &in, outer, place, false);
      platformTrace(push, &out, inner, outer, false);
      const float placeAt = ATTACHED_INNER_REACH / (reach + ATTACHED_INNER_REACH);
      const bool inHit = !in.startSolid && in.fraction < 1.0f;
      const bool outHit = !out.startSolid && out.fraction < placeAt;
      // Distances from the place to where each trace stopped.
      const float inGap = (1.0f - in.fraction) * reach;
      const float outGap = (placeAt - out.fraction) * (reach + ATTACHED_INNER_REACH);
      if (inHit && (!outHit || inGap <= outGap)) Vec3Lerp(outer, place, in.fraction, place);
      else if (outHit) Vec3Lerp(inner, outer, out.fraction, place);
    }
  }
  pushAlongPlatform(push, place);
  Vec3Copy(place, push->result);
  if (unstickFromEntities(push)) return true;
  Vec3Copy(push->point, push->result);
  return false;
}

}  // namespace

bool BG_GroundRefUpAxis(const PlayerState* ps, uint8_t handler, float* outAxis) {
  Vec3Set(outAxis, 0.0f, 0.0f, 1.0f);
  if (!groundRefValid(ps)) return false;
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  float origin[3], angles[3];
  uint32_t model = 0;
  if (!row->entityInfo || !row->entityInfo(ps->groundRefEntityNum, &model, origin, angles, nullptr)) return false;
  Axis axis;
  AnglesToAxis(angles, axis);
  int32_t best = 0;
  for (int32_t i = 1; i < 3; ++i)
    if (std::fabs(axis[i][2]) > std::fabs(axis[best][2])) best = i;
  const float sign = axis[best][2] < 0.0f ? -1.0f : 1.0f;
  Vec3Scale(axis[best], sign, outAxis);
  return true;
}

bool BG_GroundRefPenetration(const PlayerState* ps, uint8_t handler, const float* point, const bounds* shape,
                             uint32_t mask, float* outPush) {
  if (!groundRefValid(ps)) return false;
  const PmoveHandler* row = BG_GetPmoveHandler(handler);
  float origin[3], angles[3];
  uint32_t model = 0;
  if (!row->entityInfo || !row->entityInfo(ps->groundRefEntityNum, &model, origin, angles, nullptr) || model == 0)
    return false;
  CmBounds cmShape;
  Vec3Copy(shape->midPoint, cmShape.midPoint);
  Vec3Copy(shape->halfSize, cmShape.halfSize);
  TraceOptions options{};
  options.positionTest = 1;
  TraceResult trace;
  CM_TransformedBoxTraceInit(&trace, point, point, &cmShape, model, mask, origin, angles, &options, nullptr);
  if (!trace.startSolid) return false;
  Vec3Copy(trace.normal, outPush);
  return true;
}

bool BG_PushOutOfGroundRef(Pmove* pm, TraceResult* outTrace) {
  PlayerState* ps = pm->ps;
  float push[3];
  if (!BG_GroundRefPenetration(ps, pm->handler, ps->origin, &pm->bounds, pm->tracemask, push)) return false;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(push[i]) > pm->bounds.halfSize[i] - PLATFORM_PUSH_MARGIN) return false;
  float dir[3];
  Vec3NormalizeTo(push, dir);
  Vec3Mad(push, PUSH_EXTRA, dir, push);
  float end[3];
  Vec3Add(ps->origin, push, end);
  TraceResult trace;
  PM_TraceAndTouch(pm, &trace, ps->origin, end, &pm->bounds, ps->clientNum, pm->tracemask);
  if (trace.allSolid) return false;
  Vec3Copy(end, ps->origin);
  *outTrace = trace;
  return true;
}

bool BG_PushPlayerWithPlatform(PlatformPush* push) {
  push->resolved = 0;
  push->blocker = ENTITYNUM_NONE;
  if (push->attached) {
    if (followAttachedPlatform(push)) return true;
    return findFreeSpot(push);
  }
  carryPoint(push, push->result);
  const PlayerState* ps = push->ps;
  if ((ps->pmFlags & (PMF_MANTLE | PMF_LADDER)) || ps->pmType == PM_NORMAL_LINKED) return true;
  float settled[3];
  if (settlePlayer(push, push->result, settled, nullptr)) {
    Vec3Copy(settled, push->result);
    return true;
  }
  if (unstickFromEntities(push)) return true;
  return findFreeSpot(push);
}

void BG_RotateViewWithPlatform(PlayerState* ps, const float* angleChange, const float* oldPlatformAngles,
                               float* outViewChange) {
  float change[3] = {0.0f, 0.0f, 0.0f};
  if (Vec3LengthSq(angleChange) >= NO_TURN_SQ) {
    if (angleChange[0] == 0.0f && angleChange[2] == 0.0f) {
      change[1] = angleChange[1];
    } else {
      Axis view, oldAxis, oldT, newAxis, relative, turnedView;
      float newAngles[3];
      Vec3Add(oldPlatformAngles, angleChange, newAngles);
      AnglesToAxis(ps->viewAngles, view);
      AnglesToAxis(oldPlatformAngles, oldAxis);
      AnglesToAxis(newAngles, newAxis);
      MatrixTranspose(oldAxis, oldT);
      MatrixMultiply(view, oldT, relative);
      MatrixMultiply(relative, newAxis, turnedView);
      float turnedAngles[3];
      AxisToAngles(turnedView, turnedAngles);
      change[0] = AngleDelta(turnedAngles[0], ps->viewAngles[0]);
      change[1] = AngleDelta(turnedAngles[1], ps->viewAngles[1]);
    }
    ps->deltaAngles[0] += change[0];
    ps->deltaAngles[1] += change[1];
    if (ps->pmFlags & PMF_PRONE) ps->proneDirection += change[1];
    if (ps->pmFlags & PMF_MANTLE) ps->mantle.yaw += change[1];
  }
  if (outViewChange) Vec3Copy(change, outViewChange);
}

void BG_RotateVectorWithPlatform(float* v, const float* newAngles, const float* oldAngles) {
  if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f) return;
  float change[3];
  Vec3Sub(newAngles, oldAngles, change);
  Axis changeAxis, changeT, newAxis, m;
  AnglesToAxis(change, changeAxis);
  MatrixTranspose(changeAxis, changeT);
  AnglesToAxis(newAngles, newAxis);
  MatrixMultiply(changeT, newAxis, m);
  float out[3];
  MatrixTransformVector(v, m, out);
  Vec3Copy(out, v);
}

void BG_MovePointWithPlatform(float* point, const float* newOrigin, const float* newAngles,
                              const float* angleChange, const float* originChange) {
  float oldOrigin[3], oldAngles[3];
  Vec3Sub(newOrigin, originChange, oldOrigin);
  Vec3Sub(newAngles, angleChange, oldAngles);
  Axis oldAxis, newAxis;
  AnglesToAxis(oldAngles, oldAxis);
  AnglesToAxis(newAngles, newAxis);
  float local[3], inFrame[3], world[3];
  Vec3Sub(point, oldOrigin, local);
  MatrixTransposeTransformVector(local, oldAxis, inFrame);
  MatrixTransformVector(inFrame, newAxis, world);
  Vec3Add(newOrigin, world, point);
}
