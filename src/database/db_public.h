// Asset database: what the rest of the engine asks of it. Content is found
// by type and name (database/db_lookup.h, included here); zones, one per
// fast file, are requested in sets by the main thread and loaded one after
// the other on the database thread; the main thread finishes each set once
// per frame (or waits for it), which applies the overrides the set brought,
// and frees zones as sets chosen by their allocation flags.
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

// Zone allocation flags (a zone usually has one; the highest bit chooses
// its memory side).
inline constexpr uint32_t DB_ZONE_CODE = 0x1;    // "code_pre_gfx"; never freed by the masks
inline constexpr uint32_t DB_ZONE_UI = 0x2;      // "ui"; brings the interface's zone memory
inline constexpr uint32_t DB_ZONE_LEVEL = 0x4;
inline constexpr uint32_t DB_ZONE_FLAG_8 = 0x8;  // freed with the interface reload mask
inline constexpr uint32_t DB_ZONE_FLAG_10 = 0x10;
inline constexpr uint32_t DB_ZONE_IGNORED = 0x20;         // removed when queued
inline constexpr uint32_t DB_ZONE_TRANSIENT_A = 0x40;     // the two transient zone slots
inline constexpr uint32_t DB_ZONE_TRANSIENT_B = 0x80;
inline constexpr uint32_t DB_ZONE_FLAG_100 = 0x100;       // freed with the level and interface masks
inline constexpr uint32_t DB_ZONE_NO_COMPANIONS = 0x400;  // removed when queued: no patch or language zones
// Free masks: before a level, before reloading the user interface, at a map
// spawn.
inline constexpr uint32_t DB_FREE_BEFORE_LEVEL = 0x1C6;
inline constexpr uint32_t DB_FREE_BEFORE_UI = 0x1DE;
inline constexpr uint32_t DB_FREE_LEVEL_ZONES = 0xC4;
// Loaded zones at most, and the zone name limit (including the terminator).
inline constexpr int32_t MAX_LOADED_ZONES = 32;
inline constexpr int32_t MAX_ZONE_NAME = 64;
// Zones one request may queue, its patch and language zones included.
inline constexpr int32_t MAX_ZONE_QUEUE = 40;
// Bytes of a transient asset list ("transient/%s.asslist") at most.
inline constexpr int32_t DB_ASSET_LIST_BUFFER_SIZE = 0x30000;

// Modes of DB_LoadZones.
enum DBLoadMode : int32_t {
  DB_LOAD_ASYNC = 0,
  DB_LOAD_SYNC = 1,              // returns with the zones loaded and the set finished
  DB_LOAD_ASYNC_WAIT_START = 2,  // returns once the first zone has started
  DB_LOAD_ASYNC_PURGE = 3,       // a request with nothing to free or load still purges
  DB_LOAD_TRANSIENT = 4,         // the transient manager's: no thread sync
  DB_LOAD_SYNC_INTERRUPT = 5,    // as 1, the stream-load interrupt staying set
};

// ======== start and stop ========

// Starts the database: the asset pools and entries, the zone records, block
// inflate, the lookups the core reads content through, and the database
// thread (slot "Database"); a failed thread creation is fatal ("Failed to
// create database thread").
void DB_InitThread();
// Finishes an unfinished set, unloads every zone (no defaults stay), frees
// their memory and files, and stops the database thread.
void DB_Shutdown();
// Waits for the database thread's request, then clears every entry's flags
// (the transient bit, which mirrors the transient asset list, stays).
void DB_ReleaseXAssets();

// ======== zone sets ========

// Frees the loaded zones whose flags share a bit with the entries' free
// flags, then queues the named zones for the database thread with their
// patch and language zones: asynchronously, "patch_" + name, the language's
// patch zone, the language zone, then the zone; synchronously the language
// zone, the zone, then the patch zones. Patch zones that do not exist are
// skipped; any other missing zone is the fatal "MENU_CONTENT_NOT_AVAILABLE".
// 32 zones already loaded is the fatal "Max zone count exceeded"; more than
// MAX_ZONE_QUEUE zones in one request is fatal too.
void DB_LoadZones(const XZoneInfo* zoneInfo, int32_t zoneCount, int32_t mode);
// The level's zones: frees the previous level's, then loads the level zone
// (with its patch zones when loadPatches) and reads its transient asset
// lists. A name beginning "mp_" is error code 1 "Cannot load mp map '%s'
// from SP".
void DB_LoadLevelZones(const char* levelName, uint32_t flags, bool loadPatches);
// Frees the level and transient zones (at a map spawn).
void DB_FreeLevelZones();
// Once per frame: finishes the set when the database thread is done with it
// (and no transient loads await the transient manager).
void DB_FinishZoneLoadsIfDone();
// Waits for the database thread (keeping the screen updating) and finishes
// the set; nothing when it is finished already.
void DB_SyncZoneLoads();
void DB_SyncZoneLoadsAndUploads();
// Finishes the set of loads the database thread completed: applies the
// overrides it recorded, marks its zones finished. With transient false it
// waits while transient loads await the transient manager, which finishes
// them with DB_FinishTransientZoneLoads.
void DB_FinishZoneLoads(bool transient);
void DB_FinishTransientZoneLoads();
// Sets the stream-load interrupt flag and waits for the database thread.
void DB_CancelLoadAndWait();
// Pauses the render thread and stops cinematics before zones change.
void DB_BeginZoneChange();
// Completes pending transient work, then clears both transient slots.
void DB_ResetTransientSlots();

// ======== queries ========

// With sync, an unfinished set is finished first; true when a zone of that
// name is loaded and (without sync) finished.
bool DB_IsZoneLoaded(const char* name, bool sync = false);
// True when no zone of that name is loaded, or it is being unloaded.
bool DB_IsZoneGone(const char* name);
// "patch_" + name is loaded.
bool DB_IsPatchZoneLoaded(const char* name);
// Names of companion zones: the current language's short name and "_" in
// front; "patch_" in front (after the language prefix of a localized name);
// "_tr" at the end.
bool DB_IsLocalizedZoneName(const char* name);
bool DB_IsPatchZoneName(const char* name);
bool DB_IsTransientZoneName(const char* name);
// OR of the allocation flags of the zones queued since they were last freed.
uint32_t DB_GetLoadedZoneFlags();
bool DB_TransientLoadsAwaitFinish();
// The memory side of the zone being loaded.
int32_t DB_GetZoneAllocSide();
// The database is up and the caller is its thread.
bool DB_IsLoadingThread();
// The zone loader asked the current load to stop (stream reads end early).
bool DB_IsStreamLoadInterrupted();

// ======== the database thread's hand-shakes ========

// Stops the database thread between two assets of a zone (or before its
// next zone): returns once it acknowledged; it waits until the release.
void DB_RequestPause();
void DB_ReleasePause();
// Keeps the streaming step of the database thread away while the caller
// changes the zone list (the transient manager).
void DB_LockZoneList();
void DB_UnlockZoneList();

// ======== other services ========

// Once per process (and at each map start): models and their surfaces
// default to "empty_model" and "empty_model000", and every model's levels
// are refreshed against the empty model's surfaces.
void DB_InitEmptyModel();
// Finishes a pending stream tabulation (or, with wake, asks for one).
void DB_StreamFinishTabulation(int32_t wake);
// The text of the raw file of that name into destination (terminated), or
// null when it is missing or a default. The text needs its length plus one
// bytes (DB_GetRawFileLen); a text of size or more bytes is error code 1
// "rawfile '%s' exceeded max size for len %d" and nothing is read.
char* DB_ReadRawFile(const char* name, char* destination, int32_t size);

// The frame's notes for model streaming and the renderer: a model's
// distance with a streaming factor (per model the frame keeps the smallest
// (distance - radius + 256) x factor), and a material to draw in place of
// another (pool indices; at most DB_MAX_MATERIAL_REMAPS a frame, further
// pairs dropped; still a stand-in).
inline constexpr int32_t DB_MAX_MATERIAL_REMAPS = 128;
void DB_NoteModelDistance(const XModel* model, float distance, float factor);
void DB_QueueMaterialRemap(uint32_t materialIndex, uint32_t replacementIndex);
