// Physics proxies of the client entities: kinematic bodies in the client's
// physics worlds that follow players, actors, scriptables, movers and
// vehicles, so that what the physics of those worlds throws around bounces
// off them. The collision world keeps them in step with its links: every
// link updates them, an unlink takes them away.
#include <cstdint>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xmodel.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_world.h"
#include "collision/cm_public.h"
#include "core/hook_records.h"
#include "core/math/math_quat.h"
#include "game/g_client_services.h"

namespace {

// Turns a client entity's state into one shape (capsule, brush model, model or none) and hands it
// with a pose to a row of physics hooks. CG_UpdateEntityPhysicsProxies takes the shape from
// CG_GetEntityProxyShape, then sets or destroys the proxy world by world. proxyRow picks the hooks
// on each call, and no list of proxied entities is kept here. Only local client 0 gets proxies.
CgPhysicsProxyHooks installedProxyHooks;  // a test's row
bool proxyHooksSet = false;

// A test's row, else physics' own while the client worlds exist, else none.
const CgPhysicsProxyHooks& proxyRow() {
  // The empty static row gives callers a valid reference in every case; they test a hook for null
  // before calling it.
  static constexpr CgPhysicsProxyHooks NONE{};
  // An installed row wins even when its hooks are null, so installing an empty one turns the
  // proxies off.
  if (proxyHooksSet) return installedProxyHooks;
  const CgPhysicsProxyHooks* own = Phys_GetClientProxyRow();
  return own ? *own : NONE;
}

// Physics moves these entities itself (their bodies are the entities).
bool movedByPhysics(uint32_t trType) { return trType >= TR_UNUSED_9 && trType <= TR_FIXED; }

// A brush model the collision map has; 0 (the world) and anything outside
// the map are no shape.
bool usableBrushModel(uint32_t index) { return index != 0 && index <= 0xffff && CM_IsModelIndexValid(index); }

CgProxyShape brushShape(uint32_t index) {
  CgProxyShape s{};
  s.kind = CG_PROXY_BRUSH_MODEL;
  // The index must have passed usableBrushModel: the field has 16 bits, so 65537 would otherwise
  // become model 1.
  s.brushModel = uint16_t(index);
  s.contents = CM_GetModelContents(index);
  return s;
}

CgProxyShape modelShape(const XModel* model) {
  CgProxyShape s{};
  s.kind = CG_PROXY_MODEL;
  s.model = model;
  s.contents = XModelGetFlags(model);
  return s;
}

// The scriptable's client collision model, when it has one.
bool scriptableShape(int32_t localClientNum, const ClientEntity* cent, CgProxyShape* out) {
  int32_t scriptable = -1;
  if (!Scriptable_FindClientHit(localClientNum, &cent->currentState, &scriptable)) return false;
  if (!Scriptable_HasClientCollision(localClientNum, scriptable)) return false;
  uint32_t brushModel = 0;
  const XModel* model = nullptr;
  if (!Scriptable_GetClientCollisionModel(localClientNum, scriptable, &brushModel, &model)) return false;
  // A valid brush model wins over an XModel; index 0 or one outside the map falls through to the
  // model.
  if (usableBrushModel(brushModel)) {
    *out = brushShape(brushModel);
    return true;
  }
  if (model) {
    *out = modelShape(model);
    return true;
  }
  return false;
}

}  // namespace

void CG_SetPhysicsProxyHooks(const CgPhysicsProxyHooks* hooks) {
  installedProxyHooks = hooks ? *hooks : CgPhysicsProxyHooks{};
  proxyHooksSet = hooks != nullptr;
}

namespace {
const HookRecordRegistration CG_PHYSICS_PROXY_HOOKS_RECORD{
    "CgPhysicsProxyHooks", [] { return hookRecord(&installedProxyHooks); },
    HOOK_MEMBERS(CgPhysicsProxyHooks,
                 HOOK_SEAM(setStance),
                 HOOK_SEAM(setBrushModel),
                 HOOK_SEAM(setModel),
                 HOOK_SEAM(destroy),
                 HOOK_SEAM(destroyAll))};
}  // namespace

// The first matching rule decides: physics-moved entities give none, players and actors a capsule,
// then come scriptable collision, brush models and the first model of the DObj.
CgProxyShape CG_GetEntityProxyShape(int32_t localClientNum, int32_t entityNum) {
  CgProxyShape none{};
  if (localClientNum != 0 || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return none;
  const ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent) return none;
  const EntityState& s = cent->currentState;
  if (movedByPhysics(s.pos.trType)) return none;
  if (s.eType == ET_PLAYER || s.eType == ET_ACTOR) {
    CgProxyShape capsule{};
    capsule.kind = CG_PROXY_CAPSULE;
    capsule.stance = (s.eFlags & EF_PRONE)       ? CG_PHYS_STANCE_PRONE
                     : (s.eFlags & EF_CROUCHING) ? CG_PHYS_STANCE_CROUCH
                                                 : CG_PHYS_STANCE_STAND;
    // With a modelWord of 0 the capsule keeps its kind but gets fixed not-solid contents, so the
    // mask test in CG_UpdateEntityPhysicsProxies decides whether it stays.
    capsule.contents = s.modelWord == 0 ? CG_PHYS_CAPSULE_NOT_SOLID_CONTENTS : CG_GetEntityContents(cent);
    return capsule;
  }
  CgProxyShape scripted;
  // This comes before the type test, so a scriptable with client collision gets a shape even if
  // its type carries no client model.
  if (scriptableShape(localClientNum, cent, &scripted)) return scripted;
  if (!CG_EntityTypeCarriesClientModel(s.eType)) return none;
  // With this marker, index is a brush model number; an unusable one gives no shape and does not
  // fall back to the DObj.
  if (s.modelWord == CG_SOLID_BRUSH_MODEL) return usableBrushModel(s.index) ? brushShape(s.index) : none;
  const DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  const XModel* model = obj && obj->numModels > 0 ? DObjGetModel(obj, 0) : nullptr;
  return model ? modelShape(model) : none;
}

void CG_UpdateEntityPhysicsProxies(int32_t localClientNum, int32_t entityNum) {
  if (localClientNum != 0 || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
  const CgProxyShape shape = CG_GetEntityProxyShape(localClientNum, entityNum);
  if (shape.kind == CG_PROXY_NONE) {
    CG_DestroyEntityPhysicsProxies(entityNum);
    return;
  }
  const CgPhysicsProxyHooks& row = proxyRow();
  if (!row.destroy) return;
  // A kind other than none proves that CG_GetEntity found an entity for this number, so the
  // pointer is used without a null test.
  const ClientEntity* cent = CG_GetEntity(entityNum);
  CgProxyPose pose;
  for (int i = 0; i < 3; ++i) pose.origin[i] = cent->lerpOrigin[i];
  AnglesToQuat(cent->lerpAngles, pose.quat);
  CG_GetEntityVelocities(cent, pose.velocity, pose.angularVelocity);
  // Contents that share no bit with the mask make the proxy unwanted. The loop then destroys it in
  // each world of its kind, which also removes one left from a time when the contents matched.
  const bool wanted = (shape.contents & CG_PHYS_PROXY_CONTENTS_MASK) != 0;
  const int32_t worlds = shape.kind == CG_PROXY_CAPSULE ? CG_PHYS_CAPSULE_WORLD_COUNT : CG_PHYS_PROXY_WORLD_COUNT;
  for (int32_t world = 0; world < worlds; ++world) {
    if (!wanted) {
      row.destroy(world, entityNum);
      continue;
    }
    switch (shape.kind) {
      case CG_PROXY_CAPSULE:
        if (row.setStance) row.setStance(world, entityNum, &pose, shape.stance, shape.contents);
        break;
      case CG_PROXY_BRUSH_MODEL:
        if (row.setBrushModel)
          row.setBrushModel(world, entityNum, &pose, shape.brushModel, shape.contents);
        break;
      case CG_PROXY_MODEL:
        if (row.setModel) row.setModel(world, entityNum, &pose, shape.model, shape.contents);
        break;
      case CG_PROXY_NONE:
        break;
    }
  }
}

void CG_DestroyEntityPhysicsProxies(int32_t entityNum) {
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
  const CgPhysicsProxyHooks& row = proxyRow();
  if (row.destroyAll) row.destroyAll(entityNum);
}
