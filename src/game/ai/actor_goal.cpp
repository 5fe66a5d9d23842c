// Actor goals and the path requests toward them.
#include "game/ai/actor_goal.h"

#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "game/ai/actor.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/ai_entity.h"
#include "game/ai/ai_geom.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Floor in world units for a goal radius. Actor_UpdateGoal applies it again after every branch,
// because the enemy and danger radii do not pass through Actor_SetGoalRadius.
constexpr float GOAL_MIN_RADIUS = 4.0f;
constexpr float GOAL_MIN_HEIGHT = 80.0f;
// Height tolerance that goes with the planar radius tests, so a point on another floor does not
// count as near just because it lies straight above or below.
constexpr float NEAR_HEIGHT = 80.0f;
constexpr float MOVING_GROUND_END_NEAR = 10.0f;
constexpr float NODE_OFFSET_NEAR = 15.0f;
// An existing path to a sentient is kept while its end is within this planar distance of where the
// sentient stands now.
constexpr float SENTIENT_PATH_KEEP = 30.0f;
constexpr float PATH_CHANGED_START_DIST = 24.0f;
// Compared with a dot product of directions. For unit vectors a turn of 30 degrees gives 0.866 and
// stays quiet, while one of 60 degrees gives 0.5 and is reported.
constexpr float PATH_CHANGED_DOT = 0.707f;
constexpr float PATH_CHANGED_SMOOTH_BELOW = 1024.0f;
constexpr float DANGER_REACT_DEFAULT_RADIUS = 64.0f;
constexpr uint32_t NODE_FLAG_NOT_A_GOAL = 0x1u;
// The exposed state's combat sub-state, and how lately its enemy must have
// been seen for the actor to hold its ground there.
constexpr int32_t ACTOR_EXPOSED_COMBAT = 100;
constexpr int32_t ACTOR_COMBAT_HOLD_MS = 5000;
// Ms a cover node out of reach stays barred to the team.
constexpr int32_t ACTOR_COVER_BLOCK_MS = 3000;

// Squared and without height, so callers compare it with a squared radius and test z themselves
// where it matters.
float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}
bool nearWithin(const float* a, const float* b, float r) {
  return std::fabs(a[2] - b[2]) <= NEAR_HEIGHT && planarDistSq(a, b) <= r * r;
}
// Compares bits, not values: the smallest movement counts as a change, and 0.0 and -0.0 count as
// different.
bool same3(const float* a, const float* b) { return std::memcmp(a, b, 3 * sizeof(float)) == 0; }

// Tells the notifying code whether to push arguments. With the script system inactive, the
// notifies are sent with a count of 0 and nothing is put on the stack.
bool scriptsListen() { return Scr_IsSystemActive(); }

void notify(Actor* actor, ScrString name) {
  if (actor->ent && name) Scr_Notify(actor->ent, name, 0);
}

bool pathBuiltThisFrame(const Actor* actor) {
  return Path_Exists(&actor->path) && actor->path.buildTime == G_GetTime();
}
bool pathClearedThisFrame(const Actor* actor) { return actor->path.clearTime == G_GetTime(); }

// The dvar is looked up on each call, so a changed value takes effect at the next goal update; the
// constant stands in while the dvar does not exist.
float dangerReactRadius() {
  const dvar* d = Dvar_FindVar("ai_dangerReactGoalRadius");
  return d ? d->current.value : DANGER_REACT_DEFAULT_RADIUS;
}

bool ridesTag(const Actor* actor) { return actor->ent && actor->ent->tagInfo != nullptr; }

void standingBox(const Actor* actor, float* box6) {
  std::memcpy(box6, actor->motion.boxMid, 3 * sizeof(float));
  std::memcpy(box6 + 3, actor->motion.boxHalf, 3 * sizeof(float));
}

// Moves the point in place. On an entity other than number 0 or the world, the drop follows the
// actor's own up axis, so a tilted platform is handled; if that axis has no vertical part, the
// plain drop is used.
void dropToGround(const Actor* actor, float* point) {
  float box6[6];
  standingBox(actor, box6);
  const uint32_t g = actor->motion.groundEntNum;
  if (g >= 1 && g < ENTITYNUM_WORLD && actor->motion.up[2] != 0.0f) {
    AI_DropPointAlongUp(point, box6, actor->motion.up);
  } else {
    AI_DropPointToGround(point, box6);
  }
}

bool searchFailed(uint32_t result) { return result == 0; }

// The request stores pointers to the start and goal positions, not copies, so the goal buffer must
// outlive the search. A null goal is passed by the searches that have no single target point.
void initRequest(PathSearchRequest* r, Actor* actor, const float* goal) {
  Path_InitRequest(r, actor);
  r->startPos = actor->ent->currentOrigin;
  r->goalPos = goal;
}

// Half planes restrict the search only if the caller allows them, the actor has a sentient and at
// least one plane was built; otherwise the plain search runs. The planes live on this stack frame
// for the length of the call.
uint32_t runSearch(Actor* actor, PathSearchRequest* r, bool noHalfPlanes) {
  PathPlanes planes{};
  const bool withPlanes = !noHalfPlanes && actor->sentient && Actor_BuildPathPlanes(actor->sentient, &planes) > 0;
  return withPlanes ? Path_FindPathInPlanes(r, &planes) : Path_FindPath(r);
}

}  // namespace

// ---- goal records ---------------------------------------------------------------

void Actor_SetGoalRadius(ActorGoal* goal, float radius) { goal->radius = radius < GOAL_MIN_RADIUS ? GOAL_MIN_RADIUS : radius; }

// A height of 40 becomes 80 for a walking actor but stays 40 for a swimmer.
void Actor_SetGoalHeight(Actor* actor, ActorGoal* goal, float height) {
  goal->height = !actor->motion.swimmer && height < GOAL_MIN_HEIGHT ? GOAL_MIN_HEIGHT : height;
}

// Picks the first source that applies: enemy, danger reaction, goal entity, then script goal. The
// script goal is kept in its own record and is never overwritten by the other sources, so it comes
// back by itself when they end.
void Actor_UpdateGoal(Actor* actor) {
  ActorGoal& goal = actor->goal;
  ActorGoal& script = actor->scriptGoal;
  float oldPos[3];
  std::memcpy(oldPos, goal.pos, sizeof(oldPos));
  const PathNode* oldNode = goal.node;
  // A script goal set on a node takes its position from the node again at each update, so it
  // follows a node whose origin changes.
  if (script.node) Path_GetNodeOrigin(script.node, script.pos);
  const int32_t now = G_GetTime();

  // The last known position is used, not the real one, so the actor heads for where it believes
  // the enemy is. This branch and the danger branch leave goal.height as it was.
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (actor->enemyIsGoal && enemy) {
    Sentient_GetLastKnownPosition(actor->sentient, enemy, goal.pos);
    goal.kind = ACTOR_GOAL_ENEMY;
    goal.node = nullptr;
    goal.volume = nullptr;
    goal.radius = actor->pathenemyfightdist;
  } else if (actor->dodangerreact && now >= actor->dangerReactStartTime &&
             now <= actor->dangerReactStartTime + actor->dangerreactduration) {
    std::memcpy(goal.pos, actor->ent->currentOrigin, sizeof(goal.pos));
    goal.kind = ACTOR_GOAL_DANGER;
    goal.node = nullptr;
    goal.volume = nullptr;
    goal.radius = dangerReactRadius();
  } else if (GameEntity* target = EntHandle_GetEnt(actor->goalEnt)) {
    goal.kind = ACTOR_GOAL_ENTITY;
    goal.node = nullptr;
    goal.volume = nullptr;
    // The entity's position is sampled at intervals so that a moving target does not shift the
    // goal each frame. With an interval of 500 and a sample at 1000, the next one is taken after
    // 1500; a follow time of 0 samples at once.
    if (now > actor->goalEntFollowTime + actor->goalEntFollowInterval || actor->goalEntFollowTime == 0) {
      std::memcpy(goal.pos, target->currentOrigin, sizeof(goal.pos));
      actor->goalEntFollowTime = now;
    }
    goal.radius = script.radius;
    goal.height = script.height;
  } else {
    std::memcpy(goal.pos, script.pos, sizeof(goal.pos));
    goal.node = script.node;
    goal.volume = script.volume;
    goal.kind = ACTOR_GOAL_SCRIPT;
    goal.radius = script.radius;
    goal.height = script.height;
  }
  // Catches radii that come straight from pathenemyfightdist or the danger dvar, which may be
  // below the floor.
  if (goal.radius < GOAL_MIN_RADIUS) goal.radius = GOAL_MIN_RADIUS;
  // A run-to request is dropped only when the goal has both another node and another position. A
  // goal that merely moves, with the same node or none, lets it go on.
  if (actor->goingtoruntopos && goal.node != oldNode && !same3(goal.pos, oldPos)) actor->goingtoruntopos = 0;
}

// Flag and time are tested together, so a flag left from an earlier frame does not silence this
// frame's notify. Callers use the return value to act once per change.
bool Actor_MarkGoalChanged(Actor* actor) {
  const int32_t now = G_GetTime();
  if (actor->goalChanged && actor->goalChangedTime == now) return false;
  actor->goalChanged = 1;
  actor->goalChangedTime = now;
  notify(actor, scr_const.goal_changed);
  return true;
}

namespace {

// A fresh frame starts with the flag clear.
void beginFrame(Actor* actor) {
  // A flag raised earlier in this same frame is kept, so a change made before the think is not
  // notified a second time.
  if (actor->goalChangedTime != G_GetTime()) actor->goalChanged = 0;
}

bool goalMovedAndNodeChanged(Actor* actor) {
  const PathNode* oldNode = actor->goal.node;
  float oldPos[3];
  std::memcpy(oldPos, actor->goal.pos, sizeof(oldPos));
  Actor_UpdateGoal(actor);
  return !same3(oldPos, actor->goal.pos) && oldNode != actor->goal.node;
}

// A lastSeenTime of 0 means never seen and gives false, whatever the current time is.
bool enemySeenWithin(const Actor* actor, int32_t ms) {
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy || !enemy->sentient) return false;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy->sentient);
  return info && info->lastSeenTime && G_GetTime() - info->lastSeenTime <= ms;
}

// Without a path, Actor_UpdateGoalPath returns early until the wait has passed, which keeps a
// blocked actor from retrying each frame.
void delayMove(Actor* actor) {
  Actor_ClearPath(actor);
  actor->teammovewaittime = G_GetTime() + ACTOR_BAD_PATH_WAIT;
}

// Returns the first living enemy, known within the notice time, that stands in the fixed node's
// volume or, with no volume set, within fixednodesaferadius of the goal. Dying actors and those
// flagged to be ignored are skipped.
GameEntity* threatNearFixedNode(Actor* actor) {
  if (!actor->sentient) return nullptr;
  const int32_t now = G_GetTime();
  GameEntity* volume = EntHandle_GetEnt(actor->fixedNodeSafeVolume);
  const uint32_t enemies = Sentient_EnemyMask(actor->sentient->team);
  for (Sentient* s = Sentient_First(enemies); s; s = Sentient_Next(s, enemies)) {
    const SentientInfo* info = Sentient_GetInfo(actor->sentient, s);
    if (!info || !info->knownTime || now - info->knownTime > ACTOR_ENEMY_NOTICE_MS) continue;
    GameEntity* ent = s->ent;
    if (!ent || !ent->inUse || ent->health <= 0) continue;
    if (s->actor && (s->actor->ignoreforfixednodesafecheck || Actor_IsInDeathState(s->actor))) continue;
    if (volume) {
      // The planar distance is a cheap first test; the exact point-in-entity test runs only for
      // enemies that pass it. The extent is already squared, unlike the radius used below.
      if (planarDistSq(ent->currentOrigin, volume->currentOrigin) <= actor->fixedNodeSafeExtentSq &&
          AI_PointInEntity(ent->currentOrigin, volume))
        return ent;
    } else if (planarDistSq(ent->currentOrigin, actor->goal.pos) <=
               actor->fixednodesaferadius * actor->fixednodesaferadius) {
      return ent;
    }
  }
  return nullptr;
}

// The argument count given to Scr_Notify must match what was pushed, so the entity is pushed only
// when it exists and scripts are running; otherwise the notify goes out bare.
void notifyWithEntity(Actor* actor, ScrString name, GameEntity* other) {
  if (!actor->ent) return;
  if (scriptsListen() && other) {
    Scr_AddEntity(other);
    Scr_Notify(actor->ent, name, 1);
  } else {
    Scr_Notify(actor->ent, name, 0);
  }
}

// Decides whether a move to the fixed goal may begin. A path that already ends within 30 of the
// goal, or of the run-to position when one is active, passes without looking at claims or threats.
bool checkFixedNodeSafe(Actor* actor) {
  const float* origin = actor->ent->currentOrigin;
  if (Path_Exists(&actor->path)) {
    if (AI_PointsWithin30(actor->path.endPos, actor->goal.pos) ||
        (actor->goingtoruntopos && AI_PointsWithin30(actor->path.endPos, actor->runToPos)))
      return true;
  } else if (AI_PointsWithin30(origin, actor->goal.pos)) {
    // Standing at the goal ends the move, so the next one sends "start_move" again.
    actor->moveStartNotified = 0;
    return true;
  }
  // Tested before threats, so a node that is both taken and threatened reports "node_taken" alone.
  // The notify carries the claimant's entity if there is one.
  PathNode* node = actor->goal.node;
  if (node && actor->sentient && !Path_NodeAvailableTo(node, actor->sentient)) {
    const Sentient* claimer = Path_GetNodeClaimant(node, 0);
    notifyWithEntity(actor, scr_const.node_taken, claimer ? claimer->ent : nullptr);
    return false;
  }
  if (GameEntity* threat = threatNearFixedNode(actor)) {
    notifyWithEntity(actor, scr_const.node_not_safe, threat);
    return false;
  }
  return true;
}

// The path toward the run-to position: kept when the search found one with
// the same traversal ahead; otherwise the old path comes back and the run-to
// request ends.
void updateRunToPos(Actor* actor) {
  // The backup must come before the search, because Actor_FindPathToPoint clears the current path
  // before it looks for another.
  Path_Backup(&actor->path);
  const PathNode* traversal = Path_GetTraversalNode(&actor->path);
  const bool found = Actor_FindPathToPoint(actor, actor->runToPos, nullptr, true, actor->canclimbladders != 0,
                                           actor->canjumppath, false);
  // Two null traversal nodes count as the same. If the actor already stands at the position, the
  // search succeeds without a path, and the code below then ends the request.
  if (found && Path_Exists(&actor->path) && Path_GetTraversalNode(&actor->path) == traversal) return;
  Actor_ClearPath(actor);
  Path_Restore(&actor->path);
  actor->requestarrivalnotify = 0;
  actor->goingtoruntopos = 0;
}

// Fighting from where it stands: an enemy known lately, the human set's
// combat script running, not at a cover offset it fights from, and within
// the smaller of 64 and the goal radius of the goal.
bool holdsCombatPosition(const Actor* actor) {
  GameEntity* enemy = actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr;
  if (!enemy || !enemy->sentient) return false;
  const SentientInfo* info = Sentient_GetInfo(actor->sentient, enemy->sentient);
  if (!info || !info->knownTime || G_GetTime() - info->knownTime > ACTOR_ENEMY_NOTICE_MS) return false;
  const AnimScriptSet* set = GScr_GetSpeciesSet(AI_SPECIES_HUMAN);
  // The running script is identified by its address in the human set, so a combat script from
  // another species' set does not match.
  if (!set || actor->script != &set->states[ANIMSCRIPT_COMBAT]) return false;
  const float* origin = actor->ent->currentOrigin;
  if (actor->usecombatscriptatcover && AI_PointsWithinRadius(origin, actor->nodeoffsetpos, 36.0f)) return false;
  // With a goal radius of 30 the actor must be within 30 of the goal; with 200 it must still be
  // within 64.
  const float r = std::fmin(64.0f, actor->goal.radius);
  return planarDistSq(origin, actor->goal.pos) <= r * r;
}

// The think for an actor bound to a fixed node: it takes its goal from the goal record and never
// chooses cover of its own. The enemy goal is switched off first so that the update below cannot
// pick the enemy's position.
void updateFixedNodeMove(Actor* actor) {
  actor->enemyIsGoal = 0;
  if (goalMovedAndNodeChanged(actor)) {
    Actor_MarkGoalChanged(actor);
    actor->moveStartNotified = 0;
  }
  // Leaves before any search or claim, so the present path and claimed node stay as they are
  // during the fight.
  if (holdsCombatPosition(actor)) return;
  if (actor->keepclaimednode) {
    delayMove(actor);
    return;
  }
  // A refusal stops only a move that has not been announced. Once "start_move" was sent, the actor
  // goes on even if the node is taken or threatened on the way.
  if (!checkFixedNodeSafe(actor) && !actor->moveStartNotified) {
    delayMove(actor);
    return;
  }
  PathNode* node = actor->goal.node;
  // A run-to request comes before the goal itself. Without a node the goal position is the target;
  // with one, the path goes to the node or its offset.
  if (actor->goingtoruntopos) {
    updateRunToPos(actor);
  } else if (!node) {
    Actor_PathToGoal(actor);
  } else if (!Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false)) {
    actor->teammovewaittime = G_GetTime() + ACTOR_BAD_PATH_WAIT;
  }
  // The flag makes this fire once per move, however often the path is rebuilt. It is reset on
  // arrival and when the goal changes.
  if (Path_Exists(&actor->path) && !actor->moveStartNotified) {
    actor->moveStartNotified = 1;
    notify(actor, scr_const.start_move);
  }
  Sentient* self = actor->sentient;
  // Claims the goal node if it is available to this actor. With no goal node but a path, the null
  // claim gives up the old node, so others may use it while this actor walks away.
  if (self && ((node && Path_NodeAvailableTo(node, self)) || (!node && Path_Exists(&actor->path)))) {
    const PathNode* before = self->node;
    if (node != before) Sentient_SetClaimedNode(self, node);
    // A new claim counts as a goal change even if the goal record did not report one; the
    // goalChanged test prevents a second notify in the same frame.
    if (!actor->goalChanged && self->node && self->node != before && Actor_MarkGoalChanged(actor))
      actor->moveStartNotified = 0;
  }
}

}  // namespace

void Actor_UpdateGoalPath(Actor* actor) {
  if (!actor->ent) return;
  beginFrame(actor);
  const int32_t now = G_GetTime();
  // An actor attached to a tag is carried by its parent, so it has no path of its own.
  if (ridesTag(actor)) {
    Actor_ClearPath(actor);
    return;
  }
  // The wait holds only when there is no path or one built this frame. An actor with an older path
  // keeps thinking during the wait, and so does one whose path was cleared this frame.
  if (!pathClearedThisFrame(actor) && (!Path_Exists(&actor->path) || pathBuiltThisFrame(actor)) &&
      now < actor->teammovewaittime)
    return;
  if (actor->fixednode) {
    updateFixedNodeMove(actor);
    return;
  }
  // A notice time of 0 means no enemy was noticed. After 10 seconds without a notice the enemy
  // stops being the goal, before the goal is recomputed below.
  const bool noticed = actor->lastEnemyNoticeTime != 0 && now - actor->lastEnemyNoticeTime <= ACTOR_ENEMY_NOTICE_MS;
  if (!noticed) actor->enemyIsGoal = 0;
  if (goalMovedAndNodeChanged(actor)) {
    // A cover search becomes due at once, so the node is chosen for the new goal and not left over
    // from the old one.
    actor->nextCoverSearchTime = now;
    Actor_MarkGoalChanged(actor);
  }
  // An actor told to keep its claimed node stays put: its path is dropped and no cover is chosen.
  if (actor->keepclaimednode) {
    Actor_ClearPath(actor);
    actor->teammovewaittime = now + ACTOR_BAD_PATH_WAIT;
    return;
  }
  // In the exposed state's combat with an enemy seen lately, a human-like
  // actor holds its ground until its exposed time is up.
  if (AI_IsHumanCivilianOrMechSpecies(actor->species) && actor->stateStack[actor->stateLevel] == AI_STATE_EXPOSED &&
      actor->subStateStack[actor->stateLevel] == ACTOR_EXPOSED_COMBAT && !actor->goingtoruntopos &&
      enemySeenWithin(actor, ACTOR_COMBAT_HOLD_MS) &&
      static_cast<int64_t>(now) < static_cast<int64_t>(actor->reacquireTime) + actor->exposedduration)
    return;
  // The cover or ambush node to head for (none for the species that take
  // no cover); a node out of reach is dropped.
  PathNode* node = Actor_ChooseCoverNode(actor);
  if (actor->goingtoruntopos) {
    updateRunToPos(actor);
  } else if (node) {
    // Clearing the local node makes the claim step below treat a failed cover move as no node at
    // all.
    if (!Actor_PathToCoverNode(actor, node)) node = nullptr;
  } else if (actor->enemyIsGoal) {
    // With no cover node to use against the enemy, the goal falls back to the next source. The
    // actor stops for the wait time instead of walking there in the same think, and its claim is
    // left alone.
    actor->enemyIsGoal = 0;
    Actor_UpdateGoal(actor);
    if (Actor_MaySearchPath(actor)) delayMove(actor);
    return;
  } else {
    Actor_PathToGoal(actor);
  }
  Sentient* self = actor->sentient;
  // With neither a node nor a path the actor is not going anywhere, so it keeps the claim it has.
  if (!self || (!node && !Path_Exists(&actor->path))) return;
  const PathNode* before = self->node;
  // The ambush wait belongs to the node held so far, so it is ended before the claim moves on.
  if (actor->atAmbushNode) Actor_EndAmbushWait(actor);
  if (node != self->node) Sentient_SetClaimedNode(self, node);
  if (!actor->goalChanged && self->node && self->node != before) Actor_MarkGoalChanged(actor);
}

// ---- path requests ------------------------------------------------------------------

bool Actor_MaySearchPath(const Actor* actor) {
  // A path built in this same frame does not count, so a second request in one think is not taken
  // for a fresh chance to search.
  if (pathClearedThisFrame(actor)) return true;
  return Path_Exists(&actor->path) && actor->path.buildTime < G_GetTime();
}

void Actor_OnBadPath(Actor* actor) {
  const int32_t now = G_GetTime();
  // Blocks searches through Actor_FindPathToNode and Actor_PathToGoal while there is no path. A
  // failure at 2000 bars them until 2500, in a melee chase too.
  actor->badPathRetryTime = now + ACTOR_BAD_PATH_WAIT;
  if (actor->meleeChase) return;
  actor->teammovewaittime = now + ACTOR_BAD_PATH_WAIT;
  if (!actor->ent) return;
  if (scriptsListen()) {
    float goal[3];
    // Reads the goal of the most recent search, so this must be called before another search runs.
    Path_GetLastSearchGoal(goal);
    Scr_AddVector(goal);
    Scr_Notify(actor->ent, scr_const.bad_path, 1);
  } else {
    Scr_Notify(actor->ent, scr_const.bad_path, 0);
  }
}

namespace {

// The human set's scripts of side and multi cover, whose paths keep their
// corners.
bool runsSideCoverScript(const Actor* actor) {
  const AnimScriptSet* set = GScr_GetSpeciesSet(AI_SPECIES_HUMAN);
  if (!set || !actor->script) return false;
  for (int32_t state : {ANIMSCRIPT_COVER_LEFT, ANIMSCRIPT_COVER_RIGHT, ANIMSCRIPT_COVER_MULTI,
                        ANIMSCRIPT_COVER_SWIM_LEFT}) {
    if (actor->script == &set->states[state]) return true;
  }
  return false;
}

// Relies on the order of the node type values: each cover group must stay contiguous between the
// two names that bound it.
bool isCoverKind(uint16_t type) {
  return (type >= NODE_COVER_STAND && type <= NODE_COVER_MULTI) ||
         (type >= NODE_COVER_UP_3D && type <= NODE_COVER_LEFT_3D);
}

// Near the cover node it holds: within 80 in height and 15 in the plane.
bool nearClaimedCover(const Actor* actor) {
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  return node && isCoverKind(node->type) && Actor_PointNearNode(actor->ent->currentOrigin, node);
}

}  // namespace

// Chooses how the coming rebuild treats the path; the first case that fits wins. Bits are only
// added here, never cleared.
void Actor_SetPathFlagsBeforeSearch(Actor* actor) {
  ActorPath& path = actor->path;
  if (runsSideCoverScript(actor)) {
    path.flags |= PATH_REBUILD_CORNER;
    return;
  }
  if (nearClaimedCover(actor)) {
    path.flags |= PATH_REBUILD_KEEP;
    return;
  }
  // Asks for a full rebuild only if the goal changed or no search may follow on from an earlier
  // path, the actor is not on stairs, and the path's budget is out of range.
  const bool keep = (Actor_MaySearchPath(actor) && !actor->goalChanged) || actor->motion.stairsstate != 0;
  if (!keep && Path_BudgetOutOfRange(&path)) path.flags |= PATH_REBUILD_FULL;
}

// True means the position is served, not that a path exists: an actor already there or riding a
// tag gets true with no path. If a search fails, the former path is gone, so a caller that wants
// it back must save it first.
bool Actor_FindPathToPoint(Actor* actor, const float* position, PathNode* node, bool allowNegotiation,
                           bool allowLadders, float jumpFactor, bool noHalfPlanes) {
  if (!actor->ent) return false;
  if (ridesTag(actor)) {
    Actor_ClearPath(actor);
    return true;
  }
  float oldDir[3] = {0.0f, 0.0f, 0.0f};
  bool hadPath = false;
  if (Path_Exists(&actor->path)) {
    // A path that still ends at the position is kept. On an entity other than the world the end
    // may be off by 10 in the plane, since both points shift as the ground moves; otherwise each
    // frame would start a new search.
    if (!Path_NeedsRepath(&actor->path)) {
      if (AI_PointsWithin2(actor->path.endPos, position)) return true;
      const uint32_t g = actor->motion.groundEntNum;
      if (g >= 1 && g < ENTITYNUM_WORLD && std::fabs(actor->path.endPos[2] - position[2]) <= NEAR_HEIGHT &&
          planarDistSq(actor->path.endPos, position) <= MOVING_GROUND_END_NEAR * MOVING_GROUND_END_NEAR)
        return true;
    }
    // The direction must be read before the path is cleared and turned into world space, so it can
    // be compared with the new path's direction.
    std::memcpy(oldDir, actor->path.lookaheadDir, sizeof(oldDir));
    Path_DirLocalToWorld(&actor->path, oldDir);
    hadPath = true;
    Actor_ClearPath(actor);
  } else if (AI_PointsWithin2(actor->ent->currentOrigin, position)) {
    return true;
  }
  Actor_SetPathFlagsBeforeSearch(actor);

  // Works on a copy, since the drop to the ground changes the point and the caller's position must
  // stay intact.
  float goal[3];
  std::memcpy(goal, position, sizeof(goal));
  bool nodeAtPosition = false;
  if (node) {
    float origin[3];
    Path_GetNodeOrigin(node, origin);
    nodeAtPosition = same3(origin, position);
  }
  // A node's own origin is used as it stands, and a swimmer's goal may hang in open water, so
  // neither is dropped.
  if (!actor->motion.swimmer && !nodeAtPosition) dropToGround(actor, goal);

  PathSearchRequest r;
  initRequest(&r, actor, goal);
  r.allowNegotiation = allowNegotiation ? 1 : 0;
  r.allowLadders = allowLadders ? 1 : 0;
  r.jumpFactor = jumpFactor;
  r.useChokepoints = actor->path.usechokepoints && !actor->doingambush ? 1 : 0;
  // The cached nearest node may date from an earlier position. It is invalidated first so that the
  // search starts from where the actor is now.
  if (actor->sentient) Sentient_InvalidateNearestNode(actor->sentient);
  r.startNode = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
  if (!r.startNode) return false;
  // A node flagged as no goal still supplies the position, but the search then ends at the node
  // nearest to that point.
  r.goalNode = node && !(node->spawnflags & NODE_FLAG_NOT_A_GOAL) ? node : nullptr;
  if (!r.goalNode) r.goalNode = Path_NearestNodeFromPoint(goal, actor->path.contentMask, nullptr);
  if (!r.goalNode) return false;
  if (!runSearch(actor, &r, noHalfPlanes)) return false;
  // Sent only if an older path was replaced; for a first path "path_set" alone is enough.
  if (hadPath) Actor_NotifyPathChanged(actor, oldDir);
  notify(actor, scr_const.path_set);
  return true;
}

// Sets where the actor should stand for the node. Side cover with the combat script uses a point
// beside and slightly behind the node; other cases use its origin with radius 0, which
// Actor_FindPathToNode reads as "no offset".
void Actor_SetNodeOffsetPos(Actor* actor, PathNode* node) {
  const bool right = node->type == NODE_COVER_RIGHT || node->type == NODE_COVER_RIGHT_3D;
  const bool left = node->type == NODE_COVER_LEFT || node->type == NODE_COVER_LEFT_3D;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if ((right || left) && actor->usecombatscriptatcover) {
    float f[2];
    Path_GetNodeWorldForward(node, f);
    // The forward vector turned to the right. Facing (1, 0) gives (0, -1), so for a node at (0, 0)
    // right cover ends at (-5, -20) and left cover at (-5, 20).
    float s[2] = {f[1], -f[0]};
    if (left) {
      s[0] = -s[0];
      s[1] = -s[1];
    }
    float offset[3] = {origin[0] + 20.0f * s[0] - 5.0f * f[0], origin[1] + 20.0f * s[1] - 5.0f * f[1], origin[2]};
    const bool is3d = node->type == NODE_COVER_RIGHT_3D || node->type == NODE_COVER_LEFT_3D;
    // The same node yields the same x and y, so an exact match means the point was already dropped
    // to the ground and the trace is spared.
    const bool stored = offset[0] == actor->nodeoffsetpos[0] && offset[1] == actor->nodeoffsetpos[1];
    if (!stored) {
      if (!is3d) dropToGround(actor, offset);
      std::memcpy(actor->nodeoffsetpos, offset, sizeof(offset));
    }
    actor->nodeOffsetRadius = 21.0f;
    return;
  }
  std::memcpy(actor->nodeoffsetpos, origin, sizeof(origin));
  actor->nodeOffsetRadius = 0.0f;
}

bool Actor_FindPathToNode(Actor* actor, PathNode* node, bool allowNegotiation, bool allowLadders, bool noHalfPlanes) {
  if (!actor->ent || !node) return false;
  // Within the retry wait no search is made, but the wait-for state is cleared so the actor does
  // not stay waiting on a path that will not come.
  if (!Path_Exists(&actor->path) && G_GetTime() < actor->badPathRetryTime) {
    Actor_ClearWaitFor(actor);
    return false;
  }
  // The offset is written before the outcome is known, so the old values are saved and put back if
  // no path results.
  float savedPos[3];
  std::memcpy(savedPos, actor->nodeoffsetpos, sizeof(savedPos));
  const float savedRadius = actor->nodeOffsetRadius;
  Actor_SetNodeOffsetPos(actor, node);
  if (nearWithin(actor->ent->currentOrigin, actor->nodeoffsetpos, NODE_OFFSET_NEAR)) return true;
  float target[3];
  std::memcpy(target, actor->nodeoffsetpos, sizeof(target));
  // The node is passed only if the target is its own origin. For an offset point the search picks
  // the node nearest to that point.
  const bool found = Actor_FindPathToPoint(actor, target, actor->nodeOffsetRadius == 0.0f ? node : nullptr,
                                           allowNegotiation, allowLadders, actor->canjumppath, noHalfPlanes);
  if (Path_Exists(&actor->path)) return true;
  Actor_ClearWaitFor(actor);
  if (!found) Actor_OnBadPath(actor);
  std::memcpy(actor->nodeoffsetpos, savedPos, sizeof(savedPos));
  actor->nodeOffsetRadius = savedRadius;
  return found;
}

// Succeeds without a search if the actor, or the end of a path still in use, is already inside the
// goal. A nonzero meleeattackdist skips the first shortcut, so such an actor keeps closing in on
// the goal position.
bool Actor_FindPathToGoal(Actor* actor) {
  if (!actor->ent) return false;
  if (!Path_Exists(&actor->path)) {
    if (actor->meleeattackdist == 0.0f && Actor_PointInGoal(actor->ent->currentOrigin, &actor->goal)) return true;
  } else if (!Path_NeedsRepath(&actor->path) && Actor_PointInGoal(actor->path.endPos, &actor->goal)) {
    return true;
  }
  return Actor_FindPathToPoint(actor, actor->goal.pos, nullptr, true, actor->canclimbladders != 0, actor->canjumppath,
                               false);
}

// Wraps Actor_FindPathToGoal with the retry wait and the failure report. Being in the goal already
// gives no path but also no "bad_path".
void Actor_PathToGoal(Actor* actor) {
  if (!Path_Exists(&actor->path) && G_GetTime() < actor->badPathRetryTime) {
    Actor_ClearWaitFor(actor);
    return;
  }
  const bool found = Actor_FindPathToGoal(actor);
  if (Path_Exists(&actor->path)) return;
  Actor_ClearWaitFor(actor);
  if (!found) Actor_OnBadPath(actor);
}

// The old path is cleared before anything can fail, so a false result leaves the actor without
// one. The request has no goal position; the point and distance given to the search say what to
// get away from.
bool Actor_FindPathAway(Actor* actor, const float* point, float distance, const PathPlanes* planes) {
  if (!actor->ent) return false;
  Actor_ClearPath(actor);
  PathSearchRequest r;
  initRequest(&r, actor, nullptr);
  r.allowNegotiation = 1;
  r.allowLadders = actor->canclimbladders;
  r.jumpFactor = actor->canjumppath;
  r.startNode = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
  if (!r.startNode) return false;
  const uint32_t found = planes ? Path_FindPathAwayInPlanes(&r, point, distance, planes)
                                : Path_FindPathAway(&r, point, distance);
  if (!found || !Path_Exists(&actor->path)) return false;
  notify(actor, scr_const.path_set);
  return true;
}

// Searches toward the node with the current goal as the area to reach. The distance is squared for
// the search, and as in Actor_FindPathAway the old path is lost even on failure.
bool Actor_FindPathToGoalVolume(Actor* actor, PathNode* node, float distance, bool noHalfPlanes) {
  if (!actor->ent || !node) return false;
  Actor_ClearPath(actor);
  PathSearchRequest r;
  initRequest(&r, actor, nullptr);
  r.allowNegotiation = 1;
  r.allowLadders = actor->canclimbladders;
  r.jumpFactor = actor->canjumppath;
  r.startNode = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
  r.goalNode = node;
  if (!r.startNode) return false;
  PathPlanes planes{};
  const bool withPlanes = !noHalfPlanes && actor->sentient && Actor_BuildPathPlanes(actor->sentient, &planes) > 0;
  const float radiusSq = distance * distance;
  const uint32_t found = withPlanes ? Path_FindPathInGoalVolumeInPlanes(&r, &actor->goal, radiusSq, &planes)
                                    : Path_FindPathInGoalVolume(&r, &actor->goal, radiusSq);
  if (!found || !Path_Exists(&actor->path)) return false;
  notify(actor, scr_const.path_set);
  return true;
}

bool Actor_FindPathToSentient(Actor* actor, Sentient* sentient, bool useHalfPlanes) {
  if (!actor->ent || !sentient || !sentient->ent) return false;
  if (Path_Exists(&actor->path) && !Path_NeedsRepath(&actor->path) &&
      nearWithin(actor->path.endPos, sentient->ent->currentOrigin, SENTIENT_PATH_KEEP))
    return true;
  // Both nodes are looked up before the path is cleared, so a missing node leaves the old path in
  // place. A search that fails later does not.
  PathNode* to = Sentient_GetNearestNode(sentient);
  PathNode* from = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
  if (!to || !from) return false;
  float goal[3];
  std::memcpy(goal, sentient->ent->currentOrigin, sizeof(goal));
  Actor_ClearPath(actor);
  PathSearchRequest r;
  initRequest(&r, actor, goal);
  r.allowNegotiation = 1;
  r.allowLadders = actor->canclimbladders;
  r.jumpFactor = actor->canjumppath;
  r.startNode = from;
  r.goalNode = to;
  // The flag is inverted because runSearch asks whether to leave the planes out.
  if (searchFailed(runSearch(actor, &r, !useHalfPlanes)) || !Path_Exists(&actor->path)) return false;
  notify(actor, scr_const.path_set);
  return true;
}

bool Actor_PathToCoverNode(Actor* actor, PathNode* node) {
  if (!actor->ent || !node) return false;
  const int32_t now = G_GetTime();
  bool found = Actor_FindPathToNode(actor, node, true, actor->canclimbladders != 0, false);
  // An ambusher refuses a fresh path that leads it past its enemy's eyes.
  if (found && actor->path.buildTime == now && !Actor_AmbushPathOk(actor, node)) {
    Actor_ClearPath(actor);
    found = false;
  }
  if (!found) {
    // A suppressed or ambushing actor may fail for reasons of its own, so the node stays open to
    // its teammates in those cases.
    if (actor->sentient && !Actor_IsSuppressed(actor->sentient) && !actor->doingambush)
      Path_BlockNodeForTeam(node, actor->sentient->team, ACTOR_COVER_BLOCK_MS);
    actor->teammovewaittime = now + ACTOR_BAD_PATH_WAIT;
    return false;
  }
  // From here on the actor needs no path and the enemy is its goal. That goal is kept only if the
  // actor stands both inside it and near the node; either way it waits before the next move.
  if (Path_Exists(&actor->path) || !actor->enemyIsGoal) return true;
  if (!(Actor_PointInGoal(actor->ent->currentOrigin, &actor->goal) && Actor_PointNearNode(actor->ent->currentOrigin, node)))
    Actor_ClearEnemyGoal(actor);
  actor->teammovewaittime = now + ACTOR_BAD_PATH_WAIT;
  return true;
}

void Actor_ClearEnemyGoal(Actor* actor) {
  actor->enemyIsGoal = 0;
  Actor_UpdateGoal(actor);
}

void Actor_CutPathToGoal(Actor* actor) {
  if (!Path_Exists(&actor->path)) return;
  // The cut may leave nothing to walk; the path is then cleared fully instead of being kept as an
  // empty remainder.
  if (Path_CutAtGoalVolume(&actor->path, &actor->goal) == 0 || !Path_Exists(&actor->path)) Actor_ClearPath(actor);
}

// ---- goal tests ---------------------------------------------------------------------

bool Actor_IsInGoal(Actor* actor) {
  // Tests the script goal, not the current one, so an enemy or danger goal does not change the
  // answer. A path leading out of the goal makes it false even while the actor is still inside.
  if (!actor->ent || !Actor_PointInGoal(actor->ent->currentOrigin, &actor->scriptGoal)) return false;
  return !Path_Exists(&actor->path) || Actor_PointInGoal(actor->path.endPos, &actor->scriptGoal);
}

bool Actor_IsAtGoal(Actor* actor) {
  if (!Actor_IsInGoal(actor)) return false;
  // Facing matters only while the code turns the actor toward its goal and no script orientation
  // overrides that; otherwise being in the goal is enough.
  if (actor->codeOrient.mode != ACTOR_ORIENT_GOAL || actor->scriptOrient.mode != ACTOR_ORIENT_NONE) return true;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (!node || !(node->spawnflags & 0x80000u) || (node->type >= NODE_COVER_STAND && node->type <= NODE_COVER_MULTI))
    return true;
  return std::fabs(AngleDelta(actor->ent->currentAngles[1], Path_NodeFacingYaw(node))) <= 20.0f;
}

// Unlike Actor_IsInGoal this uses the current goal and also asks that the actor be at its claimed
// node, unless it has none or is told to keep it.
bool Actor_IsSettledAtGoal(Actor* actor) {
  if (!actor->ent || !Actor_PointInGoal(actor->ent->currentOrigin, &actor->goal)) return false;
  if (Path_Exists(&actor->path) && !Actor_PointInGoal(actor->path.endPos, &actor->goal)) return false;
  const PathNode* node = actor->sentient ? actor->sentient->node : nullptr;
  if (!node || actor->keepclaimednode) return true;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  // While a path remains the actor must be within 2 of the node, so it does not count as settled
  // when merely passing close by; once stopped, the wider node test is enough.
  return Path_Exists(&actor->path) ? AI_PointsWithin2(actor->ent->currentOrigin, origin)
                                   : Actor_PointNearNode(actor->ent->currentOrigin, node);
}

// Tries the cheapest test first: the actor's own distance, then the stretch to the lookahead
// point, then the rest of the path. Heights are ignored in the first two.
bool Actor_PathPassesNearEnemy(Actor* actor, const float* enemyPos, const float* lookaheadPoint) {
  float r = actor->pathenemylookahead;
  // The radius grows by 256 if there is no path or it was built this frame, so a new path must
  // keep farther from the enemy than one already being followed.
  if (!Actor_MaySearchPath(actor)) r += 256.0f;
  const float* origin = actor->ent->currentOrigin;
  if (planarDistSq(origin, enemyPos) <= r * r) return true;
  // Distance from the enemy to the segment origin -> lookahead point.
  const float seg[2] = {lookaheadPoint[0] - origin[0], lookaheadPoint[1] - origin[1]};
  const float to[2] = {enemyPos[0] - origin[0], enemyPos[1] - origin[1]};
  const float len = seg[0] * seg[0] + seg[1] * seg[1];
  // Projects the enemy onto the segment and clamps to its ends. From (0, 0) to (100, 0) with the
  // enemy at (50, 30), t is 0.5 and the distance 30. A segment of zero length uses t = 0, which
  // avoids a division by zero.
  float t = len > 0.0f ? (to[0] * seg[0] + to[1] * seg[1]) / len : 0.0f;
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  const float c[2] = {origin[0] + t * seg[0] - enemyPos[0], origin[1] + t * seg[1] - enemyPos[1]};
  if (c[0] * c[0] + c[1] * c[1] <= r * r) return true;
  return Path_PassesNear(&actor->path, lookaheadPoint, enemyPos, r * r);
}

// Called after a rebuild with the old direction in world space. It stays silent for run-to moves,
// for paths that start within 24 of the actor and for small turns, so scripts are not disturbed by
// routine rebuilds.
void Actor_NotifyPathChanged(Actor* actor, const float* oldDir) {
  if (!actor->ent || actor->goingtoruntopos) return;
  if (!Path_Exists(&actor->path)) return;
  float start[3];
  Path_GetStartPoint(&actor->path, start);
  if (planarDistSq(start, actor->ent->currentOrigin) <= PATH_CHANGED_START_DIST * PATH_CHANGED_START_DIST) return;
  if (!actor->facemotion && actor->animMode == 1) return;
  float dir[3];
  std::memcpy(dir, actor->path.lookaheadDir, sizeof(dir));
  Path_DirLocalToWorld(&actor->path, dir);
  const float d = dir[0] * oldDir[0] + dir[1] * oldDir[1] + dir[2] * oldDir[2];
  if (d >= PATH_CHANGED_DOT) return;
  // A short path that still has its built number of points may bend sharply at its start although
  // the smoothed course hardly turns, so the smoothed direction gets a second chance to pass the
  // test.
  if (actor->path.lookaheadDist < PATH_CHANGED_SMOOTH_BELOW && actor->path.pointCount >= 2 &&
      actor->path.pointCount == actor->path.builtCount) {
    float smooth[3];
    Path_GetSmoothedDir(&actor->path, actor->ent->currentOrigin, actor->path.areaBudget, smooth);
    if (smooth[0] * oldDir[0] + smooth[1] * oldDir[1] + smooth[2] * oldDir[2] >= PATH_CHANGED_DOT) return;
  }
  if (scriptsListen()) {
    // Height is removed from the reported direction unless the path is a 3D one. This comes after
    // the comparisons, which use the full vector.
    if (!(actor->path.flags & PATH_3D)) dir[2] = 0.0f;
    Scr_AddInt(1);
    Scr_AddVector(dir);
    // INT32_MIN in reacquireTime is reported as 0 and every other time as 1. The three pushed
    // values must match the count passed to Scr_Notify.
    Scr_AddInt(actor->reacquireTime != INT32_MIN ? 1 : 0);
    Scr_Notify(actor->ent, scr_const.path_changed, 3);
  } else {
    Scr_Notify(actor->ent, scr_const.path_changed, 0);
  }
}
