// The badplace flee state, shared by every species: an actor standing in a
// badplace of its team runs to a path node outside it and then returns to
// its base state. Also the base state of scriptable actors, which only go to
// their goal and stand there.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// Radius and height within which a fleeing actor without a path counts as
// standing on its claimed node (that node is then barred to its team).
inline constexpr float ACTOR_FLEE_NEAR_NODE = 32.0f;
inline constexpr int32_t ACTOR_FLEE_BLOCK_NODE_MS = 3000;
// Beyond the largest badplace's radius the flee node search reaches this far.
inline constexpr float ACTOR_FLEE_SEARCH_PAD = 256.0f;

// State 4.
bool Actor_BadplaceFlee_Start(Actor* actor, int32_t state);
void Actor_BadplaceFlee_Finish(Actor* actor, int32_t nextState);
int32_t Actor_BadplaceFlee_Think(Actor* actor);
// Chooses a node outside every badplace (on the current path first, else
// around the actor), builds the path to it and claims it. False with no
// active badplace or no reachable node.
bool Actor_FindBadplaceFleeNode(Actor* actor);

// State 1 of the scriptable actor.
bool Actor_ScriptableExposed_Start(Actor* actor, int32_t state);
int32_t Actor_ScriptableExposed_Think(Actor* actor);
void Actor_Scriptable_PathToGoal(Actor* actor);
// usechokepoints is set and the actor is not in an ambush.
bool Actor_UseChokepoints(const Actor* actor);

// Installs both rows (the game's start-up).
void Actor_InstallBadplaceFleeState();
