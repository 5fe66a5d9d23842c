// HUD effects and the 3D UI panels through the engine's real start-up on
// the built-in test level: a ping the HUD records travels with the view to
// the backend's pass, which draws it over the scene each frame; the panels
// are set up with their target and cleared by the first 2D step.
#include <gtest/gtest.h>

#include "cg_level_frames.h"
#include "cgame/cg_lens.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/back/post/r_hudfx.h"
#include "renderer/back/post/r_ui3d.h"
#include "renderer/r_public.h"

namespace {

TEST(HudFxStartup, ARecordedPingIsDrawnOverTheLevelsScene) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(5));
    const GfxUI3DState ui = R_UI3DGetState();
    EXPECT_TRUE(ui.initialised);
    EXPECT_EQ(ui.width, 2048);
    EXPECT_EQ(ui.height, 512);
    EXPECT_FALSE(ui.dirty) << "the first 2D step cleared the target";

    HudFxState* fx = CG_GetHudFxRecord(0);
    ASSERT_NE(fx, nullptr);
    ASSERT_TRUE(fx->enabled) << "r_hudFx is on by default";
    const float colour[3] = {1.0f, 0.5f, 0.0f};
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    ASSERT_NE(R_AddHudFxPing(fx, colour, origin, 200.0f, 100.0f, 1.0f, 0), 0u);
    R_SetHudFxSonar(fx, 1.0f, 2.0f, 3.0f);
    const uint32_t before = R_GetHudFxDrawsIssued();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(10));
    R_SyncRenderThread();
    EXPECT_GE(R_GetHudFxDrawsIssued() - before, 10u) << "the ping over the scene each frame";
    R_ClearHudFxSonar(fx);
    fx->pingCount = 0;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    R_SyncRenderThread();
    const uint32_t cleared = R_GetHudFxDrawsIssued();
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(5));
    R_SyncRenderThread();
    EXPECT_EQ(R_GetHudFxDrawsIssued(), cleared) << "nothing left to draw";
  });
}

}  // namespace
