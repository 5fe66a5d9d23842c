/*
 * Turns a finished node search into a path and steers an actor along it. Points are stored goal
 * first: index 0 is the goal end, the last counted point lies at or behind the actor, and progress
 * lowers pointCount while builtCount still covers the passed points for walking back.
 * Path_BuildFromSearch fills the points, then Path_Update moves the start point and picks a
 * lookahead point whose reach is set by an area budget that clear traces raise and blocked ones
 * cut. Positions are kept in the frame of the entity the path is attached to, or in world space.
 */
#include "game/ai/actor_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/math/math_angles.h"
#include "core/math/math_types.h"
#include "game/ai/actor.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/path_trace.h"
#include "game/ai/ai_sight.h"
#include "game/g_entity.h"
#include "game/g_public.h"

namespace {

// A single slot shared by all paths: a second Path_Backup overwrites the first, so each backup has
// to be restored before another path is saved.
ActorPath s_backup;
// Corner mode of a rebuild: gentle corners next to the start are skipped.
bool s_cornerMode;

constexpr uint32_t kJumpKinds = (1u << NODE_JUMP) | (1u << NODE_JUMP_ATTACK);
// Jump nodes count as traversal ends too, since a jump may land on another jump node.
constexpr uint32_t kTraversalEndKinds =
    (1u << NODE_NEGOTIATION_END) | (1u << NODE_NEGOTIATION_END_3D) | kJumpKinds;
constexpr uint32_t kPath3DKinds = (1u << NODE_PATH_3D) | (1u << NODE_COVER_UP_3D) | (1u << NODE_COVER_RIGHT_3D) |
                                  (1u << NODE_COVER_LEFT_3D) | (1u << NODE_EXPOSED_3D) | (1u << NODE_SCRIPTED_3D) |
                                  (1u << NODE_NEGOTIATION_BEGIN_3D) | (1u << NODE_NEGOTIATION_END_3D);

inline bool is3D(const ActorPath* p) { return (p->flags & PATH_3D) != 0; }
inline float dist2D(const float* a, const float* b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }
// An all-zero lastClearLookahead stands for "no clear point remembered", which this tests.
inline bool isZero(const float* v) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f; }

// A frame number of 0 or less means world space. An entity no longer in use gives null as well,
// and the conversions then leave their input unchanged.
const GameEntity* frameEntity(const ActorPath* path) {
  if (path->frameEntity <= 0) return nullptr;
  const GameEntity* ent = G_GetEntity(uint32_t(path->frameEntity));
  return ent && ent->inUse ? ent : nullptr;
}

// The step from one node to the next is a traversal when the start's target name matches the end's
// targetname. Two jump nodes pair up without any name, and an empty target never matches by name.
bool isTraversalStep(const PathNode* from, const PathNode* to) {
  if (!Path_NodeIsKind(from, PATH_KINDS_TRAVERSAL_START) || !Path_NodeIsKind(to, kTraversalEndKinds)) return false;
  const ScrString target = from->names[PATH_NAME_TARGET];
  if (target != 0 && target == to->names[PATH_NAME_TARGETNAME]) return true;
  return Path_NodeIsKind(from, kJumpKinds) && Path_NodeIsKind(to, kJumpKinds);
}

// Drops this path's count on its traversal node. Index 0 means the path has no traversal, so it
// returns early. It reads the node through points, so it must run before those points are moved or
// overwritten.
void releaseTraversal(ActorPath* path) {
  if (path->traversalIndex <= 0 || path->traversalIndex >= ACTOR_PATH_MAX_POINTS) return;
  PathNode* node = Path_NodeFromIndex(path->points[path->traversalIndex].node);
  if (node && node->traversePathCount > 0) --node->traversePathCount;
}

// The counterpart of releaseTraversal. The count stops at 255 instead of wrapping to 0.
void holdTraversal(ActorPath* path) {
  if (path->traversalIndex <= 0 || path->traversalIndex >= ACTOR_PATH_MAX_POINTS) return;
  PathNode* node = Path_NodeFromIndex(path->points[path->traversalIndex].node);
  if (node && node->traversePathCount < 255) ++node->traversePathCount;
}

// Length of the segment ending at point i (the first one is cut by the
// start point).
float segLength(const ActorPath* p, int32_t i) {
  // Segment i runs from point i + 1 to point i. With 5 points, segment 3 is the one being walked
  // and starts at startPoint, so its remaining length is used instead of the built one.
  return i == p->pointCount - 2 ? p->firstSegmentLength : p->points[i].length;
}
// The 2D cross product of the offset with the segment's unit direction. It measures the distance
// to the endless line through the segment, not to the segment itself, and is 0 for a segment with
// no 2D direction.
float perpDist(const ActorPath* p, int32_t i, const float* pos) {
  const PathPoint& pt = p->points[i];
  return std::fabs((pt.pos[0] - pos[0]) * pt.dir[1] - (pt.pos[1] - pos[1]) * pt.dir[0]);
}

// The point t units back from path point i toward the start of its segment:
// along the 3D segment, or along the point's 2D direction with the height
// following the segment.
void pointBackAlongSegment(const ActorPath* path, int32_t i, float len, float t, float* out) {
  const PathPoint& pt = path->points[i];
  const float* segStart = i == path->pointCount - 2 ? path->startPoint : path->points[i + 1].pos;
  if (is3D(path)) {
    const float v[3] = {pt.pos[0] - segStart[0], pt.pos[1] - segStart[1], pt.pos[2] - segStart[2]};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length segment yields the path point itself instead of dividing by zero.
    for (int32_t k = 0; k < 3; ++k) out[k] = pt.pos[k] - (l > 0.0f ? t * v[k] / l : 0.0f);
  } else {
    out[0] = pt.pos[0] - t * pt.dir[0];
    out[1] = pt.pos[1] - t * pt.dir[1];
    // The height is interpolated by the share of the segment stepped back: with len 100, t 25, the
    // point at height 0 and the segment start at 40, the result is at 10.
    out[2] = pt.pos[2] + (segStart[2] - pt.pos[2]) * (len > 0.0f ? t / len : 0.0f);
  }
}
// Twice the area of the triangle between the position and the segment. Standing 10 units off the
// line of a 50 unit segment costs 500, while a segment straight ahead costs nothing, so the
// lookahead reaches far on straights and stays short at corners.
float segArea(const ActorPath* p, int32_t i, const float* pos) { return perpDist(p, i, pos) * segLength(p, i); }

// Stores the distance and direction to the lookahead. On a 3D path the direction is a unit vector;
// on a 2D path only x and y are, and z is the slope. An offset of (30, 40, 10) on a 2D path gives
// distance 50 and direction (0.6, 0.8, 0.2). A zero offset gives a zero direction.
void setLookaheadVector(ActorPath* path, const float* pos, const float* lookahead) {
  float d[3] = {lookahead[0] - pos[0], lookahead[1] - pos[1], lookahead[2] - pos[2]};
  if (is3D(path)) {
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    path->lookaheadDist = len;
    for (float& c : d) c = len > 0.0f ? c / len : 0.0f;
  } else {
    const float len = std::hypot(d[0], d[1]);
    path->lookaheadDist = len;
    if (len > 0.0f) {
      d[0] /= len;
      d[1] /= len;
      d[2] /= len;
    } else {
      d[0] = d[1] = d[2] = 0.0f;
    }
  }
  std::memcpy(path->lookaheadDir, d, sizeof(d));
}

// Sets the budget to a share of the area just tried, so that the next lookahead lies nearer. An
// area of 4096 becomes 3276.8 at 0.8 and 2304 at 0.5625. The floor of 0.001 keeps the budget above
// the exact 0 that Path_BuildFromSearch takes as a reason to skip the lookahead.
void shrinkBudget(ActorPath* path, float area) {
  float b;
  if (path->flags & PATH_TIGHT_LOOKAHEAD)
    b = area * ((path->flags & PATH_LOOKAHEAD_PASSED) ? 0.75f : 0.5625f);
  else
    b = area * (path->avoidEntity == int16_t(ENTITYNUM_NONE) ? 0.8f : 0.5625f);
  path->areaBudget = std::max(b, 0.001f);
  // The run of clear checks ends here, and a path whose end was the target no longer counts as
  // finished.
  path->flags &= ~(ACTOR_PATH_FINISHED | PATH_LOOKAHEAD_PASSED | PATH_LOOKAHEAD_PASSED_TWICE);
}

// pos and target in the path's frame.
void setLookahead(ActorPath* path, const float* pos, const float* target, bool ignoreChecks, float remainder,
                  int32_t index, float area) {
  // Points may have been dropped since the last lookahead, so the old index is brought back into
  // range before it is used below.
  if (path->lookaheadIndex >= path->pointCount - 1) {
    path->lookaheadIndex = int8_t(std::max(path->pointCount - 1, 0));
    path->lookaheadRemainder = 0.0f;
  }
  float lookahead[3];
  std::memcpy(lookahead, target, sizeof(lookahead));
  if (ignoreChecks) {
    shrinkBudget(path, area);
    std::memset(path->lastClearLookahead, 0, sizeof(path->lastClearLookahead));
  } else {
    // The trace works in world space, so copies are converted and pos and target stay in the
    // path's frame for the code below.
    float from[3], to[3];
    std::memcpy(from, pos, sizeof(from));
    std::memcpy(to, target, sizeof(to));
    Path_LocalToWorld(path, from);
    Path_LocalToWorld(path, to);
    if (Path_LookaheadClear(path, from, to)) {
      std::memcpy(path->lastClearLookahead, target, sizeof(lookahead));
      // A clear trace lets the next lookahead reach further: a budget of 1000 grows to about
      // 1182.9, up to PATH_BUDGET_MAX.
      path->areaBudget = std::min(path->areaBudget * 1.1764705f + 6.4f, PATH_BUDGET_MAX);
      path->flags |= PATH_LOOKAHEAD_EVER_PASSED;
      path->flags |= (path->flags & PATH_LOOKAHEAD_PASSED) ? PATH_LOOKAHEAD_PASSED_TWICE : PATH_LOOKAHEAD_PASSED;
    } else {
      // After a blocked trace the last clear point is used while it is more than 1 unit away in
      // the plane. Nearer than that it is of no more use for a direction and is forgotten.
      if (!isZero(path->lastClearLookahead) && dist2D(path->lastClearLookahead, pos) > 1.0f) {
        std::memcpy(lookahead, path->lastClearLookahead, sizeof(lookahead));
      } else {
        std::memset(path->lastClearLookahead, 0, sizeof(path->lastClearLookahead));
      }
      const int32_t li = path->lookaheadIndex;
      // The first blocked check after a clear one leaves the old direction, index and remainder in
      // place and cuts only the budget. This test has to come before shrinkBudget, which clears
      // the passed flag; a second blocked check in a row therefore goes on to set a new lookahead.
      if ((path->flags & PATH_LOOKAHEAD_PASSED) && li < path->pointCount &&
          segLength(path, li) >= path->lookaheadRemainder) {
        shrinkBudget(path, area);
        return;
      }
      shrinkBudget(path, area);
    }
  }
  setLookaheadVector(path, pos, lookahead);
  path->lookaheadIndex = int8_t(index);
  path->lookaheadRemainder = remainder;
}

void setLookaheadToEnd(ActorPath* path, const float* pos, bool ignoreChecks, float area) {
  // The flags are set before setLookahead because a blocked or skipped check in there takes
  // ACTOR_PATH_FINISHED back, while PATH_LOOKAHEAD_REACHED_END stays.
  path->flags |= ACTOR_PATH_FINISHED | PATH_LOOKAHEAD_REACHED_END;
  // The end is the traversal's start point when the path has one and the goal at index 0
  // otherwise. If no point is left ahead of that one, startPoint is the target.
  const int32_t ti = path->traversalIndex;
  const float* target = ti == path->pointCount - 1 ? path->startPoint : path->points[ti].pos;
  setLookahead(path, pos, target, ignoreChecks, 0.0f, ti, area);
  // With the end in reach the budget may not pile up past the area in use or a fresh budget,
  // whichever is larger.
  path->areaBudget = std::min(path->areaBudget, std::max(area, PATH_BUDGET_FRESH));
}

// Looks at the corner between the second and third segments from the start: with 6 points, i must
// be 3. It compares the later segment with the chord that cuts the corner.
void countGentleCorner(ActorPath* path, int32_t i) {
  if (i != path->pointCount - 3 || i < 1) return;
  const PathPoint& a = path->points[i + 1];
  const PathPoint& c = path->points[i - 1];
  float v[2] = {c.pos[0] - a.pos[0], c.pos[1] - a.pos[1]};
  const float len = std::hypot(v[0], v[1]);
  if (len <= 0.0f) return;
  v[0] /= len;
  v[1] /= len;
  const float* d1 = path->points[i - 1].dir;
  const float* d0 = path->points[i].dir;
  // The corner is gentle when the later segment lies within about 30 degrees of the chord and
  // within about 80 degrees of the segment before it.
  if (d1[0] * v[0] + d1[1] * v[1] >= 0.866f && d1[0] * d0[0] + d1[1] * d0[1] >= 0.173f) ++path->skipSegments;
}

// pos in the frame.
void findLookaheadLocal(ActorPath* path, const float* pos, bool ignoreChecks) {
  if (path->firstSegmentLength <= 0.0f || path->pointCount < 2) {
    setLookaheadToEnd(path, pos, ignoreChecks, 0.0f);
    return;
  }
  float sum = 0.0f;
  int32_t stop = -1;
  // The walk stops at the traversal point, so the lookahead never reaches across a traversal that
  // has yet to be played.
  for (int32_t i = path->pointCount - 2; i >= path->traversalIndex; --i) {
    sum += segArea(path, i, pos);
    if (s_cornerMode) countGentleCorner(path, i);
    if (i + path->skipSegments <= path->pointCount - 2 && sum >= path->areaBudget) {
      stop = i;
      break;
    }
  }
  if (stop < 0) {
    setLookaheadToEnd(path, pos, ignoreChecks, sum);
    return;
  }
  const float len = segLength(path, stop);
  const float perp = perpDist(path, stop, pos);
  // The surplus area divided by the perpendicular distance is the length to step back: with a sum
  // of 5000, a budget of 4096 and a distance of 20, t is 45.2. On a line through the actor t is
  // the whole segment, and the min keeps the point from sliding past the segment's start.
  float t = perp > 0.0f ? (sum - path->areaBudget) / perp : len;
  t = std::min(t, len);
  float point[3];
  pointBackAlongSegment(path, stop, len, t, point);
  path->flags &= ~(ACTOR_PATH_FINISHED | PATH_LOOKAHEAD_REACHED_END);
  setLookahead(path, pos, point, ignoreChecks, t, stop, path->areaBudget);
}

// Drops the points the actor has passed along its direction of motion and slides startPoint up
// level with it. Without a motion the lookahead direction serves.
void advance(ActorPath* path, const float* pos, const float* motion) {
  float d[3];
  if (motion) {
    std::memcpy(d, motion, sizeof(d));
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (l <= 0.0f) return;
    for (float& c : d) c /= l;
  } else {
    std::memcpy(d, path->lookaheadDir, sizeof(d));
    // With no direction every point would count as passed.
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f) return;
  }
  // Signed distance of a point ahead of the actor along d; zero or less means it has been passed.
  auto ahead = [&](const float* p) {
    return (p[0] - pos[0]) * d[0] + (p[1] - pos[1]) * d[1] + (p[2] - pos[2]) * d[2];
  };
  const int32_t oldCount = path->pointCount;
  int32_t j = oldCount - 1;
  while (j > path->traversalIndex && ahead(path->points[j].pos) <= 0.0f) --j;
  // The furthest passed point stays as the new last point, because the current segment begins
  // there. With 6 points, 5 and 4 passed and 3 ahead, pointCount becomes 5 and the start moves to
  // point 4.
  const int32_t lastDropped = j + 1;
  if (lastDropped <= oldCount - 1 && lastDropped >= 1) {
    path->pointCount = int8_t(lastDropped + 1);
    std::memcpy(path->startPoint, path->points[lastDropped].pos, sizeof(path->startPoint));
    path->firstSegmentLength = path->points[lastDropped - 1].length;
    // The value -1 is a marker and is kept; a real count shrinks by the number of dropped points.
    if (path->insertedCount != -1)
      path->insertedCount = int8_t(std::max(0, path->insertedCount - (oldCount - path->pointCount)));
  }
  const int32_t n = path->pointCount;
  if (n < 2) return;
  const float a = ahead(path->startPoint) - 0.0001f;
  const float b = ahead(path->points[n - 2].pos);
  // Finds where the segment crosses the plane through the actor: a start 30 behind and a next
  // point 70 ahead put it 0.3 along, so s is 30 on a 100 unit segment. The small offset on a
  // avoids a zero divisor when both ends are level.
  const float s = (a - b) != 0.0f ? a / (a - b) * path->firstSegmentLength : path->firstSegmentLength;
  if (s < path->firstSegmentLength - 0.0001f) {
    // The start point is still ahead, so there is nothing to trim.
    if (s <= 0.0f) return;
    const PathPoint& next = path->points[n - 2];
    if (is3D(path)) {
      float v[3] = {next.pos[0] - path->startPoint[0], next.pos[1] - path->startPoint[1],
                    next.pos[2] - path->startPoint[2]};
      const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (l > 0.0f)
        for (int32_t k = 0; k < 3; ++k) path->startPoint[k] += v[k] / l * s;
    } else {
      // The height share has to be taken before firstSegmentLength is reduced below.
      const float f = s / path->firstSegmentLength;
      path->startPoint[0] += next.dir[0] * s;
      path->startPoint[1] += next.dir[1] * s;
      path->startPoint[2] += (next.pos[2] - path->startPoint[2]) * f;
    }
    path->firstSegmentLength -= s;
  } else if (n - 2 > path->traversalIndex) {
    std::memcpy(path->startPoint, path->points[n - 2].pos, sizeof(path->startPoint));
    path->firstSegmentLength = path->points[n - 3].length;
    path->pointCount = int8_t(n - 1);
    if (path->insertedCount > 0) --path->insertedCount;
  }
}

// The actor went back past the start point: walk the passed points back to
// where the actor stands, giving the walked area back to the budget.
void backtrack(ActorPath* path, const float* pos, const float* motion) {
  float d[2] = {path->lookaheadDir[0], path->lookaheadDir[1]};
  if (motion) {
    d[0] = motion[0];
    d[1] = motion[1];
  }
  const float dl = std::hypot(d[0], d[1]);
  if (dl <= 0.0f) return;
  d[0] /= dl;
  d[1] /= dl;
  auto ahead = [&](const float* p) { return (p[0] - pos[0]) * d[0] + (p[1] - pos[1]) * d[1]; };
  const int32_t n = path->pointCount, built = path->builtCount;
  // Walking back needs the passed points, which lie between pointCount and builtCount.
  if (n < 2 || built < n) return;
  float sum = -perpDist(path, n - 2, pos) * path->firstSegmentLength;
  // One step back returns about 17.6 percent of the budget at most: 1764.7 for a budget of 10000.
  const float limit = 0.17647052f * path->areaBudget;
  // Area is given back in full only after a clear check. An unconfirmed lookahead and leaving the
  // path each take a quarter off, so 1000 becomes 562.5 with both.
  auto give = [&](float area, bool offPath) {
    if (area <= 0.0f) return;
    if (!(path->flags & PATH_LOOKAHEAD_PASSED)) area *= 0.75f;
    if (offPath) area *= 0.75f;
    path->areaBudget = std::min(path->areaBudget + area, PATH_BUDGET_MAX);
  };
  // Puts the start point on the segment arriving at point j, s units back
  // from point j.
  auto placeOn = [&](int32_t j, float s) {
    const PathPoint& pj = path->points[j];
    const float* from = path->points[j + 1].pos;
    const float len = pj.length;
    path->startPoint[0] = pj.pos[0] - pj.dir[0] * s;
    path->startPoint[1] = pj.pos[1] - pj.dir[1] * s;
    path->startPoint[2] = pj.pos[2] + (from[2] - pj.pos[2]) * (len > 0.0f ? s / len : 0.0f);
    path->firstSegmentLength = s;
    path->pointCount = int8_t(j + 2);
  };
  for (int32_t j = n - 1;; ++j) {
    const float* pj = path->points[j].pos;
    // Over 256 units away, or 72 in height on a 2D path, the actor counts as off the path and the
    // walk ends at this point.
    if (dist2D(pj, pos) > 256.0f || (!is3D(path) && std::fabs(pj[2] - pos[2]) > 72.0f)) {
      path->flags |= PATH_OFF_PATH;
      std::memcpy(path->startPoint, pj, sizeof(path->startPoint));
      path->pointCount = int8_t(j + 1);
      path->firstSegmentLength = j >= 1 && j - 1 >= path->traversalIndex ? path->points[j - 1].length : 0.0f;
      if (!(path->flags & PATH_NO_BACKTRACK_BUDGET)) give(sum, true);
      return;
    }
    // A point level with or behind the actor ends the walk: the actor is on the segment that
    // leaves it. The distance along that segment is the offset divided by the cosine between the
    // two directions, so 10 behind at a cosine of 0.5 gives 20. The floor of 1e-3 stops a division
    // by zero or a sign flip, and the clamp keeps the result on the segment.
    if (ahead(pj) <= 0.0f && j >= 1) {
      // The actor stands on the segment from point j toward j - 1.
      const PathPoint& next = path->points[j - 1];
      const float s = std::clamp(-ahead(pj) / std::max(next.dir[0] * d[0] + next.dir[1] * d[1], 1e-3f), 0.0f,
                                 next.length);
      const float l = next.length;
      path->startPoint[0] = pj[0] + next.dir[0] * s;
      path->startPoint[1] = pj[1] + next.dir[1] * s;
      path->startPoint[2] = pj[2] + (next.pos[2] - pj[2]) * (l > 0.0f ? s / l : 0.0f);
      path->firstSegmentLength = l - s;
      path->pointCount = int8_t(j + 1);
      path->flags |= PATH_BACKTRACKED;
      give(sum, false);
      return;
    }
    // The oldest built point is reached and there is nothing further back, so the path starts
    // again from its beginning.
    if (j >= built - 1) {
      std::memcpy(path->startPoint, pj, sizeof(path->startPoint));
      path->pointCount = int8_t(built);
      path->firstSegmentLength = built >= 2 ? path->points[built - 2].length : 0.0f;
      path->flags |= PATH_BACKTRACKED;
      give(sum, false);
      return;
    }
    const float perp = perpDist(path, j, pos);
    const float a = perp * path->points[j].length;
    // This segment would use up the allowance, so the start goes only as far back as the remaining
    // area permits.
    if (sum + a >= limit && perp > 0.0f) {
      placeOn(j, std::clamp((limit - sum) / perp, 0.0f, path->points[j].length));
      path->flags |= PATH_BACKTRACKED;
      give(limit, false);
      return;
    }
    sum += a;
  }
}

// Takes the area of the walked segments off the budget: the walked part of the current one and all
// of those passed since the build. The result is at least 64, so a smaller budget is lifted to
// that.
void spendBudget(ActorPath* path, const float* pos) {
  if (path->pointCount == path->builtCount || path->pointCount < 2) return;
  const int32_t first = path->pointCount - 2;
  float spent = perpDist(path, first, pos) * (path->points[first].length - path->firstSegmentLength);
  for (int32_t i = path->pointCount - 1; i <= path->builtCount - 2; ++i)
    spent += perpDist(path, i, pos) * path->points[i].length;
  path->areaBudget = std::max(path->areaBudget - spent, 64.0f);
}

// Searches again from the actor to the stored goal with the options the path was built with, which
// its flags remember. If either end has no node nearby, the old path stays as it is.
void repath(ActorPath* path, const float* posWorld) {
  float goal[3];
  Path_GetGoalPos(path, goal);
  PathSearchRequest req;
  Path_ClearRequest(&req);
  req.path = path;
  req.startPos = posWorld;
  req.goalPos = goal;
  req.allowNegotiation = (path->flags & PATH_NEGOTIATION) != 0;
  req.useChokepoints = (path->flags & PATH_CHOKEPOINTS) != 0;
  req.startNode = Path_NearestNodeFromPoint(posWorld, path->contentMask, nullptr);
  req.goalNode = Path_NearestNodeFromPoint(goal, path->contentMask, nullptr);
  if (!req.startNode || !req.goalNode) return;
  PathCostParams params;
  Path_InitCostParams(&params, &req);
  Path_SearchToNode(&req, path->team, true, &params);
}

// Points the lookahead at the start point before the update, because Path_Update takes the
// lookahead direction as the motion when it is given none.
void resetLookahead(ActorPath* path, const float* posWorld, bool spend) {
  path->lookaheadIndex = int8_t(std::max(path->pointCount - 1, 0));
  path->lookaheadRemainder = 0.0f;
  path->sharpTurnIndex = -1;
  float local[3];
  std::memcpy(local, posWorld, sizeof(local));
  Path_WorldToLocal(path, local);
  setLookaheadVector(path, local, path->startPoint);
  Path_Update(path, posWorld, false, spend, true, nullptr);
}

// The old lookahead survives a rebuild as far as the new points allow:
// walking the new points from the start, the one best lined up with the
// old lookahead direction bounds the budget; a path that turns across the
// old lookahead line is followed afresh.
void keepLookaheadAfterRebuild(ActorPath* path, const float* posWorld) {
  float look[2] = {path->lookaheadDir[0], path->lookaheadDir[1]};
  const float lookLen = std::hypot(look[0], look[1]);
  if (path->lookaheadDist == 0.0f || lookLen <= 0.0f) {
    resetLookahead(path, posWorld, false);
    return;
  }
  look[0] /= lookLen;
  look[1] /= lookLen;
  float pos[3];
  std::memcpy(pos, posWorld, sizeof(pos));
  Path_WorldToLocal(path, pos);
  // Which side of the old lookahead line a point lies on, and how well the
  // direction to it lines up with the line.
  auto side = [&](const float* p) { return look[0] * (p[1] - pos[1]) - look[1] * (p[0] - pos[0]); };
  float prevSide = side(path->startPoint);
  float best = -2.0f;
  float bestArea = 0.0f;
  float sum = 0.0f;
  for (int32_t i = path->pointCount - 2; i >= path->traversalIndex && i >= 0; --i) {
    const float* p = path->points[i].pos;
    sum += segArea(path, i, pos);
    const float v[2] = {p[0] - pos[0], p[1] - pos[1]};
    const float len = std::hypot(v[0], v[1]);
    const float along = v[0] * look[0] + v[1] * look[1];
    // A point exactly at the actor gets -2, below any cosine, so it cannot win as the best aligned
    // one.
    const float align = len > 0.0f ? along / len : -2.0f;
    const float s = side(p);
    // The new path crosses the old line in front of the actor, so the old direction no longer
    // bounds anything and a plain update follows.
    if (along > 0.0f && prevSide != 0.0f && s != 0.0f && (s > 0.0f) != (prevSide > 0.0f)) {
      Path_Update(path, posWorld, false, true, true, nullptr);
      return;
    }
    if (sum >= path->areaBudget) {
      // The budget ran out on a point lined up no better than an earlier one. The lookahead is
      // reset, and if its check was not clear the budget is limited to the area up to the best
      // point, but not below 64.
      if (align <= best) {
        resetLookahead(path, posWorld, true);
        const float kept = std::max(bestArea, 64.0f);
        if (!(path->flags & PATH_LOOKAHEAD_PASSED) && kept < path->areaBudget) path->areaBudget = kept;
        return;
      }
      break;
    }
    if (align > best) {
      best = align;
      bestArea = sum;
    }
    // A point on the line leaves the last known side in place, so a crossing through it is still
    // noticed at the next point.
    if (s != 0.0f) prevSide = s;
  }
  resetLookahead(path, posWorld, false);
}

}  // namespace

void Path_KeepLookaheadAfterRebuild(ActorPath* path, const float* position) {
  keepLookaheadAfterRebuild(path, position);
}

// ---------------------------------------------------------------------------
// frames

void Path_WorldToLocal(const ActorPath* path, float* point) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  const float d[3] = {point[0] - ent->currentOrigin[0], point[1] - ent->currentOrigin[1],
                      point[2] - ent->currentOrigin[2]};
  for (int r = 0; r < 3; ++r) point[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
}

void Path_LocalToWorld(const ActorPath* path, float* point) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  // Rotation comes first and the origin is added after it, the reverse of Path_WorldToLocal.
  Path_DirLocalToWorld(path, point);
  for (int r = 0; r < 3; ++r) point[r] += ent->currentOrigin[r];
}

void Path_DirWorldToLocal(const ActorPath* path, float* dir) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  const float d[3] = {dir[0], dir[1], dir[2]};
  for (int r = 0; r < 3; ++r) dir[r] = d[0] * axis[r][0] + d[1] * axis[r][1] + d[2] * axis[r][2];
}

void Path_DirLocalToWorld(const ActorPath* path, float* dir) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  Axis axis;
  AnglesToAxis(ent->currentAngles, axis);
  const float d[3] = {dir[0], dir[1], dir[2]};
  // Sums the axes weighted by the components, the transpose of the step in Path_DirWorldToLocal.
  // Directions take no origin.
  for (int c = 0; c < 3; ++c) dir[c] = d[0] * axis[0][c] + d[1] * axis[1][c] + d[2] * axis[2][c];
}

// ---------------------------------------------------------------------------
// building and clearing

void Path_Init(ActorPath* path) {
  std::memset(path, 0, sizeof(*path));
  path->areaBudget = PATH_BUDGET_FRESH;
  path->avoidEntity = int16_t(ENTITYNUM_NONE);
  path->sharpTurnIndex = -1;
  path->blockerEntNum = int32_t(ENTITYNUM_NONE);
}

// Empties the path but keeps its flags, budget, goal and lookahead direction, which a rebuild
// still reads. The pointCount test keeps a second clear from releasing the traversal twice.
void Path_Clear(ActorPath* path) {
  if (path->pointCount > 0) {
    releaseTraversal(path);
    path->clearTime = G_GetTime();
  }
  std::memset(path->lastClearLookahead, 0, sizeof(path->lastClearLookahead));
  path->pointCount = 0;
  path->builtCount = 0;
  path->sharpTurnIndex = -1;
  path->stopSoon = 0;
  path->lookaheadHitsStairs = 0;
  path->frameEntity = 0;
}

// A raw copy that takes no hold of its own on the traversal node.
void Path_Backup(const ActorPath* path) { std::memcpy(&s_backup, path, sizeof(s_backup)); }

// Takes the traversal hold anew for the copied points. A hold of the path being overwritten is not
// released here, so that has to happen before the call.
void Path_Restore(ActorPath* path) {
  std::memcpy(path, &s_backup, sizeof(*path));
  if (path->pointCount > 0) holdTraversal(path);
}

uint32_t Path_TraversalCountOf(const PathNode* node) { return node->traversePathCount; }

// Converts the parent chain left by the search into path points and picks the first lookahead.
// Returns 1 on success. It returns 0, with the path left empty, when the chain does not lead to
// startNode or crosses a traversal that allowNegotiation forbids.
int32_t Path_BuildFromSearch(ActorPath* path, const float* startPos, const float* goalPos, PathNode* startNode,
                             PathNode* goalNode, bool keepGoalPos, bool allowNegotiation, bool useChokepoints) {
  // This must run before the old points go, as it measures the area walked on them.
  if (startPos) Path_CarryBudget(path, startPos);
  const bool hadPoints = path->pointCount > 0;
  const uint32_t oldFlags = path->flags;
  const int32_t oldFrame = path->frameEntity;

  // The path takes the frame of its start node's parent, and 0 means world space.
  const int32_t frame = int32_t(Path_NodeParentNum(startNode));
  const bool attached = frame != 0;
  // Positions come in through the new frame.
  path->frameEntity = frame;
  float start[3] = {0.0f, 0.0f, 0.0f};
  if (startPos) std::memcpy(start, startPos, sizeof(start));
  Path_WorldToLocal(path, start);

  // The goal end.
  const bool goal3D = Path_NodeIsKind(goalNode, kPath3DKinds);
  bool extra = false;
  float goalLocal[3];
  std::memcpy(goalLocal, goalNode->origin, sizeof(goalLocal));
  if (keepGoalPos && goalPos) {
    std::memcpy(goalLocal, goalPos, sizeof(goalLocal));
    Path_WorldToLocal(path, goalLocal);
    const float dx = goalLocal[0] - goalNode->origin[0], dy = goalLocal[1] - goalNode->origin[1],
                dz = goalLocal[2] - goalNode->origin[2];
    // Height counts only for a 3D goal node, so on a 2D one a goal straight above or below the
    // node needs no extra point.
    const float d = dx * dx + dy * dy + (goal3D ? dz * dz : 0.0f);
    extra = !(d < 0.000003f);
  }

  path->flags = 0;
  std::memcpy(path->buildStart, start, sizeof(start));

  // The same goal in world space before and after keeps its arrival deadline. An attached path,
  // old or new, or a moved goal clears the deadline and stores the goal again.
  if (!(hadPoints && !(oldFlags & PATH_ATTACHED) && !attached &&
        std::memcmp(goalLocal, path->endPos, sizeof(goalLocal)) == 0)) {
    path->arrivalDeadline = 0;
    float world[3];
    if (keepGoalPos && goalPos) {
      std::memcpy(world, goalLocal, sizeof(world));
      Path_LocalToWorld(path, world);
    } else {
      Path_GetNodeOrigin(goalNode, world);
    }
    // The goal is held in world space for now and converted once the points are built. In the
    // branch that skips this, both paths are in world space and that conversion changes nothing.
    std::memcpy(path->endPos, world, sizeof(world));
  }

  // Clear in the old frame so that the traversal count goes where it was.
  path->frameEntity = oldFrame;
  Path_Clear(path);
  path->frameEntity = frame;
  path->insertedCount = 0;
  path->traversalIndex = 0;

  // Walk the chain from the goal back to the start, keeping the last 32.
  PathNode* ring[ACTOR_PATH_MAX_POINTS];
  int32_t chainLen = 0;
  int32_t travChain = -1;
  for (PathNode* n = goalNode; n; ) {
    // The ring overwrites the oldest entries, which are the ones nearest the goal. A path that is
    // too long therefore loses its far end and still begins at the actor.
    ring[chainLen % ACTOR_PATH_MAX_POINTS] = n;
    ++chainLen;
    if (n == startNode) break;
    PathNode* p = Path_SearchParent(n);
    // The length test also ends the walk if the parents ever formed a loop.
    if (!p || chainLen > int32_t(MAX_PATH_NODES)) return 0;  // a chain the search did not leave
    if (isTraversalStep(p, n)) {
      if (!allowNegotiation) return 0;
      // Later matches overwrite earlier ones, and as the walk goes from goal to start, the
      // traversal nearest the start wins.
      travChain = chainLen;  // p's position in the chain
    }
    n = p;
  }
  const int32_t extraCount = extra ? 1 : 0;
  const int32_t total = chainLen + extraCount;
  // An extra goal point shifts the chain by one. Index 0 stands for no traversal.
  int32_t trav = travChain >= 0 ? travChain + extraCount : 0;
  int32_t dropped = 0;
  if (total > ACTOR_PATH_MAX_POINTS) {
    path->flags |= PATH_TRUNCATED;
    dropped = total - ACTOR_PATH_MAX_POINTS;
    // A traversal that fell among the dropped points becomes 0. Otherwise it moves with the rest:
    // 12 with 8 dropped becomes 4.
    trav = std::max(0, trav - dropped);
  }
  const int32_t count = total - dropped;
  for (int32_t j = 0; j < count; ++j) {
    const int32_t o = j + dropped;
    PathPoint& pt = path->points[j];
    // The goal point that belongs to no node; -1 tells later code to skip node lookups for it.
    if (o < extraCount) {
      std::memcpy(pt.pos, goalLocal, sizeof(pt.pos));
      pt.node = -1;
      continue;
    }
    const PathNode* n = ring[(o - extraCount) % ACTOR_PATH_MAX_POINTS];
    std::memcpy(pt.pos, n->origin, sizeof(pt.pos));
    pt.node = int32_t(Path_NodeIndex(n));
  }
  // The goal was close enough to its node to share a point, so that point takes the exact
  // requested position. After dropping, point 0 is not the goal node and must keep its own.
  if (dropped == 0 && !extra && keepGoalPos && goalPos) std::memcpy(path->points[0].pos, goalLocal, sizeof(goalLocal));

  if (Path_NodeIsKind(goalNode, kPath3DKinds) || Path_NodeIsKind(startNode, kPath3DKinds)) path->flags |= PATH_3D;
  if (attached) path->flags |= PATH_ATTACHED;
  path->traversalIndex = int8_t(trav);
  path->pointCount = int8_t(count);
  if (trav > 0) holdTraversal(path);

  // No segment leads to the last point, so its length and direction are 0 and the path starts on
  // it.
  PathPoint& last = path->points[count - 1];
  last.dir[0] = last.dir[1] = 0.0f;
  last.length = 0.0f;
  std::memcpy(path->startPoint, last.pos, sizeof(path->startPoint));
  for (int32_t i = 0; i + 1 < count; ++i) {
    PathPoint& pt = path->points[i];
    const float* from = path->points[i + 1].pos;
    const float v[3] = {pt.pos[0] - from[0], pt.pos[1] - from[1], pt.pos[2] - from[2]};
    const float l2 = std::hypot(v[0], v[1]);
    // Lengths are 3D on a 3D path, but the stored direction is 2D on both kinds.
    pt.length = is3D(path) ? std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) : l2;
    pt.dir[0] = l2 > 0.0f ? v[0] / l2 : 0.0f;
    pt.dir[1] = l2 > 0.0f ? v[1] / l2 : 0.0f;
  }
  path->firstSegmentLength = count >= 2 ? path->points[count - 2].length : 0.0f;
  path->builtCount = int8_t(count);
  if (allowNegotiation) path->flags |= PATH_NEGOTIATION;
  if (useChokepoints) path->flags |= PATH_CHOKEPOINTS;
  path->buildTime = G_GetTime();
  Path_WorldToLocal(path, path->endPos);

  // With no position to look from, or a budget of 0, the points are built and the lookahead is
  // left alone.
  if (path->areaBudget == 0.0f || !startPos) return 1;
  if (!(oldFlags & (PATH_REBUILD_FULL | PATH_REBUILD_CORNER | PATH_REBUILD_KEEP))) {
    keepLookaheadAfterRebuild(path, startPos);
    return 1;
  }
  path->skipSegments = 0;
  if (oldFlags & PATH_REBUILD_FULL) {
    path->areaBudget = PATH_BUDGET_FRESH;
  } else {
    path->areaBudget = 4096.0f;
    s_cornerMode = (oldFlags & PATH_REBUILD_CORNER) != 0;
  }
  // With a zero direction advance returns at once, so the update looks ahead from the path's start
  // without dropping points.
  std::memset(path->lookaheadDir, 0, sizeof(path->lookaheadDir));
  Path_Update(path, startPos, false, false, true, nullptr);
  // The flag is shared by the whole file and has to be off again before another path is updated.
  s_cornerMode = false;
  path->skipSegments = 0;
  return 1;
}

// Removes the n points nearest the goal, which have the lowest indices, and shifts the others
// down. Passing n above pointCount removes all of them.
void Path_RemoveGoalPoints(ActorPath* path, int32_t n, bool keepGoalPos) {
  if (n <= 0 || path->pointCount <= 0) return;
  n = std::min<int32_t>(n, path->pointCount);
  path->pointCount = int8_t(path->pointCount - n);
  path->builtCount = int8_t(std::max(0, path->builtCount - n));
  if (path->insertedCount != -1) path->insertedCount = int8_t(std::max(0, path->insertedCount - n));
  path->lookaheadIndex = int8_t(path->lookaheadIndex - n);
  if (path->lookaheadIndex < 0) {
    path->lookaheadIndex = 0;
    path->lookaheadRemainder = 0.0f;
  }
  if (path->traversalIndex > 0) {
    // The traversal node is among the removed points, or would land on index 0, which means none.
    // It is released before the memmove, while its index still finds the right point.
    if (path->traversalIndex - n < 1) {
      releaseTraversal(path);
      path->traversalIndex = 0;
    } else {
      path->traversalIndex = int8_t(path->traversalIndex - n);
    }
  }
  // A single point cannot form a segment, so the path collapses to one nodeless point at the
  // start.
  if (path->pointCount < 2) {
    PathPoint& p0 = path->points[0];
    std::memcpy(p0.pos, path->startPoint, sizeof(p0.pos));
    p0.node = -1;
    p0.dir[0] = p0.dir[1] = 0.0f;
    p0.length = 0.0f;
    path->pointCount = 1;
    path->builtCount = 1;
    path->firstSegmentLength = 0.0f;
  } else {
    // builtCount is already reduced and includes the passed points, so those move too: 8 built
    // points less 3 moves 5.
    std::memmove(&path->points[0], &path->points[n], sizeof(PathPoint) * size_t(path->builtCount));
  }
  // With keepGoalPos the wanted goal outlives the cut, so a later search can still aim for it.
  if (!keepGoalPos) std::memcpy(path->endPos, path->points[0].pos, sizeof(path->endPos));
  // The path is now short on purpose, so a low point count must not ask for a new search.
  path->flags &= ~PATH_TRUNCATED;
  path->arrivalDeadline = 0;
}

// Makes segment i the current one. The caller sets startPoint and firstSegmentLength, as
// Path_Resync does.
void Path_SetStartIndex(ActorPath* path, int32_t i) {
  const int32_t newCount = std::min(i + 2, int32_t(ACTOR_PATH_MAX_POINTS));
  if (path->insertedCount != -1)
    path->insertedCount = int8_t(std::max(0, path->insertedCount + (newCount - path->pointCount)));
  path->pointCount = int8_t(newCount);
}

// Credits the budget with the area walked since the build, up to the passed point nearest the
// position. The sum stops growing once it exceeds PATH_BUDGET_FRESH.
void Path_CarryBudget(ActorPath* path, const float* position) {
  const int32_t n = path->pointCount;
  if (n < 2 || path->traversalIndex >= n - 1) return;
  float pos[3];
  std::memcpy(pos, position, sizeof(pos));
  Path_WorldToLocal(path, pos);
  float sum = perpDist(path, n - 2, pos) * (path->points[n - 2].length - path->firstSegmentLength);
  float best = dist2D(path->points[n - 2].pos, pos);
  float carried = 0.0f;
  for (int32_t i = n - 1; i < path->builtCount && sum <= PATH_BUDGET_FRESH; ++i) {
    const float d = dist2D(path->points[i].pos, pos);
    if (d < best) {
      best = d;
      carried = sum;
    }
    // The last built point has no segment leading to it and adds nothing.
    if (i + 1 < path->builtCount) sum += perpDist(path, i, pos) * path->points[i].length;
  }
  path->areaBudget = std::min(path->areaBudget + carried, PATH_BUDGET_MAX);
}

void Path_CutAtBadplace(ActorPath* path, int32_t team) {
  // Teams above 3 use 3, and a team below 1 has no blocked links to look for.
  const int32_t badTeam = std::min(team, 3);
  if (badTeam < 1) return;
  for (int32_t i = path->pointCount - 1; i >= 1; --i) {
    const int32_t a = path->points[i].node, b = path->points[i - 1].node;
    if (a < 0 || b < 0) continue;
    if (Path_LinkBlockedForTeam(uint32_t(a), uint32_t(b), badTeam)) {
      // Walking from the start, the first blocked link ends the path just before it: if the link
      // from point 3 to point 2 is blocked, points 0 to 2 go and point 3 becomes the end. The
      // original goal is kept.
      Path_RemoveGoalPoints(path, i, true);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// following

void Path_FindLookahead(ActorPath* path, const float* position, bool ignoreChecks) {
  float pos[3];
  std::memcpy(pos, position, sizeof(pos));
  Path_WorldToLocal(path, pos);
  findLookaheadLocal(path, pos, ignoreChecks);
}

// The step that follows the path. Position and motion come in world space. The actor's place
// relative to the start point decides between walking back and moving forward, and the lookahead
// is then chosen from the new start.
void Path_Update(ActorPath* path, const float* position, bool ignoreChecks, bool spend, bool backtrack,
                 const float* motion) {
  if (path->pointCount <= 0) return;
  float pos[3];
  std::memcpy(pos, position, sizeof(pos));
  Path_WorldToLocal(path, pos);
  path->flags &= ~(PATH_OFF_PATH | PATH_BACKTRACKED);

  // Nothing is left but the traversal point or the goal, so the actor heads straight for the start
  // point with no check.
  if (path->traversalIndex == path->pointCount - 1) {
    setLookaheadVector(path, pos, path->startPoint);
    path->flags |= ACTOR_PATH_FINISHED | PATH_LOOKAHEAD_REACHED_END;
    path->lookaheadIndex = path->traversalIndex;
    path->lookaheadRemainder = 0.0f;
    return;
  }

  float m[3] = {path->lookaheadDir[0], path->lookaheadDir[1], 0.0f};
  bool suppressed = false;
  if (motion && !isZero(motion)) {
    std::memcpy(m, motion, sizeof(m));
    Path_DirWorldToLocal(path, m);
    if (path->frameEntity) m[2] = 0.0f;
    const float l = std::hypot(m[0], m[1]);
    if (l > 0.0f) {
      m[0] /= l;
      m[1] /= l;
    }
    // Motion at more than about 85 degrees from the lookahead direction is not progress along the
    // path and may not drop points.
    if (m[0] * path->lookaheadDir[0] + m[1] * path->lookaheadDir[1] <= 0.08f) suppressed = true;
  }
  // For its first 250 ms a new path does not advance unless one of its checks has been clear.
  if (!(path->flags & PATH_LOOKAHEAD_EVER_PASSED) && G_GetTime() - path->buildTime < 251) suppressed = true;

  const float towardStart = m[0] * (path->startPoint[0] - pos[0]) + m[1] * (path->startPoint[1] - pos[1]);
  // The start point lies ahead in the direction of motion, so the actor is behind it. The global
  // qualifier is needed because the parameter hides the function's name.
  if (towardStart > 0.0f) {
    if (backtrack && path->areaBudget >= 64.0f) ::backtrack(path, pos, motion && !isZero(motion) ? m : nullptr);
  } else {
    // Tested before advancing. The new search replaces this update, so the function leaves without
    // touching the lookahead.
    if (Path_FirstLinkDisconnected(path) ||
        ((path->flags & PATH_TRUNCATED) && path->pointCount < PATH_REPATH_BELOW)) {
      repath(path, position);
      return;
    }
    // While the last check was not clear, a budget over 16384 holds the advance back until blocked
    // checks have cut it down.
    if (!suppressed && ((path->flags & PATH_LOOKAHEAD_PASSED) || path->areaBudget <= 16384.0f))
      advance(path, pos, motion && !isZero(motion) ? m : nullptr);
    if (spend) spendBudget(path, pos);
  }
  findLookaheadLocal(path, pos, ignoreChecks);
}

void Path_SetTightLookahead(ActorPath* path, bool on) {
  if (on)
    path->flags |= PATH_TIGHT_LOOKAHEAD;
  else
    path->flags &= ~PATH_TIGHT_LOOKAHEAD;
}

// Catches the path up after a move from oldPos to newPos. It looks at up to three points nearest
// the start and takes the first one that was ahead of the old position; if the new one has passed
// it and is still close, the path starts there.
void Path_Resync(ActorPath* path, const float* oldPos, const float* newPos) {
  if (path->pointCount <= 0) return;
  if (dist2D(oldPos, newPos) > 1.0f) {
    float o[3], nw[3];
    std::memcpy(o, oldPos, sizeof(o));
    std::memcpy(nw, newPos, sizeof(nw));
    Path_WorldToLocal(path, o);
    Path_WorldToLocal(path, nw);
    const float mv[2] = {nw[0] - o[0], nw[1] - o[1]};
    // With 8 points and no traversal this tests points 7, 6 and 5.
    const int32_t lo = std::max(int32_t(path->traversalIndex) + 1, path->pointCount - 3);
    for (int32_t i = path->pointCount - 1; i >= lo; --i) {
      const float* p = path->points[i].pos;
      if ((p[0] - o[0]) * mv[0] + (p[1] - o[1]) * mv[1] <= 0.0f) continue;
      const bool aheadOfNew = (p[0] - nw[0]) * mv[0] + (p[1] - nw[1]) * mv[1] > 0.0f;
      if (!aheadOfNew && dist2D(p, nw) <= 256.0f && std::fabs(p[2] - nw[2]) <= 72.0f &&
          i > path->traversalIndex) {
        Path_SetStartIndex(path, i - 1);
        std::memcpy(path->startPoint, p, sizeof(path->startPoint));
        path->firstSegmentLength = i >= 1 ? path->points[i - 1].length : 0.0f;
      }
      break;
    }
  }
  // Lifts a nearly spent budget to 1024, so the lookahead from the new place is not stuck right in
  // front of the actor.
  path->areaBudget = std::max(path->areaBudget, 1024.0f);
  Path_Update(path, newPos, false, false, false, nullptr);
}

// ---------------------------------------------------------------------------
// queries

PathNode* Path_GetTraversalNode(const ActorPath* path) {
  if (path->traversalIndex <= 0) return nullptr;
  return Path_NodeFromIndex(path->points[path->traversalIndex].node);
}

bool Path_GetTraversalInfo(const ActorPath* path, AnimScriptInfo* out) {
  const PathNode* node = Path_GetTraversalNode(path);
  if (!node) return false;
  out->handle = node->traverseScript;
  out->zero = 0;
  out->animscript = node->names[PATH_NAME_ANIMSCRIPT];
  return true;
}

void Path_GetGoalPos(const ActorPath* path, float* out) {
  std::memcpy(out, path->endPos, 3 * sizeof(float));
  Path_LocalToWorld(path, out);
}

void Path_GetStartPoint(const ActorPath* path, float* out) {
  std::memcpy(out, path->startPoint, 3 * sizeof(float));
  Path_LocalToWorld(path, out);
}

void Path_GetPoint(const ActorPath* path, int32_t i, float* out) {
  // The index is checked against the array and not against pointCount, so passed points can be
  // read too.
  if (i < 0 || i >= ACTOR_PATH_MAX_POINTS) i = 0;
  std::memcpy(out, path->points[i].pos, 3 * sizeof(float));
  Path_LocalToWorld(path, out);
}

// Tests the link under the current segment, from the last counted point to the next one. Points
// without a node and pairs without a link count as connected.
bool Path_FirstLinkDisconnected(const ActorPath* path) {
  const int32_t n = path->pointCount;
  if (n < 2) return false;
  const PathNode* a = Path_NodeFromIndex(path->points[n - 1].node);
  const int32_t b = path->points[n - 2].node;
  if (!a || b < 0) return false;
  const PathLink* links = Path_NodeLinks(a);
  for (uint32_t i = 0; i < a->linkCount; ++i)
    if (links[i].nodeNum == uint32_t(b)) return links[i].disconnectCount != 0;
  return false;
}

bool Path_NeedsRepath(const ActorPath* path) {
  return Path_FirstLinkDisconnected(path) ||
         ((path->flags & PATH_TRUNCATED) && path->pointCount < PATH_REPATH_BELOW);
}

bool Path_StartsDownhill(const ActorPath* path) {
  const int32_t n = path->pointCount;
  return n >= 2 && path->points[n - 1].pos[2] > path->points[n - 2].pos[2] + 4.0f;
}

// Measures from the actor through the lookahead to the goal, with 128 added for a traversal. The
// remainder is the distance from the lookahead to the end of its segment, so 100 to the lookahead,
// 20 left and one 50 unit segment give 170.
bool Path_RemainingLengthExceeds(const ActorPath* path, float d) {
  float sum = path->lookaheadDist + path->lookaheadRemainder;
  if (Path_HasTraversal(path)) sum += 128.0f;
  for (int32_t i = path->lookaheadIndex - 1; i >= 0; --i) sum += segLength(path, i);
  return sum > d;
}

// Unlike Path_RemainingLengthExceeds, this measures only up to the traversal point. An empty path
// counts as short.
bool Path_ShorterThan(const ActorPath* path, float d) {
  if (path->pointCount <= 0) return true;
  float sum = path->lookaheadDist + path->lookaheadRemainder;
  if (path->lookaheadIndex == path->traversalIndex) return sum < d;
  for (int32_t i = path->lookaheadIndex - 1; i >= path->traversalIndex; --i) sum += segLength(path, i);
  return sum < d;
}

// Moves the position in the plane by up to 60 units toward the lookahead, never past it, and
// leaves its height alone. On false the position is unchanged.
bool Path_PredictPosition(const ActorPath* path, float* position) {
  if (path->pointCount < 2 || (path->flags & ACTOR_PATH_FINISHED)) return false;
  const float step = std::min(path->lookaheadDist, 60.0f);
  float dir[3] = {path->lookaheadDir[0], path->lookaheadDir[1], 0.0f};
  Path_DirLocalToWorld(path, dir);
  position[0] += dir[0] * step;
  position[1] += dir[1] * step;
  return true;
}

bool Path_OnNodeLink(const ActorPath* path) {
  const int32_t n = path->pointCount;
  if (n - 1 <= path->traversalIndex || n < 2) return false;
  if (path->points[n - 1].node < 0 || path->points[n - 2].node < 0) return false;
  if ((path->flags & PATH_OFF_PATH) || path->areaBudget <= 0.001f) return false;
  // With no point passed and the start still on the first node, the actor has not yet moved onto
  // the link.
  return n != path->builtCount || std::memcmp(path->startPoint, path->points[n - 1].pos, sizeof(path->startPoint)) != 0;
}

namespace {
constexpr uint32_t kCoverLikeKinds = 0x3FFCu | (1u << NODE_SCRIPTED) | (1u << NODE_TURRET) | (1u << NODE_GUARD) |
                                     (1u << NODE_COVER_UP_3D) | (1u << NODE_COVER_RIGHT_3D) |
                                     (1u << NODE_COVER_LEFT_3D) | (1u << NODE_EXPOSED_3D) | (1u << NODE_SCRIPTED_3D);
}

uint32_t Path_GetAllowedStances(const ActorPath* path) {
  const int32_t n = path->pointCount;
  if (n <= 0) return 7;
  int32_t first = n - 1;
  // Once startPoint has left the last point, that node is behind the actor and the search begins
  // with the next one.
  if (std::memcmp(path->startPoint, path->points[n - 1].pos, sizeof(path->startPoint)) != 0) --first;
  for (int32_t i = first; i >= path->traversalIndex && i >= 0; --i) {
    const PathNode* node = Path_NodeFromIndex(path->points[i].node);
    if (node && !Path_NodeIsKind(node, kCoverLikeKinds)) return Path_GetNodeAllowedStances(node);
  }
  // No node ahead could decide, so the one behind the actor is asked last.
  const PathNode* startNode = Path_NodeFromIndex(path->points[n - 1].node);
  if (!startNode || Path_NodeIsKind(startNode, kCoverLikeKinds)) return 7;
  return Path_GetNodeAllowedStances(startNode);
}

// Cuts the path where it first leaves the goal volume, keeping the last point inside as the new
// goal. Returns 0 if the start is already outside, and 1 otherwise, even when nothing was cut.
int32_t Path_CutAtGoalVolume(ActorPath* path, const ActorGoal* goal) {
  float p[3];
  Path_GetStartPoint(path, p);
  if (!Actor_PointInGoal(p, goal)) return 0;
  for (int32_t i = path->pointCount - 2; i >= 0; --i) {
    Path_GetPoint(path, i, p);
    if (!Actor_PointInGoal(p, goal)) {
      Path_RemoveGoalPoints(path, i + 1, false);
      break;
    }
  }
  return 1;
}

namespace {

// Squared 2D distance from p to the segment a-b, or -1 where the height at
// the nearest point differs by 80 or more.
float segmentDistSq(const float* p, const float* a, const float* b) {
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len2 = dx * dx + dy * dy;
  float t = len2 > 0.0f ? ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2 : 0.0f;
  // The clamp makes the nearest point one of the ends when the position lies beyond the segment.
  t = std::clamp(t, 0.0f, 1.0f);
  const float q[3] = {a[0] + dx * t, a[1] + dy * t, a[2] + (b[2] - a[2]) * t};
  if (std::fabs(q[2] - p[2]) >= 80.0f) return -1.0f;
  return (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]);
}

bool near(const float* p, const float* a, const float* b, float r2) {
  const float d = segmentDistSq(p, a, b);
  // The test for 0 or more rejects the -1 that marks too great a height difference.
  return d >= 0.0f && d <= r2;
}

}  // namespace

// Tests the route still to be walked: to the lookahead, from there to the end of its segment, then
// segment by segment to the goal. Within 1 unit of the goal nothing is left to pass by.
bool Path_PassesNear(const ActorPath* path, const float* from, const float* point, float radiusSq) {
  if (path->pointCount <= 0) return false;
  float f[3] = {from[0], from[1], from[2]};
  float pt[3] = {point[0], point[1], point[2]};
  Path_WorldToLocal(path, f);
  Path_WorldToLocal(path, pt);
  const float* goal = path->endPos;
  const float gd[3] = {goal[0] - f[0], goal[1] - f[1], goal[2] - f[2]};
  if (gd[0] * gd[0] + gd[1] * gd[1] + gd[2] * gd[2] <= 1.0f) return false;
  if (path->flags & ACTOR_PATH_FINISHED) return near(pt, f, goal, radiusSq);
  float look[3];
  for (int32_t k = 0; k < 2; ++k) look[k] = f[k] + path->lookaheadDir[k] * path->lookaheadDist;
  // On a 2D path the z of the direction is the slope, on a 3D one a unit
  // component: either way it scales with the distance.
  look[2] = f[2] + path->lookaheadDir[2] * path->lookaheadDist;
  if (near(pt, f, look, radiusSq)) return true;
  const int32_t li = std::clamp<int32_t>(path->lookaheadIndex, 0, path->pointCount - 1);
  if (near(pt, look, path->points[li].pos, radiusSq)) return true;
  for (int32_t i = li - 1; i >= 0; --i)
    if (near(pt, path->points[i + 1].pos, path->points[i].pos, radiusSq)) return true;
  return false;
}

// The same area walk as findLookaheadLocal, but with the caller's area and without a trace, and
// the path is not changed. A smaller area gives a direction closer to the path's line.
void Path_GetSmoothedDir(const ActorPath* path, const float* position, float area, float* dirOut) {
  float pos[3] = {position[0], position[1], position[2]};
  Path_WorldToLocal(path, pos);
  const int32_t n = path->pointCount;
  const float* target = nullptr;
  float point[3];
  float sum = 0.0f;
  for (int32_t i = n - 2; i >= path->traversalIndex && i >= 0; --i) {
    const float a = segArea(path, i, pos);
    sum += a;
    if (sum < area) continue;
    const float len = segLength(path, i);
    const float perp = perpDist(path, i, pos);
    const float t = std::min(perp > 0.0f ? (sum - area) / perp : len, len);
    pointBackAlongSegment(path, i, len, t, point);
    target = point;
    break;
  }
  if (!target) {
    if (n <= 0) {
      dirOut[0] = dirOut[1] = dirOut[2] = 0.0f;
      return;
    }
    target = path->traversalIndex == n - 1 ? path->startPoint : path->points[path->traversalIndex].pos;
  }
  // On a 2D path the height is left out, so the direction is flat in the path's frame before it is
  // turned to world space.
  float d[3] = {target[0] - pos[0], target[1] - pos[1], is3D(path) ? target[2] - pos[2] : 0.0f};
  const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (float& c : d) c = l > 0.0f ? c / l : 0.0f;
  Path_DirLocalToWorld(path, d);
  std::memcpy(dirOut, d, sizeof(d));
}

// ---------------------------------------------------------------------------
// more queries and frame helpers

void Path_GetPointDir(const ActorPath* path, int32_t i, float* out) {
  if (i < 0 || i >= ACTOR_PATH_MAX_POINTS) i = 0;
  out[0] = path->points[i].dir[0];
  out[1] = path->points[i].dir[1];
  out[2] = 0.0f;
  Path_DirLocalToWorld(path, out);
}

// On a 2D path z is a slope, so the result is longer than 1 where the path climbs or falls.
void Path_GetLookaheadDir(const ActorPath* path, float* out) {
  std::memcpy(out, path->lookaheadDir, 3 * sizeof(float));
  Path_DirLocalToWorld(path, out);
}

void Path_GetLastClearLookahead(const ActorPath* path, float* out) {
  std::memcpy(out, path->lastClearLookahead, 3 * sizeof(float));
  Path_LocalToWorld(path, out);
}

void Path_GetBuildStart(const ActorPath* path, float* out) {
  std::memcpy(out, path->buildStart, 3 * sizeof(float));
  Path_LocalToWorld(path, out);
}

// Goes through full axes instead of subtracting angles, so a pitched or rolled frame comes out
// right too.
void Path_AnglesWorldToLocal(const ActorPath* path, float* angles) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  Axis world, frame, local;
  AnglesToAxis(angles, world);
  AnglesToAxis(ent->currentAngles, frame);
  for (int i = 0; i < 3; ++i)
    for (int r = 0; r < 3; ++r)
      local[i][r] = world[i][0] * frame[r][0] + world[i][1] * frame[r][1] + world[i][2] * frame[r][2];
  AxisToAngles(local, angles);
}

void Path_AnglesLocalToWorld(const ActorPath* path, float* angles) {
  const GameEntity* ent = frameEntity(path);
  if (!ent) return;
  Axis local, frame, world;
  AnglesToAxis(angles, local);
  AnglesToAxis(ent->currentAngles, frame);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c)
      world[i][c] = local[i][0] * frame[0][c] + local[i][1] * frame[1][c] + local[i][2] * frame[2][c];
  AxisToAngles(world, angles);
}

// Expects endPos in world space. A second call would apply the frame twice.
void Path_RelocalizeGoalPos(ActorPath* path) { Path_WorldToLocal(path, path->endPos); }

// ---------------------------------------------------------------------------
// the sight search along the path

void Path_InitSightSearch(const ActorPath* path, PathSightSearch* state) {
  if (path->pointCount <= 0) return;
  // The first step adds -2 to this index and so lands on the last point, the start of the path.
  // The search then tests every second point.
  state->index = path->pointCount + 1;
  state->step = -2;
}

// Tests one point per call, returning 1 while the search goes on and 0 when it is over. With 8
// points the order is 7, 5, 3, 1, 0; if point 3 sees the target, point 4, which was skipped, is
// tested next.
int32_t Path_SightSearchStep(ActorPath* path, PathSightSearch* state, Actor* actor, float maxRangeSq,
                             const float* target, int32_t ignoreEnt) {
  const int32_t n = path->pointCount;
  const int32_t t = state->index + state->step;
  if (n <= 0 || t < 0 || t >= n) return 0;
  float eye[3];
  if (t == n - 1)
    Path_GetStartPoint(path, eye);
  else
    Path_GetPoint(path, t, eye);
  // The sight check is made from 64 units above the path point.
  eye[2] += 64.0f;
  const bool sees = Actor_CanSeePointWithin(actor, eye, target, maxRangeSq, ignoreEnt);
  if (state->step > 0) {
    // The point before t saw the target: the path ends at whichever of the
    // two is nearer the start.
    Path_RemoveGoalPoints(path, sees ? t : state->index, false);
    return 0;
  }
  if (sees) {
    // The target is visible from the start, so no walking is needed and the path shrinks to that
    // one point.
    if (t == n - 1) {
      Path_RemoveGoalPoints(path, t, false);
      return 0;
    }
    state->index = t;
    state->step = 1;
    return 1;
  }
  // Not even the goal sees the target, so the whole path is of no use.
  if (t == 0) {
    Actor_ClearPath(actor);
    return 0;
  }
  state->index = t;
  // Another step of -2 from point 1 would jump past the goal, so the last step is a single one.
  if (t == 1) state->step = -1;
  return 1;
}
