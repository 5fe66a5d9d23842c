// libFuzzer target of water records: the input gives a record's size
// (any pair of words), the water picmip, a time and the spectrum's floats
// (any bits: infinities, not-a-numbers, huge rates). The load's reduction
// and a rebuild (without a device: the CPU part) run over it; a size that
// cannot be built is left as it was, and a built one stays within 4 to 64.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_water.h"
#include "script/scr_stringlist.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void quiet(int32_t, const char*) {}

template <typename T>
T take(const uint8_t*& data, size_t& size) {
  T v{};
  const size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ScrString_Init();
  Dvar_Init();
  Dvar_RegisterInt("r_picmip_water", 0, 0, 1, 0);
  Com_SetPrintSink(quiet);
  R_InitWaterTables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  const uint32_t width = take<uint32_t>(data, size);
  const uint32_t height = take<uint32_t>(data, size);
  Dvar_SetIntByName("r_picmip_water", take<uint8_t>(data, size) & 1);
  const float time = take<float>(data, size);
  // Arrays of the record's size where it is small enough to hold; larger
  // sizes are never built, so they get a token array that must stay
  // untouched.
  const uint64_t cells = uint64_t(width) * uint64_t(height);
  const size_t count = cells <= R_WATER_MAX_SIZE * R_WATER_MAX_SIZE ? size_t(cells) : 1;
  std::vector<float> a(count ? count : 1), b(a.size()), rate(a.size());
  for (size_t i = 0; i < count; ++i) {
    a[i] = take<float>(data, size);
    b[i] = take<float>(data, size);
    rate[i] = take<float>(data, size);
  }
  const std::vector<float> before = a;
  GfxImage image{};
  image.name = "fuzz_water";
  GfxWater water{};
  water.time = time;
  water.amplitudeA = a.data();
  water.amplitudeB = b.data();
  water.rate = rate.data();
  water.width = width;
  water.height = height;
  water.image = &image;
  const bool valid = R_WaterSizeIsValid(width, height);
  R_ApplyWaterPicmip(&water);
  if (!valid) {
    check(water.width == width && water.height == height);
    check(std::memcmp(a.data(), before.data(), a.size() * sizeof(float)) == 0);
  } else {
    check(water.width == water.height && water.width >= R_WATER_MIN_SIZE && water.width <= width);
  }
  R_UpdateWaterTexture(&water);
  check(image.texture == nullptr);
  return 0;
}
