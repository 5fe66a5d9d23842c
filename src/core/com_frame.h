// The common frame: frame timing (budget, clamp, smoothing, time scale) and
// the fixed order in which one frame drives every subsystem.
#pragma once

#include <cstdint>

// One common frame (main thread only).
void Com_Frame();

// Scales one frame's milliseconds by the time-scale settings, carrying the
// fraction into the next frame, or replaces it by "fixedtime"; at least 1.
uint32_t Com_ModifyMsec(uint32_t msec);

float Com_GetTimeScale();
float Com_GetTimeScaleProduct();
float Com_GetFullTimeScale();
void Com_SetUiTimeScale(float scale);
float Com_GetSlowMotionFrameScale(float frameSeconds);

// Transitions started by game scripts: from start to end over duration ms.
void Com_StartTimeScaleTransition(float start, float end, int32_t durationMs);
void Com_StartSlowMotionTransition(float start, float end, int32_t durationMs);

void Com_ResetFrameClock();
void Com_ResetTimeScaleTransitions();
int32_t Com_IsPaused();

// Input codes of the button sequences: a code with BUTTON_DIGITAL names
// digital buttons by mask (as the gamepad state reports them), one with
// BUTTON_ANALOG an analogue input by number.
inline constexpr uint32_t BUTTON_DIGITAL = 0x10000000;
inline constexpr uint32_t BUTTON_ANALOG = 0x20000000;
// The cheat sequence (pad up, up, down, down, left, right), entered while
// both triggers are held.
inline constexpr uint32_t BUTTON_SEQUENCE_CODES[6] = {
    BUTTON_DIGITAL | 0x1, BUTTON_DIGITAL | 0x1, BUTTON_DIGITAL | 0x2,
    BUTTON_DIGITAL | 0x2, BUTTON_DIGITAL | 0x4, BUTTON_DIGITAL | 0x8};
inline constexpr uint32_t BUTTON_SEQUENCE_HELD[2] = {BUTTON_ANALOG | 0, BUTTON_ANALOG | 1};

// The gamepad button-sequence check run once per frame.
void Com_CheckButtonSequences(int32_t localClientNum);

// Frame state visible to the renderer's frame pacing and to tests.
struct ComFrameState {
  int32_t lastFrameTime;
  int32_t frameIndex;
  int32_t msecAccum[3];
  float secAccum[3];
  int32_t frameBudgetRemaining;
  float effectiveTimeScale;
  float msecFraction;
  float uiTimeScale;
  float slowMotionScale;
  uint32_t comFrameCount;
  // Results of the last frame's timing: what SV_Frame and CL_Frame were given.
  int32_t lastMsec;
  float lastSeconds;
};
const ComFrameState* Com_GetFrameState();
int32_t Com_GetFrameBudgetRemaining();

// Registers the dvars the frame reads (part of Com_RegisterDvars) and
// returns the frame to its start state.
void Com_InitFrameState();

// The frame-timing half of the frame (steps that compute msec and seconds),
// exposed so timing can be tested without the subsystems' frames.
void Com_ComputeFrameTime(int32_t* outMsec, float* outSeconds);
void Com_ResetButtonSequences();
