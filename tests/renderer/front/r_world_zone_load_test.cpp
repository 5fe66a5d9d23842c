// The renderer world from a fast file: the grid worlds' files (the ones the
// world-load fuzzing starts from) load through the database and become the
// front end's world, and a world broken before it was written is refused
// by R_LoadWorld with the map's name; the zone's unload takes the world;
// a brush model's surfaces keep their materials through the world's
// preparation.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "database/ff_test_env.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/front/r_brush_models.h"
#include "renderer/front/r_model_surfs.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_public.h"
#include "support/expect_error.h"
#include "test_world.h"
#include "test_world_fuzz.h"
#include "test_world_map.h"

namespace {

// The renderer's world lookup, as the database's start-up installs it.
constexpr RWorldSource WORLDS{[](const char* name) {
  return static_cast<const GfxMap*>(DB_FindAssetHeader(ASSET_TYPE_GFX_MAP, name, false).data);
}};

class WorldZoneLoad : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    Dvar_Init();
    R_RegisterWarningDvars();
    R_InitWorkerCmdQueues();
    R_SetWorldSource(&WORLDS);
  }
  void TearDown() override {
    FFTest::TearDown();  // unloads the zones, and with them the world
    EXPECT_EQ(R_GetWorld(), nullptr);
    R_ClearWorld();
    R_SetWorldSource(nullptr);
    Dvar_Shutdown();
  }
};

TEST_F(WorldZoneLoad, EveryGridWorldsFileLoadsAsTheFrontEndsWorld) {
  for (uint32_t which = 0; which < TEST_WORLD_FUZZ_SHAPES; ++which) {
    for (const bool compressed : {false, true}) {
      SCOPED_TRACE(testing::Message() << "world " << which << (compressed ? " compressed" : " stored"));
      TestWorld world(TestWorldFuzz_LoadShape(which));
      DB_InitBlockInflate();  // a process keeps to one compression; each file here picks its own
      const FFLoad r = load(TestWorld_WriteMapZone(world, "fuzz", TEST_WORLD_FUZZ_MAP, compressed), "fuzz");
      ASSERT_FALSE(r.failed) << r.error;
      R_LoadWorld(TEST_WORLD_FUZZ_MAP, nullptr);
      const GfxWorldFront* w = R_GetWorld();
      ASSERT_NE(w, nullptr);
      const uint32_t cells = uint32_t(world.shape().cellsX * world.shape().cellsY);
      EXPECT_EQ(w->cellCount, cells);
      EXPECT_EQ(w->surfaceCount, world.surfaceCount());
      EXPECT_EQ(w->statics.staticModelCount, world.staticModelCount());
      for (uint32_t c = 0; c < cells; ++c) EXPECT_EQ(R_CellForPoint(world.cellCentre(int32_t(c)).data()), int32_t(c));
      unloadAll();
      EXPECT_EQ(R_GetWorld(), nullptr);
    }
  }
}

// Worlds broken before they were written: each is refused through the
// error path naming the map and what is wrong, and nothing is left to walk.
TEST_F(WorldZoneLoad, ABrokenWorldInAFastFileEndsTheMap) {
  struct Case {
    const char* name;
    void (*breakIt)(TestWorld& world);
    const char* expected;
  };
  const Case cases[] = {
      {"portal to cell 1024", [](TestWorld& w) { w.cells()[1].portals[0].targetCell = 1024; }, "cell 1024"},
      {"plane past the table", [](TestWorld& w) { w.nodes()[0] = uint16_t(w.front()->cellCount + 1 + 500); },
       "past the plane table"},
      {"cull sphere past its table",
       [](TestWorld& w) { w.cells()[0].portals[0].cullSphere = uint16_t(PORTAL_CULL_SPHERE_USED | 7); },
       "cull sphere 7"},
      {"light volume not finite",
       [](TestWorld& w) {
         // Light 1 of two, limited by one volume with a slab centre of no number.
         static GfxLightVolume volume{};
         static GfxWorldPrimaryLight lights[2]{};
         volume = GfxLightVolume{};
         volume.centres[3] = std::numeric_limits<float>::quiet_NaN();
         lights[1].volumes = &volume;
         lights[1].volumeCount = 1;
         w.front()->primaryLights = lights;
         w.front()->primaryLightCount = 2;
       },
       "light volume 0 holds a value that is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWorld world(TestWorldFuzz_LoadShape(0));
    c.breakIt(world);
    const FFLoad r = load(TestWorld_WriteMapZone(world, "fuzz", TEST_WORLD_FUZZ_MAP), "fuzz");
    ASSERT_FALSE(r.failed) << r.error;
    std::string text;
    const ComErrorRecoveryPoint recovery;  // where the frame's guard would stand
    EXPECT_EQ(ExpectComError([] { R_LoadWorld(TEST_WORLD_FUZZ_MAP, nullptr); }, &text), ERR_DROP);
    EXPECT_NE(text.find(TEST_WORLD_FUZZ_MAP), std::string::npos) << text;
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
    EXPECT_EQ(R_GetWorld(), nullptr);
    unloadAll();
  }
}

// A brush model whose first surface is a translucent pane before its
// opaque ones: the world's preparation sorts the model's surfaces after
// the load described their materials, and every surface still draws with
// its own material's description.
TEST_F(WorldZoneLoad, BrushSurfacesKeepTheirMaterialsWhenThePreparationSortsThem) {
  TestWorldShape shape = TestWorldFuzz_LoadShape(0);
  shape.brushModelBoxes.push_back({-4.0f, -4.0f, 0.0f, 4.0f, 4.0f, 8.0f});
  TestWorld world(shape);
  ASSERT_GE(world.brushModels().size(), 2u);
  const GfxBrushModel brush = world.brushModels()[1];
  ASSERT_GE(brush.surfaceCount, 2u);
  // The fixture keeps its surfaces behind a read-only view of the world.
  const_cast<GfxSurface&>(world.front()->surfaces[brush.firstSurface]).flags |= SURFACE_FLAG_DEPTH_SORTED;
  const FFLoad r = load(TestWorld_WriteMapZone(world, "fuzz", TEST_WORLD_FUZZ_MAP), "fuzz");
  ASSERT_FALSE(r.failed) << r.error;
  R_LoadWorld(TEST_WORLD_FUZZ_MAP, nullptr);
  const GfxWorldFront* w = R_GetWorld();
  ASSERT_NE(w, nullptr);
  // The order's material keys: the pane's material sorts after the
  // opaque one (sorted index 2 against 1, sort bytes alike).
  static const Material* pane;
  pane = w->surfaces[brush.firstSurface].material;
  const GfxWorldMaterialKeys keys{
      [](const Material* m) -> uint64_t { return uint64_t(m == pane ? 2 : 1) << 30; },
      [](const Material*) -> uint64_t { return 0; }, [](uint32_t) -> uint8_t { return 0; }};
  R_SetWorldMaterialKeys(&keys);
  R_PrepareWorldSurfaces(false);
  R_SetWorldMaterialKeys(nullptr);
  ASSERT_NE(w->surfaces[brush.firstSurface].material, pane) << "the preparation moved the pane";
  std::vector<RBModelSurfaceInput> inputs(brush.surfaceCount);
  ASSERT_EQ(R_GetBrushSurfaceInputs(R_GetBrushModel(1), 0, inputs.data(), int32_t(inputs.size())),
            int32_t(brush.surfaceCount));
  for (uint32_t k = 0; k < brush.surfaceCount; ++k) {
    ASSERT_NE(inputs[k].material, nullptr) << k;
    EXPECT_EQ(inputs[k].material->asset, w->surfaces[brush.firstSurface + k].material) << "surface " << k;
  }
  unloadAll();
}

}  // namespace
