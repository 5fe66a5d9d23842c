// Scripted animations: the record, the start and the root-motion move.
#include "game/g_scripted_anim.h"

#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "anim/xanim_actor_services.h"
#include "anim/xanim_delta.h"
#include "anim/xanim_update.h"
#include "anim/dobj.h"
#include "script/scr_vm.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "script/scr_memorytree.h"

namespace {

// Plays an animation on an entity and moves the entity by the animation's root motion. Starting
// one allocates a record that keeps the start placement, and the frame update advances the
// animation trees and places the entity from that record. Each placement is worked out from the
// start rather than the previous frame, so rounding does not build up. Actors are skipped by the
// frame loop here and reach the move and the release through the installed hooks. The entity owns
// its record, which is allocated and freed with this same size.
constexpr int32_t RECORD_SIZE = static_cast<int32_t>(sizeof(ScriptedAnimRecord));

// Rows forward, left, up and the translation of a placement.
void placementMatrix(const float* origin, const float* angles, float out[4][3]) {
  Axis axis;
  AnglesToAxis(angles, axis);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out[r][k] = axis[r][k];
  for (int k = 0; k < 3; ++k) out[3][k] = origin[k];
}

// The inverse of an orthogonal placement: the transposed axis and the
// translation taken back through it.
void invertPlacement(const float in[4][3], float out[4][3]) {
  // in and out must be different arrays, because writing the transpose in place would overwrite
  // elements still to be read.
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) out[r][k] = in[k][r];
  // Uses the rows just written. For origin (10,0,0) and yaw 90, out[0] is (0,-1,0), so the
  // translation becomes (0,10,0) and the origin maps back to zero.
  for (int k = 0; k < 3; ++k)
    out[3][k] = -(in[3][0] * out[0][k] + in[3][1] * out[1][k] + in[3][2] * out[2][k]);
}

}  // namespace

// An actor's own tree takes precedence over the entity's animTree field; the result may be null.
XAnimTree* G_GetEntAnimTree(const GameEntity* ent) {
  if (!ent) return nullptr;
  if (ent->actor) return Actor_GetAnimTree(ent->actor);
  return ent->animTree;
}

// Reads the entity's current placement, so the entity must be moved first. Does nothing without a
// record.
void G_ScriptedAnimSetPlacement(GameEntity* ent) {
  ScriptedAnimRecord* rec = ent ? ent->scripted : nullptr;
  if (!rec) return;
  float placement[4][3];
  placementMatrix(ent->currentOrigin, ent->currentAngles, placement);
  invertPlacement(placement, rec->invPlacement);
}

void G_StartScriptedAnim(GameEntity* ent, const float* origin, const float* angles, uint32_t anim, uint32_t rootAnim,
                         ScrString notify, bool deathplant, float blendTime) {
  if (!ent) return;
  // Releases a running animation first, otherwise its record and notify reference would leak when
  // the pointer is replaced.
  G_FreeScriptedAnim(ent);
  auto* rec = static_cast<ScriptedAnimRecord*>(MT_Alloc(RECORD_SIZE, MT_TYPE_ANIM_STATE));
  std::memset(rec, 0, sizeof(*rec));
  rec->anim = anim;
  rec->rootAnim = rootAnim;
  if (notify) {
    // The record holds its own reference, given back in G_FreeScriptedAnim; a notify of 0 takes
    // none.
    ScrString_AddRef(notify);
    rec->notify = notify;
  }
  rec->deathplant = deathplant ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    rec->origin[k] = origin[k];
    rec->angles[k] = angles[k];
  }
  rec->startTime = G_GetTime();
  rec->blendTime = blendTime;
  // Must be attached before G_ScriptedAnimSetPlacement, which finds the record through the entity.
  ent->scripted = rec;

  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  G_ScriptedAnimSetPlacement(ent);

  DObj* obj = Com_GetServerDObjForEnt(ent);
  // Without an object or an animation the entity is still moved and keeps its record, but nothing
  // starts playing.
  if (obj && anim) {
    if (rootAnim)
      XAnimSetGoalWeightKnobAll(obj, anim, rootAnim, 1.0f, blendTime, 1.0f, notify, true);
    else
      XAnimSetGoalWeightKnob(obj, anim, 1.0f, blendTime, 1.0f, notify, true);
    DObjInvalidateSkel(obj);
  }
  if (ent->linkFlags & ENT_LINKED) G_LinkEntity(ent);
}

void G_UpdateAnimScripted(GameEntity* ent) {
  ScriptedAnimRecord* rec = ent ? ent->scripted : nullptr;
  if (!rec || !rec->anim) return;
  const XAnimTree* tree = G_GetEntAnimTree(ent);
  if (!tree) return;
  // Starts from the identity, meaning no turn and no movement.
  float quat[4] = {0, 0, 0, 1};
  float trans[3] = {0, 0, 0};
  XAnimCalcAbsDeltaTree(tree, rec->anim, quat, trans);
  // UnitQuatToAxis needs unit length: (0,0,3,4) has length 5 and becomes (0,0,0.6,0.8). A zero
  // quaternion becomes the identity instead of dividing by zero.
  const float len = std::sqrt(quat[0] * quat[0] + quat[1] * quat[1] + quat[2] * quat[2] + quat[3] * quat[3]);
  if (len > 0.0f)
    for (float& q : quat) q /= len;
  else
    quat[3] = 1.0f;

  Axis start;
  AnglesToAxis(rec->angles, start);
  float origin[3];
  // The movement is in the start's own axes: from (100,0,0) at yaw 90, trans (10,0,0) leads to
  // (100,10,0).
  for (int k = 0; k < 3; ++k)
    origin[k] = rec->origin[k] + trans[0] * start[0][k] + trans[1] * start[1][k] + trans[2] * start[2][k];
  Axis delta;
  UnitQuatToAxis(quat, delta);
  Axis moved;
  // The order matters: the animation's turn is applied within the start axes, not the world's.
  MatrixMultiply(delta, start, moved);
  float angles[3];
  AxisToAngles(moved, angles);
  for (int k = 0; k < 3; ++k) {
    ent->currentOrigin[k] = origin[k];
    ent->currentAngles[k] = angles[k];
  }
  G_SetOrigin(ent, origin);
  G_SetAngle(ent, angles);
  // Relinks only an entity that was already linked, so the move never links one that was not.
  if (ent->linkFlags & ENT_LINKED) G_LinkEntity(ent);
}

void G_FreeScriptedAnim(GameEntity* ent) {
  ScriptedAnimRecord* rec = ent ? ent->scripted : nullptr;
  if (!rec) return;
  // Detached before the memory is released, so the entity never points at a freed record.
  ent->scripted = nullptr;
  if (rec->notify) ScrString_RemoveRefToString(rec->notify);
  MT_Free(rec, RECORD_SIZE);
}

void G_UpdateEntityAnimTrees(float dt) {
  // Steps within one frame at most; each stops at a notetrack.
  constexpr int32_t MAX_STEPS = 8;
  // Read once, so slots added by scripts during the loop wait for the next call.
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (!ent->inUse || !ent->animTree || ent->actor || ent->eType == ET_ACTOR || ent->eType == ET_ACTOR_CORPSE)
      continue;
    DObj* obj = Com_GetServerDObjForEnt(ent);
    // Skips an object that is bound to a different tree than the entity's.
    if (!obj || obj->tree != ent->animTree) continue;
    XAnimPrepareUpdate(obj, dt);
    for (int32_t step = 0; step < MAX_STEPS && XAnimUpdateToNextNotify(obj, dt, true); ++step) {
      // Scripts woken by a notetrack run before the rest of the step.
      if (Scr_IsSystemActive()) Scr_RunCurrentThreads();
    }
    // Checked again after the steps, since scripts run there may have freed the entity or ended
    // its animation.
    if (ent->inUse && ent->scripted && ent->scripted->started) G_UpdateAnimScripted(ent);
  }
}

void G_InstallScriptedAnimHooks() {
  // Static because the actor code is handed its address, which must outlive this call.
  static const ActorScriptedAnimHooks hooks{G_UpdateAnimScripted, G_FreeScriptedAnim};
  Actor_SetScriptedAnimHooks(&hooks);
}
