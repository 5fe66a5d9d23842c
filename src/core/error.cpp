// Provisional error path: formats the message and unwinds. Replaced by the
// full recovery logic (codes, cleanup, pop-ups).
#include "core/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/print.h"

namespace {
char g_errorText[ERROR_TEXT_SIZE];
}

const char* Com_GetErrorText() { return g_errorText; }

void Com_Error(int32_t code, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(g_errorText, sizeof(g_errorText), fmt, ap);
  va_end(ap);
  throw ComErrorUnwind{code};
}

void Sys_Error(const char* fmt, ...) {
  char text[ERROR_TEXT_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  std::fprintf(stderr, "Sys_Error: %s\n", text);
  std::exit(1);
}

void Sys_Quit() { std::exit(0); }
void Com_Quit() { Sys_Quit(); }
