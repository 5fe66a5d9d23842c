// Events in place of the Windows event objects: manual-reset events stay set
// until reset; auto-reset events let one waiter through and clear
// themselves. Timed waits follow the clock of clock.h: under the virtual
// clock a wait that runs out costs no real time and moves the virtual clock
// to its deadline, as a sleep does.
#pragma once

#include <cstdint>

struct ShimEvent;  // opaque

inline constexpr uint32_t SHIM_INFINITE = 0xFFFFFFFFu;

ShimEvent* ShimEvent_Create(bool manualReset, bool initiallySet);
void ShimEvent_Destroy(ShimEvent* event);
void ShimEvent_Set(ShimEvent* event);
void ShimEvent_Reset(ShimEvent* event);
// True when the event is set (does not consume an auto-reset event).
bool ShimEvent_IsSet(const ShimEvent* event);
// Waits up to timeoutMs (SHIM_INFINITE: no limit); true when the event was
// set (an auto-reset event is then cleared), false on time-out. A time-out of
// 0 only tests.
bool ShimEvent_Wait(ShimEvent* event, uint32_t timeoutMs);
