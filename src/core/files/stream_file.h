// Stream files: large media read straight from the installation rather than
// kept in memory (sound streams, packed loaded sounds, streamed image parts).
// A stream reference names either a byte range inside a numbered pack file
// ("soundfile3.pak", "eng_soundfile3.pak") or a loose FLAC file. Packs are
// opened once, on first use, and shared by every stream that reads them;
// reads are issued as overlapped reads of whole 4096-byte sectors and waited
// for on the reading thread.
//
// Nothing here raises an error: opening gives the invalid handle or leaves
// the stream untouched, reads deliver 0 bytes on failure; callers decide
// what a missing stream means.
#pragma once

#include <cstddef>
#include <cstdint>

struct ShimFile;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Pack numbers 1..95 of each kind (0 names a loose file). The tables have a
// slot per number.
inline constexpr int32_t STREAM_PACK_COUNT = 96;
// Reads start and end on sector boundaries; callers keep this much room in
// front of every buffer they read into.
inline constexpr uint64_t STREAM_SECTOR_SIZE = 4096;
// Inside packs whose ranges end on a sector boundary, reads are cut at this
// boundary so consecutive requests stay aligned.
inline constexpr uint64_t STREAM_READ_ALIGN = 0x8000;
// Folder and name of a loose reference, joined ("%s\\%s") and cut to fit.
inline constexpr int32_t STREAM_INFO_NAME_SIZE = 64;

// ---------------------------------------------------------------------------
// Stream references
// ---------------------------------------------------------------------------

// The form stored in assets (24 bytes, part of the fast-file format).
struct StreamFileName {
  uint16_t localized;
  uint16_t packIndex;  // 0: a loose file
  uint32_t pad;
  union {
    struct {
      const char* folder;
      const char* name;
    } loose;
    struct {
      uint64_t offset;
      uint64_t length;
    } packed;
  };
};
static_assert(sizeof(StreamFileName) == 24);
static_assert(offsetof(StreamFileName, packIndex) == 2);
static_assert(offsetof(StreamFileName, loose) == 8);
static_assert(offsetof(StreamFileName, packed) == 8);

// The form the streamers keep in memory.
struct StreamFileInfo {
  uint16_t localized;
  uint16_t packIndex;  // 0: a loose file
  union {
    char name[STREAM_INFO_NAME_SIZE];  // "<folder>\\<name>"
    struct {
      uint64_t offset;
      uint64_t length;
    } packed;
  };
};

// An open stream. For a packed stream the handle belongs to the pack table
// (sharedPack set) and reads are confined to [start, start + length).
struct StreamFile {
  ShimFile* handle;  // null: not open; SHIM_INVALID_FILE: opening failed
  uint64_t length;   // 0 for a loose file
  uint64_t start;
  uint8_t sharedPack;
};

// The two kinds of pack: their files are "soundfile%d.pak" and
// "imagefile%d.pak".
enum StreamPackKind : int32_t {
  STREAM_PACK_SOUND = 0,
  STREAM_PACK_IMAGE = 1,
};

// ---------------------------------------------------------------------------
// Services of other subsystems
// ---------------------------------------------------------------------------

// The sound streamer closes its stream files before the packs go
// (SND_CloseStreamFiles); the sound system installs it when it starts.
void StreamFile_SetSoundCloseHook(void (*closeSoundStreams)());
// The fast-file reader forgets the file it read last, so that the image
// scheduler no longer prefers parts near it; the database installs it.
void StreamFile_SetReaderHeadHook(void (*forgetReaderHead)());

// ---------------------------------------------------------------------------
// Packs
// ---------------------------------------------------------------------------

// The table's handle for the pack number, opening the pack on first use:
// "<kind><index>.pak" in stream folder 4, or with localized
// "<language short name>_<kind><index>.pak" in folder 5. A pack that does
// not open leaves the slot empty (the next call tries again) and answers
// SHIM_INVALID_FILE, as does a number outside 1..95. The check and the open
// happen under the stream-file critical section, so two threads asking for
// the same pack open it once. table has STREAM_PACK_COUNT slots.
ShimFile* FS_OpenStreamPack(ShimFile** table, StreamPackKind kind, int32_t index, bool localized);
// The handle the sound pack tables hold for the number (null when not open).
ShimFile* StreamFile_GetPackHandle(bool localized, int32_t index);

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

// Packed info: the sound pack of that number (opened if needed) with the
// info's range; a pack that cannot be opened leaves the stream untouched.
// Loose info: the FLAC file "<exe>\\raw[\\<language>]\\sound\\<name>.flac",
// else under "devraw"; the handle of the last attempt is kept even when it
// is SHIM_INVALID_FILE (test with StreamFile_IsInvalid). A loose name's
// "/" separators count as "\"; a name with a ".." part, a leading
// separator or a drive letter opens nothing (SHIM_INVALID_FILE), as a
// missing file.
void StreamFile_Open(StreamFile* stream, const StreamFileInfo* info);

// Reads size bytes at offset (within the range of a packed stream) into the
// buffer *buffer points at, which must have STREAM_SECTOR_SIZE bytes of room
// in front of it and room for the read's sector-rounded size after that.
// The request is cut to the range's end; inside a range that ends on a
// sector boundary it is also shortened to end on a STREAM_READ_ALIGN
// boundary of the file unless that would leave nothing. The read covers
// whole sectors from the sector of the position; when the position is not on
// a sector boundary the read lands STREAM_SECTOR_SIZE bytes before *buffer,
// and *buffer is left pointing at the byte of the position either way.
// Waits for the read on the calling thread. Answers the bytes delivered from
// the position (at most size), 0 when the read failed or found nothing.
uint64_t StreamFile_Read(StreamFile* stream, uint8_t** buffer, uint64_t offset, uint64_t size);

// Closes the handle unless it is null, invalid or a pack's, and clears the
// record.
void StreamFile_Close(StreamFile* stream);
// Clears the record without closing anything.
void StreamFile_Clear(StreamFile* stream);
bool StreamFile_IsOpen(const StreamFile* stream);     // handle not null
bool StreamFile_IsInvalid(const StreamFile* stream);  // opening failed
// Closes a bare handle (nothing for null and SHIM_INVALID_FILE).
void StreamFile_CloseHandle(ShimFile* handle);

// Closes the sound streamer's files, then every pack of both tables (under
// the stream-file critical section). At shutdown and when the engine
// restarts its subsystems; packs open again on their next use.
void StreamFile_Shutdown();

// ---------------------------------------------------------------------------
// Conversions and keys
// ---------------------------------------------------------------------------

void StreamFile_InfoFromName(const StreamFileName* name, StreamFileInfo* info);
void StreamFile_CopyInfo(const StreamFileInfo* from, StreamFileInfo* to);
// True when the reference names nothing: a loose one without folder or name,
// or with an empty folder and the name "null" (any case); a packed one with
// offset 0 and length 0.
bool StreamFileName_IsNull(const StreamFileName* name);
// The 32-bit key the sound streamer knows a stream by: FNV-1a of the loose
// text, or of the packed reference's 24-byte image (offset, length, flag,
// pack number, four zero bytes; little-endian). Never 0xFFFFFFFF (that
// becomes 1).
uint32_t StreamFile_HashInfo(const StreamFileInfo* info);
