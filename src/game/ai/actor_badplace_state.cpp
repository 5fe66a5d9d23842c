// The badplace flee state and the scriptable actor's base state.
#include "game/ai/actor_badplace_state.h"

#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_cover.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_motion.h"
#include "game/ai/actor_orient.h"
#include "game/ai/actor_path.h"
#include "game/ai/actor_state.h"
#include "game/ai/badplace.h"
#include "game/ai/badplace_flee.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_const_strings.h"

namespace {

// A scriptable actor keeps a path whose end lies within this of the goal
// while it is far from that end; near it the end must be closer.
constexpr float SCRIPTABLE_GOAL_DRIFT_FAR_SQ = 65536.0f;   // 256
constexpr float SCRIPTABLE_FAR_FROM_END_SQ = 1048576.0f;   // 1024
constexpr float SCRIPTABLE_GOAL_DRIFT_NEAR_SQ = 2025.0f;   // 45
// Fixed height for being at the goal, used by the think in place of the goal's own height.
constexpr float SCRIPTABLE_AT_GOAL_HEIGHT = 80.0f;
// Goals narrower than this are reached without a path when the actor
// stands within their radius plus the same padding.
constexpr float SCRIPTABLE_SMALL_GOAL = 15.0f;

float distSq(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return dx * dx + dy * dy + dz * dz;
}
float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// The move of a state with a path: the run script or the arrival.
void updateMove(Actor* a) {
  if (Actor_HasPath(a)) Actor_StartRunOrArrive(a);
  else Actor_StartStopScript(a);
}

// A yieldTo handle whose entity is gone does not count as yielding.
bool yieldingOrWaiting(const Actor* a) {
  return (a->yieldTo && EntHandle_GetEnt(a->yieldTo)) || a->waitsFor || a->waitsForEnt;
}

// The path to the node that the flee takes: ladders and jumps as the actor
// may, negotiation allowed.
bool pathToFleeNode(Actor* a, PathNode* node) {
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  return Actor_FindPathToPoint(a, origin, node, true, a->canclimbladders != 0, a->canjumppath, false);
}

// Asks for another think, so the exposed state already acts in this frame.
int32_t leaveToBase(Actor* a) {
  Actor_ClearFleeBadplace(a);
  Actor_SetCurrentState(a, AI_STATE_EXPOSED);
  return ACTOR_THINK_AGAIN;
}

}  // namespace

// ---------------------------------------------------------------------------
// Badplace flee
// ---------------------------------------------------------------------------

bool Actor_BadplaceFlee_Start(Actor* actor, int32_t) {
  // The start never refuses. Without a badplace or a reachable refuge it clears the flee, and
  // Actor_BadplaceFlee_Think goes back to exposed when inBadplace is not set.
  if (Actor_IsInBadplace(actor) && Actor_FindBadplaceFleeNode(actor)) Actor_SetFleeBadplace(actor);
  else Actor_ClearFleeBadplace(actor);
  return true;
}

void Actor_BadplaceFlee_Finish(Actor* actor, int32_t) { actor->path.flags |= ACTOR_PATH_IN_BADPLACE; }

// True means that a path to a refuge is set and its goal recorded. A node on the present path is
// tried first, which saves the wider search when it can be reached.
bool Actor_FindBadplaceFleeNode(Actor* actor) {
  if (!actor || !actor->ent || !actor->sentient) return false;
  const float radius = Badplace_GetMaxRadius();
  if (radius <= 0.0f) return false;
  // With a length of 0 the think's "path got shorter" test cannot hold; an old length must not
  // outlive the path it was taken from.
  actor->badplaceFleeLength = 0;
  if (PathNode* onPath = Actor_GetSafePathNode(actor); onPath && pathToFleeNode(actor, onPath)) {
    Actor_SetBadplaceFleeGoal(actor, onPath);
    return true;
  }
  // Static to keep the array off the stack. Each call overwrites it, so the hits are good only
  // until this function returns.
  static PathNodeHit hits[BADPLACE_FLEE_MAX_NODES];
  // From the centre of the widest badplace its rim lies one radius away; the pad makes the search
  // reach beyond it.
  const int32_t count = Actor_FindBadplaceFleeNodes(actor, hits, BADPLACE_FLEE_MAX_NODES, radius + ACTOR_FLEE_SEARCH_PAD);
  // The first node in the returned order that can be reached wins; later ones are not compared
  // with it.
  for (int32_t i = 0; i < count; ++i) {
    if (!pathToFleeNode(actor, hits[i].node)) continue;
    Actor_SetBadplaceFleeGoal(actor, hits[i].node);
    return true;
  }
  return false;
}

int32_t Actor_BadplaceFlee_Think(Actor* actor) {
  if (!actor->inBadplace) {
    Actor_SetCurrentState(actor, AI_STATE_EXPOSED);
    return ACTOR_THINK_AGAIN;
  }
  Actor_PreThink(actor);
  actor->debugStateName = "badplace_flee";
  if (Actor_HasPath(actor)) {
    // Only once the flee path got shorter does the actor look whether it is
    // out: until then it follows the path even after leaving the badplace.
    if (actor->path.pointCount < actor->badplaceFleeLength) {
      if (!Actor_IsInBadplace(actor)) return leaveToBase(actor);
      // Lowering the mark puts off the next look until another point is used up: with a length of
      // 6 the actor looks at 5 points, and if still inside, next at 4.
      actor->badplaceFleeLength = uint8_t(actor->path.pointCount);
    }
    Actor_SetOrientMode(actor, ACTOR_ORIENT_ENEMY_OR_MOTION);
    actor->teammovewaittime = 0;
    updateMove(actor);
    // Tested after the move, whose crowding check may just have set yieldTo. Without a path the
    // next think takes the part below and either picks another node or leaves.
    if (yieldingOrWaiting(actor)) Actor_ClearPath(actor);
    Actor_PostThink(actor);
    return ACTOR_THINK_DONE;
  }
  if (Actor_IsInBadplace(actor)) {
    // The path ended and the actor is still inside, so the node it stands at is no refuge. It is
    // blocked before the new search, not after.
    if (Actor_IsNearClaimedNode(actor, ACTOR_FLEE_NEAR_NODE))
      Path_BlockNodeForTeam(actor->sentient->node, actor->sentient->team, ACTOR_FLEE_BLOCK_NODE_MS);
    // A new path only gets the stop script in this frame; following it begins with the next think.
    if (Actor_FindBadplaceFleeNode(actor)) {
      Actor_StartStopScript(actor);
      Actor_PostThink(actor);
      return ACTOR_THINK_DONE;
    }
  }
  return leaveToBase(actor);
}

// ---------------------------------------------------------------------------
// The scriptable actor
// ---------------------------------------------------------------------------

bool Actor_UseChokepoints(const Actor* actor) { return actor->path.usechokepoints && !actor->doingambush; }

bool Actor_ScriptableExposed_Start(Actor* actor, int32_t) {
  actor->animMode = ACTOR_ANIMMODE_NORMAL;
  return true;
}

// A narrow goal needs no path inside its padded radius: with a radius of 10 that is 25 units. A
// wide goal gets a node search of its own only if the node nearest its centre lies inside the
// goal; otherwise the general path code takes over.
void Actor_Scriptable_PathToGoal(Actor* actor) {
  const ActorGoal& goal = actor->goal;
  const float* origin = actor->ent->currentOrigin;
  if (goal.radius < SCRIPTABLE_SMALL_GOAL) {
    const float dz = origin[2] - goal.pos[2];
    const float reach = goal.radius + SCRIPTABLE_SMALL_GOAL;
    if (dz * dz <= goal.height * goal.height && planarDistSq(origin, goal.pos) <= reach * reach) return;
    Actor_PathToGoal(actor);
    return;
  }
  PathNode* goalNode = Path_NearestNodeFromPoint(goal.pos, actor->ent->clipmask, nullptr);
  float nodeOrigin[3];
  if (goalNode) Path_GetNodeOrigin(goalNode, nodeOrigin);
  // nodeOrigin is filled only when there is a node, so the null test has to come first.
  if (!goalNode || !Actor_PointInGoal(nodeOrigin, &goal)) {
    Actor_PathToGoal(actor);
    return;
  }
  PathNode* start = actor->sentient ? Sentient_GetNearestNode(actor->sentient) : nullptr;
  // No path is made this time; the think calls again as long as the actor has none.
  if (!start) return;
  PathSearchRequest req;
  Path_InitRequest(&req, actor);
  req.startPos = origin;
  req.goalPos = goal.pos;
  req.startNode = start;
  req.goalNode = goalNode;
  req.allowNegotiation = 1;
  req.jumpFactor = 1.0f;
  req.allowLadders = 1;
  req.useChokepoints = Actor_UseChokepoints(actor) ? 1 : 0;
  Path_FindPath(&req);
  // Scripts are told only when the search really left the actor with a path.
  if (Actor_HasPath(actor) && scr_const.path_set) Scr_Notify(actor->ent, scr_const.path_set, 0);
}

int32_t Actor_ScriptableExposed_Think(Actor* actor) {
  actor->debugStateName = "exposed";
  Actor_PreThink(actor);
  Actor_UpdateGoal(actor);
  const float* origin = actor->ent->currentOrigin;
  if (Actor_HasPath(actor)) {
    float end[3];
    Path_GetGoalPos(&actor->path, end);
    const float drift = distSq(end, actor->goal.pos);
    const bool far = distSq(origin, end) > SCRIPTABLE_FAR_FROM_END_SQ;
    // A goal that moved 100 units from the path's end (10000 squared) leaves the path alone while
    // the actor is more than 1024 from that end, but drops it when nearer. This spares searches
    // for a far goal that wanders; a dropped path is rebuilt below in the same think.
    if (drift > (far ? SCRIPTABLE_GOAL_DRIFT_FAR_SQ : SCRIPTABLE_GOAL_DRIFT_NEAR_SQ)) Actor_ClearPath(actor);
  }
  const float dz = origin[2] - actor->goal.pos[2];
  const bool atGoal = planarDistSq(origin, actor->goal.pos) <= actor->goal.radius * actor->goal.radius &&
                      dz * dz <= SCRIPTABLE_AT_GOAL_HEIGHT * SCRIPTABLE_AT_GOAL_HEIGHT;
  if (atGoal) {
    Actor_ClearPath(actor);
    actor->nododgemove = 1;
  } else if (!Actor_HasPath(actor)) {
    Actor_Scriptable_PathToGoal(actor);
    actor->nododgemove = 0;
  } else {
    actor->nododgemove = 1;
  }
  // Asked again because the steps above may have cleared the path or found a new one.
  if (Actor_HasPath(actor)) {
    Actor_SetOrientMode(actor, ACTOR_ORIENT_MOTION);
    updateMove(actor);
  } else {
    // At rest this actor gets the stop script directly, without the choice of combat that
    // Actor_StartStopScript makes.
    Actor_StartScriptAtRest(actor, Actor_GetSpeciesScript(actor, ANIMSCRIPT_STOP));
  }
  Actor_PostThink(actor);
  return ACTOR_THINK_DONE;
}

void Actor_InstallBadplaceFleeState() {
  for (int32_t species = 0; species < AI_SPECIES_COUNT; ++species) {
    // Starts from the row already in the table, so handlers not set here are kept. The lookup is
    // dereferenced at once, so a row must exist before this runs.
    ActorStateHandlers row = *Actor_GetStateHandlers(species, AI_STATE_BADPLACE_FLEE);
    row.start = Actor_BadplaceFlee_Start;
    row.finish = Actor_BadplaceFlee_Finish;
    row.suspend = Actor_DefaultSuspend;
    row.resume = Actor_DefaultResume;
    row.think = Actor_BadplaceFlee_Think;
    row.touch = Actor_DefaultTouch;
    row.pain = nullptr;
    Actor_SetStateHandlers(species, AI_STATE_BADPLACE_FLEE, &row);
  }
  // Only the scriptable species gets this exposed state; its touch and pain handlers stay as they
  // were.
  ActorStateHandlers row = *Actor_GetStateHandlers(AI_SPECIES_SCRIPTABLE, AI_STATE_EXPOSED);
  row.start = Actor_ScriptableExposed_Start;
  row.finish = nullptr;
  row.suspend = nullptr;
  row.resume = Actor_DefaultResume;
  row.think = Actor_ScriptableExposed_Think;
  Actor_SetStateHandlers(AI_SPECIES_SCRIPTABLE, AI_STATE_EXPOSED, &row);
}
