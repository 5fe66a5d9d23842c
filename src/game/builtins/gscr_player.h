// Entity and player builtins: the player methods whose effect lives on the
// client (each sends one reliable command text to the player's client),
// and the state those keep. Each reads its arguments from the script stack
// and pushes at most one result; a failed check is a script error.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// The string table ShowSplash finds its splash rows in (by column 0).
inline constexpr const char* GSCR_SPLASH_TABLE = "sp/splashTable.csv";

// ======== player client commands (gscr_player_cmds.cpp) ========
void GScr_EnableFocus(ScrEntRef self, uint32_t index);
void GScr_DisableFocus(ScrEntRef self, uint32_t index);
void GScr_EnableZoom(ScrEntRef self, uint32_t index);
void GScr_DisableZoom(ScrEntRef self, uint32_t index);
void GScr_EnableSlowAim(ScrEntRef self, uint32_t index);
void GScr_DisableSlowAim(ScrEntRef self, uint32_t index);
void GScr_ShowViewModel(ScrEntRef self, uint32_t index);
void GScr_HideViewModel(ScrEntRef self, uint32_t index);
void GScr_SetBlurForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetScriptForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetNightForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetMissileCamForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetThermalForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetPainForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetWaterForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetOverdriveForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetStageForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetScriptSlerpForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetVisionSetOverride(ScrEntRef self, uint32_t index);
void GScr_SetLightSetForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetLightSetOverrideForPlayer(ScrEntRef self, uint32_t index);
void GScr_ClearLightSetOverrideForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetClutForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetClutOverrideForPlayer(ScrEntRef self, uint32_t index);
void GScr_ClearClutOverrideForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetRenderCmdForPlayer(ScrEntRef self, uint32_t index);
void GScr_OpenPopupMenu(ScrEntRef self, uint32_t index);
void GScr_OpenPopupMenuFlagged(ScrEntRef self, uint32_t index);
void GScr_OpenMenu(ScrEntRef self, uint32_t index);
void GScr_CloseMenu(ScrEntRef self, uint32_t index);
void GScr_ClosePopupMenu(ScrEntRef self, uint32_t index);
void GScr_ShowSplash(ScrEntRef self, uint32_t index);
void GScr_GiveAchievement(ScrEntRef self, uint32_t index);
void GScr_SetClientDvar(ScrEntRef self, uint32_t index);
void GScr_SetClientDvars(ScrEntRef self, uint32_t index);
void GScr_UpdateScore(ScrEntRef self, uint32_t index);
void GScr_UpdateTimeScore(ScrEntRef self, uint32_t index);
void GScr_UpdateLeaderboards(ScrEntRef self, uint32_t index);
void GScr_SetWfxForPlayer(ScrEntRef self, uint32_t index);
void GScr_PlayLocalSound(ScrEntRef self, uint32_t index);
void GScr_PlayLocalAliasSound(ScrEntRef self, uint32_t index);
void GScr_StopLocalSound(ScrEntRef self, uint32_t index);
void GScr_SetReverb(ScrEntRef self, uint32_t index);
void GScr_DeactivateReverb(ScrEntRef self, uint32_t index);
void GScr_SetVolModForPlayer(ScrEntRef self, uint32_t index);
void GScr_SetOcclusion(ScrEntRef self, uint32_t index);
void GScr_DeactivateOcclusion(ScrEntRef self, uint32_t index);
void GScr_DeactivateAllOcclusion(ScrEntRef self, uint32_t index);
void GScr_IsBusFilterEnabled(ScrEntRef self, uint32_t index);
void GScr_SetEq(ScrEntRef self, uint32_t index);
void GScr_SetEqBands(ScrEntRef self, uint32_t index);
void GScr_DeactivateEq(ScrEntRef self, uint32_t index);
void GScr_SetEqLerp(ScrEntRef self, uint32_t index);
void GScr_SetPainVisionEq(ScrEntRef self, uint32_t index);
void GScr_SetWhizbyOffset(ScrEntRef self, uint32_t index);
void GScr_SetWhizbyProbabilities(ScrEntRef self, uint32_t index);
void GScr_SetWhizbySpreads(ScrEntRef self, uint32_t index);
void GScr_SetWhizbyRadii(ScrEntRef self, uint32_t index);

// What PlayLocalSound with a notify name recorded on the player: the sound
// alias index, the notify name and the flag argument, so that the client's
// report that the sound ended can be matched to it.
struct GScrSoundNotify {
  int32_t aliasIndex;
  char notify[64];
  int32_t flag;
  uint8_t set;
};
// The record of a client number; null when none is set.
const GScrSoundNotify* GScr_GetPlayerSoundNotify(int32_t clientNum);
// UpdateLeaderboards sends its command only while this switch is on (off
// at each game start).
void GScr_SetLeaderboardUploads(int32_t on);
// The switch off and the sound notifies forgotten (each game start).
void GScr_ResetPlayerCommands();

// ======== entities (gscr_entity.cpp) ========
void GScr_Spawn(ScrEntRef self, uint32_t id);
void GScr_GetEntByNum(ScrEntRef self, uint32_t id);
// The entities the level's tracked-entity list holds (SetTrackedEntity).
void GScr_GetTrackedEntities(ScrEntRef self, uint32_t id);
// (classname, origin, turret info, [flag = 1]): a new turret entity.
void GScr_SpawnTurret(ScrEntRef self, uint32_t id);
void GScr_GetArrayWithinRadius(ScrEntRef self, uint32_t id);
void GScr_GetEntityOwnerState(ScrEntRef self, uint32_t id);
void GScr_Delete(ScrEntRef self, uint32_t index);
// LinkTo and LinkToAlternate (blend 0) and LinkToBlend (blend 1).
void GScr_LinkToCommon(ScrEntRef self, int32_t blend);
void GScr_LinkTo(ScrEntRef self, uint32_t index);
void GScr_LinkToBlend(ScrEntRef self, uint32_t index);
void GScr_Unlink(ScrEntRef self, uint32_t index);
void GScr_IsLinked(ScrEntRef self, uint32_t index);
void GScr_GetLinkedParent(ScrEntRef self, uint32_t index);
void GScr_GetLinkedTagName(ScrEntRef self, uint32_t index);
void GScr_GetLinkedChildren(ScrEntRef self, uint32_t index);
void GScr_GetGroundEntity(ScrEntRef self, uint32_t index);
void GScr_GetVelocity(ScrEntRef self, uint32_t index);
void GScr_HasPhysicsTrajectory(ScrEntRef self, uint32_t index);
void GScr_DoDamage(ScrEntRef self, uint32_t index);
// (origin, range, max damage, min damage, [attacker = world], [mod =
// "MOD_EXPLOSIVE"], [weapon], [flag = 1]); an explosive one tells the level
// "code_damageradius". The method's entity inflicts and is spared.
void GScr_RadiusDamage(ScrEntRef self, uint32_t id);
void GScr_RadiusDamageMethod(ScrEntRef self, uint32_t index);
// Glass pieces within the range (at most 256), in a cone when given.
void GScr_GlassRadiusDamage(ScrEntRef self, uint32_t id);
// A grenade or projectile explodes, its owner first set when one is given
// (undefined: the world).
void GScr_Detonate(ScrEntRef self, uint32_t index);
// (player or actor, entity): the holder's weapon dropped in front of the
// entity (the item pushed when one was made); missiles on the entity's
// weapon tag moved to the holder.
void GScr_DropWeaponAt(ScrEntRef self, uint32_t id);
void GScr_MoveLinkedMissiles(ScrEntRef self, uint32_t id);
void GScr_GetLightIntensity(ScrEntRef self, uint32_t index);
void GScr_SetLightIntensity(ScrEntRef self, uint32_t index);
void GScr_GetLightColor(ScrEntRef self, uint32_t index);
void GScr_SetLightColor(ScrEntRef self, uint32_t index);
void GScr_SetSurfaceType(ScrEntRef self, uint32_t index);
void GScr_ToggleEntityFlag2(ScrEntRef self, uint32_t index);
void GScr_SetMissileFlagA(ScrEntRef self, uint32_t index);
void GScr_SetMissileFlagB(ScrEntRef self, uint32_t index);
void GScr_SetMissileFlagC(ScrEntRef self, uint32_t index);
void GScr_SetEntityFlagBit19(ScrEntRef self, uint32_t index);
void GScr_EnableLinkTo(ScrEntRef self, uint32_t index);
void GScr_SetVehicleFlagBit16(ScrEntRef self, uint32_t index);
void GScr_AddUseTableEntry(ScrEntRef self, uint32_t index);
void GScr_RemoveUseTableEntry(ScrEntRef self, uint32_t index);
void GScr_LinkModelToPlayer(ScrEntRef self, uint32_t index);
void GScr_LinkModelToPlayerMasked(ScrEntRef self, uint32_t index);
void GScr_LinkModelToPlayerFlag10(ScrEntRef self, uint32_t index);
void GScr_LinkModelToPlayerFlag20(ScrEntRef self, uint32_t index);
void GScr_UnlinkModelFromPlayer(ScrEntRef self, uint32_t index);
void GScr_GetEntNum(ScrEntRef self, uint32_t index);
void GScr_LocalToWorldCoords(ScrEntRef self, uint32_t index);
void GScr_GetPointInBounds(ScrEntRef self, uint32_t index);
// Rows without an effect of their own.
void GScr_PushOne(ScrEntRef self, uint32_t index);
void GScr_PushZero(ScrEntRef self, uint32_t index);
void GScr_AlwaysScriptError(ScrEntRef self, uint32_t index);

// An actor linked by LinkToBlend moves in this animation mode.
inline constexpr int32_t GSCR_ANIM_MODE_LINKED_BLEND = 10;

struct GameEntity;
struct PlayerLinkedModel;
// Appends a zeroed record for the model to the player's list and returns
// it; null after the script error (no player, a player as the model, not a
// script model with a model, a full list, or a model some list holds).
PlayerLinkedModel* GScr_AddLinkedModel(GameEntity* player, GameEntity* model);
// Takes the model out of the player's list, the later records moving up
// and the freed last one zeroed; false after the script error.
bool GScr_RemoveLinkedModel(GameEntity* player, GameEntity* model);
// The player whose list holds the model, or null.
GameEntity* GScr_FindLinkedModel(const GameEntity* model);
// Places every player's linked models from his view (each game frame).
void G_UpdatePlayerLinkedModels();

// The entity field setters of "origin" and "angles": false after the
// script error (an actor; a component of the origin not finite).
bool GScr_SetEntityOrigin(GameEntity* ent, const float* origin);
bool GScr_SetEntityAngles(GameEntity* ent, const float* angles);

// The use table the player-use code reads: entities with a value and an
// optional other entity (ENTITYNUM_NONE for none).
inline constexpr int32_t GSCR_USE_TABLE_SIZE = 10;
struct GScrUseEntry {
  uint32_t entityNum;
  uint32_t otherNum;
  float value;
};
// The entries in use (their count), in table order.
int32_t GScr_GetUseTable(const GScrUseEntry** entries);
// The use table emptied (each game start).
void GScr_ResetEntityBuiltins();

// ======== entity models (gscr_model.cpp) ========
void GScr_SetModel(ScrEntRef self, uint32_t index);
void GScr_GetModelName(ScrEntRef self, uint32_t index);
void GScr_Attach(ScrEntRef self, uint32_t index);
void GScr_Detach(ScrEntRef self, uint32_t index);
void GScr_DetachAll(ScrEntRef self, uint32_t index);
// A player's weapon models worn on the body (slung, on the back, the riot
// shield in hand), attached again when the weapons that show change.
void GScr_UpdateCarriedWeaponModels(ScrEntRef self, uint32_t index);
void GScr_GetAttachSize(ScrEntRef self, uint32_t index);
void GScr_GetAttachModelName(ScrEntRef self, uint32_t index);
void GScr_GetAttachTagName(ScrEntRef self, uint32_t index);
void GScr_GetAttachIgnoreCollision(ScrEntRef self, uint32_t index);
// Tag queries reuse the last answer for the same entity, tag and level time.
void GScr_GetTagOrigin(ScrEntRef self, uint32_t index);
void GScr_GetTagAngles(ScrEntRef self, uint32_t index);
void GScr_GetTagIndex(ScrEntRef self, uint32_t index);
void GScr_HidePart(ScrEntRef self, uint32_t index);
void GScr_ShowPart(ScrEntRef self, uint32_t index);
void GScr_HideAllParts(ScrEntRef self, uint32_t index);
void GScr_ShowAllParts(ScrEntRef self, uint32_t index);
// Material overrides of the entity's skeletal object: a material drawn as
// another of the same folder, one image of a material replaced, none.
void GScr_OverrideMaterial(ScrEntRef self, uint32_t index);
void GScr_OverrideMaterialImage(ScrEntRef self, uint32_t index);
void GScr_ClearMaterialOverrides(ScrEntRef self, uint32_t index);
// How many tag queries went past the cache to the skeletal object.
int32_t GScr_GetTagQueryCount();
// Forgets the cached tag (each game start).
void GScr_ClearTagCache();

// ======== surroundings, frames, use, weapon models (gscr_entity_query.cpp) ========
void GScr_GetEye(ScrEntRef self, uint32_t index);
void GScr_GetViewOrigin(ScrEntRef self, uint32_t index);
// One of the two must be a box (solid type 0), taken as a cube about its
// centre with its largest half size.
void GScr_IsTouching(ScrEntRef self, uint32_t index);
void GScr_GetTouchingEntities(ScrEntRef self, uint32_t index);
void GScr_IsPointInsideEntity(ScrEntRef self, uint32_t id);
void GScr_SetUseEnabled(ScrEntRef self, uint32_t index);
void GScr_GetUseEnabled(ScrEntRef self, uint32_t index);
void GScr_MoveToRelativeFrame(ScrEntRef self, uint32_t index);
// A weapon without a world model ends the level (error code 1).
void GScr_SetWeaponModel(ScrEntRef self, uint32_t index);
void GScr_HidePartAllInstances(ScrEntRef self, uint32_t index);
// (weapon, [model], [instance skip count]): the weapon's hidden tags and
// its attachments' parts on the entity's skeletal object.
void GScr_HideWeaponParts(ScrEntRef self, uint32_t index);
