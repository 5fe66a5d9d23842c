// The database's waits on other threads, checked under the tests' virtual
// clock: each counts no game time (the clock the frames read stays where it
// was) and still takes at least its real length.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "platform/shim/win32/clock.h"

struct DbRealTimeWait {
  const char* what;
  std::function<void()> run;
  int64_t leastRealMs;
};

// Runs each case in turn with the virtual clock installed (removed after).
inline void DbTest_ExpectRealTimeWaits(std::initializer_list<DbRealTimeWait> cases) {
  ShimClock_InstallVirtual(1000);
  for (const DbRealTimeWait& c : cases) {
    const uint32_t virtualBefore = ShimClock_Milliseconds();
    const auto realBefore = std::chrono::steady_clock::now();
    c.run();
    const auto realMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - realBefore).count();
    EXPECT_EQ(ShimClock_Milliseconds(), virtualBefore) << c.what << ": no game time";
    EXPECT_GE(realMs, c.leastRealMs) << c.what << ": the wait is still taken";
  }
  ShimClock_UninstallVirtual();
}
