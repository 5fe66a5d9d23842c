// The backend surface batch.
#include "renderer/back/draw/r_batch.h"

#include <cstring>
#include <memory>

#include "core/hook_records.h"

#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"

namespace {

// Collects vertices and indices for one material and technique type, then uploads and draws them
// together. R_BeginBatchSurface flushes the open batch when the pair changes, builders append to
// the arrays, and the end functions apply viewport and scissor, draw every pass and empty the
// counts. The current pair and its technique live in the immediate device state, so other code
// that changes them there also changes what an open batch is drawn with. The source state is
// either one installed by the frame or a private one made on demand.
GfxBatchSurface g_batch;
std::unique_ptr<GfxSourceState> g_ownCommandState;
GfxSourceState* g_commandState = nullptr;
GfxMaterialStreamQuery g_streamQuery = nullptr;
GfxBatchVertexFilter g_vertexFilter = nullptr;

GfxSourceState* commandState() {
  if (g_commandState) return g_commandState;
  // Made on first use and initialised once from the template as it stands at that moment; it is
  // kept even while an installed state takes its place.
  if (!g_ownCommandState) {
    g_ownCommandState = std::make_unique<GfxSourceState>();
    R_InitSourceState(g_ownCommandState.get(), R_GetCodeInputTemplate(), false);
  }
  return g_ownCommandState.get();
}

const GfxTechnique* techniqueOf(const Material* material, uint32_t type) {
  // The range test guards the array index below. A null answer is allowed: R_DrawBatchSurface then
  // draws nothing.
  if (!material || type >= R_TECHNIQUE_TYPE_COUNT) return nullptr;
  const GfxTechniqueSet* set = R_MaterialRecord(material)->techniqueSet;
  return set ? set->techniques[type] : nullptr;
}

// The viewport of the bound target when it was marked changed, and the
// scissor the flush asks for. A scissored flush leaves its rectangle on the
// device, so a plain flush puts the viewport's back even when the viewport
// itself did not change.
void applyViewportAndScissor(GfxDrawContext c, const int16_t* scissor) {
  // Leaving before the flag is looked at keeps a viewport change pending for a flush that has a
  // context.
  if (!c.device->context) return;
  if (c.source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY) {
    int16_t viewport[4];
    R_GetViewportRect(c.source, viewport);
    R_SetViewportAndScissorIfChanged(c.device, viewport, scissor ? scissor : viewport);
    R_SetViewportConstants(c.source, viewport);
    return;
  }
  // The device's cached viewport stands in when no scissor is asked for. After a flush scissored
  // to 100, 100, 200, 50 on a 1280 by 720 viewport, a plain flush finds the two different and sets
  // 0, 0, 1280, 720 again.
  const int16_t* wanted = scissor ? scissor : c.device->viewport;
  if (std::memcmp(c.device->scissor, wanted, sizeof(c.device->scissor)) != 0) R_SetScissor(c.device, wanted);
}

void endBatch(const int16_t* scissor) {
  GfxBatchSurface& b = g_batch;
  // Vertices without indices pass this test: viewport and scissor are applied and the counts
  // emptied, but nothing is drawn.
  if (b.vertexCount == 0 && b.indexCount == 0) return;
  const GfxDrawContext c = R_GetBatchDrawContext();
  applyViewportAndScissor(c, scissor);
  // The division drops one or two trailing indices, so 8 indices make 2 triangles.
  const uint32_t triangles = b.indexCount / 3;
  if (triangles > 0 && b.vertexCount > 0 && c.device->context) {
    const uint32_t first = R_UploadQuadIndices(c, b.indices, triangles);
    const GfxDrawPrimArgs args{triangles, first, 0};
    R_DrawBatchSurface(c, &args);
  }
  // Emptied even when nothing could be drawn, so geometry is dropped, not carried into the next
  // batch.
  b.indexCount = b.vertexCount = 0;
}

}  // namespace

GfxBatchSurface* R_GetBatchSurface() { return &g_batch; }

void R_SetBatchDrawContext(GfxSourceState* state) { g_commandState = state; }

GfxDrawContext R_GetBatchDrawContext() { return GfxDrawContext{commandState(), R_GetImmediateDeviceState()}; }

void R_BeginBatchSurface(const Material* material, uint32_t techniqueType) {
  GfxDeviceState* d = R_GetImmediateDeviceState();
  if (d->material == material && d->techniqueType == techniqueType) return;
  // The flush has to come before the pair is overwritten, because the draw takes its technique
  // from the device state.
  if (g_batch.vertexCount) R_EndBatchSurface();
  d->material = material;
  d->techniqueType = techniqueType;
  d->technique = techniqueOf(material, techniqueType);
  d->vertexFormat = R_BATCH_VERTEX_FORMAT;
  // Also discards indices left without vertices, which the test above does not flush.
  g_batch.vertexCount = g_batch.indexCount = 0;
}

void R_EndBatchSurface() { endBatch(nullptr); }
void R_EndBatchSurfaceScissored(const int16_t* scissor) { endBatch(scissor); }
void R_RestartBatchSurface() { endBatch(nullptr); }

void R_DrawBatchSurface(GfxDrawContext c, const GfxDrawPrimArgs* args) {
  GfxDeviceState* d = c.device;
  const GfxTechnique* technique = static_cast<const GfxTechnique*>(d->technique);
  if (!d->context || !technique || g_batch.vertexCount == 0) return;
  GfxDynamicRing* ring = R_GetDynamicVertexRing();
  const uint32_t bytes = g_batch.vertexCount * uint32_t(sizeof(GfxBatchVertex));
  // A batch has to lie in one piece, so it restarts the ring when the rest is too short: 4
  // vertices need 128 bytes, and at position 65500 of 65536 they go to 0. The sum is 64-bit so
  // that it cannot wrap.
  if (uint64_t(ring->position) + bytes > ring->capacity) ring->position = 0;
  // Works on the batch's own array and before the upload, so it runs once per draw and all passes
  // see its result.
  if (g_vertexFilter) g_vertexFilter(c, g_batch.vertices, g_batch.vertexCount);
  const uint32_t offset =
      R_UploadDynamicVertices(d, g_batch.vertices, g_batch.vertexCount, uint32_t(sizeof(GfxBatchVertex)));
  for (uint32_t p = 0; p < technique->passCount; ++p) {
    // A pass that cannot be set up is skipped and the others are still drawn, from the same
    // uploaded vertices.
    if (!R_SetupPass(c, p)) continue;
    R_SetVertexShaderAndLayout(d);
    R_SetStreamSource(d, ring->buffer, offset, uint32_t(sizeof(GfxBatchVertex)));
    R_SetPrimitiveTopology(d, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    R_UploadStableArgs(c);
    R_UploadPerObjectArgs(c);
    R_UploadPerPrimArgs(c);
    // Comes after the pass setup and the argument uploads, so that slots changed by them are sent
    // before the draw.
    R_FlushSlotBindings(d);
    R_DrawIndexedPrims(d, args);
  }
}

void R_ResetSurfaceBatch() {
  // Pending geometry is dropped without being drawn. With the pair cleared as well, the next begin
  // with a material looks up its technique anew.
  g_batch.vertexCount = g_batch.indexCount = 0;
  GfxDeviceState* d = R_GetImmediateDeviceState();
  d->material = nullptr;
  d->techniqueType = 0;
  d->technique = nullptr;
  d->pass = nullptr;
}

void R_SetMaterialStreamQuery(GfxMaterialStreamQuery query) { g_streamQuery = query; }

namespace {
const HookRecordRegistration R_SET_MATERIAL_STREAM_QUERY_RECORD{
    "R_SetMaterialStreamQuery", [] { return hookRecord(&g_streamQuery); },
    HOOK_POINTER(GfxMaterialStreamQuery, query, HOOK_USE_NEEDED)};
const HookRecordRegistration R_SET_BATCH_VERTEX_FILTER_RECORD{
    "R_SetBatchVertexFilter", [] { return hookRecord(&g_vertexFilter); },
    HOOK_POINTER(GfxBatchVertexFilter, filter, HOOK_USE_SEAM)};
}  // namespace
bool R_MaterialWaitsForStreaming(const Material* material) {
  return material && g_streamQuery && g_streamQuery(material);
}

void R_SetBatchVertexFilter(GfxBatchVertexFilter filter) { g_vertexFilter = filter; }
