// Instance matrices of static model instance lists and the rules that
// decide how far one set-up of material, technique and entity constants
// carries over consecutive instance draw surfaces.
//
// World positions of instances are fixed point (12 fractional bits); the
// eye is brought to the same fixed point and subtracted in integers, so a
// position never passes through a 32-bit float before it is eye-relative.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/r_shared_records.h"

// One placed copy: rotation quaternion (x, y, z, w) and fixed-point origin.
// The previous-frame transform block holds these back to back.
struct GfxInstanceTransform {
  float rotation[4];
  int32_t origin[3];
};
static_assert(sizeof(GfxInstanceTransform) == 28);
static_assert(offsetof(GfxInstanceTransform, origin) == 16);
static_assert(offsetof(GfxModelInstance, rotation) == 0 && offsetof(GfxModelInstance, origin) == 16,
              "an instance starts with its transform");

// A list's previous-frame placement: the previous scale (f32 bits), then
// one transform per instance in instance order.
struct GfxPrevInstanceBlock {
  uint32_t prevScaleBits;
  GfxInstanceTransform transforms[1];  // instance count of them
};
static_assert(offsetof(GfxPrevInstanceBlock, transforms) == 4);

inline constexpr double R_INSTANCE_FIXED_ONE = 4096.0;
inline constexpr double R_INSTANCE_FIXED_INV = 1.0 / 4096.0;

// Rows 0-2: the instance's axes times `axisScale` component-wise; row 3:
// origin minus the eye, both in fixed point, then scaled to units; its
// fourth component from -eye[3] (eye[3] = -1 gives 1).
void R_BuildInstanceMatrix(float out[4][4], const GfxInstanceTransform& transform, const float axisScale[4],
                           const float eye[4]);
// The per-object buffer layout: columns become rows, the last row 0,0,0,1.
void R_TransposeInstanceMatrix(const float in[4][4], float out[4][4]);

// ---- batch rule ----

struct GfxInstanceBatchMasks {
  uint64_t w0;
  uint64_t w1;
};
// Bits 24 and 30-63 of word 0, bits 0-21 of word 1.
inline constexpr GfxInstanceBatchMasks R_INSTANCE_UNLIT_MASKS{~((uint64_t(1) << 24) - 1) & ~(uint64_t(0x1F) << 25),
                                                              0x3FFFFFu};
// Bits 24-63 of word 0 (the per-surface flags count), bits 0-21 of word 1.
inline constexpr GfxInstanceBatchMasks R_INSTANCE_LIT_MASKS{~((uint64_t(1) << 24) - 1), 0x3FFFFFu};
// Whole word 1; word 0 bits 24-63, plus the list position (bits 0-15) for
// materials that take the entity's colour, so that such a batch never
// spans two instance lists.
GfxInstanceBatchMasks R_MaterialKeyedMasks(uint32_t modelColorClass);

inline bool R_SameInstanceBatch(const GfxInstanceBatchMasks& m, const DrawSurf& first, const DrawSurf& next) {
  return (first.fields & m.w0) == (next.fields & m.w0) && (first.sortKey & m.w1) == (next.sortKey & m.w1);
}

// True when `next` cannot be drawn under the entity constants of
// `inEffect`: the batch flag bits, the model-colour block when the info in
// effect uses it, the colour transform, the two floats (NaN never equals)
// and the packed colour.
bool R_EntityInfoBreaksBatch(const GfxEntityDrawInfo& inEffect, const GfxEntityDrawInfo& next);

// ---- drawing instance lists ----

// The leading fields of a model surface record that instance drawing
// reads (the asset record's own layout; byte offsets fixed there). The
// zone keeps those records 4-byte aligned only: the head is copied out
// with memcpy, never read through a cast pointer.
struct GfxXSurfacePart {
  uint16_t firstTriangle;
  uint16_t triangleCount;
  uint16_t firstVertex;
  uint16_t vertexCount;
  uint8_t pad[8];
};
static_assert(sizeof(GfxXSurfacePart) == 16);
struct GfxXSurfaceHead {
  uint8_t flags;
  uint8_t pad0;
  uint16_t vertCount;
  uint16_t triCount;
  uint8_t partCount;
  uint8_t subdivLevelCount;
  uint8_t pad1[0x28];
  ID3D11Buffer* vertexBuffer;  // 32-byte vertices
  void* vertexView;
  ID3D11Buffer* indexBuffer;   // 16-bit indices
  const GfxXSurfacePart* parts;
};
static_assert(offsetof(GfxXSurfaceHead, triCount) == 4 && offsetof(GfxXSurfaceHead, partCount) == 6 &&
              offsetof(GfxXSurfaceHead, vertexBuffer) == 0x30 && offsetof(GfxXSurfaceHead, indexBuffer) == 0x40 &&
              offsetof(GfxXSurfaceHead, parts) == 0x48);

// The lighting atlas lookup of a 1-based atlas cell (x, y, 0.5, 1).
inline constexpr float R_INSTANCE_ATLAS_TEXEL_HEIGHT = 128.0f;
void R_InstanceAtlasCoords(uint32_t cell, float out[4]);

// Type-9 runs: each draws consecutive draw surfaces from run->current for
// as long as they share the set-up and leaves run->current on the first
// draw surface not drawn (always past the first).
void R_DrawStaticModelInstances(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawStaticModelInstancesEntity(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawStaticModelInstancesLit(GfxDrawContext context, GfxDrawSurfRun* run);

// ---- subdivision instance lists (types 11 and 13) ----

// One surface part at one subdivision level.
struct GfxSubdivLevelPart {
  uint32_t firstQuad;
  uint32_t quadCount;
  uint32_t firstPatch;
  uint32_t patchCount;
};
static_assert(sizeof(GfxSubdivLevelPart) == 16);
struct GfxSubdivLevelInfo {
  uint32_t quadCount;   // refined quads (two triangles each)
  uint32_t patchCount;  // regular 16-point patches
  const GfxSubdivLevelPart* parts;
  uint32_t partCount;
};
// What instance drawing takes from subdivision drawing: the last level to
// draw for a requested one, a level's counts and part table (false: no
// such level), and the binds of a level's refined output, its patch data
// and its input streams, and the patch constants of a draw.
struct GfxSubdivDrawOps {
  uint32_t (*drawLevel)(const XSurface* surface, uint32_t requested);
  bool (*level)(const XSurface* surface, uint32_t level, GfxSubdivLevelInfo* out);
  void (*bindLevelOutput)(GfxDrawContext context, const XSurface* surface, uint32_t level);
  void (*bindPatchData)(GfxDrawContext context, const XSurface* surface, uint32_t level);
  void (*bindLevel)(GfxDrawContext context, const XSurface* surface, uint32_t level);
  void (*setPatchConstants)(GfxDrawContext context, uint32_t level, uint32_t lastLevel, uint32_t firstPatch);
};
// Null restores the built-in operations.
void R_SetSubdivDrawOps(const GfxSubdivDrawOps* ops);
const GfxSubdivDrawOps* R_BuiltinSubdivDrawOps();

void R_DrawSubdivModelInstances(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivModelInstancesEntity(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivModelInstancesLit(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivPatchInstances(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivPatchInstancesEntity(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivPatchInstancesLit(GfxDrawContext context, GfxDrawSurfRun* run);
