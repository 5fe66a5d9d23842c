// Entity sectors: the split rule, sorting entities down, freeing and
// reusing sectors, contents words, area queries and the four segment walks,
// each checked against a brute-force pass over random entities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "collision/cm_local.h"
#include "core/error.h"
#include "game/g_entity.h"
#include "cm_walk_recorder.h"
#include "support/expect_error.h"
#include "test_map_builder.h"

namespace {

constexpr uint32_t BODY = 0x2000000;
constexpr uint32_t TRIGGER = TEST_CONTENTS_TRIGGER;
constexpr uint32_t ITEM = 0x200000;
constexpr float WORLD_HALF = 4096.0f;

class CollisionSectors : public ::testing::Test {
 protected:
  void SetUp() override {
    CmTest_StartEngine();
    // The walks' own behaviour: the per-entity routines only record.
    CmTest_InstallWalkRecorder();
  }
  void TearDown() override { CmTest_StopEngine(); }

  // A world floor of [x0, x1] x [y0, y1], its sectors cleared.
  void makeWorld(float x0, float y0, float x1, float y1) {
    builder_.reset(new TestMapBuilder);
    builder_->addFloor(0.0f, x0, y0, x1, y1);
    builder_->install();
    CM_ClearWorld();
  }

  std::unique_ptr<TestMapBuilder> builder_;
};

struct Lcg {
  uint32_t state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(state >> 8) / float(1u << 24);
  }
  uint32_t below(uint32_t n) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % n;
  }
};

void link(uint16_t entnum, float x0, float y0, float x1, float y1, uint32_t contents = BODY,
          uint32_t linkContents = 0xFFFFFFFF) {
  const float mins[3] = {x0, y0, 0.0f}, maxs[3] = {x1, y1, 72.0f};
  CmTest_LinkEntity(entnum, mins, maxs, contents, linkContents);
}

uint16_t sectorOf(uint16_t entnum) { return CM_GetEntityLink(entnum)->sector; }

TEST_F(CollisionSectors, ClearingSplitsTheRootAcrossTheWorldsLongerSide) {
  struct Case {
    float x0, y0, x1, y1;
    uint16_t axis;
    float dist;
  } cases[] = {
      {-1000.0f, -200.0f, 3000.0f, 200.0f, 0, 1000.0f},
      {-200.0f, -1000.0f, 200.0f, 3000.0f, 1, 1000.0f},
      {0.0f, 0.0f, 512.0f, 512.0f, 1, 256.0f},  // equal sides split on y
  };
  for (const Case& c : cases) {
    makeWorld(c.x0, c.y0, c.x1, c.y1);
    const CmSector* root = CM_GetSector(1);
    EXPECT_EQ(root->axis, c.axis);
    EXPECT_FLOAT_EQ(root->dist, c.dist);
    EXPECT_EQ(root->children[0], 0);
    EXPECT_EQ(root->children[1], 0);
    EXPECT_EQ(root->parentOrNextFree, 0);
    // Free sectors chain upwards from 2.
    EXPECT_EQ(CM_GetSector(2)->parentOrNextFree, 3);
    EXPECT_EQ(CM_GetSector(CM_MAX_SECTORS - 1)->parentOrNextFree, 0);
  }
  EXPECT_EQ(ExpectComError([] { CM_GetSector(CM_MAX_SECTORS); }), ERR_DROP);
  EXPECT_EQ(ExpectComError([] { CM_GetEntityLink(CM_ENTITYNUM_WORLD); }), ERR_DROP);
}

// A child of the root gets half the world on the split axis; it is made
// only when that half is longer than 512 units.
TEST_F(CollisionSectors, SectorsSplitOnlyWhenLongerThan512) {
  struct Case {
    float width;
    bool splits;
  } cases[] = {{400.0f, false}, {1024.0f, false}, {1025.0f, true}, {4096.0f, true}};
  for (const Case& c : cases) {
    makeWorld(0.0f, 0.0f, c.width, 100.0f);
    // Wholly on the +x side of the root's split.
    link(1, c.width * 0.75f, 10.0f, c.width * 0.75f + 8.0f, 18.0f);
    const CmSector* root = CM_GetSector(1);
    EXPECT_EQ(root->axis, 0);
    EXPECT_EQ(root->children[0] != 0, c.splits) << c.width;
    EXPECT_EQ(sectorOf(1), c.splits ? root->children[0] : 1) << c.width;
    if (c.splits) {
      const CmSector* child = CM_GetSector(root->children[0]);
      EXPECT_EQ(child->parentOrNextFree, 1);
      EXPECT_EQ(child->axis, 0);  // the half is still longer on x
      EXPECT_FLOAT_EQ(child->dist, c.width * 0.75f);
    }
  }
}

TEST_F(CollisionSectors, StraddlersStayAndEntitiesWhollyOnOneSideMoveDownWhenSorted) {
  makeWorld(-WORLD_HALF, -1000.0f, WORLD_HALF, 1000.0f);
  link(5, -10.0f, 0.0f, 10.0f, 20.0f);  // across the root's split at x = 0
  EXPECT_EQ(sectorOf(5), 1);
  link(3, 0.0f, 0.0f, 30.0f, 20.0f);  // touching the split: still across it
  EXPECT_EQ(sectorOf(3), 1);
  link(9, 100.0f, 0.0f, 130.0f, 20.0f, ITEM);
  const CmSector* root = CM_GetSector(1);
  ASSERT_NE(root->children[0], 0);
  EXPECT_EQ(sectorOf(9), root->children[0]);
  EXPECT_EQ(root->children[1], 0);
  link(7, -300.0f, 0.0f, -200.0f, 20.0f);
  EXPECT_EQ(sectorOf(7), root->children[1]);
  // The root's list stays in entity-number order, and its words cover the
  // subtree.
  EXPECT_EQ(root->firstEntity, 3 + 1);
  EXPECT_EQ(CM_GetEntityLink(3)->nextEntity, 5 + 1);
  EXPECT_EQ(CM_GetEntityLink(5)->nextEntity, 0);
  EXPECT_EQ(root->entityContents, BODY | ITEM);
  EXPECT_EQ(CM_GetSector(root->children[0])->entityContents, ITEM);
  // Linked again where it lies, it is sorted one sector further down.
  const uint16_t was = sectorOf(9);
  link(9, 101.0f, 0.0f, 131.0f, 20.0f, ITEM);
  EXPECT_EQ(CM_GetSector(sectorOf(9))->parentOrNextFree, was);
  EXPECT_EQ(CM_GetSector(was)->children[0] + CM_GetSector(was)->children[1], sectorOf(9));
  EXPECT_FLOAT_EQ(CM_GetEntityLink(9)->mins[0], 101.0f);
}

TEST_F(CollisionSectors, UnlinkingTheLastEntityFreesEmptiedSectorsForReuse) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  // Each relink pushes a lone entity one sector further down.
  std::vector<uint16_t> path;
  for (int i = 0; i < 6; ++i) {
    link(42, 3000.0f, 3000.0f, 3010.0f, 3010.0f, TRIGGER, TRIGGER);
    if (path.empty() || path.back() != sectorOf(42)) path.push_back(sectorOf(42));
  }
  ASSERT_GE(path.size(), 4u);
  EXPECT_EQ(CM_GetSector(path[0])->parentOrNextFree, 1);
  for (size_t i = 1; i < path.size(); ++i) EXPECT_EQ(CM_GetSector(path[i])->parentOrNextFree, path[i - 1]);
  link(43, -3000.0f, -3000.0f, -2990.0f, -2990.0f, BODY);  // keeps the root's other side in use
  const uint16_t other = sectorOf(43);
  ASSERT_NE(other, 1);

  CmTest_UnlinkEntity(42);
  EXPECT_EQ(sectorOf(42), 0);
  const CmSector* root = CM_GetSector(1);
  // The root and the other side stay; every sector of the path is free,
  // the one nearest the root at the head of the free list.
  for (size_t i = 0; i < path.size(); ++i) {
    const CmSector* freed = CM_GetSector(path[i]);
    EXPECT_EQ(freed->entityContents, 0u);
    EXPECT_EQ(freed->firstEntity, 0);
    if (i + 1 < path.size()) {
      EXPECT_EQ(freed->parentOrNextFree, path[i + 1]);
    }
  }
  EXPECT_NE(root->children[0], path[0]);
  EXPECT_NE(root->children[1], path[0]);
  EXPECT_EQ(root->entityContents, BODY);
  EXPECT_EQ(root->modelContents, 0xFFFFFFFFu);
  // The freed sectors are the next ones taken.
  link(44, 3000.0f, 3000.0f, 3010.0f, 3010.0f);
  EXPECT_EQ(sectorOf(44), path[0]);
  link(44, 3000.0f, 3000.0f, 3010.0f, 3010.0f);
  EXPECT_EQ(sectorOf(44), path[1]);
  EXPECT_EQ(sectorOf(43), other);
  // Link contents 0 unlinks.
  link(44, 3000.0f, 3000.0f, 3010.0f, 3010.0f, BODY, 0);
  EXPECT_EQ(sectorOf(44), 0);
}

TEST_F(CollisionSectors, EverySectorInUseStopsTheSplittingButNotTheLinking) {
  makeWorld(-WORLD_HALF * 16.0f, -WORLD_HALF * 16.0f, WORLD_HALF * 16.0f, WORLD_HALF * 16.0f);
  // Thousands of small entities spread over a huge world: far more leaves
  // than sectors.
  const int count = 3000;
  for (int pass = 0; pass < 4; ++pass)
    for (uint16_t e = 0; e < count; ++e) {
      const float x = float(int(e % 60) - 30) * 2000.0f + 10.0f, y = float(int(e / 60) - 25) * 2500.0f + 10.0f;
      link(e, x, y, x + 20.0f, y + 20.0f);
    }
  for (uint16_t e = 0; e < count; ++e) ASSERT_NE(sectorOf(e), 0) << e;
  // Every sector is in the tree, and queries still find everything.
  int used = 0;
  std::vector<uint16_t> pending = {1};
  while (!pending.empty()) {
    const CmSector* sector = CM_GetSector(pending.back());
    pending.pop_back();
    ++used;
    for (uint16_t child : sector->children)
      if (child) pending.push_back(child);
  }
  EXPECT_EQ(used, CM_MAX_SECTORS - 1);
  std::vector<uint16_t> list(count + 1);
  const CmBounds all = {{0.0f, 0.0f, 0.0f}, {WORLD_HALF * 16.0f, WORLD_HALF * 16.0f, 100.0f}};
  EXPECT_EQ(CM_AreaEntities(&all, list.data(), uint32_t(list.size()), BODY), uint32_t(count));
}

// ---- area queries ----------------------------------------------------------------

struct TestEntity {
  bool linked;
  float mins[3], maxs[3];
  uint32_t contents, linkContents;
};

bool overlaps(const TestEntity& e, const CmBounds& box) {
  for (int i = 0; i < 3; ++i) {
    const float mid = (e.mins[i] + e.maxs[i]) * 0.5f, half = mid - e.mins[i];
    if (std::fabs(mid - box.midPoint[i]) > half + box.halfSize[i]) return false;
  }
  return true;
}

// Random entities, moved, resized and unlinked at random.
struct Population {
  std::vector<TestEntity> ents;
  Lcg rng;
  explicit Population(uint32_t seed, size_t count) : ents(count), rng{seed} {}
  void step() {
    const uint16_t e = uint16_t(rng.below(uint32_t(ents.size())));
    TestEntity& t = ents[e];
    if (t.linked && rng.below(6) == 0) {
      CmTest_UnlinkEntity(e);
      t.linked = false;
      return;
    }
    const float size = rng.below(10) == 0 ? rng.next(200.0f, 2000.0f) : rng.next(4.0f, 80.0f);
    t.mins[0] = rng.next(-WORLD_HALF, WORLD_HALF - size);
    t.mins[1] = rng.next(-WORLD_HALF, WORLD_HALF - size);
    t.mins[2] = rng.next(-100.0f, 100.0f);
    for (int i = 0; i < 3; ++i) t.maxs[i] = t.mins[i] + rng.next(1.0f, size);
    const uint32_t kinds[] = {BODY, TRIGGER, ITEM, BODY | ITEM};
    t.contents = kinds[rng.below(4)];
    t.linkContents = rng.below(3) == 0 ? TRIGGER : 0xFFFFFFFFu;
    CmTest_LinkEntity(e, t.mins, t.maxs, t.contents, t.linkContents);
    t.linked = true;
  }
};

TEST_F(CollisionSectors, AreaQueriesFindWhatABruteForcePassFinds) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  Population pop(99, 1500);
  for (int i = 0; i < 3000; ++i) pop.step();
  std::vector<uint16_t> list(2000);
  int found = 0;
  for (int q = 0; q < 1500; ++q) {
    for (int k = 0; k < 5; ++k) pop.step();
    CmBounds box;
    const float half = pop.rng.below(4) == 0 ? 0.0f : pop.rng.next(1.0f, 600.0f);
    for (int i = 0; i < 3; ++i) {
      box.midPoint[i] = pop.rng.next(-WORLD_HALF, WORLD_HALF);
      box.halfSize[i] = i == 2 ? 150.0f : half;
    }
    const uint32_t masks[] = {BODY, ITEM, TRIGGER | ITEM, 0xFFFFFFFFu};
    const uint32_t mask = masks[q % 4];
    std::set<uint16_t> expected;
    for (size_t e = 0; e < pop.ents.size(); ++e)
      if (pop.ents[e].linked && (pop.ents[e].contents & mask) && overlaps(pop.ents[e], box))
        expected.insert(uint16_t(e));
    const uint32_t n = CM_AreaEntities(&box, list.data(), uint32_t(list.size()), mask);
    const std::set<uint16_t> got(list.begin(), list.begin() + n);
    ASSERT_EQ(got.size(), n) << "query " << q << " lists an entity twice";
    EXPECT_EQ(got, expected) << "query " << q;
    found += int(n);
    // A shorter list takes the first of them and stops.
    if (n > 1) {
      EXPECT_EQ(CM_AreaEntities(&box, list.data(), n - 1, mask), n - 1);
      for (uint32_t i = 0; i + 1 < n; ++i) EXPECT_TRUE(expected.count(list[i]));
    }
  }
  EXPECT_GT(found, 300);
}

TEST_F(CollisionSectors, TouchingBoxesOverlapAndAFullListReturnsAtOnce) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  link(1, 100.0f, 100.0f, 200.0f, 200.0f);
  link(2, 300.0f, 100.0f, 400.0f, 200.0f, TRIGGER);
  uint16_t list[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  const CmBounds touching = {{250.0f, 150.0f, 36.0f}, {50.0f, 10.0f, 10.0f}};
  EXPECT_EQ(CM_AreaEntities(&touching, list, 4, BODY | TRIGGER), 2u);
  EXPECT_EQ(CM_AreaEntities(&touching, list, 4, TRIGGER), 1u);
  EXPECT_EQ(list[0], 2);
  EXPECT_EQ(CM_AreaEntities(&touching, list, 0, BODY), 0u);
  const CmBounds apart = {{250.0f, 150.0f, 36.0f}, {49.9f, 10.0f, 10.0f}};
  EXPECT_EQ(CM_AreaEntities(&apart, list, 4, BODY | TRIGGER), 0u);
  // A flat box lying on the root's split finds what touches the split from
  // either side; what lies beyond it is in neither child.
  const CmSector* root = CM_GetSector(1);
  ASSERT_EQ(root->axis, 1);
  link(3, -10.0f, -10.0f, 10.0f, 0.0f);
  link(4, 500.0f, 0.0f, 510.0f, 10.0f);
  link(5, 700.0f, 0.5f, 710.0f, 10.0f);
  link(6, 900.0f, -10.0f, 910.0f, -0.5f);
  EXPECT_EQ(sectorOf(3), 1);
  EXPECT_EQ(sectorOf(4), 1);
  const CmBounds onSplit = {{0.0f, root->dist, 36.0f}, {5000.0f, 0.0f, 10.0f}};
  EXPECT_EQ(CM_AreaEntities(&onSplit, list, 4, BODY | TRIGGER), 2u);
  EXPECT_EQ(std::set<uint16_t>(list, list + 2), (std::set<uint16_t>{3, 4}));
}

// ---- segment walks -----------------------------------------------------------------

// Where the segment first touches the entity's linked box grown by the
// extents (x and y), or -1.
float entryFraction(const TestEntity& t, const float* s, const float* e, const float* extents) {
  float enter = 0.0f, leave = 1.0f;
  for (int i = 0; i < 2; ++i) {
    const float lo = t.mins[i] - extents[i], hi = t.maxs[i] + extents[i];
    const float d = e[i] - s[i];
    if (d == 0.0f) {
      if (s[i] < lo || s[i] > hi) return -1.0f;
      continue;
    }
    float t0 = (lo - s[i]) / d, t1 = (hi - s[i]) / d;
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
  }
  return enter <= leave ? enter : -1.0f;
}

// An entity the walks must reach: linked, and seen by both sector words.
bool walkSees(const TestEntity& t, uint32_t mask, bool needLink) {
  return t.linked && (t.contents & mask) && (!needLink || (t.linkContents & mask));
}

std::set<uint16_t> visitedBy(CmTestWalkRoutine routine) {
  std::set<uint16_t> out;
  for (const CmTestWalkVisit& v : CmTest_GetWalkVisits())
    if (v.routine == routine) out.insert(v.entnum);
  return out;
}

TEST_F(CollisionSectors, SweepsReachEveryEntityInTheirWayAndKeepTheNearestHit) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  Population pop(7, 800);
  for (int i = 0; i < 2000; ++i) pop.step();
  int hits = 0;
  for (int q = 0; q < 600; ++q) {
    float s[3], e[3];
    for (int i = 0; i < 2; ++i) {
      s[i] = pop.rng.next(-WORLD_HALF, WORLD_HALF);
      e[i] = q % 3 == 0 ? s[i] + pop.rng.next(-300.0f, 300.0f) : pop.rng.next(-WORLD_HALF, WORLD_HALF);
    }
    s[2] = e[2] = 30.0f;
    const bool model = q % 5 == 0;  // the model-aware sweep has no extents
    const float ext = q % 2 || model ? 0.0f : pop.rng.next(1.0f, 40.0f);
    const float extents[3] = {ext, ext, 36.0f};
    const uint32_t mask = q % 4 == 3 ? TRIGGER : BODY | TRIGGER | ITEM;

    // Every entity both sector words see answers a hit where the segment
    // first meets it; the others (which a walk may or may not ask) miss.
    float nearest = 1.0f;
    std::set<uint16_t> inTheWay;
    for (size_t n = 0; n < pop.ents.size(); ++n) {
      const TestEntity& t = pop.ents[n];
      const float f = walkSees(t, mask, true) ? entryFraction(t, s, e, extents) : -1.0f;
      CmTest_SetEntityHitFraction(uint16_t(n), f);
      if (f >= 0.0f) {
        inTheWay.insert(uint16_t(n));
        nearest = std::min(nearest, f);
      }
    }
    CmTest_RecordWalkVisits(true);
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    if (model) {
      const CmPointTrace trace = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, mask, 0, nullptr};
      CM_PointTraceToEntities(&trace, &r);
    } else {
      const CmMoveClip clip = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, {ext, ext, 36.0f}, mask, nullptr};
      CM_ClipMoveToEntities(&clip, &r);
    }
    EXPECT_EQ(r.fraction, nearest) << "sweep " << q;
    if (nearest < 1.0f) {
      ++hits;
      EXPECT_EQ(r.hitType, TRACE_HITTYPE_ENTITY);
      EXPECT_TRUE(inTheWay.count(r.hitId)) << "sweep " << q;
    }
    const std::set<uint16_t> visited = visitedBy(model ? CMTEST_WALK_CLIP_MOVE_MODEL : CMTEST_WALK_CLIP_MOVE);
    for (uint16_t n : visited) EXPECT_TRUE(pop.ents[n].linked) << n;
    if (!model) {
      for (uint16_t n : visited) EXPECT_TRUE(pop.ents[n].linkContents & mask) << n;
    }
    CmTest_ResetWalkRecorder();

    // Without hits the walk reaches every entity in the way.
    CmTest_RecordWalkVisits(true);
    CM_ClearTraceResult(&r, nullptr);
    if (model) {
      const CmPointTrace trace = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, mask, 0, nullptr};
      CM_PointTraceToEntities(&trace, &r);
    } else {
      const CmMoveClip clip = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, {ext, ext, 36.0f}, mask, nullptr};
      CM_ClipMoveToEntities(&clip, &r);
    }
    const std::set<uint16_t> reached = visitedBy(model ? CMTEST_WALK_CLIP_MOVE_MODEL : CMTEST_WALK_CLIP_MOVE);
    for (uint16_t n : inTheWay) EXPECT_TRUE(reached.count(n)) << "sweep " << q << " misses entity " << n;
    CmTest_ResetWalkRecorder();
  }
  EXPECT_GT(hits, 100);
}

TEST_F(CollisionSectors, SightWalksReachEveryEntityInTheWayAndStopAtTheFirstAnswer) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  Population pop(21, 800);
  for (int i = 0; i < 2000; ++i) pop.step();
  int blocked = 0;
  for (int q = 0; q < 400; ++q) {
    float s[3], e[3];
    for (int i = 0; i < 2; ++i) {
      s[i] = pop.rng.next(-WORLD_HALF, WORLD_HALF);
      e[i] = pop.rng.next(-WORLD_HALF, WORLD_HALF);
    }
    s[2] = e[2] = 30.0f;
    const bool point = q % 2 == 0;
    const float ext = point ? 0.0f : pop.rng.next(1.0f, 40.0f);
    const float extents[3] = {ext, ext, 36.0f};
    const uint32_t mask = BODY | ITEM | TRIGGER;
    std::set<uint16_t> inTheWay;
    for (size_t n = 0; n < pop.ents.size(); ++n)
      if (walkSees(pop.ents[n], mask, true) && entryFraction(pop.ents[n], s, e, extents) >= 0.0f)
        inTheWay.insert(uint16_t(n));
    const CmMoveClip clip = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, {ext, ext, 36.0f}, mask, nullptr};
    const CmPointTrace trace = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, mask, 0, nullptr};
    const CmTestWalkRoutine routine = point ? CMTEST_WALK_POINT_SIGHT : CMTEST_WALK_BOX_SIGHT;

    CmTest_RecordWalkVisits(true);
    EXPECT_EQ(point ? CM_PointSightTraceToEntities(&trace) : CM_ClipSightTraceToEntities(&clip), 0u);
    const std::set<uint16_t> reached = visitedBy(routine);
    for (uint16_t n : inTheWay) EXPECT_TRUE(reached.count(n)) << "segment " << q << " misses entity " << n;
    CmTest_ResetWalkRecorder();

    // One entity in the way answers: the walk returns its answer and asks
    // no one after it.
    if (inTheWay.empty()) continue;
    ++blocked;
    auto it = inTheWay.begin();
    std::advance(it, pop.rng.below(uint32_t(inTheWay.size())));
    CmTest_SetEntitySightAnswer(*it, 7 + *it);
    CmTest_RecordWalkVisits(true);
    EXPECT_EQ(point ? CM_PointSightTraceToEntities(&trace) : CM_ClipSightTraceToEntities(&clip), 7u + *it);
    ASSERT_FALSE(CmTest_GetWalkVisits().empty());
    EXPECT_EQ(CmTest_GetWalkVisits().back().entnum, *it);
    CmTest_ResetWalkRecorder();
  }
  EXPECT_GT(blocked, 100);
}

TEST_F(CollisionSectors, ThePointSightWalkAsksASectorsEntitiesAfterItsChildren) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  ASSERT_EQ(CM_GetSector(1)->axis, 1);
  link(1, -10.0f, -10.0f, 10.0f, 10.0f);     // across the root's split at y = 0: stays in the root
  link(2, 1000.0f, 100.0f, 1010.0f, 110.0f);  // above it
  ASSERT_NE(sectorOf(2), 1);
  ASSERT_EQ(sectorOf(1), 1);
  const float s[3] = {-2000.0f, 0.0f, 0.0f}, e[3] = {2000.0f, 0.0f, 0.0f};
  const CmPointTrace trace = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, BODY, 0, nullptr};
  CmTest_RecordWalkVisits(true);
  CM_PointSightTraceToEntities(&trace);
  ASSERT_EQ(CmTest_GetWalkVisits().size(), 2u);
  EXPECT_EQ(CmTest_GetWalkVisits()[0].entnum, 2);
  EXPECT_EQ(CmTest_GetWalkVisits()[1].entnum, 1);
  CmTest_ResetWalkRecorder();
  // The box sight walk asks the root's first.
  const CmMoveClip clip = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, {0.0f, 0.0f, 0.0f}, BODY, nullptr};
  CmTest_RecordWalkVisits(true);
  CM_ClipSightTraceToEntities(&clip);
  ASSERT_EQ(CmTest_GetWalkVisits().size(), 2u);
  EXPECT_EQ(CmTest_GetWalkVisits()[0].entnum, 1);
  CmTest_ResetWalkRecorder();
}

TEST_F(CollisionSectors, SectorContentsWordsGateTheWalks) {
  makeWorld(-WORLD_HALF, -WORLD_HALF, WORLD_HALF, WORLD_HALF);
  ASSERT_EQ(CM_GetSector(1)->axis, 1);
  // A trigger (its model's contents as link contents) on one side of the
  // root's split, a body on the other.
  link(1, 0.0f, 1000.0f, 10.0f, 1010.0f, TRIGGER, TRIGGER);
  link(2, 0.0f, -1010.0f, 10.0f, -1000.0f, BODY, 0xFFFFFFFF);
  ASSERT_NE(sectorOf(1), sectorOf(2));
  const float s[3] = {5.0f, -2000.0f, 0.0f}, e[3] = {5.0f, 2000.0f, 0.0f};
  auto asked = [&](uint32_t mask, uint8_t ignoreModelContents) {
    CmTest_ResetWalkRecorder();
    CmTest_RecordWalkVisits(true);
    const CmPointTrace trace = {{s[0], s[1], s[2], 0.0f}, {e[0], e[1], e[2], 1.0f}, mask, ignoreModelContents,
                                nullptr};
    TraceResult r;
    CM_ClearTraceResult(&r, nullptr);
    CM_PointTraceToEntities(&trace, &r);
    return visitedBy(CMTEST_WALK_CLIP_MOVE_MODEL);
  };
  EXPECT_EQ(asked(BODY, 0), std::set<uint16_t>{2});
  EXPECT_EQ(asked(TRIGGER, 0), std::set<uint16_t>{1});
  EXPECT_EQ(asked(ITEM, 0), std::set<uint16_t>{});
  EXPECT_EQ(asked(ITEM, 1), std::set<uint16_t>{});
  // An item beside the trigger whose link contents are the trigger's: its
  // sector's link contents miss the item mask, which only the model-aware
  // sweep told to ignore them passes (it asks every entity there).
  link(3, 0.0f, 1100.0f, 10.0f, 1110.0f, ITEM, TRIGGER);
  ASSERT_EQ(sectorOf(3), sectorOf(1));
  EXPECT_EQ(asked(ITEM, 0), std::set<uint16_t>{});
  EXPECT_EQ(asked(ITEM, 1), (std::set<uint16_t>{1, 3}));
  CmTest_ResetWalkRecorder();
}

}  // namespace
