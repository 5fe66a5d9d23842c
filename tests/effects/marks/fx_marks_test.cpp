// Impact-mark pools: storing, linking, eviction, the near limit, the view
// model's slots, owners' model changes, time running backwards, the vertex
// cache, the clip passes a new mark runs and the line-quad queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_defs.h"
#include "effects/fx_dvars.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_mark_fragments.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

// Materials are only compared here, but the decal's colour sampler reads
// their flag bytes.
alignas(8) uint8_t g_materialBytes[2][64];
const Material* const MAT_A = reinterpret_cast<const Material*>(g_materialBytes[0]);
const Material* const MAT_B = reinterpret_cast<const Material*>(g_materialBytes[1]);
const float AXIS_S[3] = {0.0f, 1.0f, 0.0f};
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

FxMarkContext context(uint8_t kind, uint16_t owner = 0, uint8_t modelFlags = 0, uint32_t lighting = 0) {
  FxMarkContext c{};
  c.kind = kind;
  c.owner = owner;
  c.modelFlags = modelFlags;
  c.lightingHandle = lighting;
  return c;
}

// A mark of `tris` triangles over a strip of tris + 2 points.
struct MarkGeometry {
  std::vector<FxMarkTri> tris;
  std::vector<FxMarkPoint> points;
  MarkGeometry(uint32_t triCount, const FxMarkContext& c) {
    points.resize(triCount + 2);
    for (uint32_t i = 0; i < points.size(); ++i) points[i] = FxMarkPoint{{float(i), 0, 0}, {0, 0}, {1, 0, 0}};
    for (uint32_t i = 0; i < triCount; ++i) {
      FxMarkTri t{};
      t.indices[0] = uint16_t(i);
      t.indices[1] = uint16_t(i + 1);
      t.indices[2] = uint16_t(i + 2);
      t.context = c;
      tris.push_back(t);
    }
  }
};

class Marks : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    FX_InitMarksSystem(0);
    s = FX_GetMarksSystem(0);
  }
  void TearDown() override {
    R_SetMarkGeometryHooks(nullptr);
    Dvar_Shutdown();
  }
  void add(const float* origin, const FxMarkContext& c, const Material* material = MAT_A, uint32_t triCount = 1,
           float radius = 4.0f, uint8_t fadeIn = 0, uint8_t fadeOut = 0, int32_t slot = 0) {
    MarkGeometry g(triCount, c);
    FX_AllocAndLinkMark(0, triCount, uint32_t(g.points.size()), material, fadeIn, fadeOut, 0, g.tris.data(),
                        g.points.data(), origin, radius, AXIS_S, WHITE, slot);
  }
  std::vector<uint32_t> list(uint32_t head) const {
    std::vector<uint32_t> out;
    for (uint32_t i = head; i != FX_MARK_NONE && out.size() <= FX_MARKS_LIMIT; i = s->marks[i].nextMark)
      out.push_back(i);
    return out;
  }
  uint32_t usedCount() const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) n += s->marks[i].lastDrawTime != -1;
    return n;
  }
  uint32_t freeTriGroups() const {
    uint32_t n = 0;
    for (const FxMarkTriGroup* g = s->freeTriGroups; g && n <= FX_MARK_TRI_GROUP_LIMIT; ++n)
      std::memcpy(&g, static_cast<const void*>(g), sizeof(g));
    return n;
  }
  uint32_t freePointGroups() const {
    uint32_t n = 0;
    for (const FxMarkPointGroup* g = s->freePointGroups; g && n <= FX_MARK_POINT_GROUP_LIMIT; ++n)
      std::memcpy(&g, static_cast<const void*>(g), sizeof(g));
    return n;
  }
  FxMarksSystem* s = nullptr;
};

TEST_F(Marks, AMarkIsStoredWithItsTrianglesSortedAndGroupedByContext) {
  // Three triangles: two of lighting 7 and one of lighting 3, given out of
  // order; the sorted chain starts with lighting 3 alone, then the pair.
  FxMarkTri tris[3]{};
  FxMarkPoint points[5]{};
  for (int i = 0; i < 3; ++i) {
    tris[i].indices[0] = uint16_t(i), tris[i].indices[1] = uint16_t(i + 1), tris[i].indices[2] = uint16_t(i + 2);
    tris[i].context = context(FX_MARK_WORLD, 0, 0, i == 1 ? 3u : 7u);
  }
  const float origin[3] = {1, 2, 3};
  FX_AllocAndLinkMark(0, 3, 5, MAT_A, 0, 0, 0, tris, points, origin, 4.0f, AXIS_S, WHITE, 0);
  ASSERT_NE(s->worldMarks, FX_MARK_NONE);
  const FxMark& m = s->marks[s->worldMarks];
  EXPECT_EQ(m.context.lightingHandle, 3u);
  EXPECT_EQ(m.triCount, 3);
  EXPECT_EQ(m.pointCount, 5);
  EXPECT_EQ(m.createTime, 1);
  EXPECT_EQ(m.lastDrawTime, 0);
  EXPECT_NE(m.vertexRangeHandle & FX_MARK_VERTS_UNFILLED, 0u);
  const FxMarkTriGroup& g0 = s->triGroups[m.firstTriGroup];
  EXPECT_EQ(g0.triCount, 1);
  EXPECT_EQ(g0.indices[0][0], 1);
  ASSERT_NE(g0.nextGroup, FX_MARK_NONE);
  const FxMarkTriGroup& g1 = s->triGroups[g0.nextGroup];
  EXPECT_EQ(g1.triCount, 2);
  EXPECT_EQ(g1.indices[0][0], 0);
  EXPECT_EQ(g1.indices[1][0], 2);
  EXPECT_EQ(g1.nextGroup, FX_MARK_NONE);
  EXPECT_EQ(freeTriGroups(), FX_MARK_TRI_GROUP_LIMIT - 2);
  EXPECT_EQ(freePointGroups(), FX_MARK_POINT_GROUP_LIMIT - 3);
  EXPECT_EQ(s->allocedMarkCount, 1u);
}

TEST_F(Marks, MalformedCallbacksMakeNoMarkAndTakeNothing) {
  const float origin[3] = {0, 0, 0};
  MarkGeometry g(2, context(FX_MARK_WORLD));
  g.tris[1].indices[2] = 4;  // past the 4 points
  FX_AllocAndLinkMark(0, 2, 4, MAT_A, 0, 0, 0, g.tris.data(), g.points.data(), origin, 4, AXIS_S, WHITE, 0);
  FX_AllocAndLinkMark(0, 0, 4, MAT_A, 0, 0, 0, g.tris.data(), g.points.data(), origin, 4, AXIS_S, WHITE, 0);
  EXPECT_EQ(usedCount(), 0u);
  EXPECT_EQ(freeTriGroups(), FX_MARK_TRI_GROUP_LIMIT);
}

TEST_F(Marks, TheNearLimitRemovesTheOldestOfTheSameMaterialAtOneSpot) {
  struct Case {
    int32_t nearLimit;
    uint32_t expectedAfterFifth;
  };
  for (const Case c : {Case{5, 4}, Case{0, 5}}) {
    FX_InitMarksSystem(0);
    Dvar_SetInt(fxDvars.fx_marks_nearlimit, c.nearLimit);
    const float spot[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
      FX_BeginMarksFrame(0, 100 * i);
      add(spot, context(FX_MARK_WORLD));
    }
    // Another material at the spot and the same material far off do not count.
    const float far[3] = {100, 0, 0};
    add(spot, context(FX_MARK_WORLD), MAT_B);
    add(far, context(FX_MARK_WORLD));
    const uint32_t oldest = list(s->worldMarks)[0];
    ASSERT_EQ(s->marks[oldest].createTime, 1);
    FX_BeginMarksFrame(0, 1000);
    add(spot, context(FX_MARK_WORLD));
    uint32_t atSpotA = 0;
    bool oldestThere = false;
    for (uint32_t i : list(s->worldMarks)) {
      const FxMark& m = s->marks[i];
      if (m.material == MAT_A && m.origin[0] == 0.0f) ++atSpotA;
      oldestThere |= m.createTime == 1;
    }
    EXPECT_EQ(atSpotA, c.expectedAfterFifth) << "nearlimit " << c.nearLimit;
    EXPECT_EQ(oldestThere, c.nearLimit == 0);
  }
}

TEST_F(Marks, AFullPoolEvictsTheMarkDrawnLongestAgoCountingNeverDrawnAsCreationMinusOne) {
  Dvar_SetInt(fxDvars.fx_marks_nearlimit, 0);
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) {
    FX_BeginMarksFrame(0, int32_t(10 + i));
    const float at[3] = {float(i) * 100.0f, 0, 0};
    add(at, context(FX_MARK_WORLD));
  }
  ASSERT_EQ(usedCount(), FX_MARKS_LIMIT);
  // Everything drawn at a late time except mark 700, drawn once at 9 (before
  // mark 0's never-drawn time of 10), and mark 5, never drawn (time 15 - 1).
  for (uint32_t i = 0; i < FX_MARKS_LIMIT; ++i) s->marks[i].lastDrawTime = 5000;
  s->marks[700].lastDrawTime = 9;
  s->marks[5].lastDrawTime = s->marks[5].createTime - 1;
  const float at[3] = {-500, 0, 0};
  add(at, context(FX_MARK_WORLD));
  EXPECT_EQ(s->marks[700].origin[0], -500.0f) << "the freed record 700 is reused";
  EXPECT_NE(s->marks[5].lastDrawTime, -1);
  add(at, context(FX_MARK_WORLD));
  EXPECT_EQ(s->marks[5].origin[0], -500.0f) << "then the never-drawn one";
  EXPECT_EQ(usedCount(), FX_MARKS_LIMIT);
}

TEST_F(Marks, AMarkThatFindsNoGroupsAfterOneEvictionReturnsWhatItTook) {
  // Four view-model marks (never evicted), one a slot, of 2048 triangles
  // that share no context take all 8192 triangle groups.
  const float at[3] = {0, 0, 0};
  for (uint8_t slot = 0; slot < 4; ++slot) {
    MarkGeometry g(2048, context(FX_MARK_ANIMATED_MODEL, 0, uint8_t(FX_MARK_ON_VIEW_MODEL | (slot << 5))));
    for (auto& t : g.tris) t.context.lightingHandle = uint32_t(&t - g.tris.data());
    FX_AllocAndLinkMark(0, 2048, uint32_t(g.points.size()), MAT_A, 0, 0, 0, g.tris.data(), g.points.data(), at, 4,
                        AXIS_S, WHITE, slot);
  }
  ASSERT_EQ(usedCount(), 4u);
  ASSERT_EQ(freeTriGroups(), 0u);
  const uint32_t pointsFree = freePointGroups();
  // A world mark finds no triangle group and nothing to evict.
  add(at, context(FX_MARK_WORLD), MAT_A, 1);
  EXPECT_EQ(usedCount(), 4u);
  EXPECT_EQ(freePointGroups(), pointsFree);
  // Once one slot is cleared there is room again.
  FX_ClearViewModelMarks(0);
  EXPECT_EQ(s->viewModelMarkCount[0], 0);
  add(at, context(FX_MARK_WORLD), MAT_A, 1);
  EXPECT_EQ(usedCount(), 4u);
  EXPECT_EQ(list(s->worldMarks).size(), 1u);
}

TEST_F(Marks, TimeRunningBackwardsRemovesExactlyTheMarksMadeAtOrAfterTheNewTime) {
  Dvar_SetInt(fxDvars.fx_marks_nearlimit, 0);
  for (int32_t t : {100, 200, 300, 400}) {
    FX_BeginMarksFrame(0, t);
    const float at[3] = {float(t), 0, 0};
    add(at, context(FX_MARK_WORLD));
  }
  // Back to time 199: t + 1 = 200; the marks of 201, 301 and 401 (frame
  // times) are at or after 200 and go, the one of 101 stays.
  FX_BeginMarksFrame(0, 199);
  EXPECT_EQ(s->frameTime, 200u);
  std::set<int32_t> left;
  for (uint32_t i : list(s->worldMarks)) left.insert(s->marks[i].createTime);
  EXPECT_EQ(left, (std::set<int32_t>{101}));
  FX_BeginMarksFrame(0, 199);  // the same time again removes nothing
  EXPECT_EQ(usedCount(), 1u);
}

TEST_F(Marks, TheSeventeenthViewModelMarkIsDroppedUnlessOlderOnesHaveFadedOut) {
  const float at[3] = {0, 0, 0};
  struct Case {
    uint8_t fadeOut;
    int32_t laterTime;
    bool seventeenthMade;
  };
  // Fade-in 1 (125 ms), fade-out 2 (250 ms): gone from 375 ms of age on.
  for (const Case c : {Case{0, 100000, false}, Case{2, 300, false}, Case{2, 375, true}}) {
    FX_InitMarksSystem(0);
    Dvar_SetInt(fxDvars.fx_marks_nearlimit, 0);
    FX_BeginMarksFrame(0, 0);
    for (int i = 0; i < 16; ++i)
      add(at, context(FX_MARK_ANIMATED_MODEL, 0, FX_MARK_ON_VIEW_MODEL), MAT_A, 1, 4, 1, c.fadeOut);
    ASSERT_EQ(s->viewModelMarkCount[0], 16);
    FX_BeginMarksFrame(0, c.laterTime);
    // What a decal does first: expire when the slot is full.
    if (s->viewModelMarkCount[0] >= FX_MARK_VIEW_MODEL_LIMIT) FX_ExpireViewModelMarks(s, 0);
    add(at, context(FX_MARK_ANIMATED_MODEL, 0, FX_MARK_ON_VIEW_MODEL), MAT_A, 1, 4, 1, c.fadeOut);
    const auto marks = list(s->viewModelMarks[0]);
    const bool made = std::any_of(marks.begin(), marks.end(),
                                  [&](uint32_t i) { return s->marks[i].createTime == c.laterTime + 1; });
    EXPECT_EQ(made, c.seventeenthMade) << "fade-out " << int(c.fadeOut) << " at " << c.laterTime;
    EXPECT_EQ(s->viewModelMarkCount[0], marks.size());
  }
}

TEST_F(Marks, AModelSwapKeepsTheMarksOfKeptModelsWithTheirNewIndex) {
  const XModel* gun = reinterpret_cast<const XModel*>(0x100);
  const XModel* scope = reinterpret_cast<const XModel*>(0x200);
  const XModel* grip = reinterpret_cast<const XModel*>(0x300);
  struct FakeDObj {
    std::vector<const XModel*> models;
  };
  static FakeDObj oldObj, newObj;
  oldObj.models = {gun, scope, grip};
  newObj.models = {grip, gun};
  FxMarksClientHooks hooks{};
  hooks.dobjModelCount = [](const DObj* o) { return uint32_t(reinterpret_cast<const FakeDObj*>(o)->models.size()); };
  hooks.dobjModel = [](const DObj* o, uint32_t i) { return reinterpret_cast<const FakeDObj*>(o)->models[i]; };
  FX_SetMarksClientHooks(&hooks);
  const float at[3] = {0, 0, 0};
  const uint16_t ent = 12;
  // Marks on models 0 (gun), 1 (scope) and 2 (grip), one with view-model
  // slot bits kept, and a brush-model mark.
  add(at, context(FX_MARK_ANIMATED_MODEL, ent, 0));
  add(at, context(FX_MARK_ANIMATED_MODEL, ent, 1));
  add(at, context(FX_MARK_ANIMATED_MODEL, ent, 2 | 0x40));
  add(at, context(FX_MARK_BRUSH_MODEL, ent));
  FxMarkEntityModelList record;
  FX_SaveEntityModelList(&record, reinterpret_cast<const DObj*>(&oldObj), 1, 9);
  EXPECT_EQ(record.modelCount, 3u);
  FX_UpdateEntityMarkOwners(&record, 0, ent, reinterpret_cast<const DObj*>(&newObj), 1, 9);
  std::multiset<int> flags;
  for (uint32_t i : list(s->entityMarks[ent]))
    flags.insert(s->marks[i].context.kind == FX_MARK_ANIMATED_MODEL ? s->marks[i].context.modelFlags : -1);
  EXPECT_EQ(flags, (std::multiset<int>{1, 0x40, -1})) << "gun 0 -> 1, grip 2 -> 0, scope gone";
  // The brush model changes: its marks go; no new DObj: the rest go.
  FX_SaveEntityModelList(&record, reinterpret_cast<const DObj*>(&newObj), 1, 9);
  FX_UpdateEntityMarkOwners(&record, 0, ent, nullptr, 1, 10);
  EXPECT_EQ(s->entityMarks[ent], FX_MARK_NONE);
  FX_SetMarksClientHooks(nullptr);
}

TEST_F(Marks, NewMarksGoAfterTheMarksTheyOverlapOrBatchWith) {
  Dvar_SetInt(fxDvars.fx_marks_nearlimit, 0);
  const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0}, c[3] = {200, 0, 0}, nearA[3] = {1, 0, 0};
  add(a, context(FX_MARK_WORLD, 0, 0, 1));
  add(b, context(FX_MARK_WORLD, 0, 0, 2));
  add(c, context(FX_MARK_WORLD, 0, 0, 3));
  const auto before = list(s->worldMarks);
  ASSERT_EQ(before.size(), 3u);
  // overlaps a only: right after a
  add(nearA, context(FX_MARK_WORLD, 0, 0, 9));
  auto after = list(s->worldMarks);
  EXPECT_EQ(s->marks[after[1]].origin[0], 1.0f);
  // batches with c (same material and context), far from all: after c
  const float far[3] = {900, 0, 0};
  add(far, context(FX_MARK_WORLD, 0, 0, 3));
  after = list(s->worldMarks);
  // (b and c each went after the first record: a, c, b; nearA after a.)
  std::vector<float> xs;
  for (uint32_t i : after) xs.push_back(s->marks[i].origin[0]);
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 200, 900, 100}));
  // neither: after the first record
  const float lone[3] = {-900, 0, 0};
  add(lone, context(FX_MARK_WORLD, 0, 0, 77), MAT_B);
  after = list(s->worldMarks);
  EXPECT_EQ(s->marks[after[1]].origin[0], -900.0f);
  for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(s->marks[after[i]].prevMark, after[i - 1]);
}

TEST_F(Marks, MarksOfEachKindGoToTheirOwnersListAndLeaveWithThem) {
  const float at[3] = {0, 0, 0};
  add(at, context(FX_MARK_STATIC_MODEL, 33));
  add(at, context(FX_MARK_STATIC_MODEL, 33), MAT_B);
  add(at, context(FX_MARK_GLASS, 5));
  add(at, context(FX_MARK_GLASS, 6));
  add(at, context(FX_MARK_BRUSH_MODEL, 40));
  add(at, context(9));  // an unknown kind lives with the world
  const uint32_t head = FX_FindStaticModelMarkHead(s, 33);
  ASSERT_NE(head, FX_MARK_NONE);
  EXPECT_EQ(list(head).size(), 2u);
  EXPECT_EQ(list(s->glassMarks).size(), 2u);
  EXPECT_EQ(list(s->worldMarks).size(), 1u);
  FX_RemoveGlassPieceMarks(0, 5);
  ASSERT_EQ(list(s->glassMarks).size(), 1u);
  EXPECT_EQ(s->marks[s->glassMarks].context.owner, 6);
  FX_RemoveEntityMarks(0, 40);
  EXPECT_EQ(s->entityMarks[40], FX_MARK_NONE);
  // Freeing a static model's head leaves its successor as the head.
  FX_FreeMark(s, &s->marks[head]);
  const uint32_t next = FX_FindStaticModelMarkHead(s, 33);
  ASSERT_NE(next, FX_MARK_NONE);
  EXPECT_EQ(list(next).size(), 1u);
  Mark_ClearAll();
  EXPECT_EQ(usedCount(), 0u);
  EXPECT_EQ(freeTriGroups(), FX_MARK_TRI_GROUP_LIMIT);
  EXPECT_EQ(freePointGroups(), FX_MARK_POINT_GROUP_LIMIT);
}

TEST_F(Marks, TheVertexCacheIsFirstFitAndMergesFreedNeighbours) {
  FxMarkVertexCache* cache = FX_GetMarkVertexCache(0);
  uint32_t a = FX_AllocMarkVertexRange(cache, 10);
  uint32_t b = FX_AllocMarkVertexRange(cache, 20);
  uint32_t c = FX_AllocMarkVertexRange(cache, 30);
  EXPECT_EQ(a, 1u | FX_MARK_VERTS_UNFILLED);
  EXPECT_EQ(b, 11u | FX_MARK_VERTS_UNFILLED);
  EXPECT_EQ(c, 31u | FX_MARK_VERTS_UNFILLED);
  FX_FreeMarkVertexRange(cache, &a);
  EXPECT_EQ(a, 0u);
  // 15 does not fit in the 10 at the front: it comes after c.
  uint32_t d = FX_AllocMarkVertexRange(cache, 15);
  EXPECT_EQ(d, 61u | FX_MARK_VERTS_UNFILLED);
  // b freed merges with the 10 before it: 30 units at the front.
  FX_FreeMarkVertexRange(cache, &b);
  uint32_t e = FX_AllocMarkVertexRange(cache, 30);
  EXPECT_EQ(e, 1u | FX_MARK_VERTS_UNFILLED);
  for (uint32_t* h : {&c, &d, &e}) FX_FreeMarkVertexRange(cache, h);
  // Everything merged back into one range.
  EXPECT_EQ(FX_AllocMarkVertexRange(cache, FX_MARK_VERTEX_CACHE_UNITS), 1u | FX_MARK_VERTS_UNFILLED);
  EXPECT_EQ(FX_AllocMarkVertexRange(cache, 1), 0u);
}

// A free range at an odd unit starts 4 bytes off a pointer's alignment;
// allocations that pass over it, and that take all or part of the range
// after it, rewrite its link (the sanitizer trees check the access).
TEST_F(Marks, TheVertexCacheRelinksPastAFreeRangeAtAnOddUnit) {
  FxMarkVertexCache* cache = FX_GetMarkVertexCache(0);
  uint32_t a = FX_AllocMarkVertexRange(cache, 1);
  uint32_t b = FX_AllocMarkVertexRange(cache, 2);
  uint32_t c = FX_AllocMarkVertexRange(cache, 5);
  uint32_t d = FX_AllocMarkVertexRange(cache, 4);
  ASSERT_EQ(b, 2u | FX_MARK_VERTS_UNFILLED);
  ASSERT_EQ(d, 9u | FX_MARK_VERTS_UNFILLED);
  FX_FreeMarkVertexRange(cache, &b);  // units 1-2 free
  FX_FreeMarkVertexRange(cache, &d);  // units 8-11 free, merged with the rest
  // Part of the range after unit 1, twice: unit 1's link moves to the
  // remainder each time.
  uint32_t e = FX_AllocMarkVertexRange(cache, 3);
  EXPECT_EQ(e, 9u | FX_MARK_VERTS_UNFILLED);
  uint32_t f = FX_AllocMarkVertexRange(cache, 3);
  EXPECT_EQ(f, 12u | FX_MARK_VERTS_UNFILLED);
  FX_FreeMarkVertexRange(cache, &e);  // units 8-10 free again, a range of their own
  // The whole of the range after unit 1: unit 1's link skips it.
  uint32_t g = FX_AllocMarkVertexRange(cache, 3);
  EXPECT_EQ(g, 9u | FX_MARK_VERTS_UNFILLED);
  // Unit 1's two units are still free and first.
  uint32_t h = FX_AllocMarkVertexRange(cache, 2);
  EXPECT_EQ(h, 2u | FX_MARK_VERTS_UNFILLED);
  for (uint32_t* handle : {&a, &c, &f, &g, &h}) FX_FreeMarkVertexRange(cache, handle);
  EXPECT_EQ(FX_AllocMarkVertexRange(cache, FX_MARK_VERTEX_CACHE_UNITS), 1u | FX_MARK_VERTS_UNFILLED);
}

// ---------------------------------------------------------------------------
// New marks: the passes
// ---------------------------------------------------------------------------

struct PassLog {
  std::vector<std::pair<uint8_t, const Material*>> calls;
};
PassLog g_passes;

// A wall facing +x at x = 0 around the origin.
void wallTriangles(const MarkFragmentBox* box, uint8_t kind, uint32_t, RMarkEmitFn emit, void* ctx) {
  g_passes.calls.push_back({kind, box->material});
  if (kind != R_MARK_CANDIDATE_WORLD) return;
  RMarkSourceTri t{};
  const float v[3][3] = {{0, -50, -50}, {0, 50, -50}, {0, 0, 50}};
  std::memcpy(t.xyz, v, sizeof(v));
  t.lightingHandle = 5;
  emit(ctx, &t);
}

class NewMarks : public Marks {
 protected:
  void SetUp() override {
    Marks::SetUp();
    g_passes.calls.clear();
    const RMarkGeometryHooks hooks{wallTriangles};
    R_SetMarkGeometryHooks(&hooks);
  }
  void create(float radius, bool skipWorld = false) {
    // Projection normal +x (the identity quaternion's first axis).
    const FxSpatialFrame frame{{0, 0, 0, 1}, {0, 0, 0}};
    FX_CreateImpactMark(0, MAT_B, MAT_A, 0, 0, false, &frame, 0.0f, WHITE, radius, FX_MARK_NO_ENTITY, skipWorld,
                        false, 0);
  }
};

TEST_F(NewMarks, TheBoxIsClippedAgainstTheWallIntoOneWorldMark) {
  create(4.0f);
  ASSERT_EQ(list(s->worldMarks).size(), 1u);
  const FxMark& m = s->marks[s->worldMarks];
  EXPECT_EQ(m.material, MAT_A);
  EXPECT_EQ(m.context.lightingHandle, 5u);
  EXPECT_EQ(m.triCount, 2u) << "the triangle clipped to the 8 x 8 square";
  for (uint32_t g = m.firstPointGroup; g != FX_MARK_NONE; g = s->pointGroups[g].nextGroup)
    for (const FxMarkPoint& p : s->pointGroups[g].points) {
      EXPECT_LE(std::abs(p.xyz[1]), 4.0f + 1e-4f);
      EXPECT_LE(std::abs(p.xyz[2]), 4.0f + 1e-4f);
    }
}

TEST_F(NewMarks, PassesRunAsTheRadiusTheSettingsAndSkipWorldSay) {
  struct Case {
    const char* what;
    float radius;
    bool marks, smodels, ents, skipWorld;
    std::vector<uint8_t> passes;  // the candidate kinds asked, in order
  };
  const std::vector<Case> cases = {
      {"both passes", 4.0f, true, true, true, false, {0, 1}},
      {"radius 0.09", 0.09f, true, true, true, false, {}},
      {"radius 0.1", 0.1f, true, true, true, false, {0, 1}},
      {"fx_marks off", 4.0f, false, true, true, false, {}},
      {"skipWorld", 4.0f, true, true, true, true, {1}},
      {"models off", 4.0f, true, false, false, false, {0}},
  };
  for (const Case& c : cases) {
    g_passes.calls.clear();
    Dvar_SetBool(fxDvars.fx_marks, c.marks);
    Dvar_SetBool(fxDvars.fx_marks_smodels, c.smodels);
    Dvar_SetBool(fxDvars.fx_marks_ents, c.ents);
    create(c.radius, c.skipWorld);
    std::vector<uint8_t> kinds;
    for (const auto& call : g_passes.calls) {
      kinds.push_back(call.first);
      EXPECT_EQ(call.second, call.first == 0 ? MAT_A : MAT_B) << c.what;
    }
    EXPECT_EQ(kinds, c.passes) << c.what;
  }
}

TEST_F(NewMarks, ADecalElementLeavesAMarkWithItsSampledSizeAndFades) {
  FxSystem* fx = FX_GetSystem(0);
  if (fx) fx->restartCount = 0;
  FxElemVisStateSample sample{};
  for (FxElemVisualState* v : {&sample.a, &sample.b})
    for (float& ch : v->color) ch = 0.5f;
  sample.a.width = 3.0f;  // base 3, no random range
  const Material* pair[2] = {MAT_A, MAT_B};
  FxElemDef def{};
  def.elemType = FX_ELEM_TYPE_DECAL;
  def.visualCount = 1;
  def.visSamples = reinterpret_cast<FxSecondSample*>(&sample);
  def.markVisuals = reinterpret_cast<FxMarkVisual*>(pair);
  def.markBytes[0] = 2;
  def.markBytes[1] = 4;
  def.flags2 = 0x80;
  const FxSpatialFrame frame{{0, 0, 0, 1}, {0, 0, 0}};
  FX_SpawnImpactMark(0, &def, &frame, 0, FX_MARK_NO_ENTITY, false, false, 0);
  ASSERT_EQ(list(s->worldMarks).size(), 1u);
  const FxMark& m = s->marks[s->worldMarks];
  EXPECT_EQ(m.material, MAT_A);
  EXPECT_FLOAT_EQ(m.radius, 3.0f);
  EXPECT_FLOAT_EQ(m.color[0], 0.5f);
  EXPECT_EQ(m.fadeInTime, 2);
  EXPECT_EQ(m.fadeOutTime, 4);
  EXPECT_EQ(m.fadeFlags, FX_MARK_FADE_QUADRATIC);
}

TEST(LineQuads, TheQueueHoldsNinetySixAFrame) {
  FX_ClearLineQuadQueue();
  FxLineQuad quad{};
  for (int i = 0; i < 100; ++i) {
    quad.width = float(i);
    FX_QueueLineQuad(&quad);
  }
  const FxLineQuadQueue q = FX_GetLineQuadQueue();
  ASSERT_EQ(q.count, FX_LINE_QUAD_QUEUE_LIMIT);
  EXPECT_EQ(q.quads[95].width, 95.0f);
  FX_ClearLineQuadQueue();
  EXPECT_EQ(FX_GetLineQuadQueue().count, 0u);
}

}  // namespace
