/*
 * Answers process questions with POSIX calls and /proc, and stores process ids as four bytes in
 * small files. The exit switch and the priority class are process-wide atomics, so any thread may
 * set or read them; the priority class is only remembered and changes no scheduling.
 */
#include "platform/shim/win32/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<bool> g_exitThrows{false};
}

uint32_t ShimProcess_Id() { return static_cast<uint32_t>(getpid()); }

bool ShimProcess_IsRunning(uint32_t pid) {
  // To kill, 0 and negative ids mean process groups; larger values would turn negative in pid_t.
  if (pid == 0 || pid > 0x7FFFFFFFu) return false;
  // EPERM means the process exists but may not be signalled, so it counts as running.
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that ended but was not reaped yet still answers kill; its state
  // letter in /proc tells.
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%u/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return true;
  char buf[256] = {};
  size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The name in parentheses may itself contain ")", so the state letter is looked for after the
  // last one.
  const char* close = std::strrchr(buf, ')');
  if (close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X')) return false;
  return true;
}

bool ShimProcess_ReadIdFile(const char* path, uint32_t* outPid) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t b[4];
  ssize_t n = read(fd, b, 4);
  close(fd);
  if (n != 4) return false;
  *outPid = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool ShimProcess_WriteIdFile(const char* path, uint32_t pid) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  // Lowest byte first, as ShimProcess_ReadIdFile reassembles it: 0x1234 is stored as 34 12 00 00.
  const uint8_t b[4] = {static_cast<uint8_t>(pid), static_cast<uint8_t>(pid >> 8),
                        static_cast<uint8_t>(pid >> 16), static_cast<uint8_t>(pid >> 24)};
  bool ok = write(fd, b, 4) == 4;
  // close comes first in the expression so that it runs even after a failed write.
  ok = (close(fd) == 0) && ok;
  return ok;
}

bool ShimProcess_DeleteFile(const char* path) { return unlink(path) == 0; }

void ShimProcess_Exit(int32_t code) {
  if (g_exitThrows.load()) throw ShimProcessExit{code};
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no exit handlers or static destructors and flushes no streams, hence the flushes
  // above. Only the low 8 bits are kept: -1 becomes 255.
  std::_Exit(code & 0xFF);
}

void ShimProcess_SetExitThrows(bool throws) { g_exitThrows.store(throws); }

namespace {
std::atomic<uint32_t> g_priorityClass{SHIM_PRIORITY_CLASS_NORMAL};
}
void ShimProcess_SetPriorityClass(uint32_t priorityClass) { g_priorityClass.store(priorityClass); }
uint32_t ShimProcess_GetPriorityClass() { return g_priorityClass.load(); }
