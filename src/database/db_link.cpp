// Linking, overrides and unloading.
//
// A copy chain starts at the entry in the hash table and lists the other
// copies of the same asset that the database keeps, each with a header of
// its own and the zone it belongs to, newest inserted first. The entry in the
// table holds the live contents in the header everybody points to; a copy's
// contents come back into that header when the live zone unloads.
#include "database/db_link.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_access.h"
#include "database/db_lookup.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "effects/fx_defs.h"
#include "effects/fx_public.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

struct LinkState {
  XAssetOverridePair pending[XASSET_COPY_INFO_COUNT];
  uint32_t pendingCount;
  bool searchLimited;
  uint32_t searchLimit;
  bool modelsNeedRefresh;
  // Set by the transient pre-pass when it stopped something.
  bool effectsKilled;
  bool voicesStopped;
};
LinkState g_link;

// Model members the level-of-detail refresh reads and writes.
constexpr size_t XMODEL_SURFACE_COUNT_OFFSET = 0x0A;
constexpr size_t XMODEL_LODS_OFFSET = 0x80;
constexpr size_t XMODEL_LOD_SIZE = 64;
constexpr uint32_t XMODEL_MAX_LODS = 6;
constexpr size_t XMODEL_LOD_COUNT_OFFSET = 0x200;
constexpr size_t XMODEL_FLAGS_OFFSET = 0x204;
constexpr uint16_t XMODEL_FLAG_EMPTY_SURFACES = 0x2;
constexpr size_t XMODEL_LOD_SURFACE_COUNT_OFFSET = 0x04;
constexpr size_t XMODEL_LOD_FIRST_SURFACE_OFFSET = 0x06;
constexpr size_t XMODEL_LOD_SURFS_OFFSET = 0x08;
constexpr size_t XMODEL_LOD_PART_BITS_OFFSET = 0x10;
constexpr size_t XMODEL_LOD_SURFACES_OFFSET = 0x30;
constexpr size_t XMODELSURFS_SURFACES_OFFSET = 0x08;
constexpr size_t XMODELSURFS_COUNT_OFFSET = 0x10;
constexpr size_t XMODELSURFS_PART_BITS_OFFSET = 0x14;
constexpr size_t XMODEL_PART_BITS_SIZE = 32;
static_assert(XMODEL_LODS_OFFSET + XMODEL_MAX_LODS * XMODEL_LOD_SIZE <= XMODEL_LOD_COUNT_OFFSET);

template <typename T>
T readAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}
template <typename T>
void writeAt(void* base, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}

XAssetEntry* entryAt(uint32_t index) { return DB_GetEntryAt(index); }
uint32_t indexOf(const XAssetEntry* e) { return DB_GetEntryIndex(e); }

void releaseHeader(XAssetType type, void* header) {
  const XAssetReleaseHook release = DB_GetAssetTypeInfo(type).release;
  if (release) release(header);
}

void copyHeader(XAssetType type, void* destination, const void* source) {
  if (destination != source) std::memmove(destination, source, DB_GetAssetTypeSize(type));
}

bool zoneInList(uint16_t zone, const uint16_t* zones, int32_t count) {
  if (!zone) return false;
  for (int32_t i = 0; i < count; ++i)
    if (zones[i] == zone) return true;
  return false;
}

// Inserts the copy (with any chain of its own) directly after the entry.
void insertCopyAfter(XAssetEntry* live, XAssetEntry* copy) {
  XAssetEntry* tail = copy;
  while (tail->nextCopy) tail = entryAt(tail->nextCopy);
  tail->nextCopy = live->nextCopy;
  live->nextCopy = indexOf(copy);
}

void overrideFatal(const char* name, uint16_t liveZone, uint16_t newZone) {
  DB_EndExclusive();
  Com_Error(ERR_FATAL, "Attempting to override asset '%s' from zone '%s' with zone '%s'", name,
            DB_GetZoneName(liveZone), DB_GetZoneName(newZone));
}

// An entry other assets may already use changed contents: walk it again so
// that its complete bit tells the truth about the new contents.
void rewalkIfComplete(XAssetEntry* e) {
  if (!(e->flags & XASSET_FLAG_COMPLETE)) return;
  e->flags |= XASSET_FLAG_REWALK;
  e->flags &= static_cast<uint8_t>(~XASSET_FLAG_COMPLETE);
  DB_WalkXAssetEntry(e, XASSET_FLAG_COMPLETE, true);
  e->flags &= static_cast<uint8_t>(~XASSET_FLAG_REWALK);
}

// Types that may become empty (zeroed) defaults when their default asset is
// missing at unload.
bool mayUnloadWithoutDefault(XAssetType type) {
  switch (type) {
    case ASSET_TYPE_COMPUTESHADER:
    case ASSET_TYPE_HULLSHADER:
    case ASSET_TYPE_DOMAINSHADER:
    case ASSET_TYPE_SOUNDSUBMIX:
    case ASSET_TYPE_SNDCONTEXT:
    case ASSET_TYPE_IMPACTFX:
    case ASSET_TYPE_SKELETONSCRIPT:
    case ASSET_TYPE_MAP_ENTS:
    case ASSET_TYPE_DOPPLERPRESET:
      return true;
    default:
      return DB_GetAssetPoolSize(type) <= 1;
  }
}

// Every shader kind has one record layout: its device object and the
// bytecode it was made from.
static_assert(offsetof(PixelShader, shader) == offsetof(VertexShader, shader));
static_assert(offsetof(PixelShader, bytecode) == offsetof(VertexShader, bytecode));
static_assert(offsetof(PixelShader, shader) == offsetof(ComputeShader, shader));
static_assert(offsetof(PixelShader, bytecode) == offsetof(ComputeShader, bytecode));
static_assert(offsetof(PixelShader, shader) == offsetof(HullShader, shader));
static_assert(offsetof(PixelShader, bytecode) == offsetof(HullShader, bytecode));
static_assert(offsetof(PixelShader, shader) == offsetof(DomainShader, shader));
static_assert(offsetof(PixelShader, bytecode) == offsetof(DomainShader, bytecode));

bool isShaderType(XAssetType type) {
  return type == ASSET_TYPE_COMPUTESHADER || type == ASSET_TYPE_VERTEXSHADER || type == ASSET_TYPE_HULLSHADER ||
         type == ASSET_TYPE_DOMAINSHADER || type == ASSET_TYPE_PIXELSHADER;
}

// A shader listed twice in one zone loads a second record whose bytes may
// be those of the first (the file shares the array, so no object was made
// for it): the record about to be released must not take the kept
// bytecode or the device object the surviving record still points at.
// What they share stays with the survivor, and a survivor made without an
// object takes the released record's object of the same bytes.
void leaveSharedShaderPartsTo(void* survivor, void* released) {
  constexpr size_t OBJECT = offsetof(PixelShader, shader);
  constexpr size_t BYTES = offsetof(PixelShader, bytecode);
  void* const bytes = readAt<void*>(released, BYTES);
  void* const object = readAt<void*>(released, OBJECT);
  void* const survivorObject = readAt<void*>(survivor, OBJECT);
  const bool sameBytes = bytes && bytes == readAt<void*>(survivor, BYTES);
  if (object && (object == survivorObject || (sameBytes && !survivorObject))) {
    writeAt<void*>(survivor, OBJECT, object);
    writeAt<void*>(released, OBJECT, nullptr);
  }
  if (sameBytes) writeAt<void*>(released, BYTES, nullptr);
}

// The entry's zone goes and an older copy waits: the first copy of the chain
// takes over the live header.
void restoreFromChain(XAssetEntry* e) {
  const XAssetType type = e->type;
  const uint16_t unloaded = e->zoneIndex;
  XAssetEntry* c = entryAt(e->nextCopy);
  e->zoneIndex = c->zoneIndex;
  e->nextCopy = c->nextCopy;
  c->nextCopy = 0;
  c->zoneIndex = unloaded;
  if (type == ASSET_TYPE_MATERIAL) releaseHeader(type, e->header.data);
  const XAssetCopyHook copy = DB_GetAssetTypeInfo(type).copy;
  if (copy) {
    if (copy(c->header.data, e->header.data, XASSET_COPY_RESTORE_OLDER)) copyHeader(type, e->header.data, c->header.data);
  } else {
    releaseHeader(type, e->header.data);
    copyHeader(type, e->header.data, c->header.data);
  }
  DB_FreeXAssetEntry(c);
}

// The entry's zone goes and nothing older waits: it stays as a default under
// its name.
void turnIntoDefault(XAssetEntry* e) {
  const XAssetType type = e->type;
  const char* name = DB_GetAssetEntryName(e);
  e->zoneIndex = 0;
  const char* defaultName = DB_GetDefaultAssetName(type);
  const XAssetHeader source = defaultName ? DB_FindOldestXAssetHeader(type, defaultName) : XAssetHeader{nullptr};
  if (source.data) {
    const XAssetCopyHook copy = DB_GetAssetTypeInfo(type).copy;
    if (!copy || copy(source.data, e->header.data, XASSET_COPY_DEFAULT_INTO_UNLOADED))
      copyHeader(type, e->header.data, source.data);
  } else {
    if (!mayUnloadWithoutDefault(type)) {
      DB_EndExclusive();
      Com_Error(ERR_FATAL, "\x1f" "Could not load default asset for asset type '%s'", DB_GetXAssetTypeName(type));
    }
    std::memset(e->header.data, 0, DB_GetAssetTypeSize(type));
  }
  DB_SetAssetEntryName(e, name);
}

}  // namespace

// ===========================================================================
// Linking
// ===========================================================================

XAssetEntry* DB_LinkXAssetEntry(XAssetType type, XAssetHeader* header) {
  const XAssetTypeInfo& info = DB_GetAssetTypeInfo(type);
  const char* name = DB_GetXAssetHeaderName(type, header->data);

  if (name[0] == ',') {
    // Only a reference to an asset another zone brings (or will).
    const char* referenced = name + 1;
    XAssetEntry* existing =
        DB_FindXAssetEntryWithPending(type, referenced, DB_GetBucketForName(type, referenced));
    if (existing) {
      header->data = nullptr;
      return existing;
    }
    XAssetEntry* created = DB_CreateDefaultAsset(type, referenced);
    header->data = created->header.data;
    return created;
  }

  const uint16_t zone = DB_GetCurrentZoneIndex();
  XAssetEntry* existing = DB_FindXAssetEntryWithPending(type, name, DB_GetBucketForName(type, name));
  bool now = DB_GetLoadMode() == DB_ZONE_LOAD_SYNC;
  if (existing) {
    if (DB_IsTransientMode()) {
      now = false;
    } else if (!existing->zoneIndex) {
      // A default nobody was handed yet (or a sound, which players
      // re-resolve by name) may change at once.
      if (!(existing->flags & XASSET_FLAG_COMPLETE) || type == ASSET_TYPE_SOUND || type == ASSET_TYPE_LOADED_SOUND)
        now = true;
    } else if (info.poolSize < 2) {
      overrideFatal(name, existing->zoneIndex, zone);
    }
  }

  XAssetEntry* fresh = DB_AllocXAssetEntry(type, zone);
  copyHeader(type, fresh->header.data, header->data);
  if (info.postLoad) {
    // A post-load step can end the load with an error (a zone whose
    // streaming block is too small for its materials). The entry is in no
    // bucket and no chain yet, so the zone's unload would never find it:
    // it goes back to the pools before the error goes on.
    try {
      info.postLoad(fresh->header.data, existing == nullptr);
    } catch (...) {
      releaseHeader(type, fresh->header.data);
      DB_FreeXAssetEntry(fresh);
      throw;
    }
  }

  if (!existing) {
    DB_LinkEntryIntoBucket(fresh);
    header->data = fresh->header.data;
    if (fresh->flags & XASSET_FLAG_TRANSIENT) DB_AddTransientAsset(fresh, name, type);
    if (type == ASSET_TYPE_XMODELSURFS && !DB_GetEmptyModelSurfaces() &&
        !I_stricmp(name, DB_GetDefaultAssetName(ASSET_TYPE_XMODELSURFS))) {
      DB_SetEmptyModelSurfaces(readAt<void*>(fresh->header.data, XMODELSURFS_SURFACES_OFFSET));
      DB_UpdateAllXModelLods();
    }
    return fresh;
  }

  if (existing->zoneIndex) {
    const bool toOverride = DB_GetLoadMode() != DB_ZONE_LOAD_ASYNC
                                ? type != ASSET_TYPE_RAWFILE || std::strchr(name, '/')
                                : type == ASSET_TYPE_LIGHTDEF || type == ASSET_TYPE_IMPACTFX;
    if (!toOverride) {
      if (DB_GetZoneFlags(existing->zoneIndex) != DB_GetZoneFlags(zone)) {
        // The first-loaded copy stays live; this one waits in the chain. A
        // transient zone's copy is listed too, so that the transient unload,
        // which visits only listed buckets, takes it out of the chain.
        insertCopyAfter(existing, fresh);
        if (fresh->flags & XASSET_FLAG_TRANSIENT) DB_AddTransientAsset(fresh, name, type);
        header->data = fresh->header.data;
        return existing;
      }
      if (isShaderType(type)) leaveSharedShaderPartsTo(existing->header.data, fresh->header.data);
      releaseHeader(type, fresh->header.data);
      DB_FreeXAssetEntry(fresh);
      header->data = nullptr;
      return existing;
    }
  }

  if (now) {
    DB_OverrideAsset(fresh, existing);
    header->data = existing->header.data;
    return existing;
  }
  if (g_link.pendingCount == XASSET_COPY_INFO_COUNT) {
    DB_EndExclusive();
    Com_Error(ERR_FATAL, "g_copyInfo exceeded");
  }
  g_link.pending[g_link.pendingCount++] = {indexOf(existing), indexOf(fresh)};
  header->data = fresh->header.data;
  return existing;
}

// ===========================================================================
// Overrides
// ===========================================================================

void DB_SwapXAssetHeaders(XAssetEntry* newEntry, XAssetEntry* liveEntry) {
  const XAssetType type = liveEntry->type;
  const XAssetCopyHook copy = DB_GetAssetTypeInfo(type).copy;
  if (copy) copy(newEntry->header.data, liveEntry->header.data, XASSET_COPY_SWAP_OVERRIDE);
  if (newEntry->header.data == liveEntry->header.data) return;
  alignas(16) uint8_t scratch[XASSET_MAX_HEADER_SIZE];
  const uint32_t size = DB_GetAssetTypeSize(type);
  std::memcpy(scratch, liveEntry->header.data, size);
  std::memcpy(liveEntry->header.data, newEntry->header.data, size);
  std::memcpy(newEntry->header.data, scratch, size);
}

void DB_OverrideAsset(XAssetEntry* newEntry, XAssetEntry* liveEntry) {
  XAssetEntry* x = newEntry;
  XAssetEntry* e = liveEntry;
  const XAssetType type = e->type;
  if (e->zoneIndex) {
    if (DB_GetAssetPoolSize(type) < 2) overrideFatal(DB_GetAssetEntryName(e), e->zoneIndex, x->zoneIndex);
    DB_SwapXAssetHeaders(x, e);
    std::swap(e->zoneIndex, x->zoneIndex);
    if (DB_GetZoneFlags(e->zoneIndex) != DB_GetZoneFlags(x->zoneIndex)) {
      insertCopyAfter(e, x);
    } else {
      if (isShaderType(type)) leaveSharedShaderPartsTo(e->header.data, x->header.data);
      releaseHeader(type, x->header.data);
      DB_FreeXAssetEntry(x);
    }
  } else {
    e->zoneIndex = x->zoneIndex;
    x->zoneIndex = 0;
    const XAssetCopyHook copy = DB_GetAssetTypeInfo(type).copy;
    if (!copy || copy(x->header.data, e->header.data, XASSET_COPY_OVERRIDE_INTO_DEFAULT))
      copyHeader(type, e->header.data, x->header.data);
    DB_FreeXAssetEntry(x);
  }

  if (DB_IsTransientZoneFlags(DB_GetZoneFlags(e->zoneIndex))) {
    e->flags |= XASSET_FLAG_TRANSIENT;
    DB_AddTransientAsset(e, DB_GetAssetEntryName(e), type);
  }
  if (!DB_IsTransientMode()) {
    if (type == ASSET_TYPE_XMODELSURFS) DB_UpdateAllXModelLods();
    rewalkIfComplete(e);
  }
}

void DB_ApplyPendingOverrides(bool transient) {
  for (uint32_t i = 0; i < g_link.pendingCount; ++i) {
    XAssetEntry* live = entryAt(g_link.pending[i].liveEntry);
    XAssetEntry* fresh = entryAt(g_link.pending[i].newEntry);
    if (!live || !fresh) continue;
    if (transient && live->type == ASSET_TYPE_FX && (live->flags & XASSET_FLAG_TRANSIENT))
      FX_KillEffectsUsingDef(live->header.fx);
    DB_OverrideAsset(fresh, live);
  }
  g_link.pendingCount = 0;
  g_link.searchLimited = false;
}

uint32_t DB_GetPendingOverrideCount() { return g_link.pendingCount; }
const XAssetOverridePair* DB_GetPendingOverrides() { return g_link.pending; }

void DB_ResetPendingOverrides() {
  g_link.pendingCount = 0;
  g_link.searchLimited = false;
  g_link.searchLimit = 0;
  g_link.modelsNeedRefresh = false;
}

void DB_LimitPendingOverrideSearch(bool limit) {
  g_link.searchLimited = limit;
  g_link.searchLimit = g_link.pendingCount;
}

uint32_t DB_GetPendingOverrideSearchCount() {
  return g_link.searchLimited && g_link.searchLimit < g_link.pendingCount ? g_link.searchLimit : g_link.pendingCount;
}

// ===========================================================================
// Unloading
// ===========================================================================

uint32_t* DB_CheckTransientUnloadInUse(uint32_t* link, const uint16_t* zones, int32_t count) {
  while (*link) {
    XAssetEntry* e = entryAt(*link);
    if (zoneInList(e->zoneIndex, zones, count) && (e->flags & XASSET_FLAG_TRANSIENT)) {
      if (e->type == ASSET_TYPE_FX && FX_KillEffectsUsingDef(e->header.fx)) g_link.effectsKilled = true;
      if (e->type == ASSET_TYPE_SOUND && SND_StopVoicesUsingAliasList(e->header.sound)) g_link.voicesStopped = true;
    }
    link = &e->nextHash;
  }
  return link;
}

uint32_t* DB_UnloadXAssetEntry(uint32_t* link, const uint16_t* zones, int32_t count, bool keepDefaults) {
  XAssetEntry* e = entryAt(*link);
  const XAssetType type = e->type;
  // A restored copy may belong to a zone that goes as well: go on until the
  // live contents belong to a zone that stays, or the entry has none left.
  while (zoneInList(e->zoneIndex, zones, count)) {
    if (type == ASSET_TYPE_XMODELSURFS) g_link.modelsNeedRefresh = true;
    if (e->nextCopy) {
      restoreFromChain(e);
      if (!DB_IsTransientMode()) rewalkIfComplete(e);
      continue;
    }
    // The voices of a list that goes stop before its records do.
    if (type == ASSET_TYPE_SOUND) SND_StopVoicesUsingAliasList(e->header.sound);
    releaseHeader(type, e->header.data);
    if (!keepDefaults) {
      *link = e->nextHash;
      e->nextHash = 0;
      DB_FreeXAssetEntry(e);
      return link;
    }
    turnIntoDefault(e);
  }

  uint32_t* copyLink = &e->nextCopy;
  while (*copyLink) {
    XAssetEntry* c = entryAt(*copyLink);
    if (!zoneInList(c->zoneIndex, zones, count)) {
      copyLink = &c->nextCopy;
      continue;
    }
    c->flags &= static_cast<uint8_t>(~XASSET_FLAG_TRANSIENT);
    releaseHeader(type, c->header.data);
    *copyLink = c->nextCopy;
    c->nextCopy = 0;
    DB_FreeXAssetEntry(c);
  }
  return &e->nextHash;
}

void DB_UnloadZoneAssets(const uint16_t* zones, int32_t count, bool keepDefaults) {
  if (!zones || count <= 0) return;
  DBWalkingScope walking;
  if (DB_IsTransientMode()) {
    const uint32_t records = DB_GetTransientAssetCount();
    const XAssetTransientRecord* transients = DB_GetTransientAssets();
    g_link.effectsKilled = false;
    g_link.voicesStopped = false;
    for (uint32_t r = 0; r < records; ++r) DB_CheckTransientUnloadInUse(DB_GetBucketLink(transients[r].bucket), zones, count);
    if (g_link.effectsKilled) FX_SyncBeforeZoneChange();
    if (g_link.voicesStopped) SND_AfterVoicesStopped();
    for (uint32_t r = 0; r < records; ++r) {
      uint32_t* link = DB_GetBucketLink(transients[r].bucket);
      while (*link) link = DB_UnloadXAssetEntry(link, zones, count, keepDefaults);
    }
  } else {
    for (int32_t z = 0; z < count; ++z) {
      for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
        uint32_t* link = DB_GetBucketLink(b);
        while (*link) link = DB_UnloadXAssetEntry(link, &zones[z], 1, keepDefaults);
      }
    }
  }
  for (int32_t z = 0; z < count; ++z) {
    R_ReleaseZoneRenderStates(zones[z]);
    // No entry names the zone's effect definitions any more: their aligned
    // copies go with the zone.
    FX_ReleaseEffectDefCopies(zones[z]);
  }
}

bool DB_TakeModelsNeedRefresh() { return std::exchange(g_link.modelsNeedRefresh, false); }

// ===========================================================================
// Model levels of detail
// ===========================================================================

void DB_UpdateXModelLods(void* model) {
  if (!model) return;
  uint16_t flags = readAt<uint16_t>(model, XMODEL_FLAGS_OFFSET);
  flags &= static_cast<uint16_t>(~XMODEL_FLAG_EMPTY_SURFACES);
  const void* emptySurfaces = DB_GetEmptyModelSurfaces();
  uint8_t lodCount = readAt<uint8_t>(model, XMODEL_LOD_COUNT_OFFSET);
  if (lodCount > XMODEL_MAX_LODS) lodCount = XMODEL_MAX_LODS;
  uint32_t total = 0;
  for (uint8_t i = 0; i < lodCount; ++i) {
    uint8_t* lod = static_cast<uint8_t*>(model) + XMODEL_LODS_OFFSET + i * XMODEL_LOD_SIZE;
    const uint8_t* surfs = readAt<const uint8_t*>(lod, XMODEL_LOD_SURFS_OFFSET);
    uint16_t surfaceCount = 0;
    if (surfs) {
      std::memcpy(lod + XMODEL_LOD_PART_BITS_OFFSET, surfs + XMODELSURFS_PART_BITS_OFFSET, XMODEL_PART_BITS_SIZE);
      writeAt(lod, XMODEL_LOD_SURFACES_OFFSET, readAt<void*>(surfs, XMODELSURFS_SURFACES_OFFSET));
      surfaceCount = readAt<uint16_t>(surfs, XMODELSURFS_COUNT_OFFSET);
    }
    writeAt(lod, XMODEL_LOD_FIRST_SURFACE_OFFSET, static_cast<uint16_t>(total));
    writeAt(lod, XMODEL_LOD_SURFACE_COUNT_OFFSET, surfaceCount);
    total += surfaceCount;
    if (emptySurfaces && readAt<const void*>(lod, XMODEL_LOD_SURFACES_OFFSET) == emptySurfaces)
      flags |= XMODEL_FLAG_EMPTY_SURFACES;
  }
  writeAt(model, XMODEL_SURFACE_COUNT_OFFSET, static_cast<uint8_t>(total));
  writeAt(model, XMODEL_FLAGS_OFFSET, flags);
}

void DB_UpdateAllXModelLods() {
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
    for (uint32_t i = *DB_GetBucketLink(b); i; i = entryAt(i)->nextHash) {
      const XAssetEntry* e = entryAt(i);
      if (e->type != ASSET_TYPE_XMODEL) continue;
      DB_UpdateXModelLods(e->header.data);
      for (uint32_t c = e->nextCopy; c; c = entryAt(c)->nextCopy) DB_UpdateXModelLods(entryAt(c)->header.data);
    }
  }
  if (Sys_IsDatabaseThread() && DB_IsStreamSetupPhase()) {
    for (uint32_t i = 0; i < g_link.pendingCount; ++i) {
      const XAssetEntry* fresh = entryAt(g_link.pending[i].newEntry);
      if (fresh && fresh->type == ASSET_TYPE_XMODEL) DB_UpdateXModelLods(fresh->header.data);
    }
  }
}

void DB_ReplaceXModel(const char* name, const char* replacement) {
  const XAssetHeader replaced = DB_FindAssetHeader(ASSET_TYPE_XMODEL, name, true);
  const XAssetHeader with = DB_FindAssetHeader(ASSET_TYPE_XMODEL, replacement, true);
  if (!replaced.data || !with.data || replaced.data == with.data) return;
  DBExclusiveScope exclusive;
  const char* keptName = DB_GetXAssetHeaderName(ASSET_TYPE_XMODEL, replaced.data);
  const XAssetTypeInfo& info = DB_GetAssetTypeInfo(ASSET_TYPE_XMODEL);
  if (!info.copy || info.copy(with.data, replaced.data, XASSET_COPY_OVERRIDE_INTO_DEFAULT)) {
    if (info.release) info.release(replaced.data);
    copyHeader(ASSET_TYPE_XMODEL, replaced.data, with.data);
  }
  DB_SetXAssetHeaderName(ASSET_TYPE_XMODEL, replaced.data, keptName);
}
