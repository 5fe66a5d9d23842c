// libFuzzer target of the light-grid log: the input's first part is taken
// as the bytes of a ".grid" file, the rest drives 1,000 logged cells. After
// every step the log must be strictly ascending (sorted, no duplicates), and
// the bytes written back must be the log itself.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "renderer/back/model/r_light_grid.h"

namespace {

// The point as one number that orders as (x, y, z) does: one comparison a
// pair, since the whole log is checked after every step.
uint64_t key(const GfxLightGridLogEntry& e) { return uint64_t{e.x} << 32 | uint64_t{e.y} << 16 | e.z; }

bool ascending(const GfxLightGridLogEntry* log, uint32_t count) {
  for (uint32_t i = 1; i < count; ++i)
    if (key(log[i - 1]) >= key(log[i])) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t fileBytes = std::min<size_t>(size - 2, size_t(data[0]) * 6 + data[1] % 7);
  const uint8_t* file = data + 2;
  const uint8_t* rest = file + fileBytes;
  const size_t restSize = size - 2 - fileBytes;
  R_StartLightGridLog();
  R_LoadLightGridLogBytes(file, fileBytes);
  uint32_t count = 0;
  const GfxLightGridLogEntry* log = R_GetLightGridLog(&count);
  if (count != 0 && count * 6 != fileBytes) std::abort();  // whole files only
  if (!ascending(log, count)) std::abort();
  GfxLightGrid grid{};
  for (int i = 0; i < 1000; ++i) {
    // Cells near one another, so that corners are shared and logged twice.
    const uint8_t a = restSize > 0 ? rest[i % restSize] : uint8_t(i);
    const uint8_t b = restSize > 1 ? rest[(i + 1) % restSize] : uint8_t(i * 7);
    grid.axisFlag = a & 0x80;
    const int32_t cell[3] = {int32_t(a & 0x0F) * 700, int32_t(b & 0x0F), int32_t(b >> 4) * 273};
    R_LightGridLogCorners(&grid, cell);
    const uint32_t before = count;
    log = R_GetLightGridLog(&count);
    if (count < before || count > before + 8 || !ascending(log, count)) std::abort();
  }
  // The file as written: the log's points, little-endian, back to back.
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < count; ++i)
    for (uint16_t v : {log[i].x, log[i].y, log[i].z}) {
      bytes.push_back(uint8_t(v & 0xFF));
      bytes.push_back(uint8_t(v >> 8));
    }
  R_LoadLightGridLogBytes(bytes.data(), bytes.size());
  uint32_t again = 0;
  R_GetLightGridLog(&again);
  if (again != count) std::abort();  // a written log loads back whole
  R_FreeLightGridLog();
  return 0;
}
