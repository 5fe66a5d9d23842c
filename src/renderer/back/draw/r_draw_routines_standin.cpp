// Recording stand-ins of the drawing paths the draw routines hand runs to
// (r_draw_routine_services.h): each reports its call to the routine draw
// trace under its own name and passes over what it was given. Type-9
// instance runs are drawn for real (r_model_instances.h).
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_model_instances.h"

void R_DrawInstanceRun(GfxDrawContext context, GfxDrawSurfRun* run, uint32_t type, GfxInstancePath path) {
  if (type == 9) {
    if (path == R_INSTANCE_PATH_PLAIN) return R_DrawStaticModelInstances(context, run);
    if (path == R_INSTANCE_PATH_ENTITY) return R_DrawStaticModelInstancesEntity(context, run);
    return R_DrawStaticModelInstancesLit(context, run);
  }
  static constexpr const char* NAMES[3] = {"instances plain", "instances entity", "instances lit"};
  const DrawSurf* first = run->current;
  R_TraceRoutineDraw(context, NAMES[path], type, 0, 0, 0);
  ++run->current;
  while (run->current < run->end && (run->current->fields & R_BATCH_MASK_W0) == (first->fields & R_BATCH_MASK_W0) &&
         (run->current->sortKey & R_BATCH_MASK_W1) == (first->sortKey & R_BATCH_MASK_W1))
    ++run->current;
}

void R_DrawSkinnedSubdivSurface(GfxDrawContext context, const GfxSkinnedSurfaceRecord* record, uint32_t type) {
  R_TraceRoutineDraw(context, type == 12 ? "skinned subdiv" : "skinned subdiv patch", record ? record->level : 0, 0,
                     0, 0);
}

uint32_t R_BindStaticModelSubdivLevel(GfxDrawContext context, const GfxStaticModelSurface*, uint8_t lod) {
  R_TraceRoutineDraw(context, "subdiv level bind", lod, 0, 0, 0);
  return 0;
}

uint32_t R_StaticModelPatchLevels(const GfxStaticModelSurface*, uint8_t lod) { return lod + 1u; }

uint32_t R_BindStaticModelPatchLevel(GfxDrawContext context, const GfxStaticModelSurface*, uint32_t level,
                                     uint32_t patchBase) {
  R_TraceRoutineDraw(context, "patch level bind", level, patchBase, 0, 0);
  return 0;
}

void R_SetStaticModelLighting(GfxDrawContext context, const GfxStaticModelInstance&,
                              const GfxStaticModelInstanceLighting*) {
  R_TraceRoutineDraw(context, "static model lighting", 0, 0, 0, 0);
}

void R_SetupParticleCloud(GfxDrawContext context, uint32_t cloud) {
  R_TraceRoutineDraw(context, "cloud setup", cloud, 0, 0, 0);
}

void R_SetupSpark(GfxDrawContext context, uint32_t spark) { R_TraceRoutineDraw(context, "spark setup", spark, 0, 0, 0); }
