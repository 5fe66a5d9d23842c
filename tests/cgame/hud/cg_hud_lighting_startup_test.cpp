// What the renderer's view asks of the client game around the HUD, through
// the engine's real start-up on the built-in test level: each view marks
// the client shell's scene-drawn flag, opens the HUD-lighting view with the
// view's origin and axis, runs the whole HUD frame inside it and closes it
// before the view waits for its workers, once per rendered view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "client/cl_screen.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_scene.h"
#include "level_writer.h"

namespace {

std::mutex g_lock;
std::vector<std::string> g_events;

void note(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_events.push_back(name + (CG_GetHudLightingView()->active ? " lit" : ""));
}

// The renderer's steps of interest; the workers' stages are left out.
void frontEndTrace(const char* step) {
  static const char* const KEPT[] = {"R_RenderScene", "R_DrawHud2D", "CG_Draw2D", "R_WaitFrontEndWorkerCmds"};
  for (const char* kept : KEPT)
    if (std::strcmp(step, kept) == 0) note(step);
}

void hudTrace(const char* step) { note(std::string("hud ") + step); }

TEST(HudLightingStartup, EachViewRunsTheHudFrameInsideItsHudLightingView) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);

    // One view per frame: the same events each time.
    std::vector<std::string> one;
    one.push_back("R_RenderScene");
    one.push_back("R_DrawHud2D");
    one.push_back("CG_Draw2D lit");
    for (int32_t i = 0; i < CG_DRAW2D_STEP_COUNT; ++i) one.push_back(std::string("hud ") + CG_GetDraw2DStepName(i) + " lit");
    one.push_back("R_WaitFrontEndWorkerCmds");

    R_SetFrontEndStepTrace(frontEndTrace);
    CG_SetDraw2DStepTrace(hudTrace);
    constexpr int32_t FRAMES = 5;
    for (int32_t frame = 0; frame < FRAMES; ++frame) {
      {
        std::lock_guard<std::mutex> hold(g_lock);
        g_events.clear();
      }
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      std::vector<std::string> seen;
      {
        std::lock_guard<std::mutex> hold(g_lock);
        seen = g_events;
      }
      EXPECT_EQ(seen, one) << "frame " << frame;
      EXPECT_TRUE(CL_WasSceneDrawn()) << "the view marked the client shell's scene-drawn flag";
      const CgHudLightingView* lit = CG_GetHudLightingView();
      EXPECT_FALSE(lit->active) << "closed after the HUD frame";
      const ViewDefinition& view = CG_GetClientGameState(0)->refdef;
      for (int32_t k = 0; k < 3; ++k) {
        EXPECT_NEAR(lit->origin[k], view.origin[k], 1e-3f) << "the HUD is lit from the view's origin";
        for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(lit->axis[k][j], view.axis[k][j], 1e-4f);
      }
    }
    R_SetFrontEndStepTrace(nullptr);
    CG_SetDraw2DStepTrace(nullptr);
  });
}

}  // namespace
