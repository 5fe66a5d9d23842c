// Crack generation and shard making on map records built here: shards
// tile the pane they came from wherever the impact lands, the same impact
// and table cursor give the same pieces, and the limits of the split hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "support/effects/glass_map_fixture.h"

namespace {

struct Point {
  double x, y;
};

// The outline of a live slot in the pane's plane, world units relative to
// pane `pane`'s origin (the fixture's panes are not turned).
std::vector<Point> outlineOf(const GlassSystem& gs, uint32_t slot, const float* paneOrigin) {
  const GlassPieceState& s = gs.states[slot];
  std::vector<Point> pts;
  for (uint32_t k = 0; k < s.outlineCount; ++k) {
    const uint32_t p = gs.geoData[s.geoDataStart + k];
    pts.push_back({gs.places[slot].origin[0] - paneOrigin[0] + Glass_PointX(p) / 32.0,
                   gs.places[slot].origin[1] - paneOrigin[1] + Glass_PointY(p) / 32.0});
  }
  return pts;
}

// Shoelace sum, positive for a clockwise outline (twice the area).
double shoelace(const std::vector<Point>& pts) {
  double s = 0.0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Point& a = pts[i];
    const Point& b = pts[(i + 1) % pts.size()];
    s += b.x * a.y - a.x * b.y;
  }
  return s;
}

// The areas (twice) of the free holes a slot's geometry stores.
double holesOf(const GlassSystem& gs, uint32_t slot) {
  const GlassPieceState& s = gs.states[slot];
  const uint32_t* geo = gs.geoData + s.geoDataStart;
  double sum = 0.0;
  uint32_t at = s.outlineCount;
  while (at < uint32_t(s.outlineCount) + s.innerLoopUnits) {
    const uint32_t h = geo[at++];
    const uint32_t count = h & 0xffff, attach = (h >> 16) & 0xff;
    std::vector<Point> pts;
    if (attach != 255) pts.push_back({Glass_PointX(geo[attach]) / 32.0, Glass_PointY(geo[attach]) / 32.0});
    for (uint32_t k = 0; k < count; ++k) pts.push_back({Glass_PointX(geo[at + k]) / 32.0, Glass_PointY(geo[at + k]) / 32.0});
    at += count;
    sum += shoelace(pts);
  }
  return sum;
}

// The face as drawn: its polygons' fans (or one fan over the outline from
// vertex 0); the sum of their triangles and the most negative one.
void faceOf(const GlassSystem& gs, uint32_t slot, double* sum, double* worst) {
  const GlassPieceState& s = gs.states[slot];
  const uint32_t* geo = gs.geoData + s.geoDataStart;
  // Vertex numbering: outline, then the inner loops' and chains' points.
  std::vector<Point> verts;
  for (uint32_t k = 0; k < s.outlineCount; ++k) verts.push_back({Glass_PointX(geo[k]) / 32.0, Glass_PointY(geo[k]) / 32.0});
  for (uint32_t at = s.outlineCount; at < uint32_t(s.outlineCount) + s.innerLoopUnits + s.crackUnits;) {
    const uint32_t count = geo[at] & 0xffff;
    for (uint32_t k = 1; k <= count; ++k) verts.push_back({Glass_PointX(geo[at + k]) / 32.0, Glass_PointY(geo[at + k]) / 32.0});
    at += 1 + count;
  }
  std::vector<std::vector<uint32_t>> fans;
  if (s.faceUnits == 0) {
    fans.emplace_back();
    for (uint32_t k = 0; k < s.outlineCount; ++k) fans.back().push_back(k);
  } else {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(geo + Glass_PieceUnits(s) - s.faceUnits);
    std::vector<uint32_t> poly;
    for (uint32_t i = 0; i < 4u * s.faceUnits; ++i) {
      if (bytes[i] == 255) {
        if (!poly.empty()) fans.push_back(poly);
        poly.clear();
      } else {
        poly.push_back(bytes[i] < verts.size() ? bytes[i] : 0);
      }
    }
  }
  *sum = 0.0;
  *worst = 0.0;
  for (const auto& fan : fans)
    for (size_t i = 1; i + 1 < fan.size(); ++i) {
      const double t = shoelace({verts[fan[0]], verts[fan[i]], verts[fan[i + 1]]});
      *sum += t;
      *worst = std::min(*worst, t);
    }
}

struct ShardSummary {
  uint32_t count = 0;
  double areaSum = 0.0;       // from the outlines' points
  double storedAreaSum = 0.0; // the states' areas
  bool allBroken = true;
  bool allInside = true;
  bool allClockwise = true;
  bool facesCover = true;  // each face's triangles turn clockwise and add up to the shard
};

ShardSummary summarise(const GlassSystem& gs, uint32_t glassIndex, float w, float h, const float* origin) {
  ShardSummary out;
  for (uint32_t slot = 0; slot < gs.pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(&gs, slot) || gs.states[slot].glassIndex != glassIndex) continue;
    ++out.count;
    const std::vector<Point> pts = outlineOf(gs, slot, origin);
    const double s = shoelace(pts);
    out.areaSum += s + holesOf(gs, slot);
    double face, worst;
    faceOf(gs, slot, &face, &worst);
    out.facesCover &= worst > -1e-6 && std::fabs(face - (s + holesOf(gs, slot))) < 1e-3 * std::max(1.0, s);
    out.storedAreaSum += gs.states[slot].area;
    out.allBroken &= (gs.states[slot].flags & GLASS_PIECE_BROKEN) != 0;
    out.allClockwise &= s > 0.0;
    for (const Point& p : pts) out.allInside &= std::fabs(p.x) <= w / 2 + 0.05 && std::fabs(p.y) <= h / 2 + 0.05;
  }
  return out;
}

// Every live piece's place and geometry, in slot order.
std::vector<uint32_t> snapshot(const GlassSystem& gs) {
  std::vector<uint32_t> out;
  for (uint32_t slot = 0; slot < gs.pieceLimit; ++slot) {
    if (!Glass_IsSlotLive(&gs, slot)) continue;
    const GlassPieceState& s = gs.states[slot];
    out.push_back(slot);
    out.push_back(s.outlineCount | s.innerLoopUnits << 8 | s.crackUnits << 16 | uint32_t(s.faceUnits) << 24);
    for (uint32_t k = 0; k < Glass_PieceUnits(s); ++k) out.push_back(gs.geoData[s.geoDataStart + k]);
  }
  return out;
}

constexpr float PANE = 64.0f;

}  // namespace

TEST(GlassCrack, ShardsTileThePaneWhereverTheImpactLands) {
  struct Case {
    const char* what;
    float x, y;
  };
  const Case cases[] = {
      {"the centre", 0.0f, 0.0f},
      {"off the centre", 9.3f, -13.7f},
      {"within 1 unit of an edge", 10.0f, -31.4f},
      {"within 1 unit of an edge end", 31.3f, 31.5f},
      {"exactly on a corner", -32.0f, -32.0f},
      {"on an edge", 0.0f, 32.0f},
      {"outside the pane", 80.0f, 5.0f},
  };
  for (const Case& c : cases) {
    for (uint32_t cursor : {0u, 777u, 9001u})
    for (int32_t rings : {-1, 0, 3}) {
      GlassMapFixture m(1, 512, 16384);
      m.makeRectangle(0, PANE, PANE);
      m.defs[0].crackRingCount = rings;
      Glass_StartWith(&m.gs, "mp_test");
      m.gs.time = 1000;  // shards made at glass time 0 are freed at once
      Glass_SetRandomCursor(cursor);
      const float point[3] = {c.x, c.y, 0.0f};
      const float impulse[3] = {0.0f, 0.0f, -10.0f};
      const float view[3] = {0.0f, 0.0f, 100.0f};
      const GlassFrameShatterInfo info{1, 2 * PANE * PANE, view};
      m.gs.time = 1;
      Glass_ShatterGlass(0, point, impulse, &info);
      const ShardSummary s = summarise(m.gs, 0, PANE, PANE, m.init[0].place.origin);
      const std::string at = std::string(c.what) + " cursor " + std::to_string(cursor) + " rings " + std::to_string(rings);
      EXPECT_GE(s.count, 2u) << at;
      EXPECT_NEAR(s.areaSum, 2 * PANE * PANE, 0.01 * 2 * PANE * PANE) << at;
      EXPECT_NEAR(s.storedAreaSum, s.areaSum, 0.001 * s.areaSum) << at;
      EXPECT_TRUE(s.allBroken) << at;
      EXPECT_TRUE(s.allInside) << at;
      EXPECT_TRUE(s.allClockwise) << at;
      EXPECT_TRUE(s.facesCover) << at;
      EXPECT_EQ(m.gs.needToCompact, 0) << at;
      Glass_Shutdown();
    }
  }
}

TEST(GlassCrack, TheSameImpactAndCursorGiveTheSamePieces) {
  std::vector<uint32_t> runs[3];
  const uint32_t cursors[3] = {4242, 4242, 4243};
  for (int r = 0; r < 3; ++r) {
    GlassMapFixture m(2, 512, 16384);
    m.makeRectangle(0, PANE, PANE);
    m.makeRectangle(1, 32.0f, 96.0f);
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;  // shards made at glass time 0 are freed at once
    Glass_SetRandomCursor(cursors[r]);
    const float point[3] = {3.0f, 4.0f, 0.0f};
    const GlassFrameShatterInfo info{1, 2 * PANE * PANE, nullptr};
    Glass_ShatterGlass(0, point, nullptr, &info);
    runs[r] = snapshot(m.gs);
    Glass_Shutdown();
  }
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_NE(runs[0], runs[2]) << "another cursor, other pieces";
}

TEST(GlassCrack, AnImpactOnACornerCracksOnlyAWideEnoughWedge) {
  // A sliver of a triangle: its corner at (32, 0) is about 0.12 rad, the
  // one at (-32, -2) about 1.5 rad.
  struct Case {
    int32_t x32, y32;
    bool splits;
  };
  const Case cases[] = {{32 * 32, 0, false}, {-32 * 32, -2 * 32, true}};
  for (const Case& c : cases) {
    GlassMapFixture m(1, 64, 1024, 3);
    m.initGeo[0] = Glass_PackPoint(-32 * 32, -2 * 32);
    m.initGeo[1] = Glass_PackPoint(-32 * 32, 6 * 32);
    m.initGeo[2] = Glass_PackPoint(32 * 32, 0);
    m.init[0].area = 64.0f * 8.0f;
    m.init[0].supportMask = 0xe0000000u;
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;  // shards made at glass time 0 are freed at once
    const std::vector<uint32_t> before = snapshot(m.gs);
    for (uint32_t cursor = 0; cursor < 16000; cursor += 1000) {
      Glass_SetRandomCursor(cursor);
      auto ctx = std::make_unique<GlassSplitContext>();
      std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
      ctx->system = &m.gs;
      ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
      float axis[3][3];
      Glass_AxisFromOrientation(m.gs.places[0].orientation, axis);
      Glass_SplitPiece(ctx.get(), &m.gs, 0, axis, Glass_PackPoint(c.x32, c.y32), nullptr, 8.0f);
      EXPECT_EQ(snapshot(m.gs) != before, c.splits) << c.x32 << " cursor " << cursor;
      EXPECT_EQ(ctx->cracksMade > 0, c.splits);
      Glass_ResetToInitial();
    }
  }
}

TEST(GlassCrack, ASplitOfAHugePaneStopsItsCracksAtTheContextsLimits) {
  // A pane as large as the packed range allows grows many long cracks.
  bool stopped = false;
  for (uint32_t cursor = 0; cursor < 40 && !stopped; ++cursor) {
    GlassMapFixture m(1, 2048, 65535);
    m.makeRectangle(0, 2040.0f, 2040.0f);
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;  // shards made at glass time 0 are freed at once
    Glass_SetRandomCursor(cursor * 311);
    auto ctx = std::make_unique<GlassSplitContext>();
    std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
    ctx->system = &m.gs;
    ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
    float axis[3][3];
    Glass_AxisFromOrientation(m.gs.places[0].orientation, axis);
    Glass_SplitPiece(ctx.get(), &m.gs, 0, axis, Glass_PackPoint(0, 0), nullptr, 8.0f);
    ASSERT_LE(ctx->vertCount, GLASS_SPLIT_MAX_VERTS);
    ASSERT_LE(ctx->edgeCount, GLASS_SPLIT_MAX_EDGES);
    stopped = ctx->limitStops > 0;
    if (!stopped) continue;
    // What was made is whole: every piece's block inside the pool, no
    // outline past 32 vertices, every outline clockwise.
    for (uint32_t slot = 0; slot < m.gs.pieceLimit; ++slot) {
      if (!Glass_IsSlotLive(&m.gs, slot)) continue;
      const GlassPieceState& st = m.gs.states[slot];
      EXPECT_LE(uint32_t(st.geoDataStart) + Glass_PieceUnits(st), m.gs.geoDataCount);
      EXPECT_LE(st.outlineCount, 32u);
      EXPECT_GT(shoelace(outlineOf(m.gs, slot, m.init[0].place.origin)), 0.0);
    }
    Glass_Shutdown();
  }
  EXPECT_TRUE(stopped) << "no split reached the limits";
}

TEST(GlassCrack, AnImpactWithinOneUnitOfAnEdgeSnapsOntoItOrOntoItsEnd) {
  struct Case {
    const char* what;
    float x, y;    // the impact
    float sx, sy;  // where the cracks start
    uint32_t leastShards;
  };
  const Case cases[] = {
      {"an edge", 10.0f, -31.4f, 10.0f, -32.0f, 2},
      {"an edge end", 31.3f, 31.5f, 32.0f, 32.0f, 2},
  };
  for (const Case& c : cases) {
    for (uint32_t cursor : {5u, 500u, 5000u}) {
      GlassMapFixture m(1, 256, 8192);
      m.makeRectangle(0, PANE, PANE);
      Glass_StartWith(&m.gs, "mp_test");
      m.gs.time = 1000;  // shards made at glass time 0 are freed at once
      Glass_SetRandomCursor(cursor);
      auto ctx = std::make_unique<GlassSplitContext>();
      std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
      ctx->system = &m.gs;
      ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
      float axis[3][3];
      Glass_AxisFromOrientation(m.gs.places[0].orientation, axis);
      Glass_SplitPiece(ctx.get(), &m.gs, 0, axis, Glass_PackPoint(int32_t(c.x * 32), int32_t(c.y * 32)), nullptr, 8.0f);
      const std::string at = std::string(c.what) + " cursor " + std::to_string(cursor);
      uint32_t shards = 0, atStart = 0, atImpact = 0;
      for (uint32_t slot = 0; slot < m.gs.pieceLimit; ++slot) {
        if (!Glass_IsSlotLive(&m.gs, slot)) continue;
        ++shards;
        for (const Point& p : outlineOf(m.gs, slot, m.init[0].place.origin)) {
          atStart += std::fabs(p.x - c.sx) < 0.04 && std::fabs(p.y - c.sy) < 0.04;
          atImpact += std::fabs(p.x - c.x) < 0.04 && std::fabs(p.y - c.y) < 0.04;
        }
      }
      EXPECT_GE(shards, c.leastShards) << at;
      EXPECT_GE(atStart, 2u) << at << ": the cracks start there";
      EXPECT_EQ(atImpact, 0u) << at << ": not at the impact itself";
      Glass_Shutdown();
    }
  }
}

TEST(GlassCrack, WithThirtyTwoLoopsACrackThatWouldSplitALoopFails) {
  // A pane with `holes` tiny holes in its top-left corner and the impact
  // on its bottom edge: 32 loops in all leave no room for a part cut off.
  for (uint32_t holes : {30u, 31u}) {
    bool cutSome = false, crackedFull = false;
    for (uint32_t cursor = 0; cursor < 16000; cursor += 800) {
      GlassMapFixture m(1, 256, 8192);
      m.makeRectangle(0, PANE, PANE);
      Glass_StartWith(&m.gs, "mp_test");
      m.gs.time = 1000;  // shards made at glass time 0 are freed at once
      const uint32_t slot = Glass_AllocPiece(4, 4 * holes, 0, 0);
      ASSERT_NE(slot, GLASS_NO_PIECE);
      m.gs.places[slot] = m.gs.places[0];
      GlassPieceState& s = m.gs.states[slot];
      s.flags = GLASS_PIECE_BROKEN;
      s.area = 2 * PANE * PANE;
      uint32_t* g = m.gs.geoData + s.geoDataStart;
      for (uint32_t k = 0; k < 4; ++k) g[k] = m.gs.geoData[m.gs.states[0].geoDataStart + k];
      for (uint32_t h = 0; h < holes; ++h) {
        const int32_t x = (-31 + int32_t(h % 6)) * 32, y = (30 - int32_t(h / 6)) * 32;
        g[4 + 4 * h] = 3u | 255u << 16;
        g[5 + 4 * h] = Glass_PackPoint(x, y);
        g[6 + 4 * h] = Glass_PackPoint(x + 12, y);
        g[7 + 4 * h] = Glass_PackPoint(x, y + 12);
      }
      Glass_FreePiece(0);
      Glass_SetRandomCursor(cursor);
      auto ctx = std::make_unique<GlassSplitContext>();
      std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
      ctx->system = &m.gs;
      ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
      float axis[3][3];
      Glass_AxisFromOrientation(m.gs.places[slot].orientation, axis);
      Glass_SplitPiece(ctx.get(), &m.gs, slot, axis, Glass_PackPoint(0, -32 * 32), nullptr, 8.0f);
      // A crack that merged a hole into the frame's loop frees a loop.
      if (holes == 31 && ctx->loopCount == 32) {
        EXPECT_EQ(ctx->regionsCut, 0u) << cursor;
        crackedFull |= ctx->cracksMade > 0;
      }
      cutSome |= ctx->regionsCut > 0;
      Glass_Shutdown();
    }
    if (holes == 30) {
      EXPECT_TRUE(cutSome) << "with a loop to spare, cracks cut parts off";
    } else {
      EXPECT_TRUE(crackedFull) << "cracks grew among 32 loops";
    }
  }
}

TEST(GlassCrack, ACrackTreeClosingOnItselfKeepsTheIslandAndCutsTheRestOff) {
  // A pane holding a free crack bent into a ring open at +x, and impacts
  // at the ring's middle: a crack that reaches the ring joins the impact to
  // it, and the next one that does encloses an island. Every split still
  // tiles the pane.
  uint32_t islands = 0;
  for (uint32_t cursor = 0; cursor < 16000 && islands < 3; cursor += 97) {
    GlassMapFixture m(1, 256, 8192);
    m.makeRectangle(0, PANE, PANE);
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;  // shards made at glass time 0 are freed at once
    const uint32_t slot = Glass_AllocPiece(4, 0, 18, 0);
    ASSERT_NE(slot, GLASS_NO_PIECE);
    m.gs.places[slot] = m.gs.places[0];
    GlassPieceState& st = m.gs.states[slot];
    st.flags = GLASS_PIECE_BROKEN;
    st.area = 2 * PANE * PANE;
    uint32_t* g = m.gs.geoData + st.geoDataStart;
    for (uint32_t k = 0; k < 4; ++k) g[k] = m.gs.geoData[m.gs.states[0].geoDataStart + k];
    g[4] = 17u | 255u << 16 | 255u << 24;
    for (uint32_t k = 0; k < 17; ++k) {
      const double ang = (20.0 + 20.0 * k) * 3.14159265358979 / 180.0;
      g[5 + k] = Glass_PackPoint(int32_t(std::lround(320 * std::cos(ang))), int32_t(std::lround(320 * std::sin(ang))));
    }
    Glass_FreePiece(0);
    Glass_SetRandomCursor(cursor);
    auto ctx = std::make_unique<GlassSplitContext>();
    std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
    ctx->system = &m.gs;
    ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
    float axis[3][3];
    Glass_AxisFromOrientation(m.gs.places[slot].orientation, axis);
    Glass_SplitPiece(ctx.get(), &m.gs, slot, axis, Glass_PackPoint(-16, 0), nullptr, 8.0f);
    if (ctx->islands == 0) continue;
    ++islands;
    const ShardSummary s = summarise(m.gs, 0, PANE, PANE, m.init[0].place.origin);
    EXPECT_NEAR(s.areaSum, 2.0 * PANE * PANE, 0.01 * 2 * PANE * PANE) << cursor;
    EXPECT_TRUE(s.facesCover) << cursor;
    EXPECT_TRUE(s.allClockwise) << cursor;
    Glass_Shutdown();
  }
  EXPECT_GT(islands, 0u) << "no crack closed on its tree";
}

TEST(GlassCrack, APaneWithoutAnOutlineIsLeftAsItIs) {
  // Map data may place a pane with no outline vertices: a shatter or a hit
  // on it has no vertex to fall back on and leaves it unsplit.
  GlassMapFixture m(2, 16, 64, 0);
  Glass_StartWith(&m.gs, "mp_test");
  m.gs.time = 1000;  // shards made at glass time 0 are freed at once
  ASSERT_EQ(m.gs.activePieceCount, 2u);
  const float far[3] = {500.0f, 0.0f, 0.0f};
  const float impulse[3] = {0.0f, 0.0f, 0.0f};
  Glass_ShatterPieceAt(&m.gs, 1, far, impulse, nullptr);
  const GlassFrameShatterInfo info{1, 100.0f, nullptr};
  Glass_ShatterGlass(0, far, impulse, &info);
  EXPECT_EQ(m.gs.activePieceCount, 2u);
  EXPECT_EQ(m.gs.geoDataCount, 0u);
  EXPECT_TRUE(Glass_IsSlotLive(&m.gs, 0) && Glass_IsSlotLive(&m.gs, 1));
}

namespace {

// The turn measure grows with the angle from u to d over the whole turn
// (-180 to +180 degrees counter-clockwise): 0 along u, 1 and -1 at right
// angles, -2 straight back.
TEST(GlassCrack, TheTurnMeasureGrowsWithTheAngleAndIsZeroAlongTheEdge) {
  const float u[2] = {0.6f, 0.8f};
  const float base = std::atan2(u[1], u[0]);
  auto at = [&](float degrees) {
    const float a = base + degrees * 3.14159265f / 180.0f;
    const float d[2] = {std::cos(a), std::sin(a)};
    return Glass_TurnMeasure(d, u);
  };
  EXPECT_NEAR(at(0.0f), 0.0f, 1e-6f);
  EXPECT_NEAR(at(90.0f), 1.0f, 1e-5f);
  EXPECT_NEAR(at(-90.0f), -1.0f, 1e-5f);
  const float back[2] = {-u[0], -u[1]};
  EXPECT_FLOAT_EQ(Glass_TurnMeasure(back, u), -2.0f);
  float last = at(-179.0f);
  for (float deg = -178.0f; deg <= 179.0f; deg += 1.0f) {
    const float now = at(deg);
    EXPECT_GT(now, last) << deg;
    last = now;
  }
}

}  // namespace
