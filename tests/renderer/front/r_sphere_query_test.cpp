// Sphere queries over grid worlds: the cells, surface entries and static
// models a sphere reaches against a brute-force pass over the same world,
// solid space, and the two filters with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "renderer/front/r_sphere_query.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

// Runs sphere queries on small grid worlds and checks the bit sets they write, and the lists the
// filters draw from those bits, against plain loops over the same world. The fixture owns the
// surface-entry and static-model bits: Use sizes them for a world and makes it current, and Query
// hands them to the query, so Use has to come first. Bit 0 is the top bit of a word, so bit 33 is
// word 1, mask 0x40000000.
bool bitOf(const std::vector<uint32_t>& words, uint32_t bit) {
  return (words[bit >> 5] & (0x80000000u >> (bit & 31))) != 0;
}
bool cellBit(const GfxSphereQuery& q, uint32_t cell) { return (q.cellBits[cell >> 5] & (0x80000000u >> (cell & 31))) != 0; }

// Squared distance from a point to a box, 0 inside it, to be compared with a squared radius
// without a root. An axis adds only what lies beyond the half size: 10 from the centre with half
// size 4 adds 6 * 6 = 36.
float boxDistSq(const float* p, const float* c, const float* h) {
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float d = std::fabs(p[i] - c[i]) - h[i];
    if (d > 0.0f) sum += d * d;
  }
  return sum;
}

// The cube around the sphere overlaps the cell's box: the grid's BSP has
// axis-aligned planes only, so that is what the descent reaches.
bool cubeOverlapsCell(const GfxCell& cell, const float* centre, float radius) {
  // Touching is not overlap: with half size 128 and radius 50, a centre 178 away on one axis
  // leaves the cell out, while 177 on all three keeps it in.
  for (int i = 0; i < 3; ++i)
    if (std::fabs(centre[i] - cell.centre[i]) >= cell.halfSize[i] + radius) return false;
  return true;
}

class SphereQueryTest : public ::testing::Test {
 protected:
  // The world is a local of the test's body, so the current-world pointer must not stay set for
  // the next test.
  void TearDown() override { R_SetWorld(nullptr); }
  void Use(TestWorld& world) {
    char error[160];
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    R_SetWorld(world.front());
    // The words start as all ones, so a bit the query fails to clear is seen. One word more than
    // needed is kept: 40 entries take 2 words and get 3.
    entryBits_.assign((world.front()->statics.surfaceEntryCount + 31) / 32 + 1, 0xFFFFFFFFu);
    modelBits_.assign((world.staticModelCount() + 31) / 32 + 1, 0xFFFFFFFFu);
  }
  GfxSphereQuery Query(float x, float y, float z, float radius) {
    GfxSphereQuery q{};
    q.surfaceEntryBits = entryBits_.data();
    q.staticModelBits = modelBits_.data();
    q.centre[0] = x, q.centre[1] = y, q.centre[2] = z;
    q.radius = radius;
    // The query takes both the radius and its square, so the two must be kept in step.
    q.radiusSq = radius * radius;
    for (uint32_t& w : q.cellBits) w = 0xFFFFFFFFu;  // the query clears them
    R_SphereQueryWorld(&q);
    return q;
  }
  std::vector<uint32_t> entryBits_, modelBits_;
};

TestWorldShape gridShape() {
  TestWorldShape s;
  s.cellsX = 4;
  s.cellsY = 3;
  s.origin[1] = -384.0f;
  s.staticModelsPerCell = 9;
  s.treeLeafItems = 3;
  return s;
}

TEST_F(SphereQueryTest, RandomSpheresMatchABruteForcePass) {
  TestWorld world(gridShape());
  Use(world);
  const GfxWorldFront* w = world.front();
  const GfxWorldStatics& s = w->statics;
  // The fixed seed gives the same engine output on each run, and the trace names the failing
  // iteration.
  std::mt19937 rng(160);
  std::uniform_real_distribution<float> x(-560.0f, 560.0f), y(-420.0f, 420.0f), z(20.0f, 108.0f),
      r(1.0f, 200.0f);
  for (int iter = 0; iter < 300; ++iter) {
    SCOPED_TRACE(iter);
    const GfxSphereQuery q = Query(x(rng), y(rng), z(rng), r(rng));
    // Sets compare membership alone: an item reached through two cells counts once, and order is
    // not checked here.
    std::set<uint32_t> wantModels, gotModels;
    std::set<uint32_t> wantSurfaces, gotSurfaces;
    for (uint32_t c = 0; c < w->cellCount; ++c) {
      const bool reached = cubeOverlapsCell(w->cells[c], q.centre, q.radius);
      // The cell bits must match exactly, both for cells reached and for cells missed.
      ASSERT_EQ(cellBit(q, c), reached) << "cell " << c;
      if (!reached) continue;
      // The root's model list and surface range are taken to stand for the whole cell, so the
      // brute-force pass does not descend the tree.
      const GfxCellTreeNode& root = *s.trees[c];
      for (uint32_t k = 0; k < root.staticModelCount; ++k) {
        const uint32_t m = root.staticModels[k];
        // Here touching does count, unlike the cell test: a box exactly one radius away is wanted.
        if (boxDistSq(q.centre, s.staticModelBounds[m].centre, s.staticModelBounds[m].halfSize) <= q.radiusSq)
          wantModels.insert(m);
      }
      for (uint32_t e = root.firstSurface; e < root.firstSurface + root.surfaceCount; ++e) {
        const uint32_t surf = s.surfaceIndices[e];
        if (boxDistSq(q.centre, s.surfaceBoxes[surf].centre, s.surfaceBoxes[surf].halfSize) <= q.radiusSq)
          wantSurfaces.insert(surf);
      }
    }
    for (uint32_t c = w->cellCount; c < R_MAX_WORLD_CELLS; ++c) ASSERT_FALSE(cellBit(q, c));
    // Everything the filters keep came through a leaf the walk set.
    uint16_t indices[512];
    const uint32_t n = R_FilterSphereStaticModels(&q, modelBits_.data(), nullptr, nullptr, indices, 512);
    for (uint32_t i = 0; i < n; ++i) gotModels.insert(indices[i]);
    EXPECT_EQ(gotModels, wantModels);
    std::vector<const GfxSurface*> list0(4096), list1(4096);
    const GfxSurface** const lists[2] = {list0.data(), list1.data()};
    // With no accept function for either list, both take each surface in reach, hence the equal
    // counts below.
    const RSphereSurfaceAccept accepts[2] = {nullptr, nullptr};
    uint32_t counts[2];
    EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), accepts, nullptr, lists, 4096, counts, 0), 0);
    // The filter returns pointers into the world's surface array; subtracting its start gives the
    // index.
    for (uint32_t i = 0; i < counts[0]; ++i) gotSurfaces.insert(uint32_t(list0[i] - w->surfaces));
    EXPECT_EQ(gotSurfaces, wantSurfaces);
    EXPECT_EQ(counts[1], counts[0]);
    // Bits past the counts are left clear by the query.
    for (uint32_t e = s.surfaceEntryCount; e < (s.surfaceEntryCount + 31) / 32 * 32; ++e)
      ASSERT_FALSE(bitOf(entryBits_, e));
  }
}

TEST_F(SphereQueryTest, ASphereInSolidSpaceReachesNothing) {
  TestWorld world(gridShape());
  Use(world);
  // The sphere spans y 1950 to 2050. Since Query starts from set bits, the zeros below show that
  // the query cleared them and not merely that it left them alone.
  const GfxSphereQuery q = Query(0.0f, 2000.0f, 64.0f, 50.0f);
  for (uint32_t w : q.cellBits) EXPECT_EQ(w, 0u);
  const GfxWorldStatics& s = world.front()->statics;
  for (uint32_t i = 0; i < (s.surfaceEntryCount + 31) / 32; ++i) EXPECT_EQ(entryBits_[i], 0u);
  for (uint32_t i = 0; i < (s.staticModelCount + 31) / 32; ++i) EXPECT_EQ(modelBits_[i], 0u);
}

TEST_F(SphereQueryTest, WithoutAWorldTheCellsAreEmpty) {
  R_SetWorld(nullptr);
  GfxSphereQuery q{};
  // The two bit pointers stay null in this query, so without a world only the cell words may be
  // written.
  for (uint32_t& w : q.cellBits) w = ~0u;
  q.radius = q.radiusSq = 100.0f;
  R_SphereQueryWorld(&q);
  for (uint32_t w : q.cellBits) EXPECT_EQ(w, 0u);
}

// Handed to the static-model filter as its context: records each model the accept is asked about
// and holds the threshold it refuses below.
struct AcceptLog {
  std::vector<uint32_t> seen;
  uint32_t rejectBelow = 0;  // surfaces or models below this are refused
};

TEST_F(SphereQueryTest, FilterLimitsAndAccepts) {
  TestWorld world(gridShape());
  Use(world);
  const auto centre = world.cellCentre(world.cellIndex(1, 1));
  const GfxSphereQuery q = Query(centre[0], centre[1], centre[2], 300.0f);
  std::vector<const GfxSurface*> list0(4096), list1(4096);
  const GfxSurface** const lists[2] = {list0.data(), list1.data()};
  uint32_t counts[2];

  // Max 0: the first accepted surface overflows.
  const RSphereSurfaceAccept all[2] = {nullptr, nullptr};
  EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), all, nullptr, lists, 0, counts, 0), 1);
  EXPECT_EQ(counts[0], 0u);
  // Nothing accepted: no overflow even with max 0.
  const RSphereSurfaceAccept none[2] = {[](uint32_t, void*) { return false; }, [](uint32_t, void*) { return false; }};
  EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), none, nullptr, lists, 0, counts, 0), 0);

  // Mode 1 fills list 0 alone; list 1 takes what its own test accepts.
  uint32_t full[2];
  ASSERT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), all, nullptr, lists, 4096, full, 0), 0);
  // More than four surfaces are needed for the later limit of 3 to cut the list short.
  ASSERT_GT(full[0], 4u);
  EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), all, nullptr, lists, 4096, counts, 1), 0);
  EXPECT_EQ(counts[0], full[0]);
  EXPECT_EQ(counts[1], 0u);
  const RSphereSurfaceAccept evenSecond[2] = {nullptr, [](uint32_t s, void*) { return s % 2 == 0; }};
  EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), evenSecond, nullptr, lists, 4096, counts, 0), 0);
  for (uint32_t i = 0; i < counts[1]; ++i) EXPECT_EQ((list1[i] - world.front()->surfaces) % 2, 0);
  // Fewer than the full count shows that the second accept refused something, while list 0 had no
  // test of its own.
  EXPECT_LT(counts[1], full[0]);
  // A limit below the count: overflow with the list full.
  EXPECT_EQ(R_FilterSphereSurfaces(&q, entryBits_.data(), all, nullptr, lists, 3, counts, 1), 1);
  EXPECT_EQ(counts[0], 3u);

  // Static models: in index order, the accept's context, the limit.
  uint16_t out[512];
  const uint32_t every = R_FilterSphereStaticModels(&q, modelBits_.data(), nullptr, nullptr, out, 512);
  ASSERT_GT(every, 4u);
  // The strict comparison also rules out a model listed twice.
  for (uint32_t i = 1; i < every; ++i) EXPECT_LT(out[i - 1], out[i]);
  // At its limit this filter just returns the clipped count, where the surface filter reports
  // overflow through its return value.
  EXPECT_EQ(R_FilterSphereStaticModels(&q, modelBits_.data(), nullptr, nullptr, out, 2), 2u);
  EXPECT_EQ(R_FilterSphereStaticModels(&q, modelBits_.data(), nullptr, nullptr, out, 0), 0u);
  AcceptLog log;
  // As the indices ascend, this refuses the first model alone: if they began 3, 7, the threshold
  // would be 4 and only 3 would fall below it.
  log.rejectBelow = out[0] + 1u;
  R_FilterSphereStaticModels(&q, modelBits_.data(), nullptr, nullptr, out, 512);
  const uint16_t first = out[0];
  const uint32_t kept = R_FilterSphereStaticModels(
      &q, modelBits_.data(),
      [](uint32_t m, void* c) {
        auto* l = static_cast<AcceptLog*>(c);
        l->seen.push_back(m);
        return m >= l->rejectBelow;
      },
      &log, out, 512);
  // The accept sees each candidate, the refused one included, so the log is one longer than the
  // kept list.
  EXPECT_EQ(log.seen.size(), every);
  EXPECT_EQ(kept, every - 1);
  EXPECT_NE(out[0], first);
}

}  // namespace
