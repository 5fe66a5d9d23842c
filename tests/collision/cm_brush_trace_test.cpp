// Swept box, capsule and ray traces through brushes: the contact epsilon,
// start and all solid, axis-parallel sweeps, the skip-world option, glass,
// slanted sides, contents masks, rotated models, capsules turned with a
// model or lower than they are wide meeting brushes across tree splits, and
// results that do not depend on how the world tree and the brush trees are
// cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/math/math_angles.h"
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

// ---- turned models -----------------------------------------------------------------

// A capsule box as a model's frame sees it: half size 15 x 15 x 36, so a
// radius of 15 and a half segment of 21.
const CmBounds CAPSULE = {{0.0f, 0.0f, 0.0f}, {15.0f, 15.0f, 36.0f}};
const float CAPSULE_RADIUS = 15.0f;
const float CAPSULE_HALF_SEGMENT = 21.0f;

struct LocalBox {
  float mn[3], mx[3];
};

// Five 20-unit boxes along x. The middle one, set aside at y 100..120 so
// that sweeps pass beside it, puts the splits of the world tree and of the
// brush trees at x = 0; the near box ends 18 units before it and the far ones
// lie 60 and more beyond. Along x a capsule turned onto x reaches 36 units
// from its centre, the box it was made from only 15.
const LocalBox ALONG_X[] = {
    {{-110.0f, -10.0f, -10.0f}, {-90.0f, 10.0f, 10.0f}}, {{-40.0f, -10.0f, -10.0f}, {-18.0f, 10.0f, 10.0f}},
    {{-10.0f, 100.0f, -10.0f}, {10.0f, 120.0f, 10.0f}},  {{60.0f, -10.0f, -10.0f}, {80.0f, 10.0f, 10.0f}},
    {{90.0f, -10.0f, -10.0f}, {110.0f, 10.0f, 10.0f}},
};

// The same layout mirrored on x and / or laid along y.
struct LayoutTurn {
  bool alongY;
  float mirror;  // +1 or -1 on the layout's axis
  void apply(const float* in, float* out) const {
    out[0] = in[0] * mirror;
    out[1] = in[1];
    out[2] = in[2];
    if (alongY) std::swap(out[0], out[1]);
  }
};

// What a sweep of the capsule's box (half size `reach` per axis) from s to
// e meets among the boxes, each clipped on its own as the axial faces of a
// brush clip a sweep (stopping 0.125 before the face it enters).
struct Expected {
  bool startSolid = false, allSolid = false;
  float fraction = 1.0f;
  float normal[3] = {0.0f, 0.0f, 0.0f};
};
Expected sweepBoxes(const std::vector<LocalBox>& boxes, const float* s, const float* e, const float* reach) {
  Expected out;
  for (const LocalBox& box : boxes) {
    float enter = 0.0f, leave = 1.0f;
    int enterAxis = -1;
    float best = -INFINITY;
    bool leaves = false, missed = false;
    for (int i = 0; i < 3 && !missed; ++i) {
      const float lo = box.mn[i] - reach[i], hi = box.mx[i] + reach[i];
      const float d = e[i] - s[i];
      if (std::fabs(d) < 1e-3f) {
        missed = !(s[i] > lo && s[i] < hi);
        continue;
      }
      const float nearFace = d > 0.0f ? lo : hi, farFace = d > 0.0f ? hi : lo;
      const float outside = (nearFace - s[i]) * (d > 0.0f ? 1.0f : -1.0f);
      const float beyond = (e[i] - farFace) * (d > 0.0f ? 1.0f : -1.0f);
      if (beyond > 0.0f) {
        leaves = true;
        leave = std::min(leave, (farFace - s[i]) / d);
      }
      if (outside > 0.0f) {
        const float entering = (outside - 0.125f) / std::fabs(d);
        if (entering > best) {
          best = entering;
          enterAxis = i;
        }
        enter = std::max(enter, entering);
      }
    }
    if (missed || enter >= leave) continue;
    if (enterAxis < 0) {
      out.startSolid = true;
      if (!leaves) out.allSolid = true;
      continue;
    }
    if (enter < out.fraction) {
      out.fraction = enter;
      out.normal[0] = out.normal[1] = out.normal[2] = 0.0f;
      out.normal[enterAxis] = e[enterAxis] > s[enterAxis] ? -1.0f : 1.0f;
    }
  }
  if (out.allSolid) out.fraction = 0.0f;
  return out;
}

// Pitched by 90 degrees the row of boxes stands on end: local (x, y, z) is
// world (z, y, -x), the near box spans world z 18..40 above the splits at 0,
// and the upright capsule's top sphere reaches 36 along the model's x.
TEST_F(CollisionBrushTrace, APitchedModelsBoxAboveATreeSplitStopsACapsuleBelowIt) {
  TestMapBuilder b;
  b.setLeafItemLimit(1);
  for (const LocalBox& box : ALONG_X) b.addBox(box.mn, box.mx);
  b.beginModel();
  for (const LocalBox& box : ALONG_X) b.addBox(box.mn, box.mx);
  b.endModel();
  b.install();
  const float pitch90[3] = {90.0f, 0.0f, 0.0f};
  for (uint32_t model : {0u, 1u}) {
    // Centred 17 below the split, the top sphere reaches z 19: one unit
    // into the box, and the sweep sideways out of it starts solid.
    const float s[3] = {0.0f, 0.0f, -17.0f}, e[3] = {30.0f, 0.0f, -17.0f};
    TraceResult r;
    CM_TransformedBoxTraceInit(&r, s, e, &CAPSULE, model, TEST_CONTENTS_SOLID, ZERO, pitch90, nullptr, nullptr);
    EXPECT_TRUE(r.startSolid) << model;
    EXPECT_FALSE(r.allSolid) << model;
    // Tested in place, it is in solid.
    CM_TransformedBoxTraceInit(&r, s, s, &CAPSULE, model, TEST_CONTENTS_SOLID, ZERO, pitch90, nullptr, nullptr);
    EXPECT_TRUE(r.allSolid) << model;
    // Rising from 20 below the split, the top sphere meets the box's bottom
    // after 2 of 20 units.
    const float rs[3] = {0.0f, 0.0f, -20.0f}, re[3] = {0.0f, 0.0f, 0.0f};
    CM_TransformedBoxTraceInit(&r, rs, re, &CAPSULE, model, TEST_CONTENTS_SOLID, ZERO, pitch90, nullptr, nullptr);
    EXPECT_FALSE(r.startSolid) << model;
    EXPECT_NEAR(r.fraction, (2.0f - 0.125f) / 20.0f, 1e-5f) << model;
    EXPECT_NEAR(r.normal[2], -1.0f, 1e-5f) << model;
  }
}

// Traces of a capsule against a pitched and rolled model whose boxes its
// turned reach meets across a split of the world tree (model 0 placed at the
// origin with angles) and of a model's brush tree: the traces see every box
// the capsule's box turned into the model's frame meets, as a brute-force
// clip of each box does.
TEST_F(CollisionBrushTrace, ATurnedCapsuleMeetsTheBoxesItsTurnedReachMeetsAcrossTreeSplits) {
  // Sweeps of the capsule's centre in the model's frame (layout along x).
  struct Sweep {
    const char* what;
    float start[3], end[3];
  } sweeps[] = {
      {"rising beside the near box", {17.0f, 0.0f, 0.0f}, {17.0f, 0.0f, 30.0f}},
      {"rising under the near box", {16.0f, 0.0f, -40.0f}, {16.0f, 0.0f, 40.0f}},
      {"sliding past the near box", {16.0f, -40.0f, 0.0f}, {16.0f, 40.0f, 0.0f}},
      {"backing into the near box", {20.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {"backing from the far box", {40.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
      {"nudged beside the near box", {10.0f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.0f}},
      {"across the split", {-5.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}},
      {"above everything", {16.0f, 0.0f, 60.0f}, {16.0f, 0.0f, 100.0f}},
  };
  const float turns[][3] = {{90.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 90.0f}, {45.0f, 0.0f, 45.0f}, {-60.0f, 30.0f, 120.0f}};
  const float origin[3] = {300.0f, -200.0f, 50.0f};
  int hits = 0, solid = 0;
  for (const LayoutTurn& layout : {LayoutTurn{false, 1.0f}, LayoutTurn{false, -1.0f}, LayoutTurn{true, 1.0f},
                                   LayoutTurn{true, -1.0f}}) {
    std::vector<LocalBox> boxes;
    for (const LocalBox& src : ALONG_X) {
      float a[3], c[3];
      layout.apply(src.mn, a);
      layout.apply(src.mx, c);
      LocalBox box;
      for (int i = 0; i < 3; ++i) {
        box.mn[i] = std::min(a[i], c[i]);
        box.mx[i] = std::max(a[i], c[i]);
      }
      boxes.push_back(box);
    }
    // The world holds the boxes one to a leaf, model 1 all of them in its
    // own leaf.
    TestMapBuilder b;
    b.setLeafItemLimit(1);
    for (const LocalBox& box : boxes) b.addBox(box.mn, box.mx);
    b.beginModel();
    for (const LocalBox& box : boxes) b.addBox(box.mn, box.mx);
    b.endModel();
    CollisionMap* map = b.build();
    const int axis = layout.alongY ? 1 : 0;
    ASSERT_EQ(map->nodes[0].plane->type, axis);
    ASSERT_EQ(map->nodes[0].plane->dist, 0.0f);
    const CmBrushTreeNode& root = map->world.leafBrushNodes[map->models[1].leaf.leafBrushNode];
    ASSERT_LE(root.brushCount, 0);
    ASSERT_EQ(root.axis, axis);
    ASSERT_EQ(root.data.split.dist, 0.0f);
    ASSERT_EQ(root.data.split.range, 18.0f);
    b.install();

    for (const float* angles : turns) {
      Axis m;
      AnglesToAxis(angles, m);
      for (uint8_t follow : {0, 1}) {
        // The capsule's direction in the model's frame: the world's up, or
        // the model's own z when it follows the model.
        const float dir[3] = {follow ? 0.0f : m[0][2], follow ? 0.0f : m[1][2], follow ? 1.0f : m[2][2]};
        float reach[3];
        for (int i = 0; i < 3; ++i) reach[i] = std::fabs(dir[i]) * CAPSULE_HALF_SEGMENT + CAPSULE_RADIUS;
        for (const Sweep& sw : sweeps) {
          float local[2][3], world[2][3];
          layout.apply(sw.start, local[0]);
          layout.apply(sw.end, local[1]);
          // Back into the world: the model's frame rotates about its origin,
          // or about the point half the box height above it when the capsule
          // follows the model.
          const float lift = follow ? CAPSULE.halfSize[2] : 0.0f;
          for (int k = 0; k < 2; ++k) {
            const float rel[3] = {local[k][0], local[k][1], local[k][2] - lift};
            for (int i = 0; i < 3; ++i)
              world[k][i] = origin[i] + rel[0] * m[0][i] + rel[1] * m[1][i] + rel[2] * m[2][i] + (i == 2 ? lift : 0.0f);
          }
          const Expected want = sweepBoxes(boxes, local[0], local[1], reach);
          hits += want.fraction < 1.0f;
          solid += want.startSolid;
          for (uint32_t model : {0u, 1u}) {
            const TraceOptions options = {0, follow, 0, 0};
            TraceResult r;
            CM_TransformedBoxTraceInit(&r, world[0], world[1], &CAPSULE, model, TEST_CONTENTS_SOLID, origin, angles,
                                       &options, nullptr);
            const std::string where = std::string(sw.what) + (layout.alongY ? " along y" : " along x") +
                                      (layout.mirror < 0.0f ? " mirrored" : "") + ", angles " +
                                      std::to_string(int(angles[0])) + " " + std::to_string(int(angles[1])) + " " +
                                      std::to_string(int(angles[2])) +
                                      (follow ? ", following" : "") + (model ? ", model" : ", world");
            EXPECT_EQ(bool(r.startSolid), want.startSolid) << where;
            EXPECT_EQ(bool(r.allSolid), want.allSolid) << where;
            EXPECT_NEAR(r.fraction, want.fraction, 1e-4f) << where;
            if (want.fraction < 1.0f && !want.allSolid) {
              // The normal comes back in the world's frame.
              for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(r.normal[0] * m[i][0] + r.normal[1] * m[i][1] + r.normal[2] * m[i][2], want.normal[i],
                            1e-5f)
                    << where << " normal " << i;
            }
          }
        }
      }
    }
  }
  // The table meets the boxes often enough to mean something.
  EXPECT_GT(hits, 20);
  EXPECT_GT(solid, 20);
}

// A capsule reaches |size.z - radius| + radius along its direction: beyond
// the box when the box is turned with a model (the world placed with angles
// here) or lower than it is wide. Whatever the reach, the answers do not
// depend on where the trees split.
TEST_F(CollisionBrushTrace, TurnedAndLowCapsulesDoNotDependOnHowTheTreesAreCut) {
  const CmBounds boxes[] = {CAPSULE, {{0.0f, 0.0f, 0.0f}, {20.0f, 24.0f, 4.0f}}, {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 30.0f}}};
  auto traceAll = [&] {
    Lcg rng{4242};
    std::vector<TraceResult> out;
    for (int i = 0; i < 3000; ++i) {
      float s[3], e[3], angles[3];
      for (int k = 0; k < 3; ++k) {
        s[k] = rng.next(-1000.0f, 1000.0f);
        e[k] = s[k] + rng.next(-300.0f, 300.0f);
        angles[k] = rng.next(-180.0f, 180.0f);
      }
      if ((i / 3) % 3 == 0) angles[0] = angles[1] = angles[2] = 0.0f;
      const TraceOptions options = {0, uint8_t(i % 2), 0, 0};
      TraceResult r;
      CM_TransformedBoxTraceInit(&r, s, e, &boxes[i % 3], 0, TEST_CONTENTS_SOLID, ZERO, angles, &options, nullptr);
      // A sweep all in solid keeps the normal of whichever brush the walk
      // met before the one it lies in.
      if (r.allSolid) r.normal[0] = r.normal[1] = r.normal[2] = 0.0f;
      out.push_back(r);
    }
    return out;
  };
  std::vector<TraceResult> reference;
  int hits = 0;
  struct Layout {
    int32_t leafItems;
    bool diagonalRoot;
  } layouts[] = {{100000, false}, {1, false}, {4, false}, {24, true}};
  for (const Layout& l : layouts) {
    const int32_t leafItems = l.leafItems;
    TestMapBuilder b;
    b.setLeafItemLimit(leafItems);
    if (l.diagonalRoot) b.setRootSplit({{0.6f, 0.8f, 0.0f}, 35.0f});
    buildRandomWorld(b, 99, 400);
    b.install();
    const std::vector<TraceResult> results = traceAll();
    if (reference.empty()) {
      reference = results;
      for (const TraceResult& r : results) hits += r.fraction < 1.0f || r.startSolid;
      continue;
    }
    for (size_t i = 0; i < results.size(); ++i)
      ASSERT_TRUE(sameResult(results[i], reference[i]))
          << "leaf items " << leafItems << " trace " << i << ": " << results[i].fraction << " vs "
          << reference[i].fraction;
  }
  EXPECT_GT(hits, 1000);
}

// A box 2 high and 30 wide is a capsule of radius 30 whose spheres sit 28
// below and above its centre: across a slanted world split it reaches
// 0.96 * 28 + 30 = 56.9, beyond the box's bounding radius of 42.5.
TEST_F(CollisionBrushTrace, ALowBoxsCapsuleReachesBrushesBehindASlantedSplit) {
  TestMapBuilder b;
  b.setRootSplit({{0.28f, 0.0f, 0.96f}, 0.0f});
  const float behindMin[3] = {-30.0f, -10.0f, -20.0f}, behindMax[3] = {-10.0f, 10.0f, -4.0f};
  b.addBox(behindMin, behindMax);
  const float farMin[3] = {200.0f, -10.0f, 200.0f}, farMax[3] = {220.0f, 10.0f, 220.0f};
  b.addBox(farMin, farMax);
  b.install();
  const CmBounds low = {{0.0f, 0.0f, 0.0f}, {30.0f, 30.0f, 2.0f}};
  // 49.9 in front of the split all the way, the lower sphere's bottom at
  // z -6 passes 2 units into the box's top: it meets the box's -y face after
  // 10 of 100 units.
  const float s[3] = {0.0f, -50.0f, 52.0f}, e[3] = {0.0f, 50.0f, 52.0f};
  const TraceResult r = boxTrace(s, e, low);
  EXPECT_NEAR(r.fraction, (10.0f - 0.125f) / 100.0f, 1e-6f);
  EXPECT_NEAR(r.normal[1], -1.0f, 1e-6f);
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

// The effects' dynamic entities trace a brush model at a pose given as axis
// rows (forward, left, up): turned by 90 degrees of yaw the door covers
// x 96..104 and y 0..64; read as columns it would lie at y -64..0.
TEST_F(CollisionBrushTrace, ABrushModelTracedAtAPoseTakesItsAxisAsRowsAndKeepsANearerHit) {
  TestMapBuilder b;
  buildDoorMap(b);
  b.install();
  const float origin[3] = {100.0f, 0.0f, 0.0f};
  const float yaw90[3][3] = {{0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  struct Case {
    float start[3], end[3];
    float fraction;
    float normal[3];
  } cases[] = {
      {{0.0f, 32.0f, 40.0f}, {200.0f, 32.0f, 40.0f}, (96.0f - 0.125f) / 200.0f, {-1.0f, 0.0f, 0.0f}},
      {{200.0f, 32.0f, 40.0f}, {0.0f, 32.0f, 40.0f}, (96.0f - 0.125f) / 200.0f, {1.0f, 0.0f, 0.0f}},
      {{100.0f, 200.0f, 40.0f}, {100.0f, 0.0f, 40.0f}, (136.0f - 0.125f) / 200.0f, {0.0f, 1.0f, 0.0f}},
      {{0.0f, -32.0f, 40.0f}, {200.0f, -32.0f, 40.0f}, 1.0f, {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start[0] << " " << c.start[1]);
    TraceExtents extents{};
    std::memcpy(extents.start, c.start, sizeof(c.start));
    std::memcpy(extents.end, c.end, sizeof(c.end));
    CM_CalcTraceExtents(&extents);
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    CM_TransformedBrushModelTrace(&r, &extents, 1, yaw90, origin);
    EXPECT_NEAR(r.fraction, c.fraction, 2e-6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.normal[i], c.normal[i], 1e-5f) << i;
    // A hit already nearer stays.
    TraceResult nearer;
    CM_ClearTraceResult(&nearer, nullptr);
    nearer.fraction = 0.25f;
    nearer.normal[2] = 1.0f;
    CM_TransformedBrushModelTrace(&nearer, &extents, 1, yaw90, origin);
    EXPECT_EQ(nearer.fraction, 0.25f);
    EXPECT_EQ(nearer.normal[2], 1.0f);
  }
}

}  // namespace
