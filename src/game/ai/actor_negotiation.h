// The negotiation state: an actor crossing the traversal of its path (a
// ladder, a jump, a vault) by playing the traversal's animation script
// instead of walking. Path following pushes it when the actor reaches the
// traversal's start; it pops itself when the script ends.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct AnimScriptRecord;
struct PathNode;

// Negotiation modes: the animation mode the traversal script plays in.
inline constexpr int32_t ACTOR_NEGOTIATION_MODE_GRAVITY = 1;
inline constexpr int32_t ACTOR_NEGOTIATION_MODE_NOGRAVITY = 2;
inline constexpr int32_t ACTOR_NEGOTIATION_MODE_FULL = 3;

// Refuses (false) unless the path has points and a pending traversal.
bool Actor_Negotiation_Start(Actor* actor, int32_t previousState);
// Death keeps a ragdoll asked for during the traversal; any other exit
// clears it.
void Actor_Negotiation_Finish(Actor* actor, int32_t nextState);
// 0 while the traversal plays, 1 once the state has ended.
int32_t Actor_Negotiation_Think(Actor* actor);

// The actor's negotiation mode and the traversal script it plays.
int32_t Actor_GetNegotiationMode(const Actor* actor);
void Actor_SetNegotiationMode(Actor* actor, int32_t mode);
const AnimScriptRecord* Actor_GetNegotiationScript(const Actor* actor);

// Path following: when the actor has come close enough to the start of its
// path's traversal, the traversal's script is taken and state 11 pushed
// (true when pushed).
bool Actor_CheckTraversalReached(Actor* actor);

// What a level save keeps of the negotiation: the mode and the traversal's
// begin node (null when none was taken). Setting it takes the traversal
// script anew from the node, as the push did.
struct ActorNegotiationSave {
  int32_t mode;
  const PathNode* node;
};
ActorNegotiationSave Actor_GetNegotiationSave(const Actor* actor);
void Actor_SetNegotiationSave(Actor* actor, const ActorNegotiationSave& saved);
// The level's start and end: every negotiation record goes.
void Actor_ClearNegotiationRecords();

// Installs the rows (the game's start-up): species 0 with its finish, the
// other species with the empty finish.
void Actor_InstallNegotiationState();
