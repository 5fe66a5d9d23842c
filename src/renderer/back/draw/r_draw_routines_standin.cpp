// Recording stand-ins of the drawing paths the draw routines hand runs to
// (r_draw_routine_services.h): each reports its call to the routine draw
// trace under its own name and passes over what it was given. Instance
// runs are drawn for real (r_model_instances.h), their subdivision levels
// through the subdivision drawing (renderer/back/model/r_subdiv_draw.h).
#include "renderer/back/draw/r_draw_routine_services.h"
#include "renderer/back/draw/r_model_instances.h"

void R_DrawInstanceRun(GfxDrawContext context, GfxDrawSurfRun* run, uint32_t type, GfxInstancePath path) {
  using Entry = void (*)(GfxDrawContext, GfxDrawSurfRun*);
  static constexpr Entry ENTRIES[3][3] = {
      {R_DrawStaticModelInstances, R_DrawStaticModelInstancesEntity, R_DrawStaticModelInstancesLit},
      {R_DrawSubdivModelInstances, R_DrawSubdivModelInstancesEntity, R_DrawSubdivModelInstancesLit},
      {R_DrawSubdivPatchInstances, R_DrawSubdivPatchInstancesEntity, R_DrawSubdivPatchInstancesLit}};
  const uint32_t row = type == 9 ? 0 : type == 11 ? 1 : 2;
  ENTRIES[row][path](context, run);
}

void R_DrawSkinnedSubdivSurface(GfxDrawContext context, const GfxSkinnedSurfaceRecord* record, uint32_t type) {
  R_TraceRoutineDraw(context, type == 12 ? "skinned subdiv" : "skinned subdiv patch", record ? record->level : 0, 0,
                     0, 0);
}

void R_SetStaticModelLighting(GfxDrawContext context, const GfxStaticModelInstance&,
                              const GfxStaticModelInstanceLighting*) {
  R_TraceRoutineDraw(context, "static model lighting", 0, 0, 0, 0);
}

void R_SetupParticleCloud(GfxDrawContext context, uint32_t cloud) {
  R_TraceRoutineDraw(context, "cloud setup", cloud, 0, 0, 0);
}

void R_SetupSpark(GfxDrawContext context, uint32_t spark) { R_TraceRoutineDraw(context, "spark setup", spark, 0, 0, 0); }
