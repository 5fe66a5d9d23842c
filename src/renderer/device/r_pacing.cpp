// Frame pacing of the main thread against the frame budget and the render
// thread's backlog.
#include "renderer/device/r_pacing.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "core/com_clock.h"
#include "core/com_frame.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_public.h"

namespace {

// Written only on the main thread (here and in the completion tests, which
// run on the main thread inside the worker-command loop).
// Atomic only so that diagnostics on other threads may read them.
struct Pacing {
  std::atomic<int32_t> waitStart{-1};
  std::atomic<int32_t> lastPoll{-1};
  std::atomic<int32_t> deadline{0};
  std::atomic<uint32_t> paceCount{0};
  std::atomic<uint32_t> sleeps{0};
  std::atomic<uint32_t> pendingPolls{0};
  // The common frame whose budget was taken: a second pacing in the same
  // frame has none left to wait out.
  int32_t budgetFrame = -1;
};
Pacing g_pacing;

int32_t now() { return int32_t(Sys_Milliseconds()); }
// Differences and sums of clock readings wrap with the millisecond counter.
int32_t since(int32_t later, int32_t earlier) { return int32_t(uint32_t(later) - uint32_t(earlier)); }
int32_t after(int32_t t, int32_t ms) { return int32_t(uint32_t(t) + uint32_t(ms)); }

uint32_t backlogDone() { return R_PacingBacklogDone() ? 1u : 0u; }
uint32_t deadlineReached() { return R_PacingDeadlineReached() ? 1u : 0u; }

// The scene asked for a client sound update that the view driver has not
// run yet: run it now, while the main thread would otherwise wait.
void runDeferredSoundUpdate() {
  if (!R_TakeSceneSoundUpdateRequest()) return;
  if (const auto update = R_GetClientGameHooks().updateSound) update(0);
}

// Runs worker commands until the deadline; only when none is runnable does
// the thread sleep, until a command is queued or the deadline comes (an
// idle engine's main thread then wakes once a frame, not every
// millisecond).
void waitForDeadline() {
  while (!R_ProcessWorkerCmdsUntil(deadlineReached, 0)) {
    const int32_t left = since(g_pacing.deadline.load(), now());
    if (left <= 0) continue;
    g_pacing.sleeps.fetch_add(1, std::memory_order_relaxed);
    if (R_AnyWorkerCmdPending()) g_pacing.pendingPolls.fetch_add(1, std::memory_order_relaxed);
    R_WaitForWorkerCmdsFor(uint32_t(left));
  }
}

// The budget the common frame left, taken once per common frame.
int32_t takeFrameBudget() {
  const int32_t frame = Com_GetFrameState()->frameIndex;
  if (g_pacing.budgetFrame == frame) return 0;
  g_pacing.budgetFrame = frame;
  return std::max(R_GetRemainingFrameBudget(), 0);
}

}  // namespace

int32_t R_PacingRemaining(const RPacingTimes& t) {
  // The backlog wait is the render thread's time, not the frame's.
  const int64_t waited = t.waitStart >= 0 ? since(t.lastPoll, t.waitStart) : 0;
  int64_t remaining = std::max<int64_t>(int64_t(t.budget) - (since(t.t1, t.t0) - waited), 0);
  if (t.framesInFlight) {
    const int32_t lastEnd = t.render.running ? t.render.latestEnd : t.render.previousEnd;
    const int64_t period = std::min(since(t.t0, lastEnd), R_PACING_RENDER_PERIOD_CAP);
    const int64_t sinceStart = since(t.t1, t.render.start);
    remaining = std::max(remaining, period - sinceStart);
  }
  return int32_t(std::min<int64_t>(remaining, INT32_MAX));
}

bool R_PacingBacklogDone() {
  R_RetireFrames();
  const RGpuFrameCounters c = R_GetGpuFrameCounters();
  const uint32_t backlog = c.issued - c.retired;
  const bool gate = Sys_CanSubmitRenderFrame();
  const int32_t t = now();
  if (g_pacing.waitStart.load() >= 0) g_pacing.lastPoll.store(t);
  if (backlog > 1 && g_pacing.waitStart.load() < 0) {
    g_pacing.lastPoll.store(t);
    g_pacing.waitStart.store(t);
  }
  return gate && backlog <= 1;
}

bool R_PacingDeadlineReached() { return since(now(), g_pacing.deadline.load()) >= 0; }

void R_PaceFrame() {
  // A lost device is recovered inside the check; this frame does not wait.
  if (!R_CheckDeviceUsable()) return;
  const int32_t t0 = now();
  g_pacing.waitStart.store(-1);
  g_pacing.lastPoll.store(-1);
  if (!R_CanIssueFrame()) runDeferredSoundUpdate();
  R_ProcessWorkerCmdsUntil(backlogDone, 1);
  const int32_t t1 = now();
  RPacingTimes times{};
  times.budget = takeFrameBudget();
  times.t0 = t0;
  times.t1 = t1;
  times.waitStart = g_pacing.waitStart.load();
  times.lastPoll = g_pacing.lastPoll.load();
  const RGpuFrameCounters c = R_GetGpuFrameCounters();
  times.framesInFlight = c.issued != c.retired;
  times.render = R_GetRenderFrameTimes();
  const int32_t remaining = R_PacingRemaining(times);
  if (remaining > 0) runDeferredSoundUpdate();
  g_pacing.deadline.store(after(t1, remaining));
  g_pacing.paceCount.fetch_add(1);
  waitForDeadline();
}

RPacingState R_GetPacingState() {
  return {g_pacing.waitStart.load(), g_pacing.lastPoll.load(), g_pacing.deadline.load(), g_pacing.paceCount.load(),
          g_pacing.sleeps.load(), g_pacing.pendingPolls.load()};
}

void R_ResetPacing() {
  g_pacing.waitStart.store(-1);
  g_pacing.lastPoll.store(-1);
  g_pacing.deadline.store(0);
  g_pacing.paceCount.store(0);
  g_pacing.sleeps.store(0);
  g_pacing.pendingPolls.store(0);
  g_pacing.budgetFrame = -1;
}
