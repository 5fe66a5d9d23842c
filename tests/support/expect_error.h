// Expecting the engine's recoverable error in a test: the test stands where
// the error-recovery point would be, so it takes the unwind and then forgets
// the error, as the recovery would (otherwise the next error counts as one
// raised during recovery, which is fatal).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_threads.h"

// Runs fn expecting a Com_Error; returns its code (-1 and a test failure
// when none came) and leaves the text in *text.
inline int32_t ExpectComError(const std::function<void()>& fn, std::string* text = nullptr) {
  try {
    fn();
  } catch (const ComErrorUnwind& e) {
    if (text) *text = Com_GetErrorText();
    Com_ResetErrorState();
    return e.code;
  }
  ADD_FAILURE() << "expected Com_Error";
  return -1;
}

// Runs fn expecting the fatal exit (Sys_Error), with the process exit
// switched to a throw (ShimProcess_SetExitThrows); returns the fatal
// message ("" and a test failure when none came) and lets the engine go on
// as before the exit.
inline std::string ExpectFatalError(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const ShimProcessExit&) {
    std::string text = Sys_GetFatalMessage();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
    return text;
  }
  ADD_FAILURE() << "expected the fatal exit";
  return "";
}
