// Recording stand-in of the database's zone requests and streaming. Zone
// requests get real zone records (so the asset entries can name them, and a
// free unloads their assets through the real unload and purge) but no file is
// read; the loaded-flags mask and the finished-set state are kept here. The
// streaming steps the asset pools reach answer as a database without
// streamed content would, and the steps a zone load reaches in the zone
// thread, the load progress and structured data answer as theirs would with
// nothing to do.
#include "database/db_public.h"
#include "database/db_standin.h"

#include "core/calllog.h"
#include "core/commands/cmd.h"
#include "core/error.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_link.h"
#include "database/db_stream_info.h"
#include "database/db_zone.h"

namespace {

struct DatabaseState {
  bool initialized = false;
  bool threadStartFails = false;
  bool setFinished = true;
  uint32_t loadedFlags = 0;
};
DatabaseState db;

// Allocation flags removed when a zone is queued.
constexpr uint32_t ZONE_FLAG_IGNORED = 0x20;
constexpr uint32_t ZONE_FLAG_NO_COMPANIONS = 0x400;

// Unloads the assets of the zones (newest first), purges the defaults
// nothing uses any more and empties the zone records.
void unloadZones(const uint16_t* zones, int32_t count, bool keepDefaults) {
  if (db.initialized) {
    DBExclusiveScope exclusive;
    // Copies still waiting to override belong to the zones going.
    if (DB_GetPendingOverrideCount()) DB_ApplyPendingOverrides(false);
    DB_UnloadZoneAssets(zones, count, keepDefaults);
    if (DB_TakeModelsNeedRefresh()) DB_UpdateAllXModelLods();
    if (!keepDefaults) DB_FreeAllAssetEntries();
    DB_PurgeUnreachableDefaults();
  }
  for (int32_t i = 0; i < count; ++i) {
    DB_RemoveTransientAssetsOfZone(zones[i]);
    DB_RemoveZoneRecord(zones[i]);
  }
}

void freeZones(uint32_t freeFlags) {
  // Frees every loaded zone sharing a bit with the free flags; the code
  // zones (0x1) are never chosen by the masks the engine uses.
  uint16_t zones[MAX_LOADED_ZONES];
  int32_t count = 0;
  uint32_t freedFlags = 0;
  for (int32_t i = DB_GetZoneCount() - 1; i >= 0; --i) {
    const uint16_t zone = DB_GetZoneInLoadOrder(i);
    if (!(DB_GetZoneFlags(zone) & freeFlags)) continue;
    CallLog_Recordf("DB_LoadZones free %s", DB_GetZoneName(zone));
    freedFlags |= DB_GetZoneFlags(zone);
    zones[count++] = zone;
  }
  if (count) unloadZones(zones, count, true);
  db.loadedFlags &= ~freedFlags;
}

}  // namespace

void DB_InitThread() {
  CallLog_Record("DB_InitThread");
  // "exec" finds raw-file assets through the database.
  Cmd_SetRawFileHook(DB_ReadRawFile);
  db.initialized = true;
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
  if (db.threadStartFails) Sys_Error("Failed to create database thread");
}

void DB_LoadZones(const XZoneInfo* zoneInfo, int32_t zoneCount, int32_t mode) {
  if (!zoneInfo || zoneCount <= 0) return;
  uint32_t freeFlags = 0;
  for (int32_t i = 0; i < zoneCount; ++i) freeFlags |= zoneInfo[i].freeFlags;
  if (freeFlags) freeZones(freeFlags);

  for (int32_t i = 0; i < zoneCount; ++i) {
    const XZoneInfo& z = zoneInfo[i];
    if (!z.name) {
      CallLog_Recordf("DB_LoadZones - free 0x%x mode %d", z.freeFlags, mode);
      continue;
    }
    CallLog_Recordf("DB_LoadZones %s flags 0x%x free 0x%x mode %d", z.name, z.allocFlags, z.freeFlags, mode);
    const uint32_t flags = z.allocFlags & ~(ZONE_FLAG_IGNORED | ZONE_FLAG_NO_COMPANIONS);
    if (DB_GetZoneCount() == MAX_LOADED_ZONES) Sys_Error("Max zone count exceeded");
    DB_AddZoneRecord(z.name, flags);
    db.loadedFlags |= flags;
    db.setFinished = false;
  }
  // Synchronous modes return with the set finished.
  if (mode == DB_LOAD_SYNC || mode == DB_LOAD_SYNC_INTERRUPT) db.setFinished = true;
}

void DB_FinishZoneLoadsIfDone() {
  if (db.setFinished) return;
  CallLog_Record("DB_FinishZoneLoadsIfDone finish");
  if (DB_GetPendingOverrideCount()) {
    DBExclusiveScope exclusive;
    DB_ApplyPendingOverrides(false);
  }
  DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
  db.setFinished = true;
}

uint32_t DB_GetLoadedZoneFlags() { return db.loadedFlags; }

void DB_BeginZoneChange() { CallLog_Record("DB_BeginZoneChange"); }
void DB_ResetTransientSlots() { CallLog_Record("DB_ResetTransientSlots"); }

void DB_CancelLoadAndWait() { CallLog_Record("DB_CancelLoadAndWait"); }

void DB_Shutdown() {
  CallLog_Record("DB_Shutdown");
  uint16_t zones[MAX_LOADED_ZONES];
  int32_t count = 0;
  for (int32_t i = DB_GetZoneCount() - 1; i >= 0; --i) zones[count++] = DB_GetZoneInLoadOrder(i);
  unloadZones(zones, count, false);
  db.loadedFlags = 0;
  db.setFinished = true;
  db.initialized = false;
}

void DB_StreamFinishTabulation(int32_t wake) { CallLog_Recordf("DB_StreamFinishTabulation %d", wake); }

bool DB_IsZoneLoaded(const char* name) { return DB_FindZoneRecord(name) != 0; }

// ---- streaming as the asset pools see it ----

int32_t DB_ImageStreamCopy(GfxImage*, GfxImage*, int32_t mode) {
  CallLog_Recordf("DB_ImageStreamCopy %d", mode);
  return 1;
}
int32_t DB_MaterialStreamCopy(Material*, Material*, int32_t mode) {
  CallLog_Recordf("DB_MaterialStreamCopy %d", mode);
  return 1;
}
int32_t DB_ModelStreamCopy(XModel*, XModel*, int32_t mode) {
  CallLog_Recordf("DB_ModelStreamCopy %d", mode);
  return 1;
}
void DB_ImageStreamPostLoad(GfxImage*) { CallLog_Record("DB_ImageStreamPostLoad"); }
void DB_MaterialStreamPostLoad(Material*, bool isNew) { CallLog_Recordf("DB_MaterialStreamPostLoad %d", isNew); }
void DB_ModelStreamPostLoad(XModel*, bool isNew) { CallLog_Recordf("DB_ModelStreamPostLoad %d", isNew); }
void DB_ImageStreamRemove(GfxImage*) { CallLog_Record("DB_ImageStreamRemove"); }
void DB_MaterialStreamRemove(Material*) { CallLog_Record("DB_MaterialStreamRemove"); }
void DB_ModelStreamRemove(XModel*) { CallLog_Record("DB_ModelStreamRemove"); }
void DB_ReleaseStreamedImage(GfxImage*) { CallLog_Record("DB_ReleaseStreamedImage"); }
void DB_ModelStreamUnload(XModel*) { CallLog_Record("DB_ModelStreamUnload"); }
void DB_StreamLeaveCriticalSectionIfOwner() {}
void DB_SetTransientDatabaseWait() { CallLog_Record("DB_SetTransientDatabaseWait"); }

// ---- what a zone load reaches ----

// Nobody asks the database thread to pause yet.
void DB_AddStepPausePoint() {}
void DB_SortStructuredDataDefSet(void*) { CallLog_Record("DB_SortStructuredDataDefSet"); }
// No load progress is shown yet: it counts as finished.
bool DB_LoadProgressFinished() { return true; }
void DB_LoadProgressZoneHeader(uint64_t, uint64_t) {}
void DB_LoadProgressAddZoneBytes(uint64_t) {}

// ---- test control ----

void DB_StandInSetThreadStartFails(bool fails) { db.threadStartFails = fails; }

bool DB_StandInIsSetFinished() { return db.setFinished; }
int32_t DB_StandInGetLoadedZoneCount() { return DB_GetZoneCount(); }
void DB_StandInReset() {
  db = DatabaseState{};
  DB_InitZones();
}
