// Alias lists and the pick: the chance gate, the four pick modes with the
// play history, the lookups' errors, curves and the sound generator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/common/test_env.h"
#include "snd_test_aliases.h"
#include "sound/snd_public.h"
#include "support/expect_error.h"

namespace {

// The list the lookup of SoundAliases.AnOffset... finds.
SoundAliasList* g_list = nullptr;

// Gives each test a freshly started front end with the sound clock and the play history both at
// 10000 ms and the generator seeded with 1, so picks are repeatable and no history leaks between
// tests. Times set inside a test are therefore read relative to 10000.
class SoundAliases : public ::testing::Test {
 protected:
  // Errors unwind to the test, as to the engine's recovery point.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    SND_StartFrontEndForTest();
    SND_SetSoundTime(10000);
    SND_InitPlayHistory(10000);
    SND_SetRandomSeed(1);
  }
  void TearDown() override { SND_ShutdownFrontEnd(); }
  // The index is the pointer's distance from the list's head, so the alias must belong to that
  // same list; a pick that gave nothing becomes -1.
  static int32_t indexOf(const SoundAliasList* list, const SoundAlias* a) {
    return a ? static_cast<int32_t>(a - list->head) : -1;
  }
  SndTestAliases aliases;
};

// From seed 0 the first step gives 2531011, whose upper bits yield 38; the second gives 505908858
// and yields 7719. The unsigned arithmetic wraps at 32 bits, which the sequence depends on.
TEST_F(SoundAliases, TheGeneratorStepsAsTheEngineCountsIt) {
  SND_SetRandomSeed(0);
  // seed = seed * 214013 + 2531011; r = (seed >> 16) & 0x7FFF.
  uint32_t seed = 0;
  for (int i = 0; i < 5; ++i) {
    seed = seed * 214013u + 2531011u;
    EXPECT_EQ(SND_Random(), static_cast<int32_t>((seed >> 16) & 0x7FFF));
  }
  // The stored seed is the full 32-bit state, not the 15-bit result handed to the caller.
  EXPECT_EQ(SND_GetRandomSeed(), seed);
}

TEST_F(SoundAliases, ThePlaybackPercentageGatesThePickOfAList) {
  struct Case {
    uint8_t percent;
    int32_t low, high;  // of 10000 picks
  };
  // At 50 percent about 5000 hits are expected with a standard deviation of 50, so the band is
  // four deviations wide on each side. The bounds for 100 and 0 are exact: a gate off by one at
  // either end would fail here.
  const Case cases[] = {{50, 4800, 5200}, {100, 10000, 10000}, {0, 0, 0}};
  for (const Case& c : cases) {
    SoundAliasList* list = aliases.make("gate");
    list->head[0].playbackPercentage = c.percent;
    int32_t hits = 0;
    for (int i = 0; i < 10000; ++i) hits += SND_PickSoundAlias(list, 1) != nullptr;
    EXPECT_GE(hits, c.low) << int(c.percent);
    EXPECT_LE(hits, c.high) << int(c.percent);
  }
}

TEST_F(SoundAliases, PickModeZeroHoldsItsChoiceForFourHundredMilliseconds) {
  SoundAliasList* list = aliases.make("held", 3, SND_FLAG_2D, SND_PICK_HELD);
  const SoundAlias* first = SND_PickSoundAlias(list, 7);
  ASSERT_NE(first, nullptr);
  SND_SetSoundTime(10300);
  EXPECT_EQ(SND_PickSoundAlias(list, 7), first) << "300 ms later: the same alias";
  // 10800 lies beyond the 400 ms hold whether it is counted from the first pick (800 ms) or from
  // the second (500 ms).
  SND_SetSoundTime(10800);
  const SoundAlias* fresh = SND_PickSoundAlias(list, 7);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, first) << "500 ms after the second: a fresh pick, which never repeats of three";
}

TEST_F(SoundAliases, TheWeightedPickNeverRepeatsWithThreeAliasesAndMayWithTwo) {
  SoundAliasList* three = aliases.make("three", 3, SND_FLAG_2D, 9);
  const SoundAlias* last = nullptr;
  for (int i = 0; i < 500; ++i) {
    const SoundAlias* a = SND_PickSoundAlias(three, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, last) << i;
    last = a;
  }
  SoundAliasList* two = aliases.make("two", 2, SND_FLAG_2D, 9);
  bool repeated = false;
  // Cleared so that the first pick from the second list is not compared with an alias of the
  // first.
  last = nullptr;
  for (int i = 0; i < 500; ++i) {
    const SoundAlias* a = SND_PickSoundAlias(two, 1);
    repeated = repeated || a == last;
    last = a;
  }
  EXPECT_TRUE(repeated);
}

TEST_F(SoundAliases, TheShuffleBagPlaysEachAliasOncePerRoundAndNeverTheLastFirst) {
  SoundAliasList* list = aliases.make("bag", 4, SND_FLAG_2D, SND_PICK_SHUFFLE);
  // Carried across rounds on purpose: the check at the start of a round compares with the final
  // pick of the round before. -1 matches no index, so the first round passes freely.
  int32_t previous = -1;
  for (int round = 0; round < 3; ++round) {
    std::set<int32_t> seen;
    for (int i = 0; i < 4; ++i) {
      const int32_t k = indexOf(list, SND_PickSoundAlias(list, 2));
      ASSERT_GE(k, 0);
      if (i == 0) {
        EXPECT_NE(k, previous) << "round " << round;
      }
      seen.insert(k);
      previous = k;
    }
    // Four picks giving four distinct indices means no alias came twice within the round.
    EXPECT_EQ(seen.size(), 4u) << "round " << round;
  }
}

TEST_F(SoundAliases, ABagOfNineShufflesItsFirstEightOnly) {
  SoundAliasList* list = aliases.make("bag9", 9, SND_FLAG_2D, SND_PICK_SHUFFLE);
  std::set<int32_t> seen;
  // 24 picks make three full rounds of eight, so the ninth alias, index 8, would have had its
  // chance to appear.
  for (int i = 0; i < 24; ++i) {
    const int32_t k = indexOf(list, SND_PickSoundAlias(list, 2));
    ASSERT_GE(k, 0);
    EXPECT_LT(k, SND_SHUFFLE_BAG_SIZE);
    seen.insert(k);
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(SND_SHUFFLE_BAG_SIZE));
}

TEST_F(SoundAliases, SequentialPicksFollowTheSequenceAndWrap) {
  SoundAliasList* list = aliases.make("seq", 3, SND_FLAG_2D, SND_PICK_SEQUENTIAL);
  // The sequence values have gaps and are out of list order. Ascending they run 5, 9, 20, which
  // are indices 1, 2, 0, and the fourth pick wraps back to index 1.
  list->head[0].sequence = 20;
  list->head[1].sequence = 5;
  list->head[2].sequence = 9;
  std::vector<int32_t> order;
  for (int i = 0; i < 5; ++i) order.push_back(indexOf(list, SND_PickSoundAlias(list, 3)));
  EXPECT_EQ(order, (std::vector<int32_t>{1, 2, 0, 1, 2}));
}

TEST_F(SoundAliases, PickModeOnceKeepsItsFirstChoiceWhileIdsOutsideTheIndexPickFresh) {
  SoundAliasList* list = aliases.make("once", 3, SND_FLAG_2D, SND_PICK_ONCE);
  const SoundAlias* first = SND_PickSoundAlias(list, 4);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SND_PickSoundAlias(list, 4), first);
  // Ids past the index (and negative ones) keep no history: every pick is
  // a fresh one, which never repeats of three.
  for (int32_t id : {SND_HISTORY_INDEX_SIZE, 6000, -1}) {
    // Reset for each id, as the no-repeat rule is checked only between successive picks with the
    // same id.
    const SoundAlias* last = nullptr;
    for (int i = 0; i < 20; ++i) {
      const SoundAlias* a = SND_PickSoundAlias(list, id);
      ASSERT_NE(a, nullptr) << id;
      EXPECT_NE(a, last) << id;
      last = a;
    }
  }
}

TEST_F(SoundAliases, AnOffsetPastTheListGivesTheFirstAliasAndAMissingListIsAnError) {
  SoundAliasList* list = aliases.make("offsets", 3);
  // The lambda captures nothing and reads the list through g_list when called, so g_list must be
  // set before the first lookup. Null is its answer for an unknown name, and isDefault may be
  // null.
  static const SndAliasListSource source{[](const char* name, uint32_t, bool* isDefault) -> SoundAliasList* {
    if (isDefault) *isDefault = false;
    return std::string(name) == "offsets" ? g_list : nullptr;
  }};
  g_list = list;
  // The previous source is put back at the end of the test. The checks in between are EXPECTs
  // because a failing ASSERT would return early and leave this test's source installed.
  const SndAliasListSource* saved = SND_GetAliasListSource();
  SND_SetAliasListSource(&source);
  EXPECT_EQ(SND_GetAliasWithOffset("offsets", 2), &list->head[2]);
  // Offset 7 in a list of three neither wraps (7 % 3 would give index 1) nor stops at the last
  // alias; it falls back to the head.
  EXPECT_EQ(SND_GetAliasWithOffset("offsets", 7), &list->head[0]);
  EXPECT_EQ(SND_GetAliasIndexInList(&list->head[2]), 2);
  EXPECT_TRUE(SND_IsSingleAliasList("offsets") == false);
  std::string text;
  EXPECT_EQ(ExpectComError([] { SND_GetAliasWithOffset("nowhere", 1); }, &text), 1);
  EXPECT_NE(text.find("SND_GetAliasWithOffset: could not find sound alias 'nowhere' with offset 1"), std::string::npos)
      << text;
  SND_SetAliasListSource(saved);
}

TEST_F(SoundAliases, CurvesInterpolateBetweenTheirKnots) {
  const float knots[2][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  // Each knot is an x, y pair. A single knot is no curve and gives -1, as does an x beyond the
  // last knot, so callers must tell -1 from a real value. Between the knots, x = 0.25 gives 1 +
  // 0.25 * (0 - 1) = 0.75.
  EXPECT_EQ(SND_EvalCurve(1, knots, 0.5f), -1.0f);
  EXPECT_FLOAT_EQ(SND_EvalCurve(2, knots, 0.25f), 0.75f);
  EXPECT_EQ(SND_EvalCurve(2, knots, 1.5f), -1.0f);
  // Unlike the curve, this clamps outside its range: 0 below the near distance, 1 beyond the far
  // one. In between, 150 gives (150 - 100) / (200 - 100) = 0.5.
  EXPECT_EQ(SND_DistanceFraction(50.0f, 100.0f, 200.0f), 0.0f);
  EXPECT_FLOAT_EQ(SND_DistanceFraction(150.0f, 100.0f, 200.0f), 0.5f);
  EXPECT_EQ(SND_DistanceFraction(500.0f, 100.0f, 200.0f), 1.0f);
}

TEST_F(SoundAliases, AnAliasAlwaysBlendsWithItselfAndAReportedFailureNamesTheTest) {
  SoundAliasList* a = aliases.make("blend_a");
  SoundAliasList* b = aliases.make("blend_b");
  EXPECT_TRUE(SND_AliasesCanBlend(a->head, a->head, true));
  EXPECT_TRUE(SND_AliasesCanBlend(a->head, b->head, true));
  // The two aliases blended just before this, so the start delay is the single difference behind
  // the refusals below.
  b->head[0].startDelay = 5;
  // With the last argument false a mismatch is only returned; with true the same mismatch raises
  // an error naming both aliases and the field.
  EXPECT_FALSE(SND_AliasesCanBlend(a->head, b->head, false));
  std::string text;
  EXPECT_EQ(ExpectComError([&] { SND_AliasesCanBlend(a->head, b->head, true); }, &text), 1);
  EXPECT_NE(text.find("'blend_a' and 'blend_b', but they do not have the same start delay."), std::string::npos)
      << text;
}

}  // namespace
