// The AI types' spawn scripts as the actor code runs them. The records of
// the AI types (one spawn function per type, found by the type's name)
// belong to the script sets loaded for the map; their owner installs the
// look-up, and until it does no actor has a spawn script.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;

// The length of the prefix every actor classname starts with ("actor_");
// the rest names the AI type.
inline constexpr int32_t ACTOR_CLASSNAME_PREFIX_LENGTH = 6;

struct ActorTypeScriptHooks {
  // The function handle of the spawn script of the named AI type; 0 when
  // the type has none.
  uint32_t (*spawnFunction)(const char* actorType);
};
void Actor_SetTypeScriptHooks(const ActorTypeScriptHooks* hooks);  // null: none

// Runs the spawn script of the entity's AI type (its code classname, else
// its classname, less the "actor_" prefix) as a thread on the entity and
// releases the thread. Nothing runs for a classname that is not an actor's,
// a type without script, or while scripts are not running.
void Entity_RunActorTypeSpawnScript(GameEntity* ent);
void Actor_RunSpawnScript(Actor* actor);
