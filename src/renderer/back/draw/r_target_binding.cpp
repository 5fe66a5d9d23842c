// Output binding with change detection against the device state.
#include "renderer/back/draw/r_target_binding.h"

#include <cstring>

#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_image.h"

namespace {

// Binds outputs on the D3D11 context and keeps what was last issued in GfxDeviceState, so that
// many repeated requests end at a compare. Binding a target or suite, or setting a view rectangle,
// leaves the source state's viewport dirty; R_CommitViewport later works out the rectangle,
// shrinks it by the scale held here and issues it. Scissors are measured against the stored
// viewport, so the viewport has to be set first. The depth range travels inside the D3D11 viewport
// structure.
float g_viewportScale = 1.0f;

constexpr bool inRange(uint32_t id, uint32_t first, uint32_t last) { return id >= first && id <= last; }

void srgbOff(GfxDrawContext c) {
  if (c.device->appliedStateBits[0] & R_STATE0_SRGB_WRITE) {
    c.device->appliedStateBits[0] &= ~R_STATE0_SRGB_WRITE;
    R_SetSrgbWrite(c, 0);
  }
}

// A target is never bound for reading while it is written.
void unbindTexture(GfxDeviceState* d, uint32_t target) {
  const GfxRenderTarget* rt = R_GetRenderTarget(target);
  if (rt && rt->image) R_UnbindTextureEverywhere(d, rt->image);
}

void markViewportDirty(GfxSourceState* s) {
  s->flags = uint8_t((s->flags | R_SOURCE_FLAG_VIEWPORT_DIRTY) & ~R_SOURCE_FLAG_VIEWPORT_SET);
}

void issueViewport(GfxDeviceState* d, const int16_t* r) {
  const D3D11_VIEWPORT v{float(r[0]), float(r[1]), float(r[2]), float(r[3]), d->depthRange[0], d->depthRange[1]};
  d->context->RSSetViewports(1, &v);
}

}  // namespace

void R_SetRenderTarget(GfxDrawContext c, uint32_t target) {
  GfxDeviceState* d = c.device;
  if (target == d->renderTarget) return;
  srgbOff(c);
  unbindTexture(d, target);
  R_BindTargetViews(c, target);
  d->renderTarget = target;
  // A single target and a suite cancel each other in the stored state: clearing the suite here
  // makes the next R_SetRenderTargetSuite bind again, even for the suite that was bound before.
  d->renderTargetSet = R_RENDERTARGET_SET_NONE;
  c.source->viewMode = R_VIEW_MODE_NONE;
  markViewportDirty(c.source);
}

void R_SetRenderTargetSuite(GfxDrawContext c, uint32_t k) {
  GfxDeviceState* d = c.device;
  GfxSourceState* s = c.source;
  if (k >= R_RENDERTARGET_SUITE_COUNT) return;
  // Only the suite index is compared, not the ids inside it, so a suite whose targets were changed
  // needs forceTargetSetRebind to be bound again. One rebind uses the flag up.
  if (d->renderTargetSet == k && !s->forceTargetSetRebind) return;
  s->forceTargetSetRebind = 0;
  srgbOff(c);
  const uint32_t* ids = s->targetSuites[k];
  for (uint32_t i = 0; i < 3; ++i)
    if (ids[i] != R_RENDERTARGET_NONE) unbindTexture(d, ids[i]);
  d->srgbInForce = 0;
  ID3D11RenderTargetView* views[3] = {};
  ID3D11DepthStencilView* depth = nullptr;
  int32_t last = -1;
  // An empty slot keeps a null view and does not shorten the list: with targets in slots 0 and 2
  // only, last is 2 and three views are bound. Depth comes from the first target that has a depth
  // view.
  for (uint32_t i = 0; i < 3; ++i) {
    d->suiteTargets[i] = ids[i];
    const GfxRenderTarget* rt = ids[i] != R_RENDERTARGET_NONE ? R_GetRenderTarget(ids[i]) : nullptr;
    if (!rt) continue;
    views[i] = rt->colourView;
    if (!depth) depth = rt->depthView;
    last = int32_t(i);
  }
  if (last < 0)
    d->context->OMSetRenderTargets(0, nullptr, nullptr);
  else
    d->context->OMSetRenderTargets(uint32_t(last + 1), views, depth);
  d->renderTarget = R_RENDERTARGET_NONE;
  d->renderTargetSet = k;
  s->viewMode = R_VIEW_MODE_NONE;
  markViewportDirty(s);
}

bool R_SuiteHasTarget(GfxDrawContext c, uint32_t k) {
  if (k >= R_RENDERTARGET_SUITE_COUNT) return false;
  for (uint32_t id : c.source->targetSuites[k])
    if (id != R_RENDERTARGET_NONE) return true;
  return false;
}

uint32_t R_TargetViewportKind(uint32_t id) {
  return id == R_RENDERTARGET_LETTERBOX_FRAME_BUFFER || inRange(id, 10, 11) || inRange(id, 24, 25) ||
                 inRange(id, 30, 56) || inRange(id, 66, 68) || inRange(id, 70, 78) || inRange(id, 83, 107)
             ? 1u
             : 0u;
}

void R_GetRenderTargetSize(uint32_t target, uint16_t* w, uint16_t* h) {
  const GfxRenderTarget* rt = R_GetRenderTarget(target);
  *w = rt ? rt->width : 0;
  *h = rt ? rt->height : 0;
}

// Stores kind and size but leaves the dirty flag alone; a commit picks them up once the viewport
// is marked dirty, as a bind or a new view rectangle does.
void R_SetTargetViewport(GfxSourceState* s, uint32_t target) {
  s->targetViewportKind = R_TargetViewportKind(target);
  R_GetRenderTargetSize(target, &s->targetWidth, &s->targetHeight);
  s->aspect2D = 1.0f;
}

void R_SetRenderSourceSize(GfxSourceState* s, uint32_t target) {
  uint16_t w, h;
  R_GetRenderTargetSize(target, &w, &h);
  float* v = s->input.consts[CONST_SRC_CODE_RENDER_SOURCE_SIZE];
  v[0] = float(w), v[1] = float(h);
  // A target of 1280 by 720 gives 1/1280 and 1/720; a missing target has size 0 and gets 0 instead
  // of a division by zero.
  v[2] = w ? 1.0f / float(w) : 0.0f;
  v[3] = h ? 1.0f / float(h) : 0.0f;
  R_RaiseConstVersion(s, CONST_SRC_CODE_RENDER_SOURCE_SIZE);
}

void R_SetViewRect(GfxSourceState* s, const int16_t* rect) {
  std::memcpy(s->viewport, rect, sizeof(s->viewport));
  s->viewMode = R_VIEW_MODE_NONE;
  markViewportDirty(s);
}

// Reads the size last stored by R_SetTargetViewport, so that call comes first. Both sides must fit
// in int16_t.
void R_SetFullTargetViewRect(GfxSourceState* s) {
  const int16_t r[4] = {0, 0, int16_t(s->targetWidth), int16_t(s->targetHeight)};
  R_SetViewRect(s, r);
}

void R_SetViewRectXYWH(GfxSourceState* s, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  const int16_t r[4] = {int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
  R_SetViewRect(s, r);
}

void R_SetFrameViewportScale(float scale) { g_viewportScale = scale; }
float R_GetFrameViewportScale() { return g_viewportScale; }

void R_GetViewportRect(const GfxSourceState* s, int16_t* rect) {
  if (s->targetViewportKind == 1) {
    rect[0] = rect[1] = 0;
    rect[2] = int16_t(s->targetWidth);
    rect[3] = int16_t(s->targetHeight);
  } else {
    std::memcpy(rect, s->viewport, sizeof(s->viewport));
  }
  const float scale = g_viewportScale;
  // The rectangle shrinks about its own centre: 1920 by 1080 at the origin with scale 0.5 moves by
  // 480 and 270 and becomes 960 by 540. 2D drawing keeps its full rectangle.
  if (s->viewMode == R_VIEW_MODE_2D || scale == 1.0f) return;
  const int16_t w = rect[2], h = rect[3];
  rect[0] = int16_t(rect[0] + int16_t((1.0f - scale) * float(w) * 0.5f));
  rect[1] = int16_t(rect[1] + int16_t((1.0f - scale) * float(h) * 0.5f));
  const int16_t sw = int16_t(float(w) * scale), sh = int16_t(float(h) * scale);
  rect[2] = sw < 1 ? int16_t(1) : sw;
  rect[3] = sh < 1 ? int16_t(1) : sh;
}

void R_CommitViewport(GfxDrawContext c) {
  R_Set3DMode(c.source);
  if (!(c.source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY)) return;
  int16_t rect[4];
  R_GetViewportRect(c.source, rect);
  R_SetViewport(c.device, rect);
  R_SetViewportConstants(c.source, rect);
}

void R_CommitViewportScissor(GfxDrawContext c, const int16_t* scissor) {
  // R_SetScissor measures against the device's stored viewport, so the viewport is committed
  // first.
  R_CommitViewport(c);
  R_SetScissor(c.device, scissor);
}

void R_SetViewport(GfxDeviceState* d, const int16_t* r) {
  if (std::memcmp(d->viewport, r, sizeof(d->viewport)) == 0) return;
  std::memcpy(d->viewport, r, sizeof(d->viewport));
  issueViewport(d, r);
}

void R_SetViewportAndScissor(GfxDeviceState* d, const int16_t* viewport, const int16_t* scissor) {
  std::memcpy(d->viewport, viewport, sizeof(d->viewport));
  issueViewport(d, viewport);
  R_SetScissor(d, scissor);
}

void R_SetViewportAndScissorIfChanged(GfxDeviceState* d, const int16_t* viewport, const int16_t* scissor) {
  if (std::memcmp(d->viewport, viewport, sizeof(d->viewport)) != 0 ||
      std::memcmp(d->scissor, scissor, sizeof(d->scissor)) != 0)
    R_SetViewportAndScissor(d, viewport, scissor);
}

void R_SetScissor(GfxDeviceState* d, const int16_t* r) {
  const int16_t* v = d->viewport;
  // With a viewport of 0, 0, 640, 360, a scissor of 600, 0, 100, 50 ends at 700, past 640, and is
  // replaced by the whole viewport rather than trimmed.
  if (r[0] + r[2] <= v[0] + v[2] && r[1] + r[3] <= v[1] + v[3]) {
    if (std::memcmp(d->scissor, r, sizeof(d->scissor)) == 0) return;
    const D3D11_RECT rect{r[0], r[1], r[0] + r[2], r[1] + r[3]};
    d->context->RSSetScissorRects(1, &rect);
    std::memcpy(d->scissor, r, sizeof(d->scissor));
    return;
  }
  // Past the right or bottom edge: the whole viewport.
  const D3D11_RECT rect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  d->context->RSSetScissorRects(1, &rect);
  // What is stored is the rectangle really issued, not the one asked for, so later compares match
  // the device.
  std::memcpy(d->scissor, v, sizeof(d->scissor));
}

void R_ClearScissor(GfxDeviceState* d) {
  const int16_t none[4] = {0, 0, int16_t(R_NO_SCISSOR_EXTENT), int16_t(R_NO_SCISSOR_EXTENT)};
  if (std::memcmp(d->scissor, none, sizeof(none)) == 0) return;
  const D3D11_RECT rect{0, 0, R_NO_SCISSOR_EXTENT, R_NO_SCISSOR_EXTENT};
  d->context->RSSetScissorRects(1, &rect);
  std::memcpy(d->scissor, none, sizeof(none));
}

void R_DepthRangeOfMode(int32_t mode, float* lo, float* hi) {
  // Modes 0 and 1 meet at 63/64, so each has its own part of the depth buffer; modes 2 and 3
  // flatten all depths to a single value.
  constexpr float SPLIT = 0.984375f;
  switch (mode) {
    case 0: *lo = 0.0f, *hi = SPLIT; break;
    case 1: *lo = SPLIT, *hi = 1.0f; break;
    case 2: *lo = 1.0f, *hi = 1.0f; break;
    case 3: *lo = 0.0f, *hi = 0.0f; break;
    default: *lo = 0.0f, *hi = 1.0f; break;
  }
}

void R_SetDepthRange(GfxDeviceState* d, int32_t mode) {
  d->depthRangeMode = mode;
  R_DepthRangeOfMode(mode, &d->depthRange[0], &d->depthRange[1]);
  // R_SetViewport would skip an unchanged rectangle, so the stored one is issued directly to carry
  // the new depth range.
  issueViewport(d, d->viewport);
}

uint32_t R_SetDepthHack(GfxSourceState* s, uint32_t flag) {
  const uint32_t old = s->stateFlags & R_SOURCE_DEPTH_HACK;
  flag = flag ? 1u : 0u;
  // The sign change of v[3] below is a toggle, so setting the hack twice without this return would
  // undo it.
  if (flag == old) return old;
  static constexpr uint32_t GROUPS[] = {R_MATRIX_GROUP_PROJECTION, R_MATRIX_GROUP_VIEW_PROJECTION,
                                        R_MATRIX_GROUP_WORLD_VIEW_PROJECTION,
                                        R_MATRIX_GROUP_WORLD_VIEW_PROJECTION + 3,
                                        R_MATRIX_GROUP_WORLD_VIEW_PROJECTION + 6};
  for (uint32_t g : GROUPS) R_RaiseMatrixVersion(s, g);
  float* v = s->input.consts[CONST_SRC_CODE_DEPTH_FROM_CLIP];
  v[3] = -v[3];
  R_RaiseConstVersion(s, CONST_SRC_CODE_DEPTH_FROM_CLIP);
  s->stateFlags = (s->stateFlags & ~R_SOURCE_DEPTH_HACK) | flag;
  return old;
}

void R_ClearBoundTargets(GfxDeviceState* d, uint8_t what, const float* colour, float depth, uint8_t stencil) {
  ID3D11RenderTargetView* view = nullptr;
  ID3D11DepthStencilView* depthView = nullptr;
  // OMGetRenderTargets adds a reference to each view it returns, hence the releases at the end.
  // Only slot 0 is asked for, so further colour targets of a suite are not cleared.
  d->context->OMGetRenderTargets(1, &view, &depthView);
  if ((what & R_CLEAR_COLOR) && view) d->context->ClearRenderTargetView(view, colour);
  if ((what & (R_CLEAR_DEPTH | R_CLEAR_STENCIL)) && depthView)
    d->context->ClearDepthStencilView(depthView, what & 3u, depth, stencil);
  if (view) view->Release();
  if (depthView) depthView->Release();
}
