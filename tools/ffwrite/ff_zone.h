// A zone to write: its assets built as the records the engine loads, kept
// alive here until the zone is written. Used by tools/ffwrite, the tests and
// the content tools.
//
//   FFZone zone("mp_test");
//   zone.addRawFile("maps/test.cfg", "set g_speed 190\n");
//   zone.addStringTable("sp/levels.csv", {{"a", "b"}, {"c", "d"}});
//   std::vector<uint8_t> file = zone.write(options);
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "database/records/db_records.h"
#include "ff_writer.h"

// One structured data definition as the builder takes it: enums by their
// entry names (values by position), structs by their properties.
struct FFStructuredProperty {
  std::string name;
  StructuredDataType type;
  uint32_t offset;
};
struct FFStructuredStruct {
  std::vector<FFStructuredProperty> properties;
};
struct FFStructuredDef {
  uint32_t version = 0;
  std::vector<std::vector<std::string>> enums;
  std::vector<FFStructuredStruct> structs;
  std::vector<StructuredDataIndexedArray> indexedArrays;
  std::vector<StructuredDataEnumedArray> enumedArrays;
  StructuredDataType rootType{};
  int32_t size = 0;
};

class FFZone {
 public:
  explicit FFZone(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  FFWriter& writer() { return writer_; }

  // A raw file holding the text (stored deflated).
  RawFile* addRawFile(const std::string& name, const std::string& text);
  // A raw file with the given stored bytes and length, as they are.
  RawFile* addRawFileBytes(const std::string& name, const std::vector<uint8_t>& compressed, int32_t length);
  // A string table of rows (every row as wide as the first); empty cells
  // are "" texts, never null.
  StringTable* addStringTable(const std::string& name, const std::vector<std::vector<std::string>>& rows);
  ScriptFile* addScriptFile(const std::string& name, const std::string& source, const std::vector<uint8_t>& bytecode);
  StructuredDataDefSet* addStructuredData(const std::string& name, const std::vector<FFStructuredDef>& defs);
  NetConstStrings* addNetConstStrings(const std::string& name, const std::vector<std::string>& strings);
  // Lists an asset again (a second reference to the same header), or marks
  // the first listing as keeping an alias slot.
  void listAgain(XAssetType type, const void* header) { writer_.addAsset(type, header, false); }
  void setAlias(bool alias) { alias_ = alias; }

  std::vector<uint8_t> write(const FFWriteOptions& options) { return writer_.finish(name_, options); }

 private:
  const char* keep(const std::string& text);
  template <typename T>
  T* make(size_t count = 1);
  void add(XAssetType type, const void* header) { writer_.addAsset(type, header, alias_); }

  std::string name_;
  FFWriter writer_;
  bool alias_ = false;
  std::deque<std::string> texts_;
  std::deque<std::unique_ptr<uint8_t[]>> storage_;
};
