// Clocks in place of the Windows timers: a millisecond timer, the
// performance counter and the processor's time-stamp counter. Tests can
// install a virtual clock that only moves when they advance it (and when
// the engine sleeps, so that sleeps cost no real time).
#pragma once

#include <cstdint>

// Milliseconds since the clock started (wraps after 49 days, like the
// system timer it replaces).
uint32_t ShimClock_Milliseconds();
// The same count from the system's coarse clock (the tick count): much
// cheaper to read, and behind ShimClock_Milliseconds by up to one system
// tick (a few milliseconds). Compare its readings only with each other.
uint32_t ShimClock_CoarseMilliseconds();

// The performance counter and its ticks per second.
int64_t ShimClock_PerformanceCounter();
int64_t ShimClock_PerformanceFrequency();

// The time-stamp counter (processor cycles on hardware; under the virtual
// clock, virtual microseconds times ShimClock_VirtualTimeStampRate).
uint64_t ShimClock_TimeStamp();

// True when the time-stamp counter ticks at one rate whatever the
// processor's clock and sleep states (the processor says so through cpuid):
// its rate can then be measured across a sleep. Always false under the
// virtual clock, whose time stamps move only as the tests advance it.
bool ShimClock_TimeStampIsInvariant();

// Sleeps for ms milliseconds; under the virtual clock advances it instead.
void ShimClock_Sleep(uint32_t ms);
// Sleeps for ms milliseconds of real time under either clock: the pause of
// a loop that waits for another thread's work to end. How long such a wait
// takes depends on the machine, not on the game, so under the virtual clock
// it must not count as time passing for the thread it waits on.
void ShimClock_SleepReal(uint32_t ms);

// Virtual clock for tests. While installed, every reading above derives
// from the virtual time, which starts at startMs and moves only through
// ShimClock_Advance*/ShimClock_Sleep.
inline constexpr uint64_t ShimClock_VirtualTimeStampRate = 3'000'000'000ull;
void ShimClock_InstallVirtual(uint32_t startMs = 0);
void ShimClock_UninstallVirtual();
bool ShimClock_IsVirtual();
void ShimClock_AdvanceMs(uint32_t ms);
void ShimClock_AdvanceUs(uint64_t us);
// Wall-clock seconds since 1970; under the virtual clock the seconds set
// here plus the virtual time's whole seconds since they were set.
uint32_t ShimClock_UnixTime();
void ShimClock_SetVirtualUnixTime(uint32_t seconds);
