// Memory files: the record coding, segments, strings, compression, room
// checks and corrupt input; the one-shot coders and the fixed-buffer zlib
// allocator.
#include "core/memory/memfile.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "mem_test_engine.h"

namespace {

// The string codes need the script string table, so SetUp prepares it next to the thread state.
// Files are written at the start of the shared buffer, one over another; where the latest one ends
// is known from its f.size alone.
class MemFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    ScrString_Init();
    // Filled with 0xEE instead of zeros, so that a byte the writer left out cannot pass for a
    // stored zero.
    buffer.assign(1 << 20, 0xEE);
  }
  // An ASSERT can leave a test while a reader is still open. TearDown runs even then, so the next
  // test does not inherit that file's state.
  void TearDown() override { MemFile_Reset(); }

  // Writes segments of bytes (one call per segment) and ends the file.
  uint64_t writeSegments(const std::vector<std::vector<uint8_t>>& segments, bool compressed) {
    MemFile f;
    // The first flag decides what running out of room does: true raises the common error, false
    // just sets f.failed. The second one chooses compression.
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, compressed);
    for (size_t i = 0; i < segments.size(); ++i) {
      // InitForWriting has already opened segment 0, so the calls start with index 1. Three
      // segments give StartSegment 1, 2 and then the closing -1.
      if (i) MemFile_StartSegment(&f, static_cast<int32_t>(i));
      MemFile_WriteData(&f, static_cast<int32_t>(segments[i].size()), segments[i].data());
    }
    // Index -1 closes the last segment and ends the file; f.size is read after it, when it covers
    // the whole file.
    MemFile_StartSegment(&f, -1);
    EXPECT_FALSE(f.failed);
    return f.size;
  }

  std::vector<uint8_t> buffer;
};

// Bytes with long zero runs, short zero runs and literal stretches.
std::vector<uint8_t> saveLikeBytes(uint32_t seed, size_t n) {
  // The generator's raw output is reduced with % because the standard fixes that output for a
  // given seed, so a failing case comes back with the same bytes.
  std::mt19937 rng(seed);
  std::vector<uint8_t> out;
  while (out.size() < n) {
    switch (rng() % 4) {
      // Up to 199 zeros, while one record holds at most 64, so a long run has to be split over
      // several records.
      case 0: out.insert(out.end(), rng() % 200, 0); break;
      case 1: out.insert(out.end(), rng() % 4, 0); break;
      default:
        // Half of the draws end here: 0 to 79 bytes, of which about a third are zeros, so literals
        // and single zeros alternate.
        for (uint32_t k = rng() % 80; k; --k) out.push_back(static_cast<uint8_t>(rng() % 3 ? rng() : 0));
    }
  }
  // The last stretch may overshoot n and is cut off. With n = 10 and a first run of 150 zeros, ten
  // zeros remain.
  out.resize(n);
  return out;
}

// ---- byte format -------------------------------------------------------------------

TEST_F(MemFileTest, WrittenBytesMatchAHandBuiltBuffer) {
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  // The writer codes one running stream, so the end of the marker, "XX", shares a record with 01.
  // The 02 goes into the next record because a record that ends in zeros has at most three
  // literals: its top two bits count them, and its low six bits hold the zeros minus one. Thus
  // 0x43 is one literal and four zeros.
  const uint8_t data0[] = {0x01, 0x02, 0x00, 0x00, 0x00, 0x00};
  MemFile_WriteData(&f, sizeof(data0), data0);
  MemFile_WriteString(&f, "hi");
  MemFile_StartSegment(&f, 1);
  const uint8_t seven = 7;
  // One zero more than a record can count: 0x7F is 0x40 plus 63, which means one literal and 64
  // zeros. The zero left over has no literal in front of it and becomes a literal itself.
  const uint8_t zeros[65] = {};
  MemFile_WriteData(&f, 1, &seven);
  MemFile_WriteData(&f, 65, zeros);
  MemFile_StartSegment(&f, -1);

  // Segment 0 decodes to "XX" 0 "XX", 01 02 00 00 00 00, then the plain
  // string: code 3, "hi", 0. Segment 1: "XX" 1 "XX", 07 and 65 zeros.
  const uint8_t expected[] = {
      0x12, 0x00, 0x00, 0x00,  // segment 0: 18 bytes with its length
      0x80, 'X',  'X',         // 2 literals and 1 zero
      0x02, 'X',  'X',  0x01,  // 3 literals
      0x43, 0x02,              // 1 literal and 4 zeros
      0x40, 0x03,              // 1 literal and 1 zero
      0x80, 'h',  'i',         // 2 literals and 1 zero
      0x0E, 0x00, 0x00, 0x00,  // segment 1: 14 bytes
      0x04, 'X',  'X',  0x01, 'X', 'X',  // 5 literals
      0x7F, 0x07,              // 1 literal and 64 zeros
      0x00, 0x00,              // the 65th zero as a literal
  };
  ASSERT_EQ(f.size, sizeof(expected));
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + sizeof(expected)),
            std::vector<uint8_t>(expected, expected + sizeof(expected)));

  MemFile r;
  MemFile_InitForReading(&r, f.size, buffer.data(), false);
  uint8_t back[6];
  MemFile_ReadData(&r, 6, back);
  EXPECT_EQ(std::memcmp(back, data0, 6), 0);
  EXPECT_STREQ(MemFile_ReadString(&r), "hi");
  // Segment 0 has been read to its end here, but the move goes by the segment's index and not by
  // the read position.
  MemFile_MoveToSegment(&r, 1);
  uint8_t tail[66];
  MemFile_ReadData(&r, 66, tail);
  EXPECT_EQ(tail[0], 7);
  for (int i = 1; i < 66; ++i) EXPECT_EQ(tail[i], 0);
  // Index -1 ends the reading as it ends the writing. Readers that finish without an error are
  // closed this way before the next file is opened.
  MemFile_MoveToSegment(&r, -1);
}

TEST_F(MemFileTest, OneCallOrManyGiveTheSameRecords) {
  std::vector<uint8_t> data = saveLikeBytes(7, 5000);
  uint64_t size = writeSegments({data}, false);
  std::vector<uint8_t> whole(buffer.begin(), buffer.begin() + size);

  // Wipes the first file, so the second one cannot match by leaving the old bytes where they are.
  std::fill(buffer.begin(), buffer.end(), 0xEE);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  // With one byte per call a record is built up over many calls. The writer has to keep its
  // pending literals and zeros between them, or the records would differ from those of the single
  // call.
  for (uint8_t b : data) MemFile_WriteData(&f, 1, &b);
  MemFile_StartSegment(&f, -1);
  ASSERT_EQ(f.size, size);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + size), whole);

  // Read back in one call and byte by byte.
  MemFile r;
  std::vector<uint8_t> back(data.size());
  MemFile_InitForReading(&r, size, buffer.data(), false);
  MemFile_ReadData(&r, static_cast<int32_t>(back.size()), back.data());
  EXPECT_EQ(back, data);
  // The first reader is ended before a second one opens on the same bytes.
  MemFile_MoveToSegment(&r, -1);
  MemFile_InitForReading(&r, size, buffer.data(), false);
  // Each call stops inside a record and the next goes on from there: a record of one literal and
  // 64 zeros serves 65 calls.
  for (uint8_t& b : back) MemFile_ReadData(&r, 1, &b);
  EXPECT_EQ(back, data);
  MemFile_MoveToSegment(&r, -1);
}

// A vector read back is the three floats written, and the read goes on
// after them.
TEST_F(MemFileTest, Vec3ReadsThreeFloatsOfTheData) {
  for (bool compress : {false, true}) {
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, compress);
    // The values mix zero and nonzero bytes: 1.5 is stored as 00 00 C0 3F and -2048.25 as 00 04 00
    // C5. The floats travel as bytes without conversion, so the checks below compare them exactly.
    const float origin[3] = {1.5f, -2048.25f, 1e-7f};
    MemFile_WriteData(&f, sizeof(origin), origin);
    MemFile_WriteString(&f, "after");
    MemFile_StartSegment(&f, -1);
    MemFile r;
    MemFile_InitForReading(&r, f.size, buffer.data(), compress);
    float back[3] = {0, 0, 0};
    MemFile_ReadVec3(&r, back);
    EXPECT_EQ(back[0], origin[0]);
    EXPECT_EQ(back[1], origin[1]);
    EXPECT_EQ(back[2], origin[2]);
    // Would fail if the vector read took more or fewer than 12 bytes, since the string's code
    // would then be read from the wrong place.
    EXPECT_STREQ(MemFile_ReadString(&r), "after");
    MemFile_MoveToSegment(&r, -1);
  }
}

TEST_F(MemFileTest, SegmentLengthsChainToTheFileSize) {
  // The last segment gets no data: WriteData is called with size 0 and a pointer that may be null.
  // The segment still has its length field and marker.
  std::vector<std::vector<uint8_t>> segments = {saveLikeBytes(1, 300), saveLikeBytes(2, 10), {}};
  uint64_t size = writeSegments(segments, false);
  uint64_t offset = 0;
  for (int i = 0; i < 3; ++i) {
    uint32_t length;
    std::memcpy(&length, buffer.data() + offset, 4);
    // The length counts its own four bytes, so a smaller value cannot occur and the walk moves
    // forward at each step.
    EXPECT_GE(length, 4u);
    offset += length;
  }
  // The walk must land exactly on the file size, which means that nothing lies between the
  // segments or after the last one.
  EXPECT_EQ(offset, size);
  // No InitFor call here: the copy is asked for with just the buffer and the size filled in.
  MemFile f{};
  f.buffer = buffer.data();
  f.size = size;
  uint32_t first;
  std::memcpy(&first, buffer.data(), 4);
  // With a null destination the call reports the size without copying. From segment 0 that is the
  // whole file.
  EXPECT_EQ(MemFile_GetSegmentsFrom(&f, 0, nullptr), size);
  std::vector<uint8_t> tail(size);
  uint64_t fromOne = MemFile_GetSegmentsFrom(&f, 1, tail.data());
  // Starting at segment 1 leaves out the first segment's bytes, its length field included, so the
  // result is the size less that length.
  EXPECT_EQ(fromOne, size - first);
  EXPECT_EQ(std::memcmp(tail.data(), buffer.data() + first, fromOne), 0);
}

// ---- round trips --------------------------------------------------------------------

TEST_F(MemFileTest, RoundTripsAcrossSegmentsInAnyOrder) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    std::vector<std::vector<uint8_t>> segments;
    // Segments of 1,000 to 46,000 bytes, each from its own seed, so data taken from the wrong
    // segment would not compare equal.
    for (uint32_t i = 0; i < 6; ++i) segments.push_back(saveLikeBytes(100 + i, 1000 + 9000 * i));
    uint64_t size = writeSegments(segments, compressed);
    MemFile r;
    MemFile_InitForReading(&r, size, buffer.data(), compressed);
    // The order jumps forwards and backwards and returns to segment 0 at the end, so a compressed
    // segment must be readable from its start a second time.
    for (int32_t index : {0, 3, 1, 5, 2, 4, 0}) {
      // A new reader already stands in segment 0 and the first pass needs no move. The last pass
      // does, because the reader is then in segment 4.
      if (index || r.segmentIndex != 0) MemFile_MoveToSegment(&r, index);
      std::vector<uint8_t> back(segments[index].size());
      MemFile_ReadData(&r, static_cast<int32_t>(back.size()), back.data());
      EXPECT_EQ(back, segments[index]) << "segment " << index;
    }
    MemFile_MoveToSegment(&r, -1);
  }
}

TEST_F(MemFileTest, CompressedAndPlainFilesDecodeToTheSameBytes) {
  std::vector<uint8_t> data = saveLikeBytes(42, 100000);
  uint64_t plainSize = writeSegments({data}, false);
  // Kept as a copy, since the compressed file is written over the same buffer next.
  std::vector<uint8_t> plain(buffer.begin(), buffer.begin() + plainSize);
  uint64_t packedSize = writeSegments({data}, true);
  EXPECT_LT(packedSize, plainSize);
  // The compressed body is one zlib stream whose content is the plain
  // file's records.
  std::vector<uint8_t> inflated(plainSize);
  // The first four bytes are the segment's length, which stays outside the stream. With a single
  // segment, what follows up to the end of the file is the whole stream.
  int32_t n = Com_InflateBuffer(buffer.data() + 4, static_cast<int32_t>(packedSize - 4), inflated.data(),
                                static_cast<int32_t>(inflated.size()));
  ASSERT_EQ(static_cast<uint64_t>(n), plainSize - 4);
  EXPECT_TRUE(std::equal(inflated.begin(), inflated.begin() + n, plain.begin() + 4));
}

// ---- strings ------------------------------------------------------------------------

uint16_t codeAt(const std::vector<uint8_t>& decoded, size_t at) {
  // Codes are stored low byte first: 34 12 gives 0x1234. The shift binds before the | and works on
  // int, so the high byte is not lost.
  return static_cast<uint16_t>(decoded[at] | decoded[at + 1] << 8);
}

// The decoded content of segment 0 of a plain file after its marker.
std::vector<uint8_t> decodeSegment0(const std::vector<uint8_t>& buffer, uint64_t size, size_t n) {
  MemFile r;
  std::vector<uint8_t> out(n);
  // InitForReading takes a non-const pointer. The caller reads the same buffer again afterwards,
  // so this relies on reading leaving the file unchanged.
  MemFile_InitForReading(&r, size, const_cast<uint8_t*>(buffer.data()), false);
  MemFile_ReadData(&r, static_cast<int32_t>(n), out.data());
  MemFile_MoveToSegment(&r, -1);
  return out;
}

TEST_F(MemFileTest, StringCodesTellNullEmptyPlainAndCanonicalApart) {
  // Intern gives a handle and GetText the table's own copy of the text. It is this pointer that
  // counts as canonical.
  const char* canonical = ScrString_GetText(ScrString_Intern("actor_ally", 0));
  ASSERT_TRUE(ScrString_IsInMemory(canonical));
  // A local array lies outside the string table's memory, so it has to be written as a plain
  // string.
  char plain[] = "plain text";

  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  MemFile_WriteString(&f, nullptr);
  MemFile_WriteString(&f, "");
  MemFile_WriteString(&f, plain);
  MemFile_WriteString(&f, canonical);
  // The first write stores code 2 with the text, 13 bytes, and gives the string code 4. This
  // repeat in the same segment stores just that code, 2 bytes.
  MemFile_WriteString(&f, canonical);
  MemFile_StartSegment(&f, 1);
  MemFile_WriteString(&f, canonical);
  MemFile_StartSegment(&f, -1);

  // The content after the segment's marker.
  std::vector<uint8_t> d = decodeSegment0(buffer, f.size, 2 + 2 + 13 + 13 + 2);
  EXPECT_EQ(codeAt(d, 0), MEMFILE_CODE_NULL);
  EXPECT_EQ(codeAt(d, 2), MEMFILE_CODE_EMPTY);
  EXPECT_EQ(codeAt(d, 4), MEMFILE_CODE_PLAIN);
  EXPECT_STREQ(reinterpret_cast<const char*>(&d[6]), "plain text");
  EXPECT_EQ(codeAt(d, 17), MEMFILE_CODE_NEW_CANONICAL);
  EXPECT_STREQ(reinterpret_cast<const char*>(&d[19]), "actor_ally");
  EXPECT_EQ(codeAt(d, 30), MEMFILE_CODE_FIRST_REMEMBERED);

  MemFile r;
  MemFile_InitForReading(&r, f.size, buffer.data(), false);
  EXPECT_EQ(MemFile_ReadString(&r), nullptr);
  // Null and empty must stay apart: an empty string comes back as a valid pointer to "".
  const char* empty = MemFile_ReadString(&r);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  EXPECT_STREQ(MemFile_ReadString(&r), "plain text");
  EXPECT_STREQ(MemFile_ReadString(&r), "actor_ally");
  const char* again = MemFile_ReadString(&r);
  EXPECT_EQ(again, canonical);  // code 4 answers the canonical string's own text
  ScrString held = ScrString_FromText(canonical);
  // While the file is being read, the reader marks the strings it remembers with its own user bit
  // in the table.
  EXPECT_NE(ScrString_GetUserBits(held) & MEMFILE_SCR_STRING_USER, 0u);
  MemFile_MoveToSegment(&r, 1);
  // The next segment stores it with its text again.
  uint8_t code[2];
  MemFile_ReadData(&r, 2, code);
  EXPECT_EQ(code[0], MEMFILE_CODE_NEW_CANONICAL);
  MemFile_MoveToSegment(&r, -1);
  // Ending the file takes the mark off again. If it stayed, the table would go on counting the
  // reader as a user of the string.
  EXPECT_EQ(ScrString_GetUserBits(held) & MEMFILE_SCR_STRING_USER, 0u);
}

// What one file remembered never reaches the next: files written the same
// way come out byte for byte the same, whatever was read or written in
// between, and a reader that took no canonical string leaves the table alone.
TEST_F(MemFileTest, RememberedStringsStartAfreshInEveryFile) {
  const char* names[] = {"weapon_a", "weapon_b", "weapon_c", "weapon_d"};
  const char* canonical[4];
  for (int i = 0; i < 4; ++i) canonical[i] = ScrString_GetText(ScrString_Intern(names[i], 0));
  // Six strings per segment out of four names, so the last two are repeats. With first = 1,
  // weapon_b, c, d and a take codes 4 to 7, and then b and c are stored as 4 and 5.
  auto writeFile = [&](std::vector<uint8_t>& out, int first) {
    out.assign(4096, 0);
    MemFile f;
    MemFile_InitForWriting(&f, out.size(), out.data(), true, false);
    for (int segment = 0; segment < 2; ++segment) {
      if (segment) MemFile_StartSegment(&f, segment);
      for (int i = 0; i < 6; ++i) MemFile_WriteString(&f, canonical[(first + i) % 4]);
    }
    MemFile_StartSegment(&f, -1);
    // Cut to the written size, so that comparing two files compares their lengths as well.
    out.resize(f.size);
  };
  auto readFile = [&](std::vector<uint8_t>& file, int first) {
    MemFile r;
    MemFile_InitForReading(&r, file.size(), file.data(), false);
    for (int segment = 0; segment < 2; ++segment) {
      if (segment) MemFile_MoveToSegment(&r, segment);
      for (int i = 0; i < 6; ++i) EXPECT_STREQ(MemFile_ReadString(&r), names[(first + i) % 4]);
    }
    MemFile_MoveToSegment(&r, -1);
  };
  // The files start with different names, so code 4 means weapon_a in a, weapon_b in b and
  // weapon_c in c. Anything left over from the file before would change the bytes or give the
  // wrong text.
  std::vector<uint8_t> a, b, c, a2;
  writeFile(a, 0);
  writeFile(b, 1);
  readFile(b, 1);
  writeFile(c, 2);
  readFile(a, 0);
  readFile(c, 2);
  writeFile(a2, 0);
  EXPECT_EQ(a2, a);
  // Reading a plain string must not add it to the table, so the count is taken before and compared
  // after.
  const uint32_t count = ScrString_GetCount();
  std::vector<uint8_t> plain(256, 0);
  MemFile f;
  MemFile_InitForWriting(&f, plain.size(), plain.data(), true, false);
  MemFile_WriteString(&f, "not canonical");
  MemFile_StartSegment(&f, -1);
  MemFile r;
  MemFile_InitForReading(&r, f.size, plain.data(), false);
  EXPECT_STREQ(MemFile_ReadString(&r), "not canonical");
  MemFile_MoveToSegment(&r, -1);
  EXPECT_EQ(ScrString_GetCount(), count);
  for (const char* text : canonical)
    EXPECT_EQ(ScrString_GetUserBits(ScrString_FromText(text)) & MEMFILE_SCR_STRING_USER, 0u);
}

TEST_F(MemFileTest, MoreCanonicalStringsThanCodesAreStoredAsText) {
  // That makes 65,532 codes. The loop below runs up to and including COUNT and so interns 65,533
  // strings, one more than there are codes.
  constexpr int COUNT = 0xFFFF - 4 + 1;  // codes 4..65535
  std::vector<const char*> texts;
  char name[32];
  for (int i = 0; i <= COUNT; ++i) {
    std::snprintf(name, sizeof(name), "s%d", i);
    texts.push_back(ScrString_GetText(ScrString_Intern(name, 0)));
  }
  std::vector<uint8_t> big(8 << 20);
  MemFile f;
  MemFile_InitForWriting(&f, big.size(), big.data(), true, false);
  for (const char* t : texts) MemFile_WriteString(&f, t);
  // The first string was given code 4 before the codes ran out, so the repeat must still be stored
  // under it.
  MemFile_WriteString(&f, texts[0]);
  MemFile_StartSegment(&f, -1);
  ASSERT_FALSE(f.failed);

  MemFile r;
  MemFile_InitForReading(&r, f.size, big.data(), false);
  // Compares text and not addresses, because the string beyond the last code is stored as text.
  for (const char* t : texts) ASSERT_STREQ(MemFile_ReadString(&r), t);
  // Compares the pointers: the remembered code must lead back to the table's own copy.
  EXPECT_EQ(MemFile_ReadString(&r), texts[0]);
  MemFile_MoveToSegment(&r, -1);
}

// ---- running out of room --------------------------------------------------------------

TEST_F(MemFileTest, RunningOutOfRoomFailsTheFileOrRaisesTheError) {
  std::vector<uint8_t> data = saveLikeBytes(3, 4000);
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    MemFile f;
    // The buffer is 1 MB but the file is told it has 200 bytes, far too few for the 4,000 written.
    // With the flag false the writer has to note the failure and return.
    MemFile_InitForWriting(&f, 200, buffer.data(), false, compressed);
    MemFile_WriteData(&f, static_cast<int32_t>(data.size()), data.data());
    // Callers may go on after a failure: starting and ending segments must still work, and the
    // file must still come to its end with index -1.
    MemFile_StartSegment(&f, 1);
    MemFile_StartSegment(&f, -1);
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.segmentIndex, -1);

    // The error may be raised by the write or by the closing call, and either is accepted. It
    // unwinds out of the lambda and errorOf resets the error state, without which the next pass
    // could not raise one.
    EXPECT_NE(errorOf([&] {
                MemFile g;
                MemFile_InitForWriting(&g, 200, buffer.data(), true, compressed);
                MemFile_WriteData(&g, static_cast<int32_t>(data.size()), data.data());
                MemFile_StartSegment(&g, -1);
              }).find("MemFile_EndSegment: Out of memory"),
              std::string::npos);
  }
  EXPECT_EQ(errorOf([&] {
              MemFile g;
              // 68 bytes are too few even to open segment 0, so the error already comes from
              // InitForWriting, before any data is written.
              MemFile_InitForWriting(&g, 68, buffer.data(), true, false);
            }),
            "MemFile_StartSegment: Out of memory");
  // The stream lock was given back each time.
  uint8_t out[64];
  EXPECT_GT(Com_DeflateBuffer("abc", 3, out, sizeof(out)), 0);
}

// ---- corrupt input ------------------------------------------------------------------

class MemFileCorruptTest : public MemFileTest {
 protected:
  // A plain two-segment file: segment 0 holds a string and 200 bytes,
  // segment 1 100 bytes.
  uint64_t makeFile(bool compressed) {
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, compressed);
    MemFile_WriteString(&f, "hello");
    std::vector<uint8_t> a = saveLikeBytes(5, 200), b = saveLikeBytes(6, 100);
    MemFile_WriteData(&f, 200, a.data());
    MemFile_StartSegment(&f, 1);
    MemFile_WriteData(&f, 100, b.data());
    MemFile_StartSegment(&f, -1);
    return f.size;
  }
  // Reads the whole file; returns the error text ("" when it read).
  std::string readAll(uint64_t size, bool compressed) {
    // The reads repeat makeFile's writes in order and size, so the two functions have to change
    // together. The content is not compared; the caller learns whether an error was raised and
    // which one.
    return errorOf([&] {
      MemFile r;
      uint8_t bytes[200];
      MemFile_InitForReading(&r, size, buffer.data(), compressed);
      MemFile_ReadString(&r);
      MemFile_ReadData(&r, 200, bytes);
      MemFile_MoveToSegment(&r, 1);
      MemFile_ReadData(&r, 100, bytes);
      MemFile_MoveToSegment(&r, -1);
    });
  }
  uint32_t segment0Length() {
    uint32_t n;
    std::memcpy(&n, buffer.data(), 4);
    return n;
  }
};

TEST_F(MemFileCorruptTest, IntactFileReads) {
  // makeFile is an argument of readAll, so the buffer holds the new file before the reading
  // starts.
  for (bool compressed : {false, true}) EXPECT_EQ(readAll(makeFile(compressed), compressed), "");
}

TEST_F(MemFileCorruptTest, TruncatedFilesAreRejected) {
  for (bool compressed : {false, true}) {
    uint64_t size = makeFile(compressed);
    // The cuts leave nothing, part of the first length field, the beginning of segment 0, half the
    // file, and everything but the last byte. Just the size passed in shrinks; the bytes behind
    // the cut are still in the buffer, so the reader must go by the size.
    for (uint64_t cut : {uint64_t{0}, uint64_t{3}, uint64_t{10}, size / 2, size - 1}) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(readAll(cut, compressed), "Trying to read corrupted file");
    }
  }
}

TEST_F(MemFileCorruptTest, BrokenLengthFieldsAreRejected) {
  // 0 and 3 are shorter than the length field itself, and 0 would keep a walk over the segments on
  // the spot. 0x7FFFFFFF points far beyond the end of the file.
  for (uint32_t length : {0u, 3u, 0x7FFFFFFFu}) {
    uint64_t size = makeFile(false);
    std::memcpy(buffer.data(), &length, 4);
    EXPECT_EQ(readAll(size, false), "Trying to read corrupted file") << length;
  }
}

TEST_F(MemFileCorruptTest, BadMarkerAndWrongSegmentOrderAreRejected) {
  uint64_t size = makeFile(false);
  // Bytes 0 to 3 are the length and byte 4 is the control byte, so byte 5 is the first 'X'. The
  // lengths stay right, so this reaches the marker check, which has its own message.
  buffer[5] = 'Y';  // the first marker byte, a literal of the first record
  EXPECT_EQ(readAll(size, false), "MENU_SAVEDATA_CORRUPTED");

  // Segments swapped: each length still chains, but the markers' indices
  // do not match their places.
  size = makeFile(false);
  uint32_t first = segment0Length();
  // Segment 1 first, then segment 0. The total size is unchanged, so the lengths still add up to
  // the end of the file.
  std::vector<uint8_t> swapped(buffer.begin() + first, buffer.begin() + size);
  swapped.insert(swapped.end(), buffer.begin(), buffer.begin() + first);
  std::copy(swapped.begin(), swapped.end(), buffer.begin());
  EXPECT_EQ(readAll(size, false), "MENU_SAVEDATA_CORRUPTED");
}

TEST_F(MemFileCorruptTest, StringCodesBeyondTheNextFreeCodeAreRejected) {
  // Hand-built segment: 0x80 X X is "XX" and a zero, 0xC0 X X 04 is "XX",
  // 04 and a zero: the marker, then string code 4 with nothing stored.
  const uint8_t body[] = {0x80, 'X', 'X', 0xC0, 'X', 'X', 0x04};
  // 4 + 7 = 11 bytes. The length is correct, so the string code is what the reader must object to.
  uint32_t size = 4 + sizeof(body);
  std::memcpy(buffer.data(), &size, 4);
  std::memcpy(buffer.data() + 4, body, sizeof(body));
  EXPECT_EQ(errorOf([&] {
              MemFile r;
              MemFile_InitForReading(&r, size, buffer.data(), false);
              MemFile_ReadString(&r);
            }),
            "Trying to read corrupted file");
}

TEST_F(MemFileCorruptTest, UnterminatedAndOverlongStringsAreRejected) {
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
  const uint8_t code3[] = {3, 0};
  // Writes by hand the code WriteString gives a plain string, so the text behind it can break the
  // rules.
  MemFile_WriteData(&f, 2, code3);
  // Ten characters more than MEMFILE_COLLECT_SIZE and no zero at the end, so neither a terminator
  // nor that limit allows the string to be accepted.
  std::vector<uint8_t> text(MEMFILE_COLLECT_SIZE + 10, 'a');
  MemFile_WriteData(&f, static_cast<int32_t>(text.size()), text.data());
  MemFile_StartSegment(&f, -1);
  EXPECT_EQ(errorOf([&] {
              MemFile r;
              MemFile_InitForReading(&r, f.size, buffer.data(), false);
              MemFile_ReadString(&r);
            }),
            "Trying to read corrupted file");
}

TEST_F(MemFileCorruptTest, SixteenBitCodeOverflowIsRejected) {
  const char* text = ScrString_GetText(ScrString_Intern("again", 0));
  (void)text;
  // 65,532 strings under code 2 take codes 4 to 65535; one more cannot be
  // given a code.
  std::vector<uint8_t> big(4 << 20);
  MemFile f;
  MemFile_InitForWriting(&f, big.size(), big.data(), true, false);
  // Code 2 followed by "again" and its zero. Code 2 means a new string each time, so the same text
  // uses up one more code with each entry.
  const uint8_t entry[] = {2, 0, 'a', 'g', 'a', 'i', 'n', 0};
  for (int i = 0; i < 65532; ++i) MemFile_WriteData(&f, sizeof(entry), entry);
  MemFile_WriteData(&f, sizeof(entry), entry);
  MemFile_StartSegment(&f, -1);
  std::string err = errorOf([&] {
    MemFile r;
    MemFile_InitForReading(&r, f.size, big.data(), false);
    for (int i = 0; i < 65532; ++i) MemFile_ReadString(&r);
    // ReadString must raise the error before the comparison. If it returned, "again" would not
    // match this text and the test would fail.
    EXPECT_STREQ(MemFile_ReadString(&r), "unreachable");
  });
  EXPECT_EQ(err, "Trying to read corrupted file");
}

TEST_F(MemFileCorruptTest, DamagedCompressedStreamsAreRejected) {
  uint64_t size = makeFile(true);
  std::mt19937 rng(9);
  // A changed byte need not lead to an error, so the test asks for at least one rejection in 50
  // trials and checks the message of each.
  int rejected = 0;
  std::vector<uint8_t> good(buffer.begin(), buffer.begin() + size);
  for (int trial = 0; trial < 50; ++trial) {
    // Restores the intact file first, so each trial has one damaged byte and segment0Length below
    // reads the true length.
    std::copy(good.begin(), good.end(), buffer.begin());
    // Picks a byte from offset 4 up to the segment's last one, so the damage hits the compressed
    // data and spares the length field.
    uint64_t at = 4 + rng() % (segment0Length() - 4);
    // The mask is 1 to 255 and never 0, so the XOR is sure to change the byte.
    buffer[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    std::string err = readAll(size, true);
    if (!err.empty()) {
      ++rejected;
      EXPECT_TRUE(err == "Trying to read corrupted file" || err == "MENU_SAVEDATA_CORRUPTED") << err;
    }
  }
  EXPECT_GT(rejected, 0);
  // After every rejection the stream and its lock are free again.
  uint8_t out[64];
  EXPECT_GT(Com_DeflateBuffer("abc", 3, out, sizeof(out)), 0);
}

// ---- one-shot coders and the fixed-buffer allocator -------------------------------------

TEST(ZlibHelpersTest, OneShotCodersRoundTripAndReportFailureAsZero) {
  std::vector<uint8_t> data = saveLikeBytes(11, 20000);
  std::vector<uint8_t> packed(30000), back(20000);
  int32_t n = Com_DeflateBuffer(data.data(), static_cast<int32_t>(data.size()), packed.data(),
                                static_cast<int32_t>(packed.size()));
  ASSERT_GT(n, 0);
  EXPECT_EQ(packed[0], 0x78);  // a zlib stream
  EXPECT_EQ(packed[1], 0x01);  // at level 1
  EXPECT_EQ(Com_InflateBuffer(packed.data(), n, back.data(), static_cast<int32_t>(back.size())), 20000);
  EXPECT_EQ(back, data);
  // Too little room either way, or broken input: 0.
  EXPECT_EQ(Com_DeflateBuffer(data.data(), static_cast<int32_t>(data.size()), packed.data(), 10), 0);
  // 100 bytes of room for 20,000: output that was cut short counts as a failure and not as 100
  // bytes decoded.
  EXPECT_EQ(Com_InflateBuffer(packed.data(), n, back.data(), 100), 0);
  // Half a stream has no end mark, so the result is 0 even though part of the data could be
  // decoded.
  EXPECT_EQ(Com_InflateBuffer(packed.data(), n / 2, back.data(), 20000), 0);
  // A zlib header needs 8 in the low half of its first byte, so 0 is refused at once. This spoils
  // the packed data and therefore comes last.
  packed[0] = 0;
  EXPECT_EQ(Com_InflateBuffer(packed.data(), n, back.data(), 20000), 0);
}

// Each block starts where the one before it ends: the recorded offset grows
// by the request itself (items times item size), and frees give blocks back
// in reverse order.
TEST(ZlibHelpersTest, FixedBufferBlocksFollowEachOtherExactly) {
  constexpr uint32_t DATA = 64;
  std::vector<uint8_t> arena(MEM_ZSTREAM_HEADER_SIZE + DATA);
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  Mem_SetZStreamAllocator(&z, arena.data(), static_cast<uint32_t>(arena.size()));
  uint8_t* data = arena.data() + MEM_ZSTREAM_HEADER_SIZE;
  struct Request {
    uInt items, size;
    uint32_t offset;
  };
  // Odd sizes on purpose, as any rounding would show. The offsets are running sums: 3 x 5 = 15,
  // plus 7 is 22, plus 2 is 24, plus 40 is 64, the size of the data area.
  const Request requests[] = {{3, 5, 0}, {1, 7, 15}, {2, 1, 22}, {10, 4, 24}};
  for (const Request& r : requests) {
    void* block = z.zalloc(z.opaque, r.items, r.size);
    EXPECT_EQ(block, data + r.offset) << r.items << "x" << r.size;
  }
  uint32_t header[4];
  std::memcpy(header, arena.data(), sizeof(header));
  EXPECT_EQ(header[0], 4u);    // live blocks
  EXPECT_EQ(header[2], 15u);   // offset of the second block
  EXPECT_EQ(header[3], 22u);
  // The four blocks fill the data area exactly: one more byte does not fit.
  EXPECT_EQ(z.zalloc(z.opaque, 1, 1), nullptr);
  // A free does not look at the address: it gives back the newest block, so null will do.
  for (int32_t i = 0; i < 4; ++i) z.zfree(z.opaque, nullptr);
  // Refreshes the count word alone; the other entries of header keep their old values.
  std::memcpy(header, arena.data(), 4);
  EXPECT_EQ(header[0], 0u);
  // With no block live, the whole area can be given out again as one block from its start.
  EXPECT_EQ(z.zalloc(z.opaque, 1, DATA), data);
}

TEST(ZlibHelpersTest, StreamDrawsFromTheFixedBuffer) {
  std::vector<uint8_t> arena(64 * 1024);
  z_stream z;
  std::memset(&z, 0, sizeof(z));
  Mem_SetZStreamAllocator(&z, arena.data(), static_cast<uint32_t>(arena.size()));
  ASSERT_EQ(inflateInit(&z), Z_OK);
  uint32_t live;
  std::memcpy(&live, arena.data(), 4);
  // How many blocks inflateInit takes is zlib's affair, so the test asks for at least one.
  EXPECT_GE(live, 1u);
  std::vector<uint8_t> data(5000, 'q'), packed(6000), back(5000);
  int32_t n = Com_DeflateBuffer(data.data(), 5000, packed.data(), 6000);
  z.next_in = packed.data();
  z.avail_in = static_cast<uInt>(n);
  z.next_out = back.data();
  z.avail_out = 5000;
  // The input is complete and the output has room for exactly the 5,000 bytes, so a single call
  // must reach the end of the stream.
  EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(back, data);
  // Has to come before the allocator is cleared, since zlib gives its blocks back through z.zfree.
  inflateEnd(&z);
  std::memcpy(&live, arena.data(), 4);
  EXPECT_EQ(live, 0u);
  Mem_ClearZStreamAllocator(&z);
  EXPECT_EQ(z.zalloc, nullptr);

  // A buffer too small for deflate's state: zlib reports it, nothing overruns.
  std::vector<uint8_t> tiny(MEM_ZSTREAM_HEADER_SIZE + 1024);
  std::memset(&z, 0, sizeof(z));
  Mem_SetZStreamAllocator(&z, tiny.data(), static_cast<uint32_t>(tiny.size()));
  // Deflate's window and tables need far more than 1,024 bytes, so an allocation returns null and
  // zlib turns that into Z_MEM_ERROR.
  EXPECT_EQ(deflateInit(&z, 1), Z_MEM_ERROR);
}

}  // namespace
