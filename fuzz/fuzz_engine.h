// What every fuzz target needs of the engine before its first input: the
// calling thread is the main thread with the numbered locks ready, message
// boxes answer at once, and printing is discarded (a fuzzer prints nothing
// but its findings).
#pragma once

#include <cstdint>

#include "core/print.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

inline void FuzzEngine_DiscardPrint(int32_t, const char*) {}

inline void FuzzEngine_Start() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  Com_SetPrintSink(FuzzEngine_DiscardPrint);
}

// The start a target makes once, before its first input.
inline void FuzzEngine_StartOnce() {
  static const bool started = (FuzzEngine_Start(), true);
  (void)started;
}

// A broken property stops the run where it broke, so the fuzzer keeps the
// input.
inline void FuzzCheck(bool ok) {
  if (!ok) __builtin_trap();
}
