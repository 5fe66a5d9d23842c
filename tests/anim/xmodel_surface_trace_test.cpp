// Traces against the collision surfaces of models: the base pose and the
// current pose of a DObj, hidden bones and contents, the confirming hit of
// mode-201 bones, the collision tree against every triangle of a list, and
// the triangle query with its bounded stack.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "anim/anim_public.h"
#include "anim/dobj_skel.h"
#include "anim/xmodel_fields.h"
#include "anim/xmodel_trace.h"
#include "anim/xsurface_collision.h"
#include "anim_test_env.h"
#include "collision/cm_public.h"

namespace {

using Triangle = XModelBuilder::Triangle;
using List = XModelBuilder::CollisionList;

constexpr uint32_t SOLID = 0x1;
constexpr uint32_t ALL = 0xFFFFFFFFu;

std::vector<Triangle> box(const float* centre, const float* half) {
  const float lo[3] = {centre[0] - half[0], centre[1] - half[1], centre[2] - half[2]};
  const float hi[3] = {centre[0] + half[0], centre[1] + half[1], centre[2] + half[2]};
  return XModelBuilder::boxTriangles(lo, hi);
}

DObjTraceResult fresh(float fraction = 1.0f) {
  DObjTraceResult r{};
  r.fraction = fraction;
  return r;
}

// A body of three bones whose bone 1 stands at (10, 0, 0) in the base pose
// and carries a 4 x 1 x 1 box (half extents) about it; bone 2 carries a
// cube at (30, 0, 0).
class SurfaceTraceTest : public AnimTest {
 protected:
  void SetUp() override {
    AnimTest::SetUp();
    body = b.model("body", {"root", "arm", "hand"});
    XModelBuilder::setContents(body, SOLID);
    base = reinterpret_cast<DObjAnimMat*>(body->baseMat);
    base[1].trans[0] = 10.0f;
    base[2].trans[0] = 30.0f;
    const float armAt[3] = {10, 0, 0}, armHalf[3] = {4, 1, 1};
    const float handAt[3] = {30, 0, 0}, handHalf[3] = {1, 1, 1};
    List arm, hand;
    arm.triangles = box(armAt, armHalf);
    arm.bone = 1;
    arm.surfFlags = 0x00500000;
    hand.triangles = box(handAt, handHalf);
    hand.bone = 2;
    hand.contents = 0x4;
    b.addCollisionSurface(body, {arm, hand});
    create(&obj, {body});
    mats.assign(3, DObjAnimMat{});
    for (int i = 0; i < 3; ++i) mats[i] = base[i];
    DObjSetSkel(&obj, mats.data(), 1);
  }
  void TearDown() override {
    DObjFree(&obj);
    AnimTest::TearDown();
  }

  XModel* body = nullptr;
  DObjAnimMat* base = nullptr;
  DObj obj{};
  std::vector<DObjAnimMat> mats;
};

TEST_F(SurfaceTraceTest, TheBasePoseIsHitOnTheFacesASegmentEnters) {
  struct Case {
    float start[3], end[3];
    uint32_t contents;
    int32_t bone;
    float fraction, normal0;
  };
  const Case cases[] = {
      {{-100, 0, 0}, {100, 0, 0}, SOLID, 1, 0.53f, -1.0f},   // arm entered at x = 6
      {{100, 0, 0}, {-100, 0, 0}, ALL, 2, 0.345f, 1.0f},     // hand at x = 31
      {{100, 0, 0}, {-100, 0, 0}, SOLID, 1, 0.43f, 1.0f},    // the hand's contents differ
      {{10, 0, 0}, {100, 0, 0}, SOLID, -1, 1.0f, 0.0f},      // starts inside: leaves through a back face
      {{-100, 5, 0}, {100, 5, 0}, ALL, -1, 1.0f, 0.0f},      // passes beside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start[0] + c.start[1]);
    DObjTraceResult r = fresh();
    EXPECT_EQ(XModelTraceSurfaces(body, &r, c.start, c.end, c.contents), c.bone);
    EXPECT_NEAR(r.fraction, c.fraction, 1e-5f);
    EXPECT_NEAR(r.normal[0], c.normal0, 1e-5f);
    if (c.bone == 1) {
      EXPECT_EQ(r.surfaceFlags, 0x00500000u);
    }
  }
  // A limit before the arm keeps the result.
  const float s[3] = {-100, 0, 0}, e[3] = {100, 0, 0};
  DObjTraceResult r = fresh(0.5f);
  EXPECT_EQ(XModelTraceSurfaces(body, &r, s, e, ALL), -1);
  EXPECT_EQ(r.fraction, 0.5f);
}

// The arm turned a quarter about z and moved to (10, 30, 0): its box now
// stretches along y, where only the posed trace finds it.
TEST_F(SurfaceTraceTest, ThePosedTraceCarriesTheSegmentIntoTheBasePose) {
  mats[1].trans[1] = 30.0f;
  mats[1].quat[2] = std::sqrt(0.5f);
  mats[1].quat[3] = std::sqrt(0.5f);
  const float s[3] = {-100, 33, 0}, e[3] = {100, 33, 0};
  DObjTraceResult r = fresh();
  EXPECT_EQ(DObjTraceSurfaces(&obj, s, e, ALL, &r), 1);
  EXPECT_NEAR(r.fraction, 109.0f / 200.0f, 1e-5f);  // x = 9
  EXPECT_NEAR(r.normal[0], -1.0f, 1e-5f);
  EXPECT_NEAR(r.normal[1], 0.0f, 1e-5f);
  EXPECT_EQ(r.modelIndex, 0);
  EXPECT_EQ(r.partIndex, 1);
  EXPECT_EQ(r.partName, XModelBuilder::name("arm"));
  EXPECT_EQ(r.surfaceFlags, 0x00500000u);
  // Along y the posed arm shows its end face.
  const float s2[3] = {10, -100, 0}, e2[3] = {10, 100, 0};
  r = fresh();
  EXPECT_EQ(DObjTraceSurfaces(&obj, s2, e2, SOLID, &r), 1);
  EXPECT_NEAR(r.fraction, 126.0f / 200.0f, 1e-5f);
  EXPECT_NEAR(r.normal[1], -1.0f, 1e-5f);
  // The base pose knows nothing of it.
  r = fresh();
  EXPECT_EQ(XModelListTraceSurfaces(&obj, s, e, ALL, &r), -1);
  EXPECT_EQ(r.partIndex, DOBJ_TRACE_NO_PART);
  const float s3[3] = {-100, 0, 0}, e3[3] = {100, 0, 0};
  r = fresh();
  EXPECT_EQ(XModelListTraceSurfaces(&obj, s3, e3, SOLID, &r), 1);
  EXPECT_NEAR(r.fraction, 0.53f, 1e-5f);
  r = fresh();
  EXPECT_EQ(DObjTraceSurfaces(&obj, s3, e3, SOLID, &r), -1) << "the posed arm has left the x axis";
}

TEST_F(SurfaceTraceTest, HiddenBonesAndModelContentsAreLeftOut) {
  const float s[3] = {-100, 0, 0}, e[3] = {100, 0, 0};
  obj.hidePartBits[0] = 0x80000000u >> 1;
  DObjTraceResult r = fresh();
  EXPECT_EQ(DObjTraceSurfaces(&obj, s, e, ALL, &r), 2) << "the hidden arm lets the segment reach the hand";
  EXPECT_NEAR(r.fraction, 0.645f, 1e-5f);
  r = fresh();
  EXPECT_EQ(XModelListTraceSurfaces(&obj, s, e, ALL, &r), 1) << "the base-pose list ignores hidden bones";
  // The list skips models whose contents word misses the mask.
  r = fresh();
  EXPECT_EQ(XModelListTraceSurfaces(&obj, s, e, 0x4, &r), -1);
  XModelBuilder::setContents(body, SOLID | 0x4);
  r = fresh();
  EXPECT_EQ(XModelListTraceSurfaces(&obj, s, e, 0x4, &r), 2);
  // Without a skeleton nothing is posed, so nothing is hit.
  DObjSetSkel(&obj, nullptr, 0);
  r = fresh();
  EXPECT_EQ(DObjTraceSurfaces(&obj, s, e, ALL, &r), -1);
}

// A mode-201 volume counts only where the bone's surfaces confirm it: the
// arm's volume is twice as tall as its collision box.
TEST_F(SurfaceTraceTest, Mode201BonesNeedAConfirmingSurfaceHit) {
  const float offset[3] = {0, 0, 0}, half[3] = {4, 1, 3};
  b.setHitVolume(body, 1, offset, half, 6);
  uint8_t modes[256];
  for (uint8_t& m : modes) m = 2;
  modes[6] = DOBJ_TRACE_MODE_CONFIRMED;
  struct Case {
    float z;
    uint8_t part;
  };
  for (const Case& c : {Case{0.5f, 1}, Case{2.0f, DOBJ_TRACE_NO_PART}}) {
    SCOPED_TRACE(c.z);
    const float s[3] = {-100, 0, c.z}, e[3] = {100, 0, c.z};
    DObjTraceResult r = fresh();
    DObjTraceBoneVolumes(&obj, s, e, modes, &r);
    EXPECT_EQ(r.partIndex, c.part);
    if (c.part == 1) {
      EXPECT_NEAR(r.fraction, 0.53f, 1e-5f);
    }
  }
}

// Random triangle soups: the tree walk finds exactly what testing every
// triangle of the list finds, for trees of several shapes.
TEST_F(SurfaceTraceTest, TheTreeFindsWhatEveryTriangleFinds) {
  std::mt19937 rng(104);
  std::uniform_real_distribution<float> at(-40.0f, 40.0f), size(-6.0f, 6.0f);
  std::vector<Triangle> soup(300);
  for (Triangle& t : soup) {
    for (int i = 0; i < 3; ++i) t.corners[0][i] = at(rng);
    for (int c = 1; c < 3; ++c)
      for (int i = 0; i < 3; ++i) t.corners[c][i] = t.corners[0][i] + size(rng);
  }
  struct Shape {
    int32_t leafSize, fanOut;
  };
  for (const Shape& shape : {Shape{1, 2}, Shape{4, 2}, Shape{3, 5}}) {
    SCOPED_TRACE(shape.leafSize * 10 + shape.fanOut);
    XModelBuilder local;
    XModel* withTree = local.model("tree", {"root"});
    XModel* without = local.model("flat", {"root"});
    List list;
    list.triangles = soup;
    list.leafSize = shape.leafSize;
    list.fanOut = shape.fanOut;
    const XSurface* treeSurface = local.addCollisionSurface(withTree, {list});
    list.tree = false;
    local.addCollisionSurface(without, {list});
    int32_t hits = 0;
    float hitStart[3] = {}, hitEnd[3] = {};
    for (int k = 0; k < 400; ++k) {
      // Through a random point of the soup, in a random direction.
      float dir[3] = {size(rng), size(rng), size(rng)};
      const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]) + 1e-3f;
      const float p[3] = {at(rng), at(rng), at(rng)};
      float s[3], e[3];
      for (int i = 0; i < 3; ++i) {
        s[i] = p[i] - 100.0f * dir[i] / len;
        e[i] = p[i] + 100.0f * dir[i] / len;
      }
      DObjTraceResult a = fresh(), b2 = fresh();
      const int32_t boneA = XModelTraceSurfaces(withTree, &a, s, e, ALL);
      const int32_t boneB = XModelTraceSurfaces(without, &b2, s, e, ALL);
      ASSERT_EQ(boneA, boneB) << k;
      ASSERT_EQ(a.fraction, b2.fraction) << k;
      for (int i = 0; i < 3; ++i) ASSERT_EQ(a.normal[i], b2.normal[i]) << k;
      if (boneA >= 0 && hits++ == 0) {
        std::memcpy(hitStart, s, sizeof(s));
        std::memcpy(hitEnd, e, sizeof(e));
      }
    }
    EXPECT_GT(hits, 30) << "the soup is dense enough to be hit";
    // The tree is what the trace walks: with the root's box squeezed to a
    // corner nothing is hit.
    XSurfaceCollisionNode root = XSurfaceGetCollisionNode(*treeSurface->sections[0].data, 0);
    for (int i = 0; i < 3; ++i) root.maxs[i] = root.mins[i];
    std::memcpy(treeSurface->sections[0].data->entries, &root, sizeof(root));
    DObjTraceResult squeezed = fresh();
    EXPECT_EQ(XModelTraceSurfaces(withTree, &squeezed, hitStart, hitEnd, ALL), -1);
  }
}

struct Collected {
  std::vector<uint32_t> triangles;
  std::vector<XSurfaceTriangleBatch> batches;
  int32_t stopAfter = -1;  // batches before answering false
};

bool collect(void* context, const XSurfaceTriangleBatch& batch) {
  auto* c = static_cast<Collected*>(context);
  c->batches.push_back(batch);
  for (int32_t i = 0; i < batch.count; ++i) c->triangles.push_back(batch.triangles[i]);
  return c->stopAfter < 0 || int32_t(c->batches.size()) < c->stopAfter;
}

// A row of n small triangles along x, one unit apart, facing +z.
std::vector<Triangle> row(int32_t n) {
  std::vector<Triangle> out(size_t(n), Triangle{});
  for (int32_t i = 0; i < n; ++i) {
    const float x = float(i);
    out[size_t(i)] = Triangle{{{x, 0, 0}, {x + 0.5f, 0, 0}, {x, 0.5f, 0}}};
  }
  return out;
}

TEST_F(SurfaceTraceTest, TheQueryHandsOverTheTrianglesNearTheBoxWithTheirNormals) {
  XModelBuilder local;
  XModel* m = local.model("row", {"root"});
  List list;
  list.triangles = row(64);
  list.leafSize = 2;
  // Two lists on one surface: the second list's triangles follow the first's.
  List other = list;
  const XSurface* surface = local.addCollisionSurface(m, {other, list});
  const float mins[3] = {10.2f, -1, -1}, maxs[3] = {20.8f, 1, 1};
  Collected c;
  EXPECT_TRUE(XSurfaceQueryTriangles(surface, 1, mins, maxs, collect, &c));
  const std::set<uint32_t> got(c.triangles.begin(), c.triangles.end());
  EXPECT_EQ(got.size(), c.triangles.size()) << "each triangle once";
  for (uint32_t t = 64 + 10; t <= 64 + 20; ++t) EXPECT_TRUE(got.count(t)) << t;
  for (uint32_t t : got) {
    EXPECT_GE(t, 64u + 8) << "only leaves near the box";
    EXPECT_LE(t, 64u + 22);
  }
  for (const XSurfaceTriangleBatch& batch : c.batches) {
    EXPECT_GE(batch.count, 1);
    EXPECT_LE(batch.count, 4);
    for (int32_t i = 0; i < batch.count; ++i) {
      EXPECT_EQ(batch.positions[i][0][0], float(batch.triangles[i] - 64));
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(batch.normals[i][k][2], 1.0f, 0.002f);
        EXPECT_NEAR(batch.normals[i][k][0], 0.0f, 0.002f);
      }
    }
  }
  // The callback stops the query.
  Collected once;
  once.stopAfter = 1;
  const float all0[3] = {-100, -100, -100}, all1[3] = {100, 100, 100};
  EXPECT_FALSE(XSurfaceQueryTriangles(surface, 0, all0, all1, collect, &once));
  EXPECT_EQ(once.batches.size(), 1u);
  // A list the surface lacks has nothing to hand over.
  Collected none;
  EXPECT_TRUE(XSurfaceQueryTriangles(surface, 2, all0, all1, collect, &none));
  EXPECT_TRUE(none.batches.empty());
}

// A root with more children than the query can keep pending: the answer is
// false (incomplete) rather than triangles silently lost.
TEST_F(SurfaceTraceTest, AQueryWhosePendingNodesOverflowAnswersFalse) {
  struct Case {
    int32_t children;
    bool complete;
  };
  for (const Case& c : {Case{XSURFACE_QUERY_STACK_SIZE, true}, Case{600, false}}) {
    SCOPED_TRACE(c.children);
    XModelBuilder local;
    XModel* m = local.model("wide", {"root"});
    List list;
    list.triangles = row(c.children);
    list.leafSize = 1;
    list.fanOut = c.children;
    const XSurface* surface = local.addCollisionSurface(m, {list});
    ASSERT_EQ(surface->sections[0].data->entryCount, uint32_t(c.children) + 1) << "one root over the leaves";
    const float mins[3] = {-1000, -1000, -1000}, maxs[3] = {1000, 1000, 1000};
    Collected got;
    EXPECT_EQ(XSurfaceQueryTriangles(surface, 0, mins, maxs, collect, &got), c.complete);
    if (c.complete) {
      const std::set<uint32_t> unique(got.triangles.begin(), got.triangles.end());
      EXPECT_EQ(unique.size(), size_t(c.children));
      EXPECT_EQ(got.triangles.size(), size_t(c.children));
    }
    // A trace through the same tree still finds the last triangle.
    const float s[3] = {float(c.children - 1) + 0.1f, 0.1f, 5}, e[3] = {float(c.children - 1) + 0.1f, 0.1f, -5};
    DObjTraceResult r = fresh();
    EXPECT_EQ(XModelTraceSurfaces(m, &r, s, e, ALL), 0);
    EXPECT_NEAR(r.fraction, 0.5f, 1e-6f);
    EXPECT_NEAR(r.normal[2], 1.0f, 1e-6f);
  }
}

// A tree whose root names itself as its child never ends a walk by itself:
// the query gives up with false, the trace falls back to every triangle.
TEST_F(SurfaceTraceTest, ATreeThatLoopsIsNotWalkedForever) {
  XModelBuilder local;
  XModel* m = local.model("loop", {"root"});
  List list;
  list.triangles = row(8);
  const XSurface* surface = local.addCollisionSurface(m, {list});
  XSurfaceSectionData* data = surface->sections[0].data;
  XSurfaceCollisionNode root = XSurfaceGetCollisionNode(*data, 0);
  root.count = 1;
  root.first = 0;
  std::memcpy(data->entries, &root, sizeof(root));
  const float mins[3] = {-1000, -1000, -1000}, maxs[3] = {1000, 1000, 1000};
  Collected got;
  EXPECT_FALSE(XSurfaceQueryTriangles(surface, 0, mins, maxs, collect, &got));
  const float s[3] = {7.1f, 0.1f, 5}, e[3] = {7.1f, 0.1f, -5};
  DObjTraceResult r = fresh();
  EXPECT_EQ(XModelTraceSurfaces(m, &r, s, e, ALL), 0);
  EXPECT_NEAR(r.fraction, 0.5f, 1e-6f);
}

TEST_F(SurfaceTraceTest, TheCollisionModelsTraceWritesFractionAndNormal) {
  const float mins[3] = {-8, -8, -8}, maxs[3] = {8, 8, 8};
  const XModel* crate = b.boxModel("crate", mins, maxs, SOLID);
  TraceResult r{};
  r.fraction = 1.0f;
  const float s[3] = {0, 0, 100}, e[3] = {0, 0, -100};
  const uint32_t before = XModel_GetCollisionTraceCount();
  EXPECT_GE(XModel_TraceCollision(crate, &r, s, e, SOLID), 0);
  EXPECT_NEAR(r.fraction, 0.46f, 1e-6f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-6f);
  EXPECT_EQ(XModel_TraceCollision(crate, &r, s, e, 0x2), -1);
  EXPECT_NEAR(r.fraction, 0.46f, 1e-6f);
  EXPECT_EQ(XModel_GetCollisionTraceCount() - before, 2u);
  EXPECT_EQ(XModelGetFlags(crate), SOLID);
}

}  // namespace
