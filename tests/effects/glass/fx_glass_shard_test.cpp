// Shard making on pieces whose geometry is written here: each piece is
// loaded into a split graph and its loops handed to the shard maker, which
// writes a new piece; the new piece's outline, holes, chains and face
// polygons are read back from the pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "effects/glass/fx_glass.h"
#include "effects/glass/fx_glass_split.h"
#include "support/effects/glass_map_fixture.h"

namespace {

struct Pt {
  float x, y;
};

uint32_t pack(Pt p) { return Glass_PackPoint(int32_t(std::lround(p.x * 32)), int32_t(std::lround(p.y * 32))); }

class GlassShard : public ::testing::Test {
 protected:
  GlassMapFixture m{1, 64, 4096};
  // A glass clock past 0: shards made at time 0 are freed at once.
  void SetUp() override {
    Glass_StartWith(&m.gs, "mp_test");
    m.gs.time = 1000;
  }

  // A broken piece at the world origin with the given outline and stored
  // inner-loop and chain units.
  uint32_t store(const std::vector<Pt>& outline, const std::vector<uint32_t>& inner = {},
                 const std::vector<uint32_t>& chains = {}) {
    const uint32_t slot = Glass_AllocPiece(uint32_t(outline.size()), uint32_t(inner.size()), uint32_t(chains.size()), 0);
    EXPECT_NE(slot, GLASS_NO_PIECE);
    GlassPiecePlace& pl = m.gs.places[slot];
    pl = GlassPiecePlace{{0, 0, 0, 1}, {0, 0, 0}, 64.0f};
    GlassPieceState& s = m.gs.states[slot];
    s.flags = GLASS_PIECE_BROKEN;
    s.supportMask = 0;
    s.area = 1.0f;
    uint32_t* geo = m.gs.geoData + s.geoDataStart;
    for (const Pt& p : outline) *geo++ = pack(p);
    for (uint32_t u : inner) *geo++ = u;
    for (uint32_t u : chains) *geo++ = u;
    return slot;
  }

  // Loads the slot and hands all its loops to the shard maker; the new
  // slot, or GLASS_NO_PIECE when none was made.
  uint32_t remake(uint32_t slot) {
    std::set<uint32_t> before;
    for (uint32_t s = 0; s < m.gs.pieceLimit; ++s)
      if (Glass_IsSlotLive(&m.gs, s)) before.insert(s);
    auto ctx = std::make_unique<GlassSplitContext>();
    std::memset(static_cast<void*>(ctx.get()), 0, sizeof(GlassSplitContext));
    ctx->system = &m.gs;
    ctx->maxShardArea = ctx->maxFringeArea = 3.4e38f;
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_TRUE(Glass_BuildPieceGraph(ctx.get(), &m.gs, slot, axis));
    std::vector<GlassHalfEdge*> starts;
    for (uint32_t i = 0; i < ctx->loopCount; ++i) starts.push_back(ctx->loops[i].first);
    Glass_EmitRegion(ctx.get(), starts.data(), uint32_t(starts.size()));
    for (uint32_t s = 0; s < m.gs.pieceLimit; ++s)
      if (Glass_IsSlotLive(&m.gs, s) && !before.count(s)) return s;
    return GLASS_NO_PIECE;
  }

  const uint32_t* geo(uint32_t slot) const { return m.gs.geoData + m.gs.states[slot].geoDataStart; }
  // A packed point of the slot in world units.
  Pt world(uint32_t slot, uint32_t p) const {
    return {m.gs.places[slot].origin[0] + float(Glass_PointX(p)) / 32.0f,
            m.gs.places[slot].origin[1] + float(Glass_PointY(p)) / 32.0f};
  }
};

bool near(Pt a, Pt b) { return std::fabs(a.x - b.x) < 0.05f && std::fabs(a.y - b.y) < 0.05f; }

double shoelace(const std::vector<Pt>& pts) {
  double s = 0.0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt& a = pts[i];
    const Pt& b = pts[(i + 1) % pts.size()];
    s += double(b.x) * a.y - double(a.x) * b.y;
  }
  return s;
}

}  // namespace

TEST_F(GlassShard, ARegionOfShoelaceSumEightOrLessMakesNoPiece) {
  struct Case {
    float base;
    bool made;
  };
  // A right triangle of legs 2 and `base`: shoelace sum 2 x base.
  const Case cases[] = {{4.0f, false}, {3.5f, false}, {4.0625f, true}, {8.0f, true}};
  for (const Case& c : cases) {
    const uint32_t slot = store({{0, 0}, {0, 2}, {c.base, 0}});
    const uint32_t made = remake(slot);
    EXPECT_EQ(made != GLASS_NO_PIECE, c.made) << c.base;
    if (made != GLASS_NO_PIECE) {
      EXPECT_FLOAT_EQ(m.gs.states[made].area, 2.0f * c.base);
      Glass_FreePiece(made);
    }
    Glass_FreePiece(slot);
    Glass_CompactGeometry();
  }
}

TEST_F(GlassShard, AConvexRegionHasNoFacePolygonsAndStartsAtItsApex) {
  // Clockwise, stored from a corner that is not the apex (0, 20).
  const uint32_t slot = store({{8, -8}, {-8, -8}, {-10, 5}, {0, 20}, {10, 5}});
  const uint32_t made = remake(slot);
  ASSERT_NE(made, GLASS_NO_PIECE);
  const GlassPieceState& s = m.gs.states[made];
  EXPECT_EQ(s.outlineCount, 5u);
  EXPECT_EQ(s.faceUnits, 0u);
  EXPECT_TRUE(near(world(made, geo(made)[0]), Pt{0, 20}));
  EXPECT_TRUE(near(world(made, geo(made)[1]), Pt{10, 5})) << "the order is kept";
  EXPECT_EQ(s.flags & GLASS_PIECE_BROKEN, GLASS_PIECE_BROKEN);
}

TEST_F(GlassShard, TheFacePolygonsCoverAConcaveRegionExactlyAndOnlyOnce) {
  // Clockwise outlines: the face is drawn as its polygons' fans, or as one
  // fan over the outline from vertex 0 when it has none; either way every
  // triangle turns clockwise (or is flat) and they add up to the region.
  struct Case {
    const char* what;
    std::vector<Pt> outline;
    double area;
    bool polygons;  // more than one fan is needed
  };
  const Case cases[] = {
      {"an L", {{0, 0}, {0, 20}, {10, 20}, {10, 10}, {20, 10}, {20, 0}}, 300.0, false},
      {"a U", {{0, 0}, {0, 20}, {5, 20}, {5, 5}, {15, 5}, {15, 20}, {20, 20}, {20, 0}}, 250.0, true},
      {"a comb",
       {{0, 0}, {0, 12}, {2, 12}, {2, 4}, {4, 4}, {4, 12}, {6, 12}, {6, 4}, {8, 4}, {8, 12}, {10, 12}, {10, 0}},
       10 * 4 + 3 * 2 * 8.0, true},
  };
  for (const Case& c : cases) {
    const uint32_t made = remake(store(c.outline));
    ASSERT_NE(made, GLASS_NO_PIECE) << c.what;
    const GlassPieceState& s = m.gs.states[made];
    std::vector<Pt> outline;
    for (uint32_t k = 0; k < s.outlineCount; ++k) outline.push_back(world(made, geo(made)[k]));
    std::vector<std::vector<Pt>> fans;
    if (s.faceUnits == 0) {
      fans.push_back(outline);
    } else {
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(geo(made) + s.outlineCount);
      std::vector<Pt> poly;
      for (uint32_t i = 0; i < 4u * s.faceUnits; ++i) {
        if (bytes[i] == 255) {
          if (!poly.empty()) fans.push_back(poly);
          poly.clear();
          continue;
        }
        ASSERT_LT(bytes[i], s.outlineCount) << c.what;
        poly.push_back(outline[bytes[i]]);
      }
      EXPECT_TRUE(poly.empty()) << c.what << ": the last polygon is ended";
    }
    EXPECT_EQ(fans.size() > 1, c.polygons) << c.what;
    double sum = 0.0;
    for (const std::vector<Pt>& fan : fans)
      for (size_t i = 1; i + 1 < fan.size(); ++i) {
        const double t = shoelace({fan[0], fan[i], fan[i + 1]});
        EXPECT_GE(t, -1e-6) << c.what << ": a triangle turns the wrong way";
        sum += t;
      }
    EXPECT_NEAR(sum, 2.0 * c.area, 1e-3) << c.what;
    EXPECT_NEAR(shoelace(outline), 2.0 * c.area, 1e-3) << c.what;
    Glass_FreeAllPieces();
  }
}

TEST_F(GlassShard, AHoleAttachedAtOneVertexIsWrittenFromThatVertexWithOnePointFewer) {
  // A counter-clockwise triangle hole from the square's corner (-16, -16).
  const std::vector<uint32_t> inner = {2u | 0u << 16, pack({-8, -12}), pack({-12, -8})};
  const uint32_t made = remake(store({{-16, -16}, {-16, 16}, {16, 16}, {16, -16}}, inner));
  ASSERT_NE(made, GLASS_NO_PIECE);
  const GlassPieceState& s = m.gs.states[made];
  EXPECT_EQ(s.outlineCount, 4u);
  ASSERT_EQ(s.innerLoopUnits, 3u);
  const uint32_t header = geo(made)[4];
  EXPECT_EQ(header & 0xffff, 2u);
  const uint32_t attach = (header >> 16) & 0xff;
  ASSERT_LT(attach, 4u);
  EXPECT_TRUE(near(world(made, geo(made)[attach]), Pt{-16, -16}));
  EXPECT_TRUE(near(world(made, geo(made)[5]), Pt{-8, -12}));
  EXPECT_TRUE(near(world(made, geo(made)[6]), Pt{-12, -8}));
  // The hole's area comes off: 32 x 32 less the triangle's 24, twice.
  EXPECT_NEAR(m.gs.states[made].area, 2.0 * (1024.0 - 24.0), 0.01);
}

TEST_F(GlassShard, ADanglingCrackIsWrittenAsAFreeChain) {
  // A crack of three points inside the square, neither end on anything.
  const std::vector<uint32_t> chain = {3u | 255u << 16 | 255u << 24, pack({-4, 0}), pack({0, 2}), pack({5, 1})};
  const uint32_t made = remake(store({{-16, -16}, {-16, 16}, {16, 16}, {16, -16}}, {}, chain));
  ASSERT_NE(made, GLASS_NO_PIECE);
  const GlassPieceState& s = m.gs.states[made];
  ASSERT_EQ(s.crackUnits, 4u);
  const uint32_t* c = geo(made) + s.outlineCount + s.innerLoopUnits;
  EXPECT_EQ(c[0] & 0xffff, 3u);
  EXPECT_EQ((c[0] >> 16) & 0xff, 255u) << "starts at its first point";
  EXPECT_EQ(c[0] >> 24, 255u) << "ends free";
  std::set<std::pair<int, int>> got, want = {{-4, 0}, {0, 2}, {5, 1}};
  for (uint32_t k = 1; k <= 3; ++k) {
    const Pt p = world(made, c[k]);
    got.insert({int(std::lround(p.x)), int(std::lround(p.y))});
  }
  EXPECT_EQ(got, want);
  EXPECT_NEAR(m.gs.states[made].area, 2.0 * 1024.0, 0.01) << "a crack takes no area";
}

TEST_F(GlassShard, ChainsThatReachTheVertexLimitEndFree) {
  // A 32-corner outline and four cracks of 40 points each from four of its
  // corners towards the middle: 32 + 160 vertices would pass 128.
  std::vector<Pt> outline;
  for (int k = 0; k < 32; ++k) {
    const float a = -float(k) * 6.2831853f / 32.0f;
    outline.push_back({30.0f * std::cos(a), 30.0f * std::sin(a)});
  }
  std::vector<uint32_t> chains;
  for (int c = 0; c < 4; ++c) {
    const int corner = 8 * c;
    chains.push_back(40u | uint32_t(corner) << 16 | 255u << 24);
    for (int k = 1; k <= 40; ++k) {
      const float r = 30.0f - 0.5f * float(k);
      chains.push_back(pack({outline[corner].x * r / 30.0f, outline[corner].y * r / 30.0f}));
    }
  }
  const uint32_t made = remake(store(outline, {}, chains));
  ASSERT_NE(made, GLASS_NO_PIECE);
  const GlassPieceState& s = m.gs.states[made];
  ASSERT_EQ(s.outlineCount, 32u);
  uint32_t points = 0, records = 0, shortest = 1000;
  const uint32_t* g = geo(made);
  for (uint32_t at = s.outlineCount + s.innerLoopUnits; at < Glass_PieceUnits(s) - s.faceUnits;) {
    const uint32_t h = g[at];
    const uint32_t count = h & 0xffff;
    EXPECT_LT((h >> 16) & 0xff, 32u) << "each starts at its corner";
    EXPECT_EQ(h >> 24, 255u) << "each ends free";
    EXPECT_LE(count, 31u);
    points += count;
    shortest = std::min(shortest, count);
    ++records;
    at += 1 + count;
  }
  EXPECT_EQ(records, 4u);
  EXPECT_EQ(32u + points, 128u) << "the chains fill the vertices to the limit";
  EXPECT_LT(shortest, 31u) << "the last chain stopped at the limit";
}
