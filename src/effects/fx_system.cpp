// The effect system: pools, the effect ring, references, ending effects,
// bolts, the ticket lock and the request stacks.
#include "effects/fx_system.h"

#include "effects/fx_frame.h"
#include "effects/fx_sprite.h"
#include "effects/fx_trail.h"
#include "effects/fx_cloud.h"
#include "effects/fx_particle_sim.h"
#include "effects/fx_flare.h"
#include "effects/fx_lights.h"
#include "effects/fx_models.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "core/dvars/dvar.h"
#include "core/math/math_quat.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_elem_update.h"
#include "effects/fx_public.h"
#include "effects/fx_renderer.h"
#include "effects/fx_spawn.h"
#include "effects/marks/fx_marks.h"

namespace {

// Holds one client's effects in static storage and keeps their pools, reference counts and request
// stacks consistent. An effect's handle is taken from a ring, set up and published by moving
// firstNewEffect; it lives until the count in its status word reaches 0, when FX_RetireDeadEffects
// zeroes the record and returns the handle. Elements, trail elements, looping and child effects
// hold references, so ending an effect means giving these up. Status words are changed without
// atomics, so one effect must not be changed by two threads at once. Spawn requests travel between
// a free and a pending lock-free stack.
FxSystem g_system;
FxSystemBuffers g_buffers;
FxFrameData g_frameData;
uint8_t g_glassDrawBlock[FX_GLASS_DRAW_BLOCK_SIZE];

// The settings the system reads, found once at start-up (null until their
// owners registered them: the defaults apply).
struct FxSettings {
  const dvar* enable;
  const dvar* draw;
  const dvar* drawSpotLight;
  const dvar* deferElems;
  const dvar* drawOmniLight;
  const dvar* particleHdr;
};
// Stored with release after the pointers and read with acquire, so a thread that sees true also
// sees the pointers.
std::atomic<bool> g_settingsFound{false};
FxSettings g_settings;

// The bolt update checks the owner's type and generation tag only for entity numbers below this
// one.
constexpr int32_t ENTITY_WORLD = 3998;
constexpr int32_t ENTITY_TYPE_PLAYER = 1;
constexpr int32_t ENTITY_TYPE_PLAYER_CORPSE = 13;
constexpr int32_t LIST_SPOT_LIGHT = FX_ELEM_LIST_COUNT;  // FX_FreeElem's list number of spot lights

// Gives atomic access to a plain word, so the shared structures need no atomic members.
std::atomic_ref<uint32_t> word(uint32_t* p) { return std::atomic_ref<uint32_t>(*p); }

bool boolSetting(const dvar* d, bool fallback) { return d ? Dvar_GetBool(d) : fallback; }

uint32_t refCount(uint32_t status) { return status & FX_STATUS_REF_COUNT_MASK; }

// The plain load first saves the costlier atomic write when the flag is already up, as when many
// effects end in one pass.
void setReclaimFlag(FxSystem* system) {
  auto flags = word(&system->flags);
  if (!(flags.load(std::memory_order_relaxed) & FX_SYSTEM_NEEDS_RECLAIM)) flags.fetch_or(FX_SYSTEM_NEEDS_RECLAIM);
}

// Ring positions keep counting up and are reduced only here. Published effects lie from
// firstActiveEffect up to firstNewEffect, those taken but not yet published up to firstFreeEffect,
// and the remaining slots hold free handles.
uint32_t ringAt(const FxSystem* system, uint32_t position) {
  return system->effectRing[position % static_cast<uint32_t>(FX_EFFECT_LIMIT)];
}

// The pools' free lists are shared by the update jobs that run side by
// side (each holding its own effects), so a pop or push holds this lock
// for the few instructions it takes.
// It spins (yielding now and then) rather than sleeping: the holder is
// never more than a few instructions from letting go, and a wake-up call on
// every release cost more than the pops themselves.
std::atomic_flag g_poolLock = ATOMIC_FLAG_INIT;
// Holds the pool lock for its scope. A waiting thread only reads until the flag looks clear and
// then tries to set it again, so waiters do not keep writing to the same cache line; it yields
// once in 64 counts.
struct PoolLockScope {
  PoolLockScope() {
    for (uint32_t spins = 0; g_poolLock.test_and_set(std::memory_order_acquire); ++spins) {
      while (g_poolLock.test(std::memory_order_relaxed))
        if ((++spins & 63) == 0) std::this_thread::yield();
    }
  }
  ~PoolLockScope() { g_poolLock.clear(std::memory_order_release); }
};

// Pops index from a free list threaded through the first u32 of records.
uint32_t popFree(uint32_t* head, void* pool, size_t recordSize, uint32_t limit) {
  PoolLockScope lock;
  const uint32_t index = *head;
  // An empty list has FX_HANDLE_NONE as its head, which fails this range test like a head outside
  // the pool.
  if (index >= limit) return FX_HANDLE_NONE;
  uint32_t next;
  // The first four bytes of a free record hold the next free index. They are still there when the
  // record is handed out, so the caller has to clear it.
  std::memcpy(&next, static_cast<uint8_t*>(pool) + index * recordSize, sizeof(next));
  *head = next;
  return index;
}
void pushFree(uint32_t* head, void* pool, size_t recordSize, uint32_t index) {
  PoolLockScope lock;
  uint8_t* record = static_cast<uint8_t*>(pool) + index * recordSize;
  // Zeroing comes before the link, since the other order would wipe the link. Pushing a record
  // that is already free would make the list loop, so each allocation may be pushed back only
  // once.
  std::memset(record, 0, recordSize);
  std::memcpy(record, head, sizeof(uint32_t));
  *head = index;
}

// Lets spot lights, whose head is a field of its own, be handled like the numbered lists. There is
// no range check, so callers must pass 0 to LIST_SPOT_LIGHT.
uint32_t* listHead(FxEffect* effect, int32_t list) {
  return list == LIST_SPOT_LIGHT ? &effect->firstSpotLightElemHandle : &effect->firstElemHandle[list];
}

// Returns the trail records only. Their elements must be gone already, as the way to them is lost
// once the record is zeroed.
void freeTrails(FxSystem* system, FxEffect* effect) {
  uint32_t handle = effect->firstTrailHandle;
  // The guard ends the walk after as many steps as the pool has records, even if the links form a
  // loop.
  for (int32_t guard = 0; handle != FX_HANDLE_NONE && guard < FX_TRAIL_LIMIT; ++guard) {
    // A trail handle is six times its index, so 18 means trail 3; a handle between two records
    // ends the walk.
    const uint32_t index = handle / 6;
    if (handle % 6 != 0 || index >= static_cast<uint32_t>(FX_TRAIL_LIMIT)) break;
    // Read before the push, which zeroes the record.
    const uint32_t next = system->trails[index].nextTrailHandle;
    pushFree(&system->firstFreeTrail, system->trails, sizeof(FxTrail), index);
    handle = next;
  }
  effect->firstTrailHandle = FX_HANDLE_NONE;
}

void freeSparkFountainStates(FxSystem* system, FxEffect* effect) {
  uint32_t link = effect->firstSparkFountainState;
  for (int32_t guard = 0; link != FX_HANDLE_NONE && guard < FX_SPARK_FOUNTAIN_STATE_LIMIT; ++guard) {
    // These links are byte offsets into the state array, and one that does not fall on a record
    // ends the walk.
    const uint32_t index = link / sizeof(FxSparkFountainState);
    if (link % sizeof(FxSparkFountainState) != 0 || index >= static_cast<uint32_t>(FX_SPARK_FOUNTAIN_STATE_LIMIT))
      break;
    FxSparkFountainState& state = system->sparkFountainStates[index];
    const uint32_t next = state.nextState;
    const uint32_t blocks = state.blockCount < FX_SPARK_FOUNTAIN_MAX_BLOCKS ? state.blockCount : FX_SPARK_FOUNTAIN_MAX_BLOCKS;
    for (uint32_t b = 0; b < blocks; ++b) {
      // Blocks are stored as offsets in units of 1024 bytes, as FX_AllocSparkFountainState writes
      // them. The way back to an index is exact only while the block size is a multiple of 1024.
      const uint32_t blockIndex = state.blocks[b] * 1024u / sizeof(FxSparkFountainBlock);
      if (blockIndex < static_cast<uint32_t>(FX_SPARK_FOUNTAIN_BLOCK_LIMIT))
        pushFree(&system->firstFreeSparkFountainBlock, system->sparkFountainBlocks, sizeof(FxSparkFountainBlock),
                 blockIndex);
    }
    pushFree(&system->firstFreeSparkFountainState, system->sparkFountainStates, sizeof(FxSparkFountainState), index);
    link = next;
  }
  effect->firstSparkFountainState = FX_HANDLE_NONE;
}

// Empties the effect's trails but leaves the trail records linked to it; freeTrails returns those.
void freeTrailElems(FxSystem* system, FxEffect* effect) {
  uint32_t trail = effect->firstTrailHandle;
  for (int32_t guard = 0; trail != FX_HANDLE_NONE && guard < FX_TRAIL_LIMIT; ++guard) {
    const uint32_t index = trail / 6;
    if (trail % 6 != 0 || index >= static_cast<uint32_t>(FX_TRAIL_LIMIT)) break;
    FxTrail& t = system->trails[index];
    uint32_t elem = t.firstTrailElemHandle;
    for (int32_t g = 0; elem != FX_HANDLE_NONE && g < FX_TRAIL_ELEM_LIMIT; ++g) {
      const uint32_t e = elem / 9;  // 36 bytes: handle = position / 4
      if (elem % 9 != 0 || e >= static_cast<uint32_t>(FX_TRAIL_ELEM_LIMIT)) break;
      const uint32_t next = system->trailElems[e].nextTrailElemHandle;
      pushFree(&system->firstFreeTrailElem, system->trailElems, sizeof(FxTrailElem), e);
      // Each trail element holds one reference to its effect, so freeing one without this call
      // would keep the effect from being reclaimed.
      FX_ReleaseEffect(system, effect);
      elem = next;
    }
    t.firstTrailElemHandle = FX_HANDLE_NONE;
    t.lastTrailElemHandle = FX_HANDLE_NONE;
    trail = t.nextTrailHandle;
  }
}

// An effect without a slot matches nothing, so the reclaim can call this for each dead effect
// without testing its flags.
void freeSpotLightSlot(FxSystem* system, uint32_t handle) {
  for (uint32_t& slot : system->spotLightEffect) {
    if (slot != handle) continue;
    slot = FX_HANDLE_NONE;
    std::atomic_ref<int32_t>(system->activeSpotLightEffectCount).fetch_sub(1);
  }
}

void findSettings() {
  g_settings.enable = Dvar_FindVar("fx_enable");
  g_settings.draw = Dvar_FindVar("fx_draw");
  g_settings.drawSpotLight = Dvar_FindVar("fx_draw_spotLight");
  g_settings.deferElems = Dvar_FindVar("fx_deferelem");
  g_settings.drawOmniLight = Dvar_FindVar("fx_draw_omniLight");
  g_settings.particleHdr = Dvar_FindVar("r_particleHdr");
  g_settingsFound.store(true, std::memory_order_release);
}

bool initialised(const FxSystem* system) { return (system->flags & FX_SYSTEM_INITIALISED) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// System and pools
// ---------------------------------------------------------------------------

FxSystem* FX_GetSystem(int32_t localClientNum) { return localClientNum == 0 ? &g_system : nullptr; }
// Only client 0 has storage; other numbers get null.
FxSystemBuffers* FX_GetSystemBuffers(int32_t localClientNum) { return localClientNum == 0 ? &g_buffers : nullptr; }
FxFrameData* FX_GetFrameData(int32_t localClientNum) { return localClientNum == 0 ? &g_frameData : nullptr; }
uint8_t* FX_GetGlassDrawBlock(int32_t localClientNum) { return localClientNum == 0 ? g_glassDrawBlock : nullptr; }

// Threads the records through their first four bytes. Three records become 0 to 1, 1 to 2 and 2 to
// none, with the head at 0; a count of 0 gives an empty list.
void FX_InitFreeList(uint32_t* head, void* first, int32_t count, size_t recordSize) {
  auto* base = static_cast<uint8_t*>(first);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t next = i + 1 < count ? static_cast<uint32_t>(i + 1) : FX_HANDLE_NONE;
    std::memcpy(base + static_cast<size_t>(i) * recordSize, &next, sizeof(next));
  }
  *head = count > 0 ? 0 : FX_HANDLE_NONE;
}

// Has to run before FX_InitPools, which writes through these pointers.
void FX_SetBufferPointers(FxSystem* system, FxSystemBuffers* buffers, FxFrameData* frameData) {
  system->effects = buffers->effects;
  system->trails = buffers->trails;
  system->bolts = buffers->bolts;
  system->sparkFountainStates = buffers->sparkFountainStates;
  system->sparkFountainBlocks = buffers->sparkFountainBlocks;
  system->sparkCloudHistories = buffers->sparkCloudHistories;
  system->trailElems = buffers->trailElems;
  system->elems = buffers->elems;
  system->physicsContacts = buffers->physicsContacts;
  system->elemExtraHandles = buffers->elemExtraHandles;
  system->elemNext = buffers->elemNext;
  system->elemPrev = buffers->elemPrev;
  system->visibilityBuffers = reinterpret_cast<FxVisibilityBuffer*>(buffers->visibilityBuffers);
  system->effectRing = buffers->effectRing;
  system->restartList = buffers->restartList;
  system->frameData = frameData;
  system->spawnRequests = frameData->spawnRequests;
  system->pendingRequestHead = &frameData->pendingRequestHead.value;
  system->freeRequestHead = &frameData->freeRequestHead.value;
  system->lockWord = &frameData->lockWord.value;
  system->deferredFree = frameData->deferredFree;
  system->scratchList = reinterpret_cast<uint32_t*>(frameData->scratch);
  system->newElemPairs = frameData->newElemPairs;
}

void FX_InitPools(FxSystem* system) {
  // The ring starts with the handles in order, and the three equal positions mean that nothing is
  // live.
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i) system->effectRing[i] = FX_EffectHandle(i);
  system->firstActiveEffect = system->firstNewEffect = system->firstFreeEffect = 0;
  FX_InitFreeList(&system->firstFreeTrail, system->trails, FX_TRAIL_LIMIT, sizeof(FxTrail));
  FX_InitFreeList(&system->firstFreeElem, system->elems, FX_ELEM_LIMIT, sizeof(FxElem));
  FX_InitFreeList(&system->firstFreeBolt, system->bolts, FX_BOLT_LIMIT, sizeof(FxBolt));
  FX_InitFreeList(&system->firstFreeSparkFountainState, system->sparkFountainStates, FX_SPARK_FOUNTAIN_STATE_LIMIT,
                  sizeof(FxSparkFountainState));
  FX_InitFreeList(&system->firstFreeSparkFountainBlock, system->sparkFountainBlocks, FX_SPARK_FOUNTAIN_BLOCK_LIMIT,
                  sizeof(FxSparkFountainBlock));
  FX_InitFreeList(&system->firstFreeSparkCloudHistory, system->sparkCloudHistories, FX_SPARK_CLOUD_HISTORY_LIMIT,
                  sizeof(FxSparkCloudHistory));
  FX_InitFreeList(&system->firstFreeTrailElem, system->trailElems, FX_TRAIL_ELEM_LIMIT, sizeof(FxTrailElem));
  FX_InitFreeList(&system->firstFreePhysicsContact, system->physicsContacts, FX_PHYSICS_CONTACT_LIMIT,
                  sizeof(FxPhysicsContact));
  system->spotLightEffect[0] = system->spotLightEffect[1] = FX_HANDLE_NONE;
  system->activeSpotLightEffectCount = 0;
  system->restartCount = 0;
  system->visibilityBuffers[0].count = 0;
  system->visibilityBuffers[1].count = 0;
  system->visibilityFilling = &system->visibilityBuffers[0];
  system->visibilityReadable = &system->visibilityBuffers[1];
  // Requests are linked through their next field, not their first word, so FX_InitFreeList is not
  // used. All of them start on the free stack.
  for (int32_t i = 0; i < FX_SPAWN_REQUEST_LIMIT; ++i)
    system->spawnRequests[i].next = i + 1 < FX_SPAWN_REQUEST_LIMIT ? static_cast<uint32_t>(i + 1) : FX_HANDLE_NONE;
  *system->freeRequestHead = 0;
  *system->pendingRequestHead = FX_HANDLE_NONE;  // index -1, tag 0
  *system->lockWord = 0;
  system->deferredFreeCount = 0;
  system->scratchCount = 0;
  system->newElemCount = 0;
  FxFrameData* frame = system->frameData;
  frame->halfSelector = 0;
  std::memset(frame->updateListCount, 0, sizeof(frame->updateListCount));
  std::memset(frame->stopOnTagCount, 0, sizeof(frame->stopOnTagCount));
  std::memset(frame->stopOnOwnerCount, 0, sizeof(frame->stopOnOwnerCount));
  std::memset(frame->stopEffectCount, 0, sizeof(frame->stopEffectCount));
  std::memset(frame->pretriggerCount, 0, sizeof(frame->pretriggerCount));
}

// Rewrites five setting bits and keeps the others, such as the reclaim flag. Four are stored
// inverted, set when the setting is off; only FX_SYSTEM_DEFER_ELEMS is set when its setting is on.
uint32_t FX_SettingsFlags(uint32_t flags, bool enable, bool draw, bool drawSpotLight, bool deferElems,
                          bool drawOmniLight) {
  flags &= ~(FX_SYSTEM_DISABLED | FX_SYSTEM_DRAW_DISABLED | FX_SYSTEM_SPOT_LIGHTS_HIDDEN | FX_SYSTEM_DEFER_ELEMS |
             FX_SYSTEM_OMNI_LIGHTS_HIDDEN);
  if (!enable) flags |= FX_SYSTEM_DISABLED;
  if (!draw) flags |= FX_SYSTEM_DRAW_DISABLED;
  if (!drawSpotLight) flags |= FX_SYSTEM_SPOT_LIGHTS_HIDDEN;
  if (deferElems) flags |= FX_SYSTEM_DEFER_ELEMS;
  if (!drawOmniLight) flags |= FX_SYSTEM_OMNI_LIGHTS_HIDDEN;
  return flags;
}

void FX_ApplySettings(FxSystem* system) {
  if (!g_settingsFound.load(std::memory_order_acquire)) findSettings();
  const bool enable = boolSetting(g_settings.enable, true);
  const bool draw = boolSetting(g_settings.draw, true);
  const bool drawSpotLight = boolSetting(g_settings.drawSpotLight, true);
  const bool deferElems = boolSetting(g_settings.deferElems, false);
  const bool drawOmniLight = boolSetting(g_settings.drawOmniLight, true);
  auto flags = word(&system->flags);
  uint32_t old = flags.load();
  // A failed exchange reloads old and the flags are worked out again, so a reclaim flag raised
  // meanwhile by another thread survives. A plain store could erase it.
  while (!flags.compare_exchange_weak(old, FX_SettingsFlags(old, enable, draw, drawSpotLight, deferElems, drawOmniLight))) {
  }
}

bool FX_EffectsEnabled(const FxSystem* system) {
  if (!system) return false;
  // std::atomic_ref needs a non-const object here; the word is only read.
  const uint32_t flags = std::atomic_ref<uint32_t>(const_cast<uint32_t&>(system->flags)).load(std::memory_order_relaxed);
  if (!(flags & FX_SYSTEM_INITIALISED) || (flags & FX_SYSTEM_DISABLED)) return false;
  // The setting is read as well as the flag: the frame that copies it into
  // the flags may not have run since it changed.
  if (!g_settingsFound.load(std::memory_order_acquire)) return true;
  return boolSetting(g_settings.enable, true);
}

bool FX_ParticleHdrEnabled() {
  if (!g_settingsFound.load(std::memory_order_acquire)) findSettings();
  return boolSetting(g_settings.particleHdr, false);
}

void FX_InitSystem(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system) return;
  // Frame jobs may still be using the buffers, so they must finish before the memory is zeroed. On
  // the first start the static system is zero, its flag is clear and there is nothing to wait for.
  if (initialised(system)) FX_WaitForFrameJobs();
  std::memset(system, 0, sizeof(*system));
  std::memset(&g_buffers, 0, sizeof(g_buffers));
  std::memset(&g_frameData, 0, sizeof(g_frameData));
  // Element 0 has handle 0, so zeroed links would point at it; bytes of 0xFF make them read as
  // none.
  std::memset(g_buffers.elemExtraHandles, 0xFF, sizeof(g_buffers.elemExtraHandles));
  std::memset(g_buffers.elemNext, 0xFF, sizeof(g_buffers.elemNext));
  std::memset(g_buffers.elemPrev, 0xFF, sizeof(g_buffers.elemPrev));
  FX_SetBufferPointers(system, &g_buffers, &g_frameData);
  FX_InitPools(system);
  system->msecLastFrame = -1;
  system->msecNow = 0;
  system->frameCount = 1;
  system->localClientNum = static_cast<uint32_t>(localClientNum);
  system->lightExposureInverse = 999.99994f;
  system->lightExposure = 0.001f;
  // Stored once the pools are ready, as FX_EffectsEnabled answers false until this bit is set. It
  // replaces the whole word, so FX_ApplySettings has to come after it.
  system->flags = FX_SYSTEM_INITIALISED;
  // The settings are looked up again at every map start: their owners may
  // have registered them since the last one.
  findSettings();
  FX_ApplySettings(system);
  std::memset(g_glassDrawBlock, 0, sizeof(g_glassDrawBlock));
  FX_RegisterSpriteDrawers();
  FX_RegisterTrailDrawer();
  FX_RegisterCloudDrawers();
  FX_RegisterParticleSimDrawer();
  FX_RegisterFlareDrawer();
  FX_RegisterLightDrawers();
  FX_RegisterModelDrawer();
  FX_InitMarksSystem(localClientNum);
}

void FX_ShutdownSystem(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system) return;
  if (initialised(system)) FX_WaitForFrameJobs();
  // This clears the initialised bit and the buffer pointers, so later calls that test either one
  // return early.
  std::memset(system, 0, sizeof(*system));
  std::memset(&g_buffers, 0, sizeof(g_buffers));
}

FxEffect* FX_EffectFromHandle(FxSystem* system, uint32_t handle) {
  // An effect handle is the record's byte offset divided by 16, and records are 17 such units
  // long: effect 3 has handle 51 and lies at byte 816. Handles between records or beyond the pool,
  // such as FX_HANDLE_NONE, give null.
  if (!system->effects || handle % 17 != 0 || handle / 17 >= static_cast<uint32_t>(FX_EFFECT_LIMIT)) return nullptr;
  return reinterpret_cast<FxEffect*>(reinterpret_cast<uint8_t*>(system->effects) + size_t{handle} * 16);
}
uint32_t FX_EffectToHandle(const FxSystem* system, const FxEffect* effect) {
  // Nothing is checked here: the pointer must come from this system's pool.
  return static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(effect) -
                                reinterpret_cast<const uint8_t*>(system->effects)) / 16);
}
FxElem* FX_ElemFromHandle(FxSystem* system, uint32_t handle) {
  // Element handles count in units of 4 bytes with 12 units to a record, so element 5 has handle
  // 60 and lies at byte 240.
  if (!system->elems || handle % 12 != 0 || handle / 12 >= static_cast<uint32_t>(FX_ELEM_LIMIT)) return nullptr;
  return reinterpret_cast<FxElem*>(reinterpret_cast<uint8_t*>(system->elems) + size_t{handle} * 4);
}
uint32_t FX_ElemToHandle(const FxSystem* system, const FxElem* elem) {
  return static_cast<uint32_t>((reinterpret_cast<const uint8_t*>(elem) -
                                reinterpret_cast<const uint8_t*>(system->elems)) / 4);
}

FxEffect* FX_EffectFromIndex(int32_t localClientNum, int32_t index) {
  FxSystem* system = FX_GetSystem(localClientNum);
  // Takes a plain position in the pool, not a handle: effect 3 is index 3 here but handle 51
  // elsewhere.
  if (!system || !system->effects || index < 0 || index >= FX_EFFECT_LIMIT) return nullptr;
  return &system->effects[index];
}
int32_t FX_EffectToIndex(int32_t localClientNum, const FxEffect* effect) {
  const FxSystem* system = FX_GetSystem(localClientNum);
  if (!system || !effect || !system->effects) return -1;
  return static_cast<int32_t>(effect - system->effects);
}

uint32_t FX_GetEffectStatus(const FxSystem*, const FxEffect* effect) { return effect->status; }
void FX_SetEffectStatus(FxSystem*, FxEffect* effect, uint32_t status) { effect->status = status; }

// ---------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------

FxEffect* FX_AllocEffect(FxSystem* system) {
  // The difference counts dead effects that are not yet reclaimed as well as live ones, so a full
  // ring stays full until FX_RetireDeadEffects has run.
  if (system->firstFreeEffect - system->firstActiveEffect >= static_cast<uint32_t>(FX_EFFECT_LIMIT)) {
    FX_RaiseWarning(FX_WARN_EFFECT_LIMIT);
    return nullptr;
  }
  FxEffect* effect = FX_EffectFromHandle(system, ringAt(system, system->firstFreeEffect));
  if (!effect) return nullptr;
  // Only the free position moves. Walks over the live effects stop at firstNewEffect, so a
  // half-built effect stays out of them until FX_PublishNewEffects.
  ++system->firstFreeEffect;
  // Free records are zero: the reclaim zeroes what it frees.
  return effect;
}

void FX_PublishNewEffects(FxSystem* system) {
  // The release order makes the new effects' contents visible to a thread that reads the new
  // position with acquire.
  std::atomic_ref<uint32_t>(system->firstNewEffect).store(system->firstFreeEffect, std::memory_order_release);
}

// Sets the fields whose starting value is not zero; the rest rely on the record having been zeroed
// when it was reclaimed.
void FX_SetupNewEffect(FxSystem* system, FxEffect* effect, const FxEffectDef* def, int32_t msecBegin,
                       FxEffect* parent, int32_t randomValue) {
  const uint32_t handle = FX_EffectToHandle(system, effect);
  effect->def = def;
  uint32_t status = 1;
  // A looping definition starts with a second reference, the one FX_StopLooping gives back.
  if (def && def->msecLoopingLife != 0) status = 2 | FX_STATUS_LOOPING;
  if (def && (def->flags & FX_DEF_LIGHTING_EACH_UPDATE) && !(def->flags & FX_DEF_LIGHTING_AT_SPAWN))
    status |= FX_STATUS_UPDATE_NOW;
  if (parent) {
    effect->owner = FX_EffectToHandle(system, parent);
    // A child adds one reference and one unit of the child count to its parent.
    // FX_ReleaseParentRef takes back both when the child's last reference goes.
    parent->status += 1 + FX_STATUS_CHILD_UNIT;
  } else {
    // An effect without a parent owns itself, and the root bit keeps a release from looking for a
    // parent.
    effect->owner = handle;
    status |= FX_STATUS_ROOT;
  }
  effect->status = status;
  for (uint32_t& head : effect->firstElemHandle) head = FX_HANDLE_NONE;
  effect->firstSortedElemHandle = FX_HANDLE_NONE;
  effect->firstTrailHandle = FX_HANDLE_NONE;
  effect->firstSparkFountainState = FX_HANDLE_NONE;
  effect->firstSpotLightElemHandle = FX_HANDLE_NONE;
  effect->occlusionQuery = FX_HANDLE16_NONE;
  effect->randomSeed = FX_EffectSeed(def, msecBegin, randomValue);
  for (float& c : effect->lightingTint) c = 1.0f;
  // The values from here to sortOrder mean not set, matching the request defaults in fx_spawn.h:
  // no mark entity, no owner and a sort order still to be derived.
  effect->markEntnum = 3999;
  effect->ownerEntnum = FX_HANDLE16_NONE;
  effect->ownerBone = 255;
  effect->boltIndex = FX_HANDLE16_NONE;
  effect->sortOrder = 255;
  effect->msecBegin = msecBegin;
  effect->msecLastUpdate = msecBegin;
  // The other three parts are already zero, so this makes each rotation the identity.
  for (FxSpatialFrame* frame : {&effect->frameAtSpawn, &effect->frameNow, &effect->framePrev}) frame->quat[3] = 1.0f;
}

bool FX_EffectDefHasSpotLight(const FxEffectDef* def) {
  const int32_t count = FX_ElemDefCount(def);
  if (!def || !def->elemDefs) return false;
  for (int32_t i = 0; i < count; ++i)
    if (def->elemDefs[i].elemType == FX_ELEM_TYPE_SPOT_LIGHT) return true;
  return false;
}

// Writes the effect's handle into the first free slot and marks the effect as its owner. The slot
// comes back when the effect is reclaimed, not when its light goes out; with no slot free the
// effect gets a warning and no flag.
bool FX_ClaimSpotLightSlot(FxSystem* system, FxEffect* effect) {
  for (uint32_t& slot : system->spotLightEffect) {
    if (slot != FX_HANDLE_NONE) continue;
    slot = FX_EffectToHandle(system, effect);
    std::atomic_ref<int32_t>(system->activeSpotLightEffectCount).fetch_add(1);
    effect->effectFlags |= FX_EFFECT_OWNS_SPOT_LIGHT;
    return true;
  }
  FX_RaiseWarning(FX_WARN_SPOT_LIGHT_LIMIT);
  return false;
}

uint16_t FX_AllocBolt(FxSystem* system) {
  const uint32_t index = popFree(&system->firstFreeBolt, system->bolts, sizeof(FxBolt), FX_BOLT_LIMIT);
  if (index == FX_HANDLE_NONE) {
    FX_RaiseWarning(FX_WARN_BOLT_LIMIT);
    return FX_HANDLE16_NONE;
  }
  // Clears the free-list link that popFree leaves in the record.
  std::memset(&system->bolts[index], 0, sizeof(FxBolt));
  return static_cast<uint16_t>(index);
}

void FX_FreeBolt(FxSystem* system, uint16_t bolt) {
  // FX_HANDLE16_NONE fails this test too, so freeing a bolt that was not allocated does nothing.
  if (bolt >= FX_BOLT_LIMIT) return;
  pushFree(&system->firstFreeBolt, system->bolts, sizeof(FxBolt), bolt);
}

uint32_t FX_AllocTrail(FxSystem* system) {
  const uint32_t index = popFree(&system->firstFreeTrail, system->trails, sizeof(FxTrail), FX_TRAIL_LIMIT);
  if (index == FX_HANDLE_NONE) return FX_HANDLE_NONE;
  FxTrail& trail = system->trails[index];
  std::memset(&trail, 0, sizeof(trail));
  // Zero would name a real record, so the empty links are set to none by hand.
  trail.nextTrailHandle = trail.firstTrailElemHandle = trail.lastTrailElemHandle = FX_HANDLE_NONE;
  return FX_TrailHandle(static_cast<int32_t>(index));
}

uint32_t FX_AllocSparkFountainState(FxSystem* system, int32_t blocksWanted) {
  const uint32_t index = popFree(&system->firstFreeSparkFountainState, system->sparkFountainStates,
                                 sizeof(FxSparkFountainState), FX_SPARK_FOUNTAIN_STATE_LIMIT);
  if (index == FX_HANDLE_NONE) return FX_HANDLE_NONE;
  FxSparkFountainState& state = system->sparkFountainStates[index];
  std::memset(&state, 0, sizeof(state));
  state.nextState = FX_HANDLE_NONE;
  const int32_t wanted = blocksWanted < FX_SPARK_FOUNTAIN_MAX_BLOCKS ? blocksWanted : FX_SPARK_FOUNTAIN_MAX_BLOCKS;
  for (int32_t b = 0; b < wanted; ++b) {
    const uint32_t block = popFree(&system->firstFreeSparkFountainBlock, system->sparkFountainBlocks,
                                   sizeof(FxSparkFountainBlock), FX_SPARK_FOUNTAIN_BLOCK_LIMIT);
    // Running out of blocks is not a failure: the state keeps those it got, perhaps none, and
    // blockCount says how many.
    if (block == FX_HANDLE_NONE) break;
    std::memset(&system->sparkFountainBlocks[block], 0, sizeof(FxSparkFountainBlock));
    state.blocks[state.blockCount++] = static_cast<uint32_t>(block * sizeof(FxSparkFountainBlock) / 1024);
  }
  // The result is a byte offset, the form in which freeSparkFountainStates follows the links. The
  // caller still has to link the state to an effect, or it is not found again.
  return index * static_cast<uint32_t>(sizeof(FxSparkFountainState));
}

uint32_t FX_AllocElem(FxSystem* system, FxEffect* effect, int32_t list, int32_t defIndex, int32_t msecBegin) {
  if (list < 0 || list > LIST_SPOT_LIGHT) return FX_HANDLE_NONE;
  const uint32_t index = popFree(&system->firstFreeElem, system->elems, sizeof(FxElem), FX_ELEM_LIMIT);
  if (index == FX_HANDLE_NONE) return FX_HANDLE_NONE;
  FxElem& elem = system->elems[index];
  std::memset(&elem, 0, sizeof(elem));
  // The definition index shares its byte with the in-use bit that FX_FreeElem tests.
  elem.defIndex = static_cast<uint8_t>((defIndex & FX_ELEM_DEF_INDEX_MASK) | FX_ELEM_IN_USE);
  elem.atRest = 255;
  elem.msecBegin = msecBegin;
  elem.physContact = FX_HANDLE_NONE;
  const uint32_t handle = FX_ElemHandle(static_cast<int32_t>(index));
  uint32_t* head = listHead(effect, list);
  // New elements go to the front of the list. If element 2 (handle 24) is the head and element 5
  // is added, elemNext[5] becomes 24, elemPrev[2] becomes 60 and the head becomes 60.
  system->elemPrev[index] = FX_HANDLE_NONE;
  system->elemNext[index] = *head;
  if (*head != FX_HANDLE_NONE) system->elemPrev[*head / 12] = handle;
  *head = handle;
  // An element keeps its effect from being reclaimed; FX_FreeElem gives this reference back.
  FX_RetainEffect(system, effect);
  return handle;
}

void FX_FreeElem(FxSystem* system, FxEffect* effect, int32_t list, uint32_t elemHandle) {
  if (list < 0 || list > LIST_SPOT_LIGHT || elemHandle % 12 != 0) return;
  const uint32_t index = elemHandle / 12;
  // An element that is not in use is ignored before the links are touched, as unlinking it would
  // damage a list.
  if (index >= static_cast<uint32_t>(FX_ELEM_LIMIT) || !(system->elems[index].defIndex & FX_ELEM_IN_USE)) return;
  const uint32_t next = system->elemNext[index];
  const uint32_t prev = system->elemPrev[index];
  // The list number is used only when the element is the head. A wrong number would then move
  // another list's head and leave this one pointing at a freed record.
  if (prev != FX_HANDLE_NONE) system->elemNext[prev / 12] = next;
  else *listHead(effect, list) = next;
  if (next != FX_HANDLE_NONE) system->elemPrev[next / 12] = prev;
  system->elemNext[index] = system->elemPrev[index] = FX_HANDLE_NONE;
  system->elemExtraHandles[index][0] = system->elemExtraHandles[index][1] = FX_HANDLE16_NONE;
  pushFree(&system->firstFreeElem, system->elems, sizeof(FxElem), index);
  // This may be the last reference. The effect is then only flagged, and its record stays valid
  // until FX_RetireDeadEffects.
  FX_ReleaseEffect(system, effect);
}

int32_t FX_CountElems(FxSystem* system, const FxEffect* effect, int32_t list) {
  uint32_t handle = list == LIST_SPOT_LIGHT ? effect->firstSpotLightElemHandle : effect->firstElemHandle[list];
  int32_t count = 0;
  // The count is limited by the pool's size, so links that form a loop cannot hang the walk.
  while (handle != FX_HANDLE_NONE && count < FX_ELEM_LIMIT) {
    ++count;
    handle = system->elemNext[handle / 12];
  }
  return count;
}

namespace {

// A stack head keeps the top request's index in its low 32 bits and a tag in the upper 32.
constexpr uint64_t HEAD_INDEX_MASK = 0xFFFFFFFFull;
constexpr uint64_t HEAD_TAG_UNIT = 0x100000000ull;

std::atomic_ref<uint64_t> head64(uint64_t* p) { return std::atomic_ref<uint64_t>(*p); }

// Pops the top request; null when the stack is empty. Each successful pop
// bumps the head's tag, so an exchange prepared from an older head fails.
FxSpawnRequest* popRequest(uint64_t* headWord, FxSystem* system) {
  auto head = head64(headWord);
  uint64_t h = head.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t index = static_cast<uint32_t>(h & HEAD_INDEX_MASK);
    if (index >= static_cast<uint32_t>(FX_SPAWN_REQUEST_LIMIT)) return nullptr;
    // Another thread may already have popped this request and be relinking it, so the value can be
    // stale. The tag has moved in that case, the exchange below fails and the loop starts from the
    // new head.
    const uint32_t next =
        std::atomic_ref<uint32_t>(system->spawnRequests[index].next).load(std::memory_order_relaxed);
    // With tag 7 and top request 3, whose next is 9, the new head is tag 8 and index 9. Without
    // the tag, a request 3 popped and pushed back in the meantime would let the exchange succeed
    // with an outdated next.
    const uint64_t replacement = ((h & ~HEAD_INDEX_MASK) + HEAD_TAG_UNIT) | next;
    if (head.compare_exchange_weak(h, replacement, std::memory_order_acq_rel, std::memory_order_acquire))
      return &system->spawnRequests[index];
  }
}

void pushRequest(uint64_t* headWord, FxSystem* system, FxSpawnRequest* request) {
  auto head = head64(headWord);
  const uint32_t index = static_cast<uint32_t>(request - system->spawnRequests);
  uint64_t h = head.load(std::memory_order_relaxed);
  do {
    // The link is written again on each try because a failed exchange loads the new head into h.
    // The tag stays as it is: a request can return to the top only after a pop, and the pop has
    // moved it. The release order hands the request's contents to the thread that pops it.
    std::atomic_ref<uint32_t>(request->next).store(static_cast<uint32_t>(h & HEAD_INDEX_MASK),
                                                   std::memory_order_relaxed);
  } while (!head.compare_exchange_weak(h, (h & ~HEAD_INDEX_MASK) | index, std::memory_order_release,
                                       std::memory_order_relaxed));
}

}  // namespace

FxSpawnRequest* FX_PopFreeRequest(FxSystem* system) {
  FxSpawnRequest* request = popRequest(system->freeRequestHead, system);
  // With no free request the warning is raised here, so a caller only has to test for null.
  if (!request) FX_RaiseWarning(FX_WARN_SPAWN_REQUEST_LIMIT);
  return request;
}

namespace {
std::atomic<FxSpawnRequestObserver> g_requestObserver{nullptr};
}  // namespace

void FX_SetSpawnRequestObserver(FxSpawnRequestObserver observer) { g_requestObserver.store(observer); }

void FX_PushPendingRequest(FxSystem* system, FxSpawnRequest* request) {
  // The observer runs before the push, because afterwards another thread may pop the request and
  // reuse it.
  if (const FxSpawnRequestObserver observe = g_requestObserver.load(std::memory_order_acquire))
    observe(static_cast<int32_t>(system->localClientNum), request);
  pushRequest(system->pendingRequestHead, system, request);
}
void FX_PushFreeRequest(FxSystem* system, FxSpawnRequest* request) {
  pushRequest(system->freeRequestHead, system, request);
}

// The stack gives back the newest request first, not the order in which they were queued.
FxSpawnRequest* FX_PopPendingRequest(FxSystem* system) { return popRequest(system->pendingRequestHead, system); }

// ---------------------------------------------------------------------------
// References and ending effects
// ---------------------------------------------------------------------------

void FX_RetainEffect(FxSystem*, FxEffect* effect) { effect->status += 1; }

// Gives up one reference and returns the new status. The effect is not freed here: when the count
// reaches 0 the system is flagged, and for a child the parent loses its reference as well.
uint32_t FX_ReleaseEffect(FxSystem* system, FxEffect* effect) {
  uint32_t s = effect->status;
  // A release of a dead effect would borrow from the flag bits above the
  // count.
  if (refCount(s) == 0) return s;
  if (refCount(s) == 1) {
    setReclaimFlag(system);
    if (!(s & FX_STATUS_ROOT)) {
      FX_ReleaseParentRef(system, effect);
      // Read again after the call, so the subtraction below starts from the current word.
      s = effect->status;
    }
  }
  // The count occupies the low bits, so subtracting 1 from a count above 0 leaves the flags
  // unchanged.
  effect->status = s - 1;
  return s - 1;
}

void FX_ReleaseParentRef(FxSystem* system, FxEffect* child) {
  FxEffect* parent = FX_EffectFromHandle(system, child->owner);
  if (!parent || parent == child) return;
  // Both counts must be above 0, or the subtractions would borrow from neighbouring bits of the
  // status word.
  if ((parent->status & FX_STATUS_CHILD_MASK) == 0 || refCount(parent->status) == 0) return;
  // Takes away one child and, at the end, one reference: a parent with 1 child and 3 references is
  // left with 0 and 2.
  uint32_t p = parent->status - FX_STATUS_CHILD_UNIT;
  if (refCount(p) == 1) {
    setReclaimFlag(system);
    // If the child held the parent's last reference, the grandparent is released first, and so on
    // up to a root.
    if (!(p & FX_STATUS_ROOT)) {
      FX_ReleaseParentRef(system, parent);
      p = parent->status - FX_STATUS_CHILD_UNIT;
    }
  }
  parent->status = p - 1;
}

void FX_StopLooping(FxSystem* system, FxEffect* effect) {
  if (!(effect->status & FX_STATUS_LOOPING)) return;
  // The flag goes first and is tested above, so a second call cannot give up the looping reference
  // twice.
  effect->status &= ~FX_STATUS_LOOPING;
  FX_ReleaseEffect(system, effect);
}

void FX_StartLooping(FxSystem* system, FxEffect* effect) {
  if (effect->status & FX_STATUS_LOOPING) return;
  effect->status |= FX_STATUS_LOOPING;
  // Pairs with the release in FX_StopLooping; the test above keeps it to one reference for
  // looping.
  FX_RetainEffect(system, effect);
}

// Ends looping for the effect and its children. Elements that are already playing are not freed
// and still hold their references.
void FX_StopEffect(FxSystem* system, FxEffect* effect) {
  if (refCount(effect->status) == 0) return;
  // Stopping a child can release this effect too, so an extra reference keeps it alive during the
  // walk; the last line gives it back.
  FX_RetainEffect(system, effect);
  FX_StopLooping(system, effect);
  // An effect keeps only a count of its children, so they are found by looking for its handle as
  // owner along the live ring. A count of 0 saves the walk.
  if (effect->status & FX_STATUS_CHILD_MASK) {
    const uint32_t handle = FX_EffectToHandle(system, effect);
    for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
      FxEffect* other = FX_EffectFromHandle(system, ringAt(system, pos));
      if (other && other != effect && other->owner == handle) FX_StopEffect(system, other);
    }
  }
  FX_ReleaseEffect(system, effect);
}

void FX_KillEffectElements(FxSystem* system, FxEffect* effect) {
  // The bound is inclusive, so the spot light list is emptied as well.
  for (int32_t list = 0; list <= LIST_SPOT_LIGHT; ++list) {
    // Frees the head until the list is empty, which relies on FX_FreeElement unlinking it. The
    // guard ends the loop if the head does not change.
    for (int32_t guard = 0; *listHead(effect, list) != FX_HANDLE_NONE && guard < FX_ELEM_LIMIT; ++guard)
      FX_FreeElement(system, *listHead(effect, list), effect, list);
    *listHead(effect, list) = FX_HANDLE_NONE;
  }
  effect->firstSortedElemHandle = FX_HANDLE_NONE;
  // Trail elements hang on the trails and not on the lists above, so they need their own pass.
  freeTrailElems(system, effect);
}

void FX_FreeSparkFountainStates(FxSystem* system, FxEffect* effect) { freeSparkFountainStates(system, effect); }
void FX_FreeEffectTrails(FxSystem* system, FxEffect* effect) { freeTrails(system, effect); }

void FX_KillEffect(FxSystem* system, FxEffect* effect, uint32_t handle, bool freeRecords) {
  if (refCount(effect->status) == 0) return;
  // Keeps the count above 0 while elements and children give up their references; the release at
  // the end may be the last one.
  FX_RetainEffect(system, effect);
  FX_StopEffect(system, effect);
  FX_KillEffectElements(system, effect);
  // With freeRecords false, as in the bolt update, the trail and spark-fountain records stay until
  // the effect is reclaimed.
  if (freeRecords) {
    freeTrails(system, effect);
    freeSparkFountainStates(system, effect);
  }
  // FX_StopEffect has only stopped the children; here their elements go as well. The walk ends as
  // soon as the child count is 0.
  for (uint32_t pos = system->firstActiveEffect;
       (effect->status & FX_STATUS_CHILD_MASK) != 0 && pos != system->firstNewEffect; ++pos) {
    const uint32_t otherHandle = ringAt(system, pos);
    FxEffect* other = FX_EffectFromHandle(system, otherHandle);
    if (other && other != effect && other->owner == handle) FX_KillEffect(system, other, otherHandle, freeRecords);
  }
  FX_ReleaseEffect(system, effect);
}

void FX_MarkEffectStopping(FxSystem*, FxEffect* effect) {
  // An effect whose count is 0 gets no new flag, as it is only waiting to be reclaimed.
  if (refCount(effect->status) != 0) effect->effectFlags |= FX_EFFECT_STOPPING;
}

void FX_RetireDeadEffects(FxSystem* system) {
  // The flag is cleared and tested in one step before the walk, so one raised during the walk
  // remains for the next call.
  if (!(word(&system->flags).fetch_and(~FX_SYSTEM_NEEDS_RECLAIM) & FX_SYSTEM_NEEDS_RECLAIM)) return;
  uint32_t collected[FX_EFFECT_LIMIT];
  uint32_t count = 0;
  const uint32_t first = system->firstActiveEffect;
  const uint32_t live = system->firstNewEffect - first;
  // Walks from the newest to the oldest and moves each survivor up by the number of dead found so
  // far, which keeps their order and overwrites only slots already read. With A, b, C, d and b and
  // d dead, C moves to slot 3 and A to slot 2.
  for (uint32_t k = live; k-- > 0;) {
    const uint32_t pos = first + k;
    const uint32_t handle = ringAt(system, pos);
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    if (effect && refCount(effect->status) == 0) {
      // Whatever the effect still owns goes back here, because the handles to it are lost when the
      // record is zeroed.
      if (effect->boltIndex != FX_HANDLE16_NONE) FX_FreeBolt(system, effect->boltIndex);
      freeTrails(system, effect);
      freeSparkFountainStates(system, effect);
      freeSpotLightSlot(system, handle);
      if (effect->occlusionQuery != FX_HANDLE16_NONE) {
        R_FreeOcclusionQuery(effect->occlusionQuery);
        effect->occlusionQuery = FX_HANDLE16_NONE;
      }
      collected[count++] = handle;
    } else if (count > 0) {
      system->effectRing[(pos + count) % FX_EFFECT_LIMIT] = handle;
    }
  }
  // The freed handles fill the slots in front of the survivors. In the example b and d take slots
  // 0 and 1 and firstActiveEffect becomes 2; the two are given out again when firstFreeEffect
  // comes round to them.
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t handle = collected[count - 1 - k];
    system->effectRing[(first + k) % FX_EFFECT_LIMIT] = handle;
    // FX_AllocEffect hands records out without clearing them, so they must be zeroed here.
    std::memset(FX_EffectFromHandle(system, handle), 0, sizeof(FxEffect));
  }
  system->firstActiveEffect = first + count;
}

int32_t FX_LiveEffectCount(const FxSystem* system) {
  return static_cast<int32_t>(system->firstNewEffect - system->firstActiveEffect);
}

// ---------------------------------------------------------------------------
// Owners
// ---------------------------------------------------------------------------

namespace {

bool entityOwner(int32_t localClientNum, int32_t entityNum, FxEntityOwner* out) {
  *out = FxEntityOwner{nullptr, 0, 0, -1};
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  // Without the hook the entity counts as valid but has no model: an origin can still be looked
  // up, a bone cannot.
  if (!hooks.entityOwner) return true;
  return hooks.entityOwner(localClientNum, entityNum, out);
}

void axisToQuat(float (*axis)[3], float* quat) { AxisToQuat(axis, quat); }

}  // namespace

bool FX_GetBoneOrientation(int32_t localClientNum, int32_t entityNum, int32_t bone, float (*axis)[3],
                           float* origin) {
  const FxClientGameHooks& hooks = FX_GetClientGameHooks();
  // A negative bone asks for the entity's own origin and axis, which needs no model.
  if (bone < 0) {
    if (!hooks.entityOrientation) return false;
    hooks.entityOrientation(localClientNum, entityNum, axis, origin);
    return true;
  }
  FxEntityOwner owner;
  if (!entityOwner(localClientNum, entityNum, &owner) || !owner.obj || !hooks.boneOrientation) return false;
  return hooks.boneOrientation(localClientNum, owner.obj, bone, axis, origin);
}

namespace {
// A test's placement of every bone of one entity (-1: none).
std::atomic<int32_t> g_placedBoneEntity{-1};
float g_placedBoneOrigin[3];
}  // namespace

void FX_SetBonePlacementForTest(int32_t entityNum, const float* origin) {
  // The origin is written before the entity number, so a thread that sees the number also sees the
  // origin.
  for (int32_t i = 0; i < 3; ++i) g_placedBoneOrigin[i] = origin ? origin[i] : 0.0f;
  g_placedBoneEntity.store(origin ? entityNum : -1);
}

bool FX_GetBoneWorldMatrix(int32_t localClientNum, int32_t entityNum, int32_t boneIndex, float (*outAxis)[3],
                           float* outOrigin) {
  // A negative bone is refused here, while FX_GetBoneOrientation takes it as the entity's origin.
  if (!outAxis || !outOrigin || boneIndex < 0) return false;
  const int32_t placed = g_placedBoneEntity.load();
  if (placed >= 0 && placed == entityNum) {
    for (int32_t i = 0; i < 3; ++i) {
      outOrigin[i] = g_placedBoneOrigin[i];
      for (int32_t j = 0; j < 3; ++j) outAxis[i][j] = i == j ? 1.0f : 0.0f;
    }
    return true;
  }
  return FX_GetBoneOrientation(localClientNum, entityNum, boneIndex, outAxis, outOrigin);
}

// Unpacks entity, bone and generation tag from the bolt and moves frameNow to where that bone is
// now. If the place cannot be found or the tag no longer matches, the effect is stopped or killed
// and its bolt given back.
void FX_UpdateEffectBolt(FxSystem* system, FxEffect* effect) {
  if (effect->boltIndex >= FX_BOLT_LIMIT) return;
  FxBolt& bolt = system->bolts[effect->boltIndex];
  const int32_t entityNum = static_cast<int32_t>(bolt.packed & FX_BOLT_ENTITY_MASK);
  if (static_cast<uint32_t>(entityNum) == FX_BOLT_ENTITY_NONE) return;
  const int32_t localClientNum = static_cast<int32_t>(system->localClientNum);
  FxEntityOwner owner;
  const bool valid = entityOwner(localClientNum, entityNum, &owner);
  // Who is drawn decides whether the effect is.
  bool hidden = false;
  if (entityNum < ENTITY_WORLD && valid &&
      (owner.eType == ENTITY_TYPE_PLAYER || owner.eType == ENTITY_TYPE_PLAYER_CORPSE)) {
    // An effect on a player or corpse is hidden when that client is not in the scene, unless its
    // definition asks to be shown and the owner is client 0.
    const bool showForLocal = effect->def && (effect->def->flags & FX_DEF_SHOW_FOR_LOCAL_PLAYER) && owner.clientNum == 0;
    if (!showForLocal && !R_SceneEntityExists(owner.clientNum)) hidden = true;
  }
  // The bit is decided afresh on each update, so the effect reappears with its owner.
  if (hidden) effect->status |= FX_STATUS_HIDDEN;
  else effect->status &= ~FX_STATUS_HIDDEN;

  // Entity numbers are reused; a different tag means that the number now belongs to another entity
  // and the effect's owner is gone. The world has no generations and uses 0.
  const uint32_t tag = entityNum < ENTITY_WORLD ? (owner.generationTag & FX_BOLT_TAG_MASK) : 0;
  float axis[3][3];
  float origin[3];
  bool found;
  const bool originBolt = (effect->effectFlags & FX_EFFECT_BOLT_TO_ORIGIN) != 0;
  if (originBolt) found = valid && FX_GetBoneOrientation(localClientNum, entityNum, -1, axis, origin);
  else found = valid && FX_GetBoneOrientation(localClientNum, entityNum,
                                              static_cast<int32_t>((bolt.packed >> FX_BOLT_BONE_SHIFT) & FX_BOLT_BONE_MASK),
                                              axis, origin);
  const uint32_t boltTag = (bolt.packed >> FX_BOLT_TAG_SHIFT) & FX_BOLT_TAG_MASK;
  if (found && tag == boltTag) {
    float offset[3];
    // The offset is given in the bone's axes: (2, 0, 0) with axis[0] = (0, 1, 0) moves the effect
    // 2 units along world y.
    for (int32_t i = 0; i < 3; ++i)
      offset[i] = bolt.offset[0] * axis[0][i] + bolt.offset[1] * axis[1][i] + bolt.offset[2] * axis[2][i];
    for (int32_t i = 0; i < 3; ++i) effect->frameNow.origin[i] = origin[i] + offset[i];
    // An effect bolted to an origin keeps its own rotation unless it was played for the entity.
    if (!originBolt || (effect->effectFlags & FX_EFFECT_PLAYED_FOR_ENTITY)) {
      float ownerQuat[4];
      axisToQuat(axis, ownerQuat);
      QuatMultiply(bolt.quat, ownerQuat, effect->frameNow.quat);
    }
    float d = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
      const float c = effect->frameNow.quat[i] - effect->framePrev.quat[i];
      d += c * c;
    }
    // framePrev takes over the whole frame only when the rotation differs by about 0.001 or more,
    // taken as the length of the difference of the two quaternions. A move without a turn leaves
    // it as it was.
    if (d >= 1.0000001e-6f) effect->framePrev = effect->frameNow;
    return;
  }
  FX_MarkEffectStopping(system, effect);
  if (effect->effectFlags & FX_EFFECT_KILL_ON_OWNER_LOST)
    FX_KillEffect(system, effect, FX_EffectToHandle(system, effect), false);
  else
    FX_StopEffect(system, effect);
  FX_FreeBolt(system, effect->boltIndex);
  // Cleared so that FX_RetireDeadEffects does not free the same bolt a second time.
  effect->boltIndex = FX_HANDLE16_NONE;
}

// ---------------------------------------------------------------------------
// The ticket lock
// ---------------------------------------------------------------------------

uint8_t FX_TakeTicket(uint32_t* lockWord) {
  // The lock word holds the write turn in bits 0 to 7, the read turn in bits 8 to 15 and the
  // ticket counter from bit 16. The old counter's low byte is the ticket, so fewer than 256
  // tickets may be open at a time.
  return static_cast<uint8_t>(word(lockWord).fetch_add(0x10000u, std::memory_order_relaxed) >> 16);
}

// Tests the write turn without waiting, for a caller that has drawn its ticket with FX_TakeTicket.
bool FX_TicketServed(const uint32_t* lockWord, uint8_t ticket) {
  return static_cast<uint8_t>(std::atomic_ref<uint32_t>(*const_cast<uint32_t*>(lockWord)).load(
             std::memory_order_acquire)) == ticket;
}

// Waits for the write turn, which reaches this ticket only after each earlier holder, reader or
// writer, has unlocked.
uint8_t FX_WriteLock(uint32_t* lockWord) {
  const uint8_t ticket = FX_TakeTicket(lockWord);
  while (static_cast<uint8_t>(word(lockWord).load(std::memory_order_acquire)) != ticket) std::this_thread::yield();
  return ticket;
}

// Moves both turns on by one, so the next ticket gets in whether it belongs to a reader or a
// writer: turns 4 and 4 become 5 and 5.
uint8_t FX_WriteUnlock(uint32_t* lockWord) {
  auto w = word(lockWord);
  uint32_t old = w.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    const uint32_t low = ((old & 0xFFu) + 1u) & 0xFFu;
    const uint32_t read = (((old >> 8) & 0xFFu) + 1u) & 0xFFu;
    // The ticket half is kept as read. If another thread draws a ticket meanwhile, the exchange
    // fails and next is built again. The masks keep 255 + 1 from carrying into the field above.
    next = (old & 0xFFFF0000u) | (read << 8) | low;
  } while (!w.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
  return static_cast<uint8_t>(next);
}

// Waits for the read turn and passes it on at once, so a reader with the next ticket can enter
// beside this one. With readers 4 and 5 inside, the read turn is 6 and the write turn still 4, so
// a writer with ticket 6 waits.
uint8_t FX_ReadLock(uint32_t* lockWord) {
  const uint8_t ticket = FX_TakeTicket(lockWord);
  auto w = word(lockWord);
  while (static_cast<uint8_t>(w.load(std::memory_order_acquire) >> 8) != ticket) std::this_thread::yield();
  uint32_t old = w.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = (old & 0xFFFF00FFu) | ((((old >> 8) & 0xFFu) + 1u) & 0xFFu) << 8;
  } while (!w.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
  return ticket;
}

void FX_ReadUnlock(uint32_t* lockWord) {
  auto w = word(lockWord);
  uint32_t old = w.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    // A reader moves only the write turn. Each one adds 1, so the readers may leave in another
    // order than they came and the next writer still waits for the last of them.
    next = (old & 0xFFFFFF00u) | ((old + 1u) & 0xFFu);
  } while (!w.compare_exchange_weak(old, next, std::memory_order_release, std::memory_order_relaxed));
}

// ---------------------------------------------------------------------------
// What the client game, the server and the database call
// ---------------------------------------------------------------------------

namespace {

// Kills every live effect the test accepts, then reclaims what died.
template <typename Accept>
bool killLive(FxSystem* system, Accept accept) {
  bool any = false;
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    const uint32_t handle = ringAt(system, pos);
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    // Children killed together with an earlier effect have a count of 0 by now and are passed
    // over.
    if (!effect || refCount(effect->status) == 0 || !accept(effect)) continue;
    FX_KillEffect(system, effect, handle, true);
    any = true;
  }
  // Runs after the walk, because it moves the ring entries the walk is reading.
  FX_RetireDeadEffects(system);
  return any;
}

}  // namespace

void FX_KillAllEffects(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system || !initialised(system)) return;
  FX_WaitForFrameJobs();
  // Held up to the end, so flush, kill and clean-up happen as one step for other users of the
  // lock.
  FX_WriteLock(system->lockWord);
  // The game's effect entities give up the references they hold first
  // (through the stop-effect list, which the flush processes).
  FX_ReleaseGameEntityEffects(localClientNum);
  FX_FlushCommands(system);
  // Only roots are picked, as FX_KillEffect reaches their children itself.
  killLive(system, [](const FxEffect* effect) { return (effect->status & FX_STATUS_ROOT) != 0; });
  if (system->deferredFreeCount > 0) FX_FlushCommands(system);
  FxFrameData* frame = system->frameData;
  // Both update lists may name effects that no longer exist, so they are emptied. The loop below
  // then moves the waiting requests to the free stack, and what was queued before the kill does
  // not start after it.
  frame->updateListCount[0] = frame->updateListCount[1] = 0;
  while (FxSpawnRequest* request = FX_PopPendingRequest(system)) FX_PushFreeRequest(system, request);
  FX_WriteUnlock(system->lockWord);
}

void FX_FreeActiveEffects(int32_t localClientNum) {
  FxSystem* system = FX_GetSystem(localClientNum);
  if (!system || !initialised(system)) return;
  FX_WriteLock(system->lockWord);
  // Accepts children as well as roots. Unlike FX_KillAllEffects, this leaves pending requests and
  // the update lists alone.
  killLive(system, [](const FxEffect*) { return true; });
  FX_WriteUnlock(system->lockWord);
}

// Opens the locked pop to other code. The record still carries its free-list link in the first
// word, so the caller must clear it.
uint32_t FX_PoolPop(uint32_t* head, void* pool, size_t recordSize, uint32_t limit) {
  return popFree(head, pool, recordSize, limit);
}
void FX_PoolPush(uint32_t* head, void* pool, size_t recordSize, uint32_t index) {
  pushFree(head, pool, recordSize, index);
}
