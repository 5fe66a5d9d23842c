// The renderer settings through the engine's own start-up and frames: the
// shared game code installed the omnvar reads, every frame start applies
// the settings, a sampler change pauses the render thread once in that
// frame and the frame's own record lets it run again.
#include <gtest/gtest.h>

#include <string>

#include "bgame/bg_omnvars.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/r_settings.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

void runFrames(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
  }
}

int32_t countOf(const char* name) {
  const char* const* names = nullptr;
  const uint32_t n = R_GetRendererSettingsTrace(&names);
  int32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) count += std::string(names[i]) == name;
  return count;
}

TEST(RendererSettingsInEngine, EveryFrameAppliesTheSettingsAndASamplerChangePausesOnce) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    runFrames(3);
    R_SetRendererSettingsTrace(true);
    R_ClearRendererSettingsTrace();
    runFrames(1);
    EXPECT_EQ(countOf("backend flags"), 1) << "one application in the frame";
    EXPECT_EQ(countOf("fx lighting override"), 1);
    EXPECT_EQ(R_GetRendererSettingsPauseCount(), 0u) << "nothing changed";
    // The lighting state follows the shared game code's table.
    EXPECT_EQ(R_GetLightingStateOmnvarIndex(), BG_FindOmnvarIndex("lighting_state"));

    const uint32_t executed = R_GetBackendFramesExecuted();
    Dvar_SetFloatByName("r_texFilterMipBias", Dvar_GetFloatByName("r_texFilterMipBias") + 1.0f);
    R_ClearRendererSettingsTrace();
    runFrames(1);
    EXPECT_EQ(countOf("R_UpdateSamplerFilters"), 1);
    EXPECT_EQ(R_GetRendererSettingsPauseCount(), 1u);
    EXPECT_FALSE(R_IsRenderThreadPaused()) << "the frame's record resumed it";
    runFrames(2);
    R_SyncRenderThread();
    EXPECT_GT(R_GetBackendFramesExecuted(), executed) << "the render thread draws again";
    R_SetRendererSettingsTrace(false);
  });
}

}  // namespace
