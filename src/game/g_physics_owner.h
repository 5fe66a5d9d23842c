// Which game entity owns a physics body: recorded when the game gives an
// entity a body, asked when a contact or an impact on the body must reach
// its entity. Physics handles are the physics worlds' 64-bit object handles.
#pragma once

#include <cstdint>

// Bodies with an owner, over every world at once.
inline constexpr int32_t MAX_PHYSICS_OWNERS = 2048;

// Records entityNum as the owner of the body; a body recorded before gets
// the new owner. A full table is the common error (code 1).
void G_RegisterPhysicsOwner(int32_t world, uint64_t handle, int32_t entityNum);
// The owner of a body, or ENTITYNUM_NONE.
int32_t G_GetPhysicsOwner(int32_t world, uint64_t handle);
// Forgets the body's owner (the body is gone).
void G_UnregisterPhysicsOwner(int32_t world, uint64_t handle);
// Forgets every owner of a world (the world is destroyed), or of every world
// for a world of -1.
void G_ClearPhysicsOwners(int32_t world);
