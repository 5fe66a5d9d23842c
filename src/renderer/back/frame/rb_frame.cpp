// The two frame records and their hand-over, and the three steps in which
// the executing thread runs a record: beginning the backend frame, the scene
// step and the 2D step. Each step is a table of named entries run in order;
// entries whose work belongs to passes not built yet only record their
// names, so that tests read the order a frame runs in.
#include "renderer/back/frame/rb_frame.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/front/r_scene_services.h"

#include <atomic>
#include <cstring>
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "core/memory/mem_alloc.h"
#include "core/standin_recorder.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_code_matrices.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_prim2d.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/post/r_ui3d.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/front/r_dvars.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_entity_cells.h"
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
#include "renderer/device/r_lost_device.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_buffers.h"
#include "renderer/r_backend.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// ---------------------------------------------------------------------------
// Frame records
// ---------------------------------------------------------------------------

struct FrameRecords {
  // The two render command buffers, one per record parity, taken from
  // virtual memory once ("rendercmds") and kept for the whole run: a
  // lost-device reset or a renderer restart keeps them.
  uint32_t cmdBufferBytes = 0;
  uint8_t* buffers[2] = {};
  GfxCmdList lists[2];
  GfxBackEndData records[2];
  int32_t current = 1;
  GfxBackEndData* building = nullptr;
  bool issued = false;  // the frame being built went through R_IssueRenderCommands
  bool submittedEarly = false;
  std::atomic<uint32_t> framesExecuted{0};
  std::atomic<uint32_t> handedOverEarly{0};
  std::atomic<uint32_t> fence{0};
  // The ring of dynamic data buffers of the device: the entry each record
  // writes, and whether the frame ended last used nearly all of its entry.
  int32_t dynamicIndex = 0;
  const DynamicBufferSet* dynamicData[2] = {};
  std::atomic<bool> dataNearlyFull{false};
};
FrameRecords& frames() {
  static FrameRecords* f = new FrameRecords();
  return *f;
}

// The command buffers, made the first time (later calls keep them).
void allocCommandBuffers(FrameRecords& f) {
  if (f.buffers[0]) return;
  if (f.cmdBufferBytes == 0) f.cmdBufferBytes = R_CMD_LIST_BYTES;
  for (int i = 0; i < 2; ++i) {
    f.buffers[i] = static_cast<uint8_t*>(Mem_VirtualAlloc(f.cmdBufferBytes));
    f.lists[i] = GfxCmdList{f.buffers[i], 0, 0, nullptr, f.cmdBufferBytes};
  }
}

// The 2D step's draw context: the default command state it initialises,
// and the batch's command state before the step (given back at its end).
struct Frame2DContext {
  GfxSourceState source;
  GfxSourceState* batchBefore;
};

struct BackendFrame {
  std::atomic<GfxBackEndData*> current{nullptr};
  std::atomic<uint32_t> frameStarts{0};
  std::atomic<uint32_t> executedOnMain{0};
  StandInRecorder steps{8192};
  // The copy of r_scaleViewport the frame's passes read.
  std::atomic<bool> viewportScale{false};
  // The image-update hand-over with the front end: the spin flag both
  // sides take, the request state (0 none, 1 requested, 2 running), the
  // work asked for and the last completed record.
  std::atomic<int32_t> imageUpdateState{0};
  std::atomic<void (*)()> imageUpdate{nullptr};
  std::atomic<GfxBackEndData*> lastCompleted{nullptr};
  // What the scene and 2D steps did (tests read them).
  std::atomic<uint32_t> constantBlocksUploaded{0};
  std::atomic<uint32_t> dynamicBytesCopied{0};
  std::atomic<uint32_t> dynamicCopies{0};
  std::atomic<uint32_t> letterboxes{0};
  float letterboxQuad[4] = {};
  std::atomic<float> pixelAspect2D{1.0f};
  std::unique_ptr<Frame2DContext> ctx2D;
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
  d->asyncCompute = false;
  d->frameMod3 = d->frameCount % 3;
  d->constantBlocks = nullptr;
  d->constantBlockCount.store(0);
  d->frameFence = nullptr;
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

void submit(GfxBackEndData* d) {
  waitForRenderThread(Sys_RenderCommandsTaken);
  Sys_SubmitRenderCommands(d);
}

// The device can take the frame: created, not lost (a lost device is
// recovered by the main thread's check), and the recording device open.
bool deviceUsable() { return R_CheckDeviceUsable() && R_IsBackendDeviceUsable(); }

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

bool dvarOn(const dvar* d) { return d && d->current.enabled; }

// The frame's spin flag shared with the front end: taken by compare-and-
// swap from 0 to 1, yielding between tries.
struct SpinHold {
  std::atomic<uint32_t>& flag;
  SpinHold() : flag(*R_GetBackendHandOffFlag()) {
    uint32_t expected = 0;
    while (!flag.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      expected = 0;
      std::this_thread::yield();
    }
  }
  ~SpinHold() { flag.store(0, std::memory_order_release); }
  SpinHold(const SpinHold&) = delete;
  SpinHold& operator=(const SpinHold&) = delete;
};

// Begins new backend work: the per-frame start of the passes.
constexpr BackendStep BEGIN_STEPS[] = {
    {"R_CopyViewportScale",
     [](GfxBackEndData*) {
       if (!R_IsBackendDeviceLost()) g_bf.viewportScale.store(dvarOn(rdv.r_scaleViewport));
     }},
    {"ShaderUpload_Frame", ShaderUpload_Frame},
    // The player binds the planes of its last decoded frame (the device
    // kept), and the frame's own views take them.
    {"R_CinematicTextureUpdate",
     [](GfxBackEndData*) {
       R_Cinematic_UpdateTextures(R_CINEMATIC_KEEP_RENDER_LOCK);
       R_PublishCinematicImages();
     }},
    {"R_ResetSurfaceBatch", [](GfxBackEndData*) { R_ResetSurfaceBatch(); }},
};

void waitForCompletion(GfxBackEndData*);

// A frame handed over before its end: what the front end writes into the
// record's plain memory (the constant blocks, the skinned vertices) is read
// only once the record is complete (or given up).
void waitForFrontEndOutput(GfxBackEndData* frame) {
  if (!frame->complete.load() && !frame->aborted.load()) waitForCompletion(frame);
}

// The per-object constant blocks the front end wrote: every used block
// into its own constant buffer, mapped with discard.
void uploadConstantBlocks(GfxBackEndData* frame) {
  waitForFrontEndOutput(frame);
  ReactiveSet* set = frame->constantBlocks;
  const int32_t count = std::min<int32_t>(frame->constantBlockCount.load(std::memory_order_acquire),
                                          int32_t(R_REACTIVE_SLOTS));
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!set || count <= 0 || !context) return;
  R_LockGfxContext();
  for (int32_t i = 0; i < count; ++i) {
    ID3D11Buffer* buffer = set->buffers[i];
    if (!buffer) continue;
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || !mapped.pData) continue;
    std::memcpy(mapped.pData, set->slots[i], R_REACTIVE_SLOT_BYTES);
    context->Unmap(buffer, 0);
    g_bf.constantBlocksUploaded.fetch_add(1, std::memory_order_relaxed);
  }
  R_UnlockGfxContext();
}

// The vertices the CPU skinning wrote reach the GPU in one copy of the
// used range, never past the buffer even when more was counted.
void copyDynamicData(GfxBackEndData* frame) {
  waitForFrontEndOutput(frame);
  auto* data = const_cast<DynamicBufferSet*>(frame->dynamicData);
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!data || data->used == 0 || frame->computeSkinning || !context || !data->vertexBuffer || !data->rawBuffer)
    return;
  const uint32_t bytes = std::min(data->size, data->used);
  R_LockGfxContext();
  GfxSourceState* source = R_GetBatchDrawContext().source;
  auto device = std::make_unique<GfxDeviceState>();
  device->context = context;
  R_BeginStateScope(source, device.get());
  const D3D11_BOX box{0, 0, 0, bytes, 1, 1};
  context->CopySubresourceRegion(data->rawBuffer, 0, 0, 0, 0, data->vertexBuffer, 0, &box);
  R_EndStateScope(source, device.get());
  R_UnlockGfxContext();
  g_bf.dynamicCopies.fetch_add(1, std::memory_order_relaxed);
  g_bf.dynamicBytesCopied.store(bytes, std::memory_order_relaxed);
}

void insertFrameFence(GfxBackEndData* frame) {
  frame->frameFence = nullptr;
  if (R_GetCreatedContext()) R_IssueGpuFence(&frame->frameFence);
}

// After a completed frame the image update the front end asked for runs
// here, between the scene work of two frames.
void runPendingImageUpdate(GfxBackEndData*) {
  SpinHold hold;
  if (!g_bf.lastCompleted.load(std::memory_order_acquire)) return;
  int32_t requested = 1;
  if (g_bf.imageUpdateState.compare_exchange_strong(requested, 2)) {
    if (auto update = g_bf.imageUpdate.load(std::memory_order_acquire)) update();
    g_bf.imageUpdateState.store(0, std::memory_order_release);
  }
  g_bf.lastCompleted.store(nullptr, std::memory_order_release);
}

void waitForCompletion(GfxBackEndData*) {
  if (Sys_IsRenderThread())
    R_ProcessWorkerCmdsUntil(R_BackendFrameReady, 1);
  else
    while (!R_BackendFrameReady()) ShimClock_SleepReal(1);
}

// A completed record is remembered for the next frame's image update, and
// waiters for the device lock get it now: the scene work is done, and the
// 2D step can wait for them.
void handOffDeviceLock(GfxBackEndData* frame) {
  if (!frame->complete.load()) return;
  {
    SpinHold hold;
    g_bf.lastCompleted.store(frame, std::memory_order_release);
  }
  if (!Sys_IsRenderThread() || !R_HoldsDeviceLock()) return;
  if (!R_DeviceLockHasWaiters()) return;
  R_ReleaseDeviceLock();
  while (R_DeviceLockHasWaiters()) std::this_thread::yield();
  R_AcquireDeviceLock();
}

constexpr BackendStep SCENE_STEPS[] = {
    {"R_UploadConstantBlocks", uploadConstantBlocks},
    {"R_UploadMdaoOccluders", R_UploadMdaoOccluders},
    {"R_CopyDynamicData", copyDynamicData},
    {"R_DrawSceneView", R_ExecuteSceneViews},
    {"R_InsertGpuFrameFence", insertFrameFence},
    {"R_CinematicUpdate", [](GfxBackEndData*) { R_Cinematic_UpdateTexturesUnlocked(); }},
    {"R_RunPendingImageUpdate", runPendingImageUpdate},
    {"R_WaitFrameComplete", waitForCompletion},
    {"R_HandOffDeviceLock", handOffDeviceLock},
};

Frame2DContext& ctx2D() {
  if (!g_bf.ctx2D) g_bf.ctx2D = std::make_unique<Frame2DContext>();
  return *g_bf.ctx2D;
}

// A target that can be drawn into (the letterbox target is the back
// buffer's view, with no image of its own).
bool targetBound(uint32_t id) {
  const GfxRenderTarget* t = R_GetRenderTarget(id);
  return t && t->colourView;
}
// One that can also be read as a texture.
bool targetMade(uint32_t id) {
  const GfxRenderTarget* t = R_GetRenderTarget(id);
  return t && t->image && t->colourView;
}

// Whether the frame's list holds a command before its end marker.
bool hasCommands(const GfxBackEndData* frame) {
  const GfxCmdList* list = frame->cmdList;
  return list && list->base && list->used >= sizeof(RenderCmdHeader) && list->base[2] != RC_END_OF_LIST;
}

// The default command state from the code inputs; the surface batch draws
// with it for the rest of the step.
void initSourceState(GfxBackEndData*) {
  Frame2DContext& c = ctx2D();
  R_InitSourceState(&c.source, R_GetCodeInputTemplate(), false);
  c.batchBefore = R_GetBatchDrawContext().source;
  R_SetBatchDrawContext(&c.source);
}

// A state scope on the immediate context's own record (what the batch
// draws with): it holds the GPU context lock while it is open. Scopes are
// opened around each use of the context, not across the command walk,
// whose drawing takes the recording device's own lock before the
// context's.
struct Scope2D {
  GfxDrawContext ctx;
  explicit Scope2D(GfxSourceState* source) : ctx{source, R_GetImmediateDeviceState()} {
    R_BeginStateScope(ctx.source, ctx.device);
  }
  ~Scope2D() { R_EndStateScope(ctx.source, ctx.device); }
  Scope2D(const Scope2D&) = delete;
  Scope2D& operator=(const Scope2D&) = delete;
};

bool hasContext() { return R_GetCreatedContext() && R_GetImmediateDeviceState()->context; }

void setFrameBufferTarget(GfxBackEndData* frame) {
  Frame2DContext& c = ctx2D();
  const VidConfig* vid = R_GetVidConfig();
  uint16_t width = 0, height = 0;
  if (hasContext()) {
    Scope2D scope(&c.source);
    // A 2D-only frame with commands: the UI panels start from a clear
    // target.
    if (hasCommands(frame) && frame->viewCount == 0) R_ClearUI3D();
    if (targetBound(R_RENDERTARGET_FRAME_BUFFER)) {
      R_SetTargetViewport(&c.source, R_RENDERTARGET_FRAME_BUFFER);
      R_SetRenderTarget(scope.ctx, R_RENDERTARGET_FRAME_BUFFER);
      R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &width, &height);
    }
  }
  const float pixelAspect = vid && vid->pixelAspect > 0.0f ? vid->pixelAspect : 1.0f;
  const float aspect = width > 0 ? float(height) * pixelAspect / float(width) : 1.0f;
  g_bf.pixelAspect2D.store(aspect, std::memory_order_relaxed);
  c.source.aspect2D = aspect;
  const int16_t viewport[4] = {0, 0, int16_t(vid ? vid->displayWidth : width),
                               int16_t(vid ? vid->displayHeight : height)};
  std::memcpy(c.source.viewport, viewport, sizeof(viewport));
  R_SetGameTimeConstant(&c.source, 0.0f);
  R_SetScriptParmsConstant(&c.source, 0.0f);
  // 2D draws with the identity head rotation.
  constexpr float IDENTITY[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  R_SetHeadRotationMatrix(&c.source, IDENTITY);
}

// Letterboxed displays show the frame buffer squeezed between black bars:
// the letterbox target cleared, then the frame buffer drawn over its
// middle three quarters.
void applyLetterbox(GfxBackEndData*) {
  const VidConfig* vid = R_GetVidConfig();
  if (!vid || !vid->letterbox) return;
  Frame2DContext& c = ctx2D();
  uint16_t width = 0, height = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &width, &height);
  const float quad[4] = {0.0f, float(height) * 0.125f, float(width), float(height) * 0.875f};
  std::memcpy(g_bf.letterboxQuad, quad, sizeof(quad));
  g_bf.letterboxes.fetch_add(1, std::memory_order_relaxed);
  if (!hasContext() || !targetBound(R_RENDERTARGET_LETTERBOX_FRAME_BUFFER) || !targetMade(R_RENDERTARGET_FRAME_BUFFER))
    return;
  Scope2D scope(&c.source);
  R_SetTargetViewport(&c.source, R_RENDERTARGET_LETTERBOX_FRAME_BUFFER);
  R_SetRenderTarget(scope.ctx, R_RENDERTARGET_LETTERBOX_FRAME_BUFFER);
  R_CommitViewport(scope.ctx);
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  R_ClearBoundTargets(scope.ctx.device, R_CLEAR_COLOR | R_CLEAR_DEPTH | R_CLEAR_STENCIL, black, 0.0f, 0);
  const Material* stretch = R_FindBuiltinMaterial("feedbackreplace");
  if (!stretch) return;
  GfxCodeTextureOverride frameBuffer{};
  frameBuffer.count = 1;
  frameBuffer.entries[0].id = TEXTURE_SRC_CODE_FEEDBACK;
  frameBuffer.entries[0].image = R_GetRenderTarget(R_RENDERTARGET_FRAME_BUFFER)->image;
  frameBuffer.entries[0].sampler = R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_FEEDBACK);
  R_DrawQuadWithState(stretch, 0xFFFFFFFFu, &frameBuffer, quad[0], quad[1], quad[2], quad[3], 0.0f, 0.0f, 1.0f, 1.0f);
  R_EndBatchSurface();
}

// The last step: no index buffer left bound, and the batch back on the
// command state it had.
void unbindIndexBuffer(GfxBackEndData*) {
  Frame2DContext& c = ctx2D();
  if (hasContext()) {
    R_LockGfxContext();
    GfxDeviceState* device = R_GetImmediateDeviceState();
    if (device->indexBuffer) {
      device->context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R16_UINT, 0);
      device->indexBuffer = nullptr;
    }
    R_UnlockGfxContext();
  }
  R_SetBatchDrawContext(c.batchBefore);
}

// The 2D step's work before and after the command walk.
constexpr BackendStep BEFORE_WALK_STEPS[] = {
    {"R_FinishSceneViews", [](GfxBackEndData*) { R_FinishSceneViews(); }},
    {"R_InitSourceState", initSourceState},
    {"R_SetFrameBufferTarget", setFrameBufferTarget},
};
constexpr BackendStep AFTER_WALK_STEPS[] = {
    {"R_EndBatchSurface", [](GfxBackEndData*) { R_EndBatchSurface(); }},
    {"R_ApplyLetterbox", applyLetterbox},
    {"R_UnbindIndexBuffer", unbindIndexBuffer},
};

}  // namespace

// ===========================================================================
// Frame records and their hand-over (main thread)
// ===========================================================================

GfxBackEndData* R_GetFrameData() { return frames().building; }
GfxCmdList* R_GetCommandList() { return frames().building ? frames().building->cmdList : nullptr; }
int32_t R_GetCommandListIndex() { return frames().current; }

void R_InitRenderCommands() {
  FrameRecords& f = frames();
  f.cmdBufferBytes = R_CMD_LIST_BYTES;
  // The per-object constant blocks' lighting cache, then the command
  // buffers, then the scene's per-entity buffers.
  R_InitModelLightingCache();
  allocCommandBuffers(f);
  R_InitSceneBuffers(nullptr);
  R_UnmapPendingDynamicBuffer();
}

const uint8_t* R_GetRenderCommandBuffer(int32_t parity) {
  return parity == 0 || parity == 1 ? frames().buffers[parity] : nullptr;
}

void R_BeginFrameData() {
  FrameRecords& f = frames();
  // A renderer used without a device start (the 2D writers alone) still
  // has its buffers.
  allocCommandBuffers(f);
  if (Sys_IsMainThread() && R_MainHoldsRenderDevice()) R_ResumeRenderThread();
  // At most two frames pending: the record about to be reused is done.
  waitForRenderThread(Sys_CanSubmitRenderFrame);
  R_NoteSubdivFrameStart();
  // A present asked the window for the full-screen state r_displayMode
  // wants: the main thread gives it before the next frame.
  if (Sys_IsMainThread() && R_TakeFullscreenRepairRequest()) R_RepairFullscreenState(R_GetWindowSwapChain(0));
  // The HUD's frame-time graph takes its sample at a frame start with no
  // scene view pending: a record begun again before the one with views was
  // issued is the same frame, not a new one.
  const int32_t pendingViews = f.building ? f.building->viewCount : 0;
  if (pendingViews == 0) {
    const RClientGameHooks client = R_GetClientGameHooks();
    if (client.recordFrameTime) client.recordFrameTime();
  }
  f.current ^= 1;
  const RDynamicBuffers* dynamic = R_GetDynamicBuffers();
  if (dynamic && dynamic->setCount > 0) {
    f.dynamicIndex = (f.dynamicIndex + 1) % dynamic->setCount;
    f.dynamicData[f.current] = &dynamic->sets[f.dynamicIndex];
  } else {
    f.dynamicData[f.current] = nullptr;
  }
  f.building = &f.records[f.current];
  GfxBackEndData* d = f.building;
  resetRecord(d, f.current);
  d->dynamicData = f.dynamicData[f.current];
  d->previousDynamicData = f.dynamicData[f.current ^ 1];
  R_LatchSubdivSettings();
  // The record's code meshes and per-frame meshes start empty; the mark
  // and spark meshes are their owners' to reset.
  for (int32_t slot = 0; slot < R_MARK_MESH_SLOT; ++slot)
    R_ResetDynamicElements(R_GetRecordMeshForWrite(f.current, slot));
  R_ResetFrameMarks(f.current);
  R_ResetFrameSparks(f.current);
  // Subdivision refined on the asynchronous compute path skins in compute
  // too, whatever r_useComputeSkinning says.
  d->asyncCompute = dvarOn(rdv.r_asyncCompute);
  d->computeSkinning = dvarOn(rdv.r_useComputeSkinning) || (dvarOn(rdv.r_subdiv) && d->asyncCompute);
  // The reused ring entry starts empty (its free bytes went to the
  // statistics at the end of the frame that used it).
  if (d->dynamicData) const_cast<DynamicBufferSet*>(d->dynamicData)->used = 0;
  if (!R_IsBackendDeviceLost()) R_MapFrameDynamicBuffer(d);
  f.issued = false;
  f.submittedEarly = false;
  R_ModelLightingFrameStart();
  // The frame's reactive-motion slots, and its copy of the client game's
  // block; the slots are the record's per-object constant blocks.
  R_BeginReactiveFrame();
  d->constantBlocks = R_GetFrameReactiveSet();
  // Under r_sun_from_dvars the world's sun follows its dvars each frame.
  if (Sys_IsMainThread()) R_RefreshSunSettingsAtFrameStart();
  R_SetFrameOpen(true);
}

void R_IssueRenderCommands(uint32_t flags) {
  FrameRecords& f = frames();
  GfxBackEndData* d = f.building;
  // Once per record: a second issue would count the frame twice.
  if (!d || f.issued) return;
  f.issued = true;
  d->flags = flags;
  d->threaded = R_FrameGoesToRenderThread();
  // A lost device takes no frame: neither the limiter nor an early
  // hand-over (the frame is ended, and dropped, as usual).
  if (R_IsDeviceLost()) return;
  if (flags & R_FRAME_DRAWS_2D) R_FrameLimiterIssue(d);
  if (!d->threaded) return;
  // While zone loads are still being applied the main thread may block in
  // them before the frame ends: the record is then handed over at its end.
  f.submittedEarly = Sys_IsDatabaseSyncDone();
  if (!f.submittedEarly) return;
  // Handed over before it is finished: the render thread waits inside the
  // frame for the stage flags and for its completion.
  d->constantBlockCount.store(int32_t(R_GetReactiveSlotCount()), std::memory_order_release);
  f.handedOverEarly.fetch_add(1, std::memory_order_relaxed);
  submit(d);
}

uint32_t R_GetFramesHandedOverEarly() { return frames().handedOverEarly.load(std::memory_order_relaxed); }

bool R_IsFrameIssued() { return frames().building && frames().issued; }
bool R_IsFrameSubmittedEarly() { return frames().building && frames().submittedEarly; }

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
  // A frame nobody issued is issued now, as a whole frame.
  if (!f.issued) R_IssueRenderCommands(d->flags);
  const bool early = f.submittedEarly;
  // The activation change goes with the frame to its present (the window
  // procedure writes it on this thread).
  if (Sys_IsMainThread()) d->activationChanged = Sys_TakeActivationChanged();
  // The client asks for a corpse to go when the frame's dynamic data is
  // nearly full.
  const DynamicBufferSet* dynamic = f.dynamicData[d->recordIndex & 1];
  f.dataNearlyFull.store(dynamic && dynamic->used >= R_FRAME_DATA_NEARLY_FULL_BYTES);
  // The skinned vertices are written: the copy of the scene step reads
  // the buffer unmapped.
  R_UnmapPendingDynamicBuffer();
  // The constant blocks the front end filled go up with the record.
  d->constantBlockCount.store(int32_t(R_GetReactiveSlotCount()), std::memory_order_release);
  d->complete.store(1);
  // A render thread waiting for the record runs worker commands meanwhile.
  if (early) Sys_WakeWorkers();
  f.building = nullptr;
  if (d->threaded) {
    if (!early) submit(d);
    if (Sys_IsMainThread() && R_MainHoldsRenderDevice()) R_ResumeRenderThread();
    return;
  }
  // Not threaded: the main thread executes its own frame, with the render
  // thread (when it runs) paused until a frame is threaded again. A lost
  // device is recovered here and the frame dropped.
  if (!R_CheckDeviceUsable()) {
    // Lost after the limiter counted it: it is never presented.
    R_SettleUnpresentedFrame(d->issueSequence);
    return;
  }
  R_BeginMainThreadFrame();
  R_NoteFramePresentOwed(d->issueSequence);
  if (R_ExecuteBackendFrame(d))
    R_PresentIfRequested(d->flags, d->activationChanged, d->issueSequence);
  else
    R_SettleUnpresentedFrame(d->issueSequence);
  R_NoteFramePresentOwed(0);
  R_EndMainThreadFrame();
}

void R_SyncRenderThreadFrames() {
  if (R_IsRenderThreadStarted())
    waitForRenderThread([] { return Sys_GetPendingRenderFrames() == 0 && !R_IsRenderThreadPresenting(); });
  // Every handed-over frame is done and none is being built: nothing can
  // still read a record given up before now.
  if (!frames().building) R_NoteSubdivFramesDrained();
}

uint32_t R_GetBackendFramesExecuted() { return frames().framesExecuted.load(); }

const DynamicBufferSet* R_GetFrameDynamicData(const GfxBackEndData* frame) {
  return frame ? frames().dynamicData[frame->recordIndex & 1] : nullptr;
}

bool R_IsFrameDataNearlyFull() { return frames().dataNearlyFull.load(); }

uint32_t RB_GetBackendFrameCount() { return frames().fence.load(std::memory_order_acquire); }

uint32_t RB_GetDisplayFrameCount() {
  const GfxBackEndData* frame = g_bf.current.load();
  // Only the executing thread's own frame: the main thread building the
  // next one while the render thread executes shows its binds later.
  if (frame && (Sys_IsRenderThread() || !frame->threaded)) return frame->frameCount;
  return R_GetFrameCount();
}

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
  if (!deviceUsable()) {
    // Dropped unexecuted, and done with all the same: what the workers
    // recorded for it goes too (it holds the objects it draws with).
    R_ReleaseUnexecutedDrawLists(frame);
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

void R_PresentIfRequested(uint32_t flags, bool activationChanged, uint32_t issueSequence) {
  if (!(flags & R_FRAME_DRAWS_2D)) {
    R_SettleUnpresentedFrame(issueSequence);
    return;
  }
  struct PresentTimes {
    PresentTimes() { R_PresentTimeBegin(); }
    ~PresentTimes() { R_PresentTimeEnd(); }
    PresentTimes(const PresentTimes&) = delete;
    PresentTimes& operator=(const PresentTimes&) = delete;
  } times;
  // No swap chain to present: the limiter is told all the same.
  if (!R_PresentBackendFrame(activationChanged)) R_SettleUnpresentedFrame(issueSequence);
}

void R_SettleUnpresentedFrame(uint32_t issueSequence) {
  if (issueSequence) R_RecordPresentFence(nullptr);
}

bool R_GetBackendViewportScale() { return g_bf.viewportScale.load(); }
const GfxSourceState* R_GetBackend2DSourceState() { return g_bf.ctx2D ? &g_bf.ctx2D->source : nullptr; }
float R_GetBackend2DPixelAspect() { return g_bf.pixelAspect2D.load(std::memory_order_relaxed); }

void R_RequestBackendImageUpdate(void (*update)()) {
  SpinHold hold;
  g_bf.imageUpdate.store(update, std::memory_order_release);
  int32_t none = 0;
  g_bf.imageUpdateState.compare_exchange_strong(none, update ? 1 : 0);
}
bool R_IsBackendImageUpdateRunning() { return g_bf.imageUpdateState.load(std::memory_order_acquire) == 2; }
GfxBackEndData* R_GetLastCompletedFrame() { return g_bf.lastCompleted.load(std::memory_order_acquire); }

RBackendStepCounts R_GetBackendStepCounts() {
  RBackendStepCounts c{g_bf.constantBlocksUploaded.load(), g_bf.dynamicCopies.load(), g_bf.dynamicBytesCopied.load(),
                       g_bf.letterboxes.load(), {}};
  std::memcpy(c.letterboxQuad, g_bf.letterboxQuad, sizeof(c.letterboxQuad));
  return c;
}
