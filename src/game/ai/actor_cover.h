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
