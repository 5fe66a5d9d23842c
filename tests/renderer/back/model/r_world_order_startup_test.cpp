// The world surfaces' preparation through the engine's start-up: "map
// test_level" puts the level's world into draw order once, on its first
// frame, with its keys, surface states and lit cells, and installs its
// drawing records; the camera's world lists then draw one draw a run.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_public.h"
#include "test_level_content.h"
#include "test_world.h"

namespace {

std::vector<GfxRoutineDraw>& runDraws() {
  static std::vector<GfxRoutineDraw> d;
  return d;
}
void recordRun(const GfxRoutineDraw& d) {
  if (std::string(d.routine) == "world run") runDraws().push_back(d);
}

TEST(WorldOrderStartup, TheTestLevelIsPreparedOnceAndItsListsDrawTheirRuns) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    const GfxWorldPrepareCounts before = R_GetWorldPrepareCounts();
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_NE(R_GetWorld(), nullptr);
    bool refreshOnly = true;
    EXPECT_TRUE(R_WorldSurfacePreparationPending(&refreshOnly)) << "the load asks for it";
    EXPECT_FALSE(refreshOnly);
    EXPECT_EQ(R_GetWorldSurfaceKeys(nullptr), nullptr) << "no keys before the first frame";
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    EXPECT_FALSE(R_WorldSurfacePreparationPending(nullptr));
    EXPECT_EQ(R_GetWorldPrepareCounts().full, before.full + 1) << "prepared once, on the first frame";
    for (int i = 0; i < 6; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    EXPECT_EQ(R_GetWorldPrepareCounts().full, before.full + 1) << "and not again";

    // The surfaces are in draw order, each key carries its light index.
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    uint32_t keyCount = 0;
    const uint64_t(*keys)[2] = R_GetWorldSurfaceKeys(&keyCount);
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keyCount, world->surfaceCount);
    for (uint32_t s = 0; s < world->surfaceCount; ++s) {
      EXPECT_EQ(keys[s][0] >> 46, R_SurfaceLightSet(world->surfaces[s])) << s;
      // Each brush model's run (the world's own first) is ordered within itself.
      bool runStart = s == 0;
      for (uint32_t b = 0; b < R_GetBrushModelCount(); ++b) runStart = runStart || R_GetBrushModel(b)->firstSurface == s;
      if (!runStart) {
        EXPECT_LE(R_WorldSurfaceOrderKey(world->surfaces[s - 1]), R_WorldSurfaceOrderKey(world->surfaces[s]));
      }
    }
    // The level's floors (light index 1) come first in each cell as it is
    // built, its walls (0) after them: the order moved them, and every cell
    // entry still names the surface it named (the first index moves with
    // its surface).
    const TestWorld reference(TestLevel_RendererWorldShape());
    const GfxWorldFront* built = const_cast<TestWorld&>(reference).front();
    bool moved = false;
    for (uint32_t s = 0; s < world->surfaceCount; ++s)
      moved = moved || world->surfaces[s].firstIndex != built->surfaces[s].firstIndex;
    EXPECT_TRUE(moved);
    ASSERT_EQ(world->statics.surfaceEntryCount, built->statics.surfaceEntryCount);
    for (uint32_t e = 0; e < world->statics.surfaceEntryCount; ++e)
      EXPECT_EQ(world->surfaces[world->statics.surfaceIndices[e]].firstIndex,
                built->surfaces[built->statics.surfaceIndices[e]].firstIndex)
          << "entry " << e;
    // The sun lights the floors (light index 1): the cells holding them are
    // marked.
    const uint32_t* lit = R_GetLitSurfaceCellBits();
    ASSERT_NE(lit, nullptr);
    for (int32_t c = 0; c < TEST_LEVEL_WORLD_CELLS; ++c)
      EXPECT_TRUE(lit[c >> 5] & (0x80000000u >> (c & 31))) << "cell " << c;

    // The world's drawing records: the camera's opaque lists draw one draw
    // a run, from the run's first surface's first index on.
    const GfxWorldDrawData* data = R_GetWorldDrawData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->surfaceCount, world->surfaceCount);
    R_SyncRenderThread();
    R_WaitAllWorkerCmds();
    const GfxWorldViewLists* lists = R_GetWorldViewLists(0);
    uint32_t runs = 0;
    std::vector<uint32_t> firstIndices;
    runDraws().clear();
    R_SetRoutineDrawTrace(recordRun);
    for (int32_t id : {R_LIST_CAMERA_SUN, R_LIST_CAMERA, R_LIST_R4})
      for (const WorldSurfRunList& list : lists->lists[id]) {
        if (list.wordCount < 3) continue;
        // The front end's pairs with the last run marked, as the backend's
        // world batches hand them on.
        std::vector<uint32_t> words(list.runs, list.runs + (list.wordCount - 1));
        for (size_t k = 0; k < words.size(); k += 2) {
          words[k] &= ~R_WORLD_RUN_LAST;
          firstIndices.push_back(world->surfaces[words[k + 1]].firstIndex);
        }
        words[words.size() - 2] |= R_WORLD_RUN_LAST;
        runs += uint32_t(words.size() / 2);
        auto source = std::make_unique<GfxSourceState>();
        auto device = std::make_unique<GfxDeviceState>();
        GfxWorldRunCursor cursor{words.data(), words.data() + words.size(), 0};
        R_DrawWorldSurfaces(&cursor, GfxDrawContext{source.get(), device.get()});
        EXPECT_EQ(cursor.wordCount, words.size());
      }
    R_SetRoutineDrawTrace(nullptr);
    EXPECT_GT(runs, 0u);
    ASSERT_EQ(runDraws().size(), runs);
    for (size_t k = 0; k < runs; ++k) EXPECT_EQ(runDraws()[k].baseIndex, firstIndices[k]) << k;
  });
}

}  // namespace
