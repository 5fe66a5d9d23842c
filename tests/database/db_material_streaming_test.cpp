// The material streaming mask as the renderer reads it (one bit per pool
// position, the first position of each word in its top bit) and the kick
// that asks the database thread for a streaming update.
#include <gtest/gtest.h>

#include "database/db_asset_types.h"
#include "database/db_image_stream.h"
#include "database/db_stream_priority.h"
#include "db_test_env.h"

namespace {

class MaterialStreaming : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    DB_ResetImageStreamTables();
    DB_StreamInitTabulation();
  }
  void TearDown() override {
    DB_ResetImageStreamTables();
    DB_StreamInitTabulation();
    DbTest::TearDown();
  }
};

TEST_F(MaterialStreaming, TheMaskBitOfAPoolPositionIsBit31LessItsPlaceInItsWord) {
  struct Case {
    uint32_t index;
    uint32_t word;
    uint32_t bit;
  };
  const Case cases[] = {
      {0, 0, 0x80000000u}, {31, 0, 0x00000001u}, {32, 1, 0x80000000u}, {63, 1, 0x1u}, {545, 17, 0x40000000u},
  };
  DBStreamTables* tables = DB_GetStreamTables();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    const Material* material = DB_GetMaterialAtIndex(c.index);
    ASSERT_NE(material, nullptr);
    ASSERT_EQ(DB_GetMaterialIndex(material), c.index);
    DB_ResetImageStreamTables();
    EXPECT_FALSE(DB_IsMaterialStreamPending(material));
    tables->notReady[c.word] = c.bit;
    EXPECT_TRUE(DB_IsMaterialStreamPending(material));
    // Only that material waits: its neighbours in the pool do not.
    if (c.index > 0) {
      EXPECT_FALSE(DB_IsMaterialStreamPending(DB_GetMaterialAtIndex(c.index - 1)));
    }
    EXPECT_FALSE(DB_IsMaterialStreamPending(DB_GetMaterialAtIndex(c.index + 1)));
    // Every other bit of the word set: the material is ready.
    tables->notReady[c.word] = ~c.bit;
    EXPECT_FALSE(DB_IsMaterialStreamPending(material));
  }
  // Not a pool record: never streaming.
  DB_ResetImageStreamTables();
  tables->notReady[0] = ~0u;
  EXPECT_FALSE(DB_IsMaterialStreamPending(nullptr));
  const Material* first = DB_GetMaterialAtIndex(0);
  const auto* inside = reinterpret_cast<const Material*>(reinterpret_cast<const uint8_t*>(first) + 4);
  EXPECT_FALSE(DB_IsMaterialStreamPending(inside));
}

TEST_F(MaterialStreaming, AKickRaisesTheStreamingRequestsToAtLeastTwo) {
  DB_StreamClearPendingUpdates();
  DB_StreamRequestUpdate();
  EXPECT_EQ(DB_StreamGetPendingUpdates(), 2);
  DB_StreamLowerPendingUpdates();
  ASSERT_EQ(DB_StreamGetPendingUpdates(), 1);
  DB_StreamRequestUpdate();
  EXPECT_GE(DB_StreamGetPendingUpdates(), 2);
  // Already two or more: a kick adds nothing (the database thread is only
  // woken again).
  const int32_t before = DB_StreamGetPendingUpdates();
  DB_StreamRequestUpdate();
  EXPECT_EQ(DB_StreamGetPendingUpdates(), before);
  DB_StreamClearPendingUpdates();
}

}  // namespace
