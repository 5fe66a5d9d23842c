// Merged drawing through the engine's own start-up and the test level: the
// device start installs the technique selection of merged batches, so a
// list whose code mesh names the level's pass material selects that
// material and draws (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_draw_routines.h"
#include "renderer/back/draw/r_merge.h"
#include "renderer/back/draw/r_sort_drawsurfs.h"
#include "renderer/back/material/r_material.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

// Starts the engine, loads the test level and gives R_DrawMergedPrepassList a list of one
// hand-built code mesh, then checks which material was selected and that one mesh was drawn. The
// draw trace calls countDraw, which raises this shared counter for the level's own draws too. The
// test therefore lets its frames finish first and compares the counter with a value read just
// before its own draw.
std::atomic<uint32_t> g_codeMeshDraws{0};

void countDraw(const GfxRoutineDraw& d) {
  if (std::strcmp(d.routine, "code mesh") == 0) g_codeMeshDraws.fetch_add(1);
}

void runFrames(int n) {
  for (int i = 0; i < n; ++i) {
    ShimClock_AdvanceMs(50);
    Com_Frame();
    ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  }
  R_SyncRenderThread();
}

TEST(MergedDrawingInEngine, TheDeviceStartInstallsTheSelectionOfMergedBatches) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    R_SetRoutineDrawTrace(countDraw);
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    runFrames(10);
    const Material* material = R_RegisterMaterial(TEST_LEVEL_PASS_MATERIAL, 0);
    ASSERT_NE(material, nullptr);
    const RMaterialTemplates* templates = R_GetMaterialTemplates(material);
    ASSERT_NE(templates, nullptr);
    // The sorted index is cut out of the material's drawSurf word and goes into the mesh key from
    // bit 34 up, so an index of 5 becomes 5 << 34.
    const uint64_t sortedIndex = (templates->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT;

    GfxCodeMeshRecord mesh{};
    mesh.key = sortedIndex << 34;
    mesh.triCount = 2;
    GfxMergeList list{};
    list.begin[R_KIND_PACKED_32] = &mesh;
    list.count[R_KIND_PACKED_32] = 1;
    const GfxMergeFrame frame{};
    const GfxMergeListDraw draw{&list, GfxMergeEnv{nullptr, TEST_LEVEL_PASS_TECHNIQUE, &frame, nullptr}};
    auto source = std::make_unique<GfxSourceState>();
    auto device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
    // The level's frames may already have counted code meshes, so only the difference from here is
    // checked.
    const uint32_t before = g_codeMeshDraws.load();
    R_DrawMergedPrepassList(GfxDrawContext{source.get(), device.get()}, &draw);
    EXPECT_EQ(device->material, material) << "the engine's selector found the material by its sorted index";
    EXPECT_EQ(g_codeMeshDraws.load() - before, 1u);
    // The trace is global, so it is taken out before later draws can reach countDraw.
    R_SetRoutineDrawTrace(nullptr);
  });
}

}  // namespace
