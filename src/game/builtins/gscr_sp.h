// The single-player builtins of the save commit, precache, slow-motion,
// model-query and placeholder rows (gscr_save_commit.cpp), the threat-bias
// and sentient rows (gscr_threat_bias.cpp), the time, autosave, physics and
// flag rows (gscr_sp_time.cpp) and the level-change, cinematic, vision-set
// and sun rows (gscr_sp_level.cpp). Every routine has the builtin form.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// ======== saves, precache, slow motion, models, placeholders ========
// 1 while the current save buffer's memory file has room left.
void GScr_IsSaveSizeOk(ScrEntRef self, uint32_t id);
// 1 within 2000 ms of the last committed save.
void GScr_WasSavedRecently(ScrEntRef self, uint32_t id);
// (save id): commits the written save of that id, or shows the "saved"
// message for the save already committed; a save the game committed by
// itself is consumed without anything else.
void GScr_CommitSave(ScrEntRef self, uint32_t id);
void GScr_IsSavePendingCommit(ScrEntRef self, uint32_t id);
// While the level spawns only.
void GScr_PrecacheModel(ScrEntRef self, uint32_t id);
void GScr_PrecacheMapOverlay(ScrEntRef self, uint32_t id);
void GScr_PrecacheShellShock(ScrEntRef self, uint32_t id);
void GScr_PrecacheDigitalDistort(ScrEntRef self, uint32_t id);
// (start [, end = 1 [, seconds = 1]]): the slow-motion ramp.
void GScr_SetSlowMotion(ScrEntRef self, uint32_t id);
void GScr_GetNumParts(ScrEntRef self, uint32_t id);
void GScr_GetPartName(ScrEntRef self, uint32_t id);
void GScr_GetAnimDebugInfo(ScrEntRef self, uint32_t index);
void GScr_PrintToConsoleWindow(ScrEntRef self, uint32_t id);
void GScr_AcceptOneToThreeArgs(ScrEntRef self, uint32_t id);
void GScr_AcceptOneArg(ScrEntRef self, uint32_t id);
void GScr_ReturnOne(ScrEntRef self, uint32_t id);
void GScr_ReturnZero(ScrEntRef self, uint32_t id);
void GScr_ReturnZeroMethod(ScrEntRef self, uint32_t index);
void GScr_IgnoreArgs(ScrEntRef self, uint32_t id);

// ======== threat-bias groups and sentients ========
void GScr_AddThreatBiasGroup(ScrEntRef self, uint32_t id);
void GScr_HasThreatBiasGroup(ScrEntRef self, uint32_t id);
void GScr_GetGroupThreatBias(ScrEntRef self, uint32_t id);
void GScr_SetGroupThreatBias(ScrEntRef self, uint32_t id);
void GScr_SetGroupThreatBiasToAll(ScrEntRef self, uint32_t id);
void GScr_SetGroupIgnoresGroup(ScrEntRef self, uint32_t id);
void GScr_AreTeamsEnemies(ScrEntRef self, uint32_t id);
void GScr_AddSentient(ScrEntRef self, uint32_t index);
void GScr_RemoveSentient(ScrEntRef self, uint32_t index);
void GScr_NearestNodeHasFlag(ScrEntRef self, uint32_t index);
void GScr_FindGroundBelow(ScrEntRef self, uint32_t index);
void GScr_IsHostileToAllies(ScrEntRef self, uint32_t index);
void GScr_SentientFailMethod(ScrEntRef self, uint32_t index);
void GScr_GetNearestEnemyDistSq(ScrEntRef self, uint32_t index);
void GScr_SetSentientThreatBiasGroup(ScrEntRef self, uint32_t index);
void GScr_GetSentientThreatBiasGroup(ScrEntRef self, uint32_t index);
void GScr_GetLastKnownTimeOf(ScrEntRef self, uint32_t index);
void GScr_GetKnownPositionOf(ScrEntRef self, uint32_t index);
void GScr_SetOrcaAvoidance(ScrEntRef self, uint32_t index);
void GScr_GetKnowledgeFloatOf(ScrEntRef self, uint32_t index);

// ======== time scale, autosaves, physics, flags ========
void GScr_GetTimescale(ScrEntRef self, uint32_t id);
void GScr_SetTimescale(ScrEntRef self, uint32_t id);
void GScr_SetTimescaleRamp(ScrEntRef self, uint32_t id);
void GScr_ResetSoundTime(ScrEntRef self, uint32_t id);
void GScr_AutoSave(ScrEntRef self, uint32_t id);
void GScr_QueueAutoSave(ScrEntRef self, uint32_t id);
void GScr_SetPhysicsGravityDir(ScrEntRef self, uint32_t id);
void GScr_WakeUpPhysics(ScrEntRef self, uint32_t id);
void GScr_LinkBaseWeapons(ScrEntRef self, uint32_t id);
void GScr_ToggleFlag2OnAllEntities(ScrEntRef self, uint32_t id);
void GScr_SetEntityFlag40(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlag40(ScrEntRef self, uint32_t index);
void GScr_SetPlayerFlag20000(ScrEntRef self, uint32_t index);
void GScr_ClearPlayerFlag20000(ScrEntRef self, uint32_t index);

// ======== level end and change, cinematics, vision sets, sun ========
// The map's sun (colour times intensity, direction) the sun queries answer;
// the direction is normalised.
void GScr_SetMapSun(const float* color, const float* direction);
void GScr_ChangeLevel(ScrEntRef self, uint32_t id);
void GScr_ChangeLevelWithVictory(ScrEntRef self, uint32_t id);
void GScr_MissionFailed(ScrEntRef self, uint32_t id);
void GScr_MissionVictory(ScrEntRef self, uint32_t id);
void GScr_SetStartFlag2425(ScrEntRef self, uint32_t id);
void GScr_SetStartFlag2427(ScrEntRef self, uint32_t id);
void GScr_SetStartFlag2424(ScrEntRef self, uint32_t id);
void GScr_SetCompassShowAllActors(ScrEntRef self, uint32_t id);
void GScr_PlayCinematic(ScrEntRef self, uint32_t id);
void GScr_PlayCinematicFlags1(ScrEntRef self, uint32_t id);
void GScr_PlayCinematicFlags2(ScrEntRef self, uint32_t id);
void GScr_PlayCinematicFlags14(ScrEntRef self, uint32_t id);
void GScr_IsCinematicPlaying(ScrEntRef self, uint32_t id);
void GScr_IsCinematicOpen(ScrEntRef self, uint32_t id);
void GScr_GetCinematicFrame(ScrEntRef self, uint32_t id);
void GScr_GetCinematicTime(ScrEntRef self, uint32_t id);
void GScr_StopCinematic(ScrEntRef self, uint32_t id);
void GScr_PauseCinematic(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetScript(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetNight(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetMissileCam(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetThermal(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetPain(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetWater(ScrEntRef self, uint32_t id);
void GScr_SetVisionSetOverdrive(ScrEntRef self, uint32_t id);
void GScr_GetSunLight(ScrEntRef self, uint32_t id);
void GScr_GetSunDirection(ScrEntRef self, uint32_t id);
void GScr_GetSunAngles(ScrEntRef self, uint32_t id);
void GScr_SetSunLight(ScrEntRef self, uint32_t id);
void GScr_ResetSunLight(ScrEntRef self, uint32_t id);
void GScr_SetSunDirection(ScrEntRef self, uint32_t id);
void GScr_LerpSunDirection(ScrEntRef self, uint32_t id);
void GScr_LerpSunAngles(ScrEntRef self, uint32_t id);
void GScr_ResetSunDirection(ScrEntRef self, uint32_t id);
void GScr_SetRenderFloatConfig(ScrEntRef self, uint32_t id);
void GScr_GetRenderFloatConfig(ScrEntRef self, uint32_t id);
void GScr_SetConfigFlag8(ScrEntRef self, uint32_t id);
void GScr_SetClientModeConfig1(ScrEntRef self, uint32_t id);
void GScr_SetClientModeConfig2(ScrEntRef self, uint32_t id);
void GScr_ClearClientModeConfig(ScrEntRef self, uint32_t id);
void GScr_SetClientVectorsConfig(ScrEntRef self, uint32_t id);
void GScr_GetEyeTagPosition(ScrEntRef self, uint32_t index);
void GScr_GetSentientViewOrigin(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlag80000(ScrEntRef self, uint32_t index);
void GScr_GetFxVisibility(ScrEntRef self, uint32_t id);
// Grenades of an actor's grenade weapon: aimed at a target, or thrown with
// a velocity.
void GScr_ThrowGrenadeAtTarget(ScrEntRef self, uint32_t index);
void GScr_ThrowGrenadeWithVelocity(ScrEntRef self, uint32_t index);
