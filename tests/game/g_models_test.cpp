// The level's model table over models loaded through the asset database:
// indices by name, the names kept, the bounds and collmaps physics asks
// for, the override of a model index, the full table.
#include "game/g_models.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "anim/xmodel.h"
#include "anim/xmodel_fields.h"
#include "core/memory/memfile.h"
#include "database/ff_asset_env.h"
#include "game/g_client_services.h"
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

// ---- the level load's model-index map ----

// A saved model table: the count (the entries' own unless given), then
// each entry's index and name.
std::vector<uint8_t> savedModelTable(const std::vector<std::pair<uint16_t, const char*>>& entries,
                                     int32_t count = -1) {
  std::vector<uint8_t> bytes(0x4000);
  MemFile file;
  MemFile_InitForWriting(&file, bytes.size(), bytes.data(), true, true);
  const uint16_t n = uint16_t(count < 0 ? int32_t(entries.size()) : count);
  MemFile_WriteData(&file, sizeof(n), &n);
  for (const auto& [index, name] : entries) {
    MemFile_WriteData(&file, sizeof(index), &index);
    MemFile_WriteString(&file, name);
  }
  MemFile_StartSegment(&file, -1);
  bytes.resize(file.size);
  return bytes;
}

void readSavedModelTable(std::vector<uint8_t>& bytes) {
  MemFile file;
  MemFile_InitForReading(&file, bytes.size(), bytes.data(), true);
  G_ReadModelIndexMap(&file);
  MemFile_MoveToSegment(&file, -1);
}

TEST_F(ModelTableTest, ASavedModelTableMapsSavedIndicesOntoTheLoadedLevelsOnes) {
  // The saving level had the crate at 1 and the point at 2.
  ASSERT_EQ(G_ModelIndex("mdl_crate"), 1);
  ASSERT_EQ(G_ModelIndex("mdl_point"), 2);
  std::vector<uint8_t> bytes(0x4000);
  MemFile out;
  MemFile_InitForWriting(&out, bytes.size(), bytes.data(), true, true);
  G_WriteModelIndexMap(&out);
  MemFile_StartSegment(&out, -1);
  bytes.resize(out.size);
  // The loading level registered them the other way round.
  G_ResetModels();
  ASSERT_EQ(G_ModelIndex("mdl_point"), 1);
  ASSERT_EQ(G_ModelIndex("mdl_crate"), 2);
  readSavedModelTable(bytes);
  EXPECT_EQ(G_MapSavedModelIndex(1), 2);
  EXPECT_EQ(G_MapSavedModelIndex(2), 1);
  EXPECT_EQ(G_MapSavedModelIndex(0), 0);
  EXPECT_EQ(G_MapSavedModelIndex(17), 17) << "an index the save does not name stays the level's own";
}

TEST_F(ModelTableTest, ASavedModelIndexPastTheMapIsTheSaveError) {
  ASSERT_EQ(G_ModelIndex("mdl_crate"), 1);
  struct Case {
    uint16_t index;
    bool loads;
  };
  for (const Case c : {Case{1023, true}, Case{1024, false}, Case{65535, false}}) {
    G_ResetModelIndexMap();
    std::vector<uint8_t> bytes = savedModelTable({{c.index, "mdl_crate"}});
    std::string message;
    if (c.loads) {
      readSavedModelTable(bytes);
      EXPECT_EQ(G_MapSavedModelIndex(c.index), 1) << c.index;
      continue;
    }
    EXPECT_EQ(ExpectComError([&] { readSavedModelTable(bytes); }, &message), ERR_DROP) << c.index;
    MemFile_Reset();
    EXPECT_NE(message.find("model index out of range (" + std::to_string(c.index) + ", MAX = 1024)"),
              std::string::npos)
        << message;
    EXPECT_EQ(G_MapSavedModelIndex(1023), 1023) << "nothing written for a bad entry";
  }
  // The map's own lookups refuse the same indices.
  for (int32_t outside : {-1, 1024, 65535}) {
    std::string message;
    EXPECT_EQ(ExpectComError([&] { G_MapSavedModelIndex(outside); }, &message), ERR_DROP) << outside;
    EXPECT_NE(message.find("model index out of range"), std::string::npos) << message;
  }
}

TEST_F(ModelTableTest, AModelTheRestoredLevelLacksMapsToNoModelAndIsNotLoaded) {
  ASSERT_EQ(G_ModelIndex("mdl_crate"), 1);
  std::vector<uint8_t> bytes = savedModelTable({{4, "mdl_point"}, {5, "mdl_not_in_any_zone"}, {6, "MDL_CRATE"}});
  readSavedModelTable(bytes);
  EXPECT_EQ(G_MapSavedModelIndex(4), 0);
  EXPECT_EQ(G_MapSavedModelIndex(5), 0);
  EXPECT_EQ(G_MapSavedModelIndex(6), 1) << "names match whatever their case";
  EXPECT_EQ(G_ModelName(2), 0u) << "the save registered no model";
}

TEST_F(ModelTableTest, ACutOrOversizedModelTableIsTheSaveError) {
  // A count the map cannot hold is refused before any entry is read; a
  // table cut short ends in the memory file's own error.
  std::vector<uint8_t> tooMany = savedModelTable({}, 1024);
  std::vector<uint8_t> cut = savedModelTable({{3, "mdl_point"}}, 2);
  std::string message;
  EXPECT_EQ(ExpectComError([&] { readSavedModelTable(tooMany); }, &message), ERR_DROP);
  MemFile_Reset();
  EXPECT_NE(message.find("G_ReadModelIndexMap: 1024 models"), std::string::npos) << message;
  EXPECT_EQ(ExpectComError([&] { readSavedModelTable(cut); }), ERR_DROP);
  MemFile_Reset();
}

}  // namespace
