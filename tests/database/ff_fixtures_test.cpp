// Two fast files made by hand, byte for byte (tests/database/fixtures): the
// engine's loader must read them, and the writer must write exactly them,
// so that a layout mistake shared by the writer and the loader shows.
#include <cctype>
#include <sstream>

#include "ff_test_env.h"

namespace {

std::vector<uint8_t> readHex(const std::string& name) {
  return FFTest_ReadHexFile(FFTest_FixturePath(name));
}

// The zlib stream the raw file fixture holds: one stored block.
const std::vector<uint8_t> FIXTURE_ZLIB = {0x78, 0x01, 0x01, 0x09, 0x00, 0xF6, 0xFF, 's',  'e',  't',
                                           ' ',  'f',  'x',  ' ',  '1',  '\n', 0x0F, 0xD2, 0x02, 0xA6};

class FFFixtures : public FFTest {};

TEST_F(FFFixtures, TheHandMadeRawFileLoads) {
  const std::vector<uint8_t> file = readHex("rawfile_stored.ffhex");
  // The size is checked first, so a misread or edited fixture stops here and not as a puzzling
  // loader error. The sum is 236; its last two terms are the name with its terminator (12) and the
  // zlib stream (20).
  ASSERT_EQ(file.size(), 44u + 72 + 40 + 8 + 16 + 24 + 12 + 20);
  const FFLoad r = load(file, "fixture_raw");
  ASSERT_FALSE(r.failed) << r.error;
  const auto* raw = static_cast<const RawFile*>(DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "fixture.cfg", false).data);
  ASSERT_NE(raw, nullptr);
  // 20 counts the whole zlib stream: 2 header bytes, 5 for the stored block's header, 9 of text
  // and 4 of checksum. len is the inflated text alone.
  EXPECT_EQ(raw->compressedLen, 20);
  EXPECT_EQ(raw->len, 9);
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(raw->name), large.data + 24);
  // The stream follows the name with no padding: 24 + 12 bytes of "fixture.cfg" and its terminator
  // = 36.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(raw->buffer), large.data + 36);
  EXPECT_EQ(FFTest_RawText("fixture.cfg"), "set fx 1\n");
}

TEST_F(FFFixtures, TheHandMadeStringTableLoads) {
  const FFLoad r = load(readHex("stringtable_stored.ffhex"), "fixture_table");
  ASSERT_FALSE(r.failed) << r.error;
  const auto* t = static_cast<const StringTable*>(DB_FindAssetHeader(ASSET_TYPE_STRINGTABLE, "fixture.csv", false).data);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->columnCount, 2);
  ASSERT_EQ(t->rowCount, 2);
  const XBlock& large = DB_GetZoneFileBlocks(r.zone)[XFILE_BLOCK_LARGE];
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(t->values), large.data + 36);
  const char* texts[] = {"a", "bb", "", "a"};
  // Each hash is h * 31 + character, starting from 0: "bb" gives 98 * 31 + 98 = 3136, and the
  // empty string stays 0.
  const int32_t hashes[] = {97, 3136, 0, 97};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(FFTest_Get(t->values[i].string), texts[i]);
    EXPECT_EQ(t->values[i].hash, hashes[i]);
  }
  // Equal texts are stored once, so the last cell must point at the first cell's "a", not at a
  // copy.
  EXPECT_EQ(FFTest_Get(t->values[3].string), FFTest_Get(t->values[0].string));
  // Four 16-byte cells from 36 end at 100; "a" takes 2 bytes and "bb" 3, which puts the empty
  // string's terminator at 105.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(t->values[2].string), large.data + 105);
}

TEST_F(FFFixtures, TheWriterWritesTheHandMadeFilesExactly) {
  FFZone raw("fixture_raw");
  // The stream is passed in already deflated, so the comparison does not hang on how a compressor
  // would encode the text.
  raw.addRawFileBytes("fixture.cfg", FIXTURE_ZLIB, 9);
  EXPECT_EQ(raw.write(options(FFCompression::STORED)), readHex("rawfile_stored.ffhex"));
  FFZone table("fixture_table");
  table.addStringTable("fixture.csv", {{"a", "bb"}, {"", "a"}});
  EXPECT_EQ(table.write(options(FFCompression::STORED)), readHex("stringtable_stored.ffhex"));
}

}  // namespace
