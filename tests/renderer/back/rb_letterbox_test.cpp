// The letterbox of the 2D step on a display that asks for it: the letterbox
// target (the back buffer) cleared to opaque black with its depth at 0,
// then the frame buffer drawn as one quad over the middle three quarters
// of its height; every lock given back.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

class Letterbox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    // A 4:3 window letterboxed, as the saved setting asks.
    Dvar_RegisterBool("r_letterbox4x3", true, DVAR_SAVED | DVAR_LATCHED);
    Dvar_SetBoolByName("r_letterbox4x3", true);
    vid = TestStartRenderDevice("640x480");
  }
  static void TearDownTestSuite() { TestStopRenderDevice(); }
  static VidConfig vid;
};
VidConfig Letterbox::vid{};

TEST_F(Letterbox, TheFrameBufferIsDrawnBetweenBlackBarsOverTheMiddleThreeQuarters) {
  ASSERT_TRUE(vid.letterbox);
  const GfxRenderTarget* bars = R_GetRenderTarget(R_RENDERTARGET_LETTERBOX_FRAME_BUFFER);
  ASSERT_NE(bars, nullptr);
  ASSERT_NE(bars->colourView, nullptr);
  uint16_t w = 0, h = 0;
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &w, &h);
  ASSERT_GT(h, 0);
  const uint32_t before = R_GetBackendStepCounts().letterboxes;
  // Two frames: one with a command, one without; both are letterboxed.
  for (int withCommand = 1; withCommand >= 0; --withCommand) {
    SCOPED_TRACE(withCommand);
    R_BeginFrame();
    if (withCommand) {
      const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
      R_AddClearScreenCmd(4, grey, 1.0f, 0);
    }
    R_EndFrame();
    EXPECT_EQ(R_GetGfxContextDepth(), 0u);
    const RBackendStepCounts counts = R_GetBackendStepCounts();
    EXPECT_EQ(counts.letterboxes - before, uint32_t(2 - withCommand));
    EXPECT_FLOAT_EQ(counts.letterboxQuad[0], 0.0f);
    EXPECT_FLOAT_EQ(counts.letterboxQuad[1], float(h) * 0.125f);
    EXPECT_FLOAT_EQ(counts.letterboxQuad[2], float(w));
    EXPECT_FLOAT_EQ(counts.letterboxQuad[3], float(h) * 0.875f);

    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    const uint32_t barsView = ShimD3D_ObjectId(bars->colourView);
    const auto clear = std::find_if(frame.calls.begin(), frame.calls.end(), [barsView](const ShimD3DCallRecord& c) {
      return c.op == SHIM_D3D_OP_CLEAR_RENDER_TARGET && c.object == barsView;
    });
    ASSERT_NE(clear, frame.calls.end()) << "the bars are cleared";
    EXPECT_FLOAT_EQ(clear->f[0], 0.0f);
    EXPECT_FLOAT_EQ(clear->f[1], 0.0f);
    EXPECT_FLOAT_EQ(clear->f[2], 0.0f);
    EXPECT_FLOAT_EQ(clear->f[3], 1.0f);
    const auto depth = std::find_if(clear, frame.calls.end(), [](const ShimD3DCallRecord& c) {
      return c.op == SHIM_D3D_OP_CLEAR_DEPTH_STENCIL;
    });
    if (bars->depthView) {
      ASSERT_NE(depth, frame.calls.end());
      EXPECT_FLOAT_EQ(depth->f[0], 0.0f);
      EXPECT_EQ(depth->b, 0u);
    }
    // The frame buffer's quad is drawn after the clear, with the built-in
    // copy material once the renderer's code materials are loaded.
    if (!R_FindBuiltinMaterial("feedbackreplace")) continue;
    const uint32_t clearAt = uint32_t(clear - frame.calls.begin());
    EXPECT_TRUE(std::any_of(frame.draws.begin(), frame.draws.end(),
                            [clearAt](const ShimD3DDrawRecord& d) { return d.call > clearAt; }));
  }
}

}  // namespace
