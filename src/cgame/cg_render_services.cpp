/*
 * Small helpers that keep no state of their own: a scale read from client 0's view height, writes
 * to an entity's shadow mark, and a sight trace reduced to 0 or 1.
 */
#include "cgame/cg_render_services.h"

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "collision/cm_public.h"

float CG_ScaleBy480(float value) {
  const ClientGameState* cgs = CG_GetClientGameState(0);
  if (!cgs || cgs->refdef.height == 0) return value;
  // A height of 1080 turns 4 into 9.
  return value * static_cast<float>(cgs->refdef.height) / 480.0f;
}

void CG_MarkShadowCasting(ClientEntity* cent) { cent->shadowMark = CG_SHADOW_CASTING; }

void CG_MarkShadowCulled(ClientEntity* cent) {
  if (cent->shadowMark == CG_SHADOW_UNTESTED) cent->shadowMark = CG_SHADOW_CULLED;
}

uint32_t SightTraceHit(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                       uint32_t modelIndex, uint32_t contentsMask) {
  return CM_BoxSightTrace(hint, start, end, bounds, modelIndex, contentsMask, nullptr) != CM_SIGHT_CLEAR ? 1u : 0u;
}
