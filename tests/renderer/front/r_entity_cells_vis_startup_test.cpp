// Scene entities in visible cells through the engine's start-up on the
// built-in test level: boxes linked into the eye's cell are marked by the
// cell jobs of every frame, boxes in a cell the walk does not reach are
// not, and the frame's start clears the marks; the client game's map start
// drops the last map's links. One case a program (ENGINE_CASE): the engine
// starts once a process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cgame/cg_entities.h"
#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_entity_vis.h"
#include "renderer/front/r_world.h"
#include "server/sv_public.h"
#include "level_writer.h"
#include "test_level_content.h"

namespace {

void runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  SV_WaitServer();
}

#if ENGINE_CASE == 1
TEST(CellSceneEntStartup, BoxesLinkedIntoCellsAreMarkedByTheFramesCellJobs) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    Cbuf_ExecuteText(0, 0, (std::string("map ") + TEST_LEVEL_NAME + "\n").c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(6));
    const GfxWorldFront* w = R_GetWorld();
    ASSERT_NE(w, nullptr);
    // A cell the camera's walk reaches and, when it leaves one out, a cell
    // it does not reach: an entity number the level does not use gets a
    // box as large as each cell (the planes a cell is seen through cross
    // the cell itself).
    int32_t seenCell = -1, hiddenCell = -1;
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      if (R_IsCellVisible(int32_t(c), 0)) {
        if (seenCell < 0) seenCell = int32_t(c);
      } else if (hiddenCell < 0) {
        hiddenCell = int32_t(c);
      }
    }
    ASSERT_GE(seenCell, 0) << "the camera's walk reaches a cell";
    constexpr int32_t SEEN = 1000, HIDDEN = 1001;
    static float boxes[2][6];
    for (int32_t i = 0; i < 3; ++i) {
      boxes[0][i] = w->cells[seenCell].centre[i];
      boxes[0][3 + i] = w->cells[seenCell].halfSize[i] - 1.0f;
    }
    R_LinkEntityBox(0, SEEN, boxes[0]);
    if (hiddenCell >= 0) {
      for (int32_t i = 0; i < 3; ++i) {
        boxes[1][i] = w->cells[hiddenCell].centre[i];
        boxes[1][3 + i] = w->cells[hiddenCell].halfSize[i] - 1.0f;
      }
      R_LinkEntityBox(0, HIDDEN, boxes[1]);
    }
    for (int32_t frame = 0; frame < 5; ++frame) {
      ASSERT_NO_FATAL_FAILURE(runFrames(1));
      SCOPED_TRACE(frame);
      EXPECT_EQ(R_GetSceneEntVisBytes(0)[SEEN], R_ENTITY_VIS_SEEN) << "a reached cell marks its boxes";
      if (hiddenCell >= 0 && !R_IsCellVisible(hiddenCell, 0)) {
        EXPECT_EQ(R_GetSceneEntVisBytes(0)[HIDDEN], R_ENTITY_VIS_NONE) << "no walk reached its cell";
      }
    }
    std::printf("reached cell %d, cell out of the walk %d of %u\n", seenCell, hiddenCell, w->cellCount);
    R_UnlinkEntity(0, SEEN);
    R_UnlinkEntity(0, HIDDEN);
    ASSERT_NO_FATAL_FAILURE(runFrames(1));
    EXPECT_EQ(R_GetSceneEntVisBytes(0)[SEEN], R_ENTITY_VIS_NONE) << "the frame's start clears the bytes";
  });
}

#elif ENGINE_CASE == 2
// A box link keeps its box's address, which belongs to the map that made
// it: the client game's map start drops the client's links, so the next
// map never walks a box of the last one.
TEST(CellSceneEntStartup, TheClientGamesMapStartDropsTheLastMapsLinks) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    const std::string map = std::string("map ") + TEST_LEVEL_NAME + "\n";
    Cbuf_ExecuteText(0, 0, map.c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    constexpr int32_t UNUSED = 1002;  // an entity number the level does not use
    static float box[6] = {0, 0, 0, 8, 8, 8};
    R_LinkEntityBox(0, UNUSED, box);
    ASSERT_TRUE(R_IsEntityLinked(0, UNUSED));
    Cbuf_ExecuteText(0, 0, map.c_str());
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_FALSE(R_IsEntityLinked(0, UNUSED)) << "the map start dropped the link";
    EXPECT_EQ(R_GetEntityLinkBox(0, UNUSED), nullptr);
    ASSERT_NO_FATAL_FAILURE(runFrames(2));
    EXPECT_FALSE(R_IsEntityLinked(0, UNUSED));
  });
}

#endif

}  // namespace
