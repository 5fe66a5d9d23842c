// What the post effects read of a view: the composite's grading and
// effect switches, the composite depth of field, the HUD outline, motion
// blur and post anti-aliasing. The backend's view record holds one; the
// view's fields are copied into it each frame.
#pragma once

#include <cstdint>

// HUD-outline modes (r_hudOutlinePostMode; 1 is stored as 0).
inline constexpr uint8_t R_HUD_OUTLINE_MODE_PIXEL = 0;
inline constexpr uint8_t R_HUD_OUTLINE_MODE_HALO = 2;
inline constexpr uint8_t R_HUD_OUTLINE_MODE_CURVY = 3;
inline constexpr uint8_t R_HUD_OUTLINE_MODE_CLOAK = 4;

struct GfxHudOutlineSettings {
  uint8_t enabled;
  uint8_t mode;
  uint8_t timing;  // R_HUD_OUTLINE_AFTER_COLORIZE .. R_HUD_OUTLINE_BEFORE_HUDFX
  float width;
  float alpha0;
  float alpha1;
  float haloBlurRadius;
  float haloLumScale;
  float haloDarkenScale;
  float curvyBlurRadius;
  float curvyWidth;
  float curvyDepth;
  float curvyLumScale;
  float curvyDarkenScale;
  float cloakBlurRadius;
  float cloakLumScale;
  float cloakDarkenScale;
};

// The depth-of-field block as the composite reads it, with the lens of the
// view (near plane and focal length in world units and millimetres).
struct GfxCompositeDofSettings {
  float viewModelStart, viewModelEnd;
  float nearStart, nearEnd;
  float farStart, farEnd;
  float nearBlur, farBlur;
  uint8_t physical;
  uint8_t bokeh;  // the physical bokeh pass is on
  float filmDiagonal;
  float minFocusDistance;
  float maxCocDiameter;  // pixels of a 480-line screen
  float fStop, focusDistance;
  float physicalWeight;
  float viewModelFStop, viewModelFocusDistance;
  float nearPlane;
  float focalLength;
};

// Chromatic-aberration modes.
inline constexpr uint32_t R_CHROMAB_FULL_SCREEN = 1;
inline constexpr uint32_t R_CHROMAB_HUD = 2;

// Anti-aliasing modes.
inline constexpr uint16_t R_AA_NONE = 0;
inline constexpr uint16_t R_AA_FXAA = 1;
inline constexpr uint16_t R_AA_SMAA = 2;
inline constexpr uint16_t R_AA_SMAA_T2X = 3;
inline constexpr uint16_t R_AA_SMAA_FILMIC = 4;
inline constexpr uint16_t R_AA_SMAA_T2X_FILMIC = 5;

struct GfxPostFxViewSettings {
  uint8_t colorMatrixKind;  // 0: the "_color" materials, else "_color2"
  uint8_t clutActive;
  uint8_t daltonizeMode;  // daltonization when 1
  uint8_t waterSheeting;
  uint8_t nightVision;
  uint8_t nightVisionGrainSuppressed;
  uint8_t digitalDistortSuppressed;
  float blurAmount;  // added to r_blur for the full-screen blur
  float digitalDistortAmount;
  float digitalDistortParm;
  uint32_t chromabMode;  // R_CHROMAB_*
  float chromab[4];      // p0, p1, p2, strength
  float distortion[4];   // d0 .. d3 of the water sheeting
  uint32_t fadeTimes[3]; // a, b, d
  GfxHudOutlineSettings hudOutline;
  GfxCompositeDofSettings dof;
  uint8_t motionBlurQuality;  // 0 low, 1 medium, 2 high
  float fxaaSubpixel;
  float smaaThreshold[2];  // modes 2 and 4; modes 3 and 5
  float smaaValues[2];
  uint16_t flareFirst;  // the view's range of the frame's flare elements
  uint16_t flareCount;
};
