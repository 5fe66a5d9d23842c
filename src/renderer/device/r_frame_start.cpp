// The renderer frame start's calls into the backend: the material sort's
// trigger flags (set on the database thread as materials and zones come
// and go, taken on the main thread at a frame's start) and the world
// surfaces' preparation they and the world load ask for.
#include "renderer/device/r_frame_start.h"

#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/r_public.h"

void R_InvalidateMaterialSort() { R_MarkMaterialsChanged(); }

bool R_MaterialSortPending() { return R_MaterialsChangedPending(); }

void R_SetMaterialSortStartupBlock(bool blocked) { R_SetMaterialSortBlocked(blocked); }

bool R_CheckMaterialSortAtFrameStart() {
  const bool sorted = R_RunMaterialSortTriggers() == 2;
  // A new world's surfaces (or the materials' new order) are put in draw
  // order before anything of the frame draws them.
  R_RunPendingWorldSurfacePreparation();
  return sorted;
}
