// Tree-mesh shape.
#include "physics/library/qv_tree_mesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "physics/library/qv_aabb.h"
#include "physics/library/qv_diag.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_triangle.h"

namespace {

// The description packs its float triples tightly, so the lanes are set one by one; a four-lane
// load would pull the neighbouring field into w.
qvVec loadVec3(const float* f) { return qvVec_Set(f[0], f[1], f[2]); }

// The node's box in tree space.
qvAABB nodeBox(const qvTreeMesh& m, const qvTreeMeshNode& n) {
  // Whole quantisation steps are widened to float first: a stored lower of -100 with a step of
  // 0.25 becomes -25. The mesh offset is not added, so a box compared with this one must already
  // be in tree space.
  const qvVec lo = qvVec_Set(n.lower[0], n.lower[1], n.lower[2]);
  const qvVec hi = qvVec_Set(n.upper[0], n.upper[1], n.upper[2]);
  return {qvVec_Mul(lo, m.quantisation), qvVec_Mul(hi, m.quantisation)};
}

// Children of inner node n, or false when they lie outside the node array.
bool children(const qvTreeMesh& m, int32_t n, int32_t* first, int32_t* second) {
  // With n = 4 and a distance of 3 the children are 5 and 7. Both indices lie above n once the
  // distance is at least 1, so a descent moves forward through the array and ends without any
  // visited marks.
  const uint32_t distance = qvTreeMeshNode_Payload(m.nodes[n]);
  *first = n + 1;
  *second = n + static_cast<int32_t>(distance);
  return distance >= 1 && *first < m.nodeCount && static_cast<int64_t>(n) + distance < m.nodeCount;
}

// The leaf's triangles [first, first + count), or false when they run past
// the triangle array.
bool leafRange(const qvTreeMesh& m, const qvTreeMeshNode& node, int32_t* first, int32_t* count) {
  *first = static_cast<int32_t>(qvTreeMeshNode_Payload(node));
  *count = static_cast<int32_t>(qvTreeMeshNode_Count(node));
  // A leaf that runs over is refused whole rather than clamped: first 10 with count 4 passes with
  // 14 triangles and fails with 13.
  return static_cast<int64_t>(*first) + *count <= m.triangleCount;
}

bool inRange(const qvTreeMesh& m, int32_t t) { return t >= 0 && t < m.triangleCount; }

// Refined reciprocal of each lane, 0 where the magnitude is at or below
// QV_TINY.
qvVec guardedInverse(qvVec s) {
  // The mask also discards the unusable reciprocal of a zero lane: a scale of (2, 0, 1) gives
  // (0.5, 0, 1). On the zeroed axis a local coordinate then no longer matters, and every query
  // point maps to -offset there.
  const qvVec usable = _mm_cmpgt_ps(qvVec_Abs(s), qvVec_Splat(QV_TINY));
  return _mm_and_ps(usable, qvVec_RcpNewtonExpanded(s));
}

}  // namespace

// An empty mesh at unit scale. With nodeCount 0 the box query and the ray cast return before they
// touch the null arrays.
qvTreeMesh::qvTreeMesh()
    : qvMesh(QV_MESH_TREE, 0.0f),
      offset(qvVec_Zero()),
      halfExtents(qvVec_Zero()),
      quantisation(qvVec_Zero()),
      scale(qvVec_Set(1, 1, 1)),
      inverseScale(qvVec_Set(1, 1, 1)),
      nodes(nullptr),
      vertices(nullptr),
      triangles(nullptr),
      reservedCount(0),
      nodeCount(0),
      depth(0) {}

// The mesh keeps the description's array pointers, so the arrays must outlive it. Nothing is
// checked here beyond pairing the node and triangle counts with their pointers.
void qvTreeMesh_Set(qvTreeMesh* m, const qvTreeMeshDesc& d, qvVec scale) {
  m->nodes = d.nodes;
  m->vertices = d.vertices;
  m->triangles = d.triangles;
  m->offset = loadVec3(d.offset);
  m->halfExtents = loadVec3(d.halfExtents);
  m->quantisation = loadVec3(d.quantisation);
  m->reservedCount = d.reservedCount;
  // A null array forces its count to 0, so the count tests elsewhere also stand in for null tests
  // on nodes and triangles. The vertex pointer has no such cover.
  m->nodeCount = d.nodeCount > 0 && d.nodes ? d.nodeCount : 0;
  m->triangleCount = d.triangleCount > 0 && d.triangles ? d.triangleCount : 0;
  m->depth = d.depth;
  m->scale = qvVec_ClearW(scale);
  m->inverseScale = qvVec_ClearW(guardedInverse(scale));
}

bool qvTreeMesh_Validate(const qvTreeMeshDesc& d, int32_t vertexCount) {
  // Signs are tested first because the array tests, loops and allocation sizes below take the
  // counts as non-negative.
  if (d.nodeCount < 0 || d.triangleCount < 0 || vertexCount < 0) {
    qvLog("qvTreeMesh: negative count (nodes %d, triangles %d, vertices %d)\n", d.nodeCount, d.triangleCount,
          vertexCount);
    return false;
  }
  if ((d.nodeCount > 0 && !d.nodes) || (d.triangleCount > 0 && !d.triangles) || (vertexCount > 0 && !d.vertices)) {
    qvLog("qvTreeMesh: missing array for %d nodes, %d triangles, %d vertices\n", d.nodeCount, d.triangleCount,
          vertexCount);
    return false;
  }
  // A NaN or an infinity in the placement or in a vertex would make every
  // box and ray test against it pass and report hits at no fraction.
  for (int32_t a = 0; a < 3; ++a)
    if (!std::isfinite(d.offset[a]) || !std::isfinite(d.halfExtents[a]) || !std::isfinite(d.quantisation[a])) {
      qvLog("qvTreeMesh: offset, extents and quantisation must be finite\n");
      return false;
    }
  for (int32_t v = 0; v < vertexCount; ++v)
    if (!qvVec_IsFinite3(d.vertices[v])) {
      qvLog("qvTreeMesh: vertex %d is not finite\n", v);
      return false;
    }
  for (int32_t t = 0; t < d.triangleCount; ++t) {
    const qvTreeMeshTriangle& tri = d.triangles[t];
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t v = tri.vertices[k], n = tri.neighbors[k];
      // Neighbours are vertex indices, not triangle indices, so they share the vertex bound; -1 is
      // the one value allowed outside it.
      if (v < 0 || v >= vertexCount || (n != QV_TREE_MESH_NO_NEIGHBOR && (n < 0 || n >= vertexCount))) {
        qvLog("qvTreeMesh: triangle %d names vertex %d or %d of %d\n", t, v, n, vertexCount);
        return false;
      }
    }
  }
  // A description without nodes is valid even if it has triangles: they can still be fetched by
  // index, while box queries and ray casts find nothing.
  if (d.nodeCount == 0) return true;
  // Eight is the size of one Entry below. The limit keeps the stack's byte count within int32_t,
  // which allows up to 268435455 nodes.
  if (static_cast<int64_t>(d.nodeCount) * 8 > INT32_MAX) {
    qvLog("qvTreeMesh: %d nodes are more than a tree can hold\n", d.nodeCount);
    return false;
  }

  // Walk the tree once: every node must be reached exactly once, so that a
  // query visits each at most once and always ends.
  auto* seen = static_cast<uint8_t*>(qvAlloc(d.nodeCount, QV_ALIGNMENT));
  std::memset(seen, 0, static_cast<size_t>(d.nodeCount));
  struct Entry {
    int32_t node;
    uint32_t level;
  };
  // The stack lives on the heap because its size follows the node count; the fixed traversal stack
  // could not hold an arbitrary tree that has yet to be checked.
  auto* stack = static_cast<Entry*>(qvAlloc(d.nodeCount * static_cast<int32_t>(sizeof(Entry)), QV_ALIGNMENT));
  int32_t top = 0, reached = 0;
  bool ok = true;
  stack[top++] = {0, 0};
  while (ok && top > 0) {
    const Entry e = stack[--top];
    if (seen[e.node]) {
      qvLog("qvTreeMesh: node %d is reached twice\n", e.node);
      ok = false;
      break;
    }
    seen[e.node] = 1;
    ++reached;
    // The root is level 0, so depth counts the links on the longest path: a lone leaf passes with
    // depth 0, and a root with two leaves needs at least 1.
    if (e.level > d.depth) {
      qvLog("qvTreeMesh: node %d lies deeper than the stated depth %u\n", e.node, d.depth);
      ok = false;
      break;
    }
    const qvTreeMeshNode& n = d.nodes[e.node];
    const uint32_t count = qvTreeMeshNode_Count(n), payload = qvTreeMeshNode_Payload(n);
    if (count > 0) {
      // The sum is taken in 64 bits and compared with the end of the range, so a leaf may finish
      // exactly at the last triangle.
      if (static_cast<int64_t>(payload) + count > d.triangleCount) {
        qvLog("qvTreeMesh: leaf %d names triangles %u to %u of %d\n", e.node, payload, payload + count - 1,
              d.triangleCount);
        ok = false;
      }
      continue;
    }
    const int64_t second = static_cast<int64_t>(e.node) + payload;
    // The first child is always the next node, so a distance of 1 would name that node twice and 0
    // would name the parent itself. The smallest inner node, a root with two leaves, has distance
    // 2 and children 1 and 2.
    if (payload < 2 || e.node + 1 >= d.nodeCount || second >= d.nodeCount) {
      qvLog("qvTreeMesh: inner node %d has children outside the %d nodes\n", e.node, d.nodeCount);
      ok = false;
      continue;
    }
    // Each node is pushed at most once before the walk stops at a repeat,
    // so the stack never holds more than nodeCount entries.
    if (top + 2 > d.nodeCount) {
      qvLog("qvTreeMesh: node %d is reached twice\n", e.node);
      ok = false;
      continue;
    }
    stack[top++] = {static_cast<int32_t>(second), e.level + 1};
    stack[top++] = {e.node + 1, e.level + 1};
  }
  // The walk alone cannot notice nodes that no parent names; comparing the totals does, since
  // repeats have already been refused.
  if (ok && reached != d.nodeCount) {
    qvLog("qvTreeMesh: %d of %d nodes are not in the tree\n", d.nodeCount - reached, d.nodeCount);
    ok = false;
  }
  // Faults found during the walk clear ok instead of returning, so that every path after the
  // allocations reaches these two frees.
  qvFree(stack);
  qvFree(seen);
  return ok;
}

// The offset goes on before the scale: vertex (1, 2, 3) with offset (10, 0, 0) and scale (2, 1, 1)
// lands at (22, 2, 3). Swapping the steps would no longer match the inverse mapping used by the
// queries.
qvVec qvTreeMesh::LocalVertex(int32_t v) const { return qvVec_ClearW(qvVec_Mul(qvVec_Add(vertices[v], offset), scale)); }

// ---- triangles --------------------------------------------------------------

bool qvTreeMesh::IsTriangleEnabled(int32_t) const { return true; }

// An index out of range gives material 0, which a caller cannot tell from a triangle that really
// has material 0.
uint16_t qvTreeMesh::GetTriangleMaterial(int32_t t) const { return inRange(*this, t) ? triangles[t].material : 0; }

// Index, material, ids and neighbours stay at their reset values even for a valid triangle;
// callers that need them use GetTriangleWithAdjacency. An index out of range leaves the plain
// reset record.
void qvTreeMesh::GetTriangle(qvTriangle* out, int32_t t) const {
  out->Reset();
  if (!inRange(*this, t)) return;
  const qvTreeMeshTriangle& tri = triangles[t];
  for (int32_t k = 0; k < 3; ++k) out->vertices[k] = LocalVertex(tri.vertices[k]);
  out->attribute = tri.attribute;
  out->flags = tri.flags;
}

// Moves the three corners and nothing else. For an index out of range the zero corners all end up
// at the transform's origin, so the result is a degenerate triangle rather than an error.
void qvTreeMesh::GetWorldTriangle(qvTriangle* out, int32_t t, const qvTransform& xf) const {
  GetTriangle(out, t);
  for (qvVec& v : out->vertices) v = qvVec_ClearW(qvTransform_Apply(xf, v));
}

void qvTreeMesh::GetTriangleWithAdjacency(qvTriangle* out, int32_t t) const {
  out->Reset();
  if (!inRange(*this, t)) return;
  const qvTreeMeshTriangle& tri = triangles[t];
  // All three corners must be in place before the edge loop starts, because an edge without a
  // neighbour copies a corner from the output: edge 0 needs corner 2.
  for (int32_t k = 0; k < 3; ++k) {
    out->vertices[k] = LocalVertex(tri.vertices[k]);
    out->vertexIds[k] = tri.vertices[k];
    out->vertexIds[3 + k] = tri.neighbors[k];
  }
  for (int32_t e = 0; e < 3; ++e) {
    if (tri.neighbors[e] == QV_TREE_MESH_NO_NEIGHBOR) {
      out->neighbors[e] = out->vertices[(e + 2) % 3];
      out->edgeFlags[e] = 0;
    } else {
      out->neighbors[e] = LocalVertex(tri.neighbors[e]);
      out->edgeFlags[e] = 1;
    }
  }
  out->triangleIndex = t;
  out->material = tri.material;
  out->attribute = tri.attribute;
  out->flags = tri.flags;
}

void qvTreeMesh::QueryAABB(qvIndexList* out, const qvAABB& box) const {
  // Every inner node takes one entry off the stack and puts two on, so the stack grows by one per
  // level and holds at most depth + 1 entries. The largest accepted depth, 127, therefore needs
  // 128 of the 256 places.
  if (nodeCount <= 0 || depth >= QV_TREE_MESH_MAX_DEPTH) return;
  // The box is brought into tree space once, so that nodes and triangles can be tested as stored,
  // without applying offset and scale to each.
  const qvVec a = qvVec_Sub(qvVec_Mul(box.lower, inverseScale), offset);
  const qvVec b = qvVec_Sub(qvVec_Mul(box.upper, inverseScale), offset);
  // A negative scale turns the box over; keep it the right way up.
  const qvAABB query = {qvVec_Min(a, b), qvVec_Max(a, b)};
  const qvVec half = qvVec_Splat(0.5f);
  const qvVec centre = qvVec_Mul(qvVec_Add(query.lower, query.upper), half);
  const qvVec extent = qvVec_Mul(qvVec_Sub(query.upper, query.lower), half);

  int32_t stack[QV_TREE_MESH_STACK];
  int32_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const int32_t n = stack[--top];
    const qvTreeMeshNode& node = nodes[n];
    if (!qvAABB_Overlaps(nodeBox(*this, node), query)) continue;
    if (qvTreeMeshNode_Count(node) > 0) {
      int32_t first, count;
      if (!leafRange(*this, node, &first, &count)) continue;
      for (int32_t t = first; t < first + count; ++t) {
        const qvTreeMeshTriangle& tri = triangles[t];
        // Leaves can hold triangles that miss the box although the leaf's bounds touch it, so each
        // one is tested itself. Its vertices are used raw, as the query is in the same space.
        if (qvTestTriangleAABB(centre, extent, vertices[tri.vertices[0]], vertices[tri.vertices[1]],
                               vertices[tri.vertices[2]]))
          qvIndexList_Push(out, static_cast<uint32_t>(t));
      }
      continue;
    }
    int32_t first, second;
    if (!children(*this, n, &first, &second) || top + 2 > QV_TREE_MESH_STACK) continue;
    stack[top++] = second;
    stack[top++] = first;
  }
}

// ---- shape operations -------------------------------------------------------

qvAABB qvTreeMesh::ComputeBounds(const qvFrame& frame) const {
  if (nodeCount <= 0) return {qvVec_Set(-1, -1, -1), qvVec_Set(1, 1, 1)};
  // Tree-space bounds are centred on the origin, so offset minus and plus the half extents are
  // opposite corners. On an axis with offset 10, half extent 2 and scale -1 they become -8 and
  // -12, which the minimum and maximum below put back in order.
  const qvVec a = qvVec_Mul(qvVec_Sub(offset, halfExtents), scale);
  const qvVec b = qvVec_Mul(qvVec_Add(offset, halfExtents), scale);
  const qvAABB local = {qvVec_Min(a, b), qvVec_Max(a, b)};
  qvAABB out;
  qvAABB_TransformByFrame(&out, frame, local);
  return out;
}

qvAABB qvTreeMesh::ComputeSweptBounds(const qvFrame& start, const qvFrame& end) const {
  return qvAABB_Union(ComputeBounds(start), ComputeBounds(end));
}

// The factor multiplies the present scale instead of replacing it: scale 2 followed by a call with
// 3 gives 6, with inverse 1/6. Stored nodes and vertices stay untouched, since scale enters when
// they are queried or handed out.
void qvTreeMesh::Scale(qvVec s) {
  scale = qvVec_ClearW(qvVec_Mul(scale, s));
  inverseScale = qvVec_ClearW(qvVec_Mul(inverseScale, qvVec_RcpNewtonExpanded(s)));
}

bool qvTreeMesh::RayCast(qvRayCastOutput* out, const qvRayCastInput& in, const qvTransform& xf) const {
  out->innerNodes = 0;
  out->leaves = 0;
  if (nodeCount <= 0) return false;
  // The mapping to tree space is affine and keeps ratios along a line, so a fraction found there
  // is also the fraction of the world ray and is returned unconverted.
  const qvVec p = qvVec_ClearW(qvVec_Sub(qvVec_Mul(qvTransform_ApplyInverse(xf, in.p1), inverseScale), offset));
  const qvVec e = qvVec_ClearW(qvVec_Sub(qvVec_Mul(qvTransform_ApplyInverse(xf, in.p2), inverseScale), offset));
  const qvVec d = qvVec_Sub(e, p);
  const qvVec absD = qvVec_Abs(d);
  // f is the nearest hit so far. It shrinks with every accepted hit, and rayBox must be rebuilt
  // along with it, or later nodes would be tested against a needlessly long segment.
  qvVec f = in.maxFraction;
  qvAABB rayBox = {qvVec_Min(p, qvVec_MulAdd(p, d, f)), qvVec_Max(p, qvVec_MulAdd(p, d, f))};

  bool hit = false;
  int32_t innerNodes = 0, leaves = 0;
  int32_t stack[QV_TREE_MESH_STACK];
  int32_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const int32_t n = stack[--top];
    const qvTreeMeshNode& node = nodes[n];
    const qvAABB box = nodeBox(*this, node);
    if (!qvAABB_Overlaps(box, rayBox)) continue;
    // The segment's line against the box on the three cross axes.
    const qvVec half = qvVec_Splat(0.5f);
    const qvVec c = qvVec_Mul(qvVec_Add(box.lower, box.upper), half);
    const qvVec h = qvVec_Mul(qvVec_Sub(box.upper, box.lower), half);
    const qvVec m = qvVec_Sub(p, c);
    // Box overlap alone lets diagonal rays through. For a box of half size 1 at the origin and a
    // ray from (-3, 0, 0) to (0, 3, 0), the z lane gives 9 on the left and 3 + 3 = 6 on the right,
    // so the node is skipped.
    const qvVec lhs = qvVec_Abs(qvVec_Cross(m, d));
    const qvVec hYzx = _mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 0, 2, 1)), hZxy = _mm_shuffle_ps(h, h, _MM_SHUFFLE(3, 1, 0, 2));
    const qvVec dYzx = _mm_shuffle_ps(absD, absD, _MM_SHUFFLE(3, 0, 2, 1));
    const qvVec dZxy = _mm_shuffle_ps(absD, absD, _MM_SHUFFLE(3, 1, 0, 2));
    const qvVec rhs = qvVec_Add(qvVec_Mul(hYzx, dZxy), qvVec_Mul(hZxy, dYzx));
    if (_mm_movemask_ps(_mm_cmpgt_ps(lhs, rhs)) & 0x7) continue;

    if (qvTreeMeshNode_Count(node) > 0) {
      ++leaves;
      int32_t first, count;
      if (!leafRange(*this, node, &first, &count)) continue;
      for (int32_t t = first; t < first + count; ++t) {
        const qvTreeMeshTriangle& tri = triangles[t];
        // A triangle whose flags are 0 can never be hit, whatever the mask.
        if ((tri.flags & in.triangleMask) == 0) continue;
        qvTriangle local;
        for (int32_t k = 0; k < 3; ++k) local.vertices[k] = vertices[tri.vertices[k]];
        qvRayCastOutput r;
        if (!qvRayCastTriangle(&local, &r, p, e, f)) continue;
        // The normal is rebuilt from scaled corners because a non-uniform scale tilts faces; the
        // tree-space normal in r would be wrong for the local surface.
        const qvVec v0 = LocalVertex(tri.vertices[0]);
        const qvVec n0 = qvVec_Cross(qvVec_Sub(LocalVertex(tri.vertices[1]), v0), qvVec_Sub(LocalVertex(tri.vertices[2]), v0));
        out->normal = qvQuat_Rotate(xf.q, qvVec_Normalize3(n0));
        out->fraction = r.fraction;
        out->featureIndex = t;
        out->material = tri.material;
        hit = true;
        f = r.fraction;
        rayBox = {qvVec_Min(p, qvVec_MulAdd(p, d, f)), qvVec_Max(p, qvVec_MulAdd(p, d, f))};
      }
      continue;
    }
    ++innerNodes;
    int32_t first, second;
    if (!children(*this, n, &first, &second) || top + 2 > QV_TREE_MESH_STACK) continue;
    // The child expected nearer the ray's start goes on top and is visited first, so an early hit
    // can shorten the ray before the other child is tested. Both are still pushed, so a poor axis
    // costs time and not hits. The remainder keeps the lane within x, y and z.
    const bool forward = qvVec_Lane(d, static_cast<int>(qvTreeMeshNode_Axis(node) % 3)) > 0.0f;
    stack[top++] = forward ? second : first;
    stack[top++] = forward ? first : second;
  }
  out->innerNodes = innerNodes;
  out->leaves = leaves;
  return hit;
}
