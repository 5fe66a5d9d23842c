// The HUD frame through the engine's real start-up on the built-in test
// level: every rendered frame runs CG_Draw2D, "scr_fade" from the local
// server blackens the frame over its time (the decoded command list's
// full-screen quad reaches alpha 1 and the rasterised centre pixel is
// black), "time_slow" scales the common frame's time and ends at its end
// scale, "hidehud" / "showhud" switch the HUD, and the screen refresh ends
// the frame of the legacy menus the HUD frame painted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_hud.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "platform/shim/d3d11/d3d11.h"
#include "q7sp/test_engine.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "server/sv_public.h"
#include "ui/ui_legacy_menus.h"
#include "level_writer.h"

namespace {

int32_t g_draw2DFrames = 0;

void spawnWithPlayer(const TestInstallFolder& install) {
  TestLevel_LoadCommonZone(install.path());
  ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
  const GameEntity* player = G_GetEntity(0);
  for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
  ASSERT_TRUE(player->inUse && player->client) << "the local player is in the game";
}

// The alpha byte of the last executed frame's full-screen black quad, -1
// when it has none.
int32_t fullScreenFadeAlpha() {
  R_SyncRenderThread();
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  if (!frame) return -1;
  int32_t width = 0, height = 0;
  CL_GetScreenDimensions(&width, &height, nullptr);
  const GfxCmdList* list = frame->cmdList;
  uint32_t at = 0;
  RenderCmd cmd;
  int32_t alpha = -1;
  while (R_NextRenderCmd(list->base, list->used, &at, &cmd)) {
    RPicCmd pic;
    if (!R_DecodePicCmd(cmd, &pic)) continue;
    const bool full = pic.corners[0][0] == 0.0f && pic.corners[0][1] == 0.0f &&
                      pic.corners[2][0] == float(width) && pic.corners[2][1] == float(height);
    if (full && pic.color[0] == 0 && pic.color[1] == 0 && pic.color[2] == 0) alpha = pic.color[3];
  }
  return alpha;
}

uint32_t centrePixel() {
  ShimD3DFrame f;
  if (!ShimD3D_LastFrame(&f) || f.color.empty()) return 0xFFFFFFFFu;
  uint32_t v;
  std::memcpy(&v, f.color.data() + (size_t(f.colorHeight / 2) * f.colorWidth + f.colorWidth / 2) * 4, 4);
  return v & 0x00FFFFFFu;
}

TEST(HudFrameStartup, TheFadeBlackensTheFrameAndSlowMotionScalesTheFrameTime) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    ASSERT_NO_FATAL_FAILURE(spawnWithPlayer(install));
    // The Lua interface would draw the fade while it owns the pause menu;
    // here the HUD frame draws it.
    Dvar_SetBool(Dvar_FindVar("lui_pausemenu"), false);
    g_draw2DFrames = 0;
    CG_SetDraw2DStepTrace([](const char* step) {
      if (std::strcmp(step, "CG_DrawPauseHud") == 0) ++g_draw2DFrames;
    });
    const UiContext* menus = UI_GetContext(0);
    const uint32_t finished = menus->finishedFrames;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    EXPECT_GE(g_draw2DFrames, 3) << "every rendered frame ran the whole HUD frame";
    EXPECT_GE(menus->finishedFrames, finished + 3)
        << "the HUD frame painted the legacy menus and the screen refresh finished their frame";

    // "hidehud" and "showhud" from the console.
    Cbuf_ExecuteText(0, 0, "hidehud\n");
    EXPECT_FALSE(CG_ShouldDrawHud(0));
    Cbuf_ExecuteText(0, 0, "showhud\n");
    EXPECT_TRUE(CG_ShouldDrawHud(0));

    // The fade from the local server. The HUD steps a running fade by the
    // frames' real time and ends it at once when its start plus duration has
    // passed on the client's clock; the start lies a second ahead, so the
    // fade still runs however many frames the command takes to arrive on a
    // loaded machine.
    const ClientGameState* cgs = CG_GetClientGameState(0);
    SV_WaitServer();
    SV_GameSendServerCommand(0, ("scr_fade 1 " + std::to_string(cgs->time + 1000) + " 500").c_str());
    const CgHudFrameState* hud = CG_GetHudFrameState(0);
    for (int32_t i = 0; i < 100 && hud->fade.targetAlpha != 1.0f; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_FLOAT_EQ(hud->fade.targetAlpha, 1.0f) << "the command reached the HUD";
    std::vector<int32_t> alphas;
    for (int32_t i = 0; i < 40 && hud->fade.currentAlpha < 1.0f; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      alphas.push_back(fullScreenFadeAlpha());
    }
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    EXPECT_FLOAT_EQ(hud->fade.currentAlpha, 1.0f);
    // The HUD steps the fade by the clock's steps between its own frames,
    // which the test's frames do not fix alone on a loaded machine: more
    // than one frame, one of them part-way, is what shows a gradual fade.
    EXPECT_GE(alphas.size(), 2u) << "the fade took more than one frame";
    bool between = false;
    for (int32_t a : alphas) between |= a > 0 && a < 255;
    EXPECT_TRUE(between) << "part-way frames drew the quad part-transparent";
    EXPECT_EQ(fullScreenFadeAlpha(), 255);
    EXPECT_EQ(centrePixel(), 0u) << "the rasterised centre is black";

    // Slow motion: the frame time shrinks, then comes back at the end scale.
    SV_GameSendServerCommand(0, "time_slow 1000 0.5 1");
    bool slowed = false, scaled = false;
    for (int32_t i = 0; i < 60; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      const float scale = Com_GetFrameState()->uiTimeScale;
      if (scale < 1.0f) {
        slowed = true;
        EXPECT_GE(scale, 0.5f);
        scaled |= Com_GetFrameState()->lastMsec < 50;
      }
      if (slowed && scale == 1.0f && CG_GetSlowMotion()->startTime == 0) break;
    }
    EXPECT_TRUE(slowed);
    EXPECT_TRUE(scaled) << "a slowed frame was given less than its 50 ms";
    EXPECT_EQ(CG_GetSlowMotion()->startTime, 0u);
    EXPECT_FLOAT_EQ(Com_GetFrameState()->uiTimeScale, 1.0f);
    CG_SetDraw2DStepTrace(nullptr);
  });
}

}  // namespace
