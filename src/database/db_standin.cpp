// Recording stand-in of the asset database's zone requests. It keeps the
// loaded zones by name and flags, the loaded-flags mask, whether the last
// set is finished, and raw files that tests provide. No thread, no files.
#include "database/db_public.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/calllog.h"
#include "core/error.h"

namespace {

constexpr int32_t STANDIN_MAX_RAWFILES = 32;

struct StandInZone {
  char name[MAX_ZONE_NAME];
  uint32_t allocFlags;
};

struct StandInRawFile {
  char name[MAX_ZONE_NAME];
  std::string text;
};

struct DatabaseState {
  bool initialized = false;
  bool threadStartFails = false;
  bool emptyModelDone = false;
  bool setFinished = true;
  uint32_t loadedFlags = 0;
  StandInZone zones[MAX_LOADED_ZONES] = {};
  int32_t zoneCount = 0;
  StandInRawFile rawFiles[STANDIN_MAX_RAWFILES];
  int32_t rawFileCount = 0;
};
DatabaseState db;

// Allocation flags removed when a zone is queued.
constexpr uint32_t ZONE_FLAG_IGNORED = 0x20;
constexpr uint32_t ZONE_FLAG_NO_COMPANIONS = 0x400;

void freeZones(uint32_t freeFlags) {
  // Frees every loaded zone sharing a bit with the free flags; the code
  // zones (0x1) are never chosen by the masks the engine uses.
  int32_t kept = 0;
  uint32_t freedFlags = 0;
  for (int32_t i = 0; i < db.zoneCount; ++i) {
    if (db.zones[i].allocFlags & freeFlags) {
      CallLog_Recordf("DB_LoadZones free %s", db.zones[i].name);
      freedFlags |= db.zones[i].allocFlags;
      continue;
    }
    db.zones[kept++] = db.zones[i];
  }
  db.zoneCount = kept;
  db.loadedFlags &= ~freedFlags;
}

}  // namespace

void DB_InitThread() {
  CallLog_Record("DB_InitThread");
  if (db.threadStartFails) Sys_Error("Failed to create database thread");
  db.initialized = true;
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
    if (db.zoneCount == MAX_LOADED_ZONES) Sys_Error("Max zone count exceeded");
    StandInZone& slot = db.zones[db.zoneCount++];
    std::snprintf(slot.name, sizeof(slot.name), "%s", z.name);
    slot.allocFlags = flags;
    db.loadedFlags |= flags;
    db.setFinished = false;
  }
  // Synchronous modes return with the set finished.
  if (mode == DB_LOAD_SYNC || mode == DB_LOAD_SYNC_INTERRUPT) db.setFinished = true;
}

void DB_FinishZoneLoadsIfDone() {
  if (db.setFinished) return;
  CallLog_Record("DB_FinishZoneLoadsIfDone finish");
  db.setFinished = true;
}

uint32_t DB_GetLoadedZoneFlags() { return db.loadedFlags; }

void DB_BeginZoneChange() { CallLog_Record("DB_BeginZoneChange"); }
void DB_ResetTransientSlots() { CallLog_Record("DB_ResetTransientSlots"); }

void DB_InitEmptyModel() {
  CallLog_Record("DB_InitEmptyModel");
  db.emptyModelDone = true;
}

void DB_CancelLoadAndWait() { CallLog_Record("DB_CancelLoadAndWait"); }
void DB_ReleaseXAssets() { CallLog_Record("DB_ReleaseXAssets"); }

void DB_Shutdown() {
  CallLog_Record("DB_Shutdown");
  db.zoneCount = 0;
  db.loadedFlags = 0;
  db.setFinished = true;
  db.initialized = false;
}

void DB_StreamFinishTabulation(int32_t wake) { CallLog_Recordf("DB_StreamFinishTabulation %d", wake); }

char* DB_ReadRawFile(const char* name, char* destination, int32_t size) {
  if (!name || !destination) return nullptr;
  for (int32_t i = 0; i < db.rawFileCount; ++i) {
    const StandInRawFile& f = db.rawFiles[i];
    if (std::strcmp(f.name, name) != 0) continue;
    const int64_t needed = static_cast<int64_t>(f.text.size()) + 1;
    if (needed > size) Com_Error(ERR_DROP, "\x1f" "rawfile '%s' exceeded max size for len %d", name, static_cast<int>(needed));
    std::memcpy(destination, f.text.c_str(), static_cast<size_t>(needed));
    return destination;
  }
  return nullptr;
}

bool DB_IsZoneLoaded(const char* name) {
  if (!name) return false;
  for (int32_t i = 0; i < db.zoneCount; ++i)
    if (std::strcmp(db.zones[i].name, name) == 0) return true;
  return false;
}

void DB_StandInSetThreadStartFails(bool fails) { db.threadStartFails = fails; }

void DB_StandInAddRawFile(const char* name, const char* text) {
  if (!name || std::strlen(name) >= static_cast<size_t>(MAX_ZONE_NAME)) return;
  for (int32_t i = 0; i < db.rawFileCount; ++i) {
    if (std::strcmp(db.rawFiles[i].name, name) == 0) {
      db.rawFiles[i].text = text ? text : "";
      return;
    }
  }
  if (db.rawFileCount == STANDIN_MAX_RAWFILES) return;
  StandInRawFile& f = db.rawFiles[db.rawFileCount++];
  std::snprintf(f.name, sizeof(f.name), "%s", name);
  f.text = text ? text : "";
}

bool DB_StandInIsSetFinished() { return db.setFinished; }
int32_t DB_StandInGetLoadedZoneCount() { return db.zoneCount; }
void DB_StandInReset() { db = DatabaseState{}; }
