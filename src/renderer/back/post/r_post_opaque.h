// Model ambient occlusion (the occluders' upload, three compute passes over
// 16 x 16 tiles at half resolution, then the occlusion volumes) and the
// post-opaque composite: one full-screen pass that applies ambient
// occlusion (screen-space, hemispherical or model) and fog to the opaque
// scene, its material chosen by AO quality and fog kind.
#pragma once

#include <cstdint>

struct GfxBackEndData;
struct GfxDeviceState;
struct GfxScenePassView;
struct GfxSourceState;
struct GfxSsaoSettings;
struct GfxSsaoPassParams;
struct MdaoFrame;

// What the composite needs of the view's fog.
struct GfxAoFogInputs {
  bool sunFog;              // sun-direction fog
  float sunFogParams[4];    // (0, 1, 0, 0) means none
  float sunFogDensity;
  float sunFogDirection[3];
  float density;            // normal fog
  float start;
  float plane[4];           // the fog plane (normal, distance)
};
// The fog of a view from its already-set fog constants: the normal fog's
// density and start from CONST_SRC_CODE_FOG (0, 1 - opacity, -d, d * s0),
// the sun-direction fog's parameters from the same vector ((0, 1, 0, 0)
// when the fog is off), its density from CONST_SRC_CODE_FOG_SUN_CONSTS
// (-d * sun fog scale, ...) and its direction from
// CONST_SRC_CODE_FOG_SUN_DIR. Sun-direction fog is the caller's to set.
void R_ReadAoFogInputs(const float (*consts)[4], GfxAoFogInputs* out);
// The same from a view's own fog constants (its set-up's eighteen), with
// the view's sun-direction fog flag; no view: no fog.
struct GfxViewInfo;
void R_ReadViewAoFog(const GfxViewInfo* info, GfxAoFogInputs* out);

bool R_FogActive(const GfxAoFogInputs& fog);
// The composite's material index (0: nothing to do).
uint32_t R_PostOpaqueMaterialIndex(uint32_t ao, const GfxAoFogInputs& fog);
// The material name of an index (null for indices without one).
const char* R_PostOpaqueMaterialName(uint32_t index);

// The view's model-AO mode (0 without the view's model-AO flag).
int32_t R_MdaoMode(const GfxScenePassView* view);
// The AO value of the composite: max(SSAO mode, model-AO mode), 3 counted as 2.
uint32_t R_PostOpaqueAoValue(const GfxScenePassView* view);
bool R_PostOpaqueActive(const GfxScenePassView* view);
// The view's first scene target: the ping-pong target when the composite
// will run, so that the composite leaves the scene in
// R_RENDERTARGET_SCENE, where the scene is without it and where the lists
// drawn after it and the frame's finishing look for it.
uint32_t R_PostOpaqueSceneTarget(const GfxScenePassView* view);
// The same decision from the front end's view alone (its scene AO values,
// its model-AO mode and its own fog constants, with the AO variables as
// they are now): the front end keeps it in the view's set-up before the
// view's lists are queued, so workers record the opaque lists into it.
uint32_t R_ViewFirstSceneTarget(const GfxViewInfo* info);
// The first scene target a view's set-up names; R_RENDERTARGET_NONE when
// it names neither scene target (a view built without the front end's
// set-up, which the backend decides for itself).
uint32_t R_ViewSetupFirstSceneTarget(const GfxViewInfo* info);
// The view's fog record (the scene passes fill it from the view's own fog
// constants each frame, R_ReadViewAoFog).
GfxAoFogInputs* R_GetViewAoFog(int32_t viewIndex);

// The AO record of the composite: (power, step, sharpness, step / height,
// 0, 0.299 k, 0.587 k, 0.114 k, colour scale).
void R_SetAoCompositeConstants(const GfxSsaoSettings& s, uint32_t ao, bool mdaoPath, uint32_t target,
                               GfxSsaoPassParams* out);
// The composite pass of a view, on the batch's draw context.
void R_DrawPostOpaqueComposite(GfxScenePassView* view);

// ---- model AO ----

// Clamps the count, builds the constant block and uploads the frame's
// occluders (frame code, before the scene passes).
void R_UploadMdaoOccluders(GfxBackEndData* frame);
void R_BuildMdaoConstants(MdaoFrame* mdao, const float* origin, const float (*projection)[4],
                          const float (*worldToView)[4], const int16_t* viewport, uint32_t lutWidth,
                          uint32_t lutHeight);
// The tile grid of a viewport.
void R_MdaoTileGrid(int32_t viewportWidth, int32_t viewportHeight, uint32_t* tx, uint32_t* ty);
void R_DrawMdao(GfxBackEndData* frame, GfxDeviceState* device, GfxScenePassView* view);
void R_CreateMdaoSampler();
void R_ReleaseMdaoSampler();

// Start-up and device reset: the views' AO settings and the HemiAO state.
void R_ResetAoState();
