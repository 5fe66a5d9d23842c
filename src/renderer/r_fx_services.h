// Renderer services effects use that the renderer answers from its
// stand-in until it builds them (r_fx_standin.cpp): a light-grid sample is
// white, the dynamic lights add what the effects' light list gives,
// every client has a scene entity.
#pragma once


#include <cstdint>

// The light-grid colour at a point, scaled by scale (3 floats).
void R_SampleLightGridAtPoint(const float* point, uint8_t mode, float scale, float* outColor, uint32_t flags);
// Adds a quarter of each active dynamic light's contribution at the point.
void R_AddDynamicLightsToPoint(const float* point, float scale, float* color);
// Whether the renderer holds a scene entity for that client this frame.
bool R_SceneEntityExists(int32_t clientNum);
// Marks an occlusion query's slot free.
void R_FreeOcclusionQuery(uint16_t handle);
// The bracket around the effects' update jobs that read the light grid
// (the renderer's in-effects-update flag).
void R_BeginLightGridAccess();
void R_EndLightGridAccess();

// ---------------------------------------------------------------------------
// Code-mesh buffers as effects fill them: 0 translucent, 1 emissive, 2 and
// up one per sun-shadow cascade. A pass claims one (owner 1 translucent,
// 2 emissive, 3 shadows), reserves vertices, indices and argument slots in
// it, writes them in place and adds draw surfaces over runs of indices.
// ---------------------------------------------------------------------------

struct Material;

inline constexpr int32_t R_CODE_MESH_TRANSLUCENT = 0;
inline constexpr int32_t R_CODE_MESH_EMISSIVE = 1;
inline constexpr int32_t R_CODE_MESH_FIRST_SHADOW = 2;
inline constexpr int32_t R_SUN_SHADOW_CASCADE_LIMIT = 3;
inline constexpr int32_t R_CODE_MESH_BUFFER_COUNT = R_CODE_MESH_FIRST_SHADOW + R_SUN_SHADOW_CASCADE_LIMIT;

// One 48-byte vertex: position and the atlas value, colour (not clamped),
// texture coordinates as two half floats (s low), normal and tangent packed
// 10:10:10:2.
struct GfxCodeMeshVertex {
  float xyzw[4];
  float color[4];
  uint32_t unused;
  uint32_t texCoord;
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(GfxCodeMeshVertex) == 48);

struct CodeMeshBuffer;

// What a draw surface covers: indexCount indices from firstIndex (inside
// the buffer's index memory), relative to vertexBase; argCount argument
// slots from firstArg (0 without); the name labels the surface in
// warnings; sortKey orders translucent surfaces back to front.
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

// False (nothing claimed) while code-mesh generation is off for the frame
// or another owner holds the buffer; the claim sets the buffer's limits.
bool R_LockCodeMeshBuffer(int32_t owner, int32_t bufferIndex, CodeMeshBuffer** out);
// Keeps the buffer's counts for the frame and frees the claim.
void R_UnlockCodeMeshBuffer(CodeMeshBuffer* buffer);
int32_t R_GetCodeMeshBufferIndex(const CodeMeshBuffer* buffer);
// False, with the buffer's once-per-frame warning, when the vertices,
// indices or argument slots would overflow. Consecutive reservations share
// a vertex base until the vertices past it would exceed 65535.
bool R_ReserveCodeMeshSpace(CodeMeshBuffer* buffer, int32_t vertexCount, int32_t indexCount, int32_t argCount,
                            uint32_t* outVertexBase, uint16_t* outFirstVertex, uint16_t** outFirstIndex,
                            int32_t* outFirstArg);
bool R_ReserveCodeMeshArgs(CodeMeshBuffer* buffer, int32_t count, int32_t* outFirstArg);
// The vertex at base + offset, an argument slot (16 bytes), and the start
// of the index memory.
GfxCodeMeshVertex* R_GetCodeMeshVerts(CodeMeshBuffer* buffer, uint32_t vertexBase);
uint8_t* R_GetCodeMeshArg(CodeMeshBuffer* buffer, int32_t slot);
uint16_t* R_GetCodeMeshIndexBase(CodeMeshBuffer* buffer);
// Appends a surface of indexCount / 3 triangles. In the emissive buffer a
// material that cannot draw there is refused ("non effect material '%s'
// used for effect (or code geom) '%s'\n"); a full list drops the surface
// with the buffer's surface-limit warning.
void R_AddCodeMeshDrawSurf(CodeMeshBuffer* buffer, const CodeMeshDrawSurf* surf);

// Sun shadows this frame, and how many cascades they have (the shadow
// code-mesh buffers are 2 to 1 + that count).
bool R_SunShadowsActive();
int32_t R_GetSunShadowCascadeCount();
// An effect light's intensity as the renderer takes it: value / 0.00064516,
// then scaled by the effect system's light exposure (the renderer cannot
// read the effect system, so the exposure is handed in).
float R_ScaleLightIntensity(float value, float lightExposure);

// The effects' own occlusion queries: where the query looks from, and the
// last measured visible fraction (0 to 1).
void R_SetOcclusionQueryOrigin(uint16_t handle, const float* point);
float R_GetOcclusionQueryVisibility(uint16_t handle);

// The users of the spark-mesh vertex buffer, counted under its critical
// section; and the frame's flare list, open while the emissive pass runs.
void R_BeginSparkMesh();
void R_EndSparkMesh();
void R_BeginFlareList();
void R_EndFlareList();
