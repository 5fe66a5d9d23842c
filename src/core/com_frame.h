// Frame timing: the frame clock and budget, the clamp and smoothing of the
// frame time, the time scales and their transitions. The common frame (the
// order in which one frame drives every subsystem) is the application's; it
// runs the timing steps below in their order, and every layer reads the time
// scales and the budget.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// The timing steps of one frame, in the order the frame runs them
// ---------------------------------------------------------------------------

// The minimum frame time honouring "com_maxfps", with the frame rate capped
// when the game runs very slowly so that scaled frames stay meaningful.
int32_t Com_FrameMinimumMsec();
// The frame's smoothing slot (frame index mod 3); counts the frame.
int32_t Com_NextFrameSlot();
// Milliseconds since the end of the previous frame's budget, at least
// minMsec: a shorter frame records the rest of its budget (for the
// renderer's frame pacing) instead of sleeping.
int32_t Com_TakeFrameMsec(int32_t minMsec);
// The frame time cut to "com_maxFrameTime" while the server runs, else to
// 5 s.
int32_t Com_ClampFrameMsec(int32_t msec);
// Three staggered accumulators smooth the frame time so that three
// consecutive frames add up to the time that passed. serverMsec is the
// frame time after the server's adjustment; msec and seconds are updated.
void Com_SmoothFrameTime(int32_t slot, int32_t serverMsec, int32_t minMsec, int32_t* msec, float* seconds);
// Scales one frame's milliseconds by the time-scale settings, carrying the
// fraction into the next frame, or replaces it by "fixedtime"; at least 1.
uint32_t Com_ModifyMsec(uint32_t msec);

float Com_GetTimeScale();
float Com_GetTimeScaleProduct();
float Com_GetFullTimeScale();
void Com_SetUiTimeScale(float scale);
float Com_GetSlowMotionFrameScale(float frameSeconds);

// Transitions started by game scripts: from start to end over duration ms.
// The line from (startTime, start) to (endTime, end) passes through the
// current value now; equal start and end values end the transition at the
// next step.
void Com_StartTimeScaleTransition(float start, float end, int32_t durationMs);
void Com_StartSlowMotionTransition(float start, float end, int32_t durationMs);
// A linear change of a value over time, in frame-clock milliseconds.
struct ComTransition {
  bool active;
  float start;
  float end;
  int32_t startTime;
  int32_t endTime;
};
const ComTransition* Com_GetTimeScaleTransition();
const ComTransition* Com_GetSlowMotionTransition();
// Whether the installed co-op session flag is set now.
bool Com_IsCoopSession();

void Com_ResetFrameClock();
void Com_ResetTimeScaleTransitions();
int32_t Com_IsPaused();

// The client's co-op session flag: while it is set a time-scale transition
// applies its end value at once. The client installs it when it starts.
void Com_SetCoopSessionHook(bool (*isCoopSession)());

// Frame state visible to the renderer's frame pacing and to tests.
struct ComFrameState {
  int32_t lastFrameTime;
  int32_t frameIndex;
  int32_t msecAccum[3];
  float secAccum[3];
  int32_t frameBudgetRemaining;
  // The scales start at 1: a scale of 0 would cap the first frames at one
  // frame per second.
  float effectiveTimeScale = 1.0f;
  float msecFraction;
  float uiTimeScale = 1.0f;
  float slowMotionScale = 1.0f;
  uint32_t comFrameCount;
  // Results of the last frame's timing: what SV_Frame and CL_Frame were given.
  int32_t lastMsec;
  float lastSeconds;
};
const ComFrameState* Com_GetFrameState();
int32_t Com_GetFrameBudgetRemaining();
// Keeps what the frame's timing steps computed (what the subsystems' frames
// are given).
void Com_RecordFrameTime(int32_t msec, float seconds);
// A frame ran to its end without an error.
void Com_CountFrame();

// Returns the frame timing to its start state (the dvars it reads are the
// common dvars of Com_RegisterDvars).
void Com_InitFrameState();
