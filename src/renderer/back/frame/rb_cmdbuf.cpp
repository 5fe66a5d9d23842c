// The per-record dynamic meshes, deferred contexts and compute command
// memory, and the optional cached-shadow sets.
#include "renderer/back/frame/rb_cmdbuf.h"

#include <cstring>

#include "core/memory/mem_alloc.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"

namespace {

// indices is a count while vertexBytes is a size in bytes. An index count of 0 means the mesh gets
// no index buffer.
struct MeshSize {
  uint32_t indices;
  uint32_t vertexBytes;
  uint32_t stride;
};
// Per record: code-mesh buffers 0-4, the scene submission's two per-frame
// meshes, and a vertex-only stream.
constexpr MeshSize RECORD_MESHES[R_DYNAMIC_MESHES_PER_RECORD] = {
    {105984, 3391488, 48}, {98304, 3145728, 48}, {24576, 786432, 48}, {24576, 786432, 48},
    {24576, 786432, 48},   {18432, 270336, 32},  {36864, 1081344, 44}, {0, 737280, 20},
};
constexpr MeshSize PARITY_MESH = {24576, 786432, 48};
// Room for 1024 quads: 6144 / 6 indices and 0x20000 / 32 / 4 vertices. writeQuadPattern() writes
// six indices per quad with no bounds test, so R_SPOT_SET_QUADS must not exceed this.
constexpr MeshSize SPOT_SET_MESH = {6144, 0x20000, 32};
// By the same count this holds 4096 quads, the upper bound for R_SUN_SET_QUADS.
constexpr MeshSize SUN_SET_MESH = {24576, 0x80000, 32};
// Four corners of 32 bytes each; the index buffer below holds six 16-bit indices.
constexpr uint32_t QUAD_VERTEX_BYTES = 128;
constexpr uint32_t QUAD_INDEX_BYTES = 12;
constexpr const char* LABEL = "R_InitDynamicMesh";

struct MeshState {
  GfxRecordMeshes records[2];
  GfxDynamicMesh parity[2];
  GfxDynamicMesh spot[R_SPOT_SET_MESHES];
  GfxDynamicMesh sun[R_SUN_SET_MESHES];
  GfxSingleQuad spotQuads[2];
  GfxSingleQuad sunQuads[R_SUN_SET_MESHES];
  // Wanted is the request, made is what exists. They are kept apart because a request can change
  // between init and shutdown, and shutdown must release what was really created.
  bool spotWanted = false, sunWanted = false;
  bool spotMade = false, sunMade = false;
};
MeshState g_mesh;

template <typename T>
void releaseCounted(T*& buffer) {
  // The caller's pointer is cleared as well, so releasing the same slot twice does nothing the
  // second time.
  if (buffer) R_ReleaseGpuBuffer(buffer);
  buffer = nullptr;
}

// Starts by overwriting the whole mesh, so buffers it still holds would be lost:
// R_ShutdownDynamicMesh() has to run before a second init.
void makeMesh(GfxDynamicMesh* m, const MeshSize& size) {
  *m = GfxDynamicMesh{};
  m->indexCapacity = size.indices;
  m->vertexBuffer.capacity = size.vertexBytes;
  m->vertexStride = size.stride;
  // Indices are 16 bits wide, hence two bytes each.
  if (size.indices) R_CreateDynamicIndexBuffer(&m->indexBuffer, size.indices * 2u, LABEL);
  R_CreateDynamicVertexBuffer(&m->vertexBuffer.buffer, size.vertexBytes, LABEL);
}

void releaseMesh(GfxDynamicMesh* m) {
  releaseCounted(m->indexBuffer);
  releaseCounted(m->vertexBuffer.buffer);
  m->indexWrite = nullptr;
  m->vertexWrite = nullptr;
}

// Writes the quad pattern into a set mesh's index buffer once.
void writeQuadPattern(ID3D11Buffer* buffer, uint32_t quads) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!buffer || !context) return;
  // The lock covers map, write and unmap as one step on the shared context. If the map fails the
  // buffer stays unwritten, but the unlock below still runs.
  R_LockGfxContext();
  if (void* p = R_MapBuffer(context, buffer, 0, D3D11_MAP_WRITE_DISCARD)) {
    auto* out = static_cast<uint16_t*>(p);
    for (uint32_t q = 0; q < quads; ++q) R_QuadPatternIndices(q, out + q * 6);
    context->Unmap(buffer, 0);
  }
  R_UnlockGfxContext();
}

// A single quad over the display: its two triangles and four corners.
void makeSingleQuad(GfxSingleQuad* quad) {
  *quad = GfxSingleQuad{};
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_CreateDynamicIndexBuffer(&quad->indexBuffer, QUAD_INDEX_BYTES, LABEL);
  R_CreateDynamicVertexBuffer(&quad->vertexBuffer, QUAD_VERTEX_BYTES, LABEL);
  // Without a context the buffers may exist but stay unfilled.
  if (!context || !quad->indexBuffer || !quad->vertexBuffer) return;
  const VidConfig* vid = R_GetVidConfig();
  // The size is fixed at creation, so a new display size reaches the quad when the meshes are made
  // again. Without a configuration the quad has no area.
  const float w = vid ? float(vid->displayWidth) : 0.0f, h = vid ? float(vid->displayHeight) : 0.0f;
  R_LockGfxContext();
  if (void* p = R_MapBuffer(context, quad->indexBuffer, 0, D3D11_MAP_WRITE_DISCARD)) {
    R_QuadPatternIndices(0, static_cast<uint16_t*>(p));
    context->Unmap(quad->indexBuffer, 0);
  }
  if (void* p = R_MapBuffer(context, quad->vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD)) {
    // A discarding map hands back undefined memory and the loop below writes just x and y, 8 of
    // each vertex's 32 bytes, so the rest must be zeroed first.
    std::memset(p, 0, QUAD_VERTEX_BYTES);
    const float corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    for (int i = 0; i < 4; ++i) std::memcpy(static_cast<uint8_t*>(p) + i * 32, corners[i], sizeof(corners[i]));
    context->Unmap(quad->vertexBuffer, 0);
  }
  R_UnlockGfxContext();
}

void releaseQuad(GfxSingleQuad* quad) {
  releaseCounted(quad->indexBuffer);
  releaseCounted(quad->vertexBuffer);
}

}  // namespace

void R_QuadPatternIndices(uint32_t quad, uint16_t out[6]) {
  // Quad 2 gives 11, 8, 10, 10, 8, 9. The 16-bit base allows quads up to 16383, whose last index
  // is 65535; the next one would wrap to 0.
  const uint16_t n = uint16_t(quad * 4);
  const uint16_t pattern[6] = {uint16_t(n + 3), n, uint16_t(n + 2), uint16_t(n + 2), n, uint16_t(n + 1)};
  std::memcpy(out, pattern, sizeof(pattern));
}

// Records the request and creates nothing; it takes effect at the next R_InitDynamicMesh().
void R_SetCachedShadowSets(bool spot, bool sun) {
  g_mesh.spotWanted = spot;
  g_mesh.sunWanted = sun;
}

void R_InitDynamicMesh() {
  ID3D11Device* device = R_GetCreatedDevice();
  const bool gpu = R_LoadForRenderer() && device;
  for (GfxRecordMeshes& r : g_mesh.records) {
    for (int32_t i = 0; i < R_DYNAMIC_MESHES_PER_RECORD; ++i) makeMesh(&r.meshes[i], RECORD_MESHES[i]);
    // Cleared first so that without a device the pointer stays null, which shutdown tests before
    // releasing.
    r.deferred = nullptr;
    if (gpu) device->CreateDeferredContext(0, &r.deferred);
    // The compute memory outlives resets: only its first creation allocates.
    if (!r.computeListMemory) r.computeListMemory = static_cast<uint8_t*>(Mem_VirtualAlloc(R_COMPUTE_CMD_BYTES));
  }
  // The shadow sets need a device as well as the request, and the made flag is raised once all
  // their meshes and quads have been gone through.
  if (gpu && g_mesh.spotWanted) {
    for (GfxSingleQuad& q : g_mesh.spotQuads) makeSingleQuad(&q);
    for (GfxDynamicMesh& m : g_mesh.spot) {
      makeMesh(&m, SPOT_SET_MESH);
      writeQuadPattern(m.indexBuffer, R_SPOT_SET_QUADS);
    }
    g_mesh.spotMade = true;
  }
  if (gpu && g_mesh.sunWanted) {
    for (int32_t i = 0; i < R_SUN_SET_MESHES; ++i) {
      makeMesh(&g_mesh.sun[i], SUN_SET_MESH);
      writeQuadPattern(g_mesh.sun[i].indexBuffer, R_SUN_SET_QUADS);
      makeSingleQuad(&g_mesh.sunQuads[i]);
    }
    g_mesh.sunMade = true;
  }
  for (GfxDynamicMesh& m : g_mesh.parity) makeMesh(&m, PARITY_MESH);
}

void R_ShutdownDynamicMesh() {
  // A frame's compute job records into its record's deferred context on a
  // worker; a frame dropped at a lost presentation never flushes it, so the
  // job may still be running when the contexts go.
  R_WaitWorkerCmdQueue(WRKCMD_COMPUTE_CMDS);
  // The compute command memory is left in place here, which is why init tests for it before
  // allocating.
  for (GfxRecordMeshes& r : g_mesh.records) {
    for (GfxDynamicMesh& m : r.meshes) releaseMesh(&m);
    if (r.deferred) r.deferred->Release();
    r.deferred = nullptr;
  }
  if (g_mesh.spotMade) {
    for (GfxSingleQuad& q : g_mesh.spotQuads) releaseQuad(&q);
    for (GfxDynamicMesh& m : g_mesh.spot) releaseMesh(&m);
    g_mesh.spotMade = false;
  }
  if (g_mesh.sunMade) {
    for (GfxSingleQuad& q : g_mesh.sunQuads) releaseQuad(&q);
    for (GfxDynamicMesh& m : g_mesh.sun) releaseMesh(&m);
    g_mesh.sunMade = false;
  }
  for (GfxDynamicMesh& m : g_mesh.parity) releaseMesh(&m);
}

const GfxRecordMeshes* R_GetRecordMeshes(int32_t record) {
  return record >= 0 && record < 2 ? &g_mesh.records[record] : nullptr;
}
// Hands out a writable mesh; an index out of range gives null, so callers must test the result.
GfxDynamicMesh* R_GetRecordMeshForWrite(int32_t record, int32_t slot) {
  if (record < 0 || record >= 2 || slot < 0 || slot >= R_DYNAMIC_MESHES_PER_RECORD) return nullptr;
  return &g_mesh.records[record].meshes[slot];
}
const GfxDynamicMesh* R_GetParityMesh(int32_t parity) {
  return parity >= 0 && parity < 2 ? &g_mesh.parity[parity] : nullptr;
}
// Stays null until the spot set has been made, so a writer cannot reach a mesh without a set
// behind it. The read accessors below test the index alone and can return an entry whose buffers
// are null.
GfxDynamicMesh* R_GetSpotSetMeshForWrite(int32_t index) {
  return g_mesh.spotMade && index >= 0 && index < R_SPOT_SET_MESHES ? &g_mesh.spot[index] : nullptr;
}
const GfxDynamicMesh* R_GetSpotSetMesh(int32_t index) {
  return index >= 0 && index < R_SPOT_SET_MESHES ? &g_mesh.spot[index] : nullptr;
}
const GfxDynamicMesh* R_GetSunSetMesh(int32_t index) {
  return index >= 0 && index < R_SUN_SET_MESHES ? &g_mesh.sun[index] : nullptr;
}
const GfxSingleQuad* R_GetSpotSetQuad(int32_t index) {
  return index >= 0 && index < 2 ? &g_mesh.spotQuads[index] : nullptr;
}
const GfxSingleQuad* R_GetSunSetQuad(int32_t index) {
  return index >= 0 && index < R_SUN_SET_MESHES ? &g_mesh.sunQuads[index] : nullptr;
}
