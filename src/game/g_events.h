// Entity events from the game: short-lived event entities that carry one
// event to the clients, and events added to an existing entity.
#pragma once

#include <cstdint>

struct GameEntity;

// A new entity at the point whose type is ET_EVENTS + event, linked so that
// the next snapshot carries it; it is freed at the start of the frame after
// the one it was made in, once its event has been sent.
GameEntity* G_TempEntity(const float* origin, uint32_t event);
// Adds the event with its parameter to the entity's event ring.
void G_AddEvent(GameEntity* ent, uint32_t event, uint32_t parm);
// Frees the event entities made before the current level time (each frame,
// before the entities think).
void G_FreeSentEventEntities();
