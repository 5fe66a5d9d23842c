// The scattering and bokeh passes on the recording device: the render
// targets each pass binds, in order, read back from the frame's calls
// (one record per slot of each target set), against the pass's own table.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cgame/cg_lens.h"
#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/post/r_dof_bokeh.h"
#include "renderer/back/post/r_sss.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "support/renderer/test_render_device.h"

namespace {

using TargetSet = std::vector<uint32_t>;  // render-target view ids, slot order

// Each test runs with the graphics context locked and its own batch source state, so a pass under
// test can be called directly with the view built here. The view starts at ping-pong index 0,
// which makes the scene target the current one and the ping-pong target the other.
class PostDevice : public ::testing::Test {
 protected:
  // The string and dvar systems outlive a single suite, so each is started only if nothing has
  // done so yet. The dvar must be registered before SetUp starts the device, because the device
  // makes the render targets.
  static void SetUpTestSuite() {
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
    // Every render target made, the post-effect ones the passes use too.
    Dvar_RegisterBool("r_omitUnusedRenderTargets", false, DVAR_LATCHED);
  }
  void SetUp() override {
    TestStartRenderDevice("640x480");
    R_LockGfxContext();
    device = R_GetImmediateDeviceState();
    device->context = R_GetCreatedContext();
    R_ResetDeviceState(device);
    source = std::make_unique<GfxSourceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    R_SetBatchDrawContext(source.get());
    info = std::make_unique<GfxViewInfo>();
    view = GfxScenePassView{};
    view.info = info.get();
    view.pingPong[0] = R_RENDERTARGET_SCENE;
    view.pingPong[1] = R_RENDERTARGET_SCENE_PINGPONG;
    view.sceneViewport[2] = 640;
    view.sceneViewport[3] = 480;
    // Presenting here closes the frame that holds the calls made during set-up, so boundSets sees
    // only what the test itself draws.
    takeFrame();
  }
  void TearDown() override {
    // The draw context points into source, which the fixture frees after this, so the pointer is
    // dropped first. The context is cleared and the last frame presented while the lock is still
    // held; the device stops only after the unlock.
    R_SetBatchDrawContext(nullptr);
    R_ResetDeviceState(device);
    device->context->ClearState();
    device->context = nullptr;
    takeFrame();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // Presents to close the frame, then rebuilds the bound sets from its records. A record for slot
  // 0 opens a new set, so it must come before the other slots of that set. Empty slots are left
  // out: ids 7 and 0 in slots 0 and 1, then 9 in slot 0, give {7}, {9}.
  static std::vector<TargetSet> boundSets() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame frame;
    EXPECT_TRUE(ShimD3D_LastFrame(&frame));
    std::vector<TargetSet> sets;
    for (const ShimD3DCallRecord& r : frame.calls) {
      if (r.op != SHIM_D3D_OP_SET_RENDER_TARGETS) continue;
      if (r.slot == 0) sets.emplace_back();
      if (r.object) sets.back().push_back(r.object);
    }
    return sets;
  }
  static void takeFrame() {
    R_GetWindowSwapChain(0)->Present(0, 0);
    ShimD3DFrame frame;
    ShimD3D_LastFrame(&frame);
  }
  // Gives 0 for a target that is missing or has no colour view, which the bokeh test treats as a
  // failure.
  static uint32_t viewOf(uint32_t target) {
    const GfxRenderTarget* rt = R_GetRenderTarget(target);
    return rt && rt->colourView ? ShimD3D_ObjectId(rt->colourView) : 0;
  }
  // Skips unused entries just as boundSets skips empty slots, so the two results compare equal
  // without padding.
  static TargetSet setOf(const uint32_t* targets, uint32_t n) {
    TargetSet s;
    for (uint32_t i = 0; i < n; ++i)
      if (targets[i] != R_RENDERTARGET_NONE) s.push_back(viewOf(targets[i]));
    return s;
  }
  GfxDeviceState* device = nullptr;
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxViewInfo> info;
  GfxScenePassView view{};
};

TEST_F(PostDevice, TheBokehPassesBindTheirTargetsInTheirOrder) {
  static constexpr RDofLensHooks LENS = {Lens_FocalLength, Lens_CocScaleBias};
  R_SetDofLensHooks(&LENS);
  R_RegisterDofBokehDvars();
  const float values[20] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 5, 0.8f, 43.2f, 9, 12, 2.8f, 120, 1, 4, 10};
  std::copy(std::begin(values), std::end(values), info->setup.dof.values);
  info->setup.dof.bokehPreset = 1;
  info->viewParms.tanHalfFovY = 0.5f;
  info->viewParms.tanHalfFovX = 0.66f;
  info->viewParms.zNear = 4.0f;
  for (uint32_t shape : {R_DOF_SHAPE_HEXAGONAL, R_DOF_SHAPE_OCTAGONAL, R_DOF_SHAPE_CIRCULAR}) {
    SCOPED_TRACE(testing::Message() << "shape " << shape);
    Dvar_SetInt(Dvar_FindVar("r_dof_physical_bokehShape"), int32_t(shape));
    // Each shape starts from the scene target again; the previous one left the view on the
    // ping-pong target.
    view.pingPongIndex = 0;
    R_DofPhysicalBokeh(R_GetBatchDrawContext(), &view);
    // The plan is fetched after the draw, so the expected sets come from the plan of this very
    // shape.
    const GfxDofBokehPlan* plan = R_GetLastDofBokehPlan();
    std::vector<TargetSet> want;
    for (uint32_t p = 0; p < plan->passCount; ++p) {
      want.push_back(setOf(plan->passes[p].targets, R_DOF_MAX_PASS_TARGETS));
      for (uint32_t id : want.back()) ASSERT_NE(id, 0u) << "pass " << p << " has its targets";
    }
    // Reading the sets also presents, so the next shape begins with an empty frame.
    const std::vector<TargetSet> got = boundSets();
    EXPECT_EQ(got, want);
    EXPECT_EQ(R_CurrentSceneTarget(&view), uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
  }
  // The hooks are global state and would otherwise stay in place for later tests.
  R_SetDofLensHooks(nullptr);
}

// Two blur passes, each with one target: scene to ping-pong, then ping-pong back to scene. Two
// flips bring the index back to 0, so later passes still find the image in the scene target.
TEST_F(PostDevice, TheScatteringBlursIntoTheOtherTargetAndBack) {
  rdv.r_sssLimit->current.integer = 1;
  rdv.r_depthPrepass->current.integer = 1;
  R_DrawSubsurfaceScattering(R_GetBatchDrawContext(), &view);
  // Checked first, so a skipped effect fails here and not as a puzzling mismatch of target lists.
  ASSERT_TRUE(R_GetLastSssPass()->ran);
  const std::vector<TargetSet> got = boundSets();
  const std::vector<TargetSet> want = {{viewOf(R_RENDERTARGET_SCENE_PINGPONG)}, {viewOf(R_RENDERTARGET_SCENE)}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(view.pingPongIndex, 0u);
  EXPECT_EQ(R_GetCodeTexture(source.get(), TEXTURE_SRC_CODE_RESOLVED_SCENE, nullptr),
            R_GetRenderTarget(R_RENDERTARGET_SCENE_PINGPONG)->image)
      << "the vertical pass reads the horizontal result";
  rdv.r_depthPrepass->current.integer = 0;
}

}  // namespace
