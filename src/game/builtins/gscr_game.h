// The builtins over the running game's state: its random numbers and
// clock, string tables, the precache name lists and effects, dvars,
// omnvars and the level's configstrings, and traces through the server
// world. Each reads its arguments from the script stack and pushes at most
// one result; a failed check is a script error (Scr_Error), after which the
// routine returns without a result.
#pragma once

#include <cstdint>

#include "game/g_public.h"
#include "script/scr_value.h"

// The largest text a dvar value written by a script keeps (characters,
// without the terminator); longer values are cut there.
inline constexpr int32_t GSCR_DVAR_VALUE_MAX = 1023;
// Joined message texts (localized dvar values, PrecacheString) hold fewer
// bytes than this with their terminator; a longer join is a script error.
inline constexpr int32_t GSCR_MESSAGE_TEXT_SIZE = 1024;
// LoadFX's name with its "fx/" prefix must fit this buffer (terminator
// included); a name that would not is a script error.
inline constexpr int32_t GSCR_FX_NAME_SIZE = 256;

// ======== random numbers, clock, frames (gscr_math.cpp) ========
// (max): exactly one argument, above 0.
void GScr_RandomInt(ScrEntRef self, uint32_t id);
void GScr_RandomFloat(ScrEntRef self, uint32_t id);
// (min, max): max must be above min.
void GScr_RandomIntRange(ScrEntRef self, uint32_t id);
void GScr_RandomFloatRange(ScrEntRef self, uint32_t id);
void GScr_GetTime(ScrEntRef self, uint32_t id);
void GScr_GetFrameNumber(ScrEntRef self, uint32_t id);
void GScr_GetFrameRateScale(ScrEntRef self, uint32_t id);
// (base angles, yaw, amplitude, period, wave length) over the level time.
void GScr_GetBobbingAngles(ScrEntRef self, uint32_t id);
void GScr_IsSentient(ScrEntRef self, uint32_t id);

// ======== string tables, precache lists, effects (gscr_table.cpp) ========
void GScr_TableGetRowCount(ScrEntRef self, uint32_t id);
void GScr_TableGetColumnCount(ScrEntRef self, uint32_t id);
void GScr_TableLookupByRow(ScrEntRef self, uint32_t id);
void GScr_TableLookupIStringByRow(ScrEntRef self, uint32_t id);
void GScr_TableExists(ScrEntRef self, uint32_t id);
// The precache builtins run only while the level spawns.
void GScr_PrecacheItem(ScrEntRef self, uint32_t id);
void GScr_PrecacheWeapon(ScrEntRef self, uint32_t id);
void GScr_PrecacheMaterial(ScrEntRef self, uint32_t id);
void GScr_PrecacheMenu(ScrEntRef self, uint32_t id);
void GScr_PrecacheRumble(ScrEntRef self, uint32_t id);
void GScr_PrecacheHeadIcon(ScrEntRef self, uint32_t id);
void GScr_PrecacheStateIcon(ScrEntRef self, uint32_t id);
void GScr_PrecacheString(ScrEntRef self, uint32_t id);
void GScr_PrecacheLeaderboards(ScrEntRef self, uint32_t id);
// (name): the effect's index in the effect list, "fx/" put before a name
// that begins neither with "fx/" nor "vfx/"; a new name is registered only
// while the level spawns.
void GScr_LoadFX(ScrEntRef self, uint32_t id);

// ======== dvars, omnvars, level configstrings (gscr_dvar.cpp) ========
void GScr_SetDvar(ScrEntRef self, uint32_t id);
void GScr_SetDvarNoWatch(ScrEntRef self, uint32_t id);
void GScr_SetDvarIfUninitialized(ScrEntRef self, uint32_t id);
void GScr_GetDvar(ScrEntRef self, uint32_t id);
void GScr_GetDvarInt(ScrEntRef self, uint32_t id);
void GScr_GetDvarFloat(ScrEntRef self, uint32_t id);
// "(x, y, z)" or "x y z"; any other text is a script error.
void GScr_GetDvarVector(ScrEntRef self, uint32_t id);
void GScr_GetOmnvar(ScrEntRef self, uint32_t id);
void GScr_SetOmnvar(ScrEntRef self, uint32_t id);
void GScr_SetNorthYaw(ScrEntRef self, uint32_t id);
void GScr_GetNorthYaw(ScrEntRef self, uint32_t id);
void GScr_SetMiniMap(ScrEntRef self, uint32_t id);
void GScr_SetLevelMaterialConfigstring(ScrEntRef self, uint32_t id);
void GScr_SetLevelVectorConfigstring(ScrEntRef self, uint32_t id);
// Methods on a player.
void GScr_SetClientKeyValue(ScrEntRef self, uint32_t index);
void GScr_ClearClientKeyValues(ScrEntRef self, uint32_t index);

// The minimap the level set last (SetMiniMap): its upper-left corner, its
// width and height along the north direction. Zero before any.
struct GScrMiniMap {
  float upperLeft[2];
  float width;
  float height;
};
const GScrMiniMap& GScr_GetMiniMap();
// The north direction SetNorthYaw set (cos, sin of the yaw; 1, 0 before).
void GScr_GetNorthDirection(float* cosine, float* sine);
// Forgets the minimap and the north direction (each game start).
void GScr_ResetLevelMap();

// ======== traces (gscr_trace.cpp) ========
void GScr_BulletTrace(ScrEntRef self, uint32_t id);
void GScr_BulletTracePassed(ScrEntRef self, uint32_t id);
void GScr_SightTracePassed(ScrEntRef self, uint32_t id);
void GScr_PointTrace(ScrEntRef self, uint32_t id);
void GScr_PlayerPhysicsTrace(ScrEntRef self, uint32_t id);
void GScr_PlayerPhysicsTraceInfo(ScrEntRef self, uint32_t id);
void GScr_DropToGround(ScrEntRef self, uint32_t id);
void GScr_IsJumpArcClear(ScrEntRef self, uint32_t id);
// Methods on a game entity.
void GScr_EntityTrace(ScrEntRef self, uint32_t index);
void GScr_CapsuleTracePassed(ScrEntRef self, uint32_t index);
void GScr_GetDamageExposure(ScrEntRef self, uint32_t index);
void GScr_GetSightExposure(ScrEntRef self, uint32_t index);

// ======== fog (gscr_fog.cpp) ========
// Registers the read-only fog mirror dvars ("g_fogColorReadOnly" ...), which
// only the fog builtins write (game start).
void G_RegisterFogDvars();
// The shared body of the exponential, atmospheric and water fog builtins:
// checks the arguments, writes the mirror and, unless mirror-only or a saved
// level is being restored, sends the command to the client (-1: all).
void GScr_SetFog(int32_t clientNum, const char* name, FogKind kind, bool mirrorOnly, bool extended);
void GScr_SetExpFog(ScrEntRef self, uint32_t id);
void GScr_SetExpFogExt(ScrEntRef self, uint32_t id);
void GScr_SetExpFogDvarsOnly(ScrEntRef self, uint32_t id);
void GScr_SetExpFogExtDvarsOnly(ScrEntRef self, uint32_t id);
void GScr_SetAtmosFog(ScrEntRef self, uint32_t id);
void GScr_SetAtmosFogDvarsOnly(ScrEntRef self, uint32_t id);
void GScr_SendFogTime(ScrEntRef self, uint32_t id);
// Methods on a player.
void GScr_PlayerSetExpFog(ScrEntRef self, uint32_t index);
void GScr_PlayerSetExpFogExt(ScrEntRef self, uint32_t index);
void GScr_PlayerSetWaterFog(ScrEntRef self, uint32_t index);
void GScr_PlayerSetAtmosFog(ScrEntRef self, uint32_t index);
void GScr_SetThermalFog(ScrEntRef self, uint32_t index);
void GScr_SetNightFog(ScrEntRef self, uint32_t index);
void GScr_ClearThermalFog(ScrEntRef self, uint32_t index);
void GScr_ClearNightFog(ScrEntRef self, uint32_t index);

// ======== effects, rumble, shakes, physics impulses, magic fire (gscr_fx.cpp) ========
// Registers "g_earthquakeEnable", which turns the shake builtins on (game start).
void G_RegisterFxDvars();
void GScr_PlayFX(ScrEntRef self, uint32_t id);
// Method: as PlayFX, the event entity sent only to this player.
void GScr_PlayFXForPlayer(ScrEntRef self, uint32_t index);
void GScr_PlayImpactHeadFatalFX(ScrEntRef self, uint32_t id);
void GScr_PlayFXOnTag(ScrEntRef self, uint32_t id);
void GScr_StopFXOnTag(ScrEntRef self, uint32_t id);
void GScr_KillFXOnTag(ScrEntRef self, uint32_t id);
void GScr_PlayFXOnTagForClients(ScrEntRef self, uint32_t id);
void GScr_PlayRumbleOnPosition(ScrEntRef self, uint32_t id);
void GScr_PlayRumbleLoopOnPosition(ScrEntRef self, uint32_t id);
void GScr_StopAllRumbles(ScrEntRef self, uint32_t id);
void GScr_Earthquake(ScrEntRef self, uint32_t id);
void GScr_ScreenShake(ScrEntRef self, uint32_t id);
void GScr_PhysicsExplosionSphere(ScrEntRef self, uint32_t id);
void GScr_PhysicsExplosionCylinder(ScrEntRef self, uint32_t id);
void GScr_PhysicsJolt(ScrEntRef self, uint32_t id);
void GScr_PhysicsJitter(ScrEntRef self, uint32_t id);
void GScr_MagicBullet(ScrEntRef self, uint32_t id);
void GScr_MagicGrenade(ScrEntRef self, uint32_t id);
// Methods on a game entity.
void GScr_PlayRumbleOnEntity(ScrEntRef self, uint32_t index);
void GScr_PlayRumbleLoopOnEntity(ScrEntRef self, uint32_t index);
void GScr_StopRumble(ScrEntRef self, uint32_t index);
void GScr_ScreenShakeOnEntity(ScrEntRef self, uint32_t index);
