// The whiz-by numbers: start-up values, the kind weights, the distances and
// values of the bands, and the shuffle tables.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"

namespace {

// SetUp runs SND_InitWhizbyParams before each test, so a test may change the parameter set through
// the setters without putting it back. The tests then judge those changes through the getters and
// through repeated draws, with pickCounts tallying the kinds picked.
class SoundWhizby : public ::testing::Test {
 protected:
  void SetUp() override { SND_InitWhizbyParams(); }
  static std::array<int, 3> pickCounts(int draws) {
    std::array<int, 3> n{};
    for (int i = 0; i < draws; ++i) {
      // An out-of-range kind fails the expectation but is not counted, so it can't index past the
      // array.
      const int32_t k = SND_PickWhizbyKind();
      EXPECT_TRUE(k >= 0 && k < 3);
      if (k >= 0 && k < 3) ++n[static_cast<size_t>(k)];
    }
    return n;
  }
};

TEST_F(SoundWhizby, StartUpValuesPickKindZeroUntilWeightsAreSet) {
  const SndWhizbyParams& p = SND_GetWhizbyParams();
  EXPECT_FLOAT_EQ(p.radius[0], 10.0f);
  EXPECT_FLOAT_EQ(p.radius[2], 50.0f);
  EXPECT_FLOAT_EQ(p.bandValue[1], 600.0f);
  EXPECT_FLOAT_EQ(p.offset, 5.0f);
  EXPECT_FLOAT_EQ(p.kindWeight[0], 8.0f);
  EXPECT_FLOAT_EQ(p.kindWeightTotal, 0.0f);
  // The total is still 0 although kindWeight[0] holds 8, and in that state all 500 picks must give
  // kind 0.
  EXPECT_EQ(pickCounts(500)[0], 500);
}

TEST_F(SoundWhizby, WeightsOneZeroOneNeverPickTheMiddleKind) {
  float w[3] = {1.0f, 0.0f, 1.0f};
  // The running sums become 1, 1, 2: kind 1 adds nothing to the sum before it, so no draw can land
  // on it.
  SND_SetWhizbyKindWeights(&w[0], &w[1], &w[2]);
  EXPECT_FLOAT_EQ(SND_GetWhizbyParams().kindWeight[1], 1.0f) << "running sums";
  EXPECT_FLOAT_EQ(SND_GetWhizbyParams().kindWeightTotal, 2.0f);
  const auto n = pickCounts(4000);
  EXPECT_EQ(n[1], 0);
  // An even split would be about 2000 each; 1600 leaves wide room for random spread.
  EXPECT_GT(n[0], 1600);
  EXPECT_GT(n[2], 1600);
}

TEST_F(SoundWhizby, NegativeWeightsAreWrittenBackAsZero) {
  float w[3] = {-2.0f, 3.0f, -0.5f};
  // The setter takes pointers because it writes the clamped weights back: -2, 3, -0.5 become 0, 3,
  // 0, which leaves only kind 1 to pick.
  SND_SetWhizbyKindWeights(&w[0], &w[1], &w[2]);
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 3.0f);
  EXPECT_EQ(w[2], 0.0f);
  EXPECT_EQ(pickCounts(300)[1], 300);
}

TEST_F(SoundWhizby, DistancesStayInTheirBandAndValuesFollowTheEdges) {
  struct Band {
    int32_t kind;
    float lo, hi;
  } bands[] = {{0, 5.0f, 15.0f}, {1, 15.0f, 35.0f}, {2, 35.0f, 55.0f}};
  // The first band starts at the offset, 5, and ends at radius plus offset, 10 + 5 = 15; each
  // later band starts where the one before ends.
  for (const Band& b : bands) {
    for (int i = 0; i < 200; ++i) {
      const float d = SND_GetWhizbyDistance(b.kind);
      EXPECT_GE(d, b.lo) << b.kind;
      EXPECT_LE(d, b.hi) << b.kind;
    }
  }
  // Values run linearly between the edges: kind 0 goes from 400 at 5 to 600 at 15, so 10 gives
  // 500. Distance 15 is tried under both kinds, as they must agree there.
  struct Value {
    int32_t kind;
    float distance, value;
  } values[] = {
      {0, 5.0f, 400.0f},  {0, 10.0f, 500.0f}, {0, 15.0f, 600.0f}, {1, 15.0f, 600.0f},
      {1, 25.0f, 800.0f}, {1, 35.0f, 1000.0f}, {2, 40.0f, 1000.0f},
  };
  for (const Value& v : values) EXPECT_FLOAT_EQ(SND_GetWhizbyValue(v.kind, v.distance), v.value) << v.distance;
  SND_SetWhizbyBandValues(-100.0f, 0.0f, 0.0f);
  EXPECT_EQ(SND_GetWhizbyValue(0, 5.0f), 0.0f) << "never below 0";
  SND_SetWhizbyOffset(-3.0f);
  EXPECT_EQ(SND_GetWhizbyParams().offset, 0.0f);
}

TEST_F(SoundWhizby, ATableOfFourYieldsEachEntryOnceInEveryFourDraws) {
  SND_SetWhizbyTableSizes(4, 0, 1);
  SND_ResetWhizbyTables();
  // Repeating the round covers the draws after the table has been used up.
  for (int round = 0; round < 5; ++round) {
    std::set<int32_t> seen;
    for (int i = 0; i < 4; ++i) seen.insert(SND_DrawWhizbyEntry(0));
    EXPECT_EQ(seen, (std::set<int32_t>{0, 1, 2, 3})) << round;
  }
  EXPECT_EQ(SND_DrawWhizbyEntry(1), -1) << "an empty table";
  EXPECT_EQ(SND_DrawWhizbyEntry(2), 0);
  EXPECT_EQ(SND_DrawWhizbyEntry(3), -1) << "no table 3";
}

TEST_F(SoundWhizby, ATableLargerThanItsSizeIsCut) {
  SND_SetWhizbyTableSizes(300, -4, 128);
  SND_ResetWhizbyTables();
  const SndWhizbyParams& p = SND_GetWhizbyParams();
  EXPECT_EQ(p.tableSize[0], SND_WHIZBY_TABLE_MAX);
  EXPECT_EQ(p.tableSize[1], 0);
  std::set<int32_t> seen;
  for (int i = 0; i < SND_WHIZBY_TABLE_MAX; ++i) seen.insert(SND_DrawWhizbyEntry(0));
  // As many different entries as draws means none came twice.
  EXPECT_EQ(seen.size(), static_cast<size_t>(SND_WHIZBY_TABLE_MAX));
  EXPECT_EQ(*seen.rbegin(), SND_WHIZBY_TABLE_MAX - 1);
}

// What the client game's placement reads is the parameter set itself: a
// change through any setter shows at once, with no copy to fall behind.
TEST_F(SoundWhizby, TheClientGamesSettingsAreTheParameterSet) {
  SndWhizbySettings w = SND_GetWhizbySettings();
  for (float p : w.probabilities) EXPECT_EQ(p, 0.0f) << "start-up weights pick the near band only";
  EXPECT_EQ(w.radii[2], 50.0f);
  EXPECT_EQ(w.spreads[1], 600.0f);
  EXPECT_EQ(w.offset, 5.0f);

  float a = 0.2f, b = -0.5f, c = 0.3f;
  // The chances are running sums too, and are not scaled to 1: 0.2, 0 and 0.3 read back as 0.2,
  // 0.2, 0.5.
  SND_SetWhizbyKindWeights(&a, &b, &c);
  SND_SetWhizbyOffset(-4.0f);
  SND_SetWhizbyBandValues(7.0f, 8.0f, 9.0f);
  SND_SetWhizbyRadii(1.0f, 2.0f, 3.0f);
  SND_SetWhizbyTableSizes(300, 2, 0);
  w = SND_GetWhizbySettings();
  EXPECT_FLOAT_EQ(w.probabilities[0], 0.2f);
  EXPECT_FLOAT_EQ(w.probabilities[1], 0.2f) << "a negative chance counts as none";
  EXPECT_FLOAT_EQ(w.probabilities[2], 0.5f);
  EXPECT_EQ(w.offset, 0.0f);
  EXPECT_EQ(w.spreads[2], 9.0f);
  EXPECT_EQ(w.radii[0], 1.0f);
  // The cut from 300 shows without a call to SND_ResetWhizbyTables.
  EXPECT_EQ(w.counts[0], SND_WHIZBY_TABLE_MAX);
  EXPECT_EQ(w.counts[1], 2);
  EXPECT_EQ(w.counts[2], 0);
}

}  // namespace
