// The 3D scene's fixed sequence of passes and the finishing of every view.
#include "renderer/back/frame/r_scene_passes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_frame_lighting.h"
#include "renderer/back/draw/r_shadow_passes.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_backend_utils.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/post/r_dof_bokeh.h"
#include "renderer/back/post/r_sss.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/back/post/r_tonemap.h"
#include "renderer/back/post/r_veil.h"
#include "renderer/back/post/r_sun_post.h"
#include "renderer/back/post/r_hudfx.h"
#include "renderer/back/post/r_ui3d.h"
#include "renderer/back/post/r_hemi_ao.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/back/post/r_flares_draw.h"
#include "renderer/back/post/r_hud_outline.h"
#include "renderer/back/post/r_motion_blur.h"
#include "renderer/back/post/r_post_aa.h"
#include "renderer/back/post/r_postfx.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_services.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Takes a 3D view through a fixed table of steps, then finishes the views with post effects, 2D
// and UI. R_ExecuteSceneViews builds the list of current views and runs the main one through
// R_DrawSceneView; R_FinishSceneViews later walks that same stored list, so it has to come second.
// The steps share one SceneContext, and the scene picture moves between two ping-pong targets
// whose index says which holds it. Waits on worker stages sit between the steps that need their
// output. Many steps record a trace name and flip targets even without a device, which keeps the
// order observable there.
constexpr const char* DRAW_LIST_NAMES[R_DRAWLIST_COUNT] = {
    "opaque",
    "lightmap", "lightmap", "lightmap", "lightmap", "lightmap", "lightmap",
    "lightmap", "lightmap", "lightmap", "lightmap", "lightmap", "lightmap",
    "opaque1", "sss", "decal", "trans", "post motionblur", "depth hack", "depth hack sss", "hud outline",
    "depth hack dof", "motionblur", "glass opaque", "post resolve lit",
    "shadow map 0", "shadow map 1", "shadow map 2", "emissive",
    "transparency shadow map 0", "transparency shadow map 1", "transparency shadow map 2",
    "spot shadow 0", "spot shadow 1", "spot shadow 2", "spot shadow 3",
    "spot shadow 0 cached", "spot shadow 1 cached", "spot shadow 2 cached", "spot shadow 3 cached",
    "sun 0 cached 0", "sun 0 cached 1", "sun 0 cached 2", "sun 0 cached 3", "sun 0 cached 4",
    "sun 0 cached 5", "sun 0 cached 6", "sun 0 cached 7", "sun 0 cached 8",
    "sun 1 cached 0", "sun 1 cached 1", "sun 1 cached 2", "sun 1 cached 3", "sun 1 cached 4",
    "sun 1 cached 5", "sun 1 cached 6", "sun 1 cached 7", "sun 1 cached 8",
    "sun 2 cached 0", "sun 2 cached 1", "sun 2 cached 2", "sun 2 cached 3", "sun 2 cached 4",
    "sun 2 cached 5", "sun 2 cached 6", "sun 2 cached 7", "sun 2 cached 8",
    "opaque prepass",
    "lightmap prepass", "lightmap prepass", "lightmap prepass", "lightmap prepass",
    "lightmap prepass", "lightmap prepass", "lightmap prepass", "lightmap prepass",
    "lightmap prepass", "lightmap prepass", "lightmap prepass", "lightmap prepass",
    "opaque1 prepass", "sss prepass", "decal prepass", "trans prepass", "post motionblur prepass",
};

// The names are guarded by the lock, while the on switch is atomic so that R_TraceScenePass can
// leave early without taking the lock.
struct Trace {
  std::mutex lock;
  std::atomic<bool> on{false};
  std::vector<std::string> names;
};
// Allocated once and not freed, so the record stays valid for a thread that still traces while
// static objects are being destroyed at exit.
Trace& trace() {
  static Trace* t = new Trace();
  return *t;
}

struct ScenePasses {
  // Storage for the front end's views, filled again by R_FillScenePassView for each executed
  // frame. The pointers in current refer either to these records or to the ones in given.
  GfxScenePassView views[R_MAX_FRAME_VIEWS];
  // The views a test gave for one frame record (null: the front end's).
  GfxBackEndData* givenFrame = nullptr;
  // Borrowed pointers: the records belong to whoever called R_SetFrameScenePassViews and must live
  // until the frame has been executed and finished.
  GfxScenePassView* given[R_MAX_FRAME_VIEWS] = {};
  int32_t givenCount = 0;
  // The views of the frame being executed.
  GfxScenePassView* current[R_MAX_FRAME_VIEWS] = {};
  int32_t currentCount = 0;
  // An index into current, not into the frame's own view array. R_ExecuteSceneViews keeps it at 0
  // when the frame names a view outside the list.
  int32_t mainView = 0;
  // Set at the start of R_ExecuteSceneViews and kept afterwards, because R_FinishSceneViews and
  // the stage tests read it without being given a frame.
  GfxBackEndData* frame = nullptr;
  std::atomic<uint32_t> scenesDrawn{0};
  // An owned COM reference, created on the first R_EndGpuIdleQuery and released by
  // R_ShutdownScenePasses.
  ID3D11Query* idleQuery = nullptr;
  std::atomic<bool> idlePending{false};
  std::unique_ptr<GfxSourceState> shared;
};
// Seeds the records with the same starting targets as R_ResetScenePassViews; a new default belongs
// in both places, or the first frame differs from one after a reset.
ScenePasses& sp() {
  static ScenePasses* s = [] {
    auto* p = new ScenePasses();
    for (int32_t i = 0; i < R_MAX_FRAME_VIEWS; ++i) {
      p->views[i].viewIndex = i;
      p->views[i].sceneTarget = R_RENDERTARGET_SCENE;
      p->views[i].firstSceneTarget = R_RENDERTARGET_SCENE;
      p->views[i].finalSceneTarget = R_RENDERTARGET_SCENE;
      p->views[i].pingPong[0] = R_RENDERTARGET_SCENE;
      p->views[i].pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
    }
    return p;
  }();
  return *s;
}

bool dvarOn(const dvar* d) { return d && d->current.enabled; }
int32_t dvarInt(const dvar* d) { return d ? d->current.integer : 0; }
bool multiGpu() { return dvarOn(rdv.r_multiGPU); }
bool nvidiaGpu() { return dvarOn(rdv.r_nvidiaGPU); }
int32_t uiBlurMode() { return dvarInt(rdv.r_uiBlurDstMode); }
// The steps ask this before touching the context. Trace entries and target flips are mostly left
// outside the test, so a run without a device follows the same path through the sequence.
bool hasDevice() { return R_GetCreatedContext() != nullptr; }

// The render thread's shared source state.
GfxSourceState* sharedSource() {
  ScenePasses& s = sp();
  // Built on first use and dropped by R_ShutdownScenePasses, after which the next call builds a
  // new one. A pointer kept across shutdown would dangle.
  if (!s.shared) s.shared = std::make_unique<GfxSourceState>();
  return s.shared.get();
}
// Starts the shared record again from the code input template, so a pass that calls this does not
// inherit what an earlier pass left there. The world lighting goes in second because the
// initialisation comes before it.
void loadSharedSource() {
  R_InitSourceState(sharedSource(), R_GetCodeInputTemplate(), true);
  R_SetWorldLightingSource(sharedSource(), sp().frame);
}

// A scope on the immediate context: a record naming the immediate context
// takes the shared record's state in and gives it back at the end.
struct Scope {
  GfxSourceState* source;
  // Members are initialised in declaration order, and device takes its pointer from own, so own
  // has to stay declared before device.
  std::unique_ptr<GfxDeviceState> own;
  GfxDeviceState* device;
  explicit Scope(GfxSourceState* s) : source(s), own(std::make_unique<GfxDeviceState>()), device(own.get()) {
    device->context = R_GetCreatedContext();
    R_BeginStateScope(source, device);
  }
  ~Scope() { R_EndStateScope(source, device); }
  // The returned pair points into this scope, so it must not be kept past the scope's end.
  GfxDrawContext ctx() const { return {source, device}; }
};

// Where a function holds both this and a Scope, the guard is declared first: locals are destroyed
// in reverse order, so the scope gives its state back while the context is still locked.
struct LockGuard {
  LockGuard() { R_LockGfxContext(); }
  ~LockGuard() { R_UnlockGfxContext(); }
};

// The surface batch draws with the render thread's shared source state
// while a post pass runs.
struct BatchOnShared {
  GfxSourceState* previous;
  BatchOnShared() : previous(R_GetBatchDrawContext().source) { R_SetBatchDrawContext(sharedSource()); }
  ~BatchOnShared() {
    // The open batch surface ends while the shared source is still the draw context. Switching
    // back first would end it under the previous source.
    R_EndBatchSurface();
    R_SetBatchDrawContext(previous);
  }
};

// A scope of the post passes (the surface batch's draw context).
struct PostScope {
  PostScope(const GfxScenePassView* view, const int16_t* camera) { R_BeginPostFxScope(view, camera); }
  ~PostScope() { R_EndPostFxScope(); }
};

void traceClear(uint32_t target) {
  // The longest possible name, "clear 4294967295", takes 17 bytes with its terminator, so it is
  // not cut short.
  char name[32];
  std::snprintf(name, sizeof(name), "clear %u", target);
  R_TraceScenePass(name);
}

constexpr float ZERO[4] = {0, 0, 0, 0};

// Reports 1 once the flag is nonzero. A failed test is not a pure read: it also calls
// R_WaitOutScreenUpdates before returning 0. The acquire load makes what was written before a
// release store of the flag visible to the caller.
uint32_t testFlag(std::atomic<uint32_t>& flag) {
  if (flag.load(std::memory_order_acquire) != 0) return 1;
  R_WaitOutScreenUpdates();
  return 0;
}

GfxBackEndData* executing() {
  GfxBackEndData* f = sp().frame;
  // The fallback serves a stage test that is called before a frame has been executed or after
  // shutdown.
  return f ? f : R_GetBackendCurrentFrame();
}

// The test takes no arguments, so it finds its frame through executing(). This is why
// R_ExecuteSceneViews stores the frame before it draws.
void waitFor(uint32_t (*test)()) { R_ProcessWorkerCmdsUntil(test, 1); }

// ---- the steps -------------------------------------------------------------

struct SceneContext {
  GfxScenePassView* view;
  GfxBackEndData* frame;
  // A copy of the view's settings taken before the first step. A step that changes the view's
  // flags or targets does not change what the list draws see.
  GfxDrawListView lists;
  // False until stepBlurDecision sets it, then read by stepResolvePostSun and stepPostBlur2D so
  // that both act on one decision.
  bool blur;
};

// Splits the work between three steps. With bokeh and depthHackDof, stepDof draws the HUD effects
// and the depth hack list before its blur, and stepHudFx skips itself so they are not drawn twice.
// With depth of field active but no bokeh, stepHudFx draws the effects and stepFinish draws the
// list.
bool dofWithBokeh(const GfxScenePassView* v) { return v->dofActive && v->dofBokeh; }


void stepMultiGpu(SceneContext&) {
  if (!multiGpu()) return;
  if (!nvidiaGpu()) R_ClearAllTargetsForMultiGpu();
  R_ClearRenderTarget(nvidiaGpu() ? R_RENDERTARGET_FRAME_BUFFER : R_RENDERTARGET_FLOAT_Z, 7, ZERO, 0.0f, 0);
}
void stepLightGrid(SceneContext&) { R_TraceScenePass("R_UpdateLightGridVolumes"); }
void stepPingPong(SceneContext& c) {
  GfxScenePassView* v = c.view;
  v->pingPong[0] = v->sceneTarget;
  // Views with another scene target keep the second entry they already have; this step does not
  // choose a partner for them.
  if (v->sceneTarget == R_RENDERTARGET_SCENE) v->pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
  // The opaque scene starts in the view's first target: the composite's
  // flip then brings it back to the scene target (a frame abandoned
  // before its end of scene may have left the index anywhere).
  v->pingPongIndex = v->pingPong[0] != v->firstSceneTarget && v->pingPong[1] == v->firstSceneTarget ? 1 : 0;
}
void stepCompute(SceneContext& c) {
  // The flush has to follow this wait: until stage 0 is done, compute commands may still be being
  // queued.
  waitFor(R_IsSubdivComputeQueued);
  R_TraceScenePass("R_FlushComputeCmds");
  R_FlushComputeCmds(c.frame);
}
void stepUnmap345(SceneContext&) { R_TraceScenePass("R_UnmapDynamicBuffers 3 4 5"); }
void stepShadowMaps(SceneContext& c) {
  if (c.view->shadowFlag != 1) return;
  bool anySpot = false;
  if (c.frame) {
    // Mask bits 1 onwards are the world's spot lights.
    for (int32_t w = 0; w < 8; ++w) {
      uint32_t bits = c.frame->shadowCastingLights[w];
      // Bit 0 is masked out of the first word alone. A word of 0x1 therefore gives no spot
      // shadows, while 0x3 leaves bit 1 and turns them on.
      if (w == 0) bits &= ~1u;
      anySpot = anySpot || bits != 0;
    }
  }
  if (anySpot) {
    R_TraceScenePass("R_DrawSpotShadowMaps");
    R_DrawSpotShadows(c.frame, c.view);
  }
  // The sun's maps are drawn when the view casts sun shadows into at least
  // one partition (the override's flags word also says shadow maps are on).
  const GfxViewInfo* info = c.view ? c.view->info : nullptr;
  const bool sunShadows = info && info->sunShadowActive && info->setup.sun.partitions > 0;
  // Either source is enough: a nonzero sunFlags draws the maps even when the view has no info or
  // its setup has zero partitions.
  if (sunShadows || (c.frame && c.frame->sunFlags != 0)) {
    R_TraceScenePass("R_DrawSunShadowMaps");
    R_DrawSunShadows(c.frame, c.view);
  }
}
void stepSourceState(SceneContext& c) {
  loadSharedSource();
  // The view's fog travels with the source state its passes draw with.
  R_SetViewFogConstants(sharedSource(), c.view->info);
}
void stepModelAoClears(SceneContext& c) {
  // The same flag test as in stepMdao, so the clears happen in just the views that run that pass.
  // They come before the prepass and opaque groups.
  if (!(c.view->flags & R_SCENE_VIEW_MODEL_AO)) return;
  R_ClearRenderTarget(R_RENDERTARGET_SCENE_HIGHLIGHTDIR, R_CLEAR_COLOR, ZERO, 0.0f, 0);
  R_ClearRenderTarget(R_RENDERTARGET_MDAO, R_CLEAR_COLOR, ZERO, 0.0f, 0);
}
// Must follow stepPingPong, because the clear goes to the current ping-pong target, which is the
// view's first target only once the index is set.
void stepClearScene(SceneContext& c) { R_ClearSceneTarget(c.view, c.view->localClient); }
void stepPhase2(SceneContext& c) {
  // Stage 2 has to be done before the unmaps below, and the unmaps have to come before the prepass
  // and opaque steps that draw from these meshes.
  waitFor(R_IsScenePhase2Done);
  R_TraceScenePass("R_UnmapDynamicBuffers 1 6 7");
  // The mark and spark meshes are written up to here: the draws read them.
  if (c.frame) {
    // The low bit of the record index picks one of two mesh sets: record 6 uses set 0 and record 7
    // uses set 1. The slot after the mark slot belongs to the same set.
    R_UnmapDynamicBuffer(R_GetRecordMeshForWrite(int32_t(c.frame->recordIndex & 1), R_MARK_MESH_SLOT));
    R_UnmapDynamicBuffer(R_GetRecordMeshForWrite(int32_t(c.frame->recordIndex & 1), R_MARK_MESH_SLOT + 1));
  }
  R_TraceScenePass("R_UpdateModelLightingCache");
  // A lighting override the client game set applies before the frame's
  // lighting requests are completed; the static models lit this frame
  // queue theirs first.
  R_ApplyLightingState(R_GetPendingLightingState());
  R_UpdateStaticModelLighting();
  R_UpdateModelLightingCache();
}
void stepPrepass(SceneContext& c) { R_DrawPrepassLists(&c.lists, c.frame); }
void stepOpaque(SceneContext& c) { R_DrawOpaqueLists(&c.lists, c.frame); }
// One target's colour into another of the same size and format.
void copyTargetColour(uint32_t fromTarget, uint32_t toTarget) {
  const GfxRenderTarget* from = R_GetRenderTarget(fromTarget);
  const GfxRenderTarget* to = R_GetRenderTarget(toTarget);
  if (!hasDevice() || !from || !to || !from->colourView || !to->colourView) return;
  LockGuard lock;
  ID3D11Resource* a = nullptr;
  ID3D11Resource* b = nullptr;
  // GetResource adds a reference to each texture, which is why both are released below, including
  // when just one of them was found.
  from->colourView->GetResource(&a);
  to->colourView->GetResource(&b);
  // D3D11 takes the destination first, so b is written from a.
  if (a && b) R_GetCreatedContext()->CopyResource(b, a);
  if (a) a->Release();
  if (b) b->Release();
}
void stepFloatZ(SceneContext& c) {
  loadSharedSource();
  // The AO depth path needs both the standard scene target and hemiAo. Other views bind the float
  // depth target directly. Both paths come before the optional copy below, which reads that
  // target.
  if (c.view->sceneTarget != R_RENDERTARGET_SCENE || !c.view->hemiAo) {
    R_TraceScenePass("$floatz_resolve");
    if (hasDevice()) {
      Scope scope(sharedSource());
      R_SetRenderTarget(scope.ctx(), R_RENDERTARGET_FLOAT_Z);
    }
  } else {
    R_TraceScenePass("R_HemiAoPrepareDepth");
    const GfxSsaoSettings* ao = R_GetViewSsaoSettings(c.view->viewIndex);
    if (ao) {
      GfxHemiAoView hv{};
      if (c.view->info) hv.nearPlane = c.view->info->viewParms.zNear;
      LockGuard lock;
      R_HemiAoPrepareDepth(sharedSource(), hasDevice() ? R_GetImmediateDeviceState() : nullptr, *ao, hv);
    }
  }
  if (c.view->flags & R_SCENE_VIEW_FLOAT_Z_COPY) {
    R_TraceScenePass("R_CopyFloatZ");
    copyTargetColour(R_RENDERTARGET_FLOAT_Z, R_RENDERTARGET_FLOAT_Z_COPY);
  }
}
void stepMdao(SceneContext& c) {
  if (!(c.view->flags & R_SCENE_VIEW_MODEL_AO)) return;
  loadSharedSource();
  R_TraceScenePass("R_DrawMdao");
  LockGuard lock;
  // Declared after the lock, so its destructor ends the batch surface while the context is still
  // held.
  BatchOnShared batch;
  R_DrawMdao(c.frame, hasDevice() ? R_GetImmediateDeviceState() : nullptr, c.view);
}
void stepSss(SceneContext& c) {
  R_TraceScenePass("R_DrawSubsurfaceScattering");
  R_DrawSubsurfaceScattering(R_GetBatchDrawContext(), c.view);
}
void stepPostOpaque(SceneContext& c) {
  if (c.view->postOpaqueComposite && c.view->pingPong[0] != R_RENDERTARGET_NONE &&
      c.view->pingPong[1] != R_RENDERTARGET_NONE) {
    R_TraceScenePass("R_DrawPostOpaqueComposite");
    loadSharedSource();
    LockGuard lock;
    BatchOnShared batch;
    R_DrawPostOpaqueComposite(c.view);
  }
  // The passes and lists from here on find the scene in the scene target.
  if (R_CurrentSceneTarget(c.view) != c.view->sceneTarget && R_OtherSceneTarget(c.view) == c.view->sceneTarget) {
    R_TraceScenePass("R_CopySceneToSceneTarget");
    copyTargetColour(R_CurrentSceneTarget(c.view), c.view->sceneTarget);
    R_FlipSceneTargets(c.view);
  }
}
void stepTrans(SceneContext& c) { R_DrawLitTableList(&c.lists, c.frame, 1); }
void stepSun(SceneContext& c) { R_DrawOcclusionQueriesAndSun(c.view); }
void stepScatter(SceneContext& c) {
  if (c.view->lightScatter) R_DrawVolumeLightScatter(c.view);
}
void stepPhase3(SceneContext&) {
  waitFor(R_IsScenePhase3Done);
  R_TraceScenePass("R_UnmapDynamicBuffers 2 8");
}
void stepBlurDecision(SceneContext& c) {
  const int32_t mode = uiBlurMode();
  // Other modes give false without asking. In modes 1 and 2 R_AnyViewHasPostBlur2D polls instead
  // of waiting, so a frame that is not ready yet also gives false, and its 2D commands are not
  // drawn by the post-blur step.
  c.blur = (mode == 1 || mode == 2) ? R_AnyViewHasPostBlur2D(c.frame) : false;
}
void stepResolvePostSun(SceneContext& c) { R_ResolvePostSun(c.frame, c.view, c.blur); }
// The sun post passes: the lit surfaces drawn after the resolve, the
// emissive surfaces, then the sun's own post pass.
// The view flares of the sun post step.
void drawViewFlares(const GfxScenePassView* view) {
  // The callback type passes a const view while R_DrawViewFlares takes a mutable one. The cast
  // relies on the view records themselves not being const objects.
  if (hasDevice()) R_DrawViewFlares(const_cast<GfxScenePassView*>(view));
}
void stepSunPost(SceneContext& c) {
  R_SetViewFlareDraw(drawViewFlares);
  R_DrawSunPost(c.frame, c.view, &c.lists);
}
void stepHudOutlineEarly(SceneContext& c) {
  // One of several timings: R_FinishSceneTarget tests two others, so this sequence draws a view's
  // outline at one point at most.
  if (c.view->hudOutlineTiming != R_HUD_OUTLINE_BEFORE_HUDFX) return;
  LockGuard lock;
  R_TraceScenePass("R_DrawHudOutline");
  if (!hasDevice()) return;
  int16_t rect[4];
  R_PostFxViewRect(c.view, rect);
  PostScope scope(c.view, rect);
  R_DrawHudOutline(c.view, R_SceneViewIsFullScreen(c.view), R_RENDERTARGET_SCENE, rect);
}
void stepPostBlur2D(SceneContext& c) {
  const int32_t mode = uiBlurMode();
  // The blur decision covers all current views, not this one in particular; R_DrawViewPostBlur2D
  // returns by itself when this view has no 2D commands.
  if ((mode == 1 || mode == 2) && c.blur && c.frame && c.frame->complete.load() &&
      c.view->sceneTarget == R_RENDERTARGET_SCENE)
    R_DrawViewPostBlur2D(c.view);
}
void stepDof(SceneContext& c) {
  if (!dofWithBokeh(c.view)) return;
  if (c.view->depthHackDof) {
    R_TraceScenePass("R_DrawHudFx");
    R_DrawHudFx(c.view);
    R_DrawViewList(&c.lists, c.frame, R_DRAWLIST_DEPTH_HACK_DOF);
  }
  R_TraceScenePass("R_DofPhysicalBokeh");
  R_DofPhysicalBokeh(R_GetBatchDrawContext(), c.view);
}
void stepVelocity(SceneContext& c) {
  if (c.view->velocityMode == 0) return;
  // The motion blur list is drawn before the velocity target is resolved, so that its surfaces are
  // part of the velocities stepMotionBlur uses.
  R_DrawViewList(&c.lists, c.frame, R_DRAWLIST_MOTIONBLUR);
  R_TraceScenePass("R_ResolveVelocity");
  if (!hasDevice()) return;
  LockGuard lock;
  Scope scope(sharedSource());
  R_ResolveVelocityPasses(scope.ctx(), c.view, R_RENDERTARGET_SCENE_VELOCITY, R_RENDERTARGET_SCENE_VELOCITY,
                          R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY, c.view->velocityMode);
}
void stepMotionBlur(SceneContext& c) {
  if (!c.view->motionBlur) return;
  R_TraceScenePass("R_DrawMotionBlur");
  if (!hasDevice()) {
    // The flip is kept without a device, so the later steps find the same index as in a run that
    // draws.
    R_FlipSceneTargets(c.view);
    return;
  }
  R_BeginMotionBlurPass(c.view);
  // Reads the current target and writes the other one. The flip has to come after the draw; before
  // it, source and destination would be exchanged.
  R_DrawMotionBlur(R_GetBatchDrawContext(), c.view, R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY,
                   R_CurrentSceneTarget(c.view), R_OtherSceneTarget(c.view), 1);
  R_FlipSceneTargets(c.view);
  R_EndMotionBlurPass(c.view);
}
void stepPostMotionBlur(SceneContext& c) { R_DrawViewList(&c.lists, c.frame, R_DRAWLIST_POST_MOTIONBLUR); }
void stepHudFx(SceneContext& c) {
  if (dofWithBokeh(c.view) && c.view->depthHackDof) return;
  R_TraceScenePass("R_DrawHudFx");
  R_DrawHudFx(c.view);
}
void stepCopyToPingPong(SceneContext& c) {
  if (nvidiaGpu()) R_CopySceneToPingPong(c.view);
}
void stepToneMap(SceneContext& c) {
  R_TraceScenePass("R_ToneMapScene");
  R_ToneMapScene(c.view, c.frame);
}
// Waits for the whole frame record, because stepFinish returns early when the frame is not
// complete.
void stepEndOfScene(SceneContext&) { waitFor(R_BackendFrameReady); }
void stepFinish(SceneContext& c) {
  if (!c.frame || !c.frame->complete.load()) return;
  GfxScenePassView* v = c.view;
  // Has to run before the index is reset: it records the current target as finalSceneTarget, and
  // the lines below build the new pair from that.
  R_FinishSceneTarget(v);
  v->pingPongIndex = 0;
  v->pingPong[0] = v->finalSceneTarget;
  // After this, index 0 means the finished picture. If it ended in SCENE_PINGPONG, the pair
  // becomes SCENE_PINGPONG and SCENE. A target outside that pair gets NONE as partner, so code
  // that flips must check for it, as stepPostOpaque does.
  v->pingPong[1] = v->finalSceneTarget == R_RENDERTARGET_SCENE            ? R_RENDERTARGET_SCENE_PINGPONG
                   : v->finalSceneTarget == R_RENDERTARGET_SCENE_PINGPONG ? R_RENDERTARGET_SCENE
                                                                          : R_RENDERTARGET_NONE;
  if (v->dofActive && v->depthHackDof && !v->dofBokeh) R_DrawViewList(&c.lists, c.frame, R_DRAWLIST_DEPTH_HACK_DOF);
}

struct SceneStep {
  const char* name;
  void (*run)(SceneContext&);
};
// The order here is the order of execution, and the steps depend on it: ping-pong set-up before
// the clear, shadow maps before the lit lists, the blur decision before the resolve, velocity
// before motion blur. Moving an entry means checking what it reads and which target it leaves
// current.
constexpr SceneStep SCENE_VIEW_STEPS[] = {
    {"multi-GPU clear", stepMultiGpu},
    {"light-grid volumes", stepLightGrid},
    {"ping-pong set-up", stepPingPong},
    {"subdivision compute", stepCompute},
    {"unmap 3 4 5", stepUnmap345},
    {"shadow maps", stepShadowMaps},
    {"source state", stepSourceState},
    {"model AO clears", stepModelAoClears},
    {"scene clear", stepClearScene},
    {"scene phase 2", stepPhase2},
    {"prepass group", stepPrepass},
    {"opaque group", stepOpaque},
    {"float depth", stepFloatZ},
    {"model AO", stepMdao},
    {"subsurface scattering", stepSss},
    {"post-opaque composite", stepPostOpaque},
    {"translucent", stepTrans},
    {"occlusion queries and sun", stepSun},
    {"volume light scatter", stepScatter},
    {"scene phase 3", stepPhase3},
    {"blur decision", stepBlurDecision},
    {"post-sun resolve", stepResolvePostSun},
    {"sun post", stepSunPost},
    {"early HUD outline", stepHudOutlineEarly},
    {"post-blur 2D", stepPostBlur2D},
    {"depth of field", stepDof},
    {"velocity", stepVelocity},
    {"motion blur", stepMotionBlur},
    {"post motion blur", stepPostMotionBlur},
    {"HUD effects", stepHudFx},
    {"copy to ping-pong", stepCopyToPingPong},
    {"tone map", stepToneMap},
    {"end of scene", stepEndOfScene},
    {"finish scene target", stepFinish},
};
// Adding or removing a step needs this count changed too. It catches a lost entry, but not two
// that were swapped.
static_assert(std::size(SCENE_VIEW_STEPS) == 34);

std::atomic<uint32_t> g_releasedUnexecuted{0};

void listViewOf(const GfxScenePassView* v, GfxDrawListView* out) {
  // Fills the whole record from the front end's info first; the assignments below then replace the
  // fields for which the pass view has its own value, so they must stay after it.
  R_DrawListViewOf(v->info, out);
  out->flags = v->flags;
  out->codeInputFlags = v->codeInputFlags;
  out->velocityPrepassMode = v->velocityPrepassMode;
  out->hudOutline = v->hudOutline;
  out->sceneTarget = v->sceneTarget;
  out->firstSceneTarget = v->firstSceneTarget;
  // A viewport without a positive size keeps the rectangles from the front end. The scissor falls
  // back to the viewport when its width is not positive, as with {0, 0, 0, 0}.
  if (v->sceneViewport[2] > 0 && v->sceneViewport[3] > 0) {
    std::memcpy(out->viewport, v->sceneViewport, sizeof(out->viewport));
    std::memcpy(out->scissor, v->scissor[2] > 0 ? v->scissor : v->sceneViewport, sizeof(out->scissor));
  }
}

// A list a worker recorded but no pass reached (a list without a place in
// the order, or one skipped by the view's flags) gives its command list
// back, so that nothing recorded outlives its frame.
void releaseUnexecuted(GfxBackEndData* frame) {
  if (!frame) return;
  for (int32_t id = 0; id < R_DRAW_LIST_SLOT_COUNT; ++id) {
    // The recorded mark is a plain field that workers also touch, hence the atomic_ref. The
    // acquire load comes before the slot is read.
    if (!std::atomic_ref<uint32_t>(frame->drawListRecorded[id]).load(std::memory_order_acquire)) continue;
    GfxDrawListSlot& slot = frame->drawListSlots[id];
    // Still being recorded: the slot is complete once the recording ends.
    if (slot.pending.load(std::memory_order_acquire) != 0) R_WaitDrawListRecording(frame, id);
    if (slot.commandList) {
      slot.commandList->Release();
      // Clearing the pointer makes a second call for the same frame find nothing, so the list is
      // not released twice. This matters because R_ReleaseUnexecutedDrawLists can run after
      // R_ExecuteSceneViews.
      slot.commandList = nullptr;
      g_releasedUnexecuted.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

}  // namespace

// ---- names and the view record ---------------------------------------------

const char* R_DrawListName(int32_t id) { return id >= 0 && id < R_DRAWLIST_COUNT ? DRAW_LIST_NAMES[id] : "other"; }

// Masking keeps the access inside the pair whatever the index holds: 3 reads entry 1.
// R_OtherSceneTarget then reads entry 0, and a flip brings the index back to 0 or 1.
uint32_t R_CurrentSceneTarget(const GfxScenePassView* v) { return v->pingPong[v->pingPongIndex & 1]; }
uint32_t R_OtherSceneTarget(const GfxScenePassView* v) { return v->pingPong[1 - (v->pingPongIndex & 1)]; }
void R_FlipSceneTargets(GfxScenePassView* v) { v->pingPongIndex = 1 - (v->pingPongIndex & 1); }

GfxScenePassView* R_GetScenePassView(int32_t viewIndex) {
  // The pointer leads into storage that lasts for the whole run, but the contents are rewritten
  // when the next frame is executed. Out-of-range indices give null.
  return viewIndex >= 0 && viewIndex < R_MAX_FRAME_VIEWS ? &sp().views[viewIndex] : nullptr;
}

// Updates the record in place and does not clear it first. Fields not assigned here, such as the
// ping-pong pair and finalSceneTarget, keep their earlier values, and a null info leaves the flags
// and modes as they were too.
void R_FillScenePassView(GfxScenePassView* v, const GfxViewInfo* info, GfxBackEndData* frame) {
  v->info = info;
  v->frame = frame;
  v->sceneTarget = R_RENDERTARGET_SCENE;
  v->firstSceneTarget = R_RENDERTARGET_SCENE;
  v->cmds2D = RenderCmdList{nullptr, 0};
  // The front end's views cover the whole scene target (as their lists do).
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
  const int16_t rect[4] = {0, 0, int16_t(w), int16_t(h)};
  std::memcpy(v->sceneViewport, rect, sizeof(rect));
  std::memcpy(v->scissor, rect, sizeof(rect));
  if (!info) return;
  v->localClient = info->localClientNum;
  v->flags = info->viewFlags;
  v->shadowFlag = info->sunShadowActive || info->spotShadowInView ? 1 : 0;
  v->hudOutline = info->drawLists.hudOutlineEnabled;
  v->depthHackDof = info->drawLists.depthHackDof;
  v->velocityMode = info->setup.velocityNeeded ? 1 : 0;
  v->lightScatter = info->setup.volumeLightScatter[0] != 0.0f ? 1 : 0;
  // The view's ambient occlusion and fog, rebuilt every frame.
  GfxSsaoSettings* ao = R_GetViewSsaoSettings(v->viewIndex);
  if (ao) {
    const RefDefAmbientOcclusion& scene = info->setup.ambientOcclusion;
    const GfxAoSceneValues values{scene.ssaoStrength, scene.ssaoPower, scene.hemiAoStrength, scene.hemiAoPower,
                                  scene.hemiAoRejectionFalloff, info->setup.aoDiminish};
    const GfxRenderTarget* ssao = R_GetRenderTarget(R_RENDERTARGET_SSAO);
    R_SetupSsaoSettings(ao, values, !ssao || !ssao->image);
    // Mirrors the setting because stepFloatZ tests the view's copy. Whatever changes hemiEnable
    // afterwards has to change this field as well, as the block below does.
    v->hemiAo = ao->hemiEnable;
  }
  if (GfxAoFogInputs* fog = R_GetViewAoFog(v->viewIndex)) R_ReadViewAoFog(info, fog);
  // The front end chose the first target by the same test when it set the
  // view up, and its workers drew the opaque lists into it: a variable
  // changed since then waits for the next frame. Switched on in between,
  // the AO stays off this frame; switched off, the scene is copied into
  // the scene target after the opaque passes instead.
  const uint32_t chosen = R_ViewSetupFirstSceneTarget(info);
  if (chosen == R_RENDERTARGET_SCENE && R_PostOpaqueActive(v) && ao) {
    ao->mode = 0;
    ao->hemiEnable = 0;
    v->hemiAo = 0;
  }
  // NONE means that the view's setup names no first target, so one is worked out now from the
  // settings as they stand.
  v->firstSceneTarget = chosen != R_RENDERTARGET_NONE ? chosen : R_PostOpaqueSceneTarget(v);
  // Asked again after the AO settings may have been zeroed above, so the composite flag follows
  // the settings this frame ends up with.
  v->postOpaqueComposite = R_PostOpaqueActive(v) ? 1 : 0;
  R_FillPostFxViewSettings(v, info);
}

void R_FillPostFxViewSettings(GfxScenePassView* v, const GfxViewInfo* info) {
  GfxPostFxViewSettings& p = v->post;
  // The block goes back to its defaults before the null test, so a view without info carries no
  // settings from an earlier frame here. The view's own aaMode and motionBlur are not reset in
  // that case.
  p = GfxPostFxViewSettings{};
  if (!info) return;
  const GfxViewSetup& s = info->setup;
  // Values outside the known modes turn anti-aliasing off instead of being clamped to the nearest
  // one.
  v->aaMode = s.antiAliasMode > 0 && s.antiAliasMode <= R_AA_SMAA_T2X_FILMIC ? uint16_t(s.antiAliasMode) : 0;
  // Tests bit 0, whereas velocityMode in R_FillScenePassView accepts any nonzero value. A
  // velocityNeeded of 2 therefore runs the velocity passes without motion blur, and 1 runs both.
  v->motionBlur = (s.velocityNeeded & 1) ? 1 : 0;
  p.motionBlurQuality = uint8_t(std::clamp(s.motionBlurPreset, 0, 2));
  p.daltonizeMode = s.colorCorrectionMode == 1 ? 1 : 0;
  p.flareFirst = info->firstFlareElement;
  p.flareCount = info->flareElementCount;
  // The outline record: the front end's block keeps the dvars' order.
  GfxHudOutlineSettings& h = p.hudOutline;
  const float* o = s.hudOutline.values;
  h.enabled = s.hudOutline.enabled;
  // Mode 1, negative modes and modes above 4 all become 0; 0, 2, 3 and 4 pass unchanged.
  h.mode = s.hudOutline.mode == 1 || s.hudOutline.mode < 0 || s.hudOutline.mode > 4 ? 0 : uint8_t(s.hudOutline.mode);
  h.timing = uint8_t(std::clamp(int32_t(s.hudOutline.when), 0, 3));
  // The block is read by position, entries 0 to 13, so a change in the front end's order has to be
  // repeated here.
  h.width = o[0], h.alpha0 = o[1], h.alpha1 = o[2];
  h.haloBlurRadius = o[3], h.haloLumScale = o[4], h.haloDarkenScale = o[5];
  h.curvyBlurRadius = o[6], h.curvyWidth = o[7], h.curvyDepth = o[8], h.curvyLumScale = o[9];
  h.curvyDarkenScale = o[10];
  h.cloakBlurRadius = o[11], h.cloakLumScale = o[12], h.cloakDarkenScale = o[13];
  // A disabled outline gets a timing that neither stepHudOutlineEarly nor R_FinishSceneTarget
  // tests, so both skip it without looking at the enabled flag.
  v->hudOutlineTiming = h.enabled ? h.timing : R_HUD_OUTLINE_AFTER_COLORIZE;
  // The depth-of-field block in the order of its tweak dvars.
  const float* d = s.dof.values;
  GfxCompositeDofSettings& f = p.dof;
  // Also read by position. Entries 8 and 9 are switches stored as floats, and entries 10 and 11
  // are not used here.
  f.viewModelStart = d[0], f.viewModelEnd = d[1], f.nearStart = d[2], f.nearEnd = d[3];
  f.farStart = d[4], f.farEnd = d[5], f.nearBlur = d[6], f.farBlur = d[7];
  f.physical = d[8] != 0.0f ? 1 : 0;
  f.bokeh = d[9] != 0.0f ? 1 : 0;
  f.filmDiagonal = d[12], f.minFocusDistance = d[13], f.maxCocDiameter = d[14];
  // The weight is forced to 0 unless the physical model is on, so a value left in the tweak has no
  // effect by itself.
  f.fStop = d[15], f.focusDistance = d[16], f.physicalWeight = f.physical ? d[17] : 0.0f;
  f.viewModelFStop = d[18], f.viewModelFocusDistance = d[19];
  f.nearPlane = info->viewParms.zNear;
  // The focal length that gives the view's field of view on the film, in
  // world units (the film diagonal is in millimetres).
  const float tx = info->viewParms.tanHalfFovX, ty = info->viewParms.tanHalfFovY;
  const float tanDiagonal = std::sqrt(tx * tx + ty * ty);
  // Half the film diagonal over the tangent of half the diagonal angle. With a 35 mm film and
  // tangents 1 and 0.5625, the diagonal tangent is about 1.147, and 0.5 * 35 * 0.0393701 / 1.147
  // is about 0.60. A zero tangent gives 0 instead of a division by zero.
  f.focalLength = tanDiagonal > 0.0f ? 0.5f * f.filmDiagonal * 0.0393701f / tanDiagonal : 0.0f;
  // Comes after the block is filled, because R_DofActive is given the view that now holds it.
  v->dofActive = R_DofActive(v) ? 1 : 0;
  v->dofBokeh = R_DofBokehEnabled(info) ? 1 : 0;
}

bool R_SceneViewIsFullScreen(const GfxScenePassView* v) {
  const VidConfig* vc = R_GetVidConfig();
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  // The configured display size wins; the frame buffer's size stands in when it is missing or not
  // positive. On a 1920 by 1080 display, {0, 0, 1920, 1080} counts as full screen and {0, 0, 960,
  // 1080} does not.
  const int32_t dw = vc && vc->displayWidth > 0 ? vc->displayWidth : w;
  const int32_t dh = vc && vc->displayHeight > 0 ? vc->displayHeight : h;
  int16_t r[4];
  R_PostFxViewRect(v, r);
  return r[0] == 0 && r[1] == 0 && r[2] == dw && r[3] == dh;
}

GfxPassView R_ScenePassViewport(const GfxScenePassView* view) {
  GfxPassView pv{};
  std::memcpy(pv.viewport, view->sceneViewport, sizeof(pv.viewport));
  // One bad dimension replaces the whole rectangle, the origin included: {10, 10, 0, 720} becomes
  // the full scene target starting at 0, 0.
  if (pv.viewport[2] <= 0 || pv.viewport[3] <= 0) {
    uint16_t w = 0, h = 0;
    R_GetRenderTargetSize(R_RENDERTARGET_SCENE, &w, &h);
    pv.viewport[0] = pv.viewport[1] = 0;
    pv.viewport[2] = int16_t(w), pv.viewport[3] = int16_t(h);
  }
  return pv;
}

uint32_t R_GetDrawListsReleasedUnexecuted() { return g_releasedUnexecuted.load(); }

// Also forgets the views given for a frame. It leaves the current list alone, so those pointers
// then lead to reset records until the next frame is executed.
void R_ResetScenePassViews() {
  ScenePasses& s = sp();
  for (int32_t i = 0; i < R_MAX_FRAME_VIEWS; ++i) {
    s.views[i] = GfxScenePassView{};
    s.views[i].viewIndex = i;
    s.views[i].sceneTarget = R_RENDERTARGET_SCENE;
    s.views[i].firstSceneTarget = R_RENDERTARGET_SCENE;
    s.views[i].finalSceneTarget = R_RENDERTARGET_SCENE;
    s.views[i].pingPong[0] = R_RENDERTARGET_SCENE;
    s.views[i].pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
  }
  s.givenFrame = nullptr;
  s.givenCount = 0;
}

void R_SetFrameScenePassViews(GfxBackEndData* frame, GfxScenePassView* const* views, int32_t count) {
  ScenePasses& s = sp();
  s.givenFrame = frame;
  // A negative count becomes 0 and a large one is cut to R_MAX_FRAME_VIEWS, the size of the array
  // filled below. Zero with a matching frame means that the frame has no views at all, not that
  // the front end's are used.
  s.givenCount = count < 0 ? 0 : count > R_MAX_FRAME_VIEWS ? R_MAX_FRAME_VIEWS : count;
  for (int32_t i = 0; i < s.givenCount; ++i) s.given[i] = views[i];
}

// ---- the sequence ----------------------------------------------------------

void R_DrawSceneView(GfxScenePassView* view) {
  if (!view) return;
  SceneContext c{};
  c.view = view;
  // The view's own frame has priority. The result is written back to the view so that passes given
  // just the view find the same frame.
  c.frame = view->frame ? view->frame : executing();
  view->frame = c.frame;
  listViewOf(view, &c.lists);
  R_TraceScenePass("R_DrawSceneView");
  for (const SceneStep& step : SCENE_VIEW_STEPS) step.run(c);
  sp().scenesDrawn.fetch_add(1, std::memory_order_relaxed);
}

void R_ExecuteSceneViews(GfxBackEndData* frame) {
  ScenePasses& s = sp();
  s.frame = frame;
  s.currentCount = 0;
  // The given views apply when this very frame record is executed; another frame uses the front
  // end's. They stay registered until they are replaced or reset.
  if (frame && s.givenFrame == frame) {
    for (int32_t i = 0; i < s.givenCount; ++i) s.current[i] = s.given[i];
    s.currentCount = s.givenCount;
  } else if (frame) {
    const int32_t n = frame->viewCount < 0 ? 0 : frame->viewCount > R_MAX_FRAME_VIEWS ? R_MAX_FRAME_VIEWS
                                                                                       : frame->viewCount;
    for (int32_t i = 0; i < n; ++i) {
      R_FillScenePassView(&s.views[i], frame->views[i], frame);
      s.current[i] = &s.views[i];
    }
    s.currentCount = n;
  }
  s.mainView = frame ? frame->viewIndex : 0;
  // A frame naming view 3 with two views present draws view 0. Just the main view goes through the
  // steps; the others are kept in current for R_FinishSceneViews.
  if (s.mainView < 0 || s.mainView >= s.currentCount) s.mainView = 0;
  if (s.currentCount > 0) {
    s.current[s.mainView]->frame = frame;
    R_DrawSceneView(s.current[s.mainView]);
  } else if (multiGpu()) {
    R_ClearTargetsWithoutView();
  }
  // Runs after the passes have had their chance to execute the recorded lists. Run earlier, it
  // would take away lists that are still to be drawn.
  releaseUnexecuted(frame);
}

void R_ReleaseUnexecutedDrawLists(GfxBackEndData* frame) { releaseUnexecuted(frame); }

void R_ClearAllTargetsForMultiGpu() {
  GfxRenderTargetSettings settings{};
  R_GetRenderTargetSettings(&settings);
  const uint32_t f = settings.exclusionFlags;
  R_TraceScenePass("R_ClearAllTargetsForMultiGpu");
  auto clear = [](uint32_t id) { R_ClearRenderTarget(id, 7, ZERO, 0.0f, 0); };
  // The targets are named by number, so a change in the order of the target ids has to be carried
  // over to these lists and ranges.
  for (uint32_t id : {1u, 4u, 5u, 6u, 7u, 10u, 11u, 12u, 13u}) clear(id);
  // A set bit in the exclusion flags skips the group below it: with flags of 0x6, both this range
  // and the four ids from 64 are left alone.
  if (!(f & 0x2))
    for (uint32_t id = 14; id <= 21; ++id) clear(id);
  for (uint32_t id : {24u, 25u, 26u, 27u, 52u, 53u, 54u, 55u, 56u}) clear(id);
  if (!(f & 0x4))
    for (uint32_t id : {64u, 66u, 67u, 68u}) clear(id);
  if (!(f & 0x20))
    for (uint32_t id = 69; id <= 78; ++id) clear(id);
}

// Makes the same clears as stepMultiGpu, for a frame without a view to run that step.
void R_ClearTargetsWithoutView() {
  if (!multiGpu()) return;
  if (!nvidiaGpu()) R_ClearAllTargetsForMultiGpu();
  R_ClearRenderTarget(nvidiaGpu() ? R_RENDERTARGET_FRAME_BUFFER : R_RENDERTARGET_FLOAT_Z, 7, ZERO, 0.0f, 0);
}

void R_ClearRenderTarget(uint32_t target, uint8_t clearFlags, const float* colour, float depth, uint8_t stencil) {
  traceClear(target);
  if (!hasDevice()) return;
  LockGuard lock;
  // Uses a source state of its own, so the viewport set for the clear does not disturb the shared
  // record that the scene passes draw with.
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  Scope scope(source.get());
  R_SetTargetViewport(source.get(), target);
  R_BindAndClearTarget(scope.ctx(), target, clearFlags, colour, depth, stencil);
}

void R_BindAndClearTarget(GfxDrawContext c, uint32_t target, uint8_t clearFlags, const float* colour, float depth,
                          uint8_t stencil) {
  R_SetRenderTarget(c, target);
  ID3D11DeviceContext* context = c.device ? c.device->context : nullptr;
  if (!context) return;
  ID3D11RenderTargetView* rtv = nullptr;
  ID3D11DepthStencilView* dsv = nullptr;
  // The views are taken from the context after binding, so the clear hits what is really bound.
  // The call adds a reference to each, which the releases at the end give back.
  context->OMGetRenderTargets(1, &rtv, &dsv);
  if ((clearFlags & R_CLEAR_COLOR) && rtv) context->ClearRenderTargetView(rtv, colour ? colour : ZERO);
  // The mask passes the low two bits straight to D3D11, where 1 means depth and 2 means stencil,
  // so the depth and stencil flags have to keep those values. A call with 7 clears both.
  if ((clearFlags & (R_CLEAR_DEPTH | R_CLEAR_STENCIL)) && dsv)
    context->ClearDepthStencilView(dsv, clearFlags & 3u, depth, stencil);
  if (rtv) rtv->Release();
  if (dsv) dsv->Release();
}

void R_ClearSceneTarget(GfxScenePassView* v, int32_t localClient) {
  R_TraceScenePass("R_ClearSceneTarget");
  float colour[4] = {0, 0, 0, 0};
  R_GetClearColor(colour, localClient);
  if (!hasDevice()) return;
  Scope scope(sharedSource());
  // The current target, not sceneTarget: they differ when the opaque passes start in the view's
  // other target.
  const uint32_t target = R_CurrentSceneTarget(v);
  R_SetTargetViewport(sharedSource(), target);
  R_SetFullTargetViewRect(sharedSource());
  R_SetRenderTarget(scope.ctx(), target);
  R_CommitViewport(scope.ctx());
  R_ClearBoundTargets(scope.device, R_CLEAR_COLOR | R_CLEAR_DEPTH | R_CLEAR_STENCIL, colour, 0.0f, 0);
}

// Works on whatever is bound in the context, so the caller binds the source first, as
// R_ResolvePostSun does. Without a context it does nothing.
void R_ResolveBoundTarget(GfxDrawContext c, uint32_t destination) {
  ID3D11DeviceContext* context = c.device ? c.device->context : nullptr;
  if (!context) return;
  if (dvarInt(rdv.r_msaa_downsample) != 0) {
    // The downsample materials read the scene and write the resolved scene,
    // whatever destination was asked.
    R_TraceScenePass("R_DrawMsaaDownsample");
    R_SetRenderTarget(c, R_RENDERTARGET_RESOLVED_SCENE);
    return;
  }
  R_ResolveBoundColourInto(c, destination);
}

void R_ResolvePostSun(GfxBackEndData* frame, GfxScenePassView* v, bool blur) {
  (void)frame;
  // A blur decision forces the resolve even if the view did not ask for it. The view's blurChain
  // alone does not: without blur or postSunResolve the function ends here.
  if (!blur && !v->postSunResolve) return;
  R_TraceScenePass("R_ResolvePostSun");
  if (hasDevice()) {
    LockGuard lock;
    Scope scope(sharedSource());
    const uint32_t current = R_CurrentSceneTarget(v);
    R_SetTargetViewport(sharedSource(), current);
    R_SetRenderTarget(scope.ctx(), current);
    R_CommitViewport(scope.ctx());
    R_ResolveBoundTarget(scope.ctx(), R_RENDERTARGET_RESOLVED_POST_SUN);
  }
  if (blur || v->blurChain) {
    R_TraceScenePass("R_DrawSceneBlurChain");
    if (hasDevice()) {
      // A separate block with its own lock: the scope of the resolve above has already given its
      // state back before the post pass opens its own.
      LockGuard lock;
      PostScope scope(v, v->sceneViewport);
      R_DrawSceneBlurChain(v);
    }
  }
}

void R_CopySceneToPingPong(GfxScenePassView* v) {
  R_TraceScenePass("R_CopySceneToPingPong");
  if (hasDevice()) {
    LockGuard lock;
    Scope scope(sharedSource());
    const uint32_t other = R_OtherSceneTarget(v);
    R_SetTargetViewport(sharedSource(), other);
    R_SetRenderTarget(scope.ctx(), other);
    R_Set2DMode(sharedSource());
  }
  R_FlipSceneTargets(v);
}

void R_FinishSceneTarget(GfxScenePassView* v) {
  loadSharedSource();
  R_TraceScenePass("R_FinishSceneTarget");
  if (v->hudOutlineTiming == R_HUD_OUTLINE_BEFORE_FXAA || v->hudOutlineTiming == R_HUD_OUTLINE_AFTER_FXAA) {
    R_TraceScenePass("R_DrawHudOutline");
    if (hasDevice()) {
      int16_t rect[4];
      R_PostFxViewRect(v, rect);
      PostScope scope(v, rect);
      R_DrawHudOutline(v, R_SceneViewIsFullScreen(v), R_CurrentSceneTarget(v), rect);
    }
  }
  v->finalSceneTarget = R_CurrentSceneTarget(v);
}

bool R_AnyViewHasPostBlur2D(GfxBackEndData* frame) {
  const int32_t mode = uiBlurMode();
  if (mode == 1 || mode == 2) {
    // Modes 1 and 2 take "not ready" as no, so the caller does not stall. The other modes wait, so
    // their answer rests on the finished 2D commands.
    if (!R_BackendFrameReady()) return false;
  } else {
    waitFor(R_BackendFrameReady);
  }
  if (!frame || !frame->complete.load()) return false;
  ScenePasses& s = sp();
  for (int32_t i = 0; i < s.currentCount; ++i) {
    GfxScenePassView* v = s.current[i];
    v->frame = frame;
    if (v->sceneTarget == R_RENDERTARGET_SCENE && v->cmds2D.first && R_ListHasPostBlurCmds(v->cmds2D)) return true;
  }
  return false;
}

void R_DrawViewPostBlur2D(GfxScenePassView* v) {
  if (!v->cmds2D.first) return;
  R_TraceScenePass("R_DrawViewPostBlur2D");
  loadSharedSource();
  if (hasDevice()) {
    Scope scope(sharedSource());
    const uint32_t current = R_CurrentSceneTarget(v);
    R_SetTargetViewport(sharedSource(), current);
    R_SetRenderTarget(scope.ctx(), current);
    R_Set2DMode(sharedSource());
    // R_DrawView2D runs the same command list again later with the last argument false. The two
    // calls have to stay a pair, since that argument is what tells them apart.
    R_ExecuteCategoryCmds(v->cmds2D, -1, true);
  }
}

// Works in up to two steps. With no anti-aliasing and at most one output, the composite already
// went to the frame buffer and nothing is drawn. With anti-aliasing at equal sizes, that pass
// writes the frame buffer itself. Otherwise the picture in copy is taken to the frame buffer by a
// final pass.
void R_ResolveViewToFrameBuffer(GfxScenePassView* v, uint32_t* outOutput, uint32_t* outCopy) {
  const uint32_t output =
      v->aaMode != 0 || v->extraOutputs > 1 ? R_RENDERTARGET_LDR_SCENE_PINGPONG_1 : R_RENDERTARGET_FRAME_BUFFER;
  uint32_t copy = output;
  bool stopped = false;
  if (v->aaMode != 0) {
    uint16_t ow = 0, oh = 0, fw = 0, fh = 0;
    R_GetRenderTargetSize(output, &ow, &oh);
    R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &fw, &fh);
    R_TraceScenePass("R_DrawPostAA");
    if (ow == fw && oh == fh) {
      copy = R_RENDERTARGET_FRAME_BUFFER;
      stopped = true;
    } else {
      // Modes 4 and 5 leave their result in the output target and the others in
      // LDR_SCENE_PINGPONG_0, so the final copy has to read from the matching one.
      copy = v->aaMode == 4 || v->aaMode == 5 ? output : R_RENDERTARGET_LDR_SCENE_PINGPONG_0;
    }
    // The composite left its picture in the output target; the other
    // low-range target is the scratch of the filmic forms.
    if (hasDevice()) {
      int16_t camera[4];
      // The rectangle belongs to the target being written: the output rectangle for the frame
      // buffer, the view's rectangle for an intermediate target.
      if (stopped)
        R_PostFxOutputRect(v, camera);
      else
        R_PostFxViewRect(v, camera);
      PostScope scope(v, camera);
      R_DrawPostAA(v, output, R_RENDERTARGET_LDR_SCENE_PINGPONG_0, copy);
    }
  }
  if (!stopped && copy != R_RENDERTARGET_FRAME_BUFFER) {
    R_TraceScenePass("R_CopyPostEffectToFrameBuffer");
    if (hasDevice()) {
      int16_t camera[4];
      R_PostFxOutputRect(v, camera);
      PostScope scope(v, camera);
      R_CopyPostFxTarget(v, copy, R_RENDERTARGET_FRAME_BUFFER, true, false);
    }
  }
  if (outOutput) *outOutput = output;
  // NONE tells the caller that anti-aliasing wrote the frame buffer directly and no intermediate
  // picture was used for it.
  if (outCopy) *outCopy = stopped ? R_RENDERTARGET_NONE : copy;
}

void R_DrawView2D(GfxScenePassView* v) {
  if (!v->cmds2D.first) return;
  R_TraceScenePass("R_DrawView2D");
  if (!hasDevice()) return;
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  Scope scope(source.get());
  R_SetTargetViewport(source.get(), R_RENDERTARGET_FRAME_BUFFER);
  R_SetRenderTarget(scope.ctx(), R_RENDERTARGET_FRAME_BUFFER);
  R_Set2DMode(source.get());
  R_ExecuteCategoryCmds(v->cmds2D, -1, false);
}

void R_DrawSceneMipOverlay(GfxDrawContext c) {
  (void)c;
  if (!rdv.r_sceneMipShowOverlay || rdv.r_sceneMipShowOverlay->current.value == 0.0f) return;
  uint32_t x = 0;
  for (uint32_t id = R_RENDERTARGET_SCENE_MIP1; id < R_RENDERTARGET_SCENE_MIP1 + 8; ++id) {
    uint16_t w = 0, h = 0;
    R_GetRenderTargetSize(id, &w, &h);
    char name[48];
    std::snprintf(name, sizeof(name), "mip overlay %u at %u", id, x);
    R_TraceScenePass(name);
    // The entries are placed side by side. Widths of 960, 480 and 240 give positions 0, 960 and
    // 1440.
    x += w;
  }
}

void R_FinishSceneViews() {
  ScenePasses& s = sp();
  if (s.currentCount == 0) return;
  for (int32_t i = 0; i < s.currentCount; ++i) {
    GfxScenePassView* v = s.current[i];
    v->frame = s.frame;
    // Views with another scene target skip the composite and their 2D commands here, but still
    // take part in the UI loop below.
    if (v->sceneTarget != R_RENDERTARGET_SCENE) continue;
    R_TraceScenePass("R_SetupCompositePostEffects");
    if (hasDevice()) R_DrawViewPostFx(v, s.frame, R_SceneViewIsFullScreen(v));
    // The order layers the picture: the post effects come first, this brings their result to the
    // frame buffer, and the 2D commands are drawn over it. Drawn earlier, the 2D would be covered.
    R_ResolveViewToFrameBuffer(v, nullptr, nullptr);
    R_DrawView2D(v);
  }
  // A second loop, so the UI of the first view is drawn after all views are resolved. It runs
  // backwards, which puts view 0 last.
  for (int32_t i = s.currentCount - 1; i >= 0; --i) {
    s.current[i]->frame = s.frame;
    LockGuard lock;
    R_TraceScenePass("R_DrawUI3D");
    R_DrawUI3D(s.current[i]->cmds2D, s.frame, s.current[i]);
  }
  loadSharedSource();
  if (!hasDevice()) return;
  LockGuard lock;
  Scope scope(sharedSource());
  R_SetTargetViewport(sharedSource(), R_RENDERTARGET_FRAME_BUFFER);
  R_SetRenderTarget(scope.ctx(), R_RENDERTARGET_FRAME_BUFFER);
  R_Set2DMode(sharedSource());
  R_DrawSceneMipOverlay(scope.ctx());
}

// ---- waits and services ----------------------------------------------------

uint32_t R_IsSubdivComputeQueued() {
  GfxBackEndData* f = executing();
  // Without a frame the answer is 1, so a wait on this test ends instead of going on forever. The
  // other stage tests do the same for stages 2 and 3.
  return f ? testFlag(f->stageDone[0]) : 1;
}
uint32_t R_IsScenePhase2Done() {
  GfxBackEndData* f = executing();
  return f ? testFlag(f->stageDone[2]) : 1;
}
uint32_t R_IsScenePhase3Done() {
  GfxBackEndData* f = executing();
  return f ? testFlag(f->stageDone[3]) : 1;
}

void R_ReleaseRenderLockIfHeld() {
  if (Sys_HoldsRenderLock()) Sys_ReleaseRenderLock();
}

void R_EndGpuIdleQuery() {
  ScenePasses& s = sp();
  ID3D11Device* device = R_GetDevice();
  if (!device || !hasDevice()) return;
  LockGuard lock;
  if (!s.idleQuery) {
    const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
    // On failure the pointer is set to null and the function returns without marking anything
    // pending; the next call tries to create the query again.
    if (FAILED(device->CreateQuery(&desc, &s.idleQuery))) s.idleQuery = nullptr;
  }
  if (!s.idleQuery) return;
  // An event query has no Begin in D3D11, so End alone issues it. The pending mark is set
  // afterwards, so whoever sees it finds a query that has been issued.
  R_GetCreatedContext()->End(s.idleQuery);
  s.idlePending.store(true);
}
bool R_IsGpuIdleQueryPending() { return sp().idlePending.load(); }
void R_ClearGpuIdleQueryPending() { sp().idlePending.store(false); }

void R_ShutdownScenePasses() {
  ScenePasses& s = sp();
  if (s.idleQuery) s.idleQuery->Release();
  s.idleQuery = nullptr;
  s.idlePending.store(false);
  s.shared.reset();
  s.frame = nullptr;
  s.currentCount = 0;
  // Also drops the given views, whose records belong to the caller. The current list was emptied
  // just before, so nothing points at the reset records.
  R_ResetScenePassViews();
}

// ---- the trace ---------------------------------------------------------------

void R_TraceScenePasses(bool on) { trace().on.store(on); }
std::vector<std::string> R_ScenePassTrace() {
  Trace& t = trace();
  std::lock_guard<std::mutex> g(t.lock);
  // A copy made under the lock, so the caller can read it while other threads keep adding names.
  return t.names;
}
void R_ClearScenePassTrace() {
  Trace& t = trace();
  std::lock_guard<std::mutex> g(t.lock);
  t.names.clear();
}
uint32_t R_GetSceneViewsDrawn() { return sp().scenesDrawn.load(); }
void R_TraceScenePass(const char* name) {
  Trace& t = trace();
  if (!t.on.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(t.lock);
  // Caps memory when the trace is left on. Once 100000 names are held, later ones are dropped, so
  // the list keeps the beginning of the run.
  if (t.names.size() < 100000) t.names.emplace_back(name);
}
