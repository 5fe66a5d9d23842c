// The server game's named traces.
#include "game/g_traces.h"

#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_trace.h"

// Traces that fill a TraceResult all end in G_TraceCapsuleEx, a point being a capsule with zeroed
// bounds. G_SightTrace instead goes through the yes-or-no test G_LocationalTracePassed.
void G_Trace(TraceResult* results, const float* start, const float* end, int32_t passEntityNum, int32_t contentmask) {
  const bounds point{};
  G_TraceCapsuleEx(results, start, end, &point, passEntityNum, static_cast<uint32_t>(contentmask), nullptr);
}

void G_TraceCapsule(TraceResult* results, const float* start, const float* end, const bounds* volume,
                    int32_t passEntityNum, int32_t contentmask) {
  G_TraceCapsuleEx(results, start, end, volume, passEntityNum, static_cast<uint32_t>(contentmask), nullptr);
}

void G_LocationalTrace(TraceResult* results, const float* start, const float* end, int32_t passEntityNum,
                       int32_t contentmask) {
  G_Trace(results, start, end, passEntityNum, contentmask);
}

void G_SightTrace(int32_t* hit, const float* start, const float* end, int32_t passEntityNum, int32_t contentmask) {
  // Stays ENTITYNUM_NONE when the pass entity is null or not in use, so a stale ownerNum of a
  // freed entity is not passed by mistake.
  uint16_t owner = static_cast<uint16_t>(ENTITYNUM_NONE);
  if (const GameEntity* pass = G_GetEntity(static_cast<uint32_t>(passEntityNum)); pass && pass->inUse)
    owner = pass->ownerNum;
  // The test reports a clear line while *hit reports a blocked one, hence the inversion below.
  const bool passed =
      G_LocationalTracePassed(start, end, static_cast<uint16_t>(passEntityNum), owner, contentmask);
  *hit = passed ? 0 : 1;
}
