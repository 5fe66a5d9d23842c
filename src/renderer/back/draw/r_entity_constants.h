// Per-entity shader inputs of model surfaces: the time offset of animated
// materials, the packed colour, the script parameter, the colour transform
// and the model colour with its emissive part. Each is written into the
// source state's code constants only when it differs from what the source
// state holds, so the batches of one entity cost one write; the start of a
// merged batch puts them back to their neutral values.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/r_shared_records.h"

// The entity record's flag bits that replace the same bits of the source
// state's technique flags (bits 1-4, 14 and 17-19), and the bit that says
// the record supplies a model colour.
inline constexpr uint32_t R_ENTITY_TECHNIQUE_FLAG_BITS = 0x1Eu | (1u << 14) | (7u << 17);
inline constexpr uint32_t R_ENTITY_FLAG_MODEL_COLOR = R_ENTITY_INFO_MODEL_COLOR;
inline constexpr uint32_t R_MODEL_COLOR_FLOATS = 11;

// A material's model-colour class (byte 12 of the loaded record); classes
// 2, 4, 6, 8, 10, 12, 26, 28 and 30 take the entity's colour.
inline constexpr uint32_t R_MATERIAL_MODEL_COLOR_CLASS_OFFSET = 12;
uint32_t R_MaterialModelColorClass(const Material* material);
bool R_ModelColorClassTakesEntityColor(uint32_t modelColorClass);

// Each answers true when it wrote its constant.
bool R_SetSurfaceTimeOffset(GfxSourceState* source, float seconds);
bool R_SetPackedMaterialColor(GfxSourceState* source, uint32_t packedColor);
bool R_SetScriptParm(GfxSourceState* source, float value);
// The colour transform the record carries (four floats; all zero is the
// default), kept in the source state for the batches that follow.
bool R_SetEntityColorTransform(GfxSourceState* source, const float* transform);
// The model colour for the device state's material and pass, and technique
// flag bit 20 from the record.
void R_SetEntityModelColor(GfxSourceState* source, GfxDrawContext context, const GfxEntityDrawInfo* record);
// All of the above for one record; true when the time, colour or script
// constant changed.
bool R_SetEntitySurfaceConstants(GfxSourceState* source, GfxDrawContext context, const GfxEntityDrawInfo* record);
// The neutral values at the start of a merged batch.
void R_ResetEntitySurfaceConstants(GfxSourceState* source, GfxDrawContext context);
