// Sight traces and point contents: blocker ids and hints, the epsilon beside
// faces, agreement with the swept trace, models placed with angles, and the
// contents of points on faces (also where a face lies on a tree's split), in
// overlapping brushes and in models.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "collision/cm_local.h"
#include "core/error.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

// All-zero half sizes turn a box trace into a ray, so tests pass POINT wherever they want a
// segment with no thickness.
const CmBounds POINT = {};
// The second triple holds half sizes, so this box is 32 units wide and 72 high. Its surface
// reaches a face while its centre is still 16 units away sideways, or 36 units away vertically;
// the distances in the cases below are built on that.
const CmBounds PLAYER_BOX = {{0.0f, 0.0f, 0.0f}, {16.0f, 16.0f, 36.0f}};
const float ZERO[3] = {0.0f, 0.0f, 0.0f};

// SetUp and TearDown run around each test, so every test starts its own engine and builds its own
// map. TearDown also runs after a failed ASSERT has left the test body early.
class CollisionSight : public ::testing::Test {
 protected:
  void SetUp() override { CmTest_StartEngine(); }
  void TearDown() override { CmTest_StopEngine(); }
};

// Fixed seeds make each run draw the same numbers, so a failing index can be reproduced. The
// arithmetic wraps at 32 bits, and dropping the low 8 bits leaves 24, which a float holds exactly.
// Seed 77 steps to 1142072648, giving 4461221 / 2^24 or about 0.266, so next(-900, 900) returns
// about -421.
struct Lcg {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
};

// The hint comes after the box here but first in CM_BoxSightTrace. Hint, model and mask are all
// uint32_t, so swapping them would still compile. The result is a blocker id; the defaults ask
// about solid contents in model 0, the world, without a hint.
uint32_t sight(const float* s, const float* e, const CmBounds& box = POINT, uint32_t hint = 0,
               const CmTraceHooks* hooks = nullptr, uint32_t model = 0, uint32_t mask = TEST_CONTENTS_SOLID) {
  return CM_BoxSightTrace(hint, s, e, &box, model, mask, hooks);
}

// Glass that stays solid and counts how often a sight test asked about it.
int g_glassAsked;
bool countGlass(uint16_t) {
  ++g_glassAsked;
  return true;
}
const CmTraceHooks COUNTING = {countGlass};

// A hint uses the same numbering as the answer, brush index plus one, with 0 meaning no hint. What
// sight returned for a segment can therefore be passed back as the hint for the next one.
TEST_F(CollisionSight, AHintTestsItsBrushFirstAndAloneWhenItBlocks) {
  TestMapBuilder b;
  // Two panes across the way; the walk meets the near one first.
  const float nearMin[3] = {100.0f, -64.0f, -64.0f}, nearMax[3] = {108.0f, 64.0f, 64.0f};
  const float farMin[3] = {200.0f, -64.0f, -64.0f}, farMax[3] = {208.0f, 64.0f, 64.0f};
  const int32_t nearPane = b.addGlass(nearMin, nearMax, 3, TEST_CONTENTS_SOLID);
  const int32_t farPane = b.addGlass(farMin, farMax, 4, TEST_CONTENTS_SOLID);
  b.install();
  const float s[3] = {0.0f, 0.0f, 0.0f}, e[3] = {300.0f, 0.0f, 0.0f};

  g_glassAsked = 0;
  // The first answer becomes the hint of the first case below, the way a caller would feed back
  // its last blocker.
  const uint32_t first = sight(s, e, POINT, 0, &COUNTING);
  EXPECT_EQ(first, uint32_t(nearPane) + 1);
  // One question is enough: the near pane blocks, and the walk ends before it asks about the far
  // one.
  EXPECT_EQ(g_glassAsked, 1);

  // With the far pane as hint the answer is the far pane, although the near one stands closer on
  // the segment. An id names some blocker, not necessarily the nearest. Hints that match no brush
  // are ignored and leave the walk's answer and cost unchanged.
  struct Case {
    const char* what;
    uint32_t hint;
    uint32_t answer;
    int asked;  // blocking brushes tested
  } cases[] = {
      {"the last blocker", first, first, 1},
      {"the other blocker", uint32_t(farPane) + 1, uint32_t(farPane) + 1, 1},
      {"no hint", 0, first, 1},
      {"a hint past the brushes", 3, first, 1},
      {"a hint past every id", 0xFFFFFFFEu, first, 1},
  };
  for (const Case& c : cases) {
    g_glassAsked = 0;
    EXPECT_EQ(sight(s, e, POINT, c.hint, &COUNTING), c.answer) << c.what;
    EXPECT_EQ(g_glassAsked, c.asked) << c.what;
  }
  // A hint whose brush does not block costs one test and then the walk.
  const float aside[3] = {0.0f, 0.0f, 100.0f}, asideEnd[3] = {150.0f, 0.0f, 100.0f};
  // This segment runs at z = 100, above the panes' top at 64, and ends at x = 150, short of the
  // far pane at 200. The hinted brush cannot block it, and neither can anything the walk meets.
  EXPECT_EQ(sight(aside, asideEnd, POINT, uint32_t(farPane) + 1, &COUNTING), CM_SIGHT_CLEAR);
}

// Ids form one number range: brushes take index + 1, and triangle trees follow after the last
// brush. With two brushes, ids 1 and 2 are brushes and id 3 is tree 0. Geometry that belongs to an
// addon has no place in that range and gets a shared answer instead.
TEST_F(CollisionSight, BlockerIdsNameBrushesTrianglesAndModelsOfTheirOwn) {
  TestMapBuilder b;
  b.setName("sp_sight");
  const float boxMin[3] = {-32.0f, -32.0f, 0.0f}, boxMax[3] = {32.0f, 32.0f, 64.0f};
  b.addBox(boxMin, boxMax);
  b.beginPatch(b.addMaterial("grass", 0, TEST_CONTENTS_SOLID));
  b.addRamp(200.0f, 400.0f, -100.0f, 100.0f, 0.0f, 0.0f, 2);
  const int32_t door = b.beginModel();
  const float doorMin[3] = {-4.0f, -32.0f, 0.0f}, doorMax[3] = {4.0f, 32.0f, 96.0f};
  b.addBox(doorMin, doorMax);
  b.endModel();
  b.install();
  const CollisionMap& map = *CM_GetColMapGlobalCopy();

  const float above[3] = {0.0f, 0.0f, 100.0f}, below[3] = {0.0f, 0.0f, 30.0f};
  EXPECT_EQ(sight(above, below), 1u) << "brush 0";

  const float overRamp[3] = {300.0f, 0.0f, 50.0f}, underRamp[3] = {300.0f, 0.0f, -50.0f};
  const uint32_t triangles = sight(overRamp, underRamp);
  // This has to be an ASSERT: the next line subtracts unsigned values, and an id in the brush
  // range would wrap to a huge tree index.
  ASSERT_GT(triangles, uint32_t(map.world.brushCount));
  const uint32_t tree = triangles - map.world.brushCount - 1;
  // Each leaf names a run of trees, from firstAabbTree for aabbTreeCount entries. The id must be
  // one of these, not a node further down inside a tree.
  bool isRoot = false;
  for (uint32_t l = 0; l < map.leafCount; ++l)
    for (uint32_t t = 0; t < map.leafs[l].aabbTreeCount; ++t) isRoot = isRoot || map.leafs[l].firstAabbTree + t == tree;
  EXPECT_TRUE(isRoot) << "triangle tree " << tree;

  // A brush model of the world has the world's ids; the same brushes as a
  // model of the addon's own geometry do not.
  const float front[3] = {-50.0f, 0.0f, 40.0f}, back[3] = {50.0f, 0.0f, 40.0f};
  // The door's box was the second brush added, index 1, so tracing against the door as a model
  // answers 2.
  EXPECT_EQ(sight(front, back, POINT, 0, nullptr, uint32_t(door)), 2u);
  TestMapBuilder addon;
  addon.beginModel();
  addon.addBox(doorMin, doorMax);
  addon.endModel();
  // The addon is built for the current model count, 2 (the world and the door), so its one model
  // gets index 2 and the count rises to 3. The map has to be installed first for that count to be
  // right.
  CmTest_LoadAddon("sp_sight", addon.buildAddon(CM_GetModelCount()));
  ASSERT_EQ(CM_GetModelCount(), 3u);
  EXPECT_EQ(sight(front, back, POINT, 0, nullptr, 2), CM_SIGHT_BLOCKED_ELSEWHERE);
  EXPECT_EQ(sight(front, back, POINT, 0, nullptr, 1), 2u);
  // At z = 140 the segment passes over the door's top at 96, which shows that the addon model's
  // answer depends on its shape.
  const float past[3] = {-50.0f, 0.0f, 140.0f}, pastEnd[3] = {50.0f, 0.0f, 140.0f};
  EXPECT_EQ(sight(past, pastEnd, POINT, 0, nullptr, 2), CM_SIGHT_CLEAR);
  // With three models, index 3 is the first one out of range.
  EXPECT_EQ(ExpectComError([&] { sight(front, back, POINT, 0, nullptr, 3); }), ERR_DROP);
}

TEST_F(CollisionSight, ASegmentBesideAFaceIsBlockedOnlyWithinTheEpsilon) {
  TestMapBuilder b;
  const float mins[3] = {-64.0f, -64.0f, -64.0f}, maxs[3] = {64.0f, 64.0f, 64.0f};
  b.addBox(mins, maxs);
  // A wedge whose slanted side faces (+x, +z) over x in [200, 264].
  const float n = std::sqrt(0.5f);
  const float wmin[3] = {200.0f, -64.0f, -64.0f}, wmax[3] = {264.0f, 64.0f, 64.0f};
  b.addCutBox(wmin, wmax, {{{n, 0.0f, n}, n * 232.0f}});
  b.install();
  // The segments run parallel to the face they test, so their distance from it stays constant. For
  // the player box, subtract its half size: a centre at z = 101 puts its underside at 65, 1 unit
  // above the top at 64, while a centre at x = 79 puts its side at 63, 1 unit inside.
  struct Case {
    const char* what;
    float start[3], end[3];
    CmBounds box;
    bool blocked;
  } cases[] = {
      {"a ray 1 unit above the top", {-100.0f, 0.0f, 65.0f}, {100.0f, 0.0f, 65.0f}, POINT, false},
      {"a ray 1 unit below the bottom", {-100.0f, 0.0f, -65.0f}, {100.0f, 0.0f, -65.0f}, POINT, false},
      {"a ray 1 unit beside the +y face", {-100.0f, 65.0f, 0.0f}, {100.0f, 65.0f, 0.0f}, POINT, false},
      {"a ray 1 unit beside the -y face", {-100.0f, -65.0f, 0.0f}, {100.0f, -65.0f, 0.0f}, POINT, false},
      {"a ray through the box", {-100.0f, 63.0f, 0.0f}, {100.0f, 63.0f, 0.0f}, POINT, true},
      {"a box 1 unit above the top", {-100.0f, 0.0f, 101.0f}, {100.0f, 0.0f, 101.0f}, PLAYER_BOX, false},
      {"a box 1 unit below the bottom", {-100.0f, 0.0f, -101.0f}, {100.0f, 0.0f, -101.0f}, PLAYER_BOX, false},
      {"a box 1 unit beside the -x face", {-81.0f, -100.0f, 0.0f}, {-81.0f, 100.0f, 0.0f}, PLAYER_BOX, false},
      {"a box 1 unit beside the +x face", {81.0f, -100.0f, 0.0f}, {81.0f, 100.0f, 0.0f}, PLAYER_BOX, false},
      {"a box grazing the +x face", {79.0f, -100.0f, 0.0f}, {79.0f, 100.0f, 0.0f}, PLAYER_BOX, true},
      // The slanted side has no epsilon: 0.1 off it is clear.
      {"a ray 1 unit off the slant", {232.0f + n, -100.0f, n}, {232.0f + n, 100.0f, n}, POINT, false},
      {"a ray 0.1 off the slant", {232.0f + 0.1f * n, -100.0f, 0.1f * n}, {232.0f + 0.1f * n, 100.0f, 0.1f * n},
       POINT, false},
      {"a ray 0.1 into the slant", {232.0f - 0.1f * n, -100.0f, -0.1f * n}, {232.0f - 0.1f * n, 100.0f, -0.1f * n},
       POINT, true},
  };
  for (const Case& c : cases) EXPECT_EQ(sight(c.start, c.end, c.box) != 0, c.blocked) << c.what;
}

// Random sweeps among boxes and terrain: sight is blocked exactly when the
// swept trace hits or starts in solid.
TEST_F(CollisionSight, SightAgreesWithTheSweptTraceAmongBoxesAndTriangles) {
  TestMapBuilder b;
  b.setLeafItemLimit(3);
  Lcg rng{77};
  for (int i = 0; i < 40; ++i) {
    const float x = rng.next(-900.0f, 900.0f), y = rng.next(-900.0f, 900.0f), z = rng.next(-100.0f, 300.0f);
    const float mins[3] = {x, y, z}, maxs[3] = {x + rng.next(8.0f, 120.0f), y + rng.next(8.0f, 120.0f),
                                                 z + rng.next(8.0f, 120.0f)};
    b.addBox(mins, maxs);
  }
  b.beginPatch(b.addMaterial("ground", 0, TEST_CONTENTS_SOLID));
  b.addRamp(-1000.0f, 1000.0f, -1000.0f, 1000.0f, -150.0f, -50.0f, 8);
  b.install();
  const CmBounds boxes[] = {POINT, {{0.0f, 0.0f, 0.0f}, {8.0f, 8.0f, 8.0f}}, PLAYER_BOX,
                            {{0.0f, 0.0f, 20.0f}, {15.0f, 15.0f, 20.0f}}};
  int blocked = 0, clear = 0;
  for (int i = 0; i < 2000; ++i) {
    const CmBounds& box = boxes[i % 4];
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-1000.0f, 1000.0f);
      e[k] = rng.next(-1000.0f, 1000.0f);
    }
    // These draws replace the z values from the loop with a range that fits the boxes and the
    // ramp. The loop's z draws still advance the generator, so leaving them out would change every
    // later sweep.
    s[2] = rng.next(-200.0f, 500.0f);
    e[2] = rng.next(-200.0f, 500.0f);
    TraceResult r;
    CM_BoxTrace(&r, s, e, &box, TEST_CONTENTS_SOLID, nullptr);
    // A trace that starts inside a brush counts as blocked whatever its fraction says, because
    // sight from inside solid is blocked too.
    const bool hit = r.fraction < 1.0f || r.startSolid;
    const uint32_t id = sight(s, e, box);
    EXPECT_EQ(id != 0, hit) << "sweep " << i << " fraction " << r.fraction;
    (hit ? blocked : clear)++;
    // The blocker's id as a hint gives the same answer.
    if (id) {
      EXPECT_EQ(sight(s, e, box, id), id) << "sweep " << i;
    }
  }
  // Both counts must be large, or the two traces could agree merely because nearly every sweep had
  // the same outcome.
  EXPECT_GT(blocked, 200);
  EXPECT_GT(clear, 200);
}

// The door's two boxes are traced at random placements, and both calls get the same origin and
// angles. Only rays are compared here, so nothing is said about how the two calls treat boxes
// under rotation.
TEST_F(CollisionSight, TransformedSightAgreesWithTheTransformedTraceForRays) {
  TestMapBuilder b;
  b.addFloor(-200.0f, -64.0f, -64.0f, 64.0f, 64.0f);
  const int32_t door = b.beginModel();
  const float doorMin[3] = {-4.0f, -32.0f, 0.0f}, doorMax[3] = {4.0f, 32.0f, 96.0f};
  b.addBox(doorMin, doorMax);
  const float slabMin[3] = {20.0f, -8.0f, 10.0f}, slabMax[3] = {60.0f, 8.0f, 30.0f};
  b.addBox(slabMin, slabMax);
  b.endModel();
  b.install();
  Lcg rng{5};
  int blocked = 0;
  for (int i = 0; i < 1000; ++i) {
    const float origin[3] = {rng.next(-50.0f, 50.0f), rng.next(-50.0f, 50.0f), rng.next(-50.0f, 50.0f)};
    // Every third pass zeroes the first angle and every fifth the third, so every fifteenth pass
    // turns the model by the middle angle alone. That covers the simpler rotations as well as the
    // combined ones.
    const float angles[3] = {i % 3 ? rng.next(-90.0f, 90.0f) : 0.0f, rng.next(0.0f, 360.0f),
                             i % 5 ? rng.next(-90.0f, 90.0f) : 0.0f};
    float s[3], e[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = rng.next(-150.0f, 150.0f);
      e[k] = rng.next(-150.0f, 150.0f);
    }
    TraceResult r;
    CM_TransformedBoxTraceInit(&r, s, e, &POINT, uint32_t(door), TEST_CONTENTS_SOLID, origin, angles, nullptr,
                               nullptr);
    const uint32_t id = CM_TransformedBoxSightTrace(0, s, e, &POINT, uint32_t(door), TEST_CONTENTS_SOLID, origin,
                                                    angles, nullptr);
    EXPECT_EQ(id != 0, r.fraction < 1.0f || r.startSolid) << "ray " << i;
    blocked += id != 0;
  }
  EXPECT_GT(blocked, 50);
}

// ---- point contents --------------------------------------------------------------

TEST_F(CollisionSight, PointsOnFacesAreInsideAndContentsOfOverlappingBrushesCombine) {
  TestMapBuilder b;
  const float aMin[3] = {0.0f, 0.0f, 0.0f}, aMax[3] = {64.0f, 64.0f, 64.0f};
  b.addBox(aMin, aMax, 0x1);
  const float cMin[3] = {32.0f, 32.0f, 32.0f}, cMax[3] = {96.0f, 96.0f, 96.0f};
  b.addBox(cMin, cMax, 0x4);
  // A wedge whose slanted side x + z = 264 (normalised) faces (+x, +z).
  const float n = std::sqrt(0.5f);
  const float wMin[3] = {200.0f, 0.0f, 0.0f}, wMax[3] = {264.0f, 64.0f, 64.0f};
  b.addCutBox(wMin, wMax, {{{n, 0.0f, n}, n * 264.0f}}, 0x10);
  b.install();
  // Unlike the sight cases, points get no margin: 0.01 outside a face already answers 0, while a
  // point exactly on it is inside. At (48, 48, 48) both boxes hold the point, so 0x1 | 0x4 gives
  // 0x5. The slant is x + z = 264: (232, 32) lies on it, and (232.1, 32.1) sums to 264.2 and lies
  // beyond.
  struct Case {
    const char* what;
    float point[3];
    uint32_t contents;
  } cases[] = {
      {"inside one", {10.0f, 10.0f, 10.0f}, 0x1},
      {"in both", {48.0f, 48.0f, 48.0f}, 0x5},
      {"on an inner face", {64.0f, 40.0f, 40.0f}, 0x5},
      {"on the outer -x face", {0.0f, 10.0f, 10.0f}, 0x1},
      {"on the outer +z face", {80.0f, 80.0f, 96.0f}, 0x4},
      {"on a corner", {96.0f, 96.0f, 96.0f}, 0x4},
      {"just outside", {-0.01f, 10.0f, 10.0f}, 0},
      {"beside both", {120.0f, 10.0f, 10.0f}, 0},
      {"on the slanted side", {232.0f, 32.0f, 32.0f}, 0x10},
      {"just beyond the slanted side", {232.1f, 32.0f, 32.1f}, 0},
      {"in the wedge's box beyond its side", {260.0f, 32.0f, 60.0f}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CM_PointContents(0, c.point), c.contents) << c.what;
}

TEST_F(CollisionSight, PointContentsMatchEveryBrushThatHoldsThePoint) {
  TestMapBuilder b;
  b.setLeafItemLimit(2);
  Lcg rng{31};
  struct Src {
    float mn[3], mx[3];
    bool cut;
    uint32_t contents;
  };
  std::vector<Src> src;
  const float n = std::sqrt(1.0f / 3.0f);
  for (int i = 0; i < 60; ++i) {
    Src s{};
    for (int k = 0; k < 3; ++k) {
      s.mn[k] = rng.next(-500.0f, 450.0f);
      s.mx[k] = s.mn[k] + rng.next(10.0f, 250.0f);
    }
    s.cut = i % 3 == 0;
    // Ten brushes share each of the six bits, so a bit in the answer names a group and not one
    // brush. Since every third brush is cut, bits 0x1 and 0x8 belong to cut brushes alone.
    s.contents = 1u << (i % 6);
    if (s.cut) {
      // Cut through the box's centre along (1, 1, 1).
      const float d = n * (s.mn[0] + s.mx[0] + s.mn[1] + s.mx[1] + s.mn[2] + s.mx[2]) * 0.5f;
      b.addCutBox(s.mn, s.mx, {{{n, n, n}, d}}, s.contents);
    } else {
      b.addBox(s.mn, s.mx, s.contents);
    }
    src.push_back(s);
  }
  b.install();
  int nonEmpty = 0;
  for (int i = 0; i < 5000; ++i) {
    const float p[3] = {rng.next(-520.0f, 620.0f), rng.next(-520.0f, 620.0f), rng.next(-520.0f, 620.0f)};
    uint32_t expected = 0;
    for (const Src& s : src) {
      bool in = true;
      for (int k = 0; k < 3; ++k) in = in && p[k] >= s.mn[k] && p[k] <= s.mx[k];
      if (in && s.cut) {
        // The expression is the same as the one that gave the builder its plane, so the
        // brute-force pass compares against the same distance.
        const float d = n * (s.mn[0] + s.mx[0] + s.mn[1] + s.mx[1] + s.mn[2] + s.mx[2]) * 0.5f;
        in = n * p[0] + n * p[1] + n * p[2] <= d;
      }
      if (in) expected |= s.contents;
    }
    EXPECT_EQ(CM_PointContents(0, p), expected) << p[0] << " " << p[1] << " " << p[2];
    nonEmpty += expected != 0;
  }
  EXPECT_GT(nonEmpty, 200);
}

// Five boxes along x put the brush tree's split at x = 0, the middle box's
// centre: the ladder box starts on the split (child 0 of it) and the box
// ending there lies in child 1.
TEST_F(CollisionSight, APointOnABrushTreeSplitMeetsTheBrushesOnBothSidesOfIt) {
  TestMapBuilder b;
  struct Box {
    float x0, x1;
    uint32_t contents;
  } boxes[] = {{-60.0f, -40.0f, 0x2},
               {-30.0f, 0.0f, 0x4},
               {-5.0f, 5.0f, TEST_CONTENTS_SOLID},
               {0.0f, 20.0f, TEST_CONTENTS_LADDER},
               {40.0f, 60.0f, 0x20}};
  // The same boxes go in twice, once as world brushes and once between beginModel and endModel, so
  // each point below can be asked of both trees.
  auto addBoxes = [&] {
    for (const Box& box : boxes) {
      const float mins[3] = {box.x0, -10.0f, -10.0f}, maxs[3] = {box.x1, 10.0f, 10.0f};
      b.addBox(mins, maxs, box.contents);
    }
  };
  addBoxes();
  const int32_t model = b.beginModel();
  addBoxes();
  b.endModel();
  // The map is built before it is installed so that the trees can be inspected first.
  CollisionMap* map = b.build();
  // One leaf holds the world's five boxes; its brush tree and the model's
  // split at 0.
  const CmLeaf* worldLeaf = nullptr;
  for (uint32_t l = 0; l < map->leafCount; ++l) {
    if (!map->leafs[l].brushContents) continue;
    ASSERT_EQ(worldLeaf, nullptr);
    worldLeaf = &map->leafs[l];
  }
  ASSERT_NE(worldLeaf, nullptr);
  for (const CmLeaf* leaf : {worldLeaf, static_cast<const CmLeaf*>(&map->models[model].leaf)}) {
    const CmBrushTreeNode& root = map->world.leafBrushNodes[leaf->leafBrushNode];
    // A positive brushCount marks a node that lists brushes; otherwise the node is a split.
    // Without a split at exactly x = 0 the points below would pass without testing what the test
    // is for, so these checks stop it if the builder's choice changes.
    ASSERT_LE(root.brushCount, 0);
    ASSERT_EQ(root.axis, 0);
    ASSERT_EQ(root.data.split.dist, 0.0f);
  }
  b.install();
  // At x = 0 three closed boxes meet: the one ending there (0x4), the middle one and the ladder
  // starting there, so a lookup that followed one side of the split would lose a bit. A step of
  // 0.001 to either side drops exactly one of them.
  struct Case {
    float point[3];
    uint32_t contents;
  } cases[] = {
      {{0.0f, 0.0f, 0.0f}, TEST_CONTENTS_SOLID | TEST_CONTENTS_LADDER | 0x4},
      {{0.0f, 10.0f, -10.0f}, TEST_CONTENTS_SOLID | TEST_CONTENTS_LADDER | 0x4},
      {{0.001f, 0.0f, 0.0f}, TEST_CONTENTS_SOLID | TEST_CONTENTS_LADDER},
      {{-0.001f, 0.0f, 0.0f}, TEST_CONTENTS_SOLID | 0x4},
      {{20.0f, 0.0f, 0.0f}, TEST_CONTENTS_LADDER},
      {{-30.0f, 0.0f, 0.0f}, 0x4},
      {{40.0f, 0.0f, 0.0f}, 0x20},
      {{-40.0f, 0.0f, 0.0f}, 0x2},
      {{0.0f, 10.001f, 0.0f}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CM_PointContents(0, c.point), c.contents) << "world at x " << c.point[0];
    EXPECT_EQ(CM_PointContents(uint32_t(model), c.point), c.contents) << "model at x " << c.point[0];
  }
}

// Boxes on an 8-unit grid put many faces on the splits of the world tree and
// of the brush trees; every point of the grid, on faces or not, answers the
// contents of the closed boxes that hold it.
TEST_F(CollisionSight, PointsOnAGridOfBoxFacesMatchEveryBoxThatHoldsThem) {
  // A limit of 1000 exceeds the 40 boxes, while 2 and 6 do not. The seed is reset in each pass, so
  // all three passes ask about the same boxes.
  for (int32_t leafItems : {2, 6, 1000}) {
    TestMapBuilder b;
    b.setLeafItemLimit(leafItems);
    uint32_t state = 77;
    // Both ends are included: cell(1, 4) yields 1, 2, 3 or 4. Boxes are therefore at least one
    // grid step thick and span at most -64 to 80 on each axis.
    auto cell = [&](int lo, int hi) {
      state = state * 1664525u + 1013904223u;
      return lo + int((state >> 8) % uint32_t(hi - lo + 1));
    };
    struct Src {
      float mn[3], mx[3];
      uint32_t contents;
    };
    std::vector<Src> src;
    for (int i = 0; i < 40; ++i) {
      Src s{};
      for (int k = 0; k < 3; ++k) {
        const int lo = cell(-8, 6);
        s.mn[k] = 8.0f * float(lo);
        s.mx[k] = 8.0f * float(lo + cell(1, 4));
      }
      s.contents = 1u << (i % 8);
      b.addBox(s.mn, s.mx, s.contents);
      src.push_back(s);
    }
    b.install();
    int onFaces = 0;
    // The loops go one step past the boxes on both sides, -72 to 88, for 21 * 21 * 21 = 9261
    // points. Multiples of 8 this small are exact in a float, so the equality tests for faces
    // below are reliable.
    for (int x = -9; x <= 11; ++x)
      for (int y = -9; y <= 11; ++y)
        for (int z = -9; z <= 11; ++z) {
          const float p[3] = {8.0f * float(x), 8.0f * float(y), 8.0f * float(z)};
          uint32_t expected = 0;
          bool onFace = false;
          for (const Src& s : src) {
            bool in = true;
            for (int k = 0; k < 3; ++k) in = in && p[k] >= s.mn[k] && p[k] <= s.mx[k];
            if (!in) continue;
            expected |= s.contents;
            for (int k = 0; k < 3; ++k) onFace = onFace || p[k] == s.mn[k] || p[k] == s.mx[k];
          }
          onFaces += onFace;
          // ASSERT stops at the first mismatch; one wrong split could otherwise report thousands
          // of points.
          ASSERT_EQ(CM_PointContents(0, p), expected)
              << "leaf items " << leafItems << " at " << p[0] << " " << p[1] << " " << p[2];
        }
    EXPECT_GT(onFaces, 1000);
  }
}

TEST_F(CollisionSight, PointContentsOfModelsAndOfLeafsWithoutBrushTrees) {
  TestMapBuilder b;
  const float floorMin[3] = {-64.0f, -64.0f, -16.0f}, floorMax[3] = {64.0f, 64.0f, 0.0f};
  b.addBox(floorMin, floorMax, 0x1);
  const int32_t model = b.beginModel();
  const float boxMin[3] = {0.0f, 0.0f, 0.0f}, boxMax[3] = {16.0f, 16.0f, 16.0f};
  b.addBox(boxMin, boxMax, 0x20);
  b.endModel();
  CollisionMap* map = b.build();
  const float inModel[3] = {8.0f, 8.0f, 8.0f}, inFloor[3] = {8.0f, 8.0f, -8.0f};
  // The floor's leaf names its brush tree by index 0: traces still meet the
  // floor through it, points have no contents there.
  int changed = 0;
  for (uint32_t l = 0; l < map->leafCount; ++l) {
    CmLeaf& leaf = map->leafs[l];
    if (!leaf.brushContents) continue;
    // The node must list its brushes directly: a single node then is the whole tree, and copying
    // it to slot 0 is enough for traces to find the floor there.
    ASSERT_GT(map->world.leafBrushNodes[leaf.leafBrushNode].brushCount, 0);
    map->world.leafBrushNodes[0] = map->world.leafBrushNodes[leaf.leafBrushNode];
    leaf.leafBrushNode = 0;
    ++changed;
  }
  // Exactly one leaf may be redirected, since a second would overwrite slot 0 and leave the first
  // with the wrong brushes.
  ASSERT_EQ(changed, 1);
  b.install();
  const float above[3] = {8.0f, 8.0f, 50.0f};
  TraceResult r;
  CM_BoxTrace(&r, above, inFloor, &POINT, TEST_CONTENTS_SOLID, nullptr);
  EXPECT_LT(r.fraction, 1.0f);
  EXPECT_EQ(CM_PointContents(0, inFloor), 0u);
  // The model's own leaf was not touched, so its box still answers. The point in the floor is at z
  // = -8, below that box, and has no contents in the model.
  EXPECT_EQ(CM_PointContents(uint32_t(model), inModel), 0x20u);
  EXPECT_EQ(CM_PointContents(uint32_t(model), inFloor), 0u);
  EXPECT_EQ(ExpectComError([&] { CM_PointContents(5, inModel); }), ERR_DROP);
}

}  // namespace

namespace {

// A position that is not a number (a broken physics step, a bad script
// vector) lies in no brush, no trigger hull and no entity's box.
TEST_F(CollisionSight, PointsThatAreNotNumbersLieInNothing) {
  TestMapBuilder b;
  const float mins[3] = {-64.0f, -64.0f, -64.0f}, maxs[3] = {64.0f, 64.0f, 64.0f};
  b.addBox(mins, maxs);
  const int32_t trigger = b.addTriggerModel(TEST_CONTENTS_TRIGGER, {{{-64.0f, -64.0f, -64.0f},
                                                                     {64.0f, 64.0f, 64.0f},
                                                                     TEST_CONTENTS_TRIGGER,
                                                                     {{{0.6f, 0.8f, 0.0f}, 0.0f, 30.0f}}}});
  b.install();
  CM_ClearWorld();
  CmTest_LinkEntity(3, mins, maxs, TEST_CONTENTS_SOLID);
  const float inside[3] = {1.0f, 2.0f, 3.0f};
  // These two checks show that the finite point lies in both the brush and the trigger, so the
  // zeros below come from the NaN alone.
  ASSERT_EQ(CM_PointContents(0, inside), TEST_CONTENTS_SOLID);
  ASSERT_EQ(CM_TriggerModelPointContents(uint32_t(trigger), inside), TEST_CONTENTS_TRIGGER);
  // One coordinate at a time is spoiled while the other two stay inside, so each axis has to
  // reject the point by itself.
  for (int axis = 0; axis < 3; ++axis) {
    float p[3] = {1.0f, 2.0f, 3.0f};
    p[axis] = NAN;
    EXPECT_EQ(CM_PointContents(0, p), 0u) << axis;
    EXPECT_EQ(CM_TriggerModelPointContents(uint32_t(trigger), p), 0u) << axis;
    const CmBounds capsule = {{p[0], p[1], p[2]}, {8.0f, 8.0f, 20.0f}};
    EXPECT_FALSE(CM_CapsuleTouchesTriggerModel(&capsule, uint32_t(trigger), ZERO, ZERO)) << axis;
    // The sweep ends at the finite point inside the trigger, and a NaN start must still make the
    // whole sweep miss.
    EXPECT_FALSE(CM_SweptCapsuleTouchesTriggerModel(p, inside, &PLAYER_BOX, uint32_t(trigger), TEST_CONTENTS_TRIGGER,
                                                    ZERO, ZERO))
        << axis;
    uint16_t list[4];
    EXPECT_EQ(CM_AreaEntities(&capsule, list, 4, TEST_CONTENTS_SOLID), 0u) << axis;
  }
}

}  // namespace
