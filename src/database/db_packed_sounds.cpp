// Packed loaded sounds: the list of sounds whose data waits in a pack, and
// the forward pass that copies it in.
#include "database/db_packed_sounds.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/files/stream_file.h"
#include "core/memory/physmem.h"
#include "core/print.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_load_progress.h"

namespace {

// The members of the 64-byte loaded-sound record this pass reads and writes:
// the stream reference at 8 (localization flag, pack number, range) and the
// sample data at 32 (its bytes, and their count at 60).
struct LoadedSoundPackView {
  const char* name;
  uint8_t localized;
  uint8_t pad9;
  uint16_t packIndex;
  uint32_t pad12;
  uint64_t packOffset;
  uint64_t packSize;
  uint8_t* data;
  uint8_t pad40[20];
  uint32_t dataSize;
};
static_assert(sizeof(LoadedSoundPackView) == 64);
static_assert(offsetof(LoadedSoundPackView, localized) == 8);
static_assert(offsetof(LoadedSoundPackView, packIndex) == 10);
static_assert(offsetof(LoadedSoundPackView, packOffset) == 16);
static_assert(offsetof(LoadedSoundPackView, packSize) == 24);
static_assert(offsetof(LoadedSoundPackView, data) == 32);
static_assert(offsetof(LoadedSoundPackView, dataSize) == 60);

// Allocation of the staging buffer: usage tag and type of the scope's side
// 0 (the primary region's low side).
constexpr int32_t STAGING_USAGE_TAG = 4;
constexpr int32_t STAGING_TYPE = 6;

struct PackedSoundList {
  LoadedSoundPackView* sounds[MAX_PACKED_LOADED_SOUNDS];
  uint32_t count;
  uint64_t largest;
  uint64_t total;
};
PackedSoundList g_list;

LoadedSoundPackView* view(XAssetHeader header) { return static_cast<LoadedSoundPackView*>(header.data); }

void addPackedLoadedSound(LoadedSoundPackView* sound) {
  if (!sound || !sound->packIndex || g_list.count >= MAX_PACKED_LOADED_SOUNDS) return;
  g_list.sounds[g_list.count++] = sound;
  g_list.total += sound->packSize;
  g_list.largest = std::max(g_list.largest, sound->packSize);
}

bool comparePackedLoadedSounds(const LoadedSoundPackView* a, const LoadedSoundPackView* b) {
  if (a->packIndex != b->packIndex) return a->packIndex < b->packIndex;
  return a->packOffset < b->packOffset;
}

uint64_t roundUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

// Copies one sound's range; true when every byte arrived.
bool copySound(StreamFile* stream, LoadedSoundPackView* sound, uint8_t* staging, uint64_t chunk, bool countProgress) {
  stream->start = sound->packOffset;
  stream->length = sound->packSize;
  uint64_t copied = 0;
  while (copied < sound->packSize) {
    uint8_t* at = staging + STREAM_SECTOR_SIZE;
    const uint64_t want = std::min(chunk, sound->packSize - copied);
    const uint64_t got = StreamFile_Read(stream, &at, copied, want);
    if (!got) break;
    std::memcpy(sound->data + copied, at, got);
    copied += got;
    if (countProgress) DB_LoadProgressAddStreamBytes(static_cast<int32_t>(got));
  }
  return copied == sound->packSize;
}

}  // namespace

void DB_CollectPackedLoadedSounds() {
  g_list.count = 0;
  g_list.largest = 0;
  g_list.total = 0;
  {
    DBSharedScope shared;
    for (uint32_t b = DB_NextLinkedBucket(0); b < XASSET_HASH_SIZE; b = DB_NextLinkedBucket(b + 1))
      for (uint32_t i = *DB_GetBucketLink(b); i; i = DB_GetEntryAt(i)->nextHash) {
        const XAssetEntry* e = DB_GetEntryAt(i);
        if (e->type != ASSET_TYPE_LOADED_SOUND) continue;
        addPackedLoadedSound(view(e->header));
        for (uint32_t c = e->nextCopy; c; c = DB_GetEntryAt(c)->nextCopy) addPackedLoadedSound(view(DB_GetEntryAt(c)->header));
      }
    // New copies still waiting to take over a live header hold their own
    // data too.
    const XAssetOverridePair* pairs = DB_GetPendingOverrides();
    for (uint32_t i = 0; i < DB_GetPendingOverrideCount(); ++i) {
      const XAssetEntry* fresh = DB_GetEntryAt(pairs[i].newEntry);
      if (fresh && fresh->type == ASSET_TYPE_LOADED_SOUND) addPackedLoadedSound(view(fresh->header));
    }
  }
  std::sort(g_list.sounds, g_list.sounds + g_list.count, comparePackedLoadedSounds);
}

void DB_ReadPackedLoadedSounds(bool countProgress) {
  if (!g_list.count) return;
  const uint64_t chunk = roundUp(std::min(g_list.largest, PACKED_SOUND_READ_MAX), STREAM_SECTOR_SIZE);
  // The staging buffer keeps a sector of room in front of where reads land.
  PMem_BeginAlloc(PACKED_SOUND_SCOPE, PMEM_SIDE_LOW);
  auto* staging = static_cast<uint8_t*>(
      PMem_Alloc(chunk + 2 * STREAM_SECTOR_SIZE, STREAM_SECTOR_SIZE, STAGING_USAGE_TAG, STAGING_TYPE));
  PMem_EndAlloc(PACKED_SOUND_SCOPE, PMEM_SIDE_LOW);

  StreamFile stream{};
  bool haveKey = false;
  uint16_t pack = 0;
  uint8_t localized = 0;
  for (uint32_t i = 0; i < g_list.count; ++i) {
    LoadedSoundPackView* sound = g_list.sounds[i];
    if (!haveKey || sound->packIndex != pack || sound->localized != localized) {
      if (StreamFile_IsOpen(&stream)) StreamFile_Close(&stream);
      StreamFileInfo info{};
      info.localized = sound->localized;
      info.packIndex = sound->packIndex;
      StreamFile_Open(&stream, &info);
      haveKey = true;
      pack = sound->packIndex;
      localized = sound->localized;
    }
    // A pack that does not open leaves its sounds for the next zone load.
    if (!StreamFile_IsOpen(&stream)) continue;
    if (!sound->data || sound->dataSize < sound->packSize) {
      Com_PrintWarning(CON_CHANNEL_SYSTEM,
                       "Loaded sound '%s' has room for %u bytes but pack %u holds %llu for it; not read\n",
                       sound->name ? sound->name : "", sound->data ? sound->dataSize : 0u, sound->packIndex,
                       static_cast<unsigned long long>(sound->packSize));
      continue;
    }
    if (copySound(&stream, sound, staging, chunk, countProgress)) {
      sound->packIndex = 0;
    } else {
      // Kept pending: the sound system must not play a sound whose data did
      // not arrive.
      Com_PrintWarning(CON_CHANNEL_SYSTEM, "Could not read loaded sound '%s' from pack %u (%llu bytes at %llu)\n",
                       sound->name ? sound->name : "", sound->packIndex,
                       static_cast<unsigned long long>(sound->packSize),
                       static_cast<unsigned long long>(sound->packOffset));
    }
  }
  if (StreamFile_IsOpen(&stream)) StreamFile_Close(&stream);
  PMem_Free(PACKED_SOUND_SCOPE, PMEM_SIDE_LOW);
}

PackedSoundListInfo DB_GetPackedLoadedSoundList() { return {g_list.count, g_list.largest, g_list.total}; }

const void* DB_GetPackedLoadedSound(uint32_t position) {
  return position < g_list.count ? g_list.sounds[position] : nullptr;
}
