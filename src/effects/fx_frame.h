// The effect frame: the client game opens it on the main thread, the
// renderer's workers run its passes in the order they were queued (each
// pass carries a ticket of the system lock), and the per-frame command
// lists through which the game stops, kills and retriggers effects are
// processed by the pass that creates the frame's new effects. Also the
// synchronous flush the main thread and the asset database use, the
// definition-reload hooks and the visibility query through effect volumes.
#pragma once

#include <cstdint>

#include "effects/fx_system.h"
#include "renderer/front/r_workers.h"

struct DObj;

// ---- worker records (each the size of its queue's records) ----
// "fx pass 0": the effects of update list A.
struct FxPass0Job {
  WorkerFxStageHeader stage;
  uint32_t* list;
  int32_t localClientNum;
  uint32_t frameSerial;
  uint32_t deferred;
  uint32_t pad44;
};
static_assert(sizeof(FxPass0Job) == 48);

// "fx pass 2": the camera hand-over; runs on two tickets.
struct FxPass2Job {
  WorkerFxStageHeader stage;
  int32_t localClientNum;
  uint32_t frameSerial;
  uint32_t* listA;
  uint32_t* listB;
  uint8_t pad48[56];
};
static_assert(sizeof(FxPass2Job) == 104);

// "fx pass 4": new effects and the command lists of one half.
struct FxPass4Job {
  WorkerFxStageHeader stage;
  int32_t localClientNum;
  uint32_t frameSerial;
  uint32_t half;
  int32_t stopOnTagCount;
  int32_t stopOnOwnerCount;
  int32_t stopEffectCount;
  int32_t pretriggerCount;
  uint32_t pad52;
  uint32_t* updateList;
  uint8_t pad64[64];
};
static_assert(sizeof(FxPass4Job) == 128);

// The draw record of "fx trans verts", "fx shadow verts", "fx verts" and
// "mark verts": the system first (the draw passes read it from there).
struct FxDrawJob {
  FxSystem* system;
  const void* beams;
  const void* lineQuads;
  const void* codeSprites;
  const void* marks;
  int32_t localClientNum;
  float cameraOrigin[3];
  float viewAxis[3][3];
  uint8_t pad92[4];
};
static_assert(sizeof(FxDrawJob) == 96);

// ---- the client game's per-frame calls, in their order ----
void FX_BeginClientFrame(int32_t localClientNum);
void FX_BeginFrame(int32_t localClientNum, int32_t msecNow, const float* viewOrigin, float exposure);
void FX_QueueGlassUpdate(int32_t localClientNum);
// The view: origin, axis rows (forward, left, up), the tangents of half the
// horizontal and vertical fields of view, the near distance; cull: effects
// are culled against a far plane at farDistance (0: none).
struct FxViewParms {
  float origin[3];
  float axis[3][3];
  float tanHalfFov[2];
  float zNear;
  float farDistance;
  uint32_t viewModeFlags;
};
void FX_SetCamera(int32_t localClientNum, const FxViewParms* view, bool cull);
void FX_QueueUpdatePasses(int32_t localClientNum);
void FX_QueuePhysicsStep(int32_t localClientNum);

// Returns once no pass of the frame is queued or running (before the
// system is killed, started again or shut down: a pass left behind would
// wait on a lock word that no longer counts its ticket).
void FX_WaitForFrameJobs();

// ---- the frame's inner steps ----
void FX_SetFrameState(FxSystem* system, int32_t msec);
// Takes the system's write lock, running the update passes queued ahead of
// this thread while it waits (never the draw passes, which would wait on
// this very lock). Released with FX_WriteUnlock.
void FX_WriteLockHelpingPasses(FxSystem* system);
void FX_BuildUpdateLists(FxSystem* system);
void FX_InitPass4Job(FxSystem* system, FxPass4Job* job);
void FX_InitDrawJob(FxSystem* system, FxDrawJob* out);
void FX_UpdateEffectsPass0(const void* data);
void FX_RunPass2(const void* data);
void FX_RunPass4(const void* data);
// Pass 4's creation of new effects: updates the list's effects, creates
// the pending requests, and repeats for the new ones until none is made.
void FX_UpdateNewEffects(FxSystem* system, uint32_t frameSerial, uint32_t* list);
void FX_FillGlassVertsJob(void* job);
// The list-0 elements spawned in front of the effect's sorted part are
// sorted into it.
void FX_SortNewElems(FxSystem* system, FxEffect* effect);
// The wait tests of the passes: true while the job's ticket is not served;
// once served the record remembers it. Slots 1 and 3 also wait on the
// render thread.
bool FX_JobMustWait(const void* job);
bool FX_JobMustWaitSlot1(const void* job);
bool FX_JobMustWaitSlot3(const void* job);
// Enters the three tests in the renderer's table of wait tests (slots 0, 1
// and 3: the queues of passes 0, 2 and 4).
void FX_RegisterFrameWaitTests();
// Gives the renderer's draw-list stages FX_GenerateImpactMarkSurfs and
// FX_SwapMarkLists.
void FX_RegisterFrameStageHooks();

// ---- command lists (main thread; nothing before the system starts) ----
void FX_StopEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone);
void FX_KillEffectOnTag(int32_t localClientNum, const FxEffectDef* def, int32_t entityNum, uint32_t bone);
void FX_StopEffectOnOwner(int32_t localClientNum, uint16_t ownerNum, uint8_t ownerSlot, const FxEffectDef* def,
                          uint8_t ownerBone);
void FX_KillEffectOnOwner(int32_t localClientNum, uint16_t ownerNum, uint8_t ownerSlot, const FxEffectDef* def,
                          uint8_t ownerBone);
// The caller's reference on the effect is released when the entry is
// processed.
void FX_StopEffectRef(int32_t localClientNum, FxEffect* effect, bool kill);
void FX_PretriggerEffect(int32_t localClientNum, FxEffect* effect, int32_t msec);
inline constexpr int32_t FX_WARN_PRETRIGGER_LIMIT = 87;

// Processing of one half (the thread holding the system).
void FX_ApplyStopOnTagList(FxSystem* system, const FxStopOnTagEntry* entries, int32_t count);
void FX_ApplyStopOnOwnerList(FxSystem* system, const FxStopOnOwnerEntry* entries, int32_t count);
void FX_ApplyPretriggerList(FxSystem* system, const FxPretriggerEntry* entries, int32_t count);
void FX_EndFrameUpdate(FxSystem* system, const FxStopEffectEntry* entries, int32_t count);
// Farther effects first; ties within 0.01 % keep ring order between
// owners and go by sort order within one owner.
void FX_SortEffects(FxSystem* system);
// The sort order an effect draws with (derived from its definition when
// it is 255).
uint8_t FX_GetEffectSortOrder(FxEffect* effect);
// Everything queued so far takes effect now; the write lock must be held.
void FX_FlushCommands(FxSystem* system);

// ---- the asset database's hooks ----
void FX_SyncBeforeZoneChange();
void FX_KillEffectsForReload();
bool FX_KillEffectsUsingDef(const FxEffectDef* def);
void FX_RestartKilledEffects();

// ---- queries ----
float FX_GetVisibility(int32_t localClientNum, const float* start, const float* end);
float FX_GetServerVisibility(const float* start, const float* end);
