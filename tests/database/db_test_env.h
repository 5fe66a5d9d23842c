// What the database tests share: the engine services the database runs on
// (critical sections, the main thread, canonical strings, the error path),
// fresh pools and zone records per test, and synthetic zones whose headers
// are raw records of their type's size, each carrying its name and a tag
// that says which copy it is.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_walk.h"
#include "database/db_zone.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "support/expect_error.h"
#include "db_owner_rows.h"

// Where a synthetic header keeps its tag: clear of the name pointer and of
// the members the types' own hooks read or clear.
inline size_t DbTest_TagOffset(XAssetType type) {
  const XAssetTypeInfo& info = DB_GetAssetTypeInfo(type);
  if (type == ASSET_TYPE_XMODELSURFS) return 0x34;
  // An image's texture and two views come first; its second card-memory
  // word is free.
  if (type == ASSET_TYPE_IMAGE) return 0x28;
  if (info.headerSize >= 24) return 16;
  return info.nameOffset >= 8 ? 0 : 8;
}

inline uint32_t DbTest_Tag(const void* header, XAssetType type) {
  uint32_t tag;
  std::memcpy(&tag, static_cast<const uint8_t*>(header) + DbTest_TagOffset(type), sizeof(tag));
  return tag;
}

// A zone as the loader would leave it: its records and name texts live in
// its own memory until it is freed.
class DbTestZone {
 public:
  DbTestZone(const char* name, uint32_t flags) : index_(DB_AddZoneRecord(name, flags)) {}
  uint16_t index() const { return index_; }

  // A header record of the type named `name` with the tag, as loaded.
  void* makeRecord(XAssetType type, const char* name, uint32_t tag) {
    names_.emplace_back(name);
    const uint32_t size = DB_GetAssetTypeSize(type);
    records_.emplace_back(new uint64_t[(size + 7) / 8]());
    void* record = records_.back().get();
    DB_SetXAssetHeaderName(type, record, names_.back().c_str());
    std::memcpy(static_cast<uint8_t*>(record) + DbTest_TagOffset(type), &tag, sizeof(tag));
    return record;
  }

  // Links a loaded record as the add step does; answers the entry that now
  // answers lookups, and in *kept the copy kept from this load (or null).
  XAssetEntry* add(XAssetType type, const char* name, uint32_t tag, XAssetHeader* kept = nullptr) {
    return addRecord(type, makeRecord(type, name, tag), kept);
  }
  XAssetEntry* addRecord(XAssetType type, void* record, XAssetHeader* kept = nullptr) {
    DB_SetCurrentZoneIndex(index_);
    XAssetHeader header{record};
    XAssetEntry* entry;
    {
      DBExclusiveScope exclusive;
      entry = DB_LinkXAssetEntry(type, &header);
    }
    if (kept) *kept = header;
    return entry;
  }

 private:
  uint16_t index_;
  std::deque<std::string> names_;
  std::deque<std::unique_ptr<uint64_t[]>> records_;
};

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    Sys_DatabaseCompleted(false);  // no request outstanding
    DB_InitPools();
    DB_InitZones();
    DBTest_InstallOwnerRows();
    CallLog_Clear();
  }
  void TearDown() override {
    CallLog_Enable(false);
    zones_.clear();
    DB_InitZones();
    ScrTest_StopEngine();
  }

  // A zone being loaded in the load mode (its records outlive its unload,
  // as the zone memory outlives the purge).
  DbTestZone& loadZone(const char* name, uint32_t flags, int32_t mode = DB_ZONE_LOAD_ASYNC) {
    zones_.push_back(std::make_unique<DbTestZone>(name, flags));
    DB_SetLoadMode(mode);
    DB_SetCurrentZoneIndex(zones_.back()->index());
    return *zones_.back();
  }

  // The end of a set of loads: pending overrides applied.
  void finishLoads(bool transient = false) {
    {
      DBExclusiveScope exclusive;
      DB_ApplyPendingOverrides(transient);
    }
    DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
    DB_SetCurrentZoneIndex(0);
  }

  // Frees zones as a set: unload keeping defaults, refresh the models when
  // needed, purge, empty the records.
  void unloadZones(std::vector<uint16_t> zones, bool keepDefaults = true) {
    {
      DBExclusiveScope exclusive;
      DB_UnloadZoneAssets(zones.data(), static_cast<int32_t>(zones.size()), keepDefaults);
      if (DB_TakeModelsNeedRefresh()) DB_UpdateAllXModelLods();
      DB_PurgeUnreachableDefaults();
    }
    for (uint16_t z : zones) {
      DB_RemoveTransientAssetsOfZone(z);
      DB_RemoveZoneRecord(z);
    }
  }
  void unloadZone(const DbTestZone& zone) { unloadZones({zone.index()}); }

  // A code zone (never freed by the tests) holding the defaults named.
  DbTestZone& loadDefaults(std::initializer_list<XAssetType> types, uint32_t tag = 0xDEF) {
    DbTestZone& code = loadZone("code_test", DB_ZONE_CODE, DB_ZONE_LOAD_SYNC);
    for (XAssetType t : types) code.add(t, DB_GetDefaultAssetName(t), tag);
    finishLoads();
    return code;
  }

  static XAssetEntry* find(XAssetType type, const char* name) {
    DBSharedScope shared;
    return DB_FindAssetEntry(type, name);
  }

  std::vector<std::unique_ptr<DbTestZone>> zones_;
};
