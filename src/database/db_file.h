// The fast-file reader: one zone per fast file ("%s.ff"), a small plain
// header and then the zone's content as one compressed stream (a zlib
// stream, stored bytes, or segments of zlib or LZ4 blocks), in signed files
// cut into 16 KB chunks whose SHA-256 digests hang from an RSA-signed
// signature chunk. The reader checks the header, verifies the chunks,
// decompresses with 256 KB double-buffered disc reads, allocates the zone's
// seven blocks and drives the content through the load stream (db_load.h).
// The same reader, without a zone, serves image and sound streaming through
// byte ranges.
//
// It has one current file at a time and belongs to the database thread.
// Every failure that a damaged or hostile file can cause ends in the
// engine's error: the fatal "Disc read error '%s'" for anything unreadable,
// error code 1 for version mismatches and empty files.
#pragma once

#include <cstdint>

#include "database/db_load.h"
#include "database/db_public.h"

// ======== the file format ========

inline constexpr char DB_FF_MAGIC_SIGNED[] = "Q7ff0100";
inline constexpr char DB_FF_MAGIC_UNSIGNED[] = "Q7ffu100";
inline constexpr char DB_FF_MAGIC_SIGNATURE[] = "Q7ffs100";
inline constexpr uint32_t DB_FF_MAGIC_SIZE = 8;
inline constexpr uint32_t DB_FF_VERSION = 1838;

// Compression types of the header.
inline constexpr uint8_t DB_FF_COMPRESSION_ZLIB = 1;
inline constexpr uint8_t DB_FF_COMPRESSION_STORED = 3;
inline constexpr uint8_t DB_FF_COMPRESSION_BLOCKS = 4;
// Block kinds of a segment (compression 4): 1 and 2 zlib, 3 and 4 LZ4.
inline constexpr uint8_t DB_FF_BLOCK_ZLIB = 1;
inline constexpr uint8_t DB_FF_BLOCK_LZ4 = 3;
inline constexpr uint8_t DB_FF_BLOCK_KIND_MAX = 4;

// Stream records (one per image part level of the zone) the header holds.
inline constexpr uint32_t DB_MAX_STREAM_RECORDS = 42496;
// Fixed header bytes before the stream records, and after them (the zone
// and total byte counts).
inline constexpr uint32_t DB_FF_HEADER_SIZE = 28;
inline constexpr uint32_t DB_FF_HEADER_TAIL_SIZE = 16;

// Disc reads: the size of each of the two read buffers.
inline constexpr uint32_t DB_READ_SIZE = 0x40000;
// A segment's blocks: the most one block may inflate to, and the most its
// compressed bytes plus padding may take.
inline constexpr uint32_t DB_BLOCK_MAX_UNCOMPRESSED = 65536;
inline constexpr uint32_t DB_BLOCK_MAX_COMPRESSED = 75776;
inline constexpr uint32_t DB_SEGMENT_HEADER_SIZE = 12;
inline constexpr uint32_t DB_BLOCK_HEADER_SIZE = 8;
// The zlib streams' fixed allocation arena.
inline constexpr uint32_t DB_ZSTREAM_ARENA_SIZE = 0x20000;

// Signed streams: 16 KB chunks. Chunk 0 is the signature chunk; then
// groups of one hash chunk (512 digests) and up to 512 data chunks.
inline constexpr uint32_t DB_CHUNK_SIZE = 16384;
inline constexpr uint32_t DB_CHUNKS_PER_GROUP = 512;
inline constexpr uint32_t DB_MAX_HASH_CHUNKS = 244;
inline constexpr uint32_t DB_SHA256_SIZE = 32;
inline constexpr uint32_t DB_RSA_SIGNATURE_SIZE = 256;
inline constexpr uint32_t DB_RSA_SALT_LENGTH = 8;
// The signature chunk's layout.
inline constexpr uint32_t DB_SIG_DIGEST_OFFSET = 12;
inline constexpr uint32_t DB_SIG_SIGNATURE_OFFSET = 44;
inline constexpr uint32_t DB_SIG_NAME_OFFSET = 300;
inline constexpr uint32_t DB_SIG_NAME_SIZE = 32;
inline constexpr uint32_t DB_SIG_HASHES_OFFSET = 336;
inline constexpr uint32_t DB_SIG_SIGNED_END = 8144;  // the digest covers [300, 8144)
static_assert(DB_SIG_HASHES_OFFSET + DB_MAX_HASH_CHUNKS * DB_SHA256_SIZE == DB_SIG_SIGNED_END);
static_assert(DB_CHUNKS_PER_GROUP * DB_SHA256_SIZE == DB_CHUNK_SIZE);
static_assert(DB_READ_SIZE % DB_CHUNK_SIZE == 0);

// One stream record of the header (24 bytes).
struct XStreamRecord {
  uint16_t localized;
  uint16_t fileNumber;  // 95: no such part; 0: this fast file; else a stream pack
  uint32_t pad;
  uint64_t startOffset;
  uint64_t endOffset;
};
static_assert(sizeof(XStreamRecord) == 24);

// The first 72 bytes of the decompressed content.
struct XFile {
  uint64_t unused[2];
  uint64_t blockSize[MAX_XFILE_COUNT];
};
static_assert(sizeof(XFile) == 72);

// The file being read: an open file read at offsets, or (fd -1) bytes in
// memory, which the reader consumes (length and pointer advance); and the
// zone name, which signed files must carry.
struct XZoneFile {
  int32_t fd;
  uint64_t memoryLength;
  const uint8_t* memory;
  char name[MAX_ZONE_NAME];
};

// ======== zone loading ========

// Sets up the block inflate stream and forgets the process's compression
// mode (start-up; tests between files of different modes).
void DB_InitBlockInflate();
// Reads one zone completely into the blocks and the database: header,
// signature, decompression, block memory, content. The blocks get their
// memory from the physical-memory scope the caller has open; block 0's is
// given back at the end. False when a memory source of another version was
// abandoned without loading anything.
bool DB_LoadXFile(XBlock* blocks, XZoneFile* file);
// The next stream record of the zone being loaded; past the last one, an
// empty record (file number 95).
XStreamRecord DB_NextStreamRecord();
uint32_t DB_GetStreamRecordCount();
void DB_SetNoStreamSync(bool noSync);
bool DB_GetNoStreamSync();

// The compression type of the first fast file: 1 zlib, 3 stored, 4 blocks;
// anything else is fatal ("Unknown compression type"), and a later file of
// another type too ("Mixed compression types are not supported").
void DB_SetCompressionType(uint32_t type);
// The recorded type (0 before the first fast file).
uint32_t DB_GetCompressionType();

// ======== reader primitives (also used by streaming) ========

// Makes the file current, reading from the offset to the end with progress
// counting, and issues the first read; nothing to read is error code 1
// "Fastfile for zone '%s' is empty.".
void DB_ReaderOpen(XZoneFile* file, uint64_t startOffset);
// Makes the file current without reading; the next range window seeks.
void DB_ReaderAttach(XZoneFile* file);
void DB_ReaderClear();
XZoneFile* DB_ReaderGetFile();
uint64_t DB_ReaderGetOffset();
// Input bytes the decompressor consumed since it began.
uint64_t DB_ReaderGetTotalIn();
bool DB_ReaderHasRead();
bool DB_ReaderIsReadPending();

// Takes size raw bytes (destination null: skips them).
void DB_ReadXFileRaw(void* destination, uint64_t size);
// Produces size bytes of decompressed content at destination.
void DB_ReadXFile(void* destination, uint64_t size);
// Reads a zero-terminated text of at most maxSize bytes (terminator
// included) into destination; answers its size with the terminator, or 0
// when no terminator came within maxSize bytes.
uint64_t DB_ReadXFileString(uint8_t* destination, uint64_t maxSize);

void DB_ReaderBeginDecompress(bool signedStream);
void DB_ReaderBeginDecompressUnsigned();
void DB_ReaderEndDecompress();

void DB_ReaderWaitRead();
void DB_ReaderIssueRead();
void DB_ReaderRestartRead();
// Range windows of streaming: 0 when the range joined the window, 1 when it
// starts more than 0x80000 bytes beyond the window's end.
int32_t DB_ReaderAddRange(uint64_t start, uint64_t end);
void DB_ReaderBeginRange();
bool DB_ReaderTakeSeek();
// The database thread completes a read another thread waits for (or any,
// with force); other threads wait for it with DB_WaitForReaderIdle.
void DB_ReaderFinishRead(bool force);
void DB_WaitForReaderIdle();

// The file (null when unknown) and offset where the last disc read ended;
// a stream-file read in between forgets the file.
XZoneFile* DB_ReaderGetHeadFile(uint64_t* offset);
void DB_ReaderForgetHeadFile();

// The fatal "Disc read error '%s'" with the current file's name.
[[noreturn]] void DB_ReaderFatal();

// ======== signatures ========

// The RSA public key signed fast files are verified against (270 bytes,
// DER). The build's setting is the default; a null key forgets it, and
// with no key no signed file verifies.
void DB_SetFastFileKey(const uint8_t* der, uint32_t size);
// True when the 256-byte PSS signature (SHA-256, salt 8) over the 32-byte
// digest verifies against the key.
bool DB_VerifySignature(const uint8_t* digest, const uint8_t* signature);
void DB_Sha256(const void* data, uint64_t size, uint8_t* digest);

// ======== one zone outside the zone queue ========

// Tools, tests and fuzzing load a single fast file as a zone of its own: a
// zone record of that name, the zone's memory scope and blocks, the load,
// the scope closed. Answers the zone index (0 when a memory source of
// another version was abandoned). DB_UnloadZoneFile frees its assets (no
// defaults stay behind), its memory and its record, newest zone first; it
// may follow a failed load.
uint16_t DB_LoadZoneFile(XZoneFile* file, uint32_t allocFlags);
void DB_UnloadZoneFile(uint16_t zoneIndex);
// The blocks of a zone loaded that way (inspection).
const XBlock* DB_GetZoneFileBlocks(uint16_t zoneIndex);
