// libFuzzer target of the moving sun: random directions (zero, tiny, huge,
// equal), start and end times, accelerating and decelerating times and
// sample times. Every result is finite and of unit length, or zero for a
// move between zero vectors.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "renderer/front/r_sun_override.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
  int32_t time() {
    // Mostly near each other, sometimes anywhere in the range.
    const uint8_t kind = byte();
    return kind < 200 ? int32_t(word() % 20001) - 10000 : int32_t(word());
  }
  float component() {
    const uint8_t kind = byte();
    if (kind < 16) return 0.0f;
    if (kind < 24) return (kind & 1 ? 1e-30f : -1e-30f);
    if (kind < 32) return (kind & 1 ? 1e30f : -1e30f);
    return float(int32_t(word() % 20001) - 10000) / 1000.0f;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r{data, size};
  float from[3], to[3];
  for (float& v : from) v = r.component();
  if (r.byte() < 32) {
    std::memcpy(to, from, sizeof(to));
  } else {
    for (float& v : to) v = r.component();
  }
  const int32_t start = r.time(), end = r.time();
  const int32_t accel = r.byte() < 64 ? 0 : r.time(), decel = r.byte() < 64 ? 0 : r.time();
  for (int sample = 0; sample < 8; ++sample) {
    const int32_t t = sample == 0 ? start : sample == 1 ? end : r.time();
    float out[3];
    R_SunOverrideEvalDirection(from, to, start, end, accel, decel, t, out);
    for (float v : out)
      if (!std::isfinite(v)) std::abort();
    const double len = std::sqrt(double(out[0]) * out[0] + double(out[1]) * out[1] + double(out[2]) * out[2]);
    if (len != 0.0 && std::fabs(len - 1.0) > 1e-3) std::abort();
  }
  return 0;
}
