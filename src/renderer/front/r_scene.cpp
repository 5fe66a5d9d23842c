// The front-end frame: the scene entry, the view driver, the shadow views
// and the four stages of "gen drawsurfs".
//
// Both drivers are step tables so that the order is data: a step runs with
// the view's context and may end the view early (a frame without records).
#include "renderer/front/r_scene.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_flares.h"

#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/back/post/r_ui3d.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_light_lists.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_backend.h"

namespace {

// State shared by the scene entry, the view steps and the query functions. The atomics are the
// members meant to be changed from other threads; the plain arrays depend on the order of the
// frame.
struct SceneState {
  // The frame's view records, one set per frame record (the backend reads
  // the other set while this one is built).
  GfxViewParms viewParms[2][R_MAX_FRAME_VIEW_PARMS];
  GfxViewInfo viewInfo[2][R_MAX_FRAME_VIEWS];
  // Each client's parameters from its last rendered scene, replaced only after the new view has
  // been built from them.
  GfxViewParms prevViewParms[R_MAX_LOCAL_CLIENTS];
  float viewOrigin[3];
  float viewForward[3];
  std::atomic<uint8_t> shadowsAllowed{1};
  // A count, not a flag, so several holders can overlap; viewBusyWait passes only when it is back
  // at 0.
  std::atomic<int32_t> rendererBusy{0};
  std::atomic<bool> sceneInProgress{false};
  std::atomic<uint32_t> renderedViews{0};
  std::atomic<void (*)(const char*)> trace{nullptr};
};
SceneState g_scene;

DvarKeptLookup s_lockPvs{"r_lockPvs"};
DvarKeptLookup s_postAA{"r_postAA"};
DvarKeptLookup s_mbLimit{"r_mbLimit"};

int32_t keptInt(DvarKeptLookup* lookup, int32_t fallback) {
  const dvar* record = Dvar_FindVarKept(lookup);
  return record ? record->current.integer : fallback;
}

void trace(const char* step) {
  // The pointer is loaded once into a local, so that clearing the trace between the test and the
  // call cannot lead to a null call.
  if (auto t = g_scene.trace.load(std::memory_order_acquire)) t(step);
}

// Guards the per-client array of previous parameters, which has exactly this many entries.
bool validClient(int32_t localClientNum) { return localClientNum >= 0 && localClientNum < R_MAX_LOCAL_CLIENTS; }

// ---- R_RenderScene ---------------------------------------------------------------

struct SceneContext {
  int32_t localClientNum;
  const RefDef* refdef;
  int32_t viewIndex;
  float lodScale;
  uint32_t extraValue;
  GfxBackEndData* frame;
  GfxSceneDef* sceneDef;
  GfxViewParms* frameParms;
  const GfxViewParms* cullParms;
  GfxLodParms lodParms;
  GfxViewLighting lighting;
  RClientGameHooks hooks;
};

struct SceneStep {
  const char* name;
  void (*run)(SceneContext& c);
};

void sceneMarkCommands(SceneContext& c) {
  R_MarkViewCommandsStart();
  if (c.hooks.markSceneDrawn) c.hooks.markSceneDrawn(c.localClientNum);
  // Pass 0 opens the 3D scene.
  R_AddSetPassCmd(0);
  if (c.hooks.setThermalSceneBlur) c.hooks.setThermalSceneBlur(c.localClientNum);
}

void sceneFrontEndGlobals(SceneContext& c) {
  std::memcpy(g_scene.viewOrigin, c.refdef->view.origin, sizeof(g_scene.viewOrigin));
  std::memcpy(g_scene.viewForward, c.refdef->view.axis[0], sizeof(g_scene.viewForward));
}

void sceneViewParms(SceneContext& c) {
  // When the frame's records run out, the last one is reused: later views overwrite it instead of
  // writing past the array, and the used count stops at the maximum.
  const int32_t slot = c.frame->viewParmsUsed < R_MAX_FRAME_VIEW_PARMS ? c.frame->viewParmsUsed++
                                                                       : R_MAX_FRAME_VIEW_PARMS - 1;
  c.frameParms = &g_scene.viewParms[c.frame->recordIndex & 1][slot];
  R_BuildViewParms(c.refdef, c.frameParms);
}

void sceneSceneDef(SceneContext& c) {
  R_BuildSceneDef(c.refdef, R_GetWorldPrimaryLightCount(), c.sceneDef);
  // Set after the build so that the build cannot overwrite it.
  c.sceneDef->extraValue = static_cast<int32_t>(c.extraValue);
}

// Runs after the scene copy is built, because the sun value is stored in that copy. The same value
// goes to the client hook, so both see one result.
void sceneLighting(SceneContext& c) {
  c.lighting = GfxViewLighting{};
  R_SetupViewLighting(&c.lighting, c.refdef->view.origin);
  c.sceneDef->sunFlareValue = R_GetViewLightingSunValue(&c.lighting);
  if (c.hooks.setSunVisibility) c.hooks.setSunVisibility(c.localClientNum, c.sceneDef->sunFlareValue);
}

void sceneSunOverride(SceneContext& c) {
  // The copied primary lights are recoloured here once the scene holds
  // them; without a world there is none to change.
  (void)c;
}

void sceneSunAndLod(SceneContext& c) {
  R_SetSunLight(c.localClientNum, c.sceneDef, &c.sceneDef->lighting);
  R_UpdateLightmapOverride();
  R_SetLodParms(&c.refdef->view, &c.lodParms, c.lodScale);
}

void sceneCullParms(SceneContext& c) {
  // Locking swaps only the parameters used for culling. The view is still drawn from frameParms,
  // which lets the camera move away and look at a frozen visible set.
  c.cullParms = Dvar_GetKeptBool(&s_lockPvs, false) ? R_GetLockedViewParms() : c.frameParms;
}

void sceneRenderView(SceneContext& c) {
  R_RenderView(c.localClientNum, c.viewIndex, c.sceneDef, c.cullParms, c.frameParms,
               &g_scene.prevViewParms[c.localClientNum]);
}

// Must stay the last step: R_RenderView receives this record as the previous frame's parameters,
// and an earlier copy would make both frames identical.
void scenePrevParms(SceneContext& c) { g_scene.prevViewParms[c.localClientNum] = *c.frameParms; }

// Steps 2 to 11; the scratch block (1 and 12) is the driver's.
constexpr SceneStep SCENE_STEPS[] = {
    {"R_MarkViewCommandsStart", sceneMarkCommands},
    {"R_CopyFrontEndViewGlobals", sceneFrontEndGlobals},
    {"R_BuildViewParms", sceneViewParms},
    {"R_BuildSceneDef", sceneSceneDef},
    {"R_SetupViewLighting", sceneLighting},
    {"R_SunIntensityOverride", sceneSunOverride},
    {"R_SetSunLight", sceneSunAndLod},
    {"R_ChooseCullParms", sceneCullParms},
    {"R_RenderView", sceneRenderView},
    {"R_CopyPrevViewParms", scenePrevParms},
};

// The scene copy's block is freed on every way out, an error that unwinds
// included. Code that runs the client frame without the engine's start-up
// (no scratch stack yet) gets the guard's own record instead.
struct SceneDefBlock {
  ScratchStackBlock block{};
  GfxSceneDef local{};
  // Points at the member until the constructor replaces it with scratch memory; users go through
  // this pointer and need not know which one they have.
  GfxSceneDef* sceneDef = &local;
  SceneDefBlock() {
    if (!ScratchStack_IsReady()) return;
    ScratchStack_Alloc(&block, sizeof(GfxSceneDef));
    sceneDef = static_cast<GfxSceneDef*>(ScratchStack_GetPtr(&block));
  }
  ~SceneDefBlock() {
    // A non-zero size is the sign that the constructor took a scratch block; the fallback leaves
    // it 0 and nothing is freed.
    if (block.size) ScratchStack_Free(&block);
  }
  // A copy would free the same scratch block twice, and its pointer could refer to the other
  // object's member.
  SceneDefBlock(const SceneDefBlock&) = delete;
  SceneDefBlock& operator=(const SceneDefBlock&) = delete;
};

// ---- R_RenderView ----------------------------------------------------------------

struct ViewContext {
  int32_t localClientNum;
  int32_t viewIndex;
  const GfxSceneDef* sceneDef;
  const GfxViewParms* cullParms;
  const GfxViewParms* frameParms;
  GfxViewParms* prevParms;
  GfxBackEndData* frame;
  GfxViewInfo* viewInfo;
  bool sunShadowsActive;
  // Kept in the context and not in the step, so the record queued by viewDynEnts stays in place
  // until all the view's steps have run.
  GfxSceneEntRecord dynEnts;
  RClientGameHooks hooks;
  uint32_t result;
};

struct ViewStep {
  const char* name;
  void (*run)(ViewContext& c);
};

// Queues whose record is one value take the value's bytes.
void queueValue(int32_t type, const void* value) {
  // The queue takes the address of a record. Here the record is the pointer itself, widened to
  // eight bytes, so passing value directly would queue the bytes of the object it points to.
  uint64_t word = reinterpret_cast<uintptr_t>(value);
  R_AddWorkerCmd(type, &word);
}


// Has to be the first step: it wipes what an earlier frame left in the record, and later steps
// only add to it, such as the flag set with |= in viewSetupInfo.
void viewInfoStep(ViewContext& c) {
  GfxViewInfo* v = c.viewInfo;
  *v = GfxViewInfo{};
  v->viewIndex = c.viewIndex;
  v->localClientNum = c.localClientNum;
  std::memcpy(v->secondRect, c.sceneDef->secondRect, sizeof(v->secondRect));
}

void viewSunShadowParms(ViewContext& c) {
  // Decided once per view and handed to later steps, so a switch of the setting halfway through
  // cannot leave a view with half of its sun shadow work.
  c.sunShadowsActive = R_AreShadowMapsEnabled() && R_GetShadowsAllowed() != 0;
  R_SetupSunShadowParams(c.viewInfo, c.sceneDef, c.sunShadowsActive, c.frameParms);
}

void viewSetupInfo(ViewContext& c) {
  c.frame->shadowViewCount = 0;
  c.viewInfo->frame = c.frame;
  // The flag goes in before R_PrepareViewInfo runs, on a record that viewInfoStep has just
  // cleared.
  if (R_BackendRecordsListsOnWorkers()) c.viewInfo->viewFlags |= GFX_VIEW_LISTS_ON_WORKERS;
  R_PrepareViewInfo(c.viewInfo, c.sceneDef, c.frameParms, c.prevParms, c.sunShadowsActive);
  c.viewInfo->hudFx = c.sceneDef ? c.sceneDef->hudFx : HudFxState{};
  R_SetViewUI3D(c.viewInfo, c.sceneDef);
}

void viewTechniques(ViewContext& c) {
  GfxViewInfo* v = c.viewInfo;
  v->passTechniques[0] = TECHNIQUE_DEPTH_PREPASS;
  v->passTechniques[1] = TECHNIQUE_BUILD_SHADOWMAP;
  const bool viewModelPrepass = (v->viewFlags & GFX_VIEW_VIEWMODEL_PREPASS) != 0;
  v->passTechniques[2] = viewModelPrepass ? TECHNIQUE_VIEWMODEL_PREPASS : TECHNIQUE_LIT;
  const int32_t postAA = keptInt(&s_postAA, 1);
  const bool temporal = postAA == REFDEF_AA_SMAA_T2X || postAA == REFDEF_AA_FILMIC_SMAA_1X ||
                        postAA == REFDEF_AA_FILMIC_SMAA_T2X;
  // Velocity goes into the first slot after the viewmodel prepass, or replaces the lit technique
  // in slot 2 when there is no such prepass. The fallback of 2 for the second setting means that
  // velocity is also chosen when that setting does not exist.
  if (temporal || keptInt(&s_mbLimit, 2) != 0) v->passTechniques[viewModelPrepass ? 3 : 2] = TECHNIQUE_VELOCITY;
}

void viewShaderInputs(ViewContext& c) {
  // The client game's crosshair colour is white until it publishes its own.
  R_SetViewShaderInputs(c.viewInfo, nullptr, false);
}

void viewResumeRenderThread(ViewContext&) {
  // All three conditions are needed: a thread that was never started or is not paused has nothing
  // to resume, and the device lock must be held here.
  if (R_IsRenderThreadStarted() && R_HoldsDeviceLock() && R_IsRenderThreadPaused()) R_ResumeRenderThread();
}

void viewBusyWait(ViewContext&) {
  while (g_scene.rendererBusy.load() != 0) ShimClock_SleepReal(1);
  // Raised only after the busy count has reached 0. It stays up past the end of the view, until
  // R_ClearSceneInProgress or R_ClearSceneState lowers it.
  g_scene.sceneInProgress.store(true);
}

void viewCameraVisibility(ViewContext& c) {
  R_SetupCameraVisibility(c.viewInfo, c.sceneDef, c.cullParms, c.sunShadowsActive);
}

void viewDrawLists(ViewContext& c) { R_InitViewDrawLists(c.viewInfo); }

void viewAddBsp(ViewContext& c) {
  queueValue(WRKCMD_ADD_BSP, c.viewInfo);
  // The client game's reactive-motion block is taken as the job is queued.
  if (c.hooks.copyReactiveMotion) c.hooks.copyReactiveMotion(c.localClientNum);
  queueValue(WRKCMD_REACTIVE_MOTION, c.viewInfo);
}

void viewAddStaticModels(ViewContext& c) { R_QueueStaticModelAndGlass(c.viewInfo); }

void viewShadowViews(ViewContext& c) { R_SetupShadowViews(c.viewInfo, c.sceneDef, c.frameParms, c.sunShadowsActive); }

void viewDynEnts(ViewContext& c) {
  // The dynamic brush and model queues must drain first, because the draw lists below are built
  // from their results.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_DYN_BRUSH);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_DYN_MODEL);
  c.dynEnts = GfxSceneEntRecord{};
  R_BuildDynEntDrawLists(c.viewInfo, &c.dynEnts);
  R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &c.dynEnts);
  // These queues are drained here so that the later steps that mark and merge entity visibility
  // work on finished results.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_SCENE_ENT);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_DPVS_ENT);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_BOUND_ENT);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_SPOT_SHADOW_ENT);
}

void viewRagdolls(ViewContext& c) {
  // With several local clients, only the one named in the scene updates its ragdolls, so they do
  // not advance once per view.
  if (c.localClientNum == c.sceneDef->ragdollLocalClient) R_UpdateClientRagdolls(c.localClientNum);
}

void viewOutsideFrustum(ViewContext& c) { R_MarkSceneEntsOutsideFrustum(c.viewInfo, 4); }

void viewMergeSceneEnts(ViewContext& c) {
  GfxSceneEntRecord record{};
  record.viewInfo = c.viewInfo;
  uint32_t lateMarker = 0;
  R_GetSceneEntCounts(&record.dobjCount, &record.modelCount, &lateMarker, &record.brushCount);
  record.firstModel = 0;
  // This pass takes the models before the marker, and stage0 takes those from it on. With 10
  // models and a marker of 7, models 0 to 6 are merged here and stage0 starts at 7. The smaller
  // value is used in case the marker lies beyond the count.
  record.modelCount = lateMarker < record.modelCount ? lateMarker : record.modelCount;
  R_MergeSceneEntVisibility(c.localClientNum, &record);
  R_AddSunShadowEntityCasters(c.viewInfo);
  // The entity work queued by viewDynEnts has to finish before the next batch is added.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_ADD_SCENE_ENT);
  R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &record);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_UMBRA_STATIC);
  R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_STATIC);
}

void viewDynMarkVerts(ViewContext& c) { R_QueueDynMarkVerts(c.localClientNum); }

// Starts the chain at stage 0; each stage queues the next. The command holds pointers to the scene
// copy and the view's records, so these must outlive the whole chain, and viewWaitWorkers waits
// before the view returns.
void viewGenDrawSurfs(ViewContext& c) {
  GfxGenDrawSurfsCmd cmd{};
  cmd.stage = 0;
  cmd.localClientNum = c.localClientNum;
  cmd.sceneDef = c.sceneDef;
  cmd.cullParms = c.cullParms;
  cmd.frameParms = c.frameParms;
  cmd.viewInfo = c.viewInfo;
  cmd.sunShadowsActive = c.sunShadowsActive ? 1u : 0u;
  cmd.isLocalClient0 = c.localClientNum == 0 ? 1 : 0;
  R_AddWorkerCmd(WRKCMD_GEN_DRAWSURFS, &cmd);
}

void viewSoundUpdate(ViewContext& c) {
  // The request is taken first, so it is used up even when no sound hook is installed.
  if (R_TakeSceneSoundUpdateRequest() && c.hooks.updateSound) c.hooks.updateSound(1);
}

// The HUD is drawn after the surface work has been queued, so this thread has something to do
// while the workers run. The two lighting hooks bracket the drawing and each may be absent.
void viewDraw2D(ViewContext& c) {
  if (c.hooks.beginHudLightingView)
    c.hooks.beginHudLightingView(c.localClientNum, c.frameParms->origin, c.frameParms->axis);
  trace("CG_Draw2D");
  if (c.hooks.draw2D) c.hooks.draw2D(c.localClientNum);
  if (c.hooks.endHudLightingView) c.hooks.endHudLightingView(c.localClientNum);
}

void viewWaitWorkers(ViewContext& c) {
  R_WaitFrontEndWorkerCmds();
  // The view's "draw" passes are recorded before the frame is handed over.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_DRAW);
  // Reached only after the waits, so a result of 1 means that the view's steps have run through.
  c.result = 1;
}

constexpr ViewStep VIEW_STEPS[] = {
    {"R_SetupViewInfoRecord", viewInfoStep},
    {"R_SetupSunShadowParms", viewSunShadowParms},
    {"R_SetupViewInfo", viewSetupInfo},
    {"R_SetViewTechniques", viewTechniques},
    {"R_SetViewShaderInputs", viewShaderInputs},
    {"R_ResumeRenderThread", viewResumeRenderThread},
    {"R_WaitRendererNotBusy", viewBusyWait},
    {"R_SetupCameraVisibility", viewCameraVisibility},
    {"R_InitViewDrawLists", viewDrawLists},
    {"R_QueueAddBsp", viewAddBsp},
    {"R_QueueAddStaticModels", viewAddStaticModels},
    {"R_SetupShadowViews", viewShadowViews},
    {"R_BuildDynEntDrawLists", viewDynEnts},
    {"R_UpdateClientRagdolls", viewRagdolls},
    {"R_MarkSceneEntsOutsideFrustum", viewOutsideFrustum},
    {"R_MergeSceneEntVisibility", viewMergeSceneEnts},
    {"R_QueueDynMarkVerts", viewDynMarkVerts},
    {"R_QueueGenDrawSurfs", viewGenDrawSurfs},
    {"R_SceneSoundUpdate", viewSoundUpdate},
    {"R_DrawHud2D", viewDraw2D},
    {"R_WaitFrontEndWorkerCmds", viewWaitWorkers},
};
// Adding or removing a step breaks the build here, so the count must be changed on purpose along
// with the table.
static_assert(sizeof(VIEW_STEPS) / sizeof(VIEW_STEPS[0]) == 21);

// ---- gen drawsurfs ----------------------------------------------------------------

void requeueNextStage(const GfxGenDrawSurfsCmd* cmd) {
  // The command is const, so the next stage gets a changed copy.
  GfxGenDrawSurfsCmd next = *cmd;
  ++next.stage;
  R_AddWorkerCmd(WRKCMD_GEN_DRAWSURFS, &next);
}

void stage0(const GfxGenDrawSurfsCmd* cmd) {
  GfxSceneEntRecord record{};
  record.viewInfo = cmd->viewInfo;
  record.lateModels = 1;
  uint32_t dobjs = 0, models = 0, marker = 0, brushes = 0;
  R_GetSceneEntCounts(&dobjs, &models, &marker, &brushes);
  // The models from the marker on, which viewMergeSceneEnts left out. modelCount is the full
  // count, not the number remaining.
  record.firstModel = marker;
  record.modelCount = models;
  R_MergeSceneEntVisibility(cmd->localClientNum, &record);
  R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &record);
}

void stage1(const GfxGenDrawSurfsCmd* cmd) {
  R_AddFixedWorldSurfaces(cmd->viewInfo);
  // With waitForStaticWorld set, R_SetupShadowViews has already merged this frame's usage, so
  // merging here would do it twice.
  if (!cmd->sceneDef->waitForStaticWorld) R_MergeLightUsage(cmd->viewInfo);
  if (cmd->isLocalClient0) {
    // Streaming is tabulated for the first local client only.
    trace("R_StreamTabulateView");
    R_StreamTabulateView(cmd->localClientNum);
  }
  R_GenerateLightViews(cmd->viewInfo, cmd->cullParms, cmd->frameParms, cmd->sunShadowsActive != 0);
  R_UnmapPendingDynamicBuffer();
  if (GfxBackEndData* frame = R_GetFrameData()) R_SubmitSceneFlags(frame->flags);
  R_QueueComputeCmds();
  // Signalled after the light views and the compute work are queued, but before the lit lists are
  // submitted.
  R_MarkStage1Done();
  R_ProcessMarkedCells(nullptr);
  R_SubmitLitLists(cmd->viewInfo);
}

void stage2(const GfxGenDrawSurfsCmd* cmd) {
  R_FxGenerateImpactMarkSurfs(cmd->localClientNum);
  R_SubmitEmissiveLists(cmd->viewInfo);
  R_MarkStage2Done();
}

void stage3(const GfxGenDrawSurfsCmd* cmd) {
  R_FxSwapMarkLists(cmd->localClientNum);
  R_SetupCodeMeshLists(cmd->viewInfo);
  R_AddSunShadowCodeMeshLists(cmd->viewInfo);
  R_TakeFlareElements(cmd->viewInfo);
  R_SubmitPostOpaqueLists(cmd->viewInfo);
  R_SubmitPostEffectList(cmd->viewInfo);
  // Signalled last, once the lists of this final stage are submitted.
  R_MarkStage3Done();
}

}  // namespace

void R_AllocViewIndex(int32_t* outViewIndex) {
  GfxBackEndData* frame = R_GetFrameData();
  if (!frame) {
    // No frame is being built: there is no view to take.
    if (outViewIndex) *outViewIndex = -1;
    return;
  }
  // The index is handed out without an upper limit. R_RenderScene is where an index past the
  // frame's views is refused, as is the -1 given when there is no frame.
  const int32_t index = frame->viewCount;
  frame->viewCount = index + 1;
  frame->viewIndex = index;
  if (outViewIndex) *outViewIndex = index;
}

void R_RenderScene(int32_t localClientNum, const RefDef* refdef, int32_t viewIndex, float lodScale,
                   uint32_t extraValue) {
  GfxBackEndData* frame = R_GetFrameData();
  // A view needs a frame to draw into, a description, a client of the
  // table and a view record of the frame; anything else draws nothing.
  if (!frame || !refdef || !validClient(localClientNum)) return;
  if (viewIndex < 0 || viewIndex >= R_MAX_FRAME_VIEWS) {
    Com_PrintWarning(R_WARNING_CHANNEL, "R_RenderScene: view %d beyond the frame's %d views\n", viewIndex,
                     R_MAX_FRAME_VIEWS);
    return;
  }
  trace("R_RenderScene");
  // Must live until the loop below has ended, since the context and the queued work point into the
  // scene copy it owns.
  SceneDefBlock scratch;
  SceneContext c{};
  c.localClientNum = localClientNum;
  c.refdef = refdef;
  c.viewIndex = viewIndex;
  c.lodScale = lodScale;
  c.extraValue = extraValue;
  c.frame = frame;
  c.sceneDef = scratch.sceneDef;
  c.hooks = R_GetClientGameHooks();
  // The table's order is the order of execution. The name is traced before the step runs, so the
  // last name seen is the step in progress.
  for (const SceneStep& step : SCENE_STEPS) {
    trace(step.name);
    step.run(c);
  }
  g_scene.renderedViews.fetch_add(1, std::memory_order_relaxed);
}

uint32_t R_RenderView(int32_t localClientNum, int32_t viewIndex, const GfxSceneDef* sceneDef,
                      const GfxViewParms* cullParms, const GfxViewParms* frameParms, GfxViewParms* prevParms) {
  GfxBackEndData* frame = R_GetFrameData();
  GfxViewInfo* viewInfo = R_GetFrameViewInfo(viewIndex);
  // Returning 0 here happens before any view state is touched. prevParms is not tested and goes on
  // to R_PrepareViewInfo as given.
  if (!frame || !viewInfo || !sceneDef || !cullParms || !frameParms || !validClient(localClientNum)) return 0;
  ViewContext c{};
  c.localClientNum = localClientNum;
  c.viewIndex = viewIndex;
  c.sceneDef = sceneDef;
  c.cullParms = cullParms;
  c.frameParms = frameParms;
  c.prevParms = prevParms;
  c.frame = frame;
  c.viewInfo = viewInfo;
  c.hooks = R_GetClientGameHooks();
  for (const ViewStep& step : VIEW_STEPS) {
    trace(step.name);
    step.run(c);
  }
  return c.result;
}

void R_SetupShadowViews(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, const GfxViewParms* frameParms,
                        bool sunShadowsActive) {
  (void)frameParms;
  // There are two ways to get light usage for choosing shadow lights. Waiting for the static world
  // gives this frame's usage at the cost of a stall; otherwise last frame's usage is read and
  // stage1 merges the current one later.
  if (sceneDef->waitForStaticWorld) {
    R_WaitWorkerCmdQueueMainThread(WRKCMD_UMBRA_STATIC);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_CELL_STATIC);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_ADD_BSP);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_ADD_STATICMODEL);
    R_MergeLightUsage(viewInfo);
  } else {
    // This frame's usage is merged by a later stage: the choice reads the
    // view's last frame.
    R_TakeLastLightUsage(viewInfo);
  }
  GfxBackEndData* frame = R_GetFrameData();
  // The view's spot shadows start empty; the chosen lights fill them.
  R_BeginSpotShadows(viewInfo);
  // The lights are chosen after the usage has been merged or taken above, and after the view's old
  // spot shadows are cleared.
  if (R_AreShadowMapsEnabled() && R_GetShadowsAllowed()) R_SelectSpotShadowLights(viewInfo);
  R_InitViewMaterialTables(nullptr, nullptr);
  if (sunShadowsActive) {
    const bool found = R_ShadowLightActive(frame);
    int32_t first = 0;
    if (found) R_FindFirstShadowCastingLight(frame, static_cast<int32_t>(sceneDef->primaryLightCount), &first);
    // Stays 0 when no light casts shadows; found, not this index, decides whether sun work is
    // queued.
    viewInfo->firstShadowLight = first;
    R_GatherCachedSunTiles(viewInfo, found);
    if (viewInfo->spotShadowQuality) viewInfo->spotShadowInView = R_SpotShadowInView(viewInfo) ? 1 : 0;
    if (found) {
      queueValue(WRKCMD_ADD_BSP_SUN, viewInfo);
      queueValue(WRKCMD_ADD_STATICMODEL_SUN, viewInfo);
    }
  }
  // Signalled on each path, with or without sun shadows, so that nothing waiting for the set-up is
  // left hanging.
  R_MarkShadowSetupDone();
}

void R_GenerateDrawSurfsCmd(const GfxGenDrawSurfsCmd* cmd) {
  if (!cmd || cmd->stage > 3) return;
  static constexpr const char* STAGE_NAMES[4] = {"gen drawsurfs 0", "gen drawsurfs 1", "gen drawsurfs 2",
                                                  "gen drawsurfs 3"};
  trace(STAGE_NAMES[cmd->stage]);
  switch (cmd->stage) {
    case 0:
      stage0(cmd);
      break;
    case 1:
      stage1(cmd);
      break;
    case 2:
      stage2(cmd);
      break;
    default:
      stage3(cmd);
      // The last stage returns before the requeue below, which ends the chain.
      return;
  }
  // Queued only after the stage's own work has returned, so the stages of one view run one after
  // another even with many workers.
  requeueNextStage(cmd);
}

void R_GenerateLightViews(GfxViewInfo* viewInfo, const GfxViewParms* cullParms, const GfxViewParms* frameParms,
                          bool sunShadowsActive) {
  // The kept dynamic lights gather what they touch, and their lists
  // become the light views.
  if (R_SelectDynamicLights(viewInfo, cullParms) > 0) {
    R_BuildDynamicLightLists(viewInfo);
    R_AddLightSceneEntities(viewInfo);
    R_SetupLightViews(viewInfo, frameParms ? frameParms->origin : nullptr);
  }
  if (sunShadowsActive && R_ShadowLightActive(R_GetFrameData())) R_AddShadowSceneEntities(viewInfo);
  // Runs whether or not there were lights or sun shadows.
  R_FinishShadowSetup(viewInfo);
}

void R_SetShadowsAllowed(uint8_t allowed) { g_scene.shadowsAllowed.store(allowed); }
uint8_t R_GetShadowsAllowed() { return g_scene.shadowsAllowed.load(); }

// Needs a frame, shadow maps switched on and shadows allowed before it looks for a light. The
// index found is dropped; R_SetupShadowViews searches again when it needs it.
bool R_ShadowLightActive(const GfxBackEndData* frame) {
  if (!frame || !R_AreShadowMapsEnabled() || !R_GetShadowsAllowed()) return false;
  int32_t first = 0;
  return R_FindFirstShadowCastingLight(frame, static_cast<int32_t>(R_GetWorldPrimaryLightCount()), &first);
}

void R_BeginRendererBusy() { g_scene.rendererBusy.fetch_add(1); }
// Each begin needs exactly one end: a missing one leaves viewBusyWait sleeping forever, and an
// extra one makes the count negative, which also keeps it waiting.
void R_EndRendererBusy() { g_scene.rendererBusy.fetch_sub(1); }
bool R_IsSceneInProgress() { return g_scene.sceneInProgress.load(); }
void R_ClearSceneInProgress() { g_scene.sceneInProgress.store(false); }

GfxViewInfo* R_GetFrameViewInfo(int32_t viewIndex) {
  GfxBackEndData* frame = R_GetFrameData();
  if (!frame || viewIndex < 0 || viewIndex >= R_MAX_FRAME_VIEWS) return nullptr;
  // The low bit of the record index picks the set: records 0, 1, 2 use sets 0, 1, 0, so the
  // neighbouring frame's views are not overwritten. R_BuildViewParms gets its record by the same
  // rule.
  return &g_scene.viewInfo[frame->recordIndex & 1][viewIndex];
}

const GfxViewParms* R_GetPreviousViewParms(int32_t localClientNum) {
  return validClient(localClientNum) ? &g_scene.prevViewParms[localClientNum] : nullptr;
}

// These return pointers to live state, which the next R_RenderScene overwrites; a caller that
// needs the values for longer must copy them.
const float* R_GetFrontEndViewOrigin() { return g_scene.viewOrigin; }
const float* R_GetFrontEndViewForward() { return g_scene.viewForward; }

void R_SetFrontEndStepTrace(void (*traceIn)(const char* step)) { g_scene.trace.store(traceIn); }
uint32_t R_GetRenderedViewCount() { return g_scene.renderedViews.load(); }

// Forgets the last views and allows shadows again. The busy count, the trace, the view counter and
// the frame records are left alone, so a begin that is still open stays counted.
void R_ClearSceneState() {
  std::memset(g_scene.prevViewParms, 0, sizeof(g_scene.prevViewParms));
  std::memset(g_scene.viewOrigin, 0, sizeof(g_scene.viewOrigin));
  std::memset(g_scene.viewForward, 0, sizeof(g_scene.viewForward));
  g_scene.shadowsAllowed.store(1);
  g_scene.sceneInProgress.store(false);
}
