// The server game's side of placing an object: a player entity settled
// after the placement, and the entity placement it uses.
#pragma once

struct GameEntity;

// Places an entity, stationary, at a point (its position trajectory too).
void G_SetOrigin(GameEntity* ent, const float* point);

// Makes a player entity solid and linked after it placed an object: when
// the entity it references lies within 29.125 units in the horizontal
// plane, the player steps along its facing to that distance; then it gets
// a 28 x 28 x 56 box standing on its origin and is linked into the world.
void G_SettlePlacedEntity(GameEntity* ent);
