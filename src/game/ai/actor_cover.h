// The actor's claimed node: whether it stands at it (and faces its cover
// direction), whether it keeps it, giving it up, the yield when two actors
// crowd one spot, and the team block of a node that could not be reached.
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct PathNode;

// Planar and height reach of "at the node" and of the crowding test.
inline constexpr float ACTOR_AT_NODE_DIST = 15.0f;
inline constexpr float ACTOR_AT_NODE_HEIGHT = 80.0f;
inline constexpr float ACTOR_CROWDING_DIST = 30.0f;
// Degrees the entity's yaw may differ from the node's cover yaw.
inline constexpr float ACTOR_AT_NODE_FACING_DEG = 15.0f;
// Actor::combatmode.
inline constexpr int32_t ACTOR_COMBAT_COVER = 0;
inline constexpr int32_t ACTOR_COMBAT_NO_COVER = 1;
inline constexpr int32_t ACTOR_COMBAT_AMBUSH = 2;
inline constexpr int32_t ACTOR_COMBAT_AMBUSH_NODES_ONLY = 3;
// Ms a node stays barred to the team after a failed path to it.
inline constexpr int32_t ACTOR_FAILED_NODE_BLOCK_MS = 3000;

// The point is within ACTOR_AT_NODE_HEIGHT of the claimed node's origin and
// within ACTOR_AT_NODE_DIST in the plane of `nodeoffsetpos`.
bool Actor_IsAtNodeWithPoint(const Actor* actor, const float* point);
// At the claimed node and facing within ACTOR_AT_NODE_FACING_DEG of its
// yaw (`usecombatscriptatcover`) or of its cover yaw (right kinds -90, left
// kinds +90).
bool Actor_IsAtNodeFacing(const Actor* actor);
bool Actor_IsNearClaimedNode(const Actor* actor, float radius);
// Hard cover within 60; other combat spots never; any other kind within 30.
bool Actor_IsNearClaimedCoverNode(const Actor* actor);
// `keepclaimednode`, or `keepclaimednodeifvalid` with the node in the
// current goal (the flag is cleared when it is not).
bool Actor_KeepClaimedNode(Actor* actor);
bool Actor_IsAtNodeOrKept(Actor* actor);
// A path ending within 2 of the claimed node is cleared; a positive
// argument asks for a fresh cover search.
void Actor_GiveUpClaimedNode(Actor* actor, int32_t research);
// A path to the node failed: the node is barred to the actor's team for
// ACTOR_FAILED_NODE_BLOCK_MS, except while the actor is suppressed or
// ambushing.
void Actor_BlockFailedNode(Actor* actor, PathNode* node);
// Another actor standing on this actor's spot (within 30 in the plane and
// 80 in height) clears a path that ends here, and this actor (not a dog)
// yields to it.
void Actor_CheckCrowding(Actor* actor);

// ---- node choice and the ambush ----

// Ms between cover searches when the actor sets none of at least 1000.
inline constexpr int32_t ACTOR_COVER_SEARCH_INTERVAL_DEFAULT = 2000;
// Ms an ambush node stays marked as used by the team.
inline constexpr int32_t ACTOR_AMBUSH_USE_MS = 15000;
// An ambush node this near the enemy's last known place is refused.
inline constexpr float ACTOR_AMBUSH_ENEMY_CLEARANCE = 128.0f;
// An ambushing actor goes after an enemy this near that shows up again.
inline constexpr float ACTOR_AMBUSH_REACQUIRE_DIST = 512.0f;

// What the cover code answers (null rows: no node is found, and a node
// covers when it is available to the actor).
struct ActorCoverHooks {
  // The best cover node for the actor now, or null.
  PathNode* (*findBestCover)(Actor* actor);
  // Up to `max` ambush candidates; their count.
  int32_t (*findAmbushCandidates)(Actor* actor, PathNode** out, int32_t max);
  // Available and, with an enemy, covering against its position.
  bool (*nodeCoversLight)(Actor* actor, PathNode* node);
  // Available, consistent with the nearest node, covering against the
  // threats and having a usable cover script.
  bool (*nodeCoversFull)(Actor* actor, PathNode* node);
  // The path to the enemy and the reacquire move; true when started.
  bool (*startReacquire)(Actor* actor);
  // The node's direction test: it faces the point and holds it in its arc
  // (null: every node faces every point).
  bool (*nodeFacesPoint)(const PathNode* node, const float* point);
};
void Actor_SetCoverHooks(const ActorCoverHooks* hooks);

// Registers "ai_coverSearchInterval" (ms, default 2000); the level start.
void Actor_RegisterCoverDvars();
int32_t Actor_GetCoverSearchInterval(const Actor* actor);
// The node to head for moving toward the goal, or null.
PathNode* Actor_ChooseCoverNode(Actor* actor);
bool Actor_IsNodeGoodCover(Actor* actor, PathNode* node);
// The enemy is a player, or an actor below 20 health, within 256.
bool Actor_IsEnemyWeakAndNear(Actor* actor);
// After each state think: the claim follows where the actor comes to rest;
// a yielding actor at its node drops a path that ends there.
void Actor_UpdateClaimedNodeAtRest(Actor* actor);
void Actor_DropPathToClaimedNode(Actor* actor);

void Actor_CollectAmbushNodes(Actor* actor);
PathNode* Actor_ChooseAmbushNode(Actor* actor);
// A path built this frame toward an ambush node: refused when it passes
// nearer the enemy's eye than the actor or the node stands (at most 192),
// or when the nearest node that sees the eye lies within 64 of a cover node
// or fails its direction test; with no candidates left the actor then
// needs a new ambush node.
inline constexpr float ACTOR_AMBUSH_PATH_CLEARANCE_SQ = 36864.0f;
bool Actor_AmbushPathOk(Actor* actor, const PathNode* node);
void Actor_StartAmbushWait(Actor* actor);
void Actor_EndAmbushWait(Actor* actor);
bool Actor_ShouldLeaveAmbushNode(Actor* actor);
// Ms the enemy must have gone unseen before an ambusher starts waiting
// again at its node.
inline constexpr int32_t ACTOR_AMBUSH_RESTART_UNSEEN_MS = 500;
// The ambusher's wait at its node, once per think of the exposed state: a
// path ends it; never checked on its enemy, the actor at its node waits
// unless it should leave, and waits again when the enemy showed after the
// wait began and has been unseen since; once checked, the wait clock starts
// at the node.
void Actor_UpdateAmbush(Actor* actor);
// Without a path and with the needs-a-new-ambush-node flag: the flag is
// cleared, and an enemy seen within 5000 ms, within 512 and in the goal is
// gone after (the reacquire move). True when that move started.
bool Actor_CheckAmbushReselect(Actor* actor);
bool Actor_AmbushNodeFarFromEnemy(Actor* actor, const PathNode* node);
bool PathNode_FarApart(const PathNode* a, const PathNode* b);

// Ms after a reacquire during which a fixed-node actor keeps fighting from
// its spot with the combat script.
inline constexpr int32_t ACTOR_FIXED_NODE_REACQUIRE_MS = 2000;
// The exposed state's script at rest: the crowding check, then the cover
// script of the claimed node when the actor is at it, else "combat".
void Actor_Exposed_ChooseCombatScript(Actor* actor);
