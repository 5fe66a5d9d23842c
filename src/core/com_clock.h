// The engine's clocks: the millisecond frame clock, microseconds from the
// processor's time-stamp counter, and wall-clock seconds.
#pragma once

#include <cstdint>

// Milliseconds since the first call of any clock.
uint32_t Sys_Milliseconds();
// Sys_Milliseconds from the system's coarse clock: cheap enough to read in
// the tightest loop, behind Sys_Milliseconds by up to a few milliseconds.
// Compare its readings only with each other.
uint32_t Sys_MillisecondsCoarse();
// The system millisecond timer itself.
uint32_t Sys_MillisecondsRaw();
// Microseconds from the time-stamp counter since the first call of any clock.
uint64_t Sys_Microseconds();
// Whole seconds since 1970-01-01 00:00 UTC.
uint32_t Sys_UnixTime();

// Measures the time-stamp rate against the performance counter over a
// quarter of a second.
void Sys_InitTimer();
// Milliseconds and microseconds per time-stamp tick (0 before Sys_InitTimer).
double Sys_MsecPerTick();
double Sys_UsecPerTick();

// Sleeps the calling thread (under the virtual clock, advances it).
void Sys_Sleep(uint32_t ms);

// Forgets the clock base and the measured rate (tests).
void Sys_ResetClocks();
