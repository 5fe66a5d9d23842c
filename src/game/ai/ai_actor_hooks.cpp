// The actor code's row for the path-node and sentient services.
#include "core/hook_records.h"
#include "game/ai/ai_actor_hooks.h"

#include "game/g_entity.h"

namespace {
// Keeps a pointer to the installed row of actor callbacks, with an empty row standing in when
// there is none, so readers need no null test on the row, only on its members.
const AiActorHooks NO_ACTOR_HOOKS{};
const AiActorHooks* g_actorHooks = &NO_ACTOR_HOOKS;
}  // namespace

// The row is not copied, so it must stay alive while installed.
void AI_SetActorHooks(const AiActorHooks* hooks) { g_actorHooks = hooks ? hooks : &NO_ACTOR_HOOKS; }

namespace {
const HookRecordRegistration AI_ACTOR_HOOKS_RECORD{
    "AiActorHooks", [] { return hookRecord(g_actorHooks); },
    HOOK_MEMBERS(AiActorHooks,
                 HOOK_NEEDED(actorType),
                 HOOK_NEEDED(weaponAccuracy),
                 HOOK_NEEDED(eyePosition),
                 HOOK_NEEDED(velocity),
                 HOOK_NEEDED(bounds),
                 HOOK_NEEDED(enemyChanged),
                 HOOK_NEEDED(forgetSentient),
                 HOOK_NEEDED(broadcastEvent),
                 HOOK_NEEDED(moveTest),
                 HOOK_NEEDED(teamChanged))};
}  // namespace
const AiActorHooks& AI_GetActorHooks() { return *g_actorHooks; }

int32_t AI_ActorTypeOf(const GameEntity* ent) {
  // An actor whose row lacks actorType answers 0, which keeps it apart from the -1 of no actor.
  if (ent == nullptr || ent->actor == nullptr) return -1;
  return g_actorHooks->actorType ? g_actorHooks->actorType(ent->actor) : 0;
}
