// The GPU context lock, the frame counters and the GPU fences.
#include "renderer/device/r_gpu_sync.h"

#include <atomic>
#include <mutex>

#include "core/com_clock.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// The lock is recursive through the mutex itself; depth and owner are
// written only by the owner, the waiter count by anyone before they own it.
struct GfxContextLock {
  std::recursive_mutex mutex;
  std::atomic<uint32_t> owner{R_GFX_NO_OWNER};
  std::atomic<uint32_t> depth{0};
  std::atomic<int32_t> waiters{0};
};
GfxContextLock g_lock;

struct GpuFrames {
  std::atomic<uint32_t> issued{0};
  std::atomic<uint32_t> presented{0};
  std::atomic<uint32_t> retired{0};
  std::atomic<ID3D11Query*> presentedRing[R_PRESENTED_RING]{};
  std::atomic<int32_t> latestEnd{0};
  std::atomic<int32_t> previousEnd{0};
  std::atomic<int32_t> start{0};
  std::atomic<bool> running{false};
  // The present times: written by the presenting thread, read anywhere.
  std::atomic<uint64_t> presentPreviousStart{0};
  std::atomic<uint64_t> presentStart{0};
  std::atomic<uint64_t> presentEnd{0};
  std::atomic<bool> presentDone{true};
  std::atomic<uint32_t> presentsTimed{0};
  // Queries: one to drain the GPU, a ring for fences (its index is advanced
  // under the lock).
  ID3D11Query* drainQuery = nullptr;
  bool drainQueryPending = false;
  ID3D11Query* ring[R_FENCE_RING]{};
  bool ringUsed[R_FENCE_RING]{};  // ended at least once (a fresh query has no result to wait for)
  int32_t ringIndex = 0;
};
GpuFrames g_frames;

RGpuSyncClientHooks g_clientHooks{};
const HookRecordRegistration R_GPU_SYNC_CLIENT_HOOKS_RECORD{
    "RGpuSyncClientHooks", [] { return hookRecord(&g_clientHooks); },
    HOOK_MEMBERS(RGpuSyncClientHooks, HOOK_NEEDED(resetHudLightingView))};

void tookLock() {
  if (g_lock.depth.load(std::memory_order_relaxed) == 0) g_lock.owner.store(ShimThread_CurrentId());
  g_lock.depth.fetch_add(1, std::memory_order_relaxed);
}

// A query's previous use has completed (or it was never used): GetData no
// longer answers S_FALSE. The caller holds the lock.
bool queryDone(ID3D11DeviceContext* context, ID3D11Query* query) {
  return context->GetData(query, nullptr, 0, 0) != S_FALSE;
}

}  // namespace

// ===========================================================================
// The lock
// ===========================================================================

void R_LockGfxContext() {
  g_lock.waiters.fetch_add(1);
  // Waiting in 1 ms rounds until the mutex is ours is a blocking wait.
  g_lock.mutex.lock();
  tookLock();
}

namespace {
// Rounds of pumping waits for the lock (only the main thread pumps in them).
std::atomic<int32_t> g_pumpingWaits{0};
}  // namespace

void R_LockGfxContextPumping() {
  g_lock.waiters.fetch_add(1);
  if (g_lock.mutex.try_lock()) {
    tookLock();
    return;
  }
  // While the lock is busy the window's messages keep flowing, 1 ms apart.
  g_pumpingWaits.fetch_add(1);
  do {
    Sys_PumpMessages();
    ShimClock_SleepReal(1);
  } while (!g_lock.mutex.try_lock());
  g_pumpingWaits.fetch_sub(1);
  tookLock();
}

bool R_IsWaitingForGfxContext() { return g_pumpingWaits.load() > 0; }

void R_LockGfxContextForThread() {
  if (Sys_IsMainThread())
    R_LockGfxContextPumping();
  else
    R_LockGfxContext();
}

void R_UnlockGfxContext() {
  // Only the owner releases: an unbalanced release from another thread
  // would hand the device to nobody.
  if (g_lock.owner.load() != ShimThread_CurrentId()) return;
  if (g_lock.depth.fetch_sub(1, std::memory_order_relaxed) == 1) g_lock.owner.store(R_GFX_NO_OWNER);
  g_lock.mutex.unlock();
  g_lock.waiters.fetch_sub(1);
}

void R_UnlockGfxContextFully() {
  while (g_lock.owner.load() == ShimThread_CurrentId()) R_UnlockGfxContext();
}

uint32_t R_GetGfxContextOwner() { return g_lock.owner.load(); }
uint32_t R_GetGfxContextDepth() { return g_lock.depth.load(); }
int32_t R_GetGfxContextWaiters() { return g_lock.waiters.load(); }

// ===========================================================================
// Frame counters
// ===========================================================================

RGpuFrameCounters R_GetGpuFrameCounters() {
  return {g_frames.issued.load(), g_frames.presented.load(), g_frames.retired.load()};
}

void R_RetireFrames() {
  uint32_t retired = g_frames.retired.load();
  while (retired != g_frames.presented.load()) {
    // A step another thread took shows in `retired`; go on from there.
    g_frames.retired.compare_exchange_weak(retired, retired + 1);
  }
}

ID3D11Query* R_GetPresentedFence(uint32_t presented) {
  return g_frames.presentedRing[presented % R_PRESENTED_RING].load();
}

void R_FrameLimiterIssue(GfxBackEndData* frame) {
  if (!Sys_IsRenderThread()) {
    // Signed: a drain may have set presented to issued meanwhile.
    while (int32_t(g_frames.issued.load() - g_frames.presented.load()) >= int32_t(R_MAX_FRAMES_IN_FLIGHT))
      ShimClock_SleepReal(1);
  }
  const uint32_t issued = g_frames.issued.fetch_add(1) + 1;
  if (frame) frame->issueSequence = issued;
}

namespace {
thread_local uint32_t t_presentFences = 0;
}  // namespace

uint32_t R_GetPresentFencesRecordedOnThread() { return t_presentFences; }

void R_RecordPresentFence(ID3D11Query* fence) {
  ++t_presentFences;
  uint32_t presented = g_frames.presented.load();
  for (;;) {
    if (presented == g_frames.issued.load()) return;
    g_frames.presentedRing[presented % R_PRESENTED_RING].store(fence);
    if (g_frames.presented.compare_exchange_weak(presented, presented + 1)) return;
  }
}

void R_SyncCompletedFrameCount() {
  uint32_t retired = g_frames.retired.load();
  while (retired != g_frames.issued.load()) {
    // A failed exchange re-reads the count; a success moves one frame on.
    if (g_frames.retired.compare_exchange_weak(retired, retired + 1)) ++retired;
  }
}

bool R_CanIssueFrame() {
  R_RetireFrames();
  return Sys_CanSubmitRenderFrame() && g_frames.issued.load() - g_frames.retired.load() < 2;
}

void R_FinishGpuFrames() {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (context && g_frames.drainQuery) {
    CriticalSectionScope fences(CRITSECT_GPU_FRAME_FENCES);
    R_LockGfxContextForThread();
    if (g_frames.drainQueryPending)
      while (!queryDone(context, g_frames.drainQuery)) ShimClock_SleepReal(1);
    context->End(g_frames.drainQuery);
    g_frames.drainQueryPending = true;
    while (!queryDone(context, g_frames.drainQuery)) ShimClock_SleepReal(1);
    g_frames.drainQueryPending = false;
    R_UnlockGfxContext();
  }
  R_RetireFrames();
  const uint32_t issued = g_frames.issued.load();
  g_frames.presented.store(issued);
  g_frames.retired.store(issued);
}

void R_ResetGpuFrameCounters() {
  g_frames.issued.store(0);
  g_frames.presented.store(0);
  g_frames.retired.store(0);
  for (auto& q : g_frames.presentedRing) q.store(nullptr);
}

// ===========================================================================
// Render-frame times
// ===========================================================================

void R_MarkRenderFrameStart() {
  g_frames.start.store(int32_t(Sys_Milliseconds()));
  g_frames.running.store(true);
}

void R_MarkRenderFrameEnd() {
  g_frames.previousEnd.store(g_frames.latestEnd.load());
  g_frames.running.store(false);
  g_frames.latestEnd.store(int32_t(Sys_Milliseconds()));
}

RRenderFrameTimes R_GetRenderFrameTimes() {
  return {g_frames.latestEnd.load(), g_frames.previousEnd.load(), g_frames.start.load(), g_frames.running.load()};
}

void R_PresentTimeBegin() {
  g_frames.presentPreviousStart.store(g_frames.presentStart.load());
  g_frames.presentDone.store(false);
  g_frames.presentStart.store(Sys_Microseconds());
}

void R_PresentTimeEnd() {
  g_frames.presentEnd.store(Sys_Microseconds());
  g_frames.presentDone.store(true);
  g_frames.presentsTimed.fetch_add(1);
}

RPresentTimes R_GetPresentTimes() {
  return {g_frames.presentPreviousStart.load(), g_frames.presentStart.load(), g_frames.presentEnd.load(),
          g_frames.presentDone.load(), g_frames.presentsTimed.load()};
}

// ===========================================================================
// Fences
// ===========================================================================

void R_IssueGpuFence(ID3D11Query** out) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  R_LockGfxContextForThread();
  const int32_t index = g_frames.ringIndex;
  ID3D11Query* query = g_frames.ring[index];
  g_frames.ringIndex = (index + 1) % R_FENCE_RING;
  if (context && query) {
    // The query's earlier use must have passed before it is ended again.
    if (g_frames.ringUsed[index])
      while (!queryDone(context, query)) ShimClock_SleepReal(1);
    context->End(query);
    g_frames.ringUsed[index] = true;
  }
  if (out) *out = context ? query : nullptr;
  R_UnlockGfxContext();
}

bool R_WaitGpuFence(bool* armed, ID3D11Query* const* slot) {
  if (!armed || !*armed) return false;
  *armed = false;
  bool waited = false;
  while (slot && *slot) {
    ID3D11DeviceContext* context = R_GetCreatedContext();
    if (!context) break;
    int32_t result = 0;
    R_LockGfxContextForThread();
    const HRESULT hr = context->GetData(*slot, &result, sizeof(result), 0);
    R_UnlockGfxContext();
    if (hr != S_FALSE) break;
    waited = true;
    Sys_CheckQuitRequest();
    ShimClock_SleepReal(1);
  }
  return waited;
}

// ===========================================================================
// The queries' life
// ===========================================================================

bool R_CreateGpuSyncQueries(ID3D11Device* device) {
  R_ReleaseGpuSyncQueries();
  if (!device) return false;
  const D3D11_QUERY_DESC event{D3D11_QUERY_EVENT, 0};
  HRESULT hr = device->CreateQuery(&event, &g_frames.drainQuery);
  if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
  if (FAILED(hr)) return false;
  for (ID3D11Query*& q : g_frames.ring) {
    hr = device->CreateQuery(&event, &q);
    if (hr == E_OUTOFMEMORY) Sys_OutOfMemError(R_OUT_OF_VIDEO_MEMORY);
    if (FAILED(hr)) return false;
  }
  g_frames.ringIndex = 0;
  g_frames.drainQueryPending = false;
  return true;
}

void R_ReleaseGpuSyncQueries() {
  if (g_frames.drainQuery) g_frames.drainQuery->Release();
  g_frames.drainQuery = nullptr;
  g_frames.drainQueryPending = false;
  for (ID3D11Query*& q : g_frames.ring) {
    if (q) q->Release();
    q = nullptr;
  }
  for (bool& used : g_frames.ringUsed) used = false;
  for (auto& q : g_frames.presentedRing) q.store(nullptr);
  g_frames.ringIndex = 0;
}

// ===========================================================================
// Error and asset paths
// ===========================================================================

void R_SetGpuSyncClientHooks(const RGpuSyncClientHooks* hooks) { g_clientHooks = hooks ? *hooks : RGpuSyncClientHooks{}; }

void R_AbortFrameForError(bool force) {
  if (g_clientHooks.resetHudLightingView) g_clientHooks.resetHudLightingView();
  GfxBackEndData* frame = R_GetFrameData();
  if (!force && !frame) return;
  R_UnmapPendingDynamicBuffer();
  if (frame) frame->aborted.store(1);
  R_PauseRenderThread();
  // The drain takes the lock itself, inside the fences' critical section:
  // always in that order, never the lock first.
  if (R_IsDeviceCreated()) R_FinishGpuFrames();
}

void R_BackendUnbindUnderLock() {
  // The preload's queue holds materials of the zones about to go: their
  // records are freed and reused by the next load, so none may be read.
  ShaderUpload_ForgetQueued();
  // So do their texture tables: the table searches the passes keep go.
  R_MaterialTablesChanged();
  if (!R_IsDeviceCreated() || R_IsBackendDeviceLost()) return;
  R_LockGfxContextForThread();
  R_UnbindBackendResources();
  R_UnlockGfxContext();
}
