// A string table made from fuzz input as the loader leaves one: the text's
// lines are rows and its commas separate cells (no quoting), every row
// padded to the widest. Shared by the fuzz targets of the shared game
// code's CSV tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/stringtable.h"

class FuzzCsvTable {
 public:
  // At most maxRows rows and maxColumns cells a row are kept.
  void parse(const std::string& name, const uint8_t* data, size_t size, size_t maxRows, size_t maxColumns) {
    name_ = name;
    rows_.clear();
    std::vector<std::string> row(1);
    for (size_t i = 0; i < size; ++i) {
      const char c = static_cast<char>(data[i]);
      if (c == '\n') {
        if (rows_.size() < maxRows) rows_.push_back(row);
        row.assign(1, std::string());
      } else if (c == ',') {
        if (row.size() < maxColumns) row.emplace_back();
      } else if (c != '\0') {
        row.back() += c;
      }
    }
    if (size && data[size - 1] != '\n' && rows_.size() < maxRows) rows_.push_back(row);
    size_t columns = 0;
    for (const auto& r : rows_) columns = std::max(columns, r.size());
    for (auto& r : rows_) r.resize(columns);
    cells_.clear();
    for (const auto& r : rows_)
      for (const std::string& cell : r) cells_.push_back(StringTableCell{cell.c_str(), StringTable_HashString(cell.c_str()), {}});
    table_ = StringTable{name_.c_str(), static_cast<int32_t>(columns), static_cast<int32_t>(rows_.size()), cells_.data()};
  }
  const StringTable* get() const { return &table_; }
  std::vector<std::string>& row(size_t r) { return rows_[r]; }
  size_t rowCount() const { return rows_.size(); }
  // After cells were changed through row(): the cells point at them again.
  void refresh() {
    cells_.clear();
    for (const auto& r : rows_)
      for (const std::string& cell : r) cells_.push_back(StringTableCell{cell.c_str(), StringTable_HashString(cell.c_str()), {}});
    table_.values = cells_.data();
  }

 private:
  std::string name_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<StringTableCell> cells_;
  StringTable table_{};
};
