/*
 * Builds a stream pack in one growing byte buffer, and makes pattern bytes and zlib segments to
 * put in it. Adding an entry pads first and then appends, so its range holds for the written file
 * too. Padding never shortens the buffer, and writing leaves it as it is.
 */
#include "ff_pack.h"

#include <filesystem>
#include <fstream>

#include "database/db_file.h"
#include "ff_writer.h"

FFPack::Range FFPack::add(const std::vector<uint8_t>& bytes, uint64_t alignment) {
  padTo(alignment);
  const Range r{bytes_.size(), bytes.size()};
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return r;
}

void FFPack::padTo(uint64_t alignment) {
  // Clearing the low bits rounds up for powers of two alone: 5000 bytes at 4096 give 9095 & ~4095
  // = 8192.
  if (alignment > 1) padToSize((bytes_.size() + alignment - 1) & ~(alignment - 1));
}

void FFPack::padToSize(uint64_t size) {
  if (size > bytes_.size()) bytes_.resize(size, 0);
}

bool FFPack::write(const std::string& path) const {
  std::error_code ec;
  const std::filesystem::path p(path);
  // A folder that cannot be made is not reported here; the open below then fails.
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
  return static_cast<bool>(out);
}

uint8_t FF_PatternByte(uint32_t seed, uint64_t i) {
  uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull ^ (uint64_t{seed} << 32 | seed);
  x ^= x >> 29;
  return static_cast<uint8_t>(x ^ (x >> 8));
}

std::vector<uint8_t> FF_PatternBytes(uint64_t count, uint32_t seed) {
  std::vector<uint8_t> out(count);
  for (uint64_t i = 0; i < count; ++i) out[i] = FF_PatternByte(seed, i);
  return out;
}

std::vector<uint8_t> FF_BlockSegment(const std::vector<uint8_t>& bytes) {
  if (bytes.size() > 65536) throw FFWriteError("a block holds at most 65536 bytes");
  const std::vector<uint8_t> block = FF_Deflate(bytes.data(), bytes.size());
  std::vector<uint8_t> out;
  auto put = [&out](uint64_t value, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(bytes.size(), 8);
  put(0, 3);
  out.push_back(DB_FF_BLOCK_ZLIB);
  // This is the zlib length before padding: a 10-byte block after the 20 header bytes ends at 30,
  // padded to 32.
  put(block.size(), 4);
  put(bytes.size(), 4);
  out.insert(out.end(), block.begin(), block.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}
