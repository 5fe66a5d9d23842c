// Memory files: the segmented buffer through which save data is written and
// read back in the same order. Each segment is a u32 length (counting
// itself) and a body: the run-length record stream, deflated when the file
// is compressed. Strings are coded with a u16 and canonical script strings
// are stored once per segment. Also the one-shot zlib coders and the hooks
// that bind a zlib stream's allocations to a fixed buffer.
//
// One memory file (or one-shot coder) works at a time: they share one zlib
// stream, one record coder and one string table, behind a stream lock that
// an open segment holds.
#pragma once

#include <cstdint>

struct z_stream_s;

// Bytes collected before each deflate call (a sync flush each time); also
// the longest string a reader accepts, terminator included.
inline constexpr int32_t MEMFILE_COLLECT_SIZE = 8192;
// Entries of the remembered-string table (1 MB of u32s).
inline constexpr uint32_t MEMFILE_STRING_TABLE_SIZE = 0x40000;
// String codes: 0 null, 1 empty, 2 new canonical string, 3 plain string,
// 4 and up a canonical string stored earlier in the segment.
inline constexpr uint16_t MEMFILE_CODE_NULL = 0;
inline constexpr uint16_t MEMFILE_CODE_EMPTY = 1;
inline constexpr uint16_t MEMFILE_CODE_NEW_CANONICAL = 2;
inline constexpr uint16_t MEMFILE_CODE_PLAIN = 3;
inline constexpr uint16_t MEMFILE_CODE_FIRST_REMEMBERED = 4;
// Canonical strings are held for the memory file under this user bit while
// a file is read.
inline constexpr uint32_t MEMFILE_SCR_STRING_USER = 16;
// Room a segment needs at its start: its length field and one full record.
inline constexpr uint64_t MEMFILE_SEGMENT_START_ROOM = 69;
inline constexpr uint64_t MEMFILE_RECORD_ROOM = 65;

struct MemFile;
// The byte function: callers that serialise a structure call through it, so
// one routine saves and loads with the same code and byte order.
using MemFileByteFunc = void (*)(MemFile* file, int32_t count, void* bytes);

struct MemFile {
  uint8_t* buffer;
  uint64_t size;      // the limit while writing, bytes used once ended; data length while reading
  uint64_t capacity;
  uint64_t position;  // next byte of the buffer to write or read
  int32_t segmentIndex;  // -1 when no segment is open
  uint64_t segmentStart; // offset of the open segment's length field
  uint32_t segmentLength;
  uint8_t errorsFatal;   // running out of room raises the common error
  uint8_t failed;        // once set, every write, read and segment change does nothing
  uint8_t compressed;
  MemFileByteFunc byteFunc;  // MemFile_ReadData or MemFile_WriteData
  int32_t firstSegment;      // the number of the buffer's first segment (reading)
};

// Writing: set up and open segment 0. Without errorsFatal, running out of
// room only sets the failed flag.
void MemFile_InitForWriting(MemFile* file, uint64_t size, void* buffer, bool errorsFatal,
                            bool compressed);
// Ends the open segment and opens the next; -1 ends writing and sets size
// to the bytes used. Both do nothing for a file being read.
void MemFile_StartSegment(MemFile* file, int32_t index);
void MemFile_EndSegment(MemFile* file);

// Reading: enters segment 0. Corrupt data raises the common error (code 1)
// with "Trying to read corrupted file" or "MENU_SAVEDATA_CORRUPTED".
void MemFile_InitForReading(MemFile* file, uint64_t size, void* buffer, bool compressed);
// The same over a copy of a file's segments from firstSegment on (taken
// with their length fields): the buffer's first segment is entered as that
// segment, and the segments before it do not exist.
void MemFile_InitForReadingFrom(MemFile* file, uint64_t size, void* buffer, bool compressed, int32_t firstSegment);
// Enters that segment; a negative index ends reading and drops the
// canonical strings the reader holds. Does nothing for a file being written.
void MemFile_MoveToSegment(MemFile* file, int32_t index);

void MemFile_WriteData(MemFile* file, int32_t count, const void* bytes);
void MemFile_ReadData(MemFile* file, int32_t count, void* bytes);
// Three 4-byte floats, as MemFile_ReadData reads them.
void MemFile_ReadVec3(MemFile* file, float* out);
// True when the file's byte function writes.
bool MemFile_IsWriting(const MemFile* file);

void MemFile_WriteString(MemFile* file, const char* text);
// Null for code 0. The text of codes 2 and 3 lives in a module buffer until
// the next string is read.
const char* MemFile_ReadString(MemFile* file);

// Bytes from the start of that segment to the end of the file; copied to
// out when one is given.
uint64_t MemFile_GetSegmentsFrom(MemFile* file, int32_t index, void* out);

// Error recovery: ends whatever stream is open and frees the stream lock.
void MemFile_Reset();

// One-shot coders over whole buffers: bytes produced, 0 on any failure.
int32_t Com_InflateBuffer(const void* source, int32_t sourceLength, void* dest, int32_t destLength);
int32_t Com_DeflateBuffer(const void* source, int32_t sourceLength, void* dest, int32_t destLength);

// Binds a zlib stream's allocations to a fixed buffer, whose first 528
// bytes keep the blocks' offsets; blocks are released in reverse order, as
// zlib does when a stream ends. Without a buffer the stream draws from the
// process heap.
inline constexpr uint32_t MEM_ZSTREAM_HEADER_SIZE = 528;
void Mem_SetZStreamAllocator(z_stream_s* stream, void* buffer, uint32_t size);
void Mem_ClearZStreamAllocator(z_stream_s* stream);
