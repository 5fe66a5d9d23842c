// The two frame records and their hand-over, and the three steps in which
// the executing thread runs a record: beginning the backend frame, the scene
// step and the 2D step. Each step is a table of named entries run in order;
// entries whose work belongs to passes not built yet only record their
// names, so that tests read the order a frame runs in.
#include "renderer/back/frame/rb_frame.h"
#include "renderer/front/r_reactive_motion.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/standin_recorder.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_frame_stats.h"
#include "renderer/back/model/r_dynamic_buffer.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/back/model/r_sparks.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/back/model/r_model_lighting.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_buffers.h"
#include "renderer/r_backend.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// ---------------------------------------------------------------------------
// Frame records
// ---------------------------------------------------------------------------

struct FrameRecords {
  uint8_t buffers[2][R_CMD_LIST_BYTES];
  GfxCmdList lists[2];
  GfxBackEndData records[2];
  int32_t current = 1;
  GfxBackEndData* building = nullptr;
  bool submittedEarly = false;
  std::atomic<uint32_t> framesExecuted{0};
  std::atomic<uint32_t> fence{0};
  uint32_t sequence = 0;
  // The ring of dynamic data buffers of the device: the entry each record
  // writes, and whether the frame ended last used nearly all of its entry.
  int32_t dynamicIndex = 0;
  const DynamicBufferSet* dynamicData[2] = {};
  std::atomic<bool> dataNearlyFull{false};
};
FrameRecords& frames() {
  static FrameRecords* f = [] {
    auto* r = new FrameRecords();
    for (int i = 0; i < 2; ++i) r->lists[i] = GfxCmdList{r->buffers[i], 0, 0, nullptr, R_CMD_LIST_BYTES};
    return r;
  }();
  return *f;
}

struct BackendFrame {
  std::atomic<GfxBackEndData*> current{nullptr};
  std::atomic<uint32_t> frameStarts{0};
  std::atomic<uint32_t> executedOnMain{0};
  StandInRecorder steps{8192};
};
BackendFrame g_bf;

void step(const char* name) {
  if (g_bf.steps.enabled()) g_bf.steps.record(name);
}

// Waits for the render thread's side of the hand-over. A running render
// thread answers within microseconds, so the first passes only yield; a
// busy or paused one is waited for a millisecond at a time.
template <typename Done>
void waitForRenderThread(Done done) {
  constexpr int YIELDING_PASSES = 200;
  for (int pass = 0; !done(); ++pass) {
    if (pass < YIELDING_PASSES)
      std::this_thread::yield();
    else
      ShimClock_SleepReal(1);
  }
}

void resetRecord(GfxBackEndData* d, int32_t index) {
  d->recordIndex = uint32_t(index);
  d->frameCount = R_GetFrameCount();
  d->cmdList = &frames().lists[index];
  R_ResetRecordComputeCmds(index);
  d->flags = R_FRAME_BEGINS_BACKEND_WORK | R_FRAME_DRAWS_2D;
  d->threaded = false;
  d->viewCount = 0;
  d->viewIndex = 0;
  d->viewParmsUsed = 0;
  d->shadowViewCount = 0;
  std::memset(d->shadowCastingLights, 0, sizeof(d->shadowCastingLights));
  std::memset(d->sunDirection, 0, sizeof(d->sunDirection));
  std::memset(d->sunColor, 0, sizeof(d->sunColor));
  d->sunCasterTestOverride = false;
  d->sunFlags = 0;
  d->computeSkinning = false;
  for (auto& s : d->stageDone) s.store(0);
  d->shadowSetupDone.store(0);
  d->complete.store(0);
  d->aborted.store(0);
  d->hudLightingDone = false;
  std::memset(d->viewCmdsStart, 0, sizeof(d->viewCmdsStart));
  d->cmdsEnd = 0;
  d->drawPassCount = 0;
  d->queuedPassCount = 0;
  std::memset(d->views, 0, sizeof(d->views));
  d->issueSequence = 0;
  d->activationChanged = false;
  GfxCmdList& l = *d->cmdList;
  l.used = 0;
  l.reserveUsed = 0;
  l.lastCmd = nullptr;
  // The record's compute list lives in the record's compute memory, made
  // with the dynamic meshes (none before the device: the list stays empty).
  const GfxRecordMeshes* meshes = R_GetRecordMeshes(index);
  uint8_t* memory = meshes ? meshes->computeListMemory : nullptr;
  if (d->computeCmds.base != memory) R_InitComputeCmdList(&d->computeCmds, memory, memory ? R_COMPUTE_CMD_BYTES : 0);
  R_ResetComputeCmdList(&d->computeCmds);
  d->computeDeferred = nullptr;
  d->computePending.store(0);
}

// The fence only moves forward, through the renderer's frame numbers
// (which wrap).
void raiseFence(uint32_t frameCount) {
  std::atomic<uint32_t>& fence = frames().fence;
  uint32_t seen = fence.load(std::memory_order_relaxed);
  while (int32_t(frameCount - seen) > 0 &&
         !fence.compare_exchange_weak(seen, frameCount, std::memory_order_release, std::memory_order_relaxed)) {
  }
}

void submit(FrameRecords& f, GfxBackEndData* d) {
  waitForRenderThread(Sys_RenderCommandsTaken);
  d->issueSequence = ++f.sequence;
  Sys_SubmitRenderCommands(d);
}

// ---------------------------------------------------------------------------
// The step tables
// ---------------------------------------------------------------------------

struct BackendStep {
  const char* name;
  void (*run)(GfxBackEndData* frame);  // null: only the name is recorded
};

void runSteps(const BackendStep* steps, size_t count, GfxBackEndData* frame) {
  for (size_t i = 0; i < count; ++i) {
    step(steps[i].name);
    if (steps[i].run) steps[i].run(frame);
  }
}

// Begins new backend work: the per-frame start of the passes.
constexpr BackendStep BEGIN_STEPS[] = {
    {"R_CopyViewportScale", nullptr},
    {"ShaderUpload_Frame", ShaderUpload_Frame},
    {"R_CinematicTextureUpdate", nullptr},
    {"R_ResetSurfaceBatch", [](GfxBackEndData*) { R_ResetSurfaceBatch(); }},
};

void waitForCompletion(GfxBackEndData*) {
  if (Sys_IsRenderThread())
    R_ProcessWorkerCmdsUntil(R_BackendFrameReady, 1);
  else
    while (!R_BackendFrameReady()) ShimClock_SleepReal(1);
}

// Waiters for the device lock get it now: the scene work is done, and the
// 2D step can wait for them.
void handOffDeviceLock(GfxBackEndData* frame) {
  if (!frame->complete.load() || !Sys_IsRenderThread() || !R_HoldsDeviceLock()) return;
  if (!R_DeviceLockHasWaiters()) return;
  R_ReleaseDeviceLock();
  while (R_DeviceLockHasWaiters()) std::this_thread::yield();
  R_AcquireDeviceLock();
}

constexpr BackendStep SCENE_STEPS[] = {
    {"R_UploadConstantBlocks", nullptr},
    {"R_UploadMdaoOccluders", R_UploadMdaoOccluders},
    {"R_CopyDynamicData", nullptr},
    {"R_DrawSceneView", R_ExecuteSceneViews},
    {"R_InsertGpuFrameFence", nullptr},
    {"R_CinematicUpdate", nullptr},
    {"R_RunPendingImageUpdate", nullptr},
    {"R_WaitFrameComplete", waitForCompletion},
    {"R_HandOffDeviceLock", handOffDeviceLock},
};

// The 2D step's work before and after the command walk.
constexpr BackendStep BEFORE_WALK_STEPS[] = {
    {"R_FinishSceneViews", [](GfxBackEndData*) { R_FinishSceneViews(); }},
    {"R_InitSourceState", nullptr},
    {"R_SetFrameBufferTarget", nullptr},
};
constexpr BackendStep AFTER_WALK_STEPS[] = {
    {"R_EndBatchSurface", [](GfxBackEndData*) { R_EndBatchSurface(); }},
    {"R_ApplyLetterbox", nullptr},
    {"R_UnbindIndexBuffer", nullptr},
};

}  // namespace

// ===========================================================================
// Frame records and their hand-over (main thread)
// ===========================================================================

GfxBackEndData* R_GetFrameData() { return frames().building; }
GfxCmdList* R_GetCommandList() { return frames().building ? frames().building->cmdList : nullptr; }
int32_t R_GetCommandListIndex() { return frames().current; }

void R_BeginFrameData() {
  FrameRecords& f = frames();
  if (Sys_IsMainThread() && R_MainHoldsRenderDevice()) R_ResumeRenderThread();
  // At most two frames pending: the record about to be reused is done.
  waitForRenderThread(Sys_CanSubmitRenderFrame);
  // A present asked the window for the full-screen state r_displayMode
  // wants: the main thread gives it before the next frame.
  if (Sys_IsMainThread() && R_TakeFullscreenRepairRequest()) R_RepairFullscreenState(R_GetWindowSwapChain(0));
  f.current ^= 1;
  const RDynamicBuffers* dynamic = R_GetDynamicBuffers();
  if (dynamic && dynamic->setCount > 0) {
    f.dynamicIndex = (f.dynamicIndex + 1) % dynamic->setCount;
    f.dynamicData[f.current] = &dynamic->sets[f.dynamicIndex];
  } else {
    f.dynamicData[f.current] = nullptr;
  }
  f.building = &f.records[f.current];
  resetRecord(f.building, f.current);
  f.building->dynamicData = f.dynamicData[f.current];
  f.building->previousDynamicData = f.dynamicData[f.current ^ 1];
  R_LatchSubdivSettings();
  R_ResetFrameMarks(f.current);
  R_ResetFrameSparks(f.current);
  R_MapFrameDynamicBuffer(f.building);
  f.submittedEarly = false;
  R_ModelLightingFrameStart();
  // The frame's reactive-motion slots, and its copy of the client game's block.
  R_BeginReactiveFrame();
  // Under r_sun_from_dvars the world's sun follows its dvars each frame.
  if (Sys_IsMainThread()) R_RefreshSunSettingsAtFrameStart();
  R_SetFrameOpen(true);
}

void R_IssueRenderCommandsEarly(uint32_t flags) {
  FrameRecords& f = frames();
  GfxBackEndData* d = f.building;
  if (!d || f.submittedEarly) return;
  d->flags = flags;
  d->threaded = R_FrameGoesToRenderThread();
  if (R_IsBackendDeviceLost()) return;
  if (!d->threaded || !Sys_IsDatabaseSyncDone()) return;
  // Handed over before it is finished: the render thread waits inside the
  // frame for the stage flags and for its completion.
  f.submittedEarly = true;
  submit(f, d);
}

void R_EndFrameData() {
  FrameRecords& f = frames();
  GfxBackEndData* d = f.building;
  if (!d) return;
  R_SetFrameOpen(false);
  // The end marker always fits: the drawing commands left its room.
  const bool ended = d->cmdList->lastCmd && d->cmdList->lastCmd[2] == RC_END_OF_LIST;
  if (!ended && !R_GetCommandBuffer(RC_END_OF_LIST, sizeof(RenderCmdHeader))) d->cmdList->used = d->cmdList->capacity;
  d->cmdsEnd = d->cmdList->used;
  // The registered statistics record takes the frame's figures.
  R_UpdateFrameStatsFromFrame();
  const bool early = f.submittedEarly;
  if (!early) d->threaded = R_FrameGoesToRenderThread();
  // The activation change goes with the frame to its present (the window
  // procedure writes it on this thread).
  if (Sys_IsMainThread()) d->activationChanged = Sys_TakeActivationChanged();
  // The client asks for a corpse to go when the frame's dynamic data is
  // nearly full.
  const DynamicBufferSet* dynamic = f.dynamicData[d->recordIndex & 1];
  f.dataNearlyFull.store(dynamic && dynamic->used >= R_FRAME_DATA_NEARLY_FULL_BYTES);
  d->complete.store(1);
  // A render thread waiting for the record runs worker commands meanwhile.
  if (early) Sys_WakeWorkers();
  f.building = nullptr;
  if (d->threaded) {
    if (!early) submit(f, d);
    if (Sys_IsMainThread() && R_MainHoldsRenderDevice()) R_ResumeRenderThread();
    return;
  }
  // Not threaded: the main thread executes its own frame, with the render
  // thread (when it runs) paused until a frame is threaded again.
  if (R_IsBackendDeviceLost()) return;
  R_BeginMainThreadFrame();
  if (R_ExecuteBackendFrame(d)) R_PresentBackendFrame(d->activationChanged);
  R_EndMainThreadFrame();
}

void R_SyncRenderThreadFrames() {
  if (!R_IsRenderThreadStarted()) return;
  waitForRenderThread([] { return Sys_GetPendingRenderFrames() == 0 && !R_IsRenderThreadPresenting(); });
}

uint32_t R_GetBackendFramesExecuted() { return frames().framesExecuted.load(); }

const DynamicBufferSet* R_GetFrameDynamicData(const GfxBackEndData* frame) {
  return frame ? frames().dynamicData[frame->recordIndex & 1] : nullptr;
}

bool R_IsFrameDataNearlyFull() { return frames().dataNearlyFull.load(); }

uint32_t RB_GetBackendFrameCount() { return frames().fence.load(std::memory_order_acquire); }

void R_NoteRendererFrame(uint32_t frameCount) {
  // Frames that never reach the backend (no screen refresh, no device)
  // must not hold the fence back: with none pending, all before this one
  // are done.
  if (Sys_GetPendingRenderFrames() == 0) raiseFence(frameCount - 1);
}

// ===========================================================================
// Executing a record (render thread, or main thread when not threaded)
// ===========================================================================

bool R_ExecuteBackendFrame(GfxBackEndData* frame) {
  if (!R_IsBackendDeviceUsable()) {
    // Dropped unexecuted, and done with all the same.
    raiseFence(frame->frameCount);
    return false;
  }
  R_BeginBackendFrame(frame);
  R_ExecuteFrameScene();
  R_ExecuteFrame2D();
  const uint32_t kept = frame->complete.load() && !frame->aborted.load() ? frame->flags : 0;
  const bool drawn = R_FinishDeviceFrame(frame, (kept & R_FRAME_DRAWS_2D) != 0);
  g_bf.current.store(nullptr);
  R_SetBackendCurrentFrame(nullptr);
  if (frame->flags & R_FRAME_BEGINS_BACKEND_WORK) {
    frames().framesExecuted.fetch_add(1);
    if (!Sys_IsRenderThread()) g_bf.executedOnMain.fetch_add(1);
  }
  raiseFence(frame->frameCount);
  return drawn;
}

void R_BeginBackendFrame(GfxBackEndData* frame) {
  g_bf.current.store(frame);
  R_SetBackendCurrentFrame(frame);
  step("R_BeginBackendFrame");
  R_LatchDebugImageSettings();
  if (frame->flags & R_FRAME_BEGINS_BACKEND_WORK) {
    g_bf.frameStarts.fetch_add(1);
    runSteps(BEGIN_STEPS, std::size(BEGIN_STEPS), frame);
  }
  R_BeginDeviceFrame(frame);
}

void R_ExecuteFrameScene() {
  GfxBackEndData* frame = g_bf.current.load();
  if (!frame) return;
  step("R_ExecuteFrameScene");
  runSteps(SCENE_STEPS, std::size(SCENE_STEPS), frame);
}

void R_ExecuteFrame2D() {
  GfxBackEndData* frame = g_bf.current.load();
  if (!frame || !(frame->flags & R_FRAME_DRAWS_2D)) return;
  step("R_ExecuteFrame2D");
  waitForCompletion(frame);
  // An aborted record ends here: its scene step ran with what the front
  // end had finished.
  if (!frame->complete.load() || frame->aborted.load()) return;
  runSteps(BEFORE_WALK_STEPS, std::size(BEFORE_WALK_STEPS), frame);
  step("R_WalkRenderCmds");
  R_DrawDeviceFrame2D(frame);
  runSteps(AFTER_WALK_STEPS, std::size(AFTER_WALK_STEPS), frame);
}

GfxBackEndData* R_GetBackendCurrentFrame() { return g_bf.current.load(); }
uint32_t R_GetBackendFrameStarts() { return g_bf.frameStarts.load(); }
uint32_t R_GetBackendFramesExecutedOffThread() { return g_bf.executedOnMain.load(); }

void R_RecordBackendSteps(bool on) { g_bf.steps.enable(on); }
std::vector<std::string> R_BackendStepNames() { return g_bf.steps.names(); }
void R_ClearBackendSteps() { g_bf.steps.clear(); }
