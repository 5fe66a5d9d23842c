// The view's colour look-up table as the composite needs it: brought up to
// date for the frame and bound for the composite materials' "_clut" reads.
#pragma once

#include "renderer/back/draw/r_draw_context.h"

struct GfxScenePassView;

void R_UpdateViewClut(GfxDrawContext context, const GfxScenePassView* view);
