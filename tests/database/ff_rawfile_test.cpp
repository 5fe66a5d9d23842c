// Raw files as the rest of the engine reads them: the text inflated into a
// buffer the caller sizes, a damaged text read as empty, and missing raw
// files answered with null.
#include "database/db_public.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/print.h"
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

std::vector<std::string> g_warnings;

void captureWarnings(int32_t, const char* text) {
  if (std::string(text).find("rawfile '") != std::string::npos) g_warnings.emplace_back(text);
}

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

// A text exactly as long as the buffer has no room for its terminator: it
// arrives cut by its last byte and terminated, and the cut is reported once,
// naming the file. The readers of vision, fog and movie files read into a
// 0x18000-byte scratch block.
TEST_F(FFRawFiles, ATextAsLongAsItsBufferIsCutTerminatedAndReported) {
  constexpr int32_t kScratch = 0x18000;
  std::string big(kScratch, 'v');
  big[kScratch - 2] = 'y';
  big[kScratch - 1] = 'z';
  loadTexts({{"vision/full.vision", big}, {"exact.cfg", "12345678"}});

  struct Case {
    const char* name;
    int32_t size;
    const char* tail;  // the last bytes before the terminator
  } cases[] = {{"vision/full.vision", kScratch, "vy"}, {"exact.cfg", 8, "67"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> buffer(static_cast<size_t>(c.size) + 1, '#');  // one guard byte past the buffer
    g_warnings.clear();
    Com_SetPrintSink(captureWarnings);
    char* result = DB_ReadRawFile(c.name, buffer.data(), c.size);
    Com_SetPrintSink(nullptr);
    ASSERT_EQ(result, buffer.data());
    EXPECT_EQ(buffer[static_cast<size_t>(c.size) - 1], '\0');
    EXPECT_EQ(buffer[static_cast<size_t>(c.size)], '#') << "nothing is written past the buffer";
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(c.size) - 1);
    EXPECT_EQ(std::string(buffer.data() + c.size - 3, 2), c.tail);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_NE(g_warnings[0].find(c.name), std::string::npos) << g_warnings[0];
  }

  // Room for the terminator: read whole, nothing reported.
  std::vector<char> roomy(kScratch + 1);
  g_warnings.clear();
  Com_SetPrintSink(captureWarnings);
  DB_ReadRawFile("vision/full.vision", roomy.data(), kScratch + 1);
  Com_SetPrintSink(nullptr);
  EXPECT_EQ(std::string(roomy.data()), big);
  EXPECT_TRUE(g_warnings.empty());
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
