// Message buffers: the one buffer type every bit stream and packet of the
// engine is built in and read from (snapshots, co-op packets, the reliable
// channel, connectionless packets), with every item's encoding fixed byte for
// byte so that writer and reader agree wherever they are built.
#pragma once

#include <cstdint>

// A message over memory its caller owns; nothing here allocates.
//
// Layout of the stream: multi-byte values are little-endian. Bit position p
// is bit (p & 7) of byte (p >> 3); a field of n bits goes least significant
// bit first, filling the rest of the current partial byte upward, then whole
// bytes. Bytes and bits share the buffer: byte items append at curSize; a bit
// item begins a new byte at curSize whenever the bit position is
// byte-aligned and from then on keeps filling that byte, so a byte item
// written between two bit items lands after the partial byte. Readers apply
// the same rule with readCount and the bit position, so any interleaving of
// bit and byte items reads back as written when read with the same sequence
// of item kinds.
//
// No operation raises an error: one that does not fit sets overflowed and
// gives its past-the-end value. Callers check overflowed after building or
// reading a message.
struct MsgBuffer {
  int32_t overflowed;  // set by any item that does not fit; cleared only by MSG_Init and MSG_BeginReading
  uint8_t* data;       // the caller's buffer
  int32_t maxSize;     // bytes available in data
  int32_t curSize;     // bytes written: the write cursor
  int32_t readCount;   // bytes consumed: the byte read cursor
  int32_t bit;         // the bit cursor, in bits from the start of data (shared by writing and reading)
};

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

// Every counter and flag 0, over data of maximumSize bytes.
void MSG_Init(MsgBuffer* msg, uint8_t* data, int32_t maximumSize);
// A message to read: data holds length bytes (maxSize = curSize = length);
// the other fields are left as they were, so follow with MSG_BeginReading.
void MSG_InitReadOnly(MsgBuffer* msg, uint8_t* data, int32_t length);
// Rewinds the read cursors: overflowed, readCount and bit back to 0.
void MSG_BeginReading(MsgBuffer* msg);

// ---------------------------------------------------------------------------
// Writers: an item that does not fit sets overflowed and writes nothing.
// ---------------------------------------------------------------------------

void MSG_WriteByte(MsgBuffer* msg, int32_t value);   // the low 8 bits
void MSG_WriteShort(MsgBuffer* msg, int32_t value);  // the low 16 bits
void MSG_WriteLong(MsgBuffer* msg, int32_t value);
void MSG_WriteFloat(MsgBuffer* msg, float value);  // the float's 32 bits as they are
void MSG_WriteInt64(MsgBuffer* msg, int64_t value);
// n bytes as given (n < 0 does not fit).
void MSG_WriteData(MsgBuffer* msg, const void* bytes, int32_t n);
// The characters and the terminating zero (nullptr writes the empty text).
void MSG_WriteString(MsgBuffer* msg, const char* text);
// One bit; needs a free byte only when a new byte must begin.
void MSG_WriteBit0(MsgBuffer* msg);
void MSG_WriteBit1(MsgBuffer* msg);
void MSG_WriteBit(MsgBuffer* msg, bool flag);
// The low n bits of value (n 1..31), or 4 whole bytes at curSize for n = 32
// (the bit position is then neither used nor changed). Needs at least 4 free
// bytes whatever n is; n outside 1..32 sets overflowed and writes nothing.
void MSG_WriteBits(MsgBuffer* msg, int32_t value, int32_t n);

// ---------------------------------------------------------------------------
// Readers: an item that runs past curSize sets overflowed and gives the
// past-the-end value named below.
// ---------------------------------------------------------------------------

// 0..255; past the end -1.
int32_t MSG_ReadByte(MsgBuffer* msg);
// The signed 16-bit value; past the end -1.
int32_t MSG_ReadShort(MsgBuffer* msg);
// Past the end -1.
int32_t MSG_ReadLong(MsgBuffer* msg);
// Past the end -1.0. Four bytes that are all ones also read as -1.0 and set
// overflowed: senders never write that pattern, so it marks a broken stream.
float MSG_ReadFloat(MsgBuffer* msg);
// Past the end 0.
int64_t MSG_ReadInt64(MsgBuffer* msg);
// n bytes into out; each byte past the end reads 0xFF.
void MSG_ReadData(MsgBuffer* msg, void* out, int32_t n);
// Zero-terminated text into out of size bytes. The whole text is consumed
// up to and with its zero (a byte past the end counts as the zero); at most
// size - 1 characters are kept and out is always terminated. With size <= 0
// the text is read and discarded and out is not touched.
void MSG_ReadString(MsgBuffer* msg, char* out, int32_t size);
// As MSG_ReadString, with "%" stored as "." and a newline also ending the
// text (the newline is consumed).
void MSG_ReadStringLine(MsgBuffer* msg, char* out, int32_t size);
// n bits (1..31) zero-extended, or the 32-bit value of 4 whole bytes at
// readCount for n = 32 (the bit position neither used nor changed); past the
// end -1. n outside 1..32 sets overflowed and gives -1.
int32_t MSG_ReadBits(MsgBuffer* msg, int32_t n);
// One bit: 0 or 1, or -1 past the end (the message is then overflowed).
int32_t MSG_ReadBitOrEnd(MsgBuffer* msg);
// One bit as a flag; past the end false (and overflowed).
bool MSG_ReadBitBool(MsgBuffer* msg);
