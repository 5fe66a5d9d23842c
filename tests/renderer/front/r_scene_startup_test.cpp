// The front-end frame through the engine's start-up and the test level:
// every client frame renders one view through the client game's scene
// submission, in the frame's step order, with the four "gen drawsurfs"
// stages in order after their queueing, the 2D HUD drawn before the final
// worker wait, the previous-view slot holding the view and the scratch
// stack back at its level.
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
#include "renderer/front/r_scene.h"
#include "renderer/front/r_scene_services.h"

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
