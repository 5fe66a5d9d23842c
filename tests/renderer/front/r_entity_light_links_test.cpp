// The entity links with their light bits: each pair links (or unlinks) the
// entity in the world's cells and sets (or clears) the bits of the dynamic
// primary lights that reach it; the light-only update leaves the cells
// alone.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/front/r_cells_static.h"
#include "renderer/front/r_client_services.h"
#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_scene_ent.h"
#include "renderer/front/r_shadow_lights.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

class EntityLightLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    // Light 1 the sun, light 2 a coneless spot light at x = 100 of radius 50.
    lights_.resize(3);
    lights_[2].type = R_WORLD_LIGHT_SPOT;  // with no cone
    lights_[2].origin[0] = 100.0f;
    lights_[2].radius = 50.0f;
    lights_[2].coneCos = -1.0f;
    GfxWorldFront* w = world_.front();
    w->primaryLights = lights_.data();
    w->primaryLightCount = 3;
    w->sunLightCount = 1;
    w->staticLightCount = 1;
    w->statics.dynModelCount = 32;
    w->statics.dynModelWords = 1;
    R_InitSceneBuffers(nullptr);
    R_SetWorld(w);
    R_SizeCellVisibility(w);
    R_ResetModelLightBits();
  }
  void TearDown() override {
    R_SetWorld(nullptr);
    R_FreeSceneBuffers();
  }
  TestWorld world_;  // four cells along x: [-512,-256], [-256,0], [0,256], [256,512]
  std::vector<GfxWorldPrimaryLight> lights_;
};

TEST_F(EntityLightLinks, EachPairLinksTheCellsAndTheLightBitsTogether) {
  static const float nearLight[6] = {100, 0, 0, 8, 8, 8};  // the box outlives its link
  R_LinkEntityWithLights(0, 5, nearLight);
  EXPECT_TRUE(R_IsEntityLinked(0, 5));
  EXPECT_TRUE(R_ModelLightBit(0, 5, 2));
  R_UnlinkEntityWithLights(0, 5);
  EXPECT_FALSE(R_IsEntityLinked(0, 5));
  EXPECT_FALSE(R_ModelLightBit(0, 5, 2));

  const float far[3] = {-300, 0, 0};
  R_LinkEntitySphereWithLights(0, 6, far, 10.0f);
  EXPECT_TRUE(R_IsEntityLinked(0, 6));
  EXPECT_FALSE(R_ModelLightBit(0, 6, 2));
  // The light-only update: bits follow the sphere, the link stays.
  const float close[3] = {90, 0, 0};
  R_UpdateEntitySphereLights(0, 6, close, 10.0f);
  EXPECT_TRUE(R_ModelLightBit(0, 6, 2));
  EXPECT_FLOAT_EQ(R_GetEntityLinkRadius(0, 6), 10.0f);
  R_UpdateEntitySphereLights(0, 7, close, 10.0f);
  EXPECT_FALSE(R_IsEntityLinked(0, 7)) << "the light-only update links nothing";
}

TEST_F(EntityLightLinks, TheClientGamesSceneLinksCarryTheLightBits) {
  // A brush model by its bounds, a model by its sphere, then both removed.
  const float mins[3] = {92, -8, -8}, maxs[3] = {108, 8, 8};
  R_SceneLinkBrushModel(5, mins, maxs);
  EXPECT_TRUE(R_IsEntityLinked(0, 5));
  EXPECT_TRUE(R_ModelLightBit(0, 5, 2));
  const float near[3] = {140, 0, 0}, far[3] = {-300, 0, 0};
  R_SceneFilterModel(6, near, 12.0f);
  EXPECT_TRUE(R_ModelLightBit(0, 6, 2)) << "the sphere reaches the light's";
  R_SceneFilterModel(6, far, 12.0f);
  EXPECT_FALSE(R_ModelLightBit(0, 6, 2)) << "a move out of reach clears the bit";
  R_SceneUnlinkEntity(0, 5);
  EXPECT_FALSE(R_IsEntityLinked(0, 5));
  EXPECT_FALSE(R_ModelLightBit(0, 5, 2));
}

TEST_F(EntityLightLinks, ADynamicModelLinksItsCellRowsAndItsStaticLightBits) {
  const float box[6] = {100, 0, 0, 8, 8, 8};
  R_LinkDynEnt(3, R_DYN_ENT_MODEL, box);
  const uint32_t bit = 0x80000000u >> 3;
  EXPECT_TRUE(*R_GetDynModelCellBits(2) & bit) << "the cell [0, 256] holds it";
  EXPECT_FALSE(*R_GetDynModelCellBits(0) & bit);
  EXPECT_TRUE(R_StaticModelLightBit(3, 1, 2));
  R_UnlinkDynEnt(3, R_DYN_ENT_MODEL);
  EXPECT_FALSE(*R_GetDynModelCellBits(2) & bit);
  EXPECT_FALSE(R_StaticModelLightBit(3, 1, 2));
  // Outside the rows or of no kind: nothing.
  R_LinkDynEnt(40, R_DYN_ENT_MODEL, box);
  R_LinkDynEnt(3, 7, box);
  EXPECT_FALSE(*R_GetDynModelCellBits(2) & bit);
}

}  // namespace
