// The part of a movement trace that the server and the client game share:
// the world sweep, and the clipping of the sweep against one entity's
// collision model. Both sides build their entity traces from these so that
// the same world and the same entities answer the same bytes.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"

// One sweep: the segment, the shape and the mask, with the segment's
// extents for the box tests.
struct BgTraceSweep {
  float start[3];
  float end[3];
  CmBounds shape;
  uint32_t contentMask;
  TraceOptions options;
  TraceExtents extents;  // of the shape's centre, start to end
};

// Sweeps the shape through the world into results (cleared first) and
// fills the sweep for the entity clips that follow.
void BG_TraceWorld(BgTraceSweep* sweep, TraceResult* results, const float* start, const float* end,
                   const bounds* shape, uint32_t contentMask, const TraceOptions* options);
// Clips the sweep against an entity's collision model placed at origin with
// angles; box is the entity's box around its origin (centre offset and half
// sizes), which the sweep must touch before the model is traced. A nearer
// hit becomes the result, with the entity's number; a start inside the
// model marks the result as starting in solid.
void BG_ClipTraceToEntityModel(const BgTraceSweep* sweep, TraceResult* results, uint16_t entityNum,
                               uint32_t modelIndex, const float* origin, const float* angles, const bounds* box);
// The same against an entity that is a box (players, actors, items): the
// box is traced as the collision model's upright entity capsule in the
// entity's frame; a hit carries the entity's contents.
void BG_ClipTraceToEntityCapsule(const BgTraceSweep* sweep, TraceResult* results, uint16_t entityNum,
                                 const float* origin, const float* angles, const bounds* box, uint32_t contents);
// Whether an entity collides as a box: it has extents.
bool BG_EntityHasBox(const bounds* box);
