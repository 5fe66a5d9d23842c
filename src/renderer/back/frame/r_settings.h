// Renderer settings applied at the start of the main thread's frame: the
// dvars the render thread cannot see change under it (sampler and
// rasterizer states, tessellation budgets, cached lighting) are compared
// with the values applied last; a change that needs the device pauses the
// render thread (the next R_BeginFrameData or R_EndFrame lets it run
// again), the change is applied, and a few per-frame values are published
// for the frame being built. The "lighting_state" omnvar and the light-grid
// lookup overrides are followed here too.
#pragma once

#include <cstdint>

#include "renderer/back/model/r_light_grid.h"

// What the settings read of the shared game code's omnvar tables, installed
// by that code's start-up (the renderer lies below it).
struct RLightingStateOmnvarHooks {
  // The index of the named omnvar, or -1.
  int32_t (*findOmnvarIndex)(const char* name);
  // The definition's base word (its minValue) and the client's slot word
  // (its stored value) of that omnvar; false when either does not exist.
  bool (*readOmnvarWords)(int32_t client, int32_t index, uint32_t* definitionWord, uint32_t* slotWord);
};
void R_SetLightingStateOmnvarHooks(const RLightingStateOmnvarHooks* hooks);  // null: none

inline constexpr const char* R_LIGHTING_STATE_OMNVAR = "lighting_state";

// Once per frame start, on the main thread.
void R_ApplyRendererDvarChanges();
// When sm_polygonOffsetPreset was modified: its three offset dvars from the
// preset (1: 4.0, 128, 0.00005; 2: 2.0, 64, 0.0; other: 4.0, 128, 0.0).
void R_ApplyShadowOffsetPreset();

// ---- published per-frame values ---------------------------------------------

// Bit 3: r_cmdbuf_worker.
inline constexpr uint8_t R_BACKEND_STATE_CMDBUF_WORKER = 0x08;
uint8_t R_GetBackendStateFlags();
// Any debug texture-map dvar away from its normal value (r_colorMap as it
// was at the previous frame start).
bool R_IsTextureOverrideActive();
float R_GetDepthSortRange();
int32_t R_GetUiBlurDstMode();
const float* R_GetOutdoorFeatherConstant();  // four floats
bool R_IsDistortionEnabled();
const float* R_GetDistortionParms();  // the 16-byte block, four floats
// The "lighting_state" key and whether this frame changed it; the omnvar's
// index (-1 until found).
uint32_t R_GetLightingStateKey();
bool R_LightingStateKeyChanged();
int32_t R_GetLightingStateOmnvarIndex();

// A light-grid lookup override: the grid point found at the override's grid
// coordinates (zero when none) and whether the override applied this frame.
struct GfxLightGridLookupOverride {
  GfxLightGridPoint sample;
  uint32_t coords[3];
  bool active;
};
const GfxLightGridLookupOverride* R_GetModelLightingLookupOverride();
const GfxLightGridLookupOverride* R_GetFxLightingLookupOverride();
// The grid coordinates of an override point: each component clamped to
// -131072..131072 and floored; x and y shifted by 5, z by 6, after adding
// 0x20000.
void R_LightGridOverrideCoords(const float* point, uint32_t* coords);

// ---- the step trace -----------------------------------------------------------

// While tracing, every step records its name, and every applied action
// (a pause, a rebuild) its own, in order. Off by default: the frame start
// pays nothing for it.
inline constexpr uint32_t R_SETTINGS_TRACE_MAX = 96;
void R_SetRendererSettingsTrace(bool on);
uint32_t R_GetRendererSettingsTrace(const char* const** names);
void R_ClearRendererSettingsTrace();
// Pauses the settings made (a pause of a render thread already paused does
// not count).
uint32_t R_GetRendererSettingsPauseCount();

// Forgets every applied value (the next call compares against the
// registered defaults' first application) and the omnvar index.
void R_ResetRendererSettings();
