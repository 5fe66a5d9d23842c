// The renderer world through the engine's start-up: "map test_level" sets
// the level's world up from the client's map start, the camera in cell 0
// looking down the row sees every cell through the openings, and "add bsp"
// builds the runs of the surfaces those cells hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

// The surface numbers the view's camera runs cover.
std::vector<uint32_t> runSurfaces(const WorldSurfRunList& list) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; list.runs && i + 1 < list.wordCount; i += 2)
    for (uint32_t k = 0; k <= (list.runs[i] & R_RUN_COUNT_MASK); ++k) out.push_back(list.runs[i + 1] + k);
  return out;
}

TEST(WorldStartup, TheTestLevelsWorldIsWalkedAndItsRunsBuilt) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(R_GetWorld(), nullptr);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    for (int i = 0; i < 8; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    ASSERT_NE(R_GetWorld(), nullptr);
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->cellCount, static_cast<uint32_t>(TEST_LEVEL_WORLD_CELLS));
    const ClientGameState* cgs = CG_GetClientGameState(0);
    ASSERT_NE(cgs, nullptr);
    EXPECT_EQ(R_CellForPoint(cgs->refdef.origin), 0);
    EXPECT_EQ(R_GetLastWalkStartCell(0), 0);
    const uint32_t* bits = R_GetViewCellBits(0);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      EXPECT_TRUE(bits[0] & (0x80000000u >> c)) << "cell " << c << " is seen down the row";
    // The camera's opaque runs (no sun partitions: all in list 1) cover the
    // floors of every cell; the translucent panes go to list 16.
    const TestWorld reference(TestLevel_RendererWorldShape());
    const GfxWorldViewLists* lists = R_GetWorldViewLists(0);
    const std::vector<uint32_t> opaque = runSurfaces(lists->lists[R_LIST_CAMERA][0]);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c) {
      const uint32_t floor = reference.cellSurfaces(c).front();
      EXPECT_NE(std::find(opaque.begin(), opaque.end(), floor), opaque.end()) << "floor of cell " << c;
    }
    EXPECT_FALSE(runSurfaces(lists->lists[R_LIST_R4][1]).empty());
    // The client game's question about a cell's visibility.
    EXPECT_TRUE(R_CellsCanSee(3, 0));
  });
  EXPECT_EQ(R_GetWorld(), nullptr) << "the device's shutdown cleared the world";
}

}  // namespace
