// The render thread and its protocol with the main thread: the device lock
// (the engine's render lock, counting its waiters), the pause that takes the
// device away from the render thread, the screen-update nesting during which
// the render thread keeps the screen alive by itself, and the hand-over of frame records, which the render thread executes.
//
// The main thread holds the device lock while the render thread is paused
// (mainHoldsDevice); otherwise the render thread holds it, also while it
// waits for work, and lets it go only between the passes of its
// screen-update loop. The GPU context lock itself lives with the frame
// counters (renderer/device/r_gpu_sync.h).
// The screen-update nesting is lowered to 0 in two acknowledgements: the
// render thread sets updateAck when it enters a screen-update wait and when
// it leaves it; the main thread waits for the first, drops the nesting and
// waits for the second, so that the render thread is back in its normal
// loop when the pop returns. A render thread that cannot answer (paused,
// stopping) is not waited for.
#include "renderer/back/frame/rb_thread.h"
#include "renderer/back/frame/rb_frame.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "renderer/device/r_gpu_sync.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

struct RenderThreadState {
  std::atomic<bool> started{false};
  std::atomic<bool> ready{false};
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> exited{false};  // the thread left its main loop
  std::atomic<bool> mainHoldsDevice{false};
  std::atomic<int32_t> deviceAwayCount{0};
  std::atomic<int32_t> updateNesting{0};
  std::atomic<bool> inUpdateLoop{false};
  std::atomic<bool> frameInProgress{false};
  std::atomic<bool> presenting{false};  // a frame reported done is still being presented
  std::atomic<int32_t> deviceLockWaiters{0};
  std::atomic<bool> errorRecovery{false};  // set by the error path (R_FlagErrorRecovery)
  std::atomic<bool> frameOpen{false};
  std::atomic<bool> mainExecutingFrame{false};
  std::atomic<bool> updateAck{false};
  std::atomic<GfxBackEndData*> executing{nullptr};
  // The frame being executed was counted by the frame limiter: its issue
  // sequence, the executing thread, and how many present fences that
  // thread had recorded when it began.
  std::atomic<uint32_t> owedSequence{0};
  std::atomic<uint32_t> owedThread{0};
  std::atomic<uint32_t> owedMark{0};
  std::atomic<GfxBackEndData*> current{nullptr};  // the record being executed
  std::mutex hooksLock;
  RBackendScreenHooks hooks{};
};
RenderThreadState g_rt;

// The client shell installs its loading screen's update on this thread and
// the database's streaming kick.
const HookRecordRegistration R_BACKEND_SCREEN_HOOKS_RECORD{
    "RBackendScreenHooks", [] { return hookRecord(&g_rt.hooks); },
    HOOK_MEMBERS(RBackendScreenHooks, HOOK_NEEDED(updateLoadingScreen), HOOK_NEEDED(kickStreaming))};


RBackendScreenHooks screenHooks() {
  std::lock_guard<std::mutex> hold(g_rt.hooksLock);
  return g_rt.hooks;
}

bool onMain() { return Sys_IsMainThread(); }

// Pause branch of the render thread: a pending record runs first, then the
// device goes to the pausing thread until it lets the thread run again.
void renderThreadPause() {
  if (auto* frame = static_cast<GfxBackEndData*>(Sys_TakeRenderCommands())) R_ExecuteBackendFrameOnThread(frame);
  g_rt.deviceAwayCount.fetch_add(1);
  R_ReleaseDeviceLock();
  Sys_RenderRelease();
  Sys_RenderWaitRun();
  R_AcquireDeviceLock();
  g_rt.deviceAwayCount.fetch_sub(1);
  Sys_RenderSetActive();
}

// The screen-update loop: while the main thread is blocked in long work the
// render thread keeps the screen alive (and honours pauses meanwhile).
void renderThreadUpdateLoop() {
  g_rt.updateAck.store(true);
  g_rt.inUpdateLoop.store(true);
  while (g_rt.updateNesting.load() > 0 && !g_rt.stopRequested.load()) {
    Sys_RenderCheckSuspended();
    if (Sys_RenderIsPaused()) {
      renderThreadPause();
      continue;
    }
    const RBackendScreenHooks hooks = screenHooks();
    if (hooks.updateLoadingScreen) hooks.updateLoadingScreen();
    R_ReleaseDeviceLock();
    if (hooks.kickStreaming) hooks.kickStreaming();
    ShimClock_SleepReal(1);
    R_AcquireDeviceLock();
  }
  g_rt.inUpdateLoop.store(false);
  g_rt.updateAck.store(true);
}

// A screen-update wait inside a frame: the main thread started blocking
// work before it finished the frame; it is not kept waiting for it.
void waitOutNesting() {
  if (!Sys_IsRenderThread() || g_rt.updateNesting.load() <= 0) return;
  g_rt.updateAck.store(true);
  g_rt.inUpdateLoop.store(true);
  while (g_rt.updateNesting.load() > 0 && !g_rt.stopRequested.load()) {
    Sys_RenderCheckSuspended();
    // A pause asked for meanwhile (the main thread executes a frame of its
    // own) is honoured without executing the pending record: this thread
    // is inside a record already.
    if (Sys_RenderIsPaused() && Sys_HoldsRenderLock()) {
      g_rt.deviceAwayCount.fetch_add(1);
      R_ReleaseDeviceLock();
      Sys_RenderRelease();
      Sys_RenderWaitRun();
      R_AcquireDeviceLock();
      g_rt.deviceAwayCount.fetch_sub(1);
      Sys_RenderSetActive();
      continue;
    }
    ShimClock_SleepReal(1);
  }
  g_rt.inUpdateLoop.store(false);
  g_rt.updateAck.store(true);
}

// An error unwound the executing thread before the present of a frame the
// limiter counted had recorded its fence: the frame is settled.
void settleOwedPresent() {
  if (g_rt.owedThread.load() != ShimThread_CurrentId()) return;
  const uint32_t sequence = g_rt.owedSequence.exchange(0);
  if (sequence && R_GetPresentFencesRecordedOnThread() == g_rt.owedMark.load()) R_SettleUnpresentedFrame(sequence);
}

// Recovery of the render thread after an error unwound to its top. The
// interrupted frame is reported done first, so that nobody waits for it
// (the pauses honoured below may execute another record); the update loop
// is left only once the main thread let the nesting go.
void recoverRenderThread() {
  R_UnlockGfxContextFully();
  if (!Sys_HoldsRenderLock()) R_AcquireDeviceLock();
  g_rt.presenting.store(false);
  g_rt.current.store(nullptr);
  settleOwedPresent();
  if (g_rt.frameInProgress.exchange(false)) Sys_RenderFrameDone();
  if (g_rt.inUpdateLoop.load()) {
    const RBackendScreenHooks hooks = screenHooks();
    do {
      Sys_RenderCheckSuspended();
      // A main thread that executes its own frame meanwhile pauses this
      // thread; the pause is honoured here as in the update loop.
      if (Sys_RenderIsPaused()) renderThreadPause();
      R_ReleaseDeviceLock();
      if (hooks.kickStreaming) hooks.kickStreaming();
      R_AcquireDeviceLock();
      ShimClock_SleepReal(1);
    } while (g_rt.updateNesting.load() > 0 && !g_rt.stopRequested.load());
    g_rt.inUpdateLoop.store(false);
    g_rt.updateAck.store(true);
  }
}

void renderThreadLoop() {
  while (!g_rt.stopRequested.load()) {
    Sys_RenderWaitForWork();
    if (g_rt.stopRequested.load()) break;
    if (Sys_RenderIsPaused()) renderThreadPause();
    if (g_rt.updateNesting.load() > 0) {
      if (auto* frame = static_cast<GfxBackEndData*>(Sys_TakeRenderCommands())) R_ExecuteBackendFrameOnThread(frame);
      renderThreadUpdateLoop();
    }
    if (auto* frame = static_cast<GfxBackEndData*>(Sys_TakeRenderCommands())) R_ExecuteBackendFrameOnThread(frame);
  }
}

void renderThreadMain(uint32_t) {
  Sys_MarkEngineThread();
  // The render thread may change every setting but those kept from the
  // render backend (a new thread's word allows none).
  Dvar_SetAllowedFlags(~DVAR_RENDER_BACKEND_DENIED);
  R_AcquireDeviceLock();
  while (!g_rt.ready.load() && !g_rt.stopRequested.load()) {
    R_ReleaseDeviceLock();
    ShimClock_SleepReal(1);
    R_AcquireDeviceLock();
  }
  // The recovery runs inside the recovery point too: an error raised by a
  // record it executes unwinds to the same place.
  bool recovering = false;
  for (;;) {
    try {
      ComErrorRecoveryPoint recovery;
      if (recovering) recoverRenderThread();
      recovering = false;
      renderThreadLoop();
      break;
    } catch (const ComErrorUnwind&) {
      recovering = true;
    }
  }
  if (Sys_HoldsRenderLock()) R_ReleaseDeviceLock();
  g_rt.exited.store(true);
}

// A process that ends with the render thread still running (a test that
// leaves the engine started) stops it first, so that it presents nothing
// while the process's state is torn down; it is waited for ten seconds at
// most: the frame it is drawing ends first, and a full-screen video drawn by
// the recording device under a sanitizer takes more than a second.
void stopAtExit() {
  if (!g_rt.started.load() || Sys_AreThreadsSuspended()) return;
  if (g_rt.mainHoldsDevice.exchange(false) && Sys_HoldsRenderLock()) R_ReleaseDeviceLock();
  g_rt.updateNesting.store(0);
  g_rt.stopRequested.store(true);
  Sys_ResumeRenderThread();
  Sys_WakeRenderThread();
  for (int waited = 0; waited < 10000 && !g_rt.exited.load(); ++waited) ShimClock_SleepReal(1);
}

}  // namespace

// ===========================================================================
// The device lock
// ===========================================================================

void R_AcquireDeviceLock() {
  g_rt.deviceLockWaiters.fetch_add(1);
  Sys_AcquireRenderLock();
  g_rt.deviceLockWaiters.fetch_sub(1);
}

bool R_HoldsDeviceLock() { return Sys_HoldsRenderLock(); }
void R_ReleaseDeviceLock() { Sys_ReleaseRenderLock(); }
bool R_DeviceLockHasWaiters() { return g_rt.deviceLockWaiters.load() > 0; }

// ===========================================================================
// Start and stop
// ===========================================================================

void R_InitRenderThread() {
  R_RegisterDvars();
  if (g_rt.started.load()) return;
  // The main thread holds the device until the renderer is ready.
  static const bool stopsAtExit = std::atexit(stopAtExit) == 0;
  (void)stopsAtExit;
  R_AcquireDeviceLock();
  g_rt.mainHoldsDevice.store(true);
  g_rt.stopRequested.store(false);
  g_rt.exited.store(false);
  if (!Sys_SpawnRenderThread(renderThreadMain)) {
    g_rt.mainHoldsDevice.store(false);
    R_ReleaseDeviceLock();
    Com_Error(ERR_FATAL, "Failed to create render thread");
  }
  g_rt.started.store(true);
}

bool R_IsRenderThreadStarted() { return g_rt.started.load(); }

void R_SetRenderThreadReady() {
  if (!g_rt.started.load() || g_rt.ready.load()) return;
  g_rt.ready.store(true);
  R_ResumeRenderThread();
}

void R_ParkRenderThread() {
  if (!g_rt.started.load()) return;
  R_PauseRenderThread();
  g_rt.ready.store(false);
}

void R_StopRenderThread() {
  if (!g_rt.started.load()) return;
  // Whatever the main thread holds goes back so that the thread can leave.
  if (g_rt.mainHoldsDevice.exchange(false) && Sys_HoldsRenderLock()) R_ReleaseDeviceLock();
  g_rt.updateNesting.store(0);
  g_rt.stopRequested.store(true);
  Sys_ResumeRenderThread();
  Sys_WakeRenderThread();
  if (ShimThread* thread = Sys_GetThreadHandle(THREAD_CONTEXT_BACKEND)) ShimThread_Join(thread);
  // A frame handed over but never taken is done.
  if (Sys_TakeRenderCommands()) Sys_RenderFrameDone();
  g_rt.ready.store(false);
  g_rt.started.store(false);
  g_rt.stopRequested.store(false);
  Sys_RenderSetActive();
}

// ===========================================================================
// Pause and resume
// ===========================================================================

bool R_PauseRenderThread() {
  if (Sys_IsRenderThread()) return true;
  // Only the main thread takes the device away; other threads reach the
  // device through the lock itself.
  if (!onMain() || !g_rt.ready.load() || g_rt.mainHoldsDevice.load()) return false;
  Sys_PauseRenderThread();
  g_rt.mainHoldsDevice.store(true);
  R_AcquireDeviceLock();
  return false;
}

void R_ResumeRenderThread() {
  if (!onMain() || !g_rt.ready.load() || !g_rt.mainHoldsDevice.load()) return;
  g_rt.mainHoldsDevice.store(false);
  // Running first: the thread never sees a pause that nobody asked for.
  Sys_ResumeRenderThread();
  if (Sys_HoldsRenderLock()) R_ReleaseDeviceLock();
}

bool R_IsRenderThreadPaused() { return g_rt.mainHoldsDevice.load(); }

int32_t R_YieldDeviceOwnership() {
  if (onMain() && g_rt.ready.load()) {
    if (g_rt.updateNesting.load() > 0) return 0;
    if (!g_rt.mainHoldsDevice.load()) {
      Sys_PauseRenderThread();
      g_rt.mainHoldsDevice.store(true);
      return 1;
    }
    if (Sys_HoldsRenderLock()) R_ReleaseDeviceLock();
    return 1;
  }
  if (Sys_HoldsRenderLock()) {
    R_ReleaseDeviceLock();
    return 1;
  }
  return 0;
}

void R_ClearRenderPauseRequests() {
  // The main thread's side of error recovery: a render thread waiting for
  // the frame being built stops waiting, the frame is no longer open, a
  // frame the main thread was executing itself gives its device-away count
  // back, and a paused render thread's device is the main thread's again.
  if (!onMain()) return;
  R_AbortFrame();
  g_rt.frameOpen.store(false);
  if (g_rt.mainExecutingFrame.exchange(false)) {
    settleOwedPresent();
    g_rt.deviceAwayCount.fetch_add(1);
  }
  if (g_rt.ready.load() && g_rt.mainHoldsDevice.load() && !Sys_HoldsRenderLock()) R_AcquireDeviceLock();
}

void R_FlagErrorRecovery() { g_rt.errorRecovery.store(true); }

void R_ReleaseDevice(int32_t force) {
  // Every level of the GPU context lock the main thread still holds.
  if (!force && !g_rt.started.load()) return;
  R_UnlockGfxContextFully();
}

// ===========================================================================
// Screen-update nesting
// ===========================================================================

void R_PushRenderThreadUpdates(int32_t count) {
  if (!onMain() || !g_rt.ready.load()) return;
  for (int32_t i = 0; i < count; ++i) {
    if (g_rt.updateNesting.load() == 0) {
      R_ResumeRenderThread();
      // Only the answers of this nesting count.
      g_rt.updateAck.store(false);
      g_rt.updateNesting.store(1);
      Sys_WakeRenderThread();
    } else {
      g_rt.updateNesting.fetch_add(1);
    }
  }
}

namespace {
// The render thread can give the acknowledgements: it runs (not paused by
// the main thread, not stopping).
bool renderThreadAnswers() {
  return g_rt.started.load() && g_rt.ready.load() && !g_rt.mainHoldsDevice.load() && !g_rt.stopRequested.load() &&
         !g_rt.exited.load() && !Sys_AreThreadsSuspended();
}
template <typename Pass>
void waitForAck(bool orInLoop, Pass pass) {
  while (!g_rt.updateAck.load() && !(orInLoop && g_rt.inUpdateLoop.load())) {
    if (!renderThreadAnswers()) return;
    pass();
    ShimClock_SleepReal(1);
  }
}
}  // namespace

int32_t R_PopAllRenderThreadUpdates() {
  if (!onMain()) return 0;
  const int32_t count = g_rt.updateNesting.load();
  if (count <= 0) return 0;
  if (count > 1) g_rt.updateNesting.store(1);
  // The render thread has entered its screen-update wait...
  // (A thread that was paused inside its loop gave its answer before the
  // nesting began: being in the loop is answer enough.)
  waitForAck(true, [] { Sys_CheckQuitRequest(); });
  g_rt.updateAck.store(false);
  g_rt.updateNesting.store(0);
  // ...and has left it again.
  waitForAck(false, [] {
    Sys_PumpMessages();
    Sys_CheckQuitRequest();
  });
  g_rt.updateAck.store(false);
  // An answer the paused thread could not give: it leaves its loop by
  // itself once it runs again (the nesting is 0).
  return count;
}

void R_PushRenderThreadUpdate() { R_PushRenderThreadUpdates(1); }

void R_PopRenderThreadUpdate() {
  if (!onMain()) return;
  int32_t n = g_rt.updateNesting.load();
  while (n > 1)
    if (g_rt.updateNesting.compare_exchange_weak(n, n - 1)) return;
  if (n == 1) R_PopAllRenderThreadUpdates();
}

bool R_IsRenderThreadUpdatingScreen() { return g_rt.inUpdateLoop.load(); }
int32_t R_GetRenderThreadUpdateNesting() { return g_rt.updateNesting.load(); }

void R_SetBackendScreenHooks(const RBackendScreenHooks* hooks) {
  std::lock_guard<std::mutex> hold(g_rt.hooksLock);
  g_rt.hooks = hooks ? *hooks : RBackendScreenHooks{};
}

// ===========================================================================
// Frame execution on either thread
// ===========================================================================

void R_ExecuteBackendFrameOnThread(GfxBackEndData* frame) {
  g_rt.frameInProgress.store(true);
  g_rt.executing.store(frame);
  // Read before the frame is reported done: the main thread may then reuse
  // the record.
  const uint32_t limited = frame->issueSequence;
  R_NoteFramePresentOwed(limited);
  const bool present = R_ExecuteBackendFrame(frame);
  // Written by the main thread at the frame's end: read only when the
  // frame was seen complete (a frame handed over early and dropped may
  // still be ending).
  const bool activationChanged = present && frame->activationChanged;
  g_rt.current.store(nullptr);
  // A frame that will not be presented is settled with the limiter before
  // it is reported done: whoever waits for the frames sees both at once.
  if (!present) {
    R_SettleUnpresentedFrame(limited);
    R_NoteFramePresentOwed(0);
  }
  // Done before it is presented: the main thread may hand over the next
  // frame meanwhile.
  g_rt.presenting.store(present);
  g_rt.frameInProgress.store(false);
  Sys_RenderFrameDone();
  if (present) {
    R_PresentIfRequested(R_FRAME_DRAWS_2D, activationChanged, limited);
    R_NoteFramePresentOwed(0);
  }
  g_rt.presenting.store(false);
}

void R_NoteFramePresentOwed(uint32_t issueSequence) {
  g_rt.owedMark.store(R_GetPresentFencesRecordedOnThread());
  g_rt.owedThread.store(ShimThread_CurrentId());
  g_rt.owedSequence.store(issueSequence);
}

bool R_IsRenderThreadPresenting() { return g_rt.presenting.load(); }

// ===========================================================================
// Frame states shared by the main thread and the executing thread
// ===========================================================================

void R_SetFrameOpen(bool open) { g_rt.frameOpen.store(open); }
bool R_IsFrameOpen() { return g_rt.frameOpen.load(); }
int32_t R_GetDeviceAwayCount() { return g_rt.deviceAwayCount.load(); }
void R_AddDeviceAway(int32_t delta) { g_rt.deviceAwayCount.fetch_add(delta); }

void R_BeginMainThreadFrame() {
  if (!onMain()) return;
  if (!Sys_IsRenderThread() && g_rt.started.load() && g_rt.ready.load() && !g_rt.mainHoldsDevice.load()) {
    Sys_PauseRenderThread();
    g_rt.mainHoldsDevice.store(true);
    R_AcquireDeviceLock();
  }
  g_rt.mainExecutingFrame.store(true);
  g_rt.deviceAwayCount.fetch_sub(1);
}

void R_EndMainThreadFrame() {
  if (!onMain()) return;
  // Error recovery may already have given the count back.
  if (g_rt.mainExecutingFrame.exchange(false)) g_rt.deviceAwayCount.fetch_add(1);
}

bool R_IsMainExecutingFrame() { return g_rt.mainExecutingFrame.load(); }

bool R_FrameGoesToRenderThread() {
  static DvarKeptLookup smpAllowed{"sys_smp_allowed"};
  const dvar* allowed = Dvar_FindVarKept(&smpAllowed);
  const bool smp = (!rdv.r_smp_backend || rdv.r_smp_backend->current.enabled) && (!allowed || allowed->current.enabled);
  return smp && R_RenderThreadIsThreaded();
}

void R_SetBackendCurrentFrame(GfxBackEndData* frame) { g_rt.current.store(frame); }

uint32_t R_BackendFrameReady() {
  GfxBackEndData* frame = g_rt.current.load();
  if (!frame || frame->complete.load() || frame->aborted.load()) return 1;
  waitOutNesting();
  return 0;
}

void R_WaitOutScreenUpdates() { waitOutNesting(); }

void R_AbortFrame() {
  if (GfxBackEndData* frame = R_GetFrameData()) frame->aborted.store(1);
}

bool R_GetUpdateAck() { return g_rt.updateAck.load(); }

GfxBackEndData* R_GetExecutingFrameData() { return g_rt.executing.load(); }
void R_ReleaseExecutingFrameData(GfxBackEndData* frame) {
  if (frame) g_rt.executing.compare_exchange_strong(frame, nullptr);
}
void R_SetExecutingFrameData(GfxBackEndData* frame) { g_rt.executing.store(frame); }

bool R_RenderThreadIsThreaded() {
  return g_rt.started.load() && g_rt.ready.load() && !g_rt.inUpdateLoop.load() &&
         !g_rt.stopRequested.load();
}

bool R_MainHoldsRenderDevice() { return g_rt.mainHoldsDevice.load(); }
