// The splash window and the console window. On this platform the console
// window is the terminal: its output box is standard output and its input
// line is standard input, read by a reader thread so that the frame never
// waits for typing. The end of input (or SIGINT, SIGTERM) is the console
// window being closed: it ends the fatal path's wait. The event loop quits
// at a signal whatever is queued, and at the end of input once the lines
// typed before it have run.
#pragma once

#include <cstdint>
#include <string>

struct ShimWindow;

inline constexpr const char* SPLASH_CLASS = "Crv Splash Screen";
inline constexpr const char* CONSOLE_CLASS = "Corvane\xC2\xAE: Solvaris WinConsole";
inline constexpr const char* CONSOLE_TITLE = "Corvane\xC2\xAE: Solvaris Console";
inline constexpr const char* CONSOLE_LOGO_FILE = "logo.bmp";
// The typed line and the copy handed out.
inline constexpr int32_t CONSOLE_INPUT_SIZE = 512;
// Characters the output box holds before a new text replaces it all.
inline constexpr int32_t CONSOLE_TEXT_LIMIT = 16384;

void Sys_CreateSplash();
void Sys_ShowSplash();
void Sys_HideSplash();
void Sys_DestroySplash();
ShimWindow* Sys_GetSplashWindow();

void Sys_CreateConsole(void* instance);
void Sys_ShowConsole();
void Sys_DestroyConsole();
ShimWindow* Sys_GetConsoleWindow();
bool Sys_ConsoleHasLogo();
// Appends text to the console when it exists and the caller is the main
// thread; other calls are ignored.
void Sys_ConsoleWindowPrint(const char* text);
void Sys_ConsoleAppend(const char* text);
// Starts reading the console and turns the stop signals into its close.
// The process entry does it before anything can fail, so that the fatal
// path's wait hears of the end of input; a second call does nothing.
void Sys_StartConsoleInput();
// The next typed line, followed by a line feed; nullptr when none. Starts
// the input reader on first use.
const char* Sys_ConsoleInput();
// True once the console is closed and every line typed before was handed
// out by Sys_ConsoleInput.
bool Sys_ConsoleInputEnded();
// True once SIGINT or SIGTERM closed the console: the user asked to quit now,
// not after what is still queued.
bool Sys_ConsoleInterrupted();
void Sys_ShowErrorInConsole(const char* text);

// Tells a console window made for the fatal path that the console closed
// (end of input, stop signal), which ends its wait; the pumps and
// Sys_ConsoleInput call it.
void Sys_CheckConsoleClosed();

// Tests: read lines from fd instead of standard input (restarts the
// reader), and look at what the output box holds.
void Sys_SetConsoleInputFd(int fd);
std::string Sys_GetConsoleTextForTest();
void Sys_ResetConsoleForTest();
