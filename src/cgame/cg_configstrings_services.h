// What the configstring reactions and the client-game state reset hand to
// parts that are not built yet (the HUD's values, the
// vehicle HUD and definitions, the sunlight and world settings, the model
// instances' material swaps, the online config text, the local entities,
// scriptables, glass, owner draws, fog sets and zone art, and the physics of
// a restart). A recording stand-in answers them (cg_configstrings_standin.cpp,
// each call in the call log by name and arguments).
#pragma once

#include <cstdint>

struct DObj;
struct Material;

// CG_ParseObjective: hud/cg_objectives.h.
void CG_ParseVehicleHudTarget(int32_t localClientNum, int32_t index);
// CG_ParseCompassNorth, CG_ParseCompassMap: hud/cg_compass.h.
// CG_ParseThermalMaterial: hud/cg_small_services.h.
void Vehicle_RegisterClientDef(const char* name, int32_t slot);
// Mode 0, 1 or 2.
void CG_SetSunlightMode(int32_t localClientNum, int32_t mode);
// Six numbers; valid when all six were read.
void CG_SetWorldSettings(int32_t localClientNum, const float* values, bool valid);
// Whether a registered material is streamed in and usable.
bool CG_IsMaterialStreamedIn(const Material* material);
void DObj_ClearMaterialSwaps(DObj* obj);
void DObj_SwapMaterial(DObj* obj, const char* oldName, const char* newName);
// The client-game state reset's steps.
void CG_ClearActorHeadLooks(int32_t localClientNum);
void CG_InitLocalEntities(int32_t localClientNum);
void Scriptable_ResetClient(int32_t localClientNum);
// The colour tables and the HUD lighting: cgame/hud/cg_colorlut.h and
// cgame/hud/cg_hud_lighting.h.
// CG_ResetGlass: cg_glass.h.
void VehicleAudio_Reset();
void CG_ResetOwnerDraws(int32_t localClientNum);
void CG_ResetFogSets(int32_t localClientNum);
void CG_InitZoneArt(int32_t localClientNum);
// A restart's ragdoll slots and state, physics worlds and model-instance
// physics.
void CG_ResetPhysicsForRestart(int32_t localClientNum);
// The model-instance physics of a client (a restart's dynamics reset).
void DObjPhysics_ClearClient(int32_t localClientNum);
