// Swept traces through triangle collision: one-sided faces, the contact
// epsilon, parallel sweeps, walkable edges and vertices, borders, ramps,
// vertex banks, and results that do not depend on how triangles are grouped
// into partitions and trees.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collision/cm_local.h"
#include "core/math/math_angles.h"
#include "test_map_builder.h"

namespace {

const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
const CmBounds SPHERE_8 = {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}};
const CmBounds POINT = {};

class CollisionTriangleTrace : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

TraceResult boxTrace(const float* s, const float* e, const CmBounds& box, const TraceOptions* options = nullptr) {
  TraceResult r;
  CM_BoxTrace(&r, s, e, &box, TEST_CONTENTS_SOLID, nullptr, options);
  return r;
}

// A flat floor of triangles at z = 0 facing up.
void buildTriangleFloor(TestMapBuilder& b) {
  b.beginPatch(b.addMaterial("grass", 0x80, TEST_CONTENTS_SOLID));
  b.addRamp(-256.0f, 256.0f, -256.0f, 256.0f, 0.0f, 0.0f, 2);
}

TEST_F(CollisionTriangleTrace, TrianglesAreHitFromTheFrontOnlyAndRaysWithoutEpsilon) {
  TestMapBuilder b;
  buildTriangleFloor(b);
  b.install();
  struct Case {
    const char* what;
    float start[3], end[3];
    float fraction;
  } cases[] = {
      {"ray down", {10.0f, 20.0f, 50.0f}, {10.0f, 20.0f, -50.0f}, 0.5f},
      {"ray up from below", {10.0f, 20.0f, -50.0f}, {10.0f, 20.0f, 50.0f}, 1.0f},
      {"ray along the plane", {-100.0f, 20.0f, 0.0f}, {100.0f, 20.0f, 0.0f}, 1.0f},
      {"ray ending on the plane", {10.0f, 20.0f, 50.0f}, {10.0f, 20.0f, 0.0f}, 1.0f},
      {"slanted ray", {-100.0f, 0.0f, 100.0f}, {100.0f, 0.0f, -100.0f}, 0.5f},
  };
  for (const Case& c : cases) {
    const TraceResult r = boxTrace(c.start, c.end, POINT);
    EXPECT_FLOAT_EQ(r.fraction, c.fraction) << c.what;
    if (c.fraction < 1.0f) {
      EXPECT_EQ(r.normal[2], 1.0f) << c.what;
      EXPECT_TRUE(r.walkable) << c.what;
      EXPECT_EQ(r.surfaceFlags, 0x80u) << c.what;
      EXPECT_EQ(r.contents, TEST_CONTENTS_SOLID) << c.what;
      EXPECT_EQ(r.hitId, CM_ENTITYNUM_WORLD) << c.what;
    }
  }
}

TEST_F(CollisionTriangleTrace, ACapsuleJustAboveTheFloorMovingDownHitsAtOnce) {
  TestMapBuilder b;
  buildTriangleFloor(b);
  b.install();
  struct Case {
    float gap;  // of the capsule's bottom above the floor
    float fraction;
    bool startSolid;
  } cases[] = {
      {0.05f, 0.0f, false}, {0.2f, (0.2f - 0.125f) / 100.0f, false}, {50.0f, (50.0f - 0.125f) / 100.0f, false},
      {-0.5f, 0.0f, true},  // already sunk into the floor
  };
  for (const Case& c : cases) {
    // Far from every edge of the floor's triangles.
    const float s[3] = {100.0f, 180.0f, 36.0f + c.gap}, e[3] = {100.0f, 180.0f, 36.0f + c.gap - 100.0f};
    const TraceResult r = boxTrace(s, e, PLAYER_BOX);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-6f) << c.gap;
    EXPECT_EQ(r.startSolid, c.startSolid) << c.gap;
    EXPECT_EQ(r.normal[2], 1.0f) << c.gap;
    EXPECT_EQ(r.walkable, !c.startSolid) << c.gap;
  }
}

TEST_F(CollisionTriangleTrace, ASweepParallelToATriangleCollidesOnlyWhenAsked) {
  TestMapBuilder b;
  buildTriangleFloor(b);
  b.install();
  const TraceOptions parallel = {0, 0, 0, 1};
  struct Case {
    const char* what;
    float bottom;  // of the capsule, relative to the floor
    const TraceOptions* options;
    bool startSolid;
  } cases[] = {
      {"sunk in, no option", -1.0f, nullptr, false},
      {"sunk in, with the option", -1.0f, &parallel, true},
      {"above, with the option", 1.0f, &parallel, false},
  };
  for (const Case& c : cases) {
    const float s[3] = {-50.0f, 7.0f, 36.0f + c.bottom}, e[3] = {50.0f, 7.0f, 36.0f + c.bottom};
    const TraceResult r = boxTrace(s, e, PLAYER_BOX, c.options);
    EXPECT_EQ(r.startSolid, c.startSolid) << c.what;
    EXPECT_EQ(r.fraction, c.startSolid ? 0.0f : 1.0f) << c.what;
    if (c.startSolid) {
      EXPECT_EQ(r.normal[2], 1.0f);
    }
  }
}

// One floor triangle with its right angle at the origin: A = (0, 0, 0),
// B = (0, 100, 0), C = (100, 0, 0). Edge AB (bit 2) runs along y, edge AC
// (bit 1) along x, edge BC (bit 0) is the long one.
void buildOneTriangle(TestMapBuilder& b, uint8_t walkable) {
  const float A[3] = {0.0f, 0.0f, 0.0f}, B[3] = {0.0f, 100.0f, 0.0f}, C[3] = {100.0f, 0.0f, 0.0f};
  b.beginPatch(0);
  b.addTriangle(A, B, C, walkable);
}

TEST_F(CollisionTriangleTrace, AWalkableEdgeMakesASteepEdgeHitWalkable) {
  for (uint8_t bits : {uint8_t(0), uint8_t(TEST_EDGE_AC), uint8_t(TEST_EDGE_AB | TEST_EDGE_BC)}) {
    TestMapBuilder b;
    buildOneTriangle(b, bits);
    b.install();
    // A sphere sliding down onto edge AC from the -y side.
    const float s[3] = {50.0f, -50.0f, 6.0f}, e[3] = {50.0f, 50.0f, 2.0f};
    const TraceResult r = boxTrace(s, e, SPHERE_8);
    ASSERT_GT(r.fraction, 0.0f);
    ASSERT_LT(r.fraction, 1.0f);
    EXPECT_LT(r.normal[2], 0.7f);
    EXPECT_LT(r.normal[1], -0.5f);
    EXPECT_NEAR(std::sqrt(r.normal[0] * r.normal[0] + r.normal[1] * r.normal[1] + r.normal[2] * r.normal[2]), 1.0f, 1e-5f);
    EXPECT_EQ(r.walkable, (bits & TEST_EDGE_AC) != 0) << int(bits);
    EXPECT_FALSE(r.startSolid);
  }
}

TEST_F(CollisionTriangleTrace, ACornerHitIsWalkableOnlyWhenBothItsEdgesAre) {
  struct Case {
    uint8_t bits;
    bool walkable;
  } cases[] = {{TEST_EDGE_AB | TEST_EDGE_AC, true}, {TEST_EDGE_AB, false}, {TEST_EDGE_BC, false}};
  for (const Case& c : cases) {
    TestMapBuilder b;
    buildOneTriangle(b, c.bits);
    b.install();
    // Straight at vertex A from outside the corner, sinking slowly.
    const float s[3] = {-30.0f, -30.0f, 2.0f}, e[3] = {30.0f, 30.0f, 1.0f};
    const TraceResult r = boxTrace(s, e, SPHERE_8);
    // Where the centre first comes within 8.125 of the vertex.
    const double dx = 60.0, dz = -1.0, mx = -30.0, mz = 2.0, rr = 8.125;
    const double qa = 2 * dx * dx + dz * dz, qb = 2 * mx * dx + mz * dz, qc = 2 * mx * mx + mz * mz - rr * rr;
    const double t = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
    EXPECT_NEAR(r.fraction, t, 1e-5) << int(c.bits);
    EXPECT_NEAR(r.normal[0], r.normal[1], 1e-5f);
    EXPECT_LT(r.normal[0], -0.6f);
    EXPECT_EQ(r.walkable, c.walkable) << int(c.bits);
  }
}

// A border on the line x = 100 facing -x, for y in [-50, 50], its top edge
// at z = 10.
void buildBorder(TestMapBuilder& b) {
  const float normal[2] = {-1.0f, 0.0f};
  b.beginPatch(0);
  b.addBorder(normal, -100.0f, -50.0f, 100.0f, 10.0f, 0.0f);
}

TEST_F(CollisionTriangleTrace, BordersStopSidewaysCapsulesWhoseSideMeetsTheirTopEdge) {
  TestMapBuilder b;
  buildBorder(b);
  b.install();
  struct Case {
    const char* what;
    float start[3], end[3];
    const CmBounds* box;
    float fraction;  // 1: no hit; -1: a hit somewhere
    float normal[3];
  } cases[] = {
      {"cylinder against the edge", {0.0f, 0.0f, 10.0f}, {200.0f, 0.0f, 10.0f}, &PLAYER_BOX, (100.0f - 16.125f) / 200.0f,
       {-1.0f, 0.0f, 0.0f}},
      {"edge at the cylinder's top", {0.0f, 20.0f, -10.0f}, {200.0f, 20.0f, -10.0f}, &PLAYER_BOX,
       (100.0f - 16.125f) / 200.0f, {-1.0f, 0.0f, 0.0f}},
      {"bottom sphere on the edge", {0.0f, 0.0f, 38.0f}, {200.0f, 0.0f, 38.0f}, &PLAYER_BOX, -1.0f, {0.0f, 0.0f, 0.0f}},
      {"passing above", {0.0f, 0.0f, 51.0f}, {200.0f, 0.0f, 51.0f}, &PLAYER_BOX, 1.0f, {0.0f, 0.0f, 0.0f}},
      {"passing below", {0.0f, 0.0f, -31.0f}, {200.0f, 0.0f, -31.0f}, &PLAYER_BOX, 1.0f, {0.0f, 0.0f, 0.0f}},
      {"round the end", {0.0f, 60.0f, 10.0f}, {200.0f, 60.0f, 10.0f}, &PLAYER_BOX,
       (100.0f - std::sqrt(16.125f * 16.125f - 100.0f)) / 200.0f, {-1.0f, 0.0f, 0.0f}},
      {"clear of the end", {0.0f, 70.0f, 10.0f}, {200.0f, 70.0f, 10.0f}, &PLAYER_BOX, 1.0f, {0.0f, 0.0f, 0.0f}},
      {"moving away", {200.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 10.0f}, &PLAYER_BOX, 1.0f, {0.0f, 0.0f, 0.0f}},
      {"vertical sweep", {100.0f, 0.0f, 100.0f}, {100.0f, 0.0f, -100.0f}, &PLAYER_BOX, 1.0f, {0.0f, 0.0f, 0.0f}},
      {"a sphere is never stopped", {0.0f, 0.0f, 10.0f}, {200.0f, 0.0f, 10.0f}, &SPHERE_8, 1.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    const TraceResult r = boxTrace(c.start, c.end, *c.box);
    if (c.fraction < 0.0f) {
      EXPECT_LT(r.fraction, 1.0f) << c.what;
      EXPECT_GT(r.normal[2], 0.1f) << c.what;  // pushed up off the edge
      continue;
    }
    EXPECT_NEAR(r.fraction, c.fraction, 2e-6f) << c.what;
    if (c.fraction < 1.0f) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], c.normal[i], 1e-6f) << c.what;
    }
    EXPECT_FALSE(r.walkable) << c.what;
  }
}

TEST_F(CollisionTriangleTrace, RampsAreWalkableUpToTheWalkNormal) {
  struct Case {
    float rise;  // over 100 units
    bool walkable;
  } cases[] = {{57.7f, true}, {119.2f, false}};
  for (const Case& c : cases) {
    TestMapBuilder b;
    b.beginPatch(0);
    b.addRamp(-100.0f, 100.0f, -100.0f, 100.0f, -c.rise, c.rise, 4, 0);
    b.install();
    for (const CmBounds* box : {&POINT, &PLAYER_BOX}) {
      const float s[3] = {10.0f, 3.0f, 300.0f}, e[3] = {10.0f, 3.0f, -300.0f};
      const TraceResult r = boxTrace(s, e, *box);
      ASSERT_LT(r.fraction, 1.0f) << c.rise;
      EXPECT_NEAR(r.normal[2], 100.0f / std::sqrt(100.0f * 100.0f + c.rise * c.rise), 1e-5f) << c.rise;
      EXPECT_EQ(r.walkable, c.walkable) << c.rise;
    }
  }
}

TEST_F(CollisionTriangleTrace, PartitionsAddressTheirVerticesFromTheirBank) {
  TestMapBuilder b;
  b.setPartitionTriangleLimit(16);
  b.beginPatch(0);
  // 40 x 40 cells, rising along x: 3200 triangles, far more than 1024 vertices.
  b.addRamp(-2000.0f, 2000.0f, -2000.0f, 2000.0f, 0.0f, 400.0f, 40);
  b.install();
  const CollisionGeometry& g = CM_GetColMapGlobalCopy()->world;
  uint16_t highest = 0;
  for (uint32_t p = 0; p < g.partitionCount; ++p) highest = std::max(highest, g.partitions[p].vertexBank);
  EXPECT_GT(highest, 2);
  for (float x : {-1990.0f, -3.0f, 1990.0f}) {
    const float s[3] = {x, 1995.0f, 1000.0f}, e[3] = {x, 1995.0f, -1000.0f};
    const TraceResult r = boxTrace(s, e, POINT);
    const float z = 200.0f + x * 0.1f;
    EXPECT_NEAR(1000.0f - 2000.0f * r.fraction, z, 1e-3f) << x;
  }
}

// A rough terrain of quads with random heights, walkable bits and a ring of
// borders, plus a wall of triangles.
void buildTerrain(TestMapBuilder& b, uint32_t seed) {
  uint32_t state = seed;
  auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  };
  constexpr int N = 12;
  constexpr float CELL = 100.0f;
  float height[N + 1][N + 1];
  for (auto& row : height)
    for (float& h : row) h = next(-40.0f, 40.0f);
  b.beginPatch(b.addMaterial("rock", 0x4, TEST_CONTENTS_SOLID));
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const float x0 = -600.0f + CELL * float(i), y0 = -600.0f + CELL * float(j);
      const float p0[3] = {x0, y0, height[i][j]}, p1[3] = {x0 + CELL, y0, height[i + 1][j]};
      const float p2[3] = {x0 + CELL, y0 + CELL, height[i + 1][j + 1]}, p3[3] = {x0, y0 + CELL, height[i][j + 1]};
      b.addQuad(p0, p1, p2, p3, uint8_t(state >> 29));
    }
  for (int k = 0; k < 4; ++k) {
    const float n[2] = {k == 0 ? 1.0f : k == 1 ? -1.0f : 0.0f, k == 2 ? 1.0f : k == 3 ? -1.0f : 0.0f};
    b.addBorder(n, -600.0f, -600.0f, 1200.0f, 0.0f, 0.01f);
  }
  b.beginPatch(b.addMaterial("brick", 0x8, TEST_CONTENTS_SOLID));
  const float w0[3] = {300.0f, -300.0f, -50.0f}, w1[3] = {300.0f, 300.0f, -50.0f};
  const float w2[3] = {300.0f, 300.0f, 200.0f}, w3[3] = {300.0f, -300.0f, 200.0f};
  b.addQuad(w0, w1, w2, w3);  // faces -x
}

// Contacts at fraction 0 are written by every triangle they touch, so the
// last one tested gives the normal: there only the fraction and the solid
// flags are the same whatever the order.
bool closeResults(const TraceResult& a, const TraceResult& b) {
  if (std::fabs(a.fraction - b.fraction) > 1e-6f) return false;
  if (a.startSolid != b.startSolid || a.allSolid != b.allSolid) return false;
  if (a.fraction == 0.0f) return true;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(a.normal[i] - b.normal[i]) > 1e-4f) return false;
  return a.startSolid == b.startSolid && a.allSolid == b.allSolid && a.contents == b.contents &&
         a.surfaceFlags == b.surfaceFlags && (a.fraction == 1.0f || a.walkable == b.walkable);
}

TEST_F(CollisionTriangleTrace, ResultsDoNotDependOnHowTrianglesAreGrouped) {
  struct Layout {
    int32_t leafItems, partitionTriangles;
  } layouts[] = {{100000, 255}, {1, 1}, {4, 8}, {1, 32}};
  std::vector<TraceResult> reference;
  int hits = 0;
  for (const Layout& l : layouts) {
    TestMapBuilder b;
    b.setLeafItemLimit(l.leafItems);
    b.setPartitionTriangleLimit(l.partitionTriangles);
    buildTerrain(b, 42);
    b.install();
    uint32_t state = 7;
    auto next = [&](float lo, float hi) {
      state = state * 1664525u + 1013904223u;
      return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    };
    const CmBounds boxes[] = {POINT, PLAYER_BOX, SPHERE_8, {{0.0f, 0.0f, 10.0f}, {12.0f, 12.0f, 50.0f}}};
    std::vector<TraceResult> results;
    for (int i = 0; i < 3000; ++i) {
      const float s[3] = {next(-650.0f, 650.0f), next(-650.0f, 650.0f), next(-60.0f, 250.0f)};
      const float e[3] = {next(-650.0f, 650.0f), next(-650.0f, 650.0f), next(-100.0f, 100.0f)};
      TraceResult r;
      const TraceOptions parallel = {0, 0, 0, 1};
      CM_BoxTrace(&r, s, e, &boxes[i % 4], TEST_CONTENTS_SOLID, nullptr, i % 5 == 0 ? &parallel : nullptr);
      results.push_back(r);
    }
    if (reference.empty()) {
      reference = results;
      for (const TraceResult& r : results) hits += r.fraction < 1.0f;
      continue;
    }
    for (size_t i = 0; i < results.size(); ++i)
      ASSERT_TRUE(closeResults(results[i], reference[i]))
          << "layout " << l.leafItems << "/" << l.partitionTriangles << " trace " << i << ": " << results[i].fraction
          << " vs " << reference[i].fraction << " n " << results[i].normal[0] << "," << results[i].normal[1] << ","
          << results[i].normal[2] << " vs " << reference[i].normal[0] << "," << reference[i].normal[1] << ","
          << reference[i].normal[2] << " ss " << int(results[i].startSolid) << int(reference[i].startSolid) << " w "
          << int(results[i].walkable) << int(reference[i].walkable) << " box " << i % 4;
  }
  EXPECT_GT(hits, 1500);
}

// A box lower than it is wide stands for a capsule that reaches past the
// box (|size.z - radius| + radius), and a capsule turned into a model's
// frame reaches along its turned direction: the walk of the triangle trees
// meets every node that reach meets, so the answers do not depend on how
// tightly the trees bound the triangles (the same terrain in the world and
// as a model placed with angles).
TEST_F(CollisionTriangleTrace, LowAndTurnedCapsulesDoNotDependOnHowTrianglesAreGrouped) {
  struct Layout {
    int32_t leafItems, partitionTriangles;
  } layouts[] = {{100000, 255}, {1, 1}, {4, 8}};
  const CmBounds LOW_BOX = {{0.0f, 0.0f, 0.0f}, {20.0f, 24.0f, 4.0f}};
  std::vector<TraceResult> reference;
  int hits = 0;
  for (const Layout& l : layouts) {
    TestMapBuilder b;
    b.setLeafItemLimit(l.leafItems);
    b.setPartitionTriangleLimit(l.partitionTriangles);
    buildTerrain(b, 42);
    const int32_t model = b.beginModel();
    buildTerrain(b, 42);
    b.endModel();
    b.install();
    uint32_t state = 11;
    auto next = [&](float lo, float hi) {
      state = state * 1664525u + 1013904223u;
      return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
    };
    const float origin[3] = {40.0f, -30.0f, 20.0f};
    std::vector<TraceResult> results;
    for (int i = 0; i < 3000; ++i) {
      const float s[3] = {next(-650.0f, 650.0f), next(-650.0f, 650.0f), next(-20.0f, 120.0f)};
      const float e[3] = {s[0] + next(-200.0f, 200.0f), s[1] + next(-200.0f, 200.0f), s[2] + next(-150.0f, 50.0f)};
      const float angles[3] = {next(-180.0f, 180.0f), next(-180.0f, 180.0f), next(-180.0f, 180.0f)};
      TraceResult r;
      if (i % 2 == 0)
        CM_BoxTrace(&r, s, e, &LOW_BOX, TEST_CONTENTS_SOLID, nullptr, nullptr);
      else
        CM_TransformedBoxTraceInit(&r, s, e, i % 4 == 1 ? &PLAYER_BOX : &LOW_BOX, uint32_t(model),
                                   TEST_CONTENTS_SOLID, origin, angles, nullptr, nullptr);
      results.push_back(r);
    }
    if (reference.empty()) {
      reference = results;
      for (const TraceResult& r : results) hits += r.fraction < 1.0f;
      continue;
    }
    for (size_t i = 0; i < results.size(); ++i)
      ASSERT_TRUE(closeResults(results[i], reference[i]))
          << "layout " << l.leafItems << "/" << l.partitionTriangles << " trace " << i << ": " << results[i].fraction
          << " vs " << reference[i].fraction;
  }
  EXPECT_GT(hits, 600);
}

// ---- a capsule turned into a model's frame -----------------------------------

struct V3 {
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(double k, V3 a) { return {k * a.x, k * a.y, k * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double clamp01(double t) { return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t); }

// Distance between segments p0 p1 and q0 q1.
double segmentSegmentDist(V3 p0, V3 p1, V3 q0, V3 q1) {
  const V3 d1 = p1 - p0, d2 = q1 - q0, r = p0 - q0;
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
  const double den = a * e - b * b;
  double s = den > 1e-12 ? clamp01((b * f - c * e) / den) : 0.0;
  double t = (b * s + f) / e;
  if (t < 0.0) {
    t = 0.0;
    s = clamp01(-c / a);
  } else if (t > 1.0) {
    t = 1.0;
    s = clamp01((b - c) / a);
  }
  const V3 w = (p0 + s * d1) - (q0 + t * d2);
  return std::sqrt(dot(w, w));
}

// Distance from segment p0 p1 to the triangle a b c.
double segmentTriangleDist(V3 p0, V3 p1, const V3* tri) {
  const V3 n = cross(tri[1] - tri[0], tri[2] - tri[0]);
  const double nn = dot(n, n);
  auto inside = [&](V3 p) {
    for (int k = 0; k < 3; ++k)
      if (dot(cross(tri[(k + 1) % 3] - tri[k], p - tri[k]), n) < 0.0) return false;
    return true;
  };
  const double d0 = dot(p0 - tri[0], n), d1 = dot(p1 - tri[0], n);
  if ((d0 <= 0.0) != (d1 <= 0.0)) {
    const V3 x = p0 + (d0 / (d0 - d1)) * (p1 - p0);
    if (inside(x)) return 0.0;
  }
  double best = 1e30;
  for (V3 p : {p0, p1}) {
    const double d = dot(p - tri[0], n);
    if (inside(p - (d / nn) * n)) best = std::min(best, std::fabs(d) / std::sqrt(nn));
  }
  for (int k = 0; k < 3; ++k) best = std::min(best, segmentSegmentDist(p0, p1, tri[k], tri[(k + 1) % 3]));
  return best;
}

// A box of the player's size traced against a model placed with angles
// whose triangles stand as a wall in the world, the capsule staying
// upright in the world (the model pitched or rolled by 90 degrees, or
// turned less): the trace stops where the upright capsule, grown by the
// contact epsilon, first meets a triangle, as a brute-force search of the
// distance between the capsule's segment and the triangles finds, whichever
// part of the capsule meets the wall (its top or bottom sphere, its side,
// reaching the wall's edges and corners).
TEST_F(CollisionTriangleTrace, ACapsuleTurnedIntoAModelsFrameMeetsItsTrianglesWithItsWholeShape) {
  const float origin[3] = {200.0f, -100.0f, 40.0f};
  const double radius = 16.0, halfSegment = 20.0;
  // Wall heights relative to the capsule's centre.
  const float strips[][2] = {{12.0f, 40.0f}, {22.0f, 40.0f}, {-40.0f, -12.0f}, {-30.0f, -22.0f},
                             {-6.0f, 6.0f},  {40.0f, 80.0f}, {-80.0f, -38.0f}};
  // Sweeps of the capsule's centre, relative to the model's origin: into
  // the wall's face, and sideways past its end.
  struct Sweep {
    const char* what;
    float start[3], end[3];
  } sweeps[] = {
      {"into the face", {100.0f, 0.0f, 0.0f}, {5.0f, 0.0f, 0.0f}},
      {"slanting into the face", {100.0f, -40.0f, 0.0f}, {10.0f, 20.0f, 0.0f}},
      {"past the wall's end", {12.0f, -160.0f, 0.0f}, {4.0f, -40.0f, 0.0f}},
      {"towards the wall's corner", {90.0f, -150.0f, 0.0f}, {0.0f, -30.0f, 0.0f}},
  };
  const float turns[][3] = {{90.0f, 0.0f, 0.0f}, {-90.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 90.0f}, {60.0f, 0.0f, 0.0f},
                            {90.0f, 30.0f, 0.0f}};
  int hits = 0;
  for (const float* angles : turns) {
    Axis m;
    AnglesToAxis(angles, m);
    for (const auto& strip : strips) {
      // The wall on the world plane x = origin.x facing +x, over y in
      // [-64, 64] about the origin, made in the model's frame.
      const float worldRel[4][3] = {{0.0f, -64.0f, strip[0]},
                                    {0.0f, 64.0f, strip[0]},
                                    {0.0f, 64.0f, strip[1]},
                                    {0.0f, -64.0f, strip[1]}};
      float local[4][3];
      for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 3; ++r)
          local[k][r] = worldRel[k][0] * m[r][0] + worldRel[k][1] * m[r][1] + worldRel[k][2] * m[r][2];
      TestMapBuilder b;
      const int32_t model = b.beginModel();
      b.beginPatch(b.addMaterial("rock", 0, TEST_CONTENTS_SOLID));
      b.addQuad(local[0], local[1], local[2], local[3]);
      b.endModel();
      b.install();
      // The quad's triangles (p0 p1 p2) and (p0 p2 p3) in the world; the
      // quad winds counter-clockwise seen from +x.
      V3 w[4];
      for (int k = 0; k < 4; ++k)
        w[k] = {origin[0] + worldRel[k][0], origin[1] + worldRel[k][1], origin[2] + worldRel[k][2]};
      const V3 tris[2][3] = {{w[0], w[1], w[2]}, {w[0], w[2], w[3]}};
      ASSERT_GT(dot(cross(tris[0][1] - tris[0][0], tris[0][2] - tris[0][0]), V3{1.0, 0.0, 0.0}), 0.0);

      for (const Sweep& sw : sweeps) {
        float s[3], e[3];
        for (int i = 0; i < 3; ++i) {
          s[i] = origin[i] + sw.start[i];
          e[i] = origin[i] + sw.end[i];
        }
        auto dist = [&](double t) {
          const V3 c = {s[0] + t * (e[0] - s[0]), s[1] + t * (e[1] - s[1]), s[2] + t * (e[2] - s[2])};
          const V3 lo = c - V3{0.0, 0.0, halfSegment}, hi = c + V3{0.0, 0.0, halfSegment};
          return std::min(segmentTriangleDist(lo, hi, tris[0]), segmentTriangleDist(lo, hi, tris[1]));
        };
        const double reach = radius + CM_SURFACE_CLIP_EPSILON;
        ASSERT_GT(dist(0.0), reach);
        double want = 1.0;
        const int steps = 4000;
        for (int k = 1; k <= steps; ++k) {
          if (dist(double(k) / steps) > reach) continue;
          double lo = double(k - 1) / steps, hi = double(k) / steps;
          for (int it = 0; it < 60; ++it) {
            const double mid = (lo + hi) / 2.0;
            (dist(mid) > reach ? lo : hi) = mid;
          }
          want = hi;
          break;
        }
        hits += want < 1.0;
        TraceResult r;
        CM_TransformedBoxTraceInit(&r, s, e, &PLAYER_BOX, uint32_t(model), TEST_CONTENTS_SOLID, origin, angles,
                                   nullptr, nullptr);
        const std::string where = std::string(sw.what) + ", wall " + std::to_string(int(strip[0])) + ".." +
                                  std::to_string(int(strip[1])) + ", angles " + std::to_string(int(angles[0])) + " " +
                                  std::to_string(int(angles[1])) + " " + std::to_string(int(angles[2]));
        EXPECT_FALSE(r.startSolid) << where;
        // Within a tenth of a unit along sweeps of about a hundred units.
        EXPECT_NEAR(r.fraction, want, 1e-3) << where;
      }
    }
  }
  EXPECT_GT(hits, 60);
}

}  // namespace
