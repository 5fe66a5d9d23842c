// Scene-entity visibility between the cell jobs and the surface lists: the
// motion-blur rule every added entity goes through, the marks of entities
// that lie outside a view's culling records (byte 2 of the per-entity
// visibility bytes) and the single-entity mark the shadow set-up uses.
#pragma once

#include <cstdint>

struct GfxViewInfo;

// Bytes of the per-entity visibility arrays.
inline constexpr uint8_t R_ENTITY_VIS_NONE = 0;
inline constexpr uint8_t R_ENTITY_VIS_SEEN = 1;     // seen through a visible cell
inline constexpr uint8_t R_ENTITY_VIS_OUTSIDE = 2;  // outside the view kind's frustum

// The render flags with the velocity bit (0x800) as "r_postAA",
// "r_mbLimit" and "r_mbEnable" decide: the temporal anti-aliasing modes
// need every entity's velocity, otherwise the motion-blur mode clears it,
// keeps the caller's bit, sets it or takes the caller's bit as "disabled".
uint32_t R_ApplyMotionBlurRule(uint32_t renderFlags);

// Every per-entity visibility byte of the 8 view kinds to 0 (the frame's
// start, before any cell job of the frame).
void R_ClearEntityVisibility();

// For each of the first frustumCount (at most 4) culling records of the
// view's slot, every scene DObj, scene model and scene brush whose bounds
// lie outside one of the record's planes gets byte 2 in the visibility
// array of that view kind: a mark of the view's cell jobs is overridden,
// so the outcome does not depend on whether they ran already. Main thread.
void R_MarkSceneEntsOutsideFrustum(GfxViewInfo* viewInfo, int32_t frustumCount);

// Sets the entity's visibility byte of the view kind (0-7) to 1; numbers
// outside the buffers are ignored. Any thread (a plain store of 1).
void R_MarkEntityVisibleForView(int32_t entityNum, int32_t viewKind);
