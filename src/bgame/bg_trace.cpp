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

}  // namespace

void BG_TraceWorld(BgTraceSweep* sweep, TraceResult* results, const float* start, const float* end,
                   const bounds* shape, uint32_t contentMask, const TraceOptions* options) {
  std::memset(sweep, 0, sizeof(*sweep));
  for (int i = 0; i < 3; ++i) {
    sweep->start[i] = start[i];
    sweep->end[i] = end[i];
    sweep->extents.start[i] = start[i] + shape->midPoint[i];
    sweep->extents.end[i] = end[i] + shape->midPoint[i];
  }
  sweep->shape = toCm(shape);
  sweep->contentMask = contentMask;
  if (options) sweep->options = *options;
  CM_CalcTraceExtents(&sweep->extents);
  CM_BoxTrace(results, start, end, &sweep->shape, contentMask, nullptr, &sweep->options);
}

void BG_ClipTraceToEntityModel(const BgTraceSweep* sweep, TraceResult* results, uint16_t entityNum,
                               uint32_t modelIndex, const float* origin, const float* angles, const bounds* box) {
  // The entity's box grown by the shape, around the shape's centre path.
  CmBounds grown;
  for (int i = 0; i < 3; ++i) {
    grown.midPoint[i] = origin[i] + box->midPoint[i];
    grown.halfSize[i] = std::fabs(box->halfSize[i]) + sweep->shape.halfSize[i];
  }
  if (CM_TraceMissesBox(&sweep->extents, &grown, results->fraction)) return;

  TraceResult hit;
  CM_TransformedBoxTraceInit(&hit, sweep->start, sweep->end, &sweep->shape, modelIndex, sweep->contentMask, origin,
                             angles, &sweep->options, nullptr);
  if (hit.allSolid || hit.startSolid || hit.fraction < results->fraction) {
    const uint8_t startedSolid = results->startSolid;
    hit.hitType = TRACE_HITTYPE_ENTITY;
    hit.hitId = entityNum;
    *results = hit;
    if (startedSolid) results->startSolid = 1;
  }
}
