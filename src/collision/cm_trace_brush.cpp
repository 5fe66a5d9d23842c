// The swept trace: the entry points, the dispatcher, the walk of the world's
// BSP tree and of each leaf's brush tree, and the clipping of a sweep
// against one brush (its axial box and its extra side planes).
//
// The walks recurse on the near side of a split and loop on the far side;
// every level checks its subtree's contents before descending and stops as
// soon as the rest of the sweep starts beyond the nearest hit. Points carry
// their fraction of the sweep as a fourth value.
#include <cmath>
#include <cstring>

#include "collision/cm_local.h"
#include "core/error.h"
#include "core/math/math_angles.h"

namespace {

// The fraction in the fourth value is blended with the position, so a cut piece can still be
// compared with the nearest hit. Each element is read before it is written, so out may be a
// itself.
inline void lerp4(const float* a, const float* b, float t, float* out) {
  for (int i = 0; i < 4; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

// ---- one brush ---------------------------------------------------------------

void traceThroughBrush(const CmSweepState* work, uint32_t brushIndex, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const uint32_t contents = g->brushContents[brushIndex];
  if (!(contents & work->contents)) return;
  const CmBrush& brush = g->brushes[brushIndex];
  const CmBounds& box = g->brushBounds[brushIndex];
  const TraceExtents& e = work->extents;

  // The sweep is inside the brush between enter and leave. Every face narrows this span, and an
  // empty span is a miss. Starting leave at the present fraction drops a brush that lies behind
  // the nearest hit.
  float enter = 0.0f;
  float leave = result->fraction;
  bool leavesSolid = false;
  bool haveSide = false;
  float sideNormal[3] = {0.0f, 0.0f, 0.0f};
  uint16_t sideMaterial = 0;

  for (int i = 0; i < 3; ++i) {
    const float offset = e.midPoint[i] - box.midPoint[i];
    // Without movement on this axis the sweep can neither enter nor leave through its faces. It is
    // either beside the brush throughout or not limited by this axis.
    if (work->deltaZero[i]) {
      if (std::fabs(offset) >= box.halfSize[i] + work->capsuleBoxHalf[i]) return;
      continue;
    }
    const float s = work->delta[i] >= 0.0f ? 1.0f : -1.0f;
    // Mirrors the axis so that the sweep always runs in the positive direction, and one set of
    // formulas serves both ways.
    const float d = offset * s;
    // Take a sweep from -50 to 50 across a brush at 0 with a grown half size of 16. w is 34 and d
    // is 0, so with an inverse of 0.01 leaving is 0.66, at 16, and entering is 0.33875, at
    // -16.125.
    const float w = e.halfDeltaAbs[i] - work->capsuleBoxHalf[i] - box.halfSize[i];
    if (d + w > 0.0f) {
      // The sweep ends beyond the far face.
      const float leaving = (2.0f * e.halfDeltaAbs[i] - (d + w)) * e.invDeltaAbs[i];
      if (enter >= leaving) return;
      leavesSolid = true;
      leave = CM_Min(leave, leaving);
    }
    if (w - d > 0.0f) {
      // The sweep starts before the near face.
      const float entering = (w - d - CM_SURFACE_CLIP_EPSILON) * e.invDeltaAbs[i];
      if (entering >= leave) return;
      bool grew = false;
      if (entering > enter) {
        enter = entering;
        grew = true;
      }
      // The first face is recorded even if its fraction is negative, which happens when the sweep
      // starts within the epsilon of it. This gives a hit at fraction 0 with a normal instead of a
      // start in solid.
      if (grew || !haveSide) {
        haveSide = true;
        sideNormal[0] = sideNormal[1] = sideNormal[2] = 0.0f;
        // The face that was struck looks against the movement. The same sign selects the row of
        // axialMaterial.
        sideNormal[i] = -s;
        sideMaterial = brush.axialMaterial[s < 0.0f ? 1 : 0][i];
      }
    }
  }

  for (uint32_t k = 0; k < brush.extraSideCount; ++k) {
    const CmBrushSide& side = brush.sides[k];
    const CmPlane& p = g->planes[side.planeIndex];
    // Moves the plane out by the capsule's reach along the normal, so that the capsule can be
    // swept as a single point.
    const float offset = std::fabs(p.normal[0] * work->halfSegment[0] + p.normal[1] * work->halfSegment[1] +
                                   p.normal[2] * work->halfSegment[2]) +
                         work->radius + p.dist;
    const float d1 = e.start[0] * p.normal[0] + e.start[1] * p.normal[1] + e.start[2] * p.normal[2] - offset;
    const float d2 = e.end[0] * p.normal[0] + e.end[1] * p.normal[1] + e.end[2] * p.normal[2] - offset;
    if (d1 > 0.0f) {
      // Starting in front, the sweep misses if it stays outside the epsilon or does not come
      // closer. Past this line d1 is greater than d2, so the division below has a positive
      // divisor.
      if (d2 >= CM_Min(CM_SURFACE_CLIP_EPSILON, d1)) return;
      if (d2 > 0.0f) leavesSolid = true;
      // Stops the sweep the epsilon short of the plane. For d1 = 10 and d2 = -10 the result is
      // 9.875 / 20 = 0.49375.
      const float entering = (d1 - CM_SURFACE_CLIP_EPSILON) / (d1 - d2);
      bool grew = false;
      if (entering > enter) {
        enter = entering;
        grew = true;
        if (enter >= leave) return;
      }
      if (grew || !haveSide) {
        haveSide = true;
        sideNormal[0] = p.normal[0];
        sideNormal[1] = p.normal[1];
        sideNormal[2] = p.normal[2];
        sideMaterial = side.materialIndex;
      }
    } else if (d2 > 0.0f) {
      // The start is behind the plane and the end in front of it, so this is a way out. For d1 =
      // -5 and d2 = 15 the sweep leaves at 0.25. If both ends are behind, the plane sets no limit.
      const float leaving = d1 / (d1 - d2);
      if (leaving < leave) {
        leave = leaving;
        if (enter >= leave) return;
      }
      leavesSolid = true;
    }
  }

  if (brush.glassPieceId && !CM_GlassIsSolid(work, brush.glassPieceId)) return;

  // Every check has passed, so enter is below the old fraction and this brush becomes the nearest
  // hit.
  if (haveSide) {
    result->fraction = enter;
    result->normal[0] = sideNormal[0];
    result->normal[1] = sideNormal[1];
    result->normal[2] = sideNormal[2];
    result->contents = contents;
    result->surfaceFlags = g->materials[sideMaterial].surfaceFlags;
    // Cleared because the value belongs to an earlier hit. CM_Trace derives it again from the new
    // normal.
    result->walkable = 0;
    if (brush.glassPieceId) {
      result->hitType = TRACE_HITTYPE_GLASS;
      result->hitId = brush.glassPieceId;
    } else {
      result->hitType = TRACE_HITTYPE_ENTITY;
      result->hitId = CM_ENTITYNUM_WORLD;
    }
    return;
  }
  // No side in the way: the sweep starts inside the brush.
  result->startSolid = 1;
  // A sweep that gets out of the brush keeps its fraction, so other brushes can still stop it. One
  // that stays inside cannot move at all, and its flags are 0 because no face was struck.
  if (!leavesSolid) {
    result->allSolid = 1;
    result->fraction = 0.0f;
    result->surfaceFlags = 0;
    result->contents = contents;
    result->hitType = TRACE_HITTYPE_ENTITY;
    result->hitId = CM_ENTITYNUM_WORLD;
  }
}

// Rejects brushes by their boxes before the costlier clipping. The whole sweep is used here, and
// the shortening by earlier hits is applied in traceThroughBrush.
void traceThroughBrushList(const CmSweepState* work, const uint16_t* brushes, int32_t count, TraceResult* result) {
  const CollisionGeometry* g = work->geom;
  const TraceExtents& e = work->extents;
  for (int32_t n = 0; n < count; ++n) {
    const uint32_t b = brushes[n];
    const CmBounds& box = g->brushBounds[b];
    float c[3], grown[3];
    bool apart = false;
    for (int i = 0; i < 3; ++i) {
      c[i] = e.midPoint[i] - box.midPoint[i];
      grown[i] = box.halfSize[i] + work->capsuleBoxHalf[i];
      if (std::fabs(c[i]) > grown[i] + e.halfDeltaAbs[i]) {
        apart = true;
        break;
      }
    }
    if (apart || CM_CrossAxesSeparate(c, e.halfDelta, grown)) continue;
    traceThroughBrush(work, b, result);
  }
}

void traceThroughBrushTree(const CmSweepState* work, const CmBrushTreeNode* node, const float* p1In, const float* p2,
                           TraceResult* result) {
  float p1[4];
  // The loop moves the start of the segment forward, so it works on a copy and leaves the caller's
  // point intact.
  std::memcpy(p1, p1In, sizeof(p1));
  for (;;) {
    if (!(node->contents & work->contents)) return;
    // The subtree at node + 1 belongs to neither side of the split, so it gets the whole remaining
    // segment. The split is then followed as usual.
    if (node->brushCount < 0) traceThroughBrushTree(work, node + 1, p1, p2, result);
    if (node->brushCount > 0) {
      traceThroughBrushList(work, node->data.brushes, node->brushCount, result);
      return;
    }
    const int a = node->axis;
    const float t1 = p1[a] - node->data.split.dist;
    const float t2 = p2[a] - node->data.split.dist;
    // range is the distance both children keep from the split, and it can make offset negative.
    // With a reach of 16, an epsilon of 0.125 and a range of 40, offset is -23.875. A segment
    // running from -5 to 10 then lies in the gap and touches neither child.
    const float offset = work->splitReach[a] + CM_SURFACE_CLIP_EPSILON - node->data.split.range;
    if (CM_Min(t1, t2) >= offset) {
      if (CM_Max(t1, t2) <= -offset) return;
      node += node->data.split.childOffset[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      node += node->data.split.childOffset[1];
      continue;
    }
    // The remaining piece starts at or beyond the nearest hit, so nothing in it can be nearer.
    if (p1[3] >= result->fraction) return;
    // s.side is the child entered first. The near piece ends at frac and the far piece starts at
    // frac2, so the two can overlap around the split by the sweep's reach.
    const CmSplit s = CM_SplitSegment(t1, t2, offset, CM_SPLIT_EPSILON);
    float mid[4];
    lerp4(p1, p2, s.frac, mid);
    traceThroughBrushTree(work, node + node->data.split.childOffset[s.side], p1, mid, result);
    // Moves the start for the far side in place. The near side needs the old start, so this must
    // follow the recursion.
    lerp4(p1, p2, s.frac2, p1);
    node += node->data.split.childOffset[1 - s.side];
  }
}

void traceThroughTree(const CmSweepState* work, int32_t num, const float* p1In, const float* p2, TraceResult* result) {
  const CollisionMap& map = g_cm.map;
  float p1[4];
  std::memcpy(p1, p1In, sizeof(p1));
  for (;;) {
    // Negative numbers are leafs stored as complements, as in CM_BoxLeafnums_r.
    if (num < 0) {
      CM_TraceThroughLeaf(work, &map.leafs[~num], result);
      return;
    }
    const CmNode& node = map.nodes[num];
    const CmPlane& plane = *node.plane;
    float t1, t2, offset;
    // An axial plane needs a single coordinate and the exact reach on that axis. A slanted plane
    // uses one radius that covers the capsule in any direction.
    if (plane.type < PLANE_NON_AXIAL) {
      t1 = p1[plane.type] - plane.dist;
      t2 = p2[plane.type] - plane.dist;
      offset = work->splitReach[plane.type];
    } else {
      t1 = plane.normal[0] * p1[0] + plane.normal[1] * p1[1] + plane.normal[2] * p1[2] - plane.dist;
      t2 = plane.normal[0] * p2[0] + plane.normal[1] * p2[1] + plane.normal[2] * p2[2] - plane.dist;
      offset = work->isPoint ? 0.0f : work->splitRadius;
    }
    // A sweep is stopped the epsilon short of a surface, so a leaf that close to the path has to
    // be visited as well.
    offset += CM_SURFACE_CLIP_EPSILON;
    if (CM_Min(t1, t2) >= offset) {
      num = node.children[0];
      continue;
    }
    if (CM_Max(t1, t2) <= -offset) {
      num = node.children[1];
      continue;
    }
    if (p1[3] >= result->fraction) return;
    const CmSplit s = CM_SplitSegment(t1, t2, offset, CM_SPLIT_EPSILON);
    float mid[4];
    lerp4(p1, p2, s.frac, mid);
    traceThroughTree(work, node.children[s.side], p1, mid, result);
    lerp4(p1, p2, s.frac2, p1);
    num = node.children[1 - s.side];
  }
}

// Turns the sweep into the model's frame, traces it there and turns the normal back. The fraction
// needs no conversion, as a rotation keeps the proportions along the sweep.
void traceRotated(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                  uint32_t modelIndex, uint32_t contentsMask, const float* origin, const float* angles,
                  const CmTraceHooks* hooks) {
  Axis axis;
  AnglesToAxis(angles, axis);
  const float halfZ = bounds->halfSize[2];
  float p[2][3], local[2][3];
  for (int i = 0; i < 3; ++i) {
    // The centre of the bounds is added here, which is why localBounds below is centred on zero.
    p[0][i] = start[i] + bounds->midPoint[i] - origin[i];
    p[1][i] = end[i] + bounds->midPoint[i] - origin[i];
  }
  const bool follow = result->optCapsuleFollowsModel != 0;
  for (int k = 0; k < 2; ++k) {
    // With this option the capsule stays upright in the model's frame. Its bottom is the point
    // that is rotated, so halfZ is taken off before the turn and put back after it.
    if (follow) p[k][2] -= halfZ;
    for (int r = 0; r < 3; ++r) local[k][r] = p[k][0] * axis[r][0] + p[k][1] * axis[r][1] + p[k][2] * axis[r][2];
    if (follow) local[k][2] += halfZ;
  }
  float dir[3];
  if (follow) {
    dir[0] = 0.0f;
    dir[1] = 0.0f;
    dir[2] = 1.0f;
  } else {
    // The world's up axis seen in the model's frame.
    dir[0] = axis[0][2];
    dir[1] = axis[1][2];
    dir[2] = axis[2][2];
  }
  const CmBounds localBounds = {{0.0f, 0.0f, 0.0f}, {bounds->halfSize[0], bounds->halfSize[1], bounds->halfSize[2]}};
  CmSweepState work;
  CM_InitSweepState(&work, local[0], local[1], &localBounds, contentsMask, hooks);
  // The segment reaches from the centre to the middle of an end cap. A capsule is the same from
  // both ends, so turning a downward segment round changes nothing in its shape.
  float h = work.size[2] - work.radius;
  if (dir[2] < 0.0f) h = -h;
  for (int i = 0; i < 3; ++i) {
    work.halfSegment[i] = dir[i] * h;
    // Takes the place of CM_SetUprightCapsule for a tilted capsule. It adds to the values of
    // CM_InitSweepState, so it must run after that call and before CM_Trace.
    work.sweptHalf[i] += std::fabs(work.halfSegment[i]);
  }
  const float oldFraction = result->fraction;
  CM_Trace(&work, result, modelIndex);
  // Only a hit of this trace has a normal in the model's frame. An earlier, nearer one is already
  // in world coordinates and must not be turned.
  if (result->fraction < oldFraction) {
    const float n[3] = {result->normal[0], result->normal[1], result->normal[2]};
    for (int i = 0; i < 3; ++i) result->normal[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
    // CM_Trace judged the slope by the model's own up axis, so it is decided again from the world
    // normal.
    if (!result->startSolid) result->walkable = result->normal[2] >= CM_MIN_WALK_NORMAL;
  }
}

}  // namespace

void CM_TraceThroughLeaf(const CmSweepState* work, const CmLeaf* leaf, TraceResult* result) {
  if (result->fraction == 0.0f) return;
  if (leaf->brushContents & work->contents) {
    CmBounds box;
    for (int i = 0; i < 3; ++i) {
      box.midPoint[i] = leaf->bounds.midPoint[i];
      box.halfSize[i] = leaf->bounds.halfSize[i] + work->capsuleBoxHalf[i];
    }
    // The leaf's bounds are grown by the capsule's box and tested only up to the nearest hit,
    // which spares the walk of the brush tree for leafs behind it.
    if (!CM_TraceMissesBox(&work->extents, &box, result->fraction)) {
      const float p1[4] = {work->extents.start[0], work->extents.start[1], work->extents.start[2], 0.0f};
      const float p2[4] = {work->extents.end[0], work->extents.end[1], work->extents.end[2], result->fraction};
      traceThroughBrushTree(work, &work->geom->leafBrushNodes[leaf->leafBrushNode], p1, p2, result);
    }
    // A brush may have stopped the sweep at its start, and terrain cannot improve on that.
    if (result->fraction == 0.0f) return;
  }
  if (leaf->terrainContents & work->contents) {
    for (uint32_t t = 0; t < leaf->aabbTreeCount && result->fraction != 0.0f; ++t)
      CM_TraceThroughAabbTree(work, &work->geom->aabbTrees[leaf->firstAabbTree + t], result);
  }
}

void CM_Trace(CmSweepState* work, TraceResult* result, uint32_t modelIndex) {
  const CollisionMap& map = g_cm.map;
  const float sweptVolume = 8.0f * work->sweptHalf[0] * work->sweptHalf[1] * work->sweptHalf[2];
  // Read by testInAabbNode, which leaves out the cross-axis test when this is set.
  work->tightBox = 16.0f * work->size[0] * work->size[1] * work->size[2] * work->deltaLen > sweptVolume;
  CM_BeginTraceCheck(work);

  // Index 0 stands for the world, so models[0] is not used here.
  const CModel* model = modelIndex ? &map.models[modelIndex] : nullptr;
  // The stamps cover the world's partitions only; a model with geometry of
  // its own is traced without them.
  if (model && model->geometry != &map.world) work->stamps = nullptr;

  // A sweep without length, or one with the position option, is answered by the solid tests and
  // not by clipping.
  if (work->deltaLen != 0.0f && !result->optPositionTest) {
    work->isPoint = work->size[0] + work->size[1] + work->size[2] == 0.0f;
    for (int i = 0; i < 3; ++i) {
      // Size of the box around the capsule. For a halfSegment of (12, 0, 16) and radius 15 it is
      // 27 along x, more than a size of 15, so splitReach takes the larger. halfSegment must be
      // final before this call.
      work->capsuleBoxHalf[i] = std::fabs(work->halfSegment[i]) + work->radius;
      work->splitReach[i] = CM_Max(work->size[i], work->capsuleBoxHalf[i]);
    }
    // Length of the half segment: (12, 0, 16) gives 20, and radius 15 makes 35, the capsule's
    // reach in any direction.
    const float segment = std::sqrt(work->halfSegment[0] * work->halfSegment[0] +
                                    work->halfSegment[1] * work->halfSegment[1] +
                                    work->halfSegment[2] * work->halfSegment[2]);
    work->splitRadius = CM_Max(work->boundingRadius, segment + work->radius);
    // A model is one leaf without a BSP tree, so the leaf is traced directly against the model's
    // geometry.
    if (model) {
      work->geom = model->geometry;
      CM_TraceThroughLeaf(work, &model->leaf, result);
    } else if (map.nodeCount) {
      work->geom = &map.world;
      const float p1[4] = {work->extents.start[0], work->extents.start[1], work->extents.start[2], 0.0f};
      const float p2[4] = {work->extents.end[0], work->extents.end[1], work->extents.end[2], result->fraction};
      traceThroughTree(work, 0, p1, p2, result);
    }
  } else {
    work->isPoint = 0;
    if (!model) {
      work->geom = &map.world;
      CM_TestInWorld(work, result);
    } else if (!result->allSolid) {
      work->geom = model->geometry;
      CM_TestInLeaf(work, &model->leaf, result);
    }
  }
  // Not done for a start in solid, where the normal may be a push-out and says nothing about a
  // floor.
  if (!result->walkable && !result->startSolid) result->walkable = result->normal[2] >= CM_MIN_WALK_NORMAL;
}

void CM_BoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                 uint32_t contentsMask, const CmTraceHooks* hooks, const TraceOptions* options) {
  // Comes before the skipWorld check, so the caller gets a cleared result in that case too.
  CM_ClearTraceResult(result, options);
  if (options && options->skipWorld) return;
  CmSweepState work;
  CM_InitSweepState(&work, start, end, bounds, contentsMask, hooks);
  CM_SetUprightCapsule(&work);
  CM_Trace(&work, result, 0);
  if (result->fraction > 1.0f) result->fraction = 1.0f;
}

// For a first or single trace. CM_TransformedBoxTrace keeps what the result holds, so calling it
// for one model after another leaves the nearest hit.
void CM_TransformedBoxTraceInit(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                                uint32_t modelIndex, uint32_t contentsMask, const float* origin, const float* angles,
                                const TraceOptions* options, const CmTraceHooks* hooks) {
  CM_ClearTraceResult(result, options);
  CM_TransformedBoxTrace(result, start, end, bounds, modelIndex, contentsMask, origin, angles, hooks);
}

void CM_TransformedBoxTrace(TraceResult* result, const float* start, const float* end, const CmBounds* bounds,
                            uint32_t modelIndex, uint32_t contentsMask, const float* origin, const float* angles,
                            const CmTraceHooks* hooks) {
  // Index 0 is accepted even when no models are loaded, because CM_Trace takes it as the world.
  if (modelIndex >= g_cm.map.modelCount && !(modelIndex == 0 && g_cm.map.modelCount == 0))
    Com_Error(ERR_DROP, "\x1f" "CM_TransformedBoxTrace: model %u beyond the map's %u models", modelIndex,
              g_cm.map.modelCount);
  // Without rotation the sweep only has to be shifted by the origin, and the normal is already
  // right for the world.
  if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
    traceRotated(result, start, end, bounds, modelIndex, contentsMask, origin, angles, hooks);
    return;
  }
  float s[3], e[3];
  for (int i = 0; i < 3; ++i) {
    s[i] = start[i] - origin[i];
    e[i] = end[i] - origin[i];
  }
  CmSweepState work;
  CM_InitSweepState(&work, s, e, bounds, contentsMask, hooks);
  CM_SetUprightCapsule(&work);
  CM_Trace(&work, result, modelIndex);
}
