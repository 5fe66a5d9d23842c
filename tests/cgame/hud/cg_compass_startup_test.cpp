// The compass through the engine's real start-up on the built-in test level
// written with its HUD menu: the engine registers the compass dvars, and
// every rendered frame paints the compass background over its item, the
// player's arrow at the item's centre and the level's friendly actor in the
// soldiers' item, until the compass fades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "cgame/cg_menus.h"
#include "cgame/hud/cg_compass.h"
#include "game/ai/actor.h"
#include "bgame/bg_entity_state.h"
#include "actor_rig.h"
#include "cgame/hud/cg_hud.h"
#include "client/cl_scrplace.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "support/renderer/test_2d_frame.h"
#include "level_writer.h"

namespace {

struct PixelRect {
  float x0, y0, x1, y1;
};
PixelRect pixelsOfItem(int32_t ownerDraw) {
  for (int32_t i = 0; i < TEST_LEVEL_HUD_ITEM_COUNT; ++i) {
    if (TEST_LEVEL_HUD_ITEMS[i] != ownerDraw) continue;
    const TestLevelHudRect r = TestLevel_HudItemRect(i);
    float x = r.x, y = r.y, w = r.w, h = r.h;
    ScrPlace_ApplyRect(ScrPlace_GetActivePlacement(0), &x, &y, &w, &h, 0, 0);
    return PixelRect{x, y, x + w, y + h};
  }
  return PixelRect{};
}
GameEntity* firstActor() {
  for (uint32_t i = 0; i < G_GetEntityCount(); ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent->inUse && ent->eType == ET_ACTOR && ent->actor) return ent;
  }
  return nullptr;
}
bool near(float a, float b) { return a > b - 1.0f && a < b + 1.0f; }

TEST(CompassStartup, TheTestLevelsHudPaintsTheCompassUntilItFades) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    // The AI holds off until the test has given the level's actor a body.
    Dvar_RegisterBool("g_ai", true, DVAR_NO_CONFIG);
    Dvar_SetBoolByName("g_ai", false);
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(TestLevel_WriteBuiltInLevelWithHudMenu(install.path(), &error)) << error;
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);
    ASSERT_NE(Dvar_FindVar("compassMaxRange"), nullptr) << "the client game's dvars include the compass";
    ASSERT_NE(Dvar_FindVar("cg_hudMapBorderWidth"), nullptr);
    // A compass that never fades.
    Dvar_SetFloat(Dvar_FindVar("hud_fade_compass"), 0.0f);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    ASSERT_TRUE(CG_ShouldDrawHud(0));

    R_SyncRenderThread();
    const PixelRect back = pixelsOfItem(151), arrow = pixelsOfItem(150);
    bool background = false, centred = false;
    for (const Test2DDraw& d : Test2DExecutedDraws()) {
      if (d.isText()) continue;
      const float* tl = d.quad.corners[0];
      const float* br = d.quad.corners[2];
      background |= near(tl[0], back.x0) && near(tl[1], back.y0) && near(br[0], back.x1) && near(br[1], back.y1);
      centred |= near((tl[0] + br[0]) / 2, (arrow.x0 + arrow.x1) / 2) &&
                 near((tl[1] + br[1]) / 2, (arrow.y0 + arrow.y1) / 2) && br[0] - tl[0] < arrow.x1 - arrow.x0;
    }
    EXPECT_TRUE(background) << "the background over the compass item";
    EXPECT_TRUE(centred) << "the player's arrow at the compass's centre";

    // The level's script spawns an allied actor; a level without models
    // gives it no body, so the test gives it one before the AI runs. Once
    // the client game has processed it, the soldiers' item draws its arrow.
    GameEntity* actorEnt = nullptr;
    for (int32_t i = 0; i < 40 && !(actorEnt = firstActor()); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NE(actorEnt, nullptr);
    ActorRig rig;
    ASSERT_TRUE(rig.giveBody(actorEnt->actor));
    Dvar_SetBoolByName("g_ai", true);
    const PixelRect soldiers = pixelsOfItem(153);
    bool actorArrow = false;
    for (int32_t i = 0; i < 200 && !actorArrow; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      R_SyncRenderThread();
      for (const Test2DDraw& d : Test2DExecutedDraws()) {
        if (d.isText()) continue;
        const float cx = (d.quad.corners[0][0] + d.quad.corners[2][0]) / 2;
        const float cy = (d.quad.corners[0][1] + d.quad.corners[2][1]) / 2;
        actorArrow |= cx >= soldiers.x0 && cx <= soldiers.x1 && cy >= soldiers.y0 && cy <= soldiers.y1;
      }
    }
    EXPECT_TRUE(actorArrow) << "the allied actor on the compass";

    // With its fade time back and nothing shown for longer, it is gone.
    Dvar_SetFloat(Dvar_FindVar("hud_fade_compass"), 0.001f);
    CG_GetMenuState(0)->noticeStamps[CG_HUD_COMPASS] = 0;
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    R_SyncRenderThread();
    for (const Test2DDraw& d : Test2DExecutedDraws()) {
      if (d.isText()) continue;
      const float* tl = d.quad.corners[0];
      EXPECT_FALSE(near(tl[0], back.x0) && near(tl[1], back.y0)) << "a faded compass queues nothing";
    }
  });
}

}  // namespace
