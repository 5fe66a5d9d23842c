// The glass's own jobs on the engine's threads for 2,000 frames of the
// test level (the ThreadSanitizer run): the worker command "glass" moves
// the loose pieces and the renderer's glass jobs class, list and draw them
// on the workers, while the main thread shatters the panes through the
// client game and fires bullets through the broken pieces; map restarts
// bring the panes back.
#include <gtest/gtest.h>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "client/cl_main.h"
#include "core/commands/cmd.h"
#include "effects/glass/fx_glass.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_workers.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t FRAMES = 2000;
constexpr int32_t ROUND = 100;

TEST(GlassFallThreads, TheGlassJobsRunWhileTheMainThreadShattersAndShoots) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    uint32_t mostPieces = 0;
    for (int32_t i = 0; i < FRAMES; ++i) {
      const int32_t phase = i % ROUND;
      if (phase == 0) {
        ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass((i / ROUND) % 2));
      }
      if (phase > 10 && phase < 60 && phase % 5 == 0) {
        // A bullet across both pane openings, through whatever still hangs.
        const int32_t pane = (i / ROUND) % 2;
        const float* o = TEST_LEVEL_GLASS_PANE_ORIGIN[pane];
        const float z = o[2] + float(phase % 20) - 10.0f;
        const float start[3] = {o[0] - 3.0f, o[1] - 200.0f, z}, end[3] = {o[0] + 3.0f, o[1] + 200.0f, z};
        Glass_BulletHit(Glass_GetSystem(), start, end, 1.0f);
      }
      if (phase == ROUND - 10) {
        CL_GetStatic()->cgameMapStarted = false;
        Cbuf_ExecuteText(0, 0, "map_restart\n");
      }
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      if (const GlassSystem* gs = Glass_GetSystem()) mostPieces = std::max(mostPieces, gs->activePieceCount);
    }
    SV_WaitServer();
    R_WaitWorkerCmdQueueMainThread(WRKCMD_GLASS_VERTS);
    R_WaitWorkerCmdQueueMainThread(WRKCMD_GLASS);
    EXPECT_GT(mostPieces, TEST_LEVEL_GLASS_PANES) << "shards existed";
    const GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    EXPECT_LE(gs->activePieceCount, gs->pieceLimit);
    EXPECT_LE(gs->geoDataCount, gs->geoDataLimit);
  });
}

}  // namespace
