// World surface ordering on small tables: ranges already in order, the
// edge cases of the reorder and its renumbering, brush models, stable
// equal surfaces, rotations, the keys and masks, the light lists and the
// surface states; and random worlds against the block-rotation reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "renderer/back/model/r_world_order.h"
#include "support/renderer/world_order_fixture.h"
#include "support/renderer/world_order_reference.h"

namespace {

class WorldOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Materials 0-3: sort bytes 2, 2, 1, 5 (sorted indices 10, 11, 12, 13);
    // 1 and 3 light their surfaces' keys.
    WorldOrderFixture::install({{10, 2, false}, {11, 2, true}, {12, 1, false}, {13, 5, true}});
  }
  void TearDown() override { WorldOrderFixture::uninstall(); }
};

TEST_F(WorldOrder, ARangeInOrderChangesAndRenumbersNothing) {
  WorldOrderFixture w;
  w.add(2, 0);
  w.add(0, 0);
  w.add(0, 1);
  w.add(1, 1);
  w.add(3, 0);
  w.cellIndices = {4, 0, 3, 3, 1, 2, 9};
  const std::vector<uint32_t> before = w.cellIndices;
  GfxWorldSurfaceTables t = w.tables();
  EXPECT_FALSE(R_SortWorldSurfaces(&t));
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(w.cellIndices, before);
}

TEST_F(WorldOrder, KeysTwoTwoOneBecomeOneTwoTwoWithTheirIndicesFollowing) {
  // Sort bytes 2, 2, 1 (materials 0, 0, 2).
  WorldOrderFixture w;
  w.add(0, 0);
  w.add(0, 0);
  w.add(2, 0);
  w.cellIndices = {2, 0, 1, 2};
  GfxWorldSurfaceTables t = w.tables();
  EXPECT_TRUE(R_SortWorldSurfaces(&t));
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{2, 0, 1}));
  EXPECT_EQ(w.cellIndices, (std::vector<uint32_t>{0, 1, 2, 0}));
  // The bounds moved with their surfaces.
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(w.bounds[k].centre[0], float(w.surfaces[k].firstIndex));
}

TEST_F(WorldOrder, TheOrderIsSortByteThenLightIndexThenSortedIndexAndStable) {
  WorldOrderFixture w;
  w.add(3, 0);  // sort 5
  w.add(1, 2);  // sort 2, light 2
  w.add(0, 2);  // sort 2, light 2, sorted 10: before material 1
  w.add(1, 1);  // sort 2, light 1
  w.add(0, 2);  // equal to surface 2: stays after it
  w.add(2, 9);  // sort 1
  GfxWorldSurfaceTables t = w.tables();
  EXPECT_TRUE(R_SortWorldSurfaces(&t));
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{5, 3, 2, 4, 1, 0}));
}

TEST_F(WorldOrder, BrushModelsOrderTheirOwnRangeAndRenumberNothing) {
  WorldOrderFixture w;
  for (size_t m : {2, 0, 3, 2, 0, 3, 0}) w.add(m, 0);
  // The world is 0-1; a model of one surface (2), of none (3), of four (3-6).
  w.brushModels = {{0, 2}, {2, 1}, {3, 0}, {3, 4}};
  w.cellIndices = {0, 1, 2, 3, 4, 5, 6};
  GfxWorldSurfaceTables t = w.tables();
  EXPECT_FALSE(R_SortBrushModelSurfaces(&t, 1));
  EXPECT_FALSE(R_SortBrushModelSurfaces(&t, 2));
  EXPECT_FALSE(R_SortBrushModelSurfaces(&t, 9));  // past the table
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(R_SortBrushModelSurfaces(&t, 3));
  // Sort bytes of 3-6: 1, 2, 5, 2 -> 3, 4, 6, 5.
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 6, 5}));
  EXPECT_EQ(w.cellIndices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6}));
  // The world's own range 0-1 is in order: its sort leaves the models alone.
  EXPECT_FALSE(R_SortWorldSurfaces(&t));
}

TEST_F(WorldOrder, RotationsMoveEachRecordOnceAndNothingAtTheEnds) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    WorldOrderFixture w;
    const uint32_t n = 1 + rng() % 40;
    for (uint32_t k = 0; k < n; ++k) w.add(0, 0);
    const uint32_t first = rng() % n, last = first + rng() % (n - first + 1);
    const uint32_t middle = first + (last > first ? rng() % (last - first + 1) : 0);
    std::vector<uint32_t> expected = w.order();
    std::rotate(expected.begin() + first, expected.begin() + middle, expected.begin() + last);
    GfxWorldSurfaceTables t = w.tables();
    R_RotateWorldSurfaces(&t, first, middle, last);
    EXPECT_EQ(w.order(), expected) << first << " " << middle << " " << last;
    for (uint32_t k = 0; k < n; ++k) EXPECT_EQ(w.bounds[k].centre[0], float(w.surfaces[k].firstIndex));
  }
  WorldOrderFixture w;
  for (int k = 0; k < 5; ++k) w.add(0, 0);
  GfxWorldSurfaceTables t = w.tables();
  R_RotateWorldSurfaces(&t, 1, 1, 4);
  R_RotateWorldSurfaces(&t, 1, 4, 4);
  R_RotateWorldSurfaces(&t, 3, 1, 4);  // middle before first: refused
  R_RotateWorldSurfaces(&t, 0, 2, 9);  // past the table: refused
  EXPECT_EQ(w.order(), (std::vector<uint32_t>{0, 1, 2, 3, 4}));
}

TEST_F(WorldOrder, KeysCarryTheLightIndexAndTheMasksOnlyTheWorldsLitFlaggedSurfaces) {
  WorldOrderFixture w;
  w.add(1, 3, 0x09);  // lit material, flag bits 0 and 3: surface mask and extra mask 0
  w.add(1, 0, 0x08);  // no bit 0: no mask
  w.add(0, 0, 0x09);  // material not lit: no mask
  w.add(1, 4, 0x31);  // extra masks 1 and 2 (2 past the count)
  w.add(1, 5, 0x09);  // beyond the world's range
  w.brushModels = {{0, 4}, {4, 1}};
  w.extraMaskCount = 2;
  GfxWorldSurfaceTables t = w.tables();
  R_BuildWorldSurfaceKeys(&t);
  const uint64_t* k = w.keys.data();
  EXPECT_EQ(k[0], uint64_t(3) << 46 | uint64_t(11) << 30 | uint64_t(3) << 25 | 0x5A5);
  EXPECT_EQ(k[1], uint64_t(11) << 6 | 0x11);
  EXPECT_EQ(k[2] >> 46, 0u);
  EXPECT_EQ(k[8] >> 46, 5u);
  EXPECT_EQ(w.mask[0], 0x1u | 0x8u);
  const uint32_t words = t.extraMaskWords;
  EXPECT_EQ(w.extraMasks[0], 0x1u);          // mask 0: surface 0
  EXPECT_EQ(w.extraMasks[words], 0x8u);      // mask 1: surface 3
}

TEST_F(WorldOrder, LightListsAreRebuiltFromTheWorldsLitSurfaces) {
  WorldOrderFixture w;
  w.add(1, 0);  // lit
  w.add(0, 0);  // not lit: never registered
  w.add(3, 0);  // lit
  w.add(3, 0);  // beyond the world
  w.brushModels = {{0, 3}, {3, 1}};
  w.lightEntries = {std::vector<uint32_t>(4, 99), std::vector<uint32_t>(1, 99), {}};
  GfxWorldSurfaceTables t = w.tables();
  R_BuildWorldSurfaceKeys(&t);
  // Every light reaches every surface: light 1 has room for one, light 2 no list.
  R_BuildLightSurfaceLists(&t, [](const GfxSurface&, const GfxSurfaceBounds&, uint32_t i, GfxLightSurfaceAdd add,
                                  void* argument) {
    for (uint32_t l = 0; l < 3; ++l) add(l, i, argument);
  });
  EXPECT_EQ(w.lightLists[0].count, 2u);
  EXPECT_EQ(w.lightEntries[0][0], 0u);
  EXPECT_EQ(w.lightEntries[0][1], 2u);
  EXPECT_EQ(w.lightLists[1].count, 1u);
  EXPECT_EQ(w.lightLists[2].count, 0u);
  // Without a registration the lists are only emptied.
  R_BuildLightSurfaceLists(&t, nullptr);
  EXPECT_EQ(w.lightLists[0].count, 0u);
}

TEST_F(WorldOrder, RandomWorldsEqualTheBlockRotationReference) {
  std::mt19937 rng(193);
  for (int world = 0; world < 200; ++world) {
    const uint32_t n = rng() % 301;
    const uint32_t indices = rng() % 1501;
    std::mt19937 copy = rng;
    WorldOrderFixture fast = WorldOrderFixture::random(rng, n, indices, 4);
    WorldOrderFixture slow = WorldOrderFixture::random(copy, n, indices, 4);
    GfxWorldSurfaceTables f = fast.tables();
    GfxWorldSurfaceTables s = slow.tables();
    R_SortWorldSurfaces(&f);
    for (uint32_t b = 1; b < f.brushModelCount; ++b) R_SortBrushModelSurfaces(&f, b);
    world_order_reference::orderWorld(&s);
    ASSERT_EQ(fast.order(), slow.order()) << "world " << world;
    for (uint32_t k = 0; k < n; ++k)
      ASSERT_EQ(fast.bounds[k].centre[0], slow.bounds[k].centre[0]) << "world " << world << " bounds " << k;
    ASSERT_EQ(fast.cellIndices, slow.cellIndices) << "world " << world;
    for (size_t l = 0; l < fast.optimized.size(); ++l)
      ASSERT_EQ(fast.optimized[l], slow.optimized[l]) << "world " << world << " light " << l;
  }
}

}  // namespace
