// Dynamic buffer records: every map and unmap of the immediate context
// happens under the GPU-context lock; element allocation is a single
// atomic add so that worker threads can share one record.
#include "renderer/back/model/r_dynamic_buffer.h"

#include <atomic>
#include <mutex>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// The frame's dynamic data buffer while mapped: the buffer and where.
struct PendingMap {
  // Taken before the GPU-context lock wherever both are held. Taking them in the opposite order
  // could deadlock.
  std::mutex lock;
  ID3D11Buffer* buffer = nullptr;
  // Doubles as the mapped marker: buffer and address are set together and cleared together.
  uint8_t* address = nullptr;
};
PendingMap g_pending;

// Two triangles sharing the edge between corners 0 and 2, matching the corner order of writeQuad.
constexpr uint16_t SINGLE_QUAD_INDICES[6] = {3, 0, 2, 2, 0, 1};

// Corners go round the rectangle from (x, y). An area at 10, 20 of size 100 by 50 gives (10, 20),
// (110, 20), (110, 70), (10, 70). The target needs R_QUAD_VERTEX_BYTES of mapped memory.
void writeQuad(uint8_t* vertices, const GfxQuadArea& a) {
  auto* v = reinterpret_cast<GfxBatchVertex*>(vertices);
  R_WriteQuadVertex(&v[0], a.x, a.y, a.uMin, a.vMin, a.color);
  R_WriteQuadVertex(&v[1], a.x + a.w, a.y, a.uMax, a.vMin, a.color);
  R_WriteQuadVertex(&v[2], a.x + a.w, a.y + a.h, a.uMax, a.vMax, a.color);
  R_WriteQuadVertex(&v[3], a.x, a.y + a.h, a.uMin, a.vMax, a.color);
}

// The technique is chosen first because the pass set-up works from the device state. A missing
// technique or a failed pass set-up ends the call without a draw.
void drawQuads(GfxDrawContext c, const Material* material, const GfxDynamicMesh* mesh, uint32_t quadCount) {
  if (!mesh || !c.device || !c.source) return;
  if (!R_SetDrawMaterialTechnique(c.device, material, R_QUAD_MESH_TECHNIQUE)) return;
  c.device->vertexFormat = 0;
  R_Set2DMode(c.source);
  if (c.source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY) {
    int16_t viewport[4];
    R_GetViewportRect(c.source, viewport);
    // Without a device context only the viewport constants are updated.
    if (c.device->context) R_SetViewportAndScissorIfChanged(c.device, viewport, viewport);
    R_SetViewportConstants(c.source, viewport);
  }
  if (!R_SetupPass(c, 0)) return;
  R_SetVertexShaderAndLayout(c.device);
  R_UploadStableArgs(c);
  const GfxMeshBuffers buffers{mesh->indexBuffer, mesh->vertexBuffer.buffer, mesh->vertexStride};
  R_SetMeshBuffers(c.device, &buffers);
  R_UploadPerObjectArgs(c);
  R_UploadPerPrimArgs(c);
  // Two triangles a quad, so 3 quads draw 6 triangles from 18 indices.
  const GfxDrawPrimArgs args{2 * quadCount, 0, 0};
  // Comes after the last argument upload and before the draw, so that bindings still held back
  // reach the context in time.
  R_FlushSlotBindings(c.device);
  R_DrawIndexedPrims(c.device, &args);
}

}  // namespace

void R_MapDynamicBuffer(GfxDynamicMesh* mesh) {
  if (!mesh || mesh->vertexWrite) return;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_LockGfxContext();
  // Discard gives fresh memory and drops the old contents. No-overwrite keeps them, and in return
  // the caller must not touch ranges the GPU may still be reading.
  const D3D11_MAP vertexMap = mesh->vertexBuffer.used ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD;
  mesh->vertexWrite = static_cast<uint8_t*>(R_MapBuffer(context, mesh->vertexBuffer.buffer, 0, vertexMap));
  if (mesh->indexBuffer) {
    // Chosen from the index count alone, so one buffer can be discarded while the other is kept.
    const D3D11_MAP indexMap = mesh->usedIndices ? D3D11_MAP_WRITE_NO_OVERWRITE : D3D11_MAP_WRITE_DISCARD;
    mesh->indexWrite = static_cast<uint16_t*>(R_MapBuffer(context, mesh->indexBuffer, 0, indexMap));
  }
  R_UnlockGfxContext();
}

void R_UnmapDynamicBuffer(GfxDynamicMesh* mesh) {
  if (!mesh || !mesh->vertexWrite) return;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_LockGfxContext();
  if (mesh->indexBuffer) R_UnmapBuffer(context, mesh->indexBuffer);
  R_UnmapBuffer(context, mesh->vertexBuffer.buffer);
  // Cleared pointers mark the record as unmapped: the next map call goes through and
  // R_GetDynamicElement returns null.
  mesh->indexWrite = nullptr;
  mesh->vertexWrite = nullptr;
  R_UnlockGfxContext();
}

bool R_AllocDynamicElements(GfxDynamicMesh* mesh, uint32_t count, uint32_t* outFirst) {
  // A zero stride would also divide by zero below.
  if (!mesh || mesh->vertexStride == 0) return false;
  const uint32_t capacity = mesh->vertexBuffer.capacity;
  // Computed in 64 bits, so a large count cannot wrap round to a small size.
  const uint64_t bytes = uint64_t(count) * mesh->vertexStride;
  // The field is a plain integer, so while threads allocate it must be reached only atomically.
  // R_ResetDynamicElements writes it directly and must not run at the same time.
  std::atomic_ref<uint32_t> used(mesh->vertexBuffer.used);
  // A record already past its capacity stays full for the frame; checking
  // first keeps the counter from wrapping round under repeated failures.
  if (bytes > capacity || used.load() > capacity) {
    // One past the capacity marks the record as full, so smaller requests fail from then on too.
    if (bytes > capacity) used.store(capacity + 1);
    return false;
  }
  // Each caller gets its own old value. With stride 32, capacity 1024 and 960 bytes used, two
  // threads asking for 2 elements see 960 and 1024: the first gets element 30, the second fails.
  const uint32_t old = used.fetch_add(uint32_t(bytes));
  if (uint64_t(old) + bytes > capacity) return false;
  if (outFirst) *outFirst = old / mesh->vertexStride;
  return true;
}

// The element is not checked against the capacity, so it must come from a successful reservation.
uint8_t* R_GetDynamicElement(GfxDynamicMesh* mesh, uint32_t element) {
  if (!mesh || !mesh->vertexWrite) return nullptr;
  return mesh->vertexWrite + uint64_t(mesh->vertexStride) * element;
}

// Leaves a mapping in place; the zero counts make the next map a discard.
void R_ResetDynamicElements(GfxDynamicMesh* mesh) {
  if (!mesh) return;
  mesh->vertexBuffer.used = 0;
  mesh->usedIndices = 0;
}

void R_FillQuadIndices(GfxDynamicMesh* mesh, uint32_t quadCount) {
  if (!mesh) return;
  const uint32_t fit = mesh->indexCapacity / 6;
  const uint32_t byteFit = mesh->vertexBuffer.capacity / R_QUAD_VERTEX_BYTES;
  // The smallest of three limits. With room for 600 indices and 6400 vertex bytes, 100 and 50
  // quads fit, so a request for 80 writes 50.
  const uint32_t quads = quadCount < fit ? (quadCount < byteFit ? quadCount : byteFit) : (fit < byteFit ? fit : byteFit);
  R_MapDynamicBuffer(mesh);
  if (mesh->indexWrite)
    for (uint32_t q = 0; q < quads; ++q) R_QuadPatternIndices(q, mesh->indexWrite + 6 * q);
  R_UnmapDynamicBuffer(mesh);
  // The nonzero count makes later maps keep the index pattern. The vertices are counted as used
  // although only the indices were written; R_WriteQuadVertices supplies them.
  mesh->usedIndices = 6 * quads;
  mesh->vertexBuffer.used = R_QUAD_VERTEX_BYTES * quads;
}

void R_SetupSingleQuad(GfxDynamicMesh* mesh, const GfxQuadArea& area) {
  if (!mesh || mesh->indexCapacity < 6 || mesh->vertexBuffer.capacity < R_QUAD_VERTEX_BYTES) return;
  mesh->quadRect[0] = area.x;
  mesh->quadRect[1] = area.y;
  mesh->quadRect[2] = area.w;
  mesh->quadRect[3] = area.h;
  // The quad replaces what the record held.
  mesh->usedIndices = 0;
  // Zeroed before the map so that it discards; the real counts are set after the unmap.
  mesh->vertexBuffer.used = 0;
  R_MapDynamicBuffer(mesh);
  if (mesh->indexWrite)
    for (int32_t i = 0; i < 6; ++i) mesh->indexWrite[i] = SINGLE_QUAD_INDICES[i];
  if (mesh->vertexWrite) writeQuad(mesh->vertexWrite, area);
  R_UnmapDynamicBuffer(mesh);
  mesh->usedIndices = 6;
  mesh->vertexBuffer.used = R_QUAD_VERTEX_BYTES;
}

void R_WriteQuadVertices(GfxDynamicMesh* mesh, uint32_t quad, const GfxQuadArea& area) {
  if (!mesh || !mesh->vertexWrite) return;
  // Tests the end of the quad: with 256 bytes, quads 0 and 1 fit, while quad 2 would need 384.
  if ((uint64_t(quad) + 1) * R_QUAD_VERTEX_BYTES > mesh->vertexBuffer.capacity) return;
  writeQuad(mesh->vertexWrite + uint64_t(quad) * R_QUAD_VERTEX_BYTES, area);
}

void R_DrawQuadMesh(GfxDrawContext context, const Material* material, const GfxDynamicMesh* mesh, uint32_t quadCount) {
  drawQuads(context, material, mesh, quadCount);
}
void R_DrawSingleQuadMesh(GfxDrawContext context, const Material* material, const GfxDynamicMesh* mesh) {
  drawQuads(context, material, mesh, 1);
}

bool R_SetDrawMaterialTechnique(GfxDeviceState* device, const Material* material, uint32_t techniqueType) {
  if (!device || !material || techniqueType >= R_TECHNIQUE_TYPE_COUNT) return false;
  const GfxTechniqueSet* set = R_MaterialRecord(material)->techniqueSet;
  const GfxTechnique* technique = set ? set->techniques[techniqueType] : nullptr;
  if (!technique) return false;
  device->material = material;
  device->techniqueType = techniqueType;
  device->technique = technique;
  return true;
}

void R_MapFrameDynamicBuffer(GfxBackEndData* frame) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!frame || !context || frame->computeSkinning) return;
  const DynamicBufferSet* data = R_GetFrameDynamicData(frame);
  if (!data || !data->vertexBuffer) return;
  // Held to the end of the function, so no reader sees the record between the old mapping and the
  // new one.
  std::lock_guard<std::mutex> guard(g_pending.lock);
  // A frame that was never unmapped: its buffer goes first.
  if (g_pending.address) {
    R_LockGfxContext();
    R_UnmapBuffer(context, g_pending.buffer);
    R_UnlockGfxContext();
    g_pending.address = nullptr;
    g_pending.buffer = nullptr;
  }
  R_LockGfxContext();
  auto* address = static_cast<uint8_t*>(R_MapBuffer(context, data->vertexBuffer, 0, D3D11_MAP_WRITE_DISCARD));
  // Data that the shaders read as float4 needs 16-byte alignment; and a
  // device gone during the map leaves nothing to write to.
  if ((reinterpret_cast<uintptr_t>(address) & 15u) != 0 || !R_GetCreatedContext()) {
    // Uses the context fetched at the start, since R_GetCreatedContext may return null by now.
    R_UnmapBuffer(context, data->vertexBuffer);
    address = nullptr;
  }
  R_UnlockGfxContext();
  if (!address) return;
  g_pending.buffer = data->vertexBuffer;
  g_pending.address = address;
}

// The lock covers only the read. The address is valid until the buffer is unmapped, so callers
// must finish writing before that.
uint8_t* R_GetMappedFrameDynamicData() {
  std::lock_guard<std::mutex> guard(g_pending.lock);
  return g_pending.address;
}

void R_UnmapPendingDynamicBuffer() {
  std::lock_guard<std::mutex> guard(g_pending.lock);
  if (!g_pending.address) return;
  // Cleared before the early return below, so the record is empty whichever way the function ends
  // and a second call does nothing. The buffer is copied out first for the unmap.
  g_pending.address = nullptr;
  ID3D11Buffer* buffer = g_pending.buffer;
  g_pending.buffer = nullptr;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  const GfxBackEndData* frame = R_GetFrameData();
  if (!context || (frame && frame->computeSkinning)) return;
  R_LockGfxContext();
  R_UnmapBuffer(context, buffer);
  R_UnlockGfxContext();
}
