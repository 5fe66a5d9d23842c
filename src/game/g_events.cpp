// Event entities and entity events.
#include "game/g_events.h"

#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_sentry.h"

GameEntity* G_TempEntity(const float* origin, uint32_t event) {
  GameEntity* ent = G_Spawn();
  const uint8_t type = static_cast<uint8_t>(ET_EVENTS + event);
  ent->eType = type;
  ent->s.eType = type;
  // Its own frame's time: G_FreeSentEventEntities frees it a frame later.
  ent->spawnTime = G_GetTime();
  G_SetOrigin(ent, origin);
  // The snapshot sends the networked state as it stands.
  ent->s.number = static_cast<int16_t>(ent->number);
  ent->s.pos = ent->pos;
  // Every local client plays its effects unless the caller narrows it: the
  // client game skips an event whose mask leaves its client out.
  ent->s.effectClientMask = 0xffffffffu;
  G_LinkEntity(ent);
  return ent;
}

void G_AddEvent(GameEntity* ent, uint32_t event, uint32_t parm) {
  EntityState& s = ent->s;
  const int32_t at = s.eventSequence & (ES_EVENT_COUNT - 1);
  s.events[at] = static_cast<uint8_t>(event);
  s.eventParms[at] = parm;
  ++s.eventSequence;
}

void G_FreeSentEventEntities() {
  const int32_t now = G_GetTime();
  const uint32_t count = G_GetEntityCount();
  for (uint32_t i = 0; i < count; ++i) {
    GameEntity* ent = G_GetEntity(i);
    if (ent && ent->inUse && ent->eType >= ET_EVENTS && ent->spawnTime < now) G_FreeEntity(ent);
  }
}
