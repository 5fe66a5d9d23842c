#include "core/com_clock.h"

#include <ctime>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"

namespace {

struct ClockState {
  bool timerInitialized = false;
  uint32_t timeBase = 0;
  uint64_t tscBase = 0;
  double msecPerTick = 0.0;
  double usecPerTick = 0.0;
};
ClockState g_clock;

void initBase() {
  if (g_clock.timerInitialized) return;
  g_clock.timeBase = ShimClock_Milliseconds();
  g_clock.tscBase = ShimClock_TimeStamp();
  g_clock.timerInitialized = true;
}

}  // namespace

uint32_t Sys_MillisecondsRaw() { return ShimClock_Milliseconds(); }

uint32_t Sys_Milliseconds() {
  initBase();
  return ShimClock_Milliseconds() - g_clock.timeBase;
}

uint32_t Sys_MillisecondsCoarse() {
  initBase();
  return ShimClock_CoarseMilliseconds() - g_clock.timeBase;
}

uint64_t Sys_Microseconds() {
  initBase();
  return static_cast<uint64_t>(static_cast<double>(ShimClock_TimeStamp() - g_clock.tscBase) *
                               g_clock.usecPerTick);
}

uint32_t Sys_UnixTime() { return ShimClock_UnixTime(); }

// Priority of a thread that must not be interrupted while it measures.
constexpr int32_t THREAD_PRIORITY_TIME_CRITICAL = 15;

void Sys_InitTimer() {
  const bool isVirtual = ShimClock_IsVirtual();
  // Every thread may run anywhere while this one measures, and this one runs
  // ahead of them, so the quarter second is not stretched by waiting.
  Sys_ApplyThreadAffinity(AFFINITY_ALL);
  ShimThread* self = ShimThread_Current();
  const int32_t oldPriority = self ? ShimThread_GetPriority(self) : 0;
  if (self) ShimThread_SetPriority(self, THREAD_PRIORITY_TIME_CRITICAL);
  ShimClock_Sleep(0);
  // A counter whose rate changes with the processor's clock or stops in its
  // sleep states is measured only while the processor is kept busy on one
  // core; an invariant one ticks at the same rate while this thread sleeps,
  // so the quarter second is slept and costs no processor time.
  const bool sleepWhileMeasuring = !isVirtual && ShimClock_TimeStampIsInvariant();
  const int64_t freq = ShimClock_PerformanceFrequency();
  // A time stamp and the counter read as one moment: the counter on both
  // sides of the stamp, again while a preemption came between them (it
  // would add its length to one side of the quarter second).
  auto readPair = [freq](uint64_t* tsc, int64_t* counter) {
    for (int32_t attempt = 0;; ++attempt) {
      const int64_t before = ShimClock_PerformanceCounter();
      *tsc = ShimClock_TimeStamp();
      const int64_t after = ShimClock_PerformanceCounter();
      *counter = before + (after - before) / 2;
      if (after - before <= freq / 100000 || attempt == 15) return;
    }
  };
  uint64_t tscStart = 0;
  int64_t counterStart = 0;
  readPair(&tscStart, &counterStart);
  int64_t counterEnd = counterStart;
  const int64_t quarterSecond = freq / 4;
  while (counterEnd - counterStart <= quarterSecond) {
    if (isVirtual) {
      ShimClock_AdvanceUs(1000);
    } else if (sleepWhileMeasuring) {
      // The rest of the quarter second, rounded up to a whole millisecond.
      const int64_t left = quarterSecond - (counterEnd - counterStart);
      ShimClock_Sleep(static_cast<uint32_t>(left * 1000 / freq + 1));
    }
    counterEnd = ShimClock_PerformanceCounter();
  }
  uint64_t tscEnd = 0;
  readPair(&tscEnd, &counterEnd);
  const double secondsPerTick = static_cast<double>(counterEnd - counterStart) /
                                (static_cast<double>(tscEnd - tscStart) * static_cast<double>(freq));
  if (self) ShimThread_SetPriority(self, oldPriority);
  Sys_ApplyThreadAffinity(AFFINITY_NONE);
  g_clock.msecPerTick = secondsPerTick * 1000.0;
  g_clock.usecPerTick = secondsPerTick * 1000000.0;
}

double Sys_MsecPerTick() { return g_clock.msecPerTick; }
double Sys_UsecPerTick() { return g_clock.usecPerTick; }

void Sys_ResetClocks() { g_clock = ClockState{}; }

void Sys_Sleep(uint32_t ms) { ShimClock_Sleep(ms); }
