// Physics: what the engine core and the asset database use of it. Start-up,
// the worker-queue drain and the freeing at quit are the engine side's
// (physics/engine/phys_world.h), the ragdolls' (physics/ragdoll/ragdoll.h);
// the frame-time accumulator is still a recording stand-in.
#pragma once

#include <cstdint>

// Starts the physics system: settings, world table, heap and the library's
// hooks.
void Phys_Init();
// Frees the physics system's memory at quit.
void Phys_FreeMemory();
// Adds one frame's milliseconds to the physics time accumulator while physics
// runs and is not paused.
void Phys_AccumulateFrameMsec(uint32_t msec);
// Stores the frame's milliseconds for the ragdoll update.
void Ragdoll_SetFrameMsec(uint32_t msec);
// Returns when the physics worker-command queue has drained, running its
// commands meanwhile (called before asset headers change).
void Phys_WaitForWorkerCmds();

// Physics bones of animated models (physics/engine/phys_bones.h, which also
// says what the skeleton computation calls).
struct DObj;
// Gives the DObj its physics-bone record when its models carry physics
// bones.
void DObjPhysicsCreate(DObj* obj);
// Removes the bodies of the DObj's physics-bone record and clears it.
void DObjPhysicsFree(DObj* obj);
// For the skeleton computation: the bones the DObj's physics writes (eight
// mask words; false for a DObj without physics bones), which it computes
// whenever the bones asked for meet them; then, with their animated
// matrices in obj->skel.mat, the drive, step and write-back.
bool DObjPhysics_GetBoneMask(const DObj* obj, uint32_t* out);
void DObjPhysics_Update(DObj* obj);
