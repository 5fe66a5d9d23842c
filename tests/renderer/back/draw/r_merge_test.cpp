// Merged surface drawing: the head order, the merge against a brute-force
// sort, the counting rule, the split of a list among worker records, the lit
// merge's groups and scissors, and the scissor of a light's sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <tuple>

#include "merge_fixture.h"
#include "renderer/front/r_view.h"

namespace {

using Log = std::vector<std::pair<int, uint64_t>>;

// ---- head order ----

struct HeadCase {
  const char* name;
  std::vector<std::pair<uint64_t, uint32_t>> heads;  // key, tie; id = position
  std::vector<int> sorted;
};

std::vector<int> idsOf(const GfxSurfaceSeq* heads, uint32_t n, const std::vector<FakeSeq>& fakes) {
  std::vector<int> ids;
  for (uint32_t i = 0; i < n; ++i) ids.push_back(FakeSeq::of(heads[i].cursors)->id);
  (void)fakes;
  return ids;
}

TEST(MergeHeads, SortIsByKeyThenTieAndKeepsEqualHeadsInOrder) {
  const HeadCase cases[] = {
      {"already sorted", {{1, 0}, {2, 0}, {3, 0}}, {0, 1, 2}},
      {"reversed", {{3, 0}, {2, 0}, {1, 0}}, {2, 1, 0}},
      {"equal keys by tie", {{5, 3}, {5, 1}, {5, 2}}, {1, 2, 0}},
      {"equal heads keep order", {{4, 2}, {4, 2}, {1, 0}, {4, 2}}, {2, 0, 1, 3}},
      {"key beats tie", {{2, 0}, {1, 9}}, {1, 0}},
      {"ties are unsigned", {{7, 0xFFFFFFFFu}, {7, 0}}, {1, 0}},
  };
  for (const HeadCase& c : cases) {
    std::vector<FakeSeq> fakes(c.heads.size());
    std::vector<GfxSurfaceSeq> heads;
    for (size_t i = 0; i < c.heads.size(); ++i) {
      fakes[i].keys = {c.heads[i].first};
      fakes[i].id = int(i);
    }
    for (size_t i = 0; i < c.heads.size(); ++i) heads.push_back(fakes[i].head(c.heads[i].second));
    R_SortSurfaceSequences(heads.data(), uint32_t(heads.size()));
    EXPECT_EQ(idsOf(heads.data(), uint32_t(heads.size()), fakes), c.sorted) << c.name;
  }
}

TEST(MergeHeads, ReinsertPutsTheMovedHeadFirstAmongEquals) {
  const HeadCase cases[] = {
      {"still first", {{2, 0}, {3, 0}, {4, 0}}, {0, 1, 2}},
      {"equal to the second stays", {{3, 1}, {3, 1}, {4, 0}}, {0, 1, 2}},
      {"before equal heads further on", {{5, 1}, {3, 0}, {5, 1}, {5, 1}}, {1, 0, 2, 3}},
      {"to the end", {{9, 0}, {1, 0}, {2, 0}}, {1, 2, 0}},
      {"a smaller tie is passed", {{4, 2}, {4, 1}, {4, 3}}, {1, 0, 2}},
  };
  for (const HeadCase& c : cases) {
    std::vector<FakeSeq> fakes(c.heads.size());
    std::vector<GfxSurfaceSeq> heads;
    for (size_t i = 0; i < c.heads.size(); ++i) {
      fakes[i].keys = {c.heads[i].first};
      fakes[i].id = int(i);
    }
    for (size_t i = 0; i < c.heads.size(); ++i) heads.push_back(fakes[i].head(c.heads[i].second));
    R_ReinsertSurfaceSequence(heads.data(), uint32_t(heads.size()));
    EXPECT_EQ(idsOf(heads.data(), uint32_t(heads.size()), fakes), c.sorted) << c.name;
  }
}

// ---- the merge ----

struct MergeSetup {
  std::vector<FakeSeq> fakes;
  GfxMergeContext merge{};
  Log log;
  MergeSetup(const std::vector<std::vector<uint64_t>>& seqs, const std::vector<uint32_t>& ties) : fakes(seqs.size()) {
    for (size_t i = 0; i < seqs.size(); ++i) {
      fakes[i].keys = seqs[i];
      fakes[i].id = int(i);
      fakes[i].log = &log;
      merge.heads[i] = fakes[i].head(ties[i]);
    }
    merge.first = 0;
    merge.count = uint32_t(seqs.size());
  }
};

TEST(MergedSurfaces, OneSequenceDrawsInOneGoWithoutAnyKeyRead) {
  BareContext bare;
  MergeSetup s({{9, 3, 7}}, {0});
  R_DrawMergedSurfaces(bare.context(), &s.merge);
  EXPECT_EQ(s.log, (Log{{0, 9}, {0, 3}, {0, 7}}));
  EXPECT_EQ(s.fakes[0].nextKeyCalls, 0) << "nothing is sorted or reinserted";
  EXPECT_EQ(s.merge.count, 0u);
}

TEST(MergedSurfaces, EqualKeysStartInTieOrderAndTheHeadThatDrewGoesFirstOnReinsert) {
  BareContext bare;
  // Ties 1, 0, 1: at the start key 3 goes to tie 0 (seq 1) before tie 1
  // (seq 2); seq 0 reaches key 3 later with tie 1, equal to seq 2, and
  // goes first among the equals.
  MergeSetup s({{1, 3, 8}, {3}, {3, 4}}, {1, 0, 1});
  R_DrawMergedSurfaces(bare.context(), &s.merge);
  EXPECT_EQ(s.log, (Log{{0, 1}, {1, 3}, {0, 3}, {2, 3}, {2, 4}, {0, 8}}));
}

TEST(MergedSurfaces, NoHeadDrawsNothing) {
  BareContext bare;
  GfxMergeContext merge{};
  R_DrawMergedSurfaces(bare.context(), &merge);
  EXPECT_EQ(merge.count, 0u);
}

TEST(MergedSurfaces, SequentialDrawingKeepsTheOrderHeadsWereAdded) {
  BareContext bare;
  MergeSetup s({{5, 6}, {1}, {9, 2}}, {0, 1, 2});
  R_DrawSequentialSurfaces(bare.context(), &s.merge);
  EXPECT_EQ(s.log, (Log{{0, 5}, {0, 6}, {1, 1}, {2, 9}, {2, 2}}));
}

// On random lists of twelve kinds the merge draws in the order of a
// brute-force sort by (key, tie), positions within a sequence keeping
// theirs.
TEST(MergedSurfaces, RandomListsDrawInBruteForceOrder) {
  std::mt19937 rng(12);
  BareContext bare;
  for (int round = 0; round < 300; ++round) {
    const uint32_t kinds = 1 + rng() % R_MERGE_MAX_HEADS;
    std::vector<std::vector<uint64_t>> seqs(kinds);
    std::vector<uint32_t> ties(kinds);
    std::vector<std::tuple<uint64_t, uint32_t, size_t, int>> brute;
    for (uint32_t k = 0; k < kinds; ++k) {
      const size_t n = 1 + rng() % 12;
      // Few distinct keys so that equal keys meet across kinds.
      for (size_t i = 0; i < n; ++i) seqs[k].push_back(rng() % 6);
      std::sort(seqs[k].begin(), seqs[k].end());
      ties[k] = k;
      for (size_t i = 0; i < n; ++i) brute.emplace_back(seqs[k][i], ties[k], i, int(k));
    }
    std::sort(brute.begin(), brute.end());
    Log expected;
    for (const auto& [key, tie, pos, id] : brute) expected.push_back({id, key});
    MergeSetup s(seqs, ties);
    R_DrawMergedSurfaces(bare.context(), &s.merge);
    ASSERT_EQ(s.log, expected) << "round " << round;
  }
}

// The lit merge over light groups (one head each here, so that the tie
// alone orders equal keys) against the same brute-force sort; keys of 0
// are frequent, so a limit below a second key of 0 is met.
TEST(MergedLitSurfaces, RandomGroupsDrawInBruteForceOrderKeysOfZeroIncluded) {
  std::mt19937 rng(2027);
  BareContext bare;
  auto m = std::make_unique<GfxLitMergeContext>();
  for (int round = 0; round < 300; ++round) {
    const uint32_t groups = 1 + rng() % R_MERGE_LIGHT_GROUPS;
    std::vector<FakeSeq> fakes(groups);
    Log log, expected;
    std::vector<std::tuple<uint64_t, uint32_t, size_t>> brute;
    *m = GfxLitMergeContext{};
    GfxLightGroupRecord records[R_MERGE_LIGHT_GROUPS];
    for (uint32_t g = 0; g < groups; ++g) {
      const size_t n = 1 + rng() % 10;
      for (size_t i = 0; i < n; ++i) fakes[g].keys.push_back(rng() % 4);
      std::sort(fakes[g].keys.begin(), fakes[g].keys.end());
      fakes[g].id = int(g);
      fakes[g].log = &log;
      for (size_t i = 0; i < n; ++i) brute.emplace_back(fakes[g].keys[i], g, i);
      m->heads[g] = fakes[g].head(g);
      m->groups[g].fullScissor = true;
      records[g] = GfxLightGroupRecord{bare.context(), g, nullptr};
    }
    m->count = groups;
    m->groupCount = groups;
    R_SortSurfaceSequences(m->heads, groups);
    std::sort(brute.begin(), brute.end());
    for (const auto& [key, group, pos] : brute) expected.push_back({int(group), key});
    R_DrawMergedLitSurfaces(records, m.get());
    ASSERT_EQ(log, expected) << "round " << round;
  }
}

TEST(MergedLitSurfaces, ASecondKeyOfZeroStopsTheFirstHeadAtOnce) {
  BareContext bare;
  auto m = std::make_unique<GfxLitMergeContext>();
  Log log;
  FakeSeq a, b;
  a.keys = {0, 5};
  b.keys = {0, 3};
  a.id = 0, b.id = 1;
  a.log = b.log = &log;
  m->heads[0] = a.head(0);
  m->heads[1] = b.head(1);
  m->count = 2;
  m->groupCount = 2;
  m->groups[0].fullScissor = m->groups[1].fullScissor = true;
  const GfxLightGroupRecord records[2] = {{bare.context(), 0, nullptr}, {bare.context(), 4, nullptr}};
  R_DrawMergedLitSurfaces(records, m.get());
  EXPECT_EQ(log, (Log{{0, 0}, {1, 0}, {1, 3}, {0, 5}}));
}

// ---- counting ----

TEST(MergedCount, TheCounterRuleAndTheLimit) {
  struct Case {
    const char* name;
    std::vector<std::vector<uint64_t>> seqs;
    uint32_t limit;
    uint32_t answer;
    size_t passed;  // batches skipped in all
  };
  const Case cases[] = {
      {"one sequence counts its batches", {{1, 2, 3, 4}}, 0, 4, 4},
      {"two sequences count one more", {{1, 3}, {2, 4, 5}}, 0, 6, 5},
      {"no sequence", {}, 0, 0, 0},
      {"the limit stops at once", {{1, 3}, {2, 4, 5}}, 3, 3, 2},
      {"a limit of one is the start", {{1}, {2}}, 1, 1, 0},
      {"a limit past the end runs out", {{1}, {2}}, 50, 3, 2},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> ties(c.seqs.size());
    for (size_t i = 0; i < ties.size(); ++i) ties[i] = uint32_t(i);
    MergeSetup s(c.seqs, ties);
    EXPECT_EQ(R_CountMergedBatches(&s.merge, c.limit), c.answer) << c.name;
    size_t passed = 0;
    for (const FakeSeq& f : s.fakes) passed += f.pos;
    EXPECT_EQ(passed, c.passed) << c.name;
  }
}

// ---- splitting among worker records ----

// A list of the lightmap kinds built from random material indexes, kept
// alive with its arrays.
struct LightmapList {
  std::vector<GfxWorldRunEntry> runs;
  std::vector<uint16_t> depth;
  std::vector<uint64_t> worldSort;
  std::vector<std::array<uint64_t, 4>> codeMeshes, glass;
  std::vector<uint8_t> records2, records3;
  std::array<uint8_t, R_SORT_BYTE_TABLE_SIZE> sortBytes{};
  GfxMergeFrame frame{};
  GfxMergeEnv env{};
  GfxMergeList list{};

  static void addRecord(std::vector<uint8_t>& out, uint32_t material, uint32_t extraWords) {
    const uint64_t w = uint64_t(material) << 26 | uint64_t(extraWords) << 39;
    const size_t at = out.size();
    out.resize(at + R_SurfaceRecordBytes(w));
    std::memcpy(out.data() + at, &w, sizeof(w));
  }

  explicit LightmapList(std::mt19937& rng) {
    for (uint32_t i = 0; i < R_SORT_BYTE_TABLE_SIZE; ++i) sortBytes[i] = uint8_t(i);
    const uint32_t surfaces = 8;
    for (uint32_t s = 0; s < surfaces; ++s) {
      worldSort.push_back(uint64_t(s) << 30);
      worldSort.push_back(uint64_t(s * 4) << 6);  // sort value, even
    }
    // Runs in ascending sort value, one to three entries each, then the
    // closing entry.
    uint32_t surface = 0;
    const uint32_t runCount = rng() % 6;
    for (uint32_t r = 0; r < runCount; ++r) {
      surface = std::min<uint32_t>(surfaces - 1, surface + uint32_t(rng() % 2));
      const uint32_t entries = 1 + rng() % 3;
      for (uint32_t e = 0; e < entries; ++e) {
        runs.push_back({0, uint8_t(e == 0 ? 1 : 0), 0, surface});
        depth.push_back(uint16_t(r));
      }
    }
    runs.push_back({0, 1, 0, 0});
    depth.push_back(0);
    auto ascending = [&](size_t n, uint32_t parity) {
      std::vector<uint32_t> m;
      for (size_t i = 0; i < n; ++i) m.push_back((rng() % 16) * 2 + parity);
      std::sort(m.begin(), m.end());
      return m;
    };
    for (uint32_t m : ascending(rng() % 8, 1)) codeMeshes.push_back({PackedWord(m), 1, 0, 0});
    for (uint32_t m : ascending(rng() % 8, 0)) glass.push_back({PackedWord(m), 0, 1, 0});
    for (uint32_t m : ascending(rng() % 6, 1)) addRecord(records3, m, rng() % 3);
    for (uint32_t m : ascending(rng() % 6, 0)) addRecord(records2, m, rng() % 3);
    frame.worldSort = worldSort.data();
    frame.worldSortCount = surfaces;
    env.frame = &frame;
    env.sortBytes = sortBytes.data();
    list.begin[R_KIND_WORLD_RUNS] = runs.data();
    list.count[R_KIND_WORLD_RUNS] = uint32_t(runs.size());
    list.worldDepth[0] = depth.data();
    list.begin[R_KIND_PACKED_32] = codeMeshes.data();
    list.count[R_KIND_PACKED_32] = uint32_t(codeMeshes.size());
    list.begin[R_KIND_PACKED_32B] = glass.data();
    list.count[R_KIND_PACKED_32B] = uint32_t(glass.size());
    list.begin[R_KIND_RECORDS_2] = records2.data();
    list.count[R_KIND_RECORDS_2] = uint32_t(records2.size());
    list.begin[R_KIND_RECORDS_3] = records3.data();
    list.count[R_KIND_RECORDS_3] = uint32_t(records3.size());
  }
};

// The packed surfaces of the batches a list's merge opens.
std::vector<uint64_t> mergeOrder(const GfxMergeList* list, const GfxMergeEnv* env) {
  BareContext bare;
  SelectorLog::install(false);
  const GfxMergeListDraw draw{list, *env};
  R_DrawMergedDrawList(bare.context(), &draw);
  std::vector<uint64_t> out;
  for (const SelectorLog::Entry& e : SelectorLog::entries()) out.push_back(e.packed);
  return out;
}

TEST(SplitDrawList, OneRecordOnlyCounts) {
  std::mt19937 rng(5);
  LightmapList l(rng);
  GfxMergeList records[1] = {l.list};
  const uint32_t total = R_SplitDrawList(records, 1, &l.env);
  EXPECT_EQ(std::memcmp(&records[0], &l.list, sizeof(GfxMergeList)), 0) << "the record is untouched";
  GfxMergeContext m{};
  R_BuildMergeCursorsAlternate(&m.cursors, &l.list, &l.env);
  R_AddSurfaceSequences(&m, R_LIGHTMAP_LIST_KINDS, 5);
  EXPECT_EQ(total, R_CountMergedBatches(&m, 0));
}

// The N records together draw the list in merge order, each piece where
// the previous one stopped; the last takes what is left.
TEST(SplitDrawList, RecordsTogetherCoverTheListInMergeOrder) {
  std::mt19937 rng(12);
  for (int round = 0; round < 200; ++round) {
    LightmapList l(rng);
    const std::vector<uint64_t> whole = mergeOrder(&l.list, &l.env);
    const uint32_t n = 2 + rng() % 7;
    std::vector<GfxMergeList> records(n);
    records[0] = l.list;
    R_SplitDrawList(records.data(), n, &l.env);
    std::vector<uint64_t> pieces;
    for (const GfxMergeList& r : records) {
      const std::vector<uint64_t> part = mergeOrder(&r, &l.env);
      pieces.insert(pieces.end(), part.begin(), part.end());
    }
    ASSERT_EQ(pieces, whole) << "round " << round << ", " << n << " records";
    // Every element of the packed kinds is in exactly one record.
    for (uint32_t k : {R_KIND_PACKED_32, R_KIND_PACKED_32B, R_KIND_RECORDS_2, R_KIND_RECORDS_3}) {
      uint32_t sum = 0;
      for (const GfxMergeList& r : records) sum += r.count[k];
      ASSERT_EQ(sum, l.list.count[k]) << "kind " << k;
    }
  }
}

TEST(SplitDrawList, TheLastPieceTakesTheRest) {
  std::mt19937 rng(1);
  LightmapList l(rng);
  // Seven code meshes of seven materials: per = 7 / 3 = 2.
  l.codeMeshes.clear();
  for (uint32_t m = 0; m < 7; ++m) l.codeMeshes.push_back({PackedWord(m * 2 + 1), 1, 0, 0});
  l.list = GfxMergeList{};
  l.list.begin[R_KIND_PACKED_32] = l.codeMeshes.data();
  l.list.count[R_KIND_PACKED_32] = 7;
  GfxMergeList records[3] = {l.list};
  EXPECT_EQ(R_SplitDrawList(records, 3, &l.env), 7u);
  EXPECT_EQ(records[0].count[R_KIND_PACKED_32], 2u);
  EXPECT_EQ(records[1].count[R_KIND_PACKED_32], 2u);
  EXPECT_EQ(records[2].count[R_KIND_PACKED_32], 3u);
  EXPECT_EQ(records[2].begin[R_KIND_PACKED_32], &l.codeMeshes[4]);
}

// ---- the scissor of a light ----

// A camera at the origin looking down +x with left +y and up +z, 90
// degrees wide: clip x = -y, clip y = z, w = x.
GfxViewParms cameraParms() {
  GfxViewParms p{};
  p.axis[0][0] = 1;
  p.axis[1][1] = 1;
  p.axis[2][2] = 1;
  p.viewProjectionMatrix[1][0] = -1;
  p.viewProjectionMatrix[2][1] = 1;
  p.viewProjectionMatrix[0][3] = 1;
  p.projectionMatrix[1][1] = 1;
  p.zNear = 1;
  return p;
}

TEST(LightScissor, AnEyeInsideOrNearTheSphereGivesTheWholeViewport) {
  const GfxViewParms p = cameraParms();
  const int16_t viewport[4] = {10, 20, 640, 480};
  struct Case {
    const char* name;
    float centre[3];
    float radius;
  };
  const Case cases[] = {{"inside", {5, 0, 0}, 10}, {"within one unit of the surface", {10.04f, 0, 0}, 10}};
  for (const Case& c : cases) {
    int16_t rect[4];
    R_ComputeLightScissor(c.centre, c.radius, &p, viewport, rect);
    EXPECT_EQ(std::vector<int16_t>(rect, rect + 4), std::vector<int16_t>(viewport, viewport + 4)) << c.name;
  }
}

TEST(LightScissor, AFarLightAheadGivesASmallCentredRectangle) {
  const GfxViewParms p = cameraParms();
  const int16_t viewport[4] = {0, 0, 640, 480};
  const float centre[3] = {100, 0, 0};
  int16_t rect[4];
  R_ComputeLightScissor(centre, 10.0f, &p, viewport, rect);
  // The tangent lies at tan(asin(0.1)) = 0.1005 of the half width.
  EXPECT_NEAR(rect[0], 287, 1);
  EXPECT_NEAR(rect[0] + rect[2], 353, 1);
  EXPECT_NEAR(rect[1], 215, 1);
  EXPECT_NEAR(rect[1] + rect[3], 265, 1);
  // A light to the left moves the rectangle left, one above moves it up.
  const float left[3] = {100, 30, 0}, up[3] = {100, 0, 30};
  int16_t l[4], u[4];
  R_ComputeLightScissor(left, 10.0f, &p, viewport, l);
  R_ComputeLightScissor(up, 10.0f, &p, viewport, u);
  EXPECT_LT(l[0] + l[2], rect[0] + 10);
  EXPECT_LT(u[1] + u[3], rect[1] + 10);
}

TEST(LightScissor, AnEdgeBehindTheNearPlaneKeepsItsFullBound) {
  const GfxViewParms p = cameraParms();
  const int16_t viewport[4] = {0, 0, 640, 480};
  // Behind the eye: every tangent point is behind the near plane.
  const float centre[3] = {-100, 0, 0};
  int16_t rect[4];
  R_ComputeLightScissor(centre, 10.0f, &p, viewport, rect);
  EXPECT_EQ(rect[2], 640);
  EXPECT_EQ(rect[3], 480);
}

}  // namespace
