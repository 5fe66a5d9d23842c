// The client's glass through the engine's real start-up on the built-in
// test level: the level's two panes are the pool's initial pieces, linked
// into the renderer's cells; a pane the server's messages shatter breaks on
// the client into shards that tile it, and a map restart brings both panes
// back intact.
#include <gtest/gtest.h>

#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "client/cl_main.h"
#include "core/commands/cmd.h"
#include "effects/glass/fx_glass.h"
#include "level_writer.h"
#include "q7sp/test_engine.h"
#include "server/sv_public.h"
#include "test_level_content.h"

namespace {

bool paneIntact(const GlassSystem* gs, uint32_t i) {
  return Glass_IsSlotLive(gs, i) && gs->states[i].glassIndex == i && gs->states[i].flags == 0;
}

uint32_t cellsOf(const GlassSystem* gs, uint32_t slot) {
  uint32_t cells = 0;
  for (uint32_t c = 0; c < gs->cellCount; ++c)
    if (gs->cellBits[c * gs->pieceWordCount + (slot >> 5)] & (0x80000000u >> (slot & 31))) cells |= 1u << c;
  return cells;
}

TEST(GlassStartup, TheLevelsPanesAreThePoolsInitialPiecesAndComeBackOnRestart) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    SV_WaitServer();
    const GlassSystem* gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr) << "the level's fx_map record";
    EXPECT_EQ(gs->initPieceCount, TEST_LEVEL_GLASS_PANES);
    EXPECT_EQ(gs->pieceLimit, TEST_LEVEL_GLASS_SLOTS);
    EXPECT_EQ(gs->activePieceCount, TEST_LEVEL_GLASS_PANES);
    EXPECT_EQ(gs->geoDataCount, 4 * TEST_LEVEL_GLASS_PANES);
    for (uint32_t i = 0; i < TEST_LEVEL_GLASS_PANES; ++i) {
      EXPECT_TRUE(paneIntact(gs, i)) << i;
      EXPECT_FLOAT_EQ(gs->places[i].origin[0], TEST_LEVEL_GLASS_PANE_ORIGIN[i][0]);
      EXPECT_EQ(gs->halfThickness[i], 0.5f);
    }
    // Pane 0 stands in the opening between cells 0 and 1, pane 1 between
    // cells 1 and 2.
    EXPECT_EQ(cellsOf(gs, 0), 0x3u);
    EXPECT_EQ(cellsOf(gs, 1), 0x6u);

    ASSERT_NO_FATAL_FAILURE(CgTest_ServerBreaksGlass(0));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(6));
    EXPECT_EQ(CG_GetGlassShownState(0), CG_GLASS_SHATTERED);
    // The pane broke into shards, each held where the pane stood or falling
    // from it. Shards that fall may already have landed and ended: the
    // engine's threads advance the clock while they sleep, so how far the
    // fall went in these frames depends on the machine's load. What is left
    // covers at most the pane.
    uint32_t shards = 0;
    double area = 0.0;
    for (uint32_t slot = 0; slot < gs->pieceLimit; ++slot) {
      if (!Glass_IsSlotLive(gs, slot) || gs->states[slot].glassIndex != 0) continue;
      ++shards;
      EXPECT_TRUE(gs->states[slot].flags & GLASS_PIECE_BROKEN) << slot;
      if (!(gs->states[slot].flags & GLASS_PIECE_FALLING)) {
        EXPECT_EQ(cellsOf(gs, slot), 0x3u) << slot;
      }
      area += gs->states[slot].area;
    }
    const double paneArea = 2.0 * TEST_LEVEL_GLASS_PANE_SIZE[0][0] * TEST_LEVEL_GLASS_PANE_SIZE[0][1];
    EXPECT_GT(shards, 2u);
    EXPECT_GT(area, 0.0);
    EXPECT_LE(area, 1.01 * paneArea);
    EXPECT_EQ(gs->activePieceCount, shards + 1);
    EXPECT_TRUE(paneIntact(gs, 1));

    CL_GetStatic()->cgameMapStarted = false;
    Cbuf_ExecuteText(0, 0, "map_restart\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(6));
    SV_WaitServer();
    gs = Glass_GetSystem();
    ASSERT_NE(gs, nullptr);
    EXPECT_EQ(gs->activePieceCount, TEST_LEVEL_GLASS_PANES);
    for (uint32_t i = 0; i < TEST_LEVEL_GLASS_PANES; ++i) EXPECT_TRUE(paneIntact(gs, i)) << "after the restart " << i;
  });
}

}  // namespace
