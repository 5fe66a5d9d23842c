// The draw-surface sort against a reference order, its small and sorted
// inputs, the batch skip under the unlit masks, and the modified-dvar test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/back/draw/r_sort_drawsurfs.h"

namespace {

// Word 1 (sortKey) decides and word 0 (fields) breaks ties. Both words take part, so two surfaces
// that compare equal are identical.
bool keyLess(const DrawSurf& a, const DrawSurf& b) {
  return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.fields < b.fields;
}

// An ASSERT leaves just this helper, not the calling test. The size check comes first so that the
// loop can't index past the end of want.
void expectSameOrder(const std::vector<DrawSurf>& got, const std::vector<DrawSurf>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].sortKey, want[i].sortKey) << "at " << i;
    ASSERT_EQ(got[i].fields, want[i].fields) << "at " << i;
  }
}

TEST(DrawSurfSort, NoneOrOneSurfaceIsLeftAlone) {
  // The initialiser order is fields, then sortKey: {5, 9} has word 0 = 5 and word 1 = 9.
  DrawSurf one{5, 9};
  R_SortDrawSurfs(&one, 1);
  EXPECT_EQ(one.fields, 5u);
  EXPECT_EQ(one.sortKey, 9u);
  // The pair is out of order (equal sortKey, fields 2 before 1), so a sort that ignored the count
  // would swap it.
  DrawSurf pair[2] = {{2, 1}, {1, 1}};
  R_SortDrawSurfs(pair, 0);
  EXPECT_EQ(pair[0].fields, 2u) << "a count of 0 touches nothing";
  R_SortDrawSurfs(nullptr, 5);
}

TEST(DrawSurfSort, ReversedRunsAroundTheSelectionLimitSort) {
  // Eight are finished by selection alone, nine take a partition first:
  // both must come out ascending.
  for (int32_t n : {2, 7, 8, 9, 10, 17}) {
    SCOPED_TRACE(n);
    std::vector<DrawSurf> s;
    // The fields are distinct multiples of 3, so there is one correct order. The sortKey cycles
    // through 2, 1, 0, which also tests ties on word 1.
    for (int32_t i = n; i > 0; --i) s.push_back(DrawSurf{uint64_t(i) * 3, uint64_t(i % 3)});
    std::vector<DrawSurf> want = s;
    std::sort(want.begin(), want.end(), keyLess);
    R_SortDrawSurfs(s.data(), n);
    expectSameOrder(s, want);
  }
}

TEST(DrawSurfSort, WordOneDecidesBeforeWordZero) {
  // Ten surfaces are more than the eight that selection alone handles, so the partition's
  // comparison is tested too.
  std::vector<DrawSurf> s = {{0, 2}, {~uint64_t(0), 1}, {7, 2}, {1, 1}, {0, 0}, {~uint64_t(0), 0},
                             {3, ~uint64_t(0)}, {2, ~uint64_t(0)}, {9, 1}, {8, 0}};
  R_SortDrawSurfs(s.data(), int32_t(s.size()));
  for (size_t i = 1; i < s.size(); ++i) EXPECT_FALSE(keyLess(s[i], s[i - 1])) << "at " << i;
  EXPECT_EQ(s.front().sortKey, 0u);
  EXPECT_EQ(s.front().fields, 0u);
  EXPECT_EQ(s.back().fields, 3u) << "the highest word 1 wins whatever its word 0";
}

TEST(DrawSurfSort, SortedInputStaysSortedAtEveryLength) {
  for (int32_t n : {3, 8, 9, 64, 1000, 4097}) {
    SCOPED_TRACE(n);
    std::vector<DrawSurf> s;
    // Word 1 holds i / 16 and word 0 the remainder: 35 becomes fields 3, sortKey 2. That order is
    // already ascending, so the expected result is the unsorted copy.
    for (int32_t i = 0; i < n; ++i) s.push_back(DrawSurf{uint64_t(i & 15), uint64_t(i >> 4)});
    const std::vector<DrawSurf> want = s;
    R_SortDrawSurfs(s.data(), n);
    expectSameOrder(s, want);
  }
}

TEST(DrawSurfSort, RandomKeysMatchAReferenceSort) {
  // The fixed seed gives the same keys on each run, so a failure can be reproduced.
  std::mt19937_64 random(191);
  // Full-width keys, then narrow ones with many repeats (equal keys may
  // come out in any order, so the reference compares keys only).
  for (uint64_t range : {~uint64_t(0), uint64_t(4)}) {
    std::vector<DrawSurf> s(100000);
    for (DrawSurf& d : s) d = DrawSurf{random() % (range == ~uint64_t(0) ? range : range), random() % range};
    if (range != ~uint64_t(0))
      for (DrawSurf& d : s) d.fields = random() % 1000;
    // The narrow pass has 4 x 1000 possible pairs for 100000 surfaces, so duplicates are certain.
    // They are identical in both words, which lets an unstable sort match element by element.
    std::vector<DrawSurf> want = s;
    std::sort(want.begin(), want.end(), keyLess);
    R_SortDrawSurfs(s.data(), int32_t(s.size()));
    expectSameOrder(s, want);
  }
}

TEST(DrawSurfSort, AllEqualKeysFinish) {
  // With no key smaller or larger than the pivot, a partition has nothing to stop on but equal
  // keys.
  std::vector<DrawSurf> s(3000, DrawSurf{42, 42});
  R_SortDrawSurfs(s.data(), int32_t(s.size()));
  for (const DrawSurf& d : s) ASSERT_EQ(d.fields, 42u);
}

// ---- batch skip ----

struct SkipCase {
  const char* what;
  // Bits to flip in the second surface: word0Xor in fields, word1Xor in sortKey.
  uint64_t word0Xor, word1Xor;
  bool skipped;
};

TEST(DrawSurfBatchSkip, OnlyTheMaskedBitsEndABatch) {
  const SkipCase cases[] = {
      {"word 0 bits 0-23", 0x00FFFFFFull, 0, true},
      {"word 0 bits 25-29", 0x3E000000ull, 0, true},
      {"word 1 bit 22 and up", 0, ~uint64_t(0) << 22, true},
      {"word 0 bit 24", 1ull << 24, 0, false},
      {"word 0 bit 30", 1ull << 30, 0, false},
      {"word 0 bit 63", 1ull << 63, 0, false},
      {"word 1 bit 0", 0, 1, false},
      {"word 1 bit 21", 0, 1ull << 21, false},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DrawSurf first{0x123456789ABCDEFull, 0x0FEDCBA987654321ull};
    // The third surface repeats the first and the fourth differs in unmasked bits. A masked change
    // therefore advances the iterator by 3, and an unmasked one stops it after 1.
    const DrawSurf s[4] = {first, {first.fields ^ c.word0Xor, first.sortKey ^ c.word1Xor}, first, {0, 0}};
    GfxDrawSurfIter it{s, s + 4};
    R_SkipDrawSurfBatch(&it);
    EXPECT_EQ(it.current - s, c.skipped ? 3 : 1);
  }
}

TEST(DrawSurfBatchSkip, StopsAtTheEnd) {
  // The surfaces are identical, so the end pointer alone can stop the skip.
  const DrawSurf s[3] = {{1, 1}, {1, 1}, {1, 1}};
  GfxDrawSurfIter it{s, s + 3};
  R_SkipDrawSurfBatch(&it);
  EXPECT_EQ(it.current, s + 3);
  R_SkipDrawSurfBatch(&it);
  EXPECT_EQ(it.current, s + 3) << "an iterator at its end stays there";
}

TEST(CheckDvarModified, TrueOnceAfterAChange) {
  if (!Dvar_IsInitialized()) Dvar_Init();
  dvar* d = Dvar_RegisterInt("r_test_sort_modified", 1, 0, 10, 0);
  ASSERT_NE(d, nullptr);
  // Clearing first makes the next check independent of what registration left in the flag.
  Dvar_ClearModified(d);
  EXPECT_FALSE(R_CheckDvarModified(d));
  Dvar_SetInt(d, 4);
  EXPECT_TRUE(R_CheckDvarModified(d));
  EXPECT_FALSE(R_CheckDvarModified(d)) << "asked again without a change";
  EXPECT_FALSE(R_CheckDvarModified(nullptr));
}

}  // namespace
