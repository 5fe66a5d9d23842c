// Swept box, capsule and ray traces through brushes: the contact epsilon,
// start and all solid, axis-parallel sweeps, the skip-world option, glass,
// slanted sides, contents masks, rotated models, and results that do not
// depend on how the world tree and the brush trees are cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "collision/cm_local.h"
#include "core/error.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
const CmBounds POINT = {};
const float ZERO[3] = {0.0f, 0.0f, 0.0f};

class CollisionBrushTrace : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

TraceResult boxTrace(const float* s, const float* e, const CmBounds& box = POINT, uint32_t mask = TEST_CONTENTS_SOLID,
                     const CmTraceHooks* hooks = nullptr, const TraceOptions* options = nullptr) {
  TraceResult r;
  CM_BoxTrace(&r, s, e, &box, mask, hooks, options);
  return r;
}

bool sameResult(const TraceResult& a, const TraceResult& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// A deterministic source of coordinates.
struct Lcg {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

TEST_F(CollisionBrushTrace, ASweepWithinTheEpsilonOfAFaceStopsAtOnceWithThatFace) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  const uint16_t marked = b.addMaterial("marked", 0x2000, TEST_CONTENTS_SOLID);
  const int32_t brush = b.addBox(mins, maxs);
  b.setAxialMaterial(brush, 1, 2, marked);  // the top
  // A wedge whose slanted side faces (+x, +z).
  const float n = std::sqrt(0.5f);
  const float wmin[3] = {100.0f, -32.0f, -32.0f}, wmax[3] = {164.0f, 32.0f, 32.0f};
  b.addCutBox(wmin, wmax, {{{n, 0.0f, n}, n * 132.0f}});
  b.install();
  struct Case {
    const char* what;
    float point[3];
    float normal[3];
  } cases[] = {
      {"+x face", {32.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},   {"-x face", {-32.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}},
      {"+y face", {0.0f, 32.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},   {"-y face", {0.0f, -32.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
      {"+z face", {0.0f, 0.0f, 32.0f}, {0.0f, 0.0f, 1.0f}},   {"-z face", {0.0f, 0.0f, -32.0f}, {0.0f, 0.0f, -1.0f}},
      {"slanted side", {132.0f, 0.0f, 0.0f}, {n, 0.0f, n}},
  };
  for (const Case& c : cases) {
    for (float gap : {0.1f, 0.2f}) {
      float s[3], e[3];
      for (int i = 0; i < 3; ++i) {
        s[i] = c.point[i] + gap * c.normal[i];
        e[i] = c.point[i] - 20.0f * c.normal[i];
      }
      const TraceResult r = boxTrace(s, e);
      const float expected = gap < 0.125f ? 0.0f : (gap - 0.125f) / (gap + 20.0f);
      EXPECT_NEAR(r.fraction, expected, 1e-6f) << c.what << " gap " << gap;
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], c.normal[i], 1e-6f) << c.what << " " << i;
      EXPECT_FALSE(r.startSolid) << c.what;
      EXPECT_EQ(r.hitType, TRACE_HITTYPE_ENTITY);
      EXPECT_EQ(r.hitId, CM_ENTITYNUM_WORLD);
      EXPECT_EQ(r.surfaceFlags, c.normal[2] == 1.0f ? 0x2000u : 0u) << c.what;
      EXPECT_EQ(r.walkable, c.normal[2] >= 0.7f) << c.what;
    }
  }
}

TEST_F(CollisionBrushTrace, StartingInsideIsStartSolidAndStayingInsideAllSolid) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  b.addBox(mins, maxs, 0x5);
  b.install();
  struct Case {
    float start[3], end[3];
    bool allSolid;
  } cases[] = {{{0.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}, false}, {{0.0f, 0.0f, 0.0f}, {20.0f, 10.0f, 0.0f}, true}};
  for (const Case& c : cases) {
    const TraceResult r = boxTrace(c.start, c.end, POINT, 0x1);
    EXPECT_TRUE(r.startSolid);
    EXPECT_EQ(r.allSolid, c.allSolid);
    EXPECT_EQ(r.fraction, c.allSolid ? 0.0f : 1.0f);
    EXPECT_EQ(r.contents, c.allSolid ? 0x5u : 0u);
  }
  // A box that starts inside and leaves is start solid too.
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {0.0f, 0.0f, 200.0f};
  const TraceResult r = boxTrace(s, e, PLAYER_BOX, 0x1);
  EXPECT_TRUE(r.startSolid);
  EXPECT_FALSE(r.allSolid);
}

TEST_F(CollisionBrushTrace, ASweepAlongAnAxisOutsideTheBrushSlabNeverHitsIt) {
  TestMapBuilder b;
  const float mins[3] = {-32.0f, -32.0f, -32.0f}, maxs[3] = {32.0f, 32.0f, 32.0f};
  b.addBox(mins, maxs);
  b.install();
  struct Case {
    float y;
    bool hits;
  } cases[] = {{40.0f, false}, {32.0f, false}, {31.9f, true}, {-31.9f, true}, {-32.0f, false}};
  for (const Case& c : cases) {
    const float s[3] = {-100.0f, c.y, 0.0f}, e[3] = {100.0f, c.y, 0.0f};
    EXPECT_EQ(boxTrace(s, e).fraction < 1.0f, c.hits) << c.y;
    // A capsule of radius 16 reaches 16 further.
    const float cs[3] = {-100.0f, c.y + 16.0f * (c.y > 0 ? 1.0f : -1.0f), 0.0f};
    const float ce[3] = {100.0f, cs[1], 0.0f};
    EXPECT_EQ(boxTrace(cs, ce, PLAYER_BOX).fraction < 1.0f, c.hits) << c.y << " capsule";
  }
}

TEST_F(CollisionBrushTrace, TheSkipWorldOptionReturnsTheClearedResult) {
  TestMapBuilder b;
  b.addFloor(0.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  b.install();
  const float s[3] = {0.0f, 0.0f, 50.0f}, e[3] = {0.0f, 0.0f, -50.0f};
  const TraceOptions skip = {0, 0, 1, 1};
  const TraceResult r = boxTrace(s, e, POINT, 1, nullptr, &skip);
  EXPECT_EQ(r.fraction, 1.0f);
  EXPECT_EQ(r.hitType, 0u);
  EXPECT_EQ(r.optParallelTriangles, 1);
  const TraceOptions none = {0, 0, 0, 0};
  EXPECT_LT(boxTrace(s, e, POINT, 1, nullptr, &none).fraction, 1.0f);
}

struct GlassState {
  static bool solid;
  static int asked;
  static bool isSolid(uint16_t piece) {
    asked = piece;
    return solid;
  }
};
bool GlassState::solid;
int GlassState::asked;

TEST_F(CollisionBrushTrace, GlassIsSolidUntilItsPieceIsBroken) {
  TestMapBuilder b;
  const float gmin[3] = {-2.0f, -64.0f, 0.0f}, gmax[3] = {2.0f, 64.0f, 64.0f};
  b.addGlass(gmin, gmax, 7, TEST_CONTENTS_GLASS | TEST_CONTENTS_SOLID);
  const float wmin[3] = {100.0f, -64.0f, 0.0f}, wmax[3] = {116.0f, 64.0f, 64.0f};
  b.addBox(wmin, wmax);
  b.install();
  const float s[3] = {-100.0f, 0.0f, 32.0f}, e[3] = {200.0f, 0.0f, 32.0f};
  const CmTraceHooks hooks = {GlassState::isSolid};
  const CmTraceHooks noCallback = {nullptr};
  struct Case {
    const char* what;
    const CmTraceHooks* hooks;
    bool solid;
    float fraction;
    uint32_t kind;
    uint16_t id;
  } cases[] = {
      {"standing glass", &hooks, true, (98.0f - 0.125f) / 300.0f, TRACE_HITTYPE_GLASS, 8},
      {"broken glass", &hooks, false, (200.0f - 0.125f) / 300.0f, TRACE_HITTYPE_ENTITY, CM_ENTITYNUM_WORLD},
      {"no option word", nullptr, false, (98.0f - 0.125f) / 300.0f, TRACE_HITTYPE_GLASS, 8},
      {"no callback", &noCallback, false, (98.0f - 0.125f) / 300.0f, TRACE_HITTYPE_GLASS, 8},
  };
  for (const Case& c : cases) {
    GlassState::solid = c.solid;
    GlassState::asked = -1;
    const TraceResult r = boxTrace(s, e, POINT, TEST_CONTENTS_SOLID, c.hooks);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-6f) << c.what;
    EXPECT_EQ(r.hitType, c.kind) << c.what;
    EXPECT_EQ(r.hitId, c.id) << c.what;
    EXPECT_EQ(Trace_GetGlassHitId(&r), c.kind == TRACE_HITTYPE_GLASS ? 8 : 0) << c.what;
    EXPECT_EQ(Trace_GetEntityHitId(&r), CM_ENTITYNUM_WORLD) << c.what;
    if (c.hooks == &hooks) {
      EXPECT_EQ(GlassState::asked, 7) << c.what;
    }
  }
  // Standing inside broken glass is not solid; inside standing glass it is.
  const float in[3] = {0.0f, 0.0f, 32.0f};
  GlassState::solid = false;
  EXPECT_FALSE(boxTrace(in, in, POINT, TEST_CONTENTS_SOLID, &hooks).startSolid);
  GlassState::solid = true;
  EXPECT_TRUE(boxTrace(in, in, POINT, TEST_CONTENTS_SOLID, &hooks).allSolid);
  EXPECT_TRUE(boxTrace(in, in, POINT, TEST_CONTENTS_SOLID, nullptr).allSolid);
}

TEST_F(CollisionBrushTrace, TheContentsMaskPicksWhatATraceSees) {
  TestMapBuilder b;
  const float lmin[3] = {-8.0f, -8.0f, 0.0f}, lmax[3] = {8.0f, 8.0f, 128.0f};
  b.addBox(lmin, lmax, TEST_CONTENTS_LADDER);
  b.addFloor(-20.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  b.install();
  const float s[3] = {0.0f, -50.0f, 64.0f}, e[3] = {0.0f, 50.0f, -64.0f};
  struct Case {
    uint32_t mask;
    uint32_t contents;
  } cases[] = {{TEST_CONTENTS_SOLID, TEST_CONTENTS_SOLID},
               {TEST_CONTENTS_LADDER, TEST_CONTENTS_LADDER},
               {TEST_CONTENTS_LADDER | TEST_CONTENTS_SOLID, TEST_CONTENTS_LADDER},
               {0x100, 0}};
  for (const Case& c : cases) {
    const TraceResult r = boxTrace(s, e, POINT, c.mask);
    EXPECT_EQ(r.contents, c.contents) << c.mask;
    EXPECT_EQ(r.fraction < 1.0f, c.contents != 0) << c.mask;
  }
}

TEST_F(CollisionBrushTrace, SlopesAreWalkableUpToTheWalkNormal) {
  struct Case {
    float rise;  // over 100 units
    bool walkable;
  } cases[] = {{57.7f, true}, {100.0f, true}, {119.2f, false}, {0.0f, true}};
  for (const Case& c : cases) {
    TestMapBuilder b;
    b.addSlope(-100.0f, 100.0f, -100.0f, 100.0f, -200.0f, 0.0f, c.rise * 2.0f);
    b.install();
    const float s[3] = {0.0f, 0.0f, 400.0f}, e[3] = {0.0f, 0.0f, -100.0f};
    const TraceResult r = boxTrace(s, e, PLAYER_BOX);
    ASSERT_LT(r.fraction, 1.0f) << c.rise;
    const float nz = 100.0f / std::sqrt(100.0f * 100.0f + c.rise * c.rise);
    EXPECT_NEAR(r.normal[2], nz, 1e-5f) << c.rise;
    EXPECT_EQ(r.walkable, c.walkable) << c.rise;
  }
}

// A world of random boxes, cut boxes and a few glass-free slabs.
void buildRandomWorld(TestMapBuilder& b, uint32_t seed, int count) {
  Lcg rng{seed};
  b.addFloor(-256.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
  for (int i = 0; i < count; ++i) {
    float mins[3], maxs[3];
    for (int k = 0; k < 3; ++k) {
      mins[k] = rng.next(-900.0f, 800.0f);
      maxs[k] = mins[k] + rng.next(4.0f, 200.0f);
    }
    if (i % 4 == 0) {
      float n[3] = {rng.next(-1.0f, 1.0f), rng.next(-1.0f, 1.0f), rng.next(0.2f, 1.0f)};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (float& v : n) v /= len;
      float centre = 0.0f;
      for (int k = 0; k < 3; ++k) centre += n[k] * (mins[k] + maxs[k]) * 0.5f;
      b.addCutBox(mins, maxs, {{{n[0], n[1], n[2]}, centre}});
    } else {
      b.addBox(mins, maxs);
    }
  }
}

std::vector<TraceResult> traceMany(uint32_t seed, int count, bool transformed) {
  Lcg rng{seed};
  std::vector<TraceResult> out;
  const CmBounds boxes[] = {POINT, PLAYER_BOX, {{0.0f, 0.0f, 8.0f}, {10.0f, 20.0f, 30.0f}}, {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}}};
  for (int i = 0; i < count; ++i) {
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-1000.0f, 1000.0f);
      e[k] = rng.next(-1000.0f, 1000.0f);
    }
    if (i % 7 == 0) e[0] = s[0];  // some sweeps parallel to an axis
    if (i % 11 == 0) std::memcpy(e, s, sizeof(e));  // and some position tests
    const CmBounds& box = boxes[i % 4];
    TraceResult r;
    if (transformed)
      CM_TransformedBoxTraceInit(&r, s, e, &box, 0, TEST_CONTENTS_SOLID, ZERO, ZERO, nullptr, nullptr);
    else
      CM_BoxTrace(&r, s, e, &box, TEST_CONTENTS_SOLID, nullptr);
    out.push_back(r);
  }
  return out;
}

TEST_F(CollisionBrushTrace, ResultsDoNotDependOnHowTheTreesAreCut) {
  std::vector<TraceResult> reference;
  struct Layout {
    int32_t leafItems;
    bool diagonalRoot;
  } layouts[] = {{100000, false}, {1, false}, {6, false}, {24, true}};
  int hits = 0, solid = 0;
  for (const Layout& l : layouts) {
    TestMapBuilder b;
    b.setLeafItemLimit(l.leafItems);
    if (l.diagonalRoot) b.setRootSplit({{0.6f, 0.8f, 0.0f}, 35.0f});
    buildRandomWorld(b, 1234, 300);
    b.install();
    if (l.leafItems == 1) {
      EXPECT_GT(b.nodeCount(), 100u);
    }
    const std::vector<TraceResult> results = traceMany(99, 3000, false);
    if (reference.empty()) {
      reference = results;
      for (const TraceResult& r : results) {
        hits += r.fraction < 1.0f;
        solid += r.startSolid;
      }
      continue;
    }
    for (size_t i = 0; i < results.size(); ++i)
      ASSERT_TRUE(sameResult(results[i], reference[i]))
          << "layout " << l.leafItems << " trace " << i << ": " << results[i].fraction << " vs " << reference[i].fraction;
  }
  // The traces meet the world often enough to mean something.
  EXPECT_GT(hits, 1000);
  EXPECT_GT(solid, 50);
}

TEST_F(CollisionBrushTrace, AModelTraceAtTheOriginWithoutAnglesIsTheWorldTrace) {
  TestMapBuilder b;
  buildRandomWorld(b, 77, 200);
  b.beginPatch(b.addMaterial("terrain", 0x10, TEST_CONTENTS_SOLID));
  b.addRamp(-600.0f, 600.0f, -600.0f, 600.0f, -100.0f, 100.0f, 8);
  b.install();
  const std::vector<TraceResult> world = traceMany(5, 2000, false);
  const std::vector<TraceResult> model = traceMany(5, 2000, true);
  for (size_t i = 0; i < world.size(); ++i) ASSERT_TRUE(sameResult(world[i], model[i])) << i;
}

// A door: 64 long along its x, 8 thick, 96 high, placed at (100, 0, 0).
void buildDoorMap(TestMapBuilder& b) {
  b.beginModel();
  const float mins[3] = {0.0f, -4.0f, 0.0f}, maxs[3] = {64.0f, 4.0f, 96.0f};
  b.addBox(mins, maxs);
  b.endModel();
}

TEST_F(CollisionBrushTrace, ARotatedModelIsTracedInItsOwnFrame) {
  TestMapBuilder b;
  buildDoorMap(b);
  b.install();
  const float origin[3] = {100.0f, 0.0f, 0.0f};
  const float yaw90[3] = {0.0f, 90.0f, 0.0f};
  // Turned by 90 degrees of yaw the door covers x 96..104 and y 0..64.
  struct Case {
    float start[3], end[3];
    const CmBounds* box;
    float fraction;
    float normal[3];
  } cases[] = {
      {{0.0f, 32.0f, 40.0f}, {200.0f, 32.0f, 40.0f}, &POINT, (96.0f - 0.125f) / 200.0f, {-1.0f, 0.0f, 0.0f}},
      {{200.0f, 32.0f, 40.0f}, {0.0f, 32.0f, 40.0f}, &POINT, (96.0f - 0.125f) / 200.0f, {1.0f, 0.0f, 0.0f}},
      {{100.0f, 200.0f, 40.0f}, {100.0f, 0.0f, 40.0f}, &POINT, (136.0f - 0.125f) / 200.0f, {0.0f, 1.0f, 0.0f}},
      {{0.0f, 32.0f, 40.0f}, {200.0f, 32.0f, 40.0f}, &PLAYER_BOX, (80.0f - 0.125f) / 200.0f, {-1.0f, 0.0f, 0.0f}},
      {{0.0f, -20.0f, 40.0f}, {200.0f, -20.0f, 40.0f}, &POINT, 1.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    for (uint8_t follow : {0, 1}) {
      // A yaw leaves the model's z the world's: standing the capsule up in
      // the model's frame changes nothing.
      const TraceOptions options = {0, follow, 0, 0};
      TraceResult r;
      CM_TransformedBoxTraceInit(&r, c.start, c.end, c.box, 1, TEST_CONTENTS_SOLID, origin, yaw90, &options, nullptr);
      EXPECT_NEAR(r.fraction, c.fraction, 2e-6f) << c.start[0] << " follow " << int(follow);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], c.normal[i], 1e-5f) << i;
    }
  }
  // Unturned, the same sweep along x passes beside the door's 8-unit edge.
  TraceResult r;
  const float s[3] = {0.0f, 32.0f, 40.0f}, e[3] = {200.0f, 32.0f, 40.0f};
  CM_TransformedBoxTraceInit(&r, s, e, &POINT, 1, TEST_CONTENTS_SOLID, origin, ZERO, nullptr, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
}

TEST_F(CollisionBrushTrace, AModelTraceKeepsANearerHitAlreadyInTheResult) {
  TestMapBuilder b;
  buildDoorMap(b);
  b.addFloor(0.0f, -512.0f, -512.0f, 512.0f, 512.0f);
  b.install();
  const float origin[3] = {100.0f, 0.0f, 0.0f};
  const float s[3] = {0.0f, 0.0f, 40.0f}, e[3] = {200.0f, 0.0f, 40.0f};
  TraceResult r;
  CM_BoxTrace(&r, s, e, &POINT, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_EQ(r.fraction, 1.0f);
  CM_TransformedBoxTrace(&r, s, e, &POINT, 1, TEST_CONTENTS_SOLID, origin, ZERO, nullptr);
  EXPECT_NEAR(r.fraction, (100.0f - 0.125f) / 200.0f, 1e-6f);
  // A farther hit does not replace it.
  const float farOrigin[3] = {150.0f, 0.0f, 0.0f};
  CM_TransformedBoxTrace(&r, s, e, &POINT, 1, TEST_CONTENTS_SOLID, farOrigin, ZERO, nullptr);
  EXPECT_NEAR(r.fraction, (100.0f - 0.125f) / 200.0f, 1e-6f);
  // A model the map does not have is the caller's error.
  EXPECT_EQ(ExpectComError([&] { CM_TransformedBoxTrace(&r, s, e, &POINT, 2, 1, origin, ZERO, nullptr); }), ERR_DROP);
}

}  // namespace
