// The collision map as an asset of the database: CM_LoadMap finds a zone's
// "col_map_sp" record through the database's lookup, and the zone's unload
// clears the database's copy of the record and forgets the map.
#include <gtest/gtest.h>

#include "collision/cm_public.h"
#include "core/memory/hunk.h"
#include "database/db_test_env.h"
#include "test_map_builder.h"

namespace {

class CollisionDatabase : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    CM_Shutdown();
    Hunk_Init();
  }
  void TearDown() override {
    CM_Shutdown();
    Hunk_Clear();
    DbTest::TearDown();
  }
};

TEST_F(CollisionDatabase, AZonesCollisionMapIsFoundAndItsUnloadForgetsIt) {
  TestMapBuilder b;
  b.setName("sp_zone");
  b.setChecksum(0xABCD);
  b.addFloor(0.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  CollisionMap* record = b.build();
  DbTestZone& zone = loadZone("sp_zone", DB_ZONE_LEVEL, DB_ZONE_LOAD_SYNC);
  zone.addRecord(ASSET_TYPE_COL_MAP_SP, record);
  finishLoads();

  uint32_t checksum = 0;
  CM_LoadMap("sp_zone", &checksum);
  EXPECT_EQ(checksum, 0xABCDu);
  EXPECT_STREQ(CM_GetCurrentMapName(), "sp_zone");
  const CmBounds point = {};
  const float s[3] = {0.0f, 0.0f, 50.0f}, e[3] = {0.0f, 0.0f, -50.0f};
  TraceResult r;
  CM_BoxTrace(&r, s, e, &point, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_LT(r.fraction, 1.0f);
  // A prefixed map without addon entities in any zone has none.
  CM_LoadAddonMapEnts("sp_zone");
  EXPECT_EQ(CM_GetAddonMapEnts(), nullptr);

  // The database keeps its own copy of the record: that is the one found,
  // installed and, at the unload, cleared.
  const CollisionMap* found = DB_FindAssetHeader(ASSET_TYPE_COL_MAP_SP, "sp_zone", false).colMap;
  EXPECT_EQ(CM_GetColMapGlobalCopy()->nodes, found->nodes);
  unloadZones({zone.index()}, false);
  EXPECT_STREQ(CM_GetCurrentMapName(), "");
  EXPECT_EQ(CM_GetModelCount(), 0u);
  CM_BoxTrace(&r, s, e, &point, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
}

}  // namespace
