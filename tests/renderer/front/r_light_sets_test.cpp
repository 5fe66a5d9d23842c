// The light-set index: lookups in any order, counts that must match, the
// record that is never found, a table longer than the index holds, and the
// index against a scan of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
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

// A map with more records than the index holds: the first 32767 are
// indexed, the rest found by a scan; nothing is written past the index.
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

// The index against a scan of the table that follows the lookup's rules:
// the latest matching record among those the index holds (1 to 32767),
// else the latest matching one past them; NO_LIGHT (0xFFFF) names no light.
uint32_t scanForLightSet(const std::vector<GfxLightSet>& table, int32_t count, const uint16_t* lights) {
  if (count <= 0 || count > 4) return 0;
  std::vector<uint16_t> sorted(lights, lights + count);
  std::sort(sorted.begin(), sorted.end());
  if (sorted.back() == 0xFFFF) return 0;
  const auto matches = [&](uint32_t r) {
    const GfxLightSet& s = table[r];
    return s.count == count && std::equal(sorted.begin(), sorted.end(), s.lights);
  };
  const uint32_t size = static_cast<uint32_t>(table.size());
  const uint32_t indexed = std::min<uint32_t>(size, 32768);
  for (uint32_t r = indexed; r-- > 1;)
    if (matches(r)) return r;
  for (uint32_t r = size; r-- > indexed;)
    if (matches(r)) return r;
  return 0;
}

TEST_F(LightSetTest, LookupsAgreeWithAScanOfTheTable) {
  struct Shape {
    uint32_t records;
    uint32_t numbers;  // light numbers drawn below this (and now and then 0xFFFF)
  } shapes[] = {{2, 8}, {64, 6}, {5000, 40}, {5000, 2041}, {40000, 300}, {40000, 65536}};
  std::mt19937 rng(17);
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(::testing::Message() << shape.records << " records, numbers below " << shape.numbers);
    std::vector<GfxLightSet> table(shape.records);
    const auto number = [&] {
      return rng() % 97 == 0 ? uint16_t(0xFFFF) : static_cast<uint16_t>(rng() % shape.numbers);
    };
    for (GfxLightSet& s : table) {
      s.count = static_cast<uint8_t>(rng() % 5);
      if (rng() % 200 == 0) s.count = 5;  // claims more than it can hold
      for (uint16_t& l : s.lights) l = number();
      std::sort(s.lights, s.lights + std::min<int32_t>(s.count, 4));
    }
    use(table);
    R_BuildLightSetIndex();
    for (int32_t i = 0; i < 2000; ++i) {
      uint16_t lights[4];
      int32_t count;
      if (i % 2 == 0) {  // a record's own collection, in some order, or one number fewer
        const GfxLightSet& s = sets[rng() % sets.size()];
        count = std::min<int32_t>(s.count, 4) - (i % 10 == 0);
        std::copy(s.lights, s.lights + 4, lights);
      } else {
        count = static_cast<int32_t>(rng() % 6);
        for (uint16_t& l : lights) l = number();
      }
      count = std::min(count, 4);
      std::shuffle(lights, lights + std::max(count, 0), rng);
      const uint32_t expected = scanForLightSet(sets, count, lights);
      ASSERT_EQ(R_FindLightSet(count, lights), expected) << "lookup " << i;
      uint16_t ascending[4];
      std::copy(lights, lights + 4, ascending);
      std::sort(ascending, ascending + std::max(count, 0));
      ASSERT_EQ(R_FindSortedLightSet(count, ascending), expected) << "sorted lookup " << i;
    }
  }
}

// Many collections of one hash: they share a bucket, which fills and passes
// the rest on to the buckets after it; each is still found, and so are the
// other records around them.
TEST_F(LightSetTest, CollectionsOfOneHashAreAllFound) {
  std::map<uint32_t, std::vector<std::array<uint16_t, 4>>> byHash;
  for (uint16_t a = 0; a < 100; ++a)
    for (uint16_t d = 201; d < 2041; ++d) {
      const std::array<uint16_t, 4> lights = {a, 100, 200, d};
      byHash[R_LightSetHash(4, lights.data())].push_back(lights);
    }
  const auto largest = std::max_element(byHash.begin(), byHash.end(),
                                        [](const auto& x, const auto& y) { return x.second.size() < y.second.size(); });
  const std::vector<std::array<uint16_t, 4>>& same = largest->second;
  ASSERT_GE(same.size(), 20u);
  std::vector<GfxLightSet> table(1);
  for (size_t i = 0; i + 1 < same.size(); ++i)  // the last one stays out
    table.push_back(set({same[i][0], same[i][1], same[i][2], same[i][3]}));
  for (uint16_t n = 0; n < 40; ++n) table.push_back(set({n, static_cast<uint16_t>(n + 1)}));
  use(table);
  R_BuildLightSetIndex();
  for (uint32_t r = 1; r < sets.size(); ++r) {
    const GfxLightSet& s = sets[r];
    const uint16_t reversed[4] = {s.lights[3], s.lights[2], s.lights[1], s.lights[0]};
    EXPECT_EQ(R_FindLightSet(s.count, s.count == 4 ? reversed : s.lights), r) << r;
  }
  EXPECT_EQ(R_FindSortedLightSet(4, same.back().data()), 0u);
}
