// The shared parts of the sides' movement traces.
#include "bgame/bg_trace.h"

#include <cmath>
#include <cstring>

namespace {

CmBounds toCm(const bounds* b) {
  CmBounds out;
  std::memcpy(out.midPoint, b->midPoint, sizeof(out.midPoint));
  std::memcpy(out.halfSize, b->halfSize, sizeof(out.halfSize));
  return out;
}

// Takes a hit on an entity into the result when it is nearer, or when the
// sweep starts or stays inside the entity.
void mergeEntityHit(TraceResult* results, TraceResult* hit, uint16_t entityNum) {
  if (!(hit->allSolid || hit->startSolid || hit->fraction < results->fraction)) return;
  const uint8_t startedSolid = results->startSolid;
  hit->hitType = TRACE_HITTYPE_ENTITY;
  hit->hitId = entityNum;
  *results = *hit;
  if (startedSolid) results->startSolid = 1;
}

// Whether the part of the sweep still ahead of the result misses the
// entity's box grown by the shape.
bool missesEntityBox(const BgTraceSweep* sweep, const TraceResult* results, const float* origin, const bounds* box) {
  CmBounds grown;
  for (int i = 0; i < 3; ++i) {
    grown.midPoint[i] = origin[i] + box->midPoint[i];
    grown.halfSize[i] = std::fabs(box->halfSize[i]) + sweep->shape.halfSize[i];
  }
  return CM_TraceMissesBox(&sweep->extents, &grown, results->fraction);
}

}  // namespace

void BG_TraceWorld(BgTraceSweep* sweep, TraceResult* results, const float* start, const float* end,
                   const bounds* shape, uint32_t contentMask, const TraceOptions* options) {
  std::memset(sweep, 0, sizeof(*sweep));
  for (int i = 0; i < 3; ++i) {
    sweep->start[i] = start[i];
    sweep->end[i] = end[i];
    // The box tests follow the shape's centre.
    sweep->extents.start[i] = start[i] + shape->midPoint[i];
    sweep->extents.end[i] = end[i] + shape->midPoint[i];
  }
  sweep->shape = toCm(shape);
  sweep->contentMask = contentMask;
  if (options) sweep->options = *options;
  CM_CalcTraceExtents(&sweep->extents);
  CM_BoxTrace(results, start, end, &sweep->shape, contentMask, nullptr, &sweep->options);
}

bool BG_EntityHasBox(const bounds* box) {
  return box->halfSize[0] != 0.0f || box->halfSize[1] != 0.0f || box->halfSize[2] != 0.0f;
}

void BG_ClipTraceToEntityModel(const BgTraceSweep* sweep, TraceResult* results, uint16_t entityNum,
                               uint32_t modelIndex, const float* origin, const float* angles, const bounds* box) {
  if (missesEntityBox(sweep, results, origin, box)) return;
  TraceResult hit;
  CM_TransformedBoxTraceInit(&hit, sweep->start, sweep->end, &sweep->shape, modelIndex, sweep->contentMask, origin,
                             angles, &sweep->options, nullptr);
  mergeEntityHit(results, &hit, entityNum);
}

void BG_ClipTraceToEntityCapsule(const BgTraceSweep* sweep, TraceResult* results, uint16_t entityNum,
                                 const float* origin, const float* angles, const bounds* box, uint32_t contents) {
  // An upright capsule's box around the origin holds it whatever its yaw;
  // a pitched or rolled one is traced without the box test.
  if ((angles[0] == 0.0f && angles[2] == 0.0f) && missesEntityBox(sweep, results, origin, box)) return;
  const CmBounds entityBounds = toCm(box);
  TraceResult hit;
  CM_TransformedEntityBoxTraceInit(&hit, sweep->start, sweep->end, &sweep->shape, &entityBounds, contents, origin,
                                   angles);
  hit.contents = contents;
  mergeEntityHit(results, &hit, entityNum);
}
