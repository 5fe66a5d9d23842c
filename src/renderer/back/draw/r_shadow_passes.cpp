// The shadow-map passes (see the header).
#include "renderer/back/draw/r_shadow_passes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/math/math_matrix.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_static_models.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

constexpr float ZERO[4] = {0.0f, 0.0f, 0.0f, 0.0f};
constexpr uint32_t WHITE = 0xFFFFFFFFu;
// The full depth range of the device (Part of the target binding).
constexpr int32_t FULL_DEPTH_RANGE = -1;
// The depth-only technique type the cached copy draws with.
constexpr uint32_t COPY_TECHNIQUE = 8;

void tracef(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 128-byte buffer. vsnprintf cuts longer text and still terminates it, so a
// long material name shortens the trace line and does not overrun the stack.
void tracef(const char* fmt, ...) {
  char text[128];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  R_TraceScenePass(text);
}

// One source state per thread, made on first use and kept until the thread ends. It still holds
// whatever the last pass on that thread left in it, so both users here call R_InitSourceState
// before anything else. Two passes on one thread must not overlap, since they would share the
// object.
GfxSourceState* threadSource() {
  thread_local std::unique_ptr<GfxSourceState> source;
  if (!source) source = std::make_unique<GfxSourceState>();
  return source.get();
}

// True for a context other than the created one. A null context counts as not deferred.
bool onDeferred(ID3D11DeviceContext* context) { return context && context != R_GetCreatedContext(); }

// The shadow view as the camera of a source state: drawing is eye-relative,
// so the view matrix is the rotation alone.
void shadowCamera(const GfxSpotShadowView& v, GfxViewParms* out) {
  *out = GfxViewParms{};
  // The second axis changes sign between the shadow record and the camera, which flips the
  // handedness. The same negated axis builds the view matrix and is stored in the view parameters,
  // so the two stay in agreement.
  const Axis axis = {{v.axis[0][0], v.axis[0][1], v.axis[0][2]},
                     {-v.axis[1][0], -v.axis[1][1], -v.axis[1][2]},
                     {v.axis[2][0], v.axis[2][1], v.axis[2][2]}};
  MatrixForViewerRotation(axis, out->viewMatrix);
  std::memcpy(out->projectionMatrix, v.projection, sizeof(out->projectionMatrix));
  // Multiplies view by projection in that order, the row-vector convention: a point times this
  // matrix is rotated first and projected second. The inverse below is taken from this product, so
  // it has to be complete by then.
  for (int32_t r = 0; r < 4; ++r)
    for (int32_t c = 0; c < 4; ++c) {
      float sum = 0.0f;
      for (int32_t k = 0; k < 4; ++k) sum += out->viewMatrix[r][k] * v.projection[k][c];
      out->viewProjectionMatrix[r][c] = sum;
    }
  MatrixInverse44(out->viewProjectionMatrix, out->inverseViewProjectionMatrix);
  // The origin is stored apart because the matrices above hold no translation.
  std::memcpy(out->origin, v.origin, sizeof(out->origin));
  AxisCopy(axis, out->axis);
  out->tanHalfFovX = v.tanHalfFov[0];
  out->tanHalfFovY = v.tanHalfFov[1];
  out->zNear = v.zNear;
  out->depthHackNear = 0.1f;
}

// camera: the source state's camera in place of the view's (null: the view's).
void runWithContext(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                    const GfxViewInfo* view, ID3D11DeviceContext* context, const GfxViewParms* camera = nullptr) {
  // With a camera given, the view is withheld from the setup and the camera is written over the
  // result afterwards. The order matters: the setup runs first, then the camera is copied in, then
  // R_Set3DMode works from the new parameters.
  R_SetupSourceStateForView(source, nullptr, camera ? nullptr : view, nullptr);
  if (camera) {
    source->viewParms = *camera;
    source->viewMode = R_VIEW_MODE_NONE;
    R_Set3DMode(source);
  }
  // The device state is kept per thread and reused from call to call, while the source state
  // belongs to the caller.
  thread_local std::unique_ptr<GfxDeviceState> device;
  if (!device) device = std::make_unique<GfxDeviceState>();
  R_RunInStateScope(callback, argument, source, device.get(), context);
}

// Sets the range only when the device state records another one, which spares a repeated call.
// Without a context nothing is touched.
void fullDepthRange(GfxDrawContext c) {
  if (c.device->context && c.device->depthRangeMode != FULL_DEPTH_RANGE) R_SetDepthRange(c.device, FULL_DEPTH_RANGE);
}

// Binding a target and restoring the full depth range go together, so a range left by an earlier
// draw cannot squeeze the depth written to the new target.
void bindTarget(GfxDrawContext c, uint32_t target) {
  if (c.device->context) R_SetRenderTarget(c, target);
  fullDepthRange(c);
}

// Clears color to zero, depth to 0.0 and stencil to 0; `what` selects which of them apply. It acts
// on whatever is bound at the time, so bindTarget has to come first.
void clearBound(GfxDrawContext c, uint8_t what) {
  if (c.device->context) R_ClearBoundTargets(c.device, what, ZERO, 0.0f, 0);
}

// The list's surfaces in their order, through one of the sequential draws.
enum class ListPart { ALL, WORLD, MODELS };
// Model draw surfaces name their instance lists in the scene surface data
// of frame record `record`; the map's static models of a spot-shadow list
// come as the front end's static-model streams of the view's list
// `staticList` (negative: none), which the world-only part leaves out.
void drawList(GfxDrawContext c, const GfxDrawList* l, ListPart part, uint32_t record,
              const GfxViewInfo* info = nullptr, int32_t staticList = -1) {
  if (!l || !c.device->context) return;
  GfxMergeList list{};
  GfxMergeFrame frame{};
  // A list may have no draw surfaces and still draw, because static models are attached separately
  // below. Only when both are absent does the function return without drawing.
  const bool surfs = l->surfs && l->surfCount != 0;
  if (surfs) {
    list.begin[R_KIND_DRAW_SURFS] = l->surfs;
    list.count[R_KIND_DRAW_SURFS] = l->surfCount;
  }
  // The buffer size is in bytes and the merge counts 32-bit words, hence the division by 4. If the
  // record has no buffer, the frame keeps a null pointer and a count of zero.
  if (const unsigned char* data = R_GetFrameSceneSurfaceBuffer(record)) {
    frame.surfaceData = reinterpret_cast<const uint32_t*>(data);
    frame.surfaceDataWords = R_MAX_SCENE_SURFS_SIZE / 4;
  }
  // The attach call comes last in the condition because it fills `list` and `frame`. A world-only
  // draw, a missing view or a negative list id therefore leaves both without static models.
  const bool staticModels =
      part != ListPart::WORLD && info && staticList >= 0 && R_AttachStaticModelRecords(&list, &frame, info, staticList);
  if (!surfs && !staticModels) return;
  const GfxMergeListDraw draw{&list, GfxMergeEnv{nullptr, l->header.technique, &frame, nullptr}};
  switch (part) {
    case ListPart::ALL:
      R_DrawSequentialShadowList(c, &draw);
      break;
    case ListPart::WORLD:
      R_DrawSequentialWorldList(c, &draw);
      break;
    case ListPart::MODELS:
      R_DrawSequentialModelList(c, &draw);
      break;
  }
}

// An unknown target gives a null image, which floatzQuad takes as no texture override.
GfxImage* targetImage(uint32_t target) {
  const GfxRenderTarget* t = R_GetRenderTarget(target);
  return t ? t->image : nullptr;
}

// One quad with the float-Z texture taken from the image.
void floatzQuad(const char* materialName, GfxImage* image, float x0, float y0, float x1, float y1, float tx0,
                float ty0, float tx1, float ty1) {
  const Material* material = R_FindMaterial(materialName);
  if (!material || !R_GetCreatedContext()) return;
  GfxCodeTextureOverride override{};
  // The entry is filled in either way, but a count of 0 for a null image keeps it out of use. The
  // shadowclear quad depends on this, as it samples no depth.
  override.count = image ? 1 : 0;
  override.entries[0].id = TEXTURE_SRC_CODE_FLOATZ;
  override.entries[0].image = image;
  override.entries[0].sampler = R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FLOATZ);
  R_DrawQuadWithState(material, WHITE, &override, x0, y0, x1, y1, tx0, ty0, tx1, ty1);
}

// Draws list id of the frame: executed when a worker recorded it, else drawn.
template <class Draw>
void drawOrExecute(GfxBackEndData* frame, int32_t id, Draw draw) {
  R_TraceScenePass(R_DrawListMarker(id));
  // R_DrawDrawList returning true means the list still has to be drawn here. With no frame the
  // left side decides alone and `draw` runs at once. Since it runs before this function returns,
  // the callers' lambdas can capture locals by reference.
  if (!frame || R_DrawDrawList(frame, id)) draw();
}

}  // namespace

// ---- spot shadows -----------------------------------------------------------

void R_DrawSpotShadows(GfxBackEndData* frame, GfxScenePassView* view) {
  // Works in three steps whose order is fixed: bring the cached depth up to date, copy it into the
  // shadow maps, then draw each shadow's own list over the copy. Drawing the lists before the copy
  // would let the copy's quads run over them. With the cache disabled only the last step runs.
  GfxSpotShadowFrame* s = R_GetSpotShadowFrame(frame);
  if (!s || !view) return;
  ID3D11DeviceContext* immediate = R_GetCreatedContext();
  // The count is capped so that the record and list arrays, and the draw-list ids formed by adding
  // `i`, are not indexed beyond the per-view maximum.
  const uint32_t n = s->count < uint32_t(R_MAX_VIEW_SPOT_SHADOWS) ? s->count : uint32_t(R_MAX_VIEW_SPOT_SHADOWS);
  if (s->cacheMode != R_SPOT_CACHE_DISABLED) {
    for (uint32_t i = 0; i < n; ++i) {
      const GfxSpotShadowRecord& r = s->records[i];
      // A cached shadow that needs neither a redraw nor a patch keeps its depth from before, and
      // the copy below still uses it.
      if (!r.redrawCache && !r.patch) continue;
      drawOrExecute(frame, R_DRAWLIST_SPOT_SHADOW_CACHED_0 + int32_t(i),
                    [&] { R_DrawSpotShadowList(view, &s->cachedLists[i], int32_t(i), immediate, true); });
    }
    R_CopyCachedSpotShadows(frame, view);
  }
  // The small map's shadows first, then the large map's.
  for (uint32_t target : {uint32_t(R_RENDERTARGET_SHADOWMAP_SMALL), uint32_t(R_RENDERTARGET_SHADOWMAP_LARGE)}) {
    // Each map takes its own pass over the records, so all shadows of one map are drawn before the
    // target changes.
    for (uint32_t i = 0; i < n; ++i) {
      if (s->records[i].target != target) continue;
      drawOrExecute(frame, R_DRAWLIST_SPOT_SHADOW_0 + int32_t(i),
                    [&] { R_DrawSpotShadowList(view, &s->lists[i], int32_t(i), immediate, false); });
    }
  }
}

void R_DrawSpotShadowList(GfxScenePassView* view, const GfxDrawList* list, int32_t index,
                          ID3D11DeviceContext* context, bool cached) {
  GfxBackEndData* frame = view ? view->frame : nullptr;
  GfxSpotShadowFrame* s = R_GetSpotShadowFrame(frame);
  // The index is checked for sign before the cast; a negative value would otherwise turn into a
  // huge unsigned one.
  if (!s || index < 0 || uint32_t(index) >= s->count) return;
  const GfxSpotShadowRecord& r = s->records[index];
  GfxSourceState* source = threadSource();
  R_InitSourceState(source, R_GetCodeInputTemplate(), false);
  // A context other than the created one starts without the state bound there: in D3D11 a deferred
  // context inherits nothing from the immediate context. The flag marks the source state for that
  // case.
  if (onDeferred(context)) source->flags |= R_SOURCE_FLAG_FRESH_STATE;
  source->samplerFilterCap = 2;
  R_SetRenderSourceSize(source, r.target);
  R_SetTargetViewport(source, r.target);
  R_SetViewRect(source, r.tile);
  // The arguments and the camera live on this stack frame and are passed by address, so the
  // callback has to finish before this function returns.
  const GfxSpotShadowListArgs args{index, cached, s->cacheMode, &r, list, frame, view ? view->info : nullptr};
  GfxViewParms camera;
  shadowCamera(r.view, &camera);
  runWithContext(R_DrawSpotShadowListCallback, &args, source, view->info, context, &camera);
}

void R_DrawSpotShadowListCallback(const void* argument, GfxDrawContext c) {
  const GfxSpotShadowListArgs& a = *static_cast<const GfxSpotShadowListArgs*>(argument);
  const GfxSpotShadowRecord& r = *a.record;
  // The cache update binds its own targets and viewport, so it runs before this function binds the
  // shadow map. Bound earlier, the map would be replaced by a cache target.
  if (a.cacheMode != R_SPOT_CACHE_DISABLED && a.cached) {
    // Only the lowest bit of the record index is used, giving buffer 0 or 1 for alternating
    // records: record 5 uses 1, record 6 uses 0.
    const uint32_t bufferIndex = a.frame ? a.frame->recordIndex & 1 : 0;
    R_UpdateSpotShadowCache(c, &r, a.list, a.cacheMode, bufferIndex, a.index, a.info);
  }
  bindTarget(c, r.target);
  // Clears here only with the cache disabled. Otherwise R_CopyCachedSpotShadows has already filled
  // the tile, with cached depth or with the shadowclear quad, and a clear at this point would wipe
  // it.
  if (a.cacheMode == R_SPOT_CACHE_DISABLED && r.clear) {
    tracef("spot shadow %d clear %u", a.index, unsigned(r.target));
    clearBound(c, R_CLEAR_COLOR | R_CLEAR_DEPTH);
  }
  if (c.device->context) R_SetViewportAndScissor(c.device, r.tile, r.tile);
  if (r.useCache && a.cached) {
    // The cached depth is drawn by the update above and copied later.
    if (c.device->context) R_ClearScissor(c.device);
    return;
  }
  // The stencil mode has to be set before the list is drawn, because each pass takes its
  // depth-stencil words from its record under the source state's current mode.
  c.source->depthStencilMode = R_STENCIL_SPOT_SHADOW_LIST;
  tracef("spot shadow %d list %d stencil %u", a.index,
         (a.cached ? R_DRAWLIST_SPOT_SHADOW_CACHED_0 : R_DRAWLIST_SPOT_SHADOW_0) + a.index,
         unsigned(R_STENCIL_SPOT_SHADOW_LIST));
  drawList(c, a.list, ListPart::ALL, a.frame ? a.frame->recordIndex & 1 : 0, a.info,
           (a.cached ? R_DRAWLIST_SPOT_SHADOW_CACHED_0 : R_DRAWLIST_SPOT_SHADOW_0) + a.index);
  if (a.cacheMode != R_SPOT_CACHE_NO_STENCIL) c.source->depthStencilMode = 0;
  if (c.device->context) R_ClearScissor(c.device);
}

// Keeps two depth images per cache slot: one with the world alone and one with the models added. A
// patch restores rectangles of the full image from the world-only one and draws the models again;
// a redraw clears and rebuilds both. A record with both flags ends up with the redraw's result,
// since that runs second and clears the target.
void R_UpdateSpotShadowCache(GfxDrawContext c, const GfxSpotShadowRecord* record, const GfxDrawList* list,
                             uint32_t cacheMode, uint32_t bufferIndex, int32_t index, const GfxViewInfo* info) {
  (void)cacheMode;
  const int32_t staticList = R_DRAWLIST_SPOT_SHADOW_CACHED_0 + index;
  const GfxSpotShadowRecord& r = *record;
  // The remainder keeps the slot inside the cache target range, and the same `k` picks the
  // matching world-only and full targets.
  const uint32_t k = r.cacheSlot % R_CACHED_SPOT_TARGETS;
  // The cache targets hold one tile: the view rectangle sits at y = 0
  // while the cache is drawn.
  const int16_t saved[4] = {r.tile[0], r.tile[1], r.tile[2], r.tile[3]};
  // Only y changes. A tile of {0, 1024, 512, 512} is drawn at {0, 0, 512, 512}. The source view
  // rectangle and the device viewport have to move together, and both are put back at the end.
  const int16_t atTop[4] = {r.tile[0], 0, r.tile[2], r.tile[3]};
  R_SetViewRect(c.source, atTop);
  if (c.device->context) R_SetViewportAndScissor(c.device, atTop, atTop);
  if (r.patch) {
    bindTarget(c, R_RENDERTARGET_CACHED_SPOT_0 + k);
    // The capped count bounds the rectangle loop, the index pattern and the final draw alike.
    const uint32_t n = r.rectCount < R_SPOT_SHADOW_MAX_RECTS ? r.rectCount : R_SPOT_SHADOW_MAX_RECTS;
    if (n != 0) {
      // Quad buffer i + 4 x the data-buffer index of the frame.
      const uint32_t quadBuffer = uint32_t(index) + 4u * bufferIndex;
      const float W = float(r.tile[2]), H = float(r.tile[3]);
      const float sc = r.target == R_RENDERTARGET_SHADOWMAP_SMALL ? 2.0f : 1.0f;
      GfxImage* worldOnly = targetImage(R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0 + k);
      // The shadow's own quad buffer of the cached-spot set (made with the
      // cached shadow targets): its quad index pattern is written afresh,
      // then one quad per rectangle, all drawn at once. Without the set the
      // quads go through the surface batch one by one.
      GfxDynamicMesh* mesh = c.device->context ? R_GetSpotSetMeshForWrite(int32_t(quadBuffer)) : nullptr;
      // A mesh lacking either its vertex or its index buffer counts as no mesh, which sends the
      // quads down the one-by-one path.
      if (mesh && (!mesh->vertexBuffer.buffer || !mesh->indexBuffer)) mesh = nullptr;
      if (mesh) {
        // The element count is reset and the indices written before the vertex buffer is mapped.
        // The mapping stays open for the whole rectangle loop, so nothing may draw from this mesh
        // until it is unmapped.
        R_ResetDynamicElements(mesh);
        R_FillQuadIndices(mesh, n);
        R_MapDynamicBuffer(mesh);
      }
      for (uint32_t j = 0; j < n; ++j) {
        const GfxSpotShadowRect& q = r.rects[j];
        tracef("spot cache %d patch quad %u buffer %u at %g %g size %g %g", index, unsigned(j), unsigned(quadBuffer),
               double(q.x0), double(q.y0), double(q.x1 - q.x0), double(q.y1 - q.y0));
        // Rectangles are in tile pixels and become texture coordinates by dividing by the tile
        // size, doubled for the small map. With a 512-wide tile, x = 256 gives u = 0.5 on the
        // large map and 0.25 on the small one.
        const float u0 = q.x0 / (W * sc), v0 = q.y0 / (H * sc), u1 = q.x1 / (W * sc), v1 = q.y1 / (H * sc);
        if (mesh)
          R_WriteQuadVertices(mesh, j, GfxQuadArea{q.x0, q.y0, q.x1 - q.x0, q.y1 - q.y0, u0, u1, v0, v1, 0xFFFFFFFFu});
        else
          floatzQuad("$floatz_writedepth", worldOnly, q.x0, q.y0, q.x1, q.y1, u0, v0, u1, v1);
      }
      if (mesh) {
        // D3D11 does not allow drawing from a buffer that is still mapped, so the unmap comes
        // before the draw. This path sets the depth texture on the source state itself, where the
        // one-by-one path passes it as an override.
        R_UnmapDynamicBuffer(mesh);
        R_SetCodeImageTexture(c.source, TEXTURE_SRC_CODE_FLOATZ, worldOnly,
                              R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FLOATZ));
        if (const Material* material = R_FindMaterial("$floatz_writedepth")) R_DrawQuadMesh(c, material, mesh, n);
        tracef("spot cache %d patch quads drawn from buffer %u", index, unsigned(quadBuffer));
      }
    }
    if (c.device->context) R_SetViewportAndScissor(c.device, atTop, atTop);
    // The patch quads are 2D work. The viewport and 3D mode are set again so that the models are
    // drawn through the shadow camera.
    R_Set3DMode(c.source);
    if (r.useCache) {
      tracef("spot cache %d patch models", index);
      // The restored rectangles hold world depth only, so the models are drawn again to complete
      // the full image.
      drawList(c, list, ListPart::MODELS, bufferIndex, info, staticList);
    }
  }
  if (r.redrawCache) {
    // The world-only image is rebuilt at each redraw because later patches read from it. It is
    // drawn without view info or a static list, which leaves the static models out.
    if (r.useCache) {
      bindTarget(c, R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0 + k);
      clearBound(c, R_CLEAR_COLOR | R_CLEAR_DEPTH);
      tracef("spot cache %d redraw world-only %u", index, unsigned(R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0 + k));
      drawList(c, list, ListPart::WORLD, bufferIndex);
    }
    bindTarget(c, R_RENDERTARGET_CACHED_SPOT_0 + k);
    clearBound(c, R_CLEAR_COLOR | R_CLEAR_DEPTH);
    tracef("spot cache %d redraw full %u", index, unsigned(R_RENDERTARGET_CACHED_SPOT_0 + k));
    // Without useCache the full target is left cleared; the copy step does not read it for such a
    // record and draws the shadowclear quad instead.
    if (r.useCache) {
      drawList(c, list, ListPart::WORLD, bufferIndex);
      drawList(c, list, ListPart::MODELS, bufferIndex, info, staticList);
    }
  }
  R_SetViewRect(c.source, saved);
  if (c.device->context) R_SetViewportAndScissor(c.device, saved, saved);
}

// A changed light or a patch outranks the cache mode: even under R_SPOT_CACHE_NO_STENCIL such a
// record gets the stencil-clearing material and the copy's stencil mode. The mode decides only for
// records with neither flag. Material and stencil mode are returned as a pair, so change them
// together.
GfxSpotShadowCopyChoice R_ChooseSpotShadowCopy(const GfxSpotShadowRecord* r, uint32_t cacheMode) {
  if (r->lightChanged || r->patch) return {"$floatz_writedepth_clear_stencil", R_STENCIL_SPOT_SHADOW_COPY};
  switch (cacheMode) {
    case R_SPOT_CACHE_FORCE_STENCIL_CLEAR:
    case R_SPOT_CACHE_FORCE_INVALIDATE:
      return {"$floatz_writedepth_clear_stencil", R_STENCIL_SPOT_SHADOW_COPY};
    case R_SPOT_CACHE_NO_STENCIL:
      return {"$floatz_writedepth", 0};
    default:
      return {"$floatz_writedepth_stenciled", R_STENCIL_SPOT_SHADOW_COPY};
  }
}

void R_CopyCachedSpotShadow(GfxDrawContext c, const GfxSpotShadowFrame* s, int32_t index, uint8_t* used) {
  const GfxSpotShadowRecord& r = s->records[index];
  bindTarget(c, r.target);
  R_SetTargetViewport(c.source, r.target);
  R_SetViewRect(c.source, r.tile);
  const float x0 = float(r.tile[0]), y0 = float(r.tile[1]);
  const float x1 = x0 + float(r.tile[2]), y1 = y0 + float(r.tile[3]);
  if (r.useCache) {
    // Slot 0 stands for the large map and slot 1 for the small one, the same order as `maps` in
    // R_CopyCachedSpotShadows. Records without useCache leave their map unmarked.
    used[r.target == R_RENDERTARGET_SHADOWMAP_LARGE ? 0 : 1] = 1;
    const GfxSpotShadowCopyChoice choice = R_ChooseSpotShadowCopy(&r, s->cacheMode);
    c.source->depthStencilMode = choice.stencilMode;
    tracef("spot copy %d %s stencil %u technique %u", index, choice.material, unsigned(choice.stencilMode),
           unsigned(COPY_TECHNIQUE));
    const uint32_t k = r.cacheSlot % R_CACHED_SPOT_TARGETS;
    floatzQuad(choice.material, targetImage(R_RENDERTARGET_CACHED_SPOT_0 + k), x0, y0, x1, y1, 0.0f, 0.0f, 1.0f,
               1.0f);
    // The mode goes back to 0 so that the next record's quad does not inherit it; the shadowclear
    // branch sets no mode of its own.
    c.source->depthStencilMode = 0;
  } else {
    tracef("spot copy %d shadowclear", index);
    floatzQuad("shadowclear", nullptr, x0, y0, x1, y1, 0.0f, 0.0f, 1.0f, 1.0f);
  }
}

void R_CopyCachedSpotShadows(GfxBackEndData* frame, GfxScenePassView* view) {
  GfxSpotShadowFrame* s = R_GetSpotShadowFrame(frame);
  if (!s) return;
  // The lock is held for the whole copy because it draws on the immediate context, which D3D11
  // does not let several threads use at once. There is no return between here and the unlock; an
  // added one would have to end the state scope and release the lock first.
  R_LockGfxContext();
  GfxSourceState* source = threadSource();
  R_InitSourceState(source, R_GetCodeInputTemplate(), false);
  R_SetupSourceStateForView(source, nullptr, view ? view->info : nullptr, nullptr);
  // Made new for each call, unlike the per-thread device state in runWithContext, so change
  // detection starts with nothing remembered.
  auto device = std::make_unique<GfxDeviceState>();
  device->context = R_GetCreatedContext();
  R_BeginStateScope(source, device.get());
  const GfxDrawContext c{source, device.get()};
  uint8_t used[2] = {0, 0};
  for (uint32_t i = 0; i < s->count && i < uint32_t(R_MAX_VIEW_SPOT_SHADOWS); ++i)
    R_CopyCachedSpotShadow(c, s, int32_t(i), used);
  const uint32_t maps[2] = {R_RENDERTARGET_SHADOWMAP_LARGE, R_RENDERTARGET_SHADOWMAP_SMALL};
  // The stencil clear waits until all tiles are copied, since several tiles can share one map, and
  // it runs at most once per map. A map that received no cached copy is skipped, and color and
  // depth are left alone.
  for (int32_t m = 0; m < 2; ++m) {
    if (!used[m]) continue;
    bindTarget(c, maps[m]);
    tracef("spot copy clear stencil %u", unsigned(maps[m]));
    clearBound(c, R_CLEAR_STENCIL);
  }
  R_EndStateScope(source, device.get());
  R_UnlockGfxContext();
}

// ---- sun shadows ------------------------------------------------------------

void R_DrawSunShadows(GfxBackEndData* frame, GfxScenePassView* view) {
  if (!view) return;
  GfxDrawListView lists{};
  R_DrawListViewOf(view->info, &lists);
  // Without view info all three partitions are drawn. With it the count is held to 0 to 3, so 5
  // becomes 3 and -1 becomes 0, which draws nothing.
  int32_t partitions = 3;
  if (view->info) {
    partitions = view->info->setup.sun.partitions;
    if (partitions < 0) partitions = 0;
    if (partitions > 3) partitions = 3;
  }
  // A view record a test gave without the front end's view keeps the
  // cells its recordings name.
  const bool cells = !view->info || view->info->drawLists.cachedSunShadows;
  for (int32_t p = 0; p < partitions; ++p) {
    if (cells) {
      // The cells that need new depth (redrawn or dirty) are those whose
      // lists the front end queued for this frame.
      for (int32_t c = 0; c < R_SUN_CACHE_TILES; ++c) {
        // Cell lists are numbered partition by partition: partition 1, cell 2 is the first id plus
        // R_SUN_CACHE_TILES plus 2. The recorded flag is read from the frame, so without a frame
        // the cells are skipped.
        const int32_t id = R_DRAWLIST_SUN_CACHED_FIRST + R_SUN_CACHE_TILES * p + c;
        if (frame && frame->drawListRecorded[id]) R_DrawViewList(&lists, frame, id);
      }
    }
    // Drawn after the partition's cells, so their new depth is there before the partition's own
    // list runs.
    R_DrawViewList(&lists, frame, R_DRAWLIST_SHADOW_MAP_0 + p);
  }
  // A separate loop, so these lists start only once every partition has its cells and its main
  // list drawn.
  for (int32_t p = 0; p < partitions; ++p) R_DrawViewList(&lists, frame, R_DRAWLIST_TRANS_SHADOW_MAP_0 + p);
}
