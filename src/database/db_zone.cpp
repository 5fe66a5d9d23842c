// Zone records and the load state the asset entries consult.
//
// The database thread takes a record and fills it when a zone begins to
// load, the main thread marks records finished and frees them; meanwhile
// the main thread's per-frame checks (the transient slots asking whether
// their zone is loaded or gone) and other threads search the records by
// name. The record list (names, load order, count) and the finished and
// unloading states therefore change and are searched under the zone-record
// lock. A record's flags, blocks and file belong to the thread loading the
// zone until the set is finished, and do not change while the zone stays
// loaded.
#include "database/db_zone.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/text/com_string.h"
#include "effects/fx_defs.h"

namespace {

struct ZoneRecord {
  XZoneFile file;  // file.name is the zone's name; empty: a free record
  uint32_t allocFlags;
  bool finished;
  bool unloading;
  int32_t memorySide;
  XBlock blocks[MAX_XFILE_COUNT];
};

struct ZoneState {
  ZoneRecord zones[DB_ZONE_RECORD_COUNT];
  uint16_t loadOrder[MAX_LOADED_ZONES];
  int32_t zoneCount;
  uint16_t currentZone;
  int32_t loadMode;
  // Read by lookups on any thread.
  std::atomic<bool> transientMode;
  bool streamSetupPhase;
};
ZoneState g_zones;
// Guards the record list and the finished and unloading states.
std::mutex g_recordLock;
using RecordGuard = std::lock_guard<std::mutex>;

bool validIndex(uint16_t zoneIndex) { return zoneIndex > 0 && zoneIndex < DB_ZONE_RECORD_COUNT; }
bool inUse(uint16_t zoneIndex) { return validIndex(zoneIndex) && g_zones.zones[zoneIndex].file.name[0]; }

void clearRecord(ZoneRecord& z) {
  z = ZoneRecord{};
  z.file.fd = -1;
}

}  // namespace

void DB_InitZones() {
  RecordGuard hold(g_recordLock);
  for (ZoneRecord& z : g_zones.zones) clearRecord(z);
  std::memset(g_zones.loadOrder, 0, sizeof(g_zones.loadOrder));
  g_zones.zoneCount = 0;
  g_zones.currentZone = 0;
  g_zones.loadMode = DB_ZONE_LOAD_ASYNC;
  g_zones.transientMode.store(false);
  g_zones.streamSetupPhase = false;
}

uint16_t DB_AddZoneRecord(const char* name, uint32_t allocFlags) {
  {
    RecordGuard hold(g_recordLock);
    for (uint16_t i = 1; i < DB_ZONE_RECORD_COUNT; ++i) {
      ZoneRecord& z = g_zones.zones[i];
      if (z.file.name[0]) continue;
      clearRecord(z);
      I_strncpyz(z.file.name, name && name[0] ? name : "?", sizeof(z.file.name));
      z.allocFlags = allocFlags;
      g_zones.loadOrder[g_zones.zoneCount++] = i;
      return i;
    }
  }
  Com_Error(ERR_FATAL, "Max zone count exceeded: zone '%s' would be one more than the %d zones loaded",
            name ? name : "", MAX_LOADED_ZONES);
}

void DB_RemoveZoneRecord(uint16_t zoneIndex) {
  RecordGuard hold(g_recordLock);
  if (!inUse(zoneIndex)) return;
  clearRecord(g_zones.zones[zoneIndex]);
  int32_t kept = 0;
  for (int32_t i = 0; i < g_zones.zoneCount; ++i)
    if (g_zones.loadOrder[i] != zoneIndex) g_zones.loadOrder[kept++] = g_zones.loadOrder[i];
  g_zones.zoneCount = kept;
  if (g_zones.currentZone == zoneIndex) g_zones.currentZone = 0;
}

void DB_FreeZoneRecord(uint16_t zoneIndex) {
  if (!inUse(zoneIndex)) return;
  // The aligned copies of the zone's effect definitions live as long as
  // its memory does.
  FX_ReleaseEffectDefCopies(zoneIndex);
  ZoneRecord& z = g_zones.zones[zoneIndex];
  if (z.file.fd >= 0) close(z.file.fd);
  z.file.fd = -1;
  if (z.memorySide == DB_ZONE_SIDE_BOTH) {
    PMem_Free(z.file.name, PMEM_SIDE_LOW);
    PMem_Free(z.file.name, PMEM_SIDE_HIGH);
  } else {
    PMem_Free(z.file.name, z.memorySide);
  }
  DB_RemoveZoneRecord(zoneIndex);
}

const char* DB_GetZoneName(uint16_t zoneIndex) { return validIndex(zoneIndex) ? g_zones.zones[zoneIndex].file.name : ""; }

uint32_t DB_GetZoneFlags(uint16_t zoneIndex) {
  return validIndex(zoneIndex) ? g_zones.zones[zoneIndex].allocFlags : 0;
}

bool DB_IsTransientZoneFlags(uint32_t allocFlags) { return (allocFlags & DB_ZONE_TRANSIENT_MASK) != 0; }

uint16_t DB_FindZoneRecord(const char* name) {
  if (!name || !name[0]) return 0;
  RecordGuard hold(g_recordLock);
  for (int32_t i = 0; i < g_zones.zoneCount; ++i) {
    const uint16_t index = g_zones.loadOrder[i];
    if (!I_stricmp(g_zones.zones[index].file.name, name)) return index;
  }
  return 0;
}

XZoneFile* DB_GetZoneFile(uint16_t zoneIndex) { return validIndex(zoneIndex) ? &g_zones.zones[zoneIndex].file : nullptr; }
XBlock* DB_GetZoneBlocks(uint16_t zoneIndex) { return validIndex(zoneIndex) ? g_zones.zones[zoneIndex].blocks : nullptr; }

int32_t DB_GetZoneMemorySide(uint16_t zoneIndex) {
  return validIndex(zoneIndex) ? g_zones.zones[zoneIndex].memorySide : 0;
}
void DB_SetZoneMemorySide(uint16_t zoneIndex, int32_t side) {
  if (validIndex(zoneIndex)) g_zones.zones[zoneIndex].memorySide = side;
}
bool DB_IsZoneFinished(uint16_t zoneIndex) {
  RecordGuard hold(g_recordLock);
  return inUse(zoneIndex) && g_zones.zones[zoneIndex].finished;
}
void DB_SetZoneFinished(uint16_t zoneIndex, bool finished) {
  RecordGuard hold(g_recordLock);
  if (validIndex(zoneIndex)) g_zones.zones[zoneIndex].finished = finished;
}
bool DB_IsZoneUnloading(uint16_t zoneIndex) {
  RecordGuard hold(g_recordLock);
  return inUse(zoneIndex) && g_zones.zones[zoneIndex].unloading;
}
void DB_SetZoneUnloading(uint16_t zoneIndex, bool unloading) {
  RecordGuard hold(g_recordLock);
  if (validIndex(zoneIndex)) g_zones.zones[zoneIndex].unloading = unloading;
}

int32_t DB_GetZoneCount() {
  RecordGuard hold(g_recordLock);
  return g_zones.zoneCount;
}

uint16_t DB_GetZoneInLoadOrder(int32_t position) {
  RecordGuard hold(g_recordLock);
  return position >= 0 && position < g_zones.zoneCount ? g_zones.loadOrder[position] : 0;
}

uint16_t DB_GetCurrentZoneIndex() { return g_zones.currentZone; }
void DB_SetCurrentZoneIndex(uint16_t zoneIndex) { g_zones.currentZone = validIndex(zoneIndex) ? zoneIndex : 0; }

int32_t DB_GetLoadMode() { return g_zones.loadMode; }
void DB_SetLoadMode(int32_t mode) { g_zones.loadMode = mode; }
bool DB_IsTransientMode() { return g_zones.transientMode.load(std::memory_order_relaxed); }
void DB_SetTransientMode(bool transient) { g_zones.transientMode.store(transient, std::memory_order_relaxed); }
bool DB_IsStreamSetupPhase() { return g_zones.streamSetupPhase; }
void DB_SetStreamSetupPhase(bool active) { g_zones.streamSetupPhase = active; }
