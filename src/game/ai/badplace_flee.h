// Actors leaving badplaces: whether an actor stands in one of its team's
// badplaces, the chance (its badplaceawareness) that it starts to flee when
// a badplace's event reaches it, and the recheck that stops the flight once
// it is out. Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct PathNode;
struct PathNodeHit;

// At most this many nodes are looked at around a fleeing actor.
inline constexpr int32_t BADPLACE_FLEE_MAX_NODES = 256;
inline constexpr float BADPLACE_FLEE_HEIGHT = 80.0f;

// In a live badplace whose team mask has the actor's team bit.
bool Actor_IsInBadplace(const Actor* actor);
// A draw in 0..32767 not above badplaceawareness x 32767 starts the flight.
void Actor_TryFleeBadplace(Actor* actor);
// The flee request and the path flag that lets the lookahead ignore
// badplaces, set and cleared together.
void Actor_SetFleeBadplace(Actor* actor);
void Actor_ClearFleeBadplace(Actor* actor);
// Every fleeing actor that no badplace of its team holds any more stops.
void BadPlace_RecheckFleeing();
// Every actor with a path cuts it at its first link badplaced for its team
// (after a badplace was entered).
void BadPlace_RecheckPaths();

// The flee state's node services.
// The first node of the actor's path, from the goal end up to one point
// past its lookahead, that lies in no badplace and that its sentient may
// claim; an actor without a path asks its goal code for one first. Null
// when none.
PathNode* Actor_GetSafePathNode(Actor* actor);
// The nodes within radius (80 units of height, at most 256 looked at) of
// the actor that lie in no badplace, that its sentient may claim and, for
// the cover kinds, that it may use as cover now; each once, sorted by
// squared distance (that of the cover kinds times 0.9), smallest first.
// Returns the count (at most capacity).
int32_t Actor_FindBadplaceFleeNodes(Actor* actor, PathNodeHit* out, int32_t capacity, float radius);
// The flee goal: the keep-node and arrival requests cleared, the node
// claimed when the sentient may claim it, "goal_changed" on the actor, the
// goal's move-start flag cleared and the flee length set to the path's
// points still ahead.
void Actor_SetBadplaceFleeGoal(Actor* actor, PathNode* node);
