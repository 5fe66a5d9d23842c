// Code-mesh buffers: geometry other subsystems build on the CPU each frame
// (effect sprites and trails, HUD elements placed in the world) goes into
// the frame's code-mesh vertex, index and argument space plus an array of
// surface records. A producer claims a buffer, reserves space, writes in
// place, adds one surface per draw and releases the buffer; the draw-list
// stages later sort each buffer's surfaces into a view list.
#pragma once

#include <cstdint>

struct Material;

// Buffer numbers: 0 translucent, 1 emissive, 2 + c the sun-shadow code mesh
// of cascade c.
inline constexpr int32_t R_CODE_MESH_TRANSLUCENT = 0;
inline constexpr int32_t R_CODE_MESH_EMISSIVE = 1;
inline constexpr int32_t R_CODE_MESH_FIRST_SHADOW = 2;
inline constexpr int32_t R_SUN_SHADOW_CASCADE_LIMIT = 3;
inline constexpr int32_t R_CODE_MESH_BUFFER_COUNT = R_CODE_MESH_FIRST_SHADOW + R_SUN_SHADOW_CASCADE_LIMIT;

inline constexpr uint32_t R_CODE_MESH_TRANS_SURFS = 8832;
inline constexpr uint32_t R_CODE_MESH_EMISSIVE_SURFS = 8192;
inline constexpr uint32_t R_CODE_MESH_SHADOW_SURFS = 2048;
inline constexpr uint32_t R_CODE_MESH_SHADOW_INDICES = 24576;
inline constexpr int32_t R_WARN_NON_EFFECT_MATERIAL = 34;
// The surface type code-mesh records carry in key bits 7-12.
inline constexpr uint64_t R_CODE_MESH_SURF_TYPE = 15;

// One 48-byte vertex: position and 1.0, four producer words (colour, not
// clamped), four bytes the quad path leaves alone, texture coordinates as
// two half floats (s low), and two words the quad path zeroes (packed
// normal and tangent for producers that light their geometry).
struct GfxCodeMeshVertex {
  float xyzw[4];
  float color[4];
  uint32_t unused;
  uint32_t texCoord;
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(GfxCodeMeshVertex) == 48);

// A surface record as the backend reads it: key (sorted material index at
// bits 34-46, surface type 15 at bits 7-12, the producer's sort value at
// bits 48-63), triangles, the base vertex of its 16-bit index window, its
// first index and the producer's two values.
struct GfxCodeMeshSurf {
  uint64_t sortKey;
  uint32_t triCount;
  uint32_t firstVertex;
  const uint16_t* indices;
  uint16_t valueA;
  uint16_t valueB;
  uint8_t pad[4];
};
static_assert(sizeof(GfxCodeMeshSurf) == 32);

// A claimed buffer: the counts so far, the spaces, the limits and their
// warnings. Only the claimant touches it between lock and unlock.
struct CodeMeshBuffer {
  uint32_t surfCount;
  uint32_t vertCount;
  uint32_t baseVertex;  // where the current 16-bit index window starts
  uint32_t indexCount;
  uint32_t argCount;
  GfxCodeMeshVertex* vertexData;
  uint16_t* indexData;
  GfxCodeMeshSurf* surfaces;
  uint32_t* surfCounter;  // survives between locks until the sort empties it
  uint8_t (*args)[16];
  uint32_t maxSurfs, maxVerts, maxIndices, maxArgs;
  uint32_t surfWarning, vertWarning, indexWarning, argWarning;
  uint32_t bufferNumber;
};

// What one draw covers: indexCount indices from firstIndex, relative to the
// window that starts at vertexBase; the producer's two values (firstArg and
// argCount, as effects use them: the backend reads them as the argument
// entries of the draw); the name labels the surface in warnings ("(code)"
// for code geometry); sortKey is the producer's 16-bit sort value.
struct CodeMeshDrawSurf {
  const Material* material;
  uint32_t vertexBase;
  const uint16_t* firstIndex;
  uint32_t indexCount;
  int32_t firstArg;
  int32_t argCount;
  const char* name;
  uint16_t sortKey;
};

struct CodeMeshReservation {
  uint32_t baseVertex;
  uint16_t firstVertex;  // relative to baseVertex
  uint16_t* indices;
  uint32_t firstArg;
};

// False (out null) when rendering is off or another owner holds the buffer.
bool R_LockCodeMeshBuffer(int32_t owner, int32_t bufferNumber, CodeMeshBuffer** out);
// Keeps the counts in the frame and frees the claim.
void R_UnlockCodeMeshBuffer(CodeMeshBuffer* buffer);
int32_t R_GetCodeMeshBufferIndex(const CodeMeshBuffer* buffer);

// Vertices, then indices, then argument entries are tested against their
// limits (each failing with the buffer's own warning and no change); a
// window whose relative first vertex would pass 65535 restarts at the
// vertex count.
bool R_ReserveCodeMeshSpace(CodeMeshReservation* out, CodeMeshBuffer* buffer, uint32_t vertices, uint32_t indices,
                            uint32_t args);
// The same with separate outputs (any may be null).
bool R_ReserveCodeMeshSpace(CodeMeshBuffer* buffer, int32_t vertexCount, int32_t indexCount, int32_t argCount,
                            uint32_t* outVertexBase, uint16_t* outFirstVertex, uint16_t** outFirstIndex,
                            int32_t* outFirstArg);
bool R_ReserveCodeMeshVerts(CodeMeshBuffer* buffer, uint32_t count, uint32_t* outBaseVertex, uint16_t* outFirstVertex);
bool R_ReserveCodeMeshIndices(CodeMeshBuffer* buffer, uint32_t count, uint16_t** outIndices);
bool R_ReserveCodeMeshArgs(CodeMeshBuffer* buffer, uint32_t count, uint16_t* outFirstArg);
bool R_ReserveCodeMeshArgs(CodeMeshBuffer* buffer, int32_t count, int32_t* outFirstArg);
// Gives back the last count vertices (never below the window's start).
void R_ReturnCodeMeshVerts(CodeMeshBuffer* buffer, uint32_t count);

GfxCodeMeshVertex* R_GetCodeMeshVerts(CodeMeshBuffer* buffer, uint32_t vertex);
uint16_t* R_GetCodeMeshIndexData(CodeMeshBuffer* buffer);
uint8_t* R_GetCodeMeshArgs(CodeMeshBuffer* buffer, uint32_t entry);
inline uint16_t* R_GetCodeMeshIndexBase(CodeMeshBuffer* buffer) { return R_GetCodeMeshIndexData(buffer); }
inline uint8_t* R_GetCodeMeshArg(CodeMeshBuffer* buffer, int32_t entry) {
  return R_GetCodeMeshArgs(buffer, static_cast<uint32_t>(entry));
}

// Appends one surface record. The emissive buffer refuses a material that
// cannot draw in the effect pass (warning 34); a full buffer drops the
// surface with its surface-limit warning.
void R_AddCodeMeshSurf(CodeMeshBuffer* buffer, const CodeMeshDrawSurf* surf);
inline void R_AddCodeMeshDrawSurf(CodeMeshBuffer* buffer, const CodeMeshDrawSurf* surf) {
  R_AddCodeMeshSurf(buffer, surf);
}
// A quad of two triangles into space already reserved (4 vertices at
// baseVertex + firstVertex, 6 indices at indexOut): half width and height
// along axis[1] and axis[2]; corners (+w, +h) (sA, tA), (-w, +h) (sB, tA),
// (-w, -h) (sB, tB), (+w, -h) (sA, tB); every vertex takes the four colour
// words.
void R_AddCodeMeshQuad(CodeMeshBuffer* buffer, uint32_t baseVertex, uint16_t firstVertex, uint16_t* indexOut,
                       const float* origin, const float (*axis)[3], float width, float height, float sA, float tA,
                       float sB, float tB, const float* colorWords, const Material* material);

// ---- the frame ---------------------------------------------------------------

// Every buffer's counts to 0 and the view lists' room back to full (the
// client frame's start).
void R_BeginCodeMeshFrame();
// The surfaces added to a buffer since the last sort (the sort empties it).
uint32_t R_GetCodeMeshSurfCount(int32_t bufferNumber);
const GfxCodeMeshSurf* R_GetCodeMeshSurfs(int32_t bufferNumber);
// The vertex and index space of a buffer (tests and the backend's upload).
const GfxCodeMeshVertex* R_GetCodeMeshVertexSpace(int32_t bufferNumber);
const uint16_t* R_GetCodeMeshIndexSpace(int32_t bufferNumber);
uint32_t R_GetCodeMeshVertexCount(int32_t bufferNumber);
uint32_t R_GetCodeMeshIndexCount(int32_t bufferNumber);
uint32_t R_GetCodeMeshArgCount(int32_t bufferNumber);

// A view list's code-mesh stream.
struct GfxCodeMeshList {
  GfxCodeMeshSurf* surfs;
  uint32_t count;
  uint32_t capacity;
};
// Moves the buffer's surfaces into the list in drawing order (at most the
// list's capacity), sets its count and empties the buffer's surface counter.
// Emissive and shadow buffers, and the translucent buffer without depth
// sorting, go by material with the world's in-order materials kept in
// submission order between the lower and the higher ones; the translucent
// buffer with depth sorting goes by key, stable.
void R_SortCodeMeshSurfs(GfxCodeMeshList* list, int32_t bufferNumber);
// The frame's room for the translucent (8832) and emissive (8192) surfaces
// of its views: the next view's slice (its capacity is what earlier views
// left), and the taking of what it used.
GfxCodeMeshList R_TakeCodeMeshListSpace(int32_t bufferNumber);
void R_UseCodeMeshListSpace(int32_t bufferNumber, uint32_t count);

// The order value of entry i with sorted material m against the in-order
// range [lo, hi): below lo (m << 30) | i, inside bit 62 | i, above bit 63
// | (m << 30) | i. Particle clouds order themselves the same way.
uint64_t R_InOrderSortValue(uint32_t material, uint32_t i, uint32_t lo, uint32_t hi);
// The range of sorted materials that share the world's in-order sort value
// (or the given sort value; below 0: none).
void R_GetInOrderMaterialRange(uint32_t* lo, uint32_t* hi);
void R_GetInOrderMaterialRangeOf(int32_t sortValue, uint32_t* lo, uint32_t* hi);
// The sort byte whose materials keep submission order (the world's late
// sort threshold; none without a world).
int32_t R_GetWorldInOrderSortValue();

// Advances past the current record and every following one with the same
// 64-bit key: the backend draws one such group with one material state.
struct GfxCodeMeshCursor {
  const GfxCodeMeshSurf* current;
  const GfxCodeMeshSurf* end;
};
void R_NextCodeMeshSurfGroup(GfxCodeMeshCursor* cursor);

// The material a surface's key names: its sorted index (13 bits of the
// material's template draw surface).
uint32_t R_CodeMeshMaterialIndex(const Material* material);
// Whether a material may draw in the effect pass (the emissive buffer's
// rule): a technique for that pass and no non-effect flag.
bool R_MaterialDrawsInEffectPass(const Material* material);

// ---- controls for tests ----------------------------------------------------

// What a test watches or narrows: each claim and each accepted surface (any
// may be null), lower limits per buffer (surfaces, vertices, indices,
// arguments; null, or an entry below 0, keeps the real one), rendering
// off (every claim fails), a material treated as a non-effect one, the
// sorted index of a material (null: the material sort's), and the in-order
// range of sorted materials (used when set).
struct RCodeMeshTestControls {
  void (*onLock)(int32_t bufferNumber);
  void (*onSurf)(int32_t bufferNumber, const CodeMeshDrawSurf* surf);
  const int32_t (*limits)[4];  // R_CODE_MESH_BUFFER_COUNT rows
  bool renderingOff;
  const Material* nonEffectMaterial;
  uint32_t (*sortedIndexOf)(const Material* material);
  bool inOrderRangeSet;
  uint32_t inOrderLo, inOrderHi;
};
// Null restores the defaults; the record is copied.
void R_SetCodeMeshTestControls(const RCodeMeshTestControls* controls);
// Holds a buffer's claim word as another owner would (0 frees it).
void R_SetCodeMeshOwnerForTest(int32_t bufferNumber, int32_t owner);
