// Shell shock on the client: the server writes the shock into the player
// state (which of the 16 parameter records applies, when it started, how
// long it lasts); each frame the client game turns it into a mouse
// sensitivity scale and turn-speed limits, a noise-driven view kick, and,
// from the renderer's scene step, a full-screen blur or a two-layer flash.
// The blur takes two frames to start: the first captures the scene, the
// second blurs the capture. Main thread.
#pragma once

#include <cstdint>

#include "bgame/bg_shock.h"

struct MemFile;

// The noise the view kick follows: 128 points, then points 0 to 2 again so
// that four consecutive points can always be read.
inline constexpr int32_t CG_SHOCK_NOISE_POINTS = 128;
inline constexpr int32_t CG_SHOCK_NOISE_TABLE_SIZE = CG_SHOCK_NOISE_POINTS + 3;
// The noise start point moves by this many points per millisecond of the
// shock's duration, so shocks of different lengths follow different paths.
inline constexpr int32_t CG_SHOCK_NOISE_DURATION_STEP = 61;

struct CgShellShockState {
  int32_t slot;  // the parameter record of this frame
  int32_t startTime;
  int32_t duration;
  int32_t secondDuration;
  // Used while the player state names no record (slot 0).
  int32_t fallbackStartTime;
  int32_t fallbackDuration;
  float sensitivityScale;  // 1 without a shock
  float viewKick[2];       // pitch, yaw (degrees)
  // The turn-speed limits handed to the client (degrees per second, 0 none).
  float maxPitchSpeed;
  float maxYawSpeed;
  // The hand-off with the renderer, kept across frames.
  bool blurApplied;
  bool sceneCaptured;
  // Cleared each frame by the crosshair step; set by the HUD when it
  // captures the scene itself.
  bool hudCaptured;
};

// The state of a local client (null outside the local clients).
CgShellShockState* CG_GetShellShockState(int32_t localClientNum);
void CG_ResetShellShock(int32_t localClientNum);
// The noise table (CG_SHOCK_NOISE_TABLE_SIZE points of x, y).
const float (*CG_GetShockNoiseTable())[2];

// Per frame from the client-game frame: the player state's shock (or the
// fallback) becomes this frame's look control and view kick.
void CG_UpdateShellShock(int32_t localClientNum);
void CG_UpdateShockLook(int32_t localClientNum, const ShockParams* params, int32_t start, int32_t duration);
// The renderer calls this while it builds the frame's scene: blur or flash.
void CG_UpdateShockScreen(int32_t localClientNum);
// Rotates the view axis (forward, left, up) by the view kick.
void CG_ApplyShockViewKick(const CgShellShockState* shock, float (*axis)[3]);
// The blur amount in ms (0: none).
int32_t CG_GetShockBlurTime(int32_t localClientNum);
// Remaining shock time in ms for a flash shock with at least 1 ms left,
// else 0 (the HUD hides elements while it is positive).
int32_t CG_GetShockFlashTime(int32_t localClientNum);
bool CG_IsShockActive(int32_t localClientNum);
// The client's turn-speed limits (0: unlimited).
void CG_SetLookControlSpeeds(int32_t localClientNum, float maxPitchSpeed, float maxYawSpeed);
// The HUD captured the scene itself this frame.
void CG_SetShockHudCaptured(int32_t localClientNum, bool captured);
// The renderer calls this before it builds a view's scene: the scene blur
// of the thermal and scope views, "thermalBlurFactorScope" through a
// thermal scope, "thermalBlurFactorNoScope" for the player state's forced
// thermal, 0 without thermal vision.
void CG_SetThermalSceneBlur(int32_t localClientNum);
int32_t CG_GetThermalSceneBlur(int32_t localClientNum);  // 0 outside the local clients

// The client-game save's 4-byte shock value: the fallback start time.
void CG_ArchiveShellShock(int32_t localClientNum, MemFile* file);
