// Output binding on the recording device: targets and suites, the
// viewport scale and kinds, scissors, depth ranges, the depth hack and the
// clear of what is bound. A repeated operation must add no call.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each test runs against a newly started recording device, with its own source state (what the
// renderer asks for) and device state (what it believes is bound). Tests call the R_ functions,
// then compare two views of the result: the records from takeCalls and the context state from
// bound.
class TargetBinding : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    // The lock is held for the whole test and released in TearDown, before the device is stopped.
    R_LockGfxContext();
    context = R_GetCreatedContext();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    // R_ResetDeviceState is handed nothing but this struct, so the context is stored in it first.
    device->context = context;
    R_ResetDeviceState(device.get());
    R_SetFrameViewportScale(1.0f);
    // Throws away the records made by the setup, so the first list a test takes holds only its own
    // calls.
    takeCalls();
  }
  void TearDown() override {
    // The scale is not kept in source or device, so rebuilding those does not reset it.
    // ViewportScaleAndKinds ends with 0.5 set.
    R_SetFrameViewportScale(1.0f);
    // This goes straight to the context and leaves the cached bindings in device untouched, which
    // is why the reset follows it.
    context->OMSetRenderTargets(0, nullptr, nullptr);
    R_ResetDeviceState(device.get());
    takeCalls();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // Present closes the current frame, and its recorded calls are returned. Each use therefore also
  // empties the record: the next list starts after this point. Bindings on the context survive it,
  // so bound can still be asked afterwards.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    return frame.calls;
  }
  static uint32_t count(const std::vector<ShimD3DCallRecord>& calls, ShimD3DOp op) {
    uint32_t n = 0;
    for (const ShimD3DCallRecord& c : calls) n += c.op == op;
    return n;
  }
  // Reads the state held by the context itself, not the cache in device. Views appear as object
  // ids, with 0 for an empty slot.
  ShimD3DPipelineState bound() {
    ShimD3DPipelineState s{};
    ShimD3D_GetContextState(context, &s);
    return s;
  }
  // The first made target with a colour view and with (or without) a depth view.
  static uint32_t findTarget(bool withDepth) {
    // Goes by ascending id and skips targets that were not made. R_RENDERTARGET_NONE means no
    // match, so callers must check for it before passing the id to R_GetRenderTarget.
    for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) {
      const GfxRenderTarget* rt = R_GetRenderTarget(id);
      if (rt && rt->colourView && bool(rt->depthView) == withDepth) return id;
    }
    return R_RENDERTARGET_NONE;
  }
  GfxDrawContext ctx() { return {source.get(), device.get()}; }
  ID3D11DeviceContext* context = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
};

TEST_F(TargetBinding, ATargetIsUnboundFromShaderSlotsThenBoundOnce) {
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  ASSERT_NE(scene->image, nullptr);
  ID3D11ShaderResourceView* view = scene->image->view;
  // Slot 3 is filled by hand in both the cache and the context, so the two agree that the scene
  // image is being read when it is bound as a target.
  device->psTextures[3] = view;
  context->PSSetShaderResources(3, 1, &view);
  takeCalls();
  R_SetRenderTarget(ctx(), R_RENDERTARGET_SCENE);
  const std::vector<ShimD3DCallRecord> calls = takeCalls();
  EXPECT_EQ(bound().stages[SHIM_D3D_STAGE_PS].views[3], 0u);
  EXPECT_EQ(bound().renderTargets[0], ShimD3D_ObjectId(scene->colourView));
  EXPECT_EQ(bound().depthStencilView, ShimD3D_ObjectId(scene->depthView));
  // The read slot goes before the write binding.
  size_t unbind = calls.size(), bind = calls.size();
  // Both indexes start at calls.size(), meaning not found, and keep the first match. If no shader
  // slot was ever changed, unbind stays at the end and the EXPECT_LT below fails.
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].op == SHIM_D3D_OP_SET_SHADER_RESOURCE && unbind == calls.size()) unbind = i;
    if (calls[i].op == SHIM_D3D_OP_SET_RENDER_TARGETS && bind == calls.size()) bind = i;
  }
  // Direct3D 11 does not allow a resource to be read through a shader slot while it is bound for
  // output.
  EXPECT_LT(unbind, bind);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(device->renderTargetSet, R_RENDERTARGET_SET_NONE);
  // A new target can have another size, so binding one leaves the viewport to be worked out again.
  // R_CommitViewport clears the flag.
  EXPECT_NE(source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY, 0);
  R_SetRenderTarget(ctx(), R_RENDERTARGET_SCENE);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(TargetBinding, Suites) {
  // Three empty ids: nothing bound at all.
  R_SetRenderTarget(ctx(), R_RENDERTARGET_SCENE);
  // The scene is bound just before, so the zeros below must come from this call. Nothing here
  // writes suite 2; its ids are those left by R_InitSourceState.
  R_SetRenderTargetSuite(ctx(), 2);
  EXPECT_FALSE(R_SuiteHasTarget(ctx(), 2));
  EXPECT_EQ(bound().renderTargets[0], 0u);
  EXPECT_EQ(bound().depthStencilView, 0u);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_NONE));
  takeCalls();
  R_SetRenderTargetSuite(ctx(), 2);
  EXPECT_TRUE(takeCalls().empty());
  // The first depth view met.
  const uint32_t plain = findTarget(false), deep = findTarget(true);
  ASSERT_NE(plain, uint32_t(R_RENDERTARGET_NONE));
  ASSERT_NE(deep, uint32_t(R_RENDERTARGET_NONE));
  const uint32_t ids[3] = {plain, R_RENDERTARGET_NONE, deep};
  // The ids are written directly into the source state. The bind below still happens because the
  // suite number changes from 2 to 1.
  std::memcpy(source->targetSuites[1], ids, sizeof(ids));
  EXPECT_TRUE(R_SuiteHasTarget(ctx(), 1));
  R_SetRenderTargetSuite(ctx(), 1);
  const ShimD3DPipelineState s = bound();
  EXPECT_EQ(s.renderTargets[0], ShimD3D_ObjectId(R_GetRenderTarget(plain)->colourView));
  // An empty id leaves a hole and later targets do not move down: deep stays in slot 2, and its
  // depth view is used because plain has none.
  EXPECT_EQ(s.renderTargets[1], 0u);
  EXPECT_EQ(s.renderTargets[2], ShimD3D_ObjectId(R_GetRenderTarget(deep)->colourView));
  EXPECT_EQ(s.depthStencilView, ShimD3D_ObjectId(R_GetRenderTarget(deep)->depthView));
  EXPECT_EQ(device->renderTargetSet, 1u);
  takeCalls();
  // The rebind byte forces one more bind, then clears.
  source->forceTargetSetRebind = 1;
  R_SetRenderTargetSuite(ctx(), 1);
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_RENDER_TARGETS), 3u);  // one record per slot
  // The test never resets the byte itself, so an empty record here shows that the previous call
  // did.
  R_SetRenderTargetSuite(ctx(), 1);
  EXPECT_TRUE(takeCalls().empty());
}

TEST_F(TargetBinding, ViewportScaleAndKinds) {
  // Kind 0 starts from the view rectangle, kind 1 from the whole target. The scale then shrinks it
  // around its centre: 1920x1080 at 0.5 becomes 960x540, placed at (1920-960)/2 = 480 and
  // (1080-540)/2 = 270. A side of 1 stays 1 instead of reaching zero, and 2D view mode ignores the
  // scale.
  struct Case {
    float scale;
    uint32_t kind, viewMode;
    int16_t view[4];
    uint16_t targetW, targetH;
    int16_t expected[4];
  } cases[] = {
      {0.5f, 0, 0, {0, 0, 1920, 1080}, 1920, 1080, {480, 270, 960, 540}},
      {0.5f, 0, 0, {0, 0, 1, 1}, 64, 64, {0, 0, 1, 1}},
      {1.0f, 0, 0, {10, 20, 300, 200}, 64, 64, {10, 20, 300, 200}},
      {0.5f, 1, 0, {10, 20, 300, 200}, 640, 480, {160, 120, 320, 240}},  // whole target, still scaled
      {0.5f, 0, R_VIEW_MODE_2D, {10, 20, 300, 200}, 640, 480, {10, 20, 300, 200}},
      {0.5f, 1, R_VIEW_MODE_2D, {10, 20, 300, 200}, 640, 480, {0, 0, 640, 480}},
  };
  for (const Case& c : cases) {
    // Every input is written again on each pass, so no row depends on the one before it.
    R_SetFrameViewportScale(c.scale);
    source->targetViewportKind = c.kind;
    source->viewMode = c.viewMode;
    std::memcpy(source->viewport, c.view, sizeof(c.view));
    source->targetWidth = c.targetW, source->targetHeight = c.targetH;
    int16_t r[4];
    R_GetViewportRect(source.get(), r);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r[i], c.expected[i]) << c.view[2] << " kind " << c.kind << " " << i;
  }
  EXPECT_EQ(R_TargetViewportKind(R_RENDERTARGET_LETTERBOX_FRAME_BUFFER), 1u);
  EXPECT_EQ(R_TargetViewportKind(R_RENDERTARGET_SCENE), 0u);
  EXPECT_EQ(R_TargetViewportKind(R_RENDERTARGET_MDAO), 1u);
  EXPECT_EQ(R_TargetViewportKind(R_RENDERTARGET_DEPTH_BLUR_1 + 1), 0u);
  // These two are raw ids, not named constants, so they do not follow along if the targets are
  // renumbered.
  EXPECT_EQ(R_TargetViewportKind(107), 1u);
  EXPECT_EQ(R_TargetViewportKind(108), 0u);
}

TEST_F(TargetBinding, CommittingAViewportOnceThenNotAgain) {
  R_SetRenderTarget(ctx(), R_RENDERTARGET_SCENE);
  R_SetTargetViewport(source.get(), R_RENDERTARGET_SCENE);
  R_SetViewRectXYWH(source.get(), 0, 0, 320, 200);
  takeCalls();
  R_CommitViewport(ctx());
  std::vector<ShimD3DCallRecord> calls = takeCalls();
  ASSERT_EQ(count(calls, SHIM_D3D_OP_SET_VIEWPORTS), 1u);
  EXPECT_EQ(bound().viewports[0].Width, 320.0f);
  EXPECT_EQ(source->flags & R_SOURCE_FLAG_VIEWPORT_DIRTY, 0);
  // Three ways to ask for the same rectangle: a commit with the dirty flag clear, a direct set,
  // and the combined set given the scissor already in place. None may send a viewport again.
  R_CommitViewport(ctx());
  const int16_t same[4] = {0, 0, 320, 200};
  R_SetViewport(device.get(), same);
  R_SetViewportAndScissorIfChanged(device.get(), same, device->scissor);
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_VIEWPORTS), 0u);
}

TEST_F(TargetBinding, ScissorsStayInsideTheViewport) {
  const int16_t viewport[4] = {100, 50, 400, 300};
  R_SetViewport(device.get(), viewport);
  takeCalls();
  // Input is x, y, width, height; the expected values are edges. The viewport's edges are 100, 50,
  // 500 and 350. In the second row 120+500 = 620 passes 500, so the whole viewport is used, not
  // the overlap of the two.
  struct Case {
    int16_t in[4];
    int32_t left, top, right, bottom;
  } cases[] = {
      {{120, 60, 100, 100}, 120, 60, 220, 160},
      {{120, 60, 500, 100}, 100, 50, 500, 350},  // wider: the viewport
      {{120, 60, 100, 400}, 100, 50, 500, 350},  // past the bottom
      {{50, 60, 100, 100}, 50, 60, 150, 160},    // starts left of it, ends inside: as given
  };
  for (const Case& c : cases) {
    R_SetScissor(device.get(), c.in);
    const ShimD3DPipelineState s = bound();
    EXPECT_EQ(s.scissors[0].left, c.left) << c.in[2];
    EXPECT_EQ(s.scissors[0].top, c.top);
    EXPECT_EQ(s.scissors[0].right, c.right);
    EXPECT_EQ(s.scissors[0].bottom, c.bottom);
  }
  takeCalls();
  // Must equal the last row of the table above, since that is the scissor still in place.
  const int16_t again[4] = {50, 60, 100, 100};
  R_SetScissor(device.get(), again);
  EXPECT_TRUE(takeCalls().empty());
  R_ClearScissor(device.get());
  R_ClearScissor(device.get());
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_SET_SCISSORS), 1u);
  EXPECT_EQ(bound().scissors[0].right, int32_t(R_NO_SCISSOR_EXTENT));
}

TEST_F(TargetBinding, DepthRangeModes) {
  const int16_t viewport[4] = {0, 0, 64, 32};
  // Direct3D keeps the depth range inside the viewport structure, so each change of mode has to
  // send the rectangle again. The width check below guards that.
  R_SetViewport(device.get(), viewport);
  // 0.984375 is 63/64, exact in a float, so plain equality works. Mode 0 gets the range below it
  // and mode 1 the rest; modes 2 and 3 squeeze everything to a single depth. Both -1 and 7 give
  // the full range.
  struct Case {
    int32_t mode;
    float lo, hi;
  } cases[] = {{-1, 0, 1}, {0, 0, 0.984375f}, {1, 0.984375f, 1}, {2, 1, 1}, {3, 0, 0}, {7, 0, 1}};
  for (const Case& c : cases) {
    R_SetDepthRange(device.get(), c.mode);
    const ShimD3DPipelineState s = bound();
    EXPECT_EQ(s.viewports[0].MinDepth, c.lo) << c.mode;
    EXPECT_EQ(s.viewports[0].MaxDepth, c.hi) << c.mode;
    EXPECT_EQ(s.viewports[0].Width, 64.0f);
    EXPECT_EQ(device->depthRangeMode, c.mode);
  }
}

TEST_F(TargetBinding, TheDepthHackSwitchedTwiceRestoresItsConstant) {
  // Points into the live source state, so the later checks through v see what R_SetDepthHack
  // wrote.
  float* v = source->input.consts[CONST_SRC_CODE_DEPTH_FROM_CLIP];
  v[0] = 1.5f, v[3] = 0.25f;
  const uint16_t constVersion = source->constVersions[CONST_SRC_CODE_DEPTH_FROM_CLIP];
  const uint32_t groups[] = {R_MATRIX_GROUP_PROJECTION, R_MATRIX_GROUP_VIEW_PROJECTION,
                             R_MATRIX_GROUP_WORLD_VIEW_PROJECTION, R_MATRIX_GROUP_WORLD_VIEW_PROJECTION + 3,
                             R_MATRIX_GROUP_WORLD_VIEW_PROJECTION + 6};
  uint16_t before[5];
  for (int i = 0; i < 5; ++i) before[i] = source->matrixVersions[groups[i]];
  const uint16_t viewVersion = source->matrixVersions[R_MATRIX_GROUP_VIEW];
  // The return value is the previous setting. Of the four calls only the second and fourth change
  // anything; each flips the sign of v[3] and raises the versions by one, hence the +2 below.
  EXPECT_EQ(R_SetDepthHack(source.get(), 0), 0u);  // unchanged: nothing moves
  EXPECT_EQ(R_SetDepthHack(source.get(), 1), 0u);
  EXPECT_EQ(v[3], -0.25f);
  EXPECT_EQ(R_SetDepthHack(source.get(), 1), 1u);
  EXPECT_EQ(R_SetDepthHack(source.get(), 0), 1u);
  EXPECT_EQ(v[0], 1.5f);
  EXPECT_EQ(v[3], 0.25f);
  // The versions are 16 bits wide and may wrap, so the sum is cut back to that width before
  // comparing: 65535 + 2 gives 1.
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_DEPTH_FROM_CLIP], uint16_t(constVersion + 2));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(source->matrixVersions[groups[i]], uint16_t(before[i] + 2)) << groups[i];
  // The view matrix does not depend on the projection, so its version must stay put.
  EXPECT_EQ(source->matrixVersions[R_MATRIX_GROUP_VIEW], viewVersion);
}

TEST_F(TargetBinding, ClearingWhatIsBound) {
  const GfxRenderTarget* scene = R_GetRenderTarget(R_RENDERTARGET_SCENE);
  const float colour[4] = {0.5f, 0.25f, 0, 1};
  // Only a depth view bound: a colour clear does nothing.
  context->OMSetRenderTargets(0, nullptr, scene->depthView);
  takeCalls();
  R_ClearBoundTargets(device.get(), R_CLEAR_COLOR, colour, 1.0f, 0);
  std::vector<ShimD3DCallRecord> calls = takeCalls();
  EXPECT_EQ(count(calls, SHIM_D3D_OP_CLEAR_RENDER_TARGET), 0u);
  EXPECT_EQ(count(calls, SHIM_D3D_OP_CLEAR_DEPTH_STENCIL), 0u);
  // Depth and stencil go out together as one clear, not two.
  R_ClearBoundTargets(device.get(), R_CLEAR_DEPTH | R_CLEAR_STENCIL, colour, 0.5f, 3);
  calls = takeCalls();
  ASSERT_EQ(count(calls, SHIM_D3D_OP_CLEAR_DEPTH_STENCIL), 1u);
  for (const ShimD3DCallRecord& c : calls)
    if (c.op == SHIM_D3D_OP_CLEAR_DEPTH_STENCIL) {
      // Both numbers are 3: the Direct3D depth and stencil clear flags, 1 | 2, and the stencil
      // value passed above.
      EXPECT_EQ(c.a, 3u);
      EXPECT_EQ(c.f[0], 0.5f);
      EXPECT_EQ(c.b, 3u);
    }
  R_SetRenderTarget(ctx(), R_RENDERTARGET_SCENE);
  R_ClearBoundTargets(device.get(), R_CLEAR_COLOR, colour, 1.0f, 0);
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_CLEAR_RENDER_TARGET), 1u);
}

}  // namespace
