// The effect frame, its worker passes and the per-frame command lists.
#include "effects/fx_frame.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "platform/win/sys_threads.h"
#include "effects/fx_camera.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_physics_hooks.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_spawn.h"
#include "effects/fx_update.h"
#include "effects/marks/fx_marks.h"
#include "effects/marks/fx_marks_draw.h"
#include "renderer/front/r_markmesh.h"
#include "renderer/front/r_dlights.h"
#include "renderer/r_fx_services.h"

namespace {

// An effect whose masked count is zero counts as dead here: the list walks skip it even while its
// handle still sits in the ring.
constexpr uint32_t STATUS_REFS = FX_STATUS_REF_COUNT_MASK;

// The four "fx pass 5" jobs of a frame share their effect cursor and the
// count of those still to run (one local client).
std::atomic<int32_t> g_pass5Remaining{0};
// Holds a ring position, not a slot index. Pass 4 sets it to the first active effect after
// reclaiming, so the value matches the ring the draw jobs walk.
std::atomic<uint32_t> g_pass5Cursor{0};
// The first-active ring position the draw jobs of the frame start from.
std::atomic<uint32_t> g_drawFirstActive{0};
// The effects pass 4 creates and updates (pass 4 runs on a ticket: one at
// a time).
uint32_t g_newEffects[FX_EFFECT_LIMIT];
// The command lists are filled on the main thread without the system
// lock; their halves flip on the main thread and in every flush, which the
// database thread may run. This lock orders the fills and the flips (taken
// after the system lock where both are held).
std::mutex g_commandLists;

uint32_t refs(const FxEffect* effect) { return effect->status & STATUS_REFS; }

// The flag word is shared between threads, so it is read through atomic_ref, whose type argument
// here must be non-const; hence the cast. The load is relaxed: it answers the flag question and
// orders no other memory.
bool initialised(const FxSystem* system) {
  return system && (std::atomic_ref<uint32_t>(const_cast<uint32_t&>(system->flags)).load(std::memory_order_relaxed) &
                    FX_SYSTEM_INITIALISED);
}

// Null both for a client without a system and for a system not yet initialised, so callers need
// one test before they touch the lock or the frame data.
FxSystem* liveSystem(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  return initialised(system) ? system : nullptr;
}

uint32_t systemFlags(const FxSystem* system) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(system->flags)).load(std::memory_order_relaxed);
}

bool effectsOff(const FxSystem* system) { return (systemFlags(system) & FX_SYSTEM_DISABLED) != 0; }
bool drawOff(const FxSystem* system) { return (systemFlags(system) & FX_SYSTEM_DRAW_DISABLED) != 0; }

// Positions count up freely and are reduced to a slot here. With a limit of 8, position 10 is slot
// 2.
uint32_t ringAt(const FxSystem* system, uint32_t position) { return system->effectRing[position % FX_EFFECT_LIMIT]; }

template <typename Visit>
void forEachLive(FxSystem* system, Visit visit) {
  // The end is compared with != because positions may wrap as unsigned numbers. With a limit of 8,
  // first 6 and end 10 visit slots 6, 7, 0 and 1. The end is read again at each step, the start
  // once. Callers hold the write lock, since the ring must not be reordered during the walk.
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    const uint32_t handle = ringAt(system, pos);
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    if (effect && refs(effect) != 0) visit(effect, handle);
  }
}

// The ticket must already be taken. The header carries it with the address of the serving byte,
// and FX_JobMustWait compares the two. The latch starts at 0, meaning the job has not been let
// through yet.
WorkerFxStageHeader stageHeader(FxSystem* system, uint8_t ticket) {
  WorkerFxStageHeader h{};
  h.system = system;
  h.latch = 0;
  h.awaitedStage = ticket;
  // Byte 0 of the lock word is its write-serving number.
  h.stageByte = reinterpret_cast<const uint8_t*>(system->lockWord);
  return h;
}

// A full list gets no terminator, because there is no slot left for one. Readers therefore have to
// stop at the limit as well, as listLength does.
void endList(uint32_t* list, int32_t count) {
  if (count < FX_EFFECT_LIMIT) list[count] = FX_HANDLE_NONE;
}

// The limit is tested before the entry is read, so a full list without a terminator is not read
// past its end.
int32_t listLength(const uint32_t* list) {
  int32_t n = 0;
  while (n < FX_EFFECT_LIMIT && list[n] != FX_HANDLE_NONE) ++n;
  return n;
}

void refreshFrame(FxSystem* system, FxEffect* effect) {
  // A trajectory wins over a bolt when an effect has both. An effect with neither keeps the frame
  // it has.
  if (effect->effectFlags & FX_EFFECT_TRAJECTORY) FX_UpdateEffectTrajectory(system, effect);
  else if (effect->boltIndex != FX_HANDLE16_NONE) FX_UpdateEffectBolt(system, effect);
}

// An ended effect: marked stopping, then killed or stopped.
void stopOrKill(FxSystem* system, FxEffect* effect, uint32_t handle, bool kill) {
  FX_MarkEffectStopping(system, effect);
  if (kill) FX_KillEffect(system, effect, handle, false);
  else FX_StopEffect(system, effect);
}

// Climbs the owner handles until an effect owns itself or its owner no longer resolves. The step
// limit ends the climb even if the handles form a loop.
FxEffect* rootOf(FxSystem* system, FxEffect* effect) {
  for (int32_t guard = 0; guard < FX_EFFECT_LIMIT; ++guard) {
    FxEffect* owner = FX_EffectFromHandle(system, effect->owner);
    if (!owner || owner == effect) return effect;
    effect = owner;
  }
  return effect;
}

// Compares pointers, so it finds the same effect record and not merely one of the same definition.
bool inRestartList(const FxSystem* system, const FxEffect* effect) {
  for (uint32_t i = 0; i < system->restartCount; ++i)
    if (system->restartList[i] == effect) return true;
  return false;
}

void keepForRestart(FxSystem* system, FxEffect* root) {
  // Several children can lead to the same root, and listing it twice would retain and later
  // restart it twice. The list holds distinct roots up to the effect limit.
  if (inRestartList(system, root) || system->restartCount >= static_cast<uint32_t>(FX_EFFECT_LIMIT)) return;
  system->restartList[system->restartCount++] = root;
  // The reference is taken before the kill, so that the record outlives it while the list points
  // there. FX_RestartKilledEffects gives the reference back after the respawn.
  FX_RetainEffect(system, root);
  FX_KillEffect(system, root, FX_EffectToHandle(system, root), true);
}

// The processing pass 4 and the flush share, for one half of the lists.
void processCommandHalf(FxSystem* system, uint32_t half, const FxPass4Job* counts) {
  // Pass 4 applies these three lists itself, in the same order, because it updates new effects
  // between the pretriggers and the stops. What both paths call is finishCommandHalf.
  FxFrameData* frame = system->frameData;
  FX_ApplyPretriggerList(system, frame->pretrigger[half], counts->pretriggerCount);
  FX_ApplyStopOnTagList(system, frame->stopOnTag[half], counts->stopOnTagCount);
  FX_ApplyStopOnOwnerList(system, frame->stopOnOwner[half], counts->stopOnOwnerCount);
}

void finishCommandHalf(FxSystem* system, uint32_t half, const FxPass4Job* counts) {
  // The stops by reference run first and the flag is read afterwards, so a reclaim requested while
  // they run is done in the same call.
  FX_EndFrameUpdate(system, system->frameData->stopEffect[half], counts->stopEffectCount);
  if (systemFlags(system) & FX_SYSTEM_NEEDS_RECLAIM) FX_RetireDeadEffects(system);
}

// Flips the command lists: the returned job names the half to process.
void flipHalves(FxSystem* system, FxPass4Job* job) {
  std::lock_guard<std::mutex> hold(g_commandLists);
  // The job has to be filled before the selector changes, since it takes its half number and
  // counts from the current selector.
  FX_InitPass4Job(system, job);
  FxFrameData* frame = system->frameData;
  // With the selector at 0, the job names half 0, the selector becomes 1 and the counts of half 1
  // are cleared. New commands then go to half 1 while half 0 is processed. The counts of half 0
  // stay until the next flip selects it again.
  const uint32_t next = frame->halfSelector ^ 1u;
  frame->halfSelector = next;
  frame->stopOnTagCount[next] = frame->stopOnOwnerCount[next] = 0;
  frame->stopEffectCount[next] = frame->pretriggerCount[next] = 0;
}

// The caller must hold the system's write lock.
void flushLocked(FxSystem* system) { FX_FlushCommands(system); }

// A list at its limit is made room in by a flush under the write lock.
void lockHelping(FxSystem* system);
// Must be called without g_commandLists held: the flush flips the halves under that mutex, and a
// std::mutex locked twice by one thread would deadlock.
void flushForRoom(FxSystem* system) {
  lockHelping(system);
  flushLocked(system);
  FX_WriteUnlock(system->lockWord);
}


bool onRenderThread() { return Sys_IsRenderThread(); }

// The update passes hold tickets taken before ours: while waiting for the
// lock a thread runs what of them it may, so that a frame never waits on
// workers that are busy elsewhere (or absent). Only those: the draw passes
// take their read tickets when they start, after ours, and would wait on
// the very lock this thread is waiting for.
constexpr int32_t FX_QUEUES[] = {WRKCMD_FX_PASS0, WRKCMD_FX_PASS2, WRKCMD_FX_PASS4};
void lockHelping(FxSystem* system) {
  // Taking the ticket fixes this thread's place in the order. Passes queued earlier hold earlier
  // tickets and finish first; jobs queued later wait behind it.
  const uint8_t ticket = FX_TakeTicket(system->lockWord);
  while (!FX_TicketServed(system->lockWord, ticket)) {
    bool ran = false;
    // The call stands before the || so that each queue is tried in every round, even when an
    // earlier one already ran something. With the operands swapped, one success would skip the
    // queues after it.
    for (int32_t type : FX_QUEUES) ran = R_TakeWorkerCmds(type, 0) != 0 || ran;
    if (!ran) std::this_thread::yield();
  }
}

}  // namespace

// The caller gets the write lock and has to release it with FX_WriteUnlock on the same lock word.
void FX_WriteLockHelpingPasses(FxSystem* system) { lockHelping(system); }

// ---------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------

void FX_WaitForFrameJobs() {
  // Without worker threads nobody else would run the queued records, so the calling thread drains
  // the queues itself, update passes before the vertex passes.
  if (!R_AreWorkerThreadsStarted()) {
    for (int32_t type : {WRKCMD_FX_PASS0, WRKCMD_FX_PASS2, WRKCMD_FX_PASS4, WRKCMD_FX_PASS5, WRKCMD_MARK_VERTS,
                         WRKCMD_FX_TRANS_VERTS, WRKCMD_FX_SHADOW_VERTS, WRKCMD_FX_VERTS})
      R_DrainWorkerCmdQueue(type);
    return;
  }
  for (int32_t type : {WRKCMD_FX_PASS0, WRKCMD_FX_PASS2, WRKCMD_FX_PASS4, WRKCMD_FX_PASS5, WRKCMD_MARK_VERTS,
                       WRKCMD_FX_TRANS_VERTS, WRKCMD_FX_SHADOW_VERTS, WRKCMD_FX_VERTS})
    R_WaitWorkerCmdQueue(type);
}

void FX_BeginClientFrame(int32_t localClientNum) {
  // The beams go every frame, system or not: nothing else empties them.
  FX_ClearBeams();
  if (!liveSystem(localClientNum)) return;
  FX_ClearCodeSprites();
  FX_ClearHudSprites();
  FX_ClearLineQuadQueue();
  // Image streaming asks whether the frame drew glass.
  Glass_ClearDrawnFlag();
}

void FX_SetFrameState(FxSystem* system, int32_t msec) {
  FX_ApplySettings(system);
  // The serial skips 0 when it wraps, so a stored frame number of 0 never equals the current
  // frame.
  if (++system->frameCount == 0) system->frameCount = 1;
  system->msecLastFrame = msec;
  // The delta must be computed before msecNow is overwritten: from 1000 to 1016 it is 16. It can
  // be zero or negative when the clock stands still or is set back, which FX_QueuePhysicsStep
  // checks for.
  system->msecDelta = msec - system->msecNow;
  system->msecNow = msec;
  // The camera stays marked invalid until pass 2 copies in the block that FX_SetCamera builds for
  // this frame.
  system->camera.isValid = 0;
}

// Sorts the live effects due for an update into two lists: those that can be updated at once by
// pass 0, and those whose frame has to be refreshed first in pass 2. The caller holds the write
// lock.
void FX_BuildUpdateLists(FxSystem* system) {
  FxFrameData* frame = system->frameData;
  // Both lists are emptied, by count and by terminator, before the early return. Pass 2 reads the
  // first through its terminator and the second through its count, so both forms have to agree.
  frame->updateListCount[0] = frame->updateListCount[1] = 0;
  frame->updateLists[0][0] = frame->updateLists[1][0] = FX_HANDLE_NONE;
  if (effectsOff(system) || !FX_EffectsEnabled(system)) return;
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    const uint32_t handle = ringAt(system, pos);
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    if (!effect || refs(effect) == 0) continue;
    // The previous visit is kept before the mark is overwritten. An effect met a second time in
    // the same frame is thus recognised and not listed twice.
    const uint32_t previous = effect->lastVisitedFrame;
    effect->lastVisitedFrame = system->frameCount;
    // This stands before the skips below, so an effect that follows the view moves with it even in
    // a frame where it is not listed.
    if (effect->def && (effect->def->flags & FX_DEF_FOLLOW_VIEW))
      std::memcpy(effect->frameNow.origin, system->viewOrigin, sizeof(system->viewOrigin));
    // An effect whose last update lies ahead of the clock waits until the clock has caught up.
    if (previous == system->frameCount || effect->msecLastUpdate > system->msecNow) continue;
    // Spot light effects are left out because they have updates of their own, called from
    // FX_SetCamera and pass 2; listing them would update them a second time.
    if (effect->effectFlags & FX_EFFECT_OWNS_SPOT_LIGHT) continue;
    // Only an effect with neither bolt nor trajectory goes to list 0. A bolted one without a
    // trajectory, or one with both, goes to list 1.
    const int32_t list =
        effect->boltIndex == FX_HANDLE16_NONE && !(effect->effectFlags & FX_EFFECT_TRAJECTORY) ? 0 : 1;
    int32_t& count = frame->updateListCount[list];
    if (count < FX_EFFECT_LIMIT) frame->updateLists[list][count++] = handle;
  }
  endList(frame->updateLists[0], frame->updateListCount[0]);
  endList(frame->updateLists[1], frame->updateListCount[1]);
}

void FX_BeginFrame(int32_t localClientNum, int32_t msecNow, const float* viewOrigin, float exposure) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system) return;
  // Besides guarding the lists, this waits for the tickets of the last frame's update passes, so
  // the frame values below do not change under a running pass.
  lockHelping(system);
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  float first = 0.0f;
  // A msecLastFrame of -1 marks a system that has not had a frame yet. The map's own exposure is
  // then preferred, if the hook exists and succeeds. The test must come before FX_SetFrameState,
  // which overwrites the field.
  if (system->msecLastFrame == -1 && hooks.mapLightExposure && hooks.mapLightExposure(&first))
    system->lightExposure = first;
  else
    system->lightExposure = exposure;
  // A zero exposure gives an inverse of 0 instead of a division by zero; an exposure of 2 gives
  // 0.5.
  system->lightExposureInverse = exposure != 0.0f ? 1.0f / exposure : 0.0f;
  if (viewOrigin) std::memcpy(system->viewOrigin, viewOrigin, sizeof(system->viewOrigin));
  FX_SetFrameState(system, msecNow);
  FX_BuildUpdateLists(system);
  // Read under the lock: a zone change's flush on another thread may empty
  // the lists as soon as it is released (the job then walks an empty list).
  FxFrameData* frame = system->frameData;
  const int32_t updateCount = frame->updateListCount[0];
  FX_WriteUnlock(system->lockWord);
  // The return has to come before the ticket is taken. A ticket without a job to release it would
  // never be passed on, and later holders would wait forever.
  if (updateCount == 0) return;
  FxPass0Job job{};
  // The ticket is taken here, on queueing, and not when the job starts. That puts pass 0 ahead of
  // whatever asks for the lock afterwards, however late a worker picks it up.
  job.stage = stageHeader(system, FX_TakeTicket(system->lockWord));
  job.list = frame->updateLists[0];
  job.localClientNum = localClientNum;
  job.frameSerial = system->frameCount;
  job.deferred = (systemFlags(system) & FX_SYSTEM_DEFER_ELEMS) ? 1u : 0u;
  R_AddWorkerCmd(WRKCMD_FX_PASS0, &job);
}

// Takes no lock of its own: the queue's wait test lets it start once the ticket from FX_BeginFrame
// is served, and the unlock at the end releases that ticket.
void FX_UpdateEffectsPass0(const void* data) {
  FxPass0Job job;
  // The record is copied out of the queue, so the rest of the job does not depend on the queue's
  // storage or its alignment.
  std::memcpy(&job, data, sizeof(job));
  FxSystem* system = static_cast<FxSystem*>(job.stage.system);
  FxUpdateBatchContext context{system, job.list, static_cast<int32_t>(job.deferred),
                               static_cast<int32_t>(job.deferred)};
  R_BeginLightGridAccess();
  FX_UpdateEffectBatchAndDeferred(&context);
  R_EndLightGridAccess();
  FX_WriteUnlock(system->lockWord);
}

void FX_QueueGlassUpdate(int32_t localClientNum) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system) return;
  // The glass queue's record is one value: the local client.
  const uint32_t client = static_cast<uint32_t>(localClientNum);
  R_AddWorkerCmd(WRKCMD_GLASS, &client);
}

void FX_SetCamera(int32_t localClientNum, const FxViewParms* view, bool cull) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system || !view) return;
  FxFrameData* frame = system->frameData;
  FxCameraView v{};
  std::memcpy(v.origin, view->origin, sizeof(v.origin));
  std::memcpy(v.axis, view->axis, sizeof(v.axis));
  v.tanHalfFov[0] = view->tanHalfFov[0];
  v.tanHalfFov[1] = view->tanHalfFov[1];
  v.zNear = view->zNear;
  // The camera block is read by pass 2 only, which the previous frame's
  // write lock has let finish.
  FX_BuildCamera(&v, cull ? view->farDistance : 0.0f, view->viewModeFlags, &frame->camera);
  if (!effectsOff(system)) {
    // This ticket comes after pass 0's, so the spot light update runs once pass 0 has finished,
    // helped along by this thread if no worker has taken it.
    lockHelping(system);
    FX_UpdateSpotLightEffectsForDraw(system);
    if (!drawOff(system) && !(systemFlags(system) & FX_SYSTEM_SPOT_LIGHTS_HIDDEN))
      FX_DrawSpotLightEffects(system, &frame->camera);
    FX_WriteUnlock(system->lockWord);
  }
  FxPass2Job job{};
  job.stage = stageHeader(system, FX_TakeTicket(system->lockWord));
  // Pass 2 holds two tickets in a row. If it gets 7 and 8, it waits for 7, and its first unlock
  // serves 8, which is also its own. The number is not kept because the job never has to wait for
  // it. Leaving out this call, or one of the two unlocks in FX_RunPass2, would put the lock out of
  // step.
  FX_TakeTicket(system->lockWord);
  job.localClientNum = localClientNum;
  job.frameSerial = system->frameCount;
  // List A is the one pass 0 has worked through. Pass 2 goes over it again for this frame and
  // appends list B to it.
  job.listA = frame->updateLists[0];
  job.listB = frame->updateLists[1];
  R_AddWorkerCmd(WRKCMD_FX_PASS2, &job);
}

void FX_RunPass2(const void* data) {
  FxPass2Job job;
  std::memcpy(&job, data, sizeof(job));
  FxSystem* system = static_cast<FxSystem*>(job.stage.system);
  FxFrameData* frame = system->frameData;
  // Under the write lock the frame's camera becomes the system's camera, which the sort and pass 4
  // read. It is copied even with effects off.
  std::memcpy(&system->camera, &frame->camera, sizeof(FxCamera));
  bool runUpdates = false;
  if (!effectsOff(system)) {
    FX_UpdateSpotLightEffects(system);
    R_BeginLightGridAccess();
    uint32_t* listA = job.listA;
    // The length comes from the terminator, since the record carries no count. A flush that
    // emptied the lists in the meantime left the terminator in the first entry, which gives 0
    // here.
    int32_t countA = listLength(listA);
    for (int32_t i = 0; i < countA; ++i)
      if (FxEffect* effect = FX_EffectFromHandle(system, listA[i])) refreshFrame(system, effect);
    // Clamped to the array's size, so the loop cannot read past the list.
    const int32_t countB = std::min(frame->updateListCount[1], FX_EFFECT_LIMIT);
    for (int32_t i = 0; i < countB; ++i) {
      const uint32_t handle = job.listB[i];
      if (FxEffect* effect = FX_EffectFromHandle(system, handle)) refreshFrame(system, effect);
      // Each refreshed effect joins list A, so that one batch covers both lists. With 3 entries in
      // A and 2 in B, A ends with 5 and its new terminator goes to index 5. What no longer fits is
      // left off.
      if (countA < FX_EFFECT_LIMIT) listA[countA++] = handle;
    }
    endList(listA, countA);
    R_EndLightGridAccess();
    runUpdates = countA > 0;
  }
  // First of the two releases: frames are refreshed and the lists joined, and the job goes on
  // under its second ticket.
  FX_WriteUnlock(system->lockWord);
  if (runUpdates) {
    FxUpdateBatchContext context{system, job.listA, 0, 0};
    R_BeginLightGridAccess();
    FX_UpdateEffectBatchAndDeferred(&context);
    R_EndLightGridAccess();
  }
  // Reached on each path, also with effects off or nothing to update, because the second ticket
  // was taken regardless.
  FX_WriteUnlock(system->lockWord);
}

void FX_InitPass4Job(FxSystem* system, FxPass4Job* job) {
  FxFrameData* frame = system->frameData;
  // The selector is masked to one bit, so the index stays within the two halves.
  const uint32_t half = frame->halfSelector & 1u;
  *job = FxPass4Job{};
  job->stage.system = system;
  job->localClientNum = static_cast<int32_t>(system->localClientNum);
  job->frameSerial = system->frameCount;
  job->half = half;
  // The counts are clamped to the size of their lists, so the processing never reads past an
  // array. The stage header names no lock word yet; a caller that queues the job fills it in,
  // while the flush uses the record directly.
  job->stopOnTagCount = std::min(frame->stopOnTagCount[half], FX_STOP_ON_TAG_LIMIT);
  job->stopOnOwnerCount = std::min(frame->stopOnOwnerCount[half], FX_STOP_ON_OWNER_LIMIT);
  job->stopEffectCount = std::min(frame->stopEffectCount[half], FX_STOP_EFFECT_LIMIT);
  job->pretriggerCount = std::min(frame->pretriggerCount[half], FX_PRETRIGGER_LIMIT);
  job->updateList = g_newEffects;
}

void FX_InitDrawJob(FxSystem* system, FxDrawJob* out) {
  *out = FxDrawJob{};
  out->system = system;
  out->beams = FX_GetBeams();
  out->lineQuads = FX_GetLineQuadList();
  out->codeSprites = FX_GetCodeSpriteList();
  out->marks = FX_GetMarksSystem(static_cast<int32_t>(system->localClientNum));
  out->localClientNum = static_cast<int32_t>(system->localClientNum);
  // The record is built on the main thread right after pass 4 is queued,
  // and pass 4 is what copies the system's camera to the draw camera: a
  // worker may be writing the draw camera now. The camera pass 4 publishes
  // is the block pass 2 copied into the system's camera, which only this
  // thread writes (FX_SetCamera); with effects off pass 4 leaves the draw
  // camera as it is, and nothing writes it this frame.
  const FxCamera& camera = effectsOff(system) ? system->drawCamera : system->frameData->camera;
  std::memcpy(out->cameraOrigin, camera.origin, sizeof(out->cameraOrigin));
  std::memcpy(out->viewAxis, camera.axis, sizeof(out->viewAxis));
}

void FX_QueueUpdatePasses(int32_t localClientNum) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system) return;
  // The last frame's pass-5 jobs share the counter and cursor reset here.
  R_WaitWorkerCmdQueueMainThread(WRKCMD_FX_PASS5);
  // The particle jobs light themselves with the frame's kept dynamic lights.
  R_BuildFxLightList();
  FxPass4Job job;
  // The flip comes before the ticket. Commands queued after this point go to the other half and
  // wait for the next flip, so the job's lists no longer grow.
  flipHalves(system, &job);
  // Replaces the bare header that FX_InitPass4Job left, which has no ticket to wait for.
  job.stage = stageHeader(system, FX_TakeTicket(system->lockWord));
  // Set before any of the jobs that use it is queued. The value has to match the number of pass 5
  // records added below.
  g_pass5Remaining.store(4, std::memory_order_relaxed);
  R_AddWorkerCmd(WRKCMD_FX_PASS4, &job);
  FxPass5Cmd pass5{};
  pass5.system = system;
  pass5.remaining = &g_pass5Remaining;
  pass5.cursor = &g_pass5Cursor;
  // The frame's queueing has ended: the vertex passes draw these lists
  // while the next frame fills the other halves.
  pass5.beams = FX_GetBeams();
  pass5.lineQuads = FX_GetLineQuadList();
  // The four records are identical; the jobs share the work through the cursor and the counter
  // that the record points to.
  for (int32_t i = 0; i < 4; ++i) R_AddWorkerCmd(WRKCMD_FX_PASS5, &pass5);
  FxDrawJob draw;
  FX_InitDrawJob(system, &draw);
  R_AddWorkerCmd(WRKCMD_MARK_VERTS, &draw);
}

void FX_QueuePhysicsStep(int32_t localClientNum) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system) return;
  // The step hook is skipped when the clock stood still or went back, while the physics world is
  // still asked to run to the current time.
  if (system->msecDelta > 0) {
    if (const auto step = FX_GetClientGameHooks().stepEffectsPhysics) step(localClientNum);
  }
  if (const auto queue = FX_GetPhysicsHooks().queueRunToTime) queue(FX_PHYSICS_WORLD, system->msecNow);
}

// Spawns the queued effects and brings them up to date in rounds. If one effect starts two others,
// the first round updates the one, the next request pass lists the two, the second round updates
// them, and the loop ends when no more are reported. The round limit stops effects that keep
// starting one another.
void FX_UpdateNewEffects(FxSystem* system, uint32_t frameSerial, uint32_t* list) {
  // The terminator goes in first, so the list reads as empty if nothing is spawned.
  list[0] = FX_HANDLE_NONE;
  void* entities = FX_GetGameEntityRecords();
  int32_t count = FX_ProcessSpawnRequests(system, frameSerial, list, 0, entities);
  // Effects that start effects (runners, emitted effects) queue more
  // requests while they update; each round takes what the last one queued.
  for (int32_t round = 0; count > 0 && round < 64; ++round) {
    // The frames are refreshed before the batch update, as in pass 2, so elements spawn from where
    // the bolt or trajectory is now.
    for (int32_t i = 0; i < count && i < FX_EFFECT_LIMIT; ++i)
      if (FxEffect* effect = FX_EffectFromHandle(system, list[i])) refreshFrame(system, effect);
    FX_UpdateEffectBatch(system, false, list, 0, false);
    FX_FinishEffectBatch(system, list, 0, false);
    // Each round reuses the list from its start, so the handles of the last round must not be
    // taken for new ones.
    list[0] = FX_HANDLE_NONE;
    count = FX_ProcessSpawnRequests(system, frameSerial, list, 0, entities);
  }
}

// Runs under the ticket taken in FX_QueueUpdatePasses and releases it at the end. The order
// matters: pretriggers, new effects, stops, reclaim, sort, and last the values the draw jobs start
// from.
void FX_RunPass4(const void* data) {
  FxPass4Job job;
  std::memcpy(&job, data, sizeof(job));
  FxSystem* system = static_cast<FxSystem*>(job.stage.system);
  if (!effectsOff(system)) system->drawCamera = system->camera;
  R_BeginLightGridAccess();
  FX_ApplyPretriggerList(system, system->frameData->pretrigger[job.half], job.pretriggerCount);
  FX_UpdateNewEffects(system, job.frameSerial, job.updateList);
  // The stops follow the spawns, so that a stop queued in the same frame is applied with the new
  // effects already created.
  FX_ApplyStopOnTagList(system, system->frameData->stopOnTag[job.half], job.stopOnTagCount);
  FX_ApplyStopOnOwnerList(system, system->frameData->stopOnOwner[job.half], job.stopOnOwnerCount);
  finishCommandHalf(system, job.half, &job);
  R_EndLightGridAccess();
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  if (hooks.updateAfterEffects) hooks.updateAfterEffects(job.localClientNum);
  if (hooks.updateAfterEffects2) hooks.updateAfterEffects2(job.localClientNum);
  // Sorting rearranges the ring, so it has to be done before the draw jobs are given their start
  // position.
  if (!effectsOff(system) && !drawOff(system)) FX_SortEffects(system);
  // Read after the reclaim in finishCommandHalf, as retiring dead effects may move the first
  // active position.
  g_drawFirstActive.store(system->firstActiveEffect, std::memory_order_relaxed);
  g_pass5Cursor.store(system->firstActiveEffect, std::memory_order_relaxed);
  // Stored last and with release order: a thread that reads this time with acquire also sees the
  // sorted ring and the positions stored above.
  std::atomic_ref<int32_t>(system->msecDraw).store(system->msecNow, std::memory_order_release);
  FX_WriteUnlock(system->lockWord);
}

void* FX_GetGlassData() { return Glass_GetSystem(); }

void FX_GetGlassParams(FxGlassParams* out) {
  if (!out) return;
  *out = FxGlassParams{};
  out->glassData = Glass_GetSystem();
  // The fallback of 48 applies while the setting has not been registered yet.
  out->shatteredScale = fxDvars.glass_shattered_scale ? DvarFloat(fxDvars.glass_shattered_scale) : 48.0f;
  out->renderRecords = FX_GetGlassDrawBlock(0);
}

void FX_GetDynMarkParams(int32_t localClientNum, FxDynMarkParams* out) {
  if (!out) return;
  *out = FxDynMarkParams{};
  out->markSystem = FX_GetMarksSystem(localClientNum);
  // The switches default on, as they register.
  out->marks = fxDvars.fx_marks ? DvarBool(fxDvars.fx_marks) : true;
  out->smodelMarks = fxDvars.fx_marks_smodels ? DvarBool(fxDvars.fx_marks_smodels) : true;
  out->entityMarks = fxDvars.fx_marks_ents ? DvarBool(fxDvars.fx_marks_ents) : true;
}

void FX_FillGlassVertsJob(void* job) {
  if (!job) return;
  FxGlassParams params;
  FX_GetGlassParams(&params);
  // The parameters are copied to the start of the record, so it must have room for a whole
  // FxGlassParams.
  std::memcpy(job, &params, sizeof(params));
}

namespace {
// The record is read where it lies in its queue, as the queue moves
// records: in 32-bit words with atomic loads.
uint32_t recordWord(const void* record, size_t offset) {
  // The offset is in bytes and has to be a multiple of 4. A 64-bit field is read as two such
  // words, as FX_JobMustWait does for the pointer.
  return __atomic_load_n(reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(record) + offset),
                         __ATOMIC_RELAXED);
}
}  // namespace

// Tells the queue whether a job must stay where it is because its ticket is not served yet. A null
// record never waits.
bool FX_JobMustWait(const void* job) {
  if (!job) return false;
  auto* latch = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(const_cast<void*>(job)) +
                                            offsetof(WorkerFxStageHeader, latch));
  // A job let through once stays let through. Later calls are answered by the latch, even if the
  // serving byte has moved on and no longer equals the ticket.
  if (__atomic_load_n(latch, __ATOMIC_ACQUIRE)) return false;
  // The pointer is put together from its low word and its high word: 0x89ABCDEF and 0x1 give
  // 0x189ABCDEF.
  const uint64_t address = uint64_t{recordWord(job, offsetof(WorkerFxStageHeader, stageByte))} |
                           (uint64_t{recordWord(job, offsetof(WorkerFxStageHeader, stageByte) + 4)} << 32);
  const auto* stageByte = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  // A record that names no lock word has no ticket to wait for.
  const uint8_t awaited = static_cast<uint8_t>(recordWord(job, offsetof(WorkerFxStageHeader, awaitedStage)));
  if (stageByte && __atomic_load_n(stageByte, __ATOMIC_ACQUIRE) != awaited) return true;
  __atomic_store_n(latch, 1u, __ATOMIC_RELEASE);
  return false;
}
// Pass 2 refreshes bolted effects from the entities' bounds, which the
// renderer's bound jobs are still writing while any is queued; pass 4
// follows the frame's glass update, which spawns the shatter effects.
bool FX_JobMustWaitSlot1(const void* job) {
  // On the render thread the answer is always to wait, so that thread does not take this pass. The
  // ticket test stands last because it sets the latch, which should happen only when nothing else
  // holds the job back.
  return onRenderThread() || R_BoundEntWorkerCmdsPending() || FX_JobMustWait(job);
}
bool FX_JobMustWaitSlot3(const void* job) {
  // As for pass 2, the ticket is tested, and the latch set, only after the other two conditions
  // allow the job to run.
  return onRenderThread() || R_GlassWorkerCmdsPending() || FX_JobMustWait(job);
}

void FX_RegisterFrameWaitTests() {
  R_SetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS0, FX_JobMustWait);
  R_SetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS2, FX_JobMustWaitSlot1);
  R_SetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS4, FX_JobMustWaitSlot3);
}

void FX_GenerateImpactMarkSurfs(int32_t localClientNum) {
  if (!FX_GetSystem(localClientNum)) return;  // only the clients that have effects
  FX_GenerateGlassMarkVerts(localClientNum);
}
void FX_SwapMarkLists(int32_t localClientNum) {
  if (!FX_GetSystem(localClientNum)) return;  // only the clients that have effects
  FX_SwapVisibilityPointLists(localClientNum);
}
void FX_RegisterFrameStageHooks() { R_SetFxStageHooks(FX_GenerateImpactMarkSurfs, FX_SwapMarkLists); }

// ---------------------------------------------------------------------------
// Command lists
// ---------------------------------------------------------------------------

namespace {

// The top bit of the bone word carries the kill request, so the entry needs no further field. Bone
// 5 with a kill is stored as 0x80000005.
constexpr uint32_t KILL_BIT = 0x80000000u;

void queueStopOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone, bool kill) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system || !def) return;
  FxFrameData* frame = system->frameData;
  std::unique_lock<std::mutex> hold(g_commandLists);
  if (frame->stopOnTagCount[frame->halfSelector & 1u] >= FX_STOP_ON_TAG_LIMIT) {
    // The mutex must be let go before the flush. The flush takes the system lock first and this
    // mutex second; keeping it here would reverse that order and lock it twice.
    hold.unlock();
    flushForRoom(system);
    hold.lock();
  }
  // The half is read again, since a flush has flipped the selector and the half tested above is no
  // longer the one being filled.
  const uint32_t half = frame->halfSelector & 1u;
  FxStopOnTagEntry& e = frame->stopOnTag[half][frame->stopOnTagCount[half]++];
  e.def = def;
  e.entityNum = static_cast<uint32_t>(entityNum);
  e.boneAndKill = (bone & ~KILL_BIT) | (kill ? KILL_BIT : 0u);
}

// Owner number (16 bits), slot (8), bone (8) in one word; the kill bit
// lives in the entry's last word.
void queueStopOnOwner(int32_t localClientNum, uint16_t ownerNum, uint8_t ownerSlot, const FxEffectDef* def,
                      uint8_t ownerBone, bool kill) {
  FxSystem* system = liveSystem(localClientNum);
  // A null definition is accepted here, unlike for the tag list: FX_ApplyStopOnOwnerList takes it
  // to mean any definition.
  if (!system) return;
  FxFrameData* frame = system->frameData;
  std::unique_lock<std::mutex> hold(g_commandLists);
  if (frame->stopOnOwnerCount[frame->halfSelector & 1u] >= FX_STOP_ON_OWNER_LIMIT) {
    hold.unlock();
    flushForRoom(system);
    hold.lock();
  }
  // Taken anew after a possible flush, for the same reason as in queueStopOnTag.
  const uint32_t half = frame->halfSelector & 1u;
  FxStopOnOwnerEntry& e = frame->stopOnOwner[half][frame->stopOnOwnerCount[half]++];
  e.def = def;
  // Owner 0x0123, slot 2 and bone 5 pack to 0x05020123. FX_ApplyStopOnOwnerList takes the word
  // apart with the same shifts.
  e.packed = uint32_t{ownerNum} | (uint32_t{ownerSlot} << 16) | (uint32_t{ownerBone} << 24);
  e.pad = kill ? 1u : 0u;
}

}  // namespace

void FX_StopEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone) {
  queueStopOnTag(localClientNum, def, entityNum, bone, false);
}
void FX_KillEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone) {
  queueStopOnTag(localClientNum, def, entityNum, bone, true);
}
void FX_StopEffectOnOwner(int32_t localClientNum, uint16_t ownerNum, uint8_t ownerSlot, const FxEffectDef* def,
                          uint8_t ownerBone) {
  queueStopOnOwner(localClientNum, ownerNum, ownerSlot, def, ownerBone, false);
}
void FX_KillEffectOnOwner(int32_t localClientNum, uint16_t ownerNum, uint8_t ownerSlot, const FxEffectDef* def,
                          uint8_t ownerBone) {
  queueStopOnOwner(localClientNum, ownerNum, ownerSlot, def, ownerBone, true);
}

// Hands the caller's reference over to the list. FX_EndFrameUpdate releases it once the entry is
// applied, except when a kill names an effect that is not a root. The caller must not release it
// as well.
void FX_StopEffectRef(int32_t localClientNum, FxEffect* effect, bool kill) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system || !effect) return;
  FxFrameData* frame = system->frameData;
  // A full list is made room in as the other stop lists are, so that no
  // entry (and no caller's reference) is lost.
  std::unique_lock<std::mutex> hold(g_commandLists);
  if (frame->stopEffectCount[frame->halfSelector & 1u] >= FX_STOP_EFFECT_LIMIT) {
    hold.unlock();
    flushForRoom(system);
    hold.lock();
  }
  const uint32_t half = frame->halfSelector & 1u;
  FxStopEffectEntry& e = frame->stopEffect[half][frame->stopEffectCount[half]++];
  e = FxStopEffectEntry{};
  e.effect = effect;
  e.kill = kill ? 1 : 0;
}

void FX_PretriggerEffect(int32_t localClientNum, FxEffect* effect, int32_t msec) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system || !effect) return;
  FxFrameData* frame = system->frameData;
  std::lock_guard<std::mutex> hold(g_commandLists);
  const uint32_t half = frame->halfSelector & 1u;
  // Unlike the stop lists, a full pretrigger list is not flushed: the request is dropped with a
  // warning. The entry holds no reference, so nothing has to be given back.
  if (frame->pretriggerCount[half] >= FX_PRETRIGGER_LIMIT) {
    FX_RaiseWarning(FX_WARN_PRETRIGGER_LIMIT);
    return;
  }
  // Stores the handle and takes no reference. FX_ApplyPretriggerList resolves it later and passes
  // over an effect that has died by then.
  frame->pretrigger[half][frame->pretriggerCount[half]++] = FxPretriggerEntry{FX_EffectToHandle(system, effect), msec};
}

void FX_ApplyStopOnTagList(FxSystem* system, const FxStopOnTagEntry* entries, int32_t count) {
  if (count <= 0) return;
  forEachLive(system, [&](FxEffect* effect, uint32_t handle) {
    // An index at or above the limit names no bolt record, so such an effect cannot match a tag
    // and the table is not read.
    if (effect->boltIndex >= FX_BOLT_LIMIT) return;
    const uint32_t packed = system->bolts[effect->boltIndex].packed;
    const uint32_t entity = packed & FX_BOLT_ENTITY_MASK;
    const uint32_t bone = (packed >> FX_BOLT_BONE_SHIFT) & FX_BOLT_BONE_MASK;
    for (int32_t i = 0; i < count; ++i) {
      const FxStopOnTagEntry& e = entries[i];
      // The entity number is masked like the packed bolt, since only those bits are stored there.
      // The kill bit is removed before the bones are compared.
      if (e.def != effect->def || (e.entityNum & FX_BOLT_ENTITY_MASK) != entity ||
          ((e.boneAndKill & ~KILL_BIT) & FX_BOLT_BONE_MASK) != bone)
        continue;
      stopOrKill(system, effect, handle, (e.boneAndKill & KILL_BIT) != 0);
      // The first matching entry decides. If a stop and a kill for the same tag are both queued,
      // the earlier one is applied to the effect and the later one is not looked at.
      return;
    }
  });
}

void FX_ApplyStopOnOwnerList(FxSystem* system, const FxStopOnOwnerEntry* entries, int32_t count) {
  if (count <= 0) return;
  forEachLive(system, [&](FxEffect* effect, uint32_t handle) {
    if (effect->ownerEntnum == FX_SPAWN_NO_OWNER) return;
    for (int32_t i = 0; i < count; ++i) {
      const FxStopOnOwnerEntry& e = entries[i];
      const uint16_t owner = static_cast<uint16_t>(e.packed & 0xFFFFu);
      const uint8_t slot = static_cast<uint8_t>(e.packed >> 16);
      const uint8_t bone = static_cast<uint8_t>(e.packed >> 24);
      if (owner != effect->ownerEntnum || slot != effect->ownerSlot) continue;
      // A null definition in the entry matches any effect of that owner and slot. The bone test
      // below has a wildcard of its own, so an entry can end one effect or the owner's whole slot.
      if (e.def && e.def != effect->def) continue;
      if (bone != FX_SPAWN_NO_OWNER_BONE && bone != effect->ownerBone) continue;
      stopOrKill(system, effect, handle, e.pad != 0);
      return;
    }
  });
}

// New elements are linked in front of the part that is already sorted. The walk therefore starts
// at the head and ends at the old sorted head, and only the elements between are inserted again.
void FX_SortNewElems(FxSystem* system, FxEffect* effect) {
  const uint32_t sorted = effect->firstSortedElemHandle;
  uint32_t h = effect->firstElemHandle[0];
  // Collected first: each insertion relinks the list.
  uint32_t added[FX_ELEM_LIMIT / 16];
  int32_t count = 0;
  while (h != FX_HANDLE_NONE && h != sorted && count < static_cast<int32_t>(std::size(added))) {
    added[count++] = h;
    // A handle is twelve times the element's index, so handle 36 stands for element 3.
    h = system->elemNext[h / 12];
  }
  for (int32_t i = 0; i < count; ++i) FX_InsertSortedElem(system, effect, &system->elems[added[i] / 12], added[i]);
  // After the insertions the current head starts the sorted part, which is where the next call
  // will stop.
  effect->firstSortedElemHandle = effect->firstElemHandle[0];
}

void FX_ApplyPretriggerList(FxSystem* system, const FxPretriggerEntry* entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t handle = entries[i].effectHandle;
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    // Handles can go stale between queueing and processing, so entries whose effect is gone or has
    // no references are passed over.
    if (!effect || refs(effect) == 0 || !effect->def) continue;
    const int32_t t = entries[i].msec;
    // Holds the effect through the stop and the updates below, which might otherwise drop its last
    // reference. Released at the end of the loop body.
    FX_RetainEffect(system, effect);
    // A running loop is completed and stopped first, so that StartLooping below begins it afresh
    // from the new start time.
    if (effect->status & FX_STATUS_LOOPING) {
      FX_SpawnRemainingLoopingElements(system, false, effect, handle);
      FX_StopEffect(system, effect);
    }
    // The heads before the respawn: the elements from here on are old.
    uint32_t oldHeads[FX_ELEM_LIST_COUNT];
    std::memcpy(oldHeads, effect->firstElemHandle, sizeof(oldHeads));
    const int32_t lastUpdate = effect->msecLastUpdate;
    const uint32_t none[FX_ELEM_LIST_COUNT] = {FX_HANDLE_NONE, FX_HANDLE_NONE, FX_HANDLE_NONE};
    // The new start lies after the last update. With a last update of 1000 and a start of 1200,
    // the old elements advance from 1000 to 1200 and the respawn begins there. The list of empty
    // ends lets the walk run through each whole list.
    if (t > lastUpdate) {
      FX_UpdateEffectElements(system, false, effect, handle, lastUpdate, t, 0.0f, 0.0f, 0.0f, oldHeads, none,
                              nullptr, nullptr);
      effect->msecLastUpdate = t;
    }
    // The effect starts over at the new time, with its travelled distance and frame counter at
    // zero, while its old elements live on.
    effect->msecBegin = t;
    effect->distanceTravelled = 0.0f;
    effect->frameCounter = 0;
    FX_SpawnInitialLoopingElems(system, false, effect, handle, true);
    FX_SpawnOneShotElems(system, false, effect, handle, true);
    if (effect->def->msecLoopingLife > 0) FX_StartLooping(system, effect);
    // The new start lies before the last update. With 1000 and a start of 800, only the new
    // elements advance from 800 to 1000; the old ones are already there and would otherwise age
    // twice.
    if (t < lastUpdate) {
      // Only what the respawn added moves forward: each walk stops at the
      // old head of its list.
      uint32_t heads[FX_ELEM_LIST_COUNT];
      std::memcpy(heads, effect->firstElemHandle, sizeof(heads));
      FX_UpdateEffectElements(system, false, effect, handle, t, lastUpdate, 0.0f, 0.0f, 0.0f, heads, oldHeads,
                              nullptr, nullptr);
      // Puts the last update back where it was, so the next update goes on from 1000 and does not
      // repeat the span since 800.
      effect->msecLastUpdate = lastUpdate;
    }
    FX_SortNewElems(system, effect);
    FX_ReleaseEffect(system, effect);
  }
}

void FX_EndFrameUpdate(FxSystem* system, const FxStopEffectEntry* entries, int32_t count) {
  FX_ReleaseDyingEmitterElems(system);
  for (int32_t i = 0; i < count; ++i) {
    FxEffect* effect = entries[i].effect;
    if (!effect) continue;
    const uint32_t handle = FX_EffectToHandle(system, effect);
    FX_MarkEffectStopping(system, effect);
    bool release = true;
    // This flag overrides the entry: such an effect is killed even when only a stop was asked for.
    if (effect->effectFlags & FX_EFFECT_KILL_ON_OWNER_LOST) {
      FX_KillEffect(system, effect, handle, false);
    } else if (entries[i].kill) {
      if (effect->status & FX_STATUS_ROOT) FX_KillEffect(system, effect, handle, true);
      else release = false;  // a child keeps the entry's reference
    } else {
      FX_StopEffect(system, effect);
    }
    // Gives back the reference that FX_StopEffectRef took over from its caller.
    if (release) FX_ReleaseEffect(system, effect);
  }
}

// Averages the sort orders of the definition's elements, runners left out, and stores the result
// in the effect, so later calls return at the first line. Orders 5 and 6 average 5.5 and give 5.
uint8_t FX_GetEffectSortOrder(FxEffect* effect) {
  if (effect->sortOrder != FX_SPAWN_DERIVED_SORT_ORDER) return effect->sortOrder;
  int32_t sum = 0;
  int32_t n = 0;
  const int32_t defs = effect->def ? FX_ElemDefCount(effect->def) : 0;
  for (int32_t i = 0; i < defs; ++i) {
    const FxElemDef& d = effect->def->elemDefs[i];
    if (d.elemType == FX_ELEM_TYPE_RUNNER) continue;
    sum += d.sortOrder;
    ++n;
  }
  const float mean = n ? static_cast<float>(sum) / static_cast<float>(n) : 0.0f;
  // A mean below 1, and a definition with nothing to average, gives 0. Otherwise the value is held
  // between 1 and 254 and its fraction is cut off.
  effect->sortOrder = mean < 1.0f ? 0 : static_cast<uint8_t>(std::clamp(mean, 1.0f, 254.0f));
  return effect->sortOrder;
}

// Insertion sort of the live part of the ring, farthest from the camera first. The ring keeps its
// order between frames, so usually little has to move. The caller must hold the write lock,
// because slots are overwritten during the sort.
void FX_SortEffects(FxSystem* system) {
  const uint32_t first = system->firstActiveEffect;
  // The unsigned difference stays right when the counters have wrapped.
  const int32_t live = static_cast<int32_t>(system->firstNewEffect - first);
  if (live < 2) return;
  // Scratch of its own for each thread that sorts, on the heap: static
  // thread-local storage is carved out of every thread's stack.
  thread_local std::unique_ptr<float[]> scratch;
  if (!scratch) scratch = std::make_unique<float[]>(FX_EFFECT_LIMIT);
  float* distances = scratch.get();
  const float* eye = system->camera.origin;
  for (int32_t k = 0; k < live; ++k) {
    const FxEffect* effect = FX_EffectFromHandle(system, ringAt(system, first + k));
    float d = 0.0f;
    // Distances stay squared, since only their order matters. A handle that does not resolve
    // counts as distance 0 and ends up behind the others.
    if (effect)
      for (int32_t c = 0; c < 3; ++c) d += (effect->frameNow.origin[c] - eye[c]) * (effect->frameNow.origin[c] - eye[c]);
    distances[k] = d;
  }
  for (int32_t k = 1; k < live; ++k) {
    const uint32_t handle = ringAt(system, first + k);
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    const float d = distances[k];
    int32_t j = k;
    while (j > 0) {
      const float other = distances[j - 1];
      // For a squared distance of 100, a neighbour below 99.99 is nearer and is passed, one from
      // 100.01 up is farther and ends the search, and anything between counts as equal.
      if (other < 0.9999f * d) {
        // Nearer: the moving effect goes in front of it.
      } else if (other < 1.0001f * d) {
        FxEffect* ahead = FX_EffectFromHandle(system, ringAt(system, first + j - 1));
        // In a tie the sort order decides only between effects with the same owner, the lower one
        // going first. Otherwise the existing order stays, so equally distant effects do not swap
        // from frame to frame.
        if (!effect || !ahead || ahead->owner != effect->owner) break;
        if (!(FX_GetEffectSortOrder(effect) < FX_GetEffectSortOrder(ahead))) break;
      } else {
        break;
      }
      // The neighbour moves one slot back. The slot it overwrites held the moving effect or one
      // already shifted, and the moving handle is kept aside until its place is found.
      system->effectRing[(first + j) % FX_EFFECT_LIMIT] = ringAt(system, first + j - 1);
      distances[j] = distances[j - 1];
      --j;
    }
    system->effectRing[(first + j) % FX_EFFECT_LIMIT] = handle;
    distances[j] = d;
  }
}

// Applies the waiting commands at once instead of leaving them to pass 4. The caller holds the
// write lock but not g_commandLists, which the flip takes.
void FX_FlushCommands(FxSystem* system) {
  // The update lists are emptied, as building them with effects off would.
  FxFrameData* frame = system->frameData;
  // A pass 0 or pass 2 job still queued then finds empty lists rather than handles from before the
  // flush.
  frame->updateListCount[0] = frame->updateListCount[1] = 0;
  frame->updateLists[0][0] = frame->updateLists[1][0] = FX_HANDLE_NONE;
  FxPass4Job job;
  flipHalves(system, &job);
  // No list is passed, so the effects are created without being gathered for an update round as in
  // pass 4.
  FX_ProcessSpawnRequests(system, system->frameCount, nullptr, 0, FX_GetGameEntityRecords());
  processCommandHalf(system, job.half, &job);
  finishCommandHalf(system, job.half, &job);
  FX_SortEffects(system);
}

// ---------------------------------------------------------------------------
// The database's hooks
// ---------------------------------------------------------------------------

void FX_SyncBeforeZoneChange() {
  FxSystem* system = liveSystem(0);
  if (!system) return;
  lockHelping(system);
  FX_FlushCommands(system);
  FX_WriteUnlock(system->lockWord);
}

void FX_KillEffectsForReload() {
  FxSystem* system = liveSystem(0);
  if (!system) return;
  lockHelping(system);
  system->restartCount = 0;
  // The flush comes before the walk, so effects still waiting in the spawn queue are created and
  // can be killed and kept with the rest.
  FX_FlushCommands(system);
  forEachLive(system, [&](FxEffect* effect, uint32_t) {
    // Only roots are kept; a root that is already stopping is left out, so an effect on its way to
    // its end is not brought back.
    if ((effect->status & FX_STATUS_ROOT) && !(effect->effectFlags & FX_EFFECT_STOPPING))
      keepForRestart(system, effect);
  });
  FX_WriteUnlock(system->lockWord);
}

bool FX_KillEffectsUsingDef(const FxEffectDef* def) {
  FxSystem* system = liveSystem(0);
  if (!system || !def) return false;
  lockHelping(system);
  bool any = false;
  forEachLive(system, [&](FxEffect* effect, uint32_t) {
    if (effect->def != def) return;
    // The root is kept even when only a child uses the definition, since the restart works on
    // roots and the root starts its children again. More children under the same root add nothing
    // further.
    keepForRestart(system, rootOf(system, effect));
    any = true;
  });
  FX_WriteUnlock(system->lockWord);
  // True when at least one live effect used the definition, whether or not its root was already in
  // the list.
  return any;
}

void FX_RestartKilledEffects() {
  FxSystem* system = liveSystem(0);
  if (!system) return;
  lockHelping(system);
  // While the count is non-zero the respawns make no sounds and no marks.
  const uint32_t count = system->restartCount;
  for (uint32_t i = 0; i < count; ++i) {
    FxEffect* effect = system->restartList[i];
    if (!effect || refs(effect) == 0 || !effect->def) continue;
    const uint32_t handle = FX_EffectToHandle(system, effect);
    // The clock of the effect goes back to its start, so the next update runs from there over the
    // time that has passed.
    effect->msecLastUpdate = effect->msecBegin;
    if (effect->def->msecLoopingLife > 0) FX_StartLooping(system, effect);
    FX_AllocEffectExtras(system, effect, effect->def);
    FX_StartEffectSpawns(system, system->frameCount, effect, handle);
    FX_ReleaseEffect(system, effect);
  }
  // Cleared after the last respawn, because the count is also the signal that a restart is in
  // progress.
  system->restartCount = 0;
  FX_WriteUnlock(system->lockWord);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

float FX_GetVisibility(int32_t localClientNum, const float* start, const float* end) {
  FxSystem* system = liveSystem(localClientNum);
  if (!system || !start || !end) return 1.0f;
  thread_local std::unique_ptr<FxVisibilityPoint[]> scratch;
  if (!scratch) scratch = std::make_unique<FxVisibilityPoint[]>(FX_VISIBILITY_POINT_LIMIT);
  FxVisibilityPoint* points = scratch.get();
  const int32_t n = FX_CopyReadableVisibilityPoints(localClientNum, points, FX_VISIBILITY_POINT_LIMIT);
  if (n <= 0) return 1.0f;
  const float delta[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float length = std::sqrt(Vec3Dot(delta, delta));
  const float minDist = fxDvars.fx_visMinTraceDist ? DvarFloat(fxDvars.fx_visMinTraceDist) : 80.0f;
  // Short lines count as clear without a test. The check for zero length also protects the
  // division below when the minimum is set to 0.
  if (length < minDist || length <= 0.0f) return 1.0f;
  const float dir[3] = {delta[0] / length, delta[1] / length, delta[2] / length};
  const float mid[3] = {start[0] + 0.5f * delta[0], start[1] + 0.5f * delta[1], start[2] + 0.5f * delta[2]};
  float visibility = 1.0f;
  for (int32_t i = 0; i < n; ++i) {
    const FxVisibilityPoint& p = points[i];
    const float rel[3] = {p.origin[0] - mid[0], p.origin[1] - mid[1], p.origin[2] - mid[2]};
    const float along = Vec3Dot(rel, dir);
    // The distance along the line is measured from its middle. For a length of 200, a point 60
    // from the middle is tested further, while one at 120 lies beyond an end and is skipped, even
    // if its sphere reaches back over that end.
    if (std::fabs(along) > 0.5f * length) continue;
    const float perp[3] = {rel[0] - along * dir[0], rel[1] - along * dir[1], rel[2] - along * dir[2]};
    // Radii are stored in sixteenths of a unit, so 640 means 40. The comparison below uses squares
    // and needs no root.
    const float radius = static_cast<float>(p.radius) / 16.0f;
    if (Vec3Dot(perp, perp) >= radius * radius) continue;
    // Transparency is a fraction of 65536: one point with 32768 halves the visibility, and two of
    // them leave a quarter.
    visibility *= static_cast<float>(p.transparency) / 65536.0f;
  }
  return visibility;
}

float FX_GetServerVisibility(const float* start, const float* end) {
  return FX_GetVisibility(FX_GetVisibilityClient(), start, end);
}

// Writes one entry for each spot light effect that resolves and returns their number. The array
// needs room for one entry per spot light slot, and at least the two that are cleared here.
int32_t FX_GetSpotLightOwners(int32_t localClientNum, void** models) {
  if (!models) return 0;
  models[0] = models[1] = nullptr;
  FxSystem* system = liveSystem(localClientNum);
  if (!system) return 0;
  int32_t count = 0;
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  for (uint32_t handle : system->spotLightEffect) {
    FxEffect* effect = handle != FX_HANDLE_NONE ? FX_EffectFromHandle(system, handle) : nullptr;
    if (!effect) continue;
    void* obj = nullptr;
    if (effect->boltIndex < FX_BOLT_LIMIT && hooks.entityOwner) {
      const uint32_t entity = system->bolts[effect->boltIndex].packed & FX_BOLT_ENTITY_MASK;
      FxEntityOwner owner{};
      // An effect without a bolt, without an entity or without a known owner keeps a null entry.
      // It still counts, so callers must expect nulls below the returned number.
      if (entity != FX_BOLT_ENTITY_NONE && hooks.entityOwner(localClientNum, static_cast<int32_t>(entity), &owner))
        obj = owner.obj;
    }
    models[count++] = obj;
  }
  return count;
}
