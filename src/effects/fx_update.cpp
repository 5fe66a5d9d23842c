// The effect update pass: one effect, its element lists and trails, batches
// of effects with their deferred element list, the spot-light effects and
// effects that follow trajectories.
#include "effects/fx_update.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_spawn.h"
#include "effects/fx_vector_field.h"
#include "renderer/r_fx_services.h"

namespace {

// Advances effects from their last update time to the system time: looping spawns first, then the
// element lists, then the trails. Elements are either updated on the spot or queued as handle
// pairs on the system and run once the batch has been walked. While pairs are queued, the effect's
// last update time must stay as it was, since the queued updates start from it;
// FX_FinishEffectBatch moves it on afterwards. Spot-light elements take their own path: the
// pre-draw pass only marks them dead, and FX_UpdateSpotLightEffects frees the marked ones later.
constexpr int32_t LIST_SPOT_LIGHT = FX_ELEM_LIST_COUNT;

// The status word also carries flag bits such as FX_STATUS_LOOPING, so it has to be masked before
// it is compared with zero.
uint32_t refCount(uint32_t status) { return status & FX_STATUS_REF_COUNT_MASK; }

// An element handle is the element's index times 12: 0, 12 and 24 name elements 0, 1 and 2, while
// 13 is rejected. The end marker -1 fails as well, because 4294967295 leaves a remainder of 3, so
// list walks stop on it.
bool validElemHandle(uint32_t handle) { return handle % 12 == 0 && handle / 12 < static_cast<uint32_t>(FX_ELEM_LIMIT); }

// Gives the address of the head, not its value, so that FX_UpdateElementList can read it again and
// notice elements added meanwhile.
uint32_t* listHead(FxEffect* effect, int32_t list) {
  return list == LIST_SPOT_LIGHT ? &effect->firstSpotLightElemHandle : &effect->firstElemHandle[list];
}

// Deferred pairs carry no list number, so the deferred pass derives it from the element type when
// it has to free an element.
int32_t listOfType(uint8_t type) {
  if (type <= FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION) return 0;
  if (type == FX_ELEM_TYPE_CLOUD || type == FX_ELEM_TYPE_SPARK_CLOUD) return 2;
  return 1;
}

int8_t packBasis(float component) {
  // Truncates toward zero: 0.5 gives 63 and -1 gives -127. The clamp comes before the cast because
  // converting an out-of-range float to an integer is undefined; 1.2 would give 152 and is held at
  // 127.
  const float scaled = std::trunc(component * 127.0f);
  return static_cast<int8_t>(std::clamp(scaled, -128.0f, 127.0f));
}

// Updates (and frees when dead) the elements from h up to stop; the
// remembered handle follows a freed element it names.
void updateRun(FxSystem* system, FxEffect* effect, uint32_t effectHandle, int32_t msecBegin, int32_t msecEnd,
               uint32_t h, uint32_t stop, int32_t list, uint32_t* remembered) {
  // The guard bounds the walk even if the links form a loop.
  for (int32_t guard = 0; h != stop && validElemHandle(h) && guard < FX_ELEM_LIMIT; ++guard) {
    // Read before the update, because the element may be freed below and its link is then no
    // longer to be relied on.
    const uint32_t next = system->elemNext[h / 12];
    FxElem* elem = &system->elems[h / 12];
    if (!FX_UpdateElement(system, effect, effectHandle, elem, h, msecBegin, msecEnd)) {
      // If the remembered element dies, its successor takes its place. Otherwise the caller would
      // compare the list head with a freed handle and take it for a new spawn.
      if (h == *remembered) *remembered = next;
      FX_FreeElement(system, h, effect, list);
    }
    h = next;
  }
}

// The sequence number goes through a signed byte, so 200 counts as -56. Using the same seed in
// each update keeps the element's random choices the same.
uint32_t trailElemSeedOf(const FxEffect* effect, const FxElemDef* elemDef, const FxTrailElem* te) {
  return static_cast<uint32_t>(
      FX_TrailElemSeed(static_cast<int8_t>(te->sequence), effect->randomSeed, elemDef->seedOffset));
}

}  // namespace

// ---------------------------------------------------------------------------
// One effect
// ---------------------------------------------------------------------------

void FX_UpdateEffect(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle) {
  if (refCount(effect->status) == 0) return;
  // An effect already at the system time is skipped unless an update was forced; a forced one may
  // then run over an empty interval.
  if (effect->msecLastUpdate >= system->msecNow && !(effect->status & FX_STATUS_UPDATE_NOW)) return;
  const FxEffectDef* def = effect->def;
  // Adds the straight line between the two frames, so framePrev must still be the frame of the
  // last update. With 100 travelled and a move of (3, 4, 0), the end distance is 105.
  const float distanceEnd = effect->distanceTravelled + Vec3Distance(effect->frameNow.origin, effect->framePrev.origin);
  const float turn = effect->firstTrailHandle != FX_HANDLE_NONE ? FX_GetEffectTurnAngle(effect) : 0.0f;
  // Taken before the looping spawns run, so elements those spawns put at the front of a list lie
  // ahead of the start and are not reached by the walk from it.
  const uint32_t heads[FX_ELEM_LIST_COUNT] = {effect->firstElemHandle[0], effect->firstElemHandle[1],
                                              effect->firstElemHandle[2]};
  const uint32_t stops[FX_ELEM_LIST_COUNT] = {FX_HANDLE_NONE, FX_HANDLE_NONE, FX_HANDLE_NONE};
  FX_UpdateEffectElements(system, deferred, effect, effectHandle, effect->msecLastUpdate, system->msecNow,
                          effect->distanceTravelled, distanceEnd, turn, heads, stops, nullptr, nullptr);
  if (def && (def->flags & FX_DEF_LIGHTING_EACH_UPDATE)) {
    const dvar* offsetDvar = fxDvars.fx_lightGridSampleOffset;
    // Without the dvar the light is sampled at the effect's origin. Otherwise the point moves
    // along the first axis: an offset of 10 along +x turns (1, 2, 3) into (11, 2, 3).
    const float offset = offsetDvar ? offsetDvar->current.value : 0.0f;
    Axis axis;
    QuatToAxis(effect->frameNow.quat, axis);
    float point[3];
    Vec3Mad(effect->frameNow.origin, offset, axis[0], point);
    R_SampleLightGridAtPoint(point, 1, system->lightExposureInverse, effect->lightingTint,
                             def->flags & FX_DEF_DYNAMIC_LIGHTS);
  }
  // The forced update is spent (whatever the definition samples).
  effect->status &= ~FX_STATUS_UPDATE_NOW;
  // Searched after the elements ran, so elements updated directly in this pass still had the list
  // of an earlier one.
  if (def && (def->flags & FX_DEF_VECTOR_FIELDS))
    effect->vectorFieldCount = static_cast<uint8_t>(VectorField_FindNear(
        effect->frameNow.origin, def->vectorFieldRadius, effect->vectorFields, FX_EFFECT_VECTOR_FIELD_LIMIT));
  ++effect->frameCounter;
  // Stored only now, because the spawns above needed both the old and the new distance.
  effect->distanceTravelled = distanceEnd;
  // In deferred mode the sort and the move to the next previous frame are left to
  // FX_FinishEffectBatch, after the queued elements have run.
  if (!deferred) {
    FX_SortNewElems(system);
    effect->framePrev = effect->frameNow;
  }
}

void FX_UpdateEffectElements(FxSystem* system, bool deferred, FxEffect* effect, uint32_t effectHandle,
                             int32_t msecUpdateBegin, int32_t msecUpdateEnd, float distanceBegin, float distanceEnd,
                             float turnAngle, const uint32_t* heads, const uint32_t* stops,
                             const uint32_t* trailStarts, const uint32_t* trailStops) {
  const FxEffectDef* def = effect->def;
  if ((effect->status & FX_STATUS_LOOPING) && def) {
    // Keeps the looping count within the element definitions that exist: 5 looping out of 3
    // definitions becomes 3.
    const int32_t looping = std::clamp(def->elemDefCountLooping, 0, FX_ElemDefCount(def));
    FX_SpawnLoopingAndTrailElements(system, deferred, effect, effectHandle, 0, looping, &effect->framePrev,
                                    &effect->frameNow, effect->msecBegin, msecUpdateBegin, msecUpdateEnd,
                                    distanceBegin, distanceEnd, turnAngle);
    // Widened to 64 bits so that the difference cannot overflow. The test is strict: with a life
    // of 1000 the effect still loops at 1000 and stops at 1001. It follows the spawn call, so the
    // interval that crosses the end still gets its spawns.
    if (int64_t{msecUpdateEnd} - effect->msecBegin > def->msecLoopingLife) FX_StopLooping(system, effect);
  }
  for (int32_t list = 0; list < FX_ELEM_LIST_COUNT; ++list) {
    if (deferred) {
      uint32_t h = heads[list];
      // Queuing frees nothing, so the link can be read after the call here, unlike in updateRun.
      for (int32_t guard = 0; h != stops[list] && validElemHandle(h) && guard < FX_ELEM_LIMIT; ++guard) {
        FX_DeferElementUpdate(system, effectHandle, h);
        h = system->elemNext[h / 12];
      }
    } else {
      FX_UpdateElementList(system, effect, effectHandle, msecUpdateBegin, msecUpdateEnd, heads[list], stops[list],
                           list);
    }
  }
  // Trails are not queued: they are updated here in deferred mode too. The counter k bounds the
  // walk and also picks each trail's entry in the start and stop arrays, so those must follow the
  // order of the chain.
  uint32_t trailHandle = effect->firstTrailHandle;
  for (int32_t k = 0; trailHandle != FX_HANDLE_NONE && k < FX_TRAIL_LIMIT; ++k) {
    FxTrail* trail = FX_TrailFromHandle(system, trailHandle);
    if (!trail) break;
    FX_UpdateTrail(system, effect, effectHandle, trail, msecUpdateBegin, msecUpdateEnd, distanceEnd,
                   trailStarts ? trailStarts[k] : FX_HANDLE_NONE, trailStops ? trailStops[k] : FX_HANDLE_NONE,
                   &effect->frameNow);
    trailHandle = trail->nextTrailHandle;
  }
  // Left alone in deferred mode, because FX_RunDeferredElementUpdates reads it as the start of the
  // queued elements' interval.
  if (!deferred) effect->msecLastUpdate = msecUpdateEnd;
}

void FX_UpdateElementList(FxSystem* system, FxEffect* effect, uint32_t effectHandle, int32_t msecUpdateBegin,
                          int32_t msecUpdateEnd, uint32_t startElem, uint32_t stopElem, int32_t list) {
  uint32_t* head = listHead(effect, list);
  // The head as it is now, after any looping spawns. Only elements that appear in front of it from
  // here on count as new below.
  uint32_t remembered = *head;
  updateRun(system, effect, effectHandle, msecUpdateBegin, msecUpdateEnd, startElem, stopElem, list, &remembered);
  // Elements spawned at the head while the list was updated (runners of
  // the same effect, for instance) are updated in the same pass.
  for (int32_t guard = 0; *head != remembered && guard < FX_ELEM_LIMIT; ++guard) {
    // With a list A, B where updating A spawns C, the head is C and the run goes from C up to A.
    // If C spawns D, the next turn covers D up to C, so no element is updated twice.
    uint32_t current = *head;
    updateRun(system, effect, effectHandle, msecUpdateBegin, msecUpdateEnd, current, remembered, list, &current);
    remembered = current;
  }
}

void FX_UpdateTrail(FxSystem* system, FxEffect* effect, uint32_t effectHandle, FxTrail* trail, int32_t msecUpdateBegin,
                    int32_t msecUpdateEnd, float distanceEnd, uint32_t startTrailElem, uint32_t stopTrailElem,
                    const FxSpatialFrame* frameNow) {
  uint32_t h = startTrailElem != FX_HANDLE_NONE ? startTrailElem : trail->firstTrailElemHandle;
  // Dead elements may be freed only from the front of the trail. A walk that starts further in
  // cannot tell whether the elements before it are alive, so it begins with this off.
  bool onlyDead = h == trail->firstTrailElemHandle;
  bool anyLive = false;
  uint32_t deadBefore = FX_HANDLE_NONE;
  uint32_t last = FX_HANDLE_NONE;
  for (int32_t guard = 0; h != stopTrailElem && guard < FX_TRAIL_ELEM_LIMIT; ++guard) {
    FxTrailElem* te = FX_TrailElemFromHandle(system, h);
    if (!te) break;
    const uint32_t next = te->nextTrailElemHandle;
    if (FX_UpdateTrailElement(system, effect, effectHandle, trail, te, msecUpdateBegin, msecUpdateEnd)) {
      onlyDead = false;
      anyLive = true;
    } else if (onlyDead) {
      // Freeing lags one element behind: for dead, dead, dead, live the first two go and the third
      // stays linked in front of the live one. Dead elements behind a live one stay as well.
      if (deadBefore != FX_HANDLE_NONE) FX_FreeTrailElement(system, deadBefore, effect, trail);
      deadBefore = h;
    }
    last = h;
    h = next;
  }
  // The rest concerns the trail's newest element, so a walk that stopped short of it ends here.
  if (last == FX_HANDLE_NONE || last != trail->lastTrailElemHandle) return;
  // When a walk from the front found nothing alive, the loop has freed everything but the last
  // element, and this frees that one too.
  if (!anyLive) {
    FX_FreeTrailElement(system, last, effect, trail);
    return;
  }
  // Once the effect stops looping, its newest element is no longer pulled along and ages like the
  // others.
  if (!(effect->status & FX_STATUS_LOOPING) || !effect->def) return;
  const FxElemDef* elemDef =
      trail->defIndex < FX_ElemDefCount(effect->def) ? &effect->def->elemDefs[trail->defIndex] : nullptr;
  FxTrailElem* te = FX_TrailElemFromHandle(system, last);
  if (!elemDef || !te) return;
  // The newest element follows the emitter.
  te->distance = distanceEnd;
  // With a spawn delay only the distance follows the emitter; the start time and position stay as
  // they were.
  if (elemDef->spawnDelayMsec.base != 0) {
    FX_RaiseWarning(FX_WARN_TRAIL_DELAY);
    return;
  }
  // Restarting the clock in each update keeps the newest element at age zero while the effect
  // loops.
  te->msecBegin = msecUpdateEnd;
  float left[3], up[3];
  FX_GetTrailElementFrame(elemDef, trail, frameNow, static_cast<int32_t>(trailElemSeedOf(effect, elemDef, te)),
                          te->origin, left, up);
  for (int32_t k = 0; k < 3; ++k) {
    te->basis[0][k] = packBasis(left[k]);
    te->basis[1][k] = packBasis(up[k]);
  }
}

// ---------------------------------------------------------------------------
// Batches and the deferred list
// ---------------------------------------------------------------------------

bool FX_DeferElementUpdate(FxSystem* system, uint32_t effectHandle, uint32_t elemHandle) {
  if (!system->newElemPairs) return false;
  std::atomic_ref<int32_t> count(system->newElemCount);
  // The atomic add gives each caller a slot of its own, so several threads can append at once.
  // Relaxed order is enough for unique slots, but it does not publish the pair written afterwards.
  const int32_t at = count.fetch_add(1, std::memory_order_relaxed);
  if (at >= FX_ELEM_LIMIT) {
    // Takes back the reservation. The count can pass the limit for a moment, which is why the
    // deferred pass also checks its index against FX_ELEM_LIMIT.
    count.fetch_sub(1, std::memory_order_relaxed);
    return false;
  }
  // Slot 3 uses words 6 and 7, so the array needs two words per element.
  system->newElemPairs[at * 2] = effectHandle;
  system->newElemPairs[at * 2 + 1] = elemHandle;
  return true;
}

void FX_RunDeferredElementUpdates(FxSystem* system) {
  std::atomic_ref<uint32_t>(system->flags).fetch_or(FX_SYSTEM_IN_DEFERRED_PASS);
  // Pairs appended during the pass are taken too.
  for (int32_t i = 0; i < system->newElemCount && i < FX_ELEM_LIMIT; ++i) {
    const uint32_t effectHandle = system->newElemPairs[i * 2];
    const uint32_t elemHandle = system->newElemPairs[i * 2 + 1];
    FxEffect* effect = FX_EffectFromHandle(system, effectHandle);
    if (!effect || !validElemHandle(elemHandle)) continue;
    FxElem* elem = &system->elems[elemHandle / 12];
    // The element may have been freed after it was queued, for example by an earlier pair.
    if (!(elem->defIndex & FX_ELEM_IN_USE)) continue;
    // The byte holds the in-use and dead bits beside the definition index, so the index has to be
    // masked out.
    const int32_t defIndex = elem->defIndex & FX_ELEM_DEF_INDEX_MASK;
    const FxEffectDef* def = effect->def;
    if (!def || !def->elemDefs || defIndex >= FX_ElemDefCount(def)) continue;
    if (!FX_UpdateElement(system, effect, effectHandle, elem, elemHandle, effect->msecLastUpdate, system->msecNow))
      FX_FreeElement(system, elemHandle, effect, listOfType(def->elemDefs[defIndex].elemType));
  }
  std::atomic_ref<uint32_t>(system->flags).fetch_and(~FX_SYSTEM_IN_DEFERRED_PASS);
  system->newElemCount = 0;
}

void FX_UpdateEffectBatch(FxSystem* system, bool deferred, uint32_t* batchList, int32_t firstIndex, bool skipBolted) {
  for (int32_t i = std::max(firstIndex, 0); i < FX_BATCH_LIMIT && batchList[i] != FX_HANDLE_NONE; ++i) {
    FxEffect* effect = FX_EffectFromHandle(system, batchList[i]);
    if (!effect) continue;
    // FX_FinishEffectBatch repeats this test. Both calls need the same skipBolted, or effects that
    // were not updated would be stamped as up to date.
    if (skipBolted && (effect->boltIndex != FX_HANDLE16_NONE || (effect->effectFlags & FX_EFFECT_TRAJECTORY)))
      continue;
    FX_UpdateEffect(system, deferred, effect, batchList[i]);
  }
  if (system->newElemCount > 0) FX_RunDeferredElementUpdates(system);
}

// Must run after the deferred elements, since it moves the effects' last update time. Example:
// with skipBolted, a list A, B, C, D in which B and D are bolted becomes B, D, -1 and the result
// is 2.
int32_t FX_FinishEffectBatch(FxSystem* system, uint32_t* batchList, int32_t firstIndex, bool skipBolted) {
  const int32_t first = std::max(firstIndex, 0);
  int32_t kept = 0;
  int32_t end = first;
  for (int32_t i = first; i < FX_BATCH_LIMIT && batchList[i] != FX_HANDLE_NONE; ++i) {
    end = i + 1;
    const uint32_t handle = batchList[i];
    // Cleared before a kept handle is written. Kept handles go to this slot or an earlier one, so
    // no unread entry is overwritten.
    batchList[i] = FX_HANDLE_NONE;
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    if (!effect) continue;
    if (skipBolted && (effect->boltIndex != FX_HANDLE16_NONE || (effect->effectFlags & FX_EFFECT_TRAJECTORY))) {
      batchList[first + kept++] = handle;
      continue;
    }
    if (refCount(effect->status) == 0) continue;
    effect->msecLastUpdate = system->msecNow;
    FX_SortNewElems(system);
    if (!(effect->effectFlags & FX_EFFECT_FRAME_FROM_ELEM)) effect->framePrev = effect->frameNow;
  }
  (void)end;
  // A list full of kept handles has no room for an end marker; the walks then stop at
  // FX_BATCH_LIMIT.
  if (first + kept < FX_BATCH_LIMIT) batchList[first + kept] = FX_HANDLE_NONE;
  return kept;
}

int32_t FX_UpdateEffectBatchAndDeferred(const FxUpdateBatchContext* context) {
  FX_UpdateEffectBatch(context->system, context->deferred != 0, context->batchList, 0, context->skipBolted != 0);
  return FX_FinishEffectBatch(context->system, context->batchList, 0, context->skipBolted != 0);
}

void FX_UpdateEffectsJob(const void* data) {
  FxUpdateBatchContext context;
  // Works on its own copy, so the command data needs no particular alignment.
  std::memcpy(&context, data, sizeof(context));
  R_BeginLightGridAccess();
  FX_UpdateEffectBatchAndDeferred(&context);
  R_EndLightGridAccess();
  // Comes last, because the batch reads and changes the system until then.
  FX_WriteUnlock(context.system->lockWord);
}

// ---------------------------------------------------------------------------
// Spot lights and trajectories
// ---------------------------------------------------------------------------

void FX_UpdateSpotLightElements(FxSystem* system, FxEffect* effect, uint32_t effectHandle, int32_t msecUpdateBegin,
                                int32_t msecUpdateEnd) {
  // Sets or clears the dead bit instead of freeing, so the links stay intact and the same interval
  // can be run again; a later run may clear the bit.
  uint32_t h = effect->firstSpotLightElemHandle;
  for (int32_t guard = 0; validElemHandle(h) && guard < FX_ELEM_LIMIT; ++guard) {
    FxElem* elem = &system->elems[h / 12];
    if (FX_UpdateElement(system, effect, effectHandle, elem, h, msecUpdateBegin, msecUpdateEnd))
      elem->defIndex &= static_cast<uint8_t>(~FX_ELEM_DEAD);
    else
      elem->defIndex |= FX_ELEM_DEAD;
    h = system->elemNext[h / 12];
  }
}

void FX_UpdateSpotLightEffectsForDraw(FxSystem* system) {
  for (uint32_t handle : system->spotLightEffect) {
    FxEffect* effect = handle != FX_HANDLE_NONE ? FX_EffectFromHandle(system, handle) : nullptr;
    // An effect updated past the system time is skipped, as its interval would run backwards.
    if (!effect || refCount(effect->status) == 0 || effect->msecLastUpdate > system->msecNow) continue;
    // The bolt comes first so that the elements are updated from the effect's current place.
    if (effect->boltIndex != FX_HANDLE16_NONE) FX_UpdateEffectBolt(system, effect);
    // The effect's last update time is not moved on, so the regular update still covers this whole
    // interval.
    FX_UpdateSpotLightElements(system, effect, handle, effect->msecLastUpdate, system->msecNow);
  }
}

void FX_UpdateSpotLightEffects(FxSystem* system) {
  for (uint32_t handle : system->spotLightEffect) {
    FxEffect* effect = handle != FX_HANDLE_NONE ? FX_EffectFromHandle(system, handle) : nullptr;
    if (!effect || refCount(effect->status) == 0) continue;
    // Holds a reference while dead elements are freed, so the count cannot reach zero before
    // FX_UpdateEffect, which would then return at once.
    FX_RetainEffect(system, effect);
    uint32_t h = effect->firstSpotLightElemHandle;
    for (int32_t guard = 0; validElemHandle(h) && guard < FX_ELEM_LIMIT; ++guard) {
      const uint32_t next = system->elemNext[h / 12];
      if (system->elems[h / 12].defIndex & FX_ELEM_DEAD) FX_FreeSpotLightElement(system, h, effect);
      h = next;
    }
    // Covers the effect's ordinary lists and trails; the spot-light list is not among the lists it
    // walks.
    FX_UpdateEffect(system, false, effect, handle);
    FX_ReleaseEffect(system, effect);
  }
}

void FX_UpdateEffectTrajectory(FxSystem* system, FxEffect* effect) {
  if (!(effect->effectFlags & FX_EFFECT_TRAJECTORY)) return;
  const int32_t endTime = static_cast<int32_t>(effect->trajectory[9]);
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  if (hooks.evaluateTrajectory)
    hooks.evaluateTrajectory(effect->trajectory, std::min(endTime, system->msecNow), effect->frameNow.origin);
  // Tests the last update and not the current time, so the effect gets an update at its final
  // position first. With an end of 5000, a last update of 4990 and a system time of 5200, it goes
  // on now and stops in a call after that update.
  if (effect->msecLastUpdate > endTime) {
    effect->effectFlags &= static_cast<uint16_t>(~FX_EFFECT_TRAJECTORY);
    FX_MarkEffectStopping(system, effect);
    FX_StopEffect(system, effect);
  }
}
