// The load stream: block positions, pushes and pops, block 0 rewinding,
// block 2 zero-filling, encoded offsets, texts and alias slots; and whole
// zones whose pointers, slots, script strings and counts were damaged.
#include <array>
#include <cstring>
#include <functional>

#include "database/db_load.h"
#include "ff_test_env.h"

namespace {

// Runs fn expecting the fatal disc read error; answers its text.
template <typename Fn>
std::string fatalOf(Fn fn) {
  try {
    fn();
  } catch (const ShimProcessExit&) {
    std::string text = Sys_GetFatalMessage();
    Com_ResetErrorState();
    return text;
  }
  return "no error";
}

// The stream over raw bytes (stored, unsigned) and blocks of given sizes.
class FFStream : public FFTest {
 protected:
  void begin(std::vector<uint8_t> bytes, std::array<uint64_t, MAX_XFILE_COUNT> sizes) {
    bytes_ = std::move(bytes);
    file_ = XZoneFile{};
    file_.fd = -1;
    file_.memory = bytes_.data();
    file_.memoryLength = bytes_.size();
    std::snprintf(file_.name, sizeof(file_.name), "stream");
    DB_ReaderOpen(&file_, 0);
    DB_SetCompressionType(DB_FF_COMPRESSION_STORED);
    DB_ReaderBeginDecompressUnsigned();
    for (uint32_t b = 0; b < MAX_XFILE_COUNT; ++b) {
      storage_[b].assign(sizes[b], 0xCC);
      blocks_[b] = XBlock{sizes[b] ? storage_[b].data() : nullptr, sizes[b]};
    }
    DB_InitStreams(blocks_);
  }
  void TearDown() override {
    DB_ReaderEndDecompress();
    DB_ReaderClear();
    FFTest::TearDown();
  }
  uint8_t* at(uint32_t block, uint64_t offset) { return storage_[block].data() + offset; }

  std::vector<uint8_t> bytes_;
  XZoneFile file_{};
  std::vector<uint8_t> storage_[MAX_XFILE_COUNT];
  XBlock blocks_[MAX_XFILE_COUNT];
};

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i + 1);
  return v;
}

TEST_F(FFStream, EachBlockKeepsItsPositionAcrossPushes) {
  begin(counting(64), {64, 0, 64, 64, 0, 0, 64});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  Load_Stream(true, DB_GetStreamPos(), 8);
  DB_PushStreamPos(XFILE_BLOCK_SCRIPT);
  Load_Stream(true, DB_GetStreamPos(), 3);
  EXPECT_EQ(DB_GetStreamDepth(), 2);
  DB_PopStreamPos();
  EXPECT_EQ(DB_GetStreamBlock(), XFILE_BLOCK_LARGE);
  EXPECT_EQ(DB_GetStreamOffset(), 8u);
  DB_PopStreamPos();
  EXPECT_EQ(DB_GetStreamBlock(), XFILE_BLOCK_TEMP);
  DB_PushStreamPos(XFILE_BLOCK_SCRIPT);
  EXPECT_EQ(DB_GetStreamOffset(), 3u);
  EXPECT_EQ(*at(XFILE_BLOCK_SCRIPT, 0), 9);
  DB_PopStreamPos();
}

// Two headers loaded one after the other occupy the same bytes of block 0.
TEST_F(FFStream, BlockZeroIsGivenUpAtEachPop) {
  begin(counting(64), {64, 0, 0, 64, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  uint8_t* first = DB_AlignStreamPos(4);
  Load_Stream(true, first, 24);
  DB_PopStreamPos();
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  uint8_t* second = DB_AlignStreamPos(4);
  Load_Stream(true, second, 24);
  DB_PopStreamPos();
  EXPECT_EQ(first, second);
  EXPECT_EQ(second[0], 25);
}

TEST_F(FFStream, BlockTwoIsZeroFilledAndReadsNothing) {
  begin(counting(16), {0, 0, 16, 16, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_RUNTIME);
  Load_Stream(true, DB_GetStreamPos(), 8);
  EXPECT_EQ(DB_GetStreamOffset(), 8u);
  DB_PopStreamPos();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(*at(XFILE_BLOCK_RUNTIME, i), 0);
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  Load_Stream(true, DB_GetStreamPos(), 4);
  DB_PopStreamPos();
  EXPECT_EQ(*at(XFILE_BLOCK_LARGE, 0), 1);
}

struct OffsetCase {
  const char* what;
  uint64_t value;
  uint64_t extent;
  bool valid;
  uint64_t offset;
};

TEST_F(FFStream, EncodedOffsetsMustNameLoadedBytesOfALastingBlock) {
  begin(counting(16), {16, 16, 16, 32, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  Load_Stream(true, DB_GetStreamPos(), 16);
  DB_PopStreamPos();
  const OffsetCase cases[] = {
      {"the first byte of block 3", 0x0000000300000001ull, 1, true, 0},
      {"bits 36 to 63 are not read", 0xABCDEF0300000005ull, 4, true, 4},
      {"the last loaded byte", DB_EncodeOffset(3, 15), 1, true, 15},
      {"past the loaded bytes", DB_EncodeOffset(3, 16), 1, false, 0},
      {"an extent past them", DB_EncodeOffset(3, 8), 9, false, 0},
      {"block 0", DB_EncodeOffset(0, 0), 1, false, 0},
      {"a block never loaded", DB_EncodeOffset(1, 0), 1, false, 0},
      {"block 7", DB_EncodeOffset(7, 0), 1, false, 0},
      {"offset field 0", 0x0000000300000000ull, 1, false, 0},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    void* member;
    std::memcpy(&member, &c.value, sizeof(member));
    if (c.valid) {
      DB_ConvertOffsetToPointer(&member, c.extent);
      EXPECT_EQ(member, at(XFILE_BLOCK_LARGE, c.offset));
    } else {
      EXPECT_EQ(fatalOf([&] { DB_ConvertOffsetToPointer(&member, c.extent); }), "Disc read error 'stream'");
    }
  }
}

TEST_F(FFStream, TextsAreReadToTheirTerminatorInsideTheirBlock) {
  begin({'a', 'b', 'c', 0, 0, 'x', 'y', 'z'}, {0, 0, 0, 7, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  const char* text;
  uint64_t follow = DB_PTR_FOLLOW;
  std::memcpy(&text, &follow, 8);
  DB_LoadXString(&text);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(DB_GetStreamOffset(), 4u);
  // A text of length 0 takes exactly its terminator.
  std::memcpy(&text, &follow, 8);
  DB_LoadXString(&text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(DB_GetStreamOffset(), 5u);
  // "xyz" has no terminator before the block ends.
  std::memcpy(&text, &follow, 8);
  EXPECT_EQ(fatalOf([&] { DB_LoadXString(&text); }), "Disc read error 'stream'");
}

TEST_F(FFStream, AnOffsetTextMustEndAmongTheLoadedBytes) {
  begin({'a', 'b', 'c', 'd'}, {0, 0, 0, 8, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  Load_Stream(true, DB_GetStreamPos(), 4);
  const char* text;
  const uint64_t value = DB_EncodeOffset(3, 1);
  std::memcpy(&text, &value, 8);
  EXPECT_EQ(fatalOf([&] { DB_LoadXString(&text); }), "Disc read error 'stream'");
}

TEST_F(FFStream, ReadsStayInsideTheirBlock) {
  begin(counting(32), {0, 0, 0, 8, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  EXPECT_EQ(fatalOf([&] { Load_Stream(true, DB_GetStreamPos(), 9); }), "Disc read error 'stream'");
  Load_Stream(true, DB_GetStreamPos(), 5);
  EXPECT_EQ(fatalOf([&] { DB_AlignStreamPos(16); }), "Disc read error 'stream'");
  // An empty block has no room at all.
  DB_PushStreamPos(XFILE_BLOCK_SCRIPT);
  EXPECT_EQ(fatalOf([&] { Load_Stream(true, DB_GetStreamPos(), 1); }), "Disc read error 'stream'");
}

TEST_F(FFStream, PushesNestAtMostSixtyFourDeep) {
  begin(counting(8), {8, 0, 0, 8, 0, 0, 0});
  for (int i = 0; i < DB_MAX_STREAM_DEPTH; ++i) DB_PushStreamPos(i % 2 ? XFILE_BLOCK_LARGE : XFILE_BLOCK_TEMP);
  EXPECT_EQ(fatalOf([] { DB_PushStreamPos(XFILE_BLOCK_LARGE); }), "Disc read error 'stream'");
}

TEST_F(FFStream, AliasSlotsAreEightAlignedInBlockThree) {
  begin(counting(8), {8, 0, 0, 32, 0, 0, 0});
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  Load_Stream(true, DB_GetStreamPos(), 3);
  DB_PopStreamPos();
  void** slot = DB_InsertPointer();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(slot), at(XFILE_BLOCK_LARGE, 8));
  EXPECT_EQ(DB_GetStreamBlock(), XFILE_BLOCK_TEMP);
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  EXPECT_EQ(DB_GetStreamOffset(), 16u);
  DB_PopStreamPos();
}

// ======== whole zones ========

class FFZoneStream : public FFTest {};

const XAssetList* assetList() { return DB_GetCurrentAssetList(); }

TEST_F(FFZoneStream, AnAliasSlotGivesLaterReferencesTheSameHeader) {
  FFZone older("older");
  older.addRawFile("maps/shared.cfg", "older text\n");
  ASSERT_FALSE(load(older.write(options(FFCompression::STORED)), "older", DB_ZONE_CODE).failed);
  const void* live = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "maps/shared.cfg", false).data;

  // The newer copy waits in the chain; both references get the live header.
  FFZone newer("newer");
  newer.setAlias(true);
  RawFile* r = newer.addRawFile("maps/shared.cfg", "newer text\n");
  newer.listAgain(ASSET_TYPE_RAWFILE, r);
  ASSERT_FALSE(load(newer.write(options(FFCompression::STORED)), "newer").failed);
  ASSERT_EQ(assetList()->assetCount, 2);
  EXPECT_EQ(FFTest_Get(assetList()->assets[0].header.data), live);
  EXPECT_EQ(FFTest_Get(assetList()->assets[1].header.data), live);
  EXPECT_EQ(FFTest_RawText("maps/shared.cfg"), "older text\n");
}

TEST_F(FFZoneStream, TypesWithoutALoaderKeepTheirStoredHeader) {
  FFZone z("maps");
  z.writer().addRawAsset(ASSET_TYPE_UI_MAP, 0x1234);
  z.addRawFile("maps/after.cfg", "after\n");
  ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "maps").failed);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(assetList()->assets[0].header.data), 0x1234u);
  EXPECT_EQ(DB_GetAllAssetsOfType(ASSET_TYPE_UI_MAP, nullptr), 0);
  EXPECT_EQ(FFTest_RawText("maps/after.cfg"), "after\n");
}

TEST_F(FFZoneStream, TheRenderStateTableLoadsItsDescriptorsAndHandles) {
  FFZone z("states");
  // One script string puts the table's reference at a 4-aligned place.
  z.writer().scriptString("x");
  z.writer().setRenderStates(2, 1, 3, 0, 1);
  z.addRawFile("maps/after.cfg", "after\n");
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "states");
  ASSERT_FALSE(r.failed) << r.error;
  const auto* t = static_cast<const ZoneRenderStateTable*>(DB_ReadPointer(assetList()->renderStates));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->countA, 2u);
  EXPECT_EQ(t->countC, 3u);
  EXPECT_EQ(t->descriptorsA[8], 2);   // second 8-byte descriptor
  EXPECT_EQ(t->descriptorsB[11], 1);
  EXPECT_EQ(FFTest_Get(t->descriptorsD), nullptr);
  const XBlock& runtime = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_RUNTIME];
  ASSERT_NE(FFTest_Get(t->handlesC), nullptr);
  EXPECT_GE(reinterpret_cast<uint8_t*>(t->handlesC), runtime.data);
  EXPECT_LE(reinterpret_cast<uint8_t*>(t->handlesC + 3), runtime.data + runtime.size);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(t->handlesC[i], nullptr);
  EXPECT_EQ(FFTest_RawText("maps/after.cfg"), "after\n");
}

// A zone of one raw file, one string table and one structured data set,
// written and then damaged in its content.
struct Damage {
  const char* what;
  std::function<void(FFWriter&, std::vector<uint8_t>&)> change;
};

void put64(std::vector<uint8_t>& c, uint64_t at, uint64_t v) { std::memcpy(&c[at], &v, 8); }
void put32(std::vector<uint8_t>& c, uint64_t at, uint32_t v) { std::memcpy(&c[at], &v, 4); }

constexpr uint64_t ASSET_LIST_AT = sizeof(XFile);
constexpr uint64_t STRING_ENTRIES_AT = sizeof(XFile) + sizeof(XAssetList);

TEST_F(FFZoneStream, DamagedPointersSlotsStringsAndCountsFailTheZone) {
  const Damage cases[] = {
      {"a slot named with another type",
       [](FFWriter& w, std::vector<uint8_t>& c) { put32(c, w.assetArrayOffset() + 16, ASSET_TYPE_STRINGTABLE); }},
      {"an offset that is no slot",
       [](FFWriter& w, std::vector<uint8_t>& c) { put64(c, w.assetArrayOffset() + 24, DB_EncodeOffset(3, 0)); }},
      {"a cell text in block 0",
       [](FFWriter& w, std::vector<uint8_t>& c) {
         put64(c, w.headerOffset(2) + 24 + sizeof("sp/t.csv"), DB_EncodeOffset(0, 0));
       }},
      {"a name past the loaded bytes",
       [](FFWriter& w, std::vector<uint8_t>& c) { put64(c, w.headerOffset(0), DB_EncodeOffset(3, 100000)); }},
      {"an asset type outside the table", [](FFWriter& w, std::vector<uint8_t>& c) { put32(c, w.assetArrayOffset(), 68); }},
      {"an asset type without a layout",
       [](FFWriter& w, std::vector<uint8_t>& c) { put32(c, w.assetArrayOffset(), ASSET_TYPE_MATERIAL); }},
      {"a negative asset count", [](FFWriter&, std::vector<uint8_t>& c) { put32(c, ASSET_LIST_AT + 16, 0xFFFFFFFF); }},
      {"a script-string count of 0", [](FFWriter&, std::vector<uint8_t>& c) { put32(c, ASSET_LIST_AT, 0); }},
      {"a block too large to name",
       [](FFWriter&, std::vector<uint8_t>& c) { put64(c, 16 + 8 * XFILE_BLOCK_LARGE, 0x100000000ull); }},
      {"a huge table", [](FFWriter& w, std::vector<uint8_t>& c) {
         put32(c, w.headerOffset(2) + 8, 0x7FFFFFFF);
         put32(c, w.headerOffset(2) + 12, 0x7FFFFFFF);
       }},
      {"a negative raw file length",
       [](FFWriter& w, std::vector<uint8_t>& c) { put32(c, w.headerOffset(0) + 8, 0x80000000u); }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    FFZone z("damaged");
    z.setAlias(true);
    RawFile* raw = z.addRawFile("maps/a.cfg", "set a 1\n");
    z.listAgain(ASSET_TYPE_RAWFILE, raw);
    z.setAlias(false);
    z.addStringTable("sp/t.csv", {{"one", "two"}});
    FFStructuredDef def;
    def.enums = {{"alpha", "beta"}};
    z.addStructuredData("sp/data.def", {def});
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    d.change(z.writer(), content);
    const FFLoad r = load(FF_PackFastFile(content, "damaged", options(FFCompression::STORED)), "damaged");
    ASSERT_TRUE(r.failed);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.error, "Disc read error 'damaged'");
    EXPECT_EQ(DB_GetZoneCount(), 0);
    EXPECT_FALSE(DB_IsExclusiveHeld());
  }
}

TEST_F(FFZoneStream, ScriptStringMembersMustNameInternedEntries) {
  // An index past the zone's list.
  FFZone z("strings");
  FFStructuredDef def;
  def.enums = {{"alpha"}};
  StructuredDataDefSet* set = z.addStructuredData("sp/data.def", {def});
  set->defs[0].enums[0].entries[0].string = 999;
  EXPECT_EQ(load(z.write(options(FFCompression::STORED)), "strings").error, "Disc read error 'strings'");

  // An entry that is a pointer to a text stored earlier is not interned.
  FFZone y("strings");
  y.addStructuredData("sp/data.def", {def});
  y.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = y.writer().content();
  put64(content, STRING_ENTRIES_AT + 8, DB_EncodeOffset(3, 0));
  const uint64_t text = STRING_ENTRIES_AT + 16;
  content.erase(content.begin() + static_cast<int64_t>(text), content.begin() + static_cast<int64_t>(text + sizeof("alpha")));
  EXPECT_EQ(load(FF_PackFastFile(content, "strings", options(FFCompression::STORED)), "strings").error,
            "Disc read error 'strings'");
}

}  // namespace
