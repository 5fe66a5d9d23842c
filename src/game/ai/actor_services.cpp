// The least of the later actor modules that the slots and the think call.
#include "game/ai/actor_services.h"

#include <cstring>

#include "game/ai/actor.h"
#include "game/ai/ai_geom.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm.h"




// Small jobs for the actor slots and the think call. A weapon drop takes two steps:
// Actor_SpawnDroppedWeapon makes the item from the drop record and returns its number, and
// Actor_PlaceDroppedWeapon later finds the item by the record's entnum, so that number has to be
// in the record by then.
void Sentient_Update(Sentient*) {}

bool Actor_IsAtNode(const Actor* actor) {
  const Sentient* s = actor->sentient;
  return s && s->node && actor->ent && Actor_PointNearNode(actor->ent->currentOrigin, s->node);
}

bool Actor_GoalTestPasses(const Actor*) { return true; }

int32_t Actor_SpawnDroppedWeapon(Actor* actor, int32_t dropIndex) {
  GameEntity* item = G_Spawn();
  const ActorWeaponDrop& drop = actor->weaponDrops[dropIndex];
  item->eType = ET_ITEM;
  item->weapon = static_cast<uint32_t>(drop.weapon);
  // Only the placing step links the item into the world; here it just gets its place and angles.
  std::memcpy(item->origin, drop.origin, sizeof(item->origin));
  std::memcpy(item->currentOrigin, drop.origin, sizeof(item->currentOrigin));
  std::memcpy(item->angles, drop.angles, sizeof(item->angles));
  std::memcpy(item->currentAngles, drop.angles, sizeof(item->currentAngles));
  return item->number;
}

void Actor_PlaceDroppedWeapon(Actor* actor, int32_t dropIndex, bool) {
  const ActorWeaponDrop& drop = actor->weaponDrops[dropIndex];
  GameEntity* item = G_GetEntity(static_cast<uint32_t>(drop.entnum));
  // An item gone before landing is left alone.
  if (!item || !item->inUse) return;
  std::memcpy(item->currentOrigin, drop.origin, sizeof(item->currentOrigin));
  std::memcpy(item->currentAngles, drop.angles, sizeof(item->currentAngles));
  G_LinkEntity(item);
}
