// Entity surface constants.
#include "renderer/back/draw/r_entity_constants.h"

#include <cstring>

#include "renderer/back/draw/r_pass_records.h"

// No material answers class 0, which takes no entity colour, so callers need no null test.
uint32_t R_MaterialModelColorClass(const Material* material) {
  if (!material) return 0;
  return reinterpret_cast<const uint8_t*>(material)[R_MATERIAL_MODEL_COLOR_CLASS_OFFSET];
}

bool R_ModelColorClassTakesEntityColor(uint32_t c) {
  switch (c) {
    case 2: case 4: case 6: case 8: case 10: case 12: case 26: case 28: case 30:
      return true;
    default:
      return false;
  }
}

// Only the offset is compared, so a new view time with the same offset does not rewrite the
// constant here. With a view time of 100 and an offset of 2.5 the shader's game time becomes 97.5.
bool R_SetSurfaceTimeOffset(GfxSourceState* s, float seconds) {
  if (seconds == s->surfaceTimeOffset) return false;
  s->surfaceTimeOffset = seconds;
  R_SetGameTimeConstant(s, s->viewParmsCopy.time - seconds);
  return true;
}

// Nothing here stores the new colour in lastModelColor; the comparison depends on
// R_SetGenericMaterialData keeping it in step.
bool R_SetPackedMaterialColor(GfxSourceState* s, uint32_t packedColor) {
  if (packedColor == s->lastModelColor) return false;
  R_SetGenericMaterialData(s, packedColor);
  return true;
}

// As with the packed colour, the remembered value is left to the function that writes the
// constant.
bool R_SetScriptParm(GfxSourceState* s, float value) {
  if (value == s->lastScriptParm) return false;
  R_SetScriptParmsConstant(s, value);
  return true;
}

bool R_SetEntityColorTransform(GfxSourceState* s, const float* transform) {
  static constexpr float NEUTRAL[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  const float* t = transform ? transform : NEUTRAL;
  // A comparison of bytes, not of numbers: -0.0 and 0.0 count as different and cost one more copy.
  if (std::memcmp(s->colorTransform, t, sizeof(s->colorTransform)) == 0) return false;
  std::memcpy(s->colorTransform, t, sizeof(s->colorTransform));
  return true;
}

void R_SetEntityModelColor(GfxSourceState* s, GfxDrawContext context, const GfxEntityDrawInfo* record) {
  // The record keeps its eleven floats in the colour words and the word
  // after them; the record is only 4-aligned in the scene data.
  float color[R_MODEL_COLOR_FLOATS];
  static_assert(sizeof(color) == sizeof(record->modelColorData) + sizeof(record->modelColorLast));
  std::memcpy(color, reinterpret_cast<const uint8_t*>(record) + offsetof(GfxEntityDrawInfo, modelColorData),
              sizeof(color));
  const Material* material = context.device ? context.device->material : nullptr;
  // The class decides only whether the shader constants are written; the copy into the source
  // state further down depends on the record's flag alone.
  if (R_ModelColorClassTakesEntityColor(R_MaterialModelColorClass(material))) {
    const auto* pass = context.device ? static_cast<const GfxTechniquePass*>(context.device->pass) : nullptr;
    // Without per-object layout 1 the first four floats are the colour. With it, floats 4 to 7 are
    // the colour and 8 to 10 the emissive part, and the first four go unused.
    if (!pass || pass->perObjectLayout != 1) {
      R_SetCodeConstantVec(s, CONST_SRC_CODE_EFFECT_MODEL_COLOR, color);
    } else {
      R_SetCodeConstantVec(s, CONST_SRC_CODE_EFFECT_MODEL_COLOR, color + 4);
      R_SetCodeConstant(s, CONST_SRC_CODE_EFFECT_MODEL_COLOR_EMISSIVE, color[8], color[9], color[10], 0.0f);
    }
  }
  if (record->flags & R_ENTITY_FLAG_MODEL_COLOR) {
    s->techniqueFlags |= R_TECH_FLAG_OWN_MODEL_COLOR;
    std::memcpy(s->modelColorData, color, sizeof(s->modelColorData));
  } else {
    // Clearing the bit is enough to retire an earlier entity's colour; its floats stay in
    // modelColorData.
    s->techniqueFlags &= ~R_TECH_FLAG_OWN_MODEL_COLOR;
  }
}

bool R_SetEntitySurfaceConstants(GfxSourceState* s, GfxDrawContext context, const GfxEntityDrawInfo* record) {
  if (!s || !record) return false;
  bool changed = R_SetSurfaceTimeOffset(s, record->timeOffset);
  changed |= R_SetPackedMaterialColor(s, record->packedColor);
  // The model colour and the colour transform are applied but do not count towards the answer, so
  // a caller cannot take false to mean that nothing was touched.
  R_SetEntityModelColor(s, context, record);
  changed |= R_SetScriptParm(s, record->scriptParm);
  float transform[4];
  std::memcpy(transform, record->colorTransform, sizeof(transform));
  R_SetEntityColorTransform(s, transform);
  // Bits outside the mask survive, bit 20 from R_SetEntityModelColor among them. Bits inside are
  // replaced, not merged, so a flag the record lacks is cleared.
  s->techniqueFlags = (s->techniqueFlags & ~R_ENTITY_TECHNIQUE_FLAG_BITS) | (record->flags & R_ENTITY_TECHNIQUE_FLAG_BITS);
  return changed;
}

// Going through the same setters keeps the remembered values in step with the constants and skips
// writes for values that are already neutral. The model colour's reset depends on the class of the
// material set in the device state at this moment.
void R_ResetEntitySurfaceConstants(GfxSourceState* s, GfxDrawContext context) {
  R_SetSurfaceTimeOffset(s, 0.0f);
  R_SetPackedMaterialColor(s, 0);
  R_SetScriptParm(s, 0.0f);
  R_SetEntityColorTransform(s, nullptr);
  const Material* material = context.device ? context.device->material : nullptr;
  R_ResetEffectModelColor(s, R_MaterialModelColorClass(material));
}
