// Raw files as the rest of the engine reads them: the text inflated into a
// buffer the caller sizes, a damaged text read as empty, and missing raw
// files answered with null.
#include "database/db_public.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/db_rawfile.h"
#include "ff_test_env.h"
#include "support/expect_error.h"

namespace {

class FFRawFiles : public FFTest {
 protected:
  void loadTexts(const std::vector<std::pair<std::string, std::string>>& files, const char* zone = "texts",
                 uint32_t flags = DB_ZONE_LEVEL) {
    FFZone z(zone);
    for (const auto& [name, text] : files) z.addRawFile(name, text);
    const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), zone, flags);
    ASSERT_FALSE(r.failed) << r.error;
  }
};

TEST_F(FFRawFiles, ATextFillsItsBufferExactlyAndOneByteMoreIsTheSizeError) {
  loadTexts({{"exact.cfg", "12345678"}, {"empty.cfg", ""}});
  char buffer[9];
  ASSERT_EQ(DB_ReadRawFile("exact.cfg", buffer, 9), buffer);
  EXPECT_STREQ(buffer, "12345678");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { DB_ReadRawFile("exact.cfg", buffer, 7); }, &text), ERR_DROP);
  EXPECT_EQ(text, "\x1f" "rawfile 'exact.cfg' exceeded max size for len 9");
  ASSERT_EQ(DB_ReadRawFile("empty.cfg", buffer, 1), buffer);
  EXPECT_STREQ(buffer, "");
}

// A text exactly as long as the buffer has no room for its terminator: that
// is the size error, naming the file and the size the text needs, and the
// buffer is left as it was. The readers of vision, fog and movie files read
// into a 0x18000-byte scratch block; a caller that must take any text sizes
// its buffer from DB_GetRawFileLen.
TEST_F(FFRawFiles, ATextAsLongAsItsBufferIsTheSizeErrorAndLeavesTheBuffer) {
  constexpr int32_t kScratch = 0x18000;
  const std::string big(kScratch, 'v');
  loadTexts({{"vision/full.vision", big}, {"exact.cfg", "12345678"}});

  struct Case {
    const char* name;
    int32_t size;
    const char* message;
  } cases[] = {{"vision/full.vision", kScratch, "\x1f" "rawfile 'vision/full.vision' exceeded max size for len 98305"},
               {"exact.cfg", 8, "\x1f" "rawfile 'exact.cfg' exceeded max size for len 9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(static_cast<size_t>(c.size), '#');
    std::string text;
    EXPECT_EQ(ExpectComError([&] { DB_ReadRawFile(c.name, buffer.data(), c.size); }, &text), ERR_DROP);
    EXPECT_EQ(text, c.message);
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '#'), c.size) << "nothing is read";
  }

  // Sized from DB_GetRawFileLen, the same text is read whole.
  const auto* rawFile =
      static_cast<const RawFile*>(DB_FindAssetHeader(ASSET_TYPE_RAWFILE, "vision/full.vision", false).data);
  ASSERT_NE(rawFile, nullptr);
  std::vector<char> roomy(static_cast<size_t>(DB_GetRawFileLen(rawFile)));
  ASSERT_EQ(roomy.size(), static_cast<size_t>(kScratch) + 1);
  ASSERT_EQ(DB_ReadRawFile("vision/full.vision", roomy.data(), static_cast<int32_t>(roomy.size())), roomy.data());
  EXPECT_EQ(std::string(roomy.data()), big);
}

TEST_F(FFRawFiles, ADamagedTextReadsAsEmpty) {
  FFZone z("damaged");
  std::vector<uint8_t> compressed = FF_Deflate("set a 1\n", 8);
  compressed[compressed.size() / 2] ^= 0xFF;
  z.addRawFileBytes("damaged.cfg", compressed, 8);
  std::vector<uint8_t> truncated = FF_Deflate("set b 2\n", 8);
  truncated.resize(truncated.size() - 6);
  z.addRawFileBytes("short.cfg", truncated, 8);
  ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "damaged").failed);
  char buffer[64] = "x";
  ASSERT_EQ(DB_ReadRawFile("damaged.cfg", buffer, sizeof(buffer)), buffer);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(DB_ReadRawFile("short.cfg", buffer, sizeof(buffer)), buffer);
  EXPECT_STREQ(buffer, "");
}

// With the code zone's default raw file present, a missing name leaves one
// default entry behind however often it is asked for; before any zone
// brought the default, nothing is made.
TEST_F(FFRawFiles, MissingRawFilesAnswerNull) {
  char buffer[16];
  EXPECT_EQ(DB_ReadRawFile("missing.cfg", buffer, sizeof(buffer)), nullptr);
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, "missing.cfg"));

  loadTexts({{"codescripts/$default", "// default\n"}}, "code", DB_ZONE_CODE);
  const uint32_t freeEntries = DB_GetFreeEntryCount();
  EXPECT_EQ(DB_ReadRawFile("missing.cfg", buffer, sizeof(buffer)), nullptr);
  EXPECT_EQ(DB_ReadRawFile("missing.cfg", buffer, sizeof(buffer)), nullptr);
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_RAWFILE, "missing.cfg"));
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries - 1);
}

}  // namespace
