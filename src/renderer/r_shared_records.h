// The records the renderer's parts hand each other (the device code, the
// front end and the render backend): their layouts are fixed here, in one
// place, so that a change to one is seen by every reader.
//
// The scene surface data holds instance lists at 8-byte boundaries (their
// surface pointer is 8-aligned); draw surfaces name them by 4-byte word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "renderer/device/r_image.h"

class ID3D11DeviceContext;
class ID3D11CommandList;
struct XSurface;

// ---- render commands ----

// Every command starts with this header; commands follow without gaps.
struct RenderCmdHeader {
  uint16_t size;  // the whole command, a multiple of 4
  uint8_t type;   // 0 ends the list
  uint8_t group;  // 0x80 | UI panel, 0x40 post-blur, 0 ordinary
};
static_assert(sizeof(RenderCmdHeader) == 4);
static_assert(offsetof(RenderCmdHeader, type) == 2 && offsetof(RenderCmdHeader, group) == 3);

// ---- draw surfaces ----

// Two 64-bit words compared as one unsigned 128-bit number, the second word
// more significant. Word 0: bits 0-15 the record's position in the scene
// surface data in 4-byte words, 16-23 the reflection-probe index, 24 an
// entity-info index is carried, 25-29 surface flags, 30-45 the material's
// key template, 46-61 the light index. Word 1: the material's key word with
// bits 1-5 the draw-surface type.
struct DrawSurf {
  uint64_t fields;
  uint64_t sortKey;
};
static_assert(sizeof(DrawSurf) == 16);
static_assert(offsetof(DrawSurf, fields) == 0 && offsetof(DrawSurf, sortKey) == 8);

// ---- scene surface data ----

inline constexpr uint32_t R_SCENE_SURFACE_DATA_BYTES = 1u << (16 + 2);

struct GfxModelInstance {
  float rotation[4];   // quaternion x, y, z, w
  int32_t origin[3];   // world position in 1/4096 units
  uint16_t partIndex;  // 0xFFFF: the whole surface
  uint16_t pad;
};
static_assert(sizeof(GfxModelInstance) == 32);
static_assert(offsetof(GfxModelInstance, origin) == 16 && offsetof(GfxModelInstance, partIndex) == 28);

// An instance list; its instances follow it. The scene's model surface
// records are lists of one instance: a 56-byte head and one 32-byte
// instance make their 88 bytes. The head's last 16 bytes are the records'
// own: instance drawing does not read them.
inline constexpr uint32_t R_INSTANCE_LIST_EMPTY_HEADER = 0xFFFFFFFDu;  // -3: no instance
struct GfxModelInstanceList {
  uint32_t header;  // -3 - instance count
  // The model value of a surface record: bits 0-15 the entity-info index,
  // 16-31 the lighting atlas cell.
  uint16_t entityInfoIndex;
  uint16_t lightingAtlasIndex;  // 1-based atlas cell
  uint16_t probeAmbient[4];     // half floats
  uint16_t prevTransformIndex;  // in 4-byte words; 0xFFFF none
  uint8_t subdivLevel;
  uint8_t pad[5];
  const XSurface* surface;
  float scale;
  uint32_t patchDataBase;
  int32_t subdivCache;       // the subdivision cache entry; -5 drawn without subdivision
  int32_t motionBlurOffset;  // of the surface's motion-blur record; -1 none
  uint32_t reserved[2];
};
static_assert(sizeof(GfxModelInstanceList) == 56);
static_assert(offsetof(GfxModelInstanceList, entityInfoIndex) == 4 &&
              offsetof(GfxModelInstanceList, lightingAtlasIndex) == 6 &&
              offsetof(GfxModelInstanceList, probeAmbient) == 8 &&
              offsetof(GfxModelInstanceList, prevTransformIndex) == 16 &&
              offsetof(GfxModelInstanceList, subdivLevel) == 18 && offsetof(GfxModelInstanceList, surface) == 24 &&
              offsetof(GfxModelInstanceList, scale) == 32 && offsetof(GfxModelInstanceList, patchDataBase) == 36 &&
              offsetof(GfxModelInstanceList, subdivCache) == 40 &&
              offsetof(GfxModelInstanceList, motionBlurOffset) == 44);
constexpr uint32_t R_InstanceListCount(uint32_t header) { return R_INSTANCE_LIST_EMPTY_HEADER - header; }

// Per-entity drawing constants of a frame, indexed by an instance list's
// entity-info index.
inline constexpr uint32_t R_ENTITY_INFO_BATCH_FLAGS = 0x1E401Fu;
inline constexpr uint32_t R_ENTITY_INFO_MODEL_COLOR = 0x100000u;
struct GfxEntityDrawInfo {
  uint32_t flags;
  float timeOffset;      // seconds
  uint32_t packedColor;  // RGBA from the high byte down
  float scriptParm;
  uint64_t colorTransform[2];
  uint64_t modelColorData[5];  // colour, alternate and emissive colour (11 floats with the word after)
  uint32_t modelColorLast;
};
static_assert(sizeof(GfxEntityDrawInfo) == 80);
static_assert(offsetof(GfxEntityDrawInfo, timeOffset) == 4 && offsetof(GfxEntityDrawInfo, packedColor) == 8 &&
              offsetof(GfxEntityDrawInfo, scriptParm) == 12 && offsetof(GfxEntityDrawInfo, colorTransform) == 16 &&
              offsetof(GfxEntityDrawInfo, modelColorData) == 32 && offsetof(GfxEntityDrawInfo, modelColorLast) == 72);

// ---- draw lists recorded on workers ----

// One slot per draw-list id of a frame record.
inline constexpr int32_t R_DRAW_LIST_SLOT_COUNT = 86;
struct GfxDrawListSlot {
  ID3D11DeviceContext* context;    // what the list was recorded into
  ID3D11CommandList* commandList;  // FinishCommandList's result
  uint32_t poolIndex;              // the pool context used
  std::atomic<uint32_t> pending;   // 1 from queueing until the list is finished
};
static_assert(sizeof(std::atomic<uint32_t>) == 4);
static_assert(sizeof(GfxDrawListSlot) == 24);
static_assert(offsetof(GfxDrawListSlot, commandList) == 8 && offsetof(GfxDrawListSlot, poolIndex) == 16 &&
              offsetof(GfxDrawListSlot, pending) == 20);

// ---- lighting records ----

// A sampled lighting handle's record.
struct GfxLightingData {
  uint8_t primaryLightIndex;
  uint8_t pad;
  uint16_t ambient[3];  // half floats
};
static_assert(sizeof(GfxLightingData) == 8);
static_assert(offsetof(GfxLightingData, ambient) == 2);

// The light set of a surface: up to four primary lights and a count.
struct GfxLightSetRecord {
  uint16_t lights[4];
  uint8_t count;
  uint8_t pad;
};
static_assert(sizeof(GfxLightSetRecord) == 10);
static_assert(offsetof(GfxLightSetRecord, count) == 8);

// ---- images as the backend reads them ----

// The shader-resource view is the record's second word and 2D images carry
// map type 3 (the whole record's layout: r_image.h).
static_assert(offsetof(GfxImage, view) == 8);
static_assert(offsetof(GfxImage, mapType) == 0x1C && MAPTYPE_2D == 3);
