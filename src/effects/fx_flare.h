// Lens flares (element type 6): the element is projected onto the screen,
// shaped and faded by curves of its screen position and of the angle
// between the view and its facing, and written as a screen-space quad into
// the renderer's flare list. Only the emissive pass, which owns the flare
// list, writes flares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effects/fx_defs.h"

// The flare block of a type-6 definition (read by copying its bytes out:
// the loaded record is only 4-byte aligned).
inline constexpr uint32_t FX_FLARE_OWN_HEIGHT_LINE = 0x1;
inline constexpr uint32_t FX_FLARE_FADE_BY_VIEW_ANGLE = 0x2;
inline constexpr uint32_t FX_FLARE_FADE_BY_SCREEN_POS = 0x4;
inline constexpr uint32_t FX_FLARE_FACING_MASK = 0x18;
inline constexpr uint32_t FX_FLARE_FACING = 0x8;
enum FxFlareCurve : int32_t {
  FX_FLARE_CURVE_SCREEN_X = 0,
  FX_FLARE_CURVE_SCREEN_Y = 1,
  FX_FLARE_CURVE_FACING_ALPHA = 2,
  FX_FLARE_CURVE_FACING_SIZE = 3,
};
struct FxFlareDef {
  float screenScale;
  uint32_t rotationMultiplier;
  uint32_t flags;
  float depthScaleStart;
  float depthScaleRange;
  float depthScaleStartSize;
  float depthScaleSizeChange;
  float radialRotationBase;
  float radialRotation;
  float widthCentre;
  float widthChange;
  float heightCentre;
  float heightChange;
  float facing[3];
  uint32_t curveCount[4];
  const float* curveSamples[4];  // count + 1 floats each
};
static_assert(offsetof(FxFlareDef, depthScaleRange) == 16 && offsetof(FxFlareDef, radialRotation) == 32);
static_assert(offsetof(FxFlareDef, facing) == 52 && offsetof(FxFlareDef, curveCount) == 64);
static_assert(offsetof(FxFlareDef, curveSamples) == 80 && sizeof(FxFlareDef) == 112);

// The curve at x, clamped to [0, 1]; a curve without samples is 1.
float FX_SampleFlareCurve(const FxFlareDef& def, int32_t curve, float x);

void FX_DrawFlare(FxDrawState* drawState);
// The quad (screen centre, two corner vectors, each 2 floats) into the
// flare list; nothing outside the emissive pass or when the list is full.
bool FX_EmitFlareQuad(FxDrawState* drawState, const float* centre, const float* e1, const float* e2);

void FX_RegisterFlareDrawer();
