// Writer-made zones of every text and data record, loaded in every
// compression, signed and unsigned, with and without forced header
// straddles; every asset's bytes are checked after the load.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>

#include "database/db_load.h"
#include "database/db_walk.h"
#include "ff_test_env.h"

namespace {

// Text that compresses poorly, so that the file spans several disc reads
// in every compression.
std::string noisyText(size_t size, uint32_t seed) {
  // A fixed seed gives the same text on every call, so a test can build the expected text again
  // instead of keeping it.
  std::mt19937 rng(seed);
  std::string s(size, ' ');
  for (char& c : s) c = static_cast<char>('a' + rng() % 26);
  // Newlines fall at 80, 161, 242 and so on, which makes lines of 80 letters.
  for (size_t i = 80; i < size; i += 81) s[i] = '\n';
  return s;
}

const std::vector<uint8_t> PROGRAM = [] {
  std::vector<uint8_t> p(300);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7);
  return p;
}();

// Forty rows of three columns that mix repeated, empty and unique cells. Column 0 cycles through
// seven texts, column 1 is empty in every third row from row 0, and column 2 never repeats.
// checkZone relies on rows 1 and 2 both holding "Same" in column 1.
std::vector<std::vector<std::string>> tableRows() {
  std::vector<std::vector<std::string>> rows;
  for (int r = 0; r < 40; ++r) rows.push_back({"row" + std::to_string(r % 7), r % 3 ? "Same" : "", "c" + std::to_string(r)});
  return rows;
}

// One definition with every kind of table filled. checkZone repeats these numbers as literals, so
// a change here needs the same change there.
FFStructuredDef playerData() {
  FFStructuredDef d;
  d.version = 21;
  d.enums = {{"alpha", "beta", "gamma"}, {"solo"}};
  // The first struct has properties at offsets 0 and 4; the second ends up with none, which
  // checkZone expects as a property count of 0.
  d.structs = {{{{"health", {1, 0}, 0}, {"name", {3, 16}, 4}}}, {{}}};
  d.indexedArrays = {StructuredDataIndexedArray{5, {1, 0}, 4}};
  d.enumedArrays = {StructuredDataEnumedArray{0, {2, 0}, 1}};
  d.rootType = {4, 0};
  d.size = 64;
  return d;
}

// Every record kind of the family, one large raw file among them.
void fillZone(FFZone& z, const std::string& big) {
  z.addRawFile("maps/big.cfg", big);
  z.addRawFile("maps/empty.cfg", "");
  z.addStringTable("sp/table.csv", tableRows());
  z.addStringTable("sp/none.csv", {});
  z.addScriptFile("scripts/test.gsc", "main() { wait 1; }\n", PROGRAM);
  z.addStructuredData("sp/playerdata.def", {playerData()});
  z.addNetConstStrings("ncs/test", {"one", "two"});
  z.addRawFile("maps/last.cfg", "set last 1\n");
}

// True when all size bytes from p lie inside the block. A range that ends exactly at the block's
// end still counts, and a block without data gives false before its bounds are used.
bool within(const void* p, const XBlock& b, uint64_t size) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  return b.data && q >= b.data && q + size <= b.data + b.size;
}

// Compares the loaded assets with what fillZone put in, so big has to be the text given to
// fillZone. A failed ASSERT here leaves this function but not the calling test.
void checkZone(uint16_t zone, const std::string& big) {
  const XBlock* blocks = DB_GetZoneFileBlocks(zone);
  EXPECT_EQ(FFTest_RawText("maps/big.cfg"), big);
  EXPECT_EQ(FFTest_RawText("maps/empty.cfg"), "");
  EXPECT_EQ(FFTest_RawText("maps/last.cfg"), "set last 1\n");

  const auto* t = static_cast<const StringTable*>(DB_FindAssetHeader(ASSET_TYPE_STRINGTABLE, "sp/table.csv", false).data);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->columnCount, 3);
  ASSERT_EQ(t->rowCount, 40);
  const auto rows = tableRows();
  for (int r = 0; r < 40; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cells are stored row by row: row 2, column 1 is element 2 * 3 + 1 = 7.
      const StringTableCell& cell = t->values[r * 3 + c];
      ASSERT_NE(FFTest_Get(cell.string), nullptr);
      EXPECT_EQ(std::string(cell.string), rows[r][c]);
      EXPECT_EQ(cell.hash, FF_StringTableHash(rows[r][c].c_str()));
      // The size of 1 checks the first character's place, not the whole string's.
      EXPECT_TRUE(within(cell.string, blocks[XFILE_BLOCK_LARGE], 1));
    }
  }
  // The writer stores a repeated text once; the copies name it by offset.
  EXPECT_EQ(FFTest_Get(t->values[1 * 3 + 1].string), FFTest_Get(t->values[2 * 3 + 1].string));
  const auto* none = static_cast<const StringTable*>(DB_FindAssetHeader(ASSET_TYPE_STRINGTABLE, "sp/none.csv", false).data);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->rowCount, 0);
  EXPECT_EQ(FFTest_Get(none->values), nullptr);

  const auto* s = static_cast<const ScriptFile*>(DB_FindAssetHeader(ASSET_TYPE_SCRIPTFILE, "scripts/test.gsc", false).data);
  ASSERT_NE(s, nullptr);
  // Deflates the same 19 characters that fillZone passes in, newline included. The length is
  // checked before the bytes, so memcmp does not run over a buffer of another size.
  const std::vector<uint8_t> source = FF_Deflate("main() { wait 1; }\n", 19);
  ASSERT_EQ(s->compressedLen, static_cast<int32_t>(source.size()));
  EXPECT_EQ(std::memcmp(s->buffer, source.data(), source.size()), 0);
  ASSERT_EQ(s->bytecodeLen, 300);
  EXPECT_EQ(std::memcmp(s->bytecode, PROGRAM.data(), PROGRAM.size()), 0);
  EXPECT_TRUE(within(s->buffer, blocks[XFILE_BLOCK_SCRIPT], source.size()));
  EXPECT_TRUE(within(s->bytecode, blocks[XFILE_BLOCK_SCRIPT], 300));

  const auto* set =
      static_cast<const StructuredDataDefSet*>(DB_FindAssetHeader(ASSET_TYPE_STRUCTUREDDATADEF, "sp/playerdata.def", false).data);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->defCount, 1u);
  const StructuredDataDef& d = set->defs[0];
  EXPECT_EQ(FFTest_Get(d.version), 21u);
  ASSERT_EQ(d.enumCount, 2u);
  ASSERT_EQ(d.enums[0].entryCount, 3);
  // Entries and properties are sorted by their names' canonical numbers
  // once added; each keeps its value and type.
  const char* names[] = {"alpha", "beta", "gamma"};
  for (int i = 0; i < 3; ++i) {
    // The sorted position of a name is not known beforehand, so the entry is searched for by its
    // text; its index must still be the place the name had in playerData.
    const StructuredDataEnumEntry* entry = nullptr;
    for (int k = 0; k < 3; ++k)
      if (!std::strcmp(ScrString_GetText(d.enums[0].entries[k].string), names[i])) entry = &d.enums[0].entries[k];
    ASSERT_NE(entry, nullptr) << names[i];
    EXPECT_EQ(entry->index, i);
    if (i) {
      // Strictly less, so two entries with the same string number would fail as well.
      EXPECT_LT(d.enums[0].entries[i - 1].string, d.enums[0].entries[i].string);
    }
  }
  EXPECT_STREQ(ScrString_GetText(d.enums[1].entries[0].string), "solo");
  ASSERT_EQ(d.structCount, 2u);
  ASSERT_EQ(d.structs[0].propertyCount, 2);
  const StructuredDataStructProperty* props = d.structs[0].properties;
  EXPECT_LT(props[0].name, props[1].name);
  const StructuredDataStructProperty& nameProp = !std::strcmp(ScrString_GetText(props[0].name), "name") ? props[0] : props[1];
  // The choice above falls back to props[1] without looking at its name, so the name is checked
  // here.
  EXPECT_STREQ(ScrString_GetText(nameProp.name), "name");
  EXPECT_EQ(nameProp.type.type, 3u);
  EXPECT_EQ(nameProp.type.index, 16u);
  EXPECT_EQ(nameProp.offset, 4u);
  EXPECT_EQ(d.structs[1].propertyCount, 0);
  ASSERT_EQ(d.indexedArrayCount, 1u);
  EXPECT_EQ(d.indexedArrays[0].arraySize, 5);
  EXPECT_EQ(d.indexedArrays[0].elementSize, 4u);
  ASSERT_EQ(d.enumedArrayCount, 1u);
  EXPECT_EQ(d.enumedArrays[0].elementType.type, 2u);
  EXPECT_EQ(d.rootType.type, 4u);
  EXPECT_EQ(d.size, 64);

  // Loaded but never kept.
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_NETCONSTSTRINGS, "ncs/test"));
}

// Block and segment headers of a packed block-mode file that cross the
// points where the loader's input changes, and how many such points the
// stream holds.
struct Straddles {
  int headers;
  int boundaries;
};
// Walks the packed stream header by header without decoding it. First it rebuilds the stream as
// the loader receives it, then it counts the headers that lie across a change of input. It trusts
// the sizes in the file, so it is meant for the writer's own output.
Straddles countStraddles(const std::vector<uint8_t>& file, bool isSigned, uint64_t contentSize) {
  const uint64_t headerSize = DB_FF_HEADER_SIZE + DB_FF_HEADER_TAIL_SIZE;
  std::vector<uint8_t> stream;
  uint64_t interval = DB_CHUNK_SIZE;
  int64_t shift = 0;
  if (isSigned) {
    uint64_t chunk = 0;
    for (uint64_t at = headerSize; at + DB_CHUNK_SIZE <= file.size(); at += DB_CHUNK_SIZE, ++chunk) {
      // These chunks are not part of the stream. With G chunks per group, the ones left out are 0,
      // 1, G + 2, 2G + 3 and so on. Chunk 0 is tested first because chunk - 1 would wrap for it.
      if (chunk == 0 || (chunk - 1) % (DB_CHUNKS_PER_GROUP + 1) == 0) continue;
      stream.insert(stream.end(), file.begin() + static_cast<int64_t>(at),
                    file.begin() + static_cast<int64_t>(at + DB_CHUNK_SIZE));
    }
  } else {
    stream.assign(file.begin() + static_cast<int64_t>(headerSize), file.end());
    interval = DB_READ_SIZE;
    // Unsigned input is read in steps counted from the start of the file, so stream positions are
    // moved up by the header's size. Signed input is counted in stream bytes alone and keeps a
    // shift of 0.
    shift = static_cast<int64_t>(headerSize);
  }
  auto crosses = [&](uint64_t at, uint64_t size) {
    const uint64_t a = at + static_cast<uint64_t>(shift);
    // Compares the intervals of the first and last byte. If the interval were 100, a 12-byte
    // header at 88 would end at 99 and not cross, while one at 89 would end at 100 and cross.
    return a / interval != (a + size - 1) / interval;
  };
  int straddles = 0;
  uint64_t pos = 0, produced = 0;
  while (produced < contentSize && pos + 12 <= stream.size()) {
    uint64_t segment;
    std::memcpy(&segment, &stream[pos], 8);
    straddles += crosses(pos, DB_SEGMENT_HEADER_SIZE);
    pos += DB_SEGMENT_HEADER_SIZE;
    // segment starts as the decoded size of all its blocks and falls by each block's decoded size.
    // It is unsigned, so the sizes must add up exactly for the loop to end.
    while (segment) {
      uint32_t c, u;
      std::memcpy(&c, &stream[pos], 4);
      std::memcpy(&u, &stream[pos + 4], 4);
      straddles += crosses(pos, DB_BLOCK_HEADER_SIZE);
      // Skips the two sizes and the packed data, which is padded to a multiple of 4: a block with
      // c = 5 takes 8 + 8 = 16 bytes.
      pos += 8 + ((c + 3) & ~3u);
      segment -= u;
      produced += u;
    }
  }
  // Whole intervals passed by the end of the last block, with the file header counted in for
  // unsigned files.
  const int boundaries = static_cast<int>((pos + static_cast<uint64_t>(shift)) / interval);
  return {straddles, boundaries};
}

struct ModeCase {
  FFCompression compression;
  bool isSigned;
  bool straddle;
};

// Serves both TEST_P and TEST_F. Tests written with TEST_F have no parameter and must not call
// GetParam.
class FFRecords : public FFTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FFRecords, EveryAssetLoadsWithItsBytes) {
  const ModeCase m = GetParam();
  // Random letters carry about 4.7 bits each, so 1,200,000 of them cannot pack much below 700,000
  // bytes. That keeps the file above two 256 KB reads in every mode, as the assertion below
  // requires.
  const std::string big = noisyText(1200000, 7);
  FFZone zone("records_zone");
  fillZone(zone, big);
  FFWriteOptions o = options(m.compression, m.isSigned);
  o.straddle = m.straddle;
  const std::vector<uint8_t> file = zone.write(o);
  ASSERT_GT(file.size(), 2 * DB_READ_SIZE);
  if (m.straddle) {
    // Every change of input but perhaps the first, too near the start.
    const Straddles s = countStraddles(file, m.isSigned, zone.writer().content().size());
    EXPECT_GE(s.boundaries, 2);
    EXPECT_GE(s.headers, s.boundaries - 1);
  }

  const FFLoad r = load(file, "records_zone");
  ASSERT_FALSE(r.failed) << r.error;
  checkZone(r.zone, big);
  EXPECT_EQ(DB_GetStreamDepth(), 0);
  // Block 0 is given back once the zone is loaded.
  EXPECT_EQ(DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_TEMP].data, nullptr);
}

// straddle is set for block modes alone, since countStraddles can only walk a stream made of
// segments and blocks.
INSTANTIATE_TEST_SUITE_P(
    Modes, FFRecords,
    ::testing::Values(ModeCase{FFCompression::ZLIB, false, false}, ModeCase{FFCompression::STORED, false, false},
                      ModeCase{FFCompression::BLOCKS_ZLIB, false, false}, ModeCase{FFCompression::BLOCKS_LZ4, false, false},
                      ModeCase{FFCompression::BLOCKS_ZLIB, false, true}, ModeCase{FFCompression::BLOCKS_LZ4, false, true},
                      ModeCase{FFCompression::ZLIB, true, false}, ModeCase{FFCompression::STORED, true, false},
                      ModeCase{FFCompression::BLOCKS_ZLIB, true, true}, ModeCase{FFCompression::BLOCKS_LZ4, true, true}),
    [](const ::testing::TestParamInfo<ModeCase>& i) {
      // Test names may hold only letters, digits and underscores, so dashes are replaced. The
      // suffixes keep the cases that share a compression apart, as names must be unique.
      std::string n = FF_CompressionName(i.param.compression);
      for (char& c : n)
        if (c == '-') c = '_';
      return n + (i.param.isSigned ? "_signed" : "") + (i.param.straddle ? "_straddled" : "");
    });

// Small blocks put many block headers, and a request of one byte, inside
// one block: the block is decoded into the output buffer and the following
// requests are served from it.
TEST_F(FFRecords, SmallBlocksAndStringsServedFromTheOutputBuffer) {
  for (FFCompression c : {FFCompression::BLOCKS_ZLIB, FFCompression::BLOCKS_LZ4}) {
    DB_InitBlockInflate();
    FFZone zone("small_blocks");
    fillZone(zone, noisyText(5000, 3));
    FFWriteOptions o = options(c);
    o.blockSize = 37;
    o.blocksPerSegment = 5;
    const FFLoad r = load(zone.write(o), "small_blocks");
    ASSERT_FALSE(r.failed) << r.error;
    checkZone(r.zone, noisyText(5000, 3));
    // Both rounds use the same asset names, so the first zone has to go before the second is
    // loaded and checked.
    unloadAll();
  }
}

// A file read through a file handle takes the same path in 256 KB reads.
TEST_F(FFRecords, AFileOnDiscLoadsThroughItsHandle) {
  const std::string big = noisyText(1200000, 9);
  FFZone zone("disc_zone");
  fillZone(zone, big);
  const std::vector<uint8_t> bytes = zone.write(options(FFCompression::BLOCKS_LZ4));
  // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
  char path[] = "/tmp/ff_disc_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // Only the descriptor is set and memory stays null, so the data has to come through the handle.
  XZoneFile file{};
  file.fd = fd;
  const FFLoad r = loadFile(&file, "disc_zone");
  // The file is closed and removed before the result is asserted, so a failed load does not leave
  // it behind.
  close(fd);
  unlink(path);
  ASSERT_FALSE(r.failed) << r.error;
  checkZone(r.zone, big);
}

// The walker generated for structured data gives the database's string
// user back to every name it holds.
TEST_F(FFRecords, StructuredDataWalkHoldsItsScriptStrings) {
  FFZone zone("walk_zone");
  zone.addStructuredData("sp/playerdata.def", {playerData()});
  const FFLoad r = load(zone.write(options(FFCompression::STORED)), "walk_zone");
  ASSERT_FALSE(r.failed) << r.error;
  ASSERT_TRUE(DB_AssetExists(ASSET_TYPE_STRUCTUREDDATADEF, "sp/playerdata.def"));
  const ScrString beta = ScrString_Find("beta");
  const ScrString name = ScrString_Find("name");
  // Moves the database's hold on the strings to another user. Without this step the bits checked
  // at the end would already be set and the walk would prove nothing.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  EXPECT_FALSE(ScrString_GetUserBits(beta) & SCR_USER_DATABASE);
  {
    // The inner braces limit the exclusive hold to the walk.
    DBExclusiveScope exclusive;
    DB_WalkXAssetEntry(DB_FindAssetEntry(ASSET_TYPE_STRUCTUREDDATADEF, "sp/playerdata.def"), XASSET_FLAG_PURGE_MARK,
                       true);
  }
  // One string names an enum entry and the other a struct property, so both kinds of record have
  // to be walked.
  EXPECT_TRUE(ScrString_GetUserBits(beta) & SCR_USER_DATABASE);
  EXPECT_TRUE(ScrString_GetUserBits(name) & SCR_USER_DATABASE);
}

// Every described asset type's record has the header size the type table
// gives it.
TEST(FFRecordTable, DescribedHeadersMatchTheTypeTable) {
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t) {
    const XAssetType type = static_cast<XAssetType>(t);
    if (DB_IsDescribedAssetType(type)) {
      EXPECT_EQ(DB_GetDescribedHeaderSize(type), DB_GetAssetTypeSize(type)) << DB_GetXAssetTypeName(t);
    }
  }
  // Types without a description are skipped above, so this makes sure the loop has compared at
  // least one.
  EXPECT_TRUE(DB_IsDescribedAssetType(ASSET_TYPE_RAWFILE));
}

}  // namespace
