// The front-end frame on the calling thread: view indices and records, the
// order of the scene and view steps and of the four "gen drawsurfs" stages,
// the client game's call-backs around the 2D HUD, the technique slots, the
// lightmap override and the views that draw nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "renderer/device/r_2d.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_workers.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"
#include "renderer/r_standin.h"

namespace {

// Both lists share this one lock and live at file scope, because the trace function and the hook
// lambdas capture nothing and have nowhere else to write. The tests read the lists without the
// lock, which holds because renderView has by then returned from its final worker wait.
std::mutex g_lock;
std::vector<std::string> g_steps;
std::vector<std::string> g_calls;
// Filled by the beginHudLightingView hook. SetUp does not clear it, so its value means something
// only after that hook has run in the same test.
float g_hudOrigin[3];

void recordStep(const char* step) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_steps.emplace_back(step);
}
void call(const std::string& what) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_calls.push_back(what);
}

// Gives each test its own dvars, scratch stack and 640 by 480 view, all on the calling thread. A
// test begins a frame itself if it needs one, since some check what happens without it.
class FrontEndFrame : public ::testing::Test {
 protected:
  // The dvars come up with FXAA (index 1), a motion blur limit of 2 and an unchanged lightmap
  // (index 0). A test that depends on one of them sets it by name.
  void SetUp() override {
    Dvar_Init();
    ScratchStack_Init();
    Dvar_RegisterBool("r_lockPvs", false, 0);
    postAA_ = Dvar_RegisterEnum("r_postAA", postAANames, 1, 0);
    mbLimit_ = Dvar_RegisterInt("r_mbLimit", 2, 0, 3, 0);
    lightMap_ = Dvar_RegisterEnum("r_lightMap", lightMapNames, 0, 0);
    // The renderer's state lives outside the fixture, so whatever an earlier test in the same
    // process left there is cleared before the view is described.
    R_ClearViewState();
    R_ClearSceneState();
    R_StandInResetClientState();
    g_steps.clear();
    g_calls.clear();
    refdef_ = RefDef{};
    refdef_.width = 640;
    refdef_.height = 480;
    // The tangents match the picture's shape, 640 / 480 = 1 / 0.75. The identity axes below make
    // +x the forward direction, which is why the first test expects a forward x of 1.
    refdef_.view.tanHalfFovX = 1.0f;
    refdef_.view.tanHalfFovY = 0.75f;
    refdef_.view.axis[0][0] = 1.0f;
    refdef_.view.axis[1][1] = 1.0f;
    refdef_.view.axis[2][2] = 1.0f;
    refdef_.view.zNear = 4.0f;
  }
  // The trace and the hooks go first: a test's hook record is a local of its body, already gone
  // here, and R_EndFrame must not call into it.
  void TearDown() override {
    R_SetFrontEndStepTrace(nullptr);
    R_SetClientGameHooks(nullptr);
    // Some tests never begin a frame, so it is ended only if there is one.
    if (R_GetFrameData()) R_EndFrame();
    R_StandInResetClientState();
    ScratchStack_Shutdown();
    Dvar_Shutdown();
  }
  // Renders one view for local client 0 and returns the index it got. The x origin tells one view
  // from another. The index starts at -1, so if none is allocated the scene call gets -1, which it
  // refuses.
  int32_t renderView(float x) {
    refdef_.view.origin[0] = x;
    int32_t index = -1;
    R_AllocViewIndex(&index);
    R_RenderScene(0, &refdef_, index, 1.0f, 7);
    return index;
  }

  // The position in the list is the dvar's integer value and the null ends the list, so the order
  // matters to the defaults registered in SetUp.
  static constexpr const char* postAANames[] = {"None",           "FXAA",           "SMAA 1x", "SMAA T2x",
                                                "Filmic SMAA 1x", "Filmic SMAA T2x", nullptr};
  static constexpr const char* lightMapNames[] = {"Unchanged", "Black", "Gray", "White", nullptr};
  dvar* postAA_ = nullptr;
  dvar* mbLimit_ = nullptr;
  dvar* lightMap_ = nullptr;
  RefDef refdef_{};
};

TEST_F(FrontEndFrame, TwoViewsGetIndicesZeroAndOneAndThePreviousSlotHoldsTheLastView) {
  R_BeginFrame();
  // Marked after the frame has begun, so the comparisons below measure only what a view takes from
  // the scratch stack and gives back.
  const uint64_t scratchTop = ScratchStack_GetMarks().lowTop;
  EXPECT_EQ(renderView(100.0f), 0);
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, scratchTop) << "the scene copy's block is given back";
  EXPECT_EQ(renderView(200.0f), 1);
  EXPECT_EQ(ScratchStack_GetMarks().lowTop, scratchTop);

  const GfxBackEndData* frame = R_GetFrameData();
  // The count is one past the latest index: after two views the count is 2 and the index 1, with
  // one set of view parameters used for each view.
  EXPECT_EQ(frame->viewCount, 2);
  EXPECT_EQ(frame->viewIndex, 1);
  EXPECT_EQ(frame->viewParmsUsed, 2);
  GfxViewInfo* first = R_GetFrameViewInfo(0);
  GfxViewInfo* second = R_GetFrameViewInfo(1);
  ASSERT_NE(first, second);
  EXPECT_EQ(first->viewIndex, 0);
  EXPECT_EQ(second->viewIndex, 1);
  EXPECT_EQ(first->viewParms.origin[0], 100.0f);
  EXPECT_EQ(second->viewParms.origin[0], 200.0f);
  // The second view saw the first as the client's previous view.
  EXPECT_EQ(second->prevViewParms.origin[0], 100.0f);
  // The slot moves on only at the end of a view. While the second was being built it still held
  // 100, and now it holds 200.
  EXPECT_EQ(R_GetPreviousViewParms(0)->origin[0], 200.0f);
  EXPECT_EQ(R_GetFrontEndViewOrigin()[0], 200.0f);
  EXPECT_EQ(R_GetFrontEndViewForward()[0], 1.0f);
  // Each stage marked its word; the shadow set-up is done.
  EXPECT_EQ(frame->stageDone[1].load(), 1u);
  EXPECT_EQ(frame->stageDone[2].load(), 1u);
  EXPECT_EQ(frame->stageDone[3].load(), 1u);
  EXPECT_EQ(frame->shadowSetupDone.load(), 1u);
  // The flag outlasts the view. Nothing has ended the frame yet; TearDown does that.
  EXPECT_TRUE(R_IsSceneInProgress());
  // The view returns only after its final wait, so no stage may be left in the queue.
  EXPECT_EQ(R_GetWorkerCmdQueue(WRKCMD_GEN_DRAWSURFS)->pendingCount.load(), 0);
}

TEST_F(FrontEndFrame, StepsRunInOrderWithTheStagesAfterTheirQueueingAndTheHudBeforeTheFinalWait) {
  // Set before the frame begins, so the list below also shows that R_BeginFrame itself records no
  // step.
  R_SetFrontEndStepTrace(recordStep);
  R_BeginFrame();
  renderView(0.0f);
  // The whole list is compared, so a step added, dropped or moved in the view's path has to be
  // changed here too.
  const std::vector<std::string> want = {
      "R_RenderScene",
      "R_MarkViewCommandsStart",
      "R_CopyFrontEndViewGlobals",
      "R_BuildViewParms",
      "R_BuildSceneDef",
      "R_SetupViewLighting",
      "R_SunIntensityOverride",
      "R_SetSunLight",
      "R_ChooseCullParms",
      "R_RenderView",
      "R_SetupViewInfoRecord",
      "R_SetupSunShadowParms",
      "R_SetupViewInfo",
      "R_SetViewTechniques",
      "R_SetViewShaderInputs",
      "R_ResumeRenderThread",
      "R_WaitRendererNotBusy",
      "R_SetupCameraVisibility",
      "R_InitViewDrawLists",
      "R_QueueAddBsp",
      "R_QueueAddStaticModels",
      "R_SetupShadowViews",
      "R_BuildDynEntDrawLists",
      "R_UpdateClientRagdolls",
      "R_MarkSceneEntsOutsideFrustum",
      "R_MergeSceneEntVisibility",
      "R_QueueDynMarkVerts",
      "R_QueueGenDrawSurfs",
      "R_SceneSoundUpdate",
      "R_DrawHud2D",
      "CG_Draw2D",
      "R_WaitFrontEndWorkerCmds",
      // With no worker threads the final wait runs the stages.
      "gen drawsurfs 0",
      "gen drawsurfs 1",
      "R_StreamTabulateView",
      "gen drawsurfs 2",
      "gen drawsurfs 3",
      "R_CopyPrevViewParms",
  };
  EXPECT_EQ(g_steps, want);
}

// The sun's measured visibility as a restored save gives it.
void setSunVisibility(float visibility) {
  // Builds a small save image in memory and loads it back through R_LoadSunState, so the
  // visibility arrives by the same path as from a real save.
  GfxSunFlareState state{};
  state.visibility = visibility;
  state.queryIndex = R_SUN_OCCLUSION_QUERY;
  std::vector<uint8_t> buffer(4096);
  MemFile out;
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  // This byte goes ahead of the record, and the loader reads the two in the same order.
  const uint8_t allocated = 1;
  MemFile_WriteData(&out, 1, &allocated);
  MemFile_WriteData(&out, int32_t(sizeof(state)), &state);
  // The writing is closed before out.size is read, and the buffer is then cut to that size so that
  // the reader sees only what was written.
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);
  MemFile in;
  MemFile_InitForReading(&in, buffer.size(), buffer.data(), false);
  R_LoadSunState(&in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
}

// Every hook adds a line to one list, so a single comparison checks the order, the arguments and
// that nothing was called twice.
TEST_F(FrontEndFrame, TheClientGameIsCalledBackByTheStepsThatOwnEachCall) {
  RClientGameHooks hooks{};
  hooks.setThermalSceneBlur = [](int32_t lc) { call("thermal blur " + std::to_string(lc)); };
  hooks.setSunVisibility = [](int32_t, float v) { call("sun value " + std::to_string(v)); };
  hooks.clearSunPosition = [](int32_t) { call("no sun"); };
  // Set so that a call would show up. The expected list has "no sun" and no "sun position", as
  // this view takes the clearing branch.
  hooks.computeSunPosition = [](int32_t, const float*) { call("sun position"); };
  hooks.shellShockScreenStep = [](int32_t) { call("shock"); };
  hooks.copyReactiveMotion = [](int32_t) { call("reactive motion"); };
  hooks.markEntityDrawn = [](int32_t, int32_t e) { call("drawn " + std::to_string(e)); };
  hooks.markEntityCulled = [](int32_t, int32_t e) { call("culled " + std::to_string(e)); };
  hooks.updateSound = [](int32_t flag) { call("sound " + std::to_string(flag)); };
  hooks.beginHudLightingView = [](int32_t, const float* origin, const float (*)[3]) {
    std::memcpy(g_hudOrigin, origin, sizeof(g_hudOrigin));
    call("hud lighting on");
  };
  hooks.draw2D = [](int32_t lc) { call("draw2D " + std::to_string(lc)); };
  hooks.endHudLightingView = [](int32_t) { call("hud lighting off"); };
  R_SetClientGameHooks(&hooks);
  // Different numbers for the two lists, so that an entity reported through the wrong hook would
  // be seen.
  const int32_t drawn[] = {12};
  const int32_t culled[] = {7};
  R_StandInSetSceneEntities(drawn, 1, culled, 1);
  // 0.25 is exact in binary and std::to_string prints six decimals, hence "sun value 0.250000"
  // below.
  setSunVisibility(0.25f);
  R_SetSoundUpdateRequest(true);

  R_BeginFrame();
  renderView(32.0f);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"thermal blur 0", "sun value 0.250000", "no sun", "shock",
                                               "reactive motion", "drawn 12", "culled 7", "sound 1",
                                               "hud lighting on", "draw2D 0", "hud lighting off"}));
  EXPECT_EQ(g_hudOrigin[0], 32.0f) << "the HUD is lit from the view's own origin";
  // The sound request is taken by the view that saw it.
  g_calls.clear();
  renderView(0.0f);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "sound 1"), 0);
}

// The first six cases keep the blur limit at 0 to show anti-aliasing alone. The last takes FXAA,
// which gives the lit technique by itself, and a limit of 2 turns it to velocity.
TEST_F(FrontEndFrame, TheVelocityTechniqueFollowsTemporalAntiAliasingOrMotionBlur) {
  struct Case {
    const char* postAA;
    int32_t mbLimit;
    int32_t thirdSlot;
  } cases[] = {
      {"None", 0, TECHNIQUE_LIT},
      {"FXAA", 0, TECHNIQUE_LIT},
      {"SMAA 1x", 0, TECHNIQUE_LIT},
      {"SMAA T2x", 0, TECHNIQUE_VELOCITY},
      {"Filmic SMAA 1x", 0, TECHNIQUE_VELOCITY},
      {"Filmic SMAA T2x", 0, TECHNIQUE_VELOCITY},
      {"FXAA", 2, TECHNIQUE_VELOCITY},
  };
  R_BeginFrame();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.postAA);
    Dvar_SetStringByName("r_postAA", c.postAA);
    Dvar_SetIntByName("r_mbLimit", c.mbLimit);
    // All cases share one frame. Without this reset the second case would get index 1 and the
    // assertion below would fail.
    R_GetFrameData()->viewCount = 0;
    ASSERT_EQ(renderView(0.0f), 0);
    const GfxViewInfo* v = R_GetFrameViewInfo(0);
    EXPECT_EQ(v->passTechniques[0], TECHNIQUE_DEPTH_PREPASS);
    EXPECT_EQ(v->passTechniques[1], TECHNIQUE_BUILD_SHADOWMAP);
    EXPECT_EQ(v->passTechniques[2], c.thirdSlot);
  }
}

// Drives the stage command directly, without rendering a view, so that the client flag is the only
// thing that differs between the two runs.
TEST_F(FrontEndFrame, OnlyTheViewOfLocalClientZeroRunsTheStreamingTabulation) {
  R_SetFrontEndStepTrace(recordStep);
  R_BeginFrame();
  GfxSceneDef sceneDef{};
  GfxViewParms parms{};
  // The flag is also the expected count: 0 gives no tabulation and 1 gives exactly one.
  for (uint8_t client0 : {uint8_t(0), uint8_t(1)}) {
    SCOPED_TRACE(int(client0));
    g_steps.clear();
    GfxGenDrawSurfsCmd cmd{};
    cmd.stage = 1;
    cmd.sceneDef = &sceneDef;
    cmd.cullParms = &parms;
    cmd.frameParms = &parms;
    cmd.viewInfo = R_GetFrameViewInfo(0);
    cmd.isLocalClient0 = client0;
    // Only stage 1 runs in this call. The later stages are queued and, with no worker threads, run
    // inside the wait that follows.
    R_GenerateDrawSurfsCmd(&cmd);
    R_WaitFrontEndWorkerCmds();
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "R_StreamTabulateView"), client0);
    // Stage 1 queued stage 2, which queued stage 3, which ends the chain.
    EXPECT_EQ(g_steps.back(), "gen drawsurfs 3");
  }
}

TEST_F(FrontEndFrame, AViewWithoutAFrameADescriptionOrARecordDrawsNothing) {
  R_SetFrontEndStepTrace(recordStep);
  // Starts at a value that is neither valid nor the failure value, so -1 shows that the call wrote
  // it.
  int32_t index = 5;
  R_AllocViewIndex(&index);
  EXPECT_EQ(index, -1) << "no frame is being built";
  R_RenderScene(0, &refdef_, 0, 1.0f, 0);
  R_BeginFrame();
  // Each call from here breaks one condition: no description, a local client other than 0, an
  // index one past the last, and the -1 of a failed allocation.
  R_RenderScene(0, nullptr, 0, 1.0f, 0);
  R_RenderScene(1, &refdef_, 0, 1.0f, 0);
  R_RenderScene(0, &refdef_, R_MAX_FRAME_VIEWS, 1.0f, 0);
  R_RenderScene(0, &refdef_, -1, 1.0f, 0);
  // "R_RenderScene" is the first step a view records, so an empty list means each call returned
  // before it.
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(R_GetFrameData()->viewParmsUsed, 0);
}

TEST_F(FrontEndFrame, ShadowsNeedShadowMapsPermissionAndACastingLight) {
  R_BeginFrame();
  EXPECT_FALSE(R_ShadowLightActive(nullptr));
  EXPECT_FALSE(R_ShadowLightActive(R_GetFrameData())) << "no world: no primary light casts";
  R_SetShadowsAllowed(0);
  EXPECT_EQ(R_GetShadowsAllowed(), 0);
  renderView(0.0f);
  EXPECT_EQ(R_GetFrameViewInfo(0)->sunShadowActive, 0);
  R_SetShadowsAllowed(1);
  EXPECT_EQ(R_GetShadowsAllowed(), 1);
}

TEST_F(FrontEndFrame, TheLightmapOverrideFollowsTheDvarAndReturnsToUnchanged) {
  struct Case {
    const char* mode;
    const char* primary;
    const char* secondary;
  } cases[] = {
      {"White", "$white", "$white"}, {"Black", "$black", "$black"}, {"Gray", "$gray", "$gray"},
      {"Unchanged", nullptr, nullptr},
  };
  // "Unchanged" comes last, after an override has been in place, so the case shows that the
  // override is withdrawn and not merely absent at the start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Dvar_SetStringByName("r_lightMap", c.mode);
    R_UpdateLightmapOverride();
    // The placeholder shows that the getter writes both names, null included.
    const char* primary = "?";
    const char* secondary = "?";
    R_GetLightmapOverride(&primary, &secondary);
    // A std::string cannot be made from null, so null becomes "none" on both sides before they are
    // compared.
    EXPECT_EQ(primary ? std::string(primary) : "none", c.primary ? c.primary : "none");
    EXPECT_EQ(secondary ? std::string(secondary) : "none", c.secondary ? c.secondary : "none");
  }
}

TEST_F(FrontEndFrame, AViewWaitsWhileTheRendererIsBusy) {
  // Another thread holds the renderer busy (as a zone load does); the view
  // cannot be built before it lets go.
  R_BeginFrame();
  R_BeginRendererBusy();
  std::atomic<bool> released{false};
  // The release has to come from a second thread, because this one is blocked inside renderView
  // until the renderer is free.
  std::thread holder([&released] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    released.store(true);
    R_EndRendererBusy();
  });
  // Lowered first, so that finding it raised below is the work of this view.
  R_ClearSceneInProgress();
  renderView(0.0f);
  // The thread uses a local by reference, and destroying a std::thread that was not joined ends
  // the process.
  holder.join();
  EXPECT_TRUE(released.load());
  EXPECT_TRUE(R_IsSceneInProgress());
  EXPECT_EQ(R_GetFrameViewInfo(0)->viewIndex, 0);
}

TEST_F(FrontEndFrame, TweakBlocksResetToTheDvarsDefaultsNotTheirCurrentValues) {
  // Each dvar gets a default and then a different current value: 4 and 1, 1.0 and 0.5, on and off.
  // The two sources can then be told apart.
  Dvar_RegisterInt("sm_spotLimit", 4, 0, 4, 0);
  Dvar_RegisterFloat("sm_sunShadowScale", 1.0f, 0.25f, 1.0f, 0);
  Dvar_RegisterBool("sm_sunEnable", true, 0);
  Dvar_SetIntByName("sm_spotLimit", 1);
  Dvar_SetStringByName("sm_sunShadowScale", "0.5");
  Dvar_SetStringByName("sm_sunEnable", "0");
  refdef_.shadowTweaks = RefDefShadowTweaks{};
  // A third value, so that a limit left alone (3), one taken from the current setting (1) and one
  // taken from the default (4) all differ.
  refdef_.shadowTweaks.spotShadowLimit = 3;
  R_ResetRefDefTweaks(&refdef_);
  EXPECT_EQ(refdef_.shadowTweaks.spotShadowLimit, 4);
  EXPECT_EQ(refdef_.shadowTweaks.sunShadowScale, 1.0f);
  EXPECT_EQ(refdef_.shadowTweaks.sunShadowsEnabled, 1);
  // Dvars not registered keep their built-in defaults.
  EXPECT_EQ(refdef_.shadowTweaks.sunCascadeCount, 2);
  EXPECT_EQ(refdef_.shadowTweaks.diffuseColorScale, 1.0f);
}

}  // namespace
