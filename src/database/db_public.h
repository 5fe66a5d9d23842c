// Asset database: what the rest of the engine asks of it. Content is found
// by type and name (database/db_lookup.h, included here); zones are loaded
// and freed in sets. The zone requests are still a recording stand-in that
// keeps the loaded-zone flags mask (the OR of the allocation flags of the
// zones queued since they were last freed) and the finished-set state;
// queued zones get zone records but bring no assets yet.
#pragma once

#include <cstdint>

#include "database/db_asset_types.h"
#include "database/db_lookup.h"

// One entry of a zone list: a zone to load (name, allocation flags) and the
// kinds of loaded zones to free first. A null name frees only.
struct XZoneInfo {
  const char* name;
  uint32_t allocFlags;
  uint32_t freeFlags;
};

// Zone allocation flags the core uses.
inline constexpr uint32_t DB_ZONE_CODE = 0x1;   // "code_pre_gfx"; never freed by the masks
inline constexpr uint32_t DB_ZONE_UI = 0x2;     // "ui"
inline constexpr uint32_t DB_ZONE_LEVEL = 0x4;
// Free masks: before a level, before reloading the user interface, at a map
// spawn.
inline constexpr uint32_t DB_FREE_BEFORE_LEVEL = 0x1C6;
inline constexpr uint32_t DB_FREE_BEFORE_UI = 0x1DE;
inline constexpr uint32_t DB_FREE_LEVEL_ZONES = 0xC4;
// Loaded zones at most, and the zone name limit (including the terminator).
inline constexpr int32_t MAX_LOADED_ZONES = 32;
inline constexpr int32_t MAX_ZONE_NAME = 64;

// Modes of DB_LoadZones.
enum DBLoadMode : int32_t {
  DB_LOAD_ASYNC = 0,
  DB_LOAD_SYNC = 1,
  DB_LOAD_ASYNC_WAIT_START = 2,
  DB_LOAD_ASYNC_PURGE = 3,
  DB_LOAD_TRANSIENT = 4,
  DB_LOAD_SYNC_INTERRUPT = 5,
};

// Starts the database: the asset pools and entries, the zone records (then
// block inflate, streaming and the database thread); a failed thread
// creation is fatal ("Failed to create database thread").
void DB_InitThread();
// Frees the zones whose flags share a bit with the entries' free flags, then
// queues the named zones. Synchronous modes return when they are loaded and
// finished.
void DB_LoadZones(const XZoneInfo* zoneInfo, int32_t zoneCount, int32_t mode);
// Once per frame: finishes the set of zone loads when the database thread is
// done with it.
void DB_FinishZoneLoadsIfDone();
// OR of the allocation flags of the zones queued since they were last freed.
uint32_t DB_GetLoadedZoneFlags();
// Pauses the render thread and stops cinematics before zones change.
void DB_BeginZoneChange();
// Completes pending transient work, then clears both transient slots.
void DB_ResetTransientSlots();
// Once per process (and at each map start): models and their surfaces
// default to "empty_model" and "empty_model000", and every model's levels
// are refreshed against the empty model's surfaces.
void DB_InitEmptyModel();
// Sets the stream-load interrupt flag and waits for the database thread.
void DB_CancelLoadAndWait();
// Waits for the database thread's request, then clears every entry's flags
// (the transient bit, which mirrors the transient asset list, stays).
void DB_ReleaseXAssets();
// Unloads every zone and stops the database.
void DB_Shutdown();
// Finishes a pending stream tabulation (or, with wake, asks for one).
void DB_StreamFinishTabulation(int32_t wake);
// The text of the raw file of that name into destination (terminated), or
// null when it is missing or a default. A text longer than size - 1 is
// error code 1 "rawfile '%s' exceeded max size for len %d".
char* DB_ReadRawFile(const char* name, char* destination, int32_t size);
// True when a zone of that name is loaded.
bool DB_IsZoneLoaded(const char* name);
