// The single-player builtins. Over ordinary game entities and the level:
// turrets' modes, visibility and flag bits, health and kills, tracked
// entities, spawners' teams, launches and ragdolls (gscr_sp_entity.cpp);
// the actor, spawner and entity queries, dvar reads and saved dvars, level
// time, challenge messages, sound settings, weapon definition queries and
// player event samples (gscr_sp_query.cpp); the level's records: the
// twelve match-data integers and the player's immunity to radius damage
// (gscr_level_records.cpp). The save commit, precache, slow-motion,
// model-query and placeholder rows (gscr_save_commit.cpp), the threat-bias
// and sentient rows (gscr_threat_bias.cpp), the time, autosave, physics and
// flag rows (gscr_sp_time.cpp) and the level-change, cinematic, vision-set
// and sun rows (gscr_sp_level.cpp). A failed check is a script error, after
// which the routine returns having stored nothing.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct GameEntity;

// ======== entity methods (gscr_sp_entity.cpp) ========
void GScr_SetTurretMode(ScrEntRef self, uint32_t index);
void GScr_GetTurretMode(ScrEntRef self, uint32_t index);
void GScr_SetTurretUsable(ScrEntRef self, uint32_t index);
void GScr_SetTurretFlag18(ScrEntRef self, uint32_t index);
void GScr_Show(ScrEntRef self, uint32_t index);
void GScr_Hide(ScrEntRef self, uint32_t index);
void GScr_ShowToPlayer(ScrEntRef self, uint32_t index);
void GScr_HideFromPlayer(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit7(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit7(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit8(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit8(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit9(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit9(ScrEntRef self, uint32_t index);
void GScr_ClearEntityFlagBit26(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit26(ScrEntRef self, uint32_t index);
void GScr_IsEntityFlagBit26Clear(ScrEntRef self, uint32_t index);
void GScr_GetNormalHealth(ScrEntRef self, uint32_t index);
void GScr_SetNormalHealth(ScrEntRef self, uint32_t index);
void GScr_Kill(ScrEntRef self, uint32_t index);
void GScr_SetFlags2Bit15(ScrEntRef self, uint32_t index);
void GScr_SetFlags2Bit20(ScrEntRef self, uint32_t index);
void GScr_SetSpawnerTeam(ScrEntRef self, uint32_t index);
void GScr_LaunchWithGravity(ScrEntRef self, uint32_t index);
void GScr_StartRagdoll(ScrEntRef self, uint32_t index);
void GScr_StartPhysics(ScrEntRef self, uint32_t index);
void GScr_StopPhysics(ScrEntRef self, uint32_t index);
void GScr_SetRenderHintFlag(ScrEntRef self, uint32_t index);
void GScr_SetHintPoint(ScrEntRef self, uint32_t index);
void GScr_ClearHintPoint(ScrEntRef self, uint32_t index);
void GScr_SetDetectionState(ScrEntRef self, uint32_t index);
void GScr_GetEntityNumber(ScrEntRef self, uint32_t index);
void GScr_StartRagdollFromImpact(ScrEntRef self, uint32_t index);
void GScr_SetRenderFlag(ScrEntRef self, uint32_t index);
void GScr_SetPlayerPush(ScrEntRef self, uint32_t index);
void GScr_SetOtherEntity(ScrEntRef self, uint32_t index);
void GScr_SetEntityStrings(ScrEntRef self, uint32_t index);
void GScr_SetHintFade(ScrEntRef self, uint32_t index);
void GScr_ClearHintDirection(ScrEntRef self, uint32_t index);
void GScr_SetHintDirection(ScrEntRef self, uint32_t index);
void GScr_CheckActorLevel(ScrEntRef self, uint32_t index);
void GScr_CheckActorRecentTime(ScrEntRef self, uint32_t index);
void GScr_SetTrackedEntity(ScrEntRef self, uint32_t index);

// ======== primary lights and sound entities (gscr_sp_light_sound.cpp) ========
// A primary light's map definition at spawn: the largest radius and the
// cone's outer and inner full angles in degrees; the light starts at them,
// fully on, with its shadows as the map has them.
void GScr_InitPrimaryLight(GameEntity* ent, float maxRadius, float outerDegrees, float innerDegrees);
void GScr_GetLightRadius(ScrEntRef self, uint32_t index);
void GScr_SetLightRadius(ScrEntRef self, uint32_t index);
void GScr_GetLightFovInner(ScrEntRef self, uint32_t index);
void GScr_GetLightFovOuter(ScrEntRef self, uint32_t index);
void GScr_SetLightFovRange(ScrEntRef self, uint32_t index);
void GScr_GetLightPercent(ScrEntRef self, uint32_t index);
void GScr_SetLightPercent(ScrEntRef self, uint32_t index);
void GScr_GetLightShadowState(ScrEntRef self, uint32_t index);
void GScr_SetLightShadowState(ScrEntRef self, uint32_t index);
void GScr_PlayLoopSound(ScrEntRef self, uint32_t index);
void GScr_StopSoundsOnBus(ScrEntRef self, uint32_t index);
void GScr_SetSoundBlend(ScrEntRef self, uint32_t index);
void GScr_HasSoundNotify(ScrEntRef self, uint32_t index);

// The smallest radius a script may give a primary light, and the slack
// above the definition's largest.
inline constexpr float LIGHT_MIN_RADIUS = 12.0f;
inline constexpr float LIGHT_RADIUS_SLACK = 0.001f;
// Where the client game reads a light's radius and cone cosines in the
// entity state's type block (bytes).
inline constexpr int32_t LIGHT_STATE_RADIUS = 8;
inline constexpr int32_t LIGHT_STATE_COS_OUTER = 12;
inline constexpr int32_t LIGHT_STATE_COS_INNER = 16;

// Turret mode bits of TurretInfo::flags the mode methods own.
inline constexpr uint32_t TURRET_MODE_MASK = 0xc0c;
inline constexpr uint32_t TURRET_MODE_AI = 0x800;
inline constexpr uint32_t TURRET_MODE_OFFLINE = 0x400;
inline constexpr uint32_t TURRET_MODE_SENTRY = 0x8;
inline constexpr uint32_t TURRET_MODE_AUTO = 0x4;
// Bits of TurretInfo::flags the usability methods set.
inline constexpr uint32_t TURRET_FLAG_UNUSABLE = 0x80000;
inline constexpr uint32_t TURRET_FLAG_BIT18 = 0x40000;
inline constexpr uint32_t TURRET_FLAG_USER_BIT = 0x1000;
// Spawn flag bit of an entity a script's physics start simulates: the body
// stays usable (CONTENTS_USABLE beside CONTENTS_PHYSICS_OBJECT).
inline constexpr uint32_t SPAWNFLAG_PHYSICS_USABLE = 0x1;
// The damage Kill deals: enough for any health.
inline constexpr int32_t KILL_DAMAGE = 0x3fffffff;
// The actor state-stack level from which CheckActorLevel answers 1.
inline constexpr uint32_t ACTOR_CHECK_STATE_LEVEL = 2;
// A hint direction is taken only after this much level time (ms).
inline constexpr int32_t HINT_DIRECTION_START_MS = 300;
// SetTrackedEntity on a player: the client status bit set while he tracks
// an entity (the third flag word's bit a new entity clears is
// PF3_TRACKING_CLEARED).
inline constexpr uint32_t GCLIENT_STATUS_TRACKING = 0x20;

// ======== functions (gscr_sp_query.cpp) ========
void GScr_IsAlive(ScrEntRef self, uint32_t id);
void GScr_IsSpawner(ScrEntRef self, uint32_t id);
void GScr_IsPlayer(ScrEntRef self, uint32_t id);
void GScr_IsAI(ScrEntRef self, uint32_t id);
void GScr_HasDamageProtection(ScrEntRef self, uint32_t id);
void GScr_SetDamageProtectionFlag2(ScrEntRef self, uint32_t id);
void GScr_GetFreeAICount(ScrEntRef self, uint32_t id);
void GScr_GetAICount(ScrEntRef self, uint32_t id);
void GScr_GetAIArray(ScrEntRef self, uint32_t id);
void GScr_GetAIArrayNoDogs(ScrEntRef self, uint32_t id);
void GScr_GetSpawnerArray(ScrEntRef self, uint32_t id);
void GScr_GetSpawnerTeamArray(ScrEntRef self, uint32_t id);
void GScr_GetDvarValue(ScrEntRef self, uint32_t id);
void GScr_GetDvarIntValue(ScrEntRef self, uint32_t id);
void GScr_GetDvarFloatValue(ScrEntRef self, uint32_t id);
void GScr_SetSavedDvar(ScrEntRef self, uint32_t id);
void GScr_ClearLevelConfigString(ScrEntRef self, uint32_t id);
void GScr_GetKeysOfArray(ScrEntRef self, uint32_t id);
void GScr_GetTimeSinceLevelStart(ScrEntRef self, uint32_t id);
void GScr_ShowChallengeMessage(ScrEntRef self, uint32_t id);
void GScr_SetSoundSlaveFadeTime(ScrEntRef self, uint32_t id);
void GScr_IncrementGlobalCounter(ScrEntRef self, uint32_t id);
void GScr_GetGlobalCounter(ScrEntRef self, uint32_t id);
void GScr_GetKeyBinding(ScrEntRef self, uint32_t id);
void GScr_GetCommandFromKey(ScrEntRef self, uint32_t id);
void GScr_GetGamepadButtonsConfig(ScrEntRef self, uint32_t id);
void GScr_GetGamepadSticksConfig(ScrEntRef self, uint32_t id);
void GScr_NotifyOnCommandForAll(ScrEntRef self, uint32_t id);
void GScr_NotifyOnCommandForAllRemove(ScrEntRef self, uint32_t id);
void GScr_SetRepeatEffectParams(ScrEntRef self, uint32_t id);
void GScr_SetDopplerPreset(ScrEntRef self, uint32_t id);
void GScr_GetWeaponDefModel(ScrEntRef self, uint32_t id);
void GScr_GetWeaponDefValue(ScrEntRef self, uint32_t id);
void GScr_RecordPlayerEvent(ScrEntRef self, uint32_t id);

// The repeated impact effect's settings live in the client game, above the
// game: its start installs the setter (delay range, the two spread widths,
// the second range); without it SetRepeatEffectParams stores nothing.
using GScrRepeatEffectSetter = void (*)(int32_t, int32_t, float, float, int32_t, int32_t);
void GScr_SetRepeatEffectSetter(GScrRepeatEffectSetter setter);

// Team masks over team numbers: "all" (teams 1 to 4) and "bad_guys"
// (teams 1 and 3).
inline constexpr uint32_t TEAM_MASK_ALL = 30;
inline constexpr uint32_t TEAM_MASK_BAD_GUYS = 10;
// The species filter's value for any species.
inline constexpr int32_t AI_SPECIES_ANY = 5;

// ======== level records (gscr_level_records.cpp) ========
void GScr_SetMatchDataInts(ScrEntRef self, uint32_t id);
void GScr_GetMatchDataInts(ScrEntRef self, uint32_t id);
void GScr_SetRadiusDamageSparesPlayers(ScrEntRef self, uint32_t id);
// (column name, value) on a player: the tracker's value for the player's
// session user; any other count does nothing.
void GScr_UpdateTrackerColumn(ScrEntRef self, uint32_t index);

inline constexpr int32_t MATCH_DATA_INT_COUNT = 12;
// The twelve integers (0 .. 11; 0 outside); zeroed when the match data's
// send resets its buffer and at a new game.
int32_t GScr_GetMatchDataInt(int32_t index);
void GScr_ClearMatchDataInts();
// The level's immunity value: while non-zero, RadiusDamage called from a
// script spares players. Kept with the level in save games.
int32_t GScr_GetRadiusDamageSparesPlayers();
void GScr_SetRadiusDamageSparesPlayersValue(int32_t value);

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
void GScr_GetMapSun(float* color, float* direction);
void GScr_ChangeLevel(ScrEntRef self, uint32_t id);
void GScr_ChangeLevelWithVictory(ScrEntRef self, uint32_t id);
// The mission-failed sequence: unless a reload runs already or a special
// mode ("specialops", "arcademode") is on, "g_reloading" becomes 1, the
// level's reload time is now + "g_deathDelay" ms, and the clients fade the
// sound, blur and slow down over that delay.
void G_MissionFailed();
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

// ======== player state, eye, use and attached weapons (gscr_sp_state.cpp) ========
// The world position of the entity's eye offset (turned by its current
// angles).
void G_GetEntityEyePos(const GameEntity* ent, float* out);
void GScr_SetPlayerAngleReference(ScrEntRef self, uint32_t index);
void GScr_SetPlayerStateFloat(ScrEntRef self, uint32_t index);
void GScr_GetClientVector(ScrEntRef self, uint32_t index);
void GScr_SetEntityRecordVector(ScrEntRef self, uint32_t index);
void GScr_GetEyeOrOrigin(ScrEntRef self, uint32_t index);
void GScr_GetEntityEyePosition(ScrEntRef self, uint32_t index);
void GScr_UseBy(ScrEntRef self, uint32_t index);
void GScr_SetAttachedWeapons(ScrEntRef self, uint32_t index);

// ======== shots without a weapon, the map's points (gscr_sp_shots.cpp) ========
// The end point of a shot from start along the unit direction, spread up
// to spreadDegrees off the line and rolled up to rollRange degrees around
// it (two draws of the seed), range units away.
void G_BulletSpreadEnd(uint32_t* seed, float spreadDegrees, const float* start, const float* dir, float rollRange,
                       float range, float* end);
// The points of the map's point set (the collision map's sphere tree, the
// sphere centres) within radius of origin and inside the cone of full
// opening coneDegrees around the unit direction, in the order found; the
// count (at most capacity).
int32_t G_PointSetQuery(const float* origin, const float* direction, float radius, float coneDegrees, float (*out)[3],
                        int32_t capacity);
inline constexpr int32_t G_POINT_SET_QUERY_MAX = 4000;
void GScr_LaunchGrenadeAtTarget(ScrEntRef self, uint32_t id);
void GScr_GetBulletSpreadEnd(ScrEntRef self, uint32_t id);
void GScr_BulletTracer(ScrEntRef self, uint32_t id);
void GScr_GetPointsInCone(ScrEntRef self, uint32_t id);
void GScr_MovementTraceInfo(ScrEntRef self, uint32_t id);
