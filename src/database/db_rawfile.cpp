// Raw files: one inflate per request, into the caller's buffer, with the
// zlib stream's allocations in a scratch block.
#include "database/db_rawfile.h"

#include <zlib.h>

#include <cstring>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/records/db_records.h"

namespace {

// The inflate work area: holds zlib's window and state.
constexpr uint32_t RAWFILE_WORK_AREA_SIZE = 0x20000;

// A scratch block given back however the request ends.
class WorkArea {
 public:
  WorkArea() { ScratchStack_Alloc(&block_, RAWFILE_WORK_AREA_SIZE); }
  ~WorkArea() { ScratchStack_Free(&block_); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  void* data() { return ScratchStack_GetPtr(&block_); }

 private:
  ScratchStackBlock block_{};
};

}  // namespace

int32_t DB_GetRawFileLen(const RawFile* rawFile) { return rawFile->len + 1; }

namespace {

// Inflates the whole text into destination and terminates it there; a
// damaged stream, or one that ends before the text's length, reads as an
// empty text.
void inflateText(const RawFile* rawFile, char* destination) {
  WorkArea work;
  // A length below zero or a compressed stream that is not there read as an
  // empty text, like any damaged stream.
  if (rawFile->len < 0 || rawFile->compressedLen < 0 || (!rawFile->buffer && rawFile->compressedLen)) {
    destination[0] = 0;
    return;
  }
  std::memset(work.data(), 0, RAWFILE_WORK_AREA_SIZE);
  z_stream z{};
  Mem_SetZStreamAllocator(&z, work.data(), RAWFILE_WORK_AREA_SIZE);
  z.next_in = reinterpret_cast<Bytef*>(rawFile->buffer);
  z.avail_in = static_cast<uInt>(rawFile->compressedLen);
  z.next_out = reinterpret_cast<Bytef*>(destination);
  z.avail_out = static_cast<uInt>(rawFile->len);
  bool whole = false;
  if (inflateInit(&z) == Z_OK) {
    const int result = inflate(&z, Z_SYNC_FLUSH);
    // All input taken and the room filled is not enough: a damaged stream
    // can fill it too, and only fails its check at the end.
    const bool damaged = result == Z_DATA_ERROR || result == Z_NEED_DICT || result == Z_STREAM_ERROR || result == Z_MEM_ERROR;
    whole = !damaged && z.avail_in == 0 && z.avail_out == 0;
    inflateEnd(&z);
  }
  Mem_ClearZStreamAllocator(&z);
  if (whole)
    destination[rawFile->len] = 0;
  else
    destination[0] = 0;
}

}  // namespace

void DB_GetRawFileBuffer(const RawFile* rawFile, char* destination, int32_t size) {
  const int64_t needed = int64_t{rawFile->len} + 1;
  if (needed > size)
    Com_Error(ERR_DROP, "\x1f" "rawfile '%s' exceeded max size for len %d", rawFile->name ? rawFile->name : "",
              static_cast<int>(needed));
  inflateText(rawFile, destination);
}

char* DB_ReadRawFile(const char* name, char* destination, int32_t size) {
  if (!name || !destination) return nullptr;
  // Until a zone brings the type's default ("codescripts/$default", from the
  // code zone), a missing raw file is only missing.
  const bool mayDefault = DB_AssetExists(ASSET_TYPE_RAWFILE, DB_GetDefaultAssetName(ASSET_TYPE_RAWFILE));
  const XAssetHeader header = DB_FindAssetHeader(ASSET_TYPE_RAWFILE, name, mayDefault);
  if (!header.data || DB_IsAssetDefault(ASSET_TYPE_RAWFILE, name)) return nullptr;
  DB_GetRawFileBuffer(static_cast<const RawFile*>(header.data), destination, size);
  return destination;
}
