// Stream files: pack tables, loose FLAC streams, sector-aligned overlapped
// reads and stream keys.
#include "core/files/stream_file.h"

#include <cstdio>
#include <cstring>

#include "core/hook_records.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "platform/shim/win32/event.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/win/sys_files.h"
#include "platform/win/sys_threads.h"

namespace {

constexpr const char* PACK_KIND_NAMES[] = {"soundfile", "imagefile"};
constexpr const char* LOOSE_EXTENSION = ".flac";

constexpr uint32_t FNV_OFFSET_BASIS = 0x811c9dc5u;
constexpr uint32_t FNV_PRIME = 0x01000193u;
// The key no stream may have (the sound streamer's "none").
constexpr uint32_t KEY_NONE = 0xFFFFFFFFu;
// Bytes of a packed reference's key image.
constexpr size_t PACKED_KEY_SIZE = 24;

static_assert((STREAM_SECTOR_SIZE & (STREAM_SECTOR_SIZE - 1)) == 0, "sector size is a power of two");
static_assert(STREAM_READ_ALIGN % STREAM_SECTOR_SIZE == 0, "read cuts fall on sector boundaries");

struct StreamFilesState {
  // The sound streamers' pack tables: plain and localized, by pack number.
  ShimFile* packs[2][STREAM_PACK_COUNT];
  void (*closeSoundStreams)();
  void (*forgetReaderHead)();
};
StreamFilesState g_streams;

uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }
uint64_t roundDown(uint64_t v, uint64_t a) { return v & ~(a - 1); }

bool isFile(const ShimFile* handle) { return handle && handle != SHIM_INVALID_FILE; }

// The result of one overlapped read, filled by its completion routine on the
// issuing thread.
struct ReadResult {
  uint32_t error;
  uint32_t bytes;
  bool done;
};

void readCompleted(uint32_t error, uint32_t bytes, void* context) {
  auto* r = static_cast<ReadResult*>(context);
  r->error = error;
  r->bytes = error ? 0 : bytes;
  r->done = true;
}

// Issues the read and waits for it alertably; false when it could not be
// issued or ended in an error. A thread with no read of its own in flight
// has no completion an alertable wait would run besides this one, so it
// reads in place, without the trip through the reader thread.
bool readAndWait(ShimFile* handle, uint8_t* buffer, uint32_t size, uint64_t position, uint32_t* bytes) {
  if (!ShimFile_HasReadsInFlight()) {
    uint32_t error = 0;
    if (!ShimFile_Read(handle, buffer, size, position, &error, bytes)) return false;
    return error == 0;
  }
  ReadResult result{0, 0, false};
  if (!ShimFile_ReadEx(handle, buffer, size, position, readCompleted, &result)) return false;
  while (!result.done) ShimThread_SleepEx(SHIM_INFINITE, true);
  *bytes = result.bytes;
  return result.error == 0;
}

ShimFile* openLoose(const char* format, const char* language, const char* name) {
  char path[MAX_OSPATH * 2];
  const int n = language ? std::snprintf(path, sizeof(path), format, Sys_ExecutableFolder(), language, name,
                                         LOOSE_EXTENSION)
                         : std::snprintf(path, sizeof(path), format, Sys_ExecutableFolder(), name, LOOSE_EXTENSION);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(path)) return SHIM_INVALID_FILE;
  return ShimFile_OpenRead(path);
}

// Loose names come from assets and end up in paths under the installation:
// turns every "/" into the engine's "\" and answers false for a name that
// could leave the sound folders (a ".." part, a leading separator, a drive
// letter). Such a stream fails to open, as a missing file would.
bool normaliseLooseName(char* name) {
  for (char* c = name; *c; ++c)
    if (*c == '/') *c = '\\';
  if (name[0] == '\\') return false;
  const bool letter = (name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z');
  if (letter && name[1] == ':') return false;
  for (const char* part = name; *part;) {
    const char* end = std::strchr(part, '\\');
    const size_t length = end ? static_cast<size_t>(end - part) : std::strlen(part);
    if (length == 2 && part[0] == '.' && part[1] == '.') return false;
    if (!end) break;
    part = end + 1;
  }
  return true;
}

uint32_t fnv1a(uint32_t hash, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * FNV_PRIME;
  return hash;
}

void putLittle(uint8_t* out, uint64_t value, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

// ===========================================================================
// Hooks
// ===========================================================================

void StreamFile_SetSoundCloseHook(void (*closeSoundStreams)()) { g_streams.closeSoundStreams = closeSoundStreams; }

namespace {
const HookRecordRegistration STREAM_FILE_SET_READER_HEAD_HOOK_RECORD{
    "StreamFile_SetReaderHeadHook", [] { return hookRecord(&g_streams.forgetReaderHead); },
    HOOK_POINTER(decltype(g_streams.forgetReaderHead), forgetReaderHead, HOOK_USE_NEEDED)};
const HookRecordRegistration STREAM_FILE_SET_SOUND_CLOSE_HOOK_RECORD{
    "StreamFile_SetSoundCloseHook", [] { return hookRecord(&g_streams.closeSoundStreams); },
    HOOK_POINTER(decltype(g_streams.closeSoundStreams), closeSoundStreams, HOOK_USE_NEEDED)};
}  // namespace
void StreamFile_SetReaderHeadHook(void (*forgetReaderHead)()) { g_streams.forgetReaderHead = forgetReaderHead; }

// ===========================================================================
// Packs
// ===========================================================================

ShimFile* FS_OpenStreamPack(ShimFile** table, StreamPackKind kind, int32_t index, bool localized) {
  if (index <= 0 || index >= STREAM_PACK_COUNT) return SHIM_INVALID_FILE;
  // The database thread and the sound streaming thread both open packs; the
  // section makes the first of them open it and the other find it open.
  CriticalSectionScope lock(CRITSECT_STREAM_FILES);
  if (isFile(table[index])) return table[index];
  char name[MAX_OSPATH];
  const char* kindName = PACK_KIND_NAMES[kind == STREAM_PACK_IMAGE ? 1 : 0];
  const int n = localized ? std::snprintf(name, sizeof(name), "%s_%s%d.pak", Loc_GetLanguageName(), kindName, index)
                          : std::snprintf(name, sizeof(name), "%s%d.pak", kindName, index);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(name)) return SHIM_INVALID_FILE;
  ShimFile* handle = Sys_OpenStreamFile(localized ? STREAM_FOLDER_LOCALIZED_PACK : STREAM_FOLDER_PACK, name);
  if (isFile(handle)) table[index] = handle;
  return handle;
}

ShimFile* StreamFile_GetPackHandle(bool localized, int32_t index) {
  if (index < 0 || index >= STREAM_PACK_COUNT) return nullptr;
  CriticalSectionScope lock(CRITSECT_STREAM_FILES);
  return g_streams.packs[localized ? 1 : 0][index];
}

// ===========================================================================
// Streams
// ===========================================================================

void StreamFile_Open(StreamFile* stream, const StreamFileInfo* info) {
  if (info->packIndex) {
    ShimFile* handle = FS_OpenStreamPack(g_streams.packs[info->localized ? 1 : 0], STREAM_PACK_SOUND,
                                         info->packIndex, info->localized != 0);
    if (!isFile(handle)) return;
    stream->handle = handle;
    stream->length = info->packed.length;
    stream->start = info->packed.offset;
    stream->sharedPack = 1;
    return;
  }
  char name[STREAM_INFO_NAME_SIZE];
  I_strncpyz(name, info->name, sizeof(name));
  ShimFile* handle;
  if (!normaliseLooseName(name)) {
    handle = SHIM_INVALID_FILE;
  } else if (info->localized) {
    const char* language = Loc_GetLanguageFullName();
    handle = openLoose("%s\\raw\\%s\\sound\\%s%s", language, name);
    if (!isFile(handle)) handle = openLoose("%s\\devraw\\%s\\sound\\%s%s", language, name);
  } else {
    handle = openLoose("%s\\raw\\sound\\%s%s", nullptr, name);
    if (!isFile(handle)) handle = openLoose("%s\\devraw\\sound\\%s%s", nullptr, name);
  }
  stream->handle = handle;
  stream->length = 0;
  stream->start = 0;
  stream->sharedPack = 0;
}

uint64_t StreamFile_Read(StreamFile* stream, uint8_t** buffer, uint64_t offset, uint64_t size) {
  if (!isFile(stream->handle)) return 0;
  uint64_t position = offset;
  if (stream->sharedPack) {
    if (offset >= stream->length) return 0;
    position = stream->start + offset;
    if (size >= stream->length - offset) {
      size = stream->length - offset;
    } else if ((stream->start + stream->length) % STREAM_SECTOR_SIZE == 0) {
      // Ending the request on a 32 KB boundary keeps the next one aligned;
      // a request that reaches no boundary is read as asked rather than
      // shortened to nothing.
      const uint64_t end = roundDown(position + size, STREAM_READ_ALIGN);
      if (end > position) size = end - position;
    }
  }
  if (!size) return 0;
  const uint64_t gap = position % STREAM_SECTOR_SIZE;
  const uint64_t readStart = position - gap;
  const uint64_t readSize = roundUp(size + gap, STREAM_SECTOR_SIZE);
  if (readSize > UINT32_MAX) return 0;

  uint8_t* target = *buffer;
  if (gap) target -= STREAM_SECTOR_SIZE;
  *buffer = target + gap;
  if (g_streams.forgetReaderHead) g_streams.forgetReaderHead();
  uint32_t bytes = 0;
  if (!readAndWait(stream->handle, target, static_cast<uint32_t>(readSize), readStart, &bytes)) return 0;
  if (bytes <= gap) return 0;
  const uint64_t delivered = bytes - gap;
  return delivered < size ? delivered : size;
}

void StreamFile_Close(StreamFile* stream) {
  if (isFile(stream->handle) && !stream->sharedPack) ShimFile_Close(stream->handle);
  StreamFile_Clear(stream);
}

void StreamFile_Clear(StreamFile* stream) { *stream = StreamFile{nullptr, 0, 0, 0}; }

bool StreamFile_IsOpen(const StreamFile* stream) { return stream->handle != nullptr; }
bool StreamFile_IsInvalid(const StreamFile* stream) { return stream->handle == SHIM_INVALID_FILE; }

void StreamFile_CloseHandle(ShimFile* handle) { ShimFile_Close(handle); }

void StreamFile_Shutdown() {
  if (g_streams.closeSoundStreams) g_streams.closeSoundStreams();
  CriticalSectionScope lock(CRITSECT_STREAM_FILES);
  for (auto& table : g_streams.packs)
    for (ShimFile*& handle : table) {
      ShimFile_Close(handle);
      handle = nullptr;
    }
}

// ===========================================================================
// Conversions and keys
// ===========================================================================

void StreamFile_InfoFromName(const StreamFileName* name, StreamFileInfo* info) {
  std::memset(info, 0, sizeof(*info));
  info->localized = name->localized;
  info->packIndex = name->packIndex;
  if (name->packIndex) {
    info->packed.offset = name->packed.offset;
    info->packed.length = name->packed.length;
    return;
  }
  std::snprintf(info->name, sizeof(info->name), "%s\\%s", name->loose.folder ? name->loose.folder : "",
                name->loose.name ? name->loose.name : "");
}

void StreamFile_CopyInfo(const StreamFileInfo* from, StreamFileInfo* to) { std::memcpy(to, from, sizeof(*to)); }

bool StreamFileName_IsNull(const StreamFileName* name) {
  if (name->packIndex) return name->packed.offset == 0 && name->packed.length == 0;
  if (!name->loose.folder || !name->loose.name) return true;
  return !name->loose.folder[0] && I_stricmp(name->loose.name, "null") == 0;
}

uint32_t StreamFile_HashInfo(const StreamFileInfo* info) {
  uint32_t hash;
  if (info->packIndex) {
    uint8_t image[PACKED_KEY_SIZE] = {};
    putLittle(image + 0, info->packed.offset, 8);
    putLittle(image + 8, info->packed.length, 8);
    putLittle(image + 16, info->localized, 2);
    putLittle(image + 18, info->packIndex, 2);
    hash = fnv1a(FNV_OFFSET_BASIS, image, sizeof(image));
  } else {
    const size_t n = strnlen(info->name, sizeof(info->name));
    hash = fnv1a(FNV_OFFSET_BASIS, reinterpret_cast<const uint8_t*>(info->name), n);
  }
  return hash == KEY_NONE ? 1 : hash;
}
