// The render flags the client game gives an entity's model, the
// visibility marks the renderer leaves on client entities while it culls.
#pragma once

#include <cstdint>

struct DObj;

// Render flags of a detectable model during the HUD's model pass, by its
// detection bits (DObj::flags): detected, else enhanceable, else detectable.
inline constexpr uint32_t CG_RF_MODEL_DETECTED = 0x40000;
inline constexpr uint32_t CG_RF_MODEL_ENHANCEABLE = 0x80000;
inline constexpr uint32_t CG_RF_MODEL_DETECTABLE = 0x20000;

// From zero: bits 6-11 of the flags; with bit 27 (and no weapon scope this
// frame) the lighting variant's bits, with bit 28 also 0x4000; 0x1001 for a
// view-linked entity or bit 18 of its current state's flags; 0x8000 for bit
// 17 of the flags; with a model while the HUD's model pass runs, the flag
// of the model's detection bits. The model may be null (a brush model).
uint32_t CG_GetRenderFlagsForEntity(int32_t entityNum, const DObj* obj, uint32_t entityFlags, uint8_t renderOptions);
// The HUD's model draw: its pass flag and the number of models it draws
// (both cleared with the client-game state).
void CG_SetHudModelPass(int32_t localClientNum, bool on, int32_t modelCount);
// The frame's weapon-scope flag (the variant bits are left out while set).
void CG_SetRenderWeaponScope(bool scoped);

// The renderer's marks: drawn sets 2; culled sets 1 only over 0. Both
// return the previous mark (0 for an entity out of range).
uint8_t CG_MarkEntityDrawn(int32_t localClientNum, int32_t entityNum);
uint8_t CG_MarkEntityCulled(int32_t localClientNum, int32_t entityNum);
uint8_t CG_GetEntityVisibilityMark(int32_t localClientNum, int32_t entityNum);
// The entity reset clears its mark.
void CG_ClearEntityVisibilityMark(int32_t entityNum);

