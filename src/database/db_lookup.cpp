// Lookups by type and name, enumeration, the empty model and the release of
// the entries' flags.
#include "database/db_lookup.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "core/error.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_public.h"
#include "database/db_stream_info.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/r_public.h"

namespace {

// The surfaces' surface array, which models showing the empty model share.
constexpr size_t XMODELSURFS_SURFACES_OFFSET = 0x08;
// The default names the empty model set-up gives models and their surfaces.
constexpr const char* EMPTY_MODEL_NAME = "empty_model";
constexpr const char* EMPTY_MODEL_SURFACES_NAME = "empty_model000";

// Room for every header of the largest pool plus every waiting override.
constexpr uint32_t FOR_EACH_CAPACITY = XASSET_MAX_POOL_SIZE + XASSET_COPY_INFO_COUNT + 1;

struct ForEachState {
  std::mutex lock;
  XAssetHeader headers[FOR_EACH_CAPACITY];
  uint32_t count;
};
ForEachState g_forEach;
thread_local bool t_inForEach = false;

struct Found {
  XAssetHeader header;
  uint8_t flags;
  bool found;
};

Found findShared(XAssetType type, const char* name, uint32_t hash) {
  DBSharedScope shared;
  const XAssetEntry* e = DB_FindAssetEntryForHash(type, name, hash);
  if (!e) return Found{XAssetHeader{nullptr}, 0, false};
  return Found{e->header, e->flags, true};
}

// Keeps the screen alive for a moment while the database works. The pause
// waits for the database thread, which is no game time: under the tests'
// virtual clock it is real time and leaves the clock the frames read alone.
void waitForDatabase() {
  const bool mainThread = Sys_IsMainThread();
  if (mainThread) R_PushRenderThreadUpdate();
  const bool gaveUpRenderLock = Sys_HoldsRenderLock();
  if (gaveUpRenderLock) Sys_ReleaseRenderLock();
  ShimClock_SleepReal(1);
  if (gaveUpRenderLock) R_AcquireDeviceLock();
  if (mainThread) R_PopRenderThreadUpdate();
}

void noteTransientWait() {
  std::this_thread::yield();
  if (Sys_IsServerThread()) DB_SetTransientDatabaseWait();
}

void collectHeader(XAssetHeader header, void*) {
  if (g_forEach.count < FOR_EACH_CAPACITY) g_forEach.headers[g_forEach.count++] = header;
}

}  // namespace

// ===========================================================================
// Lookups
// ===========================================================================

XAssetHeader DB_FindAssetHeader(XAssetType type, const char* name, bool createDefault) {
  if (!DB_IsValidAssetType(type)) Com_Error(ERR_FATAL, "\x1f" "DB_FindAssetHeader: bad asset type %u", type);
  if (!name) name = "";
  const bool databaseThread = Sys_IsDatabaseThread();
  const uint32_t hash = DB_HashForName(type, name);

  for (int32_t pass = 0;; ++pass) {
    Sys_CheckQuitRequest();
    Found f = findShared(type, name, hash);

    if (!f.found) {
      if (type == ASSET_TYPE_ADDON_MAP_ENTS) return XAssetHeader{nullptr};
      // Whether the database may have changed since this pass looked.
      bool stillLoading = false;
      if (!databaseThread) {
        // The database may have finished just now: look once more first.
        if (pass == 0 && Sys_IsDatabaseReady()) continue;
        const bool mainThread = Sys_IsMainThread();
        if (mainThread) R_ResumeRenderThread();
        if (!Sys_IsDatabaseReady()) {
          if (mainThread) Sys_PumpMessages();
          if (!DB_IsTransientMode()) {
            waitForDatabase();
            continue;
          }
          noteTransientWait();
          stillLoading = true;
        }
      }
      if (!createDefault) {
        // Nothing to create, so no writer's access: this pass's answer
        // stands unless loads went on meanwhile.
        if (!stillLoading) return XAssetHeader{nullptr};
        f = findShared(type, name, hash);
        if (!f.found) return XAssetHeader{nullptr};
      } else {
        DBExclusiveScope exclusive;
        XAssetEntry* e = DB_FindAssetEntryForHash(type, name, hash);
        if (!e) {
          e = DB_CreateDefaultAsset(type, name);
          if (!databaseThread) e->flags |= XASSET_FLAG_COMPLETE;
          return e->header;
        }
        f = Found{e->header, e->flags, true};
      }
    }

    if (databaseThread || (f.flags & (XASSET_FLAG_COMPLETE | XASSET_FLAG_REWALK))) return f.header;

    // Handed out for the first time: everything it refers to must be there.
    const bool ready = Sys_IsDatabaseReady();
    XAssetHeader header{nullptr};
    bool complete = false;
    {
      DBExclusiveScope exclusive;
      XAssetEntry* e = DB_FindAssetEntryForHash(type, name, hash);
      if (!e) continue;  // unloaded meanwhile: start again
      DB_WalkXAssetEntry(e, XASSET_FLAG_COMPLETE, ready);
      complete = (e->flags & XASSET_FLAG_COMPLETE) != 0;
      header = e->header;
    }
    if (ready || complete) return header;

    // It refers to something still missing while zones load.
    if (Sys_IsMainThread()) Sys_PumpMessages();
    if (DB_IsTransientMode()) noteTransientWait();
    waitForDatabase();
  }
}

GfxImage* Image_FindByName(const char* name) {
  if (!name || !name[0]) return nullptr;
  return DB_FindAssetHeader(ASSET_TYPE_IMAGE, name, false).image;
}

bool DB_AssetExists(XAssetType type, const char* name) {
  DBSharedScope shared;
  return DB_FindAssetEntry(type, name) != nullptr;
}

bool DB_IsAssetDefault(XAssetType type, const char* name) {
  DBSharedScope shared;
  const XAssetEntry* e = DB_FindAssetEntry(type, name);
  return !e || !e->zoneIndex;
}

bool DB_IsAssetTransientDefault(XAssetType type, const char* name) {
  DBSharedScope shared;
  const XAssetEntry* e = DB_FindAssetEntry(type, name);
  return !e || (!e->zoneIndex && (e->flags & XASSET_FLAG_TRANSIENT));
}

// The same answer as the transient-default question, asked the other way
// round by the animation code.
bool DB_IsAssetAbsent(XAssetType type, const char* name) { return DB_IsAssetTransientDefault(type, name); }

uint32_t DB_GetMaterialIndexByName(const char* name) {
  DBSharedScope shared;
  const XAssetEntry* e = DB_FindAssetEntry(ASSET_TYPE_MATERIAL, name);
  return e ? DB_GetMaterialIndex(e->header.material) : 0;
}

// ===========================================================================
// Enumeration
// ===========================================================================

void DB_EnumAssets(XAssetType type, XAssetEnumFunc fn, void* argument, bool includeOtherCopies) {
  if (!fn || !DB_IsValidAssetType(type)) return;
  DBSharedScope shared;
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
    for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash) {
      const XAssetEntry* e = DB_GetEntryAt(i);
      if (e->type != type) continue;
      fn(e->header, argument);
      if (!includeOtherCopies) continue;
      for (uint32_t c = e->nextCopy; c; c = DB_GetEntryAt(c)->nextCopy) fn(DB_GetEntryAt(c)->header, argument);
    }
  }
  if (Sys_IsDatabaseThread() && DB_IsStreamSetupPhase()) {
    const XAssetOverridePair* pairs = DB_GetPendingOverrides();
    for (uint32_t i = 0; i < DB_GetPendingOverrideCount(); ++i) {
      const XAssetEntry* fresh = DB_GetEntryAt(pairs[i].newEntry);
      if (fresh && fresh->type == type) fn(fresh->header, argument);
    }
  }
}

int32_t DB_GetAllAssetsOfType(XAssetType type, XAssetHeader* array) {
  struct Collect {
    XAssetHeader* array;
    int32_t count;
  } collect{array, 0};
  DB_EnumAssets(
      type,
      [](XAssetHeader header, void* argument) {
        Collect* c = static_cast<Collect*>(argument);
        if (c->array) c->array[c->count] = header;
        ++c->count;
      },
      &collect, false);
  return collect.count;
}

void DB_ForEachXAsset(XAssetType type, XAssetEnumFunc fn, void* argument) {
  if (!fn) return;
  if (t_inForEach) Com_Error(ERR_FATAL, "\x1f" "DB_ForEachXAsset: called from its own callback");
  std::lock_guard<std::mutex> hold(g_forEach.lock);
  t_inForEach = true;
  struct Leave {
    ~Leave() { t_inForEach = false; }
  } leave;
  g_forEach.count = 0;
  DB_EnumAssets(type, collectHeader, nullptr, true);
  for (uint32_t i = 0; i < g_forEach.count; ++i) fn(g_forEach.headers[i], argument);
}

// ===========================================================================
// Empty model and flags
// ===========================================================================

void DB_InitEmptyModel() {
  DB_SetDefaultAssetName(ASSET_TYPE_XMODEL, EMPTY_MODEL_NAME);
  DB_SetDefaultAssetName(ASSET_TYPE_XMODELSURFS, EMPTY_MODEL_SURFACES_NAME);
  DB_SetEmptyModelSurfaces(nullptr);
  const XAssetHeader surfaces = DB_FindAssetHeader(ASSET_TYPE_XMODELSURFS, EMPTY_MODEL_SURFACES_NAME, false);
  DBExclusiveScope exclusive;
  if (surfaces.data) {
    void* surfaceArray;
    std::memcpy(&surfaceArray, static_cast<const uint8_t*>(surfaces.data) + XMODELSURFS_SURFACES_OFFSET,
                sizeof(surfaceArray));
    DB_SetEmptyModelSurfaces(surfaceArray);
  }
  DB_UpdateAllXModelLods();
}

void DB_ReleaseXAssets() {
  Sys_WaitDatabaseReady();
  DBExclusiveScope exclusive;
  // The transient bit stays: it says the entry is on the transient list,
  // which this does not touch.
  for (uint32_t i = 1; i < DB_GetEntryHighWater(); ++i) DB_GetEntryAt(i)->flags &= XASSET_FLAG_TRANSIENT;
}

void* DB_FindAssetData(int32_t type, const char* name) {
  if (type < 0 || type >= int32_t(ASSET_TYPE_COUNT) || !name) return nullptr;
  return DB_FindAssetHeader(static_cast<XAssetType>(type), name, false).data;
}

void DB_ForEachAssetData(int32_t type, void (*fn)(void*, void*), void* argument) {
  if (type < 0 || type >= int32_t(ASSET_TYPE_COUNT) || !fn) return;
  struct Walk {
    void (*fn)(void*, void*);
    void* argument;
  } walk{fn, argument};
  DB_ForEachXAsset(static_cast<XAssetType>(type), [](XAssetHeader h, void* w) {
    const Walk* k = static_cast<const Walk*>(w);
    if (h.data) k->fn(h.data, k->argument);
  }, &walk);
}
