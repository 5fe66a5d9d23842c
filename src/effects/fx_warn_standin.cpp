// The effects' numbered warnings, printed at most once per repeat interval,
// until the renderer's warning table takes them.
#include <atomic>

#include "core/com_clock.h"
#include "core/print.h"
#include "effects/fx_system.h"
#include "effects/fx_warn_standin.h"

namespace {

// Each warning number owns one slot of atomics, so FX_RaiseWarning counts and throttles without a
// lock. A raise is counted first, then passes the interval test, and one thread claims the right
// to print. The test controls read and clear the same slots.
constexpr uint32_t REPEAT_INTERVAL_MSEC = 5000;
constexpr int32_t WARNING_COUNT = 128;

struct WarningSlot {
  std::atomic<int32_t> raised{0};
  std::atomic<int32_t> printed{0};
  std::atomic<uint32_t> lastPrint{0};
  // A flag of its own, because a lastPrint of 0 cannot mean "not yet": a first warning raised at
  // clock 3000 would give 3000 - 0 < 5000 and be held back.
  std::atomic<bool> everPrinted{false};
};
WarningSlot g_warnings[WARNING_COUNT];

const char* warningText(int32_t number) {
  switch (number) {
    case FX_WARN_SPOT_LIGHT_LIMIT:
      return "FX_SPOT_LIGHT_LIMIT(2) exceeded - not spawning spot light effect\n";
    case FX_WARN_EFFECT_LIMIT:
      return "FX_EFFECT_LIMIT(2048) exceeded - not spawning fx. (run 'fxDumpActive' to see all active fx).\n";
    case FX_WARN_BOLT_LIMIT:
      return "FX_BOLT_LIMIT(512) exceeded - not spawning bolted effect\n";
    case FX_WARN_SPAWN_REQUEST_LIMIT:
      return "Maximum number of effects reach for the frame.  All other requests will be ignored.\n";
    default:
      return nullptr;
  }
}

}  // namespace

void FX_RaiseWarning(int32_t number) {
  if (number < 0 || number >= WARNING_COUNT) return;
  WarningSlot& slot = g_warnings[number];
  slot.raised.fetch_add(1, std::memory_order_relaxed);
  const uint32_t now = Sys_Milliseconds();
  uint32_t last = slot.lastPrint.load(std::memory_order_relaxed);
  const bool first = !slot.everPrinted.load(std::memory_order_relaxed);
  // The unsigned difference stays right when the clock wraps: last 0xFFFFFF00 and now 0x100 give
  // 512 ms.
  if (!first && now - last < REPEAT_INTERVAL_MSEC) return;
  // Threads that read the same old time race here; the first to store its own time goes on to
  // print, and the others leave with only their raise counted.
  if (!slot.lastPrint.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  slot.everPrinted.store(true, std::memory_order_relaxed);
  slot.printed.fetch_add(1, std::memory_order_relaxed);
  if (const char* text = warningText(number)) Com_PrintWarning(CON_CHANNEL_SYSTEM, "%s", text);
}

int32_t FX_StandInWarningRaised(int32_t number) {
  return number >= 0 && number < WARNING_COUNT ? g_warnings[number].raised.load() : 0;
}
int32_t FX_StandInWarningPrinted(int32_t number) {
  return number >= 0 && number < WARNING_COUNT ? g_warnings[number].printed.load() : 0;
}
void FX_StandInResetWarnings() {
  for (WarningSlot& slot : g_warnings) {
    slot.raised.store(0);
    slot.printed.store(0);
    slot.lastPrint.store(0);
    slot.everPrinted.store(false);
  }
}
