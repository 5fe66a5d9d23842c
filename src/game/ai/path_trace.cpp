/*
 * Sweeps capsule volumes to decide whether a straight move can be walked, and builds lookahead
 * tests, early turns and detours around listed entities on that answer. A flat walk is a loop of
 * horizontal sweeps, where a ground check after each stop settles the height of the next one,
 * while a 3D path gets a single sweep. Path points are kept in the path's own space and run from
 * the goal end at index 0 back toward the start, so world positions are converted on the way in
 * and out. A detour is walked in full before it is spliced in, and counts, lengths and lookahead
 * are then renewed together.
 */
#include "game/ai/path_trace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "collision/cm_public.h"
#include "collision/cm_records.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "game/g_traces.h"

namespace {

// Path_TraceMove takes this bit out of its mask once it accepts an actor in the way, so the rest
// of that walk no longer stops at such contents.
constexpr uint32_t kActorContents = 0x4000;
constexpr uint32_t kSentientContents = 0x2000000;
constexpr uint32_t kEntityFlagRotatingFrame = 0x80;

// Each volume is a midpoint followed by half sizes: this one spans 0 to 72 in height, the centred
// one -36 to 36, and the raised one 10 to 72, which leaves a step of 10 free below it.
const bounds kDefaultVolume{{0.0f, 0.0f, 36.0f}, {15.0f, 15.0f, 36.0f}};
const bounds kCentredVolume{{0.0f, 0.0f, 0.0f}, {15.0f, 15.0f, 36.0f}};
const bounds kRaisedVolume{{0.0f, 0.0f, 41.0f}, {15.0f, 15.0f, 31.0f}};

// Traces through the path's frame entity follow its model when it asks.
void trace(TraceResult* tr, const float* start, const float* end, const bounds* vol, int32_t ignoreEnt,
           uint32_t mask, int32_t frameEntity) {
  // Any number outside this range, including 0 and the reserved top numbers, means no frame entity
  // and takes the plain capsule trace below.
  if (frameEntity >= 1 && frameEntity <= 3997) {
    const GameEntity* ent = G_GetEntity(uint32_t(frameEntity));
    if (ent && ent->inUse && (ent->eFlags & kEntityFlagRotatingFrame)) {
      TraceOptions options{0, 1, 0, 0};
      G_TraceCapsuleEx(tr, start, end, vol, ignoreEnt, mask, &options);
      return;
    }
  }
  G_TraceCapsule(tr, start, end, vol, ignoreEnt, int32_t(mask));
}

inline void lerp(const float* a, const float* b, float f, float* out) {
  for (int32_t k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * f;
}

}  // namespace

bool Trace_HitStairs(const TraceResult* tr) {
  return tr->fraction < 1.0f && (tr->surfaceFlags & SURF_STAIRS) != 0 && tr->normal[2] >= 0.0f;
}

// The sweep is 72 units long, so a fraction of 0.25 puts the point back at its own height: 18 -
// 0.25 * 72 = 0. A smaller fraction raises it, a larger one lowers it.
bool Path_GroundCheck(float* point, int32_t ignoreEnt, uint32_t mask, uint8_t* stairs, int32_t frameEntity) {
  const float start[3] = {point[0], point[1], point[2] + 18.0f};
  const float end[3] = {point[0], point[1], point[2] - 54.0f};
  TraceResult tr;
  trace(&tr, start, end, &kDefaultVolume, ignoreEnt, mask, frameEntity);
  // The point moves before the verdict, so a caller that gets false still finds it changed, 54
  // units lower when nothing was hit.
  lerp(start, end, tr.fraction, point);
  if (tr.fraction >= 1.0f) return false;
  if (Trace_HitStairs(&tr)) {
    if (stairs) *stairs = 1;
    return true;
  }
  return tr.normal[2] > 0.7f;
}

int32_t Path_TraceCapsuleOnce(const float* start, const float* end, int32_t ignoreEnt, uint32_t mask,
                              uint8_t* stairs, bool centred, float* endOut, int32_t frameEntity) {
  // Without the centred volume the sweep stays at the start's height and the end's own height is
  // ignored, so the caller has to judge the rise.
  float e[3] = {end[0], end[1], centred ? end[2] : start[2]};
  TraceResult tr;
  trace(&tr, start, e, centred ? &kCentredVolume : &kRaisedVolume, ignoreEnt, mask, frameEntity);
  if (endOut) lerp(start, e, tr.fraction, endOut);
  if (tr.startSolid) return 0;
  if (tr.fraction >= 1.0f) return 1;
  if (Trace_HitStairs(&tr)) {
    if (stairs) *stairs = 1;
    // A stairs hit counts as passable although the sweep stopped short; endOut then holds the
    // stopping point, not the end.
    return 1;
  }
  return 0;
}

// Alternates sweep and ground check until a sweep runs free. endOut follows the progress and is
// left untouched if the walk fails before its first stop is accepted, so callers that need a value
// must fill it beforehand.
bool Path_TraceMove(const float* start, const float* end, int32_t ignoreEnt, uint32_t mask, float* endOut,
                    float stepHeight, bool allowStartSolid, bool is3D, uint8_t* stairs, int32_t frameEntity) {
  if (stairs) *stairs = 0;
  if (is3D) {
    float out[3];
    const int32_t ok = Path_TraceCapsuleOnce(start, end, ignoreEnt, mask, stairs, true, out, frameEntity);
    if (endOut) std::memcpy(endOut, out, sizeof(out));
    return ok != 0;
  }
  // The step height is cut from the bottom while the top stays at 72: a step of 10 gives midpoint
  // 41 and half height 31, spanning 10 to 72.
  const bounds vol{{0.0f, 0.0f, 36.0f + stepHeight * 0.5f}, {15.0f, 15.0f, 36.0f - stepHeight * 0.5f}};
  float s[3] = {start[0], start[1], start[2]};
  // Sweeps are level; the real height of the end matters only in the rise test after the loop.
  float e[3] = {end[0], end[1], start[2]};
  float out[3] = {start[0], start[1], start[2]};
  bool lastShortWasStairs = false;
  // Each pass either ends the walk or climbs; a walk that climbs this often
  // is no walk.
  for (int32_t pass = 0;; ++pass) {
    if (pass >= 64) return false;
    TraceResult tr;
    trace(&tr, s, e, &vol, ignoreEnt, mask, frameEntity);
    if (tr.startSolid && !allowStartSolid) return false;
    // Stopping at 99 percent keeps the next sweep from starting against the surface just hit: a
    // 100 unit sweep with fraction 0.5 advances 49.5. A free sweep is shortened in the same way.
    lerp(s, e, 0.99f * tr.fraction, out);
    if (!tr.allSolid && tr.fraction >= 1.0f) {
      if (endOut) std::memcpy(endOut, out, sizeof(out));
      break;
    }
    const bool stairsHit = Trace_HitStairs(&tr);
    const uint16_t hit = Trace_GetEntityHitId(&tr);
    const GameEntity* hitEnt = hit < ENTITYNUM_WORLD ? G_GetEntity(hit) : nullptr;
    // A sentient without an actor blocks the walk. An actor with movemode 0 blocks too, unless it
    // is waiting for the entity that walks. This branch skips the minimum advance test, since
    // stopping close to an actor says nothing about the ground.
    if (hitEnt && hitEnt->sentient) {
      const Actor* actor = hitEnt->actor;
      if (!actor) return false;
      if (actor->movemode == 0) {
        const GameEntity* waits = actor->waitsForEnt;
        if (!waits || int32_t(waits->number) != ignoreEnt) return false;
      }
      mask &= ~kActorContents;
    } else {
      const float dx = out[0] - s[0], dy = out[1] - s[1];
      // An advance under 15 units ends the walk unless it stopped at stairs, and two short stairs
      // stops in a row end it as well. Without this, a wall would be climbed one step per pass.
      const bool shortMove = dx * dx + dy * dy < PATH_MIN_WALK_ADVANCE_SQ;
      if (shortMove) {
        if (!stairsHit || lastShortWasStairs) return false;
        lastShortWasStairs = true;
      } else {
        lastShortWasStairs = false;
      }
    }
    uint8_t groundStairs = 0;
    // This also drops the stopping point onto the ground, and the height chosen below depends on
    // that.
    if (!Path_GroundCheck(out, ignoreEnt, mask, &groundStairs, frameEntity)) return false;
    float raise = stepHeight;
    if (stairsHit) {
      if (stairs) *stairs = 1;
      raise = PATH_STAIRS_RAISE;
    }
    const float oldZ = s[2];
    // When the ground is level with or above the sweep, the next sweep rises by the raise;
    // otherwise it comes down to the ground. With a step of 10, sweep height 0 over ground 4
    // continues at 10, while sweep height 20 over ground 4 continues at 4.
    const float z = oldZ <= out[2] ? oldZ + raise : out[2];
    s[0] = out[0];
    s[1] = out[1];
    s[2] = z;
    e[2] = z;
    if (endOut) std::memcpy(endOut, out, sizeof(out));
  }
  // Here out still has the height of the last sweep. Only an end too far above it is refused; an
  // end far below passes this test.
  if (end[2] > out[2] + PATH_MAX_RISE) return false;
  const bool ok = Path_GroundCheck(out, ignoreEnt, mask, stairs, frameEntity);
  // Written again because the ground check moved the point, and written even when that check
  // fails.
  if (endOut) std::memcpy(endOut, out, sizeof(out));
  return ok;
}

bool Path_LookaheadClear(ActorPath* path, const float* from, const float* to) {
  uint32_t mask = path->contentMask & ~kSentientContents;
  // With detour points inserted and an avoided entity that is no actor, the general path mask
  // replaces the path's own.
  if (path->insertedCount != 0 && path->insertedCount != -1 && path->avoidEntity != int16_t(ENTITYNUM_NONE)) {
    const GameEntity* avoid = G_GetEntity(uint32_t(path->avoidEntity));
    if (avoid && !avoid->actor) mask = PATH_TRACE_MASK & ~kSentientContents;
  }
  // Badplaces are tested only while the path is not already in one, since a path that starts
  // inside could otherwise never lead out.
  if (!(path->flags & ACTOR_PATH_IN_BADPLACE) && path->lookaheadIndex > 0 &&
      path->lookaheadIndex < path->pointCount) {
    const PathNode* node = Path_NodeFromIndex(path->points[path->lookaheadIndex].node);
    if (node && node->badplaceTeams != 0) {
      // Teams above 3 share the last bit: team 5 is clamped to 3 and tests mask 8. A negative team
      // skips the test.
      const int32_t team = std::min(path->team, 3);
      if (team >= 0 && Badplace_SegmentBlocked(from, to, 1u << team)) return false;
    }
  }
  // No entity is ignored here, so an actor with movemode 0 on the segment blocks it whatever it
  // waits for. The stairs flag on the path is rewritten by each call that gets this far.
  return Path_TraceMove(from, to, int32_t(ENTITYNUM_NONE), mask, nullptr, PATH_WALK_STEP, true,
                        (path->flags & PATH_3D) != 0, &path->lookaheadHitsStairs, path->frameEntity);
}

// Works in path space up to the final trace. It picks a heading, projects a turning point T along
// it, then tests the way from T toward the next goal. dirOut is written only on success.
bool Path_CheckSharpTurn(ActorPath* path, const float* origin, const float* angles, int32_t stairsState,
                         float speed, const PathSharpTurnLimits* limits, float* dirOut) {
  const bool d3 = (path->flags & PATH_3D) != 0;
  float forward[3];
  AngleVectors(angles, forward, nullptr, nullptr);
  Path_DirWorldToLocal(path, forward);
  float o[3] = {origin[0], origin[1], origin[2]};
  Path_WorldToLocal(path, o);
  const float* L = path->lookaheadDir;
  const float a = forward[0] * L[0] + forward[1] * L[1] + (d3 ? forward[2] * L[2] : 0.0f);
  const float dist = path->lookaheadDist;
  // 0.94 is the cosine of about 20 degrees: an actor already facing along a lookahead of more than
  // 100 units has nothing to turn for.
  if (a >= 0.94f && dist > 100.0f) return false;
  if (stairsState == 1) return false;
  if (path->avoidEntity != int16_t(ENTITYNUM_NONE)) return false;
  if (a >= 0.94f && (path->flags & ACTOR_PATH_FINISHED)) return false;
  const float* trav = path->traversalIndex == path->pointCount - 1 ? path->startPoint
                                                                   : path->points[path->traversalIndex].pos;
  if (std::hypot(path->startPoint[0] - trav[0], path->startPoint[1] - trav[1]) < limits->tooCloseToDest) return false;
  const float* lcl = path->lastClearLookahead;
  if (lcl[0] == 0.0f && lcl[1] == 0.0f && lcl[2] == 0.0f) return false;
  const int32_t li = path->lookaheadIndex;
  // An index that has already fired, is out of range or has no node clears the remembered turning
  // point, so the next index starts without the distance limit further down.
  if (path->sharpTurnIndex == li || li < 0 || li >= path->pointCount || path->points[li].node < 0) {
    path->lastSharpTurnPoint[0] = path->lastSharpTurnPoint[1] = 0.0f;
    return false;
  }
  float f[3];
  const float a2 = forward[0] * L[0] + forward[1] * L[1];
  // When the actor faces away from the lookahead, its own facing gives the horizontal heading,
  // because that is where its momentum carries it; the slope still comes from the lookahead.
  if (a < 0.94f || a2 < 0.707f) {
    f[0] = forward[0];
    f[1] = forward[1];
    f[2] = L[2];
  } else {
    f[0] = L[0];
    f[1] = L[1];
    f[2] = L[2];
  }
  {
    const float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    if (l <= 0.0f) return false;
    for (float& c : f) c /= l;
  }
  float D[3];
  float goal[3];
  std::memcpy(goal, path->points[li].pos, sizeof(goal));
  // Within 150 units the turn is measured from the last clear lookahead to the path point itself.
  // Farther out, that last clear lookahead serves as the goal and the turn is measured from the
  // actor to it.
  if (dist <= 150.0f) {
    for (int32_t k = 0; k < 3; ++k) D[k] = path->points[li].pos[k] - lcl[k];
    if (!d3) D[2] = 0.0f;
    if (a < 0.94f && D[0] == 0.0f && D[1] == 0.0f && D[2] == 0.0f)
      for (int32_t k = 0; k < 3; ++k) D[k] = lcl[k] - o[k];
    if (D[0] * D[0] + D[1] * D[1] + D[2] * D[2] < 1.0f) return false;
    if (!d3 && li < path->builtCount - 1) {
      const PathPoint& p = path->points[li];
      const float* after = path->points[li + 1].pos;
      const float sx = p.pos[0] - after[0], sy = p.pos[1] - after[1];
      // The vector from the next point toward the start to this one is the path's travel direction
      // here; a turn that runs against it would send the actor backward.
      if (D[0] * sx + D[1] * sy < 0.0f) return false;
    }
  } else {
    for (int32_t k = 0; k < 3; ++k) D[k] = lcl[k] - o[k];
    std::memcpy(goal, lcl, sizeof(goal));
  }
  {
    const float l = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (l <= 0.0f) return false;
    for (float& c : D) c /= l;
  }
  // 0.866 is the cosine of 30 degrees: anything gentler is left to normal steering.
  if (f[0] * D[0] + f[1] * D[1] + f[2] * D[2] >= 0.866f) return false;
  const float reach = std::min(dist, limits->lookaheadDist);
  float T[3] = {o[0] + f[0] * reach, o[1] + f[1] * reach, o[2] + f[2] * reach};
  if (dist > 10.0f) {
    const float* last = path->lastSharpTurnPoint;
    if (last[0] != 0.0f || last[1] != 0.0f) {
      // The radius around the last turning point shrinks with speed: 15 units at speed 150, 7.5 at
      // 300 and 30 at 75.
      const float r = speed != 0.0f ? 15.0f * 150.0f / speed : 15.0f;
      if (std::hypot(last[0] - T[0], last[1] - T[1]) < r) return false;
    }
    // Remembered before the trace, so a turn the trace refuses is not tried again until T has
    // moved out of the radius.
    path->lastSharpTurnPoint[0] = T[0];
    path->lastSharpTurnPoint[1] = T[1];
  }
  float E[3] = {goal[0] - T[0], goal[1] - T[1], goal[2] - T[2]};
  const float m = std::sqrt(E[0] * E[0] + E[1] * E[1] + E[2] * E[2]);
  // Index 0 is the goal end; with less than 32 units left there, the turn is not worth making.
  if (m < 32.0f && li == 0) return false;
  if (m > 0.0f)
    for (float& c : E) c /= m;
  const float post = std::min(m, limits->postLookaheadDist);
  float S[3] = {T[0] + E[0] * post, T[1] + E[1] * post, T[2] + E[2] * post};
  Path_LocalToWorld(path, T);
  Path_LocalToWorld(path, S);
  float gw[3] = {goal[0], goal[1], goal[2]};
  Path_LocalToWorld(path, gw);
  const uint32_t mask = path->contentMask & ~kSentientContents;
  float traceEnd[3] = {S[0], S[1], d3 ? S[2] : T[2]};
  TraceResult tr;
  trace(&tr, T, traceEnd, d3 ? &kCentredVolume : &kRaisedVolume, int32_t(ENTITYNUM_NONE), mask, path->frameEntity);
  if (tr.startSolid) return false;
  bool pass;
  if (tr.fraction >= 1.0f) {
    // The 2D sweep is level and says nothing about the goal's height, so a rise or drop above 72
    // is refused separately. A stairs hit below skips this test.
    pass = d3 || std::fabs(gw[2] - T[2]) <= PATH_MAX_RISE;
  } else {
    pass = Trace_HitStairs(&tr);
  }
  if (!pass) return false;
  Path_DirLocalToWorld(path, D);
  std::memcpy(dirOut, D, sizeof(D));
  path->sharpTurnIndex = int8_t(li);
  return true;
}

int32_t Path_TraceMoveWithEntities(const float* start, const float* end, const int32_t* entities, int32_t count,
                                   int32_t ignoreEnt, uint32_t mask, bool is3D, float* endOut, int32_t frameEntity) {
  const float e[3] = {end[0], end[1], is3D ? end[2] : start[2]};
  const bounds& vol = is3D ? kCentredVolume : kRaisedVolume;
  CmBounds cmVol;
  std::memcpy(&cmVol, &vol, sizeof(cmVol));
  for (int32_t i = 0; i < count; ++i) {
    // The world and the reserved numbers above it have no box to test against, so they are skipped
    // here.
    if (entities[i] < 0 || entities[i] >= int32_t(ENTITYNUM_WORLD)) continue;
    const GameEntity* ent = G_GetEntity(uint32_t(entities[i]));
    if (!ent || !ent->inUse) continue;
    CmBounds entBox;
    std::memcpy(&entBox, &ent->box, sizeof(entBox));
    TraceResult tr;
    // Tests the entity's box alone, independent of the mask, so a listed entity blocks even if the
    // mask would let the walk through it.
    CM_TransformedEntityBoxTraceInit(&tr, start, e, &cmVol, &entBox, ent->contents, ent->currentOrigin,
                                     ent->currentAngles);
    if (tr.fraction < 1.0f || tr.startSolid) {
      if (endOut) std::memcpy(endOut, start, 3 * sizeof(float));
      return 2;
    }
  }
  return Path_TraceMove(start, end, ignoreEnt, mask, endOut, PATH_WALK_STEP, true, is3D, nullptr, frameEntity) ? 0
                                                                                                              : 1;
}

// ---------------------------------------------------------------------------
// detours

namespace {

constexpr float kDetourRejoinRange = 37.5f;
constexpr float kDetourBackOff = 15.0f;
// Room for the rejoin point and the two detour points.
constexpr int32_t kDetourLastLookahead = ACTOR_PATH_MAX_POINTS - 4;

struct DetourCtx {
  ActorPath* path;
  const int32_t* entities;
  int32_t count;
  int32_t ignoreEnt;
  uint32_t mask;
  bool is3D;

  int32_t walk(const float* from, const float* to, float* endOut) const {
    return Path_TraceMoveWithEntities(from, to, entities, count, ignoreEnt, mask, is3D, endOut, path->frameEntity);
  }
  // A wall (1) and a listed entity (2) both count as not passable; callers that must tell them
  // apart use walk.
  bool passable(const float* from, const float* to) const {
    float end[3];
    return walk(from, to, end) == 0;
  }
};

inline bool sameXY(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1]; }

// Direction and 2D length of the segment arriving at point i from i + 1.
void setIncoming(ActorPath* path, int32_t i) {
  PathPoint& pt = path->points[i];
  const float* from = path->points[i + 1].pos;
  const float v[2] = {pt.pos[0] - from[0], pt.pos[1] - from[1]};
  // Two points at the same place give length 0 and a zero direction instead of a division by zero.
  const float l = std::hypot(v[0], v[1]);
  pt.length = l;
  pt.dir[0] = l > 0.0f ? v[0] / l : 0.0f;
  pt.dir[1] = l > 0.0f ? v[1] / l : 0.0f;
}

void setPoint(PathPoint* pt, const float* pos) {
  std::memcpy(pt->pos, pos, sizeof(pt->pos));
  pt->node = -1;
  pt->dir[0] = pt->dir[1] = 0.0f;
  pt->length = 0.0f;
}

// Everything beyond point k toward the start end gives way to B and A
// (world positions); the actor stands at the new start point.
void rejoinAt(ActorPath* path, int32_t k, const float* aWorld, const float* bWorld, const float* actorWorld) {
  float a[3], b[3], actor[3];
  std::memcpy(a, aWorld, sizeof(a));
  std::memcpy(b, bWorld, sizeof(b));
  std::memcpy(actor, actorWorld, sizeof(actor));
  Path_WorldToLocal(path, a);
  Path_WorldToLocal(path, b);
  Path_WorldToLocal(path, actor);

  if (path->traversalIndex > k) {
    // The traversal lay behind the rejoin point: the detour leaves it out.
    PathNode* node = Path_NodeFromIndex(path->points[path->traversalIndex].node);
    // The node counts the paths that traverse it, so the count has to be given back when this path
    // drops the traversal.
    if (node && node->traversePathCount > 0) --node->traversePathCount;
    path->traversalIndex = 0;
  }
  path->insertedCount = 0;
  int32_t n = k + 1;
  const float* prev = path->points[k].pos;
  // B goes in before A because points run back toward the start. A point equal to its predecessor
  // is left out, so insertedCount ends between 0 and 2.
  if (!sameXY(b, prev)) {
    setPoint(&path->points[n++], b);
    ++path->insertedCount;
    prev = b;
  }
  if (!sameXY(a, prev)) {
    setPoint(&path->points[n++], a);
    ++path->insertedCount;
  }
  // Runs once all points are in place, since each segment reads its successor. With k = 3 and both
  // inserted, B is 4 and A is 5; points 3 and 4 get segments and point 5, the last, gets none.
  for (int32_t i = k; i + 1 < n; ++i) setIncoming(path, i);
  PathPoint& last = path->points[n - 1];
  last.dir[0] = last.dir[1] = 0.0f;
  last.length = 0.0f;
  // As after a build, with the actor where it stands as the start point.
  std::memcpy(path->startPoint, actor, sizeof(actor));
  path->firstSegmentLength = n >= 2 ? path->points[n - 2].length : 0.0f;
  path->flags &= ~(ACTOR_PATH_FINISHED | PATH_LOOKAHEAD_PASSED | PATH_LOOKAHEAD_REACHED_END |
                   PATH_LOOKAHEAD_PASSED_TWICE);
  path->pointCount = int8_t(n);
  path->builtCount = int8_t(n);
  path->areaBudget = std::min(path->areaBudget, 512.0f);
  Path_KeepLookaheadAfterRebuild(path, actorWorld);
}

// Makes room before a point is inserted after the lookahead index.
void roomAfterLookahead(ActorPath* path) {
  // Dropping goal points shifts the lookahead index down, so callers must read it again
  // afterwards.
  if (path->lookaheadIndex > kDetourLastLookahead)
    Path_RemoveGoalPoints(path, path->lookaheadIndex - kDetourLastLookahead, true);
}

}  // namespace

// Walks actor to A (side) and A to B (rejoin), then tries in turn the path point at index, one
// nearby point closer to the start, and the lookahead segment. The first way that is clear is
// spliced in by rejoinAt.
bool Path_InsertDetour(ActorPath* path, const float* actorPos, const float* sidePoint, const float* rejoinPoint,
                       int32_t index, const int32_t* entities, int32_t count, int32_t ignoreEnt, uint32_t mask,
                       bool tryLookahead) {
  const int32_t n = path->pointCount;
  if (n < 1 || index < 0 || index >= n) return false;
  const DetourCtx ctx{path, entities, count, ignoreEnt, mask, (path->flags & PATH_3D) != 0};

  float a[3], b[3];
  // Preset because the walk may fail without writing its end. The result is ignored on purpose: a
  // blocked walk still yields the point it reached, or the start.
  std::memcpy(a, actorPos, sizeof(a));
  ctx.walk(actorPos, sidePoint, a);
  std::memcpy(b, a, sizeof(b));
  ctx.walk(a, rejoinPoint, b);

  // Rejoining at an index below the traversal would cut the traversal out of the path, so these
  // two attempts are skipped then.
  if (index >= path->traversalIndex) {
    float p[3];
    Path_GetPoint(path, index, p);
    if (ctx.passable(b, p)) {
      rejoinAt(path, index, a, b, actorPos);
      return true;
    }
    const int32_t inserted = path->insertedCount > 0 ? path->insertedCount : 0;
    // Skips the points nearest the start, including those of an earlier detour: with n = 10, index
    // = 2 and nothing inserted, i runs from 4 to 7; with two inserted, from 4 to 5. Only the first
    // point within range of the actor is tried.
    for (int32_t i = index + 2; i < n - 2 - inserted; ++i) {
      Path_GetPoint(path, i, p);
      if (std::hypot(p[0] - actorPos[0], p[1] - actorPos[1]) > kDetourRejoinRange) continue;
      if (ctx.passable(b, p)) {
        rejoinAt(path, i, a, b, actorPos);
        return true;
      }
      break;
    }
  }
  if (!tryLookahead) return false;

  // Back onto the lookahead segment, from a little short of B.
  float bBack[3];
  {
    const float v[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // When A and B are no more than 15 units apart, backing off would pass A, so A itself is used.
    if (l <= kDetourBackOff) {
      std::memcpy(bBack, a, sizeof(bBack));
    } else {
      for (int32_t k = 0; k < 3; ++k) bBack[k] = b[k] + v[k] / l * kDetourBackOff;
    }
  }
  const int32_t li = path->lookaheadIndex;
  if (li < 0 || li >= n) return false;
  float q[3];
  Path_GetPoint(path, li, q);
  float dir[3] = {path->lookaheadDir[0], path->lookaheadDir[1], ctx.is3D ? path->lookaheadDir[2] : 0.0f};
  Path_DirLocalToWorld(path, dir);
  const float dist = path->lookaheadDist;
  const float e[3] = {actorPos[0] + dir[0] * dist, actorPos[1] + dir[1] * dist, q[2]};

  float end[3];
  const int32_t toLookahead = ctx.walk(bBack, e, end);
  if (toLookahead == 0) {
    if (!ctx.passable(e, q)) return false;
    roomAfterLookahead(path);
    const int32_t at = path->lookaheadIndex;
    if (at + 1 >= ACTOR_PATH_MAX_POINTS) return false;
    // Split the lookahead segment where the lookahead point lies.
    PathPoint& pq = path->points[at];
    // The remainder is the distance from the lookahead's path point back to the split.
    const float t = path->lookaheadRemainder;
    const float* segStart = at == path->pointCount - 2  ? path->startPoint
                            : at + 1 < path->pointCount ? path->points[at + 1].pos
                                                        : pq.pos;
    const float len = at == path->pointCount - 2 ? path->firstSegmentLength : pq.length;
    // Height is interpolated over the segment: a remainder of 30 on a length of 120 puts the split
    // a quarter of the way from the point's height to the segment start's.
    float split[3] = {pq.pos[0] - t * pq.dir[0], pq.pos[1] - t * pq.dir[1],
                      pq.pos[2] + (segStart[2] - pq.pos[2]) * (len > 0.0f ? std::min(t / len, 1.0f) : 0.0f)};
    setPoint(&path->points[at + 1], split);
    // rejoinAt only renews segments from the split on, so this shortened one is set here; its
    // direction stays the same.
    pq.length = t;
    path->lookaheadIndex = int8_t(at + 1);
    path->lookaheadRemainder = 0.0f;
    rejoinAt(path, at + 1, a, b, actorPos);
    return true;
  }
  if (toLookahead != 2) return false;

  // Blocked by a listed entity: past it along the lookahead line.
  const float along = (bBack[0] - actorPos[0]) * dir[0] + (bBack[1] - actorPos[1]) * dir[1] + kDetourBackOff;
  const float e2[3] = {actorPos[0] + dir[0] * along, actorPos[1] + dir[1] * along, e[2]};
  {
    const float v[3] = {e2[0] - bBack[0], e2[1] - bBack[1], e2[2] - bBack[2]};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A leg that is almost vertical is no walk, even if its ends are clear.
    if (l > 0.0f && std::fabs(v[2] / l) > 0.9f) return false;
  }
  if (!ctx.passable(bBack, e2) || !ctx.passable(e2, q)) return false;
  roomAfterLookahead(path);
  const int32_t at = path->lookaheadIndex;
  if (at + 1 >= ACTOR_PATH_MAX_POINTS) return false;
  float local[3] = {e2[0], e2[1], e2[2]};
  Path_WorldToLocal(path, local);
  setPoint(&path->points[at + 1], local);
  // This point lies off the old segment, so the direction changes along with the length, unlike in
  // the split above.
  setIncoming(path, at);
  rejoinAt(path, at + 1, a, b, actorPos);
  return true;
}
