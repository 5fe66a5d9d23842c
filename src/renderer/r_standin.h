// Test controls of the renderer stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "renderer/r_public.h"

// What R_RegisterMaterial and R_RegisterImage answer (null without).
void R_StandInSetMaterialLookup(Material* (*lookup)(const char* name));
// R_GetLodSettings' answer until the next client frame (scales 1, biases 0,
// origin 0 after a reset).
void R_StandInSetLodSettings(const RLodSettings& settings);
// R_GetLightingHandleForPoint's answer (0 after a reset).
void R_StandInSetLightingHandle(uint8_t handle);
// The parts R_InitImageStreamState drops from the top of every image (0 by
// default).
void R_StandInSetStreamReduction(uint8_t parts);
// R_HasDeferredWork's answer (false after a reset).
void R_StandInSetDeferredWork(bool pending);
// R_MaterialSortIdle answers the opposite (idle after a reset).
void R_StandInSetMaterialSortBusy(bool busy);
// R_IsWorldSetUp's answer (false after a reset).
void R_StandInSetWorldSetUp(bool setUp);
// Called by each shader creation hook with what the hook was given (none
// after a reset).
void R_StandInSetShaderObserver(void (*observer)(void* bytecodeMember, const void* shader));
// R_GetFrameRate's answer (1 after a reset).
void R_StandInSetFrameRate(float rate);
void R_StandInReset();

// ---- the client side's calls ----
#include "core/standin_recorder.h"
// The recorder of every call the client side makes into the renderer (off
// until turned on).
StandInRecorder& R_StandInRecorder();
// Entities the next R_RenderScene reports drawn and culled (none after a
// reset).
void R_StandInSetSceneEntities(const int32_t* drawn, int32_t drawnCount, const int32_t* culled, int32_t culledCount);
// The blend the slot was last given (start time, duration).
bool R_StandInGetFogBlend(int32_t localClientNum, int32_t slot, int32_t* startTime, int32_t* duration);
// Forgets everything the client side set (fog, colours, settings, counts).
void R_StandInResetClientState();
// How the region remap finds a point's region (none: region 0).
void R_StandInSetRegionLookup(int32_t (*lookup)(const float* point));
