// The composite depth of field: the five code constants that map stored
// depth to a blur amount and a blend weight (a classic near / far /
// view-model model, or a thin lens), and the passes that leave the blurred
// scene and the near circle of confusion in the HDR post-effect targets
// the "_dof" and "_dofphy" composite materials read.
//
// Render thread only, inside the caller's scope.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/post/r_postfx_settings.h"

struct GfxScenePassView;

// The smallest divisor the constants use: a near blur, blend radius or
// maximum CoC of 0 would make them infinite.
inline constexpr float R_DOF_MIN_DIVISOR = 1.1920929e-7f;

// The constants in the order DOF_EQUATION_VIEWMODEL_AND_FAR_BLUR,
// DOF_EQUATION_SCENE, DOF_LERP_SCALE, DOF_LERP_BIAS, DOF_ROW_DELTA.
struct GfxCompositeDofConstants {
  float viewModelAndFarBlur[4];
  float scene[4];
  float lerpScale[4];
  float lerpBias[4];
  float rowDelta[4];
};

// Scene viewport W x H, display height D, render aspect a (scene height x
// display aspect / scene width), r_dof_bias.
void R_ComputeCompositeDofConstants(const GfxCompositeDofSettings* dof, float sceneW, float sceneH, float displayH,
                                    float aspect, float bias, GfxCompositeDofConstants* out);
// The thin-lens CoC of one depth range as scale and bias over stored depth.
void R_DofLensScaleBias(float focalLength, float fStop, float focusDistance, float minFocusDistance, float nearPlane,
                        const float* k, float sceneW, float sceneH, float aspect, float filmDiagonal, float* scale,
                        float* bias);

void R_SetCompositeDofConstants(GfxDrawContext context, GfxScenePassView* view);
void R_DrawCompositeDofPasses(GfxDrawContext context, GfxScenePassView* view);
