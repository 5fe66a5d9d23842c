// 3D UI panels: the windows' state, and their drawing into the UI3D target
// with the optional blur through the post-effect targets.
#include "renderer/back/post/r_ui3d.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_blur.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"

namespace {

// The UI writes the windows on the main thread while the render thread
// draws them: both sides go through the lock, the drawing on a copy.
struct UI3D {
  // Guards every field of state. It is not recursive, so R_UI3DCollectWindows, which takes it
  // itself, must be called with it released.
  std::mutex lock;
  GfxUI3DState state;
};
constinit UI3D g_ui3d{};

// The index is signed, so a negative window is turned away here before it can index the array.
bool validWindow(int32_t w) { return w >= 0 && w < R_UI3D_WINDOWS; }

// Declared before a Scope in each function that uses both, so it is destroyed after it: the
// scope's last flush still runs with the context locked.
struct LockGuard {
  LockGuard() { R_LockGfxContext(); }
  ~LockGuard() { R_UnlockGfxContext(); }
};

// A state scope on the immediate context: a device record of its own that
// names the created context, and the batch's command state, which the
// quads drawn here flush with.
struct Scope {
  // Must stay declared above the draw context: members are initialised in declaration order and
  // that one takes own.get().
  std::unique_ptr<GfxDeviceState> own = std::make_unique<GfxDeviceState>();
  GfxDrawContext c{R_GetBatchDrawContext().source, own.get()};
  Scope() {
    // The record is new, so it needs its context before the state scope begins on it.
    own->context = R_GetCreatedContext();
    R_BeginStateScope(c.source, c.device);
  }
  ~Scope() {
    // Quads still in the batch are flushed while this scope's state is current, then the scope
    // ends.
    R_EndBatchSurface();
    R_EndStateScope(c.source, c.device);
  }
  // A copy would end the same state scope a second time.
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  GfxDrawContext ctx() const { return c; }
};

void bindTarget(Scope& s, uint32_t target) {
  R_SetTargetViewport(s.c.source, target);
  R_SetRenderTarget(s.ctx(), target);
  R_CommitViewport(s.ctx());
}

void clearUI3D(Scope& s) {
  bindTarget(s, R_RENDERTARGET_UI3D);
  // Transparent black, so the parts of the target that no panel covers keep zero alpha.
  const float zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  R_ClearBoundTargets(s.c.device, R_CLEAR_COLOR, zero, 1.0f, 0);
}

// A copy of one target into another with "feedbackreplace", modulated by
// the colour.
void copyTarget(Scope& s, uint32_t from, uint32_t to, uint32_t color) {
  const Material* replace = R_FindMaterial("feedbackreplace");
  const GfxRenderTarget* src = R_GetRenderTarget(from);
  // Checked before anything is bound, so a missing material or source leaves the current target
  // and state as they were.
  if (!replace || !src) return;
  bindTarget(s, to);
  R_Set2DMode(s.c.source);
  R_SetCodeImageTexture(s.c.source, TEXTURE_SRC_CODE_FEEDBACK, src->image,
                        R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK));
  R_DrawFullTargetQuad(replace, color);
}

// Runs UI3D to POST_EFFECT_0, blurs that into POST_EFFECT_1 and copies the result back over UI3D.
// The panels have to be flushed into UI3D beforehand, and the old contents of both post-effect
// targets are lost.
void blurUI3D(Scope& s, float amount, GfxScenePassView* view) {
  float radius = 0.0f;
  uint8_t alpha = 255;
  if (!R_UI3DBlurPlan(amount, &radius, &alpha)) return;
  const GfxRenderTarget* ui = R_GetRenderTarget(R_RENDERTARGET_UI3D);
  const GfxRenderTarget* pong = R_GetRenderTarget(R_RENDERTARGET_UI3D_PING_PONG);
  // Works as a gate: unless the ping-pong target has an image and matches UI3D in size, the panels
  // stay unblurred.
  if (!ui || !pong || !pong->image || pong->width != ui->width || pong->height != ui->height) return;
  copyTarget(s, R_RENDERTARGET_UI3D, R_RENDERTARGET_POST_EFFECT_0, R_COLOR_WHITE);
  GfxBlurView blurView{};
  const GfxRenderTarget* pe1 = R_GetRenderTarget(R_RENDERTARGET_POST_EFFECT_1);
  if (view) std::memcpy(blurView.pass.viewport, view->sceneViewport, sizeof(blurView.pass.viewport));
  if (pe1) {
    blurView.targetWidth = pe1->width;
    blurView.targetHeight = pe1->height;
    // Without a scene view the blur covers the whole target; x and y are still 0 from the value
    // initialisation.
    if (!view) {
      blurView.pass.viewport[2] = static_cast<int16_t>(pe1->width);
      blurView.pass.viewport[3] = static_cast<int16_t>(pe1->height);
    }
  }
  bindTarget(s, R_RENDERTARGET_POST_EFFECT_1);
  R_BlurTargetEx(radius, R_RENDERTARGET_POST_EFFECT_0, R_RENDERTARGET_POST_EFFECT_1, &blurView, 0);
  // The alpha goes in the top byte above white: an alpha of 102 gives 0x66FFFFFF. The cast keeps
  // the shift unsigned, as 255 << 24 would not fit a signed int.
  copyTarget(s, R_RENDERTARGET_POST_EFFECT_1, R_RENDERTARGET_UI3D, 0x00FFFFFFu | uint32_t(alpha) << 24);
}

}  // namespace

void R_UI3DInit(uint16_t width, uint16_t height) {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  GfxUI3DState& s = g_ui3d.state;
  s.width = width;
  s.height = height;
  s.initialised = true;
  // Makes the next R_DrawUI3D clear the target even if no window has anything to draw.
  s.dirty = true;
  s.clearNeeded = false;
  s.clearCounter = 0;
  s.blurAmount = 0.0f;
  for (GfxUI3DWindow& w : s.windows) {
    // The rectangle becomes empty, so R_UI3DCollectWindows skips the window until R_UI3DSetWindow
    // gives it a width and height of at least 1.
    w = GfxUI3DWindow{};
    w.scaleMode = 2;
  }
}

void R_UI3DBeginFrame() {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  // Only the counts are per frame; rectangles, scales and the blur amount persist until they are
  // set again.
  for (GfxUI3DWindow& w : g_ui3d.state.windows) w.drawCount = 0;
  g_ui3d.state.drawCount = 0;
}

float R_UI3DWindowAspect(int32_t window) {
  if (!validWindow(window)) return 1.0f;
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  const int16_t* r = g_ui3d.state.windows[window].rect;
  // A 512 x 256 rectangle gives 2.0; the zero test avoids a division by zero.
  return r[3] == 0 ? 1.0f : static_cast<float>(r[2]) / static_cast<float>(r[3]);
}

uint32_t R_UI3DWindowScaleMode(int32_t window) {
  // 0 is also a real scale mode, so a caller cannot tell a bad index from it.
  if (!validWindow(window)) return 0;
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  return g_ui3d.state.windows[window].scaleMode;
}

void R_UI3DSetBlur(float amount) {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  // Stored as given; R_UI3DBlurPlan decides at draw time what the value means.
  g_ui3d.state.blurAmount = amount;
}

void R_UI3DSetWindow(int32_t window, const int16_t* rect, uint32_t scaleMode, float scaleX, float scaleY) {
  if (!validWindow(window) || !rect) return;
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  GfxUI3DWindow& w = g_ui3d.state.windows[window];
  // Reads four int16 values, so the caller's array must hold x, y, w and h.
  std::memcpy(w.rect, rect, sizeof(w.rect));
  // Modes above 2 fall back to 2, the mode R_UI3DInit sets.
  w.scaleMode = scaleMode <= 2 ? scaleMode : 2;
  w.scale[0] = scaleX;
  w.scale[1] = scaleY;
}

GfxUI3DState R_UI3DGetState() {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  return g_ui3d.state;
}

void R_UI3DRequestClear(uint32_t counter) {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  // R_DrawUI3D acts on the request only while the stored height is 0 and the counter is at least
  // 1. It stays set until R_UI3DInit or R_UI3DShutdown.
  g_ui3d.state.clearNeeded = true;
  g_ui3d.state.clearCounter = counter;
}

void R_UI3DShutdown() {
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  // Width and height return to 0, which makes R_DrawUI3D stop before it draws any window.
  g_ui3d.state = GfxUI3DState{};
}

bool R_UI3DBlurPlan(float amount, float* radius, uint8_t* alpha) {
  // Written as a negated comparison so that NaN also counts as no blur.
  if (!(amount > 0.0f)) return false;
  uint8_t a = 255;
  if (amount < 0.5f) {
    // 510 maps 0..0.5 onto 0..255 and the added 0.5 rounds: an amount of 0.2 gives 102, with the
    // radius held at 0.5.
    a = static_cast<uint8_t>(std::floor(amount * 510.0f + 0.5f));
    amount = 0.5f;
  }
  if (radius) *radius = amount;
  if (alpha) *alpha = a;
  return true;
}

void R_SetViewUI3D(GfxViewInfo* view, const GfxSceneDef* sceneDef) {
  if (!view) return;
  const GfxRenderTarget* ui = R_GetRenderTarget(R_RENDERTARGET_UI3D);
  view->ui3dTexture = ui ? ui->image : nullptr;
  if (sceneDef) {
    // The size comes from the view's array, so the scene definition's array must be at least as
    // long.
    std::memcpy(view->ui3dParms, sceneDef->ui3dParms, sizeof(view->ui3dParms));
    return;
  }
  for (int32_t g = 0; g < R_UI3D_WINDOWS; ++g) {
    // Each window owns four consecutive floats: window 2 fills elements 8 to 11.
    float* p = &view->ui3dParms[4 * g];
    p[0] = 0.0f;
    p[1] = 0.0f;
    p[2] = 0.01f;
    p[3] = 0.01f;
  }
}

int32_t R_UI3DCollectWindows(const uint32_t (*counts)[2], int32_t* windows) {
  if (!counts || !windows) return 0;
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  int32_t n = 0;
  for (int32_t i = 0; i < R_UI3D_WINDOWS; ++i) {
    const int16_t* r = g_ui3d.state.windows[i].rect;
    // Indices are packed in ascending order: if only windows 0 and 3 qualify, the output is {0, 3}
    // and the result 2. The caller's array needs room for R_UI3D_WINDOWS entries.
    if (counts[i][0] >= 1 && counts[i][1] >= 1 && r[2] >= 1 && r[3] >= 1) windows[n++] = i;
  }
  return n;
}

void R_ClearUI3D() {
  const GfxRenderTarget* target = R_GetRenderTarget(R_RENDERTARGET_UI3D);
  if (!R_GetCreatedContext() || !target || !target->image) return;
  LockGuard lock;
  Scope scope;
  clearUI3D(scope);
}

void R_DrawUI3D(RenderCmdList source, GfxBackEndData* frame, GfxScenePassView* view) {
  GfxUI3DState s;
  {
    std::lock_guard<std::mutex> hold(g_ui3d.lock);
    // Drawing from a copy means the UI thread is not blocked on the mutex while the GPU work is
    // recorded.
    s = g_ui3d.state;
  }
  const bool hasDevice = R_GetCreatedContext() != nullptr && R_GetRenderTarget(R_RENDERTARGET_UI3D) &&
                         R_GetRenderTarget(R_RENDERTARGET_UI3D)->image;
  // With a height set there is no need for this path, because the panel drawing below clears the
  // target itself.
  const bool clearOnly = s.clearNeeded && s.clearCounter >= 1 && s.height < 1;
  if (s.dirty || clearOnly) {
    if (hasDevice) {
      LockGuard lock;
      Scope scope;
      clearUI3D(scope);
    }
    // This lock ends with the enclosing block, before R_UI3DCollectWindows takes the same mutex.
    std::lock_guard<std::mutex> hold(g_ui3d.lock);
    g_ui3d.state.dirty = false;
    if (clearOnly) return;
  }
  if (s.width < 1 || s.height < 1 || !source.first || !frame) return;
  int32_t windows[R_UI3D_WINDOWS];
  const int32_t count = R_UI3DCollectWindows(frame->ui3dCounts, windows);
  if (count == 0) return;
  {
    std::lock_guard<std::mutex> hold(g_ui3d.lock);
    // Raised only around the drawing and visible to other threads through R_UI3DGetState; the
    // mutex itself is released during the drawing.
    g_ui3d.state.drawing = true;
  }
  if (s.initialised && hasDevice) {
    LockGuard lock;
    Scope scope;
    // Removes the previous frame's panels, including those of windows that are not drawn this
    // time.
    clearUI3D(scope);
    for (int32_t i = 0; i < count; ++i) {
      const GfxUI3DWindow& w = s.windows[windows[i]];
      // The view rectangle, the 2D mode and the device viewport all take the window's rectangle,
      // so its commands land in its own part of the shared target.
      R_SetViewRect(scope.c.source, w.rect);
      R_Set2DModeWithRect(scope.c.source, w.rect);
      R_SetViewport(scope.c.device, w.rect);
      // The window's index is also its command category.
      R_ExecuteCategoryCmds(source, windows[i], false);
    }
    // The last window's quads must reach the target before the blur copies from it.
    R_EndBatchSurface();
    blurUI3D(scope, s.blurAmount, view);
  }
  std::lock_guard<std::mutex> hold(g_ui3d.lock);
  g_ui3d.state.drawing = false;
}
