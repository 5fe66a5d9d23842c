// Effect spawning: the request stacks' callers, effect creation with its
// bolt, trails and spark-fountain state, and the entry points the client
// game, the game and the other subsystems play effects through.
//
// A request lives from FX_SpawnEffect (pending) until the next pass that
// processes requests, and then always returns to the free stack: a request
// holds a reference on its parent from queueing until creation, where it
// passes to the child, or is released when no effect could be made.
#include "effects/fx_spawn.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_public.h"
#include "effects/fx_renderer.h"
#include "platform/win/sys_threads.h"

namespace {

// The pointer is stored with release and read with acquire, so a thread that sees the new address
// also sees whatever was written to the records before it was set. The records stay untyped here.
std::atomic<void*> g_gameEntityRecords{nullptr};
// May be null, in which case FX_ReleaseGameEntityEffects does nothing.
std::atomic<void (*)(int32_t)> g_releaseGameEntityEffects{nullptr};

// The status word also carries flags and the child count, so it must be masked before it is
// compared as a number of references.
uint32_t refCount(uint32_t status) { return status & FX_STATUS_REF_COUNT_MASK; }

void identityFrame(FxSpatialFrame* frame) {
  std::memset(frame, 0, sizeof(*frame));
  // Quaternions are stored with w last, so no rotation is (0, 0, 0, 1); all zeroes would not be a
  // rotation.
  frame->quat[3] = 1.0f;
}

// The frame `frame` seen from `space`: the quaternion relative to the space's
// and the offset along its axis rows.
void frameInSpace(const FxSpatialFrame& frame, const float* spaceQuat, const float* spaceOrigin, FxSpatialFrame* out) {
  float inverse[4];
  QuatInverse(spaceQuat, inverse);
  // The space's inverse stands on the right because frameFromSpace multiplies by the space on the
  // right. The two then cancel, and a frame taken through both comes back unchanged.
  QuatMultiply(frame.quat, inverse, out->quat);
  Axis axis;
  QuatToAxis(spaceQuat, axis);
  float d[3];
  for (int32_t i = 0; i < 3; ++i) d[i] = frame.origin[i] - spaceOrigin[i];
  // Each component is a dot product with one axis row. For a space at (10, 0, 0) with rows (0, 1,
  // 0), (-1, 0, 0) and (0, 0, 1), the point (13, 4, 0) gives d = (3, 4, 0) and a local origin of
  // (4, -3, 0).
  for (int32_t k = 0; k < 3; ++k) out->origin[k] = d[0] * axis[k][0] + d[1] * axis[k][1] + d[2] * axis[k][2];
}

// The frame placed in `space`: the inverse of frameInSpace.
void frameFromSpace(const FxSpatialFrame& local, const FxSpatialFrame& space, FxSpatialFrame* out) {
  QuatMultiply(local.quat, space.quat, out->quat);
  Axis axis;
  QuatToAxis(space.quat, axis);
  // Adds the axis rows scaled by the local components. The local origin (4, -3, 0) in the space
  // used as an example above gives (10, 0, 0) + 4 * (0, 1, 0) - 3 * (-1, 0, 0) = (13, 4, 0) again.
  for (int32_t i = 0; i < 3; ++i)
    out->origin[i] = space.origin[i] + local.origin[0] * axis[0][i] + local.origin[1] * axis[1][i] +
                     local.origin[2] * axis[2][i];
}

// Returns true at the first element definition that passes the test. A null definition, or one
// without elements, counts as having none.
bool defHasElemWhere(const FxEffectDef* def, bool (*test)(const FxElemDef&)) {
  if (!def || !def->elemDefs) return false;
  const int32_t count = def->elemDefCountLooping + def->elemDefCountOneShot;
  // The smaller of the two counts ends the loop, so elements beyond the looping and one-shot
  // groups are not tested.
  for (int32_t i = 0; i < count && i < FX_ElemDefCount(def); ++i)
    if (test(def->elemDefs[i])) return true;
  return false;
}

// Whether a bolted effect must follow its bone: trails and elements that
// run in the effect's current frame need it.
bool needsToFollow(const FxEffectDef* def) {
  // The run mode is a field under FX_ELEM_RUN_MASK, so it is masked and compared whole; testing it
  // as a single bit could match other modes as well.
  return defHasElemWhere(def, [](const FxElemDef& e) {
    return e.elemType == FX_ELEM_TYPE_TRAIL || (e.flags & FX_ELEM_RUN_MASK) == FX_ELEM_RUN_RELATIVE_TO_EFFECT;
  });
}

// Frees the element that was to carry the requested effect, after that effect failed or ended at
// once. A request without an emitter element, or with handles that no longer fit, is left alone.
void freeEmitterElem(FxSystem* system, const FxSpawnRequest* request) {
  if (request->emitterElem == FX_HANDLE_NONE) return;
  FxEffect* emitter = FX_EffectFromHandle(system, request->emitterEffect);
  // Element handles are the slot index times 12: handle 36 is slot 3, while 38 falls between slots
  // and is refused before it can index the array.
  if (!emitter || request->emitterElem % 12 != 0 || request->emitterElem / 12 >= static_cast<uint32_t>(FX_ELEM_LIMIT))
    return;
  // The element may have died while the request was pending. Without the in-use test it would be
  // freed a second time.
  if (!(system->elems[request->emitterElem / 12].defIndex & FX_ELEM_IN_USE)) return;
  FX_FreeElem(system, emitter, static_cast<int32_t>(request->emitterList), request->emitterElem);
}

// The random spawn origin and offset of an element definition around a
// frame's origin (base + random × amplitude along each axis row).
void elemSpawnOrigin(const FxElemDef* elemDef, const FxSpatialFrame* frame, int32_t seed, float* out) {
  // Random slots 0 to 2 drive the three axes. With base 4, amplitude 2 and a random value of 0.5
  // the local component is 5, which is then laid along the matching axis row of the frame.
  Axis axis;
  QuatToAxis(frame->quat, axis);
  float local[3];
  for (int32_t k = 0; k < 3; ++k)
    local[k] = elemDef->spawnOrigin[k].base + FX_RandomValue(seed, k) * elemDef->spawnOrigin[k].amplitude;
  for (int32_t i = 0; i < 3; ++i)
    out[i] = frame->origin[i] + local[0] * axis[0][i] + local[1] * axis[1][i] + local[2] * axis[2][i];
}

}  // namespace

// Each value is swapped atomically, but the two are not swapped as a pair: a reader between the
// stores sees the new records with the old callback.
void FX_SetGameEntityRecords(void* records, void (*releaseEffects)(int32_t localClientNum)) {
  g_gameEntityRecords.store(records, std::memory_order_release);
  g_releaseGameEntityEffects.store(releaseEffects, std::memory_order_release);
}
void FX_ReleaseGameEntityEffects(int32_t localClientNum) {
  // The callback is loaded once into a local, so the pointer tested is the pointer called even if
  // another thread replaces it in between.
  if (auto release = g_releaseGameEntityEffects.load(std::memory_order_acquire)) release(localClientNum);
}
void* FX_GetGameEntityRecords() { return g_gameEntityRecords.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------
// Queueing
// ---------------------------------------------------------------------------

bool FX_SpawnEffect(FxSystem* system, const FxSpawnParams& p) {
  // Refusals come before a request is taken from the pool, so there is nothing to give back. True
  // means the effect was queued, not that it was created: FX_CreateEffect can still fail later.
  if (!FX_EffectsEnabled(system) || !p.def || !p.origin || !p.axis) return false;
  FxSpatialFrame spawn;
  // Some callers build their frame as forward, right, up: a mirrored
  // frame no quaternion holds. Its second row is turned round, so the
  // forward and up rows survive either way.
  Axis axis;
  std::memcpy(axis, p.axis, sizeof(axis));
  // The sign of the determinant tells a mirrored frame from a plain rotation. Forward (1, 0, 0),
  // right (0, -1, 0), up (0, 0, 1) gives -1; turning the second row to (0, 1, 0) gives +1.
  const float det = axis[0][0] * (axis[1][1] * axis[2][2] - axis[1][2] * axis[2][1]) -
                    axis[0][1] * (axis[1][0] * axis[2][2] - axis[1][2] * axis[2][0]) +
                    axis[0][2] * (axis[1][0] * axis[2][1] - axis[1][1] * axis[2][0]);
  if (det < 0.0f)
    for (float& c : axis[1]) c = -c;
  AxisToQuat(axis, spawn.quat);
  std::memcpy(spawn.origin, p.origin, sizeof(spawn.origin));
  FxSpatialFrame bolt;
  identityFrame(&bolt);
  // Masked first, because the comparison with FX_SPAWN_NO_ENTITY and the packed bolt both work on
  // the masked number.
  const uint32_t entityNum = p.entityNum & FX_BOLT_ENTITY_MASK;
  // For other bones the bolt frame stays the identity, meaning no offset from the bone.
  if (entityNum != FX_SPAWN_NO_ENTITY && (p.boneIndex & FX_BOLT_BONE_MASK) == FX_SPAWN_ORIGIN_BONE) {
    // Followed by its origin: the spawn frame is kept relative to the
    // entity's current frame.
    // Without the client game's answer the entity stands at the world's
    // origin, unturned.
    Axis entityAxis = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float entityOrigin[3] = {0, 0, 0};
    float entityQuat[4] = {0, 0, 0, 1};
    // Bone -1 asks for the entity's own origin and axes, as in FX_SpawnBoltedEffect.
    if (FX_GetBoneOrientation(static_cast<int32_t>(system->localClientNum), static_cast<int32_t>(entityNum), -1,
                              entityAxis, entityOrigin))
      AxisToQuat(entityAxis, entityQuat);
    frameInSpace(spawn, entityQuat, entityOrigin, &bolt);
  }
  // Taken after the refusals and the frame work. Past the null check there is no early exit, so a
  // popped request always reaches the pending stack and cannot leak.
  FxSpawnRequest* request = FX_PopFreeRequest(system);
  if (!request) return false;
  // The link word is the stacks' own.
  std::memset(request, 0, offsetof(FxSpawnRequest, next));
  // The definition is kept by pointer and read when the request is processed, so it must outlive
  // the wait. The origin and axis are copied and need to last for this call alone.
  request->def = p.def;
  std::memcpy(request->quat, spawn.quat, sizeof(request->quat));
  std::memcpy(request->origin, spawn.origin, sizeof(request->origin));
  request->boltFrame = bolt;
  request->msecBegin = p.msecBegin;
  request->entityNum = entityNum;
  request->boneIndex = p.boneIndex & FX_BOLT_BONE_MASK;
  request->sortOrder = p.sortOrder;
  request->parent = p.parent;
  request->markEntnum = p.markEntnum;
  request->markOwner = p.markOwner;
  // The caller's extra flags are the starting point; the mark options and the trajectory add their
  // own bits on top.
  uint16_t flags = p.extraFlags;
  if (p.markOption80) flags |= FX_EFFECT_MARKS_SKIP_WORLD;
  if (p.markOption100) flags |= FX_EFFECT_MARKS_VIEW_MODEL;
  if (p.trajectory) {
    std::memcpy(request->trajectory, p.trajectory, sizeof(request->trajectory));
    request->trajectoryEndTime = p.trajectoryEndTime;
    flags |= FX_EFFECT_TRAJECTORY;
  }
  request->flags = flags;
  request->ownerEntnum = p.ownerEntnum;
  request->ownerSlot = p.ownerSlot;
  request->ownerBone = p.ownerBone;
  // Decides who keeps the reference the effect is created with: when set, FX_ProcessSpawnRequests
  // drops it right after creation, otherwise it stays for a holder outside.
  request->releaseAtOnce = p.releaseAtOnce ? 1u : 0u;
  request->emitterElem = p.emitterElem;
  request->emitterEffect = p.emitterEffect;
  request->emitterList = p.emitterList;
  request->fxEntity = p.fxEntity;
  request->fxEntityTime = p.fxEntityTime;
  // The reference must be taken before the push. Once the request is pending another thread may
  // process it, and the parent could be gone before a later retain.
  if (FxEffect* parent = FX_EffectFromHandle(system, p.parent)) FX_RetainEffect(system, parent);
  // From here on the request belongs to whichever thread pops it and must not be touched again.
  FX_PushPendingRequest(system, request);
  return true;
}

bool FX_QueueRunnerRequest(FxSystem* system, const FxSpawnRequest* prepared) {
  FxSpawnRequest* request = FX_PopFreeRequest(system);
  if (!request) return false;
  // Copies just the leading part that the runner prepared. The release, emitter and fx entity
  // fields are set by hand below, so nothing from the request's previous use remains in them.
  std::memcpy(request, prepared, FX_SPAWN_REQUEST_PREPARED_BYTES);
  request->releaseAtOnce = 1;
  request->emitterElem = request->emitterEffect = request->emitterList = FX_HANDLE_NONE;
  request->fxEntity = -1;
  request->fxEntityTime = 0;
  // Retained before the push for the same reason as in FX_SpawnEffect.
  if (FxEffect* parent = FX_EffectFromHandle(system, request->parent)) FX_RetainEffect(system, parent);
  FX_PushPendingRequest(system, request);
  return true;
}

void FX_SpawnEffectFromElem(FxSystem* system, uint32_t parent, const FxEffectDef* def, int32_t msecBegin,
                            const float* origin, const float (*axis)[3]) {
  FxSpawnParams p;
  p.def = def;
  p.msecBegin = msecBegin;
  p.origin = origin;
  p.axis = axis;
  p.parent = parent;
  // The result is dropped: when the request pool is empty, the child effect is simply not made.
  FX_SpawnEffect(system, p);
}

// Queues an effect that an existing element will carry. The three emitter values travel with the
// request; on creation the new effect's handle is written into the element's extra handles, and if
// creation fails the element is freed.
void FX_SpawnEffectOnElem(FxSystem* system, uint32_t emitterElem, uint32_t emitterEffect, uint32_t emitterList,
                          uint32_t parent, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                          const float (*axis)[3]) {
  FxSpawnParams p;
  p.emitterElem = emitterElem;
  p.emitterEffect = emitterEffect;
  p.emitterList = emitterList;
  p.def = def;
  p.msecBegin = msecBegin;
  p.origin = origin;
  p.axis = axis;
  p.parent = parent;
  FX_SpawnEffect(system, p);
}

void FX_SpawnRunner(FxSystem* system, FxEffect* effect, uint32_t, const FxElemDef* elemDef,
                    const FxSpatialFrame* spawnFrame, int32_t seed, int32_t msecBegin) {
  // The seed picks one of the element's visuals. A visual without an effect spawns nothing.
  const FxVisual* visual = FX_GetElemVisual(elemDef, seed);
  if (!visual || !visual->effect) return;
  // Zeroed as a whole, so fields this function does not set, such as the trajectory, are copied as
  // zero and not as stack contents.
  FxSpawnRequest prepared{};
  prepared.def = visual->effect;
  FxSpatialFrame child;
  elemSpawnOrigin(elemDef, spawnFrame, seed, child.origin);
  std::memcpy(child.quat, spawnFrame->quat, sizeof(child.quat));
  if (elemDef->flags & 0x8) {
    // Rolled about its forward axis by the roll slot.
    Axis axis;
    QuatToAxis(spawnFrame->quat, axis);
    // Scales the random value to radians in a full turn: 0.25 becomes about 1.57, a quarter turn.
    const float radians = FX_RandomValue(seed, FX_RAND_ROTATION_INITIAL) * 6.2831855f;
    float roll[4];
    AxisAngleToQuat(radians, axis[0], roll);
    QuatMultiply(spawnFrame->quat, roll, child.quat);
  }
  std::memcpy(prepared.quat, child.quat, sizeof(prepared.quat));
  std::memcpy(prepared.origin, child.origin, sizeof(prepared.origin));
  identityFrame(&prepared.boltFrame);
  prepared.msecBegin = msecBegin;
  prepared.entityNum = FX_SPAWN_NO_ENTITY;
  prepared.boneIndex = FX_SPAWN_ORIGIN_BONE;
  prepared.sortOrder = elemDef->sortOrder;
  // The new effect hangs under this effect's owner. A root effect is its own owner, so there it
  // becomes a child; elsewhere it becomes a sibling.
  prepared.parent = effect->owner;
  prepared.markEntnum = effect->markEntnum;
  prepared.markOwner = effect->markOwner;
  // Just these flags are inherited. FX_EFFECT_OWNS_SPOT_LIGHT must not be, since the new effect
  // would then claim a spot light slot it was never given; FX_CreateEffect sets it afresh.
  prepared.flags = effect->effectFlags & (FX_EFFECT_PLAYED_FOR_ENTITY | FX_EFFECT_MARKS_SKIP_WORLD |
                                          FX_EFFECT_MARKS_VIEW_MODEL | FX_EFFECT_BOLT_TO_ORIGIN);
  prepared.ownerEntnum = FX_SPAWN_NO_OWNER;
  prepared.ownerSlot = FX_SPAWN_NO_OWNER_SLOT;
  prepared.ownerBone = FX_SPAWN_NO_OWNER_BONE;
  // An effect without a bolt holds FX_HANDLE16_NONE, which this range test also keeps out of the
  // bolt array.
  if (effect->boltIndex < FX_BOLT_LIMIT) {
    const FxBolt& bolt = system->bolts[effect->boltIndex];
    const uint32_t entityNum = bolt.packed & FX_BOLT_ENTITY_MASK;
    if (entityNum != FX_SPAWN_NO_ENTITY) {
      // The child follows the same entity and bone: its frame is carried
      // from the effect's current frame into the bolt's space.
      prepared.entityNum = entityNum;
      prepared.boneIndex = (bolt.packed >> FX_BOLT_BONE_SHIFT) & FX_BOLT_BONE_MASK;
      FxSpatialFrame relative;
      frameInSpace(child, effect->frameNow.quat, effect->frameNow.origin, &relative);
      FxSpatialFrame boltFrame;
      std::memcpy(boltFrame.quat, bolt.quat, sizeof(boltFrame.quat));
      std::memcpy(boltFrame.origin, bolt.offset, sizeof(boltFrame.origin));
      // With nothing turned, an effect now at (100, 0, 0), a child at (105, 0, 0) and a bolt
      // offset of (2, 0, 0) give a relative origin of (5, 0, 0) and a new bolt offset of (7, 0,
      // 0).
      frameFromSpace(relative, boltFrame, &prepared.boltFrame);
    }
  }
  FX_QueueRunnerRequest(system, &prepared);
}

void FX_PlayElemSound(int32_t localClientNum, FxEffect* effect, const FxElemDef* elemDef,
                      const FxSpatialFrame* spawnFrame, int32_t seed, int32_t msecBegin) {
  (void)effect;
  const FxSystem* system = FX_GetSystem(localClientNum);
  // No sound is started while the system's restart count is nonzero or for a negative start time.
  if (!system || system->restartCount != 0 || msecBegin < 0) return;
  const FxVisual* visual = FX_GetElemVisual(elemDef, seed);
  if (!visual || !visual->text) return;
  float origin[3];
  elemSpawnOrigin(elemDef, spawnFrame, seed, origin);
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  // The hooks are optional. Without a lookup hook, or when the name has no alias, the element
  // stays silent.
  const SoundAliasList* alias = hooks.soundAliasFor ? hooks.soundAliasFor(visual->text) : nullptr;
  if (!alias) return;
  // Both plays drop a sound whose time lies before the client game's clock.
  if (Sys_IsMainThread()) {
    if (hooks.playSoundAliasAt) hooks.playSoundAliasAt(localClientNum, FX_SOUND_WORLD_ENTITY, origin, alias, msecBegin);
  } else if (hooks.queueSoundAliasAt) {
    // Off the main thread the sound goes through the queueing hook instead of being played
    // directly.
    hooks.queueSoundAliasAt(localClientNum, origin, alias, msecBegin);
  }
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

void FX_AllocEffectExtras(FxSystem* system, FxEffect* effect, const FxEffectDef* def) {
  // Both heads are cleared before the early return, so an effect without elements does not keep
  // handles from the slot's previous use.
  effect->firstTrailHandle = FX_HANDLE_NONE;
  effect->firstSparkFountainState = FX_HANDLE_NONE;
  if (!def || !def->elemDefs) return;
  // After one failed trail allocation no more are tried, and one spark fountain state is attempted
  // per effect. Running out is not an error: the effect goes on without them.
  bool trailsLeft = true;
  bool fountainTried = false;
  const int32_t count = FX_ElemDefCount(def);
  for (int32_t i = 0; i < count; ++i) {
    const FxElemDef& elemDef = def->elemDefs[i];
    if (elemDef.elemType == FX_ELEM_TYPE_TRAIL && trailsLeft) {
      const uint32_t handle = FX_AllocTrail(system);
      if (handle == FX_HANDLE_NONE) {
        trailsLeft = false;
        continue;
      }
      // Trail handles are the index times 6, so handle 18 is trail 3.
      FxTrail& trail = system->trails[handle / 6];
      trail.defIndex = static_cast<uint8_t>(i);
      // Each trail is put at the head, so the list runs against definition order: trails for
      // elements 1 and 4 are linked as 4, then 1.
      trail.nextTrailHandle = effect->firstTrailHandle;
      effect->firstTrailHandle = handle;
    } else if (elemDef.elemType == FX_ELEM_TYPE_SPARK_FOUNTAIN && !fountainTried) {
      fountainTried = true;
      const int32_t particles = elemDef.spawn.base > 0 ? elemDef.spawn.base : 0;
      // Rounds up to blocks of 64 particles: 0 needs none, 1 to 64 need one, 65 needs two. A
      // negative base was raised to 0 above.
      const int32_t blocks = (particles + 63) / 64;
      const uint32_t state = FX_AllocSparkFountainState(system, blocks);
      if (state == FX_HANDLE_NONE) continue;
      system->sparkFountainStates[state / sizeof(FxSparkFountainState)].defIndex = static_cast<uint16_t>(i);
      effect->firstSparkFountainState = state;
    }
  }
}

void FX_StartEffectSpawns(FxSystem* system, uint32_t, FxEffect* effect, uint32_t handle) {
  FX_SpawnInitialLoopingElems(system, false, effect, handle, false);
  FX_SpawnOneShotElems(system, false, effect, handle, false);
  // Sorting comes last so that it covers the elements of both the looping and the one-shot spawns.
  FX_SortNewElems(system);
}

// Turns a request into a live effect, or returns null. Every failure happens before the parent's
// status is touched, so on null the caller still holds the request's reference on the parent and
// must release it.
FxEffect* FX_CreateEffect(FxSystem* system, uint32_t frameSerial, const FxSpawnRequest* request) {
  const FxEffectDef* def = request->def;
  if (!def) return nullptr;
  const bool spotLight = FX_EffectDefHasSpotLight(def);
  if (spotLight && system->activeSpotLightEffectCount >= FX_SPOT_LIGHT_LIMIT) {
    FX_RaiseWarning(FX_WARN_SPOT_LIGHT_LIMIT);
    return nullptr;
  }
  // The bolt is taken before the effect, so a shortage of bolts needs no undoing; if the effect
  // allocation fails instead, the bolt is handed back.
  uint16_t bolt = FX_HANDLE16_NONE;
  if (request->entityNum != FX_SPAWN_NO_ENTITY) {
    bolt = FX_AllocBolt(system);
    if (bolt == FX_HANDLE16_NONE) return nullptr;
  }
  FxEffect* effect = FX_AllocEffect(system);
  if (!effect) {
    FX_FreeBolt(system, bolt);
    return nullptr;
  }
  const uint32_t handle = FX_EffectToHandle(system, effect);
  effect->def = def;
  // A one-shot effect starts with one reference, a looping one with two. When the pass releases
  // one at once, the looping effect still has one from here and the one-shot has none.
  uint32_t status = def->msecLoopingLife != 0 ? (2u | FX_STATUS_LOOPING) : 1u;
  for (uint32_t& head : effect->firstElemHandle) head = FX_HANDLE_NONE;
  effect->firstSortedElemHandle = FX_HANDLE_NONE;
  effect->firstSpotLightElemHandle = FX_HANDLE_NONE;
  if (def->flags & FX_DEF_LIGHTING_AT_SPAWN) {
    Axis axis;
    QuatToAxis(request->quat, axis);
    // The sample point is moved along the forward row so that it need not sit exactly on the
    // origin. At (0, 0, 64), facing (1, 0, 0), an offset of 8 samples (8, 0, 64); without the dvar
    // the offset is 0.
    const float offset = fxDvars.fx_lightGridSampleOffset ? fxDvars.fx_lightGridSampleOffset->current.value : 0.0f;
    float point[3];
    for (int32_t i = 0; i < 3; ++i) point[i] = request->origin[i] + offset * axis[0][i];
    R_SampleLightGridAtPoint(point, 0, system->lightExposureInverse, effect->lightingTint, 0);
  } else {
    for (float& c : effect->lightingTint) c = 1.0f;
  }
  if (def->flags & FX_DEF_LIGHTING_EACH_UPDATE) status |= FX_STATUS_UPDATE_NOW;
  effect->frameCounter = 0;
  // Begin and last update start equal, so no time has passed yet for the first update.
  effect->msecBegin = effect->msecLastUpdate = request->msecBegin;
  effect->distanceTravelled = 0.0f;
  // The extra random number lets two effects with the same definition and start time look
  // different.
  effect->randomSeed = FX_EffectSeed(def, request->msecBegin, std::rand());
  effect->ownerEntnum = request->ownerEntnum;
  effect->ownerSlot = request->ownerSlot;
  effect->ownerBone = request->ownerBone;
  // The sort order and mark owner are kept in 8 bits, so larger values wrap: 256 would be stored
  // as 0.
  effect->sortOrder = static_cast<uint8_t>(request->sortOrder);
  effect->markOwner = static_cast<uint8_t>(request->markOwner);
  FX_AllocEffectExtras(system, effect, def);

  // Cleared once here. The later steps only add bits, so the spot light and bolt flags survive
  // when the request's flags are merged in.
  effect->effectFlags = 0;
  if (spotLight) {
    effect->effectFlags |= FX_EFFECT_OWNS_SPOT_LIGHT;
    // Claims the first free slot and counts the effect as active only when one was found, which
    // keeps the count in step with the slots.
    for (uint32_t& slot : system->spotLightEffect) {
      if (slot != FX_HANDLE_NONE) continue;
      slot = handle;
      std::atomic_ref<int32_t>(system->activeSpotLightEffectCount).fetch_add(1);
      break;
    }
  }
  effect->occlusionQuery = FX_HANDLE16_NONE;
  FxEffect* parent = FX_EffectFromHandle(system, request->parent);
  // A parent that no longer resolves leaves the effect a root. The second test covers a stale
  // parent handle that now resolves to the slot just allocated, which would make the effect its
  // own parent.
  if (!parent || parent == effect) {
    status |= FX_STATUS_ROOT;
    effect->owner = handle;
  } else {
    // The request's reference on the parent passes to the child.
    effect->owner = request->parent;
    // The child count shares the status word with the references, so a child is added in steps of
    // FX_STATUS_CHILD_UNIT.
    parent->status += FX_STATUS_CHILD_UNIT;
  }
  effect->status = status;
  if (bolt != FX_HANDLE16_NONE) {
    FxBolt& b = system->bolts[bolt];
    FxEntityOwner owner{nullptr, 0, 0, -1};
    const FxClientGameHooks& hooks = FX_GetClientGameHooks();
    // Entity numbers from FX_SOUND_WORLD_ENTITY upwards are not looked up, and their bolt gets a
    // generation tag of 0.
    if (hooks.entityOwner && request->entityNum < FX_SOUND_WORLD_ENTITY)
      hooks.entityOwner(static_cast<int32_t>(system->localClientNum), static_cast<int32_t>(request->entityNum), &owner);
    b.packed = FX_PackBolt(request->entityNum, request->entityNum < FX_SOUND_WORLD_ENTITY ? owner.generationTag : 0,
                           request->boneIndex);
    std::memcpy(b.quat, request->boltFrame.quat, sizeof(b.quat));
    std::memcpy(b.offset, request->boltFrame.origin, sizeof(b.offset));
    if (request->boneIndex == FX_SPAWN_ORIGIN_BONE) effect->effectFlags |= FX_EFFECT_BOLT_TO_ORIGIN;
  }
  effect->boltIndex = bolt;
  effect->markEntnum = static_cast<uint16_t>(request->markEntnum);
  effect->effectFlags |= request->flags;
  // All three frames start out the same, so the effect shows no movement before its first update.
  for (FxSpatialFrame* frame : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) {
    std::memcpy(frame->quat, request->quat, sizeof(frame->quat));
    std::memcpy(frame->origin, request->origin, sizeof(frame->origin));
  }
  std::memcpy(effect->trajectory, request->trajectory, sizeof(request->trajectory));
  // Word 9 holds the end time, and is written after the copy of the request's trajectory words.
  effect->trajectory[9] = request->trajectoryEndTime;
  // Published only after the fields above are filled in, and before its first elements are
  // spawned.
  FX_PublishNewEffects(system);
  FX_StartEffectSpawns(system, frameSerial, effect, handle);
  return effect;
}

// Returns how many handles were added to the update list, not how many effects were created. The
// list may be null, and effects that begin later than the system's current time are left out.
int32_t FX_ProcessSpawnRequests(FxSystem* system, uint32_t frameSerial, uint32_t* updateList, int32_t firstIndex,
                                void* fxEntities) {
  int32_t appended = 0;
  // One pass takes at most as many requests as the pool holds: other
  // threads keep pushing while it runs, and an unbounded pass would hold
  // the system for as long as they do and create more effects than the
  // ring can take before the dead ones are reclaimed. What is left waits
  // for the next pass.
  for (int32_t taken = 0; taken < FX_SPAWN_REQUEST_LIMIT; ++taken) {
    FxSpawnRequest* request = FX_PopPendingRequest(system);
    if (!request) break;
    // The requests were written on other threads' cores: the next one's
    // lines are fetched while this one becomes its effect.
    const uint32_t next = std::atomic_ref<uint32_t>(request->next).load(std::memory_order_relaxed);
    if (next < static_cast<uint32_t>(FX_SPAWN_REQUEST_LIMIT)) {
      const char* bytes = reinterpret_cast<const char*>(&system->spawnRequests[next]);
      for (size_t at = 0; at < sizeof(FxSpawnRequest); at += 64) __builtin_prefetch(bytes + at);
    }
    FxEffect* effect = FX_CreateEffect(system, frameSerial, request);
    if (effect) {
      const uint32_t handle = FX_EffectToHandle(system, effect);
      if (updateList && FX_EffectsEnabled(system) && request->msecBegin <= system->msecNow) {
        // With firstIndex 5, two appended effects fill entries 5 and 6, and FX_HANDLE_NONE at 7
        // ends the list as long as there is room for it.
        const int32_t at = firstIndex + appended;
        if (at >= 0 && at < FX_EFFECT_LIMIT) {
          updateList[at] = handle;
          ++appended;
          if (at + 1 < FX_EFFECT_LIMIT) updateList[at + 1] = FX_HANDLE_NONE;
        }
      }
      if (request->releaseAtOnce) FX_ReleaseEffect(system, effect);
      if (request->emitterElem != FX_HANDLE_NONE) {
        const uint32_t index = request->emitterElem / 12;
        // Read after the release above, so an effect that is already over shows no references, and
        // its emitter element is freed. Otherwise the element takes a reference of its own and
        // stores the handle.
        if (refCount(effect->status) != 0) {
          FX_RetainEffect(system, effect);
          if (index < static_cast<uint32_t>(FX_ELEM_LIMIT)) system->elemExtraHandles[index][0] = static_cast<uint16_t>(handle);
        } else {
          freeEmitterElem(system, request);
        }
      }
      if (fxEntities && request->fxEntity >= 0 && request->fxEntity < FX_GAME_ENTITY_COUNT) {
        // The records are untyped bytes, so the record is found by index times record size and the
        // link is written with memcpy at its fixed offset.
        auto* record = static_cast<uint8_t*>(fxEntities) + static_cast<size_t>(request->fxEntity) * FX_GAME_ENTITY_SIZE;
        FxGameEntityLink link{request->fxEntityTime, 0, effect};
        std::memcpy(record + FX_GAME_ENTITY_LINK_OFFSET, &link, sizeof(link));
      }
    } else {
      // No child took over the reference gained at queueing, so it is returned here; otherwise the
      // parent could never be freed.
      if (FxEffect* parent = FX_EffectFromHandle(system, request->parent)) FX_ReleaseEffect(system, parent);
      freeEmitterElem(system, request);
    }
    // Must stay last: once on the free stack the request can be taken and overwritten by another
    // thread.
    FX_PushFreeRequest(system, request);
  }
  return appended;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

namespace {

// Fills in the four fields shared by the entry points and leaves the rest at their defaults.
// Origin and axis are stored as pointers, so they must stay valid until FX_SpawnEffect has copied
// them.
FxSpawnParams oriented(const FxEffectDef* def, int32_t msecBegin, const float* origin, const float (*axis)[3]) {
  FxSpawnParams p;
  p.def = def;
  p.msecBegin = msecBegin;
  p.origin = origin;
  p.axis = axis;
  return p;
}

void spawnOn(int32_t localClientNum, const FxSpawnParams& p) {
  // A client without an effect system, or a refused spawn, is ignored without notice to the
  // caller.
  if (FxSystem* system = FX_GetSystem(localClientNum)) FX_SpawnEffect(system, p);
}

}  // namespace

void FX_PlayOrientedEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                           const float (*axis)[3]) {
  spawnOn(localClientNum, oriented(def, msecBegin, origin, axis));
}

void FX_PlayEntityEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int16_t entityNum,
                         const float* origin, const float (*axis)[3], int32_t markEntnum, bool followAxis) {
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  // Going through 16 bits avoids sign extension: -1 becomes 65535 and not a full 32-bit value.
  // FX_SpawnEffect then masks it to the bolt's entity bits.
  p.entityNum = static_cast<uint32_t>(static_cast<uint16_t>(entityNum));
  p.markEntnum = static_cast<uint32_t>(markEntnum);
  if (followAxis) p.extraFlags |= FX_EFFECT_PLAYED_FOR_ENTITY;
  spawnOn(localClientNum, p);
}

void FX_PlayOrientedEffectWithMarks(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                    const float* origin, const float (*axis)[3], int16_t markEntnum,
                                    bool markOption80) {
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  p.markEntnum = static_cast<uint32_t>(static_cast<uint16_t>(markEntnum));
  p.markOption80 = markOption80;
  spawnOn(localClientNum, p);
}

void FX_PlayOrientedEffectOwnedMarks(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                     const float* origin, const float (*axis)[3]) {
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  // Sets both mark options, which FX_SpawnEffect turns into the skip-world and view-model flags.
  p.markOption80 = p.markOption100 = true;
  spawnOn(localClientNum, p);
}

void FX_PlayOrientedEffectWithOwner(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                    const float* origin, const float (*axis)[3], uint16_t ownerEntnum,
                                    uint8_t ownerSlot, uint8_t ownerBone) {
  // The owner values are merely recorded on the effect. They do not bolt it: the effect stays
  // where it was spawned.
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  p.ownerEntnum = ownerEntnum;
  p.ownerSlot = ownerSlot;
  p.ownerBone = ownerBone;
  spawnOn(localClientNum, p);
}

void FX_PlayTrajectoryEffect(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                             const float (*axis)[3], const uint32_t* trajectory, uint32_t trajectoryEndTime) {
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  // The words are copied while queueing, so the caller's array need not outlive the call. A null
  // pointer plays the effect without a trajectory.
  p.trajectory = trajectory;
  p.trajectoryEndTime = trajectoryEndTime;
  spawnOn(localClientNum, p);
}

bool FX_PlayEffectForFxEntity(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, const float* origin,
                              const float (*axis)[3], int32_t fxEntity, uint32_t fxEntityTime) {
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  // The creation reference is kept, because the effect's address is written into the game entity's
  // record and must remain valid there.
  p.releaseAtOnce = false;
  p.fxEntity = fxEntity;
  p.fxEntityTime = fxEntityTime;
  FxSystem* system = FX_GetSystem(localClientNum);
  return system && FX_SpawnEffect(system, p);
}

// Plays an effect at a bone's current position and orientation. Returns false when the bone cannot
// be resolved or the request cannot be queued.
bool FX_SpawnBoltedEffect(FxSystem* system, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                          uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot, bool killOnLoss) {
  if (!system || !def) return false;
  Axis axis;
  float origin[3];
  const int32_t bone = boneIndex == FX_SPAWN_ORIGIN_BONE ? -1 : static_cast<int32_t>(boneIndex);
  if (!FX_GetBoneOrientation(static_cast<int32_t>(system->localClientNum), entityNum, bone, axis, origin)) return false;
  FxSpawnParams p = oriented(def, msecBegin, origin, axis);
  p.ownerEntnum = ownerEntnum;
  p.ownerSlot = ownerSlot;
  p.ownerBone = static_cast<uint8_t>(boneIndex);
  if (killOnLoss) p.extraFlags |= FX_EFFECT_KILL_ON_OWNER_LOST;
  // Other effects are placed at the bone once and stay there, which spares a bolt from the limited
  // pool. The owner fields above are set in both cases.
  if (needsToFollow(def)) {
    p.entityNum = static_cast<uint32_t>(entityNum);
    p.boneIndex = boneIndex;
  }
  return FX_SpawnEffect(system, p);
}

void FX_PlayBoltedEffectEx(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin, int32_t entityNum,
                           uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot, bool killOnLoss) {
  // A null system is passed on as it is, since FX_SpawnBoltedEffect checks for it.
  FX_SpawnBoltedEffect(FX_GetSystem(localClientNum), def, msecBegin, entityNum, boneIndex, ownerEntnum, ownerSlot,
                       killOnLoss);
}

void FX_PlayBoltedEffectWithOwner(int32_t localClientNum, const FxEffectDef* def, int32_t msecBegin,
                                  int32_t entityNum, uint32_t boneIndex, uint16_t ownerEntnum, uint8_t ownerSlot) {
  // Without the kill flag the effect is not marked to end when its owner is lost.
  FX_PlayBoltedEffectEx(localClientNum, def, msecBegin, entityNum, boneIndex, ownerEntnum, ownerSlot, false);
}
