// Asset entries: one per asset the database knows (its type, header, zone
// and flags), in one fixed pool, found through one hash table keyed by type
// and name. Also the default assets made under missing names, the list of
// transient entries and the purge of defaults nothing uses any more.
//
// Everything here that changes entries or buckets runs with the database's
// exclusive access held by the caller (db_access.h); the finds take no lock
// and are called under shared or exclusive access.
#pragma once

#include <cstdint>

#include "database/db_asset_types.h"

// Entries in the pool; entry 0 is never used and means "none". The hash
// table has as many buckets as there are entries.
inline constexpr uint32_t XASSET_ENTRY_POOL_SIZE = 110000;
inline constexpr uint32_t XASSET_HASH_SIZE = XASSET_ENTRY_POOL_SIZE;
// Records of the transient asset list.
inline constexpr uint32_t MAX_TRANSIENT_XASSETS = 2560;

// Entry flags.
inline constexpr uint8_t XASSET_FLAG_COMPLETE = 0x1;    // handed out with everything it refers to present
inline constexpr uint8_t XASSET_FLAG_PURGE_MARK = 0x2;  // reached by the purge's walk
inline constexpr uint8_t XASSET_FLAG_REWALK = 0x4;      // being re-walked after its contents changed
inline constexpr uint8_t XASSET_FLAG_TRANSIENT = 0x8;   // listed in the transient asset list

struct XAssetEntry {
  XAssetType type;
  uint32_t nextHash;   // next entry of the same bucket
  XAssetHeader header;
  uint16_t zoneIndex;  // the zone that brought the contents; 0 for a default
  uint8_t flags;
  // The high byte of the name's hash, set when the entry goes into its
  // bucket: a lookup passes over entries of other names without reading
  // their headers and names.
  uint8_t nameTag;
  uint32_t nextCopy;   // first of the other copies of this asset (not in the table)
  uint32_t nextFree;   // only while on the free list
};
static_assert(sizeof(XAssetEntry) == 32);

struct XAssetTransientRecord {
  uint32_t bucket;
  uint16_t zoneIndex;
};

// ======== start-up ========

// Sets up the header pools, puts entries 1 to 109999 on the free list in
// ascending order (without writing to the entries not used before),
// empties the buckets, the transient list and the pending overrides, and
// restores the default names.
void DB_InitPools();
// Frees every entry of every bucket (header and entry); all buckets empty.
void DB_FreeAllAssetEntries();

// ======== entries and buckets ========

XAssetEntry* DB_GetEntryAt(uint32_t index);
uint32_t DB_GetEntryIndex(const XAssetEntry* entry);
// The hash of (type, name): lower case, "\" taken as "/", h = h * 31 + c
// from the type number; and its bucket.
uint32_t DB_HashForName(XAssetType type, const char* name);
uint32_t DB_GetBucketForName(XAssetType type, const char* name);
// The link that holds the bucket's first entry (0 when empty).
uint32_t* DB_GetBucketLink(uint32_t bucket);
// Entries on the free list (inspection).
uint32_t DB_GetFreeEntryCount();
// The first bucket from the one given on that may hold entries, or
// XASSET_HASH_SIZE: the buckets passed over are empty. A walk over the
// table takes b = DB_NextLinkedBucket(0), then DB_NextLinkedBucket(b + 1).
uint32_t DB_NextLinkedBucket(uint32_t bucket);
// One past the highest entry handed out since start-up: the entries from
// here on are unused and all zero.
uint32_t DB_GetEntryHighWater();

const char* DB_GetAssetEntryName(const XAssetEntry* entry);
void DB_SetAssetEntryName(XAssetEntry* entry, const char* name);

// The entry of that type and name in its bucket, or null. Names compare
// without regard to case; "\" and "/" are different characters here.
XAssetEntry* DB_FindAssetEntry(XAssetType type, const char* name);
XAssetEntry* DB_FindAssetEntryInBucket(XAssetType type, const char* name, uint32_t bucket);
// The same with the name's DB_HashForName already computed (it gives the
// bucket and the name tag).
XAssetEntry* DB_FindAssetEntryForHash(XAssetType type, const char* name, uint32_t hash);
inline uint32_t DB_GetBucketForHash(uint32_t hash) { return hash % XASSET_HASH_SIZE; }
inline uint8_t DB_GetNameTagForHash(uint32_t hash) { return static_cast<uint8_t>(hash >> 24); }
// As the bucket find, but in transient mode a new copy of the same type and
// name waiting among the pending overrides is preferred.
XAssetEntry* DB_FindXAssetEntryWithPending(XAssetType type, const char* name, uint32_t bucket);
// The header of the first-loaded copy (the end of the copy chain), or null.
XAssetHeader DB_FindOldestXAssetHeader(XAssetType type, const char* name);
// Puts the entry at the front of its bucket.
void DB_LinkEntryIntoBucket(XAssetEntry* entry);

// A new entry of the zone with a header from the type's pool. An empty entry
// pool is fatal ("Could not allocate asset - increase
// XASSET_ENTRY_POOL_SIZE"), an empty header pool too ("Exceeded limit of %d
// '%s' assets."); both give up exclusive access first.
XAssetEntry* DB_AllocXAssetEntry(XAssetType type, uint16_t zoneIndex);
XAssetHeader DB_AllocXAssetHeader(XAssetType type, uint16_t zoneIndex);
// Frees the header with the type's freer and puts the entry on the free
// list. The entry must be out of its bucket and copy chain.
void DB_FreeXAssetEntry(XAssetEntry* entry);

// ======== default assets ========

// A new entry under the name, holding a copy of the type's default, at the
// front of its bucket; its name is interned for the database so it outlives
// the caller's text. A missing default is fatal.
XAssetEntry* DB_CreateDefaultAsset(XAssetType type, const char* name);
// The surface array of the empty model's surfaces, once known.
void* DB_GetEmptyModelSurfaces();
void DB_SetEmptyModelSurfaces(void* surfaces);

// ======== transient entries ========

// Appends {bucket of (type, name), entry's zone}; a full list is fatal.
void DB_AddTransientAsset(XAssetEntry* entry, const char* name, XAssetType type);
uint32_t DB_GetTransientAssetCount();
const XAssetTransientRecord* DB_GetTransientAssets();
// Drops the records of one zone (the last record fills each hole).
void DB_RemoveTransientAssetsOfZone(uint16_t zoneIndex);

// ======== purge ========

// After zones were unloaded: frees every default that no loaded asset
// refers to and that no lookup outside the database thread handed out, and
// the database's script strings that nothing holds any more. Outside
// transient mode the defaults lose their transient bit, and the transient
// list drops the records that no longer name a transient entry.
void DB_PurgeUnreachableDefaults();
// Points the header's name at its interned copy (database string user).
void DB_InternAssetEntryName(XAssetEntry* entry);
