/*
 * Keeps the newest open and start requests, their counts and two fail flags in one global state,
 * g_shell. Open and StartProcess overwrite their record, raise their count, then answer from their
 * flag and clear it. The getters read the same state back, and a count of zero means that there is
 * no record to return. Every entry point takes the one mutex, so a request and its count change
 * together.
 */
#include "platform/shim/shell/shell.h"

#include <cstring>
#include <mutex>

namespace {

struct ShellState {
  std::mutex lock;
  ShimShellRequest lastOpen;
  ShimShellRequest lastStart;
  int32_t openCount;
  int32_t startCount;
  int32_t maximizeCount;
  bool failNextOpen;
  bool failNextStart;
};
ShellState g_shell;

// Null text is stored as empty. Longer text is cut to size - 1 bytes, so a 20-character verb keeps
// 15 in its 16-byte field; size must be at least 1.
void copyText(char* out, size_t size, const char* text) {
  const char* in = text ? text : "";
  size_t n = std::strlen(in);
  if (n >= size) n = size - 1;
  std::memcpy(out, in, n);
  out[n] = '\0';
}

void fill(ShimShellRequest* r, const char* verb, const char* target, const char* arguments, int32_t showMode) {
  copyText(r->verb, sizeof(r->verb), verb);
  copyText(r->target, sizeof(r->target), target);
  copyText(r->arguments, sizeof(r->arguments), arguments);
  r->showMode = showMode;
}

}  // namespace

bool ShimShell_Open(const char* verb, const char* target, int32_t showMode) {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  fill(&g_shell.lastOpen, verb, target, nullptr, showMode);
  ++g_shell.openCount;
  // The flag is read before it is cleared, so it fails exactly one request.
  const bool ok = !g_shell.failNextOpen;
  g_shell.failNextOpen = false;
  return ok;
}

bool ShimShell_StartProcess(const char* path, const char* arguments) {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  fill(&g_shell.lastStart, "", path, arguments, 0);
  ++g_shell.startCount;
  const bool ok = !g_shell.failNextStart;
  g_shell.failNextStart = false;
  return ok;
}

void ShimShell_MaximizeForegroundWindow() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  ++g_shell.maximizeCount;
}

// A flag and not a counter: two calls in a row still fail just one open.
void ShimShell_FailNextOpen() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  g_shell.failNextOpen = true;
}

void ShimShell_FailNextStart() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  g_shell.failNextStart = true;
}

int32_t ShimShell_GetOpenCount() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  return g_shell.openCount;
}

int32_t ShimShell_GetStartCount() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  return g_shell.startCount;
}

int32_t ShimShell_GetMaximizeCount() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  return g_shell.maximizeCount;
}

bool ShimShell_GetLastOpen(ShimShellRequest* out) {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  if (g_shell.openCount == 0) return false;
  *out = g_shell.lastOpen;
  return true;
}

bool ShimShell_GetLastStart(ShimShellRequest* out) {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  if (g_shell.startCount == 0) return false;
  *out = g_shell.lastStart;
  return true;
}

// Fields are cleared one by one because the mutex, held here, cannot be assigned over. Pending
// failures are dropped too.
void ShimShell_Reset() {
  std::lock_guard<std::mutex> guard(g_shell.lock);
  g_shell.lastOpen = {};
  g_shell.lastStart = {};
  g_shell.openCount = 0;
  g_shell.startCount = 0;
  g_shell.maximizeCount = 0;
  g_shell.failNextOpen = false;
  g_shell.failNextStart = false;
}
