// What the tests of the asset record families share on top of ff_test_env.h:
// the renderer and animation hooks the loaders called, in order; whether a
// walk marked an asset; where loaded data lies.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "database/db_load.h"
#include "database/db_walk.h"
#include "ff_test_env.h"

// The load hooks the stand-ins recorded, oldest first (other entries of
// the call log left out).
inline std::vector<std::string> FFTest_Hooks() {
  static const char* const HOOKS[] = {"R_LoadImageTexture ", "R_InitImageStreamState ", "R_Create", "Load_VertexBuffer ",
                                      "Load_IndexBuffer ",   "R_ResizeWaterGrid"};
  std::vector<std::string> hooks;
  for (const std::string& e : CallLog_Entries())
    for (const char* h : HOOKS)
      if (e.rfind(h, 0) == 0) {
        hooks.push_back(e);
        break;
      }
  return hooks;
}

// The hooks whose entries begin with one of the prefixes.
inline std::vector<std::string> FFTest_HooksOf(const std::vector<std::string>& prefixes) {
  std::vector<std::string> hooks;
  for (const std::string& e : FFTest_Hooks())
    for (const std::string& p : prefixes)
      if (e.rfind(p, 0) == 0) {
        hooks.push_back(e);
        break;
      }
  return hooks;
}

template <typename T>
inline const T* FFTest_Find(XAssetType type, const char* name) {
  return static_cast<const T*>(DB_FindAssetHeader(type, name, false).data);
}

// Walks from the asset with the purge mark (every mark cleared first) and
// answers the walk's result.
inline bool FFTest_WalkFrom(XAssetType type, const char* name) {
  DBExclusiveScope exclusive;
  for (uint32_t b = 0; b < XASSET_HASH_SIZE; ++b)
    for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash)
      DB_GetEntryAt(i)->flags &= static_cast<uint8_t>(~XASSET_FLAG_PURGE_MARK);
  XAssetEntry* e = DB_FindAssetEntry(type, name);
  if (!e) return false;
  return DB_WalkXAssetEntry(e, XASSET_FLAG_PURGE_MARK, true);
}

inline bool FFTest_Marked(XAssetType type, const char* name) {
  const XAssetEntry* e = DB_FindAssetEntry(type, name);
  return e && (e->flags & XASSET_FLAG_PURGE_MARK);
}

inline bool FFTest_Within(const void* p, const XBlock& b, uint64_t size) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  return b.data && q >= b.data && q + size <= b.data + b.size;
}
