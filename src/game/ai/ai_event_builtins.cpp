// The actor methods that fire the weapon and the entity methods that listen
// for AI events.
#include <cstdint>

#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_queries.h"
#include "game/ai/actor.h"
#include "game/ai/actor_shoot.h"
#include "game/ai/ai_events.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "script/scr_stack.h"

namespace {

// Null covers two cases: GetEntity gave no entity, or the entity has no actor, which also raises a
// script error here. Callers therefore just return on null.
Actor* selfActor(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return nullptr;
  if (!ent->actor) {
    Scr_Error("not an actor");
    return nullptr;
  }
  return ent->actor;
}

}  // namespace

// ([accuracy scale >= 0, default 1], [point], [more shots follow, default 1])
void ActorScr_Shoot(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  const uint32_t n = Scr_GetNumParam();
  const float scale = n > 0 ? Scr_GetFloat(0) : 1.0f;
  if (scale < 0.0f) {
    Scr_Error("accuracy must be non-negative");
    return;
  }
  float point[3];
  // An undefined second argument counts as not given, so a script can pass the third argument
  // without choosing a point.
  const bool hasPoint = n > 1 && Scr_GetType(1) != VAR_UNDEFINED;
  if (hasPoint) Scr_GetVector(1, point);
  const bool more = n > 2 ? Scr_GetInt(2) != 0 : true;
  // A null point tells Actor_Shoot that the script named no target position.
  Actor_Shoot(actor, scale, hasPoint ? point : nullptr, more, true);
}

void ActorScr_ShootBlank(ScrEntRef self, uint32_t) {
  Actor* actor = selfActor(self);
  if (!actor) return;
  if (BG_GetWeaponType(Actor_GetWeapon(actor), false) != WEAPTYPE_BULLET) {
    Scr_Error("ShootBlank needs a bullet weapon");
    return;
  }
  Actor_ShootBlank(actor);
}

void GScr_AddAIEventListener(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Tested before the name is read, so an entity without a sentient gets this error whatever event
  // it asked for.
  if (!Sentient_ForEntity(ent)) {
    Scr_Error("AddAIEventListener: not a sentient");
    return;
  }
  AIEvent_AddListener(ent->number, Scr_GetConstString(0));
}

void GScr_RemoveAIEventListener(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // Without an argument the entity's whole entry goes, whatever events it held; with a name just
  // that event's bit is cleared.
  if (Scr_GetNumParam() == 0) AIEvent_RemoveEntity(ent->number);
  else AIEvent_RemoveListenerByName(ent->number, Scr_GetConstString(0));
}
