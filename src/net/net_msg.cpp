// Message buffers: byte and bit items over one caller-owned buffer.
//
// Invariant every access below rests on: a byte is written only at
// curSize < maxSize and read only at readCount < curSize, and a partial byte
// (bit & 7 != 0) is one of the message's bytes that an earlier bit item
// began. The room checks are made in 64 bits so that no cursor sum can wrap,
// and a bit cursor that points past the message (after a bit read that ran
// out, or a message re-aimed at other memory without MSG_BeginReading) is
// refused rather than followed.
#include "net/net_msg.h"

#include <cstring>

namespace {

// Bytes that can still be written; none when the cursors make no sense.
int64_t writeRoom(const MsgBuffer* msg) {
  if (msg->curSize < 0) return 0;
  return static_cast<int64_t>(msg->maxSize) - msg->curSize;
}

// Bytes that can still be read.
int64_t readRoom(const MsgBuffer* msg) {
  if (msg->readCount < 0) return 0;
  return static_cast<int64_t>(msg->curSize) - msg->readCount;
}

// The n bytes at the write cursor, or nullptr (and overflowed) when they do
// not fit; the cursor moves past them.
uint8_t* reserveBytes(MsgBuffer* msg, int32_t n) {
  if (n < 0 || writeRoom(msg) < n) {
    msg->overflowed = 1;
    return nullptr;
  }
  uint8_t* p = msg->data + msg->curSize;
  msg->curSize += n;
  return p;
}

// The n bytes at the read cursor, or nullptr (and overflowed) when the
// message ends first; the cursor moves past them.
const uint8_t* consumeBytes(MsgBuffer* msg, int32_t n) {
  if (n < 0 || readRoom(msg) < n) {
    msg->overflowed = 1;
    return nullptr;
  }
  const uint8_t* p = msg->data + msg->readCount;
  msg->readCount += n;
  return p;
}

void storeLittleEndian(uint8_t* p, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint64_t loadLittleEndian(const uint8_t* p, int32_t bytes) {
  uint64_t value = 0;
  for (int32_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

// The partial byte the bit cursor names is one of the message's bytes. A bit
// read that ran out has already moved the cursor to a byte past the end (the
// cursor moves before the bytes are read), so the next bit item must not
// follow it there.
bool partialByteInside(const MsgBuffer* msg) {
  const int32_t byte = msg->bit >> 3;
  return msg->bit >= 0 && byte < msg->curSize && byte < msg->maxSize;
}

// Bit widths the stream carries.
bool validBitCount(int32_t n) { return n >= 1 && n <= 32; }

// One bit: when the bit position is byte-aligned a new zeroed byte begins at
// the write cursor. False (and overflowed) when there is no room for it.
bool placeBit(MsgBuffer* msg) {
  if ((msg->bit & 7) == 0) {
    if (writeRoom(msg) < 1) {
      msg->overflowed = 1;
      return false;
    }
    msg->bit = msg->curSize * 8;
    msg->data[msg->curSize] = 0;
    ++msg->curSize;
  } else if (!partialByteInside(msg)) {
    msg->overflowed = 1;
    return false;
  }
  return true;
}

// Text up to its zero (a byte past the end counts as the zero), kept while
// it fits out; a line also ends at a newline and stores "%" as ".".
void readText(MsgBuffer* msg, char* out, int32_t size, bool line) {
  int64_t length = 0;
  for (;;) {
    int32_t c = 0;
    if (readRoom(msg) < 1) {
      msg->overflowed = 1;
    } else {
      c = msg->data[msg->readCount++];
    }
    if (line) {
      if (c == '\n') c = 0;
      if (c == '%') c = '.';
    }
    if (length < size) out[length] = static_cast<char>(c);
    if (c == 0) break;
    ++length;
  }
  if (size > 0) out[size - 1] = '\0';
}

}  // namespace

// ===========================================================================
// Set-up
// ===========================================================================

void MSG_Init(MsgBuffer* msg, uint8_t* data, int32_t maximumSize) {
  *msg = MsgBuffer{};
  msg->data = data;
  msg->maxSize = maximumSize;
}

void MSG_InitReadOnly(MsgBuffer* msg, uint8_t* data, int32_t length) {
  msg->data = data;
  msg->maxSize = length;
  msg->curSize = length;
}

void MSG_BeginReading(MsgBuffer* msg) {
  msg->overflowed = 0;
  msg->readCount = 0;
  msg->bit = 0;
}

// ===========================================================================
// Writers
// ===========================================================================

void MSG_WriteByte(MsgBuffer* msg, int32_t value) {
  if (uint8_t* p = reserveBytes(msg, 1)) p[0] = static_cast<uint8_t>(value);
}

void MSG_WriteShort(MsgBuffer* msg, int32_t value) {
  if (uint8_t* p = reserveBytes(msg, 2)) storeLittleEndian(p, static_cast<uint32_t>(value), 2);
}

void MSG_WriteLong(MsgBuffer* msg, int32_t value) {
  if (uint8_t* p = reserveBytes(msg, 4)) storeLittleEndian(p, static_cast<uint32_t>(value), 4);
}

void MSG_WriteFloat(MsgBuffer* msg, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  if (uint8_t* p = reserveBytes(msg, 4)) storeLittleEndian(p, bits, 4);
}

void MSG_WriteInt64(MsgBuffer* msg, int64_t value) {
  if (uint8_t* p = reserveBytes(msg, 8)) storeLittleEndian(p, static_cast<uint64_t>(value), 8);
}

void MSG_WriteData(MsgBuffer* msg, const void* bytes, int32_t n) {
  uint8_t* p = reserveBytes(msg, n);
  if (p && n > 0) std::memcpy(p, bytes, static_cast<size_t>(n));
}

void MSG_WriteString(MsgBuffer* msg, const char* text) {
  if (!text) text = "";
  const size_t length = std::strlen(text);
  if (length >= static_cast<size_t>(INT32_MAX)) {
    msg->overflowed = 1;
    return;
  }
  if (uint8_t* p = reserveBytes(msg, static_cast<int32_t>(length) + 1)) std::memcpy(p, text, length + 1);
}

void MSG_WriteBit0(MsgBuffer* msg) {
  if (!placeBit(msg)) return;
  ++msg->bit;
}

void MSG_WriteBit1(MsgBuffer* msg) {
  if (!placeBit(msg)) return;
  msg->data[msg->bit >> 3] |= static_cast<uint8_t>(1u << (msg->bit & 7));
  ++msg->bit;
}

void MSG_WriteBit(MsgBuffer* msg, bool flag) {
  if (flag) {
    MSG_WriteBit1(msg);
  } else {
    MSG_WriteBit0(msg);
  }
}

void MSG_WriteBits(MsgBuffer* msg, int32_t value, int32_t n) {
  // Four free bytes whatever n is: the widest field (31 bits) may need them.
  if (!validBitCount(n) || writeRoom(msg) < 4) {
    msg->overflowed = 1;
    return;
  }
  if (n == 32) {
    storeLittleEndian(reserveBytes(msg, 4), static_cast<uint32_t>(value), 4);
    return;
  }
  uint32_t v = static_cast<uint32_t>(value) & ((1u << n) - 1u);
  const int32_t used = msg->bit & 7;
  if (used != 0) {
    if (!partialByteInside(msg)) {
      msg->overflowed = 1;
      return;
    }
    const int32_t free = 8 - used;
    msg->data[msg->bit >> 3] |= static_cast<uint8_t>(v << used);
    if (n <= free) {
      msg->bit += n;
      return;
    }
    n -= free;
    v >>= free;
  }
  msg->bit = msg->curSize * 8 + n;
  while (n > 0) {
    if (writeRoom(msg) < 1) {
      msg->overflowed = 1;
      return;
    }
    msg->data[msg->curSize++] = static_cast<uint8_t>(v);
    v >>= 8;
    n -= 8;
  }
}

// ===========================================================================
// Readers
// ===========================================================================

int32_t MSG_ReadByte(MsgBuffer* msg) {
  const uint8_t* p = consumeBytes(msg, 1);
  return p ? p[0] : -1;
}

int32_t MSG_ReadShort(MsgBuffer* msg) {
  const uint8_t* p = consumeBytes(msg, 2);
  return p ? static_cast<int16_t>(loadLittleEndian(p, 2)) : -1;
}

int32_t MSG_ReadLong(MsgBuffer* msg) {
  const uint8_t* p = consumeBytes(msg, 4);
  return p ? static_cast<int32_t>(loadLittleEndian(p, 4)) : -1;
}

float MSG_ReadFloat(MsgBuffer* msg) {
  const uint8_t* p = consumeBytes(msg, 4);
  if (!p) return -1.0f;
  const uint32_t bits = static_cast<uint32_t>(loadLittleEndian(p, 4));
  if (bits == 0xFFFFFFFFu) {
    msg->overflowed = 1;
    return -1.0f;
  }
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

int64_t MSG_ReadInt64(MsgBuffer* msg) {
  const uint8_t* p = consumeBytes(msg, 8);
  return p ? static_cast<int64_t>(loadLittleEndian(p, 8)) : 0;
}

void MSG_ReadData(MsgBuffer* msg, void* out, int32_t n) {
  if (n < 0) {
    msg->overflowed = 1;
    return;
  }
  const int64_t left = readRoom(msg);
  const int32_t present = left <= 0 ? 0 : (left < n ? static_cast<int32_t>(left) : n);
  uint8_t* bytes = static_cast<uint8_t*>(out);
  if (present > 0) std::memcpy(bytes, consumeBytes(msg, present), static_cast<size_t>(present));
  if (present < n) {
    std::memset(bytes + present, 0xFF, static_cast<size_t>(n - present));
    msg->overflowed = 1;
  }
}

void MSG_ReadString(MsgBuffer* msg, char* out, int32_t size) { readText(msg, out, size, false); }

void MSG_ReadStringLine(MsgBuffer* msg, char* out, int32_t size) { readText(msg, out, size, true); }

int32_t MSG_ReadBits(MsgBuffer* msg, int32_t n) {
  if (!validBitCount(n)) {
    msg->overflowed = 1;
    return -1;
  }
  if (n == 32) {
    const uint8_t* p = consumeBytes(msg, 4);
    return p ? static_cast<int32_t>(loadLittleEndian(p, 4)) : -1;
  }
  const uint32_t mask = (1u << n) - 1u;
  uint32_t v = 0;
  int32_t shift = 0;
  const int32_t used = msg->bit & 7;
  if (used != 0) {
    if (!partialByteInside(msg)) {
      msg->overflowed = 1;
      return -1;
    }
    const int32_t free = 8 - used;
    v = static_cast<uint32_t>(msg->data[msg->bit >> 3]) >> used;
    if (n <= free) {
      msg->bit += n;
      return static_cast<int32_t>(v & mask);
    }
    n -= free;
    shift = free;
  }
  msg->bit = msg->readCount * 8 + n;
  while (n > 0) {
    if (readRoom(msg) < 1) {
      msg->overflowed = 1;
      return -1;
    }
    v |= static_cast<uint32_t>(msg->data[msg->readCount++]) << shift;
    shift += 8;
    n -= 8;
  }
  return static_cast<int32_t>(v & mask);
}

int32_t MSG_ReadBitOrEnd(MsgBuffer* msg) { return MSG_ReadBits(msg, 1); }

bool MSG_ReadBitBool(MsgBuffer* msg) { return MSG_ReadBits(msg, 1) == 1; }
