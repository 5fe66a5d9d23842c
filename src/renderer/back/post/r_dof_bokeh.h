// Physical depth of field with bokeh: the thin lens turns the stored depth
// into a circle of confusion (a linear function of depth in each of the two
// depth ranges, the scene's and the view model's), the CoC's tile maxima and
// their neighbourhood are built, and the scene is blurred with a hexagonal,
// octagonal or circular bokeh into the other scene target, which becomes
// the current one.
//
// Render thread, inside a state scope. The lens math belongs to the client
// game, which installs it; without it the pass blurs nothing.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxScenePassView;
struct GfxViewInfo;

// The bokeh shapes (r_dof_physical_bokehShape); any other value is circular.
inline constexpr uint32_t R_DOF_SHAPE_HEXAGONAL = 0;
inline constexpr uint32_t R_DOF_SHAPE_OCTAGONAL = 1;
inline constexpr uint32_t R_DOF_SHAPE_CIRCULAR = 2;
// The largest blur radius in pixels the gather shaders sample.
inline constexpr float R_DOF_MAX_RADIUS = 32.0f;
// Floor of the lens's S - f.
inline constexpr float R_DOF_EPSILON = 1.1920929e-7f;
inline constexpr float R_DOF_MM_TO_INCH = 0.0393701f;
// The reversed depth's two ranges: the scene in 0..63/64, the view model
// (near plane 0.1) in 63/64..1.
inline constexpr float R_DOF_VIEWMODEL_NEAR = 0.1f;
inline constexpr float R_DOF_SCENE_RANGE[3] = {0.984375f, 0.0f, 1.0f};
inline constexpr float R_DOF_VIEWMODEL_RANGE[3] = {0.015625f, -0.984375f, 1.0f};
// A pass draws into at most this many targets at once.
inline constexpr uint32_t R_DOF_MAX_PASS_TARGETS = 3;
inline constexpr uint32_t R_DOF_MAX_PASS_TEXTURES = 3;
inline constexpr uint32_t R_DOF_MAX_PASSES = 8;
// The render-target suite the multiple-target passes bind.
inline constexpr uint32_t R_DOF_MRT_SUITE = 6;

// The view's depth-of-field block as the backend reads it.
struct GfxDofBlock {
  float viewModelStart, viewModelEnd;
  float nearStart, nearEnd, farStart, farEnd;
  float nearBlur, farBlur;
  uint8_t physicalEnabled;
  uint8_t bokehEnabled;
  float bokehRotation;   // degrees
  float bokehSharpness;  // 0..1
  uint8_t reducedRadius;  // halves the blur radius; the circular gather at low quality
  float filmDiagonal;     // millimetres
  float minFocusDistance;
  float maxCocDiameter;  // pixels of a 480-line screen
  float fStop;
  float focusDistance;
  float physicalWeight;  // CoC scale; active above 0.01
  float viewModelFStop;
  float viewModelFocusDistance;
  uint32_t bokehQuality;  // 0 low, 1 medium, 2 high
};
// From the front end's view record (its block of 20 values and the preset).
void R_DofBlockOf(const GfxViewInfo* view, GfxDofBlock* out);

// What the pass asks of the client game's lens: the focal length of a
// vertical field of view on the film, and the CoC scale and bias of one
// depth range.
struct RDofLensHooks {
  float (*focalLength)(float tanHalfFovY, float filmDiagonal, float aspect);
  void (*cocScaleBias)(float f, float N, float D, float w, float h, float divisor, float m, float z0,
                       const float* rangeConstants, float* outScale, float* outBias);
};
void R_SetDofLensHooks(const RDofLensHooks* hooks);  // null: none
const RDofLensHooks* R_GetDofLensHooks();

// The scene as the equations see it.
struct GfxDofViewShape {
  float width, height;  // scene pixels
  float aspect;         // pixel aspect: height x display aspect / width
  float focalLength;    // world units
  float nearPlane;      // world units
};

// R: the maximum CoC diameter in pixels of this height, halved with the
// reduced-radius byte, then capped at 32.
float R_DofMaxBlurRadius(const GfxDofBlock* dof, float height);
// (scene scale, scene bias, view-model scale, view-model bias) times
// physical weight / R. Zero (no blur) when R is 0 or the lens is missing.
void R_SetDofEquation(const GfxDofBlock* dof, const GfxDofViewShape* shape, float* outEquation);
// (r s / (a W), r s / H, r, 1 - sharpness) with r = R / 2.
void R_SetDofParams(const GfxDofBlock* dof, const GfxDofViewShape* shape, float s, float* outParams);

// Depth of field active (the physical weight above 0.01, or a classic range
// that is not empty), and with both bytes set the bokeh pass runs.
bool R_DofActive(const GfxViewInfo* view);
bool R_DofBokehEnabled(const GfxViewInfo* view);
bool R_DofBokehActive(const GfxViewInfo* view);
// r_dof_physical_bokehPreset, _bokehShape, _bokehRotation, _bokehSharpness
// (with the device, and again after a lost device is reset).
void R_RegisterDofBokehDvars();

// One draw of the pass.
struct GfxDofPassTexture {
  uint32_t id;      // TEXTURE_SRC_CODE_
  uint32_t target;  // the render target whose image it reads
};
struct GfxDofPass {
  const char* material;
  uint32_t targets[R_DOF_MAX_PASS_TARGETS];  // first the target; R_RENDERTARGET_NONE ends
  uint32_t textureCount;
  GfxDofPassTexture textures[R_DOF_MAX_PASS_TEXTURES];
  float params[4];      // CONST_SRC_CODE_DOF_PARAMS at the draw
  bool tileParamsSet;
  float tileParams[4];  // CONST_SRC_CODE_DOF_TILE_PARAMS, when set for it
};
struct GfxDofBokehPlan {
  uint32_t shape;
  float radius;  // R
  float equation[4];
  uint32_t passCount;
  GfxDofPass passes[R_DOF_MAX_PASSES];
};
// The passes for a block, a scene shape, the shape dvar's value and the
// current and other scene targets. Ws x Hs is the float depth's size,
// Wt x Ht the first tile target's.
void R_PlanDofBokeh(const GfxDofBlock* dof, const GfxDofViewShape* shape, uint32_t bokehShape, uint32_t current,
                    uint32_t other, const uint16_t* floatZSize, const uint16_t* tileSize, GfxDofBokehPlan* out);

// The whole pass for one view: planned, drawn on the context (when it has
// a device context) and the scene pair swapped.
void R_DofPhysicalBokeh(GfxDrawContext context, GfxScenePassView* view);
// The plan of the last run (tests read it).
const GfxDofBokehPlan* R_GetLastDofBokehPlan();
