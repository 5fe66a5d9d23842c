// The client's dynamic-entity records the renderer's cell jobs read. Jobs
// of many cells read them at once on the workers while the main thread is
// between frames, so each record is written whole before a frame's culling
// and only read during it.
#include "cgame/cg_dynent_render.h"

#include <cstring>

#include "renderer/device/r_mdao.h"
#include "renderer/front/r_cells_static.h"

namespace {

struct DynModelSphere {
  float centreRadius[4];  // radius < 0: no pose
};
DynModelSphere g_spheres[CG_MAX_DYN_ENT_RENDER];
struct DynModelPlacement {
  const XModel* model;
  float origin[3];
  float quat[4];
};
DynModelPlacement g_placements[CG_MAX_DYN_ENT_RENDER];
int32_t g_brushModels[CG_MAX_DYN_ENT_RENDER];
// Records at and past this number have not been written since the last
// reset and read as reset (no pose, no placement, no brush model): a reset
// rewrites only the records below it, and the first one, over static
// storage, none. Records a write skips over get the reset values then.
uint32_t g_setEnd;

// Makes dynEnt (in range) one of the records below g_setEnd.
void extendSet(uint32_t dynEnt) {
  for (; g_setEnd <= dynEnt; ++g_setEnd) {
    g_spheres[g_setEnd] = DynModelSphere{{0.0f, 0.0f, 0.0f, -1.0f}};
    g_brushModels[g_setEnd] = -1;
    g_placements[g_setEnd] = DynModelPlacement{};
  }
}

bool modelSphere(uint32_t dynModel, float* centreRadius) {
  if (dynModel >= g_setEnd) return false;
  const DynModelSphere& s = g_spheres[dynModel];
  if (s.centreRadius[3] < 0.0f) return false;
  std::memcpy(centreRadius, s.centreRadius, sizeof(s.centreRadius));
  return true;
}

bool modelPlacement(uint32_t dynModel, const XModel** model, float* origin, float* quat) {
  if (dynModel >= g_setEnd || !g_placements[dynModel].model) return false;
  const DynModelPlacement& p = g_placements[dynModel];
  *model = p.model;
  std::memcpy(origin, p.origin, sizeof(p.origin));
  std::memcpy(quat, p.quat, sizeof(p.quat));
  return true;
}

int32_t brushModel(uint32_t dynBrush) { return dynBrush < g_setEnd ? g_brushModels[dynBrush] : -1; }

}  // namespace

void CG_SetDynModelSphere(uint32_t dynModel, const float* centre, float radius) {
  if (dynModel >= CG_MAX_DYN_ENT_RENDER) return;
  extendSet(dynModel);
  DynModelSphere& s = g_spheres[dynModel];
  if (!centre || !(radius >= 0.0f)) {
    s = DynModelSphere{{0.0f, 0.0f, 0.0f, -1.0f}};
    return;
  }
  s = DynModelSphere{{centre[0], centre[1], centre[2], radius}};
}

void CG_SetDynModelPlacement(uint32_t dynModel, const XModel* model, const float* origin, const float* quat) {
  if (dynModel >= CG_MAX_DYN_ENT_RENDER) return;
  extendSet(dynModel);
  DynModelPlacement& p = g_placements[dynModel];
  if (!model || !origin || !quat) {
    p = DynModelPlacement{};
    return;
  }
  p.model = model;
  std::memcpy(p.origin, origin, sizeof(p.origin));
  std::memcpy(p.quat, quat, sizeof(p.quat));
  // A model placed again may be gathered again this frame.
  R_ClearDynModelMdaoMark(dynModel);
}

void CG_SetDynBrushModel(uint32_t dynBrush, int32_t brushModel) {
  if (dynBrush >= CG_MAX_DYN_ENT_RENDER) return;
  extendSet(dynBrush);
  g_brushModels[dynBrush] = brushModel < 0 ? -1 : brushModel;
}

void CG_ResetDynEntRender() {
  // The records below the end go back to the reset values one by one as
  // writes reach them again.
  g_setEnd = 0;
}

void CG_InstallDynEntRenderHooks() {
  CG_ResetDynEntRender();
  static const RDynEntSource source{modelSphere, brushModel, modelPlacement};
  R_SetDynEntSource(&source);
  static const MdaoDynModelSource mdao{modelPlacement};
  R_SetMdaoDynModelSource(&mdao);
}

void CG_RemoveDynEntRenderHooks() {
  R_SetDynEntSource(nullptr);
  R_SetMdaoDynModelSource(nullptr);
  CG_ResetDynEntRender();
}
