// The effect system in a save game: images of its record and of its pools,
// region by region, behind a table that binds the saved definition
// addresses to the definitions loaded at restore time, and followed by the
// physics objects of physics-driven model elements. The per-frame data is
// flushed before saving and never saved.
//
// The images come back only into the same program: the version words fence
// any change of the layouts. Addresses of this process never reach the
// file, so that one state saved by two processes gives the same bytes: a
// definition is named by its place in the table, an effect by its place in
// the pool, a visibility buffer by its offset, and the record's other
// pointers are set again on the way back. What a restore reads that later passes index
// with (ring positions, handles, list links, counts) is checked before the
// system runs again: a save that does not fit the pools is refused with
// "GAME_ERR_SAVEGAME_BAD".
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "effects/fx_defs.h"
#include "effects/fx_elem_spawn.h"
#include "effects/fx_frame.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"

namespace {

[[noreturn]] void badSave() { Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD")); }

constexpr const char* GAINED_PHYSICS_TEXT =
    "It looks like you probably changed an effect to use physics, ran deltaload and sync_undo.  This is not "
    "supported; instead, restart map when making a major change like this.  If this is not the case, then bug this "
    "error.";
constexpr const char* LOST_PHYSICS_TEXT =
    "It looks like you probably changed an effect to not use physics, ran deltaload and sync_undo.  This is not "
    "supported; instead, restart map when making a major change like this.  If this is not the case, then bug this "
    "error.";

// The two visibility-point buffers of the region.
constexpr size_t VISIBILITY_BYTES = 2 * sizeof(FxVisibilityBuffer);
static_assert(VISIBILITY_BYTES <= sizeof(FxSystemBuffers::visibilityBuffers));

// One region of the buffers: where it lies and how many bytes it has.
struct Region {
  size_t offset;
  size_t bytes;
};
// The order of the pools in the save; the spark-fountain blocks are saved
// by their free-list link only and come between the histories and the
// states (FX_SaveBuffers writes them there).
constexpr Region REGIONS_BEFORE_FOUNTAINS[] = {
    {offsetof(FxSystemBuffers, effects), sizeof(FxSystemBuffers::effects)},
    {offsetof(FxSystemBuffers, elems), sizeof(FxSystemBuffers::elems)},
    {offsetof(FxSystemBuffers, effectRing), sizeof(FxSystemBuffers::effectRing)},
    {offsetof(FxSystemBuffers, elemExtraHandles), sizeof(FxSystemBuffers::elemExtraHandles)},
    {offsetof(FxSystemBuffers, elemNext), sizeof(FxSystemBuffers::elemNext)},
    {offsetof(FxSystemBuffers, elemPrev), sizeof(FxSystemBuffers::elemPrev)},
    {offsetof(FxSystemBuffers, trails), sizeof(FxSystemBuffers::trails)},
    {offsetof(FxSystemBuffers, trailElems), sizeof(FxSystemBuffers::trailElems)},
    {offsetof(FxSystemBuffers, bolts), sizeof(FxSystemBuffers::bolts)},
    {offsetof(FxSystemBuffers, sparkCloudHistories), sizeof(FxSystemBuffers::sparkCloudHistories)},
};
constexpr Region REGIONS_AFTER_FOUNTAINS[] = {
    {offsetof(FxSystemBuffers, sparkFountainStates), sizeof(FxSystemBuffers::sparkFountainStates)},
    {offsetof(FxSystemBuffers, physicsContacts), sizeof(FxSystemBuffers::physicsContacts)},
    {offsetof(FxSystemBuffers, visibilityBuffers), VISIBILITY_BYTES},
    {offsetof(FxSystemBuffers, restartList), sizeof(FxSystemBuffers::restartList)},
};
static_assert(sizeof(FxSystemBuffers::effects) == 557056 && sizeof(FxSystemBuffers::elems) == 786432);
static_assert(sizeof(FxSystemBuffers::sparkCloudHistories) == 329728);
static_assert(sizeof(FxSystemBuffers::sparkFountainStates) == 19456);
static_assert(sizeof(FxSystemBuffers::physicsContacts) == 589824 && sizeof(FxSystemBuffers::restartList) == 16384);

void regionIo(FxSystemBuffers* buffers, MemFile* file, const Region& r) {
  uint8_t* base = reinterpret_cast<uint8_t*>(buffers) + r.offset;
  // In steps: the byte function counts in 32 bits.
  for (size_t done = 0; done < r.bytes;) {
    const size_t step = r.bytes - done < 0x100000 ? r.bytes - done : 0x100000;
    file->byteFunc(file, static_cast<int32_t>(step), base + done);
    done += step;
  }
}

uint32_t refCount(const FxEffect* effect) { return effect->status & FX_STATUS_REF_COUNT_MASK; }

template <typename Fn>
void forEachLiveEffect(FxSystem* system, Fn fn) {
  for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
    const uint32_t handle = system->effectRing[pos % FX_EFFECT_LIMIT];
    FxEffect* effect = FX_EffectFromHandle(system, handle);
    if (effect) fn(effect, handle);
  }
}

template <typename Fn>
void forEachElem(FxSystem* system, const FxEffect* effect, int32_t list, Fn fn) {
  uint32_t handle = effect->firstElemHandle[list];
  for (int32_t guard = 0; handle != FX_HANDLE_NONE && guard < FX_ELEM_LIMIT; ++guard) {
    const uint32_t next = system->elemNext[handle / 12];
    fn(&system->elems[handle / 12]);
    handle = next;
  }
}

const FxElemDef* elemDefOf(const FxEffect* effect, const FxElem* elem) {
  if (!effect->def || !effect->def->elemDefs) return nullptr;
  const int32_t index = elem->defIndex & FX_ELEM_DEF_INDEX_MASK;
  return index < FX_ElemDefCount(effect->def) ? &effect->def->elemDefs[index] : nullptr;
}

bool isPhysicsModel(const FxElemDef* def) {
  return def && def->elemType == FX_ELEM_TYPE_MODEL && (def->flags & FX_ELEM_USE_MODEL_PHYSICS);
}

// The definition table holds at most one entry per loaded definition, and
// the asset pool of "fx" holds 2048.
constexpr size_t DEF_TABLE_LIMIT = 2048;

// A handle of a pool of `limit` records of `unit` units: a multiple of the
// unit below the pool's end, or none.
bool validHandle(uint32_t handle, uint32_t unit, int32_t limit, bool noneAllowed) {
  if (handle == FX_HANDLE_NONE) return noneAllowed;
  return handle % unit == 0 && handle / unit < static_cast<uint32_t>(limit);
}

bool validIndex(uint32_t index, int32_t limit) { return index == FX_HANDLE_NONE || index < uint32_t(limit); }

// What the passes index with must lie inside the pools.
void checkRestoredState(FxSystem* system) {
  if (system->firstNewEffect - system->firstActiveEffect > uint32_t(FX_EFFECT_LIMIT) ||
      system->firstFreeEffect - system->firstNewEffect > uint32_t(FX_EFFECT_LIMIT) ||
      system->firstFreeEffect - system->firstActiveEffect > uint32_t(FX_EFFECT_LIMIT))
    badSave();
  for (int32_t i = 0; i < FX_EFFECT_LIMIT; ++i)
    if (!validHandle(system->effectRing[i], 17, FX_EFFECT_LIMIT, false)) badSave();
  for (int32_t i = 0; i < FX_ELEM_LIMIT; ++i)
    if (!validHandle(system->elemNext[i], 12, FX_ELEM_LIMIT, true) ||
        !validHandle(system->elemPrev[i], 12, FX_ELEM_LIMIT, true))
      badSave();
  if (!validIndex(system->firstFreeTrail, FX_TRAIL_LIMIT) || !validIndex(system->firstFreeBolt, FX_BOLT_LIMIT) ||
      !validIndex(system->firstFreeSparkFountainState, FX_SPARK_FOUNTAIN_STATE_LIMIT) ||
      !validIndex(system->firstFreeSparkFountainBlock, FX_SPARK_FOUNTAIN_BLOCK_LIMIT) ||
      !validIndex(system->firstFreeElem, FX_ELEM_LIMIT) ||
      !validIndex(system->firstFreeSparkCloudHistory, FX_SPARK_CLOUD_HISTORY_LIMIT) ||
      !validIndex(system->firstFreeTrailElem, FX_TRAIL_ELEM_LIMIT) ||
      !validIndex(system->firstFreePhysicsContact, FX_PHYSICS_CONTACT_LIMIT))
    badSave();
  if (system->restartCount > uint32_t(FX_EFFECT_LIMIT) || system->activeSpotLightEffectCount < 0 ||
      system->activeSpotLightEffectCount > FX_SPOT_LIGHT_LIMIT)
    badSave();
  forEachLiveEffect(system, [&](FxEffect* effect, uint32_t) {
    for (uint32_t head : effect->firstElemHandle)
      if (!validHandle(head, 12, FX_ELEM_LIMIT, true)) badSave();
    if (!validHandle(effect->firstSortedElemHandle, 12, FX_ELEM_LIMIT, true) ||
        !validHandle(effect->firstSpotLightElemHandle, 12, FX_ELEM_LIMIT, true))
      badSave();
  });
}

}  // namespace

namespace {

// The definitions of the table in its order: a definition's word in the
// file is its place + 1 (0: none).
std::vector<const FxEffectDef*> g_savedDefs;

uint64_t defToken(const FxEffectDef* def) {
  if (!def) return 0;
  for (size_t i = 0; i < g_savedDefs.size(); ++i)
    if (g_savedDefs[i] == def) return i + 1;
  // Not listed: no definition comes back for it.
  return UINT64_MAX;
}

}  // namespace

void FX_SaveDefName(const FxEffectDef* def, MemFile* file) {
  if (!def || !def->name || !def->name[0] || g_savedDefs.size() >= DEF_TABLE_LIMIT) return;
  g_savedDefs.push_back(def);
  MemFile_WriteString(file, def->name);
  const uint64_t token = g_savedDefs.size();
  MemFile_WriteData(file, 8, &token);
}

void FX_SaveBuffers(FxSystemBuffers* buffers, MemFile* file) {
  // The effects with their definitions' words in place of the pointers.
  for (const FxEffect& effect : buffers->effects) {
    FxEffect image = effect;
    const uint64_t token = defToken(effect.def);
    std::memcpy(&image.def, &token, sizeof(token));
    MemFile_WriteData(file, static_cast<int32_t>(sizeof(image)), &image);
  }
  for (size_t i = 1; i < std::size(REGIONS_BEFORE_FOUNTAINS); ++i) regionIo(buffers, file, REGIONS_BEFORE_FOUNTAINS[i]);
  for (FxSparkFountainBlock& block : buffers->sparkFountainBlocks) MemFile_WriteData(file, 4, &block.nextFree);
  for (size_t i = 0; i + 1 < std::size(REGIONS_AFTER_FOUNTAINS); ++i) regionIo(buffers, file, REGIONS_AFTER_FOUNTAINS[i]);
  // The restart list by places in the effect pool (+ 1; 0: none).
  for (FxEffect* effect : buffers->restartList) {
    const uint64_t token = effect ? static_cast<uint64_t>(effect - buffers->effects) + 1 : 0;
    MemFile_WriteData(file, 8, &token);
  }
}

void FX_RestoreSparkFountains(FxSystemBuffers* buffers, MemFile* file) {
  // The blocks get back their links only: their particles are simulated
  // again from each state.
  for (FxSparkFountainBlock& block : buffers->sparkFountainBlocks) MemFile_ReadData(file, 4, &block.nextFree);
  regionIo(buffers, file, REGIONS_AFTER_FOUNTAINS[0]);
  for (FxSparkFountainState& state : buffers->sparkFountainStates) state.simulated = 0;
}

void FX_RestoreBuffers(FxSystemBuffers* buffers, MemFile* file) {
  for (const Region& r : REGIONS_BEFORE_FOUNTAINS) regionIo(buffers, file, r);
  FX_RestoreSparkFountains(buffers, file);
  for (size_t i = 1; i + 1 < std::size(REGIONS_AFTER_FOUNTAINS); ++i) regionIo(buffers, file, REGIONS_AFTER_FOUNTAINS[i]);
  for (FxEffect*& effect : buffers->restartList) {
    uint64_t token = 0;
    MemFile_ReadData(file, 8, &token);
    if (token > uint64_t(FX_EFFECT_LIMIT)) badSave();
    effect = token ? &buffers->effects[token - 1] : nullptr;
  }
}

void FX_RelocateSystem(FxSystem* system, int64_t delta) {
  auto move = [delta](FxVisibilityBuffer*& p) {
    if (p) p = reinterpret_cast<FxVisibilityBuffer*>(reinterpret_cast<intptr_t>(p) + delta);
  };
  move(system->visibilityFilling);
  move(system->visibilityReadable);
}

void FX_SavePhysicsElems(FxSystem* system, MemFile* file) {
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  forEachLiveEffect(system, [&](FxEffect* effect, uint32_t) {
    forEachElem(system, effect, 1, [&](FxElem* elem) {
      uint8_t marker = isPhysicsModel(elemDefOf(effect, elem)) && elem->physObject ? 1 : 0;
      MemFile_WriteData(file, 1, &marker);
      if (marker && phys.objSave) phys.objSave(FX_PHYSICS_WORLD, elem->physObject, file);
    });
  });
}

void FX_RestorePhysicsElems(FxSystem* system, MemFile* file) {
  const FxPhysicsHooks& phys = FX_GetPhysicsHooks();
  forEachLiveEffect(system, [&](FxEffect* effect, uint32_t) {
    forEachElem(system, effect, 1, [&](FxElem* elem) {
      uint8_t marker = 0;
      MemFile_ReadData(file, 1, &marker);
      const FxElemDef* def = elemDefOf(effect, elem);
      // The saved object is not this world's any more.
      elem->physObject = 0;
      if (!effect->def) {
        // Read past what the effect without a definition saved: the effect
        // goes at the end of the restore.
        if (marker && phys.objLoad) {
          const uint64_t handle = phys.objLoad(FX_PHYSICS_WORLD, file);
          if (handle && phys.objDestroy) phys.objDestroy(FX_PHYSICS_WORLD, handle);
        }
        return;
      }
      if (isPhysicsModel(def)) {
        if (!marker) Sys_Error("%s", GAINED_PHYSICS_TEXT);
        const uint64_t handle = phys.objLoad ? phys.objLoad(FX_PHYSICS_WORLD, file) : 0;
        elem->physObject = handle;
        const int32_t seed = FX_ElemSeed(elem->sequence, effect->randomSeed, def->seedOffset, elem->msecBegin);
        const FxVisual* visual = FX_GetElemVisual(def, seed);
        if (handle && visual && visual->model && phys.objSetModelCollision)
          phys.objSetModelCollision(visual->model, FX_PHYSICS_WORLD, handle, 1);
      } else if (marker) {
        Sys_Error("%s", LOST_PHYSICS_TEXT);
      }
    });
  });
}

void FX_SaveSystem(int32_t localClientNum, MemFile* file) {
  FxSystem* system = FX_GetSystem(localClientNum);
  FxSystemBuffers* buffers = FX_GetSystemBuffers(localClientNum);
  if (system->lockWord) {
    FX_WriteLock(system->lockWord);
    FX_FlushCommands(system);
    FX_WriteUnlock(system->lockWord);
  }
  g_savedDefs.clear();
  const FxEffectDefSource* source = FX_GetEffectDefSource();
  if (source && source->enumerate)
    source->enumerate([](const FxEffectDef* def, void* f) { FX_SaveDefName(def, static_cast<MemFile*>(f)); }, file);
  MemFile_WriteString(file, "");
  const uint32_t version = FX_SYSTEM_VERSION, buffersVersion = FX_SYSTEM_BUFFERS_VERSION;
  MemFile_WriteData(file, 4, &version);
  // The record without this process's pointers: the visibility buffers by
  // their offsets (+ 1; 0: none), the rest set again at the restore.
  FxSystem image = *system;
  const auto offsetOf = [&](const FxVisibilityBuffer* p) -> FxVisibilityBuffer* {
    if (!p || !system->visibilityBuffers) return nullptr;
    return reinterpret_cast<FxVisibilityBuffer*>(reinterpret_cast<intptr_t>(p) -
                                                 reinterpret_cast<intptr_t>(system->visibilityBuffers) + 1);
  };
  image.visibilityFilling = offsetOf(system->visibilityFilling);
  image.visibilityReadable = offsetOf(system->visibilityReadable);
  std::memset(&image.codeMeshBatch, 0, sizeof(image.codeMeshBatch));
  image.effects = nullptr;
  image.trails = nullptr;
  image.bolts = nullptr;
  image.sparkFountainStates = nullptr;
  image.sparkFountainBlocks = nullptr;
  image.sparkCloudHistories = nullptr;
  image.trailElems = nullptr;
  image.elems = nullptr;
  image.physicsContacts = nullptr;
  image.elemExtraHandles = nullptr;
  image.elemNext = nullptr;
  image.elemPrev = nullptr;
  image.visibilityBuffers = nullptr;
  image.effectRing = nullptr;
  image.restartList = nullptr;
  image.spawnRequests = nullptr;
  image.pendingRequestHead = nullptr;
  image.freeRequestHead = nullptr;
  image.lockWord = nullptr;
  image.frameData = nullptr;
  image.deferredFree = nullptr;
  image.scratchList = nullptr;
  image.newElemPairs = nullptr;
  MemFile_WriteData(file, static_cast<int32_t>(sizeof(FxSystem)), &image);
  MemFile_WriteData(file, 4, &buffersVersion);
  FX_SaveBuffers(buffers, file);
  // Where the record was: kept as 0, the offsets above need no base.
  const uint64_t address = 0;
  MemFile_WriteData(file, 8, &address);
  FX_SavePhysicsElems(system, file);
}

void FX_RestoreSystem(int32_t localClientNum, MemFile* file) {
  FxSystem* system = FX_GetSystem(localClientNum);
  FxSystemBuffers* buffers = FX_GetSystemBuffers(localClientNum);
  FxFrameData* frameData = FX_GetFrameData(localClientNum);
  struct Bound {
    uint64_t saved;
    const FxEffectDef* current;
  };
  std::vector<Bound> table;
  for (;;) {
    const char* name = MemFile_ReadString(file);
    if (!name || !name[0]) break;
    if (table.size() >= DEF_TABLE_LIMIT) badSave();
    Bound b{0, FX_Register(name)};
    MemFile_ReadData(file, 8, &b.saved);
    table.push_back(b);
  }
  uint32_t version = 0;
  MemFile_ReadData(file, 4, &version);
  if (version != FX_SYSTEM_VERSION) Sys_Error("Invalid save file (FX_SYSTEM_VERSION mismatch)");
  // Read whole before it replaces the live record: a save that ends inside
  // it raises its error with the system's pointers (its lock among them)
  // still in place for the error's clean-up.
  auto saved = std::make_unique<FxSystem>();
  MemFile_ReadData(file, static_cast<int32_t>(sizeof(FxSystem)), saved.get());
  std::memcpy(static_cast<void*>(system), saved.get(), sizeof(FxSystem));
  FX_SetBufferPointers(system, buffers, frameData);
  system->localClientNum = static_cast<uint32_t>(localClientNum);
  // Nothing of the frame's lists came with the save.
  system->deferredFreeCount = 0;
  system->scratchCount = 0;
  system->newElemCount = 0;
  std::memset(&system->codeMeshBatch, 0, sizeof(system->codeMeshBatch));
  MemFile_ReadData(file, 4, &version);
  if (version != FX_SYSTEM_BUFFERS_VERSION) Sys_Error("Invalid save file (FX_SYSTEM_BUFFERS_VERSION mismatch)");
  FX_RestoreBuffers(buffers, file);
  const uint32_t lock = system->lockWord ? *system->lockWord : 0;
  if ((lock & 0xFF) != ((lock >> 8) & 0xFF) || (lock & 0xFF) != ((lock >> 16) & 0xFF))
    Sys_Error("Invalid save file");
  checkRestoredState(system);
  // Definitions by the table; an address the table does not hold leaves
  // the effect without one.
  bool orphans = false;
  forEachLiveEffect(system, [&](FxEffect* effect, uint32_t) {
    uint64_t saved = 0;
    std::memcpy(&saved, &effect->def, sizeof(saved));
    effect->def = nullptr;
    for (const Bound& b : table)
      if (b.saved == saved) effect->def = b.current;
    if (!effect->def && refCount(effect) != 0) orphans = true;
  });
  uint64_t savedAddress = 0;
  MemFile_ReadData(file, 8, &savedAddress);
  // The visibility buffers were saved by offset + 1 from a base of 1 less.
  FX_RelocateSystem(system, reinterpret_cast<intptr_t>(system->visibilityBuffers) - 1);
  const auto insideVisibility = [&](const FxVisibilityBuffer* p) {
    const intptr_t offset = reinterpret_cast<intptr_t>(p) - reinterpret_cast<intptr_t>(buffers->visibilityBuffers);
    return p == nullptr || (offset >= 0 && offset < intptr_t(VISIBILITY_BYTES) &&
                            offset % intptr_t(sizeof(FxVisibilityBuffer)) == 0);
  };
  if (!insideVisibility(system->visibilityFilling) || !insideVisibility(system->visibilityReadable)) badSave();
  FX_RestorePhysicsElems(system, file);
  if (orphans) {
    // An effect whose definition is gone cannot be drawn or updated: it is
    // killed with its elements and reclaimed now.
    forEachLiveEffect(system, [&](FxEffect* effect, uint32_t handle) {
      if (!effect->def && refCount(effect) != 0) {
        FX_KillEffect(system, effect, handle, true);
        // Nothing will ever update it: the references its owner and its
        // start held go too.
        for (int32_t guard = 0; refCount(effect) != 0 && guard < 0x2000; ++guard) FX_ReleaseEffect(system, effect);
      }
    });
    FX_RetireDeadEffects(system);
  }
}
