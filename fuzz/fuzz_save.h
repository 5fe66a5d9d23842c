// A fuzz input as a save file: the bytes written through the save writer as
// one segment, so a loader reads exactly them and then meets the segment's
// end. The room left over covers the writer's worst-case expansion of
// incompressible bytes and its per-record reserve.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory/memfile.h"

inline std::vector<uint8_t> FuzzSave_Image(const uint8_t* data, size_t size, bool compressed = true) {
  std::vector<uint8_t> buffer(size * 2 + 4096);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), compressed, false);
  if (size > 0) MemFile_WriteData(&f, static_cast<int32_t>(size), data);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

// Changes a sound section by the input: from `first` on, each 5-byte record
// is an offset (taken modulo the section's size) and a byte XORed in there;
// with `cut` the section then ends at the last offset touched.
inline void FuzzSave_Mutate(std::vector<uint8_t>* bytes, const uint8_t* data, size_t size, size_t first, bool cut) {
  size_t cutAt = bytes->size();
  for (size_t at = first; at + 5 <= size && !bytes->empty(); at += 5) {
    uint32_t offset;
    std::memcpy(&offset, data + at, 4);
    const size_t i = offset % bytes->size();
    (*bytes)[i] ^= data[at + 4];
    cutAt = i;
  }
  if (cut) bytes->resize(cutAt);
}

// The memory file's own record coding, read as its reader reads records: a
// head byte below 64 is that many plus one literal bytes; any other head is
// head / 64 literal bytes and then head % 64 + 1 zeros. An input in this
// coding reaches the long runs of zeros a real save holds in a few bytes.
// Expands to at most limit bytes.
inline std::vector<uint8_t> FuzzSave_Expand(const uint8_t* data, size_t size, size_t limit = 1 << 20) {
  std::vector<uint8_t> out;
  for (size_t at = 0; at < size && out.size() < limit;) {
    const uint8_t head = data[at++];
    const size_t literals = head < 64 ? size_t{head} + 1 : size_t{head} / 64;
    const size_t zeros = head < 64 ? 0 : size_t{head} % 64 + 1;
    for (size_t i = 0; i < literals && at < size; ++i) out.push_back(data[at++]);
    out.insert(out.end(), zeros, 0);
  }
  if (out.size() > limit) out.resize(limit);
  return out;
}
