// The reference walk and the mark operation.
//
// The walk keeps the chain of headers whose records are being walked (the
// path from the start to the current record). A header reached again while
// it is on that path closes a reference cycle, which only damaged data
// holds: it counts as visited, so the walk ends instead of recursing for
// ever, and the asset is marked when its own walk completes.
#include "database/db_walk.h"

#include <cstring>

#include "database/db_zone.h"

namespace {

struct WalkState {
  XAssetEntry* current;
  uint8_t markBit;
  bool allowZoneless;
  const void* path[DB_WALK_MAX_DEPTH];
  int32_t depth;
};
WalkState g_walk;

thread_local bool t_walking = false;

XAssetEntry* entryOfHeader(XAssetType type, const void* header) {
  const uint32_t bucket = DB_GetBucketForName(type, DB_GetXAssetHeaderName(type, header));
  for (uint32_t i = *DB_GetBucketLink(bucket); i; i = DB_GetEntryAt(i)->nextHash) {
    XAssetEntry* e = DB_GetEntryAt(i);
    if (e->type == type && e->header.data == header) return e;
  }
  return nullptr;
}

// A default made only to stand in for an asset a transient zone will bring
// is neither walked nor marked outside transient mode.
bool isTransientPlaceholder(const XAssetEntry& e) {
  return !DB_IsTransientMode() && !e.zoneIndex && e.flags == XASSET_FLAG_TRANSIENT;
}

// The mark test: true when the asset must not be walked.
bool markTest(XAssetType type, const XAssetEntry* e) {
  if (type == ASSET_TYPE_NETCONSTSTRINGS || !e) return false;
  if (isTransientPlaceholder(*e)) return true;
  return (e->flags & g_walk.markBit) != 0;
}

// The mark itself: false when the asset has no entry or may not be marked.
bool markCommit(XAssetType type, XAssetEntry* e) {
  if (type == ASSET_TYPE_NETCONSTSTRINGS || !e) return false;
  if (isTransientPlaceholder(*e)) return false;
  if (e->flags & g_walk.markBit) return true;
  if (!e->zoneIndex && !g_walk.allowZoneless) return false;
  e->flags |= g_walk.markBit;
  return true;
}

bool onPath(const void* header) {
  for (int32_t i = 0; i < g_walk.depth; ++i)
    if (g_walk.path[i] == header) return true;
  return false;
}

}  // namespace

// ===========================================================================
// Starting a walk
// ===========================================================================

void DB_SetMarkEntry(XAssetEntry* entry) { g_walk.current = entry; }
void DB_SetMarkBit(uint8_t markBit) { g_walk.markBit = markBit; }
void DB_SetAllowZonelessMark(bool allow) { g_walk.allowZoneless = allow; }

bool DB_MarkXAssetEntry() {
  g_walk.depth = 0;
  return Mark_XAssetHeader();
}

bool DB_WalkXAssetEntry(XAssetEntry* entry, uint8_t markBit, bool allowZoneless) {
  DBWalkingScope walking;
  DB_SetAllowZonelessMark(allowZoneless);
  DB_SetMarkBit(markBit);
  DB_SetMarkEntry(entry);
  return DB_MarkXAssetEntry();
}

void DB_MarkAllZoneAssets(uint8_t markBit) {
  DBWalkingScope walking;
  DB_SetAllowZonelessMark(true);
  DB_SetMarkBit(markBit);
  for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1)) {
    for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash) {
      XAssetEntry* e = DB_GetEntryAt(i);
      if (!e->zoneIndex) continue;
      DB_SetMarkEntry(e);
      DB_MarkXAssetEntry();
      // The copies waiting in the chain hold strings and references of
      // their own that must survive until they are live again.
      for (uint32_t c = e->nextCopy; c; c = DB_GetEntryAt(c)->nextCopy) {
        DB_SetMarkEntry(DB_GetEntryAt(c));
        DB_MarkXAssetEntry();
      }
    }
  }
}

bool DB_IsWalkingThread() { return t_walking; }

DBWalkingScope::DBWalkingScope() : saved_(t_walking) { t_walking = true; }
DBWalkingScope::~DBWalkingScope() { t_walking = saved_; }

// ===========================================================================
// The walk
// ===========================================================================

bool Mark_XAssetHeader() {
  XAssetEntry* e = g_walk.current;
  if (!e) return false;
  if (DB_GetAssetTypeInfo(e->type).walkKind == XASSET_WALK_NONE) return true;
  return Mark_XAssetRef(e->type, &e->header.data);
}

bool DB_MarkXAsset(XAssetType type, const void* header, bool commit) {
  XAssetEntry* e = type == ASSET_TYPE_NETCONSTSTRINGS ? nullptr : entryOfHeader(type, header);
  if (commit) return markCommit(type, e);
  return markTest(type, e) || onPath(header);
}

bool Mark_XAssetRef(XAssetType type, const void* member) {
  const void* header;
  std::memcpy(&header, member, sizeof(header));
  if (!header) return true;
  const XAssetTypeInfo& info = DB_GetAssetTypeInfo(type);
  if (info.walkKind == XASSET_WALK_NONE) return true;
  XAssetEntry* e = type == ASSET_TYPE_NETCONSTSTRINGS ? nullptr : entryOfHeader(type, header);
  if (markTest(type, e) || onPath(header)) return true;
  if (g_walk.depth == DB_WALK_MAX_DEPTH) return false;

  const XAssetRecordWalker walker = DB_GetRecordWalker(type);
  bool walked = true;
  if (walker) {
    g_walk.path[g_walk.depth++] = header;
    walked = walker(header);
    --g_walk.depth;
  }
  return walked && markCommit(type, e);
}

bool Mark_XAssetRefArray(XAssetType type, const void* members, uint32_t count) {
  if (!members) return true;
  for (uint32_t i = 0; i < count; ++i)
    if (!Mark_XAssetRef(type, static_cast<const uint8_t*>(members) + uint64_t{i} * sizeof(void*))) return false;
  return true;
}

bool Mark_ScriptString(const ScrString* member) {
  if (*member) ScrString_AddUser(*member, SCR_USER_DATABASE);
  return true;
}

bool Mark_ScriptStringArray(const ScrString* members, uint32_t count) {
  if (!members) return true;
  for (uint32_t i = 0; i < count; ++i) Mark_ScriptString(&members[i]);
  return true;
}

bool Mark_RecordArray(XAssetRecordWalker walker, const void* records, uint32_t count, uint32_t stride) {
  if (!records || !walker) return true;
  for (uint32_t i = 0; i < count; ++i)
    if (!walker(static_cast<const uint8_t*>(records) + uint64_t{i} * stride)) return false;
  return true;
}
