// The light-set index: lookups in any order, counts that must match, the
// record that is never found, and a table longer than the node pool.
#include <gtest/gtest.h>

#include <vector>

#include "renderer/front/r_light_sets.h"
#include "renderer/front/r_world.h"

namespace {

GfxLightSet set(std::initializer_list<uint16_t> lights) {
  GfxLightSet s{};
  s.count = static_cast<uint8_t>(lights.size());
  int32_t i = 0;
  for (uint16_t l : lights) s.lights[i++] = l;
  return s;
}

class LightSetTest : public ::testing::Test {
 protected:
  void use(std::vector<GfxLightSet> table) {
    sets = std::move(table);
    world = GfxWorldFront{};
    world.lightSets = sets.data();
    world.lightSetCount = static_cast<uint32_t>(sets.size());
    R_SetWorld(&world);
  }
  void TearDown() override { R_SetWorld(nullptr); }
  std::vector<GfxLightSet> sets;
  GfxWorldFront world{};
};

TEST_F(LightSetTest, CollectionsInAnyOrderFindTheirRecord) {
  use({set({2, 3}), set({2, 3}), set({1, 5, 9}), set({4, 6, 7, 8}), set({3})});
  struct Case {
    std::vector<uint16_t> lights;
    uint32_t record;
  } cases[] = {
      {{2, 3}, 1},     {{3, 2}, 1},          {{9, 1, 5}, 2}, {{5, 9, 1}, 2}, {{8, 7, 6, 4}, 3},
      {{6, 4, 8, 7}, 3}, {{3}, 4},           {{2}, 0},       {{1, 5}, 0},    {{1, 5, 9, 9}, 0},
      {{4, 6, 7, 8, 9}, 0}, {{}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.lights));
    EXPECT_EQ(R_FindLightSet(static_cast<int32_t>(c.lights.size()), c.lights.data()), c.record);
  }
  EXPECT_TRUE(R_IsLightSetIndexBuilt());  // the first lookup built it
}

TEST_F(LightSetTest, RecordZeroIsNeverFound) {
  // Record 0 holds (2, 3) as well: only the later record answers.
  use({set({2, 3}), set({7})});
  const uint16_t pair[2] = {2, 3};
  EXPECT_EQ(R_FindSortedLightSet(2, pair), 0u);
  const uint16_t seven = 7;
  EXPECT_EQ(R_FindSortedLightSet(1, &seven), 1u);
  // One record (just record 0): an empty index.
  use({set({7})});
  EXPECT_EQ(R_FindLightSet(1, &seven), 0u);
}

TEST_F(LightSetTest, AWrongCountNeverMatches) {
  // A record whose count says two of its four numbers.
  GfxLightSet partial = set({1, 2, 3, 4});
  partial.count = 2;
  use({set({}), partial});
  const uint16_t four[4] = {1, 2, 3, 4};
  EXPECT_EQ(R_FindSortedLightSet(4, four), 0u);
  EXPECT_EQ(R_FindSortedLightSet(3, four), 0u);
  EXPECT_EQ(R_FindSortedLightSet(2, four), 1u);
  // A number no light has never stands for a missing one.
  const uint16_t padded[2] = {1, 0xFFFF};
  use({set({}), set({1}), set({1, 0xFFFF})});
  EXPECT_EQ(R_FindSortedLightSet(2, padded), 0u);
  EXPECT_EQ(R_FindSortedLightSet(1, padded), 1u);
  // A record claiming more than four numbers matches nothing.
  GfxLightSet bad = set({0, 0, 0, 0});
  bad.count = 6;
  use({set({}), bad});
  const uint16_t zeros[4] = {0, 0, 0, 0};
  EXPECT_EQ(R_FindSortedLightSet(4, zeros), 0u);
}

TEST_F(LightSetTest, ANewWorldRebuildsOnTheNextLookup) {
  use({set({}), set({5})});
  const uint16_t five = 5, six = 6;
  EXPECT_EQ(R_FindLightSet(1, &five), 1u);
  use({set({}), set({6}), set({5})});
  EXPECT_FALSE(R_IsLightSetIndexBuilt());
  EXPECT_EQ(R_FindLightSet(1, &five), 2u);
  EXPECT_EQ(R_FindLightSet(1, &six), 1u);
}

TEST_F(LightSetTest, SortCopiesAscending) {
  const std::vector<std::vector<uint16_t>> inputs = {
      {4}, {9, 2}, {3, 1, 2}, {2, 3, 1}, {4, 3, 2, 1}, {1, 4, 2, 3}, {9, 7, 8, 1, 5, 2}};
  for (const auto& in : inputs) {
    std::vector<uint16_t> out(in.size());
    R_SortLightNumbers(out.data(), static_cast<int32_t>(in.size()), in.data());
    std::vector<uint16_t> expected = in;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(out, expected);
  }
  // Every order of four distinct numbers.
  uint16_t p[4] = {1, 2, 3, 4};
  do {
    uint16_t out[4];
    R_SortLightNumbers(out, 4, p);
    EXPECT_TRUE(out[0] == 1 && out[1] == 2 && out[2] == 3 && out[3] == 4);
  } while (std::next_permutation(p, p + 4));
}

// A map with more records than the pool has nodes: the first 32767 are
// indexed, the rest found by a scan; nothing is written past the pool.
TEST_F(LightSetTest, RecordsPastTheNodePoolAreStillFound) {
  std::vector<GfxLightSet> table(40000);
  for (uint32_t r = 1; r < table.size(); ++r) {
    const uint16_t a = static_cast<uint16_t>(r % 2000 + 1);
    const uint16_t b = static_cast<uint16_t>(r / 2000 + 2001);
    table[r] = set({a, b});
  }
  use(std::move(table));
  R_BuildLightSetIndex();
  for (uint32_t r : {1u, 2u, 32767u, 32768u, 39999u}) {
    const GfxLightSet& s = sets[r];
    const uint16_t swapped[2] = {s.lights[1], s.lights[0]};
    EXPECT_EQ(R_FindLightSet(2, swapped), r) << r;
  }
}

TEST(LightSetHash, ShiftsElevenBitsANumber) {
  const uint16_t lights[4] = {1, 1, 1, 1};
  EXPECT_EQ(R_LightSetHash(4, lights), 1u ^ (1u << 11) ^ (1u << 22) ^ (1u << 1));
  EXPECT_EQ(R_LightSetHash(0, lights), 0u);
}

}  // namespace
