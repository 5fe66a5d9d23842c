// Noticing live grenades.
#include "game/ai/actor_grenade.h"

#include "game/ai/actor.h"
#include "game/ai/actor_enemy.h"
#include "game/ai/ai_events.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "script/scr_vm.h"

namespace {

bool throwingBack(const Actor* actor) {
  const uint32_t level = actor->stateLevel;
  return level < ACTOR_STATE_STACK_SIZE && actor->stateStack[level] == AI_STATE_GRENADE &&
         actor->subStateStack[level] == ACTOR_GRENADE_THROWBACK;
}

// The sentient of the entity that threw the grenade, or null.
const Sentient* throwerOf(const GameEntity* grenade) {
  if (!grenade->hasOwner) return nullptr;
  const GameEntity* owner = G_GetEntity(grenade->ownerNum);
  return owner && owner->inUse ? Sentient_ForEntity(owner) : nullptr;
}

}  // namespace

void Actor_Grenade_OnPing(Actor* actor, GameEntity* grenade) {
  if (!actor || !actor->ent || !actor->sentient || !grenade) return;
  if (throwingBack(actor)) return;
  const float awareness = actor->grenadeawareness;
  if (!(awareness > 0.0f)) return;
  // Busy with an enemy, an actor may miss it.
  if (Sentient_GetEnemy(actor->sentient) && static_cast<float>(G_RandomInt15()) > awareness * 32767.0f) return;
  Actor_RaiseAlertLevel(actor);
  const Sentient* thrower = throwerOf(grenade);
  if (!thrower || !(Sentient_EnemyMask(thrower->team) & (1u << (actor->sentient->team & 31)))) return;
  uint32_t args = 0;
  if (Scr_IsSystemActive()) {
    Scr_AddEntity(grenade);
    args = 1;
  }
  Scr_Notify(actor->ent, ScrString_InternConst("grenade danger"), args);
}

void Actor_InstallGrenadeReactions() { AIEvent_SetGrenadePingReaction(Actor_Grenade_OnPing); }
