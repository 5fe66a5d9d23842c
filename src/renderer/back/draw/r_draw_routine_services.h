// What the draw routines hand to the drawing paths of other backend parts:
// static model instance lists and subdivision models (types 9, 11, 13),
// skinned subdivision levels and patches (types 12, 14), the branches of
// the map's static-model runs, the world surfaces of a world run, and the
// particle-cloud and spark set-up. Each gets the draw context with its
// pass current and the routine's common set-up done.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_routines.h"

// Types 9, 11 and 13: the run from run->current on, drawn by the path the
// technique type chooses (lit, with or without entity constants); the
// path leaves run->current past what it drew.
enum GfxInstancePath : uint32_t {
  R_INSTANCE_PATH_PLAIN = 0,
  R_INSTANCE_PATH_ENTITY = 1,
  R_INSTANCE_PATH_LIT = 2,
};
void R_DrawInstanceRun(GfxDrawContext context, GfxDrawSurfRun* run, uint32_t type, GfxInstancePath path);
// Types 12 and 14: one skinned subdivision surface at its level.
void R_DrawSkinnedSubdivSurface(GfxDrawContext context, const GfxSkinnedSurfaceRecord* record, uint32_t type);
// The four static-model branches (routine 0 instanced, 1 plain, 2
// subdivision, 3 patch), over the run of records from `begin` to `end`
// (group records in the frame's surface data).
void R_DrawStaticModelBranch(GfxDrawContext context, const GfxMergeFrame* frame, uint32_t routine, bool lit,
                             const uint8_t* begin, const uint8_t* end);
// What the subdivision-level and patch branches of static-model drawing
// take from subdivision drawing and the model lighting: the last level an
// instance's level-of-detail byte draws, its refined output's streams and
// triangle index buffer bound (answers the level's triangle count, 0:
// nothing to draw); the number of patch levels of the byte (levels 0 to
// the last one); level `level`'s input streams, patch data and patch
// constants (for the last level `lastLevel`, from `patchBase`) bound
// (answers the level's regular patch count, 0: nothing bound); the model
// lighting of an instance. A surface without subdivision data draws
// nothing.
struct GfxStaticModelSurface;
struct GfxStaticModelInstance;
struct GfxStaticModelInstanceLighting;
uint32_t R_BindStaticModelSubdivLevel(GfxDrawContext context, const GfxStaticModelSurface* surface, uint8_t lod);
uint32_t R_StaticModelPatchLevels(const GfxStaticModelSurface* surface, uint8_t lod);
uint32_t R_BindStaticModelPatchLevel(GfxDrawContext context, const GfxStaticModelSurface* surface, uint32_t level,
                                     uint32_t lastLevel, uint32_t patchBase);
void R_SetStaticModelLighting(GfxDrawContext context, const GfxStaticModelInstance& instance,
                              const GfxStaticModelInstanceLighting* lighting);
// The world surfaces of the runs from `begin` to `end` (world kinds).
void R_DrawWorldRunSurfaces(GfxDrawContext context, const GfxMergeCursors* cursors, uint32_t kind,
                            const uint8_t* begin, const uint8_t* end, bool lit);
// A particle cloud's parts and a spark's constants.
void R_SetupParticleCloud(GfxDrawContext context, uint32_t cloud);
void R_SetupSpark(GfxDrawContext context, uint32_t spark);
