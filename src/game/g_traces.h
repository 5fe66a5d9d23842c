// The server game's named traces over its capsule and point traces
// (g_pmove.h, g_trace.h): the forms the actors and builtins call.
#pragma once

#include <cstdint>

#include "collision/cm_public.h"

struct bounds;

// A point trace from start to end through the world and the solid
// entities, passing one entity (ENTITYNUM_NONE for none).
void G_Trace(TraceResult* results, const float* start, const float* end, int32_t passEntityNum, int32_t contentmask);
// The same with a volume (centre offset and half size): its capsule.
void G_TraceCapsule(TraceResult* results, const float* start, const float* end, const bounds* volume,
                    int32_t passEntityNum, int32_t contentmask);
// A point trace whose hits on entities name the entity hit; the entities'
// hit locations come with their models' traces.
void G_LocationalTrace(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                       int32_t contentmask);
// Whether anything blocks the segment: *hit 1 when blocked, else 0. The
// pass entity and the entity it references (its owner) are passed.
void G_SightTrace(int32_t* hit, const float* start, const float* end, int32_t passEntityNum, int32_t contentmask);
