// Sun overrides: mission scripts turn the sun (a fixed direction, or a
// timed move from one direction to another), tint its colour or scale its
// intensity. The client game sets them from its server commands; the scene
// set-up reads them every frame, and the server's scriptable entities ask
// for them too. One state for the process.
#pragma once

#include <cstdint>

struct GfxSceneLighting;

struct SunOverrideState {
  bool directionActive;
  bool directionMoving;
  bool directionLeavesBake;  // the sun leaves the map's own (baked) direction
  float fromDirection[3];
  float toDirection[3];
  int32_t startTime;  // ms of game time
  int32_t endTime;
  int32_t accelTime;
  int32_t decelTime;
  bool colourActive;
  float colour[3];
  bool intensityActive;
  float intensity;
};

void R_SunOverrideSetDirection(const float* direction, int32_t leavesBake);
void R_SunOverrideMoveDirection(const float* from, const float* to, int32_t startTime, int32_t endTime,
                                int32_t accelTime, int32_t decelTime, int32_t leavesBake);
void R_SunOverrideResetDirection();
// 0 without a direction override; else 1 with the fixed direction or the
// move evaluated at time (ms).
int32_t R_SunOverrideGetDirection(int32_t time, float* out);
void R_SunOverrideSetColour(const float* colour);
void R_SunOverrideResetColour();
int32_t R_SunOverrideGetColour(float* out);
void R_SunOverrideSetIntensity(float value);
int32_t R_SunOverrideGetIntensity(float* out);
// Whether the sun-shadow world runs must not use the precomputed caster
// sets: a direction override that leaves the baked sun is in force.
bool R_SunOverrideLeavesBake();
// Every override cleared (map start and renderer start-up).
void R_SunOverrideClearAll();
const SunOverrideState* R_GetSunOverrideState();

// The direction at time along a move from `from` to `to` over [start, end]
// (ms): linear, or along a trapezoidal speed profile with accelerating and
// decelerating phases of accel and decel ms; normalized (a zero vector
// stays zero). A move that cannot be timed (no duration, or phases that
// fill twice the duration) gives `from` before its start and `to` from
// then on.
void R_SunOverrideEvalDirection(const float* from, const float* to, int32_t start, int32_t end, int32_t accel,
                                int32_t decel, int32_t time, float* out);

// The scene light block's sun-light number (0: the scene has no sun).
uint8_t R_SceneSunLightNumber(const GfxSceneLighting* lighting);
