// The objectives through the engine's real start-up on the built-in test
// level written with its HUD menu: the server sets objective 0 current at
// a point ahead of the player; the configstring reaches the client game's
// record, and the rendered frames then hold its icon on the compass, its
// marker on the tickertape with the distance text, and the on-screen follow
// marker with that text; holding the objectives display up draws the list
// with the objective's check box and text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../cg_level_frames.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_objectives.h"
#include "client/cl_scrplace.h"
#include "core/dvars/dvar.h"
#include "game/g_entity.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "renderer/r_backend.h"
#include "server/sv_configstrings.h"
#include "support/renderer/test_2d_frame.h"

namespace {

struct PixelRect {
  float x0, y0, x1, y1;
  bool holds(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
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
float cx(const Test2DDraw& d) { return (d.quad.corners[0][0] + d.quad.corners[2][0]) / 2; }
float cy(const Test2DDraw& d) { return (d.quad.corners[0][1] + d.quad.corners[2][1]) / 2; }

TEST(ObjectivesStartup, AnObjectiveTheServerSetsShowsOnTheCompassTheTickertapeTheViewAndTheList) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    std::string error;
    ASSERT_TRUE(TestLevel_WriteBuiltInLevelWithHudMenu(install.path(), &error)) << error;
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    const GameEntity* player = G_GetEntity(0);
    for (int32_t i = 0; i < 100 && !(player->inUse && player->client); ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_TRUE(player->inUse && player->client);
    ASSERT_NE(Dvar_FindVar("compassObjectiveMaxRange"), nullptr) << "registered with the compass";
    Dvar_SetFloat(Dvar_FindVar("hud_fade_compass"), 0.0f);  // a compass that never fades

    // 1000 units straight ahead of the player start: 25.4 m.
    SV_WaitServer();
    SV_SetConfigstring(CG_CS_OBJECTIVES, "\\state\\4\\str\\OBJ_TEST_DOOR\\org0\\1000 0 0");
    const CG_Objective* o = CG_GetObjective(0, 0);
    for (int32_t i = 0; i < 100 && o->state != CG_OBJECTIVE_CURRENT; ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(o->state, CG_OBJECTIVE_CURRENT);
    EXPECT_STREQ(o->text, "OBJ_TEST_DOOR");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    ASSERT_TRUE(CG_ShouldDrawHud(0));

    R_SyncRenderThread();
    const PixelRect compass = pixelsOfItem(152), tape = pixelsOfItem(145);
    bool compassIcon = false, tapeText = false;
    int32_t distanceTexts = 0;
    for (const Test2DDraw& d : Test2DExecutedDraws()) {
      if (d.isText()) {
        if (d.text.text != "25m") continue;
        ++distanceTexts;
        tapeText |= d.text.x >= tape.x0 && d.text.x <= tape.x1;
        continue;
      }
      // The icon ahead sits above the compass's centre.
      compassIcon |= compass.holds(cx(d), cy(d)) && cy(d) < (compass.y0 + compass.y1) / 2 - 1.0f &&
                     d.quad.corners[2][0] - d.quad.corners[0][0] < compass.x1 - compass.x0;
    }
    EXPECT_TRUE(compassIcon) << "the objective's icon on the compass, ahead";
    EXPECT_TRUE(tapeText) << "the tickertape marker's distance";
    EXPECT_GE(distanceTexts, 2) << "and the follow marker in the view with the same distance";

    // Holding the objectives display up draws the list.
    CG_SetObjectiveInfoRequest(0, true);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    R_SyncRenderThread();
    const PixelRect list = pixelsOfItem(100);
    bool listText = false, checkBox = false;
    for (const Test2DDraw& d : Test2DExecutedDraws()) {
      if (d.isText()) {
        listText |= d.text.text == "OBJ_TEST_DOOR";
        continue;
      }
      const float w = d.quad.corners[2][0] - d.quad.corners[0][0];
      checkBox |= cx(d) > list.x0 && cx(d) <= list.x1 && w > 0.0f && w < (list.x1 - list.x0) / 2;
    }
    EXPECT_TRUE(listText) << "the objective's text in the list";
    EXPECT_TRUE(checkBox) << "its check box at the list's right edge";
    CG_SetObjectiveInfoRequest(0, false);
  });
}

}  // namespace
