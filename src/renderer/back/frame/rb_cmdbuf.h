// The per-record memory of the frame path: per frame record eight dynamic
// meshes (CPU-written vertex and index buffers for the code meshes and the
// scene submission's per-frame meshes), a deferred context and the memory
// of the record's compute commands; the optional cached-shadow sets with
// their fixed quad index pattern; and one mesh per record parity. Made at
// device creation and again after a lost-device reset; with
// r_loadForRenderer off only the capacities are kept.
#pragma once

#include <cstdint>

#include "renderer/r_backend.h"

class ID3D11Buffer;
class ID3D11DeviceContext;

struct GfxDynamicMeshVertices {
  ID3D11Buffer* buffer;
  uint32_t used;
  uint32_t capacity;  // bytes
};
struct GfxDynamicMesh {
  uint32_t usedIndices;
  uint32_t indexCapacity;  // 16-bit indices
  ID3D11Buffer* indexBuffer;
  uint16_t* indexWrite;
  GfxDynamicMeshVertices vertexBuffer;
  uint32_t vertexStride;
  uint8_t* vertexWrite;  // the mapped vertex buffer, null when not mapped
  float quadRect[4];     // a single quad's x, y, w, h
};

inline constexpr int32_t R_DYNAMIC_MESHES_PER_RECORD = 8;
inline constexpr uint32_t R_COMPUTE_CMD_BYTES = 0x100000;
struct GfxRecordMeshes {
  GfxDynamicMesh meshes[R_DYNAMIC_MESHES_PER_RECORD];
  ID3D11DeviceContext* deferred;
  // The memory of the frame record's compute command list.
  uint8_t* computeListMemory;
};

// The optional sets: A for cached spot shadows (two single quads, then 16
// meshes of 1024 quads), B for cached sun shadows (108 meshes of 4096 quads,
// each with its single quad).
inline constexpr int32_t R_SPOT_SET_MESHES = 16;
inline constexpr int32_t R_SUN_SET_MESHES = 108;
inline constexpr uint32_t R_SPOT_SET_QUADS = 1024;
inline constexpr uint32_t R_SUN_SET_QUADS = 4096;
struct GfxSingleQuad {
  ID3D11Buffer* indexBuffer;   // 6 indices
  ID3D11Buffer* vertexBuffer;  // 4 vertices of 32 bytes
};

// Whether the render targets were made with cached spot and sun shadows
// (the optional sets follow them at the next R_InitDynamicMesh).
void R_SetCachedShadowSets(bool spot, bool sun);

// (R_InitDynamicMesh: r_backend.h.) Releases everything R_InitDynamicMesh
// made; a second call does nothing.
void R_ShutdownDynamicMesh();

const GfxRecordMeshes* R_GetRecordMeshes(int32_t record);
// The same meshes for their writers (the mark and spark meshes, the
// element allocators); null for a record other than 0 or 1.
GfxDynamicMesh* R_GetRecordMeshForWrite(int32_t record, int32_t slot);
const GfxDynamicMesh* R_GetParityMesh(int32_t parity);
const GfxDynamicMesh* R_GetSpotSetMesh(int32_t index);
// The same for its writer (the spot-shadow cache's patch quads); null when
// the set was not made.
GfxDynamicMesh* R_GetSpotSetMeshForWrite(int32_t index);
const GfxDynamicMesh* R_GetSunSetMesh(int32_t index);
const GfxSingleQuad* R_GetSpotSetQuad(int32_t index);  // 0 or 1
const GfxSingleQuad* R_GetSunSetQuad(int32_t index);
// The six indices of quad q of the fixed pattern: (n+3, n, n+2), (n+2, n,
// n+1) for n = 4q.
void R_QuadPatternIndices(uint32_t quad, uint16_t out[6]);
