// Hostile fast files: cut at every 512-byte boundary, bytes flipped at
// random, counts made huge. Each load ends in the engine's error (or, for a
// flip the format does not notice, in a zone whose assets can be read and
// walked), leaves the database and the stream as they were, and nothing
// reads outside its memory (the sanitizer build runs these too).
#include <cstring>
#include <functional>
#include <random>

#include "database/db_load.h"
#include "database/db_walk.h"
#include "ff_test_env.h"

namespace {

// A zone of every text record kind, large enough for several disc reads.
std::vector<uint8_t> hostileSource(FFCompression c, bool sign, std::vector<uint8_t>* content = nullptr) {
  FFZone z("hostile");
  std::mt19937 rng(11);
  std::string text(400000, ' ');
  for (char& ch : text) ch = static_cast<char>('a' + rng() % 20);
  z.addRawFile("maps/big.cfg", text);
  z.addStringTable("sp/t.csv", {{"a", "b", "c"}, {"d", "", "a"}});
  z.addScriptFile("scripts/s.gsc", "main() {}\n", {1, 2, 3, 4});
  FFStructuredDef def;
  def.enums = {{"alpha", "beta"}};
  def.structs = {{{{"x", {1, 0}, 0}}}};
  z.addStructuredData("sp/d.def", {def});
  z.addNetConstStrings("ncs", {"one"});
  z.addRawFile("maps/small.cfg", "set s 1\n");
  FFWriteOptions o;
  o.compression = c;
  o.blockSize = 8192;
  if (sign) o.signingKey = FFTest_PrivateKey();
  std::vector<uint8_t> file = z.write(o);
  if (content) *content = z.writer().content();
  return file;
}

class FFHostile : public FFTest {
 protected:
  // After a load that went through: every asset can be read and walked.
  void useZone() {
    const XAssetList* list = DB_GetCurrentAssetList();
    // A list without an asset array loaded none, whatever its count says.
    if (!list->assets) return;
    for (int32_t i = 0; i < list->assetCount; ++i) {
      const XAsset& a = list->assets[i];
      if (a.type == ASSET_TYPE_NETCONSTSTRINGS || !a.header.data) continue;
      if (a.type == ASSET_TYPE_RAWFILE) {
        const RawFile* r = static_cast<const RawFile*>(a.header.data);
        if (r->len >= 0 && r->len < (1 << 24)) {
          std::vector<char> text(static_cast<size_t>(r->len) + 1);
          DB_GetRawFileBuffer(r, text.data(), static_cast<int32_t>(text.size()));
        }
      }
      DBExclusiveScope exclusive;
      XAssetEntry* e = DB_FindAssetEntry(a.type, DB_GetXAssetHeaderName(a.type, a.header.data));
      if (e) DB_WalkXAssetEntry(e, XASSET_FLAG_PURGE_MARK, true);
    }
  }
  // The state every load must leave behind, however it ended.
  void expectClean(const FFLoad& r) {
    EXPECT_FALSE(DB_IsExclusiveHeld());
    if (r.zone) {
      EXPECT_EQ(DB_GetStreamDepth(), 0);
    }
    if (r.failed) {
      EXPECT_EQ(DB_GetZoneCount(), 0);
      EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1);
    }
  }
};

struct Source {
  FFCompression compression;
  bool isSigned;
};
const Source SOURCES[] = {
    {FFCompression::ZLIB, false},        {FFCompression::STORED, false}, {FFCompression::BLOCKS_ZLIB, false},
    {FFCompression::BLOCKS_LZ4, false},  {FFCompression::BLOCKS_LZ4, true},
};

TEST_F(FFHostile, EveryCutAt512ByteBoundariesFailsTheZone) {
  for (const Source& s : SOURCES) {
    SCOPED_TRACE(FF_CompressionName(s.compression));
    DB_InitBlockInflate();
    const std::vector<uint8_t> file = hostileSource(s.compression, s.isSigned);
    ASSERT_FALSE(load(file, "hostile").failed);
    unloadAll();
    for (size_t size = 0; size < file.size(); size += 512) {
      const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<int64_t>(size));
      const FFLoad r = load(cut, "hostile");
      // Only the zlib stream's checksum may be cut away unnoticed.
      if (!r.failed) {
        EXPECT_EQ(s.compression, FFCompression::ZLIB);
        EXPECT_GE(size + 4, file.size());
        unloadAll();
        continue;
      }
      if (size == 0) {
        EXPECT_EQ(r.error, "Fastfile for zone 'hostile' is empty.");
      } else {
        EXPECT_TRUE(r.fatal) << size;
        EXPECT_EQ(r.error, "Disc read error 'hostile'") << size;
      }
      expectClean(r);
    }
  }
}

TEST_F(FFHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  std::mt19937 rng(1234);
  int failures = 0, loads = 0;
  for (const Source& s : SOURCES) {
    SCOPED_TRACE(FF_CompressionName(s.compression));
    DB_InitBlockInflate();
    const std::vector<uint8_t> file = hostileSource(s.compression, s.isSigned);
    for (int round = 0; round < 120; ++round) {
      std::vector<uint8_t> flipped = file;
      // Mostly near the start, where the records are.
      const int flips = 1 + static_cast<int>(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        const size_t at = rng() % 2 ? rng() % std::min<size_t>(flipped.size(), 4096) : rng() % flipped.size();
        flipped[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      }
      const FFLoad r = load(flipped, "hostile");
      ++loads;
      expectClean(r);
      if (r.failed) {
        ++failures;
        EXPECT_FALSE(r.error.empty());
        // A flipped header field may fix another compression first.
        DB_InitBlockInflate();
        continue;
      }
      // A flipped version abandons a memory source without loading it.
      if (r.zone) useZone();
      unloadAll();
    }
  }
  // Nearly every flip is noticed; the signed ones always are.
  EXPECT_GT(failures, loads / 2);
}

// A stored file's content with a huge count patched in: each is refused
// before anything is read past its block.
struct HugeCase {
  const char* what;
  size_t asset;     // whose header record (or the records after it)
  uint64_t offset;  // from the header record's start
  uint32_t value;
};

// Where the records of the structured data set lie after its header: the
// name, the definition, its enum and the enum's entry, then its struct.
constexpr uint64_t DEF_AT = sizeof(StructuredDataDefSet) + sizeof("sp/d.def");
constexpr uint64_t ENUM_AT = DEF_AT + sizeof(StructuredDataDef);
constexpr uint64_t STRUCT_AT = ENUM_AT + sizeof(StructuredDataEnum) + sizeof(StructuredDataEnumEntry);

TEST_F(FFHostile, HugeCountsAreRefused) {
  const HugeCase cases[] = {
      {"raw file length", 0, offsetof(RawFile, compressedLen), 0x7FFFFFFF},
      {"negative raw file length", 0, offsetof(RawFile, compressedLen), 0xFFFFFFFF},
      {"table rows", 1, offsetof(StringTable, rowCount), 0x10000000},
      {"negative table columns", 1, offsetof(StringTable, columnCount), 0xFFFFFFFE},
      {"definitions", 2, offsetof(StructuredDataDefSet, defCount), 0xFFFFFFFF},
      {"structs", 2, DEF_AT + offsetof(StructuredDataDef, structCount), 0x20000000},
      {"enum entries", 2, ENUM_AT + offsetof(StructuredDataEnum, entryCount), 0x40000000},
      {"struct properties", 2, STRUCT_AT + offsetof(StructuredDataStruct, propertyCount), 0x7FFFFFFF},
      {"network strings", 3, offsetof(NetConstStrings, stringCount), 0x80000000},
      {"script program", 4, offsetof(ScriptFile, bytecodeLen), 0x7FFFFFF0},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.what);
    FFZone z("huge");
    z.addRawFile("maps/a.cfg", "set a 1\n");
    z.addStringTable("sp/t.csv", {{"a"}});
    FFStructuredDef def;
    def.enums = {{"alpha"}};
    def.structs = {{{{"x", {1, 0}, 0}}}};
    z.addStructuredData("sp/d.def", {def});
    z.addNetConstStrings("ncs", {"one"});
    z.addScriptFile("scripts/s.gsc", "main() {}\n", {1});
    ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "huge").failed);
    unloadAll();
    std::vector<uint8_t> content = z.writer().content();
    std::memcpy(&content[z.writer().headerOffset(c.asset) + c.offset], &c.value, 4);
    const FFLoad r = load(FF_PackFastFile(content, "huge", options(FFCompression::STORED)), "huge");
    ASSERT_TRUE(r.failed);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.error, "Disc read error 'huge'");
    expectClean(r);
  }
}

}  // namespace
