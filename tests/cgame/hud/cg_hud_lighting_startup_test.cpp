// What the renderer's view asks of the client game around the HUD, through
// the engine's real start-up on the built-in test level: each view marks
// the client shell's scene-drawn flag, opens the HUD-lighting view with the
// view's origin and axis, runs the whole HUD frame inside it and closes it
// before the view waits for its workers, once per rendered view. Two lit
// hud elements from the server queue one HUD-lighting record a frame, made
// from the backend's sampled lighting and the world's primary light.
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
#include "cgame/hud/cg_hudelem.h"
#include "client/cl_screen.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_scene.h"
#include "level_writer.h"
#include "core/math/math_half.h"
#include "game/g_hudelem.h"
#include "game/g_public.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/device/r_2d.h"
#include "renderer/r_backend.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_standin.h"
#include "server/sv_public.h"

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

#if ENGINE_CASE == 1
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
#endif

// The HUD-lighting commands of the frame the render thread last executed.
std::vector<HudLightingOutput> executedLightingRecords() {
  std::vector<HudLightingOutput> out;
  const GfxBackEndData* frame = R_GetExecutingFrameData();
  if (!frame || !frame->cmdList) return out;
  uint32_t offset = 0;
  RenderCmd cmd;
  while (R_NextRenderCmd(frame->cmdList->base, frame->cmdList->used, &offset, &cmd)) {
    if (cmd.type != RC_HUD_LIGHTING) continue;
    HudLightingOutput record;
    std::memcpy(&record, cmd.bytes + 4, sizeof(record));
    out.push_back(record);
  }
  return out;
}

#if ENGINE_CASE == 2
TEST(HudLightingStartup, TwoLitElementsQueueOneRecordAFrameFromTheSampledLighting) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);
    // The sampled lighting: primary light 1, shining from above.
    GfxPrimaryLight lights[2]{};
    lights[1].type = R_LIGHT_DIRECTIONAL;
    lights[1].color[0] = lights[1].color[1] = lights[1].color[2] = 0.75f;
    lights[1].dir[2] = 1.0f;
    R_SetPrimaryLightTable(lights, 2);
    GfxLightingData sample{};
    sample.primaryLightIndex = 1;
    for (uint16_t& a : sample.ambient) a = FloatToHalf(0.125f);
    R_StandInSetLightingHandle(0);
    R_SetLightingTable(&sample, 1);

    SV_WaitServer();
    constexpr int32_t MATERIAL = 11;
    G_SetConfigstring(CS_HUDELEM_MATERIALS + MATERIAL, TEST_LEVEL_PASS_MATERIAL);
    GameHudElem* table = G_GetHudElems(0);
    ASSERT_NE(table, nullptr);
    for (int32_t i = 0; i < 2; ++i) {
      HudElem e{};
      e.type = HE_TYPE_MATERIAL;
      e.targetEntNum = HE_TARGET_NONE;
      e.targetTag = HE_TAG_NONE;
      std::memset(e.color, 255, sizeof(e.color));
      e.materialIndex = MATERIAL;
      e.width = e.height = 32;
      e.x = 100.0f + 50.0f * float(i);
      e.y = 100.0f;
      e.flags = HE_FLAG_HUD_LIGHTING;
      table[i].elem = e;
      table[i].serverWord = 0xFFFFFFFFu;
    }
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(3));
    for (int32_t frame = 0; frame < 3; ++frame) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      R_SyncRenderThread();
      const std::vector<HudLightingOutput> records = executedLightingRecords();
      ASSERT_EQ(records.size(), 1u) << "two lit elements, one record, frame " << frame;
      EXPECT_FLOAT_EQ(records[0].basic.ambient[0], 0.125f);
      EXPECT_FLOAT_EQ(records[0].blood.diffuse[0], 0.0f);
    }
    EXPECT_EQ(CG_GetHudLightingState()->currentLight, 1);
    EXPECT_EQ(CG_GetHudLightingState()->fadeTimeLeft, 0) << "the cross-fade to light 1 is over";
    const std::vector<HudLightingOutput> records = executedLightingRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FLOAT_EQ(records[0].basic.diffuse[0], 0.75f);
    EXPECT_FLOAT_EQ(records[0].lightDir[1], 2.0f) << "from above: up, doubled";
    SV_WaitServer();
    G_ClearHudElems();
  });
}
#endif

}  // namespace
