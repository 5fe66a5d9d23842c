// The fog constants of a view: every lit shader, the post-opaque composite
// and the depth-hack lists read the same eighteen code constants, filled
// once per view from the frame's fog settings, in the distance, sun and
// height model or in the atmospheric one, or with neutral defaults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/front/r_viewinfo.h"

struct GfxCodeInput;
struct GfxFogBlock;
struct GfxViewInfo;

// The frame's fog settings in field order (the front end's blended fog
// record). Packed colours are 32-bit words whose bytes in memory are blue,
// green, red, alpha, sRGB encoded. Angles are in degrees.
struct GfxFogSettings {
  float startDist;
  float opacity;
  // The client's fog records keep their sun-direction fog flag in the first
  // byte; the constants do not read it (R_SunDirectionFog does).
  uint32_t sunDirFogFlag;
  float sunFogStartAngle;
  float sunFogEndAngle;
  float sunFogScale;
  float sunFogDir[3];
  float colorEv;
  float sunFogColorEv;
  float skyFogIntensity;
  float skyFogStartAngle;
  float skyFogEndAngle;
  float heightFogBaseHeight;
  uint32_t atmosMode;  // the first byte: non-zero selects the atmospheric model
  float atmosBlend;
  float atmosHazeSpread;      // A
  float atmosEv;
  float atmosHazeStrength;    // B
  float atmosExtinction;      // C
  float atmosInScatter;       // D
  float atmosSunHalo;         // E
  float atmosAngle1;
  float atmosAngle2;
  float atmosDir[3];
  float atmosBaseHeight;
  uint32_t unused1[2];
  uint32_t color;  // packed
  float density;
  uint32_t sunFogColor;  // packed
  float heightFogDensity;
  float atmosIntensity;
  float atmosHeightDensity;
  uint32_t atmosColor1;  // packed
  uint32_t atmosColor2;  // packed
};
static_assert(sizeof(GfxFogSettings) == 156);
static_assert(offsetof(GfxFogSettings, colorEv) == 36 && offsetof(GfxFogSettings, atmosMode) == 60);
static_assert(offsetof(GfxFogSettings, atmosDir) == 100 && offsetof(GfxFogSettings, color) == 124);
static_assert(offsetof(GfxFogSettings, atmosColor2) == 152);

// The fog record of the front end read as settings.
GfxFogSettings R_FogSettingsOf(const GfxFogBlock& block);

// The fog constants are one contiguous run of code constants.
inline constexpr uint32_t R_FOG_CONST_FIRST = CONST_SRC_CODE_FOG;
inline constexpr uint32_t R_FOG_CONST_COUNT = CONST_SRC_CODE_FOG_DEPTHHACK - CONST_SRC_CODE_FOG + 1;
static_assert(R_FOG_CONST_COUNT == 18);
static_assert(sizeof(GfxViewSetup::fogConstants) == R_FOG_CONST_COUNT * 16);

// What the set-up reads of a view and of the renderer's switches.
struct GfxFogView {
  bool fogOff;           // the view draws without fog
  float eyeHeight;       // z of the view's origin
  float worldUpInView[3];  // the third row of the world-to-view matrix
};
struct GfxFogSwitches {
  bool fog;                  // r_fog
  bool postFx;               // r_postfx_enable
  bool combinePostOpaqueFx;  // r_combinePostOpaqueFx
  float depthHackScale;      // r_fog_depthhack_scale
  bool skyFogUseTweaks;      // r_skyFogUseTweaks
  float skyFogMinAngle;      // r_sky_fog_min_angle
  float skyFogMaxAngle;      // r_sky_fog_max_angle
  float skyFogIntensity;     // r_sky_fog_intensity
};
// The renderer's switches from their dvars (unregistered: fog on, post
// effects on, the tweaks off, a depth-hack scale of 1).
GfxFogSwitches R_FogSwitchesFromDvars();

// Whether the view draws sun-direction fog: the fog records' flag, with fog
// drawn at all (the switches and the view allow it) in the distance, sun and
// height model; the atmospheric model has no sun-direction variant.
bool R_SunDirectionFog(const GfxFogSettings& fog, const GfxFogView& view, const GfxFogSwitches& sw);

// The colour scale of an exposure value: exactly -8 means "as authored"
// (1.0); otherwise 2^(ev - 2.84) times the calibration, where a calibration
// that is not above 0 counts as 0.001 (a zero or negative one would turn
// the fog black or negative).
float R_FogColorScale(float ev, float calibration);

// Writes the view's fog constants into `consts` (a code input's constant
// table). Constants the chosen model does not set keep their values.
void R_ComputeViewFogConstants(const GfxFogSettings& fog, const GfxFogView& view, const GfxFogSwitches& sw,
                               float calibration, float (*consts)[4]);

// The front end's call per view: `view` gives the fog-off switch, `eyeView`
// the origin and the world-to-view matrix; the frame's blended fog and the
// main view's exposure calibration are read here.
void R_SetupViewFogConstants(const GfxViewInfo* view, GfxCodeInput* input, const GfxViewInfo* eyeView);

// The front end's per-view step: the view's fog constants start from what
// the same view index was last given (a model leaves the constants it does
// not write), are set up, and are kept in the view's record with the
// sun-direction fog flag.
void R_PrepareViewFogConstants(GfxViewInfo* viewInfo);
// Copies the view's fog constants into a code input.
void R_ApplyViewFogConstants(const GfxViewInfo* viewInfo, GfxCodeInput* input);
// Sets the view's fog constants on a source state (versions advanced), so
// that every pass and list drawn for the view, on the render thread or a
// worker, reads the view's fog.
struct GfxSourceState;
void R_SetViewFogConstants(GfxSourceState* source, const GfxViewInfo* viewInfo);
// The main view's exposure calibration the fog reads (1 until the tone map
// sets one).
void R_SetFogExposureCalibration(float calibration);
// Forgets every view's constants (renderer start and shutdown).
void R_ResetViewFogConstants();
