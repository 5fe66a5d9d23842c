// What the script tests need of the real engine around the script module:
// the calling thread as the main thread (so recoverable errors unwind to the
// test instead of ending the process), no message boxes and no wait on the
// fatal path, and the console, where Sys_Error shows its message, written to
// standard error so that death tests can match the message.
#pragma once

#include <cstdio>

#include "core/error.h"
#include "platform/shim/win32/console.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

inline void ScrTest_ConsoleToStderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

inline void ScrTest_StartEngine() {
  Sys_SetUnattended();
  ShimConsole_SetOutputSinkForTest(ScrTest_ConsoleToStderr);
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Com_ResetErrorState();
}

inline void ScrTest_StopEngine() {
  Com_ResetErrorState();
  ShimConsole_SetOutputSinkForTest(nullptr);
}
