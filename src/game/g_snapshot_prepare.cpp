// The game's step before each snapshot: the networked state of every entity
// takes the type and trajectories the game moved this frame.
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"

// The game keeps an entity's type, trajectories and looping sound in its own
// fields (the thinks, movers, physics and script sound methods write those);
// the snapshot sends the entity state. Without this copy a mover that changed
// its trajectory would reach the client where it last stood, and a looping
// sound a script started or stopped would never be heard or silenced.
// Players are left alone: the client makes their state from the player state.
void G_PrepareSnapshot() {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t n = 0; n < count; ++n) {
    GameEntity* ent = G_GetEntity(n);
    if (!ent || !ent->inUse || ent->client) continue;
    ent->s.eType = ent->eType;
    ent->s.number = static_cast<int16_t>(ent->number);
    ent->s.pos = ent->pos;
    ent->s.apos = ent->apos;
    ent->s.loopSound = ent->loopSound;
  }
}
