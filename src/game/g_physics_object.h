// Entities the physics system moves: a script's physics start gives a
// script model a dynamic body of its model's physics preset in the server's
// physics world, and from then on the entity stands where its body is after
// each frame's physics steps. Physics sits above the game: it installs the
// row through which the game makes, reads, drops and finds again those
// bodies.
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

// What the game asks of the physics system about its entities' bodies:
// handles of the server's physics world, 0 for none. Installed by the
// physics start-up (Phys_Init); without it no entity gets a body.
struct GPhysicsObjectHooks {
  // A dynamic body at the pose (origin, angles in degrees) with the model's
  // physics preset and collision; 0 when the model has no preset or the
  // world refuses the body.
  uint64_t (*create)(const XModel* model, const float* origin, const float* angles);
  // Drops the body; a body the world no longer holds is left alone.
  void (*destroy)(uint64_t body);
  // The body's pose after the world's last step; false when it is gone.
  bool (*pose)(uint64_t body, float* origin, float* angles);
  // The number a level save keeps for the body, and the body of a world
  // restored from a save by that number with its collision built again
  // from the model in restore mode: 0 when the restored world holds no
  // dynamic body without collision there (nothing else may claim it).
  uint32_t (*saveNumber)(uint64_t body);
  uint64_t (*restore)(uint32_t number, const XModel* model);
};
void G_SetPhysicsObjectHooks(const GPhysicsObjectHooks* hooks);  // null: none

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
