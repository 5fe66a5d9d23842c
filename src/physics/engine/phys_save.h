// Level saves of physics. The server world is stored whole in two phases:
// the first (before the entities) keeps its record, its body slots with
// their generations, every body's state and the entity slots; the second
// (after the entities have rebuilt their collision) keeps the fixtures'
// filters and proxy boxes, the broad phase's pending moves, every contact
// with its manifolds and caches, the contact lists and the world's flag,
// time step and gravity. Every handle the game saved names the same body
// after a load. Client-world owners save single objects.
//
// Loads check every count, index and slot the file gives; a save that does
// not fit the world raises the recoverable error "Savegame is invalid".
#pragma once

#include "physics/engine/phys_object.h"

struct MemFile;

// The direction is the file's: written when it is being written, else read.
void Phys_SaveRestorePhase1(MemFile* file);
void Phys_SaveRestorePhase2(MemFile* file);

// One object's description (232 bytes), and an object made from one read
// back in restore mode (a new slot); 0 when the world refuses it.
void Phys_ObjSave(PhysWorldId world, PhysObjHandle h, MemFile* file);
PhysObjHandle Phys_ObjLoad(PhysWorldId world, MemFile* file);

// Entity proxies built from a model pointer or a stance: the save names
// neither, yet the second phase holds their fixtures' state. So the load,
// before it reads that state, asks the game to run such an entity's proxy
// update through this hook (between the phases the Phys_EntityObjSet*
// calls build in restore mode: no pair search, contacts kept). A stance
// proxy the hook leaves unbuilt gets the standing capsule (its next update
// sets the stance); a model proxy left unbuilt makes the save unreadable,
// and the load is refused as invalid.
using PhysEntityRestoreHook = void (*)(PhysWorldId world, int32_t entity);
void Phys_SetEntityRestoreHook(PhysEntityRestoreHook hook);
// Whether a load of the server world is between its two phases.
bool Phys_IsLoadBetweenPhases();
// Forgets a load left between its phases (the server world goes away).
void Phys_ForgetPendingLoad();
