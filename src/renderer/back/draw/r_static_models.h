// Static model drawing: the map's placed props, drawn in groups of one
// model surface with the instances that use it. The instanced branch
// writes each instance's transform (and lighting) into two per-instance
// constant buffers and draws the group in instanced draws; the plain
// branch draws once per instance from the mesh with the instance's
// precompiled constant buffer. The pass's static-model layout (0-5)
// decides what per-instance data is bound.
//
// A batch is a run of records of the merged drawing's static-model kinds:
// each record's first word holds the number of groups minus one in bits
// 39-42, then one u16 per group (bits 0-3 the surface within the model,
// bits 4-15 where the group record lies in the frame's surface data, in
// 4-byte words). A group record: the model's surface array, the instance
// count (u16), the instance indexes (u16 each), one level-of-detail byte
// per instance, then one u32 patch-data base per model surface.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

class ID3D11Buffer;
struct GfxMergeFrame;
struct GfxMergeList;
struct GfxStaticModelDrawInst;
struct GfxSubdivSurface;
struct GfxViewInfo;

// What the branches read of a model surface.
struct GfxStaticModelSurface {
  ID3D11Buffer* indexBuffer;         // 16-bit indices
  ID3D11Buffer* vertexBuffer;        // 32-byte vertices
  ID3D11Buffer* secondVertexBuffer;  // layout 5: 4 bytes a vertex
  uint32_t triCount;
  uint32_t vertexOffset;  // the surface's first vertex within the model
  const GfxSubdivSurface* subdiv;  // its subdivision data (null: none)
};

inline constexpr uint16_t R_SMODEL_FLAG_LIGHTING_CACHE = 0x20;
inline constexpr uint16_t R_SMODEL_FLAG_LIGHTING_INDEX = 0x40;
inline constexpr uint16_t R_SMODEL_FLAG_VERTEX_COLORS = 0x80;
inline constexpr uint16_t R_SMODEL_FLAG_LIGHTMAP = 0x100;

// A static-model instance of the world.
struct GfxStaticModelInstance {
  float origin[3];
  float axes[3][3];
  float scale;
  uint16_t lightingCacheIndex;
  uint16_t lightingFlags;  // R_SMODEL_FLAG_*
  uint8_t constantBlock;   // non-zero: bind its per-object constant block
  uint8_t probe;
  uint8_t pad[2];
};
static_assert(sizeof(GfxStaticModelInstance) == 60);
// Its lighting record (parallel to the instances). Layout 3 reads the
// first four 16-bit words as half floats.
struct GfxStaticModelInstanceLighting {
  uint16_t halfs[4];
  ID3D11Buffer* vertexColors;  // 20-byte entries, one a mesh vertex
  uint32_t lightmapIndex;
  uint32_t lightmapTransform[4];
};
static_assert(sizeof(GfxStaticModelInstanceLighting) == 40);

// The world's static-model drawing data.
struct GfxStaticModelDrawData {
  const GfxStaticModelInstance* instances;
  const GfxStaticModelInstanceLighting* lighting;
  uint32_t instanceCount;
  ID3D11Buffer* const* constantsA;  // precompiled per-instance buffers
  ID3D11Buffer* const* constantsB;
  ID3D11Buffer* const* instanceBlocks;  // the frame's per-object blocks by instance (null: none)
};
// Copied; null clears. Set between frames.
void R_SetStaticModelDrawData(const GfxStaticModelDrawData* data);
// What is set (instanceCount 0 when nothing).
const GfxStaticModelDrawData* R_GetStaticModelDrawData();

// The world's load, between frames, after the static models' precompiled
// constant buffers were made: one instance a draw record (placement from
// the record; no lighting-cache record, lighting index, constant block or
// probe of its own, which the draw records do not carry), a lighting
// record each (no vertex colours, lightmap 0) and the precompiled buffers
// as sets A and B, installed for drawing.
void R_InstallStaticModelDrawData(const GfxStaticModelDrawInst* insts, uint32_t count);
// The world's unload, between frames: drawing data cleared and the world's
// GPU resources of the instances released.
void R_ReleaseStaticModelDrawData();

// The static-model streams of a view's list of the frame record the view
// belongs to, as the merge's static-model kinds: plain (A2), instanced
// (A3) and subdivision (A4), with the job's model records as the frame's
// group records. False when the list has none.
bool R_AttachStaticModelRecords(GfxMergeList* list, GfxMergeFrame* frame, const GfxViewInfo* view, int32_t listIndex);

// Per-instance buffer capacities of the instanced branch.
inline constexpr uint32_t R_SMODEL_INSTANCES_PER_DRAW = 128;
inline constexpr uint32_t R_SMODEL_TRANSFORM_BYTES = 64;
inline constexpr uint32_t R_SMODEL_LIGHTING_ENTRY_BYTES = 16;
inline constexpr int32_t R_WARN_SMODEL_LAYOUT = 68;
inline constexpr uint32_t R_TECHNIQUE_TYPE_NO_LAYOUT_WARNING = 55;

// The entries (unlit / lit) over the records of [begin, end); surface data
// and group records from the frame.
void R_DrawStaticModelsInstanced(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                                 const uint8_t* end);
void R_DrawStaticModelsInstancedLit(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                                    const uint8_t* end);
void R_DrawStaticModels(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                        const uint8_t* end);
void R_DrawStaticModelsLit(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                           const uint8_t* end);

// The subdivision-level and patch branches (layout 0: per instance with
// its own world matrix).
void R_DrawSubdivStaticModels(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                              const uint8_t* end);
void R_DrawSubdivStaticModelsLit(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                                 const uint8_t* end);
void R_DrawPatchStaticModels(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                             const uint8_t* end);
void R_DrawPatchStaticModelsLit(GfxDrawContext context, const GfxMergeFrame* frame, const uint8_t* begin,
                                const uint8_t* end);

// The transform row block of an instance: (axis x of axes 0-2 times
// scale, origin x), then the y and z rows, then (0, 0, 0, 1).
void R_StaticModelTransform(const GfxStaticModelInstance& instance, float out[16]);
// The world matrix of an instance written into the source state.
void R_SetStaticModelObjectMatrix(GfxSourceState* source, const GfxStaticModelInstance& instance);

// At world unload: the vertex-colour buffer of every instance that owns
// one (flag bit 7) released and its slot cleared.
void R_ReleaseWorldGpuResources(const GfxStaticModelInstance* instances, GfxStaticModelInstanceLighting* lighting,
                                uint32_t count);
