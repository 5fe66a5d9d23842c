// Height-field shape: the checkerboard triangles and their neighbours, box
// queries and ray casts against brute force over every triangle, holes,
// small and refused grids, and rays the walk must not follow for ever.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "physics/library/qv_height_field.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_triangle.h"
#include "qv_test_support.h"

namespace {

using QvHeightFieldTest = QvTest;

// The distribution is built per call, so all the state lies in the generator. A fixed seed repeats
// its sequence, but how the numbers map to the range is up to the standard library.
float RandomIn(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

// A grid of rows x columns samples with varied heights and materials.
struct Grid {
  // Rows run along x and columns along y, and the samples are stored row by row: sample (i, j) is
  // at i x columns + j.
  int32_t rows, columns;
  float cell, offset, scale;
  std::vector<qvHeightSample> samples;
  Grid(int32_t r, int32_t c, float cellSize = 2.0f, float heightOffset = 1.0f, float heightScale = 0.05f)
      : rows(r), columns(c), cell(cellSize), offset(heightOffset), scale(heightScale) {
    // Sines of different pitch plus a slope avoid flat or repeating cells that could hide swapped
    // indices. Sample (0, 0) is 0 + 25 + 0 = 25, which the default scale and offset turn into a
    // height of 25 x 0.05 + 1 = 2.25.
    for (int32_t i = 0; i < r; ++i)
      for (int32_t j = 0; j < c; ++j)
        samples.push_back({static_cast<int16_t>(40 * std::sin(0.7f * i) + 25 * std::cos(1.3f * j) + 3 * i),
                           static_cast<uint16_t>((i * 31 + j * 7) % 11), 0});
  }
  // The description points into this grid's vector, so it is usable only while the grid lives and
  // its samples are not resized. An empty vector gives a plain null pointer.
  qvHeightFieldDesc Desc() const {
    return {rows, columns, cell, samples.empty() ? nullptr : samples.data(), offset, scale,
            static_cast<int64_t>(samples.size())};
  }
  // The expected position of a grid point, worked out apart from the code under test: with a cell
  // size of 2, point (1, 2) has x = 2 and y = 4.
  qvVec Point(int32_t i, int32_t j) const {
    return qvVec_Set(i * cell, j * cell, samples[static_cast<size_t>(i * columns + j)].height * scale + offset);
  }
  // The flag sits on the sample at the cell's low corner and takes out both triangles of cell (i,
  // j), not the cells around it.
  void Hole(int32_t i, int32_t j) { samples[static_cast<size_t>(i * columns + j)].flags |= QV_HEIGHT_SAMPLE_HOLE; }
};

qvHeightField Make(const Grid& g) {
  qvHeightField f;
  // A fatal assertion is not possible in a function that returns a value, so a refusal is recorded
  // and the test goes on.
  EXPECT_TRUE(qvHeightField_Set(&f, g.Desc()));
  return f;
}

// The nearest hit over every enabled triangle, in local space; *at gets the
// triangles hit at that fraction.
bool BruteRay(const qvHeightField& f, qvVec p, qvVec q, float maxFraction, float* fraction, std::set<int32_t>* at) {
  bool hit = false;
  // Without a hit the caller gets maxFraction back through *fraction.
  float best = maxFraction;
  at->clear();
  for (int32_t t = 0; t < f.triangleCount; ++t) {
    if (!f.IsTriangleEnabled(t)) continue;
    qvTriangle tri;
    f.GetTriangle(&tri, t);
    qvRayCastOutput o;
    // The limit stays at maxFraction and is not tightened to best, so that triangles tied for the
    // nearest hit are found too.
    if (!qvRayCastTriangle(&tri, &o, p, q, qvVec_Splat(maxFraction))) continue;
    const float frac = X(o.fraction);
    // Hits within 1e-5 count as the same point, as happens on a shared edge. With best at 0.5, a
    // hit at 0.500005 joins the set, one at 0.6 is skipped and one at 0.3 empties the set first.
    if (hit && frac > best + 1e-5f) continue;
    if (!hit || frac < best - 1e-5f) at->clear();
    hit = true;
    best = std::fmin(best, frac);
    at->insert(t);
  }
  *fraction = best;
  return hit;
}

// The limit is on the squared length, so points up to 1e-5 apart are taken as equal.
bool SamePoint(qvVec a, qvVec b) { return qvVec_LengthSq3f(qvVec_Sub(a, b)) < 1e-10f; }

// Cells alternate their diagonal: with i + j even it runs from (i, j) to (i+1, j+1), with i + j
// odd from (i+1, j) to (i, j+1). In both cases the corners go counter-clockwise seen from above.
TEST_F(QvHeightFieldTest, CellsSplitLikeACheckerboardAndFaceUp) {
  const Grid g(4, 5);
  const qvHeightField f = Make(g);
  EXPECT_EQ(f.type, QV_SHAPE_MESH);
  EXPECT_EQ(f.meshType, QV_MESH_HEIGHT_FIELD);
  EXPECT_EQ(f.triangleCount, 2 * 3 * 4);
  // Cell (1, 2) is odd, cell (1, 1) even; c = (columns - 1) i + j.
  struct {
    int32_t i, j, k;
    int32_t corners[3][2];
  } cases[] = {
      {1, 1, 0, {{1, 1}, {2, 1}, {2, 2}}},
      {1, 1, 1, {{1, 1}, {2, 2}, {1, 2}}},
      {1, 2, 0, {{1, 2}, {2, 2}, {1, 3}}},
      {1, 2, 1, {{2, 2}, {2, 3}, {1, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << "," << c.j << "," << c.k);
    // Four cells per row of five samples: cell (1, 2) is number 4 + 2 = 6 and owns triangles 12
    // and 13.
    const int32_t t = 2 * (4 * c.i + c.j) + c.k;
    qvTriangle tri;
    f.GetTriangle(&tri, t);
    for (int32_t v = 0; v < 3; ++v) EXPECT_TRUE(SamePoint(tri.vertices[v], g.Point(c.corners[v][0], c.corners[v][1])));
    // Both triangles take the material of the cell's low corner sample, which is indexed with 5
    // columns and not with the 4 cells.
    EXPECT_EQ(tri.material, g.samples[static_cast<size_t>(c.i * 5 + c.j)].material);
    EXPECT_EQ(tri.attribute, 0xFFFF);
  }
  for (int32_t t = 0; t < f.triangleCount; ++t) {
    qvTriangle tri;
    f.GetTriangle(&tri, t);
    const qvVec n = qvVec_Cross(qvVec_Sub(tri.vertices[1], tri.vertices[0]), qvVec_Sub(tri.vertices[2], tri.vertices[0]));
    // A positive z means that the winding makes the face point up, which the one-sided ray cast
    // depends on.
    EXPECT_GT(Z(n), 0.0f) << t;
  }
}

// The neighbour across each edge, found by searching a grid one cell larger
// on every side whose outer ring repeats the border heights.
TEST_F(QvHeightFieldTest, NeighboursAreTheFarVerticesOfTheTrianglesAcrossEachEdge) {
  const Grid g(4, 5);
  Grid big(g.rows + 2, g.columns + 2, g.cell, g.offset, g.scale);
  for (int32_t i = 0; i < big.rows; ++i)
    for (int32_t j = 0; j < big.columns; ++j) {
      // Clamping copies the nearest border sample into the ring, so big row 0 repeats row 0 of the
      // small grid and big row 5 its row 3.
      const int32_t si = std::clamp(i - 1, 0, g.rows - 1), sj = std::clamp(j - 1, 0, g.columns - 1);
      big.samples[static_cast<size_t>(i * big.columns + j)] = g.samples[static_cast<size_t>(si * g.columns + sj)];
    }
  const qvHeightField f = Make(g), b = Make(big);
  // Moving by one cell on both axes changes i + j by 2, so each inner cell keeps its parity and
  // its diagonal in the big grid.
  const qvVec shift = qvVec_Set(g.cell, g.cell, 0);
  std::vector<qvTriangle> bigTris(static_cast<size_t>(b.triangleCount));
  for (int32_t t = 0; t < b.triangleCount; ++t) b.GetTriangle(&bigTris[static_cast<size_t>(t)], t);
  for (int32_t t = 0; t < f.triangleCount; ++t) {
    qvTriangle tri;
    f.GetTriangleWithAdjacency(&tri, t);
    EXPECT_EQ(tri.triangleIndex, t);
    for (int32_t e = 0; e < 3; ++e) {
      SCOPED_TRACE(testing::Message() << "triangle " << t << " edge " << e);
      // Border edges carry the flag as well, because the repeated border heights give them a
      // neighbour.
      EXPECT_EQ(tri.edgeFlags[e], 1);
      const qvVec p = qvVec_Add(tri.vertices[e], shift), q = qvVec_Add(tri.vertices[(e + 1) % 3], shift);
      // The other triangle of the big grid with the edge q -> p.
      int32_t found = 0;
      // Two triangles with the same winding run along their shared edge in opposite directions,
      // hence the search for q -> p. The remaining corner, (k + 2) % 3, is the far vertex.
      for (const qvTriangle& o : bigTris)
        for (int32_t k = 0; k < 3; ++k)
          if (SamePoint(o.vertices[k], q) && SamePoint(o.vertices[(k + 1) % 3], p)) {
            EXPECT_TRUE(SamePoint(qvVec_Add(tri.neighbors[e], shift), o.vertices[(k + 2) % 3]));
            ++found;
          }
      // One match exactly: none would mean a wrong edge, two would mean that triangles overlap.
      EXPECT_EQ(found, 1);
    }
    // Ids of the corners are (i + 1) columns + j + 1 of their grid points.
    for (int32_t v = 0; v < 3; ++v) {
      // Rounding recovers the grid indices from the position, whatever small error the coordinates
      // have. For point (1, 2) the id is 2 x 5 + 2 + 1 = 13.
      const int32_t i = static_cast<int32_t>(std::lround(X(tri.vertices[v]) / g.cell));
      const int32_t j = static_cast<int32_t>(std::lround(Y(tri.vertices[v]) / g.cell));
      EXPECT_EQ(tri.vertexIds[v], (i + 1) * g.columns + j + 1);
    }
  }
}

TEST_F(QvHeightFieldTest, BoxQueriesTakeEveryCellUnderTheFootprint) {
  // Nine by seven samples at 1.5 span 12 x 9 with 8 x 6 cells, hence the 6 in the cell numbers
  // below.
  Grid g(9, 7, 1.5f);
  g.Hole(3, 2);
  g.Hole(0, 0);
  const qvHeightField f = Make(g);
  EXPECT_FALSE(f.IsTriangleEnabled(2 * (6 * 3 + 2)));
  EXPECT_FALSE(f.IsTriangleEnabled(2 * (6 * 3 + 2) + 1));
  // Triangle 2 belongs to cell (0, 1), right beside the hole at (0, 0), and must stay enabled.
  EXPECT_TRUE(f.IsTriangleEnabled(2));
  std::mt19937 rng(12);
  for (int32_t q = 0; q < 300; ++q) {
    // The range reaches past the grid on every side, so that some boxes overlap the border and
    // some miss the grid.
    const float x = RandomIn(rng, -3, 15), y = RandomIn(rng, -3, 12);
    // The z extent is not looked at.
    const qvAABB box = {qvVec_Set(x, y, 1000), qvVec_Set(x + RandomIn(rng, 0, 4), y + RandomIn(rng, 0, 4), 1001)};
    qvIndexList list;
    f.QueryAABB(&list, box);
    std::vector<uint32_t> expected;
    for (int32_t i = 0; i < g.rows - 1; ++i)
      for (int32_t j = 0; j < g.columns - 1; ++j) {
        // Cells are taken by rounding both ends down: a box from x = 1.4 to 3.1 covers rows 0 to
        // 2. The upper row counts even when the box only touches its start.
        const bool overlaps = std::floor(X(box.lower) / g.cell) <= i && i <= std::floor(X(box.upper) / g.cell) &&
                              std::floor(Y(box.lower) / g.cell) <= j && j <= std::floor(Y(box.upper) / g.cell);
        if (!overlaps || (g.samples[static_cast<size_t>(i * g.columns + j)].flags & QV_HEIGHT_SAMPLE_HOLE)) continue;
        const uint32_t c = static_cast<uint32_t>(6 * i + j);
        expected.push_back(2 * c);
        expected.push_back(2 * c + 1);
      }
    // The comparison includes the order, so the query must list cells row by row with both
    // triangles of a cell together.
    ASSERT_EQ(std::vector<uint32_t>(list.data, list.data + list.count), expected) << "query " << q;
  }
}

TEST_F(QvHeightFieldTest, RayCastsFindTheNearestHitATestOfEveryTriangleFinds) {
  Grid g(12, 10, 1.0f, 0.0f, 0.04f);
  g.Hole(5, 5);
  g.Hole(6, 2);
  const qvHeightField f = Make(g);
  // A turned and shifted frame makes the cast convert the ray into the field's space and the
  // normal back out of it.
  const qvTransform xf = {AxisAngle(0, 0.6f, 0.8f, 0.9f), qvVec_Set(-7, 3, 11)};
  std::mt19937 rng(4);
  int32_t hits = 0;
  for (int32_t r = 0; r < 600; ++r) {
    // Mostly slanted rays from above, some nearly flat, some from below.
    const qvVec p = qvVec_Set(RandomIn(rng, -3, 14), RandomIn(rng, -3, 12), r % 7 == 0 ? -6.0f : RandomIn(rng, 1, 6));
    const qvVec q = qvVec_Set(RandomIn(rng, -3, 14), RandomIn(rng, -3, 12), r % 7 == 0 ? 6.0f : RandomIn(rng, -4, 2));
    const float maxFraction = r % 4 == 0 ? 0.6f : 1.0f;
    // The field gets the ray in world space while the brute-force search gets p and q in local
    // space. A rigid transform keeps fractions, so the two results can be compared directly.
    qvRayCastInput in{qvTransform_Apply(xf, p), qvTransform_Apply(xf, q), qvVec_Splat(maxFraction), qvVec_Zero(), 0};
    qvRayCastOutput out;
    const bool hit = f.RayCast(&out, in, xf);
    float best;
    std::set<int32_t> at;
    const bool expected = BruteRay(f, p, q, maxFraction, &best, &at);
    ASSERT_EQ(hit, expected) << "ray " << r;
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(X(out.fraction), best, 1e-4f) << "ray " << r;
    // On a shared edge or corner several triangles are hit at the same fraction, and each of them
    // is a right answer.
    EXPECT_EQ(at.count(out.featureIndex), 1u) << "ray " << r;
    EXPECT_EQ(out.material, f.GetTriangleMaterial(out.featureIndex));
    qvTriangle tri;
    f.GetTriangle(&tri, out.featureIndex);
    const qvVec n = qvVec_Normalize3(
        qvVec_Cross(qvVec_Sub(tri.vertices[1], tri.vertices[0]), qvVec_Sub(tri.vertices[2], tri.vertices[0])));
    // A normal is a direction, so only the rotation applies and not the translation.
    EXPECT_VEC3_EQ_VEC(out.normal, qvQuat_Rotate(xf.q, n), 1e-4f);
  }
  // Guards against a test that passes without testing: if hardly any ray met the field, the checks
  // above would be skipped.
  EXPECT_GT(hits, 250);
}

TEST_F(QvHeightFieldTest, RaysThatMissOrComeFromBelow) {
  Grid g(6, 6, 1.0f, 0.0f, 0.01f);
  // Cell column 2 becomes a hole in all five rows, which opens a strip from y = 2 to y = 3 along
  // the whole grid.
  for (int32_t i = 0; i < 5; ++i) g.Hole(i, 2);
  const qvHeightField f = Make(g);
  const qvTransform id = qvTransform_Identity();
  qvRayCastOutput out;
  // Samples here stay below 40 + 25 + 15 = 80, so the surface lies under 0.8 and a ray that ends
  // at z = 2 falls short of it. The ray from below passes through the same point as that one but
  // meets the back of the triangles.
  const struct {
    const char* name;
    qvVec p, q;
  } misses[] = {
      {"outside the grid", qvVec_Set(-5, -5, 5), qvVec_Set(-5, 20, -5)},
      {"over the holes only", qvVec_Set(-1, 2.5f, 5), qvVec_Set(7, 2.5f, -5)},
      {"down through a hole", qvVec_Set(2.5f, 2.5f, 5), qvVec_Set(2.5f, 2.5f, -5)},
      {"from below", qvVec_Set(1.5f, 1.5f, -5), qvVec_Set(1.5f, 1.5f, 5)},
      {"short of the surface", qvVec_Set(1.5f, 1.5f, 5), qvVec_Set(1.5f, 1.5f, 2)},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(m.name);
    EXPECT_FALSE(f.RayCast(&out, {m.p, m.q, qvVec_Splat(1), qvVec_Zero(), 0}, id));
  }
  // Straight down: one cell, one hit.
  ASSERT_TRUE(f.RayCast(&out, {qvVec_Set(1.5f, 0.5f, 5), qvVec_Set(1.5f, 0.5f, -5), qvVec_Splat(1), qvVec_Zero(), 0}, id));
  // The point (1.5, 0.5) lies on the diagonal of cell (1, 0), so either of its triangles may
  // answer. Halving the index leaves the cell number, 5.
  EXPECT_EQ(out.featureIndex / 2, 5 * 1 + 0);
  EXPECT_GT(Z(out.normal), 0.9f);
}

TEST_F(QvHeightFieldTest, RaysOverFarMoreCellsThanTheGridHasWalkOnlyTheGrid) {
  // A fine grid and rays millions of cells long: the walk covers only the
  // cells under the grid and answers as a test of every triangle does.
  const Grid g(64, 64, 1e-3f, 0.0f, 1e-5f);
  const qvHeightField f = Make(g);
  const struct {
    qvVec p, q;
  } rays[] = {
      {qvVec_Set(-1e3f, 0.03f, 0.5f), qvVec_Set(1e3f, 0.031f, -0.5f)},
      {qvVec_Set(0.02f, -1e3f, 30.002f), qvVec_Set(0.021f, 1e3f, -29.998f)},
      {qvVec_Set(-1e3f, -1e3f, 5), qvVec_Set(-1e3f, 1e3f, 5)},
  };
  for (const auto& ray : rays) {
    qvRayCastOutput out;
    float best;
    std::set<int32_t> at;
    const bool expected = BruteRay(f, ray.p, ray.q, 1.0f, &best, &at);
    ASSERT_EQ(f.RayCast(&out, {ray.p, ray.q, qvVec_Splat(1), qvVec_Zero(), 0}, qvTransform_Identity()), expected);
    // The third ray stays at x = -1000 and misses the grid, so there is no triangle to compare.
    if (expected) {
      EXPECT_EQ(at.count(out.featureIndex), 1u);
    }
  }
  // Beyond single-precision cell counts, and NaN: nothing, promptly.
  qvRayCastOutput out;
  // The result is not checked; the point is that the call returns. The ray spans about 1e33 cells,
  // far more than an integer can count.
  f.RayCast(&out, {qvVec_Set(-1e30f, 0.03f, 1e-3f), qvVec_Set(1e30f, 0.03f, -1e-3f), qvVec_Splat(1), qvVec_Zero(), 0},
            qvTransform_Identity());
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(f.RayCast(&out, {qvVec_Set(nan, 0, 1), qvVec_Set(0.03f, 0.03f, -1), qvVec_Splat(1), qvVec_Zero(), 0},
                         qvTransform_Identity()));
  qvIndexList list;
  f.QueryAABB(&list, {qvVec_Set(-1e30f, nan, 0), qvVec_Set(1e30f, 1e30f, 0)});
  // With a NaN bound the choice of cells is left open, but the list may not exceed the triangles
  // that exist.
  EXPECT_LE(list.count, f.triangleCount);
}

TEST_F(QvHeightFieldTest, SmallGridsHaveNoTriangles) {
  // The 0 x 0 case needs its own check: (rows - 1) x (columns - 1) is (-1) x (-1) = 1, so the bare
  // product would claim one cell.
  for (auto [rows, columns] : {std::pair{1, 5}, std::pair{5, 1}, std::pair{0, 0}}) {
    SCOPED_TRACE(testing::Message() << rows << " x " << columns);
    const Grid g(rows, columns);
    // Such grids are accepted and not refused; the field is simply empty.
    const qvHeightField f = Make(g);
    EXPECT_EQ(f.triangleCount, 0);
    qvIndexList list;
    f.QueryAABB(&list, {qvVec_Set(-100, -100, -100), qvVec_Set(100, 100, 100)});
    EXPECT_EQ(list.count, 0);
    qvRayCastOutput out;
    EXPECT_FALSE(f.RayCast(&out, {qvVec_Set(0, 0, 5), qvVec_Set(0, 0, -5), qvVec_Splat(1), qvVec_Zero(), 0},
                           qvTransform_Identity()));
    // Index 0 is already past the end here, so both calls below must cope with an index out of
    // range.
    EXPECT_FALSE(f.IsTriangleEnabled(0));
    qvTriangle t;
    f.GetTriangle(&t, 0);
    EXPECT_VEC3_NEAR(t.vertices[1], 0, 0, 0, 0);
  }
  // Without samples the bounds are the inverted box.
  const qvHeightField none;
  const qvAABB b = none.ComputeBounds(qvFrame_FromTransform(qvTransform_Identity()));
  EXPECT_EQ(X(b.lower), QV_FLT_MAX);
  EXPECT_EQ(X(b.upper), -QV_FLT_MAX);
}

TEST_F(QvHeightFieldTest, BoundsCoverEveryGridPoint) {
  const Grid g(5, 4);
  const qvHeightField f = Make(g);
  // With a rotation the box has to come from the transformed points. Both ends are compared within
  // 1e-4, so a looser box around the turned local bounds would fail.
  const qvTransform xf = {AxisAngle(1, 0, 0, 0.4f), qvVec_Set(3, 4, 5)};
  const qvAABB b = f.ComputeBounds(qvFrame_FromTransform(xf));
  qvVec lo = qvVec_Splat(QV_FLT_MAX), hi = qvVec_Splat(-QV_FLT_MAX);
  for (int32_t i = 0; i < g.rows; ++i)
    for (int32_t j = 0; j < g.columns; ++j) {
      const qvVec p = qvTransform_Apply(xf, g.Point(i, j));
      lo = qvVec_Min(lo, p);
      hi = qvVec_Max(hi, p);
    }
  EXPECT_VEC3_EQ_VEC(b.lower, lo, 1e-4f);
  EXPECT_VEC3_EQ_VEC(b.upper, hi, 1e-4f);
  // No swept bounds and no mass: the base zeros.
  const qvAABB swept = f.ComputeSweptBounds(qvFrame_FromTransform(xf), qvFrame_FromTransform(xf));
  EXPECT_VEC3_NEAR(swept.upper, 0, 0, 0, 0);
  EXPECT_EQ(f.ComputeMass(1.0f).mass, 0.0f);
}

// Each row breaks a single condition and names a piece of the message expected for it, so a
// refusal for the wrong reason fails too. The 50000 x 50000 grid would have 2 x 49999 x 49999 =
// 4999800002 triangles; its sample count is given as 2^40 so that the check for too few samples
// lets it through, and it must be refused before samples are read.
TEST_F(QvHeightFieldTest, DescriptionsThatDoNotDescribeAGridAreRefused) {
  const Grid g(4, 4);
  const struct {
    const char* name;
    qvHeightFieldDesc desc;
    const char* message;
  } cases[] = {
      {"negative rows", {-1, 4, 1.0f, g.samples.data(), 0, 1, 16}, "negative"},
      {"more samples than given", {4, 5, 1.0f, g.samples.data(), 0, 1, 16}, "needs 20 samples"},
      {"no samples", {4, 4, 1.0f, nullptr, 0, 1, 16}, "needs 16 samples"},
      {"zero cell size", {4, 4, 0.0f, g.samples.data(), 0, 1, 16}, "cell size"},
      {"infinite cell size", {4, 4, std::numeric_limits<float>::infinity(), g.samples.data(), 0, 1, 16}, "cell size"},
      {"more triangles than an index names", {50000, 50000, 1.0f, g.samples.data(), 0, 1, 1LL << 40}, "more triangles"},
      {"NaN height offset", {4, 4, 1.0f, g.samples.data(), std::numeric_limits<float>::quiet_NaN(), 1, 16}, "finite"},
      {"infinite height scale", {4, 4, 1.0f, g.samples.data(), 0, std::numeric_limits<float>::infinity(), 16}, "finite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvHeightField f;
    // Empties the log for each row, so that the count of one below belongs to this row alone.
    Channels::Get().Reset();
    EXPECT_FALSE(qvHeightField_Set(&f, c.desc));
    EXPECT_EQ(f.triangleCount, 0);
    // A refused description leaves the field empty, without a pointer to the samples it was
    // offered.
    EXPECT_EQ(f.samples, nullptr);
    ASSERT_EQ(Logs().size(), 1u);
    EXPECT_NE(Logs()[0].find(c.message), std::string::npos) << Logs()[0];
  }
}

}  // namespace
