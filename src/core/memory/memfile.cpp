// Memory files, the one-shot zlib coders and the fixed-buffer zlib
// allocator.
#include "core/memory/memfile.h"

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <thread>

#include "core/error.h"
#include "core/memory/mem_alloc.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

constexpr const char* CORRUPT_TEXT = "Trying to read corrupted file";
constexpr const char* CORRUPT_MARKER_TEXT = "MENU_SAVEDATA_CORRUPTED";
constexpr uint8_t MARKER_BYTE = 'X';
constexpr int32_t MARKER_SIZE = 5;
// Records: a header byte and at most 64 literals.
constexpr int32_t MAX_LITERALS = 64;
constexpr int32_t MAX_ZEROS = 64;
constexpr int32_t RECORD_MAX = 1 + MAX_LITERALS;
constexpr uint32_t LAST_CODE = 0xFFFF;

static_assert(MEMFILE_RECORD_ROOM == RECORD_MAX, "a record is a header and 64 literals");
static_assert(MEMFILE_SEGMENT_START_ROOM == 4 + MEMFILE_RECORD_ROOM, "length field and a record");
static_assert(LAST_CODE < MEMFILE_STRING_TABLE_SIZE, "every code has a table entry when reading");

enum StreamMode : int32_t { STREAM_NONE = 0, STREAM_INFLATE = 1, STREAM_DEFLATE = 2 };

struct MemFileState {
  z_stream stream;
  int32_t streamMode;
  bool streamInit;  // inflateInit or deflateInit ran on the stream
  std::atomic<int32_t> lock;
  bool lockHeld;

  // Writer: the record being staged.
  int32_t runKind;    // 0 literal run; 1 to 3: that many literals and a zero run
  int32_t count;      // literals - 1 in a literal run, zeros - 1 in a zero run; -1 at first
  int32_t zeroCount;  // consecutive zeros at the end of the staged literals
  int32_t staged;     // bytes staged, the header slot included
  uint8_t staging[RECORD_MAX];
  uint8_t collect[MEMFILE_COLLECT_SIZE];
  int32_t collected;

  // Reader.
  int32_t pendingLiterals;
  int32_t pendingZeros;
  uint8_t inflated[MEMFILE_COLLECT_SIZE];
  uint32_t inflatedPos;
  uint32_t inflatedLen;
  char text[MEMFILE_COLLECT_SIZE];

  // Remembered strings: a code per canonical string index while writing, a
  // canonical string index per code while reading. Only the entries the
  // current segment set are non-zero: the writer's indices are kept by code
  // (written), so a new segment clears what was used, not the whole table.
  uint32_t table[MEMFILE_STRING_TABLE_SIZE];
  uint32_t written[LAST_CODE + 1];
  bool tableByIndex;  // the writer filled the table (by canonical index)
  uint32_t nextCode;
  // The reader holds canonical strings under its user bit.
  bool readerStrings;

  TempPriority priority;  // of the lock's holder
};
MemFileState g_mf;

// ---- the stream lock ---------------------------------------------------------

// A low-priority holder must not hold the stream up, so the holder runs at
// normal priority at least.
void takeLock(int32_t mode) {
  TempPriority priority;
  Sys_TempPriorityBegin(&priority);
  for (;;) {
    if (g_mf.lock.fetch_add(1) + 1 == 1) break;
    g_mf.lock.fetch_sub(1);
    std::this_thread::yield();
  }
  g_mf.lockHeld = true;
  g_mf.streamMode = mode;
  g_mf.priority = priority;
}

void releaseLock() {
  if (!g_mf.lockHeld) return;
  g_mf.streamMode = STREAM_NONE;
  g_mf.lockHeld = false;
  TempPriority priority = g_mf.priority;
  g_mf.lock.fetch_sub(1);
  Sys_TempPriorityEnd(&priority);
}

void endStream() {
  if (!g_mf.streamInit) return;
  if (g_mf.streamMode == STREAM_INFLATE)
    inflateEnd(&g_mf.stream);
  else
    deflateEnd(&g_mf.stream);
  g_mf.streamInit = false;
}

void clearStrings() {
  for (uint32_t code = MEMFILE_CODE_FIRST_REMEMBERED; code < g_mf.nextCode; ++code)
    g_mf.table[g_mf.tableByIndex ? g_mf.written[code] : code] = 0;
  g_mf.nextCode = MEMFILE_CODE_FIRST_REMEMBERED;
}

// Drops the reader's references to the canonical strings it read; a walk of
// the whole string table, so it is skipped when the reader took none.
void releaseReaderStrings() {
  if (!g_mf.readerStrings) return;
  g_mf.readerStrings = false;
  ScrString_ReleaseUser(MEMFILE_SCR_STRING_USER);
}

void writerAdapter(MemFile* file, int32_t count, void* bytes) { MemFile_WriteData(file, count, bytes); }

// ---- writing -----------------------------------------------------------------

// Ends the segment after running out of room.
void failSegment(MemFile* file, const char* message) {
  endStream();
  releaseLock();
  file->failed = 1;
  file->segmentIndex = -1;
  if (file->errorsFatal) Com_Error(ERR_DROP, "%s", message);
}

uint8_t* record(MemFile* file) {
  return file->compressed ? g_mf.staging : file->buffer + file->position;
}

void resetCoder() {
  g_mf.runKind = 0;
  g_mf.count = -1;
  g_mf.zeroCount = 0;
  g_mf.staged = 1;
}

// Deflates the collected records with a sync flush; there must be output
// room left afterwards.
bool flushCollected(MemFile* file, int flush) {
  z_stream& z = g_mf.stream;
  z.next_in = g_mf.collect;
  z.avail_in = static_cast<uInt>(g_mf.collected);
  int ret = deflate(&z, flush);
  file->position = static_cast<uint64_t>(z.next_out - file->buffer);
  g_mf.collected = 0;
  if (flush == Z_FINISH) return ret == Z_STREAM_END;
  return ret == Z_OK && z.avail_in == 0 && z.avail_out > 0;
}

// Writes the staged record's header and hands its first length bytes on.
void closeRecord(MemFile* file, uint8_t header, int32_t length) {
  uint8_t* rec = record(file);
  rec[0] = header;
  if (!file->compressed) {
    file->position += static_cast<uint64_t>(length);
    if (file->position + MEMFILE_RECORD_ROOM > file->size) failSegment(file, "MemFile_EndSegment: Out of memory");
    return;
  }
  for (int32_t i = 0; i < length; ++i) {
    g_mf.collect[g_mf.collected++] = rec[i];
    if (g_mf.collected == MEMFILE_COLLECT_SIZE && !flushCollected(file, Z_SYNC_FLUSH)) {
      failSegment(file, "MemFile_EndSegment: Out of memory");
      return;
    }
  }
}

void closeStaged(MemFile* file) {
  uint8_t header = g_mf.runKind ? static_cast<uint8_t>(g_mf.runKind * 64 + g_mf.count)
                                : static_cast<uint8_t>(g_mf.count);
  closeRecord(file, header, g_mf.staged);
}

// Starts a record whose first literal is b.
void startWith(MemFile* file, uint8_t b) {
  record(file)[1] = b;
  g_mf.staged = 2;
  g_mf.runKind = 0;
  g_mf.count = 0;
  g_mf.zeroCount = b == 0 ? 1 : 0;
}

void writeByte(MemFile* file, uint8_t b) {
  if (g_mf.runKind) {
    if (b == 0 && g_mf.count < MAX_ZEROS - 1) {
      ++g_mf.count;
      return;
    }
    closeStaged(file);
    if (!file->failed) startWith(file, b);
    return;
  }
  if (g_mf.count == MAX_LITERALS - 1) {
    closeStaged(file);
    if (!file->failed) startWith(file, b);
    return;
  }
  if (b == 0 && g_mf.count >= 0) {
    if (g_mf.count <= 2) {
      // One to three literals and now zeros: the record becomes a zero run.
      g_mf.runKind = g_mf.count + 1;
      g_mf.count = 0;
      return;
    }
    if (++g_mf.zeroCount == 3) {
      // Close before the last non-zero literal and its two zeros; they
      // start the next record as a literal and a run of three zeros.
      uint8_t last = record(file)[g_mf.count - 1];
      closeRecord(file, static_cast<uint8_t>(g_mf.count - 3), g_mf.count - 1);
      if (file->failed) return;
      record(file)[1] = last;
      g_mf.staged = 2;
      g_mf.runKind = 1;
      g_mf.count = 2;
      return;
    }
  } else {
    g_mf.zeroCount = b == 0 ? g_mf.zeroCount + 1 : 0;
  }
  record(file)[g_mf.staged++] = b;
  ++g_mf.count;
}

// ---- reading -----------------------------------------------------------------

// Leaves the reading state clean before the error unwinds.
[[noreturn]] void corrupt(const char* text) {
  endStream();
  releaseLock();
  releaseReaderStrings();
  Com_Error(ERR_DROP, "%s", text);
  Sys_Error("%s", text);  // code 1 always unwinds; this only keeps the promise
}

uint8_t nextRawByte(MemFile* file) {
  if (!file->compressed) {
    if (file->position >= file->segmentStart + file->segmentLength) corrupt(CORRUPT_TEXT);
    return file->buffer[file->position++];
  }
  if (g_mf.inflatedPos == g_mf.inflatedLen) {
    z_stream& z = g_mf.stream;
    z.next_out = g_mf.inflated;
    z.avail_out = sizeof(g_mf.inflated);
    int ret = inflate(&z, Z_SYNC_FLUSH);
    file->position = static_cast<uint64_t>(z.next_in - file->buffer);
    g_mf.inflatedPos = 0;
    g_mf.inflatedLen = static_cast<uint32_t>(sizeof(g_mf.inflated) - z.avail_out);
    bool broken = ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR;
    if (broken || g_mf.inflatedLen == 0) corrupt(CORRUPT_TEXT);
  }
  return g_mf.inflated[g_mf.inflatedPos++];
}

uint8_t readByte(MemFile* file) {
  for (;;) {
    if (g_mf.pendingLiterals > 0) {
      --g_mf.pendingLiterals;
      return nextRawByte(file);
    }
    if (g_mf.pendingZeros > 0) {
      --g_mf.pendingZeros;
      return 0;
    }
    uint8_t h = nextRawByte(file);
    if (h < 64) {
      g_mf.pendingLiterals = h + 1;
    } else {
      g_mf.pendingLiterals = h / 64;
      g_mf.pendingZeros = h % 64 + 1;
    }
  }
}

uint32_t readLength(const MemFile* file, uint64_t offset) {
  if (offset > file->size || file->size - offset < 4) corrupt(CORRUPT_TEXT);
  const uint8_t* p = file->buffer + offset;
  uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  if (length < 4 || length > file->size - offset) corrupt(CORRUPT_TEXT);
  return length;
}

// Offset of a segment's length field, found by walking the lengths.
uint64_t findSegment(const MemFile* file, int32_t index) {
  uint64_t offset = 0;
  if (index < file->firstSegment) corrupt(CORRUPT_TEXT);
  for (int32_t i = file->firstSegment; i < index; ++i) offset += readLength(file, offset);
  return offset;
}

void enterSegment(MemFile* file, int32_t index, uint64_t offset) {
  clearStrings();
  uint32_t length = readLength(file, offset);
  file->segmentStart = offset;
  file->segmentLength = length;
  file->position = offset + 4;
  takeLock(STREAM_INFLATE);
  if (file->compressed) {
    z_stream& z = g_mf.stream;
    std::memset(&z, 0, sizeof(z));
    Mem_SetZStreamAllocator(&z, nullptr, 0);
    z.next_in = file->buffer + file->position;
    z.avail_in = length - 4;
    if (inflateInit(&z) != Z_OK) corrupt(CORRUPT_TEXT);
    g_mf.streamInit = true;
  }
  g_mf.inflatedPos = g_mf.inflatedLen = 0;
  g_mf.pendingLiterals = g_mf.pendingZeros = 0;
  file->segmentIndex = index;
  uint8_t marker[MARKER_SIZE];
  MemFile_ReadData(file, MARKER_SIZE, marker);
  // The index byte is compared too: a segment read in place of another
  // would hand every caller the wrong state.
  if (marker[0] != MARKER_BYTE || marker[1] != MARKER_BYTE || marker[2] != static_cast<uint8_t>(index) ||
      marker[3] != MARKER_BYTE || marker[4] != MARKER_BYTE)
    corrupt(CORRUPT_MARKER_TEXT);
}

void writeCode(MemFile* file, uint16_t code) {
  uint8_t bytes[2] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8)};
  MemFile_WriteData(file, 2, bytes);
}

// ---- the fixed-buffer allocator ---------------------------------------------

struct ZAllocHeader {
  uint32_t count;
  uint32_t offsets[128];
  uint32_t spaceLeft;
  uint8_t* data;
};
static_assert(sizeof(ZAllocHeader) == MEM_ZSTREAM_HEADER_SIZE, "allocator header is 528 bytes");
static_assert(offsetof(ZAllocHeader, spaceLeft) == 516, "allocator header layout");

voidpf zAlloc(voidpf opaque, uInt items, uInt size) {
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  if (!opaque) return Mem_AllocZeroed(bytes);
  ZAllocHeader* h = static_cast<ZAllocHeader*>(opaque);
  if (h->count + 1 >= 128) return Z_NULL;
  uint64_t offset = h->offsets[h->count];
  // The next block starts right after this one: zlib's requests are its
  // state structures and power-of-two windows and tables, so the blocks stay
  // aligned without padding.
  uint64_t next = offset + bytes;
  if (next > h->spaceLeft) return Z_NULL;
  h->offsets[h->count + 1] = static_cast<uint32_t>(next);
  ++h->count;
  return h->data + offset;
}

void zFree(voidpf opaque, voidpf p) {
  if (!opaque) {
    Mem_Free(p);
    return;
  }
  ZAllocHeader* h = static_cast<ZAllocHeader*>(opaque);
  if (h->count > 0) --h->count;
}

}  // namespace

// ---- set-up ------------------------------------------------------------------

void MemFile_InitForWriting(MemFile* file, uint64_t size, void* buffer, bool errorsFatal,
                            bool compressed) {
  *file = {};
  file->buffer = static_cast<uint8_t*>(buffer);
  file->size = size;
  file->capacity = size;
  file->segmentIndex = -1;
  file->errorsFatal = errorsFatal ? 1 : 0;
  file->compressed = compressed ? 1 : 0;
  file->byteFunc = writerAdapter;
  MemFile_StartSegment(file, 0);
}

void MemFile_InitForReading(MemFile* file, uint64_t size, void* buffer, bool compressed) {
  MemFile_InitForReadingFrom(file, size, buffer, compressed, 0);
}

void MemFile_InitForReadingFrom(MemFile* file, uint64_t size, void* buffer, bool compressed, int32_t firstSegment) {
  *file = {};
  file->firstSegment = firstSegment < 0 ? 0 : firstSegment;
  file->buffer = static_cast<uint8_t*>(buffer);
  file->size = size;
  file->capacity = size;
  file->segmentIndex = -1;
  file->errorsFatal = 1;
  file->compressed = compressed ? 1 : 0;
  file->byteFunc = MemFile_ReadData;
  enterSegment(file, file->firstSegment, 0);
}

bool MemFile_IsWriting(const MemFile* file) { return file->byteFunc == writerAdapter; }

// ---- segments ----------------------------------------------------------------

void MemFile_StartSegment(MemFile* file, int32_t index) {
  if (file->failed || !MemFile_IsWriting(file)) return;
  if (file->segmentIndex != -1) {
    MemFile_EndSegment(file);
    if (file->failed) return;
  }
  if (index < 0) {
    file->size = file->position;
    return;
  }
  clearStrings();
  file->segmentStart = file->position;
  if (file->position + MEMFILE_SEGMENT_START_ROOM > file->size) {
    failSegment(file, "MemFile_StartSegment: Out of memory");
    return;
  }
  file->position += 4;
  takeLock(STREAM_DEFLATE);
  if (file->compressed) {
    z_stream& z = g_mf.stream;
    std::memset(&z, 0, sizeof(z));
    Mem_SetZStreamAllocator(&z, nullptr, 0);
    if (deflateInit(&z, 1) != Z_OK) {
      failSegment(file, "MemFile_StartSegment: Out of memory");
      return;
    }
    g_mf.streamInit = true;
    z.next_out = file->buffer + file->position;
    uint64_t room = file->size - file->position;
    z.avail_out = static_cast<uInt>(room > 0xFFFFFFFFu ? 0xFFFFFFFFu : room);
    g_mf.collected = 0;
  }
  resetCoder();
  file->segmentIndex = index;
  uint8_t marker[MARKER_SIZE] = {MARKER_BYTE, MARKER_BYTE, static_cast<uint8_t>(index), MARKER_BYTE,
                                 MARKER_BYTE};
  MemFile_WriteData(file, MARKER_SIZE, marker);
}

void MemFile_EndSegment(MemFile* file) {
  if (file->failed || file->segmentIndex == -1 || !MemFile_IsWriting(file)) return;
  if (g_mf.staged > 1) {
    closeStaged(file);
    if (file->failed) return;
  }
  if (file->compressed) {
    if (!flushCollected(file, Z_FINISH)) {
      failSegment(file, "MemFile_EndSegment: Out of memory");
      return;
    }
    endStream();
  }
  releaseLock();
  uint32_t length = static_cast<uint32_t>(file->position - file->segmentStart);
  uint8_t* p = file->buffer + file->segmentStart;
  p[0] = static_cast<uint8_t>(length);
  p[1] = static_cast<uint8_t>(length >> 8);
  p[2] = static_cast<uint8_t>(length >> 16);
  p[3] = static_cast<uint8_t>(length >> 24);
  file->segmentIndex = -1;
}

void MemFile_MoveToSegment(MemFile* file, int32_t index) {
  if (file->failed || MemFile_IsWriting(file)) return;
  bool wasInflating = g_mf.streamMode == STREAM_INFLATE;
  endStream();
  releaseLock();
  file->segmentIndex = -1;
  if (index < 0) {
    if (wasInflating) releaseReaderStrings();
    return;
  }
  enterSegment(file, index, findSegment(file, index));
}

uint64_t MemFile_GetSegmentsFrom(MemFile* file, int32_t index, void* out) {
  uint64_t offset = 0;
  for (int32_t i = 0; i < index; ++i) {
    if (offset > file->size || file->size - offset < 4) return 0;
    const uint8_t* p = file->buffer + offset;
    uint32_t length = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    if (length < 4 || length > file->size - offset) return 0;
    offset += length;
  }
  uint64_t bytes = file->size - offset;
  if (out && bytes) std::memcpy(out, file->buffer + offset, bytes);
  return bytes;
}

// ---- bytes -------------------------------------------------------------------

void MemFile_WriteData(MemFile* file, int32_t count, const void* bytes) {
  if (file->failed) return;
  if (file->segmentIndex == -1)
    Com_Error(ERR_FATAL, "\x1fMemFile_WriteData: no segment is open");
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  for (int32_t i = 0; i < count && !file->failed; ++i) writeByte(file, p[i]);
}

void MemFile_ReadData(MemFile* file, int32_t count, void* bytes) {
  if (file->failed) return;
  if (file->segmentIndex == -1) corrupt(CORRUPT_TEXT);
  uint8_t* p = static_cast<uint8_t*>(bytes);
  for (int32_t i = 0; i < count; ++i) p[i] = readByte(file);
}

// ---- strings -----------------------------------------------------------------

void MemFile_WriteString(MemFile* file, const char* text) {
  if (!text) {
    writeCode(file, MEMFILE_CODE_NULL);
    return;
  }
  if (!*text) {
    writeCode(file, MEMFILE_CODE_EMPTY);
    return;
  }
  uint16_t code = MEMFILE_CODE_PLAIN;
  if (ScrString_IsInMemory(text)) {
    uint32_t index = ScrString_FromText(text);
    // A string the table cannot remember (index beyond it, or every 16-bit
    // code taken) is stored as plain text; the reader gets the same text.
    if (index < MEMFILE_STRING_TABLE_SIZE) {
      if (g_mf.table[index]) {
        writeCode(file, static_cast<uint16_t>(g_mf.table[index]));
        return;
      }
      if (g_mf.nextCode <= LAST_CODE) {
        g_mf.tableByIndex = true;
        g_mf.written[g_mf.nextCode] = index;
        g_mf.table[index] = g_mf.nextCode++;
        code = MEMFILE_CODE_NEW_CANONICAL;
      }
    }
  }
  writeCode(file, code);
  MemFile_WriteData(file, static_cast<int32_t>(std::strlen(text) + 1), text);
}

void MemFile_ReadVec3(MemFile* file, float* out) { MemFile_ReadData(file, 3 * static_cast<int32_t>(sizeof(float)), out); }

const char* MemFile_ReadString(MemFile* file) {
  uint8_t bytes[2] = {0, 0};
  MemFile_ReadData(file, 2, bytes);
  if (file->failed) return nullptr;
  uint16_t code = static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  if (code == MEMFILE_CODE_NULL) return nullptr;
  if (code == MEMFILE_CODE_EMPTY) return "";
  if (code >= MEMFILE_CODE_FIRST_REMEMBERED) {
    // Only codes handed out earlier in this segment name a string.
    if (code >= g_mf.nextCode) corrupt(CORRUPT_TEXT);
    return ScrString_GetText(g_mf.table[code]);
  }
  int32_t len = 0;
  for (;;) {
    if (len == MEMFILE_COLLECT_SIZE) corrupt(CORRUPT_TEXT);
    uint8_t c = readByte(file);
    g_mf.text[len++] = static_cast<char>(c);
    if (!c) break;
  }
  if (code == MEMFILE_CODE_NEW_CANONICAL) {
    // Every 16-bit code is taken: no writer produces this.
    if (g_mf.nextCode > LAST_CODE) corrupt(CORRUPT_TEXT);
    g_mf.tableByIndex = false;
    g_mf.readerStrings = true;
    g_mf.table[g_mf.nextCode++] = ScrString_Intern(g_mf.text, MEMFILE_SCR_STRING_USER);
  }
  return g_mf.text;
}

// ---- recovery ----------------------------------------------------------------

void MemFile_Reset() {
  bool wasInflating = g_mf.streamMode == STREAM_INFLATE;
  endStream();
  if (wasInflating) releaseReaderStrings();
  g_mf.streamMode = STREAM_NONE;
  g_mf.lockHeld = false;
  g_mf.lock.store(0);
}

// ---- one-shot coders ---------------------------------------------------------

namespace {

// A whole-buffer zlib stream from source into dest.
void initOneShotStream(z_stream* z, const void* source, int32_t sourceLength, void* dest, int32_t destLength) {
  std::memset(z, 0, sizeof(*z));
  Mem_SetZStreamAllocator(z, nullptr, 0);
  z->next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
  z->avail_in = static_cast<uInt>(sourceLength);
  z->next_out = static_cast<Bytef*>(dest);
  z->avail_out = static_cast<uInt>(destLength);
}

}  // namespace

int32_t Com_InflateBuffer(const void* source, int32_t sourceLength, void* dest, int32_t destLength) {
  if (sourceLength < 0 || destLength < 0) return 0;
  takeLock(STREAM_INFLATE);
  z_stream z;
  initOneShotStream(&z, source, sourceLength, dest, destLength);
  int32_t result = 0;
  if (inflateInit(&z) == Z_OK) {
    if (inflate(&z, Z_FINISH) == Z_STREAM_END) result = static_cast<int32_t>(z.total_out);
    inflateEnd(&z);
  }
  releaseLock();
  return result;
}

int32_t Com_DeflateBuffer(const void* source, int32_t sourceLength, void* dest, int32_t destLength) {
  if (sourceLength < 0 || destLength < 0) return 0;
  takeLock(STREAM_DEFLATE);
  z_stream z;
  initOneShotStream(&z, source, sourceLength, dest, destLength);
  int32_t result = 0;
  if (deflateInit(&z, 1) == Z_OK) {
    if (deflate(&z, Z_FINISH) == Z_STREAM_END) result = static_cast<int32_t>(z.total_out);
    deflateEnd(&z);
  }
  releaseLock();
  return result;
}

// ---- zlib allocation hooks ---------------------------------------------------

void Mem_SetZStreamAllocator(z_stream_s* stream, void* buffer, uint32_t size) {
  stream->zalloc = zAlloc;
  stream->zfree = zFree;
  stream->opaque = buffer;
  if (!buffer) return;
  if (size < MEM_ZSTREAM_HEADER_SIZE)
    Com_Error(ERR_FATAL, "\x1fMem_SetZStreamAllocator: a buffer of %u bytes cannot hold its header", size);
  ZAllocHeader* h = static_cast<ZAllocHeader*>(buffer);
  h->count = 0;
  h->offsets[0] = 0;
  h->spaceLeft = size - MEM_ZSTREAM_HEADER_SIZE;
  h->data = static_cast<uint8_t*>(buffer) + MEM_ZSTREAM_HEADER_SIZE;
}

void Mem_ClearZStreamAllocator(z_stream_s* stream) {
  stream->zalloc = Z_NULL;
  stream->zfree = Z_NULL;
  stream->opaque = Z_NULL;
}
