// Spot shadows and the view's fog through the engine's own start-up and
// the test level: the level's load resets the spot-shadow cache, every view
// begins its spot shadows with the view's cache mode, and the fog constants
// each view carries into the render thread are those of the frame's fog
// (threads).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_fog_constants.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void runFrames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_SyncRenderThread();
}

TEST(SpotShadowsInEngine, TheLevelResetsTheCacheAndEveryViewCarriesItsFog) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const uint32_t resets = R_GetSpotShadowCacheInitCount();
    EXPECT_GT(resets, 0u);  // the renderer's start
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(20);
    EXPECT_GT(R_GetSpotShadowCacheInitCount(), resets);
    for (int32_t slot = 0; slot < R_SPOT_SHADOW_CACHE_SLOTS; ++slot)
      EXPECT_EQ(R_GetSpotShadowCacheSlot(slot)->lightId, R_SPOT_SHADOW_NO_LIGHT) << slot;

    const GfxScenePassView* v = R_GetScenePassView(0);
    ASSERT_NE(v->info, nullptr);
    ASSERT_NE(v->frame, nullptr);
    // The view's spot shadows were begun with its cache mode: off while the
    // cache targets do not exist.
    const GfxSpotShadowFrame* shadows = R_GetSpotShadowFrame(v->frame);
    ASSERT_NE(shadows, nullptr);
    EXPECT_EQ(shadows->cacheMode, R_CachedSpotShadowsAvailable() ? uint32_t(Dvar_GetIntByName("sm_cacheSpotShadows"))
                                                                   : 0u);
    EXPECT_LE(shadows->count, uint32_t(R_MAX_VIEW_SPOT_SHADOWS));

    // The fog the view carries is the frame's fog set up for its eye.
    auto input = std::make_unique<GfxCodeInput>();
    std::memcpy(input->consts[R_FOG_CONST_FIRST], v->info->setup.fogConstants, sizeof(v->info->setup.fogConstants));
    GfxFogView eye{};
    eye.eyeHeight = v->info->viewParms.origin[2];
    for (int32_t i = 0; i < 3; ++i) eye.worldUpInView[i] = v->info->viewParms.viewMatrix[2][i];
    R_ComputeViewFogConstants(R_FogSettingsOf(*R_GetFrameFog()), eye, R_FogSwitchesFromDvars(), 1.0f,
                              input->consts);
    for (uint32_t i = 0; i < R_FOG_CONST_COUNT; ++i)
      for (int32_t c = 0; c < 4; ++c)
        EXPECT_FLOAT_EQ(v->info->setup.fogConstants[i][c], input->consts[R_FOG_CONST_FIRST + i][c]) << i << c;

    // With fog off every view takes the neutral defaults.
    Dvar_SetBoolByName("r_fog", false);
    runFrames(4);
    const GfxScenePassView* off = R_GetScenePassView(0);
    const float* fog = off->info->setup.fogConstants[CONST_SRC_CODE_FOG - R_FOG_CONST_FIRST];
    EXPECT_EQ(fog[0], 0.0f);
    EXPECT_EQ(fog[1], 1.0f);
    EXPECT_EQ(fog[2], 0.0f);
    EXPECT_EQ(fog[3], 0.0f);
    Dvar_SetBoolByName("r_fog", true);
  });
}

}  // namespace
