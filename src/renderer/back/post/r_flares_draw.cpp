// Drawing of the view's flare elements.
#include "renderer/back/post/r_flares_draw.h"

#include <algorithm>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/front/r_flares.h"
#include "renderer/r_backend.h"

namespace {

// The flare vertices share the code meshes' layout.
constexpr uint32_t FLARE_VERTEX_FORMAT = 2;

// Answers null when the element has no material, the material has no technique set, or the set has
// no flare technique. The draw loop then passes over the whole run without drawing it.
const GfxTechnique* flareTechnique(const Material* m) {
  if (!m) return nullptr;
  const GfxTechniqueSet* set = R_MaterialRecord(m)->techniqueSet;
  return set ? set->techniques[R_TECHNIQUE_FLARE] : nullptr;
}

}  // namespace

uint32_t R_DrawFlareElements(GfxDrawContext c, const GfxScenePassView* view, const GfxFlareBuffer* buffer,
                             uint32_t first, uint32_t count) {
  if (!buffer || !buffer->draws || count == 0 || first >= buffer->drawCount) return 0;
  // The range is cut to the queued elements: first 10 and count 20 in a buffer of 25 draws give an
  // end of 25, so 15 elements are visited.
  const uint32_t end = std::min(first + count, buffer->drawCount);
  GfxDeviceState* d = c.device;
  if (!d->context) return 0;
  R_EndBatchSurface();
  R_Set3DMode(c.source);
  int16_t viewport[4];
  R_PostFxViewRect(view, viewport);
  R_SetViewportAndScissor(d, viewport, view->scissor[2] > 0 ? view->scissor : viewport);
  d->techniqueType = R_TECHNIQUE_FLARE;
  const uint32_t stride = buffer->vertexStride ? buffer->vertexStride : R_FLARE_VERTEX_STRIDE;
  const uint32_t vertexCount = buffer->usedVertexBytes / stride;
  const uint32_t triangles = buffer->usedIndices / 3;
  if (vertexCount == 0 || triangles == 0 || !buffer->vertexData || !buffer->indexData) return 0;
  GfxDynamicRing* ring = R_GetDynamicVertexRing();
  if (!ring || !ring->buffer) return 0;
  // All vertices go up as one block, because one vertexOffset serves each draw below. When the
  // block does not fit behind the current position, writing restarts at the ring's beginning. The
  // 64-bit sum keeps the comparison from wrapping.
  if (uint64_t(ring->position) + uint64_t(vertexCount) * stride > ring->capacity) ring->position = 0;
  const uint32_t vertexOffset = R_UploadDynamicVertices(d, buffer->vertexData, vertexCount, stride);
  const uint32_t firstIndex = R_UploadQuadIndices(c, buffer->indexData, triangles);
  uint32_t draws = 0;
  // Only neighbours with the same material are joined, so the queued order is kept: materials A A
  // B A make three runs, not two.
  for (uint32_t i = first; i < end;) {
    const Material* m = buffer->draws[i].material;
    uint32_t runEnd = i + 1;
    while (runEnd < end && buffer->draws[runEnd].material == m) ++runEnd;
    const GfxTechnique* t = flareTechnique(m);
    if (t) {
      d->material = m;
      d->technique = t;
      d->vertexFormat = FLARE_VERTEX_FORMAT;
      for (uint32_t p = 0; p < t->passCount; ++p) {
        if (!R_SetupPass(c, p)) continue;
        R_SetVertexShaderAndLayout(d);
        R_SetStreamSource(d, ring->buffer, vertexOffset, stride);
        R_SetPrimitiveTopology(d, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        R_UploadStableArgs(c);
        R_UploadPerObjectArgs(c);
        R_UploadPerPrimArgs(c);
        R_FlushSlotBindings(d);
        // Every item of the run in this pass before the next pass.
        for (uint32_t k = i; k < runEnd; ++k) {
          const GfxFlareElement& e = buffer->draws[k];
          // An element starting at or past usedIndices has to be skipped before the next line,
          // where the unsigned subtraction would otherwise wrap to a huge count.
          if (e.count == 0 || e.first >= buffer->usedIndices) continue;
          // The element's count is in triangles and its first is in indices. With 30 used indices,
          // first 24 and count 4, only (30 - 24) / 3 = 2 triangles are drawn.
          const uint32_t prims = std::min(e.count, (buffer->usedIndices - e.first) / 3);
          // The element's first is relative to its own buffer, so the place where the upload put
          // the indices is added.
          const GfxDrawPrimArgs args{prims, firstIndex + e.first, 0};
          R_DrawIndexedPrims(d, &args);
          ++draws;
        }
      }
    }
    i = runEnd;
  }
  // The batch chooses its own pair again.
  d->material = nullptr;
  d->technique = nullptr;
  d->techniqueType = 0;
  return draws;
}

void R_DrawViewFlares(GfxScenePassView* view) {
  if (!view || view->post.flareCount == 0 || !view->frame) return;
  R_TraceScenePass("R_DrawViewFlares");
  int16_t camera[4];
  R_PostFxViewRect(view, camera);
  R_BeginPostFxScope(view, camera);
  const GfxDrawContext c = R_GetBatchDrawContext();
  // Asked for at draw time, since passes such as the hemi AO composite swap the two scene targets.
  const uint32_t current = R_CurrentSceneTarget(view);
  R_SetRenderTarget(c, current);
  R_DrawFlareElements(c, view, R_GetFlareBufferOfRecord(view->frame->recordIndex), view->post.flareFirst,
                      view->post.flareCount);
  R_EndPostFxScope();
}
