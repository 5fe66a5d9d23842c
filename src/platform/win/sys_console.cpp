// Splash window and console window (the terminal on this platform).
#include "platform/win/sys_console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/shim/win32/console.h"
#include "platform/shim/win32/paths.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"

namespace {

// Splash window: 320 x 100 centred on the work area.
constexpr int32_t SPLASH_WIDTH = 320;
constexpr int32_t SPLASH_HEIGHT = 100;
constexpr uint32_t SPLASH_STYLE = 0x80880000u;
// Console window: a 620 x 450 client area.
constexpr int32_t CONSOLE_WIDTH = 620;
constexpr int32_t CONSOLE_HEIGHT = 450;
constexpr uint32_t CONSOLE_STYLE = 0x80CA0000u;
// The longest text one append converts (and keeps) and the characters one
// insert carries.
constexpr size_t APPEND_KEEP = 16383;
constexpr size_t APPEND_CONVERTED_MAX = 32766;

struct ConsoleState {
  ShimWindow* splash = nullptr;
  ShimWindow* console = nullptr;
  bool logo = false;
  char consoleInput[CONSOLE_INPUT_SIZE] = {};
  char consoleReturned[CONSOLE_INPUT_SIZE] = {};
  int32_t consoleTextLength = 0;
  std::string outputBox;  // what the console window's output shows
  int inputFd = 0;
  bool closePosted = false;     // the console window was told to close
  bool inputLineRemoved = false;  // the fatal path took the input line away
};
ConsoleState g_con;

intptr_t consoleProc(ShimWindow* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == SHIM_WM_CLOSE) {
    // Ends the fatal path's wait for the user.
    ShimWnd_PostQuit(0);
    return 0;
  }
  return ShimWnd_DefProc(window, message, wParam, lParam);
}

bool logoReadable() {
  char native[256];
  ShimPath_ToNative(CONSOLE_LOGO_FILE, native, sizeof(native));
  FILE* f = std::fopen(native, "rb");
  if (!f) return false;
  char magic[2] = {};
  const bool ok = std::fread(magic, 1, 2, f) == 2 && magic[0] == 'B' && magic[1] == 'M';
  std::fclose(f);
  return ok;
}

// Line ends to CR LF, colour codes ("^" and "0".."9", ":" or ";") dropped.
std::string convertForConsole(const char* text) {
  size_t len = std::strlen(text);
  if (len > APPEND_KEEP) text += len - APPEND_KEEP;
  std::string out;
  for (const char* p = text; *p && out.size() < APPEND_CONVERTED_MAX; ++p) {
    if (p[0] == '\n' && p[1] == '\r') {
      out += "\r\n";
      ++p;
    } else if (p[0] == '\r' && p[1] == '\n') {
      out += "\r\n";
      ++p;
    } else if (p[0] == '\r' || p[0] == '\n') {
      out += "\r\n";
    } else if (p[0] == '^' && p[1] >= '0' && p[1] <= ';') {
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void takeTypedLines() {
  // One typed line at a time, as the input line holds it: the next waits in
  // the reader's queue until this one is taken, so lines typed (or pasted)
  // faster than the frames take them are never dropped for want of room.
  if (g_con.consoleInput[0]) return;
  char line[CONSOLE_INPUT_SIZE];
  while (ShimConsole_TakeLine(line, sizeof(line))) {
    if (g_con.inputLineRemoved) continue;
    // Room for the text, its line feed and the terminator.
    const size_t n = std::min<size_t>(std::strlen(line), CONSOLE_INPUT_SIZE - 6);
    if (n == 0) continue;  // an empty line is neither echoed nor queued
    std::memcpy(g_con.consoleInput, line, n);
    g_con.consoleInput[n] = '\n';
    g_con.consoleInput[n + 1] = '\0';
    char echo[CONSOLE_INPUT_SIZE];
    std::snprintf(echo, sizeof(echo), "]%.*s\n", static_cast<int>(n), line);
    Sys_ConsoleWindowPrint(echo);
    return;
  }
}

}  // namespace

// ===========================================================================
// Splash window
// ===========================================================================

void Sys_CreateSplash() {
  const ShimWndClass cls{SPLASH_CLASS, nullptr, 2, 6};
  if (!ShimWnd_IsClassRegistered(SPLASH_CLASS) && !ShimWnd_RegisterClass(&cls)) return;
  int32_t dw, dh;
  ShimDesktop_GetSize(&dw, &dh);
  g_con.splash = ShimWnd_Create(SPLASH_CLASS, GAME_WINDOW_TITLE, SPLASH_STYLE, (dw - SPLASH_WIDTH) / 2,
                                (dh - SPLASH_HEIGHT) / 2, SPLASH_WIDTH, SPLASH_HEIGHT);
}

void Sys_ShowSplash() {
  if (g_con.splash) ShimWnd_Show(g_con.splash, SHIM_SW_SHOW);
}
void Sys_HideSplash() {
  if (g_con.splash) ShimWnd_Show(g_con.splash, SHIM_SW_HIDE);
}
void Sys_DestroySplash() {
  if (!g_con.splash) return;
  ShimWnd_Show(g_con.splash, SHIM_SW_HIDE);
  ShimWnd_Destroy(g_con.splash);
  g_con.splash = nullptr;
}
ShimWindow* Sys_GetSplashWindow() { return g_con.splash; }

// ===========================================================================
// Console window
// ===========================================================================

void Sys_CreateConsole(void* instance) {
  (void)instance;
  if (g_con.console) return;
  const ShimWndClass cls{CONSOLE_CLASS, consoleProc, 2, 5};
  if (!ShimWnd_IsClassRegistered(CONSOLE_CLASS) && !ShimWnd_RegisterClass(&cls)) return;
  int32_t dw, dh;
  ShimDesktop_GetSize(&dw, &dh);
  g_con.closePosted = false;
  g_con.console = ShimWnd_Create(CONSOLE_CLASS, CONSOLE_TITLE, CONSOLE_STYLE, (dw - 600) / 2,
                                 (dh - CONSOLE_HEIGHT) / 2, CONSOLE_WIDTH + 1, CONSOLE_HEIGHT + 1);
  g_con.logo = logoReadable();
  g_con.outputBox.clear();
  g_con.consoleTextLength = 0;
}

void Sys_ShowConsole() {
  if (!g_con.console) Sys_CreateConsole(nullptr);
  if (g_con.console) ShimWnd_Show(g_con.console, SHIM_SW_SHOW);
}

void Sys_DestroyConsole() {
  if (!g_con.console) return;
  ShimWnd_Destroy(g_con.console);
  g_con.console = nullptr;
}

ShimWindow* Sys_GetConsoleWindow() { return g_con.console; }
bool Sys_ConsoleHasLogo() { return g_con.logo; }

void Sys_ConsoleWindowPrint(const char* text) {
  if (!g_con.console || !Sys_IsMainThread()) return;
  Sys_ConsoleAppend(text);
}

void Sys_ConsoleAppend(const char* text) {
  const std::string converted = convertForConsole(text);
  g_con.consoleTextLength += static_cast<int32_t>(converted.size());
  if (g_con.consoleTextLength > CONSOLE_TEXT_LIMIT) {
    // The box is full: the new text replaces everything it showed.
    g_con.outputBox = converted;
    g_con.consoleTextLength = static_cast<int32_t>(converted.size());
  } else {
    g_con.outputBox += converted;
  }
  // The terminal wants plain line feeds.
  std::string terminal;
  terminal.reserve(converted.size());
  for (char c : converted)
    if (c != '\r') terminal += c;
  ShimConsole_Write(terminal.c_str());
}

void Sys_StartConsoleInput() {
  if (ShimConsole_IsReading()) return;
  ShimConsole_InstallSignalHandlers();
  ShimConsole_StartInput(g_con.inputFd);
}

const char* Sys_ConsoleInput() {
  Sys_StartConsoleInput();
  takeTypedLines();
  Sys_CheckConsoleClosed();
  if (!g_con.consoleInput[0]) return nullptr;
  std::memcpy(g_con.consoleReturned, g_con.consoleInput, sizeof(g_con.consoleReturned));
  g_con.consoleInput[0] = '\0';
  return g_con.consoleReturned;
}

void Sys_ShowErrorInConsole(const char* text) {
  // The input line goes: nothing typed from here on reaches the engine.
  // The reader keeps running, since the end of input still closes the
  // console and ends the fatal path's wait.
  g_con.inputLineRemoved = true;
  Sys_MessageBoxActive(text, Sys_LocalizedMessage("WIN_ERROR"), SHIM_MB_ICONERROR, SHIM_IDOK);
}

void Sys_CheckConsoleClosed() {
  // Lines typed before the end still count (and must be taken before the
  // console reads as closed).
  takeTypedLines();
  if (!ShimConsole_IsClosed()) return;
  // A console window made after the end of input (the fatal path's) must
  // still hear of it, or its wait for the user would never end.
  if (g_con.console && !g_con.closePosted) {
    g_con.closePosted = true;
    ShimWnd_Post(g_con.console, SHIM_WM_CLOSE, 0, 0);
  }
}

bool Sys_ConsoleInputEnded() {
  takeTypedLines();
  return ShimConsole_IsClosed() && !g_con.consoleInput[0];
}

bool Sys_ConsoleInterrupted() { return ShimConsole_IsInterrupted(); }

void Sys_SetConsoleInputFd(int fd) {
  ShimConsole_StopInput();
  g_con.inputFd = fd;
  g_con.closePosted = false;
  g_con.consoleInput[0] = '\0';
  ShimConsole_StartInput(fd);
}

std::string Sys_GetConsoleTextForTest() { return g_con.outputBox; }

void Sys_ResetConsoleForTest() {
  ShimConsole_StopInput();
  Sys_DestroySplash();
  Sys_DestroyConsole();
  g_con.logo = false;
  g_con.consoleInput[0] = '\0';
  g_con.consoleReturned[0] = '\0';
  g_con.consoleTextLength = 0;
  g_con.outputBox.clear();
  g_con.inputFd = 0;
  g_con.closePosted = false;
  g_con.inputLineRemoved = false;
}
