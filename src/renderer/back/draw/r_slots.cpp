// Resource slots, vertex streams and draw calls.
#include "renderer/back/draw/r_slots.h"

#include <cstring>
#include <memory>

#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "core/dvars/dvar.h"
#include "renderer/front/r_dvars.h"

namespace {

// Both rings are shared by every uploader in the process and survive from draw to draw, so a
// position only means something together with the buffer it was counted in. That is why buffer,
// capacity and position are always replaced as one record.
GfxDynamicRing g_indexRing{};
GfxDynamicRing g_vertexRing{};
// Held by value, but only the pointers are copied: the image arrays still belong to whoever
// installed them and must stay alive until another set, or null, is installed.
GfxWorldTextures g_world{};

// While this is true syncRings leaves both rings alone; otherwise the next upload would replace
// the test's buffers with the device's.
bool g_ringsOverridden = false;

// The device's rings are taken at each use: a device made again brings new
// buffers, whose writes start from 0.
void syncRings() {
  // A ring is reset only when its buffer pointer differs, so calling this before each use keeps
  // the running position. With no dynamic buffers both rings end up with a null buffer and
  // capacity 0, which the upload functions test for.
  if (g_ringsOverridden) return;
  const RDynamicBuffers* dynamic = R_GetDynamicBuffers();
  ID3D11Buffer* index = dynamic ? dynamic->indexRing.buffer : nullptr;
  ID3D11Buffer* vertex = dynamic ? dynamic->vertexRing.vertexBuffer : nullptr;
  if (g_indexRing.buffer != index) g_indexRing = {index, index ? dynamic->indexRing.capacity : 0, 0};
  if (g_vertexRing.buffer != vertex) g_vertexRing = {vertex, vertex ? dynamic->vertexRing.size : 0, 0};
}

ID3D11ShaderResourceView* viewOf(const GfxImage* image) { return image ? image->view : nullptr; }

// The range is one inclusive span, not a set of slots. Starting from empty, writing slot 5 gives
// 5..5 and then slot 2 gives 2..5, so the flush also resends 3 and 4 with the values already
// stored for them.
void widen(GfxDirtyRange& r, uint32_t slot) {
  if (int32_t(slot) < r.first) r.first = int32_t(slot);
  if (int32_t(slot) > r.last) r.last = int32_t(slot);
}

// Each change of a slot is counted in the device state's slotWrites.
template <size_t N>
void setSampler(GfxDeviceState* d, uint8_t (&slots)[N], GfxDirtyRange& range, uint32_t slot, uint8_t sampler) {
  // A slot past the array is ignored, and an equal value leaves both the range and the write count
  // untouched. The stored array must therefore match what the context holds or is about to
  // receive, or a needed bind would be skipped.
  if (slot >= N || slots[slot] == sampler) return;
  slots[slot] = sampler;
  widen(range, slot);
  R_DeviceSlotsChanged(d);
}

// The comparison is on the view, not the image, so two images sharing one view count as no change.
// Only the raw pointer is stored; no reference is taken here.
template <size_t N>
void setView(GfxDeviceState* d, ID3D11ShaderResourceView* (&slots)[N], GfxDirtyRange& range, uint32_t slot,
             ID3D11ShaderResourceView* view) {
  if (slot >= N || slots[slot] == view) return;
  slots[slot] = view;
  widen(range, slot);
  R_DeviceSlotsChanged(d);
}

// Going through setView means slots that are already null stay out of the dirty range, so clearing
// a stage with nothing bound sends nothing later.
template <size_t N>
void clearViews(GfxDeviceState* d, ID3D11ShaderResourceView* (&slots)[N], GfxDirtyRange& range) {
  for (uint32_t i = 0; i < N; ++i) setView(d, slots, range, i, nullptr);
}

// Empty is first = slot count, last = -1: any valid slot is below the one and above the other, so
// the first widen sets both ends. A zeroed range would not be empty; it would mean slot 0 is
// pending.
void empty(GfxDirtyRange& r, uint32_t slots) { r = {int32_t(slots), -1}; }
bool pending(const GfxDirtyRange& r) { return r.first <= r.last; }

// Sampler bytes are turned into state objects only here, at send time. The local array has the
// pixel stage's size and serves all three stages, so no stage may have more sampler slots than
// R_PS_SAMPLER_SLOTS.
template <typename Send>
void flushSamplers(const uint8_t* bytes, GfxDirtyRange& r, uint32_t slots, Send send) {
  if (!pending(r)) return;
  ID3D11SamplerState* objects[R_PS_SAMPLER_SLOTS];
  const uint32_t n = uint32_t(r.last - r.first + 1);
  for (uint32_t i = 0; i < n; ++i) objects[i] = R_GetSamplerState(bytes[r.first + i]);
  send(uint32_t(r.first), n, objects);
  empty(r, slots);
}

// The stored views are already the pointer array D3D11 wants, so the span is passed in place, null
// entries included; a null entry unbinds its slot.
template <typename Send>
void flushViews(ID3D11ShaderResourceView* const* views, GfxDirtyRange& r, uint32_t slots, Send send) {
  if (!pending(r)) return;
  send(uint32_t(r.first), uint32_t(r.last - r.first + 1), views + r.first);
  empty(r, slots);
}

// The cast is unchecked: whatever is stored in the device state's pass has to be a
// GfxTechniquePass or null.
const GfxTechniquePass* currentPass(const GfxDeviceState* d) { return static_cast<const GfxTechniquePass*>(d->pass); }

// No-overwrite promises the driver that bytes earlier draws may still read are left alone, so it
// is only valid past everything written since the last discard. Discard hands out fresh memory,
// which makes restarting at 0 possible without waiting for the GPU. If the map fails nothing is
// copied.
void mapAndCopy(ID3D11DeviceContext* c, ID3D11Buffer* buffer, uint32_t offset, const void* data, size_t bytes,
                bool discard) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (FAILED(c->Map(buffer, 0, discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, &m)) ||
      !m.pData)
    return;
  std::memcpy(static_cast<uint8_t*>(m.pData) + offset, data, bytes);
  c->Unmap(buffer, 0);
}

}  // namespace

// ===========================================================================
// Textures and samplers
// ===========================================================================

void R_SetVsSampler(GfxDeviceState* d, uint32_t slot, uint8_t s) { setSampler(d, d->vsSamplers, d->vsSamplerDirty, slot, s); }
void R_SetDsSampler(GfxDeviceState* d, uint32_t slot, uint8_t s) { setSampler(d, d->dsSamplers, d->dsSamplerDirty, slot, s); }
void R_SetPsSampler(GfxDeviceState* d, uint32_t slot, uint8_t s) { setSampler(d, d->psSamplers, d->psSamplerDirty, slot, s); }

void R_SetVsTexture(GfxDeviceState* d, uint32_t slot, const GfxImage* image) {
  setView(d, d->vsTextures, d->vsTextureDirty, slot, viewOf(image));
}
void R_SetDsTexture(GfxDeviceState* d, uint32_t slot, const GfxImage* image) {
  setView(d, d->dsTextures, d->dsTextureDirty, slot, viewOf(image));
}
void R_SetPsTexture(GfxDeviceState* d, uint32_t slot, const GfxImage* image) {
  setView(d, d->psTextures, d->psTextureDirty, slot, viewOf(image));
}

// Without a context this returns early and the ranges stay pending, so nothing recorded is lost.
// The draw functions below do not call it; slot changes must be flushed before them to take
// effect.
void R_FlushSlotBindings(GfxDeviceState* d) {
  ID3D11DeviceContext* c = d->context;
  if (!c) return;
  flushSamplers(d->vsSamplers, d->vsSamplerDirty, R_VS_SAMPLER_SLOTS,
                [c](uint32_t f, uint32_t n, ID3D11SamplerState* const* s) { c->VSSetSamplers(f, n, s); });
  flushSamplers(d->dsSamplers, d->dsSamplerDirty, R_DS_SAMPLER_SLOTS,
                [c](uint32_t f, uint32_t n, ID3D11SamplerState* const* s) { c->DSSetSamplers(f, n, s); });
  flushSamplers(d->psSamplers, d->psSamplerDirty, R_PS_SAMPLER_SLOTS,
                [c](uint32_t f, uint32_t n, ID3D11SamplerState* const* s) { c->PSSetSamplers(f, n, s); });
  flushViews(d->vsTextures, d->vsTextureDirty, R_VS_TEXTURE_SLOTS,
             [c](uint32_t f, uint32_t n, ID3D11ShaderResourceView* const* v) { c->VSSetShaderResources(f, n, v); });
  flushViews(d->dsTextures, d->dsTextureDirty, R_DS_TEXTURE_SLOTS,
             [c](uint32_t f, uint32_t n, ID3D11ShaderResourceView* const* v) { c->DSSetShaderResources(f, n, v); });
  flushViews(d->psTextures, d->psTextureDirty, R_PS_TEXTURE_SLOTS,
             [c](uint32_t f, uint32_t n, ID3D11ShaderResourceView* const* v) { c->PSSetShaderResources(f, n, v); });
  // Equal counters mean that every recorded slot change has reached the context.
  d->slotWritesFlushed = d->slotWrites;
}

void R_FlushDeviceSlots(GfxDeviceState* d) { R_FlushSlotBindings(d); }

// Binds straight to the context and leaves the device state's slot array and dirty range as they
// were, so that array does not describe these slots afterwards. The count is clamped to the slots
// left: with 16 slots, first 14 and count 5 would send 2.
void R_SendPsTextures(ID3D11DeviceContext* c, uint32_t first, uint32_t count, const GfxImage* const* images) {
  if (!c || first >= R_PS_TEXTURE_SLOTS) return;
  if (count > R_PS_TEXTURE_SLOTS - first) count = R_PS_TEXTURE_SLOTS - first;
  ID3D11ShaderResourceView* views[R_PS_TEXTURE_SLOTS];
  for (uint32_t i = 0; i < count; ++i) views[i] = viewOf(images[i]);
  c->PSSetShaderResources(first, count, views);
}

void R_UnbindVsTextures(GfxDeviceState* d) { clearViews(d, d->vsTextures, d->vsTextureDirty); }
void R_UnbindDsTextures(GfxDeviceState* d) { clearViews(d, d->dsTextures, d->dsTextureDirty); }
void R_UnbindPsTextures(GfxDeviceState* d) { clearViews(d, d->psTextures, d->psTextureDirty); }

// Only records the nulls; the context keeps the old views until the next flush.
void R_UnbindShaderTextures(GfxDeviceState* device) {
  if (!device) return;
  R_UnbindVsTextures(device);
  R_UnbindDsTextures(device);
  R_UnbindPsTextures(device);
}

// Index buffer and streams are unbound on the context at once, while textures are only recorded by
// their setters. The closing flush is what makes the context let go of them too.
void R_UnbindAllResources(GfxDeviceState* d) {
  if (d->indexBuffer && d->context) {
    d->context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
    d->indexBuffer = nullptr;
  }
  R_ClearVertexStreams(d);
  R_UnbindVsTextures(d);
  R_UnbindDsTextures(d);
  R_UnbindPsTextures(d);
  R_FlushSlotBindings(d);
}

// ===========================================================================
// Input assembler
// ===========================================================================

void R_SetVertexStream(GfxDeviceState* d, uint32_t stream, ID3D11Buffer* buffer, uint32_t stride, uint32_t offset) {
  // All three values are compared, since the same buffer at another offset or stride is a
  // different binding. The record is updated even without a context.
  if (stream >= R_VERTEX_STREAMS) return;
  GfxVertexStream& s = d->streams[stream];
  if (s.buffer == buffer && s.stride == stride && s.offset == offset) return;
  s = {stride, buffer, offset};
  if (d->context) d->context->IASetVertexBuffers(stream, 1, &buffer, &stride, &offset);
}

void R_SetStreamSource(GfxDeviceState* d, ID3D11Buffer* buffer, uint32_t offset, uint32_t stride) {
  R_SetVertexStream(d, 0, buffer, stride, offset);
  for (uint32_t k = 1; k < R_VERTEX_STREAMS; ++k) R_SetVertexStream(d, k, nullptr, 0, 0);
}

// Finds the span from the first to the last stream in use and clears it with one call. With
// streams 0 and 2 set, the span is 0..2 and three null entries are sent, stream 1 among them.
void R_ClearVertexStreams(GfxDeviceState* d) {
  int32_t first = -1, last = -1;
  for (uint32_t k = 0; k < R_VERTEX_STREAMS; ++k) {
    const GfxVertexStream& s = d->streams[k];
    if (!s.buffer && !s.stride && !s.offset) continue;
    if (first < 0) first = int32_t(k);
    last = int32_t(k);
  }
  if (first < 0) return;
  const uint32_t n = uint32_t(last - first + 1);
  ID3D11Buffer* const none[R_VERTEX_STREAMS] = {};
  const uint32_t zero[R_VERTEX_STREAMS] = {};
  if (d->context) d->context->IASetVertexBuffers(uint32_t(first), n, none, zero, zero);
  for (uint32_t k = uint32_t(first); k <= uint32_t(last); ++k) d->streams[k] = {};
}

// The format is fixed to 16-bit indices and the byte offset to 0, so a draw reaches its place in
// the buffer through baseIndex alone.
void R_SetIndexBuffer(GfxDeviceState* d, ID3D11Buffer* buffer) {
  if (d->indexBuffer == buffer) return;
  d->indexBuffer = buffer;
  if (d->context) d->context->IASetIndexBuffer(buffer, DXGI_FORMAT_R16_UINT, 0);
}

void R_SetMeshBuffers(GfxDeviceState* d, const GfxMeshBuffers* mesh) {
  R_SetIndexBuffer(d, mesh->indexBuffer);
  R_SetStreamSource(d, mesh->vertexBuffer, 0, mesh->stride);
}

void R_SetPrimitiveTopology(GfxDeviceState* d, uint32_t topology) {
  if (d->topology == topology) return;
  d->topology = topology;
  if (d->context) d->context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY(topology));
}

// Hands out the shared ring itself, not a copy: a caller that moves the position moves it for the
// upload functions as well.
GfxDynamicRing* R_GetDynamicIndexRing() {
  syncRings();
  return &g_indexRing;
}
GfxDynamicRing* R_GetDynamicVertexRing() {
  syncRings();
  return &g_vertexRing;
}

// Giving just one ring leaves the other empty rather than the device's, because the override
// covers both. With both null the flag drops, and the sync at the end refills the rings from the
// device.
void R_OverrideDynamicRings(const GfxDynamicRing* index, const GfxDynamicRing* vertex) {
  g_ringsOverridden = index || vertex;
  g_indexRing = index ? *index : GfxDynamicRing{};
  g_vertexRing = vertex ? *vertex : GfxDynamicRing{};
  syncRings();
}

// The ring's position counts indices, so it is scaled to bytes only for the copy, and the value
// returned can serve as a draw's baseIndex. A return of 0 is also what a missing buffer, a missing
// context or an oversized request gives.
uint32_t R_UploadQuadIndices(GfxDrawContext c, const uint16_t* indices, uint32_t triangles) {
  GfxDeviceState* d = c.device;
  syncRings();
  GfxDynamicRing& ring = g_indexRing;
  // Widened to 64 bits before multiplying, so a huge triangle count fails the capacity test
  // instead of wrapping to a small number.
  const uint64_t count = uint64_t(triangles) * 3;
  if (!ring.buffer || !d->context || count > ring.capacity) return 0;
  // With capacity 3000 and position 2990, 4 triangles need 12 indices and end at 3002, so they go
  // to 0 with a discard and the position becomes 12. Ending exactly at 3000 would still fit.
  if (ring.position + count > ring.capacity) ring.position = 0;
  mapAndCopy(d->context, ring.buffer, ring.position * sizeof(uint16_t), indices, size_t(count) * sizeof(uint16_t),
             ring.position == 0);
  R_SetIndexBuffer(d, ring.buffer);
  const uint32_t first = ring.position;
  ring.position += uint32_t(count);
  return first;
}

// Unlike the index upload this binds nothing: the caller has to set the ring as a vertex stream
// and use the returned byte offset.
uint32_t R_UploadDynamicVertices(GfxDeviceState* d, const void* data, uint32_t count, uint32_t stride) {
  syncRings();
  GfxDynamicRing& ring = g_vertexRing;
  const uint64_t bytes = uint64_t(count) * stride;
  // A caller that did not make room gets the ring's start rather than a
  // write past its end.
  if (ring.position + bytes > ring.capacity) ring.position = 0;
  if (!ring.buffer || !d->context || bytes > ring.capacity) return 0;
  mapAndCopy(d->context, ring.buffer, ring.position, data, size_t(bytes), ring.position == 0);
  const uint32_t offset = ring.position;
  ring.position += uint32_t(bytes);
  return offset;
}

// ===========================================================================
// Draws
// ===========================================================================

uint32_t R_IndexCountForTopology(uint32_t topology, uint32_t n) {
  switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST: return 2 * n;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
    case D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST: return 3 * n;
    case D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST: return 16 * n;
    default: return 0;
  }
}

// The index count comes from the topology recorded in the device state, so R_SetPrimitiveTopology
// must come first. With a triangle list, 10 primitives draw 30 indices; a topology the count
// function does not list draws none.
void R_DrawIndexedPrims(GfxDeviceState* d, const GfxDrawPrimArgs* a) {
  if (!d->context) return;
  d->context->DrawIndexed(R_IndexCountForTopology(d->topology, a->primCount), a->baseIndex, a->baseVertex);
}

void R_DrawIndexedPrimsInstanced(GfxDeviceState* d, const GfxDrawPrimArgs* a, uint32_t instances) {
  if (!d->context) return;
  d->context->DrawIndexedInstanced(R_IndexCountForTopology(d->topology, a->primCount), instances, a->baseIndex,
                                   a->baseVertex, 0);
}

// ===========================================================================
// Probe and lightmap textures
// ===========================================================================

void R_SetWorldTextures(const GfxWorldTextures* t) { g_world = t ? *t : GfxWorldTextures{}; }
const GfxWorldTextures* R_GetWorldTextures() { return &g_world; }

// When the pass does not ask for a probe, slot 1 keeps what it had. An index past the probe count
// binds no texture but still sets the sampler, and a missing dvar selects trilinear.
void R_SetProbeTexture(GfxDrawContext c, uint32_t probe) {
  const GfxTechniquePass* pass = currentPass(c.device);
  if (!pass || !(pass->customSamplerFlags & R_CUSTOM_SAMPLER_PROBE)) return;
  const GfxImage* image =
      g_world.reflectionProbes && probe < g_world.reflectionProbeCount ? g_world.reflectionProbes[probe] : nullptr;
  R_SetPsTexture(c.device, 1, image);
  const bool bilinear = rdv.r_texFilterProbeBilinear && rdv.r_texFilterProbeBilinear->current.enabled;
  R_SetPsSampler(c.device, 1, bilinear ? R_SAMPLER_PROBE_BILINEAR : R_SAMPLER_PROBE_TRILINEAR);
}

void R_SetLightmapTextures(GfxDrawContext c, uint32_t lightmap) {
  const GfxTechniquePass* pass = currentPass(c.device);
  if (!pass) return;
  // An override wins for its own half of the pair only, and even when the lightmap index is out of
  // range. Otherwise lightmap 3 reads entry 6 as primary and entry 7 as secondary.
  auto image = [lightmap](uint32_t k) -> const GfxImage* {
    if (g_world.lightmapOverride[k]) return g_world.lightmapOverride[k];
    return g_world.lightmaps && lightmap < g_world.lightmapCount ? g_world.lightmaps[2 * lightmap + k] : nullptr;
  };
  if (pass->customSamplerFlags & R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY) {
    R_SetPsTexture(c.device, 2, image(0));
    R_SetPsSampler(c.device, 2, R_SAMPLER_LIGHTMAP);
  }
  if (pass->customSamplerFlags & R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY) {
    R_SetPsTexture(c.device, 3, image(1));
    R_SetPsSampler(c.device, 3, R_SAMPLER_LIGHTMAP);
  }
}

// ===========================================================================
// Running a draw routine
// ===========================================================================

void R_RunWithDrawContext(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                          const GfxBackendViewParms* viewParms, const GfxViewInfo* view,
                          const GfxViewParms* eyeOffsetSource, ID3D11DeviceContext* context) {
  R_SetupSourceStateForView(source, viewParms, view, eyeOffsetSource);
  GfxDeviceState* device = nullptr;
  std::unique_ptr<GfxDeviceState> own;
  // The immediate context has one lasting record of what is bound, so redundant binds can be
  // skipped across calls. Any other context gets a record that lives only for this call, so the
  // callback must not keep the device pointer.
  if (!context || context == R_GetCreatedContext()) {
    device = R_GetImmediateDeviceState();
  } else {
    own = std::make_unique<GfxDeviceState>();
    own->context = context;
    R_ResetDeviceState(own.get());
    device = own.get();
  }
  R_BeginStateScope(source, device);
  callback(argument, GfxDrawContext{source, device});
  R_EndStateScope(source, device);
}
