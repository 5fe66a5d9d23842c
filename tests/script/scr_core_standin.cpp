// Test-only stand-ins of the two engine-core services the script memory and
// string modules call, for the script tests and benchmarks:
// - the error path: Com_Error formats and unwinds by throwing ComErrorUnwind
//   like the real one does for recoverable codes; Sys_Error prints
//   "Sys_Error: " and the message to standard error and exits, which the
//   death tests match;
// - the numbered critical sections, recursive for the owning thread;
// - user hunks, as heap records whose creation and destruction go to the
//   call log ("Hunk_UserCreate <size> <name>", "Hunk_UserDestroy <name>").
// The real ones reach into the renderer, UI, console, thread contexts and
// virtual memory, which would tie these tests to the whole engine.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/calllog.h"
#include "core/error.h"
#include "core/memory/hunk.h"
#include "platform/win/sys_threads.h"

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
  std::fflush(stderr);
  std::_Exit(1);
}

namespace {
std::recursive_mutex g_sections[CRITSECT_COUNT];
}

void Sys_EnterCriticalSection(int32_t number) { g_sections[number].lock(); }
void Sys_LeaveCriticalSection(int32_t number) { g_sections[number].unlock(); }

HunkUser* Hunk_UserCreate(int32_t chunkSize, const char* name, bool fixed, int32_t type) {
  CallLog_Recordf("Hunk_UserCreate %d %s", chunkSize, name);
  auto* user = new HunkUser{};
  user->current = user;
  user->maxSize = static_cast<uint64_t>(chunkSize);
  user->name = name;
  user->fixed = fixed ? 1 : 0;
  user->type = type;
  return user;
}

void Hunk_UserDestroy(HunkUser* user) {
  CallLog_Recordf("Hunk_UserDestroy %s", user->name);
  delete user;
}
