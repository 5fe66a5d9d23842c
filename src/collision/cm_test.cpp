// Position tests: whether a box's capsule at the start of a trace lies in
// solid (brushes and triangles), and the push-out vector that tells player
// movement how to leave a brush it is stuck in. They set all solid and start
// solid together with fraction 0 and write no normal but the push-out.
#include <algorithm>
#include <cmath>

#include "collision/cm_local.h"
#include "core/math/math_vector.h"

namespace {


// Leaves contents and surfaceFlags alone. The brush test and the terrain test each fill them in
// afterwards from their own source.
inline void setSolid(TraceResult* result) {
  result->allSolid = 1;
  result->startSolid = 1;
  result->fraction = 0.0f;
  result->hitType = TRACE_HITTYPE_ENTITY;
  result->hitId = CM_ENTITYNUM_WORLD;
}

// The capsule is in the brush unless one face separates them, so each check below can only return
// early. The result is written once all of them have failed to separate.
void testBoxInBrush(const CmSweepState* work, uint32_t brushIndex, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const uint32_t contents = g->brushContents[brushIndex];
  if (!(contents & work->contents)) return;
  const CmBounds& box = g->brushBounds[brushIndex];
  const float* mid = work->extents.midPoint;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(mid[i] - box.midPoint[i]) >= box.halfSize[i] + work->sweptHalf[i]) return;
  const CmBrush& brush = g->brushes[brushIndex];
  const float* start = work->extents.start;
  // The extra planes cut the axial box down further. Each is moved out by the capsule's reach
  // along its normal: with normal (0, 0, 1), halfSegment z 20, radius 15 and dist 100, a start
  // above z 135 is clear.
  for (uint32_t k = 0; k < brush.extraSideCount; ++k) {
    const CmPlane& p = g->planes[brush.sides[k].planeIndex];
    if (Vec3Dot(start, p.normal) - (std::fabs(Vec3Dot(p.normal, work->halfSegment)) + work->radius + p.dist) > 0.0f) return;
  }
  // Piece 0 means the brush is not glass. The glass state is asked last, once the geometry is
  // known to overlap.
  if (brush.glassPieceId && !CM_GlassIsSolid(work, brush.glassPieceId)) return;

  setSolid(result);
  result->surfaceFlags = 0;
  result->contents = contents;
  // Without the option the caller gets the solid flags but no push-out, and normal keeps its
  // earlier value.
  if (!result->optPositionTest) return;

  // The shallowest way out, pushed 0.125 past the surface.
  float best = INFINITY;
  float out[3] = {0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 3; ++i) {
    const float diff = mid[i] - box.midPoint[i];
    // How far the box must move along this axis to get free. With half sizes 32 and 16 and centres
    // 40 apart the depth is 8, so the push is 8.125 towards the side the centre is already on. A
    // centre exactly in the middle goes the positive way.
    const float depth = box.halfSize[i] + work->sweptHalf[i] - std::fabs(diff);
    if (depth < best) {
      best = depth;
      // Only one axis may carry the push, so the value of a deeper axis tried before is wiped.
      out[0] = out[1] = out[2] = 0.0f;
      out[i] = (depth + CM_SURFACE_CLIP_EPSILON) * (diff >= 0.0f ? 1.0f : -1.0f);
    }
  }
  for (uint32_t k = 0; k < brush.extraSideCount; ++k) {
    const CmPlane& p = g->planes[brush.sides[k].planeIndex];
    // This is the negated distance of the separation test above, so it is not negative here. The
    // strict comparison below lets an axial way out win a tie.
    const float depth = std::fabs(Vec3Dot(p.normal, work->halfSegment)) + work->radius + p.dist - Vec3Dot(start, p.normal);
    if (depth < best) {
      best = depth;
      for (int i = 0; i < 3; ++i) out[i] = p.normal[i] * (depth + CM_SURFACE_CLIP_EPSILON);
    }
  }
  // The vector stored as normal is a displacement with the push's length, not a unit vector.
  result->normal[0] = out[0];
  result->normal[1] = out[1];
  result->normal[2] = out[2];
}

// Recurses where two subtrees must be visited and loops on the last one. Offsets are relative to
// the current node, so nodes must stay in their array and cannot be copied out singly.
void testInBrushTree(const CmSweepState* work, const CmBrushTreeNode* node, TraceResult* result) {
  const float* mid = work->extents.midPoint;
  for (;;) {
    if (!(node->contents & work->contents)) return;
    // A negative count marks a split node with an additional subtree at node + 1. That subtree is
    // tested first, and the split itself is still followed afterwards.
    if (node->brushCount < 0) {
      testInBrushTree(work, node + 1, result);
      if (result->allSolid) return;
    }
    if (node->brushCount > 0) {
      for (int32_t i = 0; i < node->brushCount && !result->allSolid; ++i)
        testBoxInBrush(work, node->data.brushes[i], result);
      return;
    }
    const int a = node->axis;
    const float m = mid[a];
    const float e = work->sweptHalf[a];
    const float dist = node->data.split.dist;
    // Child 0 lies above the split and child 1 below. With a reach of 16 and dist 0, a middle of
    // 20 visits only child 0, while a middle of 10 spans -6 to 26 and visits both. Touching the
    // split exactly also visits both.
    if (m - e > dist) {
      node += node->data.split.childOffset[0];
    } else if (m + e >= dist) {
      testInBrushTree(work, node + node->data.split.childOffset[0], result);
      if (result->allSolid) return;
      node += node->data.split.childOffset[1];
    } else {
      node += node->data.split.childOffset[1];
    }
  }
}

// The leaf's bounds reject the capsule before its brush tree is entered. Boxes that merely touch
// count as apart, as in the brush test.
void testInLeafBrushes(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result) {
  const float* mid = work->extents.midPoint;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(mid[i] - leaf->bounds.midPoint[i]) >= work->sweptHalf[i] + leaf->bounds.halfSize[i]) return;
  testInBrushTree(work, &work->geom->leafBrushNodes[leaf->leafBrushNode], result);
}

void testCapsuleInTriangle(const CmSweepState* work, const float* a, const float* b, const float* c,
                           TraceResult* result) {
  const float* start = work->extents.start;
  const float h = work->halfSegment[2];
  const float r = work->radius;
  bool touched;
  // Without a segment the capsule is a sphere, and the squared distance to its centre decides. The
  // comparison is strict, so a sphere that only touches the triangle is not in solid.
  if (h == 0.0f) {
    touched = r * r > CM_PointTriangleDistSq(start, a, b, c);
  } else {
    const float top[3] = {start[0], start[1], start[2] + h};
    const float bottom[3] = {start[0], start[1], start[2] - h};
    touched = CM_CapsuleTouchesTriangle(top, bottom, r, a, b, c);
  }
  if (touched) setSolid(result);
}

void testInPartition(const CmSweepState* work, uint32_t partitionIndex, TraceResult* result) {
  // Several tree nodes can lead to one partition, so this check comes before any work on its
  // triangles.
  if (CM_PartitionAlreadyTested(work, partitionIndex)) return;
  const CollisionGeometry* g = work->geom;
  const CmTrianglePartition& part = g->partitions[partitionIndex];
  // Indices are 16 bits wide and count from the start of the partition's vertex bank. The bank
  // offset must be added to each of them, and is widened first so that the product cannot overflow
  // 32 bits.
  const size_t bank = size_t(part.vertexBank) * PARTITION_VERTEX_BANK_SIZE;
  // There are three indices to a triangle, so first triangle 10 starts at index 30.
  const uint16_t* idx = g->triangleIndices + 3 * size_t(part.firstTriangle);
  // A triangle wholly outside the capsule's box (a unit to spare for
  // rounding) cannot touch it.
  float lo[3], hi[3];
  for (int i = 0; i < 3; ++i) {
    const float reach = work->sweptHalf[i] + 1.0f;
    lo[i] = work->extents.start[i] - reach;
    hi[i] = work->extents.start[i] + reach;
  }
  for (uint32_t t = 0; t < part.triangleCount && !result->startSolid; ++t, idx += 3) {
    const float* a = g->vertices[bank + idx[0]];
    const float* b = g->vertices[bank + idx[1]];
    const float* c = g->vertices[bank + idx[2]];
    // A triangle is rejected only when all three corners lie beyond the same face. One that passes
    // may still miss the capsule, which the exact test decides.
    bool outside = false;
    for (int i = 0; i < 3 && !outside; ++i)
      outside = (a[i] > hi[i] && b[i] > hi[i] && c[i] > hi[i]) || (a[i] < lo[i] && b[i] < lo[i] && c[i] < lo[i]);
    if (!outside) testCapsuleInTriangle(work, a, b, c, result);
  }
}

void testInAabbNode(const CmSweepState* work, uint32_t nodeIndex, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const CmTriangleTreeNode& node = g->aabbTrees[nodeIndex];
  const TraceExtents& e = work->extents;
  float c[3], grown[3];
  for (int i = 0; i < 3; ++i) {
    // The node's box is grown by the moving box's size and compared with the middle of the sweep,
    // a separation test on the three world axes.
    c[i] = e.midPoint[i] - node.midPoint[i];
    grown[i] = node.halfSize[i] + work->size[i];
    if (std::fabs(c[i]) > grown[i] + e.halfDeltaAbs[i]) return;
  }
  // The cross-axis test can still reject a diagonal sweep whose enclosing box overlaps the node.
  // It is skipped when CM_Trace has marked the sweep's box as tight.
  if (!work->tightBox && CM_CrossAxesSeparate(c, e.halfDelta, grown)) return;
  // The child count decides how the shared index is read: as a partition when it is 0, otherwise
  // as the first of a run of neighbouring nodes.
  if (node.childCount == 0) {
    testInPartition(work, uint32_t(node.firstChildOrPartition), result);
    return;
  }
  for (uint32_t k = 0; k < node.childCount && !result->startSolid; ++k)
    testInAabbNode(work, uint32_t(node.firstChildOrPartition) + k, result);
}

void testInLeafAabbTrees(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  for (uint32_t t = 0; t < leaf->aabbTreeCount; ++t) {
    const uint32_t root = leaf->firstAabbTree + t;
    // The root's material stands for its whole tree. It gives the contents to filter by and, on a
    // hit, the flags that setSolid does not write.
    const CmMaterial& material = g->materials[g->aabbTrees[root].materialIndex];
    if (!(material.contents & work->contents)) continue;
    testInAabbNode(work, root, result);
    if (result->allSolid) {
      result->surfaceFlags = material.surfaceFlags;
      result->contents = material.contents;
      return;
    }
  }
}

// ---- geometry ------------------------------------------------------------------

bool pointInTriangleD(const double* p, const double* a, const double* e1, const double* e2, const double* n) {
  // Barycentric weights of p's projection from the cross products with the
  // triangle's edges.
  const double pa[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  // The cross products give areas in proportion to the weights of e1 and e2. For a at the origin,
  // e1 (4, 0, 0), e2 (0, 4, 0) and p (1, 1, 5), nn is 256 and both weights are 4 * 16 / 256 =
  // 0.25, so p is inside. Its height of 5 drops out.
  const double c1[3] = {pa[1] * e2[2] - pa[2] * e2[1], pa[2] * e2[0] - pa[0] * e2[2], pa[0] * e2[1] - pa[1] * e2[0]};
  const double c2[3] = {e1[1] * pa[2] - e1[2] * pa[1], e1[2] * pa[0] - e1[0] * pa[2], e1[0] * pa[1] - e1[1] * pa[0]};
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  // A triangle without area has no normal to project along. The negated comparison also turns away
  // a NaN.
  if (!(nn > 0.0)) return false;
  const double u = (c1[0] * n[0] + c1[1] * n[1] + c1[2] * n[2]) / nn;
  const double v = (c2[0] * n[0] + c2[1] * n[1] + c2[2] * n[2]) / nn;
  return u >= 0.0 && v >= 0.0 && u + v <= 1.0;
}

}  // namespace

// Tests the single leaf of a model. Brushes come first, and a solid brush makes the terrain test
// needless.
void CM_TestInLeaf(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result) {
  if (leaf->brushContents & work->contents) {
    testInLeafBrushes(work, leaf, result);
    if (result->allSolid) return;
  }
  if (leaf->terrainContents & work->contents) testInLeafAabbTrees(work, leaf, result);
}

void CM_TestInWorld(const CmSweepState* work, TraceResult* result) {
  // A result that is already solid cannot be changed by further tests.
  if (result->allSolid) return;
  const CollisionMap& map = g_cm.map;
  if (!map.nodeCount) return;
  uint16_t leafs[CM_MAX_POSITION_TEST_LEAFS];
  CmLeafQuery query;
  query.count = 0;
  query.maxCount = CM_MAX_POSITION_TEST_LEAFS;
  query.overflowed = false;
  query.list = leafs;
  // The leafs the capsule can touch: a capsule turned into the world's frame
  // reaches further than the box along x or y.
  for (int i = 0; i < 3; ++i) {
    query.box.midPoint[i] = work->extents.start[i];
    // The extra unit widens the search so that a leaf at the edge is not lost to rounding.
    // Visiting one leaf too many costs time but does not alter the answer.
    query.box.halfSize[i] = CM_Max(work->size[i], std::fabs(work->halfSegment[i]) + work->radius) + 1.0f;
  }
  CM_BoxLeafnums_r(&query, 0);
  for (int32_t i = 0; i < query.count && !result->allSolid; ++i) {
    const CmLeaf* leaf = &map.leafs[leafs[i]];
    if (leaf->brushContents & work->contents) testInLeafBrushes(work, leaf, result);
    if (!result->allSolid && (leaf->terrainContents & work->contents)) testInLeafAabbTrees(work, leaf, result);
  }
}

// Lists every leaf the query's box reaches, front children before back ones. The caller sets count
// to 0 first, since leafs are appended.
void CM_BoxLeafnums_r(CmLeafQuery* query, int32_t nodeIndex) {
  const CollisionMap& map = g_cm.map;
  for (;;) {
    // A negative index is the complement of a leaf number: -1 is leaf 0 and -5 is leaf 4. A full
    // list takes no more entries and sets overflowed instead of writing past its end.
    if (nodeIndex < 0) {
      if (query->count < query->maxCount)
        query->list[query->count++] = uint16_t(~nodeIndex);
      else
        query->overflowed = true;
      return;
    }
    const CmNode& node = map.nodes[nodeIndex];
    const CmPlane& p = *node.plane;
    const float d = Vec3Dot(p.normal, query->box.midPoint) - p.dist;
    // The box's reach along the plane's normal. For a plane at x 64 and a box centred at x 100, d
    // is 36: a half size of 30 stays in front, while 40 reaches both sides.
    const float r = std::fabs(p.normal[0]) * query->box.halfSize[0] + std::fabs(p.normal[1]) * query->box.halfSize[1] +
                    std::fabs(p.normal[2]) * query->box.halfSize[2];
    if (d > r) {
      nodeIndex = node.children[0];
    } else if (d < -r) {
      nodeIndex = node.children[1];
    } else {
      CM_BoxLeafnums_r(query, node.children[0]);
      nodeIndex = node.children[1];
    }
  }
}

// Tries the cheap proofs of contact first: the segment piercing the face, then an end close above
// the face. Only then does it measure the distance to the three edges. Doubles keep the products
// of coordinates accurate.
bool CM_CapsuleTouchesTriangle(const float* p0, const float* p1, float radius, const float* a, const float* b,
                               const float* c) {
  const double A[3] = {a[0], a[1], a[2]};
  const double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
  const double e2[3] = {double(c[0]) - a[0], double(c[1]) - a[1], double(c[2]) - a[2]};
  const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  const double s0[3] = {p0[0], p0[1], p0[2]};
  const double s1[3] = {p1[0], p1[1], p1[2]};
  // The normal is not of unit length, so d0 and d1 are plane distances multiplied by its length.
  const double d0 = (s0[0] - A[0]) * n[0] + (s0[1] - A[1]) * n[1] + (s0[2] - A[2]) * n[2];
  const double d1 = (s1[0] - A[0]) * n[0] + (s1[1] - A[1]) * n[1] + (s1[2] - A[2]) * n[2];
  const bool crosses = d0 * d1 < 0.0;
  if (crosses) {
    // For d0 = 3 and d1 = -1 the crossing lies at 0.75 of the segment. The signs differ here, so
    // the divisor cannot be zero.
    const double t = d0 / (d0 - d1);
    const double x[3] = {s0[0] + t * (s1[0] - s0[0]), s0[1] + t * (s1[1] - s0[1]), s0[2] + t * (s1[2] - s0[2])};
    if (pointInTriangleD(x, A, e1, e2, n)) return true;
  }
  const double nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
  const double rr = double(radius) * radius;
  // Both sides are squared and carry the same factor nn, which avoids a root. With a normal of
  // length 16, radius 2 and an end 1 above the plane, 256 * 4 exceeds 16 * 16 and the end is near.
  const bool near0 = nn * rr > d0 * d0;
  const bool near1 = nn * rr > d1 * d1;
  // If neither end is within the radius and the segment stays on one side, the whole capsule is
  // clear of the plane. A triangle without area also ends here, as nn and both distances are 0.
  if (!near0 && !near1 && !crosses) return false;
  if (near0 && pointInTriangleD(s0, A, e1, e2, n)) return true;
  if (near1 && pointInTriangleD(s1, A, e1, e2, n)) return true;
  const double B[3] = {b[0], b[1], b[2]};
  const double C[3] = {c[0], c[1], c[2]};
  return CM_SegmentSegmentDistSq(s0, s1, A, B) < rr || CM_SegmentSegmentDistSq(s0, s1, A, C) < rr ||
         CM_SegmentSegmentDistSq(s0, s1, B, C) < rr;
}

// Finds which region of the triangle p projects into: a corner, an edge or the face. The order
// matters, because the edge formulas rely on the corner regions having been ruled out.
void CM_ClosestPointOnTriangle(const float* p, const float* a, const float* b, const float* c, float* out) {
  const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const float d1 = Vec3Dot(ab, ap), d2 = Vec3Dot(ac, ap);
  auto set = [out](const float* base, const float* dir, float t) {
    for (int i = 0; i < 3; ++i) out[i] = base[i] + t * dir[i];
  };
  if (d1 <= 0.0f && d2 <= 0.0f) {  // vertex a
    set(a, ab, 0.0f);
    return;
  }
  const float bp[3] = {p[0] - b[0], p[1] - b[1], p[2] - b[2]};
  const float d3 = Vec3Dot(ab, bp), d4 = Vec3Dot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3) {  // vertex b
    set(b, ab, 0.0f);
    return;
  }
  // vc, vb and va are the unscaled weights of corners c, b and a. A weight that is not positive
  // means p lies on the outer side of the opposite edge.
  const float vc = d1 * d4 - d3 * d2;
  // d1 - d3 is the squared length of ab. For an edge of length 4 with p level with the point 1
  // along it, d1 is 4 and d3 is -12, which gives 0.25.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {  // edge ab
    set(a, ab, d1 / (d1 - d3));
    return;
  }
  const float cp[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
  const float d5 = Vec3Dot(ab, cp), d6 = Vec3Dot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6) {  // vertex c
    set(c, ab, 0.0f);
    return;
  }
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {  // edge ac
    set(a, ac, d2 / (d2 - d6));
    return;
  }
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {  // edge bc
    const float bc[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
    set(b, bc, (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    return;
  }
  // Inside the face.
  const float denom = 1.0f / (va + vb + vc);
  // Dividing by the sum turns the weights into shares. Corner a needs no share of its own because
  // the point is built outward from a.
  const float v = vb * denom, w = vc * denom;
  for (int i = 0; i < 3; ++i) out[i] = a[i] + ab[i] * v + ac[i] * w;
}

float CM_PointTriangleDistSq(const float* p, const float* a, const float* b, const float* c) {
  float q[3];
  CM_ClosestPointOnTriangle(p, a, b, c, q);
  const float d[3] = {p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  return Vec3Dot(d, d);
}

// Finds the parameters s and t of the closest points, each kept within 0 to 1, and returns the
// squared distance so that callers can compare it with a squared radius.
double CM_SegmentSegmentDistSq(const double* p0, const double* p1, const double* q0, const double* q1) {
  const double d1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
  const double d2[3] = {q1[0] - q0[0], q1[1] - q0[1], q1[2] - q0[2]};
  const double r[3] = {p0[0] - q0[0], p0[1] - q0[1], p0[2] - q0[2]};
  auto dot = [](const double* x, const double* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
  const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
  double s, t;
  constexpr double TINY = 1e-12;
  // A segment with almost no length is handled as a point, because the general case divides by
  // both squared lengths.
  if (a <= TINY && e <= TINY) {
    s = t = 0.0;
  } else if (a <= TINY) {
    s = 0.0;
    t = std::clamp(f / e, 0.0, 1.0);
  } else {
    const double c = dot(d1, r);
    if (e <= TINY) {
      t = 0.0;
      s = std::clamp(-c / a, 0.0, 1.0);
    } else {
      // The closest parameters of the two lines, clamped into the unit
      // square region by region.
      const double b = dot(d1, d2);
      // Zero for parallel segments, where many pairs are equally close. s is then set to 0 and t
      // follows from it.
      const double denom = a * e - b * b;
      s = denom > 0.0 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
      t = (b * s + f) / e;
      // Once t is clamped, the old s no longer belongs to it and must be solved again for that end
      // of the second segment.
      if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
      } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
      }
    }
  }
  double diff[3];
  for (int i = 0; i < 3; ++i) diff[i] = (p0[i] + d1[i] * s) - (q0[i] + d2[i] * t);
  return dot(diff, diff);
}
