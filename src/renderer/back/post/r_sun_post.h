// The scene's sun steps between the translucent list and the tone map:
// the occlusion queries and the sun sprite, the screen-space light shafts
// of the sun (volume light scatter: three blur passes over the blur
// targets, then an additive apply into the scene), and after the post-sun
// resolve the lit and emissive lists with the sun's flare, blind and glare
// and the view's flares. Also the opening of every view post pass.
//
// Render thread only, on the immediate context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxBackEndData;
struct GfxDrawListView;
struct GfxOcclusionView;
struct GfxScenePassView;

// The light-scatter settings of a view, in the view record's order.
enum GfxLightScatterValue : int32_t {
  R_SCATTER_ENABLED = 0,
  R_SCATTER_COLOR = 1,  // 1-3, sRGB
  R_SCATTER_LINEAR_ATTEN = 4,
  R_SCATTER_QUADRATIC_ATTEN = 5,
  R_SCATTER_ANGULAR_ATTEN = 6,
  R_SCATTER_DEPTH_NEAR = 7,
  R_SCATTER_DEPTH_FAR = 8,
  R_SCATTER_BACKGROUND_DISTANCE = 9,
  R_SCATTER_EV = 10,
  R_SCATTER_VALUE_COUNT = 11,
};

// The depth attenuation's reciprocal when near equals far.
inline constexpr float R_SCATTER_EQUAL_RANGE_RECIPROCAL = 10000.0f;

struct GfxLightScatterInputs {
  float sunDirection[3];
  float forward[3];
  float viewProjection[4][4];  // rows
  int16_t viewport[4];
  uint16_t sceneSize[2];  // the current ping-pong target
  uint16_t blurSize[2];   // the depth-blur targets
  float calibration;      // the view's exposure calibration
  float settings[R_SCATTER_VALUE_COUNT];
};

// Everything the passes set, computed before any draw.
struct GfxLightScatterPlan {
  float sunTexCoord[2];
  float invDistance;
  float fade;
  float strength;
  float scatter1[4];     // u, v, 1 / distance, linear attenuation
  float sceneRect[4];    // texture space
  float blurRect[4];     // texture space
  float applyColor[4];   // linear colour x strength, quadratic attenuation
  bool depthAttenuation; // the apply material with depth attenuation
  float scatter3[4];     // near, 1 / (far - near): only with depthAttenuation
};

// False when the sun is behind the camera or projects off the screen.
bool R_PlanVolumeLightScatter(const GfxLightScatterInputs* in, GfxLightScatterPlan* out);
// sRGB to linear, the piecewise curve.
float R_SrgbToLinear(float c);

// What the sun's steps need of a view; false for a view without the front
// end's record.
bool R_GetOcclusionViewOf(const GfxScenePassView* view, GfxOcclusionView* out);

// Opens a post pass on the view's current ping-pong target: the source
// state from the view, a scope on the immediate context, the target bound
// and the view rectangle set. R_EndViewPostPass closes the scope.
GfxDrawContext R_BeginViewPostPass(const GfxScenePassView* view, const char* stepName);
void R_EndViewPostPass(GfxDrawContext context);

// Scene step 18: "OccQueries" when the view's client has queries, "Sun"
// when the sun is drawn.
void R_DrawOcclusionQueriesAndSun(const GfxScenePassView* view);
// Scene step 19 (the view's light scatter is on).
void R_DrawVolumeLightScatter(const GfxScenePassView* view);
// Scene step 23: lists 24 and 28, then "SunPost" with r_postfx_enable.
void R_DrawSunPost(GfxBackEndData* frame, const GfxScenePassView* view, const GfxDrawListView* lists);

// The view flares of the "SunPost" step (the flare drawing installs it;
// none: no view flares).
using GfxViewFlareDraw = void (*)(const GfxScenePassView* view);
void R_SetViewFlareDraw(GfxViewFlareDraw draw);

// Light-scatter passes drawn since the process began (diagnostics).
uint32_t R_GetVolumeLightScatterCount();
