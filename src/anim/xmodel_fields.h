// The members of the model and material records that their loaders copy as
// stored (a record description names only what loading must process), as
// this subsystem reads them, and the members the descriptions name for
// their stored form that this subsystem knows by their meaning. Readers and
// writers go through memcpy: the records are packed to 4 bytes.
// Internal to the animation code and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/records/db_records.h"

// Which of the renderer's distance ramps the model's LOD choice uses (u8).
inline constexpr size_t XMODEL_LOD_RAMP_TYPE_OFFSET = 0x00C;
// Contents flags traces and collision test against (u32).
inline constexpr size_t XMODEL_CONTENTS_OFFSET = 0x210;
// Bounding radius (f32), then the bounding box: centre x, y, z and half
// extents x, y, z (f32[6]).
inline constexpr size_t XMODEL_RADIUS_OFFSET = 0x220;
inline constexpr size_t XMODEL_BOUNDS_OFFSET = 0x224;
// Blend-shape targets (u16); the weights are counted beside it, by the
// number of their canonical names (XModel::numScriptStrings, the names
// XModel::scriptStrings), and followed by the driver count
// (XModel::numEntries260, drivers XModel::entries260).
inline constexpr size_t XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET = 0x24E;

// The factor of the animated translation of bones (f32), then the bones
// whose translation is not scaled (u32[8], bone b = word b / 32, bit
// 0x80000000 >> (b % 32), numbered within the model).
inline constexpr size_t XMODEL_SCALE_OFFSET = 0x010;
inline constexpr size_t XMODEL_NO_SCALE_BITS_OFFSET = 0x014;

static_assert(offsetof(XModel, pad_0xC) == XMODEL_LOD_RAMP_TYPE_OFFSET);
static_assert(XMODEL_SCALE_OFFSET >= offsetof(XModel, pad_0xE) &&
              XMODEL_NO_SCALE_BITS_OFFSET + 8 * sizeof(uint32_t) <= offsetof(XModel, boneNames));
static_assert(offsetof(XModel, pad_0x210) == XMODEL_CONTENTS_OFFSET);
static_assert(offsetof(XModel, pad_0x220) == XMODEL_RADIUS_OFFSET);
static_assert(XMODEL_BOUNDS_OFFSET + 6 * sizeof(float) <= offsetof(XModel, surfaceValues));
static_assert(XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET >= offsetof(XModel, pad_0x248) &&
              XMODEL_BLEND_SHAPE_TARGET_COUNT_OFFSET + sizeof(uint16_t) == offsetof(XModel, numScriptStrings));

// One collision surface of a model: the records XModel::entries208 holds
// (XModel::numEntries208 of them).
struct XModelCollSurf {
  float bounds[6];  // centre and half extents, in the base pose of its bone
  uint32_t boneIdx;
  uint32_t contents;
  uint32_t surfFlags;
};
static_assert(sizeof(XModelCollSurf) == 36);
static_assert(offsetof(XModelCollSurf, boneIdx) == 24);

// A material texture entry starts with the hash of its sampler's name (u32).
inline constexpr size_t MATERIAL_TEXTURE_NAME_HASH_OFFSET = 0;
static_assert(offsetof(MaterialTexture, pad_0x0) == MATERIAL_TEXTURE_NAME_HASH_OFFSET);

template <typename T>
inline T XModelReadField(const XModel* model, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(model) + offset, sizeof(value));
  return value;
}

template <typename T>
inline void XModelWriteField(XModel* model, size_t offset, const T& value) {
  std::memcpy(reinterpret_cast<uint8_t*>(model) + offset, &value, sizeof(value));
}

inline XModelCollSurf XModelReadCollSurf(const XModel* model, uint32_t index) {
  XModelCollSurf surf;
  std::memcpy(&surf, model->entries208 + size_t{index} * sizeof(XModelCollSurf), sizeof(surf));
  return surf;
}

inline uint32_t MaterialTextureNameHash(const MaterialTexture& texture) {
  uint32_t hash;
  std::memcpy(&hash, reinterpret_cast<const uint8_t*>(&texture) + MATERIAL_TEXTURE_NAME_HASH_OFFSET, sizeof(hash));
  return hash;
}

inline void MaterialTextureSetNameHash(MaterialTexture* texture, uint32_t hash) {
  std::memcpy(reinterpret_cast<uint8_t*>(texture) + MATERIAL_TEXTURE_NAME_HASH_OFFSET, &hash, sizeof(hash));
}
