// The scene's pass order on the recording device: the trace of one frame
// against the order written out from the rules for a table of views, the
// once-only passes, the ping-pong state, the multi-GPU clears and the clear
// of what is bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/back/frame/r_scene_passes.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/back/post/r_post_opaque.h"
#include "renderer/back/post/r_ssao.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_render_device.h"

namespace {

using Names = std::vector<std::string>;

// The recorder lambda captures nothing, so the records need a place it can reach by itself. The
// list lives as long as the program, and a test must clear it before counting.
std::vector<GfxAoPassRecord>& aoPasses() {
  static std::vector<GfxAoPassRecord> passes;
  return passes;
}

// The rows of CASES fill these fields by position, so a field inserted in the middle would shift
// the values of the longer rows. Fields a row leaves out keep the defaults here. multi, nvidia and
// blurMode are applied through dvars, the rest through viewOf().
struct Case {
  const char* label;
  // In expectedOrder 0x04 adds two clears and R_DrawMdao, 0x10 adds lists 69 to 79, 0x20 takes
  // away lists 14, 19 and 81, and 0x80 adds R_CopyFloatZ. Bits 0x01 and 0x02 leave the order as it
  // is.
  uint8_t flags = 0;
  uint8_t hemiAo = 0;
  uint32_t sceneTarget = R_RENDERTARGET_SCENE;
  uint8_t dofActive = 0, dofBokeh = 0, depthHackDof = 0;
  uint8_t velocityMode = 0, motionBlur = 0;
  int32_t blurMode = 0;
  bool multi = false, nvidia = false;
  uint8_t hudOutline = 0, postSunResolve = 0, blurChain = 0;
  bool postBlurCmds = false;
  uint8_t hudOutlineTiming = 0;
};

std::string list(int32_t id) { return R_DrawListMarker(id); }

// The order as the rules of the sequence write it, for one view.
Names expectedOrder(const Case& k, const GfxRenderTargetSettings& settings) {
  // The whole list is compared with the trace, so a surplus step or a swapped pair fails just as a
  // missing step does.
  Names e;
  auto add = [&e](const std::string& s) { e.push_back(s); };
  auto clear = [&](uint32_t id) { add("clear " + std::to_string(id)); };
  add("R_DrawSceneView");
  // With the vendor switch the only clear is target 1. Without it all the listed targets are
  // cleared in ascending order and target 8 comes last.
  if (k.multi) {
    if (!k.nvidia) {
      add("R_ClearAllTargetsForMultiGpu");
      for (uint32_t id : {1u, 4u, 5u, 6u, 7u, 10u, 11u, 12u, 13u}) clear(id);
      // An excluded group of targets is not cleared. The flags come from the settings the device
      // is running with, so the expectation follows what was really created.
      if (!(settings.exclusionFlags & 2))
        for (uint32_t id = 14; id <= 21; ++id) clear(id);
      for (uint32_t id : {24u, 25u, 26u, 27u, 52u, 53u, 54u, 55u, 56u}) clear(id);
      if (!(settings.exclusionFlags & 4))
        for (uint32_t id : {64u, 66u, 67u, 68u}) clear(id);
      if (!(settings.exclusionFlags & 0x20))
        for (uint32_t id = 69; id <= 78; ++id) clear(id);
    }
    clear(k.nvidia ? 1 : 8);
  }
  add("R_UpdateLightGridVolumes");
  add("R_FlushComputeCmds");
  add("R_UnmapDynamicBuffers 3 4 5");
  // Bit 0x04 acts in two places: these clears ahead of the scene target's own, and R_DrawMdao
  // after the depth resolve.
  if (k.flags & 4) {
    clear(108);
    clear(30);
  }
  add("R_ClearSceneTarget");
  add("R_UnmapDynamicBuffers 1 6 7");
  add("R_UpdateModelLightingCache");
  // The bit is inverted: set means off. Its three lists sit in different groups (19, 81 and 14)
  // but come and go together.
  const bool sss = !(k.flags & 0x20);
  add(list(18));
  if (sss) add(list(19));
  add(list(67));
  add(list(68));
  if (k.flags & 0x10)
    for (int32_t id = 69; id <= 79; ++id) add(list(id));
  add(list(80));
  if (sss) add(list(81));
  add(list(82));
  add(list(83));
  add(list(0));
  for (int32_t id = 1; id <= 12; ++id) add(list(id));
  add(list(13));
  if (sss) add(list(14));
  add(list(23));
  add(list(15));
  if (k.hudOutline) add(list(20));
  // HemiAO prepares the depth only if it is on and the view draws into the normal scene target.
  // With hemiAo 1 and R_RENDERTARGET_POST_EFFECT_0 the plain resolve is still expected.
  add(k.sceneTarget != R_RENDERTARGET_SCENE || !k.hemiAo ? "$floatz_resolve" : "R_HemiAoPrepareDepth");
  if (k.flags & 0x80) add("R_CopyFloatZ");
  if (k.flags & 4) add("R_DrawMdao");
  add("R_DrawSubsurfaceScattering");
  add(list(16));
  add("R_DrawOcclusionQueriesAndSun");
  add("R_UnmapDynamicBuffers 2 8");
  // Modes 1 and 2 blur after the sun, modes 0 and 3 in the tone map further down. The two sets do
  // not overlap, so R_DrawViewPostBlur2D appears at most once a frame.
  const bool blurModePostSun = k.blurMode == 1 || k.blurMode == 2;
  const bool blur = blurModePostSun && k.postBlurCmds && k.sceneTarget == R_RENDERTARGET_SCENE;
  // The blur forces both the resolve and the chain. Without it the view's own switches count, and
  // blurChain has an effect only together with postSunResolve.
  if (blur || k.postSunResolve) {
    add("R_ResolvePostSun");
    if (blur || k.blurChain) add("R_DrawSceneBlurChain");
  }
  add("R_DrawSunPost");
  add(list(24));
  add(list(28));
  add("SunPost");
  // Timing 3 draws the outline here, 1 and 2 draw it after R_FinishSceneTarget, and 0 leaves it
  // out.
  if (k.hudOutlineTiming == 3) add("R_DrawHudOutline");
  if (blur) add("R_DrawViewPostBlur2D");
  const bool bokeh = k.dofActive && k.dofBokeh;
  if (bokeh) {
    // With bokeh and the depth hack the HUD effects and list 21 move ahead of the depth of field.
    // The later R_DrawHudFx is then skipped, which keeps it at one run a scene.
    if (k.depthHackDof) {
      add("R_DrawHudFx");
      add(list(21));
    }
    add("R_DofPhysicalBokeh");
  }
  // The three velocity steps go together and come before motion blur.
  if (k.velocityMode) {
    add(list(22));
    add("R_ResolveVelocity");
    add("R_DrawVelocityResolvePair");
  }
  if (k.motionBlur) add("R_DrawMotionBlur");
  add(list(17));
  if (!(bokeh && k.depthHackDof)) add("R_DrawHudFx");
  if (k.nvidia) add("R_CopySceneToPingPong");
  add("R_ToneMapScene");
  // The tone map's blur behind 2D in the "Fast" and "Scene HQ" modes.
  const bool toneMapBlur =
      (k.blurMode == 0 || k.blurMode == 3) && k.postBlurCmds && k.sceneTarget == R_RENDERTARGET_SCENE;
  if (toneMapBlur) add("R_DrawViewPostBlur2D");
  add("R_FinishSceneTarget");
  if (k.hudOutlineTiming == 1 || k.hudOutlineTiming == 2) add("R_DrawHudOutline");
  // This is the other place for list 21. It needs bokeh to be off, so it cannot meet the early
  // one, and an inactive depth of field gives neither.
  if (k.dofActive && k.depthHackDof && !k.dofBokeh) add(list(21));
  return e;
}

// One post-blur command (type 14 only advances) and the end marker.
alignas(4) const uint8_t POST_BLUR_CMDS[] = {4, 0, 14, 0x40, 0, 0, 0, 0};

// Each test gets a fresh device and a frame of its own that is executed directly on the test's
// thread. The fixture owns the frame, while the renderer is handed a raw pointer to it.
class ScenePasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    frame = std::make_unique<GfxBackEndData>();
    // All stages and the frame itself are marked as done. The abandoned case in the ping-pong test
    // turns this round with complete 0 and aborted 1.
    for (auto& s : frame->stageDone) s.store(1);
    frame->complete.store(1);
    R_SetBackendCurrentFrame(frame.get());
    R_ResetScenePassViews();
    R_TraceScenePasses(true);
    // Whatever the start-up steps may have traced is dropped, so a test can expect an empty trace
    // at its beginning.
    R_ClearScenePassTrace();
  }
  void TearDown() override {
    R_TraceScenePasses(false);
    R_ClearScenePassTrace();
    // The tests change these dvars, so they are put back here to keep one test's choice out of the
    // next.
    Dvar_SetBool(rdv.r_multiGPU, false);
    Dvar_SetBool(rdv.r_nvidiaGPU, false);
    Dvar_SetInt(rdv.r_uiBlurDstMode, 0);
    // The views and the current frame are detached before the passes and the device go down. The
    // frame is freed only afterwards, with the fixture, so the renderer is not left with a pointer
    // to it.
    R_SetFrameScenePassViews(nullptr, nullptr, 0);
    R_SetBackendCurrentFrame(nullptr);
    R_ShutdownScenePasses();
    TestStopRenderDevice();
  }
  // Starts from the renderer's view 0 as the reset in SetUp left it and overrides only what a Case
  // names. The dvars of the case are not touched here; the caller sets them.
  GfxScenePassView viewOf(const Case& k) {
    GfxScenePassView v = *R_GetScenePassView(0);
    v.flags = k.flags;
    v.hemiAo = k.hemiAo;
    v.sceneTarget = k.sceneTarget;
    v.dofActive = k.dofActive;
    v.dofBokeh = k.dofBokeh;
    v.depthHackDof = k.depthHackDof;
    v.velocityMode = k.velocityMode;
    v.motionBlur = k.motionBlur;
    v.hudOutline = k.hudOutline;
    v.postSunResolve = k.postSunResolve;
    v.blurChain = k.blurChain;
    v.hudOutlineTiming = k.hudOutlineTiming;
    // The list points at the constant bytes and does not own them, so copies of the view stay
    // valid. The size takes in the end marker.
    if (k.postBlurCmds) v.cmds2D = RenderCmdList{POST_BLUR_CMDS, sizeof(POST_BLUR_CMDS)};
    return v;
  }
  // The view goes in by pointer and the passes write their state into it, so the caller can read
  // the final target and the ping-pong pair afterwards. The trace is cleared just before execution
  // and holds this run alone. The array has one entry, so views must not exceed 1.
  Names runFrame(GfxScenePassView* v, int32_t views = 1) {
    frame->viewCount = views;
    GfxScenePassView* list[1] = {v};
    R_SetFrameScenePassViews(frame.get(), list, views);
    R_ClearScenePassTrace();
    R_ExecuteSceneViews(frame.get());
    return R_ScenePassTrace();
  }
  std::unique_ptr<GfxBackEndData> frame;
};

// Most rows change one feature against "plain", so the label of a failing row points at the rule
// involved. "all flags" is 0xB7, the sum of the bits used singly above it: 0x80, 0x20, 0x10, 0x04,
// 0x02 and 0x01.
const Case CASES[] = {
    {"plain"},
    {"no prepass bit", 0x01},
    {"no lightmap prepass bit", 0x02},
    {"model AO", 0x04},
    {"all lightmap prepass lists", 0x10},
    {"no subsurface scattering", 0x20},
    {"float depth copy", 0x80},
    {"all flags", 0xB7},
    {"HemiAO on", 0, 1},
    {"HemiAO on, other scene target", 0, 1, R_RENDERTARGET_POST_EFFECT_0},
    {"depth of field, no bokeh", 0, 0, R_RENDERTARGET_SCENE, 1, 0, 0},
    {"depth of field, no bokeh, depth hack", 0, 0, R_RENDERTARGET_SCENE, 1, 0, 1},
    {"depth of field, bokeh", 0, 0, R_RENDERTARGET_SCENE, 1, 1, 0},
    {"depth of field, bokeh, depth hack", 0, 0, R_RENDERTARGET_SCENE, 1, 1, 1},
    {"depth hack without depth of field", 0, 0, R_RENDERTARGET_SCENE, 0, 1, 1},
    {"velocity and motion blur", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 1, 1},
    {"blur mode 0 with post-blur commands", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, false, false, 0, 0, 0, true},
    {"blur mode 1", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 1, false, false, 0, 0, 0, true},
    {"blur mode 2", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 2, false, false, 0, 0, 0, true},
    {"blur mode 3", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 3, false, false, 0, 0, 0, true},
    {"blur mode 1, other scene target", 0, 0, R_RENDERTARGET_POST_EFFECT_0, 0, 0, 0, 0, 0, 1, false, false, 0, 0, 0,
     true},
    {"post-sun resolve and blur chain", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, false, false, 0, 1, 1},
    {"HUD outline list, early outline", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, false, false, 1, 0, 0, false,
     3},
    {"late outline", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, false, false, 0, 0, 0, false, 2},
    {"multi-GPU", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, true, false},
    {"multi-GPU with the vendor switch", 0, 0, R_RENDERTARGET_SCENE, 0, 0, 0, 0, 0, 0, true, true},
};

TEST_F(ScenePasses, OneFrameRunsTheStepsInTheirOrderForEveryKindOfView) {
  GfxRenderTargetSettings settings{};
  R_GetRenderTargetSettings(&settings);
  for (const Case& k : CASES) {
    SCOPED_TRACE(k.label);
    Dvar_SetBool(rdv.r_multiGPU, k.multi);
    Dvar_SetBool(rdv.r_nvidiaGPU, k.nvidia);
    Dvar_SetInt(rdv.r_uiBlurDstMode, k.blurMode);
    // The view is built anew for each row because a run changes it; a reused one would carry over
    // the previous ping-pong state.
    GfxScenePassView v = viewOf(k);
    const Names got = runFrame(&v);
    EXPECT_EQ(got, expectedOrder(k, settings));
    // The passes that run once a scene, whatever the view.
    EXPECT_EQ(std::count(got.begin(), got.end(), "R_DrawHudFx"), 1);
    // These counts do not go through expectedOrder, so they still hold the rule if that function
    // is edited wrongly. List 21 has two possible places, and bokeh decides which one, not how
    // often.
    const auto dof = std::count(got.begin(), got.end(), list(21));
    EXPECT_EQ(dof, k.dofActive && k.depthHackDof ? 1 : 0);
    if (k.flags & 0x20) {
      for (int32_t id : {14, 19, 81}) EXPECT_EQ(std::count(got.begin(), got.end(), list(id)), 0) << id;
    }
    // Without the bit, lists 69 to 79 disappear, but list 68 in front of them must still run once.
    if (!(k.flags & 0x10)) {
      for (int32_t id = 69; id <= 79; ++id) EXPECT_EQ(std::count(got.begin(), got.end(), list(id)), 0) << id;
      EXPECT_EQ(std::count(got.begin(), got.end(), list(68)), 1);
    }
    for (int32_t id = 1; id <= 12; ++id) EXPECT_EQ(std::count(got.begin(), got.end(), list(id)), 1) << id;
  }
}

// The multi-GPU clears belong to the frame and not to a view, so they are expected even when there
// is no scene to draw.
TEST_F(ScenePasses, AFrameWithoutViewsClearsOnlyForMultiGpu) {
  frame->viewCount = 0;
  R_SetFrameScenePassViews(frame.get(), nullptr, 0);
  R_ExecuteSceneViews(frame.get());
  EXPECT_TRUE(R_ScenePassTrace().empty());

  Dvar_SetBool(rdv.r_multiGPU, true);
  Dvar_SetBool(rdv.r_nvidiaGPU, true);
  // No clearing of the trace is needed before this run, since the check above found it empty.
  R_ExecuteSceneViews(frame.get());
  EXPECT_EQ(R_ScenePassTrace(), (Names{"clear 1"}));

  Dvar_SetBool(rdv.r_nvidiaGPU, false);
  // The "clear 1" of the previous run is still in the trace and would otherwise come out in front.
  R_ClearScenePassTrace();
  R_ExecuteSceneViews(frame.get());
  const Names got = R_ScenePassTrace();
  // The checks below index the list, so a shorter one has to stop the test here.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front(), "R_ClearAllTargetsForMultiGpu");
  EXPECT_EQ(got[1], "clear 1");
  EXPECT_EQ(got.back(), "clear 8");
  EXPECT_EQ(std::count(got.begin(), got.end(), std::string("R_DrawSceneView")), 0);
}

// Each scene pass that writes the partner target flips the index, and the finish puts the result
// into pair[0] with index 0. Motion blur and tone map together flip twice, SCENE to SCENE_PINGPONG
// and back, so the final target is SCENE again.
TEST_F(ScenePasses, PingPongStateFollowsTheSceneTarget) {
  struct Row {
    uint32_t sceneTarget;
    uint8_t motionBlur;
    uint32_t keptPair1;
    uint32_t finalTarget;
    uint32_t partner;
  };
  const Row rows[] = {
      // The tone map writes the other target and flips.
      {R_RENDERTARGET_SCENE, 0, R_RENDERTARGET_SCENE_PINGPONG, R_RENDERTARGET_SCENE_PINGPONG, R_RENDERTARGET_SCENE},
      // So does motion blur before it.
      {R_RENDERTARGET_SCENE, 1, R_RENDERTARGET_SCENE_PINGPONG, R_RENDERTARGET_SCENE, R_RENDERTARGET_SCENE_PINGPONG},
      // Another target keeps pair[1] at set-up, which the tone map writes,
      // and has no partner.
      {R_RENDERTARGET_POST_EFFECT_0, 0, 77, 77, R_RENDERTARGET_NONE},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.sceneTarget);
    Case k{"ping-pong"};
    k.sceneTarget = r.sceneTarget;
    k.motionBlur = r.motionBlur;
    GfxScenePassView v = viewOf(k);
    // 77 is a marker. With the normal scene target the set-up replaces it; with another target it
    // survives, and the tone map then writes to it.
    v.pingPong[1] = 77;
    v.pingPongIndex = 0;
    runFrame(&v);
    EXPECT_EQ(v.finalSceneTarget, r.finalTarget);
    // After a single flip the result lies in the second slot, so an index of 0 with the final
    // target in pair[0] shows that the finish has reordered the pair.
    EXPECT_EQ(v.pingPongIndex, 0u);
    EXPECT_EQ(v.pingPong[0], r.finalTarget);
    EXPECT_EQ(v.pingPong[1], r.partner);
  }
  // An abandoned frame keeps what the passes left.
  Case k{"abandoned"};
  k.motionBlur = 1;
  GfxScenePassView v = viewOf(k);
  // The flags must be set before the run. They need no resetting, because the next test gets a new
  // frame.
  frame->complete.store(0);
  frame->aborted.store(1);
  const Names got = runFrame(&v);
  // With the finish left out nobody reorders the pair. The index went 0, 1, 0 through the two
  // flips and the pair still has its set-up order.
  EXPECT_EQ(std::count(got.begin(), got.end(), std::string("R_FinishSceneTarget")), 0);
  EXPECT_EQ(v.pingPongIndex, 0u) << "motion blur's flip and the tone map's";
  EXPECT_EQ(v.pingPong[0], uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(v.pingPong[1], uint32_t(R_RENDERTARGET_SCENE_PINGPONG));
}

// A view with post-opaque work draws its opaque scene into the ping-pong
// target; the composite brings the scene back into the scene target, so
// that from there on the frame runs as a plain one: the same final target,
// the same pair, composed to the frame buffer. A view whose first target
// went unused by the composite gets its scene copied across instead.
TEST_F(ScenePasses, AViewWithFogStartsInThePingPongTargetAndEndsLikeAPlainOne) {
  // The plain view runs first and serves as the reference. The recorder is not set yet, so its
  // passes do not end up in the list.
  Case plainCase{"plain"};
  GfxScenePassView plain = viewOf(plainCase);
  runFrame(&plain);
  std::vector<GfxAoPassRecord>& passes = aoPasses();
  passes.clear();
  R_SetAoPassRecorder([](const GfxAoPassRecord& r) { aoPasses().push_back(r); });
  struct Row {
    const char* name;
    float fogDensity;
    bool copied;
  };
  // 0.69314718 is the natural logarithm of 2, which makes the density about 0.0014. For this test
  // it matters only that it is above zero, while the second row has no fog at all.
  const Row rows[] = {{"fog", 0.69314718f / 500.0f, false}, {"the first target without the composite", 0.0f, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    passes.clear();
    // The fog inputs belong to the renderer and not to the view. They have to be written before
    // R_PostOpaqueActive is asked below, as its answer decides the composite.
    GfxAoFogInputs* fog = R_GetViewAoFog(0);
    R_ReadAoFogInputs(nullptr, fog);
    fog->density = r.fogDensity;
    fog->start = 0.0f;
    GfxScenePassView v = viewOf(plainCase);
    // Both rows start in the ping-pong target, but only the fog row has a composite to bring the
    // scene back. The other must fall back on the copy, so exactly one of the two steps is
    // expected.
    v.firstSceneTarget = R_RENDERTARGET_SCENE_PINGPONG;
    v.postOpaqueComposite = R_PostOpaqueActive(&v) ? 1 : 0;
    const Names got = runFrame(&v);
    EXPECT_EQ(std::count(got.begin(), got.end(), "R_DrawPostOpaqueComposite"), r.copied ? 0 : 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "R_CopySceneToSceneTarget"), r.copied ? 1 : 0);
    if (!r.copied) {
      // The composite read the first target and wrote the scene target.
      ASSERT_EQ(passes.size(), 1u);
      EXPECT_STREQ(passes[0].material, "postopaquefx_fog_hf_fsf");
      EXPECT_EQ(passes[0].target, uint32_t(R_RENDERTARGET_SCENE_NODEPTH));
    }
    EXPECT_EQ(v.finalSceneTarget, plain.finalSceneTarget);
    EXPECT_EQ(v.pingPong[0], plain.pingPong[0]);
    EXPECT_EQ(v.pingPong[1], plain.pingPong[1]);
    EXPECT_EQ(v.pingPongIndex, 0u);
    // The frame's own steps are dropped, so the count below covers R_FinishSceneViews alone.
    R_ClearScenePassTrace();
    R_FinishSceneViews();
    const Names finished = R_ScenePassTrace();
    EXPECT_EQ(std::count(finished.begin(), finished.end(), "R_SetupCompositePostEffects"), 1)
        << "composed to the frame buffer";
  }
  // The recorder and the fog inputs are not undone by the fixture's TearDown, so the test resets
  // them itself.
  R_SetAoPassRecorder(nullptr);
  R_ResetAoState();
}

// The choice depends only on the two targets in the view and the list id, so no device is started.
TEST(DrawListTargets, TheOpaqueGroupsDrawIntoTheFirstTargetTheOthersIntoTheSceneTarget) {
  GfxDrawListView v{};
  v.sceneTarget = R_RENDERTARGET_SCENE;
  v.firstSceneTarget = R_RENDERTARGET_SCENE_PINGPONG;
  // The prepass and opaque groups come before the post-opaque composite.
  for (int32_t id : {0, 1, 12, 13, 14, 15, 18, 19, 23, 67, 68, 80, 81, 82, 83, 84})
    EXPECT_EQ(R_DrawListSceneTarget(&v, id), uint32_t(R_RENDERTARGET_SCENE_PINGPONG)) << id;
  // In expectedOrder these four lists come after R_DrawSubsurfaceScattering, when the scene is
  // expected back in its own target.
  for (int32_t id : {16, 17, 24, 28})
    EXPECT_EQ(R_DrawListSceneTarget(&v, id), uint32_t(R_RENDERTARGET_SCENE)) << id;
  // A view naming no scene target as its first draws all into its own.
  v.firstSceneTarget = 0;
  EXPECT_EQ(R_DrawListSceneTarget(&v, 0), uint32_t(R_RENDERTARGET_SCENE));
}

// Without anti-aliasing, output and copy are the same target. Two extra outputs move both to the
// LDR ping-pong target, while a negative count such as -5 is treated like none.
TEST_F(ScenePasses, ResolveToTheFrameBufferPicksItsTargets) {
  struct Row {
    uint16_t aaMode;
    int32_t extra;
    uint32_t output;
    uint32_t copy;
  };
  const Row rows[] = {
      {0, 0, R_RENDERTARGET_FRAME_BUFFER, R_RENDERTARGET_FRAME_BUFFER},
      {0, 2, R_RENDERTARGET_LDR_SCENE_PINGPONG_1, R_RENDERTARGET_LDR_SCENE_PINGPONG_1},
      {0, -5, R_RENDERTARGET_FRAME_BUFFER, R_RENDERTARGET_FRAME_BUFFER},
  };
  for (const Row& r : rows) {
    GfxScenePassView v = *R_GetScenePassView(0);
    v.aaMode = r.aaMode;
    v.extraOutputs = r.extra;
    uint32_t output = 0, copy = 0;
    R_ResolveViewToFrameBuffer(&v, &output, &copy);
    EXPECT_EQ(output, r.output) << r.extra;
    EXPECT_EQ(copy, r.copy) << r.extra;
  }
  // With anti-aliasing the output is the LDR ping-pong target; its size
  // decides whether the anti-aliasing writes the frame buffer itself.
  GfxScenePassView v = *R_GetScenePassView(0);
  v.aaMode = 1;
  uint32_t output = 0, copy = 0;
  R_ResolveViewToFrameBuffer(&v, &output, &copy);
  EXPECT_EQ(output, uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_1));
  uint16_t ow = 0, oh = 0, fw = 0, fh = 0;
  R_GetRenderTargetSize(output, &ow, &oh);
  R_GetRenderTargetSize(R_RENDERTARGET_FRAME_BUFFER, &fw, &fh);
  // The expectation is worked out from the live sizes because the test does not fix them. Equal
  // sizes need no copy, so the answer is R_RENDERTARGET_NONE; otherwise the other LDR target takes
  // it.
  EXPECT_EQ(copy, ow == fw && oh == fh ? R_RENDERTARGET_NONE : uint32_t(R_RENDERTARGET_LDR_SCENE_PINGPONG_0));
}

class BindAndClear : public ScenePasses {
 protected:
  // Present closes the recorded frame, so the result is the calls made since the previous Present.
  // Calling it once and ignoring the result discards what came before. The checks are EXPECT
  // because ASSERT needs a function returning void.
  std::vector<ShimD3DCallRecord> takeCalls() {
    EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    return f.calls;
  }
  static uint32_t count(const std::vector<ShimD3DCallRecord>& calls, ShimD3DOp op) {
    uint32_t n = 0;
    for (const ShimD3DCallRecord& c : calls) n += c.op == op;
    return n;
  }
  // Returns the lowest id that has an image and exactly the views asked for, so the tests do not
  // depend on fixed ids. R_RENDERTARGET_NONE means there is none, and the caller must check for
  // it.
  static uint32_t findTarget(bool withColour, bool withDepth) {
    for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) {
      const GfxRenderTarget* rt = R_GetRenderTarget(id);
      if (rt && rt->image && bool(rt->colourView) == withColour && bool(rt->depthView) == withDepth) return id;
    }
    return R_RENDERTARGET_NONE;
  }
};

TEST_F(BindAndClear, ClearsOnlyWhatIsBound) {
  // Only the growth of the error count matters, so complaints from the device start do not fail
  // the test.
  const uint64_t errors = ShimD3D_ErrorCount();
  const float colour[4] = {1, 0, 0, 1};
  struct Row {
    uint32_t target;
    uint8_t flags;
    uint32_t colourClears, depthClears;
  };
  const uint32_t colourOnly = findTarget(true, false);
  const uint32_t both = findTarget(true, true);
  ASSERT_NE(colourOnly, R_RENDERTARGET_NONE);
  ASSERT_NE(both, R_RENDERTARGET_NONE);
  // The device start leaves the frame buffer bound; the first row starts
  // from nothing bound.
  R_LockGfxContext();
  GfxSourceState unused{};
  R_UnbindRenderTargets(GfxDrawContext{&unused, R_GetImmediateDeviceState()});
  R_UnlockGfxContext();
  // The first row relies on the unbinding above and must stay first, since later rows bind a
  // target. In the flags, 4 asks for the colour clear and the two low bits for depth and stencil;
  // a request without a matching view is dropped without an error.
  const Row rows[] = {
      {R_RENDERTARGET_NONE, 7, 0, 0},  // nothing bound: nothing cleared, no failure
      {colourOnly, 3, 0, 0},           // depth asked, no depth view
      {colourOnly, 4, 1, 0},
      {both, 7, 1, 1},
      {both, 1, 0, 1},
      {both, 0, 0, 0},
  };
  // Discards the calls of the start-up and the unbinding, so the first row counts only its own.
  takeCalls();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    R_ClearRenderTarget(r.target, r.flags, colour, 0.0f, 0);
    const auto calls = takeCalls();
    EXPECT_EQ(count(calls, SHIM_D3D_OP_CLEAR_RENDER_TARGET), r.colourClears);
    EXPECT_EQ(count(calls, SHIM_D3D_OP_CLEAR_DEPTH_STENCIL), r.depthClears);
    for (const ShimD3DCallRecord& c : calls) {
      if (c.op == SHIM_D3D_OP_CLEAR_DEPTH_STENCIL) {
        // The low two bits reach the device unchanged, where 1 is the depth and 2 the stencil
        // clear flag of Direct3D 11. Flags 7 must therefore arrive as 3.
        EXPECT_EQ(c.a, uint32_t(r.flags & 3));
      }
    }
  }
  EXPECT_EQ(ShimD3D_ErrorCount(), errors) << ShimD3D_LastError();
}

TEST_F(BindAndClear, TheIdleQueryIsEndedAndMarkedPending) {
  // The mark is removed first, so finding it set afterwards can only come from R_EndGpuIdleQuery.
  R_ClearGpuIdleQueryPending();
  takeCalls();
  R_EndGpuIdleQuery();
  EXPECT_TRUE(R_IsGpuIdleQueryPending());
  EXPECT_EQ(count(takeCalls(), SHIM_D3D_OP_END_QUERY), 1u);
}

TEST(DrawListNames, TheTableAndOther) {
  // The rows pick the ends of the numbered ranges. The cached sun maps start at 40 with nine to a
  // sun, so sun 2 cached 8 is 40 + 2 * 9 + 8 = 66. Ids below 0 or above 84 give "other".
  const std::pair<int32_t, const char*> rows[] = {
      {0, "opaque"},           {1, "lightmap"},          {12, "lightmap"},
      {13, "opaque1"},         {20, "hud outline"},      {24, "post resolve lit"},
      {25, "shadow map 0"},    {27, "shadow map 2"},     {31, "transparency shadow map 2"},
      {36, "spot shadow 0 cached"}, {40, "sun 0 cached 0"}, {49, "sun 1 cached 0"},
      {66, "sun 2 cached 8"},  {67, "opaque prepass"},   {79, "lightmap prepass"},
      {81, "sss prepass"},     {84, "post motionblur prepass"}, {85, "other"},
      {-1, "other"},           {1000, "other"},
  };
  for (const auto& [id, name] : rows) EXPECT_STREQ(R_DrawListName(id), name) << id;
}

}  // namespace

namespace {

// There is no fixture here, so the test sets up the critical sections and the main thread itself.
TEST(RenderLock, IsReleasedOnlyWhenTheCallerHoldsIt) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  R_ReleaseRenderLockIfHeld();  // not held: nothing happens
  EXPECT_FALSE(Sys_HoldsRenderLock());
  Sys_AcquireRenderLock();
  ASSERT_TRUE(Sys_HoldsRenderLock());
  R_ReleaseRenderLockIfHeld();
  EXPECT_FALSE(Sys_HoldsRenderLock());
  // It is free to be taken again.
  EXPECT_TRUE(Sys_TryAcquireRenderLock());
  // The successful try took the lock, so it has to be given back, or later tests would start with
  // it held.
  Sys_ReleaseRenderLock();
}

}  // namespace
