// What the client game's start, restart, shutdown and save use of client-game
// modules that are not built yet. Until they arrive these are stand-ins
// (cg_start_standin.cpp) that record their calls and, for the save blocks,
// keep blocks of the sizes they will have; test controls in
// cg_start_standin.h.
#pragma once

#include <cstdint>

struct MemFile;
struct PlayerState;

// CG_InitMedia: cg_init.h.
// The online layer's credits presence.
void CG_StartCreditsPresence();
// CG_ShutdownGlass: cg_glass.h.
void AimAssist_Reset(int32_t localClientNum, const PlayerState* ps);
void CG_FreeViewModels(int32_t localClientNum);
// CG_ResetCustomAttachments: cg_weapon_names.h.

// ---- save blocks, each read or written by the file's direction -------------
// The sound system's restore data (segment 6).
void CG_ArchiveSoundRestore(MemFile* file);
// The render backend's two post-effect blocks: 128 records of 32 bytes, then
// a flag byte and, when it is set, 28 bytes.
void CG_ArchivePostEffects(MemFile* file);
// The effects system's impact marks.
void CG_ArchiveImpactMarks(MemFile* file);
// The HUD state: the view-weapon state, the vehicle-view state, the camera
// shakes (CG_SaveShakeCamera / CG_LoadShakeCamera), the shell-shock value,
// the rumbles and the HUD's fields.
void CG_SerializeHudState(int32_t localClientNum, MemFile* file);
void AimAssist_SaveRestore(int32_t localClientNum, MemFile* file);
// The render backend's 64-byte block after the fog slots.
void CG_ArchiveRenderBackendBlock(MemFile* file);
// The client-side vehicle block.
void CG_ArchiveVehicleClient(MemFile* file);
