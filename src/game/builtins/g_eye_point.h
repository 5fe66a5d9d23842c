// Where an entity looks from, for the aim and sight services of the actors
// and the vehicles.
#pragma once

struct GameEntity;

// A sentient's eye; else the world position of the entity's "tag_eye" when
// its model has one; else the entity's own eye position, which for an
// entity without a view is its current origin.
void G_GetEyePoint(const GameEntity* ent, float* out);
