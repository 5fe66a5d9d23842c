// HUD lighting: lit HUD items (hud elements, the Lua interface's 3D widgets)
// are lit as if they stood at the camera. The renderer opens the
// HUD-lighting view with the view's origin and axis right before the view's
// HUD frame and closes it right after, so a lit draw outside the HUD frame
// finds it inactive. The first lit draw of a renderer frame samples the
// world's lighting at the view, follows the strongest light with a short
// cross-fade through black, turns the result into the "basic" and "blood"
// presets and queues the record for the renderer. Main thread.
#pragma once

#include <cstdint>

struct GfxPrimaryLight;
struct MemFile;

// The light change's cross-fade.
inline constexpr int32_t CG_HUD_LIGHTING_FADE_MS = 150;
// The sample's box around the view origin.
inline constexpr float CG_HUD_LIGHTING_SAMPLE_HALF_EXTENT = 24.0f;
// Code vectors queued with the record, and their values.
inline constexpr uint32_t CG_HUD_LIGHTING_CODE_VECTOR_A = 146;
inline constexpr uint32_t CG_HUD_LIGHTING_CODE_VECTOR_B = 147;

// One preset of the output record: 13 floats.
struct HudLightingPreset {
  float ambient[3];
  float diffuse[3];
  float specular[3];
  float specExponent;
  float additive[3];
};
static_assert(sizeof(HudLightingPreset) == 13 * 4);

// The record handed to the renderer (directions in view space, components
// left, up, forward, doubled).
struct HudLightingOutput {
  float fadeSharpness;
  float lightDir[3];
  float halfVector[3];
  HudLightingPreset basic;
  HudLightingPreset blood;
};
static_assert(sizeof(HudLightingOutput) == 132);

struct CgHudLightingView {
  uint8_t active;
  int32_t localClientNum;
  float origin[3];
  float axis[3][3];  // forward, left, up
  HudLightingOutput output;
};

// Kept in the client game and saved with the level (all but the sample's
// cache word).
struct HudLightingState {
  int32_t sampleCache;
  int32_t currentLight;
  int32_t previousLight;
  int32_t fadeTimeLeft;  // ms
  float tint[3];
  float tintStart[3];
  float tintTarget[3];
  int32_t tintTimeLeft;  // ms
  int32_t tintDuration;  // ms
};

void CG_RegisterHudLightingDvars();

void CG_BeginHudLightingView(int32_t localClientNum, const float* origin, const float (*axis)[3]);
void CG_EndHudLightingView(int32_t localClientNum);
// Zeroes the record and the flag: the renderer abandoned its frame.
void CG_ResetHudLightingView();
const CgHudLightingView* CG_GetHudLightingView();

// The state of the client game (one).
HudLightingState* CG_GetHudLightingState();
void CG_ResetHudLightingState(HudLightingState* state);
// The current and previous light, the cross-fade's time left, the current
// tint, its start and target, its time left and duration, in that order.
void CG_ArchiveHudLightingState(MemFile* file, HudLightingState* state);
// While the client game overrides the view's ambient colour, that colour
// (doubled) stands for the sampled one.
void CG_SetHudLightingAmbientOverride(const float* color);  // null: none

// Computes and queues the record once per renderer frame (the frame data's
// mark); later calls of the frame and calls outside the HUD-lighting view
// do nothing. The cross-fade and the tint advance by the client game's
// frame time.
void CG_UpdateHudLighting();
// The light's colour and direction as seen from the view (view-space
// directions): kind 0 (and no light) gives no colour and the direction
// forward; spots and omnis fade with distance, spots with their cone.
void CG_HudLightFromPrimaryLight(float* outColor, float* outDirection, float* outHalfVector, const float* viewOrigin,
                                 const float (*viewAxis)[3], const GfxPrimaryLight* light);
