// Entity cell links over small worlds: the split at axis-aligned planes,
// boxes in solid space, relinks, spheres, custom bit arrays, the per-client
// reset and the box-reaches-cell question.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/front/r_entity_cells.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

// Each test gets a fresh fixture, so links, scene buffers and the current world start anew in
// SetUp and are dropped again in TearDown. The tests link through the renderer's global state and
// read the result back by row number.
class EntityCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    R_InitSceneBuffers(nullptr);
    R_SetWorld(world_.front());
    // Rows below cellCount hold sphere links and the box rows follow them, so with four cells the
    // box row of cell 2 is row 6.
    boxRow_ = world_.front()->cellCount;
  }
  void TearDown() override {
    // world_ is destroyed only after TearDown returns, so the world is unset here while it still
    // exists.
    R_SetWorld(nullptr);
    R_FreeSceneBuffers();
  }
  // The cells whose box row holds the entity.
  std::vector<int32_t> boxCells(int32_t client, int32_t entity) const {
    std::vector<int32_t> out;
    for (uint32_t c = 0; c < boxRow_; ++c)
      if (R_IsEntityInCellRow(client, entity, boxRow_ + c)) out.push_back(int32_t(c));
    return out;
  }
  TestWorld world_;  // four cells along x: [-512,-256], [-256,0], [0,256], [256,512]
  uint32_t boxRow_ = 0;
};

TEST_F(EntityCellsTest, BoxesReachOnlyTheCellsTheyOverlap) {
  struct Case {
    const char* what;
    float box[6];
    std::vector<int32_t> cells;
    bool linked;
  };
  // A box is a centre followed by half sizes: {-300, ..., 150, ...} spans x from -450 to -150 and
  // so crosses -256. The cases share entity 40 with no unlink between them, so the solid-space
  // case also shows that the four bits of the case before it are gone.
  const Case cases[] = {
      {"inside one cell", {-384, 0, 64, 16, 16, 16}, {0}, true},
      {"a long thin box split at x = -256", {-300, 0, 64, 150, 2, 2}, {0, 1}, true},
      {"across the middle", {0, 0, 64, 100, 4, 4}, {1, 2}, true},
      {"through all four", {0, 0, 64, 500, 4, 4}, {0, 1, 2, 3}, true},
      {"entirely in solid space", {2000, 0, 64, 16, 16, 16}, {}, false},
      {"half in solid space", {500, 0, 64, 32, 16, 16}, {3}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_LinkEntityBox(0, 40, c.box);
    EXPECT_EQ(boxCells(0, 40), c.cells);
    EXPECT_EQ(R_IsEntityLinked(0, 40), c.linked);
    // This compares addresses, not the six floats: the link hands back the caller's own array,
    // which must therefore outlive it. It holds for the solid-space box too, although that one
    // counts as not linked.
    EXPECT_EQ(R_GetEntityLinkBox(0, 40), c.box);
    // Box links never touch the sphere rows.
    for (uint32_t cell = 0; cell < boxRow_; ++cell) EXPECT_FALSE(R_IsEntityInCellRow(0, 40, cell));
  }
}

TEST_F(EntityCellsTest, RelinkClearsTheOldBitsAndUnlinkClearsAll) {
  const float first[6] = {-384, 0, 64, 16, 16, 16};
  const float second[6] = {384, 0, 64, 16, 16, 16};
  R_LinkEntityBox(0, 7, first);
  R_LinkEntitySphere(1, 7, first, 8.0f);  // the other client's links stay
  R_LinkEntityBox(0, 7, second);
  EXPECT_EQ(boxCells(0, 7), (std::vector<int32_t>{3}));
  // An entity has one kind of link at a time: the sphere replaces the box, so the box rows empty
  // and the link box becomes null.
  R_LinkEntitySphere(0, 7, first, 20.0f);
  EXPECT_EQ(boxCells(0, 7), (std::vector<int32_t>{}));
  EXPECT_TRUE(R_IsEntityInCellRow(0, 7, 0));
  EXPECT_FLOAT_EQ(R_GetEntityLinkRadius(0, 7), 20.0f);
  EXPECT_EQ(R_GetEntityLinkBox(0, 7), nullptr);
  R_UnlinkEntity(0, 7);
  EXPECT_FALSE(R_IsEntityLinked(0, 7));
  EXPECT_FALSE(R_IsEntityInCellRow(0, 7, 0));
  EXPECT_TRUE(R_IsEntityInCellRow(1, 7, 0));
  EXPECT_TRUE(R_IsEntityLinked(1, 7));
}

TEST_F(EntityCellsTest, ResetClearsOneClientsLinks) {
  const float box[6] = {0, 0, 64, 100, 4, 4};
  R_LinkEntityBox(0, 3, box);
  R_LinkEntityBox(1, 3, box);
  // The box spans x from -100 to 100, cells 1 and 2, for both clients; only client 0 may lose it.
  R_ResetLocalClientLinks(0);
  EXPECT_FALSE(R_IsEntityLinked(0, 3));
  EXPECT_EQ(boxCells(0, 3), (std::vector<int32_t>{}));
  EXPECT_EQ(R_GetEntityLinkBox(0, 3), nullptr);
  EXPECT_EQ(boxCells(1, 3), (std::vector<int32_t>{1, 2}));
}

TEST_F(EntityCellsTest, OutOfRangeEntitiesAndClientsAreRefused) {
  const float box[6] = {0, 0, 64, 100, 4, 4};
  R_LinkEntityBox(0, R_SCENE_MAX_ENTITIES, box);
  R_LinkEntityBox(R_SCENE_MAX_LOCAL_CLIENTS, 1, box);
  R_LinkEntityBox(0, -1, box);
  EXPECT_FALSE(R_IsEntityLinked(0, R_SCENE_MAX_ENTITIES));
  EXPECT_FALSE(R_IsEntityLinked(R_SCENE_MAX_LOCAL_CLIENTS, 1));
  // Entity 1 was linked only under the refused client number, so this shows that the call did not
  // land in client 0's links instead.
  EXPECT_FALSE(R_IsEntityLinked(0, 1));
}

TEST_F(EntityCellsTest, CustomBitArrays) {
  constexpr uint32_t words = 2;
  std::vector<uint32_t> bits(world_.front()->cellCount * words, 0);
  const float box[6] = {-256, 0, 64, 20, 4, 4};
  R_LinkToCellBits(37, box, bits.data(), words);
  // Each cell has a row of two words and bits count from the top: entity 37 is in word 1, since 37
  // / 32 = 1, at bit 37 & 31 = 5, giving 0x04000000.
  const uint32_t bit = 0x80000000u >> (37 & 31);
  EXPECT_EQ(bits[0 * words + 1], bit);
  EXPECT_EQ(bits[1 * words + 1], bit);
  EXPECT_EQ(bits[2 * words + 1], 0u);
  const float moved[6] = {384, 0, 64, 4, 4, 4};
  // Linking again must clear the rows of cells 0 and 1 as well as set the one of cell 3.
  R_LinkToCellBits(37, moved, bits.data(), words);
  EXPECT_EQ(bits[0 * words + 1], 0u);
  EXPECT_EQ(bits[3 * words + 1], bit);
  R_UnlinkFromCellBits(37, bits.data(), words);
  for (uint32_t w : bits) EXPECT_EQ(w, 0u);
}

TEST_F(EntityCellsTest, BoxTouchesCell) {
  const float box[6] = {-300, 0, 64, 150, 2, 2};
  EXPECT_TRUE(R_BoxTouchesCell(nullptr, 0, box));
  EXPECT_TRUE(R_BoxTouchesCell(nullptr, 1, box));
  EXPECT_FALSE(R_BoxTouchesCell(nullptr, 2, box));
  // A negative cell number is answered with false.
  EXPECT_FALSE(R_BoxTouchesCell(nullptr, -1, box));
}

TEST(EntityCellsWide, ARelinkOfABoxOverManyCellsClearsThemAll) {
  TestWorldShape shape;
  shape.cellsX = 8;
  shape.origin[0] = -1024.0f;
  TestWorld world(shape);
  R_InitSceneBuffers(nullptr);
  R_SetWorld(world.front());
  // The box spans -1000 to 1000, which reaches into both end cells of a grid running from -1024 to
  // 1024.
  const float wide[6] = {0, 0, 64, 1000, 4, 4};
  const float small[6] = {-900, 0, 64, 4, 4, 4};
  R_LinkEntityBox(0, 9, wide);
  for (uint32_t c = 0; c < 8; ++c) EXPECT_TRUE(R_IsEntityInCellRow(0, 9, 8 + c)) << c;
  R_LinkEntityBox(0, 9, small);
  // Only cell 0 keeps its bit, as the small box spans -904 to -896.
  for (uint32_t c = 0; c < 8; ++c) EXPECT_EQ(R_IsEntityInCellRow(0, 9, 8 + c), c == 0) << c;
  R_SetWorld(nullptr);
  R_FreeSceneBuffers();
}

TEST(EntityCellsSlanted, APlaneThatIsNotAxisAlignedSendsTheWholeBoxBothWays) {
  // One slanted plane: in front cell 0, behind cell 1.
  GfxMapPlane plane{{0.70710678f, 0.70710678f, 0.0f}, 0.0f, 3, {}};
  // The last two entries are the leaves, each a cell number plus one: 1 is cell 0 in front and 2
  // is cell 1 behind.
  const uint16_t nodes[] = {3, 3, 1, 2};
  GfxWorldFront w{};
  w.cellCount = 2;
  w.planes = &plane;
  w.planeCount = 1;
  w.nodes = nodes;
  w.nodeCount = 4;
  R_InitSceneBuffers(nullptr);
  R_SetWorld(&w);
  const float straddling[6] = {0, 0, 0, 10, 10, 10};
  // The centre lies about 70.7 in front of the plane and the box extends about 14.1 along the
  // normal, so it stays clear of cell 1. The straddling box has its centre on the plane and
  // reaches both sides.
  const float front[6] = {50, 50, 0, 10, 10, 10};
  R_LinkEntityBox(0, 1, straddling);
  R_LinkEntityBox(0, 2, front);
  EXPECT_TRUE(R_IsEntityInCellRow(0, 1, 2 + 0));
  EXPECT_TRUE(R_IsEntityInCellRow(0, 1, 2 + 1));
  EXPECT_TRUE(R_IsEntityInCellRow(0, 2, 2 + 0));
  EXPECT_FALSE(R_IsEntityInCellRow(0, 2, 2 + 1));
  // The world, its plane and its nodes are locals of this test, so the renderer must let go of
  // them before it returns.
  R_SetWorld(nullptr);
  R_FreeSceneBuffers();
}

}  // namespace
