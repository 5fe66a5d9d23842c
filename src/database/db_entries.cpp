// Asset entries, their hash table, default assets and the purge.
//
// Invariant: every entry is in exactly one of four places: on the free list;
// in one bucket of the hash table (the entry that answers lookups for its
// type and name); in the copy chain of such an entry (an older or waiting
// copy of the same asset, out of the table); or it is the new copy of a
// pending override. Entry 0 is never used. A bucket lists its entries from
// the newest linked to the oldest.
#include "database/db_entries.h"

#include <array>
#include <cstring>
#include <iterator>

#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_access.h"
#include "database/db_image_stream.h"
#include "database/db_link.h"
#include "database/db_stream_info.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "script/scr_stringlist.h"

namespace {

// Model members the defaults touch: the flag word whose value 2 marks a
// model showing the empty model, and the surfaces' surface array.
constexpr size_t XMODEL_FLAGS_OFFSET = 0x204;
constexpr uint16_t XMODEL_FLAG_EMPTY_SURFACES = 0x2;
constexpr size_t XMODELSURFS_SURFACES_OFFSET = 0x08;

constexpr uint32_t LINKED_WORDS = (XASSET_HASH_SIZE + 63) / 64;

struct EntryState {
  // Where each type's header holds its name pointer (-1: none), kept here
  // so that a bucket walk reads the name without a call per entry.
  int32_t nameOffsets[ASSET_TYPE_COUNT];
  XAssetEntry entries[XASSET_ENTRY_POOL_SIZE];
  uint32_t buckets[XASSET_HASH_SIZE];
  // A bit per bucket an entry was linked into since it was last found
  // empty: every bucket whose bit is clear is empty, so walks over the
  // whole table visit only the buckets marked here, in the same order. A
  // bucket only becomes non-empty through DB_LinkEntryIntoBucket.
  uint64_t linked[LINKED_WORDS];
  // A bit per word of linked that is not zero, so that a walk over a table
  // with few marks skips the empty words 64 at a time.
  uint64_t linkedWords[(LINKED_WORDS + 63) / 64];
  // The free list is the entries given back (last freed first) followed by
  // those never handed out since start-up, in index order from neverUsed:
  // the same order as a list threaded through every entry at start-up,
  // without writing to each of them (the pool is 3.5 MB, most of it never
  // needed). Entries from neverUsed on are all zero.
  uint32_t freeHead;
  uint32_t neverUsed;
  uint32_t freeCount;
  XAssetTransientRecord transients[MAX_TRANSIENT_XASSETS];
  uint32_t transientCount;
  void* emptyModelSurfaces;
};
EntryState g_db;

// Each character as the hash takes it: lower case, "\\" as "/".
constexpr auto HASH_CHARS = [] {
  std::array<uint8_t, 256> table{};
  for (uint32_t c = 0; c < 256; ++c) {
    table[c] = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c == '\\' ? '/' : c);
  }
  return table;
}();

// Names compare as I_stricmp does (ASCII case folding only), inline on the
// lookup path.
bool sameName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
    if (ca != cb) {
      if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca + ('a' - 'A'));
      if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb + ('a' - 'A'));
      if (ca != cb) return false;
    }
    if (!ca) return true;
  }
}

const char* entryName(const XAssetEntry& e) { return DB_GetXAssetHeaderName(e.type, e.header.data); }

// entryName for an entry in the table (its type is valid), inline.
const char* linkedEntryName(const XAssetEntry& e) {
  const int32_t offset = g_db.nameOffsets[e.type];
  if (!e.header.data || offset < 0) return "";
  const char* name;
  std::memcpy(&name, static_cast<const uint8_t*>(e.header.data) + offset, sizeof(name));
  return name ? name : "";
}

void copyHeaderBytes(XAssetType type, void* destination, const void* source) {
  if (destination != source) std::memmove(destination, source, DB_GetAssetTypeSize(type));
}

void clearEntry(XAssetEntry& e) {
  e.type = ASSET_TYPE_PHYSPRESET;
  e.nextHash = 0;
  e.header.data = nullptr;
  e.zoneIndex = 0;
  e.flags = 0;
  e.nextCopy = 0;
}

void pushFree(uint32_t index) {
  XAssetEntry& e = g_db.entries[index];
  clearEntry(e);
  e.nextFree = g_db.freeHead;
  g_db.freeHead = index;
  ++g_db.freeCount;
}

void markLinked(uint32_t bucket) {
  const uint32_t word = bucket >> 6;
  g_db.linked[word] |= uint64_t{1} << (bucket & 63);
  g_db.linkedWords[word >> 6] |= uint64_t{1} << (word & 63);
}

void clearLinked(uint32_t bucket) {
  const uint32_t word = bucket >> 6;
  g_db.linked[word] &= ~(uint64_t{1} << (bucket & 63));
  if (!g_db.linked[word]) g_db.linkedWords[word >> 6] &= ~(uint64_t{1} << (word & 63));
}

}  // namespace

uint32_t DB_NextLinkedBucket(uint32_t bucket) {
  if (bucket >= XASSET_HASH_SIZE) return XASSET_HASH_SIZE;
  uint32_t word = bucket >> 6;
  const uint64_t bits = g_db.linked[word] & (~uint64_t{0} << (bucket & 63));
  if (bits) return word * 64 + static_cast<uint32_t>(__builtin_ctzll(bits));
  // The next word with a mark, through the words' bits.
  ++word;
  for (uint32_t group = word >> 6; group < std::size(g_db.linkedWords); ++group) {
    uint64_t words = g_db.linkedWords[group];
    if (group == word >> 6) words &= ~uint64_t{0} << (word & 63);
    if (!words) continue;
    const uint32_t w = group * 64 + static_cast<uint32_t>(__builtin_ctzll(words));
    return w * 64 + static_cast<uint32_t>(__builtin_ctzll(g_db.linked[w]));
  }
  return XASSET_HASH_SIZE;
}

uint32_t DB_GetEntryHighWater() { return g_db.neverUsed; }

// ===========================================================================
// Start-up
// ===========================================================================

void DB_InitPools() {
  DB_InitAssetPools();
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t)
    g_db.nameOffsets[t] = DB_GetAssetTypeInfo(static_cast<XAssetType>(t)).nameOffset;
  // Only the buckets and entries used since the last start can be other
  // than zero: the rest are left untouched (their pages stay unwritten).
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) g_db.buckets[b] = 0;
  std::memset(g_db.linked, 0, sizeof(g_db.linked));
  std::memset(g_db.linkedWords, 0, sizeof(g_db.linkedWords));
  if (g_db.neverUsed > 1) std::memset(&g_db.entries[1], 0, sizeof(XAssetEntry) * (g_db.neverUsed - 1));
  g_db.freeHead = 0;
  g_db.neverUsed = 1;
  g_db.freeCount = XASSET_ENTRY_POOL_SIZE - 1;
  g_db.transientCount = 0;
  g_db.emptyModelSurfaces = nullptr;
  DB_ResetPendingOverrides();
  // The streaming tables have a slot per pool record.
  DB_ResetImageStreamTables();
}

void DB_FreeAllAssetEntries() {
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
    uint32_t index = g_db.buckets[b];
    g_db.buckets[b] = 0;
    clearLinked(b);
    while (index) {
      XAssetEntry& e = g_db.entries[index];
      const uint32_t next = e.nextHash;
      // Copies still waiting in the chain go with their entry.
      for (uint32_t copy = e.nextCopy; copy;) {
        const uint32_t nextCopy = g_db.entries[copy].nextCopy;
        DB_FreeXAssetEntry(&g_db.entries[copy]);
        copy = nextCopy;
      }
      DB_FreeXAssetEntry(&e);
      index = next;
    }
  }
}

// ===========================================================================
// Entries and buckets
// ===========================================================================

XAssetEntry* DB_GetEntryAt(uint32_t index) {
  return index && index < XASSET_ENTRY_POOL_SIZE ? &g_db.entries[index] : nullptr;
}

uint32_t DB_GetEntryIndex(const XAssetEntry* entry) {
  return entry ? static_cast<uint32_t>(entry - g_db.entries) : 0;
}

uint32_t DB_HashForName(XAssetType type, const char* name) {
  // Four characters a step: h * 31^4 + (c0 * 31^3 + c1 * 31^2 + c2 * 31 + c3)
  // is the same sum modulo 2^32 as four single steps, with one multiply on
  // the chain from step to step instead of four.
  uint32_t h = type;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : "");
  for (;;) {
    if (!p[0]) return h;
    if (!p[1]) return h * 31 + HASH_CHARS[p[0]];
    if (!p[2]) return (h * 31 + HASH_CHARS[p[0]]) * 31 + HASH_CHARS[p[1]];
    if (!p[3]) return ((h * 31 + HASH_CHARS[p[0]]) * 31 + HASH_CHARS[p[1]]) * 31 + HASH_CHARS[p[2]];
    const uint32_t four =
        HASH_CHARS[p[0]] * (31u * 31u * 31u) + HASH_CHARS[p[1]] * (31u * 31u) + HASH_CHARS[p[2]] * 31u + HASH_CHARS[p[3]];
    h = h * (31u * 31u * 31u * 31u) + four;
    p += 4;
  }
}

uint32_t DB_GetBucketForName(XAssetType type, const char* name) { return DB_HashForName(type, name) % XASSET_HASH_SIZE; }

uint32_t* DB_GetBucketLink(uint32_t bucket) { return bucket < XASSET_HASH_SIZE ? &g_db.buckets[bucket] : nullptr; }

uint32_t DB_GetFreeEntryCount() { return g_db.freeCount; }

const char* DB_GetAssetEntryName(const XAssetEntry* entry) { return entry ? entryName(*entry) : ""; }

void DB_SetAssetEntryName(XAssetEntry* entry, const char* name) {
  if (entry) DB_SetXAssetHeaderName(entry->type, entry->header.data, name);
}

XAssetEntry* DB_FindAssetEntryInBucket(XAssetType type, const char* name, uint32_t bucket) {
  if (!name) name = "";
  for (uint32_t i = g_db.buckets[bucket]; i; i = g_db.entries[i].nextHash) {
    XAssetEntry& e = g_db.entries[i];
    if (e.type == type && sameName(linkedEntryName(e), name)) return &e;
  }
  return nullptr;
}

XAssetEntry* DB_FindAssetEntryForHash(XAssetType type, const char* name, uint32_t hash) {
  if (!name) name = "";
  const uint8_t tag = DB_GetNameTagForHash(hash);
  for (uint32_t i = g_db.buckets[DB_GetBucketForHash(hash)]; i; i = g_db.entries[i].nextHash) {
    XAssetEntry& e = g_db.entries[i];
    if (e.type == type && e.nameTag == tag && sameName(linkedEntryName(e), name)) return &e;
  }
  return nullptr;
}

XAssetEntry* DB_FindAssetEntry(XAssetType type, const char* name) {
  return DB_FindAssetEntryForHash(type, name, DB_HashForName(type, name));
}

XAssetEntry* DB_FindXAssetEntryWithPending(XAssetType type, const char* name, uint32_t bucket) {
  if (DB_IsTransientMode()) {
    const XAssetOverridePair* pairs = DB_GetPendingOverrides();
    // The newest waiting copy is the one a later copy must follow.
    for (uint32_t i = DB_GetPendingOverrideSearchCount(); i-- > 0;) {
      XAssetEntry* pending = DB_GetEntryAt(pairs[i].newEntry);
      if (pending && pending->type == type && sameName(entryName(*pending), name ? name : "")) return pending;
    }
  }
  return DB_FindAssetEntryInBucket(type, name, bucket);
}

XAssetHeader DB_FindOldestXAssetHeader(XAssetType type, const char* name) {
  const XAssetEntry* e = DB_FindAssetEntry(type, name);
  if (!e) return XAssetHeader{nullptr};
  while (e->nextCopy) e = &g_db.entries[e->nextCopy];
  return e->header;
}

void DB_LinkEntryIntoBucket(XAssetEntry* entry) {
  const uint32_t hash = DB_HashForName(entry->type, entryName(*entry));
  const uint32_t bucket = DB_GetBucketForHash(hash);
  entry->nameTag = DB_GetNameTagForHash(hash);
  entry->nextHash = g_db.buckets[bucket];
  g_db.buckets[bucket] = DB_GetEntryIndex(entry);
  markLinked(bucket);
}

XAssetHeader DB_AllocXAssetHeader(XAssetType type, uint16_t /*zoneIndex*/) {
  XAssetHeader header{DB_AllocAssetHeaderOfType(type)};
  if (!header.data) {
    DB_EndExclusive();
    DB_StreamLeaveCriticalSectionIfOwner();
    Com_Error(ERR_FATAL, "\x1f" "Exceeded limit of %d '%s' assets.\n", static_cast<int>(DB_GetAssetPoolSize(type)),
              DB_GetXAssetTypeName(type));
  }
  return header;
}

XAssetEntry* DB_AllocXAssetEntry(XAssetType type, uint16_t zoneIndex) {
  if (!g_db.freeCount) {
    DB_EndExclusive();
    Com_Error(ERR_FATAL, "\x1f" "Could not allocate asset - increase XASSET_ENTRY_POOL_SIZE");
  }
  // The header first: a full header pool then leaves the entry pool as it was.
  const XAssetHeader header = DB_AllocXAssetHeader(type, zoneIndex);
  uint32_t index = g_db.freeHead;
  if (index) {
    g_db.freeHead = g_db.entries[index].nextFree;
  } else {
    index = g_db.neverUsed++;
  }
  --g_db.freeCount;
  XAssetEntry& e = g_db.entries[index];
  clearEntry(e);
  e.nextFree = 0;
  e.type = type;
  e.header = header;
  e.zoneIndex = zoneIndex;
  if (DB_IsTransientZoneFlags(DB_GetZoneFlags(zoneIndex))) e.flags |= XASSET_FLAG_TRANSIENT;
  return &e;
}

void DB_FreeXAssetEntry(XAssetEntry* entry) {
  if (!entry) return;
  DB_FreeAssetHeaderOfType(entry->type, entry->header.data, entry->zoneIndex);
  pushFree(DB_GetEntryIndex(entry));
}

// ===========================================================================
// Default assets
// ===========================================================================

XAssetEntry* DB_CreateDefaultAsset(XAssetType type, const char* name) {
  if (!name) name = "";
  const char* defaultName = DB_GetDefaultAssetName(type);
  const XAssetHeader source = defaultName ? DB_FindOldestXAssetHeader(type, defaultName) : XAssetHeader{nullptr};
  if (!source.data) {
    DB_EndExclusive();
    if (type == ASSET_TYPE_COL_MAP_SP) {
      Com_Error(ERR_FATAL,
                "Couldn't find the bsp for this map.  Please build the fast file associated with %s and try again.",
                name);
    }
    Com_Error(ERR_FATAL, "Could not load default asset '%s' for asset type '%s'.\nTried to load asset '%s'.",
              defaultName ? defaultName : "", DB_GetXAssetTypeName(type), name);
  }

  // The name may be the caller's buffer: take the database's copy first.
  const ScrString interned = ScrString_Intern(name, SCR_USER_DATABASE);
  XAssetEntry* entry = DB_AllocXAssetEntry(type, 0);

  if (type == ASSET_TYPE_XMODEL) {
    uint16_t flags;
    std::memcpy(&flags, static_cast<uint8_t*>(source.data) + XMODEL_FLAGS_OFFSET, sizeof(flags));
    flags |= XMODEL_FLAG_EMPTY_SURFACES;
    std::memcpy(static_cast<uint8_t*>(source.data) + XMODEL_FLAGS_OFFSET, &flags, sizeof(flags));
  } else if (type == ASSET_TYPE_XMODELSURFS && !g_db.emptyModelSurfaces) {
    std::memcpy(&g_db.emptyModelSurfaces, static_cast<uint8_t*>(source.data) + XMODELSURFS_SURFACES_OFFSET,
                sizeof(void*));
  }

  const XAssetCopyHook copy = DB_GetAssetTypeInfo(type).copy;
  if (!copy || copy(source.data, entry->header.data, XASSET_COPY_DEFAULT_INTO_NEW))
    copyHeaderBytes(type, entry->header.data, source.data);

  DB_SetXAssetHeaderName(type, entry->header.data, ScrString_GetText(interned));
  DB_LinkEntryIntoBucket(entry);
  if (entry->flags & XASSET_FLAG_TRANSIENT) DB_AddTransientAsset(entry, name, type);
  return entry;
}

void* DB_GetEmptyModelSurfaces() { return g_db.emptyModelSurfaces; }
void DB_SetEmptyModelSurfaces(void* surfaces) { g_db.emptyModelSurfaces = surfaces; }

// ===========================================================================
// Transient entries
// ===========================================================================

void DB_AddTransientAsset(XAssetEntry* entry, const char* name, XAssetType type) {
  if (g_db.transientCount == MAX_TRANSIENT_XASSETS) {
    DB_EndExclusive();
    Com_Error(ERR_FATAL,
              "\x1f" "Too many transient assets, consider increasing the buffer (MAX_TRANSIENT_XASSETS = %d)",
              static_cast<int>(MAX_TRANSIENT_XASSETS));
  }
  g_db.transients[g_db.transientCount++] = {DB_GetBucketForName(type, name), entry->zoneIndex};
}

uint32_t DB_GetTransientAssetCount() { return g_db.transientCount; }
const XAssetTransientRecord* DB_GetTransientAssets() { return g_db.transients; }

void DB_RemoveTransientAssetsOfZone(uint16_t zoneIndex) {
  for (uint32_t i = 0; i < g_db.transientCount;) {
    if (g_db.transients[i].zoneIndex == zoneIndex)
      g_db.transients[i] = g_db.transients[--g_db.transientCount];
    else
      ++i;
  }
}

// ===========================================================================
// Purge
// ===========================================================================

void DB_InternAssetEntryName(XAssetEntry* entry) {
  const ScrString name = ScrString_Intern(entryName(*entry), SCR_USER_DATABASE);
  DB_SetXAssetHeaderName(entry->type, entry->header.data, ScrString_GetText(name));
}

void DB_PurgeUnreachableDefaults() {
  if (DB_IsTransientMode()) {
    // Only the transient entries changed: give their kept defaults names
    // that outlive the transient zones' memory.
    for (uint32_t r = 0; r < g_db.transientCount; ++r) {
      for (uint32_t i = g_db.buckets[g_db.transients[r].bucket]; i; i = g_db.entries[i].nextHash) {
        XAssetEntry& e = g_db.entries[i];
        if (!e.zoneIndex && (e.flags & XASSET_FLAG_TRANSIENT)) DB_InternAssetEntryName(&e);
      }
    }
    return;
  }

  // Every database string goes to the transfer user; the walk below and the
  // kept defaults' names take back what is still in use.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  for (uint32_t i = 1; i < g_db.neverUsed; ++i) g_db.entries[i].flags &= static_cast<uint8_t>(~XASSET_FLAG_PURGE_MARK);
  DB_MarkAllZoneAssets(XASSET_FLAG_PURGE_MARK);

  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
    if (!g_db.buckets[b]) {
      clearLinked(b);
      continue;
    }
    uint32_t* link = &g_db.buckets[b];
    while (*link) {
      XAssetEntry& e = g_db.entries[*link];
      if (e.zoneIndex) {
        link = &e.nextHash;
        continue;
      }
      e.flags &= static_cast<uint8_t>(~XASSET_FLAG_TRANSIENT);
      if (e.flags & (XASSET_FLAG_COMPLETE | XASSET_FLAG_PURGE_MARK)) {
        DB_InternAssetEntryName(&e);
        link = &e.nextHash;
        continue;
      }
      *link = e.nextHash;
      DB_FreeXAssetEntry(&e);
    }
  }
  // Every entry without a zone has lost its transient bit or is gone: the
  // list keeps only the records whose bucket (or a copy chain in it) still
  // holds a transient entry of the record's zone, so a level's placeholders
  // leave the list with the level.
  uint32_t kept = 0;
  for (uint32_t r = 0; r < g_db.transientCount; ++r) {
    const XAssetTransientRecord record = g_db.transients[r];
    bool listed = false;
    for (uint32_t i = g_db.buckets[record.bucket]; i && !listed; i = g_db.entries[i].nextHash) {
      for (uint32_t c = i; c && !listed; c = g_db.entries[c].nextCopy) {
        const XAssetEntry& e = g_db.entries[c];
        listed = (e.flags & XASSET_FLAG_TRANSIENT) && e.zoneIndex == record.zoneIndex;
      }
    }
    if (listed) g_db.transients[kept++] = record;
  }
  g_db.transientCount = kept;
  ScrString_ReleaseUser(SCR_USER_DB_TRANSFER);
}
