// Team movement: blockers on the path ahead, waiting and dodging.
#include "game/ai/actor_team_move.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "core/dvars/dvar.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_trace.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Decides whether an actor may keep moving along its path, must slow to a walk or must stop
// because another sentient is in the way. Actor_UpdateTeamMove picks the move mode and asks
// Actor_CheckPathBlockers, which fills a Ctx, runs each sentient in use through testBlocker and
// inCorridor, and keeps the nearest one that passes. Without a blocker resolveNoBlocker unwinds an
// old dodge; with one the actor waits, inserts a detour, joins the blocker's dodge or starts one
// itself. What must last between calls lives in g_states, one entry per actor slot, and in the
// path's avoidEntity and insertedCount. Actors read each other's entries, so a change to one
// alters how the others treat that actor.
dvar* g_noDodge = nullptr;
TeamMoveState g_states[ACTOR_MAX_COUNT];

constexpr int32_t MAX_LISTED = 82;
constexpr float NEAR_RADIUS = 30.0f;
constexpr float HALF_RADIUS = 37.5f;
constexpr float NEAR_SQ = NEAR_RADIUS * NEAR_RADIUS;
constexpr float HALF_SQ = HALF_RADIUS * HALF_RADIUS;
constexpr float CLOSE_SQ = 60.0f * 60.0f;
constexpr float MUTUAL_SQ = 70.0f * 70.0f;
constexpr float LOOKAHEAD_SHORT = 60.0f;
constexpr float DODGE_SIDE = 37.5f;
constexpr float DODGE_LENGTH = 75.0f;
constexpr int32_t SUBSTATE_COMBAT = 100;
constexpr uint32_t PATH_LOOKAHEAD_VALID = PATH_LOOKAHEAD_EVER_PASSED;
constexpr uint32_t MOVE_TRACE_PLAYERS = 0x2000000;
constexpr uint32_t NEWLY_MOVING_FLAGS = 0x18;

float speciesSpeed(int32_t species) { return species == AI_SPECIES_DOG ? 300.0f : 190.0f; }

float dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }

// Relies on the order of the move modes: values below ACTOR_MOVEMODE_WALK count as not moving.
bool walking(const Actor* a) { return a->movemode >= ACTOR_MOVEMODE_WALK; }

int32_t topState(const Actor* a) { return a->stateStack[a->stateLevel]; }
int32_t subState(const Actor* a) { return a->subStateStack[a->stateLevel]; }

// The handle is an entity number plus one, so 0 means none and entity 0 can still be named. The
// inUse test drops a handle whose entity has gone since it was stored.
Actor* actorOfEnt(uint16_t handle) {
  if (!handle) return nullptr;
  GameEntity* e = G_GetEntity(handle - 1u);
  return e && e->inUse ? e->actor : nullptr;
}

// Tests the bit of b's team in the enemy mask of a's team; the & 31 keeps the shift within the
// width of the mask.
bool areEnemies(const Sentient* a, const Sentient* b) { return (Sentient_EnemyMask(a->team) >> (b->team & 31)) & 1u; }

// Scratch data of one blocker check. The fields up to corridor are set by initCtx, blocker and
// cand collect results over the loop, and the last group is overwritten for each sentient tested,
// so what is needed later must be copied out at once.
struct Ctx {
  Actor* actor;
  float vel[2];
  float origin[3];
  float dir[2];
  float speedSq;
  // Lead subtracted from the forward projection, speed squared times 0.01, which measures the
  // other from where the actor will be in 10 ms. At 190 units per second it is 361, or 1.9 units
  // of travel; a stopped actor has none.
  float ahead;
  float nearSq;
  float halfSq;
  float checkSq;
  bool corridor;
  float blockerSq;
  uint16_t listed[MAX_LISTED];
  int32_t listedCount;
  Sentient* blocker;
  float blockerVel[2];
  // Also true while the actor still belongs to a dodge, whether or not it is inside its goal.
  bool atGoal;
  float candSq;
  Sentient* cand;
  float candVel[2];
  float candFront;
  // The sentient under test.
  float d2;
  float delta[2];
  float along;
  float v[2];
  bool noDodge;
};

// Returns the length of the direction, so a result of zero or less tells callers that the path
// gives no heading and that out must not be divided by it.
float lookaheadDirOf(const Actor* a, float* out) {
  float d[3];
  Path_GetLookaheadDir(&a->path, d);
  out[0] = d[0];
  out[1] = d[1];
  float len = std::sqrt(dot2(out, out));
  if (len > 0.0f || a->path.pointCount < 1 || !a->ent) return len;
  // A path built in this think has its lookahead found by the move later in
  // the frame: until then it heads for its next point.
  float next[3];
  // Path points run backwards: the highest index is nearest the actor and lower ones lead on, so
  // pointCount - 2 is the next point. A path of one point uses index 0.
  Path_GetPoint(&a->path, std::max(0, static_cast<int32_t>(a->path.pointCount) - 2), next);
  out[0] = next[0] - a->ent->currentOrigin[0];
  out[1] = next[1] - a->ent->currentOrigin[1];
  len = std::sqrt(dot2(out, out));
  if (len > 0.0f) {
    out[0] /= len;
    out[1] /= len;
    len = 1.0f;
  }
  return len;
}

// Fails only when the actor is nearly still and its path gives no heading. On success speedSq is
// above zero, which the divisions by speed here and in inCorridor need.
bool initCtx(Ctx* c, Actor* actor, bool useInterval, bool checkGoal) {
  std::memset(c, 0, sizeof(*c));
  c->actor = actor;
  std::memcpy(c->origin, actor->ent->currentOrigin, sizeof(c->origin));
  c->vel[0] = actor->motion.velocity[0];
  c->vel[1] = actor->motion.velocity[1];
  float speed = std::sqrt(dot2(c->vel, c->vel));
  // A standing actor is tested as if it already ran along its path at its species' speed;
  // otherwise a blocker right in front would not be noticed before the first step.
  if (speed < 1.0f) {
    float look[2];
    if (lookaheadDirOf(actor, look) <= 0.0f) return false;
    const float len = std::sqrt(dot2(look, look));
    c->dir[0] = look[0] / len;
    c->dir[1] = look[1] / len;
    speed = speciesSpeed(actor->species);
    c->vel[0] = c->dir[0] * speed;
    c->vel[1] = c->dir[1] * speed;
  } else {
    c->dir[0] = c->vel[0] / speed;
    c->dir[1] = c->vel[1] / speed;
  }
  c->speedSq = speed * speed;
  c->ahead = actor->movemode != ACTOR_MOVEMODE_STOP ? c->speedSq * 0.01f : 0.0f;
  if (useInterval) {
    float i = actor->interval;
    // Keeps the personal distance at 30 or more and the half distance at 37.5 or more. An interval
    // of 20 gives 30 and 37.5, 60 gives 60 and 37.5, and 100 gives 100 and 50.
    float h = i * 0.5f;
    if (h < HALF_RADIUS) {
      h = HALF_RADIUS;
      if (i < NEAR_RADIUS) i = NEAR_RADIUS;
    }
    c->nearSq = i * i;
    c->halfSq = h * h;
  } else {
    c->nearSq = NEAR_SQ;
    c->halfSq = HALF_SQ;
  }
  // Looks as far as one second of travel, or the near distance if that is larger. blockerSq starts
  // at this limit and shrinks with each blocker accepted, so later sentients must be nearer to
  // replace it.
  c->checkSq = std::max(c->nearSq, c->speedSq);
  c->blockerSq = c->checkSq;
  c->candSq = c->nearSq;
  // Reads dodgeLeader as the previous check left it; Actor_CheckPathBlockers clears it only after
  // the sentients have been tested.
  c->atGoal = Actor_GetTeamMoveState(actor)->dodgeLeader != nullptr ||
              (checkGoal && Actor_PointInGoal(c->origin, &actor->goal));
  c->corridor = Path_BudgetSpent(&actor->path);
  return true;
}

// Leaves out sentients the actor should not steer around. Enemy actors are dropped here but enemy
// players are not, so the later enemy branches serve sentients without an actor. An actor that is
// already dodging this one is ignored, so the two do not evade each other.
bool ignoreSentient(const Ctx& c, const Sentient* s) {
  const Actor* actor = c.actor;
  if (!s->ent || s == actor->sentient) return true;
  if (s->actor && areEnemies(actor->sentient, s)) return true;
  if (s->actor && Actor_GetTeamMoveState(s->actor)->dodgedEnt == actor->ent) return true;
  if (EntHandle_GetEnt(s->ent->parent) == actor->ent) return true;
  if (!s->actor && !s->ent->client && (s->ent->eType == ET_ITEM || s->ent->eType == ET_MISSILE)) return true;
  if (s->ent->client && !(actor->motion.contentMask & MOVE_TRACE_PLAYERS)) return true;
  return false;
}

// Whether S stands still in the way (a static blocker); keeps the nearest
// mover worth dodging as the candidate.
bool testBlocker(Ctx* c, Sentient* s) {
  Actor* actor = c->actor;
  if (ignoreSentient(*c, s)) return false;
  const float* p = s->ent->currentOrigin;
  if (std::fabs(p[2] - c->origin[2]) >= TEAM_MOVE_HEIGHT_WINDOW) return false;
  float v3[3];
  Sentient_GetMoveVelocity(s->ent, v3);
  c->v[0] = v3[0];
  c->v[1] = v3[1];
  const float vSq = dot2(c->v, c->v);
  // With nododgemove the range also grows to one second of the other's travel, so a fast mover is
  // reported early enough for the script to react.
  const float m = actor->nododgemove ? vSq : 0.0f;
  c->delta[0] = p[0] - c->origin[0];
  c->delta[1] = p[1] - c->origin[1];
  c->d2 = dot2(c->delta, c->delta);
  c->noDodge = false;
  if (c->d2 >= std::max(c->checkSq, m)) return false;
  c->along = dot2(c->vel, c->delta) - c->ahead;
  float look[2];
  lookaheadDirOf(actor, look);
  // Dropped only when it lies behind both the velocity and the path's heading; while turning, the
  // two can differ and either one is enough to keep it.
  if (c->along <= 0.0f && dot2(look, c->delta) <= 0.0f && !c->corridor) return false;
  TeamMoveState* mine = Actor_GetTeamMoveState(actor);
  if (!s->actor && s->ent->client) {
    if (c->d2 >= std::max(c->blockerSq, m)) return false;
    if (areEnemies(actor->sentient, s)) return true;
  }
  // Remembers an actor within 30 units that is itself held up by a sentient, so that this actor
  // can queue behind it. The first one found stays until the actor starts to move again.
  if (s->actor && c->d2 < NEAR_SQ && !mine->following) {
    const GameEntity* theirs = Actor_GetTeamMoveState(s->actor)->blockedBy
                                   ? G_GetEntity(Actor_GetTeamMoveState(s->actor)->blockedBy - 1u)
                                   : nullptr;
    if (theirs && theirs->sentient) mine->following = static_cast<uint16_t>(s->ent->number + 1);
  }
  const bool leads = mine->dodgeLeader == actor;
  // Moving means at least 1 unit per second and more than a fifth of the actor's own speed, since
  // 25 is 5 squared. For an actor at 190 the other must exceed 38.
  const bool sMoving = vSq >= 1.0f && 25.0f * vSq > c->speedSq;
  if (!leads && sMoving) {
    if (c->d2 >= std::max(c->nearSq, m)) return false;
    if (dot2(c->v, c->vel) < 0.0f) {
      const bool stillClose = dot2(actor->motion.velocity, actor->motion.velocity) < 1.0f && c->d2 < NEAR_SQ;
      // Head-on, the smaller entity number keeps going.
      if (!(c->atGoal || stillClose) && actor->ent->number <= s->ent->number) return false;
      // The one that yields treats the other as a static blocker rather than as a candidate to
      // walk behind. With numbers 5 and 9 on the move, 5 ignores 9 while 9 gets here.
      c->noDodge = true;
    } else {
      if (c->ahead + c->along <= 0.0f) return false;
      if (s->actor && s->ent->number < actor->ent->number && dot2(c->v, c->delta) < c->ahead) return false;
    }
  }
  // Listed before the nearest-blocker test, so a detour also takes account of actors that are in
  // range but are not the blocker. Actors past the array's size are left out.
  if (s->actor && c->listedCount < MAX_LISTED) c->listed[c->listedCount++] = s->ent->number;
  if (c->d2 >= std::max(c->blockerSq, m)) return false;
  if (leads || !sMoving) return true;
  if (c->d2 >= std::max(m, c->candSq)) return false;
  // Only an actor already walking can adapt its pace to a mover; for a standing one the mover
  // blocks like an obstacle.
  if (c->noDodge || !walking(actor)) return true;
  const float len = std::sqrt(c->d2);
  // Cosine of the angle between the heading and the other, 1 being straight ahead. A nearer mover
  // replaces the candidate only if it is at least as far to the front.
  const float front = len > 0.0f ? dot2(c->delta, c->dir) / len : 0.0f;
  if (c->cand && front < c->candFront) return false;
  c->cand = s;
  c->candSq = c->d2;
  c->candVel[0] = c->v[0];
  c->candVel[1] = c->v[1];
  c->candFront = front;
  return false;
}

bool pointAhead(const Ctx& c, float* out) {
  const Actor* a = c.actor;
  if (!Path_Exists(&a->path)) return false;
  float look[2];
  lookaheadDirOf(a, look);
  const float reach = std::min(a->path.lookaheadDist, LOOKAHEAD_SHORT);
  out[0] = c.origin[0] + look[0] * reach;
  out[1] = c.origin[1] + look[1] * reach;
  return true;
}

// Whether S (passed by the blocker test) stands in the corridor ahead.
bool inCorridor(const Ctx& c, const Sentient* s) {
  const Actor* a = c.actor;
  const ActorPath& path = a->path;
  const TeamMoveState* mine = Actor_GetTeamMoveState(a);
  // With a unit direction the cross product is the sideways distance from the line of travel; 30
  // units or more is out of the corridor.
  const float cross = c.dir[0] * c.delta[1] - c.dir[1] * c.delta[0];
  const float lateral = NEAR_SQ - cross * cross;
  if (lateral <= 0.0f) return false;
  const float beyond = dot2(c.dir, c.delta) - path.lookaheadDist;
  // 506.25 is HALF_SQ minus NEAR_SQ (1406.25 - 900), so this rejects whatever lies past the end of
  // the lookahead and at least 37.5 units from that end point.
  if (beyond > 0.0f && beyond * beyond >= lateral + 506.25f) return false;
  if (c.corridor) return true;
  // Time until the actor passes closest to the other, and then the offset left at that time. With
  // velocity (100, 0) and delta (50, 20), along is 4900, t is 0.49 and the offset is (1, 20),
  // whose square 401 is well under HALF_SQ.
  const float t = c.along / c.speedSq;
  const float residual[2] = {c.delta[0] - t * c.vel[0], c.delta[1] - t * c.vel[1]};
  const float resSq = dot2(residual, residual);
  const float* p = s->ent->currentOrigin;
  float delta[2] = {c.delta[0], c.delta[1]};
  enum { STEP5, STEP6, STEP7 } next = STEP5;
  // The entity already being dodged gets its own rules. Until the retry time it blocks only if the
  // miss distance is under 30 instead of 37.5, so a detour that passes close by is not rejected
  // again at once.
  if (s->ent->number == static_cast<uint16_t>(path.avoidEntity)) {
    if (c.atGoal) {
      if ((path.insertedCount != 0 || (path.flags & PATH_LOOKAHEAD_PASSED)) && !(path.flags & ACTOR_PATH_FINISHED) &&
          path.lookaheadDist > std::sqrt(c.d2) + HALF_RADIUS)
        return true;
    } else if (!(a->movemode == ACTOR_MOVEMODE_STOP || G_GetTime() >= mine->dodgeRetryTime)) {
      if (t <= 0.0f || resSq >= NEAR_SQ) return false;
      next = STEP6;
    }
  }
  float ahead[2];
  if (next == STEP5) {
    if (resSq < HALF_SQ && t > 0.0f) {
      next = STEP6;
    } else {
      // Not on a collision course, but within 60 units the path may still turn into it, so the
      // test is repeated from the point ahead.
      if (c.d2 >= CLOSE_SQ) return false;
      if (!pointAhead(c, ahead)) return resSq < HALF_SQ;
      delta[0] = p[0] - ahead[0];
      delta[1] = p[1] - ahead[1];
      next = STEP7;
    }
  }
  if (next == STEP6) {
    if (!pointAhead(c, ahead)) return true;
    delta[0] = p[0] - ahead[0];
    delta[1] = p[1] - ahead[1];
    // The point ahead is already level with the other or past it, so the way there leads through
    // it.
    if (dot2(delta, c.vel) <= 0.0f) return true;
  }
  float look[2];
  lookaheadDirOf(a, look);
  const float along2 = dot2(look, delta);
  if (along2 <= 0.0f) return false;
  const float off[2] = {delta[0] - along2 * c.dir[0], delta[1] - along2 * c.dir[1]};
  return dot2(off, off) < NEAR_SQ;
}

void notifyNeedDodge(Actor* actor, const Ctx& c) {
  const GameEntity* b = c.blocker->ent;
  if (!Scr_IsSystemActive()) {
    Scr_Notify(actor->ent, scr_const.path_need_dodge, 0);
    return;
  }
  Scr_AddEntity(b);
  const float predicted[3] = {b->currentOrigin[0] + c.blockerVel[0], b->currentOrigin[1] + c.blockerVel[1],
                              b->currentOrigin[2]};
  Scr_AddVector(predicted);
  Scr_Notify(actor->ent, scr_const.path_need_dodge, 2);
}

// Also reached with a blocker set when dodging is switched off; nododgemove then hands the problem
// to the script through the notify.
int32_t resolveNoBlocker(Ctx* c, int32_t result) {
  Actor* actor = c->actor;
  ActorPath& path = actor->path;
  TeamMoveState* mine = Actor_GetTeamMoveState(actor);
  if (actor->nododgemove && c->blocker) notifyNeedDodge(actor, *c);
  if (!c->corridor && c->cand && dot2(c->candVel, c->candVel) < c->speedSq) {
    // insertedCount has three meanings: above 0 it is the number of detour points in the path, 0
    // means none, and -1 marks an entity being avoided without inserted points.
    if (path.insertedCount == 0) path.insertedCount = -1;
    path.avoidEntity = static_cast<int16_t>(c->cand->ent->number);
    return result;
  }
  const bool dodging = path.avoidEntity != static_cast<int16_t>(ENTITYNUM_NONE);
  // Holds on to the current dodge while its entity is within 60 units, so that the state does not
  // flip each time the entity slips out of the corridor.
  if (path.insertedCount != 0 && dodging && (path.insertedCount > 0 || path.lookaheadDist >= HALF_RADIUS)) {
    const GameEntity* e = G_GetEntity(static_cast<uint32_t>(path.avoidEntity));
    if (e && e->inUse) {
      const float d[2] = {e->currentOrigin[0] - c->origin[0], e->currentOrigin[1] - c->origin[1]};
      if (dot2(d, d) < CLOSE_SQ) return result;
    }
  }
  if (path.insertedCount < 0) path.insertedCount = 0;
  if (dodging) {
    path.avoidEntity = static_cast<int16_t>(ENTITYNUM_NONE);
    // A stopped actor whose retry time has passed waits for one more check. Because avoidEntity is
    // cleared here, the next check does not take this branch again.
    if (actor->movemode == ACTOR_MOVEMODE_STOP && G_GetTime() >= mine->dodgeRetryTime) result = TEAM_MOVE_WAIT;
  }
  mine->dodgeRetryTime = 0;
  return result;
}

void collectEntities(const Ctx& c, int32_t* out) {
  for (int32_t i = 0; i < c.listedCount; ++i) out[i] = c.listed[i];
}

// Places a detour beside the blocker, on the side of the line of travel away from it. Heading (1,
// 0) from the origin with the blocker at (50, -10), the points are (12.5, 27.5) and (87.5, 27.5).
// The second attempt doubles the side step and starts at (12.5, 65).
bool tryDodge(Ctx* c, int32_t index, bool nearEnd) {
  Actor* actor = c->actor;
  const float* b = c->blocker->ent->currentOrigin;
  float side[2] = {c->dir[1] * DODGE_SIDE, -c->dir[0] * DODGE_SIDE};
  const float toB[2] = {b[0] - c->origin[0], b[1] - c->origin[1]};
  if (dot2(side, toB) > 0.0f) {
    side[0] = -side[0];
    side[1] = -side[1];
  }
  int32_t entities[MAX_LISTED];
  collectEntities(*c, entities);
  for (int32_t attempt = 0; attempt < 2; ++attempt) {
    const float p0[3] = {b[0] - DODGE_SIDE * c->dir[0] + side[0], b[1] - DODGE_SIDE * c->dir[1] + side[1], b[2]};
    const float p1[3] = {p0[0] + DODGE_LENGTH * c->dir[0], p0[1] + DODGE_LENGTH * c->dir[1], b[2]};
    if (Path_InsertDetour(&actor->path, c->origin, p0, p1, index, entities, c->listedCount,
                          static_cast<int32_t>(actor->ent->number), actor->motion.contentMask, nearEnd)) {
      // Gives the detour one second to work: no new dodge is tried before then, and inCorridor is
      // less strict about this entity.
      Actor_GetTeamMoveState(actor)->dodgeRetryTime = G_GetTime() + 1000;
      return true;
    }
    side[0] *= 2.0f;
    side[1] *= 2.0f;
  }
  return false;
}

// Moves only the origin in the context, not the actor. When closer than 37.5 units, the detour
// starts from the point that far from the blocker, or from where the trace towards it ends.
void backOff(Ctx* c) {
  const float* b = c->blocker->ent->currentOrigin;
  const float away[2] = {c->origin[0] - b[0], c->origin[1] - b[1]};
  const float len = std::sqrt(dot2(away, away));
  if (c->blockerSq >= HALF_SQ || len >= HALF_RADIUS || len <= 0.0f) return;
  const float to[3] = {b[0] + away[0] / len * HALF_RADIUS, b[1] + away[1] / len * HALF_RADIUS, c->origin[2]};
  int32_t entities[MAX_LISTED];
  collectEntities(*c, entities);
  float end[3];
  Path_TraceMoveWithEntities(c->origin, to, entities, c->listedCount, static_cast<int32_t>(c->actor->ent->number),
                             c->actor->motion.contentMask, (c->actor->path.flags & PATH_3D) != 0, end,
                             c->actor->path.frameEntity);
  std::memcpy(c->origin, end, sizeof(end));
}

float planarDistSq(const float* a, const float* b) {
  const float d[2] = {a[0] - b[0], a[1] - b[1]};
  return dot2(d, d);
}

// Finds the path point where a detour can rejoin: the first one at least as far away as the
// blocker. Points of an earlier detour sit at the top and are skipped, so 6 points with 2 inserted
// start at index 3. Returns -1 when all points are nearer.
int32_t dodgeStartIndex(const Ctx& c) {
  const ActorPath& path = c.actor->path;
  const int32_t last = path.pointCount - 1;
  const int32_t start = path.insertedCount > 0 ? last - path.insertedCount : last;
  int32_t idx = std::min(start, static_cast<int32_t>(path.lookaheadIndex));
  float p[3];
  if (idx == last) {
    Path_GetPoint(&path, idx, p);
    if (planarDistSq(p, c.origin) >= c.blockerSq) return idx;
    --idx;
  }
  while (idx >= 0) {
    Path_GetPoint(&path, idx, p);
    if (planarDistSq(p, c.origin) >= c.blockerSq) break;
    if (idx > 0) {
      float q[3];
      Path_GetPoint(&path, idx - 1, q);
      // Does not step on to a point more than 72 units above or below, since planar distance says
      // nothing about another floor.
      if (std::fabs(q[2] - c.origin[2]) > 72.0f) break;
    }
    --idx;
  }
  return idx;
}

bool bothAtGoal(const Ctx& c) {
  if (!c.atGoal || !c.blocker || !c.blocker->actor) return false;
  const Actor* b = c.blocker->actor;
  return Actor_PointInGoal(b->ent->currentOrigin, &b->goal);
}

// True when the blocker is likely to clear the way by itself. Pass null for b to ask about
// movement alone.
bool waitsOrMoves(const Actor* b, const Sentient* s) {
  float v[3];
  Sentient_GetMoveVelocity(s->ent, v);
  return v[0] * v[0] + v[1] * v[1] > 1.0f || (b && G_GetTime() < b->teammovewaittime);
}

}  // namespace

void Actor_RegisterTeamMoveDvars() { g_noDodge = Dvar_RegisterBool("ai_noDodge", false, DVAR_NO_CONFIG); }

// The index comes from the actor's place in the slot array, so pass actors from that array; any
// other pointer resolves to the entry of slot 0.
TeamMoveState* Actor_GetTeamMoveState(const Actor* actor) {
  const Actor* first = Actor_GetBySlot(0);
  const ptrdiff_t slot = actor - first;
  return &g_states[slot >= 0 && slot < ACTOR_MAX_COUNT ? slot : 0];
}

// Entries belong to the slot, not to the actor in it, so values from an earlier user remain until
// this runs.
void Actor_ResetTeamMove(const Actor* actor) { *Actor_GetTeamMoveState(actor) = TeamMoveState{}; }

void Actor_WaitForTeam(Actor* actor) { actor->teammovewaittime = G_GetTime() + TEAM_MOVE_WAIT_MS; }
void Actor_ClearTeamMoveWait(Actor* actor) { actor->teammovewaittime = 0; }

// Takes over the leader and target of the blocker's dodge, so that a group waits behind one
// leader. Refused when the actor is that leader or is the one being dodged, as it would then wait
// for itself.
bool Actor_JoinDodge(Actor* actor, Actor* blocker) {
  if (!blocker) return false;
  const TeamMoveState* theirs = Actor_GetTeamMoveState(blocker);
  if (!theirs->dodgeLeader || theirs->dodgeLeader == actor) return false;
  if (theirs->dodgedEnt == actor->ent || topState(actor) == AI_STATE_GRENADE) return false;
  if (actor->path.insertedCount < 0) actor->path.insertedCount = 0;
  TeamMoveState* mine = Actor_GetTeamMoveState(actor);
  mine->dodgeLeader = theirs->dodgeLeader;
  mine->dodgedEnt = theirs->dodgedEnt;
  mine->dodgeRetryTime = 0;
  Actor_WaitForTeam(actor);
  return true;
}

void Sentient_GetMoveVelocity(const GameEntity* ent, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  if (!ent) return;
  if (ent->actor) {
    const TeamMoveState* st = Actor_GetTeamMoveState(ent->actor);
    // Actors that take part in a dodge or follow another count as standing, so others plan around
    // them instead of expecting them to move off.
    if (st->dodgeLeader || st->following) return;
    // The animation delta covers one 50 ms think and 20 of them make a second, so a delta of 9.5
    // becomes 190 units per second.
    out[0] = ent->actor->motion.prevanimdelta[0] * 20.0f;
    out[1] = ent->actor->motion.prevanimdelta[1] * 20.0f;
    return;
  }
  if (ent->client) {
    out[0] = ent->client->ps.velocity[0];
    out[1] = ent->client->ps.velocity[1];
    return;
  }
  float v[3];
  BG_EvaluateTrajectoryDelta(&ent->pos, G_GetTime(), v);
  out[0] = v[0];
  out[1] = v[1];
}

// The moving argument says whether the actor was walking before this check; a moving actor gets
// its current result back where a standing one would wait or join a dodge.
int32_t Actor_CheckPathBlockers(Actor* actor, bool useInterval, bool checkGoal, bool moving) {
  if (actor->species == AI_SPECIES_DOG) return TEAM_MOVE_GO;
  const int32_t now = G_GetTime();
  // While the wait runs nothing else is evaluated, so a dodge this actor leads or has joined stays
  // visible to the others for that time.
  if (now < actor->teammovewaittime) return TEAM_MOVE_WAIT;
  TeamMoveState* mine = Actor_GetTeamMoveState(actor);
  if (Actor* followed = actorOfEnt(mine->following)) {
    const uint16_t theirs = Actor_GetTeamMoveState(followed)->following;
    // Holds the actor while the one ahead is itself following a third. Two that follow each other
    // are let through, or neither would start.
    if (theirs && theirs != static_cast<uint16_t>(actor->ent->number + 1)) {
      actor->teammovewaittime = now + TEAM_MOVE_FOLLOW_WAIT_MS;
      return TEAM_MOVE_WAIT;
    }
  }
  Ctx c;
  if (!initCtx(&c, actor, useInterval, checkGoal)) {
    Actor_ClearPath(actor);
    return TEAM_MOVE_WAIT;
  }
  int32_t result = TEAM_MOVE_GO;
  for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot) {
    Sentient* s = Sentient_BySlot(slot);
    if (!s || !s->inUse || !s->ent) continue;
    if (testBlocker(&c, s) && inCorridor(c, s)) {
      // Copies the distance and velocity now, because the next testBlocker overwrites them; the
      // lower blockerSq makes the loop end with the nearest blocker.
      c.blocker = s;
      c.blockerSq = c.d2;
      c.blockerVel[0] = c.v[0];
      c.blockerVel[1] = c.v[1];
    }
  }
  if (c.cand && c.candSq < c.blockerSq) {
    const Actor* cand = c.cand->actor;
    if (cand && dot2(c.candVel, c.vel) >= 0.0f) {
      // An actor going the same way at a run, or walking with enough room, is followed at a walk.
      // A slower or closer one is handled as a blocker.
      if ((cand->animMode == ACTOR_ANIMMODE_NORMAL && cand->movemode == ACTOR_MOVEMODE_RUN) ||
          (cand->movemode == ACTOR_MOVEMODE_WALK && c.candSq >= c.halfSq)) {
        result = TEAM_MOVE_WALK;
      } else {
        c.blocker = c.cand;
        c.blockerSq = c.candSq;
        c.blockerVel[0] = c.candVel[0];
        c.blockerVel[1] = c.candVel[1];
      }
    } else if (!actor->nododgemove) {
      actor->teammovewaittime = now + TEAM_MOVE_WAIT_MS;
      return TEAM_MOVE_WAIT;
    } else {
      c.blocker = c.cand;
      c.blockerSq = c.candSq;
      c.blockerVel[0] = c.candVel[0];
      c.blockerVel[1] = c.candVel[1];
    }
  }
  // The dodge is decided anew in each full check. It must not be cleared earlier, because initCtx
  // and testBlocker still read the old leader.
  mine->dodgeLeader = nullptr;
  mine->dodgedEnt = nullptr;
  if (!c.blocker) return resolveNoBlocker(&c, result);
  if ((actor->nododgemove || (g_noDodge && g_noDodge->current.enabled)) && !bothAtGoal(c))
    return resolveNoBlocker(&c, result);

  Sentient* blocker = c.blocker;
  Actor* blockerActor = blocker->actor;
  mine->blockedBy = 0;
  if (!walking(actor)) {
    // Holds the end of the grace period, not the time the block began. It is set once and stays
    // until the actor moves again.
    if (mine->firstBlockedTime == 0) mine->firstBlockedTime = now + TEAM_MOVE_BLOCKED_GRACE_MS;
    // When the blocker is already waiting for this actor, waiting here as well would leave both
    // standing, so the check goes on to a dodge.
    const bool mutual = blockerActor &&
                        Actor_GetTeamMoveState(blockerActor)->blockedBy == static_cast<uint16_t>(actor->ent->number + 1);
    if (!mutual && c.blockerSq < MUTUAL_SQ &&
        (now < mine->firstBlockedTime ||
         (now < mine->firstBlockedTime + TEAM_MOVE_BLOCKED_MAX_MS && waitsOrMoves(blockerActor, blocker)))) {
      mine->blockedBy = static_cast<uint16_t>(blocker->ent->number + 1);
      return TEAM_MOVE_WAIT;
    }
  }
  ActorPath& path = actor->path;
  // A new blocker starts without the retry delay and the avoidance mark of the last one.
  if (path.avoidEntity != static_cast<int16_t>(blocker->ent->number)) {
    mine->dodgeRetryTime = 0;
    if (path.insertedCount < 0) path.insertedCount = 0;
    path.avoidEntity = static_cast<int16_t>(blocker->ent->number);
  }
  if (areEnemies(actor->sentient, blocker)) {
    if (c.blockerSq >= HALF_SQ) return result;
    actor->teammovewaittime = now + TEAM_MOVE_WAIT_MS;
    if (Sentient_GetEnemy(actor->sentient) == blocker->ent) Actor_ClearPath(actor);
    return TEAM_MOVE_WAIT;
  }
  bool joinAllowed = false;
  if ((actor->movemode == ACTOR_MOVEMODE_STOP && !(path.flags & PATH_LOOKAHEAD_PASSED)) ||
      (path.lookaheadDist < LOOKAHEAD_SHORT && !(path.flags & ACTOR_PATH_FINISHED))) {
    joinAllowed = true;
    if (Actor_JoinDodge(actor, blockerActor)) return TEAM_MOVE_WAIT;
  }
  const float blockerDist = std::sqrt(c.blockerSq);
  for (int32_t round = 0; round < 2; ++round) {
    if (now < mine->dodgeRetryTime) return result;
    if (!(path.flags & PATH_LOOKAHEAD_VALID)) return TEAM_MOVE_WAIT;
    bool retry = false;
    const int32_t idx = dodgeStartIndex(c);
    const bool nearEnd = path.areaBudget != 0.0f && path.lookaheadDist >= blockerDist + HALF_RADIUS;
    if (nearEnd || idx >= 0) {
      backOff(&c);
      // A stopped actor gets GO so that it sets off along the new detour, even if an earlier round
      // had turned the result into a wait.
      if (tryDodge(&c, idx, nearEnd)) return actor->movemode == ACTOR_MOVEMODE_STOP ? TEAM_MOVE_GO : result;
    }
    if (blockerActor && subState(actor) == SUBSTATE_COMBAT &&
        !(subState(blockerActor) == SUBSTATE_COMBAT && Actor_HasPath(blockerActor)))
      retry = true;
    if (!retry && c.blockerSq >= HALF_SQ) {
      if (moving) return result;
      if (c.blockerSq >= CLOSE_SQ && (path.lookaheadDist >= LOOKAHEAD_SHORT || (path.flags & ACTOR_PATH_FINISHED)))
        retry = true;
    }
    if (!retry) {
      bool slot6 = true;
      if (path.insertedCount < 0) {
        slot6 = true;
      } else if (path.insertedCount == 0 && blockerActor) {
        // A blocker resting in its goal or playing a scripted animation will not give way, so with
        // no detour in the path the actor does not start a dodge against it.
        const bool stillAtGoal = !waitsOrMoves(nullptr, blocker) &&
                                 Actor_PointInGoal(blockerActor->ent->currentOrigin, &blockerActor->goal) &&
                                 (blockerActor->animMode == ACTOR_ANIMMODE_NORMAL ||
                                  blockerActor->animMode == ACTOR_ANIMMODE_ZONLY_PHYSICS);
        const int32_t top = topState(blockerActor);
        if (stillAtGoal || top == AI_STATE_ANIMSCRIPTED || top == AI_STATE_ANIMCUSTOM) slot6 = false;
      }
      if (slot6) {
        // True for the first half second of every two: at 4200 ms 4200 / 500 is 8 and passes, at
        // 4700 it is 9 and does not. This spreads out the path resets and the switching of the
        // avoidance mark.
        if ((now / 500) % 4 == 0) {
          if (path.insertedCount >= 0) {
            if (path.insertedCount > 0 || c.corridor) Actor_ClearPath(actor);
            else path.insertedCount = -1;
          } else if (!blockerActor || (blockerActor->animMode != ACTOR_ANIMMODE_NORMAL &&
                                       topState(blockerActor) != AI_STATE_ANIMSCRIPTED)) {
            path.insertedCount = 0;
          }
        }
        break;
      }
    }
    mine->dodgeRetryTime = now + TEAM_MOVE_WAIT_MS;
    if (moving) return result;
    if (joinAllowed) return TEAM_MOVE_WAIT;
    result = TEAM_MOVE_WAIT;
    if (Actor_JoinDodge(actor, blockerActor)) return TEAM_MOVE_WAIT;
  }
  // The blocker is already dodging this actor, so it only waits; claiming the lead too would set
  // two dodges against each other.
  if (blockerActor && Actor_GetTeamMoveState(blockerActor)->dodgedEnt == actor->ent) {
    actor->teammovewaittime = now + TEAM_MOVE_WAIT_MS;
    return TEAM_MOVE_WAIT;
  }
  // From now on this actor counts as standing, the blocker ignores it and others may join. In its
  // own next check even moving sentients are treated as static.
  mine->dodgeLeader = actor;
  mine->dodgedEnt = blocker->ent;
  actor->teammovewaittime = now + TEAM_MOVE_WAIT_MS;
  return TEAM_MOVE_WAIT;
}

// Returns the mode to use and does not store it, apart from setting an actor that is not walking
// to STOP first, because the check compares against exactly that value.
int32_t Actor_UpdateTeamMove(Actor* actor, int32_t moveType, bool useInterval, bool checkGoal) {
  bool far = moveType == ACTOR_MOVEMODE_RUN || actor->goingtoruntopos;
  if (!far && Path_Exists(&actor->path)) {
    float end[3];
    Path_GetGoalPos(&actor->path, end);
    const float limit = actor->facemotion ? actor->walkdistfacingmotion : actor->walkdist;
    far = planarDistSq(end, actor->ent->currentOrigin) > limit * limit;
  }
  const bool wasMoving = walking(actor);
  int32_t result = TEAM_MOVE_GO;
  // Actors already moving under these animation modes skip the blocker check and get GO.
  if (!(wasMoving && (actor->animMode == ACTOR_ANIMMODE_ZONLY_PHYSICS ||
                      (actor->animMode == ACTOR_ANIMMODE_NOGRAVITY && actor->motion.swimmer)))) {
    if (!wasMoving) actor->movemode = ACTOR_MOVEMODE_STOP;
    result = Actor_CheckPathBlockers(actor, useInterval, checkGoal, wasMoving);
  }
  uint8_t mode;
  if (result == TEAM_MOVE_WAIT) {
    mode = ACTOR_MOVEMODE_STOP;
    actor->goingtoruntopos = 0;
  } else if (result == TEAM_MOVE_WALK) {
    mode = ACTOR_MOVEMODE_WALK;
  } else {
    mode = far ? ACTOR_MOVEMODE_RUN : ACTOR_MOVEMODE_WALK;
  }
  // Runs only on the change from standing to moving, so the followed actor and the grace deadline
  // last through a whole stop and the next stop begins fresh.
  if (mode >= ACTOR_MOVEMODE_WALK && !wasMoving) {
    TeamMoveState* mine = Actor_GetTeamMoveState(actor);
    mine->following = 0;
    mine->firstBlockedTime = 0;
    actor->ent->flags &= ~NEWLY_MOVING_FLAGS;
  }
  return mode;
}
