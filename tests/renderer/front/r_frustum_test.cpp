// View and portal frustums: plane sets checked against points that must lie
// inside or outside, the hull against brute force, and the screen-area test.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/math/math_matrix.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_view.h"

namespace {

constexpr float kEye[3] = {100.0f, 200.0f, 50.0f};

float PlaneDist(const DpvsPlane& plane, const float* p) {
  return plane.normal[0] * p[0] + plane.normal[1] * p[1] + plane.normal[2] * p[2] + plane.dist;
}

bool InsideAll(const DpvsPlane* planes, int32_t count, const float* p) {
  for (int32_t i = 0; i < count; ++i) {
    if (PlaneDist(planes[i], p) < 0.0f) return false;
  }
  return true;
}

class Frustum : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    zfar_ = Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
    bevels_ = Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
    bevelsOnly_ = Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
    minClip_ = Dvar_RegisterFloat("r_portalMinClipArea", 0.02f, 0.0f, 1.0f, 0);
    Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
    R_ClearFrustums();
    // Looking along +x: left is +y, up is +z; a 90 x ~74 degree view.
    refdef_ = RefDef{};
    refdef_.width = 640;
    refdef_.height = 480;
    refdef_.view.tanHalfFovX = 1.0f;
    refdef_.view.tanHalfFovY = 0.75f;
    std::memcpy(refdef_.view.origin, kEye, sizeof(kEye));
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(refdef_.view.axis, axis, sizeof(axis));
    R_BuildViewParms(&refdef_, &view_);
  }
  void TearDown() override {
    R_ClearFrustums();
    Dvar_Shutdown();
  }

  // A world point `dist` ahead of the eye at screen offset (sx right, sy up).
  static void Ahead(float dist, float sx, float sy, float* out) {
    out[0] = kEye[0] + dist;
    out[1] = kEye[1] - sx;
    out[2] = kEye[2] + sy;
  }
  // A portal outline ahead of the eye. The walker hands over its hulls
  // counter-clockwise as the eye sees them (x right, y up on the screen).
  static std::vector<std::array<float, 3>> Portal(float dist, const std::vector<std::array<float, 2>>& screen) {
    std::vector<std::array<float, 3>> out(screen.size());
    for (size_t i = 0; i < screen.size(); ++i) Ahead(dist, screen[i][0], screen[i][1], out[i].data());
    return out;
  }
  static std::vector<std::array<float, 2>> Circle(int32_t n, float radius) {
    std::vector<std::array<float, 2>> out(n);
    for (int32_t i = 0; i < n; ++i) {
      const float a = -1.5707964f + 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
      out[i] = {radius * std::cos(a), radius * std::sin(a)};
    }
    return out;
  }
  int32_t PortalPlanes(const std::vector<std::array<float, 3>>& hull, DpvsPlane* planes, int32_t* walkOn) {
    return R_PortalFrustumPlanes(planes, static_cast<int32_t>(hull.size()),
                                 reinterpret_cast<const float(*)[3]>(hull.data()), walkOn);
  }

  dvar* zfar_;
  dvar* bevels_;
  dvar* bevelsOnly_;
  dvar* minClip_;
  RefDef refdef_;
  GfxViewParms view_;
};

TEST_F(Frustum, ViewFrustumHasFivePlanesWithoutFarAndBoundsTheView) {
  R_SetupViewFrustum(&view_, 1);
  const CullFrustum* f = R_GetCullFrustum(1, 0);
  EXPECT_EQ(f->planeCount, 5u);
  EXPECT_EQ(f->exclusionMask, 0u);
  EXPECT_EQ(R_GetWalkPlanes()->farPlanePtr, nullptr);
  EXPECT_EQ(R_GetWalkPlanes()->currentViewPlanes, f->planes);

  struct Case {
    float dist, sx, sy;
    bool inside;
  } cases[] = {
      {10, 0, 0, true},      {10, 9.9f, 0, true},   {10, 10.1f, 0, false}, {10, -9.9f, 0, true},
      {10, -10.1f, 0, false}, {10, 0, 7.4f, true},  {10, 0, 7.6f, false},  {10, 0, -7.4f, true},
      {10, 0, -7.6f, false},  {1e6f, 0, 0, true},
  };
  for (const Case& c : cases) {
    float p[3];
    Ahead(c.dist, c.sx, c.sy, p);
    EXPECT_EQ(InsideAll(f->planes, 5, p), c.inside) << c.dist << " " << c.sx << " " << c.sy;
  }
  // The near plane lies 0.1 behind the eye.
  float p[3];
  Ahead(-0.05f, 0, 0, p);
  EXPECT_GT(PlaneDist(f->planes[4], p), 0.0f);
  Ahead(-0.15f, 0, 0, p);
  EXPECT_LT(PlaneDist(f->planes[4], p), 0.0f);
}

TEST_F(Frustum, FarPlaneFromZFarOrTheMapDistance) {
  R_SetMapFarPlaneDist(500.0f);
  R_SetupViewFrustum(&view_, 0);
  const CullFrustum* f = R_GetCullFrustum(0, 0);
  ASSERT_EQ(f->planeCount, 6u);
  float p[3];
  Ahead(499.0f, 0, 0, p);
  EXPECT_TRUE(InsideAll(f->planes, 6, p));
  Ahead(501.0f, 0, 0, p);
  EXPECT_FALSE(InsideAll(f->planes, 6, p));

  Dvar_SetFloat(zfar_, 2000.0f);  // "r_zfar" wins over the map
  EXPECT_FLOAT_EQ(R_GetFarPlaneDist(), 2000.0f);
  R_SetupViewFrustum(&view_, 0);
  Ahead(1999.0f, 0, 0, p);
  EXPECT_TRUE(InsideAll(f->planes, 6, p));

  Dvar_SetFloat(zfar_, 0.0f);
  R_SetMapFarPlaneDist(-3.0f);
  EXPECT_EQ(R_GetMapFarPlaneDist(), 0.0f);
  R_SetupViewFrustum(&view_, 0);
  EXPECT_EQ(f->planeCount, 5u);
}

TEST_F(Frustum, CullingMatrixTakesWorldPointsAndDepthIsReversed) {
  R_SetupViewFrustum(&view_, 0);
  const DpvsCullMatrices* m = R_GetCullMatrices();
  auto depth = [&](float dist) {
    float p[3];
    Ahead(dist, 0.5f, 0.25f, p);
    const float in[4] = {p[0], p[1], p[2], 1.0f};
    float clip[4];
    MatrixTransformVector44(in, m->culling, clip);
    EXPECT_NEAR(clip[3], dist, 1e-3f);
    // Back through the inverse to the same world point.
    float world[4];
    MatrixTransformVector44(clip, m->inverse, world);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(world[i] / world[3], p[i], 1e-2f);
    return clip[2] / clip[3];
  };
  EXPECT_NEAR(depth(view_.zNear), 1.0f, 1e-5f);
  EXPECT_LT(depth(1e5f), 1e-4f);
  EXPECT_GT(depth(1e5f), 0.0f);
}

TEST(ConvexHull, TableOfPointSets) {
  struct Case {
    const char* name;
    std::vector<std::array<float, 2>> points;
    std::vector<std::array<float, 2>> hull;
  } cases[] = {
      {"square with inner and edge points",
       {{5, 5}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 0}, {10, 5}, {3, 7}},
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
      {"collinear", {{0, 0}, {1, 1}, {2, 2}, {5, 5}}, {}},
      {"collinear within the tolerance", {{0, 0}, {1, 1.0004f}, {2, 2}, {5, 5}}, {}},
      {"horizontal line", {{0, 3}, {1, 3}, {7, 3}}, {}},
      {"one point", {{4, 4}}, {}},
      {"point just outside an edge is dropped", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-0.0005f, 5}},
       {{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
      {"triangle far from the origin", {{1000, 1000}, {1010, 1000}, {1005, 1010}},
       {{1000, 1000}, {1005, 1010}, {1010, 1000}}},
  };
  for (Case& c : cases) {
    float out[CONVEX_HULL_MAX_POINTS][2];
    const int32_t n = ConvexHull2D(reinterpret_cast<float(*)[2]>(c.points.data()),
                                   static_cast<int32_t>(c.points.size()), out);
    ASSERT_EQ(n, static_cast<int32_t>(c.hull.size())) << c.name;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_NEAR(out[i][0], c.hull[i][0], 1e-4f) << c.name << " point " << i;
      EXPECT_NEAR(out[i][1], c.hull[i][1], 1e-4f) << c.name << " point " << i;
    }
  }
}

// The hull as the walk built it before its shortcuts, kept as it was: the
// quickhull steps with each refinement's distances left scaled by the edge
// length and the left and right groups copied without their far points.
namespace reference {

inline void Normalize2(float* x, float* y) {
  const float lengthSq = *x * *x + *y * *y;
  if (lengthSq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(lengthSq);
  *x *= inv;
  *y *= inv;
}

// The hull as a ring of point indices: next[i] follows point i.
struct HullBuild {
  const float (*points)[2];
  int32_t next[CONVEX_HULL_MAX_POINTS];
  int32_t count;
};

inline void HullInsertAfter(HullBuild* build, int32_t after, int32_t point) {
  build->next[point] = build->next[after];
  build->next[after] = point;
  ++build->count;
}

void HullRefine(HullBuild* build, int32_t a, int32_t b, const int32_t* group, int32_t groupCount) {
  if (groupCount == 0) return;
  const float* pa = build->points[a];
  const float* pb = build->points[b];
  // Distances stay scaled by the edge length; only the tolerance needs
  // the true distance, so the square root waits until the end.
  const float nx = pa[1] - pb[1];
  const float ny = pb[0] - pa[0];
  int32_t kept[CONVEX_HULL_MAX_POINTS];
  int32_t keptCount = 0;
  int32_t far = -1;
  float farDist = 0.0f;
  for (int32_t i = 0; i < groupCount; ++i) {
    const float* p = build->points[group[i]];
    const float d = nx * (p[0] - pa[0]) + ny * (p[1] - pa[1]);
    // Branch-free: which side a point falls is unpredictable.
    kept[keptCount] = group[i];
    keptCount += d > 0.0f ? 1 : 0;
    const bool farther = d > farDist;
    far = farther ? group[i] : far;
    farDist = farther ? d : farDist;
  }
  if (far < 0 || farDist <= 0.001f * std::sqrt(nx * nx + ny * ny)) return;
  HullInsertAfter(build, a, far);
  int32_t rest = 0;
  for (int32_t i = 0; i < keptCount; ++i) {
    if (kept[i] != far) kept[rest++] = kept[i];
  }
  HullRefine(build, far, b, kept, rest);
  HullRefine(build, a, far, kept, rest);
}


int32_t ReferenceHull(float (*points)[2], int32_t count, float (*hullOut)[2]) {
  if (count <= 0) return 0;
  if (count > CONVEX_HULL_MAX_POINTS) count = CONVEX_HULL_MAX_POINTS;
  const float originX = points[0][0];
  const float originY = points[0][1];
  for (int32_t i = 0; i < count; ++i) {
    points[i][0] -= originX;
    points[i][1] -= originY;
  }

  int32_t lowest = 0;
  int32_t highest = 0;
  float lowY = points[0][1];
  float highY = points[0][1];
  for (int32_t i = 1; i < count; ++i) {
    const float y = points[i][1];
    const bool lower = y < lowY;
    const bool higher = y >= highY;
    lowest = lower ? i : lowest;
    lowY = lower ? y : lowY;
    highest = higher ? i : highest;
    highY = higher ? y : highY;
  }
  if (lowest == highest) return 0;  // every point at one height: a line

  const float* low = points[lowest];
  const float* high = points[highest];
  float nx = high[1] - low[1];
  float ny = low[0] - high[0];
  Normalize2(&nx, &ny);

  int32_t right[CONVEX_HULL_MAX_POINTS];
  int32_t left[CONVEX_HULL_MAX_POINTS];
  int32_t rightCount = 0;
  int32_t leftCount = 0;
  int32_t r = -1;
  int32_t l = -1;
  float rDist = 0.001f;
  float lDist = -0.001f;
  for (int32_t i = 0; i < count; ++i) {
    if (i == lowest || i == highest) continue;
    const float d = nx * (points[i][0] - low[0]) + ny * (points[i][1] - low[1]);
    // Branch-free: which side a point falls is unpredictable.
    const bool isRight = d >= 0.0f;
    right[rightCount] = i;
    left[leftCount] = i;
    rightCount += isRight ? 1 : 0;
    leftCount += isRight ? 0 : 1;
    const bool newR = d > rDist;  // implies the right group
    r = newR ? i : r;
    rDist = newR ? d : rDist;
    const bool newL = d < lDist;
    l = newL ? i : l;
    lDist = newL ? d : lDist;
  }
  if (r < 0 && l < 0) return 0;

  HullBuild build;
  build.points = points;
  build.next[lowest] = highest;
  build.next[highest] = lowest;
  build.count = 2;
  auto removeFrom = [](int32_t* group, int32_t* groupCount, int32_t point) {
    int32_t rest = 0;
    for (int32_t i = 0; i < *groupCount; ++i) {
      if (group[i] != point) group[rest++] = group[i];
    }
    *groupCount = rest;
  };
  if (r >= 0) {
    HullInsertAfter(&build, highest, r);
    removeFrom(right, &rightCount, r);
    HullRefine(&build, r, lowest, right, rightCount);
    HullRefine(&build, highest, r, right, rightCount);
  }
  if (l >= 0) {
    HullInsertAfter(&build, lowest, l);
    removeFrom(left, &leftCount, l);
    HullRefine(&build, l, highest, left, leftCount);
    HullRefine(&build, lowest, l, left, leftCount);
  }

  int32_t at = lowest;
  for (int32_t i = 0; i < build.count; ++i) {
    hullOut[i][0] = points[at][0] + originX;
    hullOut[i][1] = points[at][1] + originY;
    at = build.next[at];
  }
  return build.count;
}

}  // namespace reference

// The hull to the bit as the reference builds it, over what the walk hands
// it: outlines clipped along several paths (points repeated, points on the
// edges between corners, nearly collinear runs), points far from the
// origin, and random clouds of 3 to 64 points.
TEST(ConvexHull, MatchesTheReferenceToTheBit) {
  std::mt19937 rng(15602);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 4), sides(3, 9), count(3, 64);
  int nonEmpty = 0, empty = 0;
  for (int trial = 0; trial < 20000; ++trial) {
    std::vector<std::array<float, 2>> points;
    const float ox = unit(rng) * 4000.0f, oy = unit(rng) * 4000.0f;
    switch (kind(rng)) {
      case 0: {  // a clipped quad seen along two or three paths
        const float hw = std::fabs(unit(rng)) * 150.0f + 1.0f, hh = std::fabs(unit(rng)) * 60.0f + 1.0f;
        const int paths = 1 + (trial % 3);
        for (int p = 0; p < paths; ++p) {
          const float cut = unit(rng) * hw;
          points.push_back({ox - hw, oy - hh});
          points.push_back({ox - hw, oy + hh});
          points.push_back({ox + cut, oy + hh});
          points.push_back({ox + cut, oy - hh});
        }
        break;
      }
      case 1: {  // a regular polygon with points put on its edges
        const int n = sides(rng);
        const float r = std::fabs(unit(rng)) * 200.0f + 0.01f;
        for (int i = 0; i < n; ++i) {
          const float a0 = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
          const float a1 = 6.2831853f * static_cast<float>(i + 1) / static_cast<float>(n);
          const float x0 = ox + r * std::cos(a0), y0 = oy + r * std::sin(a0);
          const float x1 = ox + r * std::cos(a1), y1 = oy + r * std::sin(a1);
          const float t = std::fabs(unit(rng));
          points.push_back({x0, y0});
          points.push_back({x0 + (x1 - x0) * t, y0 + (y1 - y0) * t});
        }
        break;
      }
      case 2: {  // nearly collinear
        const int n = count(rng);
        const float dx = unit(rng), dy = unit(rng);
        for (int i = 0; i < n; ++i) {
          const float s = unit(rng) * 100.0f;
          points.push_back({ox + dx * s + unit(rng) * 0.0008f, oy + dy * s + unit(rng) * 0.0008f});
        }
        break;
      }
      case 3: {  // a small integer grid with repeats
        const int n = count(rng);
        for (int i = 0; i < n; ++i)
          points.push_back({std::round(unit(rng) * 3.0f), std::round(unit(rng) * 3.0f)});
        break;
      }
      default: {  // a cloud
        const int n = count(rng);
        for (int i = 0; i < n; ++i) points.push_back({ox + unit(rng) * 300.0f, oy + unit(rng) * 300.0f});
        break;
      }
    }
    if (points.size() > CONVEX_HULL_MAX_POINTS) points.resize(CONVEX_HULL_MAX_POINTS);
    auto copy = points;
    float expected[CONVEX_HULL_MAX_POINTS][2], got[CONVEX_HULL_MAX_POINTS][2];
    const int32_t n = static_cast<int32_t>(points.size());
    const int32_t e = reference::ReferenceHull(reinterpret_cast<float(*)[2]>(copy.data()), n, expected);
    const int32_t g = ConvexHull2D(reinterpret_cast<float(*)[2]>(points.data()), n, got);
    ASSERT_EQ(g, e) << "trial " << trial;
    ASSERT_EQ(std::memcmp(got, expected, sizeof(float[2]) * static_cast<size_t>(e)), 0) << "trial " << trial;
    // The points are left moved as the reference leaves them.
    ASSERT_EQ(std::memcmp(points.data(), copy.data(), sizeof(float[2]) * points.size()), 0) << "trial " << trial;
    (e ? nonEmpty : empty) += 1;
  }
  EXPECT_GT(nonEmpty, 10000);
  EXPECT_GT(empty, 1000);
}

TEST(ConvexHull, RandomSetsAgainstBruteForce) {
  std::mt19937 rng(154);
  std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
  for (int trial = 0; trial < 200; ++trial) {
    const int32_t count = 3 + trial % 62;
    std::vector<std::array<float, 2>> points(count);
    for (auto& p : points) p = {coord(rng), coord(rng)};
    const auto original = points;
    float hull[CONVEX_HULL_MAX_POINTS][2];
    const int32_t n = ConvexHull2D(reinterpret_cast<float(*)[2]>(points.data()), count, hull);
    ASSERT_GE(n, 3);
    // Clockwise: every turn is to the right, and every point lies on the
    // inner side of every edge (within the tolerance).
    for (int32_t i = 0; i < n; ++i) {
      const float* a = hull[i];
      const float* b = hull[(i + 1) % n];
      const float ex = b[0] - a[0], ey = b[1] - a[1];
      const float len = std::sqrt(ex * ex + ey * ey);
      for (const auto& p : original) {
        const float cross = (ex * (p[1] - a[1]) - ey * (p[0] - a[0])) / len;
        EXPECT_LE(cross, 0.002f) << "trial " << trial;
      }
    }
    // The hull starts at the lowest point.
    float lowest = original[0][1];
    for (const auto& p : original) lowest = std::fmin(lowest, p[1]);
    EXPECT_NEAR(hull[0][1], lowest, 1e-4f);
    // Every hull point is an input point.
    for (int32_t i = 0; i < n; ++i) {
      bool found = false;
      for (const auto& p : original) found |= std::fabs(p[0] - hull[i][0]) < 1e-3f && std::fabs(p[1] - hull[i][1]) < 1e-3f;
      EXPECT_TRUE(found);
    }
  }
}

TEST_F(Frustum, SmallHullGetsEdgePlanesThatBoundThePortal) {
  Dvar_SetFloat(bevels_, 0.0f);
  Dvar_SetFloat(minClip_, 0.0f);
  R_SetupViewFrustum(&view_, 0);
  const auto hull = Portal(50.0f, {{0, -5}, {5, 0}, {0, 5}, {-5, 0}});
  DpvsPlane planes[PORTAL_MAX_PLANES];
  int32_t walkOn = -1;
  const int32_t n = PortalPlanes(hull, planes, &walkOn);
  ASSERT_EQ(n, 5);  // four edges, then the near plane
  EXPECT_EQ(walkOn, 1);
  float p[3];
  Ahead(100.0f, 0, 0, p);
  EXPECT_TRUE(InsideAll(planes, n, p));
  Ahead(100.0f, 9.0f, 0, p);  // inside the diamond's projection
  EXPECT_TRUE(InsideAll(planes, n, p));
  Ahead(100.0f, 7.0f, 7.0f, p);  // outside it
  EXPECT_FALSE(InsideAll(planes, n, p));
  // The near plane moved up to the portal.
  EXPECT_NEAR(PlaneDist(planes[4], hull[0].data()), 0.0f, 1e-3f);
  Ahead(49.0f, 0, 0, p);
  EXPECT_LT(PlaneDist(planes[4], p), 0.0f);

  Dvar_SetFloat(zfar_, 1000.0f);  // and the far plane follows
  R_SetupViewFrustum(&view_, 0);
  EXPECT_EQ(PortalPlanes(hull, planes, &walkOn), 6);
}

TEST_F(Frustum, ElevenPointHullGetsBevelsOnly) {
  R_SetupViewFrustum(&view_, 0);
  const auto hull = Portal(50.0f, Circle(11, 10.0f));
  DpvsPlane planes[PORTAL_MAX_PLANES];
  int32_t walkOn = -1;
  const int32_t n = PortalPlanes(hull, planes, &walkOn);
  EXPECT_EQ(n, 5);  // four bevels and the near plane
  EXPECT_EQ(walkOn, 1);
  float p[3];
  Ahead(100.0f, 0, 0, p);
  EXPECT_TRUE(InsideAll(planes, n, p));
  Ahead(100.0f, 21.0f, 0, p);
  EXPECT_FALSE(InsideAll(planes, n, p));
}

TEST_F(Frustum, BevelsNearlyParallelToAnEdgeAreDropped) {
  R_SetupViewFrustum(&view_, 0);
  // A screen-aligned rectangle: every bevel lies along an edge.
  const auto rect = Portal(50.0f, {{-5, -3}, {5, -3}, {5, 3}, {-5, 3}});
  DpvsPlane planes[PORTAL_MAX_PLANES];
  int32_t walkOn = -1;
  EXPECT_EQ(PortalPlanes(rect, planes, &walkOn), 5);
  // A diamond's edges lean 45 degrees off the bevels: kept above 0.71.
  const auto diamond = Portal(50.0f, {{0, -5}, {5, 0}, {0, 5}, {-5, 0}});
  Dvar_SetFloat(bevels_, 0.9f);
  EXPECT_EQ(PortalPlanes(diamond, planes, &walkOn), 9);
  // Bevels only: all four, and a small hull keeps its edges as well.
  Dvar_SetFloat(bevels_, 0.7f);
  Dvar_SetBool(bevelsOnly_, true);
  EXPECT_EQ(PortalPlanes(rect, planes, &walkOn), 9);
}

TEST_F(Frustum, ScreenAreaDecidesWhetherTheWalkGoesOn) {
  R_SetupViewFrustum(&view_, 0);
  DpvsPlane planes[PORTAL_MAX_PLANES];
  int32_t walkOn = -1;
  // 1 x 1 units at 1000: far below 2 % of the screen.
  const auto tiny = Portal(1000.0f, {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});
  PortalPlanes(tiny, planes, &walkOn);
  EXPECT_EQ(walkOn, 0);
  // 6 x 6 at 50: the screen spans 100 x 75 there, so 0.48 % ...
  const auto small = Portal(50.0f, {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}});
  PortalPlanes(small, planes, &walkOn);
  EXPECT_EQ(walkOn, 0);
  // ... and 20 x 20 is 5.3 %.
  const auto large = Portal(50.0f, {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}});
  PortalPlanes(large, planes, &walkOn);
  EXPECT_EQ(walkOn, 1);
  // A point closer than w = 0.125 counts as the full screen, even when the
  // whole screen would not be enough.
  Dvar_SetFloat(minClip_, 1.0f);
  auto close = Portal(50.0f, {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}});
  close[0][0] = kEye[0] + 0.1f;
  PortalPlanes(close, planes, &walkOn);
  EXPECT_EQ(walkOn, 1);
  PortalPlanes(large, planes, &walkOn);
  EXPECT_EQ(walkOn, 0);
}

TEST_F(Frustum, NearPlaneNeverMovesBack) {
  Dvar_SetFloat(bevels_, 0.0f);
  Dvar_SetFloat(minClip_, 0.0f);
  R_SetupViewFrustum(&view_, 0);
  // A portal the eye stands in: part of it lies behind the near plane.
  auto hull = Portal(0.0f, {{0, -5}, {5, 0}, {0, 5}, {-5, 0}});
  hull[0][0] -= 3.0f;
  DpvsPlane planes[PORTAL_MAX_PLANES];
  int32_t walkOn;
  const int32_t n = PortalPlanes(hull, planes, &walkOn);
  EXPECT_FLOAT_EQ(planes[n - 1].dist, R_GetWalkPlanes()->nearPlane.dist);
}

TEST(PolygonMinPlaneDist, MatchesBruteForceOnConvexPolygons) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 500; ++trial) {
    const int32_t n = 3 + trial % 20;
    std::vector<std::array<float, 3>> poly(n);
    const float start = unit(rng) * 3.0f;
    for (int32_t i = 0; i < n; ++i) {
      const float a = start - 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
      poly[i] = {10.0f * std::cos(a), 10.0f * std::sin(a), 3.0f};
    }
    DpvsPlane plane{{unit(rng), unit(rng), unit(rng)}, unit(rng) * 100.0f};
    float best = FLT_MAX;
    for (const auto& p : poly) best = std::fmin(best, PlaneDist(plane, p.data()));
    EXPECT_NEAR(R_PolygonMinPlaneDist(reinterpret_cast<const float(*)[3]>(poly.data()), n, &plane), best, 1e-3f)
        << "trial " << trial;
  }
}

TEST_F(Frustum, SunSidePlanesBoundTheColumnUnderThePortal) {
  DpvsWalkPlanes* walk = R_GetWalkPlanes();
  walk->eye[0] = 0.0f;
  walk->eye[1] = 0.0f;
  walk->eye[2] = 1.0f;  // the light shines straight down
  walk->eye[3] = 0.0f;
  walk->orthographic = true;
  // Counter-clockwise as seen from the light.
  const std::vector<std::array<float, 3>> hull = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  DpvsPlane planes[PORTAL_MAX_PLANES];
  const int32_t n = R_PortalSidePlanes(planes, 4, reinterpret_cast<const float(*)[3]>(hull.data()));
  ASSERT_EQ(n, 4);
  struct Case {
    float p[3];
    bool inside;
  } cases[] = {{{5, 5, -500}, true}, {{9.9f, 0.1f, 800}, true}, {{15, 5, -500}, false},
               {{5, -1, 0}, false},  {{-1, 5, 0}, false},       {{5, 11, 0}, false}};
  for (const Case& c : cases) EXPECT_EQ(InsideAll(planes, n, c.p), c.inside) << c.p[0] << " " << c.p[1];
  std::vector<std::array<float, 3>> eleven(11, {0, 0, 0});
  EXPECT_EQ(R_PortalSidePlanes(planes, 11, reinterpret_cast<const float(*)[3]>(eleven.data())), 0);
}

TEST_F(Frustum, PartitionRecordsAreCopiedWithNegatedDistances) {
  const DpvsPlane planes[3] = {{{1, 0, 0}, 5}, {{0, 1, 0}, -2}, {{0, 0, 1}, 0.5f}};
  R_SetPartitionFrustum(&view_, planes, 3, 1, 2);
  const CullFrustum* record = R_GetCullFrustum(2, 2);
  EXPECT_EQ(record->exclusionMask, 0x1040u);
  EXPECT_EQ(record->planeCount, 3u);
  CullPartitionFrustum out[3];
  R_GetPartitionFrustums(2, out);
  EXPECT_EQ(out[0].planeCount, 0u);
  ASSERT_EQ(out[1].planeCount, 3u);
  EXPECT_EQ(out[1].planes[0].dist, -5.0f);
  EXPECT_EQ(out[1].planes[1].dist, 2.0f);
  EXPECT_EQ(out[1].planes[1].normal[1], 1.0f);
  EXPECT_EQ(out[1].viewAxis[0][0], 1.0f);
}


namespace reference {

// The C library's fmin itself: a compiler may expand the call in place, and
// which of two zeros its expansion answers is not the library's choice.
float (*volatile const libraryFmin)(float, float) = ::fminf;

// The smallest value walk as first written, with the C library's fmin.
float PolygonMinPlaneDist(const float (*points)[3], int32_t count, const DpvsPlane* plane) {
  if (count <= 0) return 0.0f;
  const float tolerance = 1e-6f * std::fabs(plane->dist);
  auto value = [&](int32_t i) {
    return points[i][0] * plane->normal[0] + points[i][1] * plane->normal[1] + points[i][2] * plane->normal[2] +
           plane->dist;
  };
  const float first = value(0);
  const float last = value(count - 1);
  if (std::fabs(first - last) <= tolerance) {
    float best = first;
    for (int32_t i = 1; i < count; ++i) best = libraryFmin(best, value(i));
    return best;
  }
  float best;
  if (first < last) {
    best = first;
    for (int32_t i = 1; i < count - 1; ++i) {
      const float v = value(i);
      if (v > best + tolerance) break;
      best = libraryFmin(best, v);
    }
  } else {
    best = last;
    for (int32_t i = count - 2; i >= 1; --i) {
      const float v = value(i);
      if (v > best + tolerance) break;
      best = libraryFmin(best, v);
    }
  }
  return libraryFmin(best, last);
}

}  // namespace reference

// To the bit, signed zeros and NaNs included: outlines on the plane (every
// value a zero of either sign), a vertex at NaN or at infinity, and random
// convex outlines.
TEST(PolygonMinPlaneDist, MatchesTheLibraryMinimumToTheBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::vector<std::array<float, 3>> poly;
    DpvsPlane plane;
  };
  std::vector<Case> cases = {
      {{{0, 1, 0}, {-0.0f, 2, 0}, {0, 3, 1}, {-0.0f, 0, 1}}, {{1, 0, 0}, 0.0f}},
      {{{-0.0f, 1, 0}, {0, 2, 0}, {-0.0f, 3, 1}}, {{1, 0, 0}, -0.0f}},
      {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {{-1, 0, 0}, 0.0f}},
      // Values +0, +0, -0: the library's minimum of two zeros is the second.
      {{{0, -1, -1}, {0, -2, -1}, {-0.0f, -3, -1}}, {{1, 0, 0}, -0.0f}},
      {{{-0.0f, -1, -1}, {0, -2, -1}, {-0.0f, -3, -1}, {0, -3, -2}}, {{1, 0, 0}, -0.0f}},
      {{{1, 0, 0}, {nan, 0, 0}, {3, 0, 0}, {2, 1, 0}}, {{1, 0, 0}, -1.0f}},
      {{{nan, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {{1, 0, 0}, -1.0f}},
      {{{1, 0, 0}, {2, 0, 0}, {nan, 0, 0}}, {{1, 0, 0}, 0.0f}},
      {{{1, 0, 0}, {-inf, 0, 0}, {3, 0, 0}}, {{1, 0, 0}, 5.0f}},
      {{{inf, 0, 0}, {2, 0, 0}, {-inf, 0, 0}}, {{1, 0, 0}, 0.0f}},
  };
  std::mt19937 rng(156156);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  for (int trial = 0; trial < 2000; ++trial) {
    Case c;
    const int32_t n = 3 + trial % 12;
    const float start = unit(rng) * 3.0f, r = 1.0f + std::fabs(unit(rng)) * 500.0f;
    for (int32_t i = 0; i < n; ++i) {
      const float a = start - 6.2831855f * static_cast<float>(i) / static_cast<float>(n);
      c.poly.push_back({r * std::cos(a), r * std::sin(a), unit(rng) < 0.0f ? 0.0f : 3.0f});
    }
    c.plane = {{unit(rng), unit(rng), trial % 3 == 0 ? 0.0f : unit(rng)}, trial % 4 == 0 ? 0.0f : unit(rng) * 100.0f};
    cases.push_back(c);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto* points = reinterpret_cast<const float(*)[3]>(cases[i].poly.data());
    const auto n = static_cast<int32_t>(cases[i].poly.size());
    const float expected = reference::PolygonMinPlaneDist(points, n, &cases[i].plane);
    const float got = R_PolygonMinPlaneDist(points, n, &cases[i].plane);
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof(float)), 0) << "case " << i << ": " << got << " vs " << expected;
  }
}

// With bevels the edge planes are made four edges at a time: an edge in
// line with the eye (its normal exactly zero) gives no plane, and every
// other edge's plane is the plane through the eye and the edge to the bit.
TEST_F(Frustum, AnEdgeInLineWithTheEyeGivesNoPlane) {
  Dvar_SetFloat(minClip_, 0.0f);
  R_SetupViewFrustum(&view_, 0);
  for (int32_t corners : {3, 6}) {
    // The edge from vertex 0 to vertex 1 runs straight away from the eye.
    std::vector<std::array<float, 3>> hull(static_cast<size_t>(corners));
    Ahead(50.0f, 0.0f, -5.0f, hull[0].data());
    Ahead(100.0f, 0.0f, -10.0f, hull[1].data());
    for (int32_t i = 2; i < corners; ++i)
      Ahead(100.0f, 10.0f * static_cast<float>(i - 1) / static_cast<float>(corners - 2), -10.0f + 3.0f * (i - 1),
            hull[static_cast<size_t>(i)].data());
    DpvsPlane planes[PORTAL_MAX_PLANES];
    int32_t walkOn = -1;
    const int32_t n = PortalPlanes(hull, planes, &walkOn);
    const int32_t edges = corners - 1;
    const int32_t bevels = n - edges - 1;  // then the edges, then the near plane
    ASSERT_GE(bevels, 0);
    ASSERT_LE(bevels, 4);
    for (int32_t i = 0; i < n; ++i)
      EXPECT_FALSE(planes[i].normal[0] == 0.0f && planes[i].normal[1] == 0.0f && planes[i].normal[2] == 0.0f)
          << corners << " corners, plane " << i;
    for (int32_t e = 0; e < edges; ++e) {
      const float* p0 = hull[static_cast<size_t>(e + 1)].data();
      const float* p1 = hull[static_cast<size_t>((e + 2) % corners)].data();
      const float a[3] = {p1[0] - kEye[0], p1[1] - kEye[1], p1[2] - kEye[2]};
      const float b[3] = {p0[0] - kEye[0], p0[1] - kEye[1], p0[2] - kEye[2]};
      float normal[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      const float inv = 1.0f / std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
      for (float& c : normal) c *= inv;
      const DpvsPlane expected{{normal[0], normal[1], normal[2]},
                               0.001f - (normal[0] * p0[0] + normal[1] * p0[1] + normal[2] * p0[2])};
      EXPECT_EQ(std::memcmp(&planes[bevels + e], &expected, sizeof(DpvsPlane)), 0)
          << corners << " corners, edge " << e + 1;
    }
  }
}

namespace reference {

void Normalize3(float* v) {
  const float lengthSq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (lengthSq == 0.0f) return;
  const float inv = 1.0f / std::sqrt(lengthSq);
  v[0] *= inv;
  v[1] *= inv;
  v[2] *= inv;
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The perspective edge normals, one edge at a time.
void EdgeNormals(const float (*points)[3], int32_t count, const float* eye, float (*out)[3]) {
  for (int32_t i = 0; i < count; ++i) {
    const float* p0 = points[i];
    const float* p1 = points[(i + 1) % count];
    const float a[3] = {p1[0] - eye[0], p1[1] - eye[1], p1[2] - eye[2]};
    const float b[3] = {p0[0] - eye[0], p0[1] - eye[1], p0[2] - eye[2]};
    out[i][0] = a[1] * b[2] - a[2] * b[1];
    out[i][1] = a[2] * b[0] - a[0] * b[2];
    out[i][2] = a[0] * b[1] - a[1] * b[0];
    Normalize3(out[i]);
  }
}

// The portal frustum as the rules read, a point and a plane at a time.
int32_t PortalFrustumPlanes(float bevelDot, bool bevelsOnlySetting, float minClip, DpvsPlane* out, int32_t n,
                            const float (*hull)[3], int32_t* walkOn) {
  const DpvsWalkPlanes* walk = R_GetWalkPlanes();
  const DpvsCullMatrices* m = R_GetCullMatrices();
  if (n > CONVEX_HULL_MAX_POINTS) n = CONVEX_HULL_MAX_POINTS;
  if (n < 3) {
    *walkOn = 0;
    return 0;
  }
  const bool small = n <= PORTAL_SMALL_HULL_POINTS;
  bool bevelsOnly = true, bevels = true;
  if (small && !bevelsOnlySetting) {
    bevelsOnly = false;
    bevels = bevelDot > 0.0f;
  }
  float normals[CONVEX_HULL_MAX_POINTS][3];
  EdgeNormals(hull, n, walk->eye, normals);
  int32_t count = 0;
  if (!bevels && !(minClip > 0.0f)) {
    *walkOn = 1;
  } else {
    float lo[2] = {1.0f, 1.0f}, hi[2] = {-1.0f, -1.0f};
    float projected[CONVEX_HULL_MAX_POINTS][2];
    bool close = false;
    for (int32_t i = 0; i < n && !close; ++i) {
      const float in[4] = {hull[i][0], hull[i][1], hull[i][2], 1.0f};
      float clip[4];
      MatrixTransformVector44(in, m->culling, clip);
      if (clip[3] < 0.125f) {
        close = true;
        break;
      }
      const float invW = 1.0f / clip[3];
      projected[i][0] = clip[0] * invW;
      projected[i][1] = clip[1] * invW;
      if (projected[i][0] < lo[0]) lo[0] = projected[i][0];
      if (projected[i][0] > hi[0]) hi[0] = projected[i][0];
      if (projected[i][1] < lo[1]) lo[1] = projected[i][1];
      if (projected[i][1] > hi[1]) hi[1] = projected[i][1];
    }
    if (close) {
      lo[0] = lo[1] = -1.0f;
      hi[0] = hi[1] = 1.0f;
      *walkOn = 1;
    } else if (minClip > (hi[1] - lo[1]) * (hi[0] - lo[0]) * 0.25f) {
      *walkOn = 0;
    } else {
      float doubled = 0.0f;
      for (int32_t i = 0; i < n; ++i)
        doubled += projected[i][0] * (projected[(i + 1) % n][1] - projected[(i + n - 1) % n][1]);
      *walkOn = minClip <= 0.125f * doubled ? 1 : 0;
    }
    if (bevels) {
      const float screen[4][2] = {{lo[0], hi[1]}, {lo[0], lo[1]}, {hi[0], lo[1]}, {hi[0], hi[1]}};
      float corners[4][3];
      for (int32_t k = 0; k < 4; ++k) {
        const float clip[4] = {screen[k][0], screen[k][1], 1.0f, 1.0f};
        float world[4];
        MatrixTransformVector44(clip, m->inverse, world);
        const float invW = 1.0f / world[3];
        for (int32_t c = 0; c < 3; ++c) corners[k][c] = world[c] * invW;
      }
      float cornerNormals[4][3];
      EdgeNormals(corners, 4, walk->eye, cornerNormals);
      for (int32_t k = 0; k < 4; ++k) {
        bool covered = false;
        for (int32_t i = 0; i < n && !bevelsOnly; ++i) covered = covered || Dot3(cornerNormals[k], normals[i]) > bevelDot;
        if (covered) continue;
        const float d = Dot3(cornerNormals[k], corners[k]);
        out[count++] = {{cornerNormals[k][0], cornerNormals[k][1], cornerNormals[k][2]},
                        std::fmax(0.001f, 1e-6f * std::fabs(d)) - d};
      }
    }
  }
  if (small) {
    for (int32_t i = 0; i < n; ++i) {
      if (normals[i][0] == 0.0f && normals[i][1] == 0.0f && normals[i][2] == 0.0f) continue;
      out[count++] = {{normals[i][0], normals[i][1], normals[i][2]}, 0.001f - Dot3(normals[i], hull[i])};
    }
  }
  DpvsPlane nearPlane = walk->currentNearPlane ? *walk->currentNearPlane : walk->nearPlane;
  const float nearest = PolygonMinPlaneDist(hull, n, &nearPlane);
  if (nearest > 0.0f) nearPlane.dist -= nearest;
  out[count++] = nearPlane;
  if (walk->farPlanePtr) out[count++] = *walk->farPlanePtr;
  return count;
}

}  // namespace reference

// The portal frustum to the bit against the rules applied a point and a
// plane at a time: hulls of 3 to 64 points (groups of four and partial
// ones), some reaching behind the eye or almost edge-on, with bevels off,
// on, tight and alone, a minimum screen area and a far plane.
TEST_F(Frustum, PortalPlanesMatchThePlainRulesToTheBit) {
  std::mt19937 rng(15615);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> sides(3, 14), many(11, 64), coin(0, 3);
  struct Setting {
    float bevels;
    bool bevelsOnly;
    float minClip;
    float zfar;
  };
  const Setting settings[] = {{0.7f, false, 0.0f, 0.0f},  {0.0f, false, 0.0f, 0.0f}, {0.0f, false, 0.02f, 1000.0f},
                              {0.95f, false, 0.02f, 0.0f}, {0.7f, true, 0.0f, 3000.0f}, {0.3f, false, 0.5f, 0.0f}};
  int32_t compared = 0, behind = 0;
  for (const Setting& setting : settings) {
    Dvar_SetFloat(bevels_, setting.bevels);
    Dvar_SetBool(bevelsOnly_, setting.bevelsOnly);
    Dvar_SetFloat(minClip_, setting.minClip);
    Dvar_SetFloat(zfar_, setting.zfar);
    R_SetupViewFrustum(&view_, 0);
    for (int trial = 0; trial < 400; ++trial) {
      const int32_t n = coin(rng) == 0 ? many(rng) : sides(rng);
      const float dist = 5.0f + std::fabs(unit(rng)) * 400.0f;
      const float radius = 0.5f + std::fabs(unit(rng)) * dist;
      const float cx = unit(rng) * dist * 0.5f, cy = unit(rng) * dist * 0.4f;
      std::vector<std::array<float, 2>> screen(static_cast<size_t>(n));
      const float start = unit(rng) * 3.0f;
      for (int32_t i = 0; i < n; ++i) {
        const float a = start + 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        screen[static_cast<size_t>(i)] = {cx + radius * std::cos(a), cy + radius * std::sin(a)};
      }
      auto hull = Portal(dist, screen);
      if (coin(rng) == 0) {  // one point pulled back to or behind the eye
        hull[0][0] = kEye[0] + unit(rng) * 2.0f;
        ++behind;
      }
      if (coin(rng) == 0) hull[1] = hull[0];  // a repeated point: a zero normal
      DpvsPlane got[PORTAL_MAX_PLANES + 4], want[PORTAL_MAX_PLANES + 4];
      int32_t gotWalk = -1, wantWalk = -1;
      const int32_t g = PortalPlanes(hull, got, &gotWalk);
      const int32_t w = reference::PortalFrustumPlanes(setting.bevels, setting.bevelsOnly, setting.minClip, want, n,
                                                       reinterpret_cast<const float(*)[3]>(hull.data()), &wantWalk);
      ASSERT_EQ(g, w) << "setting " << (&setting - settings) << ", trial " << trial;
      EXPECT_EQ(gotWalk, wantWalk) << "setting " << (&setting - settings) << ", trial " << trial;
      EXPECT_EQ(std::memcmp(got, want, sizeof(DpvsPlane) * static_cast<size_t>(g)), 0)
          << "setting " << (&setting - settings) << ", trial " << trial;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 2400);
  EXPECT_GT(behind, 300);
}

}  // namespace
