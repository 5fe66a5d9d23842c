// Drawing of the flare elements the front end queued for a view: each
// element's material through its flare technique (type 8), one pass at a
// time over the run of elements that share the material.
//
// Render thread only, on the surface batch's draw context.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"

struct GfxFlareBuffer;
struct GfxScenePassView;

inline constexpr uint32_t R_TECHNIQUE_FLARE = 8;

// The view's range of the executing frame's flare elements, after the sun
// post effects.
void R_DrawViewFlares(GfxScenePassView* view);
// Elements [first, first + count) of the buffer; answers the draws made.
uint32_t R_DrawFlareElements(GfxDrawContext context, const GfxScenePassView* view, const GfxFlareBuffer* buffer,
                             uint32_t first, uint32_t count);
