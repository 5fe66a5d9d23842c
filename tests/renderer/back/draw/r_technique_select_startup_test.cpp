// Technique selection through the engine's own start-up: the device start
// clears an override left from before, and after "map test_level" a batch
// key carrying the pass material's sorted index finds that material and
// its technique through the material sort's list (threads).
#include <gtest/gtest.h>

#include <memory>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_sort_drawsurfs.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/back/material/r_material.h"
#include "renderer/r_public.h"
#include "test_level_content.h"

namespace {

TEST(TechniqueSelectionInEngine, TheTestLevelsPassMaterialIsSelectedByItsSortedIndex) {
  R_SetLitTechniqueOverride(40);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    EXPECT_EQ(R_GetLitTechniqueOverride(), R_TECH_NONE) << "the device start resets the selection";
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    for (int i = 0; i < 5; ++i) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
    }
    R_SyncRenderThread();
    const Material* material = R_RegisterMaterial(TEST_LEVEL_PASS_MATERIAL, 0);
    ASSERT_NE(material, nullptr);
    const RMaterialTemplates* templates = R_GetMaterialTemplates(material);
    ASSERT_NE(templates, nullptr);
    const uint64_t sortedIndex = (templates->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT;
    ASSERT_LT(sortedIndex, R_GetSortedMaterialCount());

    auto source = std::make_unique<GfxSourceState>();
    auto device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
    GfxLightingView view{};
    view.litTable = R_GetLitTechniqueTable(nullptr);
    const GfxTechniqueBatch batch{GfxDrawContext{source.get(), device.get()}, &view, TEST_LEVEL_PASS_TECHNIQUE};
    const uint64_t key = sortedIndex << 34;
    ASSERT_TRUE(R_SelectSurfaceTechnique(&batch, key));
    EXPECT_EQ(device->material, material);
    EXPECT_EQ(device->technique, R_MaterialRecord(material)->techniqueSet->techniques[TEST_LEVEL_PASS_TECHNIQUE]);
    EXPECT_EQ(device->techniqueType, TEST_LEVEL_PASS_TECHNIQUE);
    // The next sorted index names another material (or none): it is not ours.
    R_SelectSurfaceTechnique(&batch, (sortedIndex + 1) << 34);
    EXPECT_NE(device->material, material);
  });
}

}  // namespace
