// The bodies of the server game's simulated entities in the server's world
// (game/g_physics_object.h): handles of the server's world, 0 for none.
// Every call answers as an empty world when physics is not up.
#pragma once

#include <cstdint>

struct XModel;

// A dynamic body at the pose (origin, angles in degrees) with the model's
// physics preset and collision; 0 when the model has no preset or the
// world refuses the body.
uint64_t Phys_GameObjCreate(const XModel* model, const float* origin, const float* angles);
// Drops the body; a body the world no longer holds is left alone.
void Phys_GameObjDestroy(uint64_t body);
// The body's pose after the world's last step; false when it is gone.
bool Phys_GameObjPose(uint64_t body, float* origin, float* angles);
// The number a level save keeps for the body, and the body of a world
// restored from a save by that number with its collision built again from
// the model in restore mode: 0 when the restored world holds no dynamic
// body without collision there (nothing else may claim it).
uint32_t Phys_GameObjSaveNumber(uint64_t body);
uint64_t Phys_GameObjRestore(uint32_t number, const XModel* model);
