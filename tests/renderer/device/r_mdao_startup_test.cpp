// Model ambient occlusion through the engine's start-up: Com_Init makes
// both frame records' buffers and the tiled buffers for the render size;
// the test level's camera view begins each frame's gathering with the
// view's settings, which the default depth prepass ("None") turns off, so
// nothing is gathered.
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_mdao.h"

namespace {

TEST(MdaoInEngine, StartUpMakesTheBuffersAndTheLevelsViewsBeginTheGathering) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    for (uint32_t i = 0; i < 2; ++i) {
      const MdaoFrame* f = R_GetMdaoFrame(i);
      EXPECT_NE(f->constantBuffer, nullptr) << i;
      EXPECT_NE(f->ellipsoidView, nullptr) << i;
      EXPECT_NE(f->boundsView, nullptr) << i;
    }
    const VidConfig* vid = R_GetVidConfig();
    ASSERT_NE(vid, nullptr);
    EXPECT_EQ(R_GetMdaoTileBuffers()->tileCount,
              ((vid->renderWidth + 15) / 16) * ((vid->renderHeight + 15) / 16));
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 6; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    const uint32_t index = R_GetMdaoGatherIndex();
    const MdaoView* view = R_GetMdaoFrameView(index);
    ASSERT_NE(view, nullptr) << "the camera view began a gathering";
    EXPECT_EQ(Dvar_GetIntByName("r_depthPrepass"), 0);
    EXPECT_EQ(view->settings.mode, 0);
    EXPECT_EQ(R_GetMdaoFrame(index)->ellipsoidCount.load(), 0u);
    EXPECT_EQ(R_GetMdaoFrame(index)->volumeCount.load(), 0u);
  });
}

}  // namespace
