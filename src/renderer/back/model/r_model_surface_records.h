// The scene records of a placed or animated model at one level of detail:
// one 88-byte record per drawn surface (a 4-byte marker for a surface that
// is not drawn) in the frame's scene surface data, the motion-blur records
// beside them, and the two subdivision tests the records use.
//
// A model's records are built in a 12288-byte area on the calling thread
// and reserved in the frame's data by one atomic addition, so readers never
// see a half-written model; the area's end is a hard stop: surfaces that do
// not fit even as markers are not drawn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/front/r_subdiv.h"
#include "renderer/r_shared_records.h"

struct DObj;
struct XModel;
struct XSurface;

// ---- limits ----

inline constexpr uint32_t R_MODEL_RECORD_AREA_BYTES = 12288;
// A full record is started only while at most this much of the area is
// used (93 full records); markers may follow up to the area's end.
inline constexpr uint32_t R_MODEL_FULL_RECORD_MARK = 8136;
inline constexpr int32_t R_MODEL_MOTION_BLUR_RECORDS = 192;
inline constexpr int32_t R_MODEL_SURF_MARKER = -3;
inline constexpr int32_t R_MODEL_SURF_RIGID = -4;
inline constexpr int32_t R_MODEL_SURF_NO_SUBDIV = -5;
inline constexpr uint16_t R_MODEL_SURF_LAST = 65535;

// ---- records ----

struct GfxModelPlacement {
  float quat[4];
  float origin[3];
};

// A drawn surface: an instance list of one instance in the whole surface,
// read in place by the instance drawing of draw-surface types 9, 11 and 13.
struct GfxModelSurfaceRecord {
  GfxModelInstanceList list;  // header R_MODEL_SURF_RIGID
  GfxModelInstance instance;  // partIndex R_MODEL_SURF_LAST
};
static_assert(sizeof(GfxModelSurfaceRecord) == 88);
static_assert(offsetof(GfxModelSurfaceRecord, instance) == sizeof(GfxModelInstanceList));
static_assert(R_INSTANCE_LIST_EMPTY_HEADER - uint32_t(R_MODEL_SURF_RIGID) == 1, "a record is a list of one");
static_assert(R_MODEL_FULL_RECORD_MARK / sizeof(GfxModelSurfaceRecord) + 1 == 93);

struct GfxModelMotionBlurRecord {
  uint32_t value;
  float prevQuat[4];
  int32_t prevOrigin[3];  // previous origin x 4096
};
static_assert(sizeof(GfxModelMotionBlurRecord) == 32);
static_assert(R_MODEL_MOTION_BLUR_RECORDS * sizeof(GfxModelMotionBlurRecord) == 6144);

struct GfxModelSurfaceHeader {
  uint8_t flag;  // the model value is not 0
  uint8_t lod;
  uint16_t firstRecord;  // in the frame's scene surface data, 4-byte units
};
static_assert(sizeof(GfxModelSurfaceHeader) == 4);

// ---- what the records read of the model asset ----

// Level records of a model: R_XMODEL_MAX_LODS of R_XMODEL_LOD_BYTES from
// 0x80, the flags byte at 0x3C of each (bit 0: the level holds
// subdivision surfaces; the word at 0x38 is the frame's request bits).
inline constexpr size_t R_XMODEL_LOD_OFFSET = R_XMODEL_LODS_OFFSET;
inline constexpr size_t R_XMODEL_LOD_FLAGS_OFFSET = 0x3C;
static_assert(R_XMODEL_LOD_FLAGS_OFFSET >= R_XMODEL_LOD_REQUEST_OFFSET + 4);
// A surface's part mask: 8 words from 0xDC of the R_XSURFACE_BYTES record,
// bone b at bit 0x80000000 >> (b % 32) of word b / 32.
inline constexpr size_t R_XSURFACE_PART_BITS_OFFSET = 0xDC;
static_assert(R_XSURFACE_PART_BITS_OFFSET + 32 <= R_XSURFACE_BYTES);

bool R_ModelLodHasSubdiv(const XModel* model, int32_t level);
// Byte 7 (the subdivision level count) is not 0.
bool R_SurfaceHasSubdiv(const XSurface* surface);

// ---- subdivision ----

// What the records ask of subdivision drawing: the level a placement needs
// in the view, whether the subdivision cache takes the model this frame,
// and a surface's draw level and cache entry with its compute work
// requested (false: the surface is not drawn). Unset members: no
// subdivision.
struct RModelSubdivHooks {
  uint32_t (*levelForView)(const XModel* model, const GfxModelPlacement& placement, float scale);
  bool (*cacheAccepts)(const XModel* model);
  bool (*requestSurface)(const XSurface* surface, uint32_t level, uint32_t* outDrawLevel, int32_t* outCacheEntry);
};
void R_SetModelSubdivHooks(const RModelSubdivHooks* hooks);

// ---- building ----

// The level's records into the frame's scene surface data. False when the
// level is negative or the frame's data is full (warning 9; the model is
// not drawn). outRecords (may be null) gets the records written, which is
// fewer than the level's surfaces only when the area ran out (warning 10).
bool R_BuildModelSurfaceRecords(GfxModelSurfaceHeader* out, const XModel* model, const DObj* modelData,
                                const GfxModelPlacement& placement, float scale,
                                const GfxModelPlacement& previousPlacement, uint32_t motionBlurValue,
                                bool withMotionBlur, uint32_t modelValue, int32_t level,
                                uint32_t* outRecords = nullptr);
