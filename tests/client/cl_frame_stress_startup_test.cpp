// Five thousand server frames of the built-in test level: each captured on
// the server thread at the end of its frame while the main thread's client
// frames consume them, each transitioned exactly once in rising server
// time (also run under ThreadSanitizer, as every threaded test).
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "client/cl_connection.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/shutdown.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

std::mutex g_lock;
std::vector<uint32_t> g_transitioned;
void observeTransition(uint32_t serverTime, bool) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_transitioned.push_back(serverTime);
}

TEST(ClientFrameStress, FiveThousandServerFramesAreEachTransitionedOnce) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_EQ(CL_GetConnectionState(0), CA_ACTIVE) << Com_GetErrorText();
    const CgSnapshotCounters before = CG_GetSnapshotCounters();
    CG_SetTransitionObserver(observeTransition);
    constexpr uint32_t SERVER_FRAMES = 5000;
    // A common frame of 50 ms starts one server frame; a few more allow
    // for frames the server's work time shortened.
    for (uint32_t frame = 0; frame < SERVER_FRAMES + 200; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      if (CG_GetSnapshotCounters().capturesServer - before.capturesServer >= SERVER_FRAMES) break;
    }
    SV_WaitServer();
    CG_SetTransitionObserver(nullptr);
    const CgSnapshotCounters after = CG_GetSnapshotCounters();
    const uint32_t captures = after.captures - before.captures;
    EXPECT_EQ(after.capturesServer - before.capturesServer, captures) << "every capture ran on the server thread";
    EXPECT_GE(captures, SERVER_FRAMES);
    const uint32_t transitions =
        (after.transitionsMain - before.transitionsMain) + (after.transitionsServer - before.transitionsServer);
    EXPECT_EQ(transitions + (CG_IsTransitionPending() ? 1u : 0u), captures);
    std::lock_guard<std::mutex> hold(g_lock);
    ASSERT_EQ(g_transitioned.size(), size_t(transitions));
    for (size_t i = 1; i < g_transitioned.size(); ++i)
      ASSERT_EQ(g_transitioned[i], g_transitioned[i - 1] + 50) << "transition " << i;
    Com_ShutdownGame("EXE_SHUTDOWN");
  });
}

}  // namespace
