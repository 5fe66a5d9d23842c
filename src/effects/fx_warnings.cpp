// The effect system's numbered warnings: printed through the renderer's
// warning table (once, then held back for its repeat delay) and counted.
#include <atomic>

#include "effects/fx_system.h"
#include "renderer/front/r_warnings.h"

namespace {

struct WarningCount {
  std::atomic<int32_t> raised{0};
  std::atomic<int32_t> printed{0};
};
WarningCount g_counts[R_WARNING_COUNT];

bool known(int32_t number) { return number >= 0 && number < R_WARNING_COUNT; }

}  // namespace

void FX_RaiseWarning(int32_t number) {
  if (!known(number)) return;
  g_counts[number].raised.fetch_add(1, std::memory_order_relaxed);
  // The effects' warnings take no arguments: their limits are in the texts.
  if (R_WarnOncePerFrame(number)) g_counts[number].printed.fetch_add(1, std::memory_order_relaxed);
}

int32_t FX_WarningRaisedCount(int32_t number) {
  return known(number) ? g_counts[number].raised.load(std::memory_order_relaxed) : 0;
}
int32_t FX_WarningPrintedCount(int32_t number) {
  return known(number) ? g_counts[number].printed.load(std::memory_order_relaxed) : 0;
}
void FX_ResetWarningCounts() {
  for (WarningCount& c : g_counts) {
    c.raised.store(0, std::memory_order_relaxed);
    c.printed.store(0, std::memory_order_relaxed);
  }
}
