// Reactive motion: the wind and the short list of effectors (the player,
// short-lived impulses, actors, helicopters) that bend foliage. The client
// game fills one block each frame; the renderer copies it whole at its frame
// synchronisation.
#pragma once

#include <cstddef>
#include <cstdint>

struct ViewDefinition;

inline constexpr int32_t CG_REACTIVE_MAX_EFFECTORS = 15;
inline constexpr int32_t CG_REACTIVE_MAX_HELICOPTERS = 4;
inline constexpr int32_t CG_REACTIVE_MAX_IMPULSES = 3;
inline constexpr int32_t CG_REACTIVE_MAX_ACTORS = 64;
inline constexpr int32_t CG_REACTIVE_ACTOR_VALUES = 12;  // the first 8 go to the renderer
// Wind phase and impulse start times wrap at half a day of seconds.
inline constexpr float CG_REACTIVE_TIME_WRAP = 43200.0f;

struct ReactiveMotionState {
  float windDir[3];
  float windStrength;
  float windAreaScale;
  float windAmplitudeScale;
  float windPhase;  // seconds
  float velocityTailScale;
  float effectorStrengthScale;
  int32_t effectorCount;
  int32_t helicopterCount;
  float effectors[CG_REACTIVE_MAX_EFFECTORS][8];
  float helicopters[CG_REACTIVE_MAX_HELICOPTERS][8];
};
static_assert(offsetof(ReactiveMotionState, windPhase) == 24);
static_assert(offsetof(ReactiveMotionState, effectorCount) == 36);
static_assert(offsetof(ReactiveMotionState, effectors) == 44);
static_assert(offsetof(ReactiveMotionState, helicopters) == 44 + 15 * 32);
static_assert(sizeof(ReactiveMotionState) == 652);

// One live impulse.
struct ReactiveMotionImpulse {
  float origin[3];
  int32_t startTime;  // ms
  float strength;
  float envelopeAmplitude;
  float frequency;
  float oscillationAmplitude;
  float exponent;
  float duration;  // seconds
  float value;     // this frame's
  float startSeconds;
};
static_assert(sizeof(ReactiveMotionImpulse) == 48);

// An impulse at origin from startTime (ms) with its strength and the five
// values (envelope amplitude, frequency, oscillation amplitude, exponent,
// duration in seconds). False: refused while 3 are live, or its duration is
// not positive.
bool CG_AddReactiveMotionImpulse(int32_t localClientNum, const float* origin, int32_t startTime, float strength,
                                 const float* values);
// Actors and helicopters of this frame (dropped past the lists' bounds).
bool CG_AddReactiveMotionActor(int32_t localClientNum, const float* values);  // 12 values, centre first
bool CG_AddReactiveMotionHelicopter(int32_t localClientNum, const float* values);  // 8 values
int32_t CG_GetReactiveMotionImpulseCount(int32_t localClientNum);
const ReactiveMotionImpulse* CG_GetReactiveMotionImpulse(int32_t localClientNum, int32_t index);

// The frame's block: time and frame time in seconds, the frame's view.
void CG_UpdateReactiveMotionAt(int32_t localClientNum, float time, float frameTime, const ViewDefinition* view);
// The frame's step: the client-game time and view.
void CG_UpdateReactiveMotion(int32_t localClientNum);
// The renderer's copy of the block (taken at its frame synchronisation).
void CG_CopyReactiveMotionForRenderer(int32_t localClientNum);
const ReactiveMotionState* CG_GetReactiveMotionState(int32_t localClientNum);
const ReactiveMotionState* CG_GetRendererReactiveMotion();
// Everything cleared (map start and shutdown).
void CG_ResetReactiveMotion(int32_t localClientNum);
