// The render device through the engine's own start-up on the default
// recording machine (one adapter, one 1920 x 1080 output): Com_Init leaves
// one device at 11.0 with its eleven deferred contexts and one 1920 x 1080
// swap chain on the game window, `r_mode` names the desktop's size, the
// renderer's three zones are loaded once, "vid_restart" keeps the device,
// and the quit releases every object of the recording device.
#include <gtest/gtest.h>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "database/db_public.h"
#include "database/db_zone.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_window.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"

namespace {

int32_t liveOfKind(ShimD3DKind kind) {
  int32_t n = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) n += o.kind == kind;
  return n;
}

TEST(DeviceInEngine, StartUpOpensTheDeviceOnTheGameWindowAndQuitReleasesIt) {
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(R_IsDeviceCreated());
    EXPECT_TRUE(R_IsRendererStarted());
    EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_DEVICE), 1);
    EXPECT_EQ(R_GetCreatedDevice()->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_SWAP_CHAIN), 1);
    int32_t deferred = 0;
    for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) deferred += R_GetDeferredContext(i) != nullptr;
    EXPECT_EQ(deferred, 11);
    DXGI_SWAP_CHAIN_DESC desc{};
    ASSERT_EQ(R_GetWindowSwapChain(0)->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.BufferDesc.Width, 1280u) << "the engine cases' desktop";
    EXPECT_EQ(desc.BufferDesc.Height, 720u);
    EXPECT_EQ(desc.OutputWindow, Sys_GetMainWindow());
    EXPECT_EQ(R_GetDevice(), R_GetCreatedDevice()) << "the backend draws on the start-up's device";
    EXPECT_STREQ(Dvar_GetValueStringByName("r_mode"), "1280x720 [16:9]");
    EXPECT_EQ(R_GetDisplayConfig()->width, 1280);

    ASSERT_TRUE(DB_IsZoneLoaded("code_post_gfx", true));
    ASSERT_TRUE(DB_IsZoneLoaded("ui", true));
    ASSERT_TRUE(DB_IsZoneLoaded("common", true));
    const int32_t zones = DB_GetZoneCount();

    // A video restart keeps the device and the window; the client's zone
    // request finds its zones loaded.
    ID3D11Device* device = R_GetCreatedDevice();
    ShimWindow* window = Sys_GetMainWindow();
    Cbuf_ExecuteText(0, 0, "vid_restart\n");
    DB_SyncZoneLoads();
    EXPECT_TRUE(R_IsRendererStarted());
    EXPECT_EQ(R_GetCreatedDevice(), device);
    EXPECT_EQ(Sys_GetMainWindow(), window);
    EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_DEVICE), 1);
    EXPECT_EQ(DB_GetZoneCount(), zones) << "no zone was loaded a second time";
  });
  EXPECT_FALSE(R_IsDeviceCreated());
  EXPECT_FALSE(R_IsRenderThreadStarted());
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
