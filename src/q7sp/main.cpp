// Process entry: starts reading the console, builds the Windows-style
// command line from argv and hands control to the window-program entry.
#include <string>

#include "platform/win/sys_console.h"
#include "q7sp/startup.h"

int main(int argc, char** argv) {
  // Before anything can fail: a fatal error during start-up waits for the
  // console to close (end of input or Ctrl-C), so the console must already
  // be read.
  Sys_StartConsoleInput();
  std::string commandLine = Com_JoinArguments(argc, argv);
  return WinMain(nullptr, nullptr, commandLine.data(), 1);
}
