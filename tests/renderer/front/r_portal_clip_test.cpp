// The portal walk's clipping and plane building against plain references:
// one polygon clipped by one plane as the rule reads (every point judged,
// nothing skipped), and whole walks over random grid worlds whose
// activations (cell, plane count, skip count, every plane bit for bit), cell
// bits, expansions and pool flushes are recorded as digests. The walk's
// faster clipping and plane building (one pass judging a polygon whole,
// four edges normalised at a time) must give exactly what the plain walk
// gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>
#include <vector>

#include "core/dvars/dvar.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_view.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {

// One plane, as the rule reads: dist = n.p + d - 0.001, behind below -0.001,
// in front above 0.001; no point in front empties it, no point behind keeps
// it; else points on or in front are kept and the crossings between points
// strictly on different sides are added, at most 128 points.
std::vector<std::array<float, 3>> ReferenceClip(const std::vector<std::array<float, 3>>& in, const DpvsPlane& plane,
                                                bool* unchanged) {
  const size_t n = in.size();
  std::vector<float> dist(n);
  std::vector<int> side(n);
  bool front = false, behind = false;
  for (size_t i = 0; i < n; ++i) {
    const float* p = in[i].data();
    dist[i] = p[0] * plane.normal[0] + p[1] * plane.normal[1] + p[2] * plane.normal[2] + plane.dist - 0.001f;
    side[i] = dist[i] < -0.001f ? -1 : dist[i] > 0.001f ? 1 : 0;
    front = front || side[i] == 1;
    behind = behind || side[i] == -1;
  }
  *unchanged = false;
  if (!front) return {};
  if (!behind) {
    *unchanged = true;
    return in;
  }
  std::vector<std::array<float, 3>> out;
  for (size_t i = 0; i < n && out.size() < R_PORTAL_CLIP_POINTS; ++i) {
    const size_t next = (i + 1) % n;
    if (side[i] >= 0) out.push_back(in[i]);
    if (side[i] != 0 && side[next] != 0 && side[i] != side[next] && out.size() < R_PORTAL_CLIP_POINTS) {
      const float t = dist[i] / (dist[i] - dist[next]);
      std::array<float, 3> q;
      for (int k = 0; k < 3; ++k) q[k] = in[i][k] + (in[next][k] - in[i][k]) * t;
      out.push_back(q);
    }
  }
  return out;
}

TEST(PortalClip, OnePlaneMatchesThePlainRuleBitForBit) {
  std::mt19937 rng(1567);
  std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> sides(1, 12);
  std::uniform_int_distribution<int> kind(0, 3);
  int clipped = 0, kept = 0, emptied = 0;
  for (int round = 0; round < 20000; ++round) {
    // A polygon around a centre: random points on a circle in a random plane,
    // some rounded onto the cutting plane so that "on" points occur.
    const int n = kind(rng) == 0 ? sides(rng) * 10 : sides(rng);
    const float c[3] = {coord(rng), coord(rng), coord(rng)};
    const float radius = std::fabs(unit(rng)) * 300.0f + 0.01f;
    float u[3] = {unit(rng), unit(rng), unit(rng)}, v[3] = {unit(rng), unit(rng), unit(rng)};
    std::vector<std::array<float, 3>> poly(n);
    for (int i = 0; i < n; ++i) {
      const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
      for (int k = 0; k < 3; ++k) poly[i][k] = c[k] + radius * (std::cos(a) * u[k] + std::sin(a) * v[k]);
    }
    DpvsPlane plane{};
    float len = 0.0f;
    do {
      for (float& x : plane.normal) x = unit(rng);
      len = std::sqrt(plane.normal[0] * plane.normal[0] + plane.normal[1] * plane.normal[1] +
                      plane.normal[2] * plane.normal[2]);
    } while (len < 0.1f);
    for (float& x : plane.normal) x /= len;
    const float through = -(c[0] * plane.normal[0] + c[1] * plane.normal[1] + c[2] * plane.normal[2]);
    plane.dist = through + unit(rng) * radius * 1.5f;
    if (kind(rng) == 0) {
      // A plane through a vertex, so that one point sits on it.
      const auto& p = poly[0];
      plane.dist = 0.001f - (p[0] * plane.normal[0] + p[1] * plane.normal[1] + p[2] * plane.normal[2]);
    }

    bool unchanged = false;
    const auto expected = ReferenceClip(poly, plane, &unchanged);
    float buffer[R_PORTAL_CLIP_POINTS][3];
    const float(*points)[3] = reinterpret_cast<const float(*)[3]>(poly.data());
    int32_t count = n;
    const float(*result)[3] = R_ClipPolygonToPlane(points, &count, &plane, buffer);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "round " << round;
    if (unchanged) {
      EXPECT_EQ(result, points) << "round " << round;
      ++kept;
    } else if (expected.empty()) {
      ++emptied;
    } else {
      EXPECT_EQ(result, buffer) << "round " << round;
      ++clipped;
    }
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(std::memcmp(result[i], expected[i].data(), sizeof(float) * 3), 0) << "round " << round << " point " << i;
  }
  EXPECT_GT(clipped, 1000);
  EXPECT_GT(kept, 1000);
  EXPECT_GT(emptied, 1000);
}

// A random convex polygon: points on an ellipse in a random plane.
std::vector<std::array<float, 3>> RandomPolygon(std::mt19937& rng, int n) {
  std::uniform_real_distribution<float> coord(-3000.0f, 3000.0f), unit(-1.0f, 1.0f);
  const float c[3] = {coord(rng), coord(rng), coord(rng)};
  const float ru = std::fabs(unit(rng)) * 300.0f + 0.01f, rv = std::fabs(unit(rng)) * 300.0f + 0.01f;
  const float u[3] = {unit(rng), unit(rng), unit(rng)}, v[3] = {unit(rng), unit(rng), unit(rng)};
  std::vector<std::array<float, 3>> poly(n);
  for (int i = 0; i < n; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
    for (int k = 0; k < 3; ++k) poly[i][k] = c[k] + ru * std::cos(a) * u[k] + rv * std::sin(a) * v[k];
  }
  return poly;
}

// A unit plane near the polygon: through its centre moved by up to 1.2
// radii, or through one of its vertices (a point on the plane), or the
// polygon's own plane through its first three points (every point on it).
DpvsPlane RandomPlaneNear(std::mt19937& rng, const std::vector<std::array<float, 3>>& poly) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> kind(0, 9);
  std::uniform_int_distribution<size_t> vertex(0, poly.size() - 1);
  DpvsPlane plane{};
  float c[3] = {0, 0, 0};
  for (const auto& p : poly)
    for (int k = 0; k < 3; ++k) c[k] += p[k] / static_cast<float>(poly.size());
  const int which = kind(rng);
  if (which == 0 && poly.size() >= 3) {
    const float a[3] = {poly[1][0] - poly[0][0], poly[1][1] - poly[0][1], poly[1][2] - poly[0][2]};
    const float b[3] = {poly[2][0] - poly[0][0], poly[2][1] - poly[0][1], poly[2][2] - poly[0][2]};
    plane.normal[0] = a[1] * b[2] - a[2] * b[1];
    plane.normal[1] = a[2] * b[0] - a[0] * b[2];
    plane.normal[2] = a[0] * b[1] - a[1] * b[0];
  } else {
    for (float& x : plane.normal) x = unit(rng);
  }
  const float len = std::sqrt(plane.normal[0] * plane.normal[0] + plane.normal[1] * plane.normal[1] +
                              plane.normal[2] * plane.normal[2]);
  if (len < 1e-3f) plane.normal[0] = 1.0f, plane.normal[1] = plane.normal[2] = 0.0f;
  else
    for (float& x : plane.normal) x /= len;
  const auto dot = [&](const float* p) {
    return p[0] * plane.normal[0] + p[1] * plane.normal[1] + p[2] * plane.normal[2];
  };
  float radius = 0.0f;
  for (const auto& p : poly) radius = std::max(radius, std::fabs(dot(p.data()) - dot(c)));
  if (which == 0) plane.dist = -dot(poly[0].data());
  else if (which <= 2) plane.dist = 0.001f - dot(poly[vertex(rng)].data());
  else plane.dist = -dot(c) + unit(rng) * radius * 1.2f;
  return plane;
}

// A portal's outline clipped by a whole plane list (extra plane, far plane,
// then the list) gives what the one-plane rule gives applied plane after
// plane, to the bit, and a portal is outside a list exactly when one plane
// has every vertex at or below 0: over random outlines of 3 to 40 points
// (above 32 the walk clips plane by plane) and lists of 0 to 16 planes.
TEST(PortalClip, APlaneListClipsAsTheOnePlaneRuleAppliedInTurn) {
  std::mt19937 rng(15601);
  std::uniform_int_distribution<int> sides(3, 40), listSize(0, PORTAL_MAX_PLANES), coin(0, 3);
  DpvsWalkPlanes* walk = R_GetWalkPlanes();
  const DpvsWalkPlanes saved = *walk;
  int emptied = 0, whole = 0, cut = 0, outside = 0;
  float buffers[2][R_PORTAL_CLIP_POINTS][3];
  for (int round = 0; round < 6000; ++round) {
    const int n = coin(rng) == 0 ? sides(rng) : 3 + coin(rng) * 2;
    auto poly = RandomPolygon(rng, n);
    std::vector<DpvsPlane> planes(static_cast<size_t>(listSize(rng)));
    for (DpvsPlane& p : planes) p = RandomPlaneNear(rng, poly);
    // Most planes of a walk leave the outline whole: push some well back.
    for (DpvsPlane& p : planes)
      if (coin(rng) != 0) p.dist += 1000.0f;
    DpvsPlane extra = RandomPlaneNear(rng, poly);
    if (coin(rng) != 0) extra.dist += 1000.0f;
    const bool useExtra = coin(rng) != 0;
    walk->farPlane = RandomPlaneNear(rng, poly);
    walk->farPlane.dist += 800.0f;
    walk->farPlanePtr = coin(rng) == 0 ? &walk->farPlane : nullptr;

    std::vector<const DpvsPlane*> order;
    if (useExtra) order.push_back(&extra);
    if (walk->farPlanePtr) order.push_back(walk->farPlanePtr);
    for (const DpvsPlane& p : planes) order.push_back(&p);
    std::vector<std::array<float, 3>> expected = poly;
    bool anyCut = false;
    for (const DpvsPlane* p : order) {
      if (expected.empty()) break;
      bool unchanged = false;
      expected = ReferenceClip(expected, *p, &unchanged);
      anyCut = anyCut || !unchanged;
    }
    bool expectedOutside = false;
    for (const DpvsPlane& p : planes) {
      bool all = true;
      for (const auto& v : poly)
        all = all && v[0] * p.normal[0] + v[1] * p.normal[1] + v[2] * p.normal[2] + p.dist <= 0.0f;
      expectedOutside = expectedOutside || all;
    }

    GfxPortal portal{};
    portal.vertices = reinterpret_cast<float(*)[3]>(poly.data());
    portal.vertexCount = static_cast<uint8_t>(n);
    const float(*out)[3] = nullptr;
    const int32_t count = R_ClipPortalToPlanes(&portal, useExtra ? &extra : nullptr, planes.data(),
                                               static_cast<int32_t>(planes.size()), buffers, &out);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "round " << round;
    if (!anyCut) {
      EXPECT_EQ(out, portal.vertices) << "round " << round;
    }
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(std::memcmp(out[i], expected[i].data(), sizeof(float) * 3), 0) << "round " << round << " point " << i;
    EXPECT_EQ(R_IsPortalOutsidePlanes(&portal, planes.data(), static_cast<int32_t>(planes.size())), expectedOutside)
        << "round " << round;
    emptied += expected.empty() ? 1 : 0;
    whole += !anyCut ? 1 : 0;
    cut += anyCut && !expected.empty() ? 1 : 0;
    outside += expectedOutside ? 1 : 0;
  }
  *walk = saved;
  EXPECT_GT(emptied, 300);
  EXPECT_GT(whole, 300);
  EXPECT_GT(cut, 300);
  EXPECT_GT(outside, 300);
}

// The portal tests judge a polygon against eight planes a register where
// the processor can and four elsewhere: both give the same clipped points
// and the same rejection, to the bit, over a table of awkward cases (every
// plane count, so both the paired and the odd last group are judged, and a
// cut restarting the judgement in the middle of a pair) and random lists.
TEST(PortalClip, EightAndFourLaneJudgementsGiveTheSameBits) {
  if (R_SetPortalLaneWidth(8) != 8) GTEST_SKIP() << "no eight-lane judgement on this processor";
  std::mt19937 rng(15603);
  std::uniform_int_distribution<int> coin(0, 3);
  DpvsWalkPlanes* walk = R_GetWalkPlanes();
  const DpvsWalkPlanes saved = *walk;
  using Poly = std::vector<std::array<float, 3>>;
  auto square = [](float half) {
    return Poly{{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
  };
  Poly line;  // every point on one line: no area
  for (int i = 0; i < 5; ++i) line.push_back({static_cast<float>(i), 2.0f * static_cast<float>(i), 0.0f});
  const Poly point(6, {3.0f, 3.0f, 3.0f});  // one point repeated
  struct Shape {
    const char* name;
    Poly poly;
  };
  const Shape shapes[] = {
      {"triangle", {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}},
      {"square", square(64.0f)},
      {"collinear", line},
      {"one point", point},
      {"32 points", RandomPolygon(rng, 32)},
      {"255 points", RandomPolygon(rng, UINT8_MAX)},
      {"far away", [] {
         Poly p{{1e6f, 1e6f, 5}, {1e6f + 3, 1e6f, 5}, {1e6f + 3, 1e6f + 3, 5}};
         return p;
       }()},
  };
  // Planes nearly parallel to the outline's z = 0 plane, straddling the
  // tolerance band, and planes through a vertex (a value of exactly 0).
  auto planesFor = [&](const Poly& poly, int count, int kind) {
    std::vector<DpvsPlane> planes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      DpvsPlane& p = planes[static_cast<size_t>(i)];
      if (kind == 0) {
        p = RandomPlaneNear(rng, poly);
      } else if (kind == 1) {
        // Points just either side of the tolerance; the sixth plane level
        // with it at a value of exactly the tolerance above it (in front
        // needs more than that).
        const bool level = i == 5;
        const float tilt = level ? 0.0f : 1e-6f * static_cast<float>(i + 1);
        p.normal[0] = tilt, p.normal[1] = -tilt, p.normal[2] = 1.0f;
        p.dist = level ? 0.002f : 0.00205f + 1e-5f * static_cast<float>(i % 3 - 1);
      } else {
        p = RandomPlaneNear(rng, poly);
        if (i % 2 == 0) p.dist += 1000.0f;  // keeps it whole: the judgement goes on past it
      }
    }
    return planes;
  };
  float buffers4[2][R_PORTAL_CLIP_POINTS][3], buffers8[2][R_PORTAL_CLIP_POINTS][3];
  int compared = 0, cutsCompared = 0;
  for (const Shape& shape : shapes) {
    for (int count = 0; count <= PORTAL_MAX_PLANES; ++count) {
      for (int kind = 0; kind < 3; ++kind) {
        for (int round = 0; round < 4; ++round) {
          const std::vector<DpvsPlane> planes = planesFor(shape.poly, count, kind);
          DpvsPlane extra = RandomPlaneNear(rng, shape.poly);
          extra.dist += 50.0f;
          const bool useExtra = round & 1;
          walk->farPlane = RandomPlaneNear(rng, shape.poly);
          walk->farPlane.dist += 500.0f;
          walk->farPlanePtr = round & 2 ? &walk->farPlane : nullptr;
          GfxPortal portal{};
          portal.vertices = reinterpret_cast<float(*)[3]>(const_cast<std::array<float, 3>*>(shape.poly.data()));
          portal.vertexCount = static_cast<uint8_t>(shape.poly.size());
          const float(*out4)[3] = nullptr;
          const float(*out8)[3] = nullptr;
          ASSERT_EQ(R_SetPortalLaneWidth(4), 4);
          const int32_t n4 = R_ClipPortalToPlanes(&portal, useExtra ? &extra : nullptr, planes.data(), count,
                                                  buffers4, &out4);
          const bool outside4 = R_IsPortalOutsidePlanes(&portal, planes.data(), count);
          ASSERT_EQ(R_SetPortalLaneWidth(8), 8);
          const int32_t n8 = R_ClipPortalToPlanes(&portal, useExtra ? &extra : nullptr, planes.data(), count,
                                                  buffers8, &out8);
          const bool outside8 = R_IsPortalOutsidePlanes(&portal, planes.data(), count);
          const std::string where = std::string(shape.name) + ", " + std::to_string(count) + " planes, kind " +
                                    std::to_string(kind) + ", round " + std::to_string(round);
          ASSERT_EQ(n4, n8) << where;
          EXPECT_EQ(outside4, outside8) << where;
          EXPECT_EQ(out4 == portal.vertices, out8 == portal.vertices) << where;
          for (int32_t i = 0; i < n4; ++i)
            ASSERT_EQ(std::memcmp(out4[i], out8[i], sizeof(float) * 3), 0) << where << ", point " << i;
          ++compared;
          cutsCompared += n4 > 0 && out4 != portal.vertices ? 1 : 0;
        }
      }
    }
  }
  *walk = saved;
  R_SetPortalLaneWidth(8);
  EXPECT_GT(cutsCompared, compared / 10);
}

// A portal's vertex count is a byte, so a map may give an outline of up to
// 255 points, which the clip takes whole before its output stops at 128:
// outlines of 129 to 255 points clip as the plain rule does (past the first
// plane's distances a short table overran the stack).
TEST(PortalClip, OutlinesLongerThanTheClipsOutputClipAsThePlainRule) {
  std::mt19937 rng(15602);
  std::uniform_int_distribution<int> sides(R_PORTAL_CLIP_POINTS + 1, UINT8_MAX), coin(0, 3);
  DpvsWalkPlanes* walk = R_GetWalkPlanes();
  const DpvsWalkPlanes saved = *walk;
  walk->farPlanePtr = nullptr;
  float buffers[2][R_PORTAL_CLIP_POINTS][3];
  int capped = 0, whole = 0;
  for (int round = 0; round < 400; ++round) {
    const int n = round < 2 ? UINT8_MAX : sides(rng);
    auto poly = RandomPolygon(rng, n);
    std::vector<DpvsPlane> planes(1 + static_cast<size_t>(coin(rng)));
    for (DpvsPlane& p : planes) p = RandomPlaneNear(rng, poly);
    if (round % 4 == 0) planes[0].dist += 100000.0f;  // the first plane keeps it whole
    std::vector<std::array<float, 3>> expected = poly;
    for (const DpvsPlane& p : planes) {
      if (expected.empty()) break;
      bool unchanged = false;
      expected = ReferenceClip(expected, p, &unchanged);
    }
    GfxPortal portal{};
    portal.vertices = reinterpret_cast<float(*)[3]>(poly.data());
    portal.vertexCount = static_cast<uint8_t>(n);
    const float(*out)[3] = nullptr;
    const int32_t count = R_ClipPortalToPlanes(&portal, nullptr, planes.data(), static_cast<int32_t>(planes.size()),
                                               buffers, &out);
    ASSERT_EQ(count, static_cast<int32_t>(expected.size())) << "round " << round;
    for (int32_t i = 0; i < count; ++i)
      ASSERT_EQ(std::memcmp(out[i], expected[i].data(), sizeof(float) * 3), 0) << "round " << round << " point " << i;
    capped += count == R_PORTAL_CLIP_POINTS ? 1 : 0;
    whole += count == n ? 1 : 0;
  }
  *walk = saved;
  EXPECT_GT(capped, 20);
  EXPECT_GT(whole, 20);
}

// FNV-1a over the bytes the walk hands out.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  void add(const void* data, size_t size) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) value = (value ^ b[i]) * 1099511628211ull;
  }
  template <typename T>
  void add(const T& v) {
    add(&v, sizeof(v));
  }
};
Digest g_digest;
int32_t g_activationCount;

void digestActivation(int32_t viewKind, int32_t cell, const DpvsPlane* planes, int32_t planeCount, int32_t skipCount) {
  g_digest.add(viewKind);
  g_digest.add(cell);
  g_digest.add(planeCount);
  g_digest.add(skipCount);
  g_digest.add(planes, sizeof(DpvsPlane) * static_cast<size_t>(planeCount));
  ++g_activationCount;
}

class PortalWalkDigest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    Dvar_RegisterBool("r_skipPvs", false, 0);
    Dvar_RegisterBool("r_singleCell", false, 0);
    Dvar_RegisterInt("r_portalWalkLimit", 0, 0, 1000, 0);
    Dvar_RegisterInt("r_portalMinRecurseDepth", 0, 0, 100, 0);
    zfar_ = Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
    Dvar_RegisterFloat("r_portalBevels", 0.7f, 0.0f, 1.0f, 0);
    Dvar_RegisterBool("r_portalBevelsOnly", false, 0);
    minClip_ = Dvar_RegisterFloat("r_portalMinClipArea", 0.0f, 0.0f, 1.0f, 0);
    Dvar_RegisterFloat("r_znear", 4.0f, 0.001f, 10000.0f, 0);
    R_InitWorkerCmdQueues();
    for (int32_t type : {WRKCMD_CELL_STATIC, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH,
                         WRKCMD_CELL_GLASS})
      R_SetWorkerCmdHandler(type, [](const void*) {});
    R_ClearFrustums();
    R_SetCellActivationTrace(digestActivation);
  }
  void TearDown() override {
    R_WaitAllWorkerCmds();
    R_SetCellActivationTrace(nullptr);
    R_SetWorld(nullptr);
    R_ClearFrustums();
    Dvar_Shutdown();
  }

  dvar* zfar_;
  dvar* minClip_;
};

// Random grid worlds, eyes and view directions; the digests were recorded
// from the walk before its clipping took any shortcut.
TEST_F(PortalWalkDigest, RandomGridWorldsWalkAsRecorded) {
  std::mt19937 rng(156);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<uint64_t> digests;
  int32_t reached = 0;
  for (int round = 0; round < 12; ++round) {
    TestWorldShape shape;
    shape.cellsX = 4 + static_cast<int32_t>(unit(rng) * 20.0f);
    shape.cellsY = 4 + static_cast<int32_t>(unit(rng) * 20.0f);
    shape.translucentPanes = false;
    shape.staticModelsPerCell = 0;
    shape.openingHalfWidth = 16.0f + unit(rng) * 110.0f;
    shape.openingHalfHeight = 16.0f + unit(rng) * 45.0f;
    TestWorld world(shape);
    char error[128];
    ASSERT_TRUE(R_CheckWorld(world.front(), error, sizeof(error))) << error;
    R_SetWorld(world.front());
    Dvar_SetFloat(zfar_, round % 3 == 1 ? 1500.0f + unit(rng) * 3000.0f : 0.0f);
    Dvar_SetFloat(minClip_, round % 4 == 3 ? 0.001f + unit(rng) * 0.01f : 0.0f);
    for (int view = 0; view < 4; ++view) {
      const int32_t cell = static_cast<int32_t>(unit(rng) * static_cast<float>(shape.cellsX * shape.cellsY));
      auto eye = world.cellCentre(cell);
      eye[0] += (unit(rng) - 0.5f) * 200.0f;
      eye[1] += (unit(rng) - 0.5f) * 200.0f;
      eye[2] += (unit(rng) - 0.5f) * 60.0f;
      const float yaw = unit(rng) * 6.2831853f;
      const float pitch = (unit(rng) - 0.5f) * 0.6f;
      const float f[3] = {std::cos(yaw) * std::cos(pitch), std::sin(yaw) * std::cos(pitch), std::sin(pitch)};
      const float l[3] = {-std::sin(yaw), std::cos(yaw), 0.0f};
      const float up[3] = {f[1] * l[2] - f[2] * l[1], f[2] * l[0] - f[0] * l[2], f[0] * l[1] - f[1] * l[0]};
      RefDef refdef{};
      refdef.width = 1280;
      refdef.height = 720;
      refdef.view.tanHalfFovX = 0.6f + unit(rng);
      refdef.view.tanHalfFovY = refdef.view.tanHalfFovX * 0.5625f;
      std::memcpy(refdef.view.origin, eye.data(), sizeof(float) * 3);
      std::memcpy(refdef.view.axis[0], f, sizeof(f));
      std::memcpy(refdef.view.axis[1], l, sizeof(l));
      std::memcpy(refdef.view.axis[2], up, sizeof(up));
      GfxViewParms parms{};
      R_BuildViewParms(&refdef, &parms);
      R_SetupViewFrustum(&parms, 0);
      R_SetupViewPlanes(&parms);
      g_digest = {};
      g_activationCount = 0;
      const uint32_t flushes = R_GetPortalPlaneFlushCount();
      R_WalkCellsFromView(parms.origin, 0);
      R_WaitAllWorkerCmds();
      g_digest.add(R_GetViewCellBits(0), sizeof(uint32_t) * R_CELL_BIT_WORDS);
      g_digest.add(R_GetPortalWalkExpandedCount());
      g_digest.add(R_GetPortalPlaneFlushCount() - flushes);
      g_digest.add(R_GetPortalPlanePoolOffset());
      digests.push_back(g_digest.value);
      reached += g_activationCount;
    }
    R_SetWorld(nullptr);
  }
  static const uint64_t kRecorded[] = {
      15810151626637027065ull, 15286302170649039188ull, 12091233844899797127ull,
      11985726306752385206ull, 13477140730104980805ull, 6512380961071689666ull,
      16646905318183346985ull, 9579198148341920969ull, 3706189841794154054ull,
      15527033973535073039ull, 4555458783939568544ull, 18023915891516550113ull,
      4471984909701153543ull, 10671384216773952181ull, 9598793459808620316ull,
      6487022576612501355ull, 522306073096273892ull, 4019850196778530378ull,
      11046989367527063434ull, 3163167004702992954ull, 18337654257917299447ull,
      16854266944566824325ull, 10309436964236089530ull, 5489116156705596814ull,
      13659915225597074356ull, 9988971550143927825ull, 862256603731336505ull,
      12394833268423710155ull, 438605006255858193ull, 11384148462266876844ull,
      6471738746526489748ull, 2898843696891176842ull, 15741352825189543975ull,
      11694569172927726802ull, 13134329086332129193ull, 15847659342284384117ull,
      10937383841818667577ull, 14034095723193298884ull, 15556993306806525913ull,
      712801278429862071ull, 3290025613624586929ull, 14520169774284582285ull,
      1196010830745073185ull, 9132798229662695045ull, 4531967565720302786ull,
      11133878054248940315ull, 5344131544997537453ull, 16053921010885837716ull,
  };
  std::string listed;
  for (uint64_t d : digests) listed += std::to_string(d) + "ull, ";
  ASSERT_EQ(digests.size(), std::size(kRecorded)) << listed;
  for (size_t i = 0; i < digests.size(); ++i) EXPECT_EQ(digests[i], kRecorded[i]) << "view " << i << "\n" << listed;
  EXPECT_GT(reached, 400);
}

// The benchmark's world: 32 x 32 cells seen from a corner across the grid;
// the wide openings fill the plane pool several times a walk.
TEST_F(PortalWalkDigest, TheWideGridWalksAsRecorded) {
  std::vector<uint64_t> digests;
  for (float halfWidth : {32.0f, 100.0f}) {
    TestWorldShape shape;
    shape.cellsX = shape.cellsY = 32;
    shape.translucentPanes = false;
    shape.openingHalfWidth = halfWidth;
    TestWorld world(shape);
    R_SetWorld(world.front());
    const GfxViewParms parms = TestWorld_LevelView(world.cellCentre(0).data(), 0.7853982f);
    g_digest = {};
    g_activationCount = 0;
    const uint32_t flushes = R_GetPortalPlaneFlushCount();
    R_WalkCellsFromView(parms.origin, 0);
    R_WaitAllWorkerCmds();
    g_digest.add(R_GetViewCellBits(0), sizeof(uint32_t) * R_CELL_BIT_WORDS);
    g_digest.add(R_GetPortalWalkExpandedCount());
    g_digest.add(R_GetPortalPlaneFlushCount() - flushes);
    g_digest.add(R_GetPortalPlanePoolOffset());
    digests.push_back(g_digest.value);
    if (halfWidth > 50.0f) {
      EXPECT_EQ(R_GetPortalWalkExpandedCount(), 1130);
      EXPECT_GT(R_GetPortalPlaneFlushCount() - flushes, 0u);
    }
    R_SetWorld(nullptr);
  }
  static const uint64_t kRecorded[] = {3936287106464374312ull, 12835338378775449143ull};
  std::string listed;
  for (uint64_t d : digests) listed += std::to_string(d) + "ull, ";
  for (size_t i = 0; i < digests.size(); ++i) EXPECT_EQ(digests[i], kRecorded[i]) << listed;
}

// A table of worlds, views and walk settings, each walk digested with the
// portals' kept fields (depth, hull point count, parent, flags) as well:
// tight and wide openings, a far plane, the small-portal traversal, bevels
// off and bevels only, a forced precise walk, eyes in a corner, next to a
// wall, inside an opening (the appended plane), looking up or down; each
// digest was recorded from the walk before its plane-batched clipping,
// its small-hull path and its plane building shortcuts.
TEST_F(PortalWalkDigest, ATableOfViewsWalksAsRecorded) {
  dvar* bevels = Dvar_FindVar("r_portalBevels");
  dvar* bevelsOnly = Dvar_FindVar("r_portalBevelsOnly");
  dvar* minRecurse = Dvar_FindVar("r_portalMinRecurseDepth");
  ASSERT_TRUE(bevels && bevelsOnly && minRecurse);
  struct Case {
    int32_t cellsX, cellsY;
    float halfWidth, halfHeight;
    float zfar, minClip, bevels;
    bool bevelsOnly;
    int32_t minRecurse;
    int32_t cell;
    float offset[3];  // from the cell's centre
    float yaw, pitch;
  };
  const Case cases[] = {
      {32, 32, 100.0f, 48.0f, 0.0f, 0.0f, 0.7f, false, 0, 0, {0, 0, 0}, 0.7853982f, 0.0f},
      {32, 32, 100.0f, 48.0f, 2500.0f, 0.0f, 0.7f, false, 0, 0, {-100, -100, 10}, 0.6f, 0.05f},
      {32, 32, 120.0f, 60.0f, 0.0f, 0.02f, 0.7f, false, 0, 33, {0, 0, 0}, 0.9f, -0.1f},
      {32, 32, 120.0f, 60.0f, 0.0f, 0.02f, 0.7f, false, 3, 33, {0, 0, 0}, 0.9f, -0.1f},
      {16, 16, 64.0f, 40.0f, 0.0f, 0.0f, 0.0f, false, 0, 17, {50, -30, 20}, 0.3f, 0.2f},
      {16, 16, 64.0f, 40.0f, 0.0f, 0.0f, 0.7f, true, 0, 17, {50, -30, 20}, 0.3f, 0.2f},
      {16, 16, 127.0f, 63.0f, 1200.0f, 0.005f, 0.95f, false, 0, 120, {-120, 120, -60}, 3.9f, 0.4f},
      {8, 24, 30.0f, 20.0f, 0.0f, 0.0f, 0.7f, false, 0, 9, {0, 0, 0}, 1.5707964f, 0.0f},
      // Next to the +x wall, inside its opening: the eye-in-portal path.
      {12, 12, 90.0f, 50.0f, 0.0f, 0.0f, 0.7f, false, 0, 13, {127.95f, 5, 3}, 0.2f, 0.0f},
      {12, 12, 90.0f, 50.0f, 3000.0f, 0.01f, 0.7f, false, 0, 13, {127.95f, -40, -20}, -0.4f, 0.1f},
      // Against a wall outside its opening, looking along it.
      {12, 12, 40.0f, 30.0f, 0.0f, 0.0f, 0.7f, false, 0, 50, {0, 127.0f, 60}, 0.0f, -0.3f},
      {24, 24, 110.0f, 55.0f, 0.0f, 0.0f, 0.7f, false, 0, 300, {30, 30, 0}, 2.4f, -0.5f},
      {24, 24, 110.0f, 55.0f, 0.0f, 0.0f, 0.0f, false, 0, 300, {30, 30, 0}, 5.5f, 0.5f},
  };
  std::vector<uint64_t> digests;
  for (const Case& c : cases) {
    TestWorldShape shape;
    shape.cellsX = c.cellsX;
    shape.cellsY = c.cellsY;
    shape.translucentPanes = false;
    shape.openingHalfWidth = c.halfWidth;
    shape.openingHalfHeight = c.halfHeight;
    TestWorld world(shape);
    R_SetWorld(world.front());
    Dvar_SetFloat(zfar_, c.zfar);
    Dvar_SetFloat(minClip_, c.minClip);
    Dvar_SetFloat(bevels, c.bevels);
    Dvar_SetBool(bevelsOnly, c.bevelsOnly);
    Dvar_SetInt(minRecurse, c.minRecurse);
    auto eye = world.cellCentre(c.cell);
    for (int k = 0; k < 3; ++k) eye[k] += c.offset[k];
    RefDef refdef{};
    refdef.width = 1280;
    refdef.height = 720;
    refdef.view.tanHalfFovX = 1.0f;
    refdef.view.tanHalfFovY = 0.5625f;
    const float f[3] = {std::cos(c.yaw) * std::cos(c.pitch), std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch)};
    const float l[3] = {-std::sin(c.yaw), std::cos(c.yaw), 0.0f};
    const float up[3] = {f[1] * l[2] - f[2] * l[1], f[2] * l[0] - f[0] * l[2], f[0] * l[1] - f[1] * l[0]};
    std::memcpy(refdef.view.origin, eye.data(), sizeof(float) * 3);
    std::memcpy(refdef.view.axis[0], f, sizeof(f));
    std::memcpy(refdef.view.axis[1], l, sizeof(l));
    std::memcpy(refdef.view.axis[2], up, sizeof(up));
    GfxViewParms parms{};
    R_BuildViewParms(&refdef, &parms);
    R_SetupViewFrustum(&parms, 0);
    R_SetupViewPlanes(&parms);
    g_digest = {};
    g_activationCount = 0;
    const uint32_t flushes = R_GetPortalPlaneFlushCount();
    R_WalkCellsFromView(parms.origin, 0);
    R_WaitAllWorkerCmds();
    g_digest.add(R_GetViewCellBits(0), sizeof(uint32_t) * R_CELL_BIT_WORDS);
    g_digest.add(R_GetPortalWalkExpandedCount());
    g_digest.add(R_GetPortalPlaneFlushCount() - flushes);
    g_digest.add(R_GetPortalPlanePoolOffset());
    for (const GfxCell& cell : world.cells()) {
      for (uint32_t k = 0; k < cell.portalCount; ++k) {
        const GfxPortal& p = cell.portals[k];
        g_digest.add(p.flags);
        g_digest.add(p.depth);
        g_digest.add(p.hullPointCount);
        g_digest.add(p.hull == nullptr);
        g_digest.add(p.parent ? static_cast<int32_t>(p.parent->targetCell) : -1);
      }
    }
    digests.push_back(g_digest.value);
    EXPECT_GT(g_activationCount, 0);
    R_SetWorld(nullptr);
  }
  static const uint64_t kRecorded[] = {
      16762368369325698429ull, 4542324313201042195ull,  5002939435154023280ull,  3145090601315814162ull,
      3425400025830105942ull,  3982129727567915624ull,  8847539710323810002ull,  15856477200317066666ull,
      755624890034079933ull,   13030103712250850330ull, 8855516689953342991ull,  18132062981589755806ull,
      1067584948223974742ull,
  };
  std::string listed;
  for (uint64_t d : digests) listed += std::to_string(d) + "ull, ";
  ASSERT_EQ(digests.size(), std::size(kRecorded)) << listed;
  for (size_t i = 0; i < digests.size(); ++i) EXPECT_EQ(digests[i], kRecorded[i]) << "case " << i << "\n" << listed;
}

// What each activated cell's five jobs receive: the walk hands its jobs to
// the queues a run of cells at a time, and every queue must still get one
// record per activation (the eye's cell without its static job only when
// the occlusion runtime owns it) with the activation's cell, plane list,
// counts and eye, and the planes must still hold the activation's values
// when the job runs: at a pool flush, at a full queue that runs its record
// at once, or at the end. Views over the wide grid (flushes, full queues)
// and from inside an opening (lengthened lists) and with the small-portal
// traversal (activations of its own).
struct SeenJob {
  int32_t cell;
  const DpvsPlane* planes;
  int32_t planeCount;
  int32_t skipCount;
  bool operator<(const SeenJob& o) const {
    return std::tie(cell, planes, planeCount, skipCount) < std::tie(o.cell, o.planes, o.planeCount, o.skipCount);
  }
  bool operator==(const SeenJob& o) const {
    return cell == o.cell && planes == o.planes && planeCount == o.planeCount && skipCount == o.skipCount;
  }
};
std::vector<SeenJob> g_activated;
std::vector<std::vector<DpvsPlane>> g_activatedPlanes;
std::vector<SeenJob> g_received[5];
int32_t g_stalePlanes;
float g_eye[3];
int32_t g_wrongEyes;
// Records whose other fields are not the activation's: a static record's
// tree root (the cell's) and view kind (the camera's, 0), a glass record's
// effects system (none is given).
int32_t g_wrongFields;

void noteActivation(int32_t, int32_t cell, const DpvsPlane* planes, int32_t planeCount, int32_t skipCount) {
  g_activated.push_back({cell, planes, planeCount, skipCount});
  g_activatedPlanes.emplace_back(planes, planes + planeCount);
}

void checkPlanes(const SeenJob& job) {
  // The last activation with this list (a list is reused only after a flush).
  for (size_t i = g_activated.size(); i-- > 0;) {
    if (!(g_activated[i] == job)) continue;
    if (std::memcmp(g_activatedPlanes[i].data(), job.planes, sizeof(DpvsPlane) * job.planeCount) != 0) ++g_stalePlanes;
    return;
  }
  ++g_stalePlanes;  // a record no activation made
}

template <int32_t SLOT>
void receiveDyn(const void* record) {
  GfxCellDynCmd cmd;
  std::memcpy(&cmd, record, sizeof(cmd));
  const SeenJob job{static_cast<int32_t>(cmd.cell), cmd.planes, cmd.planeCount, cmd.skipCount};
  g_received[SLOT].push_back(job);
  checkPlanes(job);
}

TEST_F(PortalWalkDigest, EveryActivationReachesItsFiveQueuesWithItsPlanes) {
  R_SetWorkerCmdHandler(WRKCMD_CELL_STATIC, [](const void* record) {
    GfxCellStaticCmd cmd;
    std::memcpy(&cmd, record, sizeof(cmd));
    const SeenJob job{static_cast<int32_t>(cmd.cell), cmd.planes, cmd.planeCount, cmd.skipCount};
    g_received[0].push_back(job);
    checkPlanes(job);
    const GfxWorldFront* w = R_GetWorld();
    const void* tree = w && w->statics.trees ? w->statics.trees[cmd.cell] : nullptr;
    if (cmd.treeRoot != tree || cmd.viewKind != 0) ++g_wrongFields;
  });
  R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_MODEL, receiveDyn<1>);
  R_SetWorkerCmdHandler(WRKCMD_CELL_SCENE_ENT, receiveDyn<2>);
  R_SetWorkerCmdHandler(WRKCMD_CELL_DYN_BRUSH, receiveDyn<3>);
  R_SetWorkerCmdHandler(WRKCMD_CELL_GLASS, [](const void* record) {
    GfxCellGlassCmd cmd;
    std::memcpy(&cmd, record, sizeof(cmd));
    const SeenJob job{static_cast<int32_t>(cmd.cell), cmd.planes, cmd.planeCount, 0};
    g_received[4].push_back(job);
    if (std::memcmp(cmd.eye, g_eye, sizeof(g_eye)) != 0) ++g_wrongEyes;
    if (cmd.fxSystem != nullptr) ++g_wrongFields;
    // The glass record has no skip count: the activation's list is the one
    // whose plane pointer and count it holds.
    for (size_t i = g_activated.size(); i-- > 0;) {
      const SeenJob& a = g_activated[i];
      if (a.cell != job.cell || a.planes != job.planes || a.planeCount != job.planeCount) continue;
      if (std::memcmp(g_activatedPlanes[i].data(), job.planes, sizeof(DpvsPlane) * job.planeCount) != 0)
        ++g_stalePlanes;
      return;
    }
    ++g_stalePlanes;
  });
  R_SetCellActivationTrace(noteActivation);
  struct View {
    int32_t cells;
    float halfWidth;
    int32_t cell;
    float offset[3];
    float yaw;
    float minClip;
  };
  const View views[] = {
      {32, 100.0f, 0, {0, 0, 0}, 0.7853982f, 0.0f},
      {12, 90.0f, 13, {127.95f, 5, 3}, 0.2f, 0.0f},
      {24, 110.0f, 300, {30, 30, 0}, 2.4f, 0.01f},
  };
  for (const View& v : views) {
    TestWorldShape shape;
    shape.cellsX = shape.cellsY = v.cells;
    shape.translucentPanes = false;
    shape.openingHalfWidth = v.halfWidth;
    TestWorld world(shape);
    R_SetWorld(world.front());
    Dvar_SetFloat(minClip_, v.minClip);
    auto eye = world.cellCentre(v.cell);
    for (int k = 0; k < 3; ++k) eye[k] += v.offset[k];
    const GfxViewParms parms = TestWorld_LevelView(eye.data(), v.yaw);
    std::memcpy(g_eye, parms.origin, sizeof(g_eye));
    g_activated.clear();
    g_activatedPlanes.clear();
    for (auto& r : g_received) r.clear();
    g_stalePlanes = g_wrongEyes = g_wrongFields = 0;
    const uint32_t flushes = R_GetPortalPlaneFlushCount();
    R_WalkCellsFromView(parms.origin, 0);
    // Nothing is held back once the walk returns.
    for (int32_t type : {WRKCMD_CELL_STATIC, WRKCMD_CELL_DYN_MODEL, WRKCMD_CELL_SCENE_ENT, WRKCMD_CELL_DYN_BRUSH,
                         WRKCMD_CELL_GLASS}) {
      const WorkerCmdQueue* q = R_GetWorkerCmdQueue(type);
      const size_t slot = type == WRKCMD_CELL_STATIC      ? 0
                          : type == WRKCMD_CELL_DYN_MODEL ? 1
                          : type == WRKCMD_CELL_SCENE_ENT ? 2
                          : type == WRKCMD_CELL_DYN_BRUSH ? 3
                                                          : 4;
      EXPECT_EQ(g_received[slot].size() + static_cast<size_t>(q->pendingCount.load()), g_activated.size())
          << "queue " << type << ", view " << (&v - views);
    }
    R_WaitAllWorkerCmds();
    ASSERT_GT(g_activated.size(), 3u);
    std::vector<SeenJob> expected = g_activated;
    std::sort(expected.begin(), expected.end());
    for (int32_t slot = 0; slot < 5; ++slot) {
      std::vector<SeenJob> got = g_received[slot];
      std::vector<SeenJob> want = expected;
      if (slot == 4)
        for (SeenJob& j : want) j.skipCount = 0;  // the glass record has no skip count
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
      EXPECT_EQ(got, want) << "queue slot " << slot << ", view " << (&v - views);
    }
    EXPECT_EQ(g_stalePlanes, 0) << "view " << (&v - views);
    EXPECT_EQ(g_wrongEyes, 0) << "view " << (&v - views);
    EXPECT_EQ(g_wrongFields, 0) << "view " << (&v - views);
    if (&v == &views[0]) {
      EXPECT_GT(R_GetPortalPlaneFlushCount() - flushes, 0u);
      EXPECT_GT(g_activated.size(), 1000u);
    }
    R_SetWorld(nullptr);
  }
}

// The whole walk gives the same activations, planes, cells and pool use
// with four lanes as with eight: the benchmark's wide grid and a few random
// worlds, eyes in openings among them.
TEST_F(PortalWalkDigest, EightAndFourLaneWalksAgree) {
  if (R_SetPortalLaneWidth(8) != 8) GTEST_SKIP() << "no eight-lane judgement on this processor";
  std::mt19937 rng(1567);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  auto walkDigest = [](const float* origin) {
    g_digest = {};
    g_activationCount = 0;
    const uint32_t flushes = R_GetPortalPlaneFlushCount();
    R_WalkCellsFromView(origin, 0);
    R_WaitAllWorkerCmds();
    g_digest.add(R_GetViewCellBits(0), sizeof(uint32_t) * R_CELL_BIT_WORDS);
    g_digest.add(R_GetPortalWalkExpandedCount());
    g_digest.add(R_GetPortalPlaneFlushCount() - flushes);
    g_digest.add(R_GetPortalPlanePoolOffset());
    return std::make_pair(g_digest.value, g_activationCount);
  };
  int32_t reached = 0;
  for (int round = 0; round < 6; ++round) {
    TestWorldShape shape;
    shape.cellsX = round == 0 ? 32 : 4 + static_cast<int32_t>(unit(rng) * 16.0f);
    shape.cellsY = round == 0 ? 32 : 4 + static_cast<int32_t>(unit(rng) * 16.0f);
    shape.translucentPanes = false;
    shape.staticModelsPerCell = 0;
    shape.openingHalfWidth = round == 0 ? 100.0f : 16.0f + unit(rng) * 110.0f;
    TestWorld world(shape);
    R_SetWorld(world.front());
    for (int view = 0; view < 3; ++view) {
      const int32_t cell =
          round == 0 ? 0 : static_cast<int32_t>(unit(rng) * static_cast<float>(shape.cellsX * shape.cellsY));
      auto eye = world.cellCentre(cell);
      if (view == 2) eye[0] += 128.0f;  // in the wall's opening: the eye inside a portal
      const GfxViewParms parms = TestWorld_LevelView(eye.data(), round == 0 ? 0.7853982f : unit(rng) * 6.2831853f);
      ASSERT_EQ(R_SetPortalLaneWidth(4), 4);
      const auto narrow = walkDigest(parms.origin);
      ASSERT_EQ(R_SetPortalLaneWidth(8), 8);
      const auto wide = walkDigest(parms.origin);
      EXPECT_EQ(narrow, wide) << "round " << round << " view " << view;
      reached += wide.second;
    }
    R_SetWorld(nullptr);
  }
  EXPECT_GT(reached, 1000);
}

}  // namespace
