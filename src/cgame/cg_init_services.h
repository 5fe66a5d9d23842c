// What the map start's initialisation (cg_init.cpp) asks of client-game and
// HUD modules that are not built yet. Until they arrive these are recording
// stand-ins (cg_init_standin.cpp): each call is put in the call log.
#pragma once

#include <cstdint>

// The vehicle reticle lock cleared.
void CG_ClearVehicleReticleLock(int32_t localClientNum);
// The melee markers of the weapon fire effects.
void CG_ClearMeleeMarkers(int32_t localClientNum);
// The local client's omnvars back to their default values.
void CG_ResetOmnvars(int32_t localClientNum);
// The effects system's start for the local client.
void CG_StartEffectsSystem(int32_t localClientNum);
void AimAssist_Init(int32_t localClientNum);
// The online services' presence of configstring 5375, and their per-map
// step.
void CG_SetOnlinePresence(const char* text);
void CG_StartOnlineMap(int32_t localClientNum);
// The view-model glue models: cg_weapon_names.h.
