// Through the engine's real start-up on the test level: the server's
// "physjit" command reaches the client's physics world 1 as a jitter with
// its numbers in order.
#include <gtest/gtest.h>

#include "cgame/cg_servercmds.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "physics/engine/phys_local.h"
#include "physics/engine/phys_world.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"

namespace {

TEST(PhysicsJitterInEngine, TheServerCommandJittersTheClientsWorldOne) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 4; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    ASSERT_TRUE(Phys_WorldIsMade(PHYS_ID_EFFECTS));
    // The world's queued steps are done: the command runs where the client
    // game's frame runs it, between them.
    Phys_WaitForWorkerCmds();
    const PhysWorld& w = g_phys.worlds[PHYS_ID_EFFECTS];
    const int32_t before = w.jitterCount;
    const char* line = "physjit 1 2 3 4 5 6 7";
    Cmd_TokenizeString(line, 0);
    CG_DispatchServerCommand(0, line);
    Cmd_EndTokenizedString();
    ASSERT_EQ(w.jitterCount, before + 1);
    const PhysJitter& j = w.jitters[before];
    EXPECT_EQ(j.origin[0], 1.0f);
    EXPECT_EQ(j.origin[1], 2.0f);
    EXPECT_EQ(j.origin[2], 3.0f);
    EXPECT_EQ(j.innerRadius, 4.0f);
    EXPECT_EQ(j.outerRadius, 5.0f);
    EXPECT_EQ(j.minDisplacement, 6.0f);
    EXPECT_EQ(j.maxDisplacement, 7.0f);
  });
}

}  // namespace
