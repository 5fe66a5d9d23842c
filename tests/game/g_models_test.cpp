// The level's model table over models loaded through the asset database:
// indices by name, the names kept, the bounds and collmaps physics asks
// for, the override of a model index, the full table.
#include "game/g_models.h"

#include <gtest/gtest.h>

#include <string>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "database/ff_asset_env.h"
#include "game/g_public.h"
#include "support/expect_error.h"

namespace {

class ModelTableTest : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    G_ResetModels();
    FFZone z("game_models");
    XModel* crate = z.makeModel("mdl_crate", {"tag_origin"}, nullptr, {});
    XModelWriteField(crate, XMODEL_BOUNDS_OFFSET, XModelBounds{{0, 0, 8}, {12, 10, 8}});
    z.addAsset(ASSET_TYPE_XMODEL, crate);
    XModel* point = z.makeModel("mdl_point", {"tag_origin"}, nullptr, {});
    z.addAsset(ASSET_TYPE_XMODEL, point);
    const FFLoad r = load(z.write(options(FFCompression::STORED)), "game_models");
    ASSERT_FALSE(r.failed) << r.error;
  }
  void TearDown() override {
    G_ResetModels();
    FFTest::TearDown();
  }
  static const XModel* loaded(const char* name) { return FFTest_Find<XModel>(ASSET_TYPE_XMODEL, name); }
};

TEST_F(ModelTableTest, NamesGetOneIndexEachWhateverTheirCase) {
  EXPECT_EQ(G_ModelIndex(nullptr), 0);
  EXPECT_EQ(G_ModelIndex(""), 0);
  const int32_t crate = G_ModelIndex("MDL_Crate");
  EXPECT_EQ(crate, 1);
  EXPECT_EQ(G_ModelIndex("mdl_crate"), crate);
  EXPECT_EQ(G_ModelIndex("mdl_point"), 2);
  EXPECT_STREQ(ScrString_GetText(G_ModelName(crate)), "mdl_crate");
  EXPECT_EQ(G_GetCachedModel(crate), loaded("mdl_crate"));
  EXPECT_FALSE(G_IsModelDefault(crate));
  for (int32_t outside : {0, -1, 3, MAX_MODELS}) {
    EXPECT_EQ(G_ModelName(outside), 0u) << outside;
    EXPECT_EQ(G_GetCachedModel(outside), nullptr) << outside;
    EXPECT_FALSE(G_IsModelDefault(outside)) << outside;
  }
}

TEST_F(ModelTableTest, PhysicsGetsTheBoundsOfModelsWithGeometryOnly) {
  const int32_t crate = G_ModelIndex("mdl_crate");
  const int32_t point = G_ModelIndex("mdl_point");
  float b[6] = {};
  ASSERT_TRUE(G_ModelHasBounds(crate, b));
  const float expected[6] = {0, 0, 8, 12, 10, 8};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], expected[i]) << i;
  EXPECT_FALSE(G_ModelHasBounds(point, b)) << "a box of no size has no geometry";
  EXPECT_FALSE(G_ModelHasBounds(77, b)) << "a free index";
  EXPECT_EQ(G_GetModelPhysCollmap(crate), nullptr);
  EXPECT_EQ(G_GetModelPhysCollmap(77), nullptr);
}

TEST_F(ModelTableTest, AnOverriddenIndexShowsTheOtherModel) {
  const int32_t crate = G_ModelIndex("mdl_crate");
  G_OverrideModel(crate, "mdl_point");
  EXPECT_EQ(G_GetCachedModel(crate), loaded("mdl_point"));
  EXPECT_STREQ(ScrString_GetText(G_ModelName(crate)), "mdl_crate") << "the index keeps its name";
  EXPECT_EQ(ExpectComError([] { G_OverrideModel(500, "mdl_point"); }), ERR_DROP);
}

TEST_F(ModelTableTest, TheTableHoldsMaxModelsLessOneAndTheResetGivesTheNamesBack) {
  XModel* crate = const_cast<XModel*>(loaded("mdl_crate"));
  for (int32_t i = 1; i < MAX_MODELS; ++i)
    ASSERT_EQ(G_RegisterModel(("table_model_" + std::to_string(i)).c_str(), crate), i);
  std::string message;
  EXPECT_EQ(ExpectComError([] { G_ModelIndex("mdl_point"); }, &message), ERR_DROP);
  EXPECT_NE(message.find("no free model index for 'mdl_point'"), std::string::npos) << message;
  EXPECT_EQ(G_RegisterModel("TABLE_MODEL_7", crate), 7) << "a registered name still answers";
  G_ResetModels();
  EXPECT_EQ(ScrString_Find("table_model_7"), 0u);
  EXPECT_EQ(G_ModelIndex("mdl_point"), 1);
}

}  // namespace
