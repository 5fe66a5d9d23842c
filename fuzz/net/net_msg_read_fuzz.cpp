// Input: one byte k, then k reader operations (one byte each), then the
// message's bytes.
//
// Runs a sequence of readers over an untrusted message, as a peer's packet
// is read: every reader must stay inside the message (the bytes sit in a
// block of exactly their size), give a value of its range or its
// past-the-end value with overflowed set, keep the cursors ordered, never
// clear overflowed, and leave every output terminated and its neighbours
// untouched.
//
// An operation byte: bits 0-3 the reader, bits 4-7 its parameter (a bit
// width, an output size or a byte count).
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/net_msg.h"

namespace {

constexpr int32_t OUT_SIZE = 40;  // output room, plus guard bytes after it
constexpr uint8_t GUARD = 0xA7;

struct Output {
  uint8_t bytes[OUT_SIZE + 8];
  Output() { std::memset(bytes, GUARD, sizeof(bytes)); }
  bool guardFrom(int32_t from) const {
    for (int32_t i = from < 0 ? 0 : from; i < static_cast<int32_t>(sizeof(bytes)); ++i)
      if (bytes[i] != GUARD) return false;
    return true;
  }
};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Set after a re-aim without rewinding: the cursors may then lie past the
// end until the next rewind, and only staying inside the block is checked.
bool g_reaimed;

// Cursors ordered; while nothing ran out, a partial byte is one already
// consumed.
void checkCursors(const MsgBuffer& m) {
  if (g_reaimed) return;
  check(m.readCount >= 0 && m.readCount <= m.curSize && m.curSize <= m.maxSize);
  check(m.bit >= 0);
  // A bit read that ran out moves the bit cursor past the end, and the
  // next bit item must refuse it.
  if ((m.bit & 7) && !m.overflowed) check((m.bit >> 3) < m.readCount);
}

// Bit widths 1..32, with 0 and 33 (refused) among them.
int32_t bitWidth(uint8_t param, bool wide) { return wide ? 17 + param : param == 15 ? 33 : param; }

void runOne(MsgBuffer* m, uint8_t op) {
  const uint8_t kind = op & 15, param = op >> 4;
  const int32_t before = m->overflowed;
  switch (kind) {
    case 0: {
      const int32_t v = MSG_ReadByte(m);
      check(v == -1 ? m->overflowed != 0 : v >= 0 && v <= 255);
      break;
    }
    case 1: {
      const int32_t v = MSG_ReadShort(m);
      check(v >= -32768 && v <= 32767);
      break;
    }
    case 2:
      (void)MSG_ReadLong(m);
      break;
    case 3: {
      const float f = MSG_ReadFloat(m);
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof(bits));
      check(bits != 0xFFFFFFFFu);
      break;
    }
    case 4: {
      const int32_t at = m->readCount;
      const int64_t v = MSG_ReadInt64(m);
      if (m->readCount == at) check(v == 0 && m->overflowed);
      break;
    }
    case 5:
    case 6: {
      const int32_t n = bitWidth(param, kind == 6);
      const int32_t v = MSG_ReadBits(m, n);
      if (n < 1 || n > 32) {
        check(v == -1 && m->overflowed);
      } else if (n < 32) {
        check(v == -1 ? m->overflowed != 0 : v >= 0 && v < (int64_t{1} << n));
      }
      break;
    }
    case 7:
    case 8: {
      Output out;
      const int32_t size = param * 2;  // 0..30
      const int32_t at = m->readCount;
      if (kind == 7) {
        MSG_ReadString(m, reinterpret_cast<char*>(out.bytes), size);
      } else {
        MSG_ReadStringLine(m, reinterpret_cast<char*>(out.bytes), size);
      }
      check(out.guardFrom(size));
      if (size > 0) check(strnlen(reinterpret_cast<const char*>(out.bytes), static_cast<size_t>(size)) < static_cast<size_t>(size));
      if (kind == 8)
        for (int32_t i = 0; i < size && out.bytes[i]; ++i) check(out.bytes[i] != '%' && out.bytes[i] != '\n');
      // A text always consumes its end: at least one byte, unless none was left.
      check(m->readCount > at || m->overflowed);
      break;
    }
    case 9: {
      Output out;
      const int32_t n = param * 2;
      const int32_t left = m->curSize > m->readCount ? m->curSize - m->readCount : 0;
      MSG_ReadData(m, out.bytes, n);
      check(out.guardFrom(n));
      for (int32_t i = left; i < n; ++i) check(out.bytes[i] == 0xFF);
      break;
    }
    case 10:
      // Rewind: the only reader-side call that clears overflowed.
      MSG_BeginReading(m);
      g_reaimed = false;
      checkCursors(*m);
      return;
    case 11: {
      // Re-aim at a shorter prefix without rewinding, as a careless caller
      // might: the cursors may now point past the end, and nothing may
      // follow them out of the block.
      const int32_t length = m->curSize > param ? m->curSize - param : 0;
      MSG_InitReadOnly(m, m->data, length);
      g_reaimed = true;
      return;
    }
    default: {
      const int32_t v = MSG_ReadBits(m, 1 + (param & 7));
      check(v >= -1);
      break;
    }
  }
  check(!before || m->overflowed);
  checkCursors(*m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  // The message in a block of exactly its size, so that any read past it is
  // caught by the address sanitizer.
  std::vector<uint8_t> bytes(data + 1 + opCount, data + size);
  MsgBuffer m;
  MSG_Init(&m, nullptr, 0);
  MSG_InitReadOnly(&m, bytes.data(), static_cast<int32_t>(bytes.size()));
  MSG_BeginReading(&m);
  g_reaimed = false;
  for (size_t i = 0; i < opCount; ++i) runOne(&m, ops[i]);
  // Bytes read one at a time until the end stop exactly at the end.
  if (!g_reaimed && !m.overflowed) {
    while (!m.overflowed) (void)MSG_ReadByte(&m);
    check(m.readCount == m.curSize);
  }
  return 0;
}
