// Client-game state and snapshots: the capture on the server thread, the
// entity and player-state transitions on the main thread.
//
// Invariant: a capture sets `transitionPending`; exactly one
// CG_TransitionEntities clears it, either the main thread's after it waited
// for the server frame, or the next capture's on the server thread. The two
// threads never run here at once (the main thread only after its wait, the
// server thread only inside its frame), so the records need no lock; the
// flag and the counters are atomics only so that a test can read them from
// anywhere.
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_fire_sounds.h"
#include "cgame/cg_glass.h"
#include "cgame/cg_posing.h"

#include "cgame/cg_local_entities.h"
#include "cgame/cg_camera_shake.h"
#include "cgame/cg_view.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_entity_types.h"
#include "cgame/cg_event.h"
#include "core/hook_records.h"

#include <atomic>
#include <cmath>
#include <algorithm>
#include <cstring>

#include "bgame/bg_trajectory.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_model_transfer.h"
#include "cgame/cg_public.h"
#include "localchan/lchan.h"
#include "platform/win/sys_threads.h"

namespace {

// snap and prevSnap point into records, or are null when there is no capture on that side. The
// capture sets bits in modelReplaced and departed; CG_TransitionEntities empties the first and
// CG_FreeDepartedEntities the second. The work mask is scratch that has meaning only inside one
// capture.
struct SnapshotGlobals {
  ServerSnapshot records[2];
  ServerSnapshot* prevSnap;
  ServerSnapshot* snap;
  std::atomic<bool> transitionPending;
  uint32_t modelReplaced[CG_ENTITY_MASK_WORDS];
  uint32_t departed[CG_ENTITY_MASK_WORDS];
  uint32_t work[CG_ENTITY_MASK_WORDS];
  // The frame's values from CG_BeginFrame.
  int32_t frameServerTime;
  int32_t snapshotMode;
  int32_t animStep;
  // Computed by CG_UpdateFrameInterpolation, then copied to the client state by CG_AdvanceTime and
  // CG_TransitionPlayerState.
  float frameInterpolationSource;
  // The omnvar records the client last took.
  OmnvarSlot omnvars[OMNVAR_MAX_COUNT];
  std::atomic<uint32_t> captures;
  std::atomic<uint32_t> capturesServer;
  std::atomic<uint32_t> transitionsMain;
  std::atomic<uint32_t> transitionsServer;
  std::atomic<uint32_t> lastTransitionedServerTime;
};

SnapshotGlobals g;
ClientGameState cgs;
CgFxEntityRecord fxRecords[CG_MAX_FX_ENTITIES];
SoundObjectRecord soundObjects[CG_SOUND_OBJECT_COUNT];
uint8_t scriptableCopy[CG_SCRIPTABLE_STATE_BYTES];
// Holds entity numbers and CG_ACTOR_SLOT_EMPTY in any order: removal leaves a hole, so a reader
// must not stop at the first empty slot.
uint16_t actorList[CG_MAX_ACTORS];
CgClientHooks hooks;
CgServerSnapshotHooks serverHooks;
std::atomic<CgTransitionObserver> transitionObserver{nullptr};
// Marks of the entity transition: in the previous capture and not yet seen
// in the current one.
uint32_t present[CG_ENTITY_MASK_WORDS];

// The state nibble of an effect entity: the low four bits of the server
// record's second byte.
constexpr int32_t FX_STATE_BYTE = 1;
// Also selects the low bits of a record's flags, where the transition keeps the last state it saw
// for comparison.
constexpr uint8_t FX_STATE_MASK = 0x0F;

// Trajectory types of ragdolls and physics bodies.
constexpr uint32_t TR_PHYSICS_FIRST = 9;
constexpr uint32_t TR_PHYSICS_LAST = 10;
constexpr uint32_t TR_RAGDOLL_FIRST = 11;
constexpr uint32_t TR_RAGDOLL_LAST = 13;

// Bookkeeping flags a reset clears (0x10 only when the teleport bit did not
// toggle).
constexpr uint32_t RESET_CLEARED_FLAGS = 0x2 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x20000;
constexpr uint32_t RESET_TELEPORT_KEPT_FLAG = 0x10;

// Word n / 32, bit n mod 32: entity 70 is bit 6 of word 2. None of the three helpers checks the
// range, so an entity number must pass validEntity first.
bool testBit(const uint32_t* mask, int32_t n) { return (mask[n >> 5] >> (n & 31)) & 1u; }
void setBit(uint32_t* mask, int32_t n) { mask[n >> 5] |= 1u << (n & 31); }
void clearBit(uint32_t* mask, int32_t n) { mask[n >> 5] &= ~(1u << (n & 31)); }

// Reads the last four bytes of the type data. A change in this word makes the transition treat the
// entity as a different one and reset it. memcpy avoids any demand on alignment.
uint32_t typeDataWord(const EntityState& s) {
  uint32_t word;
  std::memcpy(&word, s.typeData + ES_TYPE_DATA_SIZE - 4, sizeof(word));
  return word;
}

bool validEntity(int32_t n) { return n >= 0 && n < int32_t(MAX_GENTITIES); }

// Without the hook, no client counts as connected.
bool connected(int32_t localClientNum) {
  return hooks.localClientConnected && hooks.localClientConnected(localClientNum);
}

// Makes the state the entity was moving towards its current one, which is the starting point for
// the next capture.
void endInterpolation(int32_t n) {
  ClientEntity* cent = CG_GetEntity(n);
  cent->currentState = (*CG_GetEntity(n)).nextState;
  (*CG_GetEntity(n)).typeAtLastTransition = (*CG_GetEntity(n)).nextState.eType;
}

// The flag and inUse say the same thing, so they are changed together here.
void setInSnapshot(ClientEntity* cent, bool in) {
  if (in)
    cent->flags |= CG_ENT_IN_SNAPSHOT;
  else
    cent->flags &= ~CG_ENT_IN_SNAPSHOT;
  cent->inUse = in ? 1 : 0;
}

void actorListRemove(int32_t n) {
  for (uint16_t& slot : actorList)
    if (slot == uint16_t(n)) slot = CG_ACTOR_SLOT_EMPTY;
}

// First empty slot; an actor already listed, or a full list, is not
// entered again.
void actorListAdd(int32_t n) {
  for (uint16_t slot : actorList)
    if (slot == uint16_t(n)) return;
  for (uint16_t& slot : actorList) {
    if (slot == CG_ACTOR_SLOT_EMPTY) {
      slot = uint16_t(n);
      return;
    }
  }
}

bool isActorSpecies(int32_t) { return false; }  // corpse-pool trees come with the actor code

// Clearing the pointer makes the next compareModels see a mismatch, so a freed model is never
// taken for the server's present one.
void freeClientModel(int32_t n) {
  CG_FreeClientModelTree(n, isActorSpecies(n));
  (*CG_GetEntity(n)).clientModel = nullptr;
}

// Server thread or main thread: compares the server's model instance with
// the client's and marks a replaced one.
void compareModels(int32_t n) {
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  const void* serverModel = LChan_GetSnapshotEntityModel(n);
  // The filtered position is marked as unset even when the model turns out to be the same.
  for (float& f : ts.lastFilteredPosition) f = CG_UNFILTERED_POSITION;
  // A missing server model counts as a replacement too. The bit is then set without a pending
  // copy, and the transition stores the null pointer.
  if (!serverModel || serverModel != ts.clientModel) {
    if (ts.clientModel) freeClientModel(n);
    setBit(g.modelReplaced, n);
    // The copy is made here, inside the server's frame; the transition
    // takes it over on the main thread.
    if (serverModel) CG_MakePendingClientModel(n);
  }
}

// The state's time for readers that need not be on the main thread (the
// physics of the client worlds, effect start times): kept with every change
// of it.
std::atomic<int32_t> publishedTime{0};
std::atomic<int32_t> publishedOldTime{0};
// Must follow every write to cgs.time or cgs.oldTime. The stores are relaxed and independent, so a
// reader on another thread may see one new value before the other.
void publishTime() {
  publishedTime.store(cgs.time, std::memory_order_relaxed);
  publishedOldTime.store(cgs.oldTime, std::memory_order_relaxed);
}

}  // namespace

// ---- hooks and state --------------------------------------------------------------

void CG_SetClientHooks(const CgClientHooks* row) { hooks = row ? *row : CgClientHooks{}; }
const CgClientHooks& CG_GetClientHooks() { return hooks; }

void CG_SetServerSnapshotHooks(const CgServerSnapshotHooks* h) { serverHooks = h ? *h : CgServerSnapshotHooks{}; }
const CgServerSnapshotHooks& CG_GetServerSnapshotHooks() { return serverHooks; }

// There is one client state, which belongs to client 0. Callers must be ready for null with any
// other number.
ClientGameState* CG_GetClientGameState(int32_t localClientNum) { return localClientNum == 0 ? &cgs : nullptr; }
CgEntityTransitionState* CG_GetTransitionState(int32_t n) { return validEntity(n) ? CG_GetEntity(n) : nullptr; }
const CgFxEntityRecord* CG_GetFxEntityRecord(int32_t i) {
  return i >= 0 && i < CG_MAX_FX_ENTITIES ? &fxRecords[i] : nullptr;
}
SoundObjectRecord* CG_GetSoundObjectRecord(int32_t n) {
  return n >= 0 && n < CG_SOUND_OBJECT_COUNT ? &soundObjects[n] : nullptr;
}
const uint8_t* CG_GetScriptableStateCopy() { return scriptableCopy; }
const uint16_t* CG_GetActorList() { return actorList; }
const uint32_t* CG_GetModelReplacedMask() { return g.modelReplaced; }
const uint32_t* CG_GetDepartedMask() { return g.departed; }
void CG_SetTransitionObserver(CgTransitionObserver observer) { transitionObserver.store(observer); }

namespace {
const HookRecordRegistration CG_CLIENT_HOOKS_RECORD{
    "CgClientHooks", [] { return hookRecord(&hooks); },
    HOOK_MEMBERS(CgClientHooks,
                 HOOK_NEEDED(localClientConnected),
                 HOOK_NEEDED(connectionState),
                 HOOK_NEEDED(setStance))};
const HookRecordRegistration CG_SERVER_SNAPSHOT_HOOKS_RECORD{
    "CgServerSnapshotHooks", [] { return hookRecord(&serverHooks); },
    HOOK_MEMBERS(CgServerSnapshotHooks,
                 HOOK_NEEDED(fillServerSnapshot),
                 HOOK_NEEDED(fxEntity),
                 HOOK_NEEDED(soundOrigin),
                 HOOK_NEEDED(scriptableState),
                 HOOK_NEEDED(frameInProgress),
                 HOOK_NEEDED(waitForFrame))};
const HookRecordRegistration CG_SET_TRANSITION_OBSERVER_RECORD{
    "CG_SetTransitionObserver", [] {
      // The observer is atomic, while the record needs the address of a plain pointer. Each thread
      // therefore gets its own copy, refreshed on every call.
      static thread_local decltype(transitionObserver.load()) now;
      now = transitionObserver.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(transitionObserver.load()), observer, HOOK_USE_SEAM)};
}  // namespace
bool CG_IsTransitionPending() { return g.transitionPending.load(); }

void CG_SetFrameServerTime(int32_t serverTime, int32_t snapshotMode, int32_t animStep) {
  g.frameServerTime = serverTime;
  g.snapshotMode = snapshotMode;
  g.animStep = animStep;
}
int32_t CG_GetFrameServerTime() { return g.frameServerTime; }

int32_t CG_CurrentTime() { return publishedTime.load(std::memory_order_relaxed); }
int32_t CG_PreviousFrameTime() { return publishedOldTime.load(std::memory_order_relaxed); }
// Leaves oldTime and frameTime as they are, unlike CG_AdvanceTime.
void CG_SetClientGameTime(int32_t localClientNum, int32_t time) {
  if (localClientNum != 0) return;
  cgs.time = time;
  publishTime();
}
int32_t CG_GetSnapshotMode() { return g.snapshotMode; }
int32_t CG_GetAnimStep() { return g.animStep; }

CgSnapshotCounters CG_GetSnapshotCounters() {
  return {g.captures.load(), g.capturesServer.load(), g.transitionsMain.load(), g.transitionsServer.load(),
          g.lastTransitionedServerTime.load()};
}

// Brings everything back to the state before the first capture. The capture and transition
// counters and the last transitioned time are not reset and run on.
void CG_ResetSnapshotState() {
  CG_ResetEventState();
  CG_ResetEntityTypes();
  g.prevSnap = nullptr;
  g.snap = nullptr;
  g.transitionPending.store(false);
  std::memset(g.modelReplaced, 0, sizeof(g.modelReplaced));
  std::memset(g.departed, 0, sizeof(g.departed));
  std::memset(g.work, 0, sizeof(g.work));
  std::memset(present, 0, sizeof(present));
  g.frameServerTime = 0;
  g.snapshotMode = 0;
  g.animStep = 0;
  g.frameInterpolationSource = 0.0f;
  std::memset(g.omnvars, 0, sizeof(g.omnvars));
  std::memset(&cgs, 0, sizeof(cgs));
  // Needed after the memset, or readers of the published time would go on seeing the old one.
  publishTime();
  std::memset(fxRecords, 0, sizeof(fxRecords));
  std::memset(soundObjects, 0, sizeof(soundObjects));
  std::memset(scriptableCopy, 0, sizeof(scriptableCopy));
  for (uint16_t& slot : actorList) slot = CG_ACTOR_SLOT_EMPTY;
  // Comes before the loop, which then writes the defaults that are not zero.
  CG_ClearEntities();
  for (int32_t n = 0; n < int32_t(MAX_GENTITIES); ++n) {
    ClientEntity& ts = *CG_GetEntity(n);
    // 255 means that the entity holds no head-look slot; CG_ResetEntity and CG_FreeEntityTypeData
    // release any other value.
    ts.actorSlot = 255;
    for (float& f : ts.lastFilteredPosition) f = CG_UNFILTERED_POSITION;
  }
  for (int32_t i = 0; i < CG_MAX_LOCAL_CLIENTS; ++i) {
    CG_ClearShakeCamera(i);
    CG_ResetViewState(i);
  }
  CG_ResetPoseOnlyRecords();
}

// ---- capture -------------------------------------------------------------------------

void CG_CaptureServerFrame(float frameSeconds, int32_t captureFlag) {
  // The lines below move snap to prevSnap. A capture still waiting must be applied first, or its
  // entities would never be transitioned.
  if (g.transitionPending.load()) CG_TransitionEntities();
  g.prevSnap = g.snap;
  g.transitionPending.store(true);
  CG_ModelTransferBegin();
  if (captureFlag) {
    // Takes the record that prevSnap does not use, so the previous capture stays readable. With no
    // previous capture this is records[0].
    g.snap = g.prevSnap == &g.records[0] ? &g.records[1] : &g.records[0];
    ServerSnapshot* s = g.snap;
    // The header and the counts are cleared first, so that without the fill hook the capture is a
    // valid one with empty lists.
    s->snapshotFlags = 0;
    s->serverTime = 0;
    s->entityCount = s->fxCount = s->soundCount = s->scriptableCount = 0;
    std::memset(s->hudElems, 0, sizeof(s->hudElems));
    // The last server message's time and flags, as the client read them.
    LChan_GetSnapshotHeader(&s->serverTime, &s->snapshotFlags);
    if (serverHooks.fillServerSnapshot) serverHooks.fillServerSnapshot(s);
    // Lists never run past their records, whatever the source wrote.
    if (s->entityCount < 0 || s->entityCount > CG_MAX_SNAPSHOT_ENTITIES) s->entityCount = 0;
    if (s->fxCount < 0 || s->fxCount > CG_MAX_SNAPSHOT_FX) s->fxCount = 0;
    if (s->soundCount < 0 || s->soundCount > CG_MAX_SNAPSHOT_SOUNDS) s->soundCount = 0;
    if (s->scriptableCount < 0 || s->scriptableCount > CG_MAX_SNAPSHOT_SCRIPTABLES) s->scriptableCount = 0;
  } else {
    // Without a current snapshot the next transition finds all previous entities missing and frees
    // them.
    g.snap = nullptr;
  }
  // The mask starts with the previous entities and loses those that are still listed, so what
  // remains has departed. With previous {3, 7} and current {7, 9}, 7 has its animation
  // transferred, 9 goes through the model comparison and 3 remains as departed.
  std::memset(g.work, 0, sizeof(g.work));
  if (const ServerSnapshot* prev = g.prevSnap) {
    for (int32_t i = 0; i < prev->entityCount; ++i) {
      const int32_t n = prev->entities[i];
      if (!validEntity(n)) continue;
      setBit(g.work, n);
      if (LChan_SnapshotEntityModelChanged(n)) compareModels(n);
    }
  }
  if (const ServerSnapshot* cur = g.snap) {
    for (int32_t i = 0; i < cur->entityCount; ++i) {
      const int32_t n = cur->entities[i];
      if (!validEntity(n)) continue;
      const void* serverModel = LChan_GetSnapshotEntityModel(n);
      const bool wasThere = testBit(g.work, n);
      clearBit(g.work, n);
      // The bit is already cleared by now, so an entity without a model still counts as present;
      // there is just nothing to transfer or compare.
      if (!serverModel) continue;
      if (wasThere)
        CG_TransferAnimation(n, frameSeconds);
      else
        compareModels(n);
    }
  }
  if (captureFlag && g.prevSnap) {
    // Added to the mask rather than assigned, because another capture may run before
    // CG_FreeDepartedEntities empties it.
    for (int32_t w = 0; w < CG_ENTITY_MASK_WORDS; ++w) g.departed[w] |= g.work[w];
  }
  g.captures.fetch_add(1);
  if (Sys_IsServerThread()) g.capturesServer.fetch_add(1);
}

// Copies the snapshot pointers, so it must run after CG_CaptureServerFrame of the same frame. Like
// that function, it first finishes a transition that is still waiting.
void CG_CapturePlayerState(int32_t localClientNum, int32_t captureFlag) {
  if (cgs.playerStateTransitionPending) CG_TransitionPlayerState(localClientNum);
  cgs.prevSnap = g.prevSnap;
  cgs.snap = g.snap;
  cgs.playerStateTransitionPending = true;
  cgs.prevPlayerState = cgs.nextPlayerState;
  if (captureFlag) {
    // Writes into the buffer that prevPlayerState does not use, so both states can be compared in
    // the transition.
    PlayerState* other = cgs.prevPlayerState == &cgs.playerStates[0] ? &cgs.playerStates[1] : &cgs.playerStates[0];
    // The client's copy of the local player's state, with the newest
    // reliable server command sequence that belongs to it.
    if (LChan_CopyLocalPlayerState(localClientNum, other)) {
      const ReliableCommandQueue* copy = CG_GetReliableCopy(localClientNum);
      cgs.serverCommandSequence = copy ? copy->sequence : 0;
    }
    cgs.nextPlayerState = other;
  } else {
    cgs.nextPlayerState = nullptr;
  }
}

// ---- entity transition --------------------------------------------------------------------

void CG_UpdateFrameInterpolation() {
  const ServerSnapshot* prev = g.prevSnap;
  const ServerSnapshot* cur = g.snap;
  // Equal server times would divide by zero, so they give 0, as does a missing snapshot.
  if (!prev || !cur || prev->serverTime == cur->serverTime) {
    g.frameInterpolationSource = 0.0f;
    return;
  }
  const float f = float(g.frameServerTime - int32_t(prev->serverTime)) /
                  float(int32_t(cur->serverTime) - int32_t(prev->serverTime));
  // Held at 0 from below but not limited above. With snapshots at 1000 and 1050, frame time 1025
  // gives 0.5, 1075 gives 1.5 and 990 gives 0.
  g.frameInterpolationSource = f < 0.0f ? 0.0f : f;
}

// Takes over the replaced models, ends the previous interpolation, applies the current lists and
// lastly frees what the current snapshot no longer names. The present mask links these steps: the
// previous list sets bits, the current list clears them, and the rest has gone.
void CG_TransitionEntities() {
  g.transitionPending.store(false);
  CG_ModelTransferEnd();
  // Replaced models: highest bit of each word first.
  for (int32_t w = 0; w < CG_ENTITY_MASK_WORDS; ++w) {
    uint32_t word = g.modelReplaced[w];
    g.modelReplaced[w] = 0;
    while (word) {
      // The loop condition keeps the word above zero, for which __builtin_clz is defined.
      const int32_t bit = 31 - __builtin_clz(word);
      word &= ~(1u << bit);
      const int32_t n = w * 32 + bit;
      // The pointer stored after these two calls is the server model's address, which the next
      // compareModels checks against. The cached lighting origin belonged to the old model and is
      // dropped.
      CG_MoveEffectsToNewModel(n);
      CG_TakeOverClientModel(n);
      (*CG_GetEntity(n)).clientModel = LChan_GetSnapshotEntityModel(n);
      CG_GetEntity(n)->flags &= ~CG_ENT_LIGHTING_ORIGIN_VALID;
    }
  }
  std::memset(present, 0, sizeof(present));
  if (const ServerSnapshot* prev = g.prevSnap) {
    for (int32_t i = 0; i < prev->entityCount; ++i) {
      const int32_t n = prev->entities[i];
      if (!validEntity(n)) continue;
      setBit(present, n);
      endInterpolation(n);
    }
    for (int32_t i = 0; i < prev->fxCount; ++i) {
      const int32_t f = prev->fxEntities[i];
      if (f >= CG_MAX_FX_ENTITIES) continue;
      // Plays the part of the present mask for effects: set for the previous list, cleared for the
      // current one, and still set at the end if the effect has gone.
      fxRecords[f].present = 1;
      fxRecords[f].flags &= uint8_t(~CG_FX_ACTIVE);
    }
  }
  if (const ServerSnapshot* cur = g.snap) {
    // On the first snapshot both pointers name the same record, which gives an interpolation of 0.
    // The loops over the previous lists have already been skipped, so every entity still counts as
    // new.
    if (!g.prevSnap) g.prevSnap = g.snap;
    CG_UpdateFrameInterpolation();
    CG_UpdateClientSideList();
    for (int32_t i = 0; i < cur->entityCount; ++i) {
      const int32_t n = cur->entities[i];
      if (!validEntity(n)) continue;
      const bool existed = testBit(present, n);
      // Clearing the bit takes the entity off the list of those freed at the end. A number that
      // appears twice in one snapshot would count as new the second time.
      clearBit(present, n);
      CG_TransitionEntity(n, existed);
    }
    for (int32_t i = 0; i < cur->fxCount; ++i) {
      const int32_t f = cur->fxEntities[i];
      if (f >= CG_MAX_FX_ENTITIES) continue;
      CgFxEntityRecord& rec = fxRecords[f];
      const bool existed = rec.present != 0;
      rec.present = 0;
      // Without new data from the hook the record keeps its last server bytes, and the state below
      // is read from those.
      if (const void* server = serverHooks.fxEntity ? serverHooks.fxEntity(f) : nullptr)
        std::memcpy(rec.server, server, sizeof(rec.server));
      const uint8_t state = rec.server[FX_STATE_BYTE] & FX_STATE_MASK;
      // A new effect or a change of state, say from 2 to 3, stops the running effect and stores
      // the new nibble. With the same state the effect runs on and is merely marked active again.
      if (!existed || (rec.flags & FX_STATE_MASK) != state) {
        CG_StopFxEntityEffect(f);
        rec.flags = uint8_t((rec.flags & ~FX_STATE_MASK) | state | CG_FX_ACTIVE);
      } else {
        rec.flags |= CG_FX_ACTIVE;
      }
    }
    for (int32_t i = 0; i < cur->soundCount; ++i) {
      const int32_t s = cur->sounds[i];
      if (s >= CG_MAX_SNAPSHOT_SOUNDS) continue;
      // Filled on the side and stored only if the hook reports success, so a failed call leaves
      // the previous record in place.
      SoundObjectRecord rec{};
      if (serverHooks.soundOrigin && serverHooks.soundOrigin(s, &rec)) soundObjects[4000 + s] = rec;
    }
    if (serverHooks.scriptableState) {
      int32_t bytes = 0;
      const void* block = serverHooks.scriptableState(&bytes);
      // A longer block is cut to the size of the copy; after a shorter one the rest of the copy
      // keeps its old bytes.
      if (block && bytes > 0) std::memcpy(scriptableCopy, block, size_t(std::min(bytes, CG_SCRIPTABLE_STATE_BYTES)));
    }
    g.lastTransitionedServerTime.store(cur->serverTime);
    if (const CgTransitionObserver observe = transitionObserver.load()) observe(cur->serverTime, Sys_IsServerThread());
  }
  // Bits still set belong to entities of the previous snapshot that the current one does not list.
  for (int32_t w = 0; w < CG_ENTITY_MASK_WORDS; ++w) {
    uint32_t word = present[w];
    while (word) {
      const int32_t bit = __builtin_ctz(word);
      // Drops the lowest set bit, the one just found: 1100 becomes 1000 in binary.
      word &= word - 1;
      const int32_t n = w * 32 + bit;
      setInSnapshot(CG_GetEntity(n), false);
      CG_FreeEntityTypeData(n);
      CG_ReleaseEntityEffects(n);
      freeClientModel(n);
      CG_FreeClientModelInstance(n);
    }
    present[w] = 0;
  }
  // Effects whose present mark survived were in the previous list but not in the current one. On
  // the first snapshot both lists are the same and all marks are clear, so nothing is stopped.
  if (g.prevSnap) {
    for (int32_t i = 0; i < g.prevSnap->fxCount; ++i) {
      const int32_t f = g.prevSnap->fxEntities[i];
      if (f >= CG_MAX_FX_ENTITIES || !fxRecords[f].present) continue;
      fxRecords[f].present = 0;
      CG_StopFxEntityEffect(f);
      fxRecords[f].flags &= uint8_t(~CG_FX_ACTIVE);
    }
  }
  if (Sys_IsServerThread())
    g.transitionsServer.fetch_add(1);
  else
    g.transitionsMain.fetch_add(1);
}

// Fetches the entity's newest state and decides whether it may be interpolated. The current state
// stays as it is when no reset is needed, and the two states then span the move.
void CG_TransitionEntity(int32_t n, bool existedBefore) {
  if (!validEntity(n)) return;
  ClientEntity* cent = CG_GetEntity(n);
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  setInSnapshot(cent, true);
  if (const EntityState* server = LChan_GetSnapshotEntityState(n)) ts.nextState = *server;
  // The line above replaces the whole state, so the client's own hiding has to be put back after
  // each copy.
  if (cent->flags & CG_ENT_FORCE_HIDDEN) ts.nextState.eFlags |= EF_HIDDEN;
  if (!existedBefore) {
    CG_ResetEntity(n);
    return;
  }
  // The pose type follows the change to a corpse before CG_ResetEntity can compare it. Otherwise a
  // reset would see a different type, free the vehicle's data and build it anew.
  if (ts.nextState.eType == ET_VEHICLE_CORPSE && ts.poseType == ET_VEHICLE) ts.poseType = ET_VEHICLE_CORPSE;
  if (ts.nextState.eType == CG_ET_ACTOR_CORPSE && ts.poseType == ET_ACTOR) {
    // A corpse keeps its type data but leaves the actor list, which CG_FreeEntityTypeData would
    // not do later because the pose type is no longer ET_ACTOR.
    actorListRemove(n);
    ts.poseType = CG_ET_ACTOR_CORPSE;
  }
  // A teleport is a change of the bit, not its value: 0 to 1 and 1 to 0 both count, while 1 to 1
  // does not.
  const bool teleported = ((cent->currentState.eFlags ^ ts.nextState.eFlags) & EF_TELEPORT_BIT) != 0;
  if (teleported || typeDataWord(cent->currentState) != typeDataWord(ts.nextState)) CG_ResetEntity(n);
}

// Puts the entity at its next state at once, with nothing to interpolate from. It is used for
// entities new to the snapshot, for teleports and for a changed type data word.
void CG_ResetEntity(int32_t n) {
  if (!validEntity(n)) return;
  ClientEntity* cent = CG_GetEntity(n);
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  const EntityState& next = ts.nextState;
  // Compares with the old current state, so this must come before that state is overwritten below.
  if (typeDataWord(cent->currentState) != typeDataWord(next) || ts.poseType != next.eType) {
    CG_FreeEntityTypeData(n);
    CG_InitEntityTypeData(n);
    // Another kind of entity: its old weapon's stream must not sound on.
    CG_StopFireSounds(n);
  }
  // These two services are called only while client 0 is connected.
  if (connected(0)) {
    CG_AimAssistForgetEntity(n);
    CG_ClearEntityLightingCache(n);
  }
  // Worked out before the assignment below, which makes both states equal and would hide the
  // teleport.
  const bool teleported = ((cent->currentState.eFlags ^ next.eFlags) & EF_TELEPORT_BIT) != 0;
  cent->currentState = next;
  ts.clearedAtReset = 0;
  ts.lightingMarker = 0;
  ts.lightingSlot = 0;
  ts.typeAtLastTransition = next.eType;
  cent->flags &= ~RESET_CLEARED_FLAGS;
  if (!teleported) cent->flags &= ~RESET_TELEPORT_KEPT_FLAG;
  ts.secondFlags = 0;
  CG_ClearEntityVisibilityMark(n);
  // The pose is evaluated at the frame's server time, which must therefore be set before any
  // reset. The previous origin and angles then get the same values, so no movement is seen across
  // the reset.
  BG_EvaluateTrajectory(&cent->currentState.pos, g.frameServerTime, cent->lerpOrigin);
  BG_EvaluateTrajectory(&cent->currentState.apos, g.frameServerTime, cent->lerpAngles);
  std::memcpy(ts.prevOrigin, cent->lerpOrigin, sizeof(ts.prevOrigin));
  std::memcpy(ts.prevAngles, cent->lerpAngles, sizeof(ts.prevAngles));
  ts.poseType = next.eType;
  // Any old collision link is removed first; a brush mover is linked again just below.
  CG_UnlinkEntityFromCollision(n);
  switch (next.eType) {
    case CG_ET_SCRIPTMOVER:
      if (next.modelWord == ES_MODEL_WORD_BRUSH) {
        CG_UpdateBrushModelLink(n, true);
        return;  // the mover keeps its last filtered position
      }
      break;
    case CG_ET_TURRET:
      for (uint8_t& b : ts.turretBones) b = 254;
      ts.turretState = 0;
      ts.turretAngles[0] = ts.turretAngles[1] = ts.turretAngles[2] = 0.0f;
      if (ts.clientModel) CG_UpdateTurretPose(n);
      break;
    case ET_VEHICLE:
    case ET_VEHICLE_CORPSE:
      CG_VehicleClientInit(n);
      break;
    default:
      break;
  }
  // The actor may already have been listed by CG_InitEntityTypeData; actorListAdd ignores the
  // second request.
  if (next.eType == ET_ACTOR) actorListAdd(n);
  if (next.eType == ET_ACTOR || next.eType == CG_ET_ACTOR_CORPSE) {
    ts.eyeBones[0] = ts.eyeBones[1] = 254;
    // The slot is given back before the field is overwritten, since nothing else here remembers
    // its number.
    if (ts.actorSlot != 255) CG_FreeHeadLookSlot(n, ts.actorSlot);
    ts.actorSlot = 255;
    ts.smoothedHeight = -3.402823466e+38f;
    CG_ActorUpdateFade(n);
  }
  for (float& f : ts.lastFilteredPosition) f = CG_UNFILTERED_POSITION;
}

// Goes by the type of the next state, while CG_FreeEntityTypeData goes by the pose type, the kind
// the entity was until now. CG_ResetEntity therefore frees first and then initialises.
void CG_InitEntityTypeData(int32_t n) {
  if (!validEntity(n)) return;
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  ts.lastEventSequence = 0;
  CG_GetEntity(n)->flags &= ~CG_ENT_LIGHTING_ORIGIN_VALID;
  switch (ts.nextState.eType) {
    case CG_ET_TURRET:
      std::memset(ts.turretBones, 0, sizeof(ts.turretBones));
      ts.turretState = 0;
      ts.turretAngles[0] = ts.turretAngles[1] = ts.turretAngles[2] = 0.0f;
      break;
    case ET_VEHICLE:
    case ET_VEHICLE_CORPSE:
      CG_VehicleClearTypeData(n);
      break;
    default:
      break;
  }
  if (ts.nextState.eType == ET_ACTOR) actorListAdd(n);
  if (ts.nextState.eType == ET_ACTOR || ts.nextState.eType == CG_ET_ACTOR_CORPSE) {
    ts.smoothedHeight = 0.0f;
    ts.eyeBones[0] = ts.eyeBones[1] = 0;
    ts.actorSlot = 255;
  }
}

// Releases what the entity holds under its old type. Handles, trajectory types and the pose type
// are cleared as their owners go, so a second call does not release the same thing again.
void CG_FreeEntityTypeData(int32_t n) {
  if (!validEntity(n)) return;
  CG_FreeLocalEntitiesOfOwner(0, n);
  ClientEntity* cent = CG_GetEntity(n);
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  if (ts.poseType == ET_ACTOR) {
    if (ts.actorSlot != 255) CG_FreeHeadLookSlot(n, ts.actorSlot);
    ts.actorSlot = 255;
    actorListRemove(n);
  }
  if (ts.poseType == CG_ET_TURRET) CG_ClearEntitySounds(n);
  const uint32_t posType = cent->currentState.pos.trType;
  // A ragdoll is recognised by its mark or by the trajectory type, since the type can be set
  // without the mark. The handle is released only if there is one.
  if (ts.ragdoll || (posType >= TR_RAGDOLL_FIRST && posType <= TR_RAGDOLL_LAST)) {
    if (ts.ragdollHandle) CG_ReleaseEntityRagdoll(ts.ragdollHandle);
    ts.ragdoll = 0;
    ts.ragdollHandle = 0;
    cent->currentState.pos.trType = 0;
    cent->currentState.apos.trType = 0;
  }
  CG_ForgetEntitySounds(n);
  // A handle that records a failed creation has no body behind it and must not be passed to
  // CG_DestroyEntityBody.
  const bool liveBody = ts.physicsHandle != 0 && ts.physicsHandle != CG_PHYS_HANDLE_FAILED;
  if (liveBody || (cent->currentState.pos.trType >= TR_PHYSICS_FIRST && cent->currentState.pos.trType <= TR_PHYSICS_LAST)) {
    if (liveBody) CG_DestroyEntityBody(ts.physicsHandle);
    cent->currentState.pos.trType = 0;
    cent->currentState.apos.trType = 0;
    ts.physicsHandle = 0;
  }
  // With no pose type left, a later CG_ResetEntity to any non-zero type sees a difference and
  // initialises the type data.
  ts.poseType = 0;
}

// Takes the entities that the captures marked as departed out of the renderer and the collision
// world. CG_ReadSnapshotNow and CG_StartMapSnapshots call it directly after the entity transition.
void CG_FreeDepartedEntities() {
  for (int32_t w = 0; w < CG_ENTITY_MASK_WORDS; ++w) {
    uint32_t word = g.departed[w];
    // Emptied as it is read, so each departure is handled once.
    g.departed[w] = 0;
    while (word) {
      const int32_t bit = __builtin_ctz(word);
      word &= word - 1;
      const int32_t n = w * 32 + bit;
      CG_RemoveEntityFromRenderer(n);
      CG_UnlinkEntityFromCollision(n);
    }
  }
}

// ---- time and player state ------------------------------------------------------------------

void CG_AdvanceTime(int32_t localClientNum) {
  // The old time is saved before the new one is stored: going from 1000 to 1016 gives a frame time
  // of 16.
  cgs.oldTime = cgs.time;
  cgs.time = g.frameServerTime;
  publishTime();
  cgs.frameTime = cgs.time - cgs.oldTime;
  // In mode 1 the snapshot is read here and CG_ReadSnapshotNow does the player-state steps itself.
  // In the other modes a player state captured earlier is finished here.
  if (g.snapshotMode == 1) {
    CG_ReadSnapshotNow(localClientNum);
  } else if (cgs.playerStateTransitionPending) {
    CG_TransitionPlayerState(localClientNum);
    CG_SetPredictedFromSnapshot(localClientNum);
  }
  // Copied last, because reading a snapshot above may have computed a new fraction.
  cgs.frameInterpolation = g.frameInterpolationSource;
}

namespace {

bool omnvarValuesDiffer(uint32_t type, const OmnvarSlot& a, const OmnvarSlot& b) {
  switch (type) {
    case OMNVAR_TYPE_BOOL:
      // Only the low byte carries a bool, so 0x100 and 0 count as equal.
      return (a.value & 0xFF) != (b.value & 0xFF);
    case OMNVAR_TYPE_FLOAT: {
      float fa, fb;
      std::memcpy(&fa, &a.value, 4);
      std::memcpy(&fb, &b.value, 4);
      // Compared as numbers, not as bits: 0 and -0 are equal. A value that is not a number always
      // differs, even from itself.
      return std::isnan(fa) || std::isnan(fb) || fa != fb;
    }
    case OMNVAR_TYPE_INT:
    case OMNVAR_TYPE_TIME:
      return a.value != b.value;
    default:
      return false;
  }
}

}  // namespace

// Hands out changed omnvars, ends the previous player state and then either leaves the new one to
// interpolation or jumps to it. The jump is taken for the first state and after a teleport.
void CG_TransitionPlayerState(int32_t localClientNum) {
  cgs.frameInterpolation = g.frameInterpolationSource;
  cgs.playerStateTransitionPending = false;
  const int32_t omnvarCount = BG_GetOmnvarCount();
  if (cgs.snap && omnvarCount > 0) {
    for (int32_t i = 0; i < omnvarCount && i < OMNVAR_MAX_COUNT; ++i) {
      const OmnvarSlot& cur = cgs.snap->omnvars[i];
      // The stamp tells whether the variable was set since the client last took it, so unchanged
      // ones cost one comparison.
      if (cur.changeStamp == g.omnvars[i].changeStamp) continue;
      const OmnvarDef* def = BG_GetOmnvarDef(i);
      if (def && (def->flags & (OMNVAR_FLAG_NOTIFY | OMNVAR_FLAG_NOTIFY_EVERY_SET))) {
        // Without a previous snapshot there is nothing to compare with: the first values are taken
        // without a notification.
        const OmnvarSlot* prev = cgs.prevSnap ? &cgs.prevSnap->omnvars[i] : nullptr;
        bool notify;
        if (def->flags & OMNVAR_FLAG_NOTIFY_EVERY_SET)
          notify = prev && prev->changeStamp != cur.changeStamp;
        else
          notify = prev && omnvarValuesDiffer(def->type, *prev, cur);
        if (notify) CG_NotifyOmnvarUpdate(localClientNum, i);
      }
      // Stored whether or not a notification went out, so the same change is not looked at again
      // in the next transition.
      g.omnvars[i] = cur;
    }
  }
  if (cgs.prevPlayerState) {
    cgs.viewReset = 0;
    const int32_t n = cgs.prevPlayerState->clientNum;
    if (validEntity(n)) {
      // The player's old entity is taken out first and put back below through the new state, which
      // may carry another client number.
      setInSnapshot(CG_GetEntity(n), false);
      endInterpolation(n);
    }
  }
  PlayerState* next = cgs.nextPlayerState;
  if (!next) return;
  if (!cgs.prevPlayerState) {
    // With both pointers on the same state, the test further down takes the reset path instead of
    // interpolating from nothing.
    cgs.prevPlayerState = next;
    cgs.viewReset = 1;
  }
  const int32_t n = next->clientNum;
  if (!validEntity(n)) return;
  ClientEntity* cent = CG_GetEntity(n);
  CgEntityTransitionState& ts = (*CG_GetEntity(n));
  if (const EntityState* server = LChan_GetSnapshotEntityState(n)) {
    EntityState copy = *server;
    // The event queue of the entity is kept, while everything else comes from the server's record.
    // Copying the record whole would replace the events already held.
    copy.eventSequence = ts.nextState.eventSequence;
    std::memcpy(copy.events, ts.nextState.events, sizeof(copy.events));
    std::memcpy(copy.eventParms, ts.nextState.eventParms, sizeof(copy.eventParms));
    ts.nextState = copy;
  }
  if (cent->flags & CG_ENT_FORCE_HIDDEN) ts.nextState.eFlags |= EF_HIDDEN;
  setInSnapshot(cent, true);
  const bool teleported = ((cent->currentState.eFlags ^ ts.nextState.eFlags) & EF_TELEPORT_BIT) != 0;
  if (cgs.prevPlayerState != next && !teleported) {
    CG_UpdateGlass(localClientNum);
    return;
  }
  // The previous state becomes a copy of the new one, so nothing is blended across a teleport. The
  // test avoids copying a buffer onto itself.
  if (cgs.prevPlayerState != next) std::memcpy(cgs.prevPlayerState, next, sizeof(PlayerState));
  CG_ResetEntity(n);
  // An error measured before the jump would otherwise still be applied at the new place.
  cgs.predictionError[0] = cgs.predictionError[1] = cgs.predictionError[2] = 0.0f;
  std::memcpy(cgs.predictedOrigin, next->origin, sizeof(cgs.predictedOrigin));
  cgs.viewReset = 1;
  CG_UpdateGlass(localClientNum);
}

// The predicted state is replaced before the new server commands run, so the commands find the
// state of the same snapshot. Without a next state the old prediction stays.
void CG_SetPredictedFromSnapshot(int32_t localClientNum) {
  CG_SetActiveLocalClient(localClientNum);
  if (cgs.nextPlayerState) std::memcpy(&cgs.predictedPlayerState, cgs.nextPlayerState, sizeof(PlayerState));
  CG_ExecuteNewServerCommands(localClientNum);
  CG_RetryPendingPopup(localClientNum);
}

void CG_ReadSnapshotNow(int32_t localClientNum) {
  const ServerSnapshot* prev = g.prevSnap;
  const ServerSnapshot* cur = g.snap;
  // Nothing is read while the time lies between the two snapshots. With 1000 and 1050 this holds
  // for 1000 to 1049; at 1050 a new capture is needed.
  if (prev && cur && int32_t(prev->serverTime) <= cgs.time && cgs.time < int32_t(cur->serverTime)) return;
  // The order of these calls matters: the player-state capture copies the pointers that the frame
  // capture has just set, and the departed entities are freed after the transition has let go of
  // them.
  CG_CaptureServerFrame(float(g.frameServerTime - g.animStep) * 0.001f, 1);
  CG_CapturePlayerState(localClientNum, 1);
  CG_TransitionEntities();
  CG_FreeDepartedEntities();
  CG_TransitionPlayerState(localClientNum);
  CG_SetPredictedFromSnapshot(localClientNum);
}

// Builds the first client state of a map from one capture, with no earlier snapshot to interpolate
// from.
void CG_StartMapSnapshots(int32_t localClientNum) {
  CG_ResetSnapshotState();
  CG_CaptureServerFrame(0.0f, 1);
  if (const ServerSnapshot* s = g.snap) {
    for (int32_t i = 0; i < s->entityCount; ++i) {
      const int32_t n = s->entities[i];
      if (!validEntity(n)) continue;
      // The type data word is copied into the current state ahead of time, so the first transition
      // does not see a difference in that word.
      if (const EntityState* server = LChan_GetSnapshotEntityState(n))
        std::memcpy(CG_GetEntity(n)->currentState.typeData + ES_TYPE_DATA_SIZE - 4,
                    server->typeData + ES_TYPE_DATA_SIZE - 4, 4);
    }
    for (int32_t i = 0; i < s->fxCount; ++i) {
      const int32_t f = s->fxEntities[i];
      if (f >= CG_MAX_FX_ENTITIES) continue;
      if (const void* server = serverHooks.fxEntity ? serverHooks.fxEntity(f) : nullptr) {
        std::memcpy(fxRecords[f].server, server, sizeof(fxRecords[f].server));
        fxRecords[f].flags = uint8_t(fxRecords[f].server[FX_STATE_BYTE] & FX_STATE_MASK);
      }
    }
  }
  CG_CapturePlayerState(localClientNum, 1);
  if (cgs.nextPlayerState) {
    cgs.prevPlayerState = cgs.nextPlayerState;
    cgs.clientNum = cgs.nextPlayerState->clientNum;
  }
  const int32_t serverTime = g.snap ? int32_t(g.snap->serverTime) : 0;
  // Both times start at the snapshot's time, so the first frame does not measure a step from 0 to
  // the server time.
  cgs.time = cgs.oldTime = serverTime;
  publishTime();
  // CG_ResetEntity evaluates the trajectories at this time, so it has to be set before the
  // transition below.
  g.frameServerTime = serverTime;
  cgs.snapshotSeen = true;
  if (const PlayerState* ps = cgs.nextPlayerState) {
    cgs.baseViewOrigin[0] = ps->origin[0];
    cgs.baseViewOrigin[1] = ps->origin[1];
    // The origin lies at the player's feet level of the state; the current view height lifts the
    // view above it.
    cgs.baseViewOrigin[2] = ps->origin[2] + ps->viewHeightCurrent;
  }
  // With no previous snapshot or player state, the transitions below treat every entity as new and
  // reset the view.
  g.prevSnap = nullptr;
  cgs.prevSnap = nullptr;
  cgs.prevPlayerState = nullptr;
  CG_TransitionEntities();
  CG_FreeDepartedEntities();
  // If the client is not connected yet, the transition stays pending and is made up by a later
  // CG_AdvanceTime or CG_CapturePlayerState.
  if (connected(localClientNum)) CG_TransitionPlayerState(localClientNum);
  CG_SelectLocalClientAtMapStart(localClientNum);
  CG_SetPredictedFromSnapshot(localClientNum);
}
