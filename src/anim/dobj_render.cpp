// The renderer's reads of a DObj (dobj_render.h).
#include "anim/dobj_render.h"

#include <cstring>

#include "anim/anim_public.h"
#include "anim/dobj.h"
#include "anim/dobj_material.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel.h"
#include "database/db_public.h"
#include "renderer/front/r_scene_ent.h"

void DObjGetBoneMasks(const DObj* obj, uint32_t* outComputed, uint32_t* outSecond) {
  DObjGetSkelBits(obj, outComputed, outSecond);
}

void DObjSetBoneMasks(DObj* obj, const uint32_t* computed, const uint32_t* second) {
  DObjSetSkelBits(obj, computed, second);
}

bool DObjIsBoneInSecondMask(const DObj* obj, int32_t bone) {
  if (bone < 0 || bone >= DOBJ_BONE_MASK_WORDS * 32) return false;
  return (obj->skel.posedBits[bone >> 5] & (0x80000000u >> (bone & 31))) != 0;
}

uint8_t DObjGetFadeFlag(const DObj* obj) { return obj->fadeEnabled; }
float DObjGetFadeValue(const DObj* obj) { return DObjGetFade(obj); }
bool DObjHasHeadFlag(const DObj* obj) { return (obj->flags & DOBJ_FLAG_MODEL_FLAG_100) != 0; }
void DObjRegisterMaterialOverrides(const DObj* obj) { DObjQueueMaterialRemaps(obj); }
void DObjGetRenderBounds(const DObj* obj, float* outBox) { DObjGetPoseBounds(obj, outBox); }

void XModel_InstallRendererHooks() {
  RSceneDObjHooks hooks{};
  hooks.numModels = [](const DObj* obj) { return DObjGetNumModels(obj); };
  hooks.model = [](const DObj* obj, int32_t slot) -> const XModel* { return DObjGetModel(obj, slot); };
  hooks.hasTree = [](const DObj* obj) { return obj->tree != nullptr; };
  hooks.hasPhysics = [](const DObj* obj) { return obj->physBones != nullptr; };
  hooks.radius = [](const DObj* obj) { return DObjGetRadius(obj); };
  hooks.fadeFlag = DObjGetFadeFlag;
  hooks.fadeValue = DObjGetFadeValue;
  hooks.hasHeadFlag = DObjHasHeadFlag;
  hooks.registerMaterialOverrides = DObjRegisterMaterialOverrides;
  hooks.bounds = DObjGetRenderBounds;
  hooks.modelRadius = XModelGetRadius;
  hooks.modelLod = XModelGetLodForDist;
  hooks.lowerStreamingDistance = [](const XModel* model, float dist) { DB_NoteModelDistance(model, dist, 1.0f); };
  R_SetSceneDObjHooks(&hooks);
}
