// Zone sets and the database thread: the main thread frees and queues zones
// (DB_LoadZones), the database thread opens, reads and registers them one
// after the other, and the main thread finishes each set once per frame.
//
// Hand-over between the threads: the main thread writes the queue entries
// and then publishes their count; the database thread takes the count, loads
// the zones and signals completion through the database-done event
// (Sys_DatabaseCompleted). The main thread changes zone records, entries and
// the queue only while that event is set, so the two never work on a set at
// the same time; the asset entries are guarded by the database's access
// (db_access.h) for the lookups of other threads.
//
// The pause handshake stops the database thread between two assets: the
// main thread raises the request and waits for the acknowledgement; the
// database thread clears its acknowledgement before it checks for a request
// (at each add step and before each zone), so that a request the main
// thread saw acknowledged can never be missed by a zone that starts.
#include "database/db_public.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/com_assets.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/files/stream_file.h"
#include "core/memory/physmem.h"
#include "core/print.h"
#include "core/structured_data.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "core/text/info_string.h"
#include "core/text/localize.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_image_stream.h"
#include "database/db_link.h"
#include "database/db_load.h"
#include "database/db_load_progress.h"
#include "database/db_lookup.h"
#include "database/db_packed_sounds.h"
#include "database/db_rawfile.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/frame/r_shader_upload.h"
#include "renderer/back/post/r_clut.h"
#include "database/db_stream_sched.h"
#include "database/db_zone.h"
#include "database/db_zone_change.h"
#include "database/records/db_records.h"
#include "effects/fx_defs.h"
#include "effects/fx_public.h"
#include "effects/fx_services.h"
#include "effects/fx_vector_field.h"
#include "online/live_public.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/paths.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dlights.h"
#include "renderer/r_public.h"
#include "sound/frontend/snd_env.h"
#include "sound/snd_public.h"

namespace {

// Zones whose flags touch these get no language zone.
constexpr uint32_t FLAGS_WITHOUT_LANGUAGE_ZONE = DB_ZONE_FLAG_8 | DB_ZONE_TRANSIENT_MASK;
// Bits that free a zone's memory with DB_LoadZones's free mask.
constexpr uint32_t FREEABLE_FLAGS = DB_ZONE_FLAG_100 | DB_ZONE_TRANSIENT_MASK | DB_ZONE_FLAG_10 | DB_ZONE_LEVEL |
                                    DB_ZONE_FLAG_8 | DB_ZONE_UI;
// Free masks that keep the screen updating while they free.
constexpr uint32_t FLAGS_FREED_WITHOUT_SCREEN = DB_ZONE_FLAG_8 | DB_ZONE_TRANSIENT_MASK;
// Memory side of a zone by the highest set bit of its allocation flags.
constexpr int32_t MEMORY_SIDE_BY_BIT[] = {0, 1, 1, 0, 0, 1, 1, 0, 1, 0, 1};
constexpr int32_t MEMORY_SIDE_BITS = static_cast<int32_t>(sizeof(MEMORY_SIDE_BY_BIT) / sizeof(MEMORY_SIDE_BY_BIT[0]));
// A transient zone (a bit of 0x40 or above in the low byte) keeps no file.
constexpr uint32_t FLAGS_CLOSING_FILE = 0xC0;
// How long the database thread sleeps while a pause stands.
constexpr uint32_t PAUSE_SLEEP_MSEC = 25;
// The xmodel record's seven floats a transient asset list carries.
constexpr uint32_t XMODEL_TRANSIENT_FLOATS_OFFSET = 544;
constexpr uint32_t XMODEL_TRANSIENT_FLOATS_SIZE = 28;
// The end marker of a transient asset list's records.
constexpr uint8_t ASSET_LIST_END = 255;

constexpr const char* FFOTD_ZONE_NAME = "ffotd";
constexpr const char* PATCH_PREFIX = "patch_";
constexpr const char* UI_ZONE_NAME = "ui";

// The zone-list lock.
enum ZoneListLock : int32_t { ZONE_LIST_FREE = 0, ZONE_LIST_DATABASE = 1, ZONE_LIST_OTHER = 2 };

struct QueueEntry {
  char name[MAX_ZONE_NAME];
  uint32_t allocFlags;
  bool ignoredFlag;  // the request carried 0x20
};

struct ZoneLoadState {
  // Filled by the main thread, emptied by the database thread; the count
  // publishes the entries.
  QueueEntry queue[MAX_ZONE_QUEUE];
  std::atomic<int32_t> queueCount{0};
  // Set by the database thread when the first zone of a set begins (or
  // when the set loaded nothing).
  std::atomic<bool> started{false};
  // Main thread.
  uint32_t loadedFlags = 0;
  bool suspended = false;
  bool streamEntered = false;
  std::atomic<bool> transientLoadsAwaitFinish{false};
  std::atomic<int32_t> zoneListLock{ZONE_LIST_FREE};
  std::atomic<bool> pauseRequest{false};
  // Set whenever no zone is loading, and while the thread waits in a pause.
  std::atomic<bool> pauseAck{true};
  std::atomic<bool> zoneLoadInProgress{false};
  std::atomic<bool> streamLoadInterrupt{false};
  std::atomic<bool> initialized{false};
  std::atomic<bool> exitRequested{false};
  bool threadRunning = false;
};
ZoneLoadState g_load;

// The transient asset list's text (main thread).
char g_assetListBuffer[DB_ASSET_LIST_BUFFER_SIZE];

bool hasPrefix(const char* name, const char* prefix) {
  return I_strnicmp(name, prefix, static_cast<int32_t>(std::strlen(prefix))) == 0;
}

int32_t memorySideFor(uint32_t allocFlags) {
  int32_t side = 0;
  for (int32_t bit = 0; bit < MEMORY_SIDE_BITS; ++bit)
    if (allocFlags & (1u << bit)) side = MEMORY_SIDE_BY_BIT[bit];
  return side;
}

bool isLoadingThread() { return DB_IsLoadingThread(); }
int32_t zoneAllocSide() { return DB_GetZoneAllocSide(); }
const PMemZoneContext ZONE_CONTEXT = {isLoadingThread, zoneAllocSide};

// ======== the lookups the core reads content through ========

const StringTable* findStringTable(const char* name) {
  return static_cast<const StringTable*>(DB_FindAssetHeader(ASSET_TYPE_STRINGTABLE, name, true).data);
}
const StructuredDataDefSet* findStructuredDataDefSet(const char* name) {
  return static_cast<const StructuredDataDefSet*>(DB_FindAssetHeader(ASSET_TYPE_STRUCTUREDDATADEF, name, true).data);
}
bool isStringTableDefault(const char* name) { return DB_IsAssetDefault(ASSET_TYPE_STRINGTABLE, name); }
const char* findLocalizedText(const char* reference) {
  const auto* entry =
      static_cast<const LocalizeEntry*>(DB_FindAssetHeader(ASSET_TYPE_LOCALIZE, reference, false).data);
  return entry ? entry->value : nullptr;
}

// ======== files ========

// Zone names come from requests that may carry a player's text (a level
// name), so a name that could leave the zone folders opens nothing.
bool isPlainZoneName(const char* name) {
  return name[0] && !std::strstr(name, "..") && !std::strstr(name, "::") && !std::strchr(name, '/') &&
         !std::strchr(name, '\\');
}

// Opens "%s.ff" of the name in the install folder's zone folder (the
// language's for a localized name); -1 when it cannot be opened. Reads are
// plain positioned reads (db_file.cpp), so the handle is an ordinary one.
// The file's path as opened goes to native (nativeSize bytes), empty when
// the name cannot make one.
int openZoneFile(const char* name, char* native, size_t nativeSize) {
  native[0] = '\0';
  if (!isPlainZoneName(name)) return -1;
  const int32_t folder = DB_IsLocalizedZoneName(name) ? 1 : 0;
  char path[MAX_OSPATH * 2];
  const int n = std::snprintf(path, sizeof(path), "%s\\%s%s.ff", Sys_DefaultInstallPath(), Sys_GetStreamFolder(folder),
                              name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return -1;
  if (!ShimPath_ToNative(path, native, nativeSize)) {
    native[0] = '\0';
    return -1;
  }
  return open(native, O_RDONLY | O_CLOEXEC);
}

void closeZoneFile(XZoneFile* file) {
  if (file->fd >= 0) close(file->fd);
  file->fd = -1;
}

// ======== the pause handshake (database thread) ========

// The database thread parks here while another thread holds it: however
// long that takes is no game time (real time under the tests' clock).
void pausePoint() {
  while (g_load.pauseRequest.load()) {
    g_load.pauseAck.store(true);
    while (g_load.pauseRequest.load()) ShimClock_SleepReal(PAUSE_SLEEP_MSEC);
    g_load.pauseAck.store(false);
  }
}

// ======== asset users ========

bool inTransientOrSyncMode() { return DB_IsTransientMode() || DB_GetLoadMode() == DB_ZONE_LOAD_SYNC; }

// Before headers change: everything that holds on to assets lets go.
void suspendAssetUsers() {
  if (g_load.suspended) return;
  g_load.suspended = true;
  DB_NotifyZoneListeners(&DBZoneListener::drainWork);
  if (!inTransientOrSyncMode()) {
    DB_StreamEnterCriticalSection();
    g_load.streamEntered = true;
    R_StreamFlushPending();
    DB_WaitForReaderIdle();
  }
  R_PauseRenderThread();
  R_BackendUnbindUnderLock();
  SND_UnlinkVoiceAliases();
  FX_SyncBeforeZoneChange();
  DB_NotifyZoneListeners(&DBZoneListener::releaseAssets);
  if (!DB_IsTransientMode()) FX_KillEffectsForReload();
}

void resumeAssetUsers() {
  g_load.suspended = false;
  // Voices hold the sound lock from their unlink on: it is given back
  // whatever zones are left.
  SND_RelinkVoiceAliases();
  if (DB_GetZoneCount()) {
    DB_NotifyZoneListeners(&DBZoneListener::restoreAssets);
    FX_RestartKilledEffects();
    DB_NotifyZoneListeners(&DBZoneListener::relinkAssets);
  }
  if (!inTransientOrSyncMode()) {
    DB_StreamRebuild(false);
    DB_StreamLoadRequiredParts();
  }
  if (g_load.streamEntered) {
    g_load.streamEntered = false;
    DB_StreamLeaveCriticalSection();
  }
  if (Sys_IsMainThread()) R_ResumeRenderThread();
}

// ======== the database thread ========

// Loads one zone; false when a patch zone does not exist (or a memory
// source of another version was abandoned).
bool loadXZone(const char* name, uint32_t allocFlags) {
  int fd = -1;
  const uint8_t* memory = nullptr;
  uint64_t memoryLength = 0;
  if (!I_stricmp(name, FFOTD_ZONE_NAME)) {
    memory = Live_GetFFOTDBuffer(&memoryLength);
  } else {
    char path[MAX_OSPATH * 2];
    fd = openZoneFile(name, path, sizeof(path));
    if (fd < 0) {
      if (DB_IsPatchZoneName(name)) return false;
      // The error's text is the translated notice alone; the console says
      // which zone it was.
      Com_PrintError(CON_CHANNEL_ERROR, "Zone '%s' not found (%s)\n", name, path[0] ? path : "not a zone name");
      Com_Error(ERR_FATAL, "MENU_CONTENT_NOT_AVAILABLE");
    }
  }
  if (DB_GetZoneCount() >= MAX_LOADED_ZONES) {
    if (fd >= 0) close(fd);
    Com_Error(ERR_FATAL, "Max zone count exceeded: zone '%s' would be one more than the %d zones loaded", name,
              MAX_LOADED_ZONES);
  }
  const uint16_t zone = DB_AddZoneRecord(name, allocFlags);
  DB_SetCurrentZoneIndex(zone);
  XZoneFile* file = DB_GetZoneFile(zone);
  file->fd = fd;
  file->memory = memory;
  file->memoryLength = memoryLength;

  g_load.zoneLoadInProgress.store(true);
  g_load.pauseAck.store(false);
  pausePoint();

  const int32_t side = memorySideFor(allocFlags);
  DB_SetZoneMemorySide(zone, side);
  const char* scope = DB_GetZoneName(zone);
  PMem_BeginAlloc(scope, side);
  if (allocFlags & DB_ZONE_UI) {
    DB_NotifyZoneListeners(&DBZoneListener::uiZoneOpened);
    Analytics_InitZoneMemory();
  }
  g_load.started.store(true);
  if (!(allocFlags & (DB_ZONE_LEVEL | DB_ZONE_TRANSIENT_MASK))) DB_SetNoStreamSync(true);

  const bool loaded = DB_LoadXFile(DB_GetZoneBlocks(zone), file);
  PMem_EndAlloc(scope, side);
  if (!loaded) {
    DB_FreeZoneRecord(zone);
  } else if (allocFlags & FLAGS_CLOSING_FILE) {
    closeZoneFile(file);
  }
  // The sounds whose data waits in packs are read while nothing else reads.
  if (loaded) DB_CollectPackedLoadedSounds();
  DB_ReaderFinishRead(true);
  if (loaded && !DB_ReaderIsReadPending()) DB_ReadPackedLoadedSounds(false);
  DB_SetCurrentZoneIndex(0);
  g_load.pauseAck.store(true);
  g_load.zoneLoadInProgress.store(false);
  return loaded;
}

void loadQueuedZones() {
  const int32_t count = g_load.queueCount.exchange(0);
  DB_StreamEnterCriticalSection();
  DB_StreamLowerPause();
  R_StreamFlushPending();
  const bool transient = DB_IsTransientMode();
  bool loadedAny = false;
  for (int32_t i = 0; i < count; ++i) {
    const QueueEntry& e = g_load.queue[i];
    // An empty transient slot.
    if (!e.name[0] && e.allocFlags && !(e.allocFlags & ~DB_ZONE_TRANSIENT_MASK)) {
      loadedAny = true;
      continue;
    }
    DB_LoadProgressZoneStarted(e.name, e.allocFlags);
    const bool limit = DB_IsPatchZoneLoaded(e.name);
    if (limit) DB_LimitPendingOverrideSearch(true);
    if (loadXZone(e.name, e.allocFlags)) loadedAny = true;
    if (limit) DB_LimitPendingOverrideSearch(false);
    DB_LoadProgressZoneDone();
  }
  if (!loadedAny) g_load.started.store(true);
  DB_SetStreamSetupPhase(true);
  DB_StreamRebuild(transient);
  DB_StreamLoadRequiredParts();
  DB_SetStreamSetupPhase(false);
  DB_StreamLeaveCriticalSection();
  if (!transient) DB_StreamLock();
  if (transient) g_load.transientLoadsAwaitFinish.store(true);
  // Outside transient mode the server stays out of its frame until the
  // main thread has finished the set.
  Sys_DatabaseCompleted(!transient);
  if (!transient) {
    // The level's first priorities, seeded from the whole world.
    DB_StreamMarkSeed();
    DB_StreamTabulateIfReady();
    DB_StreamUnlock();
  }
}

void databaseThread(uint32_t /*slot*/) {
  // Errors here end the program: the thread's entry is its recovery point.
  for (;;) {
    if (g_load.exitRequested.load()) return;
    Sys_DatabaseWaitStart();
    if (g_load.exitRequested.load()) return;
    DB_ReaderFinishRead(false);
    do {
      int32_t free = ZONE_LIST_FREE;
      if (g_load.zoneListLock.compare_exchange_strong(free, ZONE_LIST_DATABASE)) {
        DB_StreamUpdate();
        g_load.zoneListLock.store(ZONE_LIST_FREE);
      } else {
        // Another thread holds the zone list: no game time passes.
        ShimClock_SleepReal(1);
      }
      Sys_DatabaseClearStart();
      if (g_load.queueCount.load() > 0) loadQueuedZones();
    } while (DB_StreamHasWork());
  }
}

void stopThread() {
  if (!g_load.threadRunning) return;
  g_load.exitRequested.store(true);
  Sys_WakeDatabaseThread();
  ShimThread_Join(Sys_GetThreadHandle(THREAD_CONTEXT_DATABASE));
  g_load.threadRunning = false;
  g_load.exitRequested.store(false);
}

// ======== the main thread's side ========

// Waits for the database thread with the render lock given up.
void waitForDatabaseThread() {
  while (!Sys_IsDatabaseReady()) Sys_WaitDatabaseReady();
}

void queueZone(int32_t* count, const char* name, uint32_t allocFlags, bool ignoredFlag) {
  if (*count >= MAX_ZONE_QUEUE)
    Com_Error(ERR_FATAL, "Too many zones in one request: the zone queue holds %d (patch and language zones included)",
              MAX_ZONE_QUEUE);
  QueueEntry& e = g_load.queue[(*count)++];
  I_strncpyz(e.name, name, sizeof(e.name));
  e.allocFlags = allocFlags;
  e.ignoredFlag = ignoredFlag;
  g_load.loadedFlags |= allocFlags;
}

void queueZoneLoads(const XZoneInfo* zoneInfo, int32_t zoneCount, bool waitForStart, bool interrupt,
                    int32_t loadMode) {
  if (DB_GetZoneCount() == MAX_LOADED_ZONES) Com_Error(ERR_FATAL, "Max zone count exceeded");
  int32_t count = 0;
  const char* language = Loc_GetLanguageName();
  char companion[MAX_ZONE_NAME * 2];
  auto queueNamed = [&](const char* format, const char* a, const char* b, const char* c, uint32_t flags,
                        bool ignored) {
    std::snprintf(companion, sizeof(companion), format, a, b, c);
    companion[MAX_ZONE_NAME - 1] = '\0';
    queueZone(&count, companion, flags, ignored);
  };
  for (int32_t i = 0; i < zoneCount; ++i) {
    const XZoneInfo& z = zoneInfo[i];
    if (!z.name) continue;
    const bool ignored = (z.allocFlags & DB_ZONE_IGNORED) != 0;
    const bool companions = !(z.allocFlags & DB_ZONE_NO_COMPANIONS);
    const uint32_t flags = z.allocFlags & ~(DB_ZONE_IGNORED | DB_ZONE_NO_COMPANIONS);
    const char* name = z.name;
    if (!I_stricmp(name, FFOTD_ZONE_NAME) || hasPrefix(name, PATCH_PREFIX)) {
      queueZone(&count, name, flags, ignored);
      continue;
    }
    const bool languageZone = !(flags & FLAGS_WITHOUT_LANGUAGE_ZONE);
    if (loadMode != DB_ZONE_LOAD_SYNC) {
      if (companions && name[0]) queueNamed("%s%s%s", PATCH_PREFIX, name, "", flags, ignored);
      if (languageZone) {
        if (companions) queueNamed("%s_%s%s", language, PATCH_PREFIX, name, flags, ignored);
        queueNamed("%s_%s%s", language, name, "", flags, ignored);
      }
      queueZone(&count, name, flags, ignored);
    } else {
      if (languageZone) queueNamed("%s_%s%s", language, name, "", flags, ignored);
      queueZone(&count, name, flags, ignored);
      if (companions) {
        queueNamed("%s_%s%s", language, PATCH_PREFIX, name, flags, ignored);
        if (name[0]) queueNamed("%s%s%s", PATCH_PREFIX, name, "", flags, ignored);
      }
    }
  }
  if (!count) return;
  Sys_CheckQuitRequest();
  g_load.streamLoadInterrupt.store(interrupt);
  Sys_ClearDatabaseSyncDone();
  Sys_ClearDatabaseDone();
  DB_StreamRaisePause();
  g_load.started.store(false);
  g_load.queueCount.store(count);
  Sys_WakeDatabaseThread();
  if (!waitForStart) return;
  R_PushRenderThreadUpdate();
  while (!g_load.started.load()) {
    Sys_CheckQuitRequest();
    // A wait for the database thread to begin: real time, no game time.
    ShimClock_SleepReal(1);
  }
  R_PopRenderThreadUpdate();
}

// The loaded zones sharing a bit with the mask, newest first.
int32_t zonesSharing(uint32_t mask, uint16_t* zones) {
  int32_t count = 0;
  for (int32_t i = DB_GetZoneCount() - 1; i >= 0; --i) {
    const uint16_t zone = DB_GetZoneInLoadOrder(i);
    if (DB_GetZoneFlags(zone) & mask) zones[count++] = zone;
  }
  return count;
}

// Frees the zones of the free mask: their assets first (keeping defaults
// for what other zones still name), then their memory.
void freeZones(uint32_t freeMask) {
  const bool screenUpdates = !(freeMask & FLAGS_FREED_WITHOUT_SCREEN);
  if (screenUpdates) R_PushRenderThreadUpdate();
  if (freeMask & DB_ZONE_UI) {
    DB_NotifyZoneListeners(&DBZoneListener::uiZoneFreed);
    Analytics_ShutdownZoneMemory();
  }
  DB_TakeModelsNeedRefresh();
  suspendAssetUsers();
  {
    DBExclusiveScope exclusive;
    uint16_t zones[MAX_LOADED_ZONES];
    const int32_t count = zonesSharing(freeMask, zones);
    DB_UnloadZoneAssets(zones, count, true);
    if (DB_TakeModelsNeedRefresh()) DB_UpdateAllXModelLods();
  }
  resumeAssetUsers();
  if (screenUpdates) R_PopRenderThreadUpdate();
}

void freeZoneMemory(uint32_t freeMask) {
  uint16_t zones[MAX_LOADED_ZONES];
  const int32_t count = zonesSharing(freeMask, zones);
  for (int32_t i = 0; i < count; ++i) {
    if (DB_IsTransientZoneFlags(DB_GetZoneFlags(zones[i]))) DB_RemoveTransientAssetsOfZone(zones[i]);
    DB_SetZoneUnloading(zones[i], true);
  }
  // Memory scopes are stacks: a zone's scope goes with every scope opened
  // after it on its side, so zones are freed newest first.
  for (int32_t i = 0; i < count; ++i)
    if (DB_GetZoneFlags(zones[i]) & freeMask & FREEABLE_FLAGS) DB_FreeZoneRecord(zones[i]);
  if (!(freeMask & ~DB_ZONE_TRANSIENT_MASK)) R_MarkMaterialSortDirty();
}

void markZonesFinished() {
  bool ui = false;
  for (int32_t i = 0; i < DB_GetZoneCount(); ++i) {
    const uint16_t zone = DB_GetZoneInLoadOrder(i);
    DB_SetZoneFinished(zone, true);
    if (!I_stricmp(DB_GetZoneName(zone), UI_ZONE_NAME)) ui = true;
  }
  if (ui) DB_NotifyZoneListeners(&DBZoneListener::uiZoneFinished);
}

// The records of a transient asset list, checked before anything changes.
struct AssetListRecord {
  XAssetType type;
  const char* name;
  const uint8_t* floats;  // xmodel only
};

[[noreturn]] void assetListDamaged(const char* listName, int32_t at, int32_t length, const char* what) {
  Com_Error(ERR_DROP, "\x1f" "Transient asset list '%s' is damaged: %s at byte %d of its %d bytes", listName, what, at,
            length);
}

void loadTransientAssetList(const char* listName) {
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, listName, false);
  if (!header.data) return;
  const RawFile* raw = static_cast<const RawFile*>(header.data);
  DB_GetRawFileBuffer(raw, g_assetListBuffer, DB_ASSET_LIST_BUFFER_SIZE);
  const int32_t length = raw->len > 0 ? raw->len : 0;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(g_assetListBuffer);

  static AssetListRecord records[MAX_TRANSIENT_XASSETS];
  uint32_t count = 0;
  int32_t at = 1;
  for (;;) {
    if (at >= length) assetListDamaged(listName, at, length, "no end marker");
    const uint8_t type = text[at];
    if (type == ASSET_LIST_END) break;
    if (type >= ASSET_TYPE_COUNT) {
      char what[64];
      std::snprintf(what, sizeof(what), "asset type %d (ASSET_TYPE_COUNT is %d)", type, ASSET_TYPE_COUNT);
      assetListDamaged(listName, at, length, what);
    }
    const int32_t nameAt = at + 1;
    const void* end = nameAt < length ? std::memchr(text + nameAt, 0, static_cast<size_t>(length - nameAt)) : nullptr;
    if (!end) assetListDamaged(listName, nameAt, length, "an asset name without its end");
    at = static_cast<int32_t>(static_cast<const uint8_t*>(end) - text) + 1;
    const uint8_t* floats = nullptr;
    if (type == ASSET_TYPE_XMODEL) {
      if (at + static_cast<int32_t>(XMODEL_TRANSIENT_FLOATS_SIZE) > length)
        assetListDamaged(listName, at, length, "a model's values cut short");
      floats = text + at;
      at += XMODEL_TRANSIENT_FLOATS_SIZE;
    }
    if (count + DB_GetTransientAssetCount() >= MAX_TRANSIENT_XASSETS) {
      char what[96];
      std::snprintf(what, sizeof(what), "more than %d transient assets (MAX_TRANSIENT_XASSETS)",
                    static_cast<int>(MAX_TRANSIENT_XASSETS));
      assetListDamaged(listName, at, length, what);
    }
    records[count++] = {static_cast<XAssetType>(type), reinterpret_cast<const char*>(text + nameAt), floats};
  }

  DBExclusiveScope exclusive;
  for (uint32_t i = 0; i < count; ++i) {
    const AssetListRecord& r = records[i];
    // A name the database knows already keeps its entry.
    if (DB_FindAssetEntry(r.type, r.name)) continue;
    XAssetEntry* entry = DB_CreateDefaultAsset(r.type, r.name);
    entry->flags |= XASSET_FLAG_TRANSIENT;
    DB_AddTransientAsset(entry, r.name, r.type);
    if (r.floats && DB_GetAssetTypeSize(r.type) >= XMODEL_TRANSIENT_FLOATS_OFFSET + XMODEL_TRANSIENT_FLOATS_SIZE)
      std::memcpy(static_cast<uint8_t*>(entry->header.data) + XMODEL_TRANSIENT_FLOATS_OFFSET, r.floats,
                  XMODEL_TRANSIENT_FLOATS_SIZE);
  }
}

}  // namespace

// ===========================================================================
// Start and stop
// ===========================================================================

namespace {

// The renderer's zone loads: a zone loaded (or loaded by the request the
// database thread just finished) is not queued again, so the client's
// request and the device's start may both name the same zones.
void loadRendererZones(const RZoneLoad* zones, int32_t count, int32_t mode) {
  constexpr int32_t MAX_RENDERER_ZONES = 8;
  waitForDatabaseThread();
  XZoneInfo list[MAX_RENDERER_ZONES];
  int32_t n = 0;
  for (int32_t i = 0; i < count && n < MAX_RENDERER_ZONES; ++i) {
    if (zones[i].name && DB_FindZoneRecord(zones[i].name)) continue;
    list[n++] = {zones[i].name, zones[i].allocFlags, zones[i].freeFlags};
  }
  if (n) DB_LoadZones(list, n, mode);
}

}  // namespace

void DB_InitThread() {
  // A restart of the database (tests start the engine more than once).
  stopThread();
  for (int32_t i = 0; i < DB_GetZoneCount(); ++i) closeZoneFile(DB_GetZoneFile(DB_GetZoneInLoadOrder(i)));
  g_load.queueCount.store(0);
  g_load.loadedFlags = 0;
  g_load.suspended = false;
  g_load.streamEntered = false;
  g_load.transientLoadsAwaitFinish.store(false);
  g_load.zoneListLock.store(ZONE_LIST_FREE);
  g_load.pauseRequest.store(false);
  g_load.pauseAck.store(true);
  g_load.zoneLoadInProgress.store(false);
  g_load.streamLoadInterrupt.store(false);

  // "exec" finds raw-file assets through the database, and the core's
  // tables and files their assets.
  Cmd_SetRawFileHook(DB_ReadRawFile);
  Com_SetAssetHooks(ComAssetHooks{findStringTable, findStructuredDataDefSet, isStringTableDefault, DB_ReadRawFile});
  Loc_SetHooks(LocHooks{findLocalizedText});
  // Info-string fields name tracers and lasers (asset headers found here)
  // and effects, which register through the effects system by name (it
  // sits below the database and has no start-up step of its own).
  static_assert(INFO_ASSET_TYPE_TRACER == ASSET_TYPE_TRACER && INFO_ASSET_TYPE_LASER == ASSET_TYPE_LASER);
  Info_SetAssetHook([](int32_t type, const char* name) -> void* {
    if (type < 0 || static_cast<uint32_t>(type) >= ASSET_TYPE_COUNT) return nullptr;
    return DB_FindAssetHeader(static_cast<XAssetType>(type), name, true).data;
  });
  Info_SetFxHook([](const char* name) -> void* { return const_cast<FxEffectDef*>(FX_Register(name)); });
  // Effects find their definitions through the database: a name no zone
  // holds is the default definition.
  static constexpr FxEffectDefSource EFFECT_DEFS{
      [](const char* name) -> const FxEffectDef* { return DB_FindAssetHeader(ASSET_TYPE_FX, name, true).fx; },
      [](void (*fn)(const FxEffectDef* def, void* argument), void* argument) {
        struct Call {
          void (*fn)(const FxEffectDef*, void*);
          void* argument;
        } call{fn, argument};
        DB_EnumAssets(
            ASSET_TYPE_FX,
            [](XAssetHeader header, void* a) {
              const Call* c = static_cast<const Call*>(a);
              c->fn(header.fx, c->argument);
            },
            &call, false);
      }};
  FX_SetEffectDefSource(&EFFECT_DEFS);
  // And the vector fields their elements place (none when no zone has one).
  static constexpr FxVectorFieldSource VECTOR_FIELDS{[](const char* name) -> const VectorField* {
    return static_cast<const VectorField*>(DB_FindAssetHeader(ASSET_TYPE_VECTORFIELD, name, false).data);
  }};
  FX_SetVectorFieldSource(&VECTOR_FIELDS);
  // And the map's effects asset: the one loaded "fx_map" record.
  static constexpr FxMapEffectsSource MAP_EFFECTS{[](const char* mapName) -> void* {
    return DB_FindAssetHeader(ASSET_TYPE_FX_MAP, mapName, false).data;
  }};
  FX_SetMapEffectsSource(&MAP_EFFECTS);
  // Sound finds the zones' alias lists through the database.
  static constexpr SndAliasListSource SOUND_LISTS{DB_FindSoundAliasList};
  SND_SetAliasListSource(&SOUND_LISTS);
  // And the reverb and doppler presets the environment names (none is made
  // for a missing name: the environment falls back to "default" itself).
  static constexpr SndPresetSource SOUND_PRESETS{
      [](const char* name) {
        return static_cast<const SndReverbPresetRecord*>(DB_FindAssetHeader(ASSET_TYPE_REVERBPRESET, name, false).data);
      },
      [](const char* name) {
        return static_cast<const DopplerPreset*>(DB_FindAssetHeader(ASSET_TYPE_DOPPLERPRESET, name, false).data);
      }};
  SND_SetPresetSource(&SOUND_PRESETS);
  // The renderer registers models by name through the database. A missing
  // model is the renderer's default object (null): no zone need carry the
  // default model for a name a configstring or script made up.
  static constexpr RModelSource MODELS{[](const char* name) {
    return DB_FindAssetHeader(ASSET_TYPE_XMODEL, name, false).model;
  }};
  R_SetModelSource(&MODELS);
  // And materials: a name no zone holds answers null, which the 2D
  // commands draw with their default material.
  static constexpr RMaterialSource MATERIALS{[](const char* name) {
    return static_cast<Material*>(DB_FindAssetHeader(ASSET_TYPE_MATERIAL, name, false).data);
  }};
  R_SetMaterialSource(&MATERIALS);
  // And the material code's lookups, walks and pool positions (no default
  // is made: the built-in tables must find the very names).
  static constexpr RMaterialAssets MATERIAL_ASSETS{
      DB_FindAssetData, DB_ForEachAssetData,
      DB_GetMaterialAtIndex, DB_GetMaterialIndex,
      [] { return g_load.zoneLoadInProgress.load(); }};
  R_SetMaterialAssets(&MATERIAL_ASSETS);
  // And which materials still wait for streamed images (the 2D builders
  // skip them).
  R_SetMaterialStreamQuery(DB_IsMaterialStreamPending);
  // And the renderer's world: the map's "gfx_map" asset, none when no
  // zone holds it (R_LoadWorld refuses the map then).
  static constexpr RWorldSource WORLDS{[](const char* name) {
    return static_cast<const GfxMap*>(DB_FindAssetHeader(ASSET_TYPE_GFX_MAP, name, false).data);
  }};
  R_SetWorldSource(&WORLDS);
  // And light definitions: a missing one is a copy of the type's default
  // when a zone holds that, else none (the renderer keeps its own).
  static constexpr RLightDefSource LIGHT_DEFS{[](const char* name) -> const LightDef* {
    if (auto* found = static_cast<const LightDef*>(DB_FindAssetHeader(ASSET_TYPE_LIGHTDEF, name, false).data))
      return found;
    if (!DB_FindAssetHeader(ASSET_TYPE_LIGHTDEF, DB_GetDefaultAssetName(ASSET_TYPE_LIGHTDEF), false).data)
      return nullptr;
    return static_cast<const LightDef*>(DB_FindAssetHeader(ASSET_TYPE_LIGHTDEF, name, true).data);
  }};
  R_SetLightDefSource(&LIGHT_DEFS);
  // And fonts: a missing font is the type's default font.
  static constexpr RFontSource FONTS{
      [](const char* name) { return static_cast<Font*>(DB_FindAssetHeader(ASSET_TYPE_FONT, name, false).data); },
      [] { return static_cast<Font*>(DB_FindAssetHeader(ASSET_TYPE_FONT, DB_GetDefaultAssetName(ASSET_TYPE_FONT), false).data);
      }};
  R_SetFontSource(&FONTS);
  // And images: a missing image is a copy of the type's default image, or
  // none while no zone holds the default either (content without images).
  static constexpr RImageSource IMAGES{[](const char* name) -> GfxImage* {
    if (GfxImage* found = DB_FindAssetHeader(ASSET_TYPE_IMAGE, name, false).image) return found;
    if (!DB_FindAssetHeader(ASSET_TYPE_IMAGE, DB_GetDefaultAssetName(ASSET_TYPE_IMAGE), false).data) return nullptr;
    return DB_FindAssetHeader(ASSET_TYPE_IMAGE, name, true).image;
  },
  // A device reset walks every loaded image and holds streaming paused.
  [](void (*fn)(GfxImage*, void*), void* argument) {
    struct Walk {
      void (*fn)(GfxImage*, void*);
      void* argument;
    } walk{fn, argument};
    DB_EnumAssets(ASSET_TYPE_IMAGE, [](XAssetHeader h, void* w) {
      const Walk* k = static_cast<const Walk*>(w);
      if (h.image) k->fn(h.image, k->argument);
    }, &walk, true);
  },
  DB_StreamPauseAndWaitIdle, DB_StreamLowerPause};
  R_SetImageSource(&IMAGES);
  // And colour tables: a name no zone holds answers null.
  static constexpr RClutAssetHooks CLUTS{[](const char* name) {
    return static_cast<const Clut*>(DB_FindAssetHeader(ASSET_TYPE_CLUT, name, false).data);
  }};
  R_SetClutAssetHooks(&CLUTS);
  // The renderer loads its zones when its device exists.
  static constexpr RZoneLoadHooks RENDERER_ZONES{loadRendererZones, DB_SyncZoneLoads};
  R_SetZoneLoadHooks(&RENDERER_ZONES);
  // The shader preload's progress is the other half of the loading bar.
  ShaderUpload_SetProgressReport(DB_LoadProgressTrackRatio);
  // A stream-file read moves the disc away from where the reader left it.
  StreamFile_SetReaderHeadHook(DB_ReaderForgetHeadFile);
  PMem_SetZoneContext(&ZONE_CONTEXT);
  // The zone folders follow the language the file system chose.
  Sys_InitStreamFolders(Loc_GetLanguageFullName());
  g_load.initialized.store(true);
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
  DB_StreamInit();
  DB_StreamInitReads();
  DB_StreamInitTabulation();
  Sys_DatabaseCompleted(false);
  Sys_DatabaseSyncDone();
  if (!Sys_SpawnDatabaseThread(databaseThread)) Sys_Error("Failed to create database thread");
  g_load.threadRunning = true;
}

void DB_Shutdown() {
  SND_SetAliasListSource(nullptr);
  SND_SetPresetSource(nullptr);
  R_SetModelSource(nullptr);
  R_SetMaterialSource(nullptr);
  R_SetMaterialAssets(nullptr);
  R_SetMaterialStreamQuery(nullptr);
  R_SetWorldSource(nullptr);
  R_SetLightDefSource(nullptr);
  R_SetFontSource(nullptr);
  R_SetImageSource(nullptr);
  R_SetClutAssetHooks(nullptr);
  R_SetZoneLoadHooks(nullptr);
  ShaderUpload_SetProgressReport(nullptr);
  g_load.streamLoadInterrupt.store(true);
  if (!g_load.initialized.load()) {
    while (DB_GetZoneCount()) DB_FreeZoneRecord(DB_GetZoneInLoadOrder(DB_GetZoneCount() - 1));
    return;
  }
  DB_SyncZoneLoads();
  suspendAssetUsers();
  {
    DBExclusiveScope exclusive;
    uint16_t zones[MAX_LOADED_ZONES];
    const int32_t count = zonesSharing(~0u, zones);
    DB_UnloadZoneAssets(zones, count, false);
    DB_FreeAllAssetEntries();
    DB_PurgeUnreachableDefaults();
    // Definitions linked outside any zone made copies no unload frees.
    FX_ReleaseAllEffectDefCopies();
  }
  while (DB_GetZoneCount()) DB_FreeZoneRecord(DB_GetZoneInLoadOrder(DB_GetZoneCount() - 1));
  resumeAssetUsers();
  R_StreamShutdown();
  stopThread();
  DB_CloseImagePackFiles();
  g_load.loadedFlags = 0;
  g_load.initialized.store(false);
  Com_SetAssetHooks(ComAssetHooks{});
  Loc_SetHooks(LocHooks{});
  PMem_SetZoneContext(nullptr);
}

// ===========================================================================
// Zone sets
// ===========================================================================

void DB_LoadZones(const XZoneInfo* zoneInfo, int32_t zoneCount, int32_t mode) {
  // 1. The database thread's previous request is complete.
  waitForDatabaseThread();
  if (Sys_DatabaseWantsServerStopped() && !g_load.transientLoadsAwaitFinish.load() && !Sys_IsDatabaseSyncDone())
    DB_FinishZoneLoads(false);

  // 2. The mode.
  const bool waitForStart = mode == DB_LOAD_ASYNC_WAIT_START;
  const bool transientRequest = mode == DB_LOAD_TRANSIENT;
  const bool interrupt = mode == DB_LOAD_SYNC_INTERRUPT;
  const int32_t loadMode =
      mode == DB_LOAD_SYNC || mode == DB_LOAD_SYNC_INTERRUPT ? DB_ZONE_LOAD_SYNC : DB_ZONE_LOAD_ASYNC;

  // 3. What to load and what to free.
  uint32_t allocMask = 0;
  uint32_t freeFlags = 0;
  for (int32_t i = 0; zoneInfo && i < zoneCount; ++i) {
    allocMask |= zoneInfo[i].allocFlags;
    freeFlags |= zoneInfo[i].freeFlags;
  }
  uint32_t freeMask = 0;
  for (int32_t i = 0; i < DB_GetZoneCount(); ++i) {
    const uint32_t flags = DB_GetZoneFlags(DB_GetZoneInLoadOrder(i));
    if (flags & freeFlags) freeMask |= flags;
  }
  if (mode != DB_LOAD_ASYNC_PURGE && (!zoneInfo || zoneCount <= 0 || (!allocMask && !freeMask))) return;

  // 4. A set that loads or frees only transient zones.
  if (allocMask) {
    if (!(allocMask & ~DB_ZONE_TRANSIENT_MASK)) DB_SetTransientMode(true);
  } else if (freeMask && !(freeMask & ~DB_ZONE_TRANSIENT_MASK)) {
    DB_SetTransientMode(true);
  }

  // 5. The other threads at a safe point, the last set finished.
  if (!transientRequest) Com_SyncThreads();
  g_load.streamLoadInterrupt.store(true);
  DB_SyncZoneLoads();

  // 6. and 7. Free.
  if (freeMask) freeZones(freeMask);
  if (freeMask || mode == DB_LOAD_ASYNC_PURGE) {
    {
      DBExclusiveScope exclusive;
      DB_PurgeUnreachableDefaults();
    }
    if (freeMask) freeZoneMemory(freeMask);
  }

  // 8.
  DB_SetLoadMode(loadMode);
  g_load.loadedFlags &= ~freeMask;

  // 9. Nothing to load.
  if (!allocMask) {
    if (!DB_IsTransientMode()) DB_SyncZoneLoads();
    DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
    DB_SetTransientMode(false);
    return;
  }

  // 10. Queue.
  if (allocMask & DB_ZONE_UI) DB_NotifyZoneListeners(&DBZoneListener::uiZoneQueued);
  if (loadMode == DB_ZONE_LOAD_SYNC) suspendAssetUsers();
  queueZoneLoads(zoneInfo, zoneCount, waitForStart, interrupt, loadMode);

  // 11. Synchronous modes wait and finish.
  if (loadMode != DB_ZONE_LOAD_SYNC) return;
  waitForDatabaseThread();
  resumeAssetUsers();
  DB_FinishZoneLoads(false);
}

void DB_LoadLevelZones(const char* levelName, uint32_t flags, bool loadPatches) {
  if (!levelName) levelName = "";
  if (hasPrefix(levelName, "mp_")) Com_Error(ERR_DROP, "\x1f" "Cannot load mp map '%s' from SP", levelName);
  DB_ResetTransientSlots();
  DB_NotifyZoneListeners(&DBZoneListener::levelLoad);
  const XZoneInfo freeLevel{nullptr, 0, DB_FREE_BEFORE_LEVEL};
  DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC_PURGE);
  R_UpdateShadowMapEnable(0);
  DB_StreamReset();

  bool noStreamSync = false;
  bool transientLevel = false;
  if (!(flags & DB_ZONE_CODE)) {
    const StringTable* table = nullptr;
    StringTable_GetAsset("sp/levels_nostreamsync.csv", &table);
    noStreamSync = StringTable_LookupRowNumForValue(table, 0, levelName) >= 0;
    table = nullptr;
    StringTable_GetAsset("sp/levels_transient.csv", &table);
    transientLevel = StringTable_LookupRowNumForValue(table, 0, levelName) >= 0;
  }

  char name[MAX_ZONE_NAME];
  I_strncpyz(name, levelName, sizeof(name));
  const XZoneInfo level{name, loadPatches ? DB_ZONE_IGNORED | DB_ZONE_LEVEL
                                          : DB_ZONE_NO_COMPANIONS | DB_ZONE_IGNORED | DB_ZONE_LEVEL,
                        0};
  // The loading screen's plan, before the database thread reports into it.
  const uint64_t expected = DB_LEVEL_ZONE_EXPECTED_BYTES;
  DB_BeginLoadProgress(&level, &expected, 1, transientLevel ? DB_LOAD_PROGRESS_TRANSIENT_BYTES : 0,
                       noStreamSync ? 0 : DB_LOAD_PROGRESS_SYNC_BYTES);
  DB_LoadZones(&level, 1, DB_LOAD_ASYNC_WAIT_START);
  DB_SetNoStreamSync(noStreamSync);

  char list[MAX_ZONE_NAME * 2];
  std::snprintf(list, sizeof(list), "transient/%s.asslist", name);
  loadTransientAssetList(list);
  if (DB_IsPatchZoneLoaded(name)) {
    std::snprintf(list, sizeof(list), "transient/%s%s.asslist", PATCH_PREFIX, name);
    loadTransientAssetList(list);
  }
}

void DB_FreeLevelZones() {
  DB_ResetTransientSlots();
  const XZoneInfo freeLevel{nullptr, 0, DB_FREE_LEVEL_ZONES};
  DB_LoadZones(&freeLevel, 1, DB_LOAD_ASYNC);
}

void DB_FinishZoneLoadsIfDone() {
  if (g_load.transientLoadsAwaitFinish.load() || Sys_IsDatabaseSyncDone() || !Sys_IsDatabaseReady()) return;
  DB_FinishZoneLoads(false);
}

void DB_SyncZoneLoads() {
  if (Sys_IsDatabaseSyncDone()) return;
  R_PushRenderThreadUpdate();
  waitForDatabaseThread();
  R_PopRenderThreadUpdate();
  DB_FinishZoneLoads(false);
}

// Waits for the zone loads alone. The shader preload's queue outlives the
// loads (the render thread empties it in frames without a 3D scene), but
// nothing here has to see it empty before going on, so it is not waited
// for.
void DB_SyncZoneLoadsAndUploads() { DB_SyncZoneLoads(); }

void DB_FinishZoneLoads(bool transient) {
  if (Sys_IsDatabaseSyncDone()) return;
  if (transient)
    g_load.transientLoadsAwaitFinish.store(false);
  else if (g_load.transientLoadsAwaitFinish.load())
    return;
  if (DB_GetPendingOverrideCount()) {
    const int32_t updates = R_PopAllRenderThreadUpdates();
    suspendAssetUsers();
    {
      DBExclusiveScope exclusive;
      DB_ApplyPendingOverrides(transient);
      if (transient) DB_UpdateAllXModelLods();
    }
    if (transient) R_MarkMaterialSortDirty();
    resumeAssetUsers();
    R_PushRenderThreadUpdates(updates);
  } else {
    DB_NotifyZoneListeners(&DBZoneListener::relinkAssets);
  }
  DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
  markZonesFinished();
  Sys_DatabaseSyncDone();
  DB_SetTransientMode(false);
}

void DB_FinishTransientZoneLoads() { DB_FinishZoneLoads(true); }

void DB_CancelLoadAndWait() {
  g_load.streamLoadInterrupt.store(true);
  waitForDatabaseThread();
}

void DB_BeginZoneChange() {
  R_PauseRenderThread();
  DB_NotifyZoneListeners(&DBZoneListener::beginZoneChange);
}

// ===========================================================================
// Queries
// ===========================================================================

bool DB_IsZoneLoaded(const char* name, bool sync) {
  if (sync) DB_SyncZoneLoads();
  const uint16_t zone = DB_FindZoneRecord(name);
  return zone && (sync || DB_IsZoneFinished(zone));
}

bool DB_IsZoneGone(const char* name) {
  const uint16_t zone = DB_FindZoneRecord(name);
  return !zone || DB_IsZoneUnloading(zone);
}

bool DB_IsPatchZoneLoaded(const char* name) {
  char patch[MAX_ZONE_NAME * 2];
  std::snprintf(patch, sizeof(patch), "%s%s", PATCH_PREFIX, name ? name : "");
  return DB_FindZoneRecord(patch) != 0;
}

bool DB_IsLocalizedZoneName(const char* name) {
  const char* language = Loc_GetLanguageName();
  const size_t length = std::strlen(language);
  return name && hasPrefix(name, language) && name[length] == '_';
}

bool DB_IsPatchZoneName(const char* name) {
  if (!name) return false;
  if (hasPrefix(name, PATCH_PREFIX)) return true;
  return DB_IsLocalizedZoneName(name) && hasPrefix(name + std::strlen(Loc_GetLanguageName()) + 1, PATCH_PREFIX);
}

bool DB_IsTransientZoneName(const char* name) {
  if (!name) return false;
  const size_t length = std::strlen(name);
  return length >= 3 && !I_stricmp(name + length - 3, "_tr");
}

uint32_t DB_GetLoadedZoneFlags() { return g_load.loadedFlags; }
bool DB_TransientLoadsAwaitFinish() { return g_load.transientLoadsAwaitFinish.load(); }
int32_t DB_GetZoneAllocSide() { return DB_GetZoneMemorySide(DB_GetCurrentZoneIndex()); }
bool DB_IsStreamLoadInterrupted() { return g_load.streamLoadInterrupt.load(); }

bool DB_IsLoadingThread() { return g_load.initialized.load() && Sys_IsDatabaseThread(); }

// ===========================================================================
// Hand-shakes
// ===========================================================================

void DB_RequestPause() {
  g_load.pauseRequest.store(true);
  // A wait for the database thread to park: real time, no game time.
  while (!g_load.pauseAck.load()) ShimClock_SleepReal(0);
}

void DB_ReleasePause() { g_load.pauseRequest.store(false); }

void DB_AddStepPausePoint() {
  if (Sys_IsDatabaseThread()) pausePoint();
}

void DB_LockZoneList() {
  DB_StreamRaisePause();
  for (;;) {
    int32_t free = ZONE_LIST_FREE;
    if (g_load.zoneListLock.compare_exchange_strong(free, ZONE_LIST_OTHER)) return;
    const bool heldRenderLock = Sys_HoldsRenderLock();
    if (heldRenderLock) Sys_ReleaseRenderLock();
    Sys_CheckQuitRequest();
    // A wait for the database thread's update: real time, no game time.
    ShimClock_SleepReal(1);
    if (heldRenderLock) R_AcquireDeviceLock();
  }
}

void DB_UnlockZoneList() {
  int32_t held = ZONE_LIST_OTHER;
  g_load.zoneListLock.compare_exchange_strong(held, ZONE_LIST_FREE);
  DB_StreamLowerPause();
}
