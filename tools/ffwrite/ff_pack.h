// Stream packs ("soundfile%d.pak", "imagefile%d.pak"): entries laid end to
// end, each at its alignment, with zero padding between them. What a stream
// reference stores of an entry is its range (Range). Used by the tests, the
// benchmarks and the content tools.
//
//   FFPack pack;
//   FFPack::Range a = pack.add(FF_PatternBytes(5000, 1), 4096);
//   pack.padTo(4096);
//   pack.write("zone/soundfile3.pak");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class FFPack {
 public:
  struct Range {
    uint64_t offset;
    uint64_t length;
  };

  // Appends the bytes at the next multiple of alignment (a power of two, 1
  // for none); answers where they are.
  Range add(const std::vector<uint8_t>& bytes, uint64_t alignment = 1);
  // Zero bytes up to the next multiple of alignment (or to the size).
  void padTo(uint64_t alignment);
  void padToSize(uint64_t size);
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // Writes the pack (creating its folder); false when it cannot.
  bool write(const std::string& path) const;

 private:
  std::vector<uint8_t> bytes_;
};

// Bytes that differ with the seed and the position (so a read from a wrong
// place or a wrong entry shows): byte i of seed s.
uint8_t FF_PatternByte(uint32_t seed, uint64_t i);
std::vector<uint8_t> FF_PatternBytes(uint64_t count, uint32_t seed);

// The bytes as the database reads a streamed image part: one segment of one
// zlib block (the segment header of the plain size and the block kind, the
// block header of the compressed and the plain size), padded to 4 bytes.
// At most 65536 bytes fit one block; more throws FFWriteError.
std::vector<uint8_t> FF_BlockSegment(const std::vector<uint8_t>& bytes);
