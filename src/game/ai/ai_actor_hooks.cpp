// The actor code's row for the path-node and sentient services.
#include "game/ai/ai_actor_hooks.h"

#include "game/g_entity.h"

namespace {
const AiActorHooks NO_ACTOR_HOOKS{};
const AiActorHooks* g_actorHooks = &NO_ACTOR_HOOKS;
}  // namespace

void AI_SetActorHooks(const AiActorHooks* hooks) { g_actorHooks = hooks ? hooks : &NO_ACTOR_HOOKS; }
const AiActorHooks& AI_GetActorHooks() { return *g_actorHooks; }

int32_t AI_ActorTypeOf(const GameEntity* ent) {
  if (ent == nullptr || ent->actor == nullptr) return -1;
  return g_actorHooks->actorType ? g_actorHooks->actorType(ent->actor) : 0;
}
