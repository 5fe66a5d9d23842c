// The database as the engine's own start-up leaves it: pools set up with the
// renderer's materials reserved, the empty model's default names in place,
// the start-up zones recorded, and lookups answering.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/calllog.h"
#include "q7sp/startup.h"
#include "core/common/test_env.h"
#include "core/dvars/dvar.h"
#include "core/text/com_parse.h"
#include "database/db_entries.h"
#include "database/db_public.h"
#include "database/db_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_hardware.h"
#include "platform/win/sys_threads.h"
#include "q7sp/test_engine.h"
#include "renderer/back/material/r_material.h"

namespace {

class DatabaseStartup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new TestInstallFolder;
    console_ = new TestConsoleInput;
    TestStartEngine();
  }
  static void TearDownTestSuite() {
    delete console_;
    delete install_;
    ShimClock_UninstallVirtual();
  }
  static TestInstallFolder* install_;
  static TestConsoleInput* console_;
};
TestInstallFolder* DatabaseStartup::install_;
TestConsoleInput* DatabaseStartup::console_;

TEST_F(DatabaseStartup, PoolsAreSetUpWithTheRendererMaterialsReserved) {
  // Past the reserve, only the materials of the start-up zones take pool
  // entries: the renderer's built-in ones (each name once), the
  // console's background and the default tracer's.
  DB_SyncZoneLoads();
  const uint32_t zoneMaterials =
      static_cast<uint32_t>(DB_GetAllAssetsOfType(ASSET_TYPE_MATERIAL, nullptr));
  std::set<std::string> builtin;
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) builtin.insert(R_BuiltinMaterialName(row));
  EXPECT_EQ(zoneMaterials, builtin.size() + 2);
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_MATERIAL, "console"));
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_MATERIAL, "tracer_default"));
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL),
            DB_GetAssetPoolSize(ASSET_TYPE_MATERIAL) - DB_RESERVED_MATERIAL_COUNT - zoneMaterials);
  // The code zone's one animation: the default ("void") that a level's
  // animations fall back on when its zone goes.
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_XANIM), DB_GetAssetPoolSize(ASSET_TYPE_XANIM) - 1);
  // Every other entry holds an asset of the start-up zones.
  DB_SyncZoneLoads();
  uint32_t assets = 0;
  for (uint32_t t = 0; t < ASSET_TYPE_COUNT; ++t)
    assets += static_cast<uint32_t>(DB_GetAllAssetsOfType(static_cast<XAssetType>(t), nullptr));
  EXPECT_GT(assets, 0u);
  EXPECT_EQ(DB_GetFreeEntryCount(), XASSET_ENTRY_POOL_SIZE - 1 - assets);
}

TEST_F(DatabaseStartup, EmptyModelNamesTheModelDefaults) {
  EXPECT_STREQ(DB_GetDefaultAssetName(ASSET_TYPE_XMODEL), "empty_model");
  EXPECT_STREQ(DB_GetDefaultAssetName(ASSET_TYPE_XMODELSURFS), "empty_model000");
}

// Start-up loads the built-in content's zones from the install folder's
// zone folders on the database thread: the code zone at once, the
// renderer's zones (the interface zone among them) in the background once
// its device exists; each after its language zone.
TEST_F(DatabaseStartup, StartUpLoadsTheContentZonesOnTheDatabaseThread) {
  EXPECT_NE(Sys_GetThreadHandle(THREAD_CONTEXT_DATABASE), nullptr);
  EXPECT_TRUE(DB_IsZoneLoaded("ui", true));
  std::vector<std::string> names;
  for (int32_t i = 0; i < DB_GetZoneCount(); ++i) names.emplace_back(DB_GetZoneName(DB_GetZoneInLoadOrder(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"eng_code_pre_gfx", "code_pre_gfx", "eng_code_post_gfx", "code_post_gfx",
                                              "eng_ui", "ui", "eng_common", "common"}));
  const uint16_t preGfx = DB_FindZoneRecord("code_pre_gfx");
  const uint16_t ui = DB_FindZoneRecord("ui");
  EXPECT_EQ(DB_GetZoneFlags(preGfx), DB_ZONE_CODE);
  EXPECT_EQ(DB_GetZoneFlags(ui), DB_ZONE_UI);
  EXPECT_EQ(DB_GetLoadedZoneFlags(), DB_ZONE_CODE | DB_ZONE_UI);
  // The configuration scripts start-up runs are the code zone's.
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_RAWFILE, "default.cfg"));
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_STRINGTABLE, "mp/defaultStringTable.csv"));
}

TEST_F(DatabaseStartup, LookupsAnswerWithoutWaiting) {
  EXPECT_EQ(DB_FindAssetHeader(ASSET_TYPE_IMAGE, "no_such_image", false).data, nullptr);
  // The built-in content carries the material default (a level's world
  // materials fall back on it): a name nothing holds is no asset.
  EXPECT_TRUE(DB_AssetExists(ASSET_TYPE_MATERIAL, "$default"));
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_MATERIAL, "no_such_material"));
}

// Effects and vector fields named by nothing loaded fall back on the code
// zone's defaults: a lookup that may make one gets a copy under the name
// asked for, which then exists and counts as a default. (Last: it adds
// entries the pool count above does not expect.)
struct EnumCount {
  int32_t count;
  bool sawDefault;
};
void countEffect(XAssetHeader header, void* arg) {
  auto* c = static_cast<EnumCount*>(arg);
  ++c->count;
  const char* name = DB_GetXAssetHeaderName(ASSET_TYPE_FX, header.data);
  if (name && std::string(name) == "vfx/code/missing_fx_vizu") c->sawDefault = true;
}

TEST_F(DatabaseStartup, EffectsAndVectorFieldsFallBackOnTheCodeZonesDefaults) {
  const struct {
    XAssetType type;
    const char* defaultName;
    const char* missing;
  } cases[] = {{ASSET_TYPE_FX, "vfx/code/missing_fx_vizu", "vfx/not/in/any/zone"},
               {ASSET_TYPE_VECTORFIELD, "vectorfields/test", "vectorfields/not_in_any_zone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.defaultName);
    EXPECT_STREQ(DB_GetDefaultAssetName(c.type), c.defaultName);
    EXPECT_TRUE(DB_AssetExists(c.type, c.defaultName));
    EXPECT_FALSE(DB_IsAssetDefault(c.type, c.defaultName)) << "the default itself is a loaded asset";
    EXPECT_EQ(DB_FindAssetHeader(c.type, c.missing, false).data, nullptr);
    EXPECT_FALSE(DB_AssetExists(c.type, c.missing));
    const XAssetHeader made = DB_FindAssetHeader(c.type, c.missing, true);
    ASSERT_NE(made.data, nullptr);
    EXPECT_STREQ(DB_GetXAssetHeaderName(c.type, made.data), c.missing);
    EXPECT_TRUE(DB_AssetExists(c.type, c.missing));
    EXPECT_TRUE(DB_IsAssetDefault(c.type, c.missing));
    EXPECT_EQ(DB_FindAssetHeader(c.type, c.missing, true).data, made.data) << "made once";
  }
  EnumCount effects{0, false};
  DB_EnumAssets(ASSET_TYPE_FX, countEffect, &effects, false);
  EXPECT_EQ(effects.count, DB_GetAllAssetsOfType(ASSET_TYPE_FX, nullptr));
  EXPECT_TRUE(effects.sawDefault);
}

}  // namespace
