/*
 * Serves millisecond, microsecond, time-stamp and wall-clock readings from one of two sources: the
 * system's clocks, or a counter of virtual microseconds. A shared atomic flag picks the source at
 * the time of each call, so installing or removing the virtual clock takes effect for all threads.
 * The virtual counter moves through the advance functions, which ShimClock_Sleep also uses while
 * that clock is installed. The virtual wall clock is derived from the same counter.
 */
#include "platform/shim/win32/clock.h"

#include <cpuid.h>
#include <time.h>
#include <x86intrin.h>

#include <atomic>
#include <ctime>
#include <chrono>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

struct ClockState {
  // Zero point of the real readings. startMs is computed from it, so start must be declared first.
  SteadyClock::time_point start = SteadyClock::now();
  // The start in whole milliseconds of the monotonic clock both readings
  // come from (the steady clock is that clock).
  int64_t startMs = std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
  std::atomic<bool> isVirtual{false};
  std::atomic<uint64_t> virtualUs{0};
};
ClockState g_clock;

uint64_t realUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - g_clock.start)
      .count();
}

uint64_t nowUs() {
  return g_clock.isVirtual.load(std::memory_order_acquire)
             ? g_clock.virtualUs.load(std::memory_order_acquire)
             : realUs();
}

}  // namespace

// The cast keeps the low 32 bits, which is what makes the count wrap.
uint32_t ShimClock_Milliseconds() { return static_cast<uint32_t>(nowUs() / 1000); }

uint32_t ShimClock_CoarseMilliseconds() {
  if (g_clock.isVirtual.load(std::memory_order_acquire))
    return static_cast<uint32_t>(g_clock.virtualUs.load(std::memory_order_acquire) / 1000);
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  // Subtracting startMs puts the coarse reading on the same zero point as realUs.
  return static_cast<uint32_t>(int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1'000'000 - g_clock.startMs);
}

int64_t ShimClock_PerformanceCounter() { return static_cast<int64_t>(nowUs()); }
int64_t ShimClock_PerformanceFrequency() { return 1'000'000; }

uint64_t ShimClock_TimeStamp() {
  // The rate divided by a million is 3000 ticks per virtual microsecond.
  if (g_clock.isVirtual.load(std::memory_order_acquire))
    return g_clock.virtualUs.load(std::memory_order_acquire) * (ShimClock_VirtualTimeStampRate / 1'000'000);
  return __rdtsc();
}

// The leaf's existence is checked before it is queried.
bool ShimClock_TimeStampIsInvariant() {
  if (g_clock.isVirtual.load(std::memory_order_acquire)) return false;
  // The extended leaf 0x80000007 reports the invariant counter in bit 8 of
  // edx; a processor without the leaf makes no such promise.
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // (The headers of GCC and clang give the highest leaf different types.)
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000007u) return false;
  if (!__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx)) return false;
  return (edx & (1u << 8)) != 0;
}

void ShimClock_Sleep(uint32_t ms) {
  if (g_clock.isVirtual.load(std::memory_order_acquire)) {
    ShimClock_AdvanceMs(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void ShimClock_SleepReal(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void ShimClock_InstallVirtual(uint32_t startMs) {
  // The time is stored before the flag, so a thread that sees the flag set also sees the new start
  // time.
  g_clock.virtualUs.store(uint64_t{startMs} * 1000, std::memory_order_release);
  g_clock.isVirtual.store(true, std::memory_order_release);
}

// Real readings resume from the original start; the virtual counter keeps its value.
void ShimClock_UninstallVirtual() { g_clock.isVirtual.store(false, std::memory_order_release); }

bool ShimClock_IsVirtual() { return g_clock.isVirtual.load(std::memory_order_acquire); }

void ShimClock_AdvanceMs(uint32_t ms) { ShimClock_AdvanceUs(uint64_t{ms} * 1000); }

// An atomic add, so advances from several threads all count.
void ShimClock_AdvanceUs(uint64_t us) { g_clock.virtualUs.fetch_add(us, std::memory_order_acq_rel); }

namespace {
// The virtual wall clock: its seconds and the virtual time they were set at.
std::atomic<uint64_t> virtualUnixBase{1'700'000'000ull << 32};
}  // namespace

void ShimClock_SetVirtualUnixTime(uint32_t seconds) {
  const uint64_t nowSeconds = g_clock.virtualUs.load(std::memory_order_acquire) / 1'000'000;
  // Packs the wall seconds into the high half and the virtual seconds into the low half, so that
  // one atomic load gives a matching pair.
  virtualUnixBase.store((uint64_t{seconds} << 32) | (nowSeconds & 0xffffffffu), std::memory_order_release);
}

uint32_t ShimClock_UnixTime() {
  if (!ShimClock_IsVirtual()) return static_cast<uint32_t>(std::time(nullptr));
  const uint64_t base = virtualUnixBase.load(std::memory_order_acquire);
  const uint64_t nowSeconds = g_clock.virtualUs.load(std::memory_order_acquire) / 1'000'000;
  // If 1000 was set at virtual second 5, a reading at second 12 gives 1000 + (12 - 5) = 1007.
  return static_cast<uint32_t>((base >> 32) + (nowSeconds - (base & 0xffffffffu)));
}
