// A frame record's lighting: the loaded world's light sets and primary
// lights reach the record's lit technique table, and each record keeps its
// own while the other is built; source states take the world lighting of
// the record they draw.
#include <gtest/gtest.h>

#include <memory>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_frame_lighting.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_technique_select.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"

namespace {

struct FrameLightingTest : ::testing::Test {
  void SetUp() override {
    R_ResetFrameLighting();
    for (uint32_t r = 0; r < 2; ++r) {
      frames[r] = std::make_unique<GfxBackEndData>();
      frames[r]->recordIndex = r;
    }
    // Light 0 is none, light 1 a spot light, light 2 an omni light; set 0
    // has no light, set 1 the spot light, and the sets past the two name
    // the single lights from light 1 on.
    lights[1].type = R_WORLD_LIGHT_SPOT;
    lights[2].type = 3;
    sets[0] = GfxLightSet{0, 0, {0, 0, 0, 0}};
    sets[1] = GfxLightSet{1, 0, {1, 0, 0, 0}};
    world.lightSets = sets;
    world.lightSetCount = 2;
    world.firstSingleLight = 1;
    world.primaryLights = lights;
    world.primaryLightCount = 3;
  }
  void TearDown() override {
    R_SetWorld(nullptr);
    R_ResetFrameLighting();
  }
  static uint16_t entry(const GfxLightingView* view, uint32_t kind, uint32_t set) {
    return view->litTable->entries[(kind << R_LIT_KIND_SHIFT) + set];
  }

  std::unique_ptr<GfxBackEndData> frames[2];
  GfxWorldPrimaryLight lights[3]{};
  GfxLightSet sets[2]{};
  GfxWorldFront world{};
};

TEST_F(FrameLightingTest, TheWorldsSetsAndLightsChooseTheLitTechniques) {
  EXPECT_EQ(R_GetFrameLighting(frames[1].get()), nullptr) << "nothing before the record's first build";
  R_SetWorld(&world);
  R_BuildFrameLighting(frames[1].get());
  const GfxLightingView* view = R_GetFrameLighting(frames[1].get());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->litTable, R_GetLitTechniqueTable(frames[1].get()));
  // Two static sets and the two single lights after them.
  EXPECT_EQ(view->lightSetCount, 4u);
  ASSERT_NE(view->frame, nullptr);
  EXPECT_EQ(view->frame->lightCount, 3u);
  // One unshadowed spot light is three techniques past no light; the
  // single-light set of light 1 is the same spot light, that of light 2
  // an omni light.
  EXPECT_EQ(entry(view, 0, 1) - entry(view, 0, 0), 3);
  EXPECT_EQ(entry(view, 0, 2), entry(view, 0, 1));
  EXPECT_EQ(entry(view, 0, 3) - entry(view, 0, 0), 6);
  EXPECT_EQ(R_GetFrameLighting(frames[0].get()), nullptr) << "the other record is untouched";
}

TEST_F(FrameLightingTest, EachRecordKeepsItsOwnWhileTheOtherIsBuilt) {
  R_SetWorld(&world);
  R_BuildFrameLighting(frames[0].get());
  const uint16_t spot = entry(R_GetFrameLighting(frames[0].get()), 0, 1);
  // The next frame's record is built without a world: no light, one set.
  R_SetWorld(nullptr);
  R_BuildFrameLighting(frames[1].get());
  const GfxLightingView* without = R_GetFrameLighting(frames[1].get());
  ASSERT_NE(without, nullptr);
  EXPECT_EQ(without->lightSetCount, 1u);
  EXPECT_EQ(without->frame->lightCount, 0u);
  const GfxLightingView* with = R_GetFrameLighting(frames[0].get());
  ASSERT_NE(with, nullptr);
  EXPECT_EQ(with->lightSetCount, 4u);
  EXPECT_EQ(entry(with, 0, 1), spot);
  EXPECT_NE(with->litTable, without->litTable);
  // A reset forgets both.
  R_ResetFrameLighting();
  EXPECT_EQ(R_GetFrameLighting(frames[0].get()), nullptr);
  EXPECT_EQ(R_GetFrameLighting(frames[1].get()), nullptr);
}

// A source state is given the world lighting of the record it draws: none
// before the record's first build or for a record built without a world,
// and after R_InitSourceState it has none until it is given it again.
TEST_F(FrameLightingTest, ASourceStateTakesTheWorldLightingOfItsRecord) {
  R_InitCodeInputs();
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
  R_SetWorldLightingSource(source.get(), frames[0].get());
  EXPECT_EQ(source->worldLighting, nullptr) << "not built yet";
  R_SetWorld(&world);
  R_BuildFrameLighting(frames[0].get());
  R_SetWorld(nullptr);
  R_BuildFrameLighting(frames[1].get());
  R_SetWorldLightingSource(source.get(), frames[0].get());
  ASSERT_EQ(source->worldLighting, R_GetFrameLighting(frames[0].get())->world);
  EXPECT_EQ(source->worldLighting->staticSetCount, 2u);
  EXPECT_EQ(source->worldLighting->firstExtraLight, 1u);
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), true);
  EXPECT_EQ(source->worldLighting, nullptr) << "a fresh source state starts without it";
  R_SetWorldLightingSource(source.get(), frames[1].get());
  EXPECT_EQ(source->worldLighting, nullptr) << "the record was built without a world";
  R_SetWorldLightingSource(source.get(), frames[0].get());
  EXPECT_NE(source->worldLighting, nullptr);
  R_SetWorldLightingSource(source.get(), nullptr);
  EXPECT_EQ(source->worldLighting, nullptr) << "no record";
  R_SetWorldLightingSource(nullptr, frames[0].get());  // no state: nothing
}

}  // namespace
