// What the memory tests need of the real engine around the memory module,
// set up once per test process (death-test children included):
// - the test's thread is the main thread, so a recoverable error unwinds to
//   the test instead of ending the process;
// - no message boxes and no wait on the fatal path;
// - the console, where Sys_Error shows its message on the main thread, goes
//   to standard error, where death tests match it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/error.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

inline void MemTest_ConsoleToStderr(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

class MemTestEngine : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetUnattended();
    ShimConsole_SetOutputSinkForTest(MemTest_ConsoleToStderr);
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
  }
  void TearDown() override {
    Com_ResetErrorState();
    ShimConsole_SetOutputSinkForTest(nullptr);
  }
};

inline ::testing::Environment* const kMemTestEngine = ::testing::AddGlobalTestEnvironment(new MemTestEngine);

// True when the n bytes at p are all zero.
inline bool allZero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

// Runs fn and returns the text of the common error it raised ("" if none).
// The test is the recovery point: it forgets the error afterwards, or the
// next one would count as raised during recovery, which is fatal.
template <typename Fn>
std::string errorOf(Fn fn) {
  try {
    fn();
  } catch (const ComErrorUnwind&) {
    std::string text = Com_GetErrorText();
    Com_ResetErrorState();
    return text;
  }
  return "";
}

// For death tests of a fatal error off the main thread, where the fatal
// path shows its message only in the (unattended, so silent) message box:
// the exit throws instead, the message the fatal path kept goes to standard
// error, and the process ends with the exit's code.
template <typename Fn>
void MemTest_RunToFatalExit(Fn fn) {
  ShimProcess_SetExitThrows(true);
  try {
    fn();
  } catch (const ShimProcessExit& exit) {
    std::fprintf(stderr, "%s\n", Sys_GetFatalMessage());
    std::fflush(stderr);
    std::_Exit(exit.code & 0xFF);
  }
  ShimProcess_SetExitThrows(false);
}

// For death tests of the fatal boxes (out of memory, disk full), which show
// their text only in a message box and never wait for the console: the
// calling process goes back to attended mode, where the box is written to
// standard error. Call it first inside the death test's statement.
inline void MemTest_ShowFatalBoxes() {
  Sys_ResetMessagesForTest();
  ShimMsgBox_SetQuiet(false);
}
