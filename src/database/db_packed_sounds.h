// Packed loaded sounds: a loaded sound whose sample data is not in its fast
// file names a byte range of a "soundfile" pack instead. After each zone's
// assets are in place the database thread lists every such sound and copies
// the data into the memory the sound's record points at, reading the packs
// in file order through one staging buffer. A sound whose data arrived has
// pack number 0, which tells the sound system the data is present.
#pragma once

#include <cstdint>

// Sounds one list holds: the size of the loaded-sound pool.
inline constexpr uint32_t MAX_PACKED_LOADED_SOUNDS = 7000;
// The staging buffer's reads: at most this many bytes at a time.
inline constexpr uint64_t PACKED_SOUND_READ_MAX = 0x100000;
// The physical-memory scope the staging buffer lives in, on side 0.
inline constexpr char PACKED_SOUND_SCOPE[] = "DB_ReadPackedLoadedSounds";

// Empties the list and adds every loaded sound (the copies that newer zones
// override, and those waiting to override, included) whose pack number is
// not 0, sorted by pack number and then by offset in the pack.
void DB_CollectPackedLoadedSounds();
// Copies the data of every listed sound, each pack's sounds in one forward
// pass; with countProgress every chunk's bytes go to the load progress.
// A sound whose data arrived whole gets pack number 0. A sound whose pack
// does not open, whose record has less room than its range, or whose read
// fails before the end keeps its pack number (it is listed again after the
// next zone load); the last two are reported on the console.
void DB_ReadPackedLoadedSounds(bool countProgress);

// The list (tests, diagnostics): its count, the largest size, the sum of
// the sizes, and the sound at a position.
struct PackedSoundListInfo {
  uint32_t count;
  uint64_t largestSize;
  uint64_t totalSize;
};
PackedSoundListInfo DB_GetPackedLoadedSoundList();
const void* DB_GetPackedLoadedSound(uint32_t position);
