// Process entry: builds the Windows-style command line from argv and hands
// control to the window-program entry.
#include <string>

#include "q7sp/startup.h"

int main(int argc, char** argv) {
  std::string cmdLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) cmdLine += ' ';
    cmdLine += argv[i];
  }
  return WinMain(nullptr, nullptr, cmdLine.data(), 1);
}
