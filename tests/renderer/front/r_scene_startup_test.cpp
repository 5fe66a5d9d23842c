// The front-end frame through the engine's start-up and the test level:
// every client frame renders one view through the client game's scene
// submission, in the frame's step order, with the four "gen drawsurfs"
// stages in order after their queueing, the 2D HUD drawn before the final
// worker wait, the previous-view slot holding the view and the scratch
// stack back at its level. Each frame's record holds the view's "draw"
// passes, stage by stage in their order, each drawing a list whose header
// names the view with the list's technique.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_drawlists.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_steps;

void recordStep(const char* step) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_steps.emplace_back(step);
}

std::vector<std::string> takeSteps() {
  std::lock_guard<std::mutex> hold(g_lock);
  std::vector<std::string> out;
  out.swap(g_steps);
  return out;
}

bool isWorkerStep(const std::string& s) { return s.rfind("gen drawsurfs", 0) == 0 || s == "R_StreamTabulateView"; }

ptrdiff_t indexOf(const std::vector<std::string>& steps, const std::string& step) {
  auto it = std::find(steps.begin(), steps.end(), step);
  return it == steps.end() ? -1 : it - steps.begin();
}

void checkFrameRecord(const GfxBackEndData* frame, const std::vector<int32_t>& expected) {
  ASSERT_NE(frame, nullptr);
  const std::vector<int32_t> queued(frame->queuedPasses, frame->queuedPasses + frame->queuedPassCount);
  EXPECT_EQ(queued, expected) << "the stages' passes in order";
  ASSERT_EQ(frame->drawPassCount, frame->queuedPassCount) << "every queued pass was recorded";
  const GfxViewInfo* view = nullptr;
  for (int32_t i = 0; i < frame->drawPassCount; ++i) {
    const GfxDrawPass& p = frame->drawPasses[i];
    SCOPED_TRACE(p.pass);
    EXPECT_EQ(frame->drawListRecorded[p.pass], 1u);
    EXPECT_EQ(frame->drawListSlots[p.pass].pending.load(), 0u);
    ASSERT_NE(p.list, nullptr);
    const auto* list = static_cast<const GfxDrawList*>(p.list);
    const GfxDrawListHeader& h = list->header;
    if (!view) view = h.viewInfo;
    EXPECT_EQ(h.viewInfo, view) << "one view's lists";
    EXPECT_EQ(h.one, 1u);
    const uint32_t lit = view->setup.noDynamicLights ? TECHNIQUE_LIST_NO_DLIGHTS : TECHNIQUE_LIST_LIT;
    uint32_t technique = lit;
    if (p.pass == 22) technique = TECHNIQUE_LIST_MOTION_BLUR;
    if (p.pass == 15 || p.pass == 16 || p.pass == 23 || p.pass == 17 || p.pass == 24) technique = TECHNIQUE_LIST_LIT;
    if (p.pass == R_PASS_POST_OPAQUE)
      technique = view->setup.noDynamicLights ? TECHNIQUE_LIST_NO_DLIGHTS : TECHNIQUE_POST_OPAQUE;
    EXPECT_EQ(h.technique, technique);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(h.origin[k], view->viewParms.origin[k]);
  }
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->viewFlags & GFX_VIEW_LISTS_ON_WORKERS) << "the backend records lists on workers";
  for (int32_t list : R_INIT_DRAW_LIST_ORDER) EXPECT_EQ(view->drawLists.lists[list].initialised, 1) << list;
  EXPECT_EQ(view->drawLists.lists[1].header.flag, 1u);
  EXPECT_EQ(view->drawLists.lists[16].header.index, 0);
  EXPECT_EQ(view->drawLists.postOpaque.list.header.flag, 1u);
  // The level's world gives the post-opaque list its fixed surfaces' runs.
  ASSERT_NE(R_GetWorld(), nullptr);
  EXPECT_NE(view->drawLists.postOpaque.worldRuns, nullptr);
  EXPECT_LE(view->drawLists.postOpaque.worldRunCount, R_POST_OPAQUE_LIST_CAPACITY);
}

TEST(FrontEndFrameStartup, TheTestLevelRendersOneViewAFrameInTheFramesOrder) {
  TestRunInStartedEngine(
      [](const TestInstallFolder&) {
        EXPECT_NE(R_GetClientGameHooks().draw2D, nullptr) << "the client game installs its 2D draw";
        Cbuf_ExecuteText(0, 0, "map test_level\n");
        ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
        // Let the level's first frames connect and settle.
        for (int i = 0; i < 5; ++i) {
          ShimClock_AdvanceMs(50);
          Com_Frame();
          ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
        }
        R_SetFrontEndStepTrace(recordStep);
        takeSteps();
        const uint64_t scratchTop = ScratchStack_GetMarks().lowTop;
        std::vector<std::string> mainSteps;
        int framesWithAView = 0;
        // The test level's view: no depth prepass ("r_depthPrepass" None),
        // balanced opaque lists, no subsurface debug, nothing outlined or
        // depth-hacked; stage 1, stage 2, stage 3.
        const std::vector<int32_t> expectedPasses = {18, 19, 0, 14, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                    13, 23, 15, 16, 28, 17};
        for (int frame = 0; frame < 200; ++frame) {
          SCOPED_TRACE(frame);
          const uint32_t viewsBefore = R_GetRenderedViewCount();
          ShimClock_AdvanceMs(50);
          Com_Frame();
          ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
          const std::vector<std::string> steps = takeSteps();
          const uint32_t views = R_GetRenderedViewCount() - viewsBefore;
          ASSERT_LE(views, 1u);
          EXPECT_EQ(ScratchStack_GetMarks().lowTop, scratchTop);
          EXPECT_FALSE(R_IsSceneInProgress()) << "the frame's end clears it";
          if (views == 0) continue;
          ++framesWithAView;
          // The main thread's steps are the same every frame.
          std::vector<std::string> own;
          std::copy_if(steps.begin(), steps.end(), std::back_inserter(own),
                       [](const std::string& s) { return !isWorkerStep(s); });
          if (mainSteps.empty()) mainSteps = own;
          EXPECT_EQ(own, mainSteps);
          // The stages run in order, after they were queued and before the
          // view's last step; the HUD is drawn before the final wait.
          const ptrdiff_t queued = indexOf(steps, "R_QueueGenDrawSurfs");
          const ptrdiff_t hud = indexOf(steps, "CG_Draw2D");
          const ptrdiff_t wait = indexOf(steps, "R_WaitFrontEndWorkerCmds");
          const ptrdiff_t last = indexOf(steps, "R_CopyPrevViewParms");
          ASSERT_GE(queued, 0);
          EXPECT_LT(queued, hud);
          EXPECT_LT(hud, wait);
          ptrdiff_t previous = queued;
          for (int stage = 0; stage < 4; ++stage) {
            const ptrdiff_t at = indexOf(steps, "gen drawsurfs " + std::to_string(stage));
            EXPECT_GT(at, previous) << "stage " << stage;
            EXPECT_LT(at, last) << "stage " << stage;
            previous = at;
          }
          EXPECT_EQ(std::count(steps.begin(), steps.end(), "R_StreamTabulateView"), 1);
          // The previous-view slot holds this view's parameters.
          const ClientGameState* cgs = CG_GetClientGameState(0);
          ASSERT_NE(cgs, nullptr);
          for (int i = 0; i < 3; ++i) EXPECT_EQ(R_GetPreviousViewParms(0)->origin[i], cgs->refdef.origin[i]);
          // The frame the render thread took holds the view's draw passes.
          R_SyncRenderThreadFrames();
          checkFrameRecord(R_GetExecutingFrameData(), expectedPasses);
          if (HasFatalFailure()) return;
        }
        R_SetFrontEndStepTrace(nullptr);
        EXPECT_GE(framesWithAView, 190);
        ASSERT_FALSE(mainSteps.empty());
        EXPECT_EQ(mainSteps.front(), "R_RenderScene");
        EXPECT_EQ(mainSteps.back(), "R_CopyPrevViewParms");
      },
      [] { R_SetFrontEndStepTrace(nullptr); });
}

}  // namespace
