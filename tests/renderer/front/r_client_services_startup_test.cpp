// The shadow-map switch through the engine's start-up: after "map
// test_level" the shadow maps hold their memory in the streamed-image
// arena; "sm_enable 0" gives it back and "sm_enable 1" takes it again at
// the next frames, a forced off does the same, and repeating a state
// changes nothing; every change is made with the render thread paused.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/front/r_client_services.h"
#include "renderer/r_public.h"

namespace {

constexpr uint64_t SHADOW_BYTES = R_SUN_SHADOW_MAP_BYTES + R_SPOT_SHADOW_MAP_BYTES;

void frames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_StreamFlushPending();
}

// The level's start asks for its images' parts at once, and the database
// thread reads them in real time while the frames run on the virtual
// clock: frames until the arena's free space holds still over a few of
// them (a part read is handed over and its space given back within a frame
// or two; a loaded machine may take longer).
void framesUntilTheStreamSettles() {
  uint64_t last = R_StreamFreeBytes();
  int32_t still = 0;
  for (int32_t i = 0; i < 300 && still < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    frames(1);
    const uint64_t now = R_StreamFreeBytes();
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

TEST(ShadowMapEnableStartup, SmEnableGivesBackAndTakesAgainTheShadowMapMemory) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    frames(4);
    framesUntilTheStreamSettles();
    ASSERT_TRUE(R_AreShadowMapsEnabled());
    ASSERT_NE(R_GetShadowMapMemory(), nullptr);
    const uint64_t freeOn = R_StreamFreeBytes();
    EXPECT_LE(freeOn + SHADOW_BYTES, R_StreamArenaBytes());
    const uint32_t changes = R_GetShadowMapChangeCount();

    Cbuf_ExecuteText(0, 0, "sm_enable 0\n");
    frames(2);
    EXPECT_FALSE(R_AreShadowMapsEnabled());
    EXPECT_EQ(R_GetShadowMapMemory(), nullptr);
    EXPECT_EQ(R_StreamFreeBytes(), freeOn + SHADOW_BYTES);
    EXPECT_EQ(R_GetShadowMapChangeCount(), changes + 1) << "one change, however many frames";

    Cbuf_ExecuteText(0, 0, "sm_enable 1\n");
    frames(2);
    EXPECT_TRUE(R_AreShadowMapsEnabled());
    EXPECT_EQ(R_StreamFreeBytes(), freeOn);
    EXPECT_EQ(R_GetShadowMapChangeCount(), changes + 2);

    // Forced off while "sm_enable" is 1, twice (the second does nothing),
    // then allowed again.
    R_UpdateShadowMapEnable(1);
    EXPECT_FALSE(R_AreShadowMapsEnabled());
    EXPECT_EQ(R_StreamFreeBytes(), freeOn + SHADOW_BYTES);
    R_UpdateShadowMapEnable(1);
    EXPECT_EQ(R_GetShadowMapChangeCount(), changes + 3);
    R_UpdateShadowMapEnable(0);
    EXPECT_TRUE(R_AreShadowMapsEnabled());
    EXPECT_EQ(R_StreamFreeBytes(), freeOn);
    EXPECT_EQ(R_GetShadowMapChangeCount(), changes + 4);
    EXPECT_EQ(R_GetShadowMapChangesWithRenderThreadRunning(), 0u);

    // The arena handed over anew (as a renderer restart does): the old
    // reservation is void and the shadow maps take their memory in the new
    // range, never giving back one that is gone.
    R_StreamFlushPending();
    R_StreamReleaseRanges();
    static std::vector<uint8_t> fresh(64u << 20);
    R_StreamAddFreeRange(fresh.data(), fresh.data() + fresh.size());
    R_UpdateShadowMapEnable(0);
    ASSERT_NE(R_GetShadowMapMemory(), nullptr);
    EXPECT_GE(R_GetShadowMapMemory(), fresh.data());
    EXPECT_LE(R_GetShadowMapMemory() + SHADOW_BYTES, fresh.data() + fresh.size());
    EXPECT_EQ(R_StreamFreeBytes(), fresh.size() - SHADOW_BYTES);
    R_UpdateShadowMapEnable(1);
    EXPECT_EQ(R_StreamFreeBytes(), fresh.size());
  });
}

}  // namespace
