// Through the engine's real start-up: while the main thread is held in long
// work (a render-thread screen update pushed), the render thread kicks the
// database's image streaming; with no update pushed nothing kicks it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "database/db_stream_priority.h"
#include "q7sp/test_engine.h"
#include "renderer/r_public.h"

namespace {

// Whether a streaming update is asked for within the time.
bool kickedWithin(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (DB_StreamGetPendingUpdates() > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ScreenHooksInEngine, TheRenderThreadsScreenUpdateKicksStreaming) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    // The start-up's last frame may still be executing on a loaded machine;
    // the screen update is asked of an idle render thread.
    R_SyncRenderThread();
    DB_StreamClearPendingUpdates();
    EXPECT_FALSE(kickedWithin(std::chrono::milliseconds(50))) << "no screen update, no kick";
    R_PushRenderThreadUpdate();
    const bool kicked = kickedWithin(std::chrono::milliseconds(2000));
    R_PopRenderThreadUpdate();
    EXPECT_TRUE(kicked);
    DB_StreamClearPendingUpdates();
  });
}

}  // namespace
