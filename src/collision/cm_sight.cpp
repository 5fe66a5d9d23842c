// Sight traces and point contents. A sight trace only asks whether anything
// blocks the way: it walks the same trees as the swept trace but stops at
// the first blocker and answers an id of it, which callers pass back as a
// hint so that a repeated test between the same places usually tests that
// one brush. Point contents ORs the contents of the brushes a point is in.
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/math/math_angles.h"
#include "core/math/math_vector.h"

namespace {


inline void lerp3(const float* a, const float* b, float t, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

inline uint32_t brushId(const CmSweepState* work, uint32_t brushIndex) {
  return work->geom == &g_cm.map.world ? brushIndex + 1 : CM_SIGHT_BLOCKED_ELSEWHERE;
}

// Whether the sweep meets the brush between its start and its end. Unlike
// the swept clip it keeps no side and applies no epsilon on extra sides.
bool sightTraceBrush(const CmSweepState* work, uint32_t brushIndex) {
  const CollisionGeometry* g = work->geom;
  if (!(g->brushContents[brushIndex] & work->contents)) return false;
  const CmBounds& box = g->brushBounds[brushIndex];
  const TraceExtents& e = work->extents;
  float enter = 0.0f;
  float leave = 1.0f;
  for (int i = 0; i < 3; ++i) {
    const float s = work->delta[i] >= 0.0f ? 1.0f : -1.0f;
    const float d = (e.midPoint[i] - box.midPoint[i]) * s;
    const float w = e.halfDeltaAbs[i] - work->capsuleBoxHalf[i] - box.halfSize[i];
    if (d + w > 0.0f) {
      const float leaving = (2.0f * e.halfDeltaAbs[i] - (d + w)) * e.invDeltaAbs[i];
      if (enter >= leaving) return false;
      leave = CM_Min(leave, leaving);
    }
    if (w - d > 0.0f) {
      if (w - d - CM_SURFACE_CLIP_EPSILON >= 2.0f * e.halfDeltaAbs[i] * leave) return false;
      enter = CM_Max(enter, (w - d - CM_SURFACE_CLIP_EPSILON) * e.invDeltaAbs[i]);
    }
  }
  const CmBrush& brush = g->brushes[brushIndex];
  for (uint32_t k = 0; k < brush.extraSideCount; ++k) {
    const CmPlane& p = g->planes[brush.sides[k].planeIndex];
    const float offset = std::fabs(Vec3Dot(work->halfSegment, p.normal)) + work->radius + p.dist;
    const float d1 = Vec3Dot(e.start, p.normal) - offset;
    const float d2 = Vec3Dot(e.end, p.normal) - offset;
    if (d1 > 0.0f) {
      if (d2 > 0.0f) return false;
      enter = CM_Max(enter, d1 / (d1 - d2));
      if (enter >= leave) return false;
    } else if (d2 > 0.0f) {
      leave = CM_Min(leave, d1 / (d1 - d2));
      if (enter >= leave) return false;
    }
  }
  if (brush.glassPieceId && !CM_GlassIsSolid(work, brush.glassPieceId)) return false;
  return true;
}

uint32_t sightTraceBrushList(const CmSweepState* work, const uint16_t* brushes, int32_t count) {
  for (int32_t n = 0; n < count; ++n)
    if (sightTraceBrush(work, brushes[n])) return brushId(work, brushes[n]);
  return CM_SIGHT_CLEAR;
}

uint32_t sightTraceThroughBrushTree(const CmSweepState* work, const CmBrushTreeNode* node, const float* p1In,
                                    const float* p2) {
  float p1[3];
  std::memcpy(p1, p1In, sizeof(p1));
  for (;;) {
    if (!(node->contents & work->contents)) return CM_SIGHT_CLEAR;
    if (node->brushCount < 0) {
      if (const uint32_t id = sightTraceThroughBrushTree(work, node + 1, p1, p2)) return id;
    }
    if (node->brushCount > 0) return sightTraceBrushList(work, node->data.brushes, node->brushCount);
    const int a = node->axis;
    const float t1 = p1[a] - node->data.split.dist;
    const float t2 = p2[a] - node->data.split.dist;
    const float offset = work->size[a] + CM_SURFACE_CLIP_EPSILON - node->data.split.range;
    if (CM_Min(t1, t2) >= offset) {
      if (CM_Max(t1, t2) <= -offset) return CM_SIGHT_CLEAR;
      node += node->data.split.childOffset[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      node += node->data.split.childOffset[1];
      continue;
    }
    const CmSplit s = CM_SplitSegment(t1, t2, offset, CM_SPLIT_EPSILON);
    float mid[3];
    lerp3(p1, p2, s.frac, mid);
    if (const uint32_t id = sightTraceThroughBrushTree(work, node + node->data.split.childOffset[s.side], p1, mid))
      return id;
    lerp3(p1, p2, s.frac2, p1);
    node += node->data.split.childOffset[1 - s.side];
  }
}

// A leaf of the world or a model's own leaf: its brushes, then its
// triangle trees, which answer through the local result.
uint32_t sightTraceThroughLeaf(const CmSweepState* work, const CmLeaf* leaf, TraceResult* local) {
  if (leaf->brushContents & work->contents) {
    CmBounds box;
    for (int i = 0; i < 3; ++i) {
      box.midPoint[i] = leaf->bounds.midPoint[i];
      box.halfSize[i] = leaf->bounds.halfSize[i] + work->size[i];
    }
    if (!CM_TraceMissesBox(&work->extents, &box, 1.0f)) {
      const uint32_t id = sightTraceThroughBrushTree(work, &work->geom->leafBrushNodes[leaf->leafBrushNode],
                                                     work->extents.start, work->extents.end);
      if (id) return id;
    }
  }
  if (leaf->terrainContents & work->contents) {
    for (uint32_t t = 0; t < leaf->aabbTreeCount; ++t) {
      const uint32_t root = leaf->firstAabbTree + t;
      CM_TraceThroughAabbTree(work, &work->geom->aabbTrees[root], local);
      if (local->fraction < 1.0f)
        return work->geom == &g_cm.map.world ? uint32_t(work->geom->brushCount) + 1 + root
                                             : CM_SIGHT_BLOCKED_ELSEWHERE;
    }
  }
  return CM_SIGHT_CLEAR;
}

uint32_t sightTraceThroughTree(const CmSweepState* work, int32_t num, const float* p1In, const float* p2,
                               TraceResult* local) {
  const CollisionMap& map = g_cm.map;
  float p1[3];
  std::memcpy(p1, p1In, sizeof(p1));
  for (;;) {
    if (num < 0) return sightTraceThroughLeaf(work, &map.leafs[~num], local);
    const CmNode& node = map.nodes[num];
    const CmPlane& plane = *node.plane;
    float t1, t2, offset;
    if (plane.type < PLANE_NON_AXIAL) {
      t1 = p1[plane.type] - plane.dist;
      t2 = p2[plane.type] - plane.dist;
      offset = work->size[plane.type];
    } else {
      t1 = Vec3Dot(plane.normal, p1) - plane.dist;
      t2 = Vec3Dot(plane.normal, p2) - plane.dist;
      offset = work->isPoint ? 0.0f : work->boundingRadius;
    }
    offset += CM_SURFACE_CLIP_EPSILON;
    if (CM_Min(t1, t2) >= offset) {
      num = node.children[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      num = node.children[1];
      continue;
    }
    const CmSplit s = CM_SplitSegment(t1, t2, offset, CM_SPLIT_EPSILON);
    float mid[3];
    lerp3(p1, p2, s.frac, mid);
    if (const uint32_t id = sightTraceThroughTree(work, node.children[s.side], p1, mid, local)) return id;
    lerp3(p1, p2, s.frac2, p1);
    num = node.children[1 - s.side];
  }
}

void checkModelIndex(uint32_t modelIndex, const char* caller) {
  if (modelIndex >= g_cm.map.modelCount && !(modelIndex == 0 && g_cm.map.modelCount == 0))
    Com_Error(ERR_DROP, "\x1f%s: model %u beyond the map's %u models", caller, modelIndex, g_cm.map.modelCount);
}

// The brushes of a leaf of a brush tree that contain the point.
uint32_t pointContentsOfBrushes(const CollisionGeometry* g, const uint16_t* brushes, int32_t count,
                                const float* p) {
  uint32_t contents = 0;
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t b = brushes[n];
    const CmBounds& box = g->brushBounds[b];
    // Written so that a point that is not a number is in no brush.
    bool outside = false;
    for (int i = 0; i < 3 && !outside; ++i) outside = !(std::fabs(p[i] - box.midPoint[i]) <= box.halfSize[i]);
    if (outside) continue;
    const CmBrush& brush = g->brushes[b];
    for (uint32_t k = 0; k < brush.extraSideCount && !outside; ++k) {
      const CmPlane& plane = g->planes[brush.sides[k].planeIndex];
      outside = !(Vec3Dot(p, plane.normal) <= plane.dist);
    }
    if (!outside) contents |= g->brushContents[b];
  }
  return contents;
}

// Child 0 of a split holds brushes whose minimum lies at or above dist and
// child 1 those whose maximum lies at or below it, so a point on the split
// may lie on the minimum face of one and the maximum face of another: a face
// belongs to its brush, and such a point goes to both children.
uint32_t pointContentsOfBrushTree(const CollisionGeometry* g, const CmBrushTreeNode* node, const float* p) {
  uint32_t contents = 0;
  for (;;) {
    if (node->brushCount < 0) contents |= pointContentsOfBrushTree(g, node + 1, p);
    if (node->brushCount > 0) return contents | pointContentsOfBrushes(g, node->data.brushes, node->brushCount, p);
    const float d = p[node->axis] - node->data.split.dist;
    if (d == 0.0f) contents |= pointContentsOfBrushTree(g, node + node->data.split.childOffset[0], p);
    node += node->data.split.childOffset[d > 0.0f ? 0 : 1];
  }
}

}  // namespace

uint32_t CM_BoxSightTrace(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                          uint32_t modelIndex, uint32_t contentsMask, const CmTraceHooks* hooks) {
  checkModelIndex(modelIndex, "CM_BoxSightTrace");
  const CollisionMap& map = g_cm.map;
  CmSweepState work;
  CM_InitSweepState(&work, start, end, bounds, contentsMask, hooks);
  CM_SetUprightCapsule(&work);
  const float sweptVolume = 8.0f * work.sweptHalf[0] * work.sweptHalf[1] * work.sweptHalf[2];
  work.tightBox = 16.0f * work.size[0] * work.size[1] * work.size[2] * work.deltaLen > sweptVolume;
  work.isPoint = work.size[0] + work.size[1] + work.size[2] == 0.0f;
  work.capsuleBoxHalf[0] = work.radius;
  work.capsuleBoxHalf[1] = work.radius;
  work.capsuleBoxHalf[2] = work.halfSegment[2] + work.radius;
  CM_BeginTraceCheck(&work);
  TraceResult local;
  CM_ClearTraceResult(&local, nullptr);

  if (modelIndex == 0) {
    work.geom = &map.world;
    if (hint > 0 && hint <= map.world.brushCount && sightTraceBrush(&work, hint - 1)) return hint;
    if (!map.nodeCount) return CM_SIGHT_CLEAR;
    return sightTraceThroughTree(&work, 0, work.extents.start, work.extents.end, &local);
  }
  const CModel& model = map.models[modelIndex];
  work.geom = model.geometry;
  // The stamps cover the world's partitions only.
  if (model.geometry != &map.world) work.stamps = nullptr;
  return sightTraceThroughLeaf(&work, &model.leaf, &local);
}

uint32_t CM_TransformedBoxSightTrace(uint32_t hint, const float* start, const float* end, const CmBounds* bounds,
                                     uint32_t modelIndex, uint32_t contentsMask, const float* origin,
                                     const float* angles, const CmTraceHooks* hooks) {
  float s[3], e[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = start[i] + bounds->midPoint[i] - origin[i];
    e[i] = end[i] + bounds->midPoint[i] - origin[i];
  }
  if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
    Axis axis;
    AnglesToAxis(angles, axis);
    const float ws[3] = {s[0], s[1], s[2]}, we[3] = {e[0], e[1], e[2]};
    for (int r = 0; r < 3; ++r) {
      s[r] = Vec3Dot(ws, axis[r]);
      e[r] = Vec3Dot(we, axis[r]);
    }
  }
  const CmBounds local = {{0.0f, 0.0f, 0.0f}, {bounds->halfSize[0], bounds->halfSize[1], bounds->halfSize[2]}};
  return CM_BoxSightTrace(hint, s, e, &local, modelIndex, contentsMask, hooks);
}

uint32_t CM_PointContents(uint32_t modelIndex, const float* point) {
  checkModelIndex(modelIndex, "CM_PointContents");
  const CollisionMap& map = g_cm.map;
  const CmLeaf* leaf;
  const CollisionGeometry* g;
  if (modelIndex == 0) {
    if (!map.nodeCount) return 0;
    int32_t num = 0;
    while (num >= 0) {
      const CmNode& node = map.nodes[num];
      const CmPlane& plane = *node.plane;
      const float d =
          plane.type < PLANE_NON_AXIAL ? point[plane.type] - plane.dist : Vec3Dot(plane.normal, point) - plane.dist;
      num = node.children[d < 0.0f ? 1 : 0];
    }
    leaf = &map.leafs[~num];
    g = &map.world;
  } else {
    leaf = &map.models[modelIndex].leaf;
    g = map.models[modelIndex].geometry;
  }
  if (leaf->leafBrushNode == 0) return 0;
  // A point on the leaf's bounds may lie on the face of a brush at its edge,
  // and a face belongs to the brush: only points beyond the bounds are out.
  for (int i = 0; i < 3; ++i)
    if (!(std::fabs(point[i] - leaf->bounds.midPoint[i]) <= leaf->bounds.halfSize[i])) return 0;
  return pointContentsOfBrushTree(g, &g->leafBrushNodes[leaf->leafBrushNode], point);
}
