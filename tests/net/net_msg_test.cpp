// Message buffers: the byte layout of every item, bits and bytes sharing one
// buffer, each reader's past-the-end value, items that do not fit leaving the
// buffer as it was, and random interleavings of every item kind read back as
// written.
#include "net/net_msg.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// A message over its own storage.
struct Msg {
  // The 0xCC fill makes stray writes visible when tests compare the whole storage. MSG_Init runs
  // in the body, after both members are built, because m points into bytes; a copied Msg would
  // still point at the first one's storage.
  explicit Msg(int32_t size) : bytes(static_cast<size_t>(size), 0xCC) { MSG_Init(&m, bytes.data(), size); }
  // The same bytes, to read from their start.
  void rewind() { MSG_BeginReading(&m); }
  // Only the first curSize bytes count as written; the fill after them is left out.
  std::vector<uint8_t> written() const { return {bytes.begin(), bytes.begin() + m.curSize}; }
  std::vector<uint8_t> bytes;
  MsgBuffer m{};
};

// A read-only message over the given bytes.
struct ReadMsg {
  explicit ReadMsg(std::vector<uint8_t> b) : bytes(std::move(b)) {
    // InitReadOnly sets the data and sizes but not the cursors, so BeginReading must follow before
    // the first read. The pointer is taken after the move, when bytes owns the storage.
    MSG_InitReadOnly(&m, bytes.data(), static_cast<int32_t>(bytes.size()));
    MSG_BeginReading(&m);
  }
  std::vector<uint8_t> bytes;
  MsgBuffer m{};
};

using Bytes = std::vector<uint8_t>;

// ===========================================================================
// Byte layout
// ===========================================================================

struct LayoutCase {
  // write is a plain function pointer, so the lambdas in the table cannot capture anything.
  const char* name;
  void (*write)(MsgBuffer*);
  Bytes expected;
};

TEST(MsgLayout, EveryByteItemIsLittleEndianWithNoPadding) {
  // Values wider than their item are cut to the low bits: 0x1AB as a byte is 0xAB. Bits go in low
  // end first, so 0xABC in 12 bits gives 0xBC, then 0x0A.
  const LayoutCase cases[] = {
      {"byte", [](MsgBuffer* m) { MSG_WriteByte(m, 0x1AB); }, {0xAB}},
      {"short", [](MsgBuffer* m) { MSG_WriteShort(m, 0x1234); }, {0x34, 0x12}},
      {"negative short", [](MsgBuffer* m) { MSG_WriteShort(m, -2); }, {0xFE, 0xFF}},
      {"long", [](MsgBuffer* m) { MSG_WriteLong(m, 0x12345678); }, {0x78, 0x56, 0x34, 0x12}},
      {"float 1.0", [](MsgBuffer* m) { MSG_WriteFloat(m, 1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"int64", [](MsgBuffer* m) { MSG_WriteInt64(m, 0x0102030405060708LL); },
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"data", [](MsgBuffer* m) { MSG_WriteData(m, "\x01\x00\x02", 3); }, {0x01, 0x00, 0x02}},
      {"string", [](MsgBuffer* m) { MSG_WriteString(m, "ab"); }, {'a', 'b', 0}},
      {"empty string", [](MsgBuffer* m) { MSG_WriteString(m, ""); }, {0}},
      {"32 bits are four whole bytes", [](MsgBuffer* m) { MSG_WriteBits(m, 0x11223344, 32); },
       {0x44, 0x33, 0x22, 0x11}},
      {"bits: 12 bits over two bytes", [](MsgBuffer* m) { MSG_WriteBits(m, 0xABC, 12); }, {0xBC, 0x0A}},
      {"bits: value masked to n", [](MsgBuffer* m) { MSG_WriteBits(m, -1, 3); }, {0x07}},
      {"bits: 31 bits", [](MsgBuffer* m) { MSG_WriteBits(m, 0x7FFFFFFF, 31); }, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"bits: one then ones", [](MsgBuffer* m) {
         // Single bits fill a byte from bit 0 upwards: 1, 0, 1 gives 0b101, which is 0x05.
         MSG_WriteBit1(m);
         MSG_WriteBit0(m);
         MSG_WriteBit(m, true);
       },
       {0x05}},
  };
  for (const LayoutCase& c : cases) {
    Msg msg(64);
    c.write(&msg.m);
    EXPECT_EQ(msg.written(), c.expected) << c.name;
    EXPECT_EQ(msg.m.overflowed, 0) << c.name;
  }
}

// ===========================================================================
// Bits and bytes in one buffer
// ===========================================================================

TEST(MsgBits, ThreeThenSixBitsFillByteZeroAndSpillIntoByteOne) {
  Msg msg(16);
  MSG_WriteBits(&msg.m, 0b101, 3);
  MSG_WriteBits(&msg.m, 0b110011, 6);
  // The low five bits of 0b110011 are 10011; shifted by 3 they give 0x98, and with the first 0b101
  // make 0x9D. The sixth bit becomes bit 0 of byte 1.
  EXPECT_EQ(msg.written(), (Bytes{0x9D, 0x01}));
  // bit counts from the start of the buffer: 9 is byte 1, bit 1.
  EXPECT_EQ(msg.m.bit, 9);
  EXPECT_EQ(msg.m.curSize, 2);

  msg.rewind();
  EXPECT_EQ(MSG_ReadBits(&msg.m, 3), 5);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 6), 51);
  EXPECT_EQ(msg.m.bit, 9);
  // A byte counts as read once a bit read has started on it, so both are consumed though byte 1
  // has unread bits.
  EXPECT_EQ(msg.m.readCount, 2);
  EXPECT_EQ(msg.m.overflowed, 0);
}

TEST(MsgBits, AByteAfterThreeBitsLandsInByteOneAndTheNextBitsContinueByteZero) {
  Msg msg(16);
  // Byte 0 gathers 011, then 1 at bit 3, then 1111 on top: 0xFB. The whole byte written in between
  // goes to the end of the message and does not disturb the open one.
  MSG_WriteBits(&msg.m, 0b011, 3);
  MSG_WriteByte(&msg.m, 0xA5);
  MSG_WriteBit1(&msg.m);                // byte 0, bit 3
  MSG_WriteBits(&msg.m, 0b1111, 4);     // byte 0, bits 4..7: byte 0 full
  MSG_WriteBit1(&msg.m);                // aligned again: a new byte at curSize
  EXPECT_EQ(msg.written(), (Bytes{0xFB, 0xA5, 0x01}));
  // The new bit byte was opened at index 2, the curSize at that time, and one of its bits is used.
  EXPECT_EQ(msg.m.bit, 2 * 8 + 1);

  // Reads must follow the order of the writes, since the place of each byte depends on which bit
  // bytes were opened before it.
  msg.rewind();
  EXPECT_EQ(MSG_ReadBits(&msg.m, 3), 0b011);
  EXPECT_EQ(MSG_ReadByte(&msg.m), 0xA5);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 4), 0b1111);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 1), 1);
  EXPECT_EQ(msg.m.readCount, 3);
  EXPECT_EQ(msg.m.overflowed, 0);
}

TEST(MsgBits, ThirtyTwoBitsIgnoreAndKeepThePartialByte) {
  Msg msg(16);
  MSG_WriteBits(&msg.m, 0b1, 1);
  MSG_WriteBits(&msg.m, static_cast<int32_t>(0xDEADBEEF), 32);
  MSG_WriteBits(&msg.m, 0b11, 2);  // continues byte 0 at bit 1
  // Byte 0 is 1 with 0b11 shifted to bit 1, so 0x07; the 32-bit value occupies four bytes of its
  // own after it.
  EXPECT_EQ(msg.written(), (Bytes{0x07, 0xEF, 0xBE, 0xAD, 0xDE}));

  msg.rewind();
  EXPECT_EQ(MSG_ReadBits(&msg.m, 1), 1);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 32), static_cast<int32_t>(0xDEADBEEF));
  EXPECT_EQ(MSG_ReadBits(&msg.m, 2), 0b11);
  EXPECT_EQ(msg.m.overflowed, 0);
}

TEST(MsgBits, WriteBitsNeedsFourFreeBytesWhateverTheWidth) {
  Msg msg(7);
  // The seven bits open one byte and leave its bit 7 free; with three data bytes after it, four of
  // the seven bytes are used.
  MSG_WriteBits(&msg.m, 0x7F, 7);  // 1 byte used, 6 free
  MSG_WriteData(&msg.m, "xyz", 3);  // 3 free
  ASSERT_EQ(msg.m.overflowed, 0);
  const Bytes before = msg.bytes;
  const MsgBuffer state = msg.m;
  MSG_WriteBits(&msg.m, 1, 1);  // would fit byte 0's last bit, but 3 < 4
  EXPECT_EQ(msg.m.overflowed, 1);
  // The whole storage is compared, so a write beyond curSize would show up too.
  EXPECT_EQ(msg.bytes, before);
  EXPECT_EQ(msg.m.curSize, state.curSize);
  EXPECT_EQ(msg.m.bit, state.bit);
  // A single bit needs only its byte.
  msg.m.overflowed = 0;
  MSG_WriteBit1(&msg.m);
  EXPECT_EQ(msg.m.overflowed, 0);
  // The bit written by MSG_WriteBit1 turns 0x7F into 0xFF without using another byte.
  EXPECT_EQ(msg.bytes[0], 0xFF);
}

TEST(MsgBits, ABitNeedingANewByteInAFullBufferOverflows) {
  Msg msg(1);
  MSG_WriteByte(&msg.m, 1);
  // bit is 0, so no byte is partly filled and this bit would have to open one beyond the only byte
  // there is.
  MSG_WriteBit1(&msg.m);
  EXPECT_EQ(msg.m.overflowed, 1);
  EXPECT_EQ(msg.m.curSize, 1);
  EXPECT_EQ(msg.m.bit, 0);
}

// Widths outside 1..32 would shift by the width itself: they are refused and
// change nothing.
TEST(MsgBits, WidthsOutsideOneToThirtyTwoOverflowAndChangeNothing) {
  for (const int32_t n : {0, -1, 33, 64, INT32_MIN}) {
    Msg msg(16);
    // Two bits are written first so that both cursors have values other than zero to keep.
    MSG_WriteBits(&msg.m, 0b10, 2);
    const Bytes before = msg.bytes;
    MSG_WriteBits(&msg.m, -1, n);
    EXPECT_EQ(msg.m.overflowed, 1) << n;
    EXPECT_EQ(msg.bytes, before) << n;
    EXPECT_EQ(msg.m.curSize, 1) << n;
    EXPECT_EQ(msg.m.bit, 2) << n;

    // Rewinding also clears the flag the refused write has set, so the flag checked below comes
    // from the read.
    msg.rewind();
    EXPECT_EQ(MSG_ReadBits(&msg.m, 2), 0b10);
    EXPECT_EQ(MSG_ReadBits(&msg.m, n), -1) << n;
    EXPECT_EQ(msg.m.overflowed, 1) << n;
    EXPECT_EQ(msg.m.readCount, 1) << n;
    EXPECT_EQ(msg.m.bit, 2) << n;
  }
}

TEST(MsgBits, ReadsRunningPastTheEndGiveMinusOne) {
  ReadMsg msg({0xFF});
  EXPECT_EQ(MSG_ReadBits(&msg.m, 4), 0xF);
  // Reading the last bits of the last byte is no overflow; only the need for another byte is.
  EXPECT_EQ(MSG_ReadBits(&msg.m, 4), 0xF);
  EXPECT_EQ(msg.m.overflowed, 0);
  EXPECT_EQ(MSG_ReadBits(&msg.m, 1), -1);
  EXPECT_EQ(msg.m.overflowed, 1);

  ReadMsg partial({0xFF, 0xFF});
  EXPECT_EQ(MSG_ReadBits(&partial.m, 3), 7);
  EXPECT_EQ(MSG_ReadBits(&partial.m, 20), -1);  // 5 bits of byte 0, byte 1, then nothing
  EXPECT_EQ(partial.m.overflowed, 1);
  // A bit read that runs out has still consumed the bytes it got through, here both of them.
  EXPECT_EQ(partial.m.readCount, 2);

  ReadMsg three({1, 2, 3});
  EXPECT_EQ(MSG_ReadBits(&three.m, 32), -1);
  // A 32-bit read takes four bytes or none, so the three that are present stay unread.
  EXPECT_EQ(three.m.readCount, 0);
  EXPECT_EQ(three.m.overflowed, 1);
}

// A bit read that runs out has already moved the bit cursor to the byte
// past the message; the next bit read must not take its bits from there.
TEST(MsgBits, ABitReadAfterOneThatRanOutTakesNothingFromPastTheEnd) {
  Bytes storage{0xFF, 0xFF, 0xFF};  // the last byte lies outside the message
  MsgBuffer m{};
  MSG_InitReadOnly(&m, storage.data(), 2);
  MSG_BeginReading(&m);
  EXPECT_EQ(MSG_ReadBits(&m, 3), 7);
  // The read gets 5 bits from byte 0 and 8 from byte 1; the remaining 7 would come from byte 2,
  // which is outside the message.
  EXPECT_EQ(MSG_ReadBits(&m, 20), -1);
  ASSERT_EQ(m.bit >> 3, 2);
  // These two lines make sure the cursor really stands inside the outside byte. There the next
  // read needs no new byte, so a check made only when opening one would let it through.
  ASSERT_NE(m.bit & 7, 0);
  EXPECT_EQ(MSG_ReadBits(&m, 1), -1);
  EXPECT_EQ(m.overflowed, 1);
  // Rewinding reads the message again from its start.
  MSG_BeginReading(&m);
  EXPECT_EQ(MSG_ReadBits(&m, 16), 0xFFFF);
  EXPECT_EQ(m.overflowed, 0);
}

// ===========================================================================
// Readers
// ===========================================================================

TEST(MsgRead, EveryReaderOnAnEmptyMessageGivesItsPastTheEndValue) {
  struct Case {
    const char* name;
    void (*check)(MsgBuffer*);
  };
  // Most past-the-end values are also legal contents, such as -1 for a short, so the overflow flag
  // is what tells the two apart. An int64 gives 0 and not -1.
  const Case cases[] = {
      {"byte", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadByte(m), -1); }},
      {"short", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadShort(m), -1); }},
      {"long", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadLong(m), -1); }},
      {"float", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadFloat(m), -1.0f); }},
      {"int64", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadInt64(m), 0); }},
      {"bits", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadBits(m, 7), -1); }},
      {"32 bits", [](MsgBuffer* m) { EXPECT_EQ(MSG_ReadBits(m, 32), -1); }},
      {"data", [](MsgBuffer* m) {
         // The output starts with other values, so the three 0xFF bytes must have been put there
         // by the reader.
         uint8_t out[3] = {1, 2, 3};
         MSG_ReadData(m, out, 3);
         EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFF, 0xFF, 0xFF}));
       }},
      {"string", [](MsgBuffer* m) {
         // No terminator is present beforehand, so an empty string proves that the reader wrote
         // one.
         char out[4] = {'x', 'x', 'x', 'x'};
         MSG_ReadString(m, out, 4);
         EXPECT_STREQ(out, "");
       }},
      {"string line", [](MsgBuffer* m) {
         char out[4] = {'x', 'x', 'x', 'x'};
         MSG_ReadStringLine(m, out, 4);
         EXPECT_STREQ(out, "");
       }},
  };
  for (const Case& c : cases) {
    // The expectations run inside the lambdas, so the trace is what names the failing case.
    SCOPED_TRACE(c.name);
    ReadMsg msg({});
    c.check(&msg.m);
    EXPECT_EQ(msg.m.overflowed, 1);
    EXPECT_EQ(msg.m.readCount, 0);
  }
}

TEST(MsgRead, AShortOfTwoFFBytesIsMinusOneWithoutOverflowAndOneByteShortOverflows) {
  ReadMsg whole({0xFF, 0xFF});
  // The same -1 comes back from real bytes here and from a missing byte below; only overflowed and
  // readCount differ.
  EXPECT_EQ(MSG_ReadShort(&whole.m), -1);
  EXPECT_EQ(whole.m.overflowed, 0);
  EXPECT_EQ(whole.m.readCount, 2);

  ReadMsg shortOne({0xFF});
  EXPECT_EQ(MSG_ReadShort(&shortOne.m), -1);
  EXPECT_EQ(shortOne.m.overflowed, 1);

  // 0x8000 has the sign bit set, and the reader extends it to -32768 and not 32768.
  ReadMsg sign({0x00, 0x80});
  EXPECT_EQ(MSG_ReadShort(&sign.m), -32768);
}

TEST(MsgRead, FourOnesAsAFloatReadAsMinusOneAndOverflowThoughPresent) {
  ReadMsg msg({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F});
  EXPECT_EQ(MSG_ReadFloat(&msg.m), -1.0f);
  EXPECT_EQ(msg.m.overflowed, 1);
  // The four bytes are consumed although they are refused, so the next float is read from its
  // proper place, even with the flag still set.
  EXPECT_EQ(msg.m.readCount, 4);
  EXPECT_EQ(MSG_ReadFloat(&msg.m), 1.0f);
  // A real -1.0 is not the all-ones pattern and reads cleanly.
  Msg minusOne(8);
  MSG_WriteFloat(&minusOne.m, -1.0f);
  minusOne.rewind();
  EXPECT_EQ(MSG_ReadFloat(&minusOne.m), -1.0f);
  EXPECT_EQ(minusOne.m.overflowed, 0);
}

TEST(MsgRead, DataRunningPastTheEndKeepsWhatIsThereAndFillsFF) {
  // Unlike a number, a data read that is too long takes the bytes that are there; the two missing
  // ones are filled.
  ReadMsg msg({1, 2, 3});
  uint8_t out[5] = {};
  MSG_ReadData(&msg.m, out, 5);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{1, 2, 3, 0xFF, 0xFF}));
  EXPECT_EQ(msg.m.overflowed, 1);
  EXPECT_EQ(msg.m.readCount, 3);
}

TEST(MsgRead, AStringLongerThanItsBufferIsConsumedWholeAndCut) {
  ReadMsg msg({'a', 'b', 'c', 'd', 'e', 'f', 0, 'z', 0});
  char out[4];
  MSG_ReadString(&msg.m, out, 4);
  EXPECT_STREQ(out, "abc");
  // Three characters and the terminator fit, but all six letters and the zero are consumed.
  // Otherwise the next read would return the rest of this string in place of "z".
  EXPECT_EQ(msg.m.readCount, 7);
  EXPECT_EQ(msg.m.overflowed, 0);
  MSG_ReadString(&msg.m, out, 4);
  EXPECT_STREQ(out, "z");
}

TEST(MsgRead, AStringCutByTheEndOfTheMessageEndsThereAndOverflows) {
  ReadMsg msg({'a', 'b'});
  char out[8];
  MSG_ReadString(&msg.m, out, 8);
  EXPECT_STREQ(out, "ab");
  // The text is still delivered and terminated; the flag is the only sign that its closing zero
  // was missing.
  EXPECT_EQ(msg.m.overflowed, 1);
  EXPECT_EQ(msg.m.readCount, 2);
}

// A zero-sized output used to be terminated one byte before its start: the
// text is now read and dropped and the memory around the output untouched.
TEST(MsgRead, AStringIntoZeroBytesIsReadAndDiscarded) {
  for (const bool line : {false, true}) {
    ReadMsg msg({'a', 'b', 'c', 0, 'd', 0});
    // The output pointer is set to the middle of this array, so a write just before it would show
    // as well as one after it.
    std::array<char, 8> around;
    around.fill('#');
    if (line) {
      MSG_ReadStringLine(&msg.m, around.data() + 4, 0);
    } else {
      MSG_ReadString(&msg.m, around.data() + 4, 0);
    }
    // The length is given because the array has no terminating zero.
    EXPECT_EQ(std::string(around.data(), around.size()), "########") << line;
    // The three letters and their zero are consumed, so the following string is read from its
    // start.
    EXPECT_EQ(msg.m.readCount, 4) << line;
    EXPECT_EQ(msg.m.overflowed, 0) << line;
    char out[4];
    MSG_ReadString(&msg.m, out, 4);
    EXPECT_STREQ(out, "d");
  }
}

TEST(MsgRead, AStringLineStoresPercentAsDotAndEndsAtANewline) {
  ReadMsg msg(Bytes{'1', '0', '%', ' ', 'u', 'p', '\n', 'n', 'e', 'x', 't', 0});
  char out[16];
  MSG_ReadStringLine(&msg.m, out, sizeof(out));
  EXPECT_STREQ(out, "10. up");
  // The six characters and the newline are consumed; the newline itself is not stored.
  EXPECT_EQ(msg.m.readCount, 7);
  MSG_ReadStringLine(&msg.m, out, sizeof(out));
  EXPECT_STREQ(out, "next");
  EXPECT_EQ(msg.m.overflowed, 0);
  // MSG_ReadString keeps both.
  ReadMsg plain(Bytes{'%', '\n', 0});
  MSG_ReadString(&plain.m, out, sizeof(out));
  EXPECT_STREQ(out, "%\n");
}

// ===========================================================================
// Set-up and the overflow flag
// ===========================================================================

TEST(MsgSetUp, OverflowStaysUntilInitOrBeginReading) {
  Msg msg(2);
  MSG_WriteLong(&msg.m, 1);
  EXPECT_EQ(msg.m.overflowed, 1);
  // An earlier overflow does not block later writes: a smaller item still lands. The flag
  // therefore tells that something was lost, not that the buffer is full.
  MSG_WriteByte(&msg.m, 7);  // fits, flag stays
  EXPECT_EQ(msg.m.overflowed, 1);
  EXPECT_EQ(msg.written(), (Bytes{7}));
  msg.rewind();
  EXPECT_EQ(msg.m.overflowed, 0);
  EXPECT_EQ(MSG_ReadByte(&msg.m), 7);
  // This read goes past the single byte written, to set the flag again for the MSG_Init check.
  MSG_ReadByte(&msg.m);
  EXPECT_EQ(msg.m.overflowed, 1);
  MSG_Init(&msg.m, msg.bytes.data(), 2);
  EXPECT_EQ(msg.m.overflowed, 0);
  EXPECT_EQ(msg.m.curSize, 0);
}

TEST(MsgSetUp, InitReadOnlyLeavesTheOtherFieldsForBeginReading) {
  uint8_t bytes[3] = {9, 8, 7};
  MsgBuffer m{};
  // Stale values are planted in these three fields to show that MSG_InitReadOnly does not reset
  // them.
  m.overflowed = 1;
  m.readCount = 2;
  m.bit = 5;
  MSG_InitReadOnly(&m, bytes, 3);
  EXPECT_EQ(m.maxSize, 3);
  EXPECT_EQ(m.curSize, 3);
  EXPECT_EQ(m.overflowed, 1);
  EXPECT_EQ(m.readCount, 2);
  EXPECT_EQ(m.bit, 5);
  MSG_BeginReading(&m);
  EXPECT_EQ(MSG_ReadByte(&m), 9);
  EXPECT_EQ(m.overflowed, 0);
}

// A writer that does not fit writes nothing, at every size and for every
// item kind.
TEST(MsgSetUp, AnItemThatDoesNotFitWritesNothing) {
  struct Case {
    const char* name;
    int32_t room;  // the most bytes the item can take
    void (*write)(MsgBuffer*);
  };
  // The 13 bits occupy only two bytes but are listed with 4, since a bit write wants four free
  // bytes. The string's 6 includes its zero.
  const Case cases[] = {
      {"byte", 1, [](MsgBuffer* m) { MSG_WriteByte(m, 1); }},
      {"short", 2, [](MsgBuffer* m) { MSG_WriteShort(m, 1); }},
      {"long", 4, [](MsgBuffer* m) { MSG_WriteLong(m, 1); }},
      {"float", 4, [](MsgBuffer* m) { MSG_WriteFloat(m, 1.0f); }},
      {"int64", 8, [](MsgBuffer* m) { MSG_WriteInt64(m, 1); }},
      {"data", 5, [](MsgBuffer* m) { MSG_WriteData(m, "12345", 5); }},
      {"string", 6, [](MsgBuffer* m) { MSG_WriteString(m, "hello"); }},
      {"bits", 4, [](MsgBuffer* m) { MSG_WriteBits(m, 0x1FFF, 13); }},
      {"32 bits", 4, [](MsgBuffer* m) { MSG_WriteBits(m, -1, 32); }},
  };
  for (const Case& c : cases) {
    // Each shortfall is tried, from no free byte up to one too few.
    for (int32_t free = 0; free < c.room; ++free) {
      Msg msg(3 + free);
      MSG_WriteData(&msg.m, "abc", 3);
      const Bytes before = msg.bytes;
      c.write(&msg.m);
      EXPECT_EQ(msg.m.overflowed, 1) << c.name << " free " << free;
      EXPECT_EQ(msg.m.curSize, 3) << c.name << " free " << free;
      EXPECT_EQ(msg.bytes, before) << c.name << " free " << free;
    }
    // With exactly the needed room the item must be accepted, which pins the limit from the other
    // side.
    Msg exact(3 + c.room);
    MSG_WriteData(&exact.m, "abc", 3);
    c.write(&exact.m);
    EXPECT_EQ(exact.m.overflowed, 0) << c.name;
  }
}

// ===========================================================================
// Random interleavings
// ===========================================================================

enum ItemKind : int32_t {
  ITEM_BYTE,
  ITEM_SHORT,
  ITEM_LONG,
  ITEM_FLOAT,
  ITEM_INT64,
  ITEM_DATA,
  ITEM_STRING,
  ITEM_STRING_LINE,
  ITEM_BIT0,
  ITEM_BIT1,
  ITEM_BIT,
  ITEM_BITS,
  // Must stay last: randomItem draws kinds modulo this value, so a kind added after it would never
  // be drawn.
  ITEM_KIND_COUNT
};

// One written item, kept to check the reading. value holds each numeric kind in its own range,
// with signed kinds sign-extended as their readers return them; a float is held as its raw 32
// bits.
struct Item {
  ItemKind kind;
  int64_t value;    // numbers, bits and flags
  int32_t width;    // bit count of ITEM_BITS
  std::string text;  // strings and data
};

Item randomItem(std::mt19937& rng) {
  auto u32 = [&] { return static_cast<uint32_t>(rng()); };
  // ITEM_BIT0 and ITEM_BIT1 keep value 0, as the kind alone says what is written and expected.
  Item item{static_cast<ItemKind>(rng() % ITEM_KIND_COUNT), 0, 0, {}};
  switch (item.kind) {
    case ITEM_BYTE: item.value = u32() & 0xFF; break;
    case ITEM_SHORT: item.value = static_cast<int16_t>(u32()); break;
    case ITEM_LONG: item.value = static_cast<int32_t>(u32()); break;
    case ITEM_FLOAT: {
      uint32_t bits = u32();
      if (bits == 0xFFFFFFFFu) bits = 0;  // the pattern the reader refuses
      item.value = bits;
      break;
    }
    case ITEM_INT64: item.value = static_cast<int64_t>((static_cast<uint64_t>(u32()) << 32) | u32()); break;
    case ITEM_DATA:
      // Up to 11 bytes of any value, zero included; data carries no terminator, so the reader
      // depends on the length kept in the item.
      for (uint32_t i = 0, n = u32() % 12; i < n; ++i) item.text.push_back(static_cast<char>(u32()));
      break;
    case ITEM_STRING:
    case ITEM_STRING_LINE:
      // Any non-zero byte; a line's text has no newline (it would end it).
      for (uint32_t i = 0, n = u32() % 20; i < n; ++i) {
        // The result is 1 to 255, because a zero would end the string early.
        char c = static_cast<char>(1 + u32() % 255);
        // Replacing the newline with a percent sign also gives the reader's percent-to-dot change
        // more to do.
        if (item.kind == ITEM_STRING_LINE && c == '\n') c = '%';
        item.text.push_back(c);
      }
      break;
    case ITEM_BIT: item.value = u32() & 1; break;
    case ITEM_BITS:
      item.width = 1 + static_cast<int32_t>(u32() % 32);
      // The value is left wider than width on purpose: the writer has to mask it, and checkItem
      // compares with the masked value.
      item.value = static_cast<int32_t>(u32());
      break;
    default: break;
  }
  return item;
}

void writeItem(MsgBuffer* m, const Item& item) {
  switch (item.kind) {
    case ITEM_BYTE: MSG_WriteByte(m, static_cast<int32_t>(item.value)); break;
    case ITEM_SHORT: MSG_WriteShort(m, static_cast<int32_t>(item.value)); break;
    case ITEM_LONG: MSG_WriteLong(m, static_cast<int32_t>(item.value)); break;
    case ITEM_FLOAT: {
      const uint32_t bits = static_cast<uint32_t>(item.value);
      float f;
      // Copying the bits keeps the pattern as drawn, where a numeric conversion would produce
      // another float.
      std::memcpy(&f, &bits, sizeof(f));
      MSG_WriteFloat(m, f);
      break;
    }
    case ITEM_INT64: MSG_WriteInt64(m, item.value); break;
    case ITEM_DATA: MSG_WriteData(m, item.text.data(), static_cast<int32_t>(item.text.size())); break;
    case ITEM_STRING:
    // Both kinds are written alike; a string line differs only in how it is read.
    case ITEM_STRING_LINE: MSG_WriteString(m, item.text.c_str()); break;
    case ITEM_BIT0: MSG_WriteBit0(m); break;
    case ITEM_BIT1: MSG_WriteBit1(m); break;
    case ITEM_BIT: MSG_WriteBit(m, item.value != 0); break;
    case ITEM_BITS: MSG_WriteBits(m, static_cast<int32_t>(item.value), item.width); break;
    default: break;
  }
}

// Reads the item's kind back and checks it against what was written.
void checkItem(MsgBuffer* m, const Item& item, size_t index) {
  SCOPED_TRACE(testing::Message() << "item " << index << " kind " << item.kind);
  switch (item.kind) {
    case ITEM_BYTE: EXPECT_EQ(MSG_ReadByte(m), item.value); break;
    case ITEM_SHORT: EXPECT_EQ(MSG_ReadShort(m), item.value); break;
    case ITEM_LONG: EXPECT_EQ(MSG_ReadLong(m), item.value); break;
    case ITEM_FLOAT: {
      const float f = MSG_ReadFloat(m);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof(bits));
      // Compared as bits, since a random pattern may be a NaN, which is not equal even to itself.
      EXPECT_EQ(bits, static_cast<uint32_t>(item.value));
      break;
    }
    case ITEM_INT64: EXPECT_EQ(MSG_ReadInt64(m), item.value); break;
    case ITEM_DATA: {
      std::string out(item.text.size(), '\0');
      MSG_ReadData(m, out.data(), static_cast<int32_t>(out.size()));
      EXPECT_EQ(out, item.text);
      break;
    }
    case ITEM_STRING: {
      // Random texts have at most 19 characters, so nothing is cut here.
      char out[32];
      MSG_ReadString(m, out, sizeof(out));
      EXPECT_EQ(std::string(out), item.text);
      break;
    }
    case ITEM_STRING_LINE: {
      char out[32];
      MSG_ReadStringLine(m, out, sizeof(out));
      std::string expected = item.text;
      for (char& c : expected)
        if (c == '%') c = '.';
      EXPECT_EQ(std::string(out), expected);
      break;
    }
    case ITEM_BIT0: EXPECT_EQ(MSG_ReadBits(m, 1), 0); break;
    case ITEM_BIT1: EXPECT_EQ(MSG_ReadBits(m, 1), 1); break;
    case ITEM_BIT: EXPECT_EQ(MSG_ReadBits(m, 1), item.value); break;
    case ITEM_BITS: {
      // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask directly; a
      // width of 3 gives 1 << 3 less 1, which is 7.
      const uint32_t mask = item.width == 32 ? 0xFFFFFFFFu : (1u << item.width) - 1u;
      EXPECT_EQ(static_cast<uint32_t>(MSG_ReadBits(m, item.width)), static_cast<uint32_t>(item.value) & mask);
      break;
    }
    default: break;
  }
}

TEST(MsgInterleaving, RandomSequencesOfEveryItemKindReadBackAsWritten) {
  // The fixed seed makes each run of a build draw the same items, so a failing round can be
  // repeated by its number.
  std::mt19937 rng(20261219);
  for (int32_t round = 0; round < 400; ++round) {
    std::vector<Item> items;
    for (uint32_t i = 0, n = 1 + rng() % 64; i < n; ++i) items.push_back(randomItem(rng));
    // At most 64 items of at most 20 bytes, a 19-character string with its zero, come to 1280
    // bytes, so nothing can overflow.
    Msg msg(4096);
    for (const Item& item : items) writeItem(&msg.m, item);
    ASSERT_EQ(msg.m.overflowed, 0) << "round " << round;
    const int32_t written = msg.m.curSize;

    msg.rewind();
    for (size_t i = 0; i < items.size(); ++i) checkItem(&msg.m, items[i], i);
    EXPECT_EQ(msg.m.overflowed, 0) << "round " << round;
    // The reader must end exactly where the writer did, with the partly filled bit bytes counted
    // alike on both sides.
    EXPECT_EQ(msg.m.readCount, written) << "round " << round;
    // Stops at the first bad round; the expectations in checkItem alone would let the remaining
    // rounds run on.
    if (testing::Test::HasFailure()) FAIL() << "round " << round;

    // Read-only over a copy of the bytes: the same reading.
    std::vector<uint8_t> copy(msg.bytes.begin(), msg.bytes.begin() + written);
    MsgBuffer ro{};
    MSG_InitReadOnly(&ro, copy.data(), written);
    MSG_BeginReading(&ro);
    for (size_t i = 0; i < items.size(); ++i) checkItem(&ro, items[i], i);
    EXPECT_EQ(ro.overflowed, 0);
    if (testing::Test::HasFailure()) FAIL() << "round " << round << " (read-only)";
  }
}

// In a buffer too small for the sequence, every item either lands whole or
// leaves the bytes and cursors as they were; the items that landed read back.
TEST(MsgInterleaving, RandomSequencesIntoASmallBufferKeepWhatFits) {
  std::mt19937 rng(77);
  for (int32_t round = 0; round < 300; ++round) {
    // Sizes of 1 to 40 bytes against 48 items, so refusals come at many different fill levels and
    // bit positions.
    Msg msg(1 + static_cast<int32_t>(rng() % 40));
    std::vector<Item> landed;
    for (uint32_t i = 0; i < 48; ++i) {
      const Item item = randomItem(rng);
      const Bytes before = msg.bytes;
      const MsgBuffer state = msg.m;
      // The flag would stay set from an earlier refusal, so it is cleared to make it speak for
      // this item alone.
      msg.m.overflowed = 0;
      writeItem(&msg.m, item);
      if (msg.m.overflowed) {
        ASSERT_EQ(msg.bytes, before) << "round " << round << " item " << i;
        ASSERT_EQ(msg.m.curSize, state.curSize);
        ASSERT_EQ(msg.m.bit, state.bit);
      } else {
        // Only accepted items are recorded. A later small item can still land after a larger one
        // was refused.
        landed.push_back(item);
      }
      ASSERT_LE(msg.m.curSize, msg.m.maxSize);
    }
    msg.rewind();
    // Refused items are skipped in the reading, so this passes only if they left neither bytes nor
    // moved cursors behind.
    for (size_t i = 0; i < landed.size(); ++i) checkItem(&msg.m, landed[i], i);
    EXPECT_EQ(msg.m.overflowed, 0);
    if (testing::Test::HasFailure()) FAIL() << "round " << round;
  }
}

}  // namespace
