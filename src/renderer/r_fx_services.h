// Renderer services effects use that the renderer answers from its
// stand-in until it builds them (r_fx_standin.cpp): a light-grid sample is
// white, the dynamic lights add what the effects' light list gives.
#pragma once


#include <cstdint>

// The light-grid colour at a point, scaled by scale (3 floats).
void R_SampleLightGridAtPoint(const float* point, uint8_t mode, float scale, float* outColor, uint32_t flags);
// Adds a quarter of each active dynamic light's contribution at the point.
void R_AddDynamicLightsToPoint(const float* point, float scale, float* color);
// Whether the renderer holds a scene entity for that client this frame
// (renderer/front/r_scene_ent.h).
bool R_SceneEntityExists(int32_t clientNum);
// Marks an occlusion query's slot free.
void R_FreeOcclusionQuery(uint16_t handle);
// The bracket around the effects' update jobs that read the light grid
// (the renderer's in-effects-update flag).
void R_BeginLightGridAccess();
void R_EndLightGridAccess();

// Code-mesh buffers as effects fill them: renderer/front/r_codemesh.h. A
// pass claims one (owner 1 translucent, 2 emissive, 3 shadows), reserves
// vertices, indices and argument slots in it, writes them in place and adds
// draw surfaces over runs of indices.
#include "renderer/front/r_codemesh.h"
// The glass buffers and surfaces, and the per-slot record of the pieces the
// glass pass drew this frame (R_GetGlassPieceRenderInfo).
#include "renderer/front/r_glass.h"

// Sun shadows this frame, and how many cascades they have (the shadow
// code-mesh buffers are 2 to 1 + that count): the main view's sun-shadow
// partitions as the front end last set them up (renderer/front/r_sun_shadow.cpp).
bool R_SunShadowsActive();
int32_t R_GetSunShadowCascadeCount();
// An effect light's intensity as the renderer takes it: value / 0.00064516,
// then scaled by the effect system's light exposure (the renderer cannot
// read the effect system, so the exposure is handed in).
float R_ScaleLightIntensity(float value, float lightExposure);

// The effects' own occlusion queries: where the query looks from, and the
// last measured visible fraction (0 to 1).
void R_SetOcclusionQueryOrigin(uint16_t handle, const float* point);
float R_GetOcclusionQueryVisibility(uint16_t handle);
// A visible fraction moved toward target: by frameMsec / fadeInMsec when
// rising, frameMsec / fadeOutMsec when falling, at once when that fade time
// is not positive, never past the target.
float R_StepVisibility(float current, float target, int32_t fadeInMsec, int32_t fadeOutMsec, float frameMsec);

// The spark mesh of the frame: renderer/back/model/r_sparks.h.
#include "renderer/back/model/r_sparks.h"
// The frame's flare list, open while the emissive pass runs:
// renderer/front/r_flares.h.
#include "renderer/front/r_flares.h"
