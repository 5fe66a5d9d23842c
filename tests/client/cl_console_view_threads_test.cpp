// Prints reach the drop-down console from any thread: four threads print
// while the main thread reads the ring back, and every line that arrives
// is whole (threads: run under ThreadSanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/cl_console_view.h"

namespace {

TEST(ConsoleRingThreads, LinesPrintedFromSeveralThreadsArriveWhole) {
  Con_ClearConsole();
  constexpr int THREADS = 4, LINES = 2000;
  std::atomic<bool> go{false};
  std::vector<std::thread> printers;
  for (int t = 0; t < THREADS; ++t)
    printers.emplace_back([t, &go] {
      while (!go.load()) std::this_thread::yield();
      // One whole line per print, so that lines of two threads never mix.
      const std::string text = "thread " + std::to_string(t) + " says hello\n";
      for (int i = 0; i < LINES; ++i) Con_ConsolePrint(0, text.c_str());
    });
  go.store(true);
  char line[CON_LINE_MAX_BYTES + 1];
  int reads = 0;
  for (int i = 0; i < 2000; ++i)
    if (Con_GetConsoleLine(0, line, sizeof(line))) {
      ++reads;
      ASSERT_EQ(std::string(line).rfind("thread ", 0), 0u) << line;
    }
  for (std::thread& p : printers) p.join();
  const int32_t held = Con_GetConsoleHeldLines();
  EXPECT_EQ(held, CON_MAX_LINES) << "8000 short lines fill every line slot";
  for (int32_t k = 0; k < held; ++k) {
    ASSERT_TRUE(Con_GetConsoleLine(k, line, sizeof(line)));
    const std::string s(line);
    ASSERT_EQ(s.size(), std::string("thread 0 says hello").size()) << s;
    EXPECT_EQ(s.rfind("thread ", 0), 0u);
    EXPECT_EQ(s.substr(8), " says hello");
  }
  Con_ClearConsole();
}

}  // namespace
