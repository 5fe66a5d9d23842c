// Subdivision surfaces: the GPU buffers made of a surface's subdivision
// levels when its model loads, the model's subdivision cache buffer, and
// the per-frame compute commands that evaluate the surfaces drawn: one
// surface request per model LOD a frame, then instance or evaluation
// commands per level and the skinned refinement commands, each linked into
// the frame's numbered compute command lists for the backend.
//
// The database's load hooks (R_CreateSubdivCacheBuffer and
// R_CreateSubdivLevelBuffers, r_public.h) hand over to the two creators
// below. Everything queued here may run on any worker thread: space and
// links are claimed lock-free.
#pragma once

#include <cstdint>

struct GfxComputeCmdList;
struct GfxSubdivLevel;
struct XModel;
struct XSurface;

// ---- loaded layout (fast-file records; they lie at 4- or 16-aligned places
// and are read whole) ----

inline constexpr uint32_t R_SUBDIV_LEVEL_BYTES = 232;
inline constexpr uint32_t R_SUBDIV_RECORD_BYTES = 56;
inline constexpr uint32_t R_SUBDIV_CACHE_RECORD_OFFSET = 0x20;  // in the subdivision record
inline constexpr uint32_t R_XSURFACE_BYTES = 264;
inline constexpr uint32_t R_SURFACE_SUBDIV_OFFSET = 0x90;       // the surface's subdivision pointer
inline constexpr uint32_t R_SURFACE_SUBDIV_LEVELS_OFFSET = 0x07;  // its level count (u8)

// Surface i of a LOD's surface array.
inline const XSurface* R_SurfaceAt(const XSurface* surfaces, int32_t i) {
  return reinterpret_cast<const XSurface*>(reinterpret_cast<const unsigned char*>(surfaces) +
                                           static_cast<long>(i) * R_XSURFACE_BYTES);
}

// The counts of one level, as the level record stores them.
struct GfxSubdivLevelCounts {
  uint32_t faceCount;            // 12 bytes of face indices each
  uint32_t regularPatchCount;    // 32 bytes of indices, 4 of flags, 32 of cones each
  uint32_t facePointBytes;
  uint32_t edgePointCount;       // 8 bytes each
  uint32_t vertexPointBytes;
  uint32_t normalCount;          // normals exist when not 0
  uint32_t normalBytes;
  uint32_t transitionPointCount; // 4 bytes each
  bool hasCones;
};
bool R_GetSubdivLevelCounts(const XSurface* surface, uint32_t level, GfxSubdivLevelCounts* out);
uint32_t R_GetSubdivLevelCount(const XSurface* surface);

// Slots of a level record from 0x98 on, where the level's GPU objects are
// stored. Data buffers keep only their views (each view holds its buffer);
// the two index buffers are kept for binding.
enum GfxSubdivLevelSlot : uint32_t {
  R_SUBDIV_SLOT_PATCH_INDICES = 0,  // index buffer "regularPatchIndices"
  R_SUBDIV_SLOT_PATCH_INDEX_VIEW,   // "regularPatchIndexBufferView"
  R_SUBDIV_SLOT_PATCH_FLAGS_VIEW,   // "regularPatchFlagsView"
  R_SUBDIV_SLOT_PATCH_CONES_VIEW,   // "regularPatchConesView" (null without cones)
  R_SUBDIV_SLOT_FACE_INDICES,       // index buffer "faceIndices"
  R_SUBDIV_SLOT_FACE_POINTS_VIEW,   // "facePointsView"
  R_SUBDIV_SLOT_EDGE_POINTS_VIEW,   // "edgePointsView"
  R_SUBDIV_SLOT_VERTEX_POINTS_VIEW, // "vertexPointsView"
  R_SUBDIV_SLOT_NORMALS_VIEW,       // "normalsView"
  R_SUBDIV_SLOT_TRANSITION_VIEW,    // "transitionPointsView"
  R_SUBDIV_LEVEL_SLOTS
};
inline constexpr uint32_t R_SUBDIV_LEVEL_SLOTS_OFFSET = 0x98;
static_assert(R_SUBDIV_LEVEL_SLOTS_OFFSET + 8 * R_SUBDIV_LEVEL_SLOTS == R_SUBDIV_LEVEL_BYTES);
// The GPU object in a level's slot (null: none was made).
void* R_GetSubdivLevelObject(const XSurface* surface, uint32_t level, GfxSubdivLevelSlot slot);

// Byte sizes of the buffers made of a level (0: none is made).
struct GfxSubdivLevelSizes {
  uint32_t patchIndices, patchFlags, patchCones, faceIndices, facePoints, edgePoints, vertexPoints, normals,
      transitionPoints;
};
GfxSubdivLevelSizes R_SubdivLevelBufferSizes(const GfxSubdivLevelCounts& counts);

// The subdivision cache record: {u32 byte size, buffer, raw view}.
struct GfxSubdivCacheRecord {
  uint32_t size;
  uint32_t pad;
  void* buffer;
  void* view;
};
static_assert(sizeof(GfxSubdivCacheRecord) == 24);
inline constexpr uint32_t R_SUBDIV_CACHE_BIND_FLAGS = 137;  // vertex buffer, shader resource, unordered access

// The cache buffer "subdivCache" and its view when the record's size is not
// 0; the level buffers of every level of the surface when
// "r_loadForRenderer" is set (the stored slot values are cleared first).
void R_LoadSubdivCacheBuffer(void* cacheRecord);
void R_LoadSubdivLevelBuffers(XSurface* surface);
// Releases what the load hooks made for a surface (its levels and its
// cache) or for one cache record, clearing the slots; the GPU memory total
// loses each buffer's width.
void R_ReleaseSurfaceSubdivBuffers(void* surface);
void R_ReleaseSubdivCacheBuffer(void* cacheRecord);

// ---- compute commands ----

// The surfaces' GPU-side subdivision records (the compute passes' and the
// draws' view of a loaded surface), one per surface whose level buffers
// were made. The loader registers a surface after making its buffers and
// installs the lookup the backend reads them through; a release takes the
// record away. At most R_SUBDIV_MAX_SURFACES at once (past that a surface
// is drawn and refined as if it had no subdivision data).
struct GfxSubdivSurface;
inline constexpr uint32_t R_SUBDIV_MAX_SURFACES = 1024;
// Fills a record of the surface from its level records (views from the
// level slots, at most 4 levels); false for a surface without levels.
bool R_BuildSubdivSurface(const XSurface* surface, GfxSubdivSurface* out, GfxSubdivLevel* levels,
                          uint32_t levelCapacity);
const GfxSubdivSurface* R_RegisterSubdivSurface(const XSurface* surface);
void R_UnregisterSubdivSurface(const XSurface* surface);
// The installed lookup: the registered record of a surface, or null.
const GfxSubdivSurface* R_FindSubdivSurface(const XSurface* surface);
// A record given up (released, or replaced by changed data) keeps its
// contents and is taken by no registration until the frames that may
// still read it are done: the frame road reports each frame start, and a
// drain of every handed-over frame with none being built.
void R_NoteSubdivFrameStart();
void R_NoteSubdivFramesDrained();

// The frame's compute kinds the queues record into (those of the list's
// executor): 1 surface requests, 2 skinned refinements, and per level k
// 3 + 6k instances and evaluations, 6k + 4 transition points, 6k + 5
// faces, 6k + 6 edges, 6k + 7 vertices, 6k + 8 normals. The list holds
// four levels, so a surface is refined to level 3 at most.
inline constexpr int32_t R_SUBDIV_LIST_REQUESTS = 1;
inline constexpr int32_t R_SUBDIV_LIST_REFINE = 2;
inline constexpr int32_t R_SUBDIV_MAX_LEVEL = 3;
constexpr int32_t R_SubdivInstanceList(int32_t level) { return 3 + 6 * level; }
constexpr int32_t R_SubdivTransitionList(int32_t level) { return 6 * level + 4; }
constexpr int32_t R_SubdivFaceList(int32_t level) { return 6 * level + 5; }
constexpr int32_t R_SubdivEdgeList(int32_t level) { return 6 * level + 6; }
constexpr int32_t R_SubdivVertexList(int32_t level) { return 6 * level + 7; }
constexpr int32_t R_SubdivNormalList(int32_t level) { return 6 * level + 8; }

struct GfxSubdivPlacement {
  float quat[4];
  int32_t origin[3];  // units of 1/4096
};

// The frame's compute command list the functions below write (null
// outside a frame; tests may point them at one of their own).
GfxComputeCmdList* R_GetSubdivCmdBuffer();
void R_SetSubdivCmdBuffer(GfxComputeCmdList* list);

// Whether subdivision surfaces are drawn ("r_subdiv").
bool R_SubdivEnabled();
// The level the backend evaluates a surface to: r_subdivLimit, within the
// surface's levels and the list's four.
int32_t R_ChooseSubdivLevel(const XSurface* surface);

// Each allocates its record's data and links it into its kinds in order;
// false (with "Compute command list overflow\n" once a frame) when the
// space or a record is not had: the caller stops preparing that entity.
// A surface without a registered record queues nothing and succeeds.
//   instance: a tessellation-factor record of a placed surface (its
//     rotation, its position in 1/4096 units, the whole surface, its scale;
//     factors at the cache offset) into 3 + 6k for k up to the level;
//   evaluation: a skinned tessellation-factor record (vertices at the
//     output offset, factors at the cache offset), the same kinds;
//   static instance: the world's static model values[0] (values[1] its
//     LOD and values[2] its surface, for the caller), placed as the world
//     places it, the same kinds;
//   refinement: an unpack of the skinned vertices at skinnedOffset to
//     outputOffset into kind 2, then the level passes over outputOffset
//     into the kinds whose data each level has (transition points only at
//     the chosen level).
bool R_QueueSubdivInstance(GfxComputeCmdList* stream, const XSurface* surface, int32_t level, uint32_t cacheOffset,
                           uint32_t instanceIndex, const GfxSubdivPlacement& placement, float scale);
bool R_QueueSubdivEvaluation(GfxComputeCmdList* stream, const XSurface* surface, int32_t level,
                             uint32_t cacheOffset, uint32_t outputOffset);
bool R_QueueSubdivStaticInstance(GfxComputeCmdList* stream, const XSurface* surface, int32_t level,
                                 const uint32_t values[3]);
bool R_QueueSubdivRefinement(GfxComputeCmdList* stream, const XSurface* surface, uint32_t skinnedOffset,
                             int32_t level, uint32_t outputOffset);

// ---- per-frame requests ----

// The requester: its flags byte's top bit marks a static model of the
// world, whose request word is the world's word for info's model index.
struct GfxSubdivEntity {
  uint8_t flags;
};
inline constexpr uint8_t R_SUBDIV_ENTITY_STATIC_MODEL = 0x80;
struct GfxSubdivRequestInfo {
  uint32_t staticModelIndex;
};
inline constexpr uint32_t R_SUBDIV_MAX_STATIC_MODELS = 0x10000;
// The offset of a LOD record's request word (inside the model's LOD array).
inline constexpr uint32_t R_XMODEL_LODS_OFFSET = 0x80;
inline constexpr uint32_t R_XMODEL_LOD_BYTES = 64;
inline constexpr uint32_t R_XMODEL_LOD_REQUEST_OFFSET = 0x38;
inline constexpr int32_t R_XMODEL_MAX_LODS = 6;

// Marks the model's LOD requested this frame; the first request queues a
// whole-surface record (kind 1) for every surface of the LOD with
// registered subdivision data, a second one queues nothing. False only when a command could not be queued.
bool R_RequestModelSubdiv(const XModel* model, int32_t lod, const GfxSubdivEntity* entity,
                          const GfxSubdivRequestInfo* info);
// The request bits of a LOD (or of a static model when entity says so).
uint32_t R_GetSubdivRequestBits(const XModel* model, int32_t lod, const GfxSubdivEntity* entity,
                                const GfxSubdivRequestInfo* info);
// Clears every request bit set since the last call (between frames).
void R_ClearSubdivRequests();
