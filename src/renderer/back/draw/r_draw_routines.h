// Draw routines by surface type. Merged drawing hands each batch of
// surfaces that share a material and technique to a routine chosen by the
// kind of geometry: the seven routines of draw-surface types 8-14 (world
// surfaces, static model instances, skinned models, subdivision surfaces
// and their tessellated forms) through a fixed table, and the routines of
// the frame's code meshes, glass, impact marks, particle clouds, sparks,
// world runs and static-model runs. Each sets up what its run shares, then
// loops over the run's surfaces binding per-surface data and drawing,
// until the masked draw-surface key changes.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_surface_kinds.h"
#include "renderer/r_shared_records.h"

class ID3D11Buffer;

// ---- batch masks ----

// A run goes on while both words stay equal under the plain mask (record
// position, probe and lightmap may change inside it).
inline constexpr uint64_t R_BATCH_MASK_W0 = ~((uint64_t(1) << 24) - 1) & ~(uint64_t(0x1F) << 25);
inline constexpr uint64_t R_BATCH_MASK_W1 = 0x3FFFFF;
// A change under the lit change mask rebinds lightmap and probe.
inline constexpr uint64_t R_LIT_CHANGE_MASK_W0 = ~uint64_t(0xFFFF);
// Skinned lit runs.
inline constexpr uint64_t R_LIT_BATCH_MASK_W0 = ~((uint64_t(1) << 24) - 1);

// Draw-surface word 0 fields.
constexpr uint32_t R_DrawSurfRecordWord(uint64_t w0) { return uint32_t(w0 & 0xFFFF); }
constexpr uint32_t R_DrawSurfProbe(uint64_t w0) { return uint32_t(w0 >> 16) & 0xFF; }
constexpr uint32_t R_DrawSurfLightmap(uint64_t w0) { return uint32_t(w0 >> 25) & 0x1F; }
constexpr bool R_DrawSurfHasEntityInfo(uint64_t w0) { return (w0 >> 24) & 1; }
constexpr uint32_t R_DrawSurfType(uint64_t w1) { return uint32_t(w1 >> 1) & 0x1F; }

// Stencil-marking bits of an entity's flags.
inline constexpr uint32_t R_ENTITY_STENCIL_BITS = 0xE401E;
inline constexpr uint32_t R_ENTITY_DEPTH_HACK = 0x1;

// ---- what the routines read of the frame ----

// A world surface as its draws need it.
struct GfxMergeWorldSurface {
  uint32_t triCount;
  uint32_t firstIndex;
  ID3D11Buffer* vertexBuffer;
  uint32_t stride;
  float centre[3];
  float halfExtent[3];
  float tessellationScale;
};
// The record of a type-8 draw surface in the frame's surface data.
inline constexpr uint32_t R_NO_PLACEMENT_INDEX = 0xFFFFFFFFu;
struct GfxWorldSurfaceRecord {
  uint32_t surface;
  uint32_t placement;  // into the frame's placements; R_NO_PLACEMENT_INDEX: world space
};
static_assert(sizeof(GfxWorldSurfaceRecord) == 8);
// The record of a type-10, 12 or 14 draw surface.
struct GfxSkinnedSurfaceRecord {
  uint32_t streamOffset;   // bytes into the skinned vertex buffer
  uint16_t entityInfo;     // index into the frame's entity draw infos
  uint16_t lightingIndex;  // model lighting block
  uint32_t lightSet;
  uint16_t prevTransform;  // 65535: none
  uint16_t level;
  uint32_t modelSurface;   // index into the frame's model surfaces
  uint32_t pad;
};
static_assert(sizeof(GfxSkinnedSurfaceRecord) == 24);
struct GfxModelSurfaceBuffers {
  ID3D11Buffer* indexBuffer;
  uint32_t triCount;
};
// A code-mesh record (kind A7).
struct GfxCodeMeshRecord {
  uint64_t key;
  uint32_t triCount;
  int32_t baseVertex;
  uint32_t indexByteOffset;
  uint16_t argIndex;
  uint16_t argCount;
  uint64_t pad;
};
static_assert(sizeof(GfxCodeMeshRecord) == 32);
// A glass record (kind A9).
struct GfxGlassRecord {
  uint64_t key;
  uint32_t probe;
  uint32_t triCount;
  uint32_t indexByteOffset;
  uint32_t lightingIndex;
  uint64_t pad;
};
static_assert(sizeof(GfxGlassRecord) == 32);
// An impact-mark record (kind A8).
struct GfxMarkRecord {
  uint64_t key;
  uint32_t indexByteOffset;
  uint16_t triCount;
  uint8_t markKind;  // 1 static model, 2 world surface, 3 and 4 models
  uint8_t probe;
  uint32_t lightingWord;
  uint32_t pad;
};
static_assert(sizeof(GfxMarkRecord) == 24);

// A particle cloud of the frame (kind A10 names it by bits 16-23).
inline constexpr uint32_t R_CLOUD_FLAG_QUADS = 0x4;
struct GfxParticleCloudRecord {
  uint32_t flags;
  uint32_t sizeBits;  // 1024 >> sizeBits particles
  GfxPlacement placement;
  uint8_t pad[40];
};
static_assert(sizeof(GfxParticleCloudRecord) == 80);
// A spark of the frame's spark list (kind A11 names it by bits 32-47).
struct GfxSparkRecord {
  uint32_t firstVertex;
  uint32_t primCount;
};
static_assert(sizeof(GfxSparkRecord) == 8);

struct GfxMeshBufferPair {
  ID3D11Buffer* indexBuffer;
  ID3D11Buffer* vertexBuffer;
  uint32_t stride;
};
inline constexpr uint32_t R_CODE_MESH_BUFFERS = 5;  // translucent, emissive, three shadow cascades
inline constexpr uint32_t R_CODE_MESH_ARG_TABLE = 512 + 3 * 2048;
// Where buffer b's share of the argument table starts, and its size.
uint32_t R_CodeMeshArgBase(uint32_t buffer);
uint32_t R_CodeMeshArgShare(uint32_t buffer);

struct GfxMergeFrame {
  const uint64_t* worldSort;  // two words per world surface
  uint32_t worldSortCount;
  const GfxMergeWorldSurface* worldSurfaces;
  uint32_t worldSurfaceCount;
  const GfxPlacement* placements;  // of the world surfaces that move
  uint32_t placementCount;
  ID3D11Buffer* worldIndexBuffer;
  const uint32_t* surfaceData;  // the scene surface data, 4-byte words
  uint32_t surfaceDataWords;
  const GfxEntityDrawInfo* entityInfo;
  uint32_t entityInfoCount;
  const GfxModelSurfaceBuffers* modelSurfaces;
  uint32_t modelSurfaceCount;
  ID3D11Buffer* skinnedVertexBuffer;
  GfxMeshBufferPair codeMesh[R_CODE_MESH_BUFFERS];
  uint32_t codeMeshBuffer;  // the buffer the list's code meshes use
  const float (*codeMeshArgs)[4];  // R_CODE_MESH_ARG_TABLE entries
  GfxMeshBufferPair glass;
  GfxMeshBufferPair marks;
  const GfxParticleCloudRecord* clouds;
  uint32_t cloudCount;
  GfxMeshBufferPair cloudQuads;  // 6 indices a particle
  GfxMeshBufferPair cloudLines;  // 2 indices a particle
  const GfxSparkRecord* sparks;
  uint32_t sparkCount;
  ID3D11Buffer* sparkIndexBuffer;
  ID3D11Buffer* sparkVertexBuffer;
  uint32_t sparkStride;
  const uint32_t* prevTransformData;  // previous-frame instance transforms, 4-byte words
  uint32_t prevTransformWords;
  // The static-model group records the list's static-model kinds name (the
  // model-record pool of the job that wrote the list), 4-byte words.
  const uint32_t* staticModelRecords;
  uint32_t staticModelRecordWords;
};

// ---- the routines ----

struct GfxDrawSurfRun {
  const DrawSurf* current;
  const DrawSurf* end;
  const GfxMergeEnv* env;
};
using GfxDrawSurfRoutine = void (*)(GfxDrawContext context, GfxDrawSurfRun* run);
// Types 8-14; null for every other type.
GfxDrawSurfRoutine R_DrawSurfRoutine(uint32_t type);

void R_DrawWorldSurfaceBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawModelInstanceBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSkinnedModelBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivModelBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSkinnedSubdivBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSubdivPatchBatch(GfxDrawContext context, GfxDrawSurfRun* run);
void R_DrawSkinnedSubdivPatchBatch(GfxDrawContext context, GfxDrawSurfRun* run);

// The routine a kind's batch draws with (typeOrK: the world type or the
// record kind number).
GfxKindRoutine R_KindRoutine(uint32_t kind, uint32_t typeOrK);
void R_DrawTypedSurfaceBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawCodeMeshBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawGlassBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawMarkBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawParticleCloud(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawSparkBatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawWorldSurfaceBatchTess(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawStaticModelRunInstanced(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind,
                                   uint64_t packed);
void R_DrawStaticModelRun(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawStaticModelRunSubdiv(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);
void R_DrawStaticModelRunPatch(GfxDrawContext context, GfxMergeCursors* cursors, uint32_t kind, uint64_t packed);

// ---- shared steps ----

// The lit variant of world and static-model drawing: technique 13, or 3
// with a material other than the built-in "depthprepass".
bool R_WorldTechniqueIsLit(GfxDrawContext context);
// Stencil marks of an entity's flags (modes 0, 1 and 3-6 only, technique
// types 6 and up).
bool R_EntityStencilApplies(uint32_t stencilMode, uint32_t techniqueType, uint32_t entityFlags);
void R_ApplyEntityStencil(GfxDrawContext context, uint32_t entityFlags);
// The entity constants of a draw surface and the velocity constant.
void R_SetupEntityConstants(GfxDrawContext context, const GfxMergeEnv* env, uint64_t w0, uint32_t* entityFlags);
// The eye-relative frame of the static-model runs: set before, cleared
// after.
void R_BeginEyeRelativeWorld(GfxSourceState* source);
void R_EndEyeRelativeWorld(GfxSourceState* source);

// Tessellation level of a box: r_subdomainLimit when its nearest point's
// clip w is below 0.001.
int32_t R_SubdomainLevel(const float* objectMatrix, const Mat44& viewProjection, const Mat44& projection,
                         const float* eye, const float* centre, const float* halfExtent, float tessellationScale);
int32_t R_SubdomainLevelWorld(const Mat44& viewProjection, const Mat44& projection, const float* eye,
                              const float* centre, const float* halfExtent, float tessellationScale);
uint32_t R_SubdomainInstanceCount(int32_t level);

// ---- what the routines drew (tests) ----

struct GfxRoutineDraw {
  const char* routine;
  uint32_t passIndex;
  uint32_t primCount;
  uint32_t baseIndex;
  int32_t baseVertex;
  uint32_t instances;  // 0: not instanced
  uint32_t vertexFormat;
  uint32_t topology;
  const GfxLightingWorld* worldLighting;  // the drawing source state's
  uint32_t surfaceType;  // of the merged batch being drawn (0 outside one)
};
using GfxRoutineDrawTrace = void (*)(const GfxRoutineDraw& draw);
// Null: none. Each draw of a routine (and each path it hands a run to) is
// reported before it is issued.
void R_SetRoutineDrawTrace(GfxRoutineDrawTrace trace);
void R_TraceRoutineDraw(GfxDrawContext context, const char* routine, uint32_t primCount, uint32_t baseIndex,
                        int32_t baseVertex, uint32_t instances);

// Installs the technique selection of merged batches (the device start).
void R_InstallMergedSurfaceSelector();
