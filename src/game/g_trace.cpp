// The server game's point traces.
#include "game/g_trace.h"

#include "bgame/bg_trace.h"
#include "game/g_entity.h"
#include "game/g_public.h"

bool G_LocationalTracePassed(const float* start, const float* end, uint16_t ignore0, uint16_t ignore1,
                             int32_t contentsMask) {
  const uint32_t mask = static_cast<uint32_t>(contentsMask);
  const bounds point{};
  const TraceOptions options{};
  BgTraceSweep sweep;
  TraceResult results;
  BG_TraceWorld(&sweep, &results, start, end, &point, mask, &options);
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count && i < ENTITYNUM_WORLD && results.fraction == 1.0f; ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse || i == ignore0 || i == ignore1 || !(ent->contents & mask)) continue;
    const uint16_t number = static_cast<uint16_t>(i);
    if (ent->collisionModel != 0)
      BG_ClipTraceToEntityModel(&sweep, &results, number, ent->collisionModel, ent->currentOrigin, ent->currentAngles,
                                &ent->box);
    else if (BG_EntityHasBox(&ent->box))
      BG_ClipTraceToEntityCapsule(&sweep, &results, number, ent->currentOrigin, ent->currentAngles, &ent->box,
                                  ent->contents);
  }
  return results.fraction == 1.0f;
}
