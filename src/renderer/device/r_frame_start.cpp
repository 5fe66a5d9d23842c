// The renderer frame start's calls into the backend: the material sort's
// trigger flags (set on the database thread as materials and zones come
// and go, taken on the main thread at a frame's start).
#include "renderer/device/r_frame_start.h"

#include "renderer/back/material/r_material.h"
#include "renderer/r_public.h"

void R_InvalidateMaterialSort() { R_MarkMaterialsChanged(); }

bool R_MaterialSortPending() { return R_MaterialsChangedPending(); }

void R_SetMaterialSortStartupBlock(bool blocked) { R_SetMaterialSortBlocked(blocked); }

bool R_CheckMaterialSortAtFrameStart() { return R_RunMaterialSortTriggers() == 2; }
