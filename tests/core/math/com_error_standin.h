// Test-only stand-in for the engine's Com_Error: records the code and the
// formatted text, then unwinds by throwing ComErrorUnwind as the real one
// does for the recoverable codes. The math tests run without the rest of
// the engine's error machinery (renderer hand-off, pop-ups).
#pragma once

#include <string>

#include "core/error.h"

struct MathTestErrorRecord {
  int code = -1;
  std::string text;
};

MathTestErrorRecord& MathTest_LastError();
