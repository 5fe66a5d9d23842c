// What the math tests need of the real engine: the test's thread as the main
// thread, so that a recoverable error unwinds to the test, and a way to catch
// such an error and look at its code and text afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

class MathTestEngine : public ::testing::Environment {
 public:
  void SetUp() override {
    Sys_SetUnattended();
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    Com_ResetErrorState();
  }
  void TearDown() override { Com_ResetErrorState(); }
};

inline ::testing::Environment* const kMathTestEngine = ::testing::AddGlobalTestEnvironment(new MathTestEngine);

// The code and text of the last error MathTest_RaisesError caught.
struct MathTestErrorRecord {
  int code = -1;
  std::string text;
};

inline MathTestErrorRecord& MathTest_LastError() {
  static MathTestErrorRecord record;
  return record;
}

// Runs fn; true when it raised the common error, whose code and text are
// then kept in MathTest_LastError. The test is the recovery point, so the
// error state is reset: the next error would otherwise count as raised
// during recovery, which is fatal.
template <typename Fn>
bool MathTest_RaisesError(Fn fn) {
  try {
    fn();
  } catch (const ComErrorUnwind& unwind) {
    MathTest_LastError().code = unwind.code;
    MathTest_LastError().text = Com_GetErrorText();
    Com_ResetErrorState();
    return true;
  }
  return false;
}

#define EXPECT_COM_ERROR(...) \
  EXPECT_TRUE(MathTest_RaisesError([&] { __VA_ARGS__; })) << "no error raised by: " #__VA_ARGS__
