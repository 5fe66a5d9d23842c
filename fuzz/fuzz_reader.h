// The bytes of one fuzz input read as the values a target draws from them:
// past the end every read is 0, so a short input is a valid one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;

  bool more() const { return at < size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  // Little-endian, the first byte read first.
  uint16_t u16() {
    const uint16_t low = byte();
    return static_cast<uint16_t>(low | byte() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | uint32_t{u16()} << 16;
  }
  // The next four bytes as a float's bits (any value: NaN, infinities).
  float bits() {
    const uint32_t word = u32();
    float v;
    std::memcpy(&v, &word, sizeof(v));
    return v;
  }
  // A float in [-range, range].
  float real(float range) { return (float(u16()) / 65535.0f * 2.0f - 1.0f) * range; }
  void point(float* out, float range) {
    for (int i = 0; i < 3; ++i) out[i] = real(range);
  }
};
