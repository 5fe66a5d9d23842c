// Test-only stand-in of Com_Error; see com_error_standin.h.
#include "core/math/com_error_standin.h"

#include <cstdarg>
#include <cstdio>

MathTestErrorRecord& MathTest_LastError() {
  static MathTestErrorRecord record;
  return record;
}

void Com_Error(int32_t code, const char* fmt, ...) {
  char text[ERROR_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  // Filled before the throw, because a test reads it after the unwind; the std::string copies the
  // text out of the stack buffer, which dies with this frame.
  MathTest_LastError().code = code;
  MathTest_LastError().text = text;
  throw ComErrorUnwind{code};
}
