// Records that no asset type of this build holds yet (the collision map's
// and the legacy menus' share) load through their own loaders over a
// stream the writer's emitters made: the writer lays out a zone of script
// strings only, then writes the record where block 3 stands; the test
// loads that zone content and then the record at the same place.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_load.h"
#include "ff_records_save.h"
#include "ff_sound_names.h"

class FFSubrecordStream : public FFTest {
 protected:
  void TearDown() override {
    if (open_) {
      DB_ReaderEndDecompress();
      DB_ReaderClear();
    }
    FFTest::TearDown();
  }

  // The zone's script strings, then count records at the next 4-aligned
  // place (as the stream places records) and what save writes of their
  // members (it is given the records' place in the content).
  template <typename R>
  void write(const R* record, void (*save)(FFWriter&, const R*, uint64_t, bool), size_t count = 1) {
    FFWriter& w = z.writer();
    w.finish("subrecords", options(FFCompression::STORED));
    w.push(XFILE_BLOCK_LARGE);
    // A pointer member nobody holds: the records follow, 4-aligned.
    const int64_t at = w.savePointer(~0ull, record, false, 4, count * sizeof(R));
    save(w, record, static_cast<uint64_t>(at), false);
    w.pop();
    content = std::vector<uint8_t>(w.content().begin() + sizeof(XFile), w.content().end());
    for (uint32_t b = 0; b < MAX_XFILE_COUNT; ++b) sizes[b] = w.blockSizes()[b];
  }

  // Loads the content as written (or as a test damaged it) and the records
  // after it (loadFn reads them at the 4-aligned place it is given); null
  // when the engine refused it (error holds the text).
  template <typename R>
  R* load(void (*loadFn)(R*, bool)) {
    file_ = XZoneFile{};
    file_.fd = -1;
    file_.memory = content.data();
    file_.memoryLength = content.size();
    std::snprintf(file_.name, sizeof(file_.name), "subrecords");
    if (open_) {
      DB_ReaderEndDecompress();
      DB_ReaderClear();
    }
    DB_ReaderOpen(&file_, 0);
    DB_SetCompressionType(DB_FF_COMPRESSION_STORED);
    DB_ReaderBeginDecompressUnsigned();
    open_ = true;
    for (uint32_t b = 0; b < MAX_XFILE_COUNT; ++b) {
      storage_[b].assign(sizes[b], 0xCC);
      blocks_[b] = XBlock{sizes[b] ? storage_[b].data() : nullptr, sizes[b]};
    }
    if (!zone_) zone_ = DB_AddZoneRecord("subrecords", DB_ZONE_LEVEL);
    DB_SetCurrentZoneIndex(zone_);
    R* record = nullptr;
    error.clear();
    try {
      DB_LoadZoneContent(blocks_);
      DB_PushStreamPos(XFILE_BLOCK_LARGE);
      record = reinterpret_cast<R*>(DB_AlignStreamPos(4));
      loadFn(record, true);
      DB_PopStreamPos();
    } catch (const ShimProcessExit&) {
      error = Sys_GetFatalMessage();
      Com_ResetErrorState();
      if (DB_IsExclusiveHeld()) DB_EndExclusive();
      record = nullptr;
    }
    DB_SetCurrentZoneIndex(0);
    return record;
  }

  // Where a pointer of the loaded record lies in block 3.
  uint64_t offsetOf(const void* p) const {
    return static_cast<uint64_t>(static_cast<const uint8_t*>(p) - blocks_[XFILE_BLOCK_LARGE].data);
  }

  FFZone z{"subrecords"};
  std::vector<uint8_t> content;  // the stream after the XFile record
  std::array<uint64_t, MAX_XFILE_COUNT> sizes{};
  std::string error;

 private:
  XZoneFile file_{};
  bool open_ = false;
  uint16_t zone_ = 0;
  std::vector<uint8_t> storage_[MAX_XFILE_COUNT];
  XBlock blocks_[MAX_XFILE_COUNT];
};
