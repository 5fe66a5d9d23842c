// Effect lights: omni-light elements (type 12, drawn with list 1 by the
// "fx pass 5" workers) and spot-light elements (type 13, drawn when the
// client game asks with its view's camera) handed to the renderer's frame
// light lists.
#pragma once

#include "effects/fx_defs.h"

// What an omni light adds: nothing while drawing or omni lights are off,
// for a culled light, or (the renderer's rule) for a width of 0 or less.
void FX_DrawOmniLight(FxDrawState* drawState);
void FX_DrawSpotLight(FxDrawState* drawState);

void FX_RegisterLightDrawers();
