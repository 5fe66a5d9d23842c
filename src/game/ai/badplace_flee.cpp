// Actors leaving badplaces.
#include "game/ai/badplace_flee.h"

#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/badplace.h"
#include "game/ai/sentient.h"
#include "game/g_random.h"

bool Actor_IsInBadplace(const Actor* actor) {
  if (actor == nullptr || actor->ent == nullptr || actor->sentient == nullptr) return false;
  return Badplace_IsEntityInside(actor->ent, actor->sentient->team);
}

void Actor_TryFleeBadplace(Actor* actor) {
  if (float(G_RandomInt15()) <= actor->badplaceawareness * 32767.0f) Actor_SetFleeBadplace(actor);
}

void Actor_SetFleeBadplace(Actor* actor) {
  actor->inBadplace = 1;
  actor->path.flags |= ACTOR_PATH_IN_BADPLACE;
}

void Actor_ClearFleeBadplace(Actor* actor) {
  actor->inBadplace = 0;
  actor->path.flags &= ~ACTOR_PATH_IN_BADPLACE;
}

void BadPlace_RecheckFleeing() {
  for (uint32_t slot = 0; slot < MAX_SENTIENTS; ++slot) {
    Sentient* s = Sentient_BySlot(slot);
    if (s == nullptr || !s->inUse || s->actor == nullptr || !s->actor->inBadplace) continue;
    if (!Actor_IsInBadplace(s->actor)) Actor_ClearFleeBadplace(s->actor);
  }
}
