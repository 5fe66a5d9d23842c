// The view as a thin lens: the lens formulas, the two lens targets that the
// depth of field blends (the automatic hip focus and the weapon's aim
// lens), the smoothing steps, and the per-frame depth-of-field update that
// picks a target by the script's mode and moves the current lens toward it.
// Distances are world units (inches); film sizes and circles of confusion
// come in millimetres and are converted with LENS_MM_TO_INCH.
#pragma once

#include <cstdint>

#include "renderer/back/post/r_hudfx.h"

struct ClientGameState;
struct PlayerState;

inline constexpr float LENS_MM_TO_INCH = 0.0393701f;
inline constexpr float LENS_EPSILON = 1.1920929e-7f;
inline constexpr float LENS_REFERENCE_DIAGONAL = 43.2f;
inline constexpr float LENS_MIN_FSTOP = 0.125f;
inline constexpr float LENS_MAX_FSTOP = 512.0f;
inline constexpr float LENS_HIP_TRACE_LENGTH = 8192.0f;
inline constexpr uint32_t LENS_HIP_TRACE_MASK = 0x280c821u;

// f-stop, focus distance, blend, focus speed, f-stop speed.
struct LensTarget {
  float fStop;
  float focusDistance;
  float blend;
  float focusSpeed;
  float fStopSpeed;
};

// The view's depth-of-field block, in the order the renderer reads it.
struct CgLensBlock {
  uint8_t physicalDofEnabled;
  uint8_t physicalDofActive;
  uint8_t pad0[2];
  float bokehRotation;
  float bokehSharpness;
  uint8_t hipAutoFocus;
  uint8_t scriptedLens;
  uint8_t pad1[2];
  float filmDiagonal;
  float minFocusDistance;
  float vmFocusDistance;
  float vmFStop;
  float vmBlend;
  float vmAimFraction;
  float viewModelFStop;
  float viewModelFocusDistance;
  float fStop;
  float focusDistance;
  float blend;
  float focusVelocity;
  float lastAimFraction;
  float savedVmLens[3];  // focus distance, f-stop, blend
  uint8_t vmLensOverride;
  uint8_t pad2[3];
  // Camera constants.
  float maxCocDiameter;
};
static_assert(sizeof(CgLensBlock) == 88);

// Formulas (f focal length, N f-stop, D focus distance, m minimum distance).
float Lens_FocalLength(float tanHalfFovY, float filmDiagonal, float aspect);
float Lens_ImageDistance(float f, float D, float m);
float Lens_VerticalFov(float imageDistance, float filmDiagonal, float aspect);  // degrees
float Lens_Hyperfocal(float f, float N, float coc);
float Lens_ScaleCoc(float coc, float filmDiagonal);
float Lens_ScaleToScreen(float x, float renderTargetHeight);
// The focus that gives the near and far distances the same blur, and the
// f-stop that keeps both sharp within the circle (clamped to [minN, maxN]).
void Lens_AimFocus(float f, float nearDist, float farDist, float coc, float minFstop, float maxFstop, float m,
                   float* outFstop, float* outFocus);

// Smoothing steps (dt in the caller's unit, speeds per that unit).
float Lens_SmoothFstop(float target, float speed, float dt, float current);  // kept in [0.125, 512]
float Lens_SmoothBlend(float target, float rate, float dt, float current);
// Moves *focus toward target through the image distance; updates *velocity.
void Lens_SmoothFocus(float f, float N, float target, float dt, float speed, float damping, float m, float* focus,
                      float* velocity);
// Scale and bias of the renderer's circle-of-confusion pass.
void Lens_CocScaleBias(float f, float N, float D, float w, float h, float divisor, float m, float z0,
                       const float* depthCoefficients, float* outScale, float* outBias);

// Lens sources: the weapon's aim lens and the automatic hip lens.
LensTarget CG_ComputeAimLens(int32_t localClientNum, const PlayerState* ps, const ClientGameState* cgs);
LensTarget CG_ComputeHipLens(int32_t localClientNum, const PlayerState* ps, const ClientGameState* cgs);
void CG_CopyLensConstants(int32_t localClientNum, const PlayerState* ps);
float CG_ReadHipFstop();
float CG_ReadHipSharpCoc();

// The aim lens's near and far focus distances (the weapon code sets them
// for the weapon in hand; 0 until it does).
void CG_SetAimFocusDistances(int32_t localClientNum, float nearDist, float farDist);
// The weapon's view-model focus distance while aiming (0: none).
void CG_SetViewModelFocus(int32_t localClientNum, float distance);

// Per frame: the depth-of-field update and its hand-off.
void CG_UpdatePhysicalDof(int32_t localClientNum);
bool CG_UpdateViewModelLens(int32_t localClientNum);
void CG_UpdateLensAndHud(int32_t localClientNum);

// Null outside the local clients.
CgLensBlock* CG_GetLensBlock(int32_t localClientNum);

// The HUD effects' switch as the renderer reads it: each frame copies
// r_hudFx into enabled and, while it is set, the client's time (ms) into
// time, so time holds the last frame the effects were on.
// Null outside the local clients.
const HudFxState* CG_GetHudFxState(int32_t localClientNum);
// The same record for the HUD elements that start and stop the effects
// (R_AddHudFxPing and the other recorders of the renderer).
HudFxState* CG_GetHudFxRecord(int32_t localClientNum);
void CG_RegisterLensDvars();
// Back to the state of a fresh level.
void CG_ResetLens();
