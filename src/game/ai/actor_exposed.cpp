// The exposed state of human, civilian and mech actors.
#include "game/ai/actor_exposed.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_move.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_team_move.h"
#include "game/ai/ai_perception.h"
#include "game/ai/ai_sight.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_trace.h"
#include "game/ai/sentient.h"
#include "game/builtins/g_eye_point.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_turret.h"
#include "game/g_scr_load.h"

namespace {

// The names of "ai_moveOrientMode": "invalid" (the actor's own choice),
// then the orient modes by number.
constexpr const char* MOVE_ORIENT_NAMES[] = {"invalid", "hold_set", "hold", "motion", "enemy", "enemy_or_motion",
                                             "goal", nullptr};
// Stays null until Actor_RegisterExposedDvars has run; the reader in
// Actor_Exposed_NonCombatOrientMode takes null as value 0, which means nothing is forced.
const dvar* g_moveOrientMode;
// Null until Actor_SetExposedCoverSearch supplies a search; Actor_Exposed_Reacquire then behaves
// as if no cover node had been found.
ActorCoverNearFunc g_coverNear;

// Ms a path counts as fresh for the goal-facing choice, and the path left
// below which the actor turns to the node.
constexpr int32_t FACE_NODE_PATH_MS = 2000;
// Path length still to go, in world units.
constexpr float FACE_NODE_REMAINING = 60.0f;
// The reach of the reacquire side step's body trace.
constexpr float REACQUIRE_STEP_HEIGHT = 18.0f;

// Each level of the state stack has its own sub-state, so this reads the one belonging to the
// state now on top.
int32_t subState(const Actor* a) { return a->subStateStack[a->stateLevel]; }
void setSub(Actor* a, int32_t s) { Actor_SetSubState(a, s); }
void setDebug(Actor* a, const char* name) { a->debugStateName = name; }

// Null both for an actor without a sentient and for one that has no enemy.
GameEntity* enemyOf(const Actor* a) { return a->sentient ? Sentient_GetEnemy(a->sentient) : nullptr; }
// Null does not mean "no enemy": an enemy entity may have no sentient. Callers that must tell the
// two apart test enemyOf as well, and fall back to the entity's own origin.
Sentient* enemySentientOf(const Actor* a) {
  GameEntity* e = enemyOf(a);
  return e ? Sentient_ForEntity(e) : nullptr;
}

// The flag that holds the actor in the reaction sub-state. Actor_Exposed_UpdateSubState tests it
// on each think, and it is dropped by Actor_Exposed_Reaction or when the state finishes.
bool& reactionPending(Actor* a) {
  static_assert(sizeof(bool) == sizeof(uint8_t));
  return reinterpret_cast<bool&>(a->perceptionFlags[ACTOR_PERCEPTION_REACTION]);
}
bool isReactionPending(const Actor* a) { return a->perceptionFlags[ACTOR_PERCEPTION_REACTION] != 0; }

PathNode* claimedNode(const Actor* a) { return a->sentient ? a->sentient->node : nullptr; }
bool nodeFlag(const PathNode* n, uint32_t bit) { return n && (static_cast<uint32_t>(n->spawnflags) & bit); }

// True while the enemy's knownTime is less than ACTOR_ENEMY_CURRENT_MS old. A time of 0 is
// rejected first, because early in a level the difference to 0 would be small enough to pass as
// recent.
bool enemyNoticedRecently(const Actor* a) {
  const Sentient* e = enemySentientOf(a);
  if (!e || !a->sentient) return false;
  const SentientInfo* info = Sentient_GetInfo(a->sentient, e);
  return info->knownTime >= 1 && G_GetTime() - info->knownTime < ACTOR_ENEMY_CURRENT_MS;
}

// The same test on the last sighting instead of the knowledge, with the window chosen by the
// caller; a lastSeenTime below 1 never counts.
bool enemySeenWithin(const Actor* a, int32_t ms) {
  const Sentient* e = enemySentientOf(a);
  if (!e || !a->sentient) return false;
  const SentientInfo* info = Sentient_GetInfo(a->sentient, e);
  return info->lastSeenTime >= 1 && G_GetTime() - info->lastSeenTime < ms;
}

float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// The plain flag wins at once, even with no node claimed. The "if valid" flag holds only while
// there is a claimed node and its origin lies inside the current goal, so moving the goal can
// release the node.
bool keepsClaimedNode(Actor* a) {
  if (a->keepclaimednode) return true;
  PathNode* node = claimedNode(a);
  if (!a->keepclaimednodeifvalid || !node) return false;
  float o[3];
  Path_GetNodeOrigin(node, o);
  return Actor_PointInGoal(o, &a->goal);
}

// The move update: with a path, the run (request -1, by distance) or walk
// (request 2) script or the arrival; at rest the stop script.
void updateMove(Actor* a, int32_t request) {
  // Without a path the request does not matter: the stop script is started and the team check is
  // skipped.
  if (!Actor_HasPath(a)) {
    Actor_StartStopScript(a);
    return;
  }
  // Teammates and the player in the way make the actor wait, walk behind
  // them or dodge.
  const int32_t mode = Actor_UpdateTeamMove(a, request == 2 ? ACTOR_MOVEMODE_WALK : ACTOR_MOVEMODE_RUN, true, true);
  // The team check has the last word over the request: a stop halts the actor even though it has a
  // path, and a walk answer turns a requested run into a walk. Only a run request with neither
  // answer runs.
  if (mode == ACTOR_MOVEMODE_STOP) Actor_StartStopScript(a);
  else if (request == 2 || mode == ACTOR_MOVEMODE_WALK) Actor_StartWalkOrArrive(a);
  else Actor_StartRunOrArrive(a);
}

// Traces from the muzzle to the enemy's eye. False also when either point cannot be had, so
// callers treat an unknown muzzle as a blocked shot.
bool clearShotFromHere(Actor* a) {
  float muzzle[3], dir[3], target[3];
  if (!Actor_GetMuzzle(a, muzzle, dir) || !Actor_GetEnemyEyePos(a, target)) return false;
  return Actor_HasClearShot(a, muzzle, target);
}

}  // namespace

// Index 0, "invalid", is the default. The position of a name in the table is the orient mode
// number that gets used, so the order of the names must follow the mode numbers.
void Actor_RegisterExposedDvars() {
  g_moveOrientMode = Dvar_RegisterEnum("ai_moveOrientMode", MOVE_ORIENT_NAMES, 0, DVAR_NO_CONFIG);
}

void Actor_SetExposedCoverSearch(ActorCoverNearFunc search) { g_coverNear = search; }

namespace {
const HookRecordRegistration ACTOR_SET_EXPOSED_COVER_SEARCH_RECORD{
    "Actor_SetExposedCoverSearch", [] { return hookRecord(&g_coverNear); },
    HOOK_POINTER(decltype(g_coverNear), search, HOOK_USE_NEEDED)};
}  // namespace

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

bool Actor_Exposed_Start(Actor* actor, int32_t) {
  setSub(actor, ACTOR_EXPOSED_COMBAT);
  return true;
}

// A reaction left pending would otherwise take over the next exposed state at its first think,
// since the flag is tested before the sub-state is looked at.
void Actor_Exposed_Finish(Actor* actor, int32_t) { reactionPending(actor) = false; }

// Only an interrupted reacquire move needs work: its path is searched again to where the enemy is
// now. False is returned when the enemy has meanwhile left the goal; with no enemy sentient the
// state resumes as it was.
bool Actor_Exposed_Resume(Actor* actor, int32_t) {
  if (subState(actor) != ACTOR_EXPOSED_REACQUIRE_MOVE) return true;
  Sentient* e = enemySentientOf(actor);
  if (!e) return true;
  if (!Actor_PointInGoal(e->ent->currentOrigin, &actor->goal)) return false;
  Actor_FindPathToSentient(actor, e, false);
  return true;
}

// Being touched gives away the other's position, whether or not it is the current enemy. Entities
// without a sentient, and the actor's own sentient, are ignored.
void Actor_Exposed_Touch(Actor* actor, GameEntity* other) {
  Sentient* s = other ? Sentient_ForEntity(other) : nullptr;
  if (s && actor->sentient && s != actor->sentient) Actor_UpdateKnownPos(actor, s, 23);
}

// One think of the state. Grenade, bad place and turret are tested in that order and hand over to
// another state, asking for another think. Otherwise the sub-state is brought up to date and then
// run: those that stand or steer themselves finish inside the switch, while a combat or reacquire
// move breaks out of it to the shared run at the end.
int32_t Actor_Exposed_Think(Actor* actor) {
  setDebug(actor, "exposed");
  if (actor->grenade) {
    Actor_SetCurrentState(actor, AI_STATE_GRENADE);
    return ACTOR_THINK_AGAIN;
  }
  if (actor->inBadplace) {
    Actor_SetCurrentState(actor, AI_STATE_BADPLACE_FLEE);
    return ACTOR_THINK_AGAIN;
  }
  if (actor->turret) {
    // Both must hold: the turret is in use and it accepts this actor as the user. Failing either,
    // the pointer is dropped and the think goes on as usual.
    if (actor->turret->inUse && Turret_AcceptUser(actor->turret, actor->ent)) {
      Actor_SetCurrentState(actor, AI_STATE_TURRET);
      return ACTOR_THINK_AGAIN;
    }
    actor->turret = nullptr;  // gone, or someone else uses it
  }
  // A level without the species' animation scripts (no set loaded) moves
  // its actors by the plain move alone.
  if (!Actor_GetSpeciesScript(actor, ANIMSCRIPT_MOVE)) return Actor_BasicMoveThink(actor);
  // A queued script is played once: it is started here and its slot emptied, so the next think
  // does not start it again.
  if (const AnimScriptRecord* pending = actor->pendingScripts[0]) {
    Actor_SetAnimScript(actor, pending, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_NORMAL);
    actor->pendingScripts[0] = nullptr;
  }
  // From here on each way out calls Actor_PostThink before returning, and a new case must do so
  // too. The returns above come before this call and skip both.
  Actor_PreThink(actor);
  // A base state the slot's allocation put in place never ran its start:
  // it begins in combat as a started one does.
  if (subState(actor) < ACTOR_EXPOSED_COMBAT || subState(actor) > ACTOR_EXPOSED_REACTION)
    setSub(actor, ACTOR_EXPOSED_COMBAT);
  // Must come before the switch, because it may change the sub-state; the switch reads it afresh
  // so that the new one runs in this same think.
  Actor_Exposed_UpdateSubState(actor);
  switch (subState(actor)) {
    case ACTOR_EXPOSED_COMBAT:
      setDebug(actor, "exposed_combat");
      if (actor->doingambush) Actor_UpdateAmbush(actor);
      // The path is refreshed before it is tested, so an actor whose goal has just moved can start
      // off in this think instead of idling through it.
      Actor_UpdateGoalPath(actor);
      if (!Actor_HasPath(actor)) {
        Actor_Exposed_CombatIdle(actor);
        Actor_PostThink(actor);
        return ACTOR_THINK_DONE;
      }
      Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY_OR_MOTION);
      break;
    case ACTOR_EXPOSED_NONCOMBAT:
      Actor_Exposed_NonCombat(actor);
      Actor_PostThink(actor);
      return ACTOR_THINK_DONE;
    case ACTOR_EXPOSED_REACQUIRE_MOVE:
      setDebug(actor, "exposed_reacquire_move");
      Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY_OR_MOTION);
      break;
    case ACTOR_EXPOSED_REACQUIRE_DONE:
      setDebug(actor, "exposed_reacquire_done");
      Actor_Exposed_ReacquireDone(actor);
      Actor_PostThink(actor);
      return ACTOR_THINK_DONE;
    case ACTOR_EXPOSED_REACTION:
      setDebug(actor, "exposed_reaction");
      Actor_Exposed_Reaction(actor);
      Actor_PostThink(actor);
      return ACTOR_THINK_DONE;
    default:
      Actor_PostThink(actor);
      return ACTOR_THINK_DONE;
  }
  updateMove(actor, -1);
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

// ---------------------------------------------------------------------------
// Sub-states
// ---------------------------------------------------------------------------

void Actor_Exposed_UpdateSubState(Actor* actor) {
  // Losing the enemy outranks everything else, a pending reaction included. The reaction flag is
  // not cleared here, so it still applies if an enemy turns up again.
  if (!enemyOf(actor)) {
    setSub(actor, ACTOR_EXPOSED_NONCOMBAT);
    return;
  }
  if (isReactionPending(actor)) {
    setSub(actor, ACTOR_EXPOSED_REACTION);
    return;
  }
  switch (subState(actor)) {
    case ACTOR_EXPOSED_COMBAT:
      if (actor->doingambush) Actor_CheckAmbushReselect(actor);
      return;
    case ACTOR_EXPOSED_NONCOMBAT:
      // Having an enemy is not enough to return to combat: it must have been noticed or seen
      // recently. An actor with a stale enemy therefore stays in the noncombat sub-state.
      if (enemyNoticedRecently(actor) || Actor_EnemySeenRecently(actor)) setSub(actor, ACTOR_EXPOSED_COMBAT);
      return;
    case ACTOR_EXPOSED_REACQUIRE_MOVE:
      // The path has ended or been lost. The actor goes back to combat only once it sees the
      // enemy; until then it keeps this sub-state, standing still through updateMove.
      if (!Actor_HasPath(actor)) {
        if (Actor_CanSeeEnemy(actor)) {
          actor->reacquireTime = G_GetTime();
          setSub(actor, ACTOR_EXPOSED_COMBAT);
        }
        return;
      }
      if (!Actor_Exposed_ReacquireArrived(actor)) return;
      actor->reacquireTime = G_GetTime();
      // Having reached a firing position, the actor looks for a better one. Whatever path exists
      // afterwards, new or left over, decides the next sub-state: with one it finishes the move,
      // without one it fights from where it stands.
      Actor_Exposed_Reacquire(actor);
      setSub(actor, Actor_HasPath(actor) ? ACTOR_EXPOSED_REACQUIRE_DONE : ACTOR_EXPOSED_COMBAT);
      return;
    case ACTOR_EXPOSED_REACQUIRE_DONE:
      if (!Actor_HasPath(actor)) setSub(actor, ACTOR_EXPOSED_COMBAT);
      return;
    case ACTOR_EXPOSED_REACTION: setSub(actor, ACTOR_EXPOSED_COMBAT); return;
    default: return;
  }
}

// Decides whether a reacquire move may end early. It needs a path older than the minimum time,
// which prevents stopping right after setting off, then sight of the enemy and a clear shot. After
// that a sentient enemy is judged by distance, any other by whether the actor stands at its
// claimed node.
bool Actor_Exposed_ReacquireArrived(Actor* actor) {
  if (G_GetTime() - actor->path.buildTime < ACTOR_REACQUIRE_MIN_MOVE_MS) return false;
  if (!Actor_CanSeeEnemy(actor) || !clearShotFromHere(actor)) return false;
  GameEntity* enemy = enemyOf(actor);
  if (Sentient* e = enemySentientOf(actor)) {
    // Both limits are squared distances, matching the squared sum below, so no root is needed.
    const float limit = Sentient_NearestNodeFlagged(e) ? ACTOR_REACQUIRE_NEAR_FLAGGED_SQ : ACTOR_REACQUIRE_NEAR_SQ;
    const float* a = actor->ent->currentOrigin;
    const float* b = enemy->currentOrigin;
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2] < limit;
  }
  PathNode* node = claimedNode(actor);
  if (!Actor_PointInGoal(actor->path.endPos, &actor->goal) || !node || keepsClaimedNode(actor)) return false;
  float o[3];
  Path_GetNodeOrigin(node, o);
  const float* p = actor->ent->currentOrigin;
  // Within 2 units on the plane and 80 in height. A node offset by (2, 0) gives 4 and passes; one
  // offset by (2, 1) gives 5 and fails.
  return planarDistSq(p, o) <= 4.0f && std::fabs(p[2] - o[2]) <= 80.0f;
}

// Picks the next move against the enemy, the first fitting case winning: an unseen sentient is
// approached, a flagged enemy node calls for a side step, otherwise nearby cover is tried, and
// last comes a path to the enemy. An ambush, or an enemy outside the goal, leaves the path
// untouched.
void Actor_Exposed_Reacquire(Actor* actor) {
  GameEntity* enemy = enemyOf(actor);
  if (actor->doingambush || !enemy || !Actor_PointInGoal(enemy->currentOrigin, &actor->goal)) return;
  Sentient* e = enemySentientOf(actor);
  if (e && !Actor_CanSeeEnemy(actor)) {
    Actor_FindPathToSentient(actor, e, false);
    return;
  }
  if (actor->sentient && Sentient_EnemyNodeFlagged(actor->sentient)) {
    Actor_ClearPath(actor);
    // Tries the full step, then half, then a quarter, and stops at the first that works. If all
    // three fail the actor has no path, because it was cleared just above.
    for (float step = ACTOR_REACQUIRE_FIRST_STEP; step >= ACTOR_REACQUIRE_FIRST_STEP / 4.0f; step *= 0.5f)
      if (Actor_FindReacquireStep(actor, step)) break;
    return;
  }
  PathNode* node = g_coverNear ? g_coverNear(actor, enemy->currentOrigin, ACTOR_REACQUIRE_COVER_RADIUS) : nullptr;
  if (node) {
    // The search writes into actor->path, so the old path is copied first and put back on failure.
    // The node is claimed only once a path to it exists, and a failed search does not go on to the
    // direct approach.
    const ActorPath saved = actor->path;
    if (Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false)) {
      actor->keepclaimednode = 0;
      actor->requestarrivalnotify = 0;
      Sentient_ClaimNode(actor->sentient, node);
    } else {
      actor->path = saved;
    }
    return;
  }
  if (!e) return;
  float pos[3];
  Sentient_GetOrigin(e, pos);
  const float* end = actor->path.endPos;
  const float d[3] = {end[0] - pos[0], end[1] - pos[1], end[2] - pos[2]};
  // A path that already ends close enough to the enemy is kept, which saves a search for each
  // small movement of the enemy.
  if (!Actor_HasPath(actor) || d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > ACTOR_REACQUIRE_KEEP_PATH_DIST_SQ)
    Actor_FindPathToSentient(actor, e, false);
}

// Looks for a spot to the left or right of the line to the enemy from which it can be seen and
// shot. Eye and muzzle are shifted by the step and tested first; then the body is traced and a
// path built. True means a path is set and the actor is in the reacquire move.
bool Actor_FindReacquireStep(Actor* actor, float step) {
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED || !Actor_HasWeapon(actor)) return false;
  Sentient* e = enemySentientOf(actor);
  float enemyEye[3];
  if (e) Sentient_GetEyePosition(e, enemyEye);
  else G_GetEyePoint(enemy, enemyEye);
  const float* origin = actor->ent->currentOrigin;
  float plane[2] = {enemy->currentOrigin[0] - origin[0], enemy->currentOrigin[1] - origin[1]};
  const float len = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1]);
  float muzzle[3], muzzleDir[3];
  // An enemy almost straight above or below gives no usable sideways direction, and the division
  // by len below needs a length that is not near zero.
  if (len < 1.0f || !Actor_GetMuzzle(actor, muzzle, muzzleDir)) return false;
  // The plane vector turned by a quarter and scaled to length 1. For an enemy at offset (3, 4),
  // len is 5 and side is (0.8, -0.6), at right angles to it.
  const float side[2] = {plane[1] / len, -plane[0] / len};
  float sightLimit = actor->maxsightdistsqrd;
  // maxsightdistsqrd is already squared, so the enemy's visible distance is squared to match. With
  // 1000000 and a visible distance of 500, the limit becomes 250000.
  if (e) sightLimit = std::min(sightLimit, e->maxvisibledist * e->maxvisibledist);
  float eye[3];
  Actor_GetEyePosition(actor, eye);
  // A coin toss picks the side tried first, so actors do not all favour the same one; the loop
  // then tries the other.
  const float first = (G_RandomInt15() & 1) ? step : -step;
  for (const float offset : {first, -first}) {
    const float dx = side[0] * offset, dy = side[1] * offset;
    const float movedEye[3] = {eye[0] + dx, eye[1] + dy, eye[2]};
    const float movedMuzzle[3] = {muzzle[0] + dx, muzzle[1] + dy, muzzle[2]};
    // A step out of the goal's radius is not tried at all.
    if (planarDistSq(movedEye, actor->goal.pos) > actor->goal.radius * actor->goal.radius) continue;
    if (!Actor_CanSeePointWithin(actor, movedEye, enemyEye, sightLimit, static_cast<int32_t>(enemy->number))) continue;
    if (!Actor_HasClearShot(actor, movedMuzzle, enemyEye)) continue;
    const float target[3] = {origin[0] + dx, origin[1] + dy, origin[2]};
    float reached[3];
    Path_TraceMove(origin, target, static_cast<int32_t>(actor->ent->number), actor->motion.contentMask, reached,
                   REACQUIRE_STEP_HEIGHT, false, false, nullptr, actor->motion.groundEntNum);
    // The trace may end short of the target, so the goal test and the path use the point actually
    // reached.
    if (!Actor_PointInGoal(reached, &actor->goal)) continue;
    Actor_FindPathToPoint(actor, reached, nullptr, true, actor->canclimbladders != 0, actor->canjumppath, false);
    if (Actor_HasPath(actor)) {
      // Holds for a direct caller. When the call came through Actor_Exposed_UpdateSubState, that
      // method sets its own sub-state afterwards.
      setSub(actor, ACTOR_EXPOSED_REACQUIRE_MOVE);
      Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY);
      return true;
    }
  }
  return false;
}

// Finishes the move after a reacquire. With no claimed node, an unflagged enemy node and the enemy
// within the hold distance, the actor drops its path and puts off the next cover search; the
// missing path then returns it to combat at the next think. Otherwise it walks on along the path.
void Actor_Exposed_ReacquireDone(Actor* actor) {
  GameEntity* enemy = enemyOf(actor);
  if (!claimedNode(actor) && enemy && actor->sentient && !Sentient_EnemyNodeFlagged(actor->sentient)) {
    const float* a = actor->ent->currentOrigin;
    const float* b = enemy->currentOrigin;
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] <= ACTOR_REACQUIRE_HOLD_SQ) {
      Actor_ClearPath(actor);
      actor->nextCoverSearchTime = G_GetTime() + ACTOR_REACQUIRE_COVER_DELAY_MS;
      return;
    }
  }
  Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY_OR_MOTION);
  updateMove(actor, 2);
}

// Runs once per think while the reaction is pending. The flag falls when the script no longer runs
// or the enemy is gone, and the next update then leads back to combat, or to noncombat without an
// enemy.
void Actor_Exposed_Reaction(Actor* actor) {
  const AnimScriptRecord* reactions = Actor_GetSpeciesScript(actor, ANIMSCRIPT_REACTIONS);
  Actor_SetAnimScript(actor, reactions, ACTOR_MOVEMODE_STOP, ACTOR_ANIMMODE_GRAVITY);
  Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY);
  if (!(Actor_IsAnimScriptRunning(actor) && enemyOf(actor))) reactionPending(actor) = false;
}

// Standing in combat. The actor faces the enemy, with one exception: settled at its goal against a
// sentient not seen lately, it faces the way of its node, provided the node asks for that and has
// a cover script.
void Actor_Exposed_CombatIdle(Actor* actor) {
  Actor_Exposed_ChooseCombatScript(actor);
  if (Actor_IsSettledAtGoal(actor) && enemySentientOf(actor)) {
    Actor_Exposed_SettleAtGoal(actor);
    if (enemySeenWithin(actor, ACTOR_ENEMY_CURRENT_MS)) {
      Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY);
      return;
    }
    PathNode* node = claimedNode(actor);
    if (nodeFlag(node, PNF_FACE_NODE_DIRECTION) && Actor_GetCoverScript(actor, node, 1)) {
      Actor_SetOrientMode(actor, ACTOR_ORIENT_GOAL);
      return;
    }
  }
  Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY);
}

// A value forced by the dvar replaces the normal choice between goal and motion. The settled test
// comes last and overrides even that: with "motion" (3) forced, an actor settled at its goal
// without a facing node still gets enemy-or-motion.
int32_t Actor_Exposed_NonCombatOrientMode(Actor* actor) {
  PathNode* node = claimedNode(actor);
  const bool faceNode = nodeFlag(node, PNF_FACE_NODE_DIRECTION);
  int32_t mode;
  const int32_t forced = g_moveOrientMode ? g_moveOrientMode->current.integer : 0;
  if (forced > 0) {
    mode = forced;
  } else if (faceNode && G_GetTime() - actor->path.buildTime < FACE_NODE_PATH_MS &&
             !Path_RemainingLengthExceeds(&actor->path, FACE_NODE_REMAINING) && !actor->goingtoruntopos) {
    mode = ACTOR_ORIENT_GOAL;
  } else {
    mode = ACTOR_ORIENT_MOTION;
  }
  if (Actor_IsSettledAtGoal(actor) && !faceNode) mode = ACTOR_ORIENT_ENEMY_OR_MOTION;
  return mode;
}

// The goal path is updated first and decides the branch. A settled actor on a facing node plays
// its cover or stop script and looks along the goal; any other falls through to the idle.
void Actor_Exposed_NonCombat(Actor* actor) {
  Actor_UpdateGoalPath(actor);
  if (Actor_HasPath(actor)) {
    setDebug(actor, "noncombat_move");
    updateMove(actor, -1);
    Actor_SetOrientMode(actor, Actor_Exposed_NonCombatOrientMode(actor));
    return;
  }
  setDebug(actor, "noncombat_stop");
  if (actor->doingambush) Actor_UpdateAmbush(actor);
  if (Actor_IsSettledAtGoal(actor)) {
    if (nodeFlag(claimedNode(actor), PNF_FACE_NODE_DIRECTION)) {
      Actor_StartScriptAtRest(actor, Actor_ChooseCoverOrStopScript(actor));
      Actor_SetOrientMode(actor, ACTOR_ORIENT_GOAL);
      return;
    }
    Actor_Exposed_SettleAtGoal(actor);
  }
  Actor_Exposed_Idle(actor);
}

void Actor_Exposed_Idle(Actor* actor) {
  // An enemy can still exist here, one that was not noticed recently enough to return to combat;
  // the actor then uses the combat scripts.
  if (enemyOf(actor)) Actor_Exposed_ChooseCombatScript(actor);
  else Actor_StartScriptAtRest(actor, Actor_ChooseCoverOrStopScript(actor));
  Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY);
}

// Stops an actor standing near or beyond the edge of its goal and switches it to angle deltas. It
// does nothing when the enemy is the goal, the claimed node is kept, or the anim mode is already
// normal or angle deltas.
void Actor_Exposed_SettleAtGoal(Actor* actor) {
  if (actor->enemyIsGoal || actor->animMode == ACTOR_ANIMMODE_NORMAL || actor->animMode == ACTOR_ANIMMODE_ANGLE_DELTAS ||
      keepsClaimedNode(actor))
    return;
  // An inner circle 30 units short of the goal radius. With radius 100, an actor within 70 of the
  // centre is left alone; with radius 20 the result is negative, so the circle is ignored and the
  // actor is stopped wherever it stands.
  const float r = actor->goal.radius - 30.0f;
  if (r > 0.0f && planarDistSq(actor->ent->currentOrigin, actor->goal.pos) <= r * r) return;
  actor->movemode = ACTOR_MOVEMODE_STOP;
  actor->animMode = ACTOR_ANIMMODE_ANGLE_DELTAS;
}

// ---------------------------------------------------------------------------
// Requests of the scripts and the ambush
// ---------------------------------------------------------------------------

bool Actor_StartReacquireMove(Actor* actor) {
  if (!enemyOf(actor) || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED || !Actor_HasPath(actor))
    return false;
  Actor_ClearKeepNode(actor);
  setSub(actor, ACTOR_EXPOSED_REACQUIRE_MOVE);
  return true;
}

// Builds a path to the enemy, cut back at the goal if the enemy stands outside it. Without an
// enemy, or in another state, the current path is cleared.
void Actor_PathToEnemy(Actor* actor, bool flag) {
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED) {
    Actor_ClearPath(actor);
    return;
  }
  // The wait after a bad path applies only to an actor that has none; one still moving may search
  // again at once.
  if (!Actor_HasPath(actor) && actor->badPathRetryTime > G_GetTime()) {
    Actor_ClearWaitFor(actor);
    return;
  }
  bool found;
  if (Sentient* e = enemySentientOf(actor)) {
    // The flag goes in negated here but unchanged to the point search below; keep that difference
    // when touching either call.
    found = Actor_FindPathToSentient(actor, e, !flag);
  } else {
    found = Actor_FindPathToPoint(actor, enemy->currentOrigin, nullptr, true, actor->canclimbladders != 0,
                                  actor->canjumppath, flag);
  }
  if (!found) Actor_OnBadPath(actor);
  if (!Actor_PointInGoal(enemy->currentOrigin, &actor->goal)) Actor_CutPathToGoal(actor);
  // Done last, since cutting the path may have changed what lies ahead.
  if (Actor_HasPath(actor)) Path_FindLookahead(&actor->path, actor->ent->currentOrigin, false);
}

// The point search is used even for a sentient enemy. Unlike Actor_PathToEnemy, this neither waits
// after a bad path nor cuts the result to the goal.
void Actor_PathTowardEnemy(Actor* actor, bool flag) {
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || actor->stateStack[actor->stateLevel] != AI_STATE_EXPOSED) {
    Actor_ClearPath(actor);
    return;
  }
  const float* a = actor->ent->currentOrigin;
  const float* b = enemy->currentOrigin;
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  const float stopSq = std::min(0.25f * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), actor->maxsightdistsqrd / 16.0f);
  (void)stopSq;  // the search toward a point that may stop short of it takes the whole distance for now
  Actor_FindPathToPoint(actor, b, nullptr, true, actor->canclimbladders != 0, actor->canjumppath, flag);
  if (Actor_HasPath(actor)) Path_FindLookahead(&actor->path, actor->ent->currentOrigin, false);
}

// ---------------------------------------------------------------------------
// Installation
// ---------------------------------------------------------------------------

void Actor_InstallExposedState() {
  for (int32_t species : {AI_SPECIES_HUMAN, AI_SPECIES_CIVILIAN, AI_SPECIES_MECH}) {
    // The row is copied, changed and written back, so handlers not named below keep what was
    // installed before; this must run after those are in place.
    ActorStateHandlers row = *Actor_GetStateHandlers(species, AI_STATE_EXPOSED);
    row.start = Actor_Exposed_Start;
    row.finish = Actor_Exposed_Finish;
    row.suspend = Actor_DefaultSuspend;
    row.resume = Actor_Exposed_Resume;
    row.think = Actor_Exposed_Think;
    row.touch = Actor_Exposed_Touch;
    Actor_SetStateHandlers(species, AI_STATE_EXPOSED, &row);
  }
  // The touch of the dog's and the scriptable actor's exposed states too.
  for (int32_t species : {AI_SPECIES_DOG, AI_SPECIES_SCRIPTABLE}) {
    ActorStateHandlers row = *Actor_GetStateHandlers(species, AI_STATE_EXPOSED);
    row.touch = Actor_Exposed_Touch;
    Actor_SetStateHandlers(species, AI_STATE_EXPOSED, &row);
  }
}
