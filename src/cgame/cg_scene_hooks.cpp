// What the renderer's scene submission asks of the client game about the
// entities it adds: their placement now and a frame earlier, the head
// rotation of models whose constants carry it, and whether an entity lies
// outside every world cell.
#include <bitset>
#include <cstring>

#include "anim/dobj.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_lens.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "renderer/back/post/r_dof_bokeh.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_probes.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_services.h"
#include "script/scr_stringlist.h"

namespace {

std::bitset<R_SCENE_MAX_ENTITIES> g_outsideCells;

bool isViewModel(int32_t entityNum) {
  return entityNum == CG_VIEWMODEL_SCENE_ENTITY_HAND0 || entityNum == CG_VIEWMODEL_SCENE_ENTITY_HAND1;
}

void placement(const void* pose, int32_t entityNum, float* origin, float* angles, float* prevOrigin,
               float* prevAngles) {
  // A view model's record is its pose; any other entity answers from its
  // own client record.
  if (pose && isViewModel(entityNum)) {
    const auto* p = static_cast<const CgViewModelPose*>(pose);
    std::memcpy(origin, p->origin, sizeof(p->origin));
    std::memcpy(angles, p->angles, sizeof(p->angles));
    std::memcpy(prevOrigin, p->prevOrigin, sizeof(p->prevOrigin));
    std::memcpy(prevAngles, p->prevAngles, sizeof(p->prevAngles));
    return;
  }
  CG_CopyEntityOrigin(0, entityNum, origin);
  CG_CopyEntityAngles(0, entityNum, angles);
  std::memcpy(prevOrigin, origin, 3 * sizeof(float));
  std::memcpy(prevAngles, angles, 3 * sizeof(float));
  CG_CopyEntityPrevOrigin(0, entityNum, prevOrigin);
  CG_CopyEntityPrevAngles(0, entityNum, prevAngles);
}

bool headQuat(const void*, int32_t entityNum, const DObj* obj, float* outQuat) {
  float origin[3] = {}, angles[3] = {};
  CG_CopyEntityOrigin(0, entityNum, origin);
  CG_CopyEntityAngles(0, entityNum, angles);
  CgModelPose pose;
  CG_ModelPoseFromAngles(origin, angles, &pose);
  return CG_DObjGetTagQuat(&pose, const_cast<DObj*>(obj), "j_head", outQuat);
}

void setOutsideCells(int32_t, int32_t entityNum, bool outside) {
  if (entityNum >= 0 && entityNum < R_SCENE_MAX_ENTITIES) g_outsideCells[size_t(entityNum)] = outside;
}

}  // namespace

bool CG_IsEntityOutsideCells(int32_t entityNum) {
  return entityNum >= 0 && entityNum < R_SCENE_MAX_ENTITIES && g_outsideCells[size_t(entityNum)];
}

void CG_InstallSceneHooks() {
  static const RSceneClientHooks row = {placement, headQuat, setOutsideCells};
  R_SetSceneClientHooks(&row);
  // The server names portal groups by the script string of a target name.
  static const RPortalGroupNames names = {[](const char* name) -> uint32_t { return ScrString_Find(name); }};
  R_SetPortalGroupNames(&names);
  // The physical depth of field draws through the client game's thin lens.
  static constexpr RDofLensHooks lens = {Lens_FocalLength, Lens_CocScaleBias};
  R_SetDofLensHooks(&lens);
  // The fog colour the frame is cleared with is scaled by the exposure the
  // client game's light set gives the tone map.
  static constexpr RClearColorHooks clear = {CG_GetExposureScale};
  R_SetClearColorHooks(&clear);
}
