// The actor's claimed node: at-node tests, keeping and giving it up, the
// crowding yield and the team block after a failed path.
#include "game/ai/actor_cover.h"

#include <cmath>

#include "game/ai/actor.h"
#include "game/ai/actor_animscript.h"
#include "game/ai/actor_state.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_node.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/g_entity.h"
#include "game/g_scr_load.h"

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

PathNode* claimedNode(const Actor* actor) { return actor->sentient ? actor->sentient->node : nullptr; }

float planarDistSq(const float* a, const float* b) {
  const float dx = a[0] - b[0];
  const float dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

bool withinCylinder(const float* point, const float* centre, float radius, float height) {
  return std::fabs(point[2] - centre[2]) <= height && planarDistSq(point, centre) <= radius * radius;
}

bool pathEndsNear(const Actor* actor, const float* point) {
  return Actor_HasPath(actor) && withinCylinder(actor->path.endPos, point, PATH_END_AT_DIST, ACTOR_AT_NODE_HEIGHT);
}

}  // namespace

bool Actor_IsAtNodeWithPoint(const Actor* actor, const float* point) {
  const PathNode* node = claimedNode(actor);
  if (!node) return false;
  float origin[3];
  Path_GetNodeOrigin(node, origin);
  if (std::fabs(point[2] - origin[2]) > ACTOR_AT_NODE_HEIGHT) return false;
  return planarDistSq(point, actor->nodeoffsetpos) <= ACTOR_AT_NODE_DIST * ACTOR_AT_NODE_DIST;
}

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
  if (Path_NodeIsKind(node, COMBAT_SPOT_KINDS)) {
    return Path_NodeIsKind(node, HARD_COVER_KINDS) && Actor_IsNearClaimedNode(actor, NEAR_HARD_COVER_DIST);
  }
  return Actor_IsNearClaimedNode(actor, NEAR_OTHER_NODE_DIST);
}

bool Actor_KeepClaimedNode(Actor* actor) {
  if (actor->keepclaimednode) return true;
  if (!actor->keepclaimednodeifvalid) return false;
  const PathNode* node = claimedNode(actor);
  if (node) {
    float origin[3];
    Path_GetNodeOrigin(node, origin);
    if (Actor_PointInGoal(origin, &actor->goal)) return true;
  }
  actor->keepclaimednodeifvalid = 0;
  return false;
}

bool Actor_IsAtNodeOrKept(Actor* actor) {
  if (Actor_KeepClaimedNode(actor)) return true;
  return actor->ent && Actor_IsAtNodeWithPoint(actor, actor->ent->currentOrigin);
}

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

void Actor_CheckCrowding(Actor* actor) {
  GameEntity* ent = actor->ent;
  if (!ent || actor->yieldTo) return;
  const AnimScriptRecord* cower = Actor_GetSpeciesScript(actor, ANIMSCRIPT_GRENADE_COWER);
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
    if (actor->species != AI_SPECIES_DOG) actor->yieldTo = static_cast<EntHandle>(other->ent->number + 1);
    return;
  }
}
