// The weapon tests' engine: the database tests' engine with the weapon and
// attachment defaults in a code zone, a level zone the tests put their
// weapons and attachments into, and an empty weapon table; tiny string
// tables and raw files served through the core's asset hooks.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "database/db_test_env.h"
#include "weapon_def_builder.h"

// A CSV table as the loader leaves it.
class TestStringTable {
 public:
  TestStringTable(const char* name, std::vector<std::vector<std::string>> rows) : name_(name), rows_(std::move(rows)) {
    int32_t columns = 0;
    for (const auto& row : rows_) columns = std::max(columns, static_cast<int32_t>(row.size()));
    for (auto& row : rows_) row.resize(columns);
    for (const auto& row : rows_)
      for (const std::string& cell : row)
        cells_.push_back(StringTableCell{cell.c_str(), StringTable_HashString(cell.c_str()), {}});
    table_ = StringTable{name_.c_str(), columns, static_cast<int32_t>(rows_.size()), cells_.data()};
  }
  const StringTable* get() const { return &table_; }

 private:
  std::string name_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<StringTableCell> cells_;
  StringTable table_;
};

// The tables and raw files the core's lookups find while installed.
struct TestContent {
  std::map<std::string, const TestStringTable*> tables;
  std::map<std::string, std::string> rawFiles;
};
inline TestContent& WeaponTest_Content() {
  static TestContent content;
  return content;
}
inline void WeaponTest_InstallContentHooks() {
  ComAssetHooks hooks{};
  hooks.findStringTable = [](const char* name) -> const StringTable* {
    static const TestStringTable empty("empty", {});
    const auto it = WeaponTest_Content().tables.find(name);
    return it == WeaponTest_Content().tables.end() ? empty.get() : it->second->get();
  };
  hooks.isStringTableDefault = [](const char* name) { return !WeaponTest_Content().tables.count(name); };
  hooks.readRawFile = [](const char* name, char* buffer, int32_t size) -> char* {
    const auto it = WeaponTest_Content().rawFiles.find(name);
    if (it == WeaponTest_Content().rawFiles.end()) return nullptr;
    I_strncpyz(buffer, it->second.c_str(), size);
    return buffer;
  };
  Com_SetAssetHooks(hooks);
}

class WeaponTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    loadDefaults({ASSET_TYPE_WEAPON, ASSET_TYPE_ATTACHMENT}, 0);
    level_ = &loadZone("weapons", DB_ZONE_LEVEL, DB_ZONE_LOAD_SYNC);
    WeaponTest_Content() = TestContent{};
    WeaponTest_InstallContentHooks();
    BG_ClearWeaponDefs();
    BG_ResetWeaponDefTable(false);
  }
  void TearDown() override {
    BG_ClearWeaponDefs();
    BG_ResetAttachmentCombinations();
    Com_SetAssetHooks(ComAssetHooks{});
    DbTest::TearDown();
  }

  // A weapon asset of the level zone; finish building it before add().
  WeaponDefBuilder& weapon(const char* name) { return weapons_.emplace_back(name); }
  const WeaponDef* add(WeaponDefBuilder& builder) {
    return static_cast<const WeaponDef*>(level_->addRecord(ASSET_TYPE_WEAPON, builder.def())->header.data);
  }
  AttachmentBuilder& attachment(const char* name, uint32_t type) { return attachments_.emplace_back(name, type); }
  const WeaponAttachment* add(AttachmentBuilder& builder) {
    return static_cast<const WeaponAttachment*>(
        level_->addRecord(ASSET_TYPE_ATTACHMENT, builder.get())->header.data);
  }

  DbTestZone* level_ = nullptr;
  std::deque<WeaponDefBuilder> weapons_;
  std::deque<AttachmentBuilder> attachments_;
};
