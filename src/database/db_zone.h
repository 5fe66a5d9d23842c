// Zone records: the loaded fast files by index (1 to 32; index 0 means no
// zone), each with its name, allocation flags, file (an open handle kept
// for streaming, or a memory source), memory side, seven-block table and
// state (finished, being unloaded); the load order; the zone being loaded;
// and the load state that linking consults (the load mode, the transient
// mode, the streaming set-up phase). The asset entries name their zone by
// index.
//
// A record's name buffer also names its zone's memory scope, so records
// never move. Taking, freeing and searching records, the load order and
// the finished and unloading states are safe from any thread (a lock
// inside); the rest of a record belongs to whoever loads or frees it.
#pragma once

#include <cstdint>

#include "database/db_file.h"
#include "database/db_public.h"

// Zone records, index 0 unused.
inline constexpr int32_t DB_ZONE_RECORD_COUNT = MAX_LOADED_ZONES + 1;
// Allocation flags of the two transient zone slots; any bit from 0x40 up in
// the low byte marks a transient zone.
inline constexpr uint32_t DB_ZONE_TRANSIENT_MASK = 0xC0;
// The memory side of a zone loaded outside the zone queue, whose scope is
// open on both sides.
inline constexpr int32_t DB_ZONE_SIDE_BOTH = -1;

// Load modes of a set of zone loads.
enum DBZoneLoadMode : int32_t {
  DB_ZONE_LOAD_ASYNC = 0,
  DB_ZONE_LOAD_SYNC = 1,
};

// Forgets every zone record and resets the load state (open files are the
// caller's to close first).
void DB_InitZones();

// Takes the lowest free record (1 to 32), names it (cut to 63 characters)
// and appends it to the load order; the file is none (-1, no memory). No
// free record is the fatal "Max zone count exceeded", naming the limit.
uint16_t DB_AddZoneRecord(const char* name, uint32_t allocFlags);
// Empties the record (name, flags, file, blocks, state) and takes it out of
// the load order.
void DB_RemoveZoneRecord(uint16_t zoneIndex);

// Closes the zone's file, frees its memory scope (on its side, or both) and
// empties the record. Its assets must be unloaded already.
void DB_FreeZoneRecord(uint16_t zoneIndex);

// "" and 0 for index 0 or a free record.
const char* DB_GetZoneName(uint16_t zoneIndex);
uint32_t DB_GetZoneFlags(uint16_t zoneIndex);
bool DB_IsTransientZoneFlags(uint32_t allocFlags);
// The index of the loaded zone of that name (case-insensitive), or 0.
uint16_t DB_FindZoneRecord(const char* name);

// The record's file, blocks and state; null / false for index 0.
XZoneFile* DB_GetZoneFile(uint16_t zoneIndex);
XBlock* DB_GetZoneBlocks(uint16_t zoneIndex);
int32_t DB_GetZoneMemorySide(uint16_t zoneIndex);
void DB_SetZoneMemorySide(uint16_t zoneIndex, int32_t side);
bool DB_IsZoneFinished(uint16_t zoneIndex);
void DB_SetZoneFinished(uint16_t zoneIndex, bool finished);
bool DB_IsZoneUnloading(uint16_t zoneIndex);
void DB_SetZoneUnloading(uint16_t zoneIndex, bool unloading);

// Loaded zones, oldest first.
int32_t DB_GetZoneCount();
uint16_t DB_GetZoneInLoadOrder(int32_t position);

// The zone being loaded (0 outside a load).
uint16_t DB_GetCurrentZoneIndex();
void DB_SetCurrentZoneIndex(uint16_t zoneIndex);

int32_t DB_GetLoadMode();
void DB_SetLoadMode(int32_t mode);
bool DB_IsTransientMode();
void DB_SetTransientMode(bool transient);
// The streaming set-up that ends a set of zone loads (the database thread
// then also sees the new copies still waiting to override).
bool DB_IsStreamSetupPhase();
void DB_SetStreamSetupPhase(bool active);
