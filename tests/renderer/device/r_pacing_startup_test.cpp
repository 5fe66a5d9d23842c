// Frame pacing and the state pools through the engine's own start-up: the
// test level at "com_maxfps 60" runs 120 frames in about two seconds of the
// virtual clock, every frame paced once, the main thread sleeping only when
// no worker command was runnable; the level zone's render-state table is
// registered under a technique slot and released when the level goes, and
// a device removal at a presentation is recovered by the next frame while
// the level goes on (threads).
#include <gtest/gtest.h>

#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "database/db_public.h"
#include "database/db_zone.h"
#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_lost_device.h"
#include "renderer/device/r_pacing.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/server/test_level_content.h"

namespace {

TEST(PacingInEngine, TheTestLevelAt60FramesASecondRuns120FramesInAboutTwoSeconds) {
  uint16_t zone = 0;
  TestRunInStartedEngine([&](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "com_maxfps 60\n");
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 5; ++i) Com_Frame();

    zone = DB_FindZoneRecord(TEST_LEVEL_NAME);
    ASSERT_NE(zone, 0);
    const int32_t slot = R_GetZoneStateSlot(zone);
    ASSERT_GT(slot, 0) << "the level's table has a technique slot";
    const RStateSlotCounts counts = R_GetStateSlotCounts(slot);
    EXPECT_EQ(counts.depthStencil, 2u);
    EXPECT_EQ(counts.blend, 1u);
    for (int32_t c = 0; c < R_CB_CLASS_COUNT; ++c) EXPECT_EQ(counts.constantBuffers[c], 1u) << c;

    const RPacingState before = R_GetPacingState();
    const uint32_t start = Sys_Milliseconds();
    for (int i = 0; i < 120; ++i) {
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    const uint32_t elapsed = Sys_Milliseconds() - start;
    const RPacingState after = R_GetPacingState();
    RecordProperty("virtual_ms_for_120_frames", int(elapsed));
    // 120 frames of 16 ms at least; a frame that ran long waits nothing.
    EXPECT_GE(elapsed, 120u * 16u);
    EXPECT_LE(elapsed, 2400u);
    EXPECT_EQ(after.paceCount - before.paceCount, 120u) << "each client frame paced once";
    EXPECT_GT(after.sleeps, before.sleeps);
    RecordProperty("pacing_sleeps", int(after.sleeps - before.sleeps));
    RecordProperty("pacing_polls_with_commands_queued", int(after.pendingPolls - before.pendingPolls));

    // A presentation that removes the device: the next frames recover it and
    // the level goes on.
    const GfxImage* plain = R_FindImage(TEST_LEVEL_IMAGE_PLAIN);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(plain->texture, nullptr);
    ID3D11Resource* const plainTexture = plain->texture;
    const GfxImage* water = R_FindImage(TEST_LEVEL_IMAGE_WATER);
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water->texture, nullptr);
    const uint32_t waterTexture = ShimD3D_ObjectId(water->texture);
    const uint32_t recoveries = R_GetDeviceRecoveryCount();
    ShimD3D_FailCall(SHIM_D3D_CALL_PRESENT, 0, DXGI_ERROR_DEVICE_REMOVED);
    for (int i = 0; i < 10; ++i) {
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_EQ(R_GetDeviceRecoveryCount(), recoveries + 1);
    EXPECT_FALSE(R_IsDeviceLost());
    EXPECT_EQ(plain->texture, plainTexture) << "a file image keeps its texture";
    ASSERT_NE(water->texture, nullptr);
    EXPECT_NE(ShimD3D_ObjectId(water->texture), waterTexture) << "the water image is made again";
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(water->texture)->GetDesc(&d);
    EXPECT_EQ(d.Width, 16u);
    EXPECT_EQ(d.Height, 16u);
    EXPECT_EQ(d.Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_TRUE(Dvar_GetBoolByName("sv_running")) << "the level goes on";
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    for (int i = 0; i < 5; ++i) Com_Frame();
    R_SyncRenderThread();
    EXPECT_GT(ShimD3D_PresentedFrameCount(), presented) << "frames are presented again";

  });
  ASSERT_NE(zone, 0);
  EXPECT_EQ(R_GetZoneStateSlot(zone), 0) << "the level's sets went with its zone at the quit";
}

}  // namespace
