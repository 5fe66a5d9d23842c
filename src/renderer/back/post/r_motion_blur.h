// Motion blur of the 3D scene: the velocity reduced to tile maxima and
// their neighbourhood maxima, then the scene blurred along it by a quality
// material, or by the older single-pass material when the fast path is off
// (r_mbFastEnable).
//
// Render thread only, on the surface batch's draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxScenePassView;

// Opens the scope the pass order closes with R_EndMotionBlurPass; the
// current scene target is bound with the view's camera and viewport.
void R_BeginMotionBlurPass(GfxScenePassView* view);
void R_EndMotionBlurPass(GfxScenePassView* view);
// The two passes that reduce velocity target V to the tile maxima.
void R_MotionBlurTileMax(GfxDrawContext context, const GfxScenePassView* view, uint32_t velocity);
void R_MotionBlurFast(GfxDrawContext context, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                      uint32_t destination);
void R_MotionBlurOld(GfxDrawContext context, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                     uint32_t destination);
void R_DrawMotionBlur(GfxDrawContext context, const GfxScenePassView* view, uint32_t velocity, uint32_t source,
                      uint32_t destination, uint32_t drawFlag);
