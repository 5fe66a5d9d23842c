// Renderer services effects use that the renderer answers from its
// stand-in until it builds them (r_fx_standin.cpp): a light-grid sample is
// white, the dynamic lights add what the effects' light list gives,
// every client has a scene entity.
#pragma once


#include <cstdint>

// The light-grid colour at a point, scaled by scale (3 floats).
void R_SampleLightGridAtPoint(const float* point, uint8_t mode, float scale, float* outColor, uint32_t flags);
// Adds a quarter of each active dynamic light's contribution at the point.
void R_AddDynamicLightsToPoint(const float* point, float scale, float* color);
// Whether the renderer holds a scene entity for that client this frame.
bool R_SceneEntityExists(int32_t clientNum);
// Marks an occlusion query's slot free.
void R_FreeOcclusionQuery(uint16_t handle);
// The bracket around the effects' update jobs that read the light grid
// (the renderer's in-effects-update flag).
void R_BeginLightGridAccess();
void R_EndLightGridAccess();
