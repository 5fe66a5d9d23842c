// Waits in real time, a millisecond at a time, until a condition holds:
// for tests whose other thread moves on its own (a render thread, a mixer).
// False when the condition still fails after the limit, so a thread that
// never answers fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <thread>

template <typename F>
bool TestWaitUntil(F done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
