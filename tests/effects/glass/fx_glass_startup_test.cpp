// The client's glass through the engine's real start-up on the built-in
// test level: the level's two panes are the pool's initial pieces, linked
// into the renderer's cells; a pane the server's messages shatter breaks on
// the client into shards that tile it, and a map restart brings both panes
// back intact.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "cg_level_frames.h"
#include "cgame/cg_glass.h"
#include "client/cl_main.h"
#include "core/commands/cmd.h"
#include "database/db_image_stream.h"
#include "database/db_lookup.h"
#include "database/db_stream_priority.h"
#include "renderer/front/r_world.h"
#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_draw.h"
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

// The panes the frames draw tell image streaming how near their definition
// comes: the start's view stands 64 units before pane 0 (radius 45.25).
TEST(GlassStartup, TheDrawnPanesGiveImageStreamingTheirDefinitionsNearestDistance) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    // The priorities are tabulated (and the frame's distances folded) only
    // while the renderer says its world is set up, which it does not yet by
    // itself.
    R_ForceWorldSetUp(true);
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    float distance = DB_StreamGetGlassDistance(0);
    for (int32_t i = 0; i < 40 && distance >= 1e6f; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      distance = DB_StreamGetGlassDistance(0);
    }
    EXPECT_TRUE(Glass_WasDrawnThisFrame() || distance < 1e6f);
    const float* pane = TEST_LEVEL_GLASS_PANE_ORIGIN[0];
    const float radius = std::sqrt(2.0f * 32.0f * 32.0f);
    EXPECT_GE(distance, pane[0] - radius - 1.0f);
    EXPECT_LE(distance, std::sqrt(pane[0] * pane[0] + 64.0f * 64.0f) - radius) << "as near as the nearer pane";
    EXPECT_EQ(DB_StreamGetGlassDistance(1), 1e6f) << "the level has one glass definition";
    // The next tabulation asks the definition's material (intact and
    // shattered alike) to be as sharp as that distance at the smaller of
    // its two scales (the shattered one over "glass_shattered_scale" 48).
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    const uint32_t material = DB_GetMaterialIndexByName(TEST_LEVEL_WORLD_GLASS);
    const float now = DB_StreamGetGlassDistance(0);
    const float texel = DB_GetStreamTables()->materialState[material].texelValue;
    const float scale = std::min(TEST_LEVEL_GLASS_STREAM_SCALE[0], TEST_LEVEL_GLASS_STREAM_SCALE[1] / 48.0f);
    EXPECT_NEAR(texel, now * scale, 0.5f) << "the view stands still";
    R_ForceWorldSetUp(false);
  });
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
