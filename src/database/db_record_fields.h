// Fields of loaded material, technique and model records that the renderer
// reads beyond the ones the loader names: small accessors over the records'
// fast-file layouts, each offset checked once here so a layout change
// breaks the build rather than the drawing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "database/records/db_records.h"

// ---------------------------------------------------------------------------
// Materials
// ---------------------------------------------------------------------------

// Bytes 8 to 11 of the material sit in the part of its first 48 bytes that
// the loader copies as stored.
inline constexpr size_t MATERIAL_SORT_FLAGS_OFFSET = 8;   // bit 1 and bits 6-7 steer the material sort
inline constexpr size_t MATERIAL_SORT_BYTE_OFFSET = 9;    // sort category
inline constexpr size_t MATERIAL_ATLAS_ROWS_OFFSET = 10;
inline constexpr size_t MATERIAL_ATLAS_COLUMNS_OFFSET = 11;
static_assert(offsetof(Material, info) == 0 && offsetof(MaterialInfo, name) == 0 && sizeof(const char*) == 8 &&
                  MATERIAL_ATLAS_COLUMNS_OFFSET < sizeof(MaterialInfo),
              "bytes 8-11 follow the name inside the stored header");
static_assert(offsetof(Material, textureCount) == 228 && offsetof(Material, constantCount) == 229 &&
              offsetof(Material, stateBitsCount) == 230 && offsetof(Material, flags) == 231 &&
              offsetof(Material, stringCount) == 234 && offsetof(Material, techniqueSet) == 0xF0);

// Sort bytes with a meaning of their own.
inline constexpr uint8_t MATERIAL_SORT_NO_INDEX = '<';  // the material gets no sorted index
inline constexpr uint8_t MATERIAL_SORT_OVERRIDE = '?';  // the override materials

// Technique-set flags (byte 231).
inline constexpr uint8_t MATERIAL_TECHSET_DEPTH_PREPASS = 0x01;  // techniques 0-59 draw the built-in prepass
inline constexpr uint8_t MATERIAL_TECHSET_SORT_A = 0x04;
inline constexpr uint8_t MATERIAL_TECHSET_SORT_B = 0x08;

inline uint8_t Material_HeaderByte(const Material* material, size_t offset) {
  return reinterpret_cast<const uint8_t*>(material)[offset];
}
inline uint8_t Material_GetSortFlags(const Material* m) { return Material_HeaderByte(m, MATERIAL_SORT_FLAGS_OFFSET); }
inline uint8_t Material_GetSortByte(const Material* m) { return Material_HeaderByte(m, MATERIAL_SORT_BYTE_OFFSET); }
inline void Material_SetSortByte(Material* m, uint8_t sort) {
  reinterpret_cast<uint8_t*>(m)[MATERIAL_SORT_BYTE_OFFSET] = sort;
}
inline uint8_t Material_GetAtlasRows(const Material* m) { return Material_HeaderByte(m, MATERIAL_ATLAS_ROWS_OFFSET); }
inline uint8_t Material_GetAtlasColumns(const Material* m) {
  return Material_HeaderByte(m, MATERIAL_ATLAS_COLUMNS_OFFSET);
}
// The sort-key template the front end starts a surface's key from.
inline uint64_t Material_SortKeyTemplate(const Material* m) { return uint64_t{Material_GetSortByte(m)} << 6; }

inline uint8_t Material_GetTextureCount(const Material* m) { return m->textureCount; }
inline uint8_t Material_GetConstantCount(const Material* m) { return m->constantCount; }
inline uint8_t Material_GetStateCount(const Material* m) { return m->stateBitsCount; }
inline uint8_t Material_GetTechSetFlags(const Material* m) { return m->flags; }
inline uint8_t Material_GetReferencedMaterialCount(const Material* m) { return m->stringCount; }
// Techniques below 60 draw with the built-in "depthprepass" material.
inline bool Material_UsesDepthPrepass(const Material* m, int32_t techniqueIndex) {
  return (m->flags & MATERIAL_TECHSET_DEPTH_PREPASS) && techniqueIndex >= 0 && techniqueIndex < 60;
}

// ---------------------------------------------------------------------------
// Technique sets, techniques, passes and shaders
// ---------------------------------------------------------------------------

inline constexpr int32_t TECHNIQUE_SET_SLOTS = 180;
inline constexpr int32_t TECHNIQUE_2D = 8;  // the slot 2D drawing uses
static_assert(sizeof(TechSet) == 1456 && offsetof(TechSet, techniques) == 16 &&
              sizeof(TechSet::techniques) / sizeof(TechSet::techniques[0]) == TECHNIQUE_SET_SLOTS);
static_assert(sizeof(TechniquePass) == 72 && offsetof(TechniquePass, vertexShader) == 0 &&
              offsetof(TechniquePass, vertexDecl) == 8 && offsetof(TechniquePass, hullShader) == 16 &&
              offsetof(TechniquePass, domainShader) == 24 && offsetof(TechniquePass, pixelShader) == 32);
static_assert(sizeof(VertexShader) == 32 && offsetof(VertexShader, shader) == 8 &&
              offsetof(VertexShader, bytecode) == 16 && offsetof(VertexShader, bytecodeLength) == 24);

// The set's technique at that index; null for a slot the set lacks and for
// an index outside the set.
inline Technique* TechSet_GetTechnique(const TechSet* set, int32_t index) {
  if (!set || index < 0 || index >= TECHNIQUE_SET_SLOTS) return nullptr;
  return set->techniques[index];
}
// A material's technique of that index (null when it has none).
inline Technique* Material_GetTechnique(const Material* m, int32_t index) {
  return TechSet_GetTechnique(m->techniqueSet, index);
}
// A hull shader makes a pass tessellated.
inline bool TechniquePass_IsTessellated(const TechniquePass* pass) { return pass->hullShader != nullptr; }
inline const char* TechniquePass_VertexShaderName(const TechniquePass* pass) {
  return pass->vertexShader ? pass->vertexShader->name : nullptr;
}

// ---------------------------------------------------------------------------
// Models and their surfaces
// ---------------------------------------------------------------------------

static_assert(sizeof(XModelLod) == 64 && offsetof(XModelLod, surfs) == 0x30);
static_assert(sizeof(XSurface) == 264 && offsetof(XSurface, flags) == 0 && offsetof(XSurface, vertCount) == 2 &&
              offsetof(XSurface, triCount) == 4 && offsetof(XSurface, subdivLevelCount) == 7 &&
              offsetof(XSurface, blendShapeCount) == 0xD8 && offsetof(XSurface, blendShapes) == 0xD0);

inline constexpr uint8_t XSURFACE_FLAG_TENSION = 0x40;

// Byte 7: a surface with subdivision levels is drawn through the
// subdivision pipeline.
inline bool XSurface_IsSubdivided(const XSurface* s) { return s->subdivLevelCount != 0; }
inline bool XSurface_HasTension(const XSurface* s) { return (s->flags & XSURFACE_FLAG_TENSION) != 0; }
inline uint16_t XSurface_GetTriCount(const XSurface* s) { return s->triCount; }
inline uint16_t XSurface_GetVertCount(const XSurface* s) { return s->vertCount; }
