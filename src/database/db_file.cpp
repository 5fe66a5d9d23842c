// The fast-file reader: disc reads, the three compressions, signed chunks,
// the header and the zone's block memory.
//
// Input flows in three layers. Disc reads fill the two 256 KB buffers in
// turn; the raw window is the part of the last completed read not yet
// taken. For a signed stream, whole 16 KB chunks are taken from the raw
// window, verified, and only data chunks become the decompressor's input;
// otherwise the raw window is its input. The decompressor turns its input
// into the bytes the load stream asks for.
#include "database/db_file.h"

#include <lz4.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/memory/physmem.h"
#include "core/text/com_string.h"
#include "database/db_access.h"
#include "database/db_image_stream.h"
#include "database/db_link.h"
#include "database/db_load_progress.h"
#include "database/db_owner_hooks.h"
#include "database/db_stream.h"
#include "database/db_zone.h"
#include "platform/win/sys_threads.h"

namespace {

// The file record's file offset "not known": the next range window seeks.
constexpr uint64_t OFFSET_UNKNOWN_LOW = 0xFFFFFFFFull;
constexpr uint64_t TO_END_OF_FILE = ~0ull;
// How far beyond its end a range window may grow in one step.
constexpr uint64_t RANGE_MERGE_LIMIT = 0x80000;
constexpr uint64_t PAGE = 4096;
// Read states.
enum ReadState : int32_t { READ_IDLE = 0, READ_IN_FLIGHT = 1, READ_READY = 2 };
// Decompressor kinds of a segment.
enum BlockDecoder : int32_t { DECODER_NONE = 0, DECODER_ZLIB = 1, DECODER_LZ4 = 2 };

struct Reader {
  XZoneFile* file;
  alignas(64) uint8_t buffers[2][DB_READ_SIZE];
  // Where each read's bytes are: its buffer, or for a file held in memory
  // the file's own bytes, which are read in place.
  const uint8_t* landed[2];
  int32_t nextBuffer;
  const uint8_t* raw;  // the raw window
  uint64_t rawAvail;
  uint64_t fileOffset;
  uint64_t bytesLeft;
  int32_t readState;
  bool readPending;
  // Where the last disc read ended (the stream scheduler prefers parts next
  // to it); a stream-file read elsewhere makes the file unknown. The
  // scheduler reads it from the database thread while a zone read on
  // another thread moves it; a pair read between the two stores is only a
  // less good hint.
  std::atomic<XZoneFile*> headFile;
  std::atomic<uint64_t> headOffset;
  uint32_t lastError;
  uint64_t lastCount;
  bool countProgress;
  std::atomic<int32_t> waiters;
  // Range window of streaming.
  uint64_t windowStart;
  uint64_t windowEnd;
  uint64_t nextWindowStart;
  bool seek;

  uint32_t compression;
  bool compressionSet;
  bool decompressing;
  uint64_t totalIn;

  // Signed streams.
  bool signedStream;
  uint8_t signature[DB_SIG_SIGNED_END];
  uint8_t hashChunk[DB_CHUNK_SIZE];
  uint32_t group;
  uint32_t chunk;
  alignas(64) uint8_t chunkBuffer[DB_CHUNK_SIZE];
  const uint8_t* chunkIn;  // unread part of the current data chunk
  uint64_t chunkAvail;

  // Block decoder.
  uint64_t segmentLeft;
  int32_t decoder;
  alignas(64) uint8_t blockOut[DB_BLOCK_MAX_UNCOMPRESSED];
  uint32_t outFill;
  uint32_t outRead;
  alignas(64) uint8_t staging[DB_BLOCK_MAX_COMPRESSED];

  // Compression 1, and the one-shot block inflates.
  z_stream stream;
  bool streamOpen;
  z_stream blockStream;
  bool blockStreamOpen;
  alignas(64) uint8_t arena[DB_ZSTREAM_ARENA_SIZE];
  alignas(64) uint8_t blockArena[DB_ZSTREAM_ARENA_SIZE];

  XStreamRecord records[DB_MAX_STREAM_RECORDS];
  uint32_t recordCount;
  uint32_t recordCursor;
  bool noStreamSync;
};
Reader g_reader;

const char* currentName() { return g_reader.file ? g_reader.file->name : ""; }

uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }
uint64_t roundDown(uint64_t v, uint64_t a) { return v & ~(a - 1); }

// ======== raw input ========

uint64_t readSize() { return g_reader.bytesLeft < DB_READ_SIZE ? g_reader.bytesLeft : DB_READ_SIZE; }

// The raw window is used up: take the next read (and issue the one after).
void refillRaw() {
  DB_ReaderWaitRead();
  if (g_reader.bytesLeft) DB_ReaderIssueRead();
  if (!g_reader.rawAvail) DB_ReaderFatal();
}

// ======== signed chunks ========

bool digestEquals(const uint8_t* data, uint64_t size, const uint8_t* expected) {
  uint8_t digest[DB_SHA256_SIZE];
  DB_Sha256(data, size, digest);
  return std::memcmp(digest, expected, DB_SHA256_SIZE) == 0;
}

void chunkFailed() {
  g_reader.chunkAvail = 0;
  DB_ReaderFatal();
}

void checkSignatureChunk(const uint8_t* c) {
  if (std::memcmp(c, DB_FF_MAGIC_SIGNATURE, DB_FF_MAGIC_SIZE) != 0) chunkFailed();
  if (c[DB_SIG_NAME_OFFSET + DB_SIG_NAME_SIZE - 1] != 0) chunkFailed();
  if (!digestEquals(c + DB_SIG_NAME_OFFSET, DB_SIG_SIGNED_END - DB_SIG_NAME_OFFSET, c + DB_SIG_DIGEST_OFFSET))
    chunkFailed();
  if (!DB_VerifySignature(c + DB_SIG_DIGEST_OFFSET, c + DB_SIG_SIGNATURE_OFFSET)) chunkFailed();
  char name[DB_SIG_NAME_SIZE] = {};
  const size_t length = std::strlen(currentName());
  if (length >= DB_SIG_NAME_SIZE) chunkFailed();
  std::memcpy(name, currentName(), length);
  if (std::memcmp(c + DB_SIG_NAME_OFFSET, name, DB_SIG_NAME_SIZE) != 0) chunkFailed();
  std::memcpy(g_reader.signature, c, DB_SIG_SIGNED_END);
  g_reader.group = 1;
  g_reader.chunk = 0;
}

// Takes chunks until a data chunk is verified; it becomes the input.
void nextDataChunk() {
  for (;;) {
    DB_ReadXFileRaw(g_reader.chunkBuffer, DB_CHUNK_SIZE);
    const uint8_t* c = g_reader.chunkBuffer;
    if (g_reader.group == 0) {
      checkSignatureChunk(c);
      continue;
    }
    if (g_reader.chunk == 0) {
      const uint32_t index = g_reader.group - 1;
      if (index >= DB_MAX_HASH_CHUNKS) chunkFailed();
      if (!digestEquals(c, DB_CHUNK_SIZE, g_reader.signature + DB_SIG_HASHES_OFFSET + index * DB_SHA256_SIZE))
        chunkFailed();
      std::memcpy(g_reader.hashChunk, c, DB_CHUNK_SIZE);
      g_reader.chunk = 1;
      continue;
    }
    if (!digestEquals(c, DB_CHUNK_SIZE, g_reader.hashChunk + (g_reader.chunk - 1) * DB_SHA256_SIZE)) chunkFailed();
    if (++g_reader.chunk > DB_CHUNKS_PER_GROUP) {
      ++g_reader.group;
      g_reader.chunk = 0;
    }
    g_reader.chunkIn = c;
    g_reader.chunkAvail = DB_CHUNK_SIZE;
    return;
  }
}

// ======== the decompressor's input ========

const uint8_t* inPtr() { return g_reader.signedStream ? g_reader.chunkIn : g_reader.raw; }
uint64_t inAvail() { return g_reader.signedStream ? g_reader.chunkAvail : g_reader.rawAvail; }

void consumeIn(uint64_t n) {
  if (g_reader.signedStream) {
    g_reader.chunkIn += n;
    g_reader.chunkAvail -= n;
  } else {
    g_reader.raw += n;
    g_reader.rawAvail -= n;
  }
  g_reader.totalIn += n;
}

void refillIn() {
  if (g_reader.signedStream)
    nextDataChunk();
  else
    refillRaw();
}

// n input bytes in one piece: the input itself when they lie in it, else
// gathered into the staging buffer across inputs.
const uint8_t* takeIn(uint32_t n) {
  if (!inAvail()) refillIn();
  if (inAvail() >= n) {
    const uint8_t* p = inPtr();
    consumeIn(n);
    return p;
  }
  uint32_t have = 0;
  while (have < n) {
    if (!inAvail()) refillIn();
    const uint64_t take = inAvail() < n - have ? inAvail() : n - have;
    std::memcpy(g_reader.staging + have, inPtr(), take);
    consumeIn(take);
    have += static_cast<uint32_t>(take);
  }
  return g_reader.staging;
}

// ======== compression 1: one zlib stream ========

void inflateStream(uint8_t* destination, uint64_t size) {
  z_stream& z = g_reader.stream;
  while (size) {
    if (!inAvail()) refillIn();
    const uInt inBytes = inAvail() > 0x40000000 ? 0x40000000u : static_cast<uInt>(inAvail());
    const uInt outBytes = size > 0x40000000 ? 0x40000000u : static_cast<uInt>(size);
    z.next_in = const_cast<Bytef*>(inPtr());
    z.avail_in = inBytes;
    z.next_out = destination;
    z.avail_out = outBytes;
    const int result = inflate(&z, Z_SYNC_FLUSH);
    const uInt used = inBytes - z.avail_in;
    const uInt produced = outBytes - z.avail_out;
    consumeIn(used);
    destination += produced;
    size -= produced;
    if (result == Z_STREAM_END) {
      if (size) DB_ReaderFatal();  // the content ended early
      return;
    }
    if (result == Z_BUF_ERROR && z.avail_in == 0) continue;  // wants input
    if (result != Z_OK) DB_ReaderFatal();
  }
}

// ======== compression 4: segments of blocks ========

bool decodeBlock(const uint8_t* data, uint32_t compressed, uint8_t* out, uint32_t uncompressed) {
  if (g_reader.decoder == DECODER_LZ4) {
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(data), reinterpret_cast<char*>(out),
                                      static_cast<int>(compressed), static_cast<int>(uncompressed));
    return n >= 0 && static_cast<uint32_t>(n) == uncompressed;
  }
  z_stream& z = g_reader.blockStream;
  if (inflateReset(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = compressed;
  z.next_out = out;
  z.avail_out = uncompressed;
  return inflate(&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 0;
}

void readSegmentHeader() {
  const uint8_t* h = takeIn(DB_SEGMENT_HEADER_SIZE);
  std::memcpy(&g_reader.segmentLeft, h, 8);
  const uint8_t kind = h[11];
  if (kind == 0 || kind > DB_FF_BLOCK_KIND_MAX) Com_Error(ERR_FATAL, "Unknown block compression type: %d", kind);
  g_reader.decoder = kind <= 2 ? DECODER_ZLIB : DECODER_LZ4;
}

// Decodes the next block into destination, which holds at least its
// uncompressed size, or into the output buffer when destination is null
// (the request wants less than the block). Answers the bytes decoded there.
uint32_t nextBlock(uint8_t* destination, uint64_t wanted) {
  while (!g_reader.segmentLeft) readSegmentHeader();
  const uint8_t* h = takeIn(DB_BLOCK_HEADER_SIZE);
  uint32_t compressed, uncompressed;
  std::memcpy(&compressed, h, 4);
  std::memcpy(&uncompressed, h + 4, 4);
  const uint32_t padding = (4 - (compressed & 3)) & 3;
  // Refused before anything is read or decoded.
  if (compressed > DB_BLOCK_MAX_COMPRESSED - padding || uncompressed > DB_BLOCK_MAX_UNCOMPRESSED ||
      uncompressed > g_reader.segmentLeft)
    DB_ReaderFatal();
  const uint8_t* data = takeIn(compressed + padding);
  uint8_t* out = wanted >= uncompressed ? destination : g_reader.blockOut;
  if (!decodeBlock(data, compressed, out, uncompressed)) DB_ReaderFatal();
  g_reader.segmentLeft -= uncompressed;
  if (out == g_reader.blockOut) {
    g_reader.outFill = uncompressed;
    g_reader.outRead = 0;
    return 0;
  }
  return uncompressed;
}

void decodeBlocks(uint8_t* destination, uint64_t size) {
  while (size) {
    if (g_reader.outRead < g_reader.outFill) {
      const uint32_t buffered = g_reader.outFill - g_reader.outRead;
      const uint32_t take = size < buffered ? static_cast<uint32_t>(size) : buffered;
      std::memcpy(destination, g_reader.blockOut + g_reader.outRead, take);
      g_reader.outRead += take;
      destination += take;
      size -= take;
      continue;
    }
    const uint32_t direct = nextBlock(destination, size);
    destination += direct;
    size -= direct;
  }
}

// ======== decompression ========

void decompress(uint8_t* destination, uint64_t size) {
  switch (g_reader.compression) {
    case DB_FF_COMPRESSION_ZLIB:
      inflateStream(destination, size);
      return;
    case DB_FF_COMPRESSION_STORED:
      while (size) {
        if (!inAvail()) refillIn();
        const uint64_t take = inAvail() < size ? inAvail() : size;
        std::memcpy(destination, inPtr(), take);
        consumeIn(take);
        destination += take;
        size -= take;
      }
      return;
    case DB_FF_COMPRESSION_BLOCKS:
      decodeBlocks(destination, size);
      return;
    default:
      DB_ReaderFatal();
  }
}

// Decoded bytes already at hand without decoding more (stored input, or the
// block decoder's output buffer).
bool peekDecoded(const uint8_t** data, uint64_t* count) {
  if (g_reader.compression == DB_FF_COMPRESSION_STORED && inAvail()) {
    *data = inPtr();
    *count = inAvail();
    return true;
  }
  if (g_reader.compression == DB_FF_COMPRESSION_BLOCKS && g_reader.outRead < g_reader.outFill) {
    *data = g_reader.blockOut + g_reader.outRead;
    *count = g_reader.outFill - g_reader.outRead;
    return true;
  }
  return false;
}

void consumeDecoded(uint64_t n) {
  if (g_reader.compression == DB_FF_COMPRESSION_STORED)
    consumeIn(n);
  else
    g_reader.outRead += static_cast<uint32_t>(n);
}

void openZStream(z_stream* z, uint8_t* arena) {
  std::memset(z, 0, sizeof(*z));
  Mem_SetZStreamAllocator(z, arena, DB_ZSTREAM_ARENA_SIZE);
  if (inflateInit(z) != Z_OK) DB_ReaderFatal();
}

// ======== the header ========

template <typename T>
T readRaw() {
  T v;
  DB_ReadXFileRaw(&v, sizeof(v));
  return v;
}

// Block memory classes: the blocks of a class share one allocation.
struct BlockClass {
  uint32_t blocks[2];
  uint32_t blockCount;
  int32_t usageTag;
  int32_t type;
};
constexpr BlockClass BLOCK_CLASSES[] = {
    {{XFILE_BLOCK_RESERVED_1, 0}, 1, 1028, 1},                       // class 1
    {{XFILE_BLOCK_LARGE, XFILE_BLOCK_RESERVED_4}, 2, 4, 1},          // class 0
    {{XFILE_BLOCK_RUNTIME, XFILE_BLOCK_STREAM_RUNTIME}, 2, 4, 1},    // class 3
    {{XFILE_BLOCK_SCRIPT, 0}, 1, 4, 5},                              // class 2
    {{XFILE_BLOCK_TEMP, 0}, 1, 4, 1},                                // class 4, last: given back first
};
constexpr int32_t BLOCK_TEMP_TAG = 4;
constexpr int32_t BLOCK_TEMP_TYPE = 1;
// Encoded offsets reach 2^32 - 1 bytes into a block; no block may be larger.
constexpr uint64_t MAX_BLOCK_SIZE = 0xFFFFFFFFull;

void allocateBlocks(XBlock* blocks, const XFile& xfile) {
  for (uint32_t i = 0; i < MAX_XFILE_COUNT; ++i) {
    if (xfile.blockSize[i] > MAX_BLOCK_SIZE) DB_ReaderFatal();
    blocks[i] = XBlock{nullptr, 0};
  }
  for (const BlockClass& c : BLOCK_CLASSES) {
    uint64_t total = 0;
    for (uint32_t k = 0; k < c.blockCount; ++k) total += roundUp(xfile.blockSize[c.blocks[k]], PAGE);
    if (!total) continue;
    uint8_t* memory = static_cast<uint8_t*>(PMem_Alloc(total, PAGE, c.usageTag, c.type));
    for (uint32_t k = 0; k < c.blockCount; ++k) {
      const uint32_t b = c.blocks[k];
      if (!xfile.blockSize[b]) continue;
      blocks[b].data = memory;
      blocks[b].size = xfile.blockSize[b];
      memory += roundUp(xfile.blockSize[b], PAGE);
    }
  }
}

void resetDecoder() {
  g_reader.segmentLeft = 0;
  g_reader.decoder = DECODER_NONE;
  g_reader.outFill = 0;
  g_reader.outRead = 0;
}

}  // namespace

// ===========================================================================
// Zone loading
// ===========================================================================

void DB_InitBlockInflate() {
  if (g_reader.streamOpen) inflateEnd(&g_reader.stream);
  if (g_reader.blockStreamOpen) inflateEnd(&g_reader.blockStream);
  g_reader.streamOpen = false;
  g_reader.blockStreamOpen = false;
  openZStream(&g_reader.blockStream, g_reader.blockArena);
  g_reader.blockStreamOpen = true;
  g_reader.compression = 0;
  g_reader.compressionSet = false;
  g_reader.decompressing = false;
  g_reader.file = nullptr;
  g_reader.headFile.store(nullptr, std::memory_order_release);
  g_reader.readState = READ_IDLE;
  g_reader.readPending = false;
  g_reader.recordCount = 0;
  g_reader.recordCursor = 0;
  g_reader.windowStart = g_reader.windowEnd = g_reader.nextWindowStart = 0;
  g_reader.seek = false;
}

void DB_SetCompressionType(uint32_t type) {
  if (!g_reader.compressionSet) {
    if (type != DB_FF_COMPRESSION_ZLIB && type != DB_FF_COMPRESSION_STORED && type != DB_FF_COMPRESSION_BLOCKS)
      Com_Error(ERR_FATAL, "Unknown compression type");
    g_reader.compression = type;
    g_reader.compressionSet = true;
    return;
  }
  if (type != g_reader.compression) Com_Error(ERR_FATAL, "Mixed compression types are not supported");
}

uint32_t DB_GetCompressionType() { return g_reader.compressionSet ? g_reader.compression : 0; }

bool DB_LoadXFile(XBlock* blocks, XZoneFile* file) {
  // A load that failed before leaves nothing behind for this one.
  g_reader.decompressing = false;
  g_reader.signedStream = false;
  DB_ReaderOpen(file, 0);

  char magic[DB_FF_MAGIC_SIZE];
  DB_ReadXFileRaw(magic, sizeof(magic));
  const bool isSigned = std::memcmp(magic, DB_FF_MAGIC_SIGNED, DB_FF_MAGIC_SIZE) == 0;
  if (!isSigned && std::memcmp(magic, DB_FF_MAGIC_UNSIGNED, DB_FF_MAGIC_SIZE) != 0) DB_ReaderFatal();
  const uint32_t version = readRaw<uint32_t>();
  if (version != DB_FF_VERSION) {
    if (file->fd < 0) {
      DB_ReaderClear();
      return false;
    }
    if (version < DB_FF_VERSION)
      Com_Error(ERR_DROP, "Fastfile for zone '%s' is out of date (version %d, expecting %d)", file->name,
                static_cast<int>(version), static_cast<int>(DB_FF_VERSION));
    Com_Error(ERR_DROP, "Fastfile for zone '%s' is newer than client executable (version %d, expecting %d)",
              file->name, static_cast<int>(version), static_cast<int>(DB_FF_VERSION));
  }
  uint8_t fields[12];
  DB_ReadXFileRaw(fields, sizeof(fields));
  DB_SetCompressionType(fields[1]);

  const uint32_t recordCount = readRaw<uint32_t>();
  if (recordCount > DB_MAX_STREAM_RECORDS) DB_ReaderFatal();
  DB_ReadXFileRaw(g_reader.records, uint64_t{recordCount} * sizeof(XStreamRecord));
  g_reader.recordCount = recordCount;
  g_reader.recordCursor = 0;
  const uint64_t zoneBytes = readRaw<uint64_t>();
  const uint64_t totalBytes = readRaw<uint64_t>();

  DB_ReaderBeginDecompress(isSigned);
  XFile xfile;
  DB_ReadXFile(&xfile, sizeof(xfile));
  if (!DB_LoadProgressFinished()) DB_LoadProgressZoneHeader(zoneBytes, totalBytes - zoneBytes);
  allocateBlocks(blocks, xfile);
  // The streaming registration carves its lists from block 5, from its start.
  DB_SetStreamInfoBlock(blocks[XFILE_BLOCK_STREAM_RUNTIME].data, blocks[XFILE_BLOCK_STREAM_RUNTIME].size);

  DB_LoadZoneContent(blocks);
  DB_SetStreamInfoBlock(nullptr, 0);

  DB_ReaderEndDecompress();
  DB_ReaderClear();
  if (blocks[XFILE_BLOCK_TEMP].data &&
      PMem_FreeTop(blocks[XFILE_BLOCK_TEMP].data, roundUp(blocks[XFILE_BLOCK_TEMP].size, PAGE), PAGE, BLOCK_TEMP_TAG,
                   BLOCK_TEMP_TYPE))
    blocks[XFILE_BLOCK_TEMP] = XBlock{nullptr, 0};
  if (DB_TakeColMapAdded()) {
    if (const auto buildTables = DB_GetScriptableHooks().buildRuntimeTables) buildTables();
  }
  return true;
}

XStreamRecord DB_NextStreamRecord() {
  if (g_reader.recordCursor >= g_reader.recordCount) return XStreamRecord{0, 95, 0, 0, 0};
  return g_reader.records[g_reader.recordCursor++];
}

uint32_t DB_GetStreamRecordCount() { return g_reader.recordCount; }
void DB_SetNoStreamSync(bool noSync) { g_reader.noStreamSync = noSync; }
bool DB_GetNoStreamSync() { return g_reader.noStreamSync; }

// ===========================================================================
// Reader primitives
// ===========================================================================

void DB_ReaderOpen(XZoneFile* file, uint64_t startOffset) {
  DB_ReaderFinishRead(true);
  g_reader.file = file;
  g_reader.fileOffset = startOffset;
  g_reader.bytesLeft = TO_END_OF_FILE;
  g_reader.countProgress = true;
  g_reader.readState = READ_IDLE;
  g_reader.raw = nullptr;
  g_reader.rawAvail = 0;
  g_reader.nextBuffer = 0;
  DB_ReaderIssueRead();
  if (g_reader.readState == READ_IDLE) Com_Error(ERR_DROP, "Fastfile for zone '%s' is empty.", file->name);
}

void DB_ReaderAttach(XZoneFile* file) {
  DB_ReaderFinishRead(true);
  // Ranges left from a file read before (a batch given up) are not this
  // file's, and nothing of it is buffered: the first window starts at its
  // first range.
  g_reader.windowEnd = g_reader.windowStart;
  g_reader.nextWindowStart = UINT64_MAX;
  g_reader.file = file;
  g_reader.fileOffset = OFFSET_UNKNOWN_LOW;
  g_reader.bytesLeft = 0;
  g_reader.readState = READ_IDLE;
  g_reader.raw = nullptr;
  g_reader.rawAvail = 0;
}

void DB_ReaderClear() {
  DB_ReaderFinishRead(true);
  g_reader.file = nullptr;
  g_reader.readState = READ_IDLE;
  g_reader.raw = nullptr;
  g_reader.rawAvail = 0;
}

XZoneFile* DB_ReaderGetFile() { return g_reader.file; }
uint64_t DB_ReaderGetOffset() { return g_reader.fileOffset; }
uint64_t DB_ReaderGetTotalIn() { return g_reader.totalIn; }
bool DB_ReaderHasRead() { return g_reader.readState != READ_IDLE; }
bool DB_ReaderIsReadPending() { return g_reader.readPending; }

void DB_ReadXFileRaw(void* destination, uint64_t size) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  while (size) {
    if (!g_reader.rawAvail) refillRaw();
    const uint64_t take = g_reader.rawAvail < size ? g_reader.rawAvail : size;
    if (d) {
      std::memcpy(d, g_reader.raw, take);
      d += take;
    }
    g_reader.raw += take;
    g_reader.rawAvail -= take;
    size -= take;
  }
}

void DB_ReadXFile(void* destination, uint64_t size) {
  if (!g_reader.decompressing) DB_ReaderFatal();
  decompress(static_cast<uint8_t*>(destination), size);
}

uint64_t DB_ReadXFileString(uint8_t* destination, uint64_t maxSize) {
  if (!g_reader.decompressing) DB_ReaderFatal();
  uint64_t n = 0;
  while (n < maxSize) {
    const uint8_t* data;
    uint64_t count;
    if (peekDecoded(&data, &count)) {
      const uint64_t room = maxSize - n;
      const uint64_t scan = count < room ? count : room;
      const void* zero = std::memchr(data, 0, scan);
      const uint64_t take = zero ? static_cast<uint64_t>(static_cast<const uint8_t*>(zero) - data) + 1 : scan;
      std::memcpy(destination + n, data, take);
      consumeDecoded(take);
      n += take;
      if (zero) return n;
      continue;
    }
    decompress(destination + n, 1);
    if (destination[n++] == 0) return n;
  }
  return 0;
}

void DB_ReaderBeginDecompress(bool signedStream) {
  g_reader.signedStream = signedStream;
  g_reader.group = 0;
  g_reader.chunk = 0;
  g_reader.chunkIn = nullptr;
  g_reader.chunkAvail = 0;
  g_reader.totalIn = 0;
  resetDecoder();
  if (g_reader.compression == DB_FF_COMPRESSION_ZLIB) {
    if (g_reader.streamOpen) inflateEnd(&g_reader.stream);
    openZStream(&g_reader.stream, g_reader.arena);
    g_reader.streamOpen = true;
  } else if (g_reader.compression == DB_FF_COMPRESSION_BLOCKS && !g_reader.blockStreamOpen) {
    openZStream(&g_reader.blockStream, g_reader.blockArena);
    g_reader.blockStreamOpen = true;
  }
  g_reader.decompressing = true;
}

void DB_ReaderBeginDecompressUnsigned() { DB_ReaderBeginDecompress(false); }

void DB_ReaderEndDecompress() {
  if (g_reader.streamOpen) {
    inflateEnd(&g_reader.stream);
    g_reader.streamOpen = false;
  }
  g_reader.decompressing = false;
  // A signed stream's unread chunk bytes are not the reader's input.
  g_reader.signedStream = false;
  g_reader.chunkAvail = 0;
}

void DB_ReaderIssueRead() {
  XZoneFile* f = g_reader.file;
  if (!f) return;
  uint8_t* buffer = g_reader.buffers[g_reader.nextBuffer];
  const uint64_t size = readSize();
  if (f->fd < 0) {
    const uint64_t n = f->memoryLength < size ? f->memoryLength : size;
    g_reader.lastError = 0;
    g_reader.lastCount = n;
    if (!n) return;
    g_reader.landed[g_reader.nextBuffer] = f->memory;
    f->memory += n;
    f->memoryLength -= n;
    g_reader.readState = READ_READY;
    return;
  }
  // The read completes at once; the stream-file layer's overlapped reads
  // take its place when they arrive.
  g_reader.landed[g_reader.nextBuffer] = buffer;
  uint64_t n = 0;
  while (n < size) {
    const ssize_t got = pread(f->fd, buffer + n, size - n, static_cast<off_t>(g_reader.fileOffset + n));
    if (got < 0) {
      if (errno == EINTR) continue;
      Sys_Error("Read error of file '%s' (0x%08x)", f->name, static_cast<unsigned>(errno));
    }
    if (got == 0) break;
    n += static_cast<uint64_t>(got);
  }
  g_reader.lastError = 0;
  g_reader.lastCount = n;
  if (!n) return;  // at the end of the file: no read was started
  g_reader.readPending = true;
  g_reader.readState = READ_IN_FLIGHT;
}

void DB_ReaderWaitRead() {
  if (g_reader.readState == READ_IDLE) DB_ReaderFatal();
  g_reader.readPending = false;
  g_reader.readState = READ_IDLE;
  const uint64_t count = g_reader.lastError ? 0 : g_reader.lastCount;
  g_reader.fileOffset += count;
  g_reader.headOffset.store(g_reader.fileOffset, std::memory_order_relaxed);
  g_reader.headFile.store(g_reader.file, std::memory_order_release);
  if (count == DB_READ_SIZE)
    g_reader.bytesLeft -= DB_READ_SIZE;
  else
    g_reader.bytesLeft = 0;
  g_reader.raw = count ? g_reader.landed[g_reader.nextBuffer] : g_reader.buffers[g_reader.nextBuffer];
  g_reader.rawAvail = count;
  g_reader.nextBuffer ^= 1;
  if (g_reader.countProgress) DB_LoadProgressAddZoneBytes(count);
}

void DB_ReaderRestartRead() {
  if (!g_reader.bytesLeft) return;
  g_reader.readState = READ_IDLE;
  g_reader.readPending = false;
  DB_ReaderIssueRead();
  if (g_reader.readState == READ_IDLE) Sys_Error("Read error of file '%s'", currentName());
}

int32_t DB_ReaderAddRange(uint64_t start, uint64_t end) {
  if (g_reader.windowEnd == g_reader.windowStart) {
    if (g_reader.nextWindowStart >= start && g_reader.nextWindowStart <= end)
      g_reader.windowStart = g_reader.nextWindowStart;
    else
      g_reader.windowStart = roundDown(start, PAGE);
    g_reader.windowEnd = roundUp(end, PAGE);
    return 0;
  }
  if (roundDown(start, PAGE) > g_reader.windowEnd + RANGE_MERGE_LIMIT) return 1;
  const uint64_t newEnd = roundUp(end, PAGE);
  if (newEnd > g_reader.windowEnd) g_reader.windowEnd = newEnd;
  return 0;
}

void DB_ReaderBeginRange() {
  g_reader.bytesLeft = g_reader.windowEnd - g_reader.windowStart;
  g_reader.countProgress = false;
  if (g_reader.fileOffset != g_reader.windowStart) {
    g_reader.fileOffset = g_reader.windowStart;
    g_reader.seek = true;
  }
  g_reader.nextWindowStart = g_reader.windowEnd;
  g_reader.windowStart = g_reader.windowEnd;
}

bool DB_ReaderTakeSeek() {
  if (!g_reader.seek) return false;
  g_reader.seek = false;
  g_reader.raw = nullptr;
  g_reader.rawAvail = 0;
  return true;
}

void DB_ReaderFinishRead(bool force) {
  // Reads complete when they are issued; one in flight is only waiting to be
  // taken, which a waiter or a forced finish does not need to hurry.
  if (force || g_reader.waiters.load() > 0) {
    if (g_reader.readState == READ_IN_FLIGHT) {
      g_reader.readState = READ_READY;
      g_reader.readPending = false;
    }
  }
}

void DB_WaitForReaderIdle() {
  if (g_reader.readState != READ_IN_FLIGHT) return;
  g_reader.waiters.fetch_add(1);
  DB_StreamRaisePause();
  while (g_reader.readState == READ_IN_FLIGHT) {
    Sys_WakeDatabaseThread();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  DB_StreamLowerPause();
  g_reader.waiters.fetch_sub(1);
}

XZoneFile* DB_ReaderGetHeadFile(uint64_t* offset) {
  XZoneFile* file = g_reader.headFile.load(std::memory_order_acquire);
  if (offset) *offset = g_reader.headOffset.load(std::memory_order_relaxed);
  return file;
}

void DB_ReaderForgetHeadFile() { g_reader.headFile.store(nullptr, std::memory_order_release); }

void DB_ReaderFatal() { Sys_Error("Disc read error '%s'", currentName()); }

// ===========================================================================
// One zone outside the zone queue
// ===========================================================================

namespace {
// Opens the zone's memory scopes on both sides (off the database thread the
// side follows each allocation's usage tag) and closes them however the
// load ends.
class ZoneScope {
 public:
  explicit ZoneScope(const char* name) : name_(name) {
    PMem_BeginAlloc(name_, PMEM_SIDE_LOW);
    PMem_BeginAlloc(name_, PMEM_SIDE_HIGH);
  }
  ~ZoneScope() {
    PMem_EndAlloc(name_, PMEM_SIDE_LOW);
    PMem_EndAlloc(name_, PMEM_SIDE_HIGH);
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  const char* name_;
};
}  // namespace

uint16_t DB_LoadZoneFile(XZoneFile* file, uint32_t allocFlags) {
  const uint16_t zone = DB_AddZoneRecord(file->name, allocFlags);
  DB_SetCurrentZoneIndex(zone);
  DB_SetZoneMemorySide(zone, DB_ZONE_SIDE_BOTH);
  bool loaded;
  {
    ZoneScope scope(DB_GetZoneName(zone));
    loaded = DB_LoadXFile(DB_GetZoneBlocks(zone), file);
  }
  DB_SetCurrentZoneIndex(0);
  if (loaded) return zone;
  DB_UnloadZoneFile(zone);
  return 0;
}

void DB_UnloadZoneFile(uint16_t zoneIndex) {
  if (!zoneIndex || !DB_GetZoneName(zoneIndex)[0]) return;
  {
    DBExclusiveScope exclusive;
    if (DB_GetPendingOverrideCount()) DB_ApplyPendingOverrides(false);
    DB_UnloadZoneAssets(&zoneIndex, 1, false);
    if (DB_TakeModelsNeedRefresh()) DB_UpdateAllXModelLods();
    DB_PurgeUnreachableDefaults();
  }
  DB_RemoveTransientAssetsOfZone(zoneIndex);
  // The caller owns the file it loaded from.
  DB_GetZoneFile(zoneIndex)->fd = -1;
  DB_FreeZoneRecord(zoneIndex);
}

const XBlock* DB_GetZoneFileBlocks(uint16_t zoneIndex) { return DB_GetZoneBlocks(zoneIndex); }
