// The fast-file reader: the header and its errors, the compression types,
// the limits of segment blocks, signed files that were tampered with, the
// stream records and the range windows of streaming.
#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <functional>

#include "ff_test_env.h"

namespace {

// Where the header and its tail end. Block data starts here in an unsigned file, and the signature
// chunk does in a signed one.
constexpr uint64_t HEADER = DB_FF_HEADER_SIZE + DB_FF_HEADER_TAIL_SIZE;

// A small zone: two raw files and a string table.
FFZone& smallZone(FFZone& z) {
  z.addRawFile("maps/a.cfg", "set a 1\n");
  z.addStringTable("sp/t.csv", {{"x", "y"}, {"z", ""}});
  z.addRawFile("maps/b.cfg", std::string(3000, 'b'));
  return z;
}

// The default zone name matters: the expected error texts quote 'small', and a signed file is tied
// to the name it was written for.
std::vector<uint8_t> smallFile(FFCompression c, bool sign = false, const std::string& name = "small") {
  FFZone z(name);
  FFWriteOptions o;
  o.compression = c;
  if (sign) o.signingKey = FFTest_PrivateKey();
  return smallZone(z).write(o);
}

// Low byte first: 1024 becomes 00 04 00 00.
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A block-mode file packed by hand from a small zone's content: one segment
// of the given kind, blocks of 1024 content bytes; `mutate` may change the
// first block's compressed bytes and sizes.
struct RawBlock {
  std::vector<uint8_t> data;
  // Kept apart from data.size(), so a test can state a size that disagrees with the bytes that
  // follow.
  uint32_t compressed;
  uint32_t uncompressed;
};
template <typename Mutate>
std::vector<uint8_t> handPacked(uint8_t kind, Mutate mutate) {
  FFZone z("hand");
  smallZone(z);
  FFWriteOptions o;
  o.compression = FFCompression::BLOCKS_LZ4;
  // The writer's own file is kept for its header alone. Everything after HEADER is cut off below
  // and rebuilt from the content, which is fetched after write has run.
  std::vector<uint8_t> file = z.write(o);
  const std::vector<uint8_t>& content = z.writer().content();
  file.resize(HEADER);
  // The segment begins with the full content size in eight bytes, low byte first, followed by
  // three zero bytes and the kind.
  uint64_t size = content.size();
  for (int i = 0; i < 8; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  file.insert(file.end(), {0, 0, 0, kind});
  for (uint64_t at = 0, index = 0; at < content.size(); at += 1024, ++index) {
    // The last block takes what is left: content of 2500 bytes would give 1024, 1024 and 452.
    const uint32_t u = static_cast<uint32_t>(std::min<uint64_t>(1024, content.size() - at));
    RawBlock b;
    b.data.resize(2048 + 64);
    // Kinds from DB_FF_BLOCK_LZ4 upward are packed with LZ4 and lower ones with zlib. Kinds the
    // reader refuses therefore still carry well-formed data, and the refusal is due to the kind.
    if (kind >= DB_FF_BLOCK_LZ4) {
      const int n = LZ4_compress_default(reinterpret_cast<const char*>(&content[at]), reinterpret_cast<char*>(b.data.data()),
                                         static_cast<int>(u), static_cast<int>(b.data.size()));
      b.data.resize(static_cast<size_t>(n));
    } else {
      // compress2 takes the room in n and returns the packed length there, so the buffer is shrunk
      // to it afterwards.
      uLongf n = b.data.size();
      compress2(b.data.data(), &n, &content[at], u, 6);
      b.data.resize(n);
    }
    b.compressed = static_cast<uint32_t>(b.data.size());
    b.uncompressed = u;
    // Runs after both sizes are filled in, so a change can start from the true values, and before
    // anything of the block is written.
    if (index == 0) mutate(b);
    // The stated sizes go out as they are, even where they no longer match the data. Zero bytes
    // then bring the file to a multiple of four before the next block.
    put32(file, b.compressed);
    put32(file, b.uncompressed);
    file.insert(file.end(), b.data.begin(), b.data.end());
    while (file.size() % 4) file.push_back(0);
  }
  return file;
}

class FFReader : public FFTest {
 protected:
  // Loads from a file on disc (the reader then has a file handle).
  FFLoad loadFromDisc(const std::vector<uint8_t>& bytes, const std::string& name) {
    // mkstemp replaces the six X's in place, so this has to be a writable array.
    char path[] = "/tmp/ff_reader_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    XZoneFile file{};
    file.fd = fd;
    // The load has to finish before the handle is closed and the file removed.
    FFLoad r = loadFile(&file, name);
    close(fd);
    unlink(path);
    return r;
  }
};

// ======== the header ========

struct HeaderCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
  // For a fatal failure the code is not compared; the -1 in those cases is a filler.
  bool fatal;
  int32_t code;
  const char* message;
};

TEST_F(FFReader, DamagedHeadersFailWithTheEngineError) {
  // The version sits at byte 8, low byte first. 1838 is 0x072E, so 0x2D in byte 8 gives 0x072D =
  // 1837, and 0x08 in byte 9 gives 0x082E = 2094. Bytes 24 and 25 make a stream record count of
  // 0xA601, or 42497.
  const HeaderCase cases[] = {
      {"another magic", [](std::vector<uint8_t>& f) { f[4] = 'x'; }, true, -1, "Disc read error 'small'"},
      {"older version", [](std::vector<uint8_t>& f) { f[8] = 0x2D; }, false, ERR_DROP,
       "Fastfile for zone 'small' is out of date (version 1837, expecting 1838)"},
      {"newer version", [](std::vector<uint8_t>& f) { f[9] = 0x08; }, false, ERR_DROP,
       "Fastfile for zone 'small' is newer than client executable (version 2094, expecting 1838)"},
      {"too many stream records", [](std::vector<uint8_t>& f) { f[24] = 0x01; f[25] = 0xA6; }, true, -1,
       "Disc read error 'small'"},
      {"unknown compression", [](std::vector<uint8_t>& f) { f[13] = 2; }, false, ERR_FATAL, "Unknown compression type"},
      {"nothing at all", [](std::vector<uint8_t>& f) { f.clear(); }, false, ERR_DROP,
       "Fastfile for zone 'small' is empty."},
      {"header only", [](std::vector<uint8_t>& f) { f.resize(HEADER); }, true, -1, "Disc read error 'small'"},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.what);
    DB_InitBlockInflate();
    // A fresh file for each case, so changes do not add up.
    std::vector<uint8_t> file = smallFile(FFCompression::BLOCKS_LZ4);
    c.change(file);
    // The source matters: from disc another version is an error, while the next test shows the
    // same older version passing silently from memory.
    const FFLoad r = loadFromDisc(file, "small");
    ASSERT_TRUE(r.failed);
    EXPECT_EQ(r.fatal, c.fatal);
    if (!c.fatal) {
      EXPECT_EQ(r.code, c.code);
    }
    EXPECT_EQ(r.error, c.message);
    // A failed load must leave no zone behind.
    EXPECT_EQ(DB_GetZoneCount(), 0);
  }
}

// From memory (the fast file of the day) another version is skipped
// without a word.
TEST_F(FFReader, AMemorySourceOfAnotherVersionIsAbandonedSilently) {
  std::vector<uint8_t> file = smallFile(FFCompression::BLOCKS_LZ4);
  file[8] = 0x2D;
  const FFLoad r = load(file, "small");
  EXPECT_FALSE(r.failed) << r.error;
  // Zone 0 and no error: the caller has to look at the zone to learn that nothing was loaded.
  EXPECT_EQ(r.zone, 0);
  EXPECT_EQ(DB_GetZoneCount(), 0);
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_RAWFILE, "maps/a.cfg"));
}

// ZLIB and BLOCKS_ZLIB count as different types although both use zlib. The third load shows that
// the refused file did not change the type already settled.
TEST_F(FFReader, TheFirstFileFixesTheCompressionType) {
  ASSERT_FALSE(load(smallFile(FFCompression::ZLIB, false, "first"), "first").failed);
  const FFLoad r = load(smallFile(FFCompression::BLOCKS_ZLIB, false, "second"), "second");
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.code, ERR_FATAL);
  EXPECT_EQ(r.error, "Mixed compression types are not supported");
  EXPECT_FALSE(load(smallFile(FFCompression::ZLIB, false, "third"), "third").failed);
}

TEST_F(FFReader, StreamRecordsAreHandedOutInOrder) {
  FFZone z("streamed");
  smallZone(z);
  FFWriteOptions o;
  o.streamRecords = {{0, 0, 0, 100, 200}, {1, 3, 0, 4096, 8192}, {0, 95, 0, 0, 0}};
  ASSERT_FALSE(load(z.write(o), "streamed").failed);
  ASSERT_EQ(DB_GetStreamRecordCount(), 3u);
  // Declarators in one declaration are evaluated from left to right, so a, b and c take the
  // records in file order.
  const XStreamRecord a = DB_NextStreamRecord(), b = DB_NextStreamRecord(), c = DB_NextStreamRecord();
  EXPECT_EQ(a.endOffset, 200u);
  EXPECT_EQ(b.localized, 1);
  EXPECT_EQ(b.fileNumber, 3);
  EXPECT_EQ(b.startOffset, 4096u);
  EXPECT_EQ(c.fileNumber, 95);
  // Once the three records are used up, the last one is handed out again.
  EXPECT_EQ(DB_NextStreamRecord().fileNumber, 95);
}

// ======== segment blocks ========

struct BlockCase {
  const char* what;
  uint8_t kind;
  std::function<void(RawBlock&)> mutate;
  int32_t code;  // -1: the fatal disc read error
  const char* message;
};

TEST_F(FFReader, BlocksBeyondTheirLimitsOrNotMatchingTheirSizesAreRefused) {
  // The limits are tested one past the edge: 65537 against 65536 and 75777 against 75776. The
  // other size cases are off by a single byte in either direction, so the stated size has to match
  // exactly.
  const BlockCase cases[] = {
      {"inflates to more than 65536", DB_FF_BLOCK_LZ4, [](RawBlock& b) { b.uncompressed = 65537; }, -1,
       "Disc read error 'hand'"},
      {"compressed beyond 75776 with padding", DB_FF_BLOCK_LZ4,
       [](RawBlock& b) {
         b.data.resize(75777);
         b.compressed = 75777;
       },
       -1, "Disc read error 'hand'"},
      {"LZ4 short of its stated size", DB_FF_BLOCK_LZ4, [](RawBlock& b) { b.uncompressed += 1; }, -1,
       "Disc read error 'hand'"},
      {"LZ4 past its stated size", DB_FF_BLOCK_LZ4, [](RawBlock& b) { b.uncompressed -= 1; }, -1,
       "Disc read error 'hand'"},
      {"zlib short of its stated size", DB_FF_BLOCK_ZLIB, [](RawBlock& b) { b.uncompressed += 1; }, -1,
       "Disc read error 'hand'"},
      {"zlib past its stated size", DB_FF_BLOCK_ZLIB, [](RawBlock& b) { b.uncompressed -= 1; }, -1,
       "Disc read error 'hand'"},
      {"damaged LZ4 data", DB_FF_BLOCK_LZ4, [](RawBlock& b) { b.data[0] = 0xFF; }, -1, "Disc read error 'hand'"},
      {"segment kind 0", 0, [](RawBlock&) {}, ERR_FATAL, "Unknown block compression type: 0"},
      {"segment kind 5", 5, [](RawBlock&) {}, ERR_FATAL, "Unknown block compression type: 5"},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    DB_InitBlockInflate();
    const FFLoad r = load(handPacked(c.kind, c.mutate), "hand");
    ASSERT_TRUE(r.failed);
    // A negative code stands for the fatal case, whose code is not compared.
    EXPECT_EQ(r.fatal, c.code < 0);
    if (c.code >= 0) {
      EXPECT_EQ(r.code, c.code);
    }
    EXPECT_EQ(r.error, c.message);
  }
  // Both encodings of each kind load when nothing is changed.
  for (uint8_t kind : {1, 2, 3, 4}) {
    DB_InitBlockInflate();
    const FFLoad r = load(handPacked(kind, [](RawBlock&) {}), "hand");
    EXPECT_FALSE(r.failed) << int{kind} << ": " << r.error;
    // Checks the inflated content too, since a wrong block could still load without an error.
    EXPECT_EQ(FFTest_RawText("maps/b.cfg"), std::string(3000, 'b'));
    // Removes this round's zone, so the text checked in the next round cannot come from it.
    unloadAll();
  }
}

// ======== signed files ========

struct SignedCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
};

TEST_F(FFReader, SignedFilesLoadOnlyUntouchedUnderTheirOwnName) {
  // The untouched file has to load first; otherwise the refusals below would prove nothing about
  // the changes.
  ASSERT_FALSE(load(smallFile(FFCompression::BLOCKS_LZ4, true, "signed"), "signed").failed);
  unloadAll();
  // A signed file continues after the header with the signature chunk, then the hash chunk, then
  // the data. The cases damage each of these layers in turn, and all end in the same disc read
  // error.
  const uint64_t signature = HEADER, hashes = HEADER + DB_CHUNK_SIZE, data = HEADER + 2 * DB_CHUNK_SIZE;
  const SignedCase cases[] = {
      {"a data byte", [&](std::vector<uint8_t>& f) { f[data + 40] ^= 1; }},
      {"the last data byte", [&](std::vector<uint8_t>& f) { f.back() ^= 0x80; }},
      {"a digest of the hash chunk", [&](std::vector<uint8_t>& f) { f[hashes + 3] ^= 1; }},
      {"a digest of the signature chunk", [&](std::vector<uint8_t>& f) { f[signature + DB_SIG_HASHES_OFFSET] ^= 1; }},
      {"the signature", [&](std::vector<uint8_t>& f) { f[signature + DB_SIG_SIGNATURE_OFFSET + 9] ^= 1; }},
      {"the signature chunk's magic", [&](std::vector<uint8_t>& f) { f[signature + 2] = 'x'; }},
      {"the zone name's terminator", [&](std::vector<uint8_t>& f) { f[signature + DB_SIG_NAME_OFFSET + 31] = 'x'; }},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> file = smallFile(FFCompression::BLOCKS_LZ4, true, "signed");
    c.change(file);
    const FFLoad r = load(file, "signed");
    ASSERT_TRUE(r.failed);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.error, "Disc read error 'signed'");
  }
  // Every digest right, but signed for another zone.
  FFZone z("signed");
  smallZone(z);
  FFWriteOptions o = options(FFCompression::BLOCKS_LZ4, true);
  // The zone is built and loaded as 'signed' while the signature names 'other', so the name alone
  // is at odds.
  o.signedName = "other";
  FFLoad r = load(z.write(o), "signed");
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.error, "Disc read error 'signed'");
}

TEST_F(FFReader, SignedFilesNeedTheKeyTheyWereSignedFor) {
  const std::vector<uint8_t> file = smallFile(FFCompression::ZLIB, true, "signed");
  std::vector<uint8_t> otherKey = FFTest_PublicKey();
  otherKey[100] ^= 0x10;  // another modulus
  DB_SetFastFileKey(otherKey.data(), static_cast<uint32_t>(otherKey.size()));
  EXPECT_EQ(load(file, "signed").error, "Disc read error 'signed'");
  // With no key set, a signed file is refused as well; it is not treated as an unsigned one.
  DB_SetFastFileKey(nullptr, 0);
  EXPECT_EQ(load(file, "signed").error, "Disc read error 'signed'");
  DB_SetFastFileKey(FFTest_PublicKey().data(), static_cast<uint32_t>(FFTest_PublicKey().size()));
  // The same bytes load once the matching key is back, so the two refusals came from the key.
  EXPECT_FALSE(load(file, "signed").failed);
}

// An unsigned stored file is taken as it stands: a damaged byte of a
// raw file's compressed text passes the reader and reads as an empty text.
TEST_F(FFReader, UnsignedStoredFilesAreNotChecked) {
  FFZone z("plain");
  z.addRawFile("maps/a.cfg", "set a 1\n");
  // STORED keeps the content as written, and this raw file is the only asset, so its deflated text
  // can be found by counting its length back from the end of the file.
  std::vector<uint8_t> file = z.write(options(FFCompression::STORED));
  // The raw file's compressed text ends the file; damage its zlib header.
  file[file.size() - FF_Deflate("set a 1\n", 8).size()] ^= 0x55;
  ASSERT_FALSE(load(file, "plain").failed);
  // The load succeeded, and the damage shows up when the text is inflated, as an empty string.
  EXPECT_EQ(FFTest_RawText("maps/a.cfg")[0], '\0');
}

// ======== range windows ========

TEST_F(FFReader, RangeWindowsMergeUpToHalfAMegabyteAhead) {
  // The first range widens to whole 0x1000 steps, 0x1000 to 0x2000. The second starts exactly
  // 0x80000 past that end and is merged, moving the end to 0x83000. The third starts at 0x104000,
  // a gap of 0x81000, and is turned away with 1.
  EXPECT_EQ(DB_ReaderAddRange(0x1100, 0x1F00), 0);
  EXPECT_EQ(DB_ReaderAddRange(0x2000 + 0x80000, 0x2000 + 0x80000 + 0x100), 0);
  EXPECT_EQ(DB_ReaderAddRange(0x83000 + 0x80000 + 0x1000, 0x83000 + 0x80000 + 0x2000), 1);
  DB_ReaderBeginRange();
  EXPECT_EQ(DB_ReaderGetOffset(), 0x1000u);
  // Taking the seek clears it, so the second call gives false.
  EXPECT_TRUE(DB_ReaderTakeSeek());
  EXPECT_FALSE(DB_ReaderTakeSeek());
  // The next window starts where this one ended when the range covers it.
  EXPECT_EQ(DB_ReaderAddRange(0x82F00, 0x90000), 0);
  DB_ReaderBeginRange();
  // Rounding 0x82F00 down would give 0x82000, but the window before already reached 0x83000, so
  // the new one begins there. The range turned away earlier left no trace.
  EXPECT_EQ(DB_ReaderGetOffset(), 0x83000u);
}

}  // namespace
