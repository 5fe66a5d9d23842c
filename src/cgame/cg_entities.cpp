// The client entity walk, placement and the entities' level save.
#include "cgame/cg_entities.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim_update.h"
#include "bgame/bg_platform.h"
#include "bgame/bg_player.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_entity_types.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_event_fx.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_posing.h"
#include "cgame/cg_reactive_motion.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_world.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/memory/memfile.h"
#include "cgame/cg_view.h"
#include "cgame/cg_render_services.h"
#include "collision/cm_records.h"
#include "effects/fx_elem_spawn.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/r_public.h"

namespace {

// CG_GetEntity reaches these records for entity numbers at and past MAX_GENTITIES and folds the
// number with & 1: MAX_GENTITIES gives record 0, the next number record 1, the one after it record
// 0 again. The array therefore has to hold at least two records.
ClientEntity poseOnly[CG_POSE_ONLY_RECORDS];
CgEntityPhysicsHooks physicsHooks{};  // a test's row
// Tells an installed row with empty members from no installed row. Without it an empty row could
// not switch the physics services off, since CG_GetEntityPhysicsHooks would go on to physics' own
// row.
bool physicsHooksSet = false;
CgEntitySoundHooks soundHooks{};
CgEntityScriptableHooks scriptableHooks{};
// Cleared at the start of each walk, not at its end. CG_AddEntity calls made after the walk, such
// as for deferred entities, add to the same counts until the next walk begins.
CgEntityWalkStats stats{};
// The cell-filter dvar's value at the last walk, to notice a change.
int32_t lastSkipFilter = -1;
// Set for the length of one walk. The walk clears it at its end, so an entity added later in the
// frame is filed by the distance test in filterIntoCells.
bool skipFilterChanged = false;

// Both trajectory type ranges include their ends. The physics range takes the pose from a rigid
// body and skips interpolation; the ragdoll range interpolates first and then lets the ragdoll
// replace the origin.
constexpr uint32_t TR_PHYSICS_FIRST = 9;
constexpr uint32_t TR_PHYSICS_LAST = 10;
constexpr uint32_t TR_RAGDOLL_FIRST = 11;
constexpr uint32_t TR_RAGDOLL_LAST = 13;
constexpr uint8_t ET_ACTOR_TYPE = 13;
// An actor (or its corpse) whose first type byte is this keeps its own
// pose: its ragdoll does not follow the animation.
constexpr uint8_t ACTOR_RAGDOLL_OWN_POSE = 4;
// A modelWord of this value marks an entity drawn from a brush model instead of a model.
// CG_AddEntity uses it to choose the brush link over cell filing and to move a loop sound to the
// brush's centre.
constexpr uint32_t BRUSH_MODEL_WORD = 0xffffff;
// The first loop of the walk skips types from here up: they are neither placed nor added to the
// frame.
constexpr uint8_t EVENT_TYPE_FIRST = 16;
// A script mover faces another entity when the number it carries is below this: 3997 defers the
// mover, 3998 and above leave it in the walk.
constexpr int32_t ENTITY_WORLD = 3998;

void copy3(float* dst, const float* src) { std::memcpy(dst, src, 3 * sizeof(float)); }

// The comparison is exact, with no tolerance: a step from 1.0 to 1.00001 is a change and leads to
// a relink, while 0.0 and -0.0 are equal.
bool differs(const float* a, const float* b) {
  for (int32_t i = 0; i < 3; ++i)
    if (!(a[i] == b[i])) return true;  // a NaN counts as a change
  return false;
}

// d wrapped into the short way round.
float shortWay(float d) { return d - 360.0f * std::floor(d / 360.0f + 0.5f); }

// The number is the distance in records from entity 0, so it holds for pointers into that array.
// CG_CalcEntityLerpPositions checks the range of the result before it uses it.
int32_t entityNumOf(const ClientEntity* cent) {
  const ClientEntity* first = CG_GetEntity(0);
  return static_cast<int32_t>(cent - first);
}

bool hasModel(int32_t entityNum) { return Com_GetClientDObj(entityNum, 0) != nullptr; }

// Asked both when a ragdoll is created and when a saved one is loaded, so that a ragdoll behaves
// alike on either path.
bool ragdollFollowsAnimation(const EntityState& s) {
  const bool actor = s.eType == ET_ACTOR_TYPE || s.eType == CG_ET_ACTOR_CORPSE;
  return !(actor && s.typeData[0] == ACTOR_RAGDOLL_OWN_POSE);
}

// Through the installed row when there is one, else the client game's own
// sound play.
void playByIndex(int32_t localClientNum, int32_t entityNum, const float* origin, uint16_t soundIndex) {
  if (soundHooks.playByIndex)
    soundHooks.playByIndex(localClientNum, entityNum, origin, soundIndex);
  else
    CG_PlaySoundAliasByIndex(localClientNum, entityNum, origin, soundIndex, 0);
}

// A script mover facing another entity and the turret the local player
// uses are processed after the walk.
bool deferredInWalk(const ClientGameState* cgs, const EntityState& state) {
  // The faced entity's number is the first two bytes of typeData, copied out so that neither
  // alignment nor aliasing matters. The walk and its event pass both ask this function, so an
  // entity deferred in one is also left out of the other.
  if (state.eType == CG_ET_SCRIPTMOVER) {
    uint16_t facing;
    std::memcpy(&facing, state.typeData, sizeof(facing));
    return facing < ENTITY_WORLD;
  }
  return state.eType == CG_ET_TURRET && state.typeWord == uint32_t(cgs->clientNum);
}

// The handle has three states: 0 means no body was tried yet, CG_PHYS_HANDLE_FAILED that none will
// be, and other values name a body. A body is made on the first call that finds 0, and a failure
// is kept, so creation is not tried again each frame.
void physicsPose(ClientEntity* cent, int32_t entityNum, CgEntityTransitionState* ts, float* origin, float* angles) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  const ClientGameState* cgs = CG_GetClientGameState(0);
  if (ts->physicsHandle == 0) {
    // An entity whose trajectory began longer ago than the limit gets no body; at exactly the
    // limit it still does. A row without createBody ends the same way, as a failed handle.
    if (cgs->time - cent->currentState.pos.trTime > CG_PHYS_LATE_LIMIT_MS || !physicsRow.createBody) {
      ts->physicsHandle = CG_PHYS_HANDLE_FAILED;
    } else {
      const uint64_t handle =
          physicsRow.createBody(entityNum, cent->currentState.pos.trBase, cent->currentState.apos.trBase);
      ts->physicsHandle = handle == 0 ? CG_PHYS_HANDLE_FAILED : handle;
      // The trajectory deltas give the new body its starting motion, once, right after creation.
      // Later calls find a non-zero handle and do not push again.
      if (handle != 0 && physicsRow.pushBody)
        physicsRow.pushBody(entityNum, handle, cent->currentState.pos.trType, cent->currentState.pos.trDelta,
                              cent->currentState.apos.trDelta);
    }
  }
  // When there is no body, or bodyPose gives no pose, the bases of the two trajectories stand in.
  // Both outputs are written on either path, so the caller can compare them at once.
  if (ts->physicsHandle != CG_PHYS_HANDLE_FAILED && physicsRow.bodyPose &&
      physicsRow.bodyPose(ts->physicsHandle, origin, angles))
    return;
  copy3(origin, cent->currentState.pos.trBase);
  copy3(angles, cent->currentState.apos.trBase);
}

// The renderer files a moved model into the world cells again once it left
// the 16-unit neighbourhood of where it was filed last. A change of the
// filter dvar takes the entity out of the cell lists first and files it
// again wherever it is.
void filterIntoCells(int32_t entityNum, const ClientEntity* cent, CgEntityTransitionState* ts) {
  if (!skipFilterChanged) {
    float d2 = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
      const float d = cent->lerpOrigin[i] - ts->lastFilteredPosition[i];
      d2 += d * d;
    }
    // Compares squared distances to spare the root. An entity exactly at the limit stays where it
    // was filed. The distance counts from the last filing and not from the last frame, so slow
    // drift adds up until it crosses the limit.
    if (d2 <= CG_REFILTER_DISTANCE_SQ) return;
  } else {
    R_UnlinkEntityFromCells(0, entityNum);
  }
  // The position is recorded before the model is looked up, so an entity without a model is also
  // marked as filed here and comes back once it has moved far enough.
  copy3(ts->lastFilteredPosition, cent->lerpOrigin);
  ++stats.filtered;
  const DObj* obj = Com_GetClientDObj(entityNum, 0);
  if (!obj) return;
  // With the filter dvar on the model goes into the sphere list alone.
  R_FilterModelIntoScene(lastSkipFilter != 0 ? CG_FILTER_SPHERE_LIST_ONLY : 0, entityNum, cent->lerpOrigin,
                         DObjGetRadius(obj) + CG_FILTER_RADIUS_MARGIN);
}

}  // namespace

// The local client number is not used: there is one set of entities. Null comes back for a
// negative number, so callers that may hold one must test the result.
ClientEntity* CG_GetEntity(int32_t, int32_t entityNum) {
  if (entityNum < 0) return nullptr;
  if (entityNum >= int32_t(MAX_GENTITIES)) return &poseOnly[(entityNum - int32_t(MAX_GENTITIES)) & 1];
  return CG_GetEntity(entityNum);
}

ClientEntity* CG_GetEntityIfValid(int32_t localClientNum, int32_t entityNum, bool mustBeValid) {
  ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  // The snapshot flag is asked of real entities only. Pose-only records pass even with
  // mustBeValid, as no snapshot lists them.
  if (cent && mustBeValid && entityNum < int32_t(MAX_GENTITIES) && !(cent->flags & CG_ENT_IN_SNAPSHOT)) return nullptr;
  return cent;
}

void CG_ResetPoseOnlyRecords() {
  std::memset(poseOnly, 0, sizeof(poseOnly));
  poseOnly[0].poseType = CG_POSE_TYPE_POSE_ONLY;
  // -1 stands for no earlier value: the next walk takes over the dvar's value without treating it
  // as a change, and so does not unlink and refile the entities.
  lastSkipFilter = -1;
}

uint8_t CG_GetPoseOnlyType(int32_t index) {
  return index >= 0 && index < CG_POSE_ONLY_RECORDS ? poseOnly[index].poseType : 0;
}

// The pointer leads into the live record, so what it shows changes when the entity is next placed.
// Use CG_CopyEntityOrigin to keep a value.
const float* CG_GetEntityOrigin(int32_t localClientNum, int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  return cent ? cent->lerpOrigin : nullptr;
}

// Leaves out untouched when there is no such entity, as the other copying functions here do; the
// caller sets a default first if it needs one.
void CG_CopyEntityOrigin(int32_t localClientNum, int32_t entityNum, float* out) {
  if (const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum)) copy3(out, cent->lerpOrigin);
}

void CG_CopyEntityAngles(int32_t localClientNum, int32_t entityNum, float* out) {
  if (const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum)) copy3(out, cent->lerpAngles);
}

void CG_CopyEntityPrevOrigin(int32_t, int32_t entityNum, float* out) {
  if (const CgEntityTransitionState* ts = CG_GetTransitionState(entityNum)) copy3(out, ts->prevOrigin);
}

void CG_CopyEntityPrevAngles(int32_t, int32_t entityNum, float* out) {
  if (const CgEntityTransitionState* ts = CG_GetTransitionState(entityNum)) copy3(out, ts->prevAngles);
}

// Has to run before the frame's new pose is written, or the previous and the current pose would be
// the same and the motion between frames would be lost.
void CG_SavePrevPose(ClientEntity* cent) {
  copy3(cent->prevOrigin, cent->lerpOrigin);
  copy3(cent->prevAngles, cent->lerpAngles);
}

// Numbers from MAX_GENTITIES up mean sound objects here, but the view in
// CG_GetEntityAxisAndOrigin, and the two functions take origin and axis in opposite order.
// Swapping one for the other changes more than the arguments. With no record both outputs stay as
// they were.
void CG_GetEntityOriginAndAxis(int32_t localClientNum, int32_t entityNum, float* origin, float (*axis)[3]) {
  if (entityNum >= int32_t(MAX_GENTITIES)) {
    // A sound origin of the snapshot stands behind the numbers from 4000.
    if (const SoundObjectRecord* object = CG_GetSoundObjectRecord(entityNum)) {
      copy3(origin, object->origin);
      AnglesToAxis(object->angles, axis);
    }
    return;
  }
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  if (!cent) return;
  copy3(origin, cent->lerpOrigin);
  AnglesToAxis(cent->lerpAngles, axis);
}

// The effects' entityOrientation service. An effect bolted to a number past the real entities
// follows the camera, because the frame's view axis and origin are returned for it.
void CG_GetEntityAxisAndOrigin(int32_t localClientNum, int32_t entityNum, float (*axis)[3], float* origin) {
  if (entityNum >= int32_t(MAX_GENTITIES)) {
    if (const ClientGameState* cgs = CG_GetClientGameState(localClientNum)) {
      std::memcpy(axis, cgs->refdef.axis, sizeof(cgs->refdef.axis));
      copy3(origin, cgs->refdef.origin);
    }
    return;
  }
  const ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  if (!cent) return;
  AnglesToAxis(cent->lerpAngles, axis);
  copy3(origin, cent->lerpOrigin);
}

bool CG_IsLocalPlayerEntity(int32_t entityNum) {
  if (entityNum != 0) return false;  // the player's client number
  const auto connected = CG_GetClientHooks().localClientConnected;
  return connected && connected(entityNum);
}

bool CG_IsEntityBoostMode(const ClientEntity* cent) {
  // Looks at the low byte of typeWord alone, so what the higher bytes hold cannot set it off.
  return cent && (cent->currentState.typeWord & 0xff & CG_MOVEMENT_EFFECTS_BIT) != 0;
}

// The row is copied, so the caller's record may go away afterwards. Null does not empty the
// services: it hands them back to physics' own row.
void CG_SetEntityPhysicsHooks(const CgEntityPhysicsHooks* hooks) {
  physicsHooks = hooks ? *hooks : CgEntityPhysicsHooks{};
  physicsHooksSet = hooks != nullptr;
}
// An installed row comes first, then physics' own, then an empty one. The reference is valid in
// each case, but its members may be null, so callers test each before calling it.
const CgEntityPhysicsHooks& CG_GetEntityPhysicsHooks() {
  static constexpr CgEntityPhysicsHooks NONE{};
  if (physicsHooksSet) return physicsHooks;
  const CgEntityPhysicsHooks* own = Phys_GetClientEntityRow();
  return own ? *own : NONE;
}
void CG_SetEntitySoundHooks(const CgEntitySoundHooks* hooks) { soundHooks = hooks ? *hooks : CgEntitySoundHooks{}; }

namespace {
const HookRecordRegistration CG_ENTITY_PHYSICS_HOOKS_RECORD{
    "CgEntityPhysicsHooks", [] { return hookRecord(&physicsHooks); },
    HOOK_MEMBERS(CgEntityPhysicsHooks,
                 HOOK_SEAM(createBody),
                 HOOK_SEAM(bodyPose),
                 HOOK_SEAM(pushBody),
                 HOOK_SEAM(createRagdoll),
                 HOOK_SEAM(ragdollState),
                 HOOK_SEAM(ragdollOrigin),
                 HOOK_SEAM(freeRagdoll),
                 HOOK_SEAM(saveBody),
                 HOOK_SEAM(loadBody),
                 HOOK_SEAM(destroyBody),
                 HOOK_SEAM(saveRagdoll),
                 HOOK_SEAM(loadRagdoll),
                 HOOK_SEAM(bulletImpact),
                 HOOK_SEAM(bodyMass),
                 HOOK_SEAM(addImpulse),
                 HOOK_SEAM(playerBody),
                 HOOK_SEAM(destroyPlayerBody),
                 HOOK_SEAM(ragdollExplosion),
                 HOOK_SEAM(modelBulletImpact),
                 HOOK_SEAM(modelExplosion))};
const HookRecordRegistration CG_ENTITY_SCRIPTABLE_HOOKS_RECORD{
    "CgEntityScriptableHooks", [] { return hookRecord(&scriptableHooks); },
    HOOK_MEMBERS(CgEntityScriptableHooks,
                 HOOK_NEEDED(update))};
const HookRecordRegistration CG_ENTITY_SOUND_HOOKS_RECORD{
    "CgEntitySoundHooks", [] { return hookRecord(&soundHooks); },
    HOOK_MEMBERS(CgEntitySoundHooks,
                 HOOK_SEAM(playByIndex))};
}  // namespace
// Null empties the row, and the walk then passes over the snapshot's scriptables.
void CG_SetEntityScriptableHooks(const CgEntityScriptableHooks* hooks) {
  scriptableHooks = hooks ? *hooks : CgEntityScriptableHooks{};
}

// Frees the body but cannot clear the handle, which it gets by value. The caller has to overwrite
// the stored one, as CG_LoadEntities does.
void CG_DestroyEntityBody(uint64_t handle) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  if (handle == 0 || handle == CG_PHYS_HANDLE_FAILED) return;
  // Without physics' row nothing made the body, so there is nothing to free.
  if (physicsRow.destroyBody) physicsRow.destroyBody(handle);
}

// Ragdoll handles have 0 alone as their empty value here. The owner clears its stored handle and
// flag itself, as CG_FreeEntityRagdolls does.
void CG_ReleaseEntityRagdoll(uint32_t handle) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  if (handle == 0) return;
  if (physicsRow.freeRagdoll) physicsRow.freeRagdoll(handle);
}

// Places the entity for this frame and returns whether its pose changed, which CG_AddEntity turns
// into a relink. A false return also covers the cases where nothing could be placed: no client
// state, a number out of range, or a physics entity without a model.
bool CG_CalcEntityLerpPositions(ClientEntity* cent) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  // The pose-only records have no states to place them by.
  const int32_t n = entityNumOf(cent);
  if (n < 0 || n >= int32_t(MAX_GENTITIES)) return false;
  CgEntityTransitionState* ts = cent;
  const ClientGameState* cgs = CG_GetClientGameState(0);
  if (!cgs) return false;
  const uint32_t type = cent->currentState.pos.trType;
  if (type >= TR_PHYSICS_FIRST && type <= TR_PHYSICS_LAST) {
    if (!hasModel(n)) return false;
    float origin[3];
    float angles[3];
    physicsPose(cent, n, ts, origin, angles);
    const bool changed = differs(origin, cent->lerpOrigin) || differs(angles, cent->lerpAngles);
    copy3(cent->lerpOrigin, origin);
    copy3(cent->lerpAngles, angles);
    return changed;
  }
  const EntityState& next = ts->nextState;
  // The current state is evaluated at the previous snapshot's time and the next state at the newer
  // one's. With a snapshot missing, the frame's own time takes its place.
  const int32_t t0 = cgs->prevSnap ? int32_t(cgs->prevSnap->serverTime) : cgs->time;
  const int32_t t1 = cgs->snap ? int32_t(cgs->snap->serverTime) : cgs->time;
  const float f = cgs->frameInterpolation;
  bool changed = false;
  // A stationary entity already at its next base is left alone, which spares two evaluations. The
  // next state's base is the one compared, so a stationary entity about to be moved is still
  // interpolated.
  if (!(type == TR_STATIONARY && !differs(cent->lerpOrigin, next.pos.trBase))) {
    float current[3];
    float target[3];
    BG_EvaluateTrajectory(&cent->currentState.pos, t0, current);
    BG_EvaluateTrajectory(&next.pos, t1, target);
    float origin[3];
    // With current 100, target 110 and f 0.25 the origin comes to 102.5.
    for (int32_t i = 0; i < 3; ++i) origin[i] = current[i] + (target[i] - current[i]) * f;
    changed = differs(origin, cent->lerpOrigin);
    copy3(cent->lerpOrigin, origin);
  }
  if (!(cent->currentState.apos.trType == TR_STATIONARY && !differs(cent->lerpAngles, next.apos.trBase))) {
    float current[3];
    float target[3];
    BG_EvaluateTrajectory(&cent->currentState.apos, t0, current);
    BG_EvaluateTrajectory(&next.apos, t1, target);
    float angles[3];
    // Turns the short way: from 350 to 10 the raw difference is -340, shortWay makes it 20, and at
    // f 0.5 the angle is 360. The result is not wrapped back into 0..360, so readers must accept
    // such values.
    for (int32_t i = 0; i < 3; ++i) angles[i] = current[i] + shortWay(target[i] - current[i]) * f;
    changed = differs(angles, cent->lerpAngles) || changed;
    copy3(cent->lerpAngles, angles);
  }
  if (type >= TR_RAGDOLL_FIRST && type <= TR_RAGDOLL_LAST) {
    // The flag is set even when createRagdoll returns 0, so a refused ragdoll is not asked for
    // again each frame. CG_FreeEntityRagdolls clears the flag and allows another try.
    if (!ts->ragdoll && physicsRow.createRagdoll) {
      ts->ragdollHandle = physicsRow.createRagdoll(n, ragdollFollowsAnimation(cent->currentState));
      ts->ragdoll = 1;
      ++stats.ragdolls;
    }
    float origin[3];
    // Until the ragdoll runs and reports an origin, the interpolated one stands. Only the origin
    // is replaced; the angles stay interpolated. The comparison is with the lerpOrigin already
    // updated above, so a ragdoll lying away from its trajectory counts as changed.
    if (ts->ragdollHandle != 0 && physicsRow.ragdollState && physicsRow.ragdollOrigin &&
        physicsRow.ragdollState(ts->ragdollHandle) >= CG_RAGDOLL_STATE_RUNNING &&
        physicsRow.ragdollOrigin(ts->ragdollHandle, origin)) {
      changed = differs(origin, cent->lerpOrigin) || changed;
      copy3(cent->lerpOrigin, origin);
    }
  }
  return changed;
}

// The order matters: the entity is placed first, then linked for drawing and for traces from that
// pose, then heard, and added to the frame last. Pose-only numbers are turned away.
void CG_AddEntity(int32_t localClientNum, int32_t entityNum) {
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
  ClientEntity* cent = CG_GetEntity(entityNum);
  CgEntityTransitionState* ts = cent;
  ++stats.added;
  const EntityState& s = cent->currentState;
  // Aim assist keeps the positions of players and marked targets current.
  if (s.eType == ET_PLAYER || (s.eFlags & EF_AIM_TARGET)) CG_AimAssistUpdateTarget(localClientNum, entityNum);
  // Soldiers and turrets keep their compass records.
  if (s.eType == ET_PLAYER || s.eType == ET_ACTOR) CG_CompassUpdateActor(localClientNum, entityNum);
  if (s.eType == CG_ET_TURRET) CG_CompassUpdateTurret(localClientNum, entityNum);
  bool relink = true;
  // A view-linked entity is not placed here; whoever linked it has set its pose. relink stays true
  // for it, since this function cannot tell whether it moved.
  if (!(cent->flags & CG_ENT_VIEW_LINKED)) {
    const bool moved = CG_CalcEntityLerpPositions(cent);
    const bool lightingStale = !(cent->flags & CG_ENT_LIGHTING_ORIGIN_VALID);
    const bool mover = s.eType == CG_ET_SCRIPTMOVER;
    // Vehicles, their corpses, linked brush movers and movers with a model are also relinked while
    // standing still if their lighting origin is no longer valid. Other types wait until they
    // move.
    const bool watchesLighting = s.eType == ET_VEHICLE || s.eType == ET_VEHICLE_CORPSE ||
                                 (mover && (s.eFlags & EF_BRUSH_MOVER_LINKED)) ||
                                 (mover && s.modelWord != BRUSH_MODEL_WORD);
    relink = moved || (watchesLighting && lightingStale);
  }
  // CG_AddEntityToFrame reads this flag further down, so it has to be settled, set or cleared,
  // before that call. A flag left from the last frame would otherwise be passed on.
  if (relink) {
    cent->flags |= CG_ENT_RELINK;
    ++stats.relinked;
  } else {
    cent->flags &= ~CG_ENT_RELINK;
  }
  // A free brush mover goes through the brush-model link, and only when it moved. Other entities,
  // linked brush movers among them, go through filterIntoCells, which makes its own distance test.
  const bool brushMover = s.eType == CG_ET_SCRIPTMOVER && s.modelWord == BRUSH_MODEL_WORD &&
                          !(s.eFlags & EF_BRUSH_MOVER_LINKED) && s.typeWord == 0;
  if (brushMover) {
    if (relink) CG_UpdateBrushModelLink(entityNum, false);
  } else {
    filterIntoCells(entityNum, cent, ts);
  }
  // The traces see the entity where it now is (an entity reset unlinks it).
  if (relink || !CG_EntityIsLinked(localClientNum, entityNum)) CG_LinkEntityForCollision(localClientNum, entityNum);
  // Tested after placing, because placing is what may set the failed handle. The return also keeps
  // the entity from sounding its loop and from entering the frame.
  if (ts->physicsHandle == CG_PHYS_HANDLE_FAILED) {
    // Never drawn: its trace link (if any) goes.
    if (cent->collisionModel || cent->contents) CG_UnlinkEntityFromCollision(entityNum);
    return;
  }
  if (s.loopSound != 0) {
    // A brush-model entity sounds from the centre of its brush model.
    float origin[3];
    copy3(origin, cent->lerpOrigin);
    if (s.modelWord == BRUSH_MODEL_WORD)
      for (int32_t i = 0; i < 3; ++i) origin[i] += cent->box.midPoint[i];
    playByIndex(localClientNum, entityNum, origin, s.loopSound);
    ++stats.loopSounds;
  }
  // Comes after the sound and the collision link: a hidden entity is still heard and still linked
  // for traces, and only its drawing and its HUD record are left out.
  if (s.eFlags & EF_HIDDEN) return;
  CG_AddEntityToFrame(localClientNum, entityNum);
  if (s.eFlags & EF_HUD_RECORD) CG_HudRecordEntity(localClientNum, entityNum);
}

// The caller's deferred array needs room for as many numbers as the snapshot has entities, as no
// capacity is checked here. The deferred entities have their previous pose saved but are neither
// placed nor added; the caller does that afterwards.
void CG_AddPacketEntities(int32_t localClientNum, uint16_t* deferred, int32_t* deferredCount) {
  stats = {};
  *deferredCount = 0;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs || !cgs->snap) return;
  // Read once for the whole walk, so that all its entities are filed by the same value. From 0 to
  // 1 is a change; from -1 to 1 is the first walk after a reset and is none.
  const int32_t skip = Dvar_GetIntByName("cg_skipDObjFilterIntoCells");
  skipFilterChanged = lastSkipFilter != -1 && skip != lastSkipFilter;
  lastSkipFilter = skip;
  const ServerSnapshot* snap = cgs->snap;
  // The renderer takes the walk's cell updates as one batch.
  R_BeginEntityCellUpdates();
  for (int32_t i = 0; i < snap->entityCount; ++i) {
    const int32_t n = snap->entities[i];
    ClientEntity* cent = CG_GetEntity(n);
    if (!cent || cent->currentState.eType >= EVENT_TYPE_FIRST) continue;
    // Done ahead of the branches, so deferred and view-linked entities have a previous pose too,
    // although they are not placed in this loop.
    CG_SavePrevPose(cent);
    if (deferredInWalk(cgs, cent->currentState)) {
      deferred[(*deferredCount)++] = uint16_t(n);
      ++stats.deferred;
    } else if (!(cent->flags & CG_ENT_VIEW_LINKED)) {
      CG_AddEntity(localClientNum, n);
    }
  }
  // The snapshot's scriptable objects take their client step.
  if (scriptableHooks.update) {
    for (int32_t i = 0; i < snap->scriptableCount; ++i) {
      scriptableHooks.update(localClientNum, snap->scriptables[i]);
      ++stats.scriptables;
    }
  }
  // The snapshot's sound objects sound at their positions, as the entity
  // numbers from 4000 on.
  for (int32_t i = 0; i < snap->soundCount; ++i) {
    // Sound index 5 becomes object number 4005. CG_GetEntityOriginAndAxis understands the same
    // numbers, so a playing sound can look up its position again.
    const int32_t objectNum = int32_t(MAX_GENTITIES) + snap->sounds[i];
    const SoundObjectRecord* object = CG_GetSoundObjectRecord(objectNum);
    if (!object) continue;
    playByIndex(localClientNum, objectNum, object->origin, uint16_t(object->word));
    ++stats.soundObjects;
  }
  const CgFrameState* frame = CG_GetFrameState();
  // A pass of its own, after the first loop has placed its entities. It does not filter by type,
  // so event types, which that loop skipped, are checked here as well.
  if (frame->entitiesResetThisFrame) {
    for (int32_t i = 0; i < snap->entityCount; ++i) {
      const int32_t n = snap->entities[i];
      const ClientEntity* cent = CG_GetEntity(n);
      if (!cent || deferredInWalk(cgs, cent->currentState) || (cent->flags & CG_ENT_VIEW_LINKED)) continue;
      CG_CheckEntityEvents(localClientNum, n);
      ++stats.eventChecks;
    }
  }
  // Closes the batch opened before the entity loop. There is no return between the two; one added
  // there would leave the batch open and the changed flag set.
  R_FlushEntityCellUpdates();
  skipFilterChanged = false;
}

CgEntityWalkStats CG_GetEntityWalkStats() { return stats; }

// The frame's walk step: the walk itself, handing back the deferred list.
int32_t CG_BuildEntityProcessList(int32_t localClientNum, uint16_t* out, int32_t capacity) {
  // Has a slot for each entity number, which is what the unchecked writes of CG_AddPacketEntities
  // need. Being static, it is shared by all calls, so two must not run at once.
  static uint16_t deferred[MAX_GENTITIES];
  int32_t count = 0;
  CG_AddPacketEntities(localClientNum, deferred, &count);
  // Entries past the caller's capacity are dropped without notice: with 5 deferred and room for 3,
  // the first 3 are returned and the other 2 are not processed.
  if (count > capacity) count = capacity;
  std::memcpy(out, deferred, sizeof(uint16_t) * size_t(count));
  return count;
}

namespace {

// The mover's pose at a time, interpolated between the snapshots as the walk
// does, with the time taken as a fraction of the snapshot interval clamped
// to -1..1.
void moverPoseAt(const ClientEntity* mover, const CgEntityTransitionState* ts, int32_t time, float* origin,
                 float* angles) {
  const ClientGameState* cgs = CG_GetClientGameState(0);
  const int32_t t0 = cgs && cgs->prevSnap ? int32_t(cgs->prevSnap->serverTime) : time;
  const int32_t t1 = cgs && cgs->snap ? int32_t(cgs->snap->serverTime) : time;
  // With snapshots at 1000 and 1050, time 1025 gives 0.5, and 1075 gives 1.5, clamped to 1. Equal
  // times give 0 instead of a division by zero. Negative values run the motion backwards by at
  // most one interval.
  float f = t1 != t0 ? float(time - t0) / float(t1 - t0) : 0.0f;
  f = f < -1.0f ? -1.0f : (f > 1.0f ? 1.0f : f);
  float a[3], b[3];
  BG_EvaluateTrajectory(&mover->currentState.pos, t0, a);
  BG_EvaluateTrajectory(&ts->nextState.pos, t1, b);
  for (int32_t i = 0; i < 3; ++i) origin[i] = a[i] + (b[i] - a[i]) * f;
  BG_EvaluateTrajectory(&mover->currentState.apos, t0, a);
  BG_EvaluateTrajectory(&ts->nextState.apos, t1, b);
  for (int32_t i = 0; i < 3; ++i) angles[i] = a[i] + shortWay(b[i] - a[i]) * f;
}

bool carryingMover(int32_t moverNum) {
  // Leaves out 0, the player's own number, and the numbers from the world's 3998 up. Of the rest
  // only script movers and vehicles carry anything.
  if (moverNum < 1 || moverNum > 3997) return false;
  const ClientEntity* mover = CG_GetEntity(moverNum);
  return mover && (mover->currentState.eType == CG_ET_SCRIPTMOVER || mover->currentState.eType == ET_VEHICLE);
}

}  // namespace

// Writes its outputs only when the mover really moved between the two times. The caller has to
// fill them beforehand, as CG_GetEntityPositionAtTime does with the base position and zero
// changes.
void CG_MoveWithMover(const float* base, int32_t moverNum, int32_t time1, int32_t time2, uint32_t contentMask,
                      PlayerState* player, float* outPosition, float* outPositionChange, float* outAngleChange) {
  ClientEntity* mover = CG_GetEntity(moverNum);
  const CgEntityTransitionState* ts = CG_GetTransitionState(moverNum);
  if (!mover || !ts || !player) return;
  float oldOrigin[3], oldAngles[3], newOrigin[3], newAngles[3];
  moverPoseAt(mover, ts, time1, oldOrigin, oldAngles);
  moverPoseAt(mover, ts, time2, newOrigin, newAngles);
  bool moved = false;
  for (int32_t i = 0; i < 3; ++i)
    if (std::fabs(newOrigin[i] - oldOrigin[i]) >= 0.001f || std::fabs(newAngles[i] - oldAngles[i]) >= 0.001f)
      moved = true;
  if (!moved) return;
  // The player's traces see the mover where it will be.
  float savedOrigin[3], savedAngles[3];
  // The mover's drawn pose is borrowed for the push and put back right after it. A return between
  // the two would leave the mover standing at its time2 pose for the rest of the frame.
  copy3(savedOrigin, mover->lerpOrigin);
  copy3(savedAngles, mover->lerpAngles);
  copy3(mover->lerpOrigin, newOrigin);
  copy3(mover->lerpAngles, newAngles);
  bounds shape;
  BG_GetPlayerBounds(player, &shape);
  PlatformPush push{};
  push.shape = &shape;
  copy3(push.newOrigin, newOrigin);
  copy3(push.newAngles, newAngles);
  copy3(push.oldOrigin, oldOrigin);
  copy3(push.oldAngles, oldAngles);
  copy3(push.point, base);
  push.platformEntity = uint32_t(moverNum);
  push.passEntity = uint32_t(player->clientNum);
  push.handler = PMOVE_HANDLER_CLIENT;
  // A mask of 0 means the caller has no wish of its own and takes the player's usual trace mask.
  push.mask = contentMask ? contentMask : PM_PLAYER_TRACE_MASK;
  push.stepScale = 0.05f;
  push.attached = player->otherFlags & POF_ON_PLATFORM;
  push.airborne = player->groundEntityNum == uint16_t(ENTITYNUM_NONE) ? 1u : 0u;
  push.ps = player;
  BG_PushPlayerWithPlatform(&push);
  copy3(mover->lerpOrigin, savedOrigin);
  copy3(mover->lerpAngles, savedAngles);
  for (int32_t i = 0; i < 3; ++i) {
    outPosition[i] = push.result[i];
    outPositionChange[i] = push.result[i] - base[i];
    // The flag keeps the mover's turn from the player's view angles only; the position change from
    // the push is kept.
    outAngleChange[i] = (mover->currentState.eFlags & EF_MOVER_NO_ANGLE_CARRY) ? 0.0f : newAngles[i] - oldAngles[i];
  }
}

void CG_GetEntityPositionAtTime(const float* base, int32_t moverNum, int32_t time1, int32_t time2, float* outPosition,
                                float* outPositionChange, float* outAngleChange, uint32_t contentMask,
                                PlayerState* player) {
  // Set first, because the returns below, and CG_MoveWithMover when nothing moved, leave the
  // outputs as they are: the base position and no change.
  for (int32_t i = 0; i < 3; ++i) {
    outPositionChange[i] = 0.0f;
    outAngleChange[i] = 0.0f;
    outPosition[i] = base[i];
  }
  if (!carryingMover(moverNum)) return;
  const ClientEntity* mover = CG_GetEntity(moverNum);
  if (player) {
    // A linked or used player, or one the mover does not carry, stays.
    if (player->pmType == PM_NORMAL_LINKED || player->pmType == PM_DEAD_LINKED || (player->pmFlags & PMF_NOT_CARRIED))
      return;
    CG_MoveWithMover(base, moverNum, time1, time2, contentMask, player, outPosition, outPositionChange,
                     outAngleChange);
    return;
  }
  // Without a player nothing is traced: the point just takes the mover's shift. A mover going from
  // 100 to 104 takes a base of 10 to 14. Only the current state is evaluated, not the next
  // snapshot's, and the mover's turn does not swing the point around it.
  float a[3], b[3];
  BG_EvaluateTrajectory(&mover->currentState.pos, time1, a);
  BG_EvaluateTrajectory(&mover->currentState.pos, time2, b);
  for (int32_t i = 0; i < 3; ++i) outPositionChange[i] = b[i] - a[i];
  BG_EvaluateTrajectory(&mover->currentState.apos, time1, a);
  BG_EvaluateTrajectory(&mover->currentState.apos, time2, b);
  for (int32_t i = 0; i < 3; ++i) {
    outAngleChange[i] = b[i] - a[i];
    outPosition[i] = base[i] + outPositionChange[i];
  }
}

namespace {

// Does not return: the error abandons the load. The checks in CG_LoadEntities rely on that and go
// on as if the entry were good.
[[noreturn]] void refuseEntry(int32_t number) {
  Com_Error(ERR_DROP, "\x1fG_LoadGame: entitynum out of range (%i, MAX = %i)", number, int32_t(MAX_GENTITIES));
}

bool liveHandle(uint64_t handle) { return handle != 0 && handle != CG_PHYS_HANDLE_FAILED; }

}  // namespace

// Each entry is the number, event sequence, pose type, body marker with the body's data if 1, then
// ragdoll marker with the ragdoll's data if 1. CG_LoadEntities reads the same order and sizes, so
// a change here needs the same change there.
void CG_SaveEntities(MemFile* file) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) {
    ClientEntity* cent = CG_GetEntity(n);
    CgEntityTransitionState* ts = CG_GetTransitionState(n);
    if (!(cent->flags & CG_ENT_IN_SNAPSHOT)) continue;
    int16_t number = int16_t(n);
    MemFile_WriteData(file, sizeof(number), &number);
    MemFile_WriteData(file, sizeof(ts->lastEventSequence), &ts->lastEventSequence);
    MemFile_WriteData(file, 1, &ts->poseType);
    // A live body keeps its description (and its model's name); an active
    // ragdoll its record. Without the physics' save there is nothing to keep.
    const uint8_t body = hasModel(n) && liveHandle(ts->physicsHandle) && physicsRow.saveBody ? 1 : 0;
    MemFile_WriteData(file, 1, &body);
    if (body) physicsRow.saveBody(n, ts->physicsHandle, file);
    // A ragdoll in a state other than the active one gets marker 0 and is not saved, even if its
    // handle is live.
    const uint8_t ragdoll = ts->ragdoll && liveHandle(ts->ragdollHandle) && physicsRow.ragdollState &&
                                    physicsRow.saveRagdoll &&
                                    physicsRow.ragdollState(ts->ragdollHandle) == CG_RAGDOLL_STATE_ACTIVE
                                ? 1
                                : 0;
    MemFile_WriteData(file, 1, &ragdoll);
    if (ragdoll) physicsRow.saveRagdoll(ts->ragdollHandle, file);
  }
  // -1 ends the list. It cannot be mistaken for an entry, as entity numbers start at 0.
  const int16_t end = -1;
  MemFile_WriteData(file, sizeof(end), &end);
}

void CG_LoadEntities(MemFile* file) {
  const CgEntityPhysicsHooks& physicsRow = CG_GetEntityPhysicsHooks();
  for (;;) {
    int16_t number = -1;
    MemFile_ReadData(file, sizeof(number), &number);
    // A file that ends early stops the load here just as the end mark does; entries already read
    // stay in place.
    if (file->failed || number == -1) return;
    uint32_t sequence = 0;
    uint8_t poseType = 0;
    MemFile_ReadData(file, sizeof(sequence), &sequence);
    MemFile_ReadData(file, 1, &poseType);
    if (file->failed) return;
    // A negative number other than the end or an unknown pose type refuses
    // the load as an out-of-range entry, before anything of it is kept.
    if (number < 0 || number >= int16_t(MAX_GENTITIES) || poseType > CG_POSE_TYPE_POSE_ONLY) refuseEntry(number);
    uint8_t bodyMarker = 0;
    MemFile_ReadData(file, 1, &bodyMarker);
    if (file->failed) return;
    // A saved body with no loader is refused instead of skipped: its length is not stored, so the
    // bytes after it could not be found.
    if (bodyMarker > 1 || (bodyMarker && !physicsRow.loadBody)) refuseEntry(number);
    uint64_t body = 0;
    if (bodyMarker) {
      body = physicsRow.loadBody(number, file);
      if (file->failed || body == 0) refuseEntry(number);
    }
    uint8_t ragdollMarker = 0;
    MemFile_ReadData(file, 1, &ragdollMarker);
    uint32_t ragdoll = 0;
    if (!file->failed && ragdollMarker == 1 && physicsRow.loadRagdoll) {
      // Whether the ragdoll follows the animation comes from the entity's current state, which
      // therefore has to be in place before this load runs.
      const ClientEntity* cent = CG_GetEntity(number);
      ragdoll = physicsRow.loadRagdoll(number, ragdollFollowsAnimation(cent->currentState), file);
    }
    // A marker of 1 without a loader also ends here, since ragdoll is still 0 then. A read failure
    // returns quietly, while a bad marker or a ragdoll that could not be made drops with an error.
    if (file->failed || ragdollMarker > 1 || (ragdollMarker && ragdoll == 0)) {
      // Nothing of a bad entry stays: its body goes again.
      if (body && physicsRow.destroyBody) physicsRow.destroyBody(body);
      if (file->failed) return;
      refuseEntry(number);
    }
    // The entity is first written to here, once the whole entry has been read and accepted, so a
    // refused entry leaves its old values alone.
    CgEntityTransitionState* ts = CG_GetTransitionState(number);
    ts->lastEventSequence = sequence;
    ts->poseType = poseType;
    if (body) {
      // A body the entity still had goes: the saved one replaces it.
      if (liveHandle(ts->physicsHandle) && ts->physicsHandle != body) CG_DestroyEntityBody(ts->physicsHandle);
      ts->physicsHandle = body;
    }
    if (ragdoll) {
      ts->ragdollHandle = ragdoll;
      ts->ragdoll = 1;
    }
  }
}

void CG_FreeEntityRagdolls(uint32_t localClientMask) {
  // Bit 0 stands for local client 0, the one client with ragdolls here: masks 1 and 3 free them,
  // mask 2 does nothing.
  if (!(localClientMask & 1u)) return;
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) {
    CgEntityTransitionState* ts = CG_GetTransitionState(n);
    if (ts->ragdollHandle != 0) CG_ReleaseEntityRagdoll(ts->ragdollHandle);
    ts->ragdollHandle = 0;
    ts->ragdoll = 0;
  }
}

bool CG_ResetEntityLightingCache(int32_t entityNum, bool force) {
  CgEntityTransitionState* ts = CG_GetTransitionState(entityNum);
  if (!ts) return false;
  // The slot is cleared even when the function returns false. The result says whether a marker was
  // set or the reset was forced: marker 0 without force gives false, with force true.
  ts->lightingSlot = 0;
  if (!force && !ts->lightingMarker) return false;
  ts->lightingMarker = 0;
  return true;
}

void CG_InstallRendererHooks() {
  // Static because the renderer is handed its address and goes on using it after this function
  // returns. It is built on the first call, and later calls install the same row.
  static const RClientGameHooks row = [] {
    RClientGameHooks h{};
    h.resetEntityLightingCache = [](int32_t, int32_t entityNum) { CG_ResetEntityLightingCache(entityNum, false); };
    h.shellShockScreenStep = CG_UpdateShockScreen;
    h.computeSunPosition = CG_ComputeSunPosition;
    h.setSunVisibility = CG_SetSunVisibility;
    h.clearSunPosition = CG_ClearSunPosition;
    h.copyReactiveMotion = CG_CopyReactiveMotionForRenderer;
    h.markEntityDrawn = [](int32_t localClientNum, int32_t entityNum) { CG_MarkEntityDrawn(localClientNum, entityNum); };
    h.markEntityCulled = [](int32_t localClientNum, int32_t entityNum) {
      CG_MarkEntityCulled(localClientNum, entityNum);
    };
    h.setThermalSceneBlur = CG_SetThermalSceneBlur;
    h.markSceneDrawn = CG_MarkSceneDrawn;
    h.recordFrameTime = CG_RecordFrameTime;
    // The view's 2D HUD, drawn inside the view's HUD-lighting view.
    h.beginHudLightingView = CG_BeginHudLightingView;
    h.draw2D = CG_Draw2D;
    h.endHudLightingView = CG_EndHudLightingView;
    return h;
  }();
  R_SetClientGameHooks(&row);
  // The light grid's corner visibility is a zero-size sight trace through
  // the world.
  R_SetLightGridTrace([](uint32_t hint, const float* start, const float* end, const void* bounds, uint32_t model,
                         uint32_t mask) {
    const CmBounds point{};
    return SightTraceHit(hint, start, end, bounds ? static_cast<const CmBounds*>(bounds) : &point, model, mask);
  });
  CG_InstallSceneHooks();
  // An error that abandons the frame leaves no HUD-lighting view open.
  static const RGpuSyncClientHooks sync = {.resetHudLightingView = CG_ResetHudLightingView};
  R_SetGpuSyncClientHooks(&sync);
}

void CG_AddEntityToFrame(int32_t localClientNum, int32_t entityNum) {
  // The relink flag is the one CG_AddEntity settled for this frame, so for a placed entity this
  // call belongs after that step.
  if (ClientEntity* cent = CG_GetEntity(entityNum))
    CG_AddEntityOfType(localClientNum, cent, true, (cent->flags & CG_ENT_RELINK) != 0);
}

void CG_AdvanceEntityAnimation(int32_t localClientNum, int32_t entityNum, float seconds, bool notify) {
  DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  // A model without an animation tree has nothing to advance.
  if (!obj || !obj->tree) return;
  XAnimUpdate(obj, seconds, notify, 0);
}
