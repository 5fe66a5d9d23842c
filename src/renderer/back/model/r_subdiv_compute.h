// Subdivision surfaces refined on the GPU: the surface and level records
// the passes read, the frame's compute command kinds and their records,
// the executor that walks the compute command list kind by kind with the
// barriers the kinds need, and the queue, worker and flush that run it on
// a worker into the frame's deferred context or on the render thread.
//
// A refined level stores its positions (16 bytes a vertex) followed by its
// attributes (A bytes a vertex, R_SubdivAttributeSize); levels lie one
// after another from the surface's base in whole vertices.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_compute_context.h"
#include "renderer/back/draw/r_model_instances.h"
#include "renderer/r_backend.h"

// ---------------------------------------------------------------------------
// Subdivision records
// ---------------------------------------------------------------------------

// Bits of the model surface's flags byte the subdivision code reads.
inline constexpr uint8_t R_SUBDIV_SURF_NO_COLOR = 0x02;
inline constexpr uint8_t R_SUBDIV_SURF_LIGHTMAP = 0x10;
inline constexpr uint8_t R_SUBDIV_SURF_TENSION = 0x40;
// Bits of the subdivision data's own flags word.
inline constexpr uint32_t R_SUBDIV_FIXED = 0x1;             // never adaptive under "Enabled if tagged"
inline constexpr uint32_t R_SUBDIV_TRANSITION_LEVEL0 = 0x2; // transitions read level 0's patches
inline constexpr uint32_t R_SUBDIV_MIN_ONE_LEVEL = 0x4;     // the view's level choice never gives 0
// An instance whose lighting byte is at least this is vertex-lit.
inline constexpr uint8_t R_SUBDIV_VERTEX_LIT_LIGHTING = 128;
inline constexpr uint32_t R_SUBDIV_MAX_LEVELS = 4;

// One level of a surface's subdivision data (counts and pass-through
// values come with the data; the passes hand the values to the shaders).
struct GfxSubdivLevel {
  const GfxSubdivLevelPart* parts;
  uint32_t partCount;
  uint32_t quadCount;  // refined quads, drawn as two triangles each
  uint32_t regularPatchCount;
  uint32_t irregularPatchCount;
  uint32_t faceCount, faceValue;
  uint32_t edgeCount, edgeValues[2];
  uint32_t vertexCount, vertexValue;
  uint32_t normalCount;
  uint32_t transitionCount;
  uint32_t outputVertexCount;
  uint32_t outputVertexOffset;  // whole vertices from the surface's base
  ID3D11Buffer* patchIndexBuffer;
  ID3D11Buffer* triangleIndexBuffer;
  ID3D11ShaderResourceView* patchViews[2];  // the second is the hull shader's
  ID3D11ShaderResourceView* topologyViews[4];
  ID3D11ShaderResourceView* transitionView;
  ID3D11ShaderResourceView* thirdPatchView;
  bool operator==(const GfxSubdivLevel&) const = default;
};

// A GPU buffer the refined vertices are written into and read from.
struct GfxSubdivBuffer {
  uint32_t inUse;
  ID3D11Buffer* buffer;
  ID3D11ShaderResourceView* view;
  ID3D11UnorderedAccessView* uav;
  bool operator==(const GfxSubdivBuffer&) const = default;
};

// A subdivided surface: what the model surface supplies and its
// subdivision data. The bounds and size value feed the view's level
// choice.
struct GfxSubdivSurface {
  uint8_t surfaceFlags;  // R_SUBDIV_SURF_*
  uint16_t baseVertexCount;
  uint32_t flags;  // R_SUBDIV_FIXED, ...
  uint32_t levelCount;
  GfxSubdivLevel* levels;
  uint32_t vertexLitBase;  // byte offset of its vertices in a lighting-cache entry
  GfxSubdivBuffer vertices;
  ID3D11ShaderResourceView* packedVertices;
  ID3D11ShaderResourceView* lightmapStream;
  uint32_t lightingStreamIndex;
  float boundsCenter[3];
  float boundsHalfSize[3];
  float sizeValue;
  bool operator==(const GfxSubdivSurface&) const = default;
};

// The model-lighting cache entry of a vertex-lit instance: the buffer its
// refined vertices go to, and its lighting stream (20 bytes a vertex).
struct GfxSubdivLitEntry {
  ID3D11Buffer* buffer;
  ID3D11UnorderedAccessView* uav;
  ID3D11ShaderResourceView* lightingStream;
};

// A (for the vertex-lit form, an instance lighting byte of 128 or more).
uint32_t R_SubdivAttributeSize(const GfxSubdivSurface* surface, uint8_t instanceLighting);

// ---------------------------------------------------------------------------
// Command kinds and their records
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_COMPUTE_SKINNING = 0;
inline constexpr uint32_t R_COMPUTE_SUBDIV_SURFACE = 1;
inline constexpr uint32_t R_COMPUTE_SUBDIV_UNPACK_SKINNED = 2;
// Per level L (0-3): kind = R_COMPUTE_SUBDIV_LEVEL_FIRST + 6L + pass.
inline constexpr uint32_t R_COMPUTE_SUBDIV_LEVEL_FIRST = 3;
enum GfxSubdivLevelPass : uint32_t {
  R_SUBDIV_PASS_TESS_FACTORS = 0,
  R_SUBDIV_PASS_TRANSITION = 1,
  R_SUBDIV_PASS_FACE = 2,
  R_SUBDIV_PASS_EDGE = 3,
  R_SUBDIV_PASS_VERTEX = 4,
  R_SUBDIV_PASS_NORMAL = 5,
};
constexpr uint32_t R_SubdivLevelKind(uint32_t level, GfxSubdivLevelPass pass) {
  return R_COMPUTE_SUBDIV_LEVEL_FIRST + 6 * level + pass;
}
static_assert(R_SubdivLevelKind(3, R_SUBDIV_PASS_NORMAL) + 1 == R_COMPUTE_CMD_KINDS);
// Whether a kind may run without a barrier before it.
bool R_ComputeKindRunsWithoutBarrier(uint32_t kind);

// Kind 1: one surface, all levels.
struct GfxSubdivSurfaceCmd {
  const GfxSubdivSurface* surface;
  const GfxSubdivLitEntry* vertexLit;  // null: the surface's own buffer
};
// Kinds 4-8 of each level: one skinned surface whose vertices lie at
// `base` bytes into the frame's dynamic data buffer.
struct GfxSubdivLevelCmd {
  const GfxSubdivSurface* surface;
  uint32_t base;
};
// Kind 2: skinned source vertices unpacked into the dynamic data buffer.
struct GfxSubdivUnpackCmd {
  const GfxSubdivSurface* surface;
  uint32_t vertexCount;
  uint32_t streamValue;
  uint32_t outputOffset;
};
// Kinds 3 + 6L: tessellation factors.
inline constexpr uint32_t R_TESS_WORLD = 0;
inline constexpr uint32_t R_TESS_SKINNED = 1;
inline constexpr uint32_t R_TESS_STATIC_MODEL = 2;  // any other value
inline constexpr uint32_t R_TESS_INSTANCE_VERTEX_LIT = 0x80;
struct GfxTessWorld {
  float rotation[4];
  float position[3];
  int32_t part;  // -1: the whole surface
  float scale;
};
struct GfxTessInstance {
  float origin[3];
  float axes[3][3];
  float scale;
  uint32_t flags;  // R_TESS_INSTANCE_VERTEX_LIT
  const GfxSubdivLitEntry* lighting;
};
struct GfxTessSkinned {
  uint32_t vertexOffset;
};
struct GfxTessFactorCmd {
  uint32_t kind;        // R_TESS_*
  uint32_t drawnLevel;  // d: the last level drawn
  const GfxSubdivSurface* surface;
  uint32_t factorBase;  // byte offset of the factors in the dynamic data buffer
  union {
    GfxTessWorld world;
    GfxTessInstance instance;
    GfxTessSkinned skinned;
  };
};

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_SUBDIV_CONSTANTS_BYTES = 240;
inline constexpr uint32_t R_SUBDIV_POINT_WORDS = 14;
inline constexpr uint32_t R_COMPUTE_GROUP_SIZE = 64;
constexpr uint32_t R_ComputeGroups(uint32_t count) { return (count + R_COMPUTE_GROUP_SIZE - 1) / R_COMPUTE_GROUP_SIZE; }

// Words 0-13 of the point passes of level L over vertices at `base`.
void R_SubdivPointWords(const GfxSubdivSurface* surface, uint32_t level, uint32_t base, uint32_t attributeSize,
                        uint32_t out[R_SUBDIV_POINT_WORDS]);

// The subdivision settings the device code latches once a frame.
enum GfxAdaptiveSubdiv : uint32_t {
  R_ADAPTIVE_SUBDIV_DISABLED = 0,
  R_ADAPTIVE_SUBDIV_TAGGED = 1,  // "Enabled if tagged"
  R_ADAPTIVE_SUBDIV_ALWAYS = 2,
};
struct GfxSubdivSettings {
  uint32_t adaptive;  // GfxAdaptiveSubdiv
  uint32_t limit;     // r_subdivLimit
  float baseFactor;   // r_adaptiveSubdivBaseFactor
  float patchFactor;  // r_adaptiveSubdivPatchFactor
};
// From the dvars (r_adaptiveSubdiv is the enum "Disabled", "Enabled if
// tagged", "Always enabled", in GfxAdaptiveSubdiv's order); the latched
// copy, and a test's own.
void R_LatchSubdivSettings();
GfxSubdivSettings R_GetSubdivSettings();
void R_SetSubdivSettings(const GfxSubdivSettings* settings);
bool R_SubdivIsAdaptive(const GfxSubdivSurface* surface);
// The edge scale and maximum factor of a draw (or factor pass) of level L
// with d the last level drawn; 2^(d - L + 1) as the third value.
struct GfxSubdivTessScale {
  float edgeScale;
  float maxFactor;
  float levelFactor;
};
GfxSubdivTessScale R_SubdivTessScale(const GfxSubdivSurface* surface, uint32_t drawnLevel, uint32_t level);

// The 240-byte block of the tessellation-factor pass of level L for one
// record, from the frame's view; false when the record has no patches.
bool R_BuildTessFactorBlock(const GfxTessFactorCmd* cmd, uint32_t level, const GfxSubdivFrameView* view,
                            uint8_t out[R_SUBDIV_CONSTANTS_BYTES], uint32_t* patchCount);

// ---------------------------------------------------------------------------
// Shaders
// ---------------------------------------------------------------------------

// Every compute shader of the subdivision passes.
enum GfxSubdivShader : uint32_t {
  R_SUBDIV_CS_FACE,
  R_SUBDIV_CS_EDGE,
  R_SUBDIV_CS_VERTEX,
  R_SUBDIV_CS_FACE_TENSION,
  R_SUBDIV_CS_EDGE_TENSION,
  R_SUBDIV_CS_VERTEX_TENSION,
  R_SUBDIV_CS_NORMAL,  // then _color, _vertexlit, _vertexlit_color, _lightmap, _lightmap_color, _tension
  R_SUBDIV_CS_TRANSITION = R_SUBDIV_CS_NORMAL + 7,
  R_SUBDIV_CS_UNPACK = R_SUBDIV_CS_TRANSITION + 7,  // then the six forms as above
  R_SUBDIV_CS_UNPACK_SKINNED = R_SUBDIV_CS_UNPACK + 6,
  R_SUBDIV_CS_UNPACK_SKINNED_COLOR,
  R_SUBDIV_CS_UNPACK_SKINNED_TENSION,
  R_SUBDIV_CS_TESS_FACTOR,
  R_SUBDIV_CS_TESS_FACTOR_SKINNED,
  R_SUBDIV_CS_COUNT,
};
const char* R_SubdivShaderName(uint32_t shader);
// The variant of the normal, transition or unpack family (its first row)
// for a surface; the unpack family of kind 1 has no tension form.
uint32_t R_SubdivVariant(uint32_t family, const GfxSubdivSurface* surface, bool vertexLit);
// Shaders by row of the enum: the built-in compute-shader table's, or a
// test's own table (null restores the built-in ones).
void R_SetSubdivShaders(const GfxComputeShader* const* shaders);
const GfxComputeShader* R_GetSubdivShader(uint32_t shader);

// ---------------------------------------------------------------------------
// Executing the list
// ---------------------------------------------------------------------------

// The data of a record and the next record of its kind (R_COMPUTE_CMD_NONE
// at the end of the chain, and for an offset outside the list).
const void* R_ComputeCmdData(const GfxComputeCmdList* list, uint32_t record);
uint32_t R_NextComputeCmd(const GfxComputeCmdList* list, uint32_t record);
uint32_t R_ComputeCmdHead(const GfxComputeCmdList* list, uint32_t kind);
bool R_ComputeCmdListEmpty(const GfxComputeCmdList* list);

// Runs kind 0's chain from its newest record (the skinning code installs
// it with its buffers; none: the kind is skipped).
using GfxComputeSkinningRoutine = void (*)(GfxComputeContext* context, const GfxComputeCmdList* list,
                                           uint32_t firstRecord);
void R_SetComputeSkinningRoutine(GfxComputeSkinningRoutine routine);

// The executor: every kind from 0 to 26 with its routine over its records,
// each record's resources from the frame (its dynamic data buffer and view).
void R_ExecuteComputeCmds(GfxComputeContext* context, GfxBackEndData* frame);

// The front end's list is complete: on the worker path queue command 32,
// else leave it to the render thread; either way the compute work is
// marked present. The first form takes the building frame and the
// record's deferred context when the backend records on workers.
void R_QueueComputeCmds();
void R_QueueComputeCmdsFor(GfxBackEndData* frame, ID3D11DeviceContext* deferred);
// Worker command 32 (the record holds the frame's pointer).
void R_ComputeCmdsWorker(void* record);
// The render thread, before the scene is drawn.
void R_FlushComputeCmds(GfxBackEndData* frame);

// Lists executed (on either path) and worker runs since the process
// started.
struct GfxComputeCmdStats {
  uint32_t executed;
  uint32_t workerRuns;
};
GfxComputeCmdStats R_GetComputeCmdStats();

// The "Subdiv Constants" buffer (with the device; made with the patch
// constants by the drawing side).
ID3D11Buffer* R_GetSubdivConstantBuffer();
void R_SetSubdivConstantBuffer(ID3D11Buffer* buffer);
