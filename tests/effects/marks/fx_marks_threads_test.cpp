// Impact marks on the engine's workers for 2,000 frames of the test level:
// the decal is played against the +x wall every few frames, so that "fx
// pass 4" creates marks on one worker while "mark verts" and "dyn mark
// verts" draw on others (the ThreadSanitizer run); the pools stay whole and
// the frame's mark meshes hold the wall's marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_frame.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/model/r_marks.h"
#include "renderer/front/r_workers.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t FRAMES = 2000;
constexpr int32_t PLAY_EVERY = 4;

uint32_t usedMarks(const FxMarksSystem* s) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) n += s->marks[i].lastDrawTime != -1;
  return n;
}

TEST(MarksThreads, DecalsMadeInPassFourWhileTheMarkPassesDrawOnOtherWorkers) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    Cbuf_ExecuteText(0, 0, "fx_cull_elem_spawn 0\n");
    const FxEffectDef* decal = FX_Register(TEST_LEVEL_FX_DECAL);
    ASSERT_NE(decal, nullptr);
    const FxMarksSystem* marks = FX_GetMarksSystem(0);
    // Facing -x, the wall's inner face 4 units ahead.
    const float axis[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    uint32_t most = 0;
    for (int32_t i = 0; i < FRAMES; ++i) {
      if (i % PLAY_EVERY == 0) {
        const float at[3] = {TEST_LEVEL_DECAL_ORIGIN[0], float((i * 37) % 800 - 400), float(16 + (i * 13) % 96)};
        FX_PlayOrientedEffect(0, decal, FX_GetClientGameHooks().currentTime(), at, axis);
      }
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      if (i % 100 == 99) {
        R_WaitWorkerCmdQueueMainThread(WRKCMD_DYN_MARK_VERTS);
        uint32_t count = 0;
        R_GetMarkSurfaces(R_MARKS_WORLD, &count);
        most = std::max(most, count);
      }
    }
    SV_WaitServer();
    FX_WaitForFrameJobs();
    const uint32_t used = usedMarks(marks);
    EXPECT_GT(used, 0u);
    EXPECT_LE(used, FX_MARKS_LIMIT);
    EXPECT_EQ(marks->allocedMarkCount - marks->freedMarkCount, used) << "every mark made is counted once";
    EXPECT_GT(most, 0u) << "the wall's marks reached the frame's mark meshes";
  });
}

}  // namespace
