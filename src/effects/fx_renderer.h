// What effects use of the renderer that the renderer does not offer yet:
// the light-grid samples and dynamic lights of element lighting, the
// scene-entity test of bolted effects and the occlusion queries effects
// give back. Until the renderer builds them they answer from its stand-in
// (renderer/r_fx_standin.cpp): a light-grid sample is white, no dynamic
// light adds anything, every client has a scene entity.
#pragma once

#include "renderer/r_fx_services.h"
