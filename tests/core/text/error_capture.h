// Runs code that is expected to raise the common error and reports the code
// and the text; resets the error state afterwards so the next test starts
// clean.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/error.h"

struct CapturedError {
  int32_t code;
  std::string text;
};

inline std::optional<CapturedError> CaptureComError(const std::function<void()>& body) {
  std::optional<CapturedError> captured;
  try {
    body();
  } catch (const ComErrorUnwind& unwind) {
    captured = CapturedError{unwind.code, Com_GetErrorText()};
  }
  Com_ResetErrorState();
  return captured;
}
