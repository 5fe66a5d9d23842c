// Sun shadow partitions from their inputs: texel sizes, snapped origins,
// the sun axes, silhouette and near planes, the margins of the finer
// partitions, the centre vector's effect on blending and scissors; and the
// cached tile rings over a view whose eye moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "renderer/front/r_frustum.h"
#include "renderer/front/r_portal.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_sun_shadow.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "test_world.h"

namespace {


// A level view along +x from the origin under a sun high in the south-east.
SunShadowInputs baseInputs() {
  SunShadowInputs in{};
  in.partitions = 3;
  in.mapSize = 1024;
  in.rows = 3;
  in.usedSize = 1024;
  in.border = 0;
  in.scale = 1.0f;
  in.nearSampleSize = 1.0f;
  in.depthNear = -1000.0f;
  in.depthFar = 1000.0f;
  const float d[3] = {0.3f, -0.5f, 0.8124f};
  const float len = std::sqrt(Vec3Dot(d, d));
  for (int32_t k = 0; k < 3; ++k) in.sunDir[k] = d[k] / len;
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(in.axis, axis, sizeof(axis));
  in.tanHalfFovX = 1.0f;
  in.tanHalfFovY = 0.75f;
  in.zNear = 4.0f;
  in.shadowDistance = 1000.0f;
  in.frameSampleSize = 1.0f;
  return in;
}

TEST(SunShadowPartitions, TexelSizesGrowFourfold) {
  for (const auto& [scale, t0] : {std::pair{1.0f, 1.0f}, std::pair{0.25f, 4.0f}}) {
    SunShadowInputs in = baseInputs();
    in.scale = scale;
    SunShadowSetup s;
    R_ComputeSunShadowPartitions(in, &s);
    ASSERT_EQ(s.partitions, 3);
    EXPECT_FLOAT_EQ(s.part[0].texelSize, t0);
    EXPECT_FLOAT_EQ(s.part[1].texelSize, 4.0f * t0);
    EXPECT_FLOAT_EQ(s.part[2].texelSize, 16.0f * t0);
  }
}

// Without camera offset or centre the origin is the eye's texel centre:
// a move inside a texel keeps it, crossing a texel border moves it by one.
TEST(SunShadowPartitions, OriginsSnapToWholeTexels) {
  SunShadowInputs in = baseInputs();
  in.eye[0] = in.eye[1] = in.eye[2] = 0.0f;
  SunShadowSetup a, b;
  R_ComputeSunShadowPartitions(in, &a);
  const float t = a.part[0].texelSize;
  // Moves along the sun's X axis, in texels from the eye's place in it.
  const float offset = a.eyeSun[0] / t - std::floor(a.eyeSun[0] / t);
  auto moved = [&](float texels) {
    SunShadowInputs m = in;
    for (int32_t k = 0; k < 3; ++k) m.eye[k] += a.axes[0][k] * texels * t;
    R_ComputeSunShadowPartitions(m, &b);
    return b.part[0].origin[0];
  };
  EXPECT_FLOAT_EQ(moved(0.9f * (1.0f - offset)), a.part[0].origin[0]);
  EXPECT_NEAR(moved(1.0f - offset + 0.05f) - a.part[0].origin[0], t, 1e-3f);
  EXPECT_NEAR(moved(-offset - 0.05f) - a.part[0].origin[0], -t, 1e-3f);
}

TEST(SunShadowPartitions, AxesUseXAsReferenceForASteepSun) {
  float axes[3][3];
  const float up[3] = {0, 0, 1};
  R_SunShadowAxes(up, axes);
  EXPECT_FLOAT_EQ(axes[0][1], -1.0f) << "(1,0,0) x D";
  EXPECT_FLOAT_EQ(axes[1][0], 1.0f);
  const float steep[3] = {0.3f, 0.0f, 0.9539392f};
  R_SunShadowAxes(steep, axes);
  EXPECT_NEAR(axes[0][0], 0.0f, 1e-6f) << "(1,0,0) x D has no x";
  const float low[3] = {1, 0, 0};
  R_SunShadowAxes(low, axes);
  EXPECT_FLOAT_EQ(axes[0][1], 1.0f) << "(0,0,1) x D";
  for (const float* d : {up, steep, low}) {
    R_SunShadowAxes(d, axes);
    EXPECT_NEAR(Vec3Dot(axes[0], d), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3Dot(axes[1], d), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3Dot(axes[0], axes[1]), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec3Dot(axes[1], axes[1]), 1.0f, 1e-5f);
  }
}

// Looking straight towards or away from the sun: no silhouette corner,
// no silhouette planes, and one of the two gets a near plane a partition.
TEST(SunShadowPartitions, NoSilhouetteAlongTheSun) {
  int32_t withNearPlane = 0;
  for (const float sign : {1.0f, -1.0f}) {
    SunShadowInputs in = baseInputs();
    const float d[3] = {0, 0, 1};
    std::memcpy(in.sunDir, d, sizeof(d));
    const float axis[3][3] = {{0, 0, sign}, {0, 1, 0}, {-sign, 0, 0}};
    std::memcpy(in.axis, axis, sizeof(axis));
    SunShadowSetup s;
    R_ComputeSunShadowPartitions(in, &s);
    EXPECT_EQ(s.cornerA, -1);
    EXPECT_EQ(s.cornerB, -1);
    for (int32_t i = 0; i < 3; ++i)
      for (uint32_t p = 0; p < s.part[i].planeCount; ++p) {
        const float* n = s.part[i].planes[p].normal;
        const bool perpendicular = std::fabs(Vec3Dot(n, in.sunDir)) < 0.001f;
        const bool edge = std::fabs(std::fabs(Vec3Dot(n, s.axes[0])) - 1.0f) < 1e-4f ||
                          std::fabs(std::fabs(Vec3Dot(n, s.axes[1])) - 1.0f) < 1e-4f;
        EXPECT_TRUE(!perpendicular || edge) << "no silhouette plane";
      }
    const float wMax = std::max({s.turning[0], s.turning[1], s.turning[2], s.turning[3]});
    if (wMax < -0.001f) {
      ++withNearPlane;
      for (int32_t i = 0; i < 3; ++i) {
        ASSERT_GE(s.part[i].planeCount, 1u);
        EXPECT_FLOAT_EQ(s.part[i].planes[0].normal[2], sign) << "the near plane faces forward";
      }
      EXPECT_FLOAT_EQ(s.part[0].planes[0].dist, -in.zNear);
      EXPECT_FLOAT_EQ(s.part[2].planes[0].dist, -4.0f * s.r0);
    }
  }
  EXPECT_EQ(withNearPlane, 1);
}

// The silhouette planes of partition i lie (1 + 4^i) margins past the eye.
TEST(SunShadowPartitions, SilhouetteMarginsOfFinerPartitions) {
  SunShadowInputs in = baseInputs();
  SunShadowSetup s;
  R_ComputeSunShadowPartitions(in, &s);
  ASSERT_GE(s.cornerA, 0);
  ASSERT_GE(s.cornerB, 0);
  for (int32_t plane = 0; plane < 2; ++plane) {
    const float m = s.part[0].planes[plane].dist;  // the eye is the origin
    ASSERT_GT(m, 0.0f);
    EXPECT_NEAR(s.part[1].planes[plane].dist / m, 5.0f, 1e-4f);
    EXPECT_NEAR(s.part[2].planes[plane].dist / m, 17.0f, 1e-4f);
    EXPECT_LT(std::fabs(Vec3Dot(s.part[0].planes[plane].normal, in.sunDir)), 0.001f);
  }
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_LE(s.part[i].planeCount, uint32_t(R_SUN_PARTITION_PLANES));
    EXPECT_LE(s.part[i].basePlaneCount, s.part[i].planeCount);
    // The edge planes keep the centre of the partition's own square.
    const SunShadowPartition& part = s.part[i];
    const float lowX = part.origin[0] - s.cx * part.texelSize, lowY = part.origin[1] - s.cy * part.texelSize;
    const float half = 0.5f * float(in.usedSize) * part.texelSize;
    float centre[3];
    for (int32_t k = 0; k < 3; ++k) centre[k] = (lowX + half) * s.axes[0][k] + (lowY + half) * s.axes[1][k];
    int32_t edges = 0;
    for (uint32_t p = 0; p < part.basePlaneCount; ++p) {
      const float* n = part.planes[p].normal;
      if (std::fabs(std::fabs(Vec3Dot(n, s.axes[0])) - 1.0f) > 1e-4f && std::fabs(std::fabs(Vec3Dot(n, s.axes[1])) - 1.0f) > 1e-4f)
        continue;
      ++edges;
      EXPECT_NEAR(Vec3Dot(centre, n) + part.planes[p].dist, half, 1e-2f * half) << i << " " << p;
    }
    EXPECT_LE(edges, 4);
  }
  EXPECT_TRUE(s.blending);
  EXPECT_FLOAT_EQ(s.constants[2], 1.0f);
  EXPECT_FLOAT_EQ(s.constants[3], 0.25f);
  EXPECT_FLOAT_EQ(s.constants[7], 1.0f / 16.0f);
  int32_t count;
  std::memcpy(&count, &s.constants[4 * (R_SUN_MAX_PARTITIONS - 1) + 12], sizeof(count));
  EXPECT_EQ(count, 3);
}

// The area partition i - 1 covers for partition i: its used square shrunk
// by 1/16 of its width, plus per axis the strip of its whole used square
// outside partition i's square shrunk by 1/16 of that one's width.
int32_t coveredArea(const SunShadowInputs& in, const SunShadowSetup& s, int32_t i, float (*rects)[4]) {
  const auto square = [&](int32_t k, float* lo) {
    lo[0] = s.part[k].origin[0] - s.cx * s.part[k].texelSize;
    lo[1] = s.part[k].origin[1] - s.cy * s.part[k].texelSize;
    return float(in.usedSize) * s.part[k].texelSize;
  };
  float f[2], c[2];
  const float fw = square(i - 1, f), cw = square(i, c);
  int32_t n = 0;
  const float inner[4] = {f[0] + fw / 16, f[1] + fw / 16, f[0] + fw - fw / 16, f[1] + fw - fw / 16};
  std::copy(inner, inner + 4, rects[n++]);
  for (int32_t a = 0; a < 2; ++a) {
    float strip[4] = {f[0], f[1], f[0] + fw, f[1] + fw};
    const float lo = c[a] + cw / 16, hi = c[a] + cw - cw / 16;
    if (f[a] < lo)
      strip[a + 2] = std::min(lo, f[a] + fw);
    else if (f[a] + fw > hi)
      strip[a] = std::max(hi, f[a]);
    else
      continue;
    std::copy(strip, strip + 4, rects[n++]);
  }
  return n;
}

bool insideRects(const float* p, const float (*rects)[4], int32_t count, float slack) {
  for (int32_t r = 0; r < count; ++r)
    if (p[0] >= rects[r][0] - slack && p[0] <= rects[r][2] + slack && p[1] >= rects[r][1] - slack &&
        p[1] <= rects[r][3] + slack)
      return true;
  return false;
}

// Over views in many directions: a boundary plane runs through two points
// where the silhouette rays leave the area the finer partition covers, the
// segment between them lies in that area, and the plane sits half a texel
// margin beyond it. Where the finer square reaches past the coarser one's,
// its strips let the rays (and the eye) lie outside the shrunk square.
TEST(SunShadowPartitions, BoundaryPlanesFollowTheCoveredArea) {
  int32_t planes = 0, endsInStrips = 0, eyesInStrips = 0;
  for (int32_t sun = 0; sun < 4; ++sun)
    for (int32_t yaw = 0; yaw < 24; ++yaw)
      for (int32_t pitch = -8; pitch <= 8; pitch += 2) {
        SunShadowInputs in = baseInputs();
        const float sa = sun * 1.5708f, se = 0.26f + 0.3f * sun;
        in.sunDir[0] = std::cos(sa) * std::cos(se);
        in.sunDir[1] = std::sin(sa) * std::cos(se);
        in.sunDir[2] = std::sin(se);
        const float ya = yaw * 0.2618f, pa = pitch * 0.17f;
        const float f[3] = {std::cos(ya) * std::cos(pa), std::sin(ya) * std::cos(pa), -std::sin(pa)};
        const float l[3] = {-std::sin(ya), std::cos(ya), 0.0f};
        float u[3];
        Vec3Cross(f, l, u);
        std::copy(f, f + 3, in.axis[0]);
        std::copy(l, l + 3, in.axis[1]);
        std::copy(u, u + 3, in.axis[2]);
        SunShadowSetup s;
        R_ComputeSunShadowPartitions(in, &s);
        for (int32_t i = 1; i < 3; ++i) {
          if (!s.part[i].boundaryPlane) continue;
          SCOPED_TRACE(::testing::Message() << "sun " << sun << " yaw " << yaw << " pitch " << pitch << " partition " << i);
          ++planes;
          float rects[3][4];
          const int32_t count = coveredArea(in, s, i, rects);
          ASSERT_TRUE(R_Ray2DCoveredByRects(s.part[i].segment[0], s.part[i].segment[1], rects, count));
          eyesInStrips += !insideRects(s.eyeSun, rects, 1, 0.0f);
          const DpvsPlane& plane = s.part[i].planes[s.part[i].basePlaneCount - 1];
          const float nx = Vec3Dot(plane.normal, s.axes[0]), ny = Vec3Dot(plane.normal, s.axes[1]);
          const float margin = (std::fabs(nx) + std::fabs(ny)) * s.part[i].texelSize * 0.5f;
          for (int32_t e = 0; e < 2; ++e) {
            const float* end = s.part[i].segment[e];
            const float* ray = s.cornerSun[e == 0 ? s.cornerA : s.cornerB];
            const float len = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1]);
            const float d[2] = {ray[0] / len, ray[1] / len};
            const float off[2] = {end[0] - s.eyeSun[0], end[1] - s.eyeSun[1]};
            const float scale = std::max(1.0f, std::fabs(off[0]) + std::fabs(off[1]));
            EXPECT_NEAR(off[0] * d[1] - off[1] * d[0], 0.0f, 1e-4f * scale) << "on its ray";
            EXPECT_TRUE(insideRects(end, rects, count, 0.02f));
            const float beyond[2] = {end[0] + d[0] * 0.05f, end[1] + d[1] * 0.05f};
            EXPECT_FALSE(insideRects(beyond, rects, count, 0.0f)) << "the ray leaves the area there";
            EXPECT_NEAR(nx * end[0] + ny * end[1] + plane.dist, margin, 1e-3f * scale);
            endsInStrips += !insideRects(end, rects, 1, 0.02f);
          }
        }
      }
  EXPECT_GT(planes, 20);
  EXPECT_GT(endsInStrips, 0);
  EXPECT_GT(eyesInStrips, 0);
}

// The centre vector for partition 1 alone turns blending off: fade weights
// 0, and only partition 0's scissor is cut.
TEST(SunShadowPartitions, TheCentreVectorTurnsBlendingOff) {
  SunShadowInputs in = baseInputs();
  in.centre[0] = 500.0f;
  SunShadowSetup s;
  R_ComputeSunShadowPartitions(in, &s);
  ASSERT_GE(s.cornerA, 0);
  EXPECT_FALSE(s.blending);
  EXPECT_FLOAT_EQ(s.constants[2], 0.0f);
  EXPECT_FLOAT_EQ(s.constants[6], 0.0f);
  for (int32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(s.part[i].scissor[0], in.border);
    EXPECT_EQ(s.part[i].scissor[2], in.usedSize) << i;
    EXPECT_EQ(s.part[i].scissor[3], in.usedSize) << i;
    EXPECT_FALSE(s.part[i].boundaryPlane) << "no boundary plane with a centre";
  }
  // Partition 0 keeps the cut it has with blending on.
  SunShadowSetup plain;
  R_ComputeSunShadowPartitions(baseInputs(), &plain);
  EXPECT_EQ(std::memcmp(s.part[0].scissor, plain.part[0].scissor, sizeof(plain.part[0].scissor)), 0);
  // Partition 1 centres on the vector: its texel-snapped origin holds it
  // in its middle.
  const float centreX = Vec3Dot(in.centre, s.axes[0]);
  const float low = s.part[1].origin[0] - s.cx * s.part[1].texelSize;
  EXPECT_NEAR(centreX - low, 0.5f * in.usedSize * s.part[1].texelSize, s.part[1].texelSize);
  // Blending back on with the centre mode: every partition centres on it.
  in.centreMode = true;
  R_ComputeSunShadowPartitions(in, &s);
  EXPECT_TRUE(s.blending);
}

TEST(SunShadowPartitions, ProjectionPutsTheOriginAtItsTexel) {
  SunShadowInputs in = baseInputs();
  in.mapSize = 1024;
  in.scale = 0.5f;
  in.usedSize = 512;
  in.border = 256;
  SunShadowSetup s;
  R_ComputeSunShadowPartitions(in, &s);
  for (int32_t i = 0; i < 3; ++i) {
    const SunShadowPartition& p = s.part[i];
    float world[4] = {0, 0, 0, 1};
    for (int32_t k = 0; k < 3; ++k) world[k] = p.origin[0] * s.axes[0][k] + p.origin[1] * s.axes[1][k];
    float clip[4];
    for (int32_t c = 0; c < 4; ++c) {
      clip[c] = 0.0f;
      for (int32_t r = 0; r < 4; ++r) clip[c] += world[r] * p.viewProjection[r][c];
    }
    const float texelX = (clip[0] + 1.0f) * 0.5f * static_cast<float>(in.mapSize);
    EXPECT_NEAR(texelX, static_cast<float>(in.border) + s.cx, 1e-2f) << i;
    for (int32_t k = 0; k < 4; ++k) EXPECT_GE(p.scissor[k], 0);
    EXPECT_GE(p.scissor[0], in.border);
    EXPECT_LE(p.scissor[0] + p.scissor[2], in.border + in.usedSize);
  }
}

TEST(SunShadowGeometry, RaysLeaveRectangles) {
  const float rects[2][4] = {{-1, -1, 1, 1}, {0.5f, -0.5f, 3, 0.5f}};
  const float start[2] = {0, 0};
  float t = 0.0f;
  const float up[2] = {0, 1};
  ASSERT_TRUE(R_Clip2DRayToRects(start, up, rects, 1, &t));
  EXPECT_FLOAT_EQ(t, 1.0f);
  const float right[2] = {1, 0};
  ASSERT_TRUE(R_Clip2DRayToRects(start, right, rects, 2, &t));
  EXPECT_FLOAT_EQ(t, 3.0f) << "through the overlapping second rectangle";
  const float outside[2] = {5, 5};
  EXPECT_FALSE(R_Clip2DRayToRects(outside, right, rects, 2, &t));
  const float a[2] = {0, 0}, b[2] = {2.5f, 0}, c[2] = {2.5f, 0.9f};
  EXPECT_TRUE(R_Ray2DCoveredByRects(a, b, rects, 2));
  EXPECT_FALSE(R_Ray2DCoveredByRects(a, c, rects, 2));
}

// ---- the cached tiles over a view ----------------------------------------

class SunTileCache : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    R_RegisterWarningDvars();
    cache_ = Dvar_RegisterInt("sm_cacheSunShadow", 1, 0, 2, 0);
    Dvar_RegisterInt("sm_usedSunCascadeCount", 3, 1, 3, 0);
    Dvar_RegisterFloat("r_zfar", 0.0f, 0.0f, FLT_MAX, 0);
    bias_ = Dvar_RegisterInt("sm_polygonOffsetBias", 128, 0, 8192, 0);
    R_InitWorkerCmdQueues();
    R_ClearFrustums();
    R_InitSunShadowCache();
    TestWorldShape shape;
    shape.sun = true;
    world_ = std::make_unique<TestWorld>(shape);
    R_SetWorld(world_->front());
    view_ = std::make_unique<GfxViewInfo>();
    GfxViewInfo& v = *view_;
    v.viewIndex = 0;
    v.setup.cachedSunShadow = 1;
    v.setup.sun.mapSize = 256;
    v.setup.sun.scale = 1.0f;
    v.setup.sun.scaledNearSampleSize = 1.0f;
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    std::memcpy(v.viewParms.axis, axis, sizeof(axis));
    v.viewParms.tanHalfFovX = 1.0f;
    v.viewParms.tanHalfFovY = 0.75f;
    v.viewParms.zNear = 4.0f;
  }
  void TearDown() override {
    R_WaitAllWorkerCmds();
    R_SetWorld(nullptr);
    R_ClearFrustums();
    Dvar_Shutdown();
  }
  // One frame of the view at eye x: the partitions, then the tiles.
  std::vector<std::tuple<int32_t, int32_t, bool>> frame(float x) {
    view_->viewParms.origin[0] = x;
    EXPECT_TRUE(R_SetupSunShadowPartitions(view_.get()));
    R_GatherCachedSunTiles(view_.get(), true);
    R_WaitAllWorkerCmds();
    const SunTileInUse* tiles = nullptr;
    const uint32_t n = R_GetSunTilesInUse(0, &tiles);
    std::vector<std::tuple<int32_t, int32_t, bool>> out;
    for (uint32_t i = 0; i < n; ++i) out.emplace_back(tiles[i].record->key.x, tiles[i].record->key.y, tiles[i].rebuilt);
    return out;
  }
  static int32_t rebuilt(const std::vector<std::tuple<int32_t, int32_t, bool>>& tiles) {
    int32_t n = 0;
    for (const auto& t : tiles) n += std::get<2>(t) ? 1 : 0;
    return n;
  }
  dvar* cache_ = nullptr;
  dvar* bias_ = nullptr;
  std::unique_ptr<TestWorld> world_;
  std::unique_ptr<GfxViewInfo> view_;
};

TEST_F(SunTileCache, TilesInRangeAreKeptAndTheFlushRebuildsThem) {
  const auto first = frame(0.0f);
  ASSERT_FALSE(first.empty());
  EXPECT_LE(first.size(), size_t(R_SUN_TILES_PER_PARTITION));
  EXPECT_EQ(rebuilt(first), int32_t(first.size())) << "an empty cache builds every tile";
  EXPECT_EQ(rebuilt(frame(0.0f)), 0) << "a fixed sun keeps the tiles";
  Dvar_SetInt(cache_, 2);
  const auto flushed = frame(0.0f);
  EXPECT_EQ(rebuilt(flushed), int32_t(flushed.size())) << "\"sm_cacheSunShadow\" 2 rebuilds every frame";
  const SunTileInUse* tiles = nullptr;
  ASSERT_GT(R_GetSunTilesInUse(0, &tiles), 0u);
  EXPECT_EQ(tiles[0].viewport[2], 128) << "a tile is half a partition wide";
  // A changed polygon offset makes every cached tile stale.
  Dvar_SetInt(cache_, 1);
  EXPECT_EQ(rebuilt(frame(0.0f)), 0);
  Dvar_SetInt(bias_, 64);
  const auto afterOffset = frame(0.0f);
  EXPECT_EQ(rebuilt(afterOffset), int32_t(afterOffset.size()));
}

// Moving the eye brings new tiles into range; once the 25 records of
// partition 0 all hold tiles, each new tile takes the least recently used
// record (the ring's last), and the tiles in use lead the ring.
TEST_F(SunTileCache, TheTwentySixthTileEvictsTheLeastRecentlyUsed) {
  const auto first = frame(0.0f);
  ASSERT_FALSE(first.empty());
  const SunTileRecord* ring[25];
  int32_t evictions = 0;
  float x = 0.0f;
  for (int32_t step = 0; step < 200 && evictions < 3; ++step) {
    ASSERT_EQ(R_GetSunTileRingOrder(0, ring, 25), 25);
    bool full = true;
    for (const SunTileRecord* r : ring) full &= r->valid != 0;
    const SunTileRecord* lru = ring[24];
    const SunTileKey lruKey = lru->key;
    x += 64.0f;
    const auto tiles = frame(x);
    const SunTileInUse* used = nullptr;
    const uint32_t n = R_GetSunTilesInUse(0, &used);
    int32_t firstRebuilt = -1;
    for (uint32_t i = 0; i < n && firstRebuilt < 0; ++i)
      if (used[i].rebuilt) firstRebuilt = int32_t(i);
    if (full && firstRebuilt >= 0) {
      ++evictions;
      EXPECT_EQ(used[firstRebuilt].record, lru) << "the new tile took the least recently used record";
      EXPECT_FALSE(lruKey.x == used[firstRebuilt].record->key.x && lruKey.y == used[firstRebuilt].record->key.y);
    }
    ASSERT_EQ(R_GetSunTileRingOrder(0, ring, 25), 25);
    std::set<const SunTileRecord*> inUse;
    for (uint32_t i = 0; i < n; ++i) inUse.insert(used[i].record);
    for (uint32_t i = 0; i < n; ++i) EXPECT_TRUE(inUse.count(ring[i])) << "in use, yet not at the front: " << i;
  }
  EXPECT_GE(evictions, 3) << "the walk filled the ring";
  const auto back = frame(0.0f);
  EXPECT_GT(rebuilt(back), 0) << "the evicted tiles are built again";
}

}  // namespace
