// What every trace shares: the result's clear and its readers, the extents of
// a segment, the separating-axis miss test of the tree walks, and the sweep
// record with the capsule a box stands for (a cylinder of radius
// min(half x, half y) between sphere centres at midpoint +- (half z - radius)).
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"

namespace {

// Below this an axis of a sweep counts as not moving.
constexpr float ZERO_DELTA = 1e-6f;
// The inverse of a delta below ZERO_DELTA.
constexpr float LARGE_INVERSE_DELTA = 1e6f;

}  // namespace

// A fraction of 1 means the whole sweep is free. The triangle tests accept a contact only below
// the current fraction, so a result must be cleared before its first test. With null options the
// three flags stay 0, and triangles parallel to the sweep are then skipped.
void CM_ClearTraceResult(TraceResult* result, const TraceOptions* options) {
  std::memset(result, 0, sizeof(*result));
  result->fraction = 1.0f;
  if (options) {
    result->optPositionTest = options->positionTest;
    result->optCapsuleFollowsModel = options->capsuleFollowsModel;
    result->optParallelTriangles = options->parallelTriangles;
  }
}

void CM_CalcTraceExtents(TraceExtents* e) {
  for (int i = 0; i < 3; ++i) {
    e->midPoint[i] = (e->start[i] + e->end[i]) * 0.5f;
    e->halfDelta[i] = (e->end[i] - e->start[i]) * 0.5f;
    e->halfDeltaAbs[i] = std::fabs(e->halfDelta[i]);
    const float d = std::fabs(e->end[i] - e->start[i]);
    // A delta of 4 gives 0.25; a delta of 0 gives the large finite inverse instead of a division
    // by zero.
    e->invDeltaAbs[i] = d < ZERO_DELTA ? LARGE_INVERSE_DELTA : 1.0f / d;
  }
  e->midPoint[3] = 0.0f;
  e->halfDelta[3] = 0.0f;
  e->halfDeltaAbs[3] = 0.0f;
  e->start[3] = 0.0f;
  e->end[3] = 0.0f;
}

// Tests only the part of the segment up to fraction, so a walk can drop boxes behind the nearest
// hit. From 0 to 10 with fraction 0.5, the centre is 2.5 and the half extent 2.5, which covers 0
// to 5. The extents must already be calculated.
bool CM_TraceMissesBox(const TraceExtents* e, const CmBounds* box, float fraction) {
  float c[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = e->start[i] + fraction * e->halfDelta[i] - box->midPoint[i];
    if (std::fabs(c[i]) > fraction * e->halfDeltaAbs[i] + box->halfSize[i]) return true;
  }
  // halfDelta goes in unscaled: a segment has no extent along an axis perpendicular to it, so its
  // length doesn't matter here.
  return CM_CrossAxesSeparate(c, e->halfDelta, box->halfSize);
}

uint16_t Trace_GetEntityHitId(const TraceResult* result) {
  switch (result->hitType) {
    case TRACE_HITTYPE_ENTITY:
      return result->hitId;
    case TRACE_HITTYPE_DYNENT_MODEL:
    case TRACE_HITTYPE_DYNENT_BRUSH:
    case TRACE_HITTYPE_GLASS:
      // For these types hitId is not an entity number, so the hit is reported as the world.
      return CM_ENTITYNUM_WORLD;
    default:
      return CM_ENTITYNUM_NONE;
  }
}

uint16_t Trace_GetGlassHitId(const TraceResult* result) {
  return result->hitType == TRACE_HITTYPE_GLASS ? result->hitId : 0;
}

// outKind is written only on a hit; for other hit types it keeps the caller's value and 0xFFFF is
// returned.
uint16_t Trace_GetDynEntHitId(const TraceResult* result, int32_t* outKind) {
  if (result->hitType == TRACE_HITTYPE_DYNENT_MODEL) {
    *outKind = 0;
    return result->hitId;
  }
  if (result->hitType == TRACE_HITTYPE_DYNENT_BRUSH) {
    *outKind = 1;
    return result->hitId;
  }
  return 0xFFFF;
}

void CM_InitSweepState(CmSweepState* work, const float* start, const float* end, const CmBounds* bounds,
                       uint32_t contentsMask, const CmTraceHooks* hooks) {
  TraceExtents& e = work->extents;
  for (int i = 0; i < 3; ++i) {
    // The sweep follows the centre of the bounds: with a z midpoint of 36, a start at z 10 becomes
    // 46.
    e.start[i] = start[i] + bounds->midPoint[i];
    e.end[i] = end[i] + bounds->midPoint[i];
  }
  CM_CalcTraceExtents(&e);
  e.invDeltaAbs[3] = 0.0f;
  for (int i = 0; i < 3; ++i) {
    work->size[i] = bounds->halfSize[i];
    work->delta[i] = e.end[i] - e.start[i];
  }
  work->size[3] = 0.0f;
  work->delta[3] = 0.0f;
  work->deltaLenSq = work->delta[0] * work->delta[0] + work->delta[1] * work->delta[1] + work->delta[2] * work->delta[2];
  work->deltaLen = std::sqrt(work->deltaLenSq);
  work->deltaLen2DSq = work->delta[0] * work->delta[0] + work->delta[1] * work->delta[1];
  work->deltaLen2D = std::sqrt(work->deltaLen2DSq);
  work->contents = contentsMask;
  work->radius = CM_Min(work->size[0], work->size[1]);
  for (int i = 0; i < 3; ++i) work->sweptHalf[i] = e.halfDeltaAbs[i] + work->radius;
  work->sweptHalf[3] = 0.0f;
  work->boundingRadius =
      std::sqrt(work->size[0] * work->size[0] + work->size[1] * work->size[1] + work->size[2] * work->size[2]);
  // The tree walk grows its nodes by this reach, so it must cover the whole shape or contacts are
  // lost.
  for (int i = 0; i < 3; ++i) work->splitReach[i] = work->size[i];
  work->splitRadius = work->boundingRadius;
  work->hooks = hooks;
  for (int i = 0; i < 3; ++i) work->deltaZero[i] = std::fabs(work->delta[i]) < ZERO_DELTA;
  work->isPoint = 0;
  work->tightBox = 0;
  // The triangle walk reads geom without a null check, so it must be set before that walk.
  work->geom = nullptr;
  work->halfSegment[0] = work->halfSegment[1] = work->halfSegment[2] = 0.0f;
  work->capsuleBoxHalf[0] = work->capsuleBoxHalf[1] = work->capsuleBoxHalf[2] = 0.0f;
  work->checkCount = 0;
  work->stamps = nullptr;
}

// Call once after CM_InitSweepState, because the last line adds to sweptHalf. Half sizes 15, 15,
// 36 give radius 15 and h 21, so the z reach grows from 15 to 36.
void CM_SetUprightCapsule(CmSweepState* work) {
  const float h = work->size[2] - work->radius;
  work->halfSegment[0] = 0.0f;
  work->halfSegment[1] = 0.0f;
  work->halfSegment[2] = h;
  work->sweptHalf[2] += h;
}

bool CM_PointOutsideTraceCapsule(const CmSweepState* work, const float* point, float radius, float limit) {
  const float* s = work->extents.start;
  const float* e = work->extents.end;
  float d[3], p[3];
  for (int i = 0; i < 3; ++i) {
    d[i] = e[i] - s[i];
    p[i] = point[i] - s[i];
  }
  float lenSq = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A sweep of zero length gets t = 0, which leaves the distance to the start.
  if (!(lenSq > 0.0f)) lenSq = 1.0f;
  float t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / lenSq;
  // With a sweep from 0 to 10 and limit 0.5, a point at 8 has t cut from 0.8 to 0.5 and lies 3
  // away.
  t = CM_Max(0.0f, CM_Min(t, limit));
  float distSq = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float v = point[i] - (s[i] + t * d[i]);
    distSq += v * v;
  }
  // A point exactly at the radius counts as outside.
  return distSq >= radius * radius;
}
