// The reference walk: from one asset entry, every asset reachable through the
// asset references of the records, depth first in load order. It sets a mark
// bit chosen by the caller on every entry it reaches (an asset is marked only
// after its own record was walked) and gives every script string it meets the
// database's string user. The database uses it to tell whether everything an
// asset refers to is present, and which defaults and strings the loaded
// zones still use.
//
// Record walkers (one per record kind, emitted with the record layouts)
// visit their members with the helpers below and answer false at the first
// member whose visit failed. Walks run one at a time, under the database's
// exclusive access.
#pragma once

#include <cstdint>

#include "database/db_entries.h"
#include "script/scr_stringlist.h"

// Deepest chain of nested asset references one walk follows; a deeper one
// fails (no fast file comes near it; only damaged data would).
inline constexpr int32_t DB_WALK_MAX_DEPTH = 256;

// ======== starting a walk ========

// The walk state: the entry the walk starts from, the mark bit it sets, and
// whether entries without a zone (defaults) may be marked.
void DB_SetMarkEntry(XAssetEntry* entry);
void DB_SetMarkBit(uint8_t markBit);
void DB_SetAllowZonelessMark(bool allow);
// Walks from the current entry with the current mark bit; the result is the
// walk's (every caller may ignore it).
bool DB_MarkXAssetEntry();
// Sets the three and walks with the walking flag raised.
bool DB_WalkXAssetEntry(XAssetEntry* entry, uint8_t markBit, bool allowZoneless);
// Walks from every entry that belongs to a zone, and from the copies in
// their chains, with the mark bit (defaults may be marked).
void DB_MarkAllZoneAssets(uint8_t markBit);

// The per-thread walking flag: raised around walks, so that code reached
// from a walk knows it runs inside one.
bool DB_IsWalkingThread();
class DBWalkingScope {
 public:
  DBWalkingScope();
  ~DBWalkingScope();
  DBWalkingScope(const DBWalkingScope&) = delete;
  DBWalkingScope& operator=(const DBWalkingScope&) = delete;

 private:
  bool saved_;
};

// ======== the walk ========

// Dispatches by the current entry's type.
bool Mark_XAssetHeader();
// The mark operation. commit false: true when the asset must not be walked
// (already marked, excluded, or its walk is in progress), false when it
// must be walked now. commit true: sets the mark bit and answers true, or
// false when the asset has no entry or may not be marked.
bool DB_MarkXAsset(XAssetType type, const void* header, bool commit);

// ======== member helpers for record walkers ========

// An asset reference (the address of its 8 bytes, which records may hold
// at 4-aligned places): null is a success; otherwise the referenced asset is
// walked (unless marked already) and then marked.
bool Mark_XAssetRef(XAssetType type, const void* member);
// A counted array of references; the first failure ends it.
bool Mark_XAssetRefArray(XAssetType type, const void* members, uint32_t count);
// A script-string member: a non-zero string gets the database user.
bool Mark_ScriptString(const ScrString* member);
bool Mark_ScriptStringArray(const ScrString* members, uint32_t count);
// A counted array of sub-records of stride bytes, each walked in order.
bool Mark_RecordArray(XAssetRecordWalker walker, const void* records, uint32_t count, uint32_t stride);
