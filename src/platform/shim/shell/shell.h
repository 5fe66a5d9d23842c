// The operating system's shell in place of the Windows shell calls: handing
// a target to the program registered for it with a verb, starting another
// program, and maximising the window in front. Nothing is ever opened or
// started here: every request is recorded for tests to read back, and each
// answers success unless a test asked the next one to fail.
#pragma once

#include <cstdint>

// Show modes of an opened target (the Windows values).
inline constexpr int32_t SHIM_SHOW_NORMAL = 1;
inline constexpr int32_t SHIM_SHOW_MAXIMIZED = 3;
inline constexpr int32_t SHIM_SHOW_RESTORE = 9;

// Texts kept per request are cut to this many bytes, terminator included.
inline constexpr int32_t SHIM_SHELL_TEXT_SIZE = 1024;

struct ShimShellRequest {
  char verb[16];
  char target[SHIM_SHELL_TEXT_SIZE];     // the opened target, or the started program
  char arguments[SHIM_SHELL_TEXT_SIZE];  // empty when none were given
  int32_t showMode;                      // 0 for a started program
};

// Opens target with verb ("open") in showMode; false when it failed.
bool ShimShell_Open(const char* verb, const char* target, int32_t showMode);
// Starts the program at path with arguments (null: none); false on failure.
bool ShimShell_StartProcess(const char* path, const char* arguments);
// Maximises whatever window is in front.
void ShimShell_MaximizeForegroundWindow();

// ---- test controls ----
// The next Open / StartProcess fails (and is still recorded).
void ShimShell_FailNextOpen();
void ShimShell_FailNextStart();
int32_t ShimShell_GetOpenCount();
int32_t ShimShell_GetStartCount();
int32_t ShimShell_GetMaximizeCount();
// Copies of the newest requests; false when there was none.
bool ShimShell_GetLastOpen(ShimShellRequest* out);
bool ShimShell_GetLastStart(ShimShellRequest* out);
void ShimShell_Reset();
