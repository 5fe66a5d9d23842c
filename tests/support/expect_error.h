// Expecting the engine's recoverable error in a test: the test stands where
// the error-recovery point would be, so it takes the unwind and then forgets
// the error, as the recovery would (otherwise the next error counts as one
// raised during recovery, which is fatal).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/error.h"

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
