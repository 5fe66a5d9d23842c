// The present of a frame on a recording swap chain: the sync interval from
// r_vsync, the full-screen state against r_displayMode (a repair asked of
// the window in place of the present, once per frame until the states
// agree), the activation change, and a failing present's error text.
#include <gtest/gtest.h>

#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/r_public.h"
#include "script/scr_stringlist.h"
#include "support/renderer/d3d_test_device.h"

namespace {

ShimWindow* const WINDOW = reinterpret_cast<ShimWindow*>(uintptr_t(0x1000));

// The repair messages posted to the test's window since the queue was
// cleared: (wParam, lParam) of each.
std::vector<std::pair<uintptr_t, intptr_t>> takePosted() {
  std::vector<std::pair<uintptr_t, intptr_t>> out;
  ShimMsg m;
  while (ShimWnd_Peek(&m))
    if (m.window == WINDOW && m.message == SHIM_WM_USER) out.emplace_back(m.wParam, m.lParam);
  return out;
}

class Present : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    R_RegisterDvars();
    // Registered by the renderer's start with its window parameters.
    if (!Dvar_FindVar("r_displayMode")) Dvar_RegisterInt("r_displayMode", R_DISPLAY_WINDOWED, 0, 2, 0);
  }
  void SetUp() override {
    ShimWnd_ClearQueue();
    Dvar_SetIntByName("r_displayMode", R_DISPLAY_WINDOWED);
    Dvar_SetIntByName("r_vsync", 0);
    R_ForgetFullscreenRefusal();
  }
  TestD3DDevice device{32, 32, false};
};

TEST_F(Present, TheSyncIntervalIsRVsyncClampedToTheChainsRange) {
  const std::pair<int32_t, uint32_t> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {4, 4}, {7, 4}};
  for (const auto& [vsync, interval] : cases) EXPECT_EQ(R_PresentSyncInterval(vsync), interval) << vsync;
  Dvar_SetIntByName("r_vsync", 3);
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 0, false), S_OK);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
  EXPECT_EQ(R_GetPresentCounts().lastInterval, 3u);
  EXPECT_TRUE(takePosted().empty());
}

TEST_F(Present, AWindowedChainUnderFullScreenPostsOneRepairPerFrameUntilTheStatesAgree) {
  Dvar_SetIntByName("r_displayMode", R_DISPLAY_FULLSCREEN);
  Dvar_SetIntByName("r_vsync", 2);
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 1, false), S_OK);
    const auto posted = takePosted();
    ASSERT_EQ(posted.size(), 1u) << "frame " << frame;
    EXPECT_EQ(posted[0].first, 1u) << "the output";
    EXPECT_EQ(posted[0].second, 2) << "the sync interval";
  }
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented) << "no frame is presented in between";
  // The main thread's answer: the chain takes the state asked for, or (an
  // adapter without an output, as the test machine's) stays windowed and
  // counts as agreeing; either way frames are presented again.
  ASSERT_TRUE(R_TakeFullscreenRepairRequest());
  EXPECT_FALSE(R_TakeFullscreenRepairRequest()) << "one request taken once";
  R_RepairFullscreenState(device.swapChain());
  EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 1, false), S_OK);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
  EXPECT_TRUE(takePosted().empty());
  device.swapChain()->SetFullscreenState(0, nullptr);
}

TEST_F(Present, AnActivationChangePostsOnceEvenWhenTheStatesAgreeAndTheNextFramePresents) {
  const uint64_t presented = ShimD3D_PresentedFrameCount();
  EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 0, true), S_OK);
  EXPECT_EQ(takePosted().size(), 1u);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented);
  EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 0, false), S_OK);
  EXPECT_TRUE(takePosted().empty());
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), presented + 1);
}

TEST_F(Present, AFailingPresentAnswersItsCodeWithItsText) {
  const HRESULT failure = DXGI_ERROR_INVALID_CALL;
  ShimD3D_ScriptPresentResults(&failure, 1);
  EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 0, false), failure);
  EXPECT_STRNE(R_ErrorString(failure), "");
  ShimD3D_ClearLastError();
  EXPECT_STREQ(R_ErrorString(int32_t(0x887A0001u)), "(error 0x887a0001)");
}

TEST_F(Present, EveryPresentOrRepairStartsTheSharedIndexRingOver) {
  for (int32_t mode : {R_DISPLAY_WINDOWED, R_DISPLAY_FULLSCREEN}) {
    SCOPED_TRACE(mode);
    Dvar_SetIntByName("r_displayMode", mode);
    R_GetDynamicIndexRing()->position = 600;
    EXPECT_EQ(R_PresentFrame(device.swapChain(), WINDOW, 0, false), S_OK);
    EXPECT_EQ(R_GetDynamicIndexRing()->position, 0u);
  }
  takePosted();
}

}  // namespace
