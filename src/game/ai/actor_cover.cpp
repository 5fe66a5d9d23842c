// The actor's claimed node: at-node tests, keeping and giving it up, the
// crowding yield and the team block after a failed path.
#include "game/ai/actor_cover.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dvars/dvar.h"
#include "game/ai/actor_goal.h"
#include "game/ai/actor_orient.h"
#include "game/g_public.h"

#include "core/hook_records.h"
#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/g_scr_load.h"
#include "game/ai/actor_state.h"
#include "game/ai/actor_services.h"
#include "game/ai/ai_sight.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"

namespace {

// A path "ends at" a point this close to it.
constexpr float PATH_END_AT_DIST = 2.0f;
// Kinds whose cover faces to one side of the node's yaw.
constexpr uint32_t RIGHT_KINDS = (1u << NODE_COVER_RIGHT) | (1u << NODE_COVER_RIGHT_3D);
constexpr uint32_t LEFT_KINDS = (1u << NODE_COVER_LEFT) | (1u << NODE_COVER_LEFT_3D);
// Hard cover and the wider set of spots to fight from.
constexpr uint32_t HARD_COVER_KINDS = 0x1C801FCu;
constexpr uint32_t COMBAT_SPOT_KINDS = 0x7D93FFCu;
constexpr float NEAR_HARD_COVER_DIST = 60.0f;
constexpr float NEAR_OTHER_NODE_DIST = 30.0f;

// A non-null result also proves that actor->sentient is set, which callers such as
// Actor_StartAmbushWait rely on when they read the sentient's team without testing it again.
PathNode* claimedNode(const Actor* actor) { return actor->sentient ? actor->sentient->node : nullptr; }

// Height is ignored and the result is squared, so it has to be compared with a squared radius.
float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// The height limit applies both upward and downward, and both limits are inclusive: with a height
// of 80, points from 80 below to 80 above the centre pass.
bool withinCylinder(const float* point, const float* centre, float radius, float height) {
  return std::fabs(point[2] - centre[2]) <= height && planarDistSq(point, centre) <= radius * radius;
}

// Tests where the path stops, not where the actor stands now, and is false without a path. Callers
// use it to decide whether a path still leads to a spot that is being given up.
bool pathEndsNear(const Actor* actor, const float* point) {
  return Actor_HasPath(actor) && withinCylinder(actor->path.endPos, point, PATH_END_AT_DIST, ACTOR_AT_NODE_HEIGHT);
}

}  // namespace

// The two reaches use different centres: height is measured from the node's origin, the plane from
// nodeoffsetpos. A point 9 and 12 units off gives 81 + 144 = 225 and still passes; 10 and 12 gives
// 244 and fails. The point is a parameter because Actor_UpdateClaimedNodeAtRest also asks about
// the end of a path.
bool Actor_IsAtNodeWithPoint(const Actor* actor, const float* point) {
  const PathNode* node = claimedNode(actor);
  if (!node) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if (std::fabs(point[2] - origin[2]) > ACTOR_AT_NODE_HEIGHT) return false;
  return planarDistSq(point, actor->nodeoffsetpos) <= ACTOR_AT_NODE_DIST * ACTOR_AT_NODE_DIST;
}

// The at-node test comes first because it also proves that a node is claimed, so the yaw can be
// read without another null check. A right-hand node with yaw 90 wants the actor at yaw 0: an
// entity yaw of 10 passes, while exactly 15 fails because the comparison is strict.
bool Actor_IsAtNodeFacing(const Actor* actor) {
  if (!actor->ent || !Actor_IsAtNodeWithPoint(actor, actor->ent->currentOrigin)) return false;
  const PathNode* node = claimedNode(actor);
  float yaw = Path_GetNodeWorldYaw(node);
  if (!actor->usecombatscriptatcover) {
    if (Path_NodeIsKind(node, RIGHT_KINDS)) yaw -= 90.0f;
    if (Path_NodeIsKind(node, LEFT_KINDS)) yaw += 90.0f;
  }
  // A plain difference: the stored angles are kept in one range.
  return std::fabs(actor->ent->currentAngles[1] - yaw) < ACTOR_AT_NODE_FACING_DEG;
}

// Measures from the node's own origin, unlike Actor_IsAtNodeWithPoint, which uses the offset
// position in the plane. The two can therefore disagree for the same actor.
bool Actor_IsNearClaimedNode(const Actor* actor, float radius) {
  const PathNode* node = claimedNode(actor);
  if (!node || !actor->ent) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  return withinCylinder(actor->ent->currentOrigin, origin, radius, ACTOR_AT_NODE_HEIGHT);
}

bool Actor_IsNearClaimedCoverNode(const Actor* actor) {
  const PathNode* node = claimedNode(actor);
  if (!node) return false;
  // A combat spot outside the hard cover set ends here with false, however close the actor is; the
  // smaller radius below is reached just by kinds outside the combat set.
  if (Path_NodeIsKind(node, COMBAT_SPOT_KINDS)) {
    return Path_NodeIsKind(node, HARD_COVER_KINDS) && Actor_IsNearClaimedNode(actor, NEAR_HARD_COVER_DIST);
  }
  return Actor_IsNearClaimedNode(actor, NEAR_OTHER_NODE_DIST);
}

// This query can change the actor. keepclaimednode wins before the node is looked at, so true does
// not prove that a node is claimed, and a caller that needs the node must still check it.
bool Actor_KeepClaimedNode(Actor* actor) {
  if (actor->keepclaimednode) return true;
  if (!actor->keepclaimednodeifvalid) return false;
  const PathNode* node = claimedNode(actor);
  if (node) {
    float origin[3];
    Path_GetNodeOrigin(node, origin);
    if (Actor_PointInGoal(origin, &actor->goal)) return true;
  }
  // Reached with no node as well as with a node outside the goal. The permission is spent here: if
  // the goal later covers the node again, the answer stays false until the flag is set anew.
  actor->keepclaimednodeifvalid = 0;
  return false;
}

// A kept node counts even when the actor is far from it, so true does not mean that the actor has
// arrived. The call can also clear keepclaimednodeifvalid.
bool Actor_IsAtNodeOrKept(Actor* actor) {
  if (Actor_KeepClaimedNode(actor)) return true;
  return actor->ent && Actor_IsAtNodeWithPoint(actor, actor->ent->currentOrigin);
}

// Does not itself release the claim. It removes the path that leads to the node, and coverResearch
// makes Actor_ChooseCoverNode search again once the search interval has run out, even if the old
// node still covers.
void Actor_GiveUpClaimedNode(Actor* actor, int32_t research) {
  const PathNode* node = claimedNode(actor);
  if (!node) return;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if (pathEndsNear(actor, origin)) Actor_ClearPath(actor);
  if (research > 0) actor->coverResearch = 1;
}

void Actor_BlockFailedNode(Actor* actor, PathNode* node) {
  if (!node || !actor->sentient) return;
  if (actor->doingambush || Actor_IsSuppressed(actor->sentient)) return;
  Path_BlockNodeForTeam(node, actor->sentient->team, ACTOR_FAILED_NODE_BLOCK_MS);
}

// An actor that already yields is left alone, so yieldTo is not replaced while it is set. The scan
// stops at the first actor that qualifies, which need not be the nearest one.
void Actor_CheckCrowding(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent || actor->yieldTo) return;
  const AnimScriptRecord* cower = Actor_GetSpeciesScript(actor, ANIMSCRIPT_GRENADE_COWER);
  // The null test matters: without it, an actor with no current script would match a species that
  // has no cower script and be treated as cowering.
  const bool cowering = cower && actor->script == cower;
  const bool atNode = cowering || Actor_IsAtNodeWithPoint(actor, ent->currentOrigin);
  for (Actor* other = Actor_First(0xFFFFFFFFu); other; other = Actor_Next(other, 0xFFFFFFFFu)) {
    if (other == actor || !other->ent || !other->ent->inUse) continue;
    if (atNode) {
      // At its node the actor only gives way to one blocked by a sentient.
      const GameEntity* blocker = EntHandle_GetEnt(other->moveBlocker);
      if (!blocker || !blocker->sentient) continue;
    }
    if (!withinCylinder(other->ent->currentOrigin, ent->currentOrigin, ACTOR_CROWDING_DIST, ACTOR_AT_NODE_HEIGHT))
      continue;
    if (other->ent->groundEntityNum == ent->number) continue;  // it rides on this actor
    if (pathEndsNear(actor, ent->currentOrigin)) Actor_ClearPath(actor);
    // Entity number plus one is stored so that zero can mean nobody: entity 0 is kept as 1. A dog
    // loses its path above but does not yield.
    if (actor->species != AI_SPECIES_DOG) actor->yieldTo = static_cast<EntHandle>(other->ent->number + 1);
    return;
  }
}

// ---- node choice and the ambush ------------------------------------------------------

namespace {

// Each member may be null, so every call tests its hook first and falls back to a default answer.
ActorCoverHooks g_coverHooks;
constexpr float WEAK_ENEMY_DIST = 256.0f;
constexpr int32_t WEAK_ENEMY_HEALTH = 20;
constexpr float NEAR_PATH_END_DIST = 256.0f;
constexpr float NODES_FAR_APART = 64.0f;
constexpr int32_t ENEMY_UNSEEN_MS = 5000;

GameEntity* enemyOf(const Actor* actor) { return actor->sentient ? Sentient_GetEnemy(actor->sentient) : nullptr; }

bool nodeInGoal(const Actor* actor, const PathNode* node) {
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  return Actor_PointInGoal(origin, &actor->goal);
}

float distSq3(const float* a, const float* b) {
  const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Null in three cases: no sentient, no enemy, or an enemy that is not a sentient. Callers read
// null as nothing being known about the enemy.
const SentientInfo* enemyInfo(const Actor* actor) {
  const GameEntity* enemy = enemyOf(actor);
  return enemy && enemy->sentient ? Sentient_GetInfo(actor->sentient, enemy->sentient) : nullptr;
}

// A lastSeenTime of zero means not seen yet, not seen at time zero. With a window of 5000 at time
// 12000, a sighting at 7500 counts (4500 ms ago) and one at 7000 does not, since the limit itself
// is excluded.
bool enemySeenWithin(const Actor* actor, int32_t ms) {
  const SentientInfo* info = enemyInfo(actor);
  return info && (info->visible || (info->lastSeenTime && G_GetTime() - info->lastSeenTime < ms));
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call. Null empties every hook
// and brings back the fallback answers.
void Actor_SetCoverHooks(const ActorCoverHooks* hooks) { g_coverHooks = hooks ? *hooks : ActorCoverHooks{}; }

namespace {
const HookRecordRegistration ACTOR_COVER_HOOKS_RECORD{
    "ActorCoverHooks", [] { return hookRecord(&g_coverHooks); },
    HOOK_MEMBERS(ActorCoverHooks,
                 HOOK_NEEDED(findBestCover),
                 HOOK_NEEDED(findAmbushCandidates),
                 HOOK_NEEDED(nodeCoversLight),
                 HOOK_NEEDED(nodeCoversFull),
                 HOOK_NEEDED(startReacquire),
                 HOOK_NEEDED(nodeFacesPoint))};
}  // namespace

void Actor_RegisterCoverDvars() {
  Dvar_RegisterInt("ai_coverSearchInterval", ACTOR_COVER_SEARCH_INTERVAL_DEFAULT, 0, 60000, 0);
}

int32_t Actor_GetCoverSearchInterval(const Actor* actor) {
  // Values below 1000 are treated as unset, not as short intervals: an actor with 500 gets the
  // dvar's value, and the built-in default if the dvar is not registered.
  if (actor->coversearchinterval >= 1000) return actor->coversearchinterval;
  const dvar* d = Dvar_FindVar("ai_coverSearchInterval");
  return d ? d->current.integer : ACTOR_COVER_SEARCH_INTERVAL_DEFAULT;
}

bool Actor_IsEnemyWeakAndNear(Actor* actor) {
  const GameEntity* enemy = enemyOf(actor);
  if (!enemy || !actor->ent) return false;
  // A player qualifies at any health. An actor has to be below the limit, so 19 health counts as
  // weak and 20 does not; other kinds of entity do not qualify.
  if (!enemy->client && !(enemy->actor && enemy->health < WEAK_ENEMY_HEALTH)) return false;
  return distSq3(enemy->currentOrigin, actor->ent->currentOrigin) < WEAK_ENEMY_DIST * WEAK_ENEMY_DIST;
}

bool Actor_IsNodeGoodCover(Actor* actor, PathNode* node) {
  Sentient* s = actor->sentient;
  if (!node || !s) return false;
  // While ambushing, availability alone decides, and only until the wait starts. Once atAmbushNode
  // is set, even the claimed node is refused here, so Actor_ChooseCoverNode no longer returns it
  // as a kept node.
  if (actor->doingambush) return Path_NodeAvailableTo(node, s) && !actor->atAmbushNode;
  const GameEntity* enemy = enemyOf(actor);
  // The lighter check is used when the actor is about to finish its path and no enemy is close.
  // With the path end 200 away and the enemy 300 away the light hook decides; with the enemy at
  // 200, or without a path, the full hook does. A missing enemy counts as not near.
  const bool pathEndNear = Actor_HasPath(actor) && actor->ent &&
                           distSq3(actor->path.endPos, actor->ent->currentOrigin) < NEAR_PATH_END_DIST * NEAR_PATH_END_DIST;
  const bool enemyNear = enemy && actor->ent &&
                         distSq3(enemy->currentOrigin, actor->ent->currentOrigin) < NEAR_PATH_END_DIST * NEAR_PATH_END_DIST;
  if (pathEndNear && !enemyNear) {
    return g_coverHooks.nodeCoversLight ? g_coverHooks.nodeCoversLight(actor, node) : Path_NodeAvailableTo(node, s);
  }
  return g_coverHooks.nodeCoversFull ? g_coverHooks.nodeCoversFull(actor, node) : Path_NodeAvailableTo(node, s);
}

PathNode* Actor_ChooseCoverNode(Actor* actor) {
  if (!AI_IsHumanCivilianOrMechSpecies(actor->species) || actor->combatmode == ACTOR_COMBAT_NO_COVER) return nullptr;
  const int32_t now = G_GetTime();
  PathNode* claimed = claimedNode(actor);
  const bool keepClaimed = claimed && nodeInGoal(actor, claimed) && Actor_IsNodeGoodCover(actor, claimed);
  // A good claimed node is returned without a search unless a fresh one was asked for and the
  // interval has run out. This stops an actor from changing cover while its present node still
  // works.
  if (keepClaimed && !(actor->coverResearch && now >= actor->nextCoverSearchTime)) return claimed;
  // Without an enemy there is no search: the goal's own node is the one candidate. coverResearch
  // and the timer stay as they are, so a pending request is still there when an enemy appears.
  if (!enemyOf(actor)) {
    PathNode* goalNode = actor->goal.node;
    return goalNode && Actor_IsNodeGoodCover(actor, goalNode) && nodeInGoal(actor, goalNode) ? goalNode : nullptr;
  }
  if (now >= actor->nextCoverSearchTime) {
    // Returns before the request and the timer are touched, so the search is due again on the next
    // call, as soon as the enemy is no longer weak or near.
    if (Actor_IsEnemyWeakAndNear(actor)) return nullptr;
    actor->coverResearch = 0;
    // Leaves before the timer is set below. Actor_CollectAmbushNodes sets it when a new list is
    // gathered, so leftover candidates can be tried on later calls without waiting out an
    // interval.
    if (actor->doingambush) return Actor_ChooseAmbushNode(actor);
    actor->nextCoverSearchTime = now + Actor_GetCoverSearchInterval(actor);
    return g_coverHooks.findBestCover ? g_coverHooks.findBestCover(actor) : nullptr;
  }
  return keepClaimed ? claimed : nullptr;
}

void Actor_UpdateClaimedNodeAtRest(Actor* actor) {
  Sentient* s = actor->sentient;
  GameEntity* ent = actor->ent;
  if (!s || !ent || !actor->motion.isAlive || actor->fixednode || actor->goingtoruntopos) return;
  if (Actor_KeepClaimedNode(actor)) return;
  // For a moving actor the end of its path is judged, not its present place. Otherwise a claim on
  // the destination would be released as soon as the actor set off toward it.
  const float* ref = Actor_HasPath(actor) ? actor->path.endPos : ent->currentOrigin;
  // A node that the actor neither stands at nor heads for is released, but not before
  // teammovewaittime has passed.
  if (s->node && !Actor_IsAtNodeWithPoint(actor, ref) && G_GetTime() >= actor->teammovewaittime)
    Path_ReleaseNode(s, 0);
  PathNode* nearest = s->nearestNode;
  if (!nearest || !Path_NodeIsKind(nearest, PATH_KINDS_COVER) || !(nearest->spawnflags & PNF_FACE_ANGLE)) return;
  float origin[3];
  Path_GetNodeOrigin(nearest, origin);
  if (!withinCylinder(ref, origin, ACTOR_AT_NODE_DIST, ACTOR_AT_NODE_HEIGHT) || s->node == nearest) return;
  // The nearest node was found without regard to who may use it, so availability is checked before
  // the claim; if it fails, the cached nearest node is invalidated instead.
  if (Path_NodeAvailableTo(nearest, s)) {
    Sentient_ClaimNode(s, nearest);
  } else {
    Sentient_InvalidateNearestNode(s);
  }
}

void Actor_DropPathToClaimedNode(Actor* actor) {
  const PathNode* node = claimedNode(actor);
  if (!node || !actor->yieldTo || !actor->ent || !Actor_IsAtNodeWithPoint(actor, actor->ent->currentOrigin)) return;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if (pathEndsNear(actor, origin)) Actor_ClearPath(actor);
}

bool PathNode_FarApart(const PathNode* a, const PathNode* b) {
  float pa[3];
  float pb[3];
  Path_GetNodeOrigin(a, pa);
  Path_GetNodeOrigin(b, pb);
  return distSq3(pa, pb) > NODES_FAR_APART * NODES_FAR_APART;
}

// Uses the place where the enemy is believed to be, not its true position. With no knowledge of
// the enemy the node counts as far enough, so ignorance does not rule out an ambush.
bool Actor_AmbushNodeFarFromEnemy(Actor* actor, const PathNode* node) {
  const SentientInfo* info = enemyInfo(actor);
  if (!info || !info->knownTime) return true;
  float known[3];
  float origin[3];
  SentientInfo_GetKnownPos(info, known);
  Path_GetNodeOrigin(node, origin);
  return distSq3(known, origin) >= ACTOR_AMBUSH_ENEMY_CLEARANCE * ACTOR_AMBUSH_ENEMY_CLEARANCE;
}

void Actor_CollectAmbushNodes(Actor* actor) {
  // The timer is set before the result is known, so an empty search is paid for with a full
  // interval too.
  actor->nextCoverSearchTime = G_GetTime() + Actor_GetCoverSearchInterval(actor);
  PathNode* found[ACTOR_MAX_COVER_CANDIDATES];
  const int32_t n = g_coverHooks.findAmbushCandidates
                        ? g_coverHooks.findAmbushCandidates(actor, found, ACTOR_MAX_COVER_CANDIDATES)
                        : 0;
  actor->coverCandidateCount = 0;
  for (int32_t i = 0; i < n && i < ACTOR_MAX_COVER_CANDIDATES; ++i) {
    // Null entries are skipped and the list stays packed, so coverCandidateCount may be lower than
    // the count the hook returned.
    if (!found[i]) continue;
    actor->coverCandidates[actor->coverCandidateCount++] = static_cast<uint16_t>(Path_NodeIndex(found[i]));
  }
  // A new list starts a new ambush. Leaving the flag set would make Actor_IsNodeGoodCover refuse
  // every node.
  actor->atAmbushNode = 0;
}

PathNode* Actor_ChooseAmbushNode(Actor* actor) {
  Sentient* s = actor->sentient;
  if (!s || !(actor->goal.volume || Actor_IsSettledAtGoal(actor))) return nullptr;
  if (actor->coverCandidateCount <= 0) Actor_CollectAmbushNodes(actor);
  // Read after collecting, to tell two failures apart: an empty search leaves needsAmbushNode
  // alone, while a list whose nodes were all rejected raises it for Actor_CheckAmbushReselect.
  const bool hadCandidates = actor->coverCandidateCount > 0;
  GameEntity* enemy = enemyOf(actor);
  PathNode* enemyNode = enemy && enemy->sentient ? Sentient_GetNearestNode(enemy->sentient) : nullptr;
  while (actor->coverCandidateCount > 0) {
    // Candidates are taken from the end of the list and used up whether accepted or not, so each
    // is tried once and a later call goes on with those that remain.
    PathNode* node = Path_NodeByIndex(actor->coverCandidates[--actor->coverCandidateCount]);
    if (!node) continue;
    // The enemy's nearest node stands in for its position: a candidate in view of that node would
    // give the ambush away.
    if (enemyNode && Path_NodesVisible(enemyNode, node)) continue;
    if (Path_NodeIsDangerous(node, s->team)) continue;  // used by the team
    if (!Path_NodeAvailableTo(node, s)) continue;
    if (!Actor_AmbushNodeFarFromEnemy(actor, node)) continue;
    return node;
  }
  if (hadCandidates) actor->needsAmbushNode = 1;
  return nullptr;
}

bool Actor_AmbushPathOk(Actor* actor, const PathNode* node) {
  GameEntity* enemy = enemyOf(actor);
  // With nothing to judge, the path is accepted; needsAmbushNode is not touched in that case.
  if (!actor->doingambush || !enemy || !Actor_HasPath(actor) || !actor->ent || !node) return true;
  float eye[3];
  if (!Actor_GetEnemyEyePos(actor, eye)) std::memcpy(eye, enemy->currentOrigin, sizeof(eye));
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  // The smallest of three squared distances is the clearance. With the actor 300 from the eye
  // (90000), the node 150 (22500) and the cap at 36864, the path must stay 150 away. Using the
  // actor's and node's own distances keeps a path from failing merely because it starts or ends
  // close to the enemy.
  const float radiusSq = std::fmin(std::fmin(distSq3(actor->ent->currentOrigin, eye), ACTOR_AMBUSH_PATH_CLEARANCE_SQ),
                                   distSq3(origin, eye));
  bool ok = !Path_PassesNear(&actor->path, actor->ent->currentOrigin, eye, radiusSq);
  if (ok && Path_NodeIsKind(node, PATH_KINDS_COVER)) {
    // Where the enemy would look from: the nearest node that sees its eye.
    if (const PathNode* seer = Path_NearestNodeFromPoint(eye, CONTENTS_SOLID, nullptr)) {
      float seerOrigin[3];
      Path_GetNodeOrigin(seer, seerOrigin);
      const bool faces = g_coverHooks.nodeFacesPoint ? g_coverHooks.nodeFacesPoint(node, seerOrigin) : true;
      ok = faces && PathNode_FarApart(seer, node);
    }
  }
  // While candidates remain, another one can still be taken from the list, so the flag is raised
  // just when the list is used up.
  if (!ok && actor->coverCandidateCount <= 0) actor->needsAmbushNode = 1;
  return ok;
}

void Actor_StartAmbushWait(Actor* actor) {
  actor->atAmbushNode = 1;
  Actor_ClearKeepNode(actor);
  PathNode* node = claimedNode(actor);
  // A node of another kind is marked only if the wait clock was already running; an ambush node is
  // marked at once. A non-null node implies a sentient, so the team can be read.
  if (node && (actor->ambushWaitStartTime || node->type == NODE_AMBUSH))
    Path_MarkNodeUsedByTeam(node, actor->sentient->team);
}

void Actor_EndAmbushWait(Actor* actor) {
  if (actor->sentient && actor->sentient->node) Path_ReleaseNode(actor->sentient, 0);
  actor->atAmbushNode = 0;
  actor->ambushWaitStartTime = 0;
}

// Once the wait has begun this answers false without further tests. The wait ends when
// atAmbushNode is cleared: by a path, by Actor_EndAmbushWait or by collecting new candidates.
bool Actor_ShouldLeaveAmbushNode(Actor* actor) {
  if (actor->atAmbushNode) return false;
  GameEntity* enemy = enemyOf(actor);
  if (!enemy) return true;
  PathNode* node = claimedNode(actor);
  if (!node) return true;
  if (!enemySeenWithin(actor, ENEMY_UNSEEN_MS) && actor->ent &&
      distSq3(enemy->currentOrigin, actor->ent->currentOrigin) > 1000.0f * 1000.0f) {
    PathNode* enemyNode = enemy->sentient ? Sentient_GetNearestNode(enemy->sentient) : nullptr;
    if (!enemyNode || !Path_NodesVisible(node, enemyNode)) return true;
    if (g_coverHooks.nodeFacesPoint && g_coverHooks.nodeFacesPoint(node, enemy->currentOrigin)) return true;
  }
  if (!Actor_UpdateFaceNode(actor) || !actor->faceNode) return true;
  // faceNode holds the node index plus one, with zero for none, hence the test above and the
  // subtraction here.
  const PathNode* face = Path_NodeByIndex(static_cast<uint32_t>(actor->faceNode - 1));
  if (face && !PathNode_FarApart(face, node)) return false;
  const bool usedByTeam = Path_NodeIsDangerous(node, actor->sentient->team);
  if (node->type == NODE_AMBUSH) return actor->coverCandidateCount <= 0 || !usedByTeam;
  if (!Path_NodeIsKind(node, PATH_KINDS_COVER)) return true;
  if (usedByTeam) return false;
  if (!face) return true;
  float faceOrigin[3];
  Path_GetNodeOrigin(face, faceOrigin);
  return g_coverHooks.nodeFacesPoint ? g_coverHooks.nodeFacesPoint(node, faceOrigin) : true;
}

void Actor_UpdateAmbush(Actor* actor) {
  if (Actor_HasPath(actor)) {
    actor->ambushWaitStartTime = 0;
    actor->atAmbushNode = 0;
    return;
  }
  const SentientInfo* info = enemyInfo(actor);
  if (!enemyOf(actor) || !info) return;
  if (!info->lastCheckTime) {
    if (Actor_IsAtNodeOrKept(actor) && !Actor_ShouldLeaveAmbushNode(actor)) {
      Actor_StartAmbushWait(actor);
      return;
    }
    // Seen after the wait began and lost again: the spot is still good.
    const int32_t lastShown = std::max(info->lastSeenTime, info->reacquireTime);
    // Example: the wait began at 10000, the enemy last showed at 12000 and it is now 12600. The
    // enemy has been out of sight for 600 ms, more than the 500 needed, so the wait starts again.
    if (actor->ambushWaitStartTime && !enemySeenWithin(actor, ACTOR_AMBUSH_RESTART_UNSEEN_MS) &&
        actor->ambushWaitStartTime < lastShown)
      Actor_StartAmbushWait(actor);
    return;
  }
  if (!actor->ambushWaitStartTime && Actor_IsAtNode(actor)) actor->ambushWaitStartTime = G_GetTime();
}

bool Actor_CheckAmbushReselect(Actor* actor) {
  if (Actor_HasPath(actor) || !actor->needsAmbushNode) return false;
  // Cleared before the tests, so each raise of the flag buys one attempt. An enemy that is too far
  // or outside the goal now is not tried again until the flag is raised anew.
  actor->needsAmbushNode = 0;
  GameEntity* enemy = enemyOf(actor);
  if (!enemy || !actor->ent || !enemySeenWithin(actor, ENEMY_UNSEEN_MS)) return false;
  if (distSq3(enemy->currentOrigin, actor->ent->currentOrigin) > ACTOR_AMBUSH_REACQUIRE_DIST * ACTOR_AMBUSH_REACQUIRE_DIST)
    return false;
  if (!Actor_PointInGoal(enemy->currentOrigin, &actor->goal)) return false;
  return g_coverHooks.startReacquire && g_coverHooks.startReacquire(actor);
}

void Actor_Exposed_ChooseCombatScript(Actor* actor) {
  Actor_CheckCrowding(actor);
  Actor_ClearWaitFor(actor);
  actor->suppressRootMotion = 0;
  const int32_t now = G_GetTime();
  const AnimScriptRecord* combat = Actor_GetSpeciesScript(actor, ANIMSCRIPT_COMBAT);
  const int32_t combatMode = actor->yieldTo ? 1 : 4;
  // INT32_MIN marks that no reacquire has happened. It has to be tested first, since subtracting
  // it from the time would overflow.
  if (actor->fixednode && actor->reacquireTime != INT32_MIN && now - actor->reacquireTime < ACTOR_FIXED_NODE_REACQUIRE_MS) {
    Actor_SetAnimScript(actor, combat, 0, combatMode);
    return;
  }
  Sentient* s = actor->sentient;
  PathNode* node = claimedNode(actor);
  if (node && s) {
    PathNode* goalNode = actor->goal.node;
    // A fixed-node actor that holds some other node ignores it when its goal node is free or when
    // it has none, and fights with the combat script instead of settling into the wrong cover.
    const bool skip = actor->fixednode && node != goalNode && (!goalNode || Path_NodeAvailableTo(goalNode, s));
    if (!skip) {
      if (AI_IsHumanCivilianOrMechSpecies(actor->species) && Actor_IsAtNodeOrKept(actor)) {
        if (const AnimScriptRecord* cover = Actor_GetCoverScript(actor, node, actor->doingambush ? 1 : 0)) {
          Actor_SetAnimScript(actor, cover, 0, 1);
          return;
        }
        // At a node without a cover script, a kept claim still holds the actor there. Otherwise
        // the code goes on to ask whether the node covers at all.
        if (actor->keepclaimednode) {
          Actor_SetAnimScript(actor, combat, 0, 1);
          return;
        }
      }
      const bool covers = g_coverHooks.nodeCoversFull ? g_coverHooks.nodeCoversFull(actor, node) : true;
      if (!actor->fixednode && !covers) Actor_GiveUpClaimedNode(actor, 1);
    }
  }
  // The clock starts only on the change into the combat script. Restarting it on every think would
  // keep the early return above active forever; entering at 10000 lets the node be considered
  // again from 12000 on.
  if (actor->fixednode && actor->script != combat) actor->reacquireTime = now;
  Actor_SetAnimScript(actor, combat, 0, combatMode);
}
