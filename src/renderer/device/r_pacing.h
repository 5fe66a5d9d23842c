// Frame pacing: the main thread neither runs ahead of the render thread
// nor finishes a frame before the "com_maxfps" budget allows. It waits by
// running queued worker commands itself, so the front-end work of the next
// frame goes on meanwhile; it sleeps (a millisecond at a time) only when
// no queued command is runnable.
#pragma once

#include <cstdint>

#include "renderer/device/r_gpu_sync.h"

// Once near the start of the client frame, before anything is updated or
// drawn. Main thread only.
void R_PaceFrame();

// Completion tests run inside R_ProcessWorkerCmdsUntil: the render backlog
// is down to one frame with the submission gate open (noting the time spent
// waiting for it), and the pacing deadline has come (a signed difference,
// so the millisecond clock may wrap).
bool R_PacingBacklogDone();
bool R_PacingDeadlineReached();

// The longest render period the pacing stretches a frame to: a slow render
// thread does not hold the main thread longer than this.
inline constexpr int32_t R_PACING_RENDER_PERIOD_CAP = 12;

// What the remaining time is computed from (milliseconds of Sys_Milliseconds).
struct RPacingTimes {
  int32_t budget;     // the frame budget left by the common frame
  int32_t t0;         // the pacing began
  int32_t t1;         // the backlog wait ended
  int32_t waitStart;  // -1 when the backlog did not hold the thread
  int32_t lastPoll;
  bool framesInFlight;
  RRenderFrameTimes render;
};
// The time still to wait after t1: the budget less the time spent outside
// the backlog wait, stretched to the render thread's period while frames
// are in flight; never negative.
int32_t R_PacingRemaining(const RPacingTimes& times);

// The pacing's state as the last call left it (tests, diagnostics).
struct RPacingState {
  int32_t waitStart;
  int32_t lastPoll;
  int32_t deadline;
  uint32_t paceCount;  // R_PaceFrame calls that reached the deadline wait
  uint32_t sleeps;     // sleeps of the deadline wait (nothing was runnable)
  // Of those, the 1 ms polls taken while queued commands waited on another
  // queue (the rest waited with nothing queued at all).
  uint32_t pendingPolls;
};
RPacingState R_GetPacingState();
// Every field back to its start (the renderer's shutdown).
void R_ResetPacing();
