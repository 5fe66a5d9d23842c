// Tree-mesh shape: box queries and ray casts against brute force over every
// triangle, the three spaces (tree, local with scale, world), triangles with
// adjacency, the empty and over-deep trees, and the check of loaded data.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_math.h"
#include "physics/library/qv_tree_mesh.h"
#include "physics/library/qv_triangle.h"
#include "qv_mesh_fixtures.h"
#include "qv_test_support.h"

namespace {

using QvTreeMeshTest = QvTest;

// A new distribution on each call keeps no state of its own, so a draw depends only on the
// generator. C++ leaves the order in which function arguments are evaluated open, so when several
// draws fill one qvVec_Set call, a fixed seed can still give different vectors with another
// compiler. That is why totals built on these draws are checked as lower bounds and not as exact
// counts.
float RandomIn(std::mt19937& rng, float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

qvTreeMesh MakeMesh(const TreeMeshData& d, qvVec scale = qvVec_Set(1, 1, 1)) {
  qvTreeMesh m;
  qvTreeMesh_Set(&m, d.Desc(), scale);
  return m;
}

// Soup with the grid shifted off the origin, so the offset matters.
TriangleSoup ShiftedGrid(int32_t cells) {
  TriangleSoup s = GridSoup(cells, 1.0f);
  for (Vertex& v : s.vertices) v = qvVec_Add(v, qvVec_Set(-3, 5, 2));
  return s;
}

TEST_F(QvTreeMeshTest, BoxQueriesFindWhatATestOfEveryTriangleFinds) {
  const TreeMeshData data = BuildTreeMesh(ShiftedGrid(12), 3);
  ASSERT_TRUE(qvTreeMesh_Validate(data.Desc(), static_cast<int32_t>(data.vertices.size())));
  for (qvVec scale : {qvVec_Set(1, 1, 1), qvVec_Set(2, 0.5f, 3)}) {
    const qvTreeMesh mesh = MakeMesh(data, scale);
    std::mt19937 rng(3);
    int32_t nonEmpty = 0;
    for (int32_t q = 0; q < 300; ++q) {
      // The centre is drawn in unscaled units and then multiplied, so the boxes follow the mesh as
      // it is stretched: under scale (2, 0.5, 3) the x range -4..10 becomes -8..20. The half
      // extents are drawn directly in scaled units. A half extent may be close to 0, which gives
      // nearly flat boxes.
      const qvVec c = qvVec_Mul(qvVec_Set(RandomIn(rng, -4, 10), RandomIn(rng, 4, 18), RandomIn(rng, 0, 4)), scale);
      const qvVec h = qvVec_Set(RandomIn(rng, 0, 2), RandomIn(rng, 0, 2), RandomIn(rng, 0, 1.5f));
      const qvAABB box = {qvVec_Sub(c, h), qvVec_Add(c, h)};
      qvIndexList found;
      mesh.QueryAABB(&found, box);
      // The set drops repeats, so a count larger than its size shows a triangle listed more than
      // once.
      std::set<uint32_t> got(found.data, found.data + found.count);
      EXPECT_EQ(got.size(), static_cast<size_t>(found.count)) << "a triangle was listed twice";
      // The same test in tree space over every triangle.
      const qvVec lo = qvVec_Sub(qvVec_Mul(box.lower, mesh.inverseScale), mesh.offset);
      // Inverts local = (tree + offset) * scale: multiply by the inverse scale first, then
      // subtract the offset. Both scales here are positive, so lo stays below hi; a negative
      // component would swap them and make the half extent negative.
      const qvVec hi = qvVec_Sub(qvVec_Mul(box.upper, mesh.inverseScale), mesh.offset);
      const qvVec centre = qvVec_Scale(qvVec_Add(lo, hi), 0.5f), half = qvVec_Scale(qvVec_Sub(hi, lo), 0.5f);
      std::set<uint32_t> expected;
      for (size_t t = 0; t < data.triangles.size(); ++t) {
        const int32_t* v = data.triangles[t].vertices;
        if (qvTestTriangleAABB(centre, half, data.vertices[v[0]], data.vertices[v[1]], data.vertices[v[2]]))
          expected.insert(static_cast<uint32_t>(t));
      }
      // Equality works both ways: a missing triangle fails, and so does an extra one that merely
      // shares a leaf with a match but does not itself touch the box.
      EXPECT_EQ(got, expected) << "query " << q;
      nonEmpty += !expected.empty();
    }
    // Two empty sets also compare equal, so this makes sure that enough of the 300 queries at each
    // scale really found something.
    EXPECT_GT(nonEmpty, 60);
  }
}

// Nearest hit over every triangle with a shared mask bit, in local space.
struct BruteHit {
  bool hit = false;
  float fraction = 0;
  // A ray through a shared edge or corner meets several triangles at practically the same
  // fraction, and the mesh may report whichever it likes.
  std::set<int32_t> triangles;  // all hit at that fraction
};

// Tests every triangle without using the tree. The ray must be in the mesh's local space, because
// GetTriangle returns vertices with offset and scale already applied.
BruteHit BruteRay(const qvTreeMesh& mesh, const TreeMeshData& data, qvVec p, qvVec q, float maxFraction, uint32_t mask) {
  BruteHit best;
  float limit = maxFraction;
  for (size_t t = 0; t < data.triangles.size(); ++t) {
    if (!(data.triangles[t].flags & mask)) continue;
    qvTriangle tri;
    mesh.GetTriangle(&tri, static_cast<int32_t>(t));
    qvRayCastOutput out;
    // The current limit is not handed to the triangle test; the comparison below cuts off hits, so
    // that ties within 1e-5 survive.
    if (!qvRayCastTriangle(&tri, &out, p, q, qvVec_Splat(2.0f))) continue;
    const float f = X(out.fraction);
    if (f > limit + 1e-5f) continue;
    // Only a hit nearer by more than 1e-5 starts a new set. After a hit at 0.4, one at 0.3 clears
    // the set and becomes the fraction. One at 0.299995 then joins the set and leaves the fraction
    // at 0.3, while the limit drops to 0.299995.
    if (!best.hit || f < best.fraction - 1e-5f) {
      best.triangles.clear();
      best.fraction = f;
    }
    best.hit = true;
    best.triangles.insert(static_cast<int32_t>(t));
    limit = std::fmin(limit, f);
  }
  return best;
}

TEST_F(QvTreeMeshTest, RayCastsFindTheNearestHitATestOfEveryTriangleFinds) {
  const TreeMeshData data = BuildTreeMesh(ShiftedGrid(10), 4);
  const qvTreeMesh mesh = MakeMesh(data, qvVec_Set(1.5f, 1.5f, 2));
  // The axis has unit length (0.36 + 0.64 = 1), as AxisAngle needs. The transform is rigid, so a
  // fraction along the world ray equals the fraction along the local one, and the two searches can
  // be compared directly.
  const qvTransform xf = {AxisAngle(0.6f, 0, 0.8f, 0.7f), qvVec_Set(10, -4, 3)};
  std::mt19937 rng(17);
  int32_t hits = 0;
  for (int32_t i = 0; i < 400; ++i) {
    const qvVec localStart = qvVec_Set(RandomIn(rng, -8, 14), RandomIn(rng, 4, 26), RandomIn(rng, 6, 12));
    const qvVec localEnd = qvVec_Set(RandomIn(rng, -8, 14), RandomIn(rng, 4, 26), RandomIn(rng, -4, 2));
    // The two cycles are independent: every third ray carries only mask bit 1, every fifth is cut
    // at half its length, and every fifteenth has both restrictions.
    const uint32_t mask = i % 3 == 0 ? 1u : 3u;
    const float maxFraction = i % 5 == 0 ? 0.5f : 1.0f;
    qvRayCastInput in{qvTransform_Apply(xf, localStart), qvTransform_Apply(xf, localEnd), qvVec_Splat(maxFraction),
                      qvVec_Zero(), mask};
    qvRayCastOutput out;
    const bool hit = mesh.RayCast(&out, in, xf);
    const BruteHit expected = BruteRay(mesh, data, localStart, localEnd, maxFraction, mask);
    ASSERT_EQ(hit, expected.hit) << "ray " << i;
    if (!hit) continue;
    ++hits;
    EXPECT_NEAR(X(out.fraction), expected.fraction, 1e-4f) << "ray " << i;
    // Membership is enough here, since any of the tied triangles is a correct answer.
    EXPECT_EQ(expected.triangles.count(out.featureIndex), 1u) << "ray " << i;
    EXPECT_EQ(out.material, data.triangles[out.featureIndex].material);
    // The normal of the scaled triangle, in the world.
    qvTriangle tri;
    mesh.GetTriangle(&tri, out.featureIndex);
    // The expected normal follows the winding and is taken from vertices that are already scaled.
    // The scale (1.5, 1.5, 2) is uneven, so the normal of the unscaled triangle would differ
    // wherever the surface slopes.
    const qvVec n = qvVec_Normalize3(
        qvVec_Cross(qvVec_Sub(tri.vertices[1], tri.vertices[0]), qvVec_Sub(tri.vertices[2], tri.vertices[0])));
    EXPECT_VEC3_EQ_VEC(out.normal, qvQuat_Rotate(xf.q, n), 1e-4f);
  }
  // Rays that miss skip all the checks on fraction, index, material and normal, so enough of the
  // 400 must hit.
  EXPECT_GT(hits, 150);
}

TEST_F(QvTreeMeshTest, AMaskWithoutSharedBitsHitsNothingButStillWalks) {
  const TreeMeshData data = BuildTreeMesh(GridSoup(4, 1.0f, 1, 2), 2);
  const qvTreeMesh mesh = MakeMesh(data);
  qvRayCastInput in{qvVec_Set(1.3f, 1.7f, 5), qvVec_Set(1.3f, 1.7f, -5), qvVec_Splat(1), qvVec_Zero(), 4};
  qvRayCastOutput out;
  EXPECT_FALSE(mesh.RayCast(&out, in, qvTransform_Identity()));
  // The mask is compared with triangles and does not prune the tree, so the walk still reaches
  // leaves. The counters must be filled in even when the cast returns false.
  EXPECT_GT(out.innerNodes, 0);
  EXPECT_GT(out.leaves, 0);
  // The same ray now hits, which shows that the mask alone caused the miss above.
  in.triangleMask = 1 | 2;
  EXPECT_TRUE(mesh.RayCast(&out, in, qvTransform_Identity()));
}

TEST_F(QvTreeMeshTest, ScaleCarriesTreeSpaceIntoTheShape) {
  TriangleSoup soup;
  soup.vertices = {qvVec_Set(0, 0, 1), qvVec_Set(2, 0, 1), qvVec_Set(0, 2, 1)};
  // The -1 entries mark edges without a neighbour.
  soup.triangles = {{{0, 1, 2}, {-1, -1, -1}, 3, 1}};
  const TreeMeshData data = BuildTreeMesh(soup);
  const qvTreeMesh mesh = MakeMesh(data, qvVec_Set(2, 2, 2));
  qvTriangle t;
  mesh.GetTriangle(&t, 0);
  // The offset is added before the scale is applied. Vertex 1 began as (2, 0, 1) and so ends at
  // (4, 0, 2); adding the offset after scaling would give another point whenever the offset is not
  // zero.
  for (int32_t k = 0; k < 3; ++k) EXPECT_VEC3_EQ_VEC(t.vertices[k], qvVec_Scale(qvVec_Add(data.vertices[k], mesh.offset), 2), 1e-5f);
  EXPECT_VEC3_NEAR(t.vertices[1], 4, 0, 2, 1e-5f);
  // A ray down through the scaled triangle meets it at z = 2.
  qvRayCastInput in{qvVec_Set(1, 1, 10), qvVec_Set(1, 1, 0), qvVec_Splat(1), qvVec_Zero(), 1};
  qvRayCastOutput out;
  ASSERT_TRUE(mesh.RayCast(&out, in, qvTransform_Identity()));
  // From z = 10 to z = 0 the ray covers 8 of its 10 units before z = 2, hence 0.8.
  EXPECT_NEAR(X(out.fraction), 0.8f, 1e-5f);
  EXPECT_EQ(out.material, 3);
  // Bounds: the scaled box of the data.
  const qvAABB b = mesh.ComputeBounds(qvFrame_FromTransform(qvTransform_Identity()));
  EXPECT_VEC3_NEAR(b.lower, 0, 0, 2, 3e-3f);
  EXPECT_VEC3_NEAR(b.upper, 4, 4, 2, 3e-3f);
  // Scaling again multiplies.
  qvTreeMesh twice = mesh;
  // The new factor multiplies the old: 2 * 0.5 = 1, so vertex 1 returns from (4, 0, 2) to (2, 0,
  // 1). The inverse scale has to be updated with it, since boxes are carried into tree space
  // through it.
  twice.Scale(qvVec_Set(0.5f, 0.5f, 0.5f));
  twice.GetTriangle(&t, 0);
  EXPECT_VEC3_NEAR(t.vertices[1], 2, 0, 1, 1e-5f);
  EXPECT_NEAR(X(twice.inverseScale), 1.0f, 1e-4f);
}

// A default-constructed mesh must answer every query without a call to qvTreeMesh_Set.
TEST_F(QvTreeMeshTest, EmptyAndOverDeepTrees) {
  qvTreeMesh empty;
  EXPECT_EQ(empty.type, QV_SHAPE_MESH);
  EXPECT_EQ(empty.meshType, QV_MESH_TREE);
  EXPECT_VEC3_NEAR(empty.scale, 1, 1, 1, 0);
  qvIndexList list;
  empty.QueryAABB(&list, {qvVec_Set(-1e6f, -1e6f, -1e6f), qvVec_Set(1e6f, 1e6f, 1e6f)});
  EXPECT_EQ(list.count, 0);
  qvRayCastInput in{qvVec_Set(0, 0, 5), qvVec_Set(0, 0, -5), qvVec_Splat(1), qvVec_Zero(), ~0u};
  qvRayCastOutput out;
  EXPECT_FALSE(empty.RayCast(&out, in, qvTransform_Identity()));
  // The frame lies 100 units away, yet the expected bounds stay at -1..1: an empty mesh returns a
  // fixed box that the frame does not move.
  const qvTransform far = {AxisAngle(0, 0, 1, 1.0f), qvVec_Set(100, 100, 100)};
  const qvAABB b = empty.ComputeBounds(qvFrame_FromTransform(far));
  EXPECT_VEC3_NEAR(b.lower, -1, -1, -1, 0);
  EXPECT_VEC3_NEAR(b.upper, 1, 1, 1, 0);

  TreeMeshData data = BuildTreeMesh(GridSoup(3, 1.0f), 2);
  // Only the stated depth changes, not the nodes. A depth equal to the maximum already counts as
  // too deep for the box query, which then returns nothing, while the ray cast below still finds
  // its hit.
  data.depth = QV_TREE_MESH_MAX_DEPTH;
  const qvTreeMesh deep = MakeMesh(data);
  deep.QueryAABB(&list, {qvVec_Set(-1, -1, -1), qvVec_Set(5, 5, 5)});
  EXPECT_EQ(list.count, 0);
  qvRayCastInput down{qvVec_Set(1.5f, 1.2f, 5), qvVec_Set(1.5f, 1.2f, -5), qvVec_Splat(1), qvVec_Zero(), ~0u};
  EXPECT_TRUE(deep.RayCast(&out, down, qvTransform_Identity()));
}

TEST_F(QvTreeMeshTest, TrianglesWithAdjacency) {
  TreeMeshData data = BuildTreeMesh(GridSoup(2, 1.0f), 1);
  const qvTreeMesh mesh = MakeMesh(data);
  for (int32_t t = 0; t < static_cast<int32_t>(data.triangles.size()); ++t) {
    SCOPED_TRACE(t);
    const qvTreeMeshTriangle& rec = data.triangles[t];
    qvTriangle tri;
    mesh.GetTriangleWithAdjacency(&tri, t);
    EXPECT_EQ(tri.triangleIndex, t);
    EXPECT_EQ(tri.material, rec.material);
    EXPECT_EQ(tri.attribute, rec.attribute);
    EXPECT_EQ(tri.flags, rec.flags);
    for (int32_t e = 0; e < 3; ++e) {
      EXPECT_EQ(tri.vertexIds[e], rec.vertices[e]);
      // Ids 0 to 2 are the corners; ids 3 to 5 name, for each edge e, the far vertex of the
      // triangle across it. Edge e runs from corner e to corner (e + 1) % 3.
      EXPECT_EQ(tri.vertexIds[3 + e], rec.neighbors[e]);
      if (rec.neighbors[e] < 0) {
        EXPECT_EQ(tri.edgeFlags[e], 0);
        // Without a neighbour the position falls back to the triangle's own corner opposite the
        // edge: corner 2 for edge 0, corner 0 for edge 1, corner 1 for edge 2.
        EXPECT_VEC3_EQ_VEC(tri.neighbors[e], tri.vertices[(e + 2) % 3], 0);
      } else {
        EXPECT_EQ(tri.edgeFlags[e], 1);
        // Adding the offset is enough only because this mesh has scale 1.
        EXPECT_VEC3_EQ_VEC(tri.neighbors[e], qvVec_Add(data.vertices[rec.neighbors[e]], mesh.offset), 1e-6f);
        // The neighbour vertex belongs to a triangle sharing the edge.
        const int32_t p = rec.vertices[e], q = rec.vertices[(e + 1) % 3];
        bool shared = false;
        for (const qvTreeMeshTriangle& other : data.triangles) {
          std::set<int32_t> vs(other.vertices, other.vertices + 3);
          if (vs.count(p) && vs.count(q) && vs.count(rec.neighbors[e])) shared = true;
        }
        EXPECT_TRUE(shared);
      }
    }
    qvTriangle world;
    const qvTransform xf = {AxisAngle(0, 0, 1, 0.5f), qvVec_Set(1, 2, 3)};
    mesh.GetWorldTriangle(&world, t, xf);
    EXPECT_VEC3_EQ_VEC(world.vertices[2], qvTransform_Apply(xf, tri.vertices[2]), 1e-5f);
  }
  // Out of range: a reset triangle, never a read past the array.
  qvTriangle outside;
  mesh.GetTriangleWithAdjacency(&outside, 1000);
  EXPECT_EQ(outside.triangleIndex, -1);
  EXPECT_EQ(mesh.GetTriangleMaterial(-1), 0);
}

// ---- loaded data ------------------------------------------------------------

struct Corruption {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything; they work only
  // through their argument.
  void (*apply)(TreeMeshData*);
  // Part of the log text expected on refusal; null marks a change that leaves the data valid.
  const char* message;
};

TEST_F(QvTreeMeshTest, ValidationRefusesDataThatWouldLeadQueriesAstray) {
  const Corruption cases[] = {
      {"vertex index past the array", [](TreeMeshData* d) { d->triangles[3].vertices[1] = 1000; }, "names vertex"},
      {"negative vertex index", [](TreeMeshData* d) { d->triangles[0].vertices[0] = -2; }, "names vertex"},
      {"neighbour past the array", [](TreeMeshData* d) { d->triangles[2].neighbors[2] = 99999; }, "names vertex"},
      {"leaf past the triangles",
       [](TreeMeshData* d) {
         // With N triangles, every leaf now claims N-1 to N+1. The start is in range and only the
         // end runs over, so checking the start alone would not catch it.
         for (qvTreeMeshNode& n : d->nodes)
           if (qvTreeMeshNode_Count(n)) n.word = qvTreeMeshNode_Word(0, 3, static_cast<uint32_t>(d->triangles.size()) - 1);
       },
       "leaf"},
      {"child past the nodes", [](TreeMeshData* d) { d->nodes[0].word = qvTreeMeshNode_Word(0, 0, 5000); }, "children outside"},
      {"second child on the first", [](TreeMeshData* d) { d->nodes[0].word = qvTreeMeshNode_Word(0, 0, 1); }, "children outside"},
      {"a node reached twice",
       [](TreeMeshData* d) {
         // Point the root's second child at a node inside the first subtree.
         const uint32_t second = qvTreeMeshNode_Payload(d->nodes[0]);
         // The first child directly follows its parent, so the first subtree fills nodes 1 to
         // second - 1. When second is above 3, node 2 lies inside that subtree and is reached both
         // through it and from the root.
         d->nodes[0].word = qvTreeMeshNode_Word(0, 0, second > 3 ? 2 : second);
       },
       "reached twice"},
      {"deeper than stated", [](TreeMeshData* d) { d->depth = 1; }, "deeper"},
      {"nodes outside the tree", [](TreeMeshData* d) { d->nodes.push_back(d->nodes.back()); }, "not in the tree"},
      {"a vertex at infinity", [](TreeMeshData* d) { d->vertices[4] = qvVec_Set(0, INFINITY, 0); }, "not finite"},
      {"a NaN vertex", [](TreeMeshData* d) { d->vertices.back() = qvVec_Set(NAN, 0, 0); }, "not finite"},
      {"a NaN offset", [](TreeMeshData* d) { d->offset[2] = NAN; }, "must be finite"},
      {"an infinite quantisation step", [](TreeMeshData* d) { d->step[0] = INFINITY; }, "must be finite"},
      {"an empty mesh", [](TreeMeshData* d) { d->nodes.clear(); d->triangles.clear(); }, nullptr},
  };
  const TreeMeshData good = BuildTreeMesh(GridSoup(4, 1.0f), 2);
  // The untouched data must pass first, so that each refusal below can be put down to its one
  // change.
  ASSERT_TRUE(qvTreeMesh_Validate(good.Desc(), static_cast<int32_t>(good.vertices.size())));
  EXPECT_FALSE(qvTreeMesh_Validate(good.Desc(), -1));
  EXPECT_FALSE(qvTreeMesh_Validate(good.Desc(), 3));  // fewer vertices than the triangles name
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    TreeMeshData d = good;
    c.apply(&d);
    // Clears the log of earlier cases, so the last entry read below comes from this one.
    Channels::Get().Reset();
    const bool ok = qvTreeMesh_Validate(d.Desc(), static_cast<int32_t>(d.vertices.size()));
    if (!c.message) {
      EXPECT_TRUE(ok);  // an empty mesh is valid
      continue;
    }
    EXPECT_FALSE(ok);
    // Must be an ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(Logs().empty());
    EXPECT_NE(Logs().back().find(c.message), std::string::npos) << Logs().back();
  }
  // Arrays missing for the counts given.
  qvTreeMeshDesc d = good.Desc();
  d.nodes = nullptr;
  EXPECT_FALSE(qvTreeMesh_Validate(d, static_cast<int32_t>(good.vertices.size())));
}

TEST_F(QvTreeMeshTest, QueriesStayInsideTheArraysOfUncheckedData) {
  // Children and leaf ranges out of bounds are skipped at run time too.
  TreeMeshData d = BuildTreeMesh(GridSoup(4, 1.0f), 2);
  // Each node keeps its kind, a count other than zero marking a leaf, so both sorts of bad index
  // occur: leaf ranges start at 1,048,576 and children sit at 33,554,432, far past these small
  // arrays.
  for (qvTreeMeshNode& n : d.nodes) {
    if (qvTreeMeshNode_Count(n))
      n.word = qvTreeMeshNode_Word(0, 15, 1u << 20);
    else
      n.word = qvTreeMeshNode_Word(0, 0, 1u << 25);
  }
  // The mesh is set up without a call to qvTreeMesh_Validate, so the queries themselves have to
  // check the indices.
  const qvTreeMesh mesh = MakeMesh(d);
  qvIndexList list;
  mesh.QueryAABB(&list, {qvVec_Set(-10, -10, -10), qvVec_Set(10, 10, 10)});
  EXPECT_EQ(list.count, 0);
  qvRayCastInput in{qvVec_Set(1.5f, 1.2f, 5), qvVec_Set(1.5f, 1.2f, -5), qvVec_Splat(1), qvVec_Zero(), ~0u};
  qvRayCastOutput out;
  EXPECT_FALSE(mesh.RayCast(&out, in, qvTransform_Identity()));
}

}  // namespace
