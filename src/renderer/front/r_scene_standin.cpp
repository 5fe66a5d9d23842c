// The front-end frame's callees that belong to subsystems not built yet.
// Without a renderer world there are no cells, surfaces, lights or shadow
// casters, so each does what a view with no world does: nothing, or the
// least its caller reads back.
#include "renderer/front/r_scene_services.h"

#include "core/dvars/dvar.h"

uint32_t R_GetWorldLightmapCount() { return 0; }
void R_ApplyLightmapOverride(const char*, const char*) {}

void R_UpdateClientRagdolls(int32_t) {}
void R_AddShadowSceneEntities(GfxViewInfo*) {}
void R_StreamTabulateView(int32_t) {}
