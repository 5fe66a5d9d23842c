// The HUD outline: the scene stencil that the "hud outline" list marks
// becomes an effect on a colour target, in the modes pixel, halo, curvy
// and cloak; and the view tests the front end asks when it builds a
// frame's draw lists.
//
// Render thread only; the caller holds the scope and, where the pass order
// says so, the GPU context lock.
#pragma once

#include <cstdint>

#include "renderer/back/post/r_postfx_settings.h"

struct GfxScenePassView;
struct GfxViewInfo;

// The record from the r_hudOutline* dvars (mode 1 stored as 0, the timing
// of the mode's own dvar).
void R_FillHudOutlineSettings(GfxHudOutlineSettings* out);
// The parameters of the apply shaders; answers the mode.
uint8_t R_SetHudOutlineParms(float* out, const GfxHudOutlineSettings* settings);
// 1 when drawn, 0 when the record is disabled.
int32_t R_DrawHudOutline(GfxScenePassView* view, bool fullScreen, uint32_t target, const int16_t* rect);
void R_ApplyHudOutline(GfxScenePassView* view, bool fullScreen, uint32_t target, const int16_t* rect);
void R_ApplyHudOutlineFill(GfxScenePassView* view, uint32_t target, bool fullScreen, const int16_t* rect);
void R_DrawHudOutlineFill(GfxScenePassView* view, bool fullScreen);
// The target an apply draws into: a target with a depth-stencil view is
// replaced by its depth-less alias so that the stencil can be read.
uint32_t R_HudOutlineApplyTarget(uint32_t target);

bool R_HudOutlineEnabled(const GfxScenePassView* view);
bool R_MotionBlurEnabled(const GfxScenePassView* view);
bool R_VelocityPassWanted(const GfxScenePassView* view);
