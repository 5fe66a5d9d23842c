// Actor movement: the slide-and-step mover of actor bodies, its ground
// trace and stairs state, moving ground, and the post-move events.
#include "game/ai/actor_move.h"
#include "core/math/math_vector.h"
#include "game/ai/actor_negotiation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_events.h"
#include "bgame/bg_trajectory.h"
#include "collision/cm_public.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_types.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/ai_entity.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_pmove.h"
#include "game/g_sentry.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"

namespace {

// Scales the velocity removed into a surface a little past the full amount, so the body leaves it
// slightly. At 100 units a second straight into a wall, clipVelocity takes away 100.1 and leaves
// 0.1 pointing outward.
constexpr float OVERBOUNCE = 1.001f;
constexpr float WALKABLE_Z = 0.7f;
constexpr int32_t MAX_BUMPS = 4;
constexpr int32_t MAX_CLIP_PLANES = 5;
// Normals closer than this, about 8 degrees, count as the same surface in slideMove, which then
// nudges the velocity instead of spending another plane slot.
constexpr float SAME_PLANE_DOT = 0.99f;
// Any plane the velocity leaves at less than this rate is clipped against, so a move running
// parallel to a surface is clipped too, not just one heading into it.
constexpr float INTO_PLANE_DOT = 0.1f;
constexpr float GROUND_PROBE_RAISE = 10.0f;
constexpr float GROUND_PROBE_DROP = 18.0f;
constexpr float GROUND_MOVED_REACH = 18.0f;
constexpr float GROUND_HULL_SHRINK = 5.0f;
constexpr float GROUND_PLANE_MIN_Z = 0.3f;
constexpr float WALK_MAX_UP_SPEED = 200.0f;
constexpr float FOLIAGE_MIN_SPEED = 40.0f;
constexpr float FOLIAGE_SPEED_RANGE = 140.0f;
constexpr int32_t FOLIAGE_FORGET_MS = 500;

// Scratch state of the move in progress, shared through g_ctx by the ground trace, the slides and
// the step logic. beginMove clears it, and stepSlideMove copies the whole struct to undo a try.
// There is a single instance, so two moves cannot be interleaved.
struct ActorMoveContext {
  ActorMotion* m;
  float frameTime;
  int32_t walking;
  // Nonzero while groundTrace holds a surface to clip against. It is separate from walking: a body
  // stuck in solid ground can be walking without a usable plane.
  int32_t groundPlane;
  TraceResult groundTrace;
  float impactSpeed;
  float startOrigin[3];
  float startVelocity[3];
  // A copy of the record's mask. groundTrace may drop player bodies from it, which then holds for
  // the rest of this move and leaves the record's own mask alone.
  uint32_t contentMask;
  float stepHeight;
};

ActorMoveContext g_ctx;
ActorStandOnFunc g_standOn;
ActorFootstepSink g_footstepSink;

// ---- small vector helpers ----
void copy3(float* to, const float* from) { std::memcpy(to, from, 3 * sizeof(float)); }
void zero3(float* v) { v[0] = v[1] = v[2] = 0.0f; }
void ma3(const float* a, float s, const float* b, float* out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + s * b[k];
}
// Returns the old length. A zero vector is left as it is and returns 0, so callers can test for it
// without a division by zero.
float normalize3(float* v) {
  const float len = std::sqrt(Vec3Dot(v, v));
  if (len != 0.0f) {
    for (int k = 0; k < 3; ++k) v[k] /= len;
  }
  return len;
}
float distSq3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return Vec3Dot(d, d);
}

// Entity 0 is excluded here but accepted by entityInUse. A body with ground number 0 is therefore
// neither on an entity by onEntity nor on the world or nothing by onWorldOrNone.
bool isEntityNumber(uint32_t n) { return n >= 1 && n < ENTITYNUM_WORLD; }
bool onEntity(const ActorMotion* m) { return isEntityNumber(m->groundEntNum); }
bool onWorldOrNone(const ActorMotion* m) {
  return m->groundEntNum == ENTITYNUM_WORLD || m->groundEntNum == ENTITYNUM_NONE;
}

GameEntity* entityInUse(uint32_t n) {
  if (n >= ENTITYNUM_WORLD) return nullptr;
  GameEntity* ent = G_GetEntity(n);
  return ent && ent->inUse ? ent : nullptr;
}

// The world and "none" pass, as does everything while no test is installed. The installed test can
// only refuse an entity that exists.
bool mayStandOn(uint32_t n) {
  if (n >= ENTITYNUM_WORLD) return true;
  const GameEntity* ent = G_GetEntity(n);
  return !ent || !g_standOn || g_standOn(ent);
}

bool isMoverOrVehicle(uint32_t n) {
  const GameEntity* ent = entityInUse(n);
  return ent && (ent->eType == ET_SCRIPTMOVER || ent->eType == ET_VEHICLE);
}

// Takes the up direction from the ground entity's present angles, whereas moveUp uses the one
// stored in the motion record. Without an entity in use it is plain +z.
void groundUp(const ActorMotion* m, float* up) {
  const GameEntity* ground = entityInUse(m->groundEntNum);
  if (!ground) {
    up[0] = up[1] = 0.0f;
    up[2] = 1.0f;
    return;
  }
  float forward[3];
  float right[3];
  AngleVectors(ground->currentAngles, forward, right, up);
}

// The record's up: +z unless it stands on an entity.
void moveUp(const ActorMotion* m, float* up) {
  if (onEntity(m) && Vec3Dot(m->up, m->up) > 0.0f) {
    copy3(up, m->up);
  } else {
    up[0] = up[1] = 0.0f;
    up[2] = 1.0f;
  }
}

void trace(TraceResult* tr, const float* start, const float* end, const float* mid, const float* half,
           const ActorMotion* m, uint32_t mask, bool followModel) {
  bounds box;
  copy3(box.midPoint, mid);
  copy3(box.halfSize, half);
  TraceOptions options{};
  options.capsuleFollowsModel = followModel ? 1 : 0;
  G_TraceCapsuleEx(tr, start, end, &box, m->entnum, mask, &options);
}

// Lowering the centre and the half height by the same amount keeps the feet where they are and
// takes twice that off the top. A box from 0 to 72 (centre 36, half 36) becomes 31 and 31, which
// spans 0 to 62.
void hullOf(const ActorMotion* m, float* mid, float* half) {
  copy3(mid, m->boxMid);
  copy3(half, m->boxHalf);
  mid[2] -= GROUND_HULL_SHRINK;
  half[2] -= GROUND_HULL_SHRINK;
}

// The ground hull trace with the walkable rules of the ground: against the
// up direction on a mover or vehicle, and any upward stairs surface.
void traceGround(TraceResult* tr, const float* start, const float* end, const ActorMotion* m, uint32_t mask) {
  float mid[3];
  float half[3];
  hullOf(m, mid, half);
  // This is the ground from before the trace. Only a body already on an entity has a hit mover or
  // vehicle judged against its up direction; otherwise the trace's own walkable result stands. The
  // stairs rule comes last and so overrides both.
  const bool entityGround = onEntity(m);
  trace(tr, start, end, mid, half, m, mask, entityGround);
  if (tr->fraction < 1.0f && entityGround && isMoverOrVehicle(tr->hitId)) {
    float up[3];
    moveUp(m, up);
    tr->walkable = Vec3Dot(tr->normal, up) > WALKABLE_Z ? 1 : 0;
  }
  if (tr->fraction < 1.0f && (tr->surfaceFlags & ACTOR_SURF_STAIRS) && tr->normal[2] >= 0.0f) tr->walkable = 1;
}

// Collects entities touched during the move, each once. The world and "none" are skipped, as are
// further entities once the list is full.
void addTouch(ActorMotion* m, uint32_t entnum) {
  if (entnum >= ENTITYNUM_WORLD) return;
  if (m->touchedCount >= ACTOR_MAX_TOUCHED_ENTITIES) return;
  const GameEntity* ent = G_GetEntity(entnum);
  // A client that itself stands on an entity is not recorded as touched.
  if (ent && ent->client && isEntityNumber(ent->groundEntityNum)) return;
  for (int32_t i = 0; i < m->touchedCount; ++i) {
    if (m->touched[i] == static_cast<int32_t>(entnum)) return;
  }
  m->touched[m->touchedCount++] = static_cast<int32_t>(entnum);
}

// Stores what stopped the body and where it was at that moment. Without a normal the planar normal
// is zero. The slides check blockRecorded before calling, so the first block of a slide is kept.
void recordBlock(ActorMotion* m, uint32_t entnum, const float* normal2, bool stuck) {
  m->blockEntNum = static_cast<int32_t>(entnum);
  m->blockPos[0] = m->pos[0];
  m->blockPos[1] = m->pos[1];
  m->blockNormal[0] = normal2 ? normal2[0] : 0.0f;
  m->blockNormal[1] = normal2 ? normal2[1] : 0.0f;
  m->stuckInSolid = stuck ? 1 : 0;
}
bool blockRecorded(const ActorMotion* m) { return m->blockEntNum != static_cast<int32_t>(ENTITYNUM_NONE); }

// Turns a velocity along a surface. `in` and `out` may be the same array, which is why each branch
// computes its scalar before writing anything.
void clipVelocity(const float* in, const float* n, bool walkable, float* out, float overbounce) {
  // On walkable ground a mostly planar velocity is tilted onto the slope instead of projected, and
  // its own vertical part is dropped. With (100, 0, 0) on the normal (-0.6, 0, 0.8) the result is
  // (80, 0, 60), still 100 long, so walking uphill costs no speed.
  if (walkable && in[0] * in[0] + in[1] * in[1] >= in[2] * in[2]) {
    const float z = -(in[0] * n[0] + in[1] * n[1]);
    out[0] = in[0] * n[2];
    out[1] = in[1] * n[2];
    out[2] = z;
    return;
  }
  float b = Vec3Dot(in, n);
  b = b < 0.0f ? b * overbounce : b / overbounce;
  for (int k = 0; k < 3; ++k) out[k] = in[k] - n[k] * b;
}

// ---- ground ------------------------------------------------------------------

bool groundMoved(const ActorMotion* m) {
  const GameEntity* ground = entityInUse(m->groundEntNum);
  if (!ground) return false;
  return distSq3(ground->currentOrigin, m->groundEntOrigin) >= 1e-6f ||
         distSq3(ground->currentAngles, m->groundEntAngles) >= 1e-6f;
}

// Chooses the ground probe: along the platform's up on request, a raised and long one for a
// grounded body that is not rising, else a short one straight down.
void probeEnds(const ActorMotion* m, bool alongUp, float* start, float* end) {
  copy3(start, m->pos);
  copy3(end, m->pos);
  if (alongUp) {
    float up[3];
    groundUp(m, up);
    ma3(m->pos, GROUND_MOVED_REACH, up, start);
    ma3(m->pos, -GROUND_MOVED_REACH, up, end);
    return;
  }
  if (m->velocity[2] <= 0.0f && m->groundEntNum != ENTITYNUM_NONE) {
    start[2] += GROUND_PROBE_RAISE;
    end[2] -= GROUND_PROBE_DROP;
  } else {
    // A rising or airborne body is probed only a quarter unit down. The long probe would pull it
    // onto ground it has not reached yet.
    end[2] -= 0.25f;
  }
}

void noGround(ActorMotion* m, bool moved) {
  g_ctx.walking = 0;
  g_ctx.groundPlane = 0;
  // When the ground entity has moved, a body that lost contact stops walking but keeps the entity
  // as its ground and the stored placement. Swimmers lose theirs in either case.
  if (moved && !m->swimmer) return;
  m->groundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  zero3(m->groundEntOrigin);
  zero3(m->groundEntAngles);
}

// Finds the ground before the slide, sets `walking` and `groundPlane`, and puts the body onto the
// surface it hit. The velocity it reads is still the last move's, because the new one is set from
// the displacement afterwards.
void groundTrace(ActorMotion* m) {
  const uint16_t previous = m->groundEntNum;
  const bool moved = groundMoved(m);
  float start[3];
  float end[3];
  probeEnds(m, moved, start, end);
  TraceResult tr;
  traceGround(&tr, start, end, m, g_ctx.contentMask);
  g_ctx.groundTrace = tr;

  if (tr.allSolid) {
    // When the solid is a player's body, it is noted as touched and left out of the mask for the
    // rest of the move, so the ground underneath can be found.
    if (tr.contents & CONTENTS_PLAYER_BODY) {
      addTouch(m, tr.hitId);
      g_ctx.contentMask &= ~CONTENTS_PLAYER_BODY;
      traceGround(&tr, start, end, m, g_ctx.contentMask);
    }
    // The raised start may itself lie in something solid, so the probe is tried once more from the
    // body's own position.
    if (tr.allSolid) traceGround(&tr, m->pos, end, m, g_ctx.contentMask);
    g_ctx.groundTrace = tr;
    if (tr.allSolid) {
      if (moved && tr.fraction == 1.0f) {
        noGround(m, moved);
        return;
      }
      if (!mayStandOn(tr.hitId)) return;
      // Still in solid: the body counts as walking on whatever holds it but gets no ground plane,
      // so walkMove does not clip its velocity against a normal.
      m->groundEntNum = tr.hitId;
      g_ctx.walking = 1;
      g_ctx.groundPlane = 0;
      return;
    }
  }

  // A forced ground number replaces whatever the probe found. With `walking` cleared, an ordinary
  // move then takes the sliding branch with gravity in ActorPhys_Move.
  if (m->forcedGroundEntNum != ENTITYNUM_NONE) {
    m->groundEntNum = m->forcedGroundEntNum;
    g_ctx.walking = 0;
    g_ctx.groundPlane = 0;
    return;
  }

  if (tr.fraction == 1.0f) {
    if (onWorldOrNone(m)) {
      noGround(m, moved);
      return;
    }
    // The vertical probe can miss a tilted platform, so a body on an entity gets a second probe
    // along the platform's up. `start` and `end` are overwritten on purpose: the hit point below
    // is computed from the probe that found the ground.
    probeEnds(m, true, start, end);
    TraceResult again;
    traceGround(&again, start, end, m, g_ctx.contentMask);
    if (again.fraction == 1.0f) {
      noGround(m, moved);
      return;
    }
    tr = again;
  }

  // Swimmers run the probe but take no ground from a surface hit here.
  if (m->swimmer) {
    noGround(m, moved);
    return;
  }

  // On stairs, as the last move left the state, neither a rising velocity nor too steep a surface
  // lifts the body off. Elsewhere it leaves the ground when it rises away from the surface faster
  // than 10 units a second or the surface is not walkable.
  if (m->stairsstate == ACTOR_STAIRS_NONE) {
    if ((m->velocity[2] > 0.0f && Vec3Dot(m->velocity, tr.normal) > 10.0f) || !tr.walkable) {
      noGround(m, moved);
      return;
    }
  }

  float hit[3];
  // The surface height follows from the traced fraction. With the body at z 100 the long probe
  // runs from 110 to 82, and a fraction of 0.5 gives 96.
  for (int k = 0; k < 3; ++k) hit[k] = start[k] + (end[k] - start[k]) * tr.fraction;
  // An ordinary walker on the world is only lowered here and not raised, so rises are left to the
  // step logic. The two-pass kinds and bodies on an entity take the hit height either way, the
  // latter its x and y too, since their probe may be slanted.
  if (m->pos[2] > hit[2] || m->motionKind == ACTOR_MOTION_TWO_PASS || m->motionKind == ACTOR_MOTION_TWO_PASS_LINK ||
      !onWorldOrNone(m)) {
    m->pos[2] = hit[2];
    if (onEntity(m)) {
      m->pos[0] = hit[0];
      m->pos[1] = hit[1];
    }
  }
  g_ctx.groundPlane = 1;
  g_ctx.walking = 1;
  if (mayStandOn(tr.hitId)) m->groundEntNum = tr.hitId;
  // New ground gets its placement of 50 ms ago, so groundMoved sees a moving platform as moved
  // within this same move. walkMove relies on that to go on sliding a body that takes no step of
  // its own. ActorPhys_Move stores the present placement at the end.
  if (m->groundEntNum != previous) ActorPhys_SetGroundEntityPrevPos(m);
  addTouch(m, m->groundEntNum);
}

void updateStairs(ActorMotion* m) {
  if (m->swimmer) return;
  const TraceResult& tr = g_ctx.groundTrace;
  const bool stairsSurface = tr.fraction < 1.0f && (tr.surfaceFlags & ACTOR_SURF_STAIRS) && tr.normal[2] >= 0.0f;
  if (!stairsSurface) {
    if (!m->slopesAreStairs || tr.fraction == 1.0f || !tr.walkable) {
      m->stairsstate = ACTOR_STAIRS_NONE;
      return;
    }
    const float n = tr.normal[2];
    // The band for staying in a stairs state is wider than the one for entering it, so the state
    // does not flicker at the edge. A slope with normal z 0.95 keeps an actor on stairs but does
    // not start them.
    const bool inside = m->stairsstate != ACTOR_STAIRS_NONE ? (n > 0.422f && n < 0.966f) : (n > 0.5f && n < 0.94f);
    if (!inside) {
      m->stairsstate = ACTOR_STAIRS_NONE;
      return;
    }
  }
  // The planar part of a slope's normal points downhill, so a negative product means the last
  // move's velocity led uphill.
  const float d = tr.normal[0] * m->velocity[0] + tr.normal[1] * m->velocity[1];
  if (d < -0.001f) {
    m->stairsstate = ACTOR_STAIRS_UP;
  } else if ((d > 0.001f || m->stairsstate == ACTOR_STAIRS_NONE) && m->mayGoDownStairs) {
    m->stairsstate = ACTOR_STAIRS_DOWN;
  } else {
    m->stairsstate = ACTOR_STAIRS_NONE;
  }
}

// ---- slides ------------------------------------------------------------------

struct Plane {
  float n[3];
  // Selects between the tilting and the projecting branch of clipVelocity for this plane.
  bool walkable;
};

// 0: the whole move in the first bump; 1: something was hit; 2: stuck at once.
int32_t slideMove(bool gravity, bool noGroundClip) {
  ActorMotion* m = g_ctx.m;
  float endVelocity[3];
  copy3(endVelocity, m->velocity);
  if (gravity) {
    const float fall = g_ctx.frameTime * m->gravity;
    if (!onEntity(m)) {
      endVelocity[2] -= fall;
      // The move uses the mean of the old and new speed. At 800 gravity and 0.05 s a resting body
      // ends at -40 but moves at -20, which is 1 unit down, the same as half of g times t squared.
      m->velocity[2] = (m->velocity[2] + endVelocity[2]) * 0.5f;
    } else {
      float up[3];
      moveUp(m, up);
      ma3(endVelocity, -fall, up, endVelocity);
      for (int k = 0; k < 3; ++k) m->velocity[k] = (m->velocity[k] + endVelocity[k]) * 0.5f;
    }
    if (g_ctx.groundPlane && !noGroundClip)
      clipVelocity(m->velocity, g_ctx.groundTrace.normal, g_ctx.groundTrace.walkable != 0, m->velocity, OVERBOUNCE);
  }
  // Ballistic bodies are moved without a trace and touch nothing in this function.
  if (m->motionKind == ACTOR_MOTION_BALLISTIC) {
    copy3(m->velocity, endVelocity);
    ma3(m->pos, g_ctx.frameTime, m->velocity, m->pos);
    return 0;
  }

  Plane planes[MAX_CLIP_PLANES];
  int32_t count = 0;
  if (g_ctx.groundPlane) {
    copy3(planes[count].n, g_ctx.groundTrace.normal);
    planes[count++].walkable = g_ctx.groundTrace.walkable != 0;
  }
  // The starting direction serves as a plane of its own, so that clipping cannot turn the body
  // back against the way it set out. It takes one of the five slots, and a ground plane takes
  // another.
  copy3(planes[count].n, m->velocity);
  normalize3(planes[count].n);
  planes[count++].walkable = m->velocity[2] > WALKABLE_Z || m->stairsstate != ACTOR_STAIRS_NONE;

  float timeLeft = g_ctx.frameTime;
  int32_t bump = 0;
  for (; bump < MAX_BUMPS; ++bump) {
    float end[3];
    ma3(m->pos, timeLeft, m->velocity, end);
    TraceResult tr;
    trace(&tr, m->pos, end, m->boxMid, m->boxHalf, m, g_ctx.contentMask, onEntity(m));
    if (tr.fraction > 0.0f) {
      for (int k = 0; k < 3; ++k) m->pos[k] += (end[k] - m->pos[k]) * tr.fraction;
      if (tr.fraction == 1.0f) break;
    } else if (tr.allSolid) {
      m->velocity[2] = 0.0f;
      if (bump == 0 && g_ctx.groundTrace.allSolid) return 2;
      if (!blockRecorded(m)) recordBlock(m, tr.hitId, nullptr, true);
      return 1;
    }
    m->blockedThisFrame = 1;
    const bool hasXY = tr.normal[0] != 0.0f || tr.normal[1] != 0.0f;
    if (!tr.walkable && !blockRecorded(m) && hasXY) recordBlock(m, tr.hitId, tr.normal, false);
    addTouch(m, tr.hitId);
    // Only the untravelled share of the time remains for the next bump: 0.05 s with a fraction of
    // 0.4 leaves 0.03 s.
    timeLeft -= timeLeft * tr.fraction;

    // With the plane list full the corner cannot be resolved, so the body stops dead.
    if (count >= MAX_CLIP_PLANES) {
      zero3(m->velocity);
      return 1;
    }
    bool known = false;
    for (int32_t i = 0; i < count; ++i) {
      if (Vec3Dot(tr.normal, planes[i].n) > SAME_PLANE_DOT) {
        known = true;
        break;
      }
    }
    if (known) {
      if (tr.fraction == 0.0f && !blockRecorded(m) && hasXY) recordBlock(m, tr.hitId, tr.normal, false);
      // This surface was clipped against already, so the velocity is pushed out along its normal
      // by 1 unit a second, which gets it free where clipping again would change little.
      for (int k = 0; k < 3; ++k) m->velocity[k] += tr.normal[k];
      continue;
    }
    copy3(planes[count].n, tr.normal);
    planes[count++].walkable = tr.walkable != 0;

    // Handles the first plane the velocity runs into, then leaves the loop for the next trace.
    for (int32_t i = 0; i < count; ++i) {
      const float into = Vec3Dot(m->velocity, planes[i].n);
      if (into >= INTO_PLANE_DOT) continue;
      if (-into > g_ctx.impactSpeed) g_ctx.impactSpeed = -into;
      float clipped[3];
      float endClipped[3];
      clipVelocity(m->velocity, planes[i].n, planes[i].walkable, clipped, OVERBOUNCE);
      clipVelocity(endVelocity, planes[i].n, planes[i].walkable, endClipped, OVERBOUNCE);
      for (int32_t j = 0; j < count; ++j) {
        if (j == i) continue;
        if (Vec3Dot(clipped, planes[j].n) >= INTO_PLANE_DOT) continue;
        clipVelocity(clipped, planes[j].n, planes[j].walkable, clipped, OVERBOUNCE);
        clipVelocity(endClipped, planes[j].n, planes[j].walkable, endClipped, OVERBOUNCE);
        // Clipping against the second plane may drive the velocity back into the first. If so,
        // what remains is movement along the crease between the two.
        if (Vec3Dot(clipped, planes[i].n) >= 0.0f) continue;
        float dir[3];
        Vec3Cross(planes[i].n, planes[j].n, dir);
        if (normalize3(dir) == 0.0f) {
          // A zero crease counts as length 1: the direction stays zero.
        }
        // The crease direction enters the result twice, here and in the product below, so its sign
        // does not matter.
        const float along = Vec3Dot(dir, m->velocity);
        for (int k = 0; k < 3; ++k) clipped[k] = dir[k] * along;
        const float endAlong = Vec3Dot(dir, endVelocity);
        for (int k = 0; k < 3; ++k) endClipped[k] = dir[k] * endAlong;
        // A third plane that also blocks the crease leaves no way out. The return skips the
        // gravity copy below, so the velocity stays zero.
        for (int32_t k2 = 0; k2 < count; ++k2) {
          if (k2 == i || k2 == j) continue;
          if (Vec3Dot(clipped, planes[k2].n) >= INTO_PLANE_DOT) continue;
          zero3(m->velocity);
          return 1;
        }
      }
      // Covers hits not recorded above, such as walkable ones. The planar change in velocity
      // stands in for the normal and is not of unit length.
      if (!blockRecorded(m)) {
        const float change[2] = {clipped[0] - m->velocity[0], clipped[1] - m->velocity[1]};
        recordBlock(m, tr.hitId, change, false);
      }
      copy3(m->velocity, clipped);
      copy3(endVelocity, endClipped);
      break;
    }
  }
  if (gravity) copy3(m->velocity, endVelocity);
  return bump == 0 ? 0 : 1;
}

void stepDirection(const ActorMotion* m, float* dir) {
  if (onEntity(m)) {
    moveUp(m, dir);
  } else {
    dir[0] = dir[1] = 0.0f;
    dir[2] = 1.0f;
  }
}

// Tries the move at foot height first. If something was hit, it starts again from the same point
// raised by the step height, slides, and sets the body down again. Returns 0 when the body could
// not be moved properly, else 1.
int32_t stepSlideMove(bool gravity, bool noGroundClip) {
  ActorMotion* m = g_ctx.m;
  float startPos[3];
  float startVel[3];
  copy3(startPos, m->pos);
  copy3(startVel, m->velocity);
  float up[3];
  stepDirection(m, up);
  const float step = g_ctx.stepHeight;

  const int32_t first = slideMove(gravity, noGroundClip);
  if (first == 0) {
    // Nothing was in the way. A grounded walker that is not rising needs nothing more here,
    // because the next ground trace puts it down.
    if (!m->swimmer && (m->velocity[2] > 0.0f || !g_ctx.walking)) {
      float down[3];
      ma3(m->pos, -step, up, down);
      TraceResult tr;
      trace(&tr, m->pos, down, m->boxMid, m->boxHalf, m, g_ctx.contentMask, onEntity(m));
      if (m->velocity[2] > 0.0f) {
        // A rising velocity would carry the body off a crest, so it is put down by up to one step
        // height.
        for (int k = 0; k < 3; ++k) m->pos[k] += (down[k] - m->pos[k]) * tr.fraction;
      }
      // Sinking more than a unit between surfaces that cannot be walked on is reported as blocked
      // by the ground entity.
      if (startPos[2] - m->pos[2] > 1.0f && !g_ctx.groundTrace.walkable && !tr.walkable)
        m->blockEntNum = g_ctx.groundTrace.hitId;
    }
    return 1;
  }
  if (first == 2) return 0;

  // A body rising in the air may step up only with walkable ground within a step below its start.
  // Otherwise the first slide's result stands and the block is dropped.
  if (m->velocity[2] > 0.0f && !g_ctx.walking) {
    float down[3];
    ma3(startPos, -step, up, down);
    TraceResult tr;
    trace(&tr, startPos, down, m->boxMid, m->boxHalf, m, g_ctx.contentMask, onEntity(m));
    if (tr.fraction == 1.0f || !tr.walkable) {
      m->blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
      return 1;
    }
  }

  float upEnd[3];
  ma3(startPos, step, up, upEnd);
  TraceResult upTrace;
  trace(&upTrace, startPos, upEnd, m->boxMid, m->boxHalf, m, g_ctx.contentMask, onEntity(m));
  if (upTrace.startSolid) return upTrace.fraction == 0.0f ? 0 : 1;

  const float firstSlideZ = m->pos[2];
  // The snapshot holds the first slide's outcome, not the starting point. Undoing the raised try
  // therefore returns to where the plain slide ended, with its block and touches.
  const ActorMotion savedMotion = *m;
  const ActorMoveContext savedCtx = g_ctx;
  m->blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  // The raised body is off the ground, so the second slide must not clip against the ground plane
  // found earlier.
  g_ctx.groundPlane = 0;
  for (int k = 0; k < 3; ++k) m->pos[k] = startPos[k] + (upEnd[k] - startPos[k]) * upTrace.fraction;
  copy3(m->velocity, startVel);
  // The head met something on the way up, so the upward speed goes.
  if (upTrace.fraction < 1.0f && startVel[2] > 0.0f) m->velocity[2] = 0.0f;
  const float raisedZ = m->pos[2];

  if (slideMove(gravity, noGroundClip) == 2) {
    *m = savedMotion;
    g_ctx = savedCtx;
    return 0;
  }

  float down[3];
  if (!onEntity(m)) {
    // The drop undoes the highest rise over the start. Starting at 0, raised to 18 and slid up to
    // 20, the body is traced 20 down, so a step onto nothing ends at the old height.
    const float gained = std::fmax(raisedZ, m->pos[2]) - startPos[2];
    copy3(down, m->pos);
    down[2] -= gained;
  } else {
    const float stepLen = step * upTrace.fraction;
    const float moved = std::sqrt(distSq3(m->pos, startPos));
    // On an entity the drop follows its up direction and is at most the distance the body
    // travelled, so a short move is not pulled down a whole step.
    ma3(m->pos, -std::fmin(stepLen, moved), up, down);
  }
  TraceResult tr;
  trace(&tr, m->pos, down, m->boxMid, m->boxHalf, m, g_ctx.contentMask, onEntity(m));
  if (tr.fraction < 1.0f && onEntity(m) && isMoverOrVehicle(tr.hitId)) {
    float upDir[3];
    moveUp(m, upDir);
    tr.walkable = Vec3Dot(tr.normal, upDir) > WALKABLE_Z ? 1 : 0;
  }
  if (tr.fraction < 1.0f && (tr.surfaceFlags & ACTOR_SURF_STAIRS) && tr.normal[2] >= 0.0f) tr.walkable = 1;
  if (!tr.allSolid) {
    for (int k = 0; k < 3; ++k) m->pos[k] += (down[k] - m->pos[k]) * tr.fraction;
  }
  if (tr.fraction < 1.0f) {
    // Too steep a surface to come down on: the step is undone and reported as failed.
    if (tr.normal[2] < GROUND_PLANE_MIN_Z) {
      *m = savedMotion;
      g_ctx = savedCtx;
      return 0;
    }
    g_ctx.groundPlane = 1;
    clipVelocity(m->velocity, tr.normal, tr.walkable != 0, m->velocity, OVERBOUNCE);
    // The body ended above both its start and the first slide, so it got over the obstacle, which
    // no longer counts as a block.
    if (m->pos[2] > std::fmax(startPos[2], firstSlideZ) + 0.1f)
      m->blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  }
  return 1;
}

int32_t walkMove() {
  ActorMotion* m = g_ctx.m;
  // The displacement of the frame becomes a velocity: 10 units in 0.05 s give 200 units a second.
  // frameTime must not be zero, which prepareMove ensures by replacing a frame time of zero or
  // less.
  m->velocity[0] = m->prevanimdelta[0] / g_ctx.frameTime;
  m->velocity[1] = m->prevanimdelta[1] / g_ctx.frameTime;
  m->velocity[2] = 0.0f;
  const float wanted[2] = {m->velocity[0], m->velocity[1]};
  const float speed = std::sqrt(wanted[0] * wanted[0] + wanted[1] * wanted[1]);
  if (g_ctx.groundPlane) {
    clipVelocity(m->velocity, g_ctx.groundTrace.normal, g_ctx.groundTrace.walkable != 0, m->velocity, OVERBOUNCE);
  }
  // Clipping can shorten the velocity, so it is brought back to the wanted planar speed. Walking
  // at 100 across a slope with normal (0, -0.6, 0.8) clips to 80 and is scaled up to 100. A result
  // that no longer leads the wanted way is left alone.
  if (m->velocity[0] * wanted[0] + m->velocity[1] * wanted[1] > 0.0f) {
    const float len = std::sqrt(Vec3Dot(m->velocity, m->velocity));
    if (len > 0.0f) {
      for (int k = 0; k < 3; ++k) m->velocity[k] *= speed / len;
    }
  }
  // A body standing on ground that has not moved needs no slide. On a moved platform the slide
  // runs even at zero velocity.
  if (m->velocity[0] == 0.0f && m->velocity[1] == 0.0f && g_ctx.groundPlane) {
    const GameEntity* ground = entityInUse(m->groundEntNum);
    if (onWorldOrNone(m) || !ground || !groundMoved(m)) return 1;
  }
  if (m->velocity[2] > WALK_MAX_UP_SPEED) m->velocity[2] = WALK_MAX_UP_SPEED;
  return stepSlideMove(false, false);
}

// Does the displacement first and then a pure fall from rest. The velocity of the first pass is
// put back, so falling speed does not build up from frame to frame, and the result is the first
// pass's alone.
int32_t twoPassMove() {
  ActorMotion* m = g_ctx.m;
  m->velocity[0] = m->prevanimdelta[0] / g_ctx.frameTime;
  m->velocity[1] = m->prevanimdelta[1] / g_ctx.frameTime;
  m->velocity[2] = 0.0f;
  const int32_t result = stepSlideMove(false, false);
  float saved[3];
  copy3(saved, m->velocity);
  zero3(m->velocity);
  stepSlideMove(true, true);
  copy3(m->velocity, saved);
  return result;
}

// Zero or more is taken as the caller's own step height; a negative value asks for the choice by
// life and stairs state.
float chooseStep(const ActorMotion* m, float stepHeight) {
  if (stepHeight >= 0.0f) return stepHeight;
  if (!m->isAlive) return ACTOR_STEP_DEAD;
  return m->stairsstate != ACTOR_STAIRS_NONE ? ACTOR_STEP_STAIRS : ACTOR_STEP_ALIVE;
}

void beginMove(ActorMotion* m, float stepHeight) {
  // This wipes g_ctx.m and the mask, so both are set again right after. chooseStep reads the
  // stairs state the last move left behind.
  std::memset(&g_ctx, 0, sizeof(g_ctx));
  g_ctx.m = m;
  g_ctx.contentMask = m->contentMask;
  copy3(g_ctx.startOrigin, m->pos);
  copy3(g_ctx.startVelocity, m->velocity);
  g_ctx.frameTime = static_cast<float>(m->frameMsec) * 0.001f;
  m->heightChanged = 0;
  g_ctx.stepHeight = chooseStep(m, stepHeight);
  m->hasGroundPlane = 0;
  m->groundNormalZ = 0.0f;
}

void finishGroundPlane(ActorMotion* m) {
  const TraceResult& tr = g_ctx.groundTrace;
  if (g_ctx.groundPlane && (tr.normal[2] >= GROUND_PLANE_MIN_Z || m->stairsstate != ACTOR_STAIRS_NONE)) {
    m->hasGroundPlane = 1;
    m->groundNormalZ = tr.normal[2];
    // The ground type sits in bits 20 to 25 of the surface flags. The trace dates from before the
    // slide, so it describes the ground the move began on.
    m->groundtype = static_cast<int32_t>((tr.surfaceFlags >> 20) & 63u);
    const float rise = std::fabs(g_ctx.startOrigin[2] - m->pos[2]);
    // A change of height counts from 3 units on the world but only from 20 on an entity, where the
    // ground itself may carry the body.
    m->heightChanged = (onWorldOrNone(m) ? rise > 3.0f : rise > 20.0f) ? 1 : 0;
  } else {
    m->groundtype = 0;
  }
}

}  // namespace

// ---- entry points ------------------------------------------------------------------

int32_t ActorPhys_Move(ActorMotion* m, float stepHeight) {
  g_ctx.m = m;
  m->blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  m->touchedCount = 0;
  m->blockedThisFrame = 0;
  // Standing still on the world is the cheap case and skips every trace. movedOnce keeps the first
  // call out of it, so that a new body gets its ground found once.
  if (m->groundEntNum == ENTITYNUM_WORLD && m->movedOnce && m->prevanimdelta[0] == 0.0f &&
      m->prevanimdelta[1] == 0.0f && m->prevanimdelta[2] == 0.0f) {
    zero3(m->velocity);
    return ACTOR_MOVE_OK;
  }
  m->movedOnce = 1;
  beginMove(m, stepHeight);

  if (m->motionKind == ACTOR_MOTION_NOCLIP) {
    for (int k = 0; k < 3; ++k) {
      m->pos[k] += m->prevanimdelta[k];
      m->velocity[k] = m->prevanimdelta[k] / g_ctx.frameTime;
    }
    ActorPhys_StoreGroundEntityPos(m);
    return ACTOR_MOVE_OK;
  }
  if (m->motionKind == ACTOR_MOTION_FREE && !m->swimmer) {
    for (int k = 0; k < 3; ++k) m->velocity[k] = m->prevanimdelta[k] / g_ctx.frameTime;
    slideMove(false, false);
    ActorPhys_StoreGroundEntityPos(m);
    return ACTOR_MOVE_OK;
  }
  // Ballistic bodies skip the ground search, so nothing marks them as walking and they reach the
  // gravity branch below.
  if (m->motionKind != ACTOR_MOTION_BALLISTIC) {
    groundTrace(m);
    updateStairs(m);
  }
  int32_t result;
  if (m->motionKind == ACTOR_MOTION_TWO_PASS || m->motionKind == ACTOR_MOTION_TWO_PASS_LINK) {
    result = twoPassMove();
  } else if (m->swimmer) {
    for (int k = 0; k < 3; ++k) m->velocity[k] = m->prevanimdelta[k] / g_ctx.frameTime;
    result = stepSlideMove(false, false);
  } else if (g_ctx.walking) {
    result = walkMove();
  } else {
    result = stepSlideMove(true, false);
  }
  finishGroundPlane(m);
  ActorPhys_StoreGroundEntityPos(m);
  return result;
}

// Refreshes ground, stairs and touches without a displacement. The position in the record can
// still change, since groundTrace sets the body onto the surface.
void ActorPhys_UpdateGround(ActorMotion* m) {
  g_ctx.m = m;
  m->blockEntNum = static_cast<int32_t>(ENTITYNUM_NONE);
  m->touchedCount = 0;
  m->blockedThisFrame = 0;
  m->movedOnce = 1;
  beginMove(m, ACTOR_STEP_CHOOSE);
  const int32_t kind = m->motionKind;
  if (kind == ACTOR_MOTION_NOCLIP || kind == ACTOR_MOTION_BALLISTIC || (kind == ACTOR_MOTION_FREE && !m->swimmer)) {
    ActorPhys_StoreGroundEntityPos(m);
    return;
  }
  groundTrace(m);
  updateStairs(m);
  finishGroundPlane(m);
  ActorPhys_StoreGroundEntityPos(m);
}

// Applies to swimmers on an entity only. They move over to another mover or vehicle below, or lose
// their ground. The context's record and mask are put back, so this leaves a move in progress
// undisturbed.
void ActorPhys_RefreshGroundEntity(ActorMotion* m) {
  if (!m->swimmer || !onEntity(m)) return;
  ActorMotion* const savedRecord = g_ctx.m;
  const uint32_t savedMask = g_ctx.contentMask;
  g_ctx.m = m;
  g_ctx.contentMask = m->contentMask;
  float start[3];
  float end[3];
  probeEnds(m, groundMoved(m), start, end);
  TraceResult tr;
  traceGround(&tr, start, end, m, m->contentMask);
  if (tr.hitId != m->groundEntNum) {
    if (tr.fraction < 1.0f && isMoverOrVehicle(tr.hitId)) {
      m->groundEntNum = tr.hitId;
      ActorPhys_StoreGroundEntityPos(m);
    } else {
      m->groundEntNum = static_cast<uint16_t>(ENTITYNUM_NONE);
      zero3(m->groundEntOrigin);
      zero3(m->groundEntAngles);
    }
  }
  g_ctx.m = savedRecord;
  g_ctx.contentMask = savedMask;
}

void ActorPhys_TraceGroundHull(ActorMotion* m, const float* start, const float* end, TraceResult* results) {
  ActorMotion* const savedRecord = g_ctx.m;
  const uint32_t savedMask = g_ctx.contentMask;
  g_ctx.m = m;
  g_ctx.contentMask = m->contentMask;
  traceGround(results, start, end, m, m->contentMask);
  g_ctx.m = savedRecord;
  g_ctx.contentMask = savedMask;
}

// Stores where the ground entity was 50 ms ago, so its motion shows up in groundMoved at once.
// Without an entity the stored placement is zeroed.
void ActorPhys_SetGroundEntityPrevPos(ActorMotion* m) {
  const GameEntity* ground = isEntityNumber(m->groundEntNum) ? entityInUse(m->groundEntNum) : nullptr;
  if (!ground) {
    zero3(m->groundEntOrigin);
    zero3(m->groundEntAngles);
    return;
  }
  const bool restingPos = ground->pos.trType == TR_STATIONARY || ground->pos.trType == TR_INTERPOLATE;
  const bool restingAng = ground->apos.trType == TR_STATIONARY || ground->apos.trType == TR_INTERPOLATE;
  if (ground->eType != ET_VEHICLE && (!restingPos || !restingAng)) {
    // The trajectory can be evaluated at an earlier time, held at zero so that the first frames of
    // a level do not ask for negative time.
    const int32_t then = std::max(G_GetTime() - 50, 0);
    BG_EvaluateTrajectory(&ground->pos, then, m->groundEntOrigin);
    BG_EvaluateTrajectory(&ground->apos, then, m->groundEntAngles);
    return;
  }
  float velocity[3];
  float angular[3];
  copy3(velocity, ground->pos.trDelta);
  copy3(angular, ground->apos.trDelta);
  // Vehicles, and entities at rest in both trajectories, are stepped back by their delta instead:
  // 100 units a second puts the stored origin 5 units behind.
  ma3(ground->currentOrigin, -0.05f, velocity, m->groundEntOrigin);
  ma3(ground->currentAngles, -0.05f, angular, m->groundEntAngles);
}

void ActorPhys_StoreGroundEntityPos(ActorMotion* m) {
  const GameEntity* ground = entityInUse(m->groundEntNum);
  // Without an entity the old values stay. Clearing them is left to noGround and
  // ActorPhys_SetGroundEntityPrevPos.
  if (!ground) return;
  copy3(m->groundEntOrigin, ground->currentOrigin);
  copy3(m->groundEntAngles, ground->currentAngles);
}

void ActorPhys_SetStandOnTest(ActorStandOnFunc test) { g_standOn = test; }

namespace {
const HookRecordRegistration ACTOR_PHYS_SET_FOOTSTEP_SINK_RECORD{
    "ActorPhys_SetFootstepSink", [] { return hookRecord(&g_footstepSink); },
    HOOK_POINTER(decltype(g_footstepSink), sink, HOOK_USE_NEEDED)};
const HookRecordRegistration ACTOR_PHYS_SET_STAND_ON_TEST_RECORD{
    "ActorPhys_SetStandOnTest", [] { return hookRecord(&g_standOn); },
    HOOK_POINTER(decltype(g_standOn), test, HOOK_USE_NEEDED)};
}  // namespace
void ActorPhys_SetFootstepSink(ActorFootstepSink sink) { g_footstepSink = sink; }

// Runs on the finished motion record: footsteps by accumulated walking time, then foliage sounds
// by speed.
void ActorPhys_PostMoveEvents(Actor* actor) {
  ActorMotion* m = &actor->motion;
  GameEntity* ent = actor->ent;
  if (m->isAlive) {
    const int32_t kind = m->motionKind;
    const bool stepping = kind == ACTOR_MOTION_WALK_STEPS || kind == ACTOR_MOTION_WALK_STEPS2 ||
                          kind == ACTOR_MOTION_TWO_PASS || kind == ACTOR_MOTION_TWO_PASS_LINK;
    if (m->groundEntNum == ENTITYNUM_NONE || !stepping) {
      m->footstepTime = 0;
    } else {
      m->footstepTime += m->frameMsec;
      if (m->footstepTime >= ACTOR_FOOTSTEP_INTERVAL) {
        const int32_t team = actor->sentient ? actor->sentient->team : TEAM_NONE;
        // An actor with no team is reported to all teams, others to their enemies only. An empty
        // mask sends nothing, but the timer still wraps.
        const uint32_t teams = team == TEAM_NONE ? 0xFFFFFFFFu : Sentient_EnemyMask(team);
        if (teams && g_footstepSink) g_footstepSink(actor, m->pos, teams);
        // The remainder is carried over, so the rhythm does not drift with the frame length.
        m->footstepTime %= ACTOR_FOOTSTEP_INTERVAL;
      }
    }
  }

  const int32_t now = G_GetTime();
  const float speed = std::sqrt(m->velocity[0] * m->velocity[0] + m->velocity[1] * m->velocity[1]);
  if (speed < FOLIAGE_MIN_SPEED) {
    // Once the body has been slow for long enough, the time is forgotten and the next quick move
    // can make a sound at once. Zero stands for no recent sound.
    if (now - m->lastFoliageTime > FOLIAGE_FORGET_MS) m->lastFoliageTime = 0;
    return;
  }
  const float t = std::fmin((speed - FOLIAGE_MIN_SPEED) / FOLIAGE_SPEED_RANGE, 1.0f);
  // Faster bodies rustle more often: 40 units a second gives 1500 ms, 110 gives 1000 ms, and 180
  // or more gives 500 ms.
  const int32_t interval = static_cast<int32_t>(1500.0f - 1000.0f * t);
  if (m->lastFoliageTime && now - m->lastFoliageTime < interval) return;
  if (!ent) return;
  // The box scaled by 0.75, both z values raised by 0.075 of the box's top:
  // its bottom at 0.75 and its top at 0.9 of the body's heights.
  float mid[3];
  float half[3];
  const float raise = 0.075f * (m->boxMid[2] + m->boxHalf[2]);
  for (int k = 0; k < 3; ++k) {
    mid[k] = m->boxMid[k] * 0.75f;
    half[k] = m->boxHalf[k] * 0.75f;
  }
  mid[2] += raise;
  half[2] += raise;
  TraceResult tr;
  // Start and end are the same point, so this only asks whether the smaller box overlaps foliage;
  // the fraction is of no use.
  trace(&tr, m->pos, m->pos, mid, half, m, CONTENTS_FOLIAGE, false);
  if (!tr.startSolid && !tr.allSolid) return;
  EntityState& s = ent->s;
  // Events go into a ring. The mask wraps the index and needs ES_EVENT_COUNT to be a power of two.
  const int32_t at = s.eventSequence & (ES_EVENT_COUNT - 1);
  s.events[at] = static_cast<uint8_t>(EV_FOLIAGE_SOUND);
  s.eventParms[at] = 0;
  ++s.eventSequence;
  m->lastFoliageTime = now;
}

namespace {

constexpr float RESCUE_RADIUS = 384.0f;
constexpr float RESCUE_HEIGHT = 128.0f;
constexpr int32_t RESCUE_CANDIDATES = 64;
constexpr float RESCUE_STEP = 8.0f;
constexpr float RESCUE_DROP_BELOW = 18.0f;

// A body that could not move is put back on the nearest path node: onto
// its x, y, its height eased toward the node's, and no vertical speed.
void rescueOntoNode(ActorMotion* m) {
  PathNodeHit hits[RESCUE_CANDIDATES];
  const int32_t n = Path_NodesInCylinder(m->pos, nullptr, RESCUE_RADIUS, RESCUE_HEIGHT, hits, RESCUE_CANDIDATES,
                                         0xFFFFFFFFu);
  const PathNode* best = nullptr;
  float bestSq = 0.0f;
  for (int32_t i = 0; i < n; ++i) {
    float origin[3];
    Path_GetNodeOrigin(hits[i].node, origin);
    const float d = distSq3(origin, m->pos);
    // The last of equally near nodes wins.
    if (!best || d <= bestSq) {
      best = hits[i].node;
      bestSq = d;
    }
  }
  // With no node in reach the body stays as it is, its vertical speed included.
  if (!best) return;
  float origin[3];
  Path_GetNodeOrigin(best, origin);
  m->pos[0] = origin[0];
  m->pos[1] = origin[1];
  const float dz = origin[2] - m->pos[2];
  // The height moves by at most 8 units a call. A node 30 below lowers the body by 8; one 10 below
  // leaves it alone, since up to 18 units are left to the ground probe.
  if (dz > 0.0f) {
    m->pos[2] += std::fmin(dz, RESCUE_STEP);
  } else if (dz < -RESCUE_DROP_BELOW) {
    m->pos[2] -= RESCUE_STEP;
  }
  m->velocity[2] = 0.0f;
}

}  // namespace

namespace {

constexpr float STEEP_WALL_NORMAL_SQ = 0.19f;
constexpr float SIDE_STEP_SCALE = 0.75f;
constexpr int32_t SIDE_STEP_TRIES = 2;
constexpr float SIDE_STEP_MAX_COS = -0.70710678f;  // 135 degrees off the facing
constexpr float LITTLE_PROGRESS = 0.25f;
constexpr float RISING_LOOKAHEAD = 4.0f;
constexpr float TARGET_BUDGET_MIN = 64.0f;
constexpr float TARGET_BUDGET_MAX = 256.0f;
constexpr int16_t AVOID_NONE = 3999;

void prepareMove(Actor* actor) {
  ActorMotion* m = &actor->motion;
  m->gravity = bg_dvars.g_gravity ? bg_dvars.g_gravity->current.value : 800.0f;
  // Later steps divide by the frame time, so zero must not get through.
  if (m->frameMsec <= 0) m->frameMsec = 50;
  // The path says whether the way ahead may lead down stairs; without one
  // the byte keeps what the actor code set.
  if (Path_Exists(&actor->path)) {
    m->mayGoDownStairs = Path_StartsDownhill(&actor->path) ? 1 : 0;
    // Actor_SetMoveTargetFromDelta sets this flag again when it is needed, so along a path it
    // lasts until the next move.
    actor->path.flags &= ~PATH_NO_BACKTRACK_BUDGET;
  }
  if (Vec3Dot(m->up, m->up) == 0.0f) m->up[2] = 1.0f;
}

// The movement physics from where the entity stands.
int32_t physicsMove(Actor* actor) {
  ActorMotion* m = &actor->motion;
  copy3(m->pos, actor->ent->currentOrigin);
  return ActorPhys_Move(m, ACTOR_STEP_CHOOSE);
}

void finishMove(Actor* actor) {
  GameEntity* ent = actor->ent;
  ActorMotion* m = &actor->motion;
  G_SetOrigin(ent, m->pos);
  // The kind falls back to walking after each move, so any other kind has to be set anew before
  // the next one.
  m->motionKind = ACTOR_MOTION_WALK;
  const uint16_t before = ent->groundEntityNum;
  ent->groundEntityNum = m->groundEntNum;
  G_LinkEntity(ent);
  // The script hears of a ground change only after the entity has its new origin and ground and is
  // linked.
  if (before != ent->groundEntityNum) Scr_Notify(ent, scr_const.groundEntChanged, 0);
}

float planarLength(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1]); }

// Whether the actor walks the link between two nodes of its path (its start
// point and the next one both stand on nodes).
bool travelsNodeLink(const ActorPath& path) {
  const int32_t n = path.pointCount;
  return n >= 2 && path.points[n - 1].node >= 0 && path.points[n - 2].node >= 0;
}

// The step of a dodge: along the blocker's surface (across its planar
// normal), to the chosen side of the path's direction, `length` long.
// Toward the side the entity already dodged away from, a third of it goes on
// top of the displacement instead.
void sideStep(const Actor* actor, const float* normal, const float* pathDir, bool left, float length, float* delta) {
  // One of the two directions along the surface, flipped if it lies on the wrong side of the path.
  // Heading (1, 0) into the normal (-1, 0) and dodging left gives (0, 1).
  float along[2] = {-normal[1], normal[0]};
  if ((pathDir[0] * along[1] - pathDir[1] * along[0] > 0.0f) != left) {
    along[0] = -along[0];
    along[1] = -along[1];
  }
  const uint8_t other = left ? ACTOR_DODGE_RIGHT : ACTOR_DODGE_LEFT;
  // After a dodge to the other side, a full step would send the actor back and forth. With
  // displacement (10, 0) and length 7.5 it becomes (10, 2.5) instead of (0, 7.5).
  if (actor->dodgeBits & other) {
    delta[0] += along[0] * length / 3.0f;
    delta[1] += along[1] * length / 3.0f;
  } else {
    delta[0] = along[0] * length;
    delta[1] = along[1] * length;
  }
}

// A world surface whose squared planar normal reaches 0.19, a normal z of about 0.9 or less, does
// not count as a block: the slide along it is accepted.
bool steepWorldBlock(const ActorMotion* m) {
  return m->blockEntNum == static_cast<int32_t>(ENTITYNUM_WORLD) &&
         m->blockNormal[0] * m->blockNormal[0] + m->blockNormal[1] * m->blockNormal[1] >= STEEP_WALL_NORMAL_SQ;
}

bool moveBlocked(const ActorMotion* m) {
  return m->blockEntNum != static_cast<int32_t>(ENTITYNUM_NONE) && !steepWorldBlock(m);
}

// The path again to where it ended, the goal kept.
void repathToSameEnd(Actor* actor) {
  // The end has to be copied before the path holding it is cleared.
  float end[3];
  copy3(end, actor->path.endPos);
  Actor_ClearPath(actor);
  Actor_FindPathToPoint(actor, end, nullptr, true, true, 1.0f, false);
}

// The code move along the path: the movement physics, and around a blocker
// that the path does not know of, up to two side steps. False when the move
// failed (the caller then sets the move target from the displacement).
bool moveAlongPathDodging(Actor* actor) {
  ActorMotion* m = &actor->motion;
  // Taken before the physics so that each side step starts from the same record. Only the
  // displacement is replaced.
  const ActorMotion saved = *m;
  if (physicsMove(actor) == ACTOR_MOVE_FAILED) {
    actor->dodgeBits = 0;
    return false;
  }
  // Dogs accept whatever the slide gave them and take no side steps.
  if (!moveBlocked(m) || actor->species == AI_SPECIES_DOG) {
    actor->dodgeBits = 0;
    return true;
  }
  const int32_t firstBlocker = m->blockEntNum;
  const float wanted = planarLength(saved.prevanimdelta);
  ActorPath& path = actor->path;
  if (Actor_IsBlockedBy(actor, firstBlocker) && travelsNodeLink(path)) {
    // The side away from where the blocker was hit, seen along the path.
    float dir[3];
    copy3(dir, path.lookaheadDir);
    Path_DirLocalToWorld(&path, dir);
    const float* at = actor->ent->currentOrigin;
    const float hit[2] = {m->blockPos[0] - at[0], m->blockPos[1] - at[1]};
    const bool hitOnLeft = dir[0] * hit[1] - dir[1] * hit[0] > 0.0f;
    const bool left = !hitOnLeft;
    const float yaw = actor->ent->currentAngles[1] * DEG2RAD;
    const float forward[2] = {std::cos(yaw), std::sin(yaw)};
    float delta[3];
    copy3(delta, saved.prevanimdelta);
    for (int32_t attempt = 0; attempt < SIDE_STEP_TRIES && moveBlocked(m); ++attempt) {
      const float normal[2] = {m->blockNormal[0], m->blockNormal[1]};
      // Each try is three quarters of the last: a displacement of 10 gives 7.5, then 5.625. The
      // normal is read anew, as the second try may have met something else.
      sideStep(actor, normal, dir, left, SIDE_STEP_SCALE * planarLength(delta), delta);
      const float len = planarLength(delta);
      // A step more than 135 degrees off the facing would walk the actor backward. The record is
      // restored and the caller falls back to the original displacement.
      if (len <= 0.0f || (delta[0] * forward[0] + delta[1] * forward[1]) / len < SIDE_STEP_MAX_COS) {
        *m = saved;
        return false;
      }
      const uint8_t bit = left ? ACTOR_DODGE_LEFT : ACTOR_DODGE_RIGHT;
      // Changing sides drops the old bit, so the bits name the side of the latest dodge.
      if (!(actor->dodgeBits & bit)) actor->dodgeBits = 0;
      actor->dodgeBits |= bit;
      *m = saved;
      copy3(m->prevanimdelta, delta);
      if (physicsMove(actor) == ACTOR_MOVE_FAILED) {
        *m = saved;
        return false;
      }
    }
  }
  if (!moveBlocked(m)) {
    // The handle holds the entity number plus one.
    actor->moveBlocker = static_cast<EntHandle>(firstBlocker + 1);
    return true;
  }
  const float* from = actor->ent->currentOrigin;
  const float moved[2] = {m->pos[0] - from[0], m->pos[1] - from[1]};
  // Less than a quarter of the wanted distance counts as no real progress: under 2.5 units of a
  // wanted 10. A used-up area budget has the same effect.
  if (planarLength(moved) < LITTLE_PROGRESS * wanted || path.areaBudget <= 0.0f) {
    const int32_t blocker = m->blockEntNum;
    const GameEntity* ent = blocker >= 0 && blocker < static_cast<int32_t>(ENTITYNUM_WORLD)
                                ? G_GetEntity(static_cast<uint32_t>(blocker))
                                : nullptr;
    // The same thing in the way again, and nothing that walks off by itself.
    if (path.avoidEntity == blocker && !(ent && ent->sentient)) repathToSameEnd(actor);
    // Checked again because the search above may have left no path. The blocker is remembered
    // here, so meeting it once more triggers that search.
    if (Path_Exists(&path)) {
      path.avoidEntity = static_cast<int16_t>(blocker);
      if (path.insertedCount == 0) path.insertedCount = -1;
    }
  }
  return true;
}

}  // namespace

// For a sentient this holds until blockedBySentientTime. For other entities it holds when the path
// was built after the entity last disconnected links and these have not been reconnected. The
// world and unknown numbers give false.
bool Actor_IsBlockedBy(const Actor* actor, int32_t entnum) {
  if (entnum < 0 || entnum >= static_cast<int32_t>(ENTITYNUM_WORLD)) return false;
  const GameEntity* ent = G_GetEntity(static_cast<uint32_t>(entnum));
  if (!ent) return false;
  if (ent->sentient) return G_GetTime() < actor->blockedBySentientTime;
  const AiEntityState* st = AI_GetEntityState(static_cast<uint32_t>(entnum));
  if (!st || (st->flags & AI_ENT_PATHS_RECONNECTED)) return false;
  return actor->path.buildTime > st->lastDisconnectTime;
}

// The fallback when the physics move cannot be used. It writes the record only, so finishMove has
// to follow to place the entity.
void Actor_SetMoveTargetFromDelta(Actor* actor) {
  ActorMotion* m = &actor->motion;
  ActorPath& path = actor->path;
  path.avoidEntity = AVOID_NONE;
  m->velocity[2] = 0.0f;
  path.flags |= PATH_NO_BACKTRACK_BUDGET;
  const float* origin = actor->ent->currentOrigin;
  // With a usable lookahead far enough away the body stays where it is and the distance is capped
  // at 256. Otherwise it takes the whole displacement without a collision test, and the distance
  // is raised to at least 64.
  if (!(path.flags & PATH_LOOKAHEAD_PASSED) && path.lookaheadIndex > 0 && path.lookaheadDist >= TARGET_BUDGET_MIN) {
    copy3(m->pos, origin);
    path.lookaheadDist = std::fmin(path.lookaheadDist, TARGET_BUDGET_MAX);
  } else {
    for (int k = 0; k < 3; ++k) m->pos[k] = origin[k] + m->prevanimdelta[k];
    path.lookaheadDist = std::fmax(path.lookaheadDist, TARGET_BUDGET_MIN);
  }
}

int32_t Actor_MovePlain(Actor* actor) {
  if (!actor->ent) return ACTOR_MOVE_FAILED;
  prepareMove(actor);
  actor->dodgeBits = 0;
  const int32_t result = physicsMove(actor);
  // The rescue changes only the record, so it must come before finishMove. The caller still gets
  // the failed result.
  if (result == ACTOR_MOVE_FAILED) rescueOntoNode(&actor->motion);
  finishMove(actor);
  return result;
}

int32_t Actor_Move(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent) return ACTOR_MOVE_FAILED;
  // Only a code-driven move with a path may dodge and use the fallback target. Everything else
  // takes the plain move and its rescue onto a node.
  const bool codeMove =
      actor->animMode == ACTOR_ANIMMODE_NORMAL && actor->movemode != ACTOR_MOVEMODE_STOP && Path_Exists(&actor->path);
  if (!codeMove) return Actor_MovePlain(actor);
  // At the start of a traversal the negotiation state takes over from the
  // next think on.
  Actor_CheckTraversalReached(actor);
  prepareMove(actor);
  ActorMotion* m = &actor->motion;
  if (!moveAlongPathDodging(actor)) {
    Actor_SetMoveTargetFromDelta(actor);
    finishMove(actor);
    return ACTOR_MOVE_FAILED;
  }
  // The path may have been cleared by a new search during the dodge, so it is tested again.
  if (Path_Exists(&actor->path)) {
    const ActorPath& path = actor->path;
    // Climbing: the physics keeps a body below a rising way ahead, so it is
    // carried up along the displacement.
    if (path.lookaheadDir[2] * path.lookaheadDist > RISING_LOOKAHEAD && m->prevanimdelta[2] > 0.0f &&
        ent->currentOrigin[2] >= m->pos[2]) {
      Actor_SetMoveTargetFromDelta(actor);
    } else if (Sentient* s = ent->sentient; s && s->nearestIsFallback) {
      // Off the node graph: look again from here before trusting the move.
      s->nearestValid = 0;
      Sentient_GetNearestNode(s);
      if (s->nearestIsFallback) Actor_SetMoveTargetFromDelta(actor);
    }
  }
  finishMove(actor);
  return ACTOR_MOVE_OK;
}

// The order matters: the path gives the direction to face, and the move comes last so that it uses
// both as updated this frame.
int32_t Actor_BasicMoveThink(Actor* actor) {
  if (!actor->ent) return 0;
  Actor_UpdateGoalPath(actor);
  Actor_UpdateOrientation(actor);
  Actor_Move(actor);
  return 0;
}
