// Render flags and visibility marks of client entities.
#include "cgame/cg_posing.h"

#include <atomic>

#include "anim/dobj.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"

namespace {

// Builds a model's render flags from the entity flags passed in, the client entity's own state and
// two switches set beforehand: the weapon-scope flag and the HUD model pass. Separately it keeps
// one visibility byte per entity, which the draw and cull calls raise and a clear returns to 0.
// Entity numbers are range-checked before either table is read.
std::atomic<bool> weaponScope{false};
// One byte per entity for the one local client.
uint8_t visibilityMarks[MAX_GENTITIES];

const ClientEntity* entityOf(int32_t localClientNum, int32_t entityNum) {
  if (localClientNum != 0 || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return nullptr;
  return CG_GetEntity(entityNum);
}

uint8_t* markOf(int32_t localClientNum, int32_t entityNum) {
  if (localClientNum != 0 || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return nullptr;
  return &visibilityMarks[entityNum];
}

}  // namespace

uint32_t CG_GetRenderFlagsForEntity(int32_t entityNum, const DObj* obj, uint32_t entityFlags, uint8_t renderOptions) {
  uint32_t flags = entityFlags & EF_RENDER_KEPT_BITS;
  if ((entityFlags & EF_LIGHTING_VARIANT) && !weaponScope.load(std::memory_order_relaxed)) {
    const uint32_t variant = renderOptions;
    // The low three bits plus one, modulo 8, land in bits 1-3, and bit 3 moves up to bit 4: 3
    // gives 8, 7 wraps to 0, 8 gives 18.
    flags |= ((variant * 2u + 2u) & 14u) | ((variant & 8u) * 2u);
    if (entityFlags & EF_LIGHTING_VARIANT_EXTRA) flags |= 0x4000u;
  }
  const ClientEntity* cent = entityOf(0, entityNum);
  if (cent && (cent->flags & CG_ENT_VIEW_LINKED_TAG)) flags |= 0x1001u;
  if (entityFlags & EF_RENDER_BIT17) flags |= 0x8000u;
  // Tests the entity's stored state, not the entityFlags argument, so the two may disagree.
  if (cent && (cent->currentState.eFlags & EF_RENDER_BIT18)) flags |= 0x1001u;
  const ClientGameState* cgs = CG_GetClientGameState(0);
  if (obj && cgs && cgs->hudModelPass && cgs->hudModelPassCount > 0) {
    if (obj->flags & DOBJ_FLAG_DETECTED)
      flags |= CG_RF_MODEL_DETECTED;
    else if (obj->flags & DOBJ_FLAG_ENHANCEABLE)
      flags |= CG_RF_MODEL_ENHANCEABLE;
    else if (obj->flags & DOBJ_FLAG_DETECTABLE)
      flags |= CG_RF_MODEL_DETECTABLE;
  }
  return flags;
}

// A modelCount of 0 or less keeps the detection flags out even with the pass on.
void CG_SetHudModelPass(int32_t localClientNum, bool on, int32_t modelCount) {
  ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  cgs->hudModelPass = on ? 1 : 0;
  cgs->hudModelPassCount = modelCount;
}

// Relaxed order is enough because the flag publishes no other data.
void CG_SetRenderWeaponScope(bool scoped) { weaponScope.store(scoped, std::memory_order_relaxed); }

uint8_t CG_MarkEntityDrawn(int32_t localClientNum, int32_t entityNum) {
  uint8_t* mark = markOf(localClientNum, entityNum);
  if (!mark) return 0;
  const uint8_t previous = *mark;
  *mark = 2;
  return previous;
}

uint8_t CG_MarkEntityCulled(int32_t localClientNum, int32_t entityNum) {
  uint8_t* mark = markOf(localClientNum, entityNum);
  if (!mark) return 0;
  const uint8_t previous = *mark;
  // An entity already marked drawn (2) keeps that mark when a later cull rejects it.
  if (previous == 0) *mark = 1;
  return previous;
}

uint8_t CG_GetEntityVisibilityMark(int32_t localClientNum, int32_t entityNum) {
  const uint8_t* mark = markOf(localClientNum, entityNum);
  return mark ? *mark : 0;
}

void CG_ClearEntityVisibilityMark(int32_t entityNum) {
  if (uint8_t* mark = markOf(0, entityNum)) *mark = 0;
}
