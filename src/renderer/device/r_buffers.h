// GPU buffers: every buffer of the game is made here, counted in one GPU
// memory total (textures add theirs too). Immutable vertex and index
// buffers and the structured and raw buffers of loaded assets (made on the
// database thread: device creations are free-threaded), the dynamic rings
// and buffer sets the backend writes each frame, dynamic constant buffers,
// and the four particle cloud buffers built once per device.
//
// Out of video memory on any creation ends the program (Sys_OutOfMemError
// 27); other failures leave the handle null and hand the result back.
// Mapping uses the immediate context and so the GPU context lock, taken by
// the caller; a mapping failure is the DirectX fatal error.
#pragma once

#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"

// ---- the GPU memory total ----

uint64_t R_GetGpuMemoryTotal();
void R_AddGpuMemory(uint64_t bytes);
void R_SubtractGpuMemory(uint64_t bytes);
// Back to 0 (a new device).
void R_ResetGpuMemoryTotal();

// ---- creation and release ----

HRESULT R_CreateGpuBuffer(const D3D11_BUFFER_DESC* desc, const void* initialData, ID3D11Buffer** out);
// The references still held after this release; the total loses the
// buffer's width only when none is left.
uint32_t R_ReleaseGpuBuffer(ID3D11Buffer* buffer);
// For buffers the renderer alone holds: the width goes first, then the
// reference.
void R_ReleaseGpuBufferUntracked(ID3D11Buffer* buffer);
uint32_t R_GetGpuBufferSize(ID3D11Buffer* buffer);
// The multi-GPU resource hint of the vendor's driver library for a buffer:
// 1 (nothing to do, or given) unless r_nvidiaGPU and r_multiGPU are both
// set and the library refused it (0).
int32_t R_SetSliResourceHint(ID3D11Device* device, ID3D11Buffer* buffer);

// ---- loaded assets (out handles are written whole; they may lie at
// 4-aligned places inside loaded records) ----

// Nothing is made with `r_loadForRenderer` off (or no device); the handle
// is then null. Immutable vertex and index buffers (the database reaches
// them as Load_VertexBuffer and Load_IndexBuffer, r_public.h): no data or
// no indices leave the handle null.
void R_LoadVertexBuffer(void* out, const void* data, int32_t byteCount);
void R_LoadIndexBuffer(void* out, const uint16_t* indices, int32_t indexCount);
inline constexpr uint32_t R_STRUCTURED_STRIDE = 32;
inline constexpr uint32_t R_RAW_BUFFER_MIN_BYTES = 12;
void R_LoadStructuredBuffer(void* out, const void* data, uint32_t elementCount, const char* label);
void R_LoadStructuredBufferView(void* outView, ID3D11Buffer* buffer, const char* label);
void R_LoadRawBuffer(void* out, const void* data, uint32_t byteCount, const char* label);
void R_LoadRawBufferView(void* outView, ID3D11Buffer* buffer, const void* data, uint32_t byteCount, const char* label);
void R_LoadVertexBufferRawView(void* outView, ID3D11Buffer* buffer, uint32_t byteCount, const char* label);

// The buffers and views the creators above made for a loaded model
// surface (the database's XSurface record) or world (its GfxMap record),
// released through the counted release and their slots cleared; a slot
// already null is passed over. The release hooks of r_public.h
// (R_ReleaseSurfaceBuffers, R_ReleaseWorldResources) call these.
void R_ReleaseLoadedSurfaceBuffers(void* surface);
void R_ReleaseLoadedWorldBuffers(void* map);
// Around a device reset: the world's buffers that only the GPU writes (the
// lighting views' subdivision caches) go, and are made again empty at the
// sizes their records keep. The buffers holding the fast file's data stay.
void R_ReleaseLoadedWorldGpuOnlyBuffers(void* map);
void R_RecreateLoadedWorldGpuOnlyBuffers(void* map);

// ---- dynamic buffers ----

void R_CreateDynamicIndexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label);
void R_CreateDynamicVertexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label);
// The width is rounded up to a multiple of 16.
void R_CreateDynamicConstantBuffer(uint32_t bytes, const char* label, ID3D11Buffer** out);
// Dynamic buffers mapped with WRITE_DISCARD (the caller holds the lock).
void* R_CreateMappedIndexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label);
void* R_CreateMappedVertexBuffer(ID3D11Buffer** out, uint32_t bytes, const char* label);
void* R_MapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer, uint32_t offset, D3D11_MAP type);
void R_UnmapBuffer(ID3D11DeviceContext* context, ID3D11Buffer* buffer);

struct DynamicBufferSet {
  uint32_t used;  // bytes used this frame
  uint32_t size;
  ID3D11Buffer* vertexBuffer;
  ID3D11Buffer* rawBuffer;  // GPU-writable copy target, or null
  ID3D11ShaderResourceView* rawView;
  ID3D11UnorderedAccessView* rawUav;
};
void R_CreateDynamicBufferSet(DynamicBufferSet* set, uint32_t bytes, bool withRawCopy, bool skipMultiGpuHint);
void R_ReleaseDynamicBufferSet(DynamicBufferSet* set);

inline constexpr uint32_t R_DYNAMIC_VERTEX_RING_BYTES = 0x200000;
inline constexpr uint32_t R_DYNAMIC_SET_BYTES = 0x1000000;
inline constexpr uint32_t R_DYNAMIC_INDEX_CAPACITY = 0x100000;
inline constexpr uint32_t R_DYNAMIC_INDEX_BYTES = 0x200000;
inline constexpr int32_t R_MAX_DYNAMIC_SETS = 3;
// 3 with a temporal anti-aliasing mode of `r_postAA` or a motion-blur
// limit (`r_mbLimit` not 0), else 2.
int32_t R_DynamicBufferSetCountFor(const char* postAA, int32_t mbLimit);
struct DynamicIndexRing {
  uint32_t used;
  uint32_t capacity;
  ID3D11Buffer* buffer;
};
// Static-model instancing: 128 transforms and 128 lighting entries a draw.
inline constexpr uint32_t R_INSTANCE_TRANSFORM_BUFFER_BYTES = 8192;
inline constexpr uint32_t R_INSTANCE_LIGHTING_BUFFER_BYTES = 2048;
struct RDynamicBuffers {
  DynamicBufferSet vertexRing;
  DynamicBufferSet sets[R_MAX_DYNAMIC_SETS];
  int32_t setCount;
  DynamicIndexRing indexRing;
  ID3D11Buffer* instanceTransforms;  // dynamic constant buffers, CPU write
  ID3D11Buffer* instanceLighting;
};
const RDynamicBuffers* R_GetDynamicBuffers();
void R_InitDynamicBuffers();
void R_ShutdownDynamicBuffers();

// ---- particle clouds ----

inline constexpr int32_t R_PARTICLE_CLOUD_COUNT = 1024;
struct ParticleCloudVertex {
  float xyz[3];  // the cloud's centre, shared by its vertices
  float uv[2];
};
static_assert(sizeof(ParticleCloudVertex) == 20);
struct RParticleCloudBuffers {
  ID3D11Buffer* cloudVerts;
  ID3D11Buffer* cloudIndices;
  ID3D11Buffer* sparkVerts;
  ID3D11Buffer* sparkIndices;
};
const RParticleCloudBuffers* R_GetParticleCloudBuffers();
// -1 when b is longer, 1 when a is longer, 0 when equal (squared lengths).
int32_t R_CompareCloudDistance(const float* a, const float* b);
void R_InitParticleCloudBuffers();
void R_ShutdownParticleCloudBuffers();
