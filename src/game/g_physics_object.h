// Entities the physics system moves: a script's physics start gives a
// script model a dynamic body of its model's physics preset in the server's
// physics world, and from then on the entity stands where its body is after
// each frame's physics steps. The bodies are the server physics world's
// (physics/engine/phys_game_objects.h); while physics is down no entity
// gets one.
//
// A level save keeps which entity holds which body (the body itself is the
// physics world's, saved with it); a load gives each entity its saved body
// back, with the collision the body's owner must build between the
// physics world's two phases.
#pragma once

#include <cstdint>

struct GameEntity;
struct MemFile;
struct XModel;


// Whether the entity's model carries a physics preset.
bool G_EntityHasPhysicsPreset(const GameEntity* ent);
// The entity's body at its current pose; false (nothing changed) when none
// could be made. The entity is simulated from then on (physicsKind).
bool G_CreateEntityPhysicsObject(GameEntity* ent);
// Drops the entity's body, if it has one; the entity is no longer
// simulated.
void G_DestroyEntityPhysicsObject(GameEntity* ent);
// Every entity with a body takes the body's pose and is linked there (the
// frame runs it after its physics steps).
void G_UpdatePhysicsObjects();

// The level save's list of simulated entities: for each, its number, its
// body's save number, its contents and the name of its model; the list
// ends with the number ENTITYNUM_NONE.
void G_WritePhysicsObjects(MemFile* save);
// Read over a level whose physics world was just restored from the same
// save: the bodies the spawned level gave its entities went with the old
// world, and each listed entity takes its saved body back. An entry that
// does not fit the level (an entity not in use, another model, a body the
// world does not hold for it) refuses the load.
void G_ReadPhysicsObjects(MemFile* save);
