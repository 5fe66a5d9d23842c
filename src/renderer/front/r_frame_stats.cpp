// The frame statistics record and the dynamic text colours.
#include "renderer/front/r_frame_stats.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "renderer/front/r_xmodel_surfs.h"
#include "renderer/r_public.h"

namespace {

std::atomic<GfxFrameStatsRecord*> g_stats{nullptr};
std::atomic<int32_t> g_lightingLowWater{0};
// Codes "8", "9", ":" and ";".
uint8_t g_textColors[4][4] = {};

uint8_t toByte(float x) {
  // Rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128.
  const float v = std::floor(x * 255.0f + 0.5f);
  // The negated comparison also catches NaN, which must not reach the integer cast.
  if (!(v >= 1.0f)) return 0;  // below 1, negative or not a number
  return v >= 255.0f ? 255 : static_cast<uint8_t>(v);
}

void pack(const float* colour, uint8_t* out) {
  // A null colour stores four zero bytes.
  for (int i = 0; i < 4; ++i) out[i] = colour ? toByte(colour[i]) : 0;
}

}  // namespace

void R_SetFrameStatsRecord(void* record) {
  auto* r = static_cast<GfxFrameStatsRecord*>(record);
  // Registering the same record again keeps its running minimum. The reset comes before the store
  // below, so an updater that loads the new pointer does not start from leftover values.
  if (r && r != g_stats.load()) {
    r->skinnedCacheMinFreeBytes = R_FRAME_STATS_UNSET;
    r->lightingCacheLowWater = R_FRAME_STATS_UNSET;
  }
  g_stats.store(r);
}

GfxFrameStatsRecord* R_GetFrameStatsRecord() { return g_stats.load(); }

void R_UpdateFrameStats(int32_t freeBytes, int32_t lightingLowWater) {
  GfxFrameStatsRecord* r = g_stats.load();
  if (!r) return;
  r->skinnedCacheFreeBytes = freeBytes;
  // The unset value is the largest int32_t, so the first frame's figure replaces it. Frames of
  // 500, 300 and 400 free bytes leave 300.
  r->skinnedCacheMinFreeBytes = std::min(r->skinnedCacheMinFreeBytes, freeBytes);
  r->lightingCacheLowWater = lightingLowWater;
}

void R_SetLightingCacheLowWater(int32_t freeEntries) { g_lightingLowWater.store(freeEntries); }

void R_UpdateFrameStatsFromFrame() {
  // Without the cap, a use above the cache size would wrap the unsigned subtraction; with it the
  // result is 0 free bytes.
  const uint32_t used = std::min(R_GetDObjArenaUse().cacheBytes, R_SKINNED_CACHE_BYTES);
  R_UpdateFrameStats(static_cast<int32_t>(R_SKINNED_CACHE_BYTES - used), g_lightingLowWater.load());
}

void R_SetDynamicTextColors(const float* colour8, const float* colour9, const float* colour10) {
  pack(colour8, g_textColors[0]);
  pack(colour9, g_textColors[1]);
  pack(colour10, g_textColors[2]);
}

void R_SetDynamicTextColor11(const float* colour) { pack(colour, g_textColors[3]); }

bool R_GetDynamicTextColor(char code, uint8_t out[4]) {
  // In ASCII ':' and ';' follow '9', so the four codes map to slots 0 to 3. For other codes out is
  // left untouched.
  if (code < '8' || code > ';') return false;
  std::memcpy(out, g_textColors[code - '8'], 4);
  return true;
}
