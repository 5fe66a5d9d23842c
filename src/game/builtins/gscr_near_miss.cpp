// The near-miss shot-stream parameters.
#include "game/builtins/gscr_near_miss.h"

#include <algorithm>
#include <mutex>

namespace {

struct NearMissGlobals {
  std::mutex lock;
  // Guarded by lock as one block: get copies all six values out under it and set stores all six
  // under it, so a reader never sees half of an update.
  NearMissShotStreamParams params = NEAR_MISS_SHOT_STREAM_DEFAULTS;
};
NearMissGlobals g_nearMiss;

// Clamps before it orders, so 5 and -3 become 5 and 0, then 0 and 5.
void orderedRange(int32_t& lo, int32_t& hi) {
  lo = std::max(lo, 0);
  hi = std::max(hi, 0);
  if (hi < lo) std::swap(lo, hi);
}

}  // namespace

NearMissShotStreamParams GScr_GetNearMissShotStreamParams() {
  std::lock_guard<std::mutex> hold(g_nearMiss.lock);
  return g_nearMiss.params;
}

void GScr_SetNearMissShotStreamParams(const NearMissShotStreamParams& params) {
  NearMissShotStreamParams p = params;
  // Written so that NaN, failing the comparison, becomes 0 as well.
  p.startSpread = p.startSpread > 0.0f ? p.startSpread : 0.0f;
  p.endSpread = p.endSpread > 0.0f ? p.endSpread : 0.0f;
  orderedRange(p.minDelay, p.maxDelay);
  orderedRange(p.minShots, p.maxShots);
  std::lock_guard<std::mutex> hold(g_nearMiss.lock);
  g_nearMiss.params = p;
}

void GScr_ResetNearMissShotStreamParams() { GScr_SetNearMissShotStreamParams(NEAR_MISS_SHOT_STREAM_DEFAULTS); }
