// Weapon builtins: questions about weapons by their full names (flags,
// clip and ammunition figures, fire behaviour, type, class and inventory
// names, models and attachments, camouflage and scope names), the item
// ammunition setter, and the player's weapon and inventory methods (give,
// take, switch, drop, ammunition, lists, action slots, forced weapon
// states, weapon flags). Also the player-data and match-data builtins over
// the structured-data definitions. Each reads its arguments from the script
// stack and pushes at most one result; a failed check is a script error.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

// ======== weapon queries by name (gscr_weapon_query.cpp) ========
// What the queries need of the client game, which sits above the game: a
// weapon's display name composed with its attachments, into size bytes.
// The local server installs it at its start; without it the name is empty.
struct GScrWeaponNameHooks {
  char* (*displayName)(uint32_t weapon, bool useAlt, char* buffer, int32_t size);
};
void GScr_SetWeaponNameHooks(const GScrWeaponNameHooks& hooks);
void GScr_GetWeaponDisplayName(ScrEntRef self, uint32_t id);
void GScr_WeaponClipSize(ScrEntRef self, uint32_t id);
void GScr_WeaponStartAmmo(ScrEntRef self, uint32_t id);
void GScr_WeaponIsAuto(ScrEntRef self, uint32_t id);
void GScr_WeaponIsSemiAuto(ScrEntRef self, uint32_t id);
void GScr_WeaponBurstCount(ScrEntRef self, uint32_t id);
void GScr_WeaponFireTime(ScrEntRef self, uint32_t id);
void GScr_WeaponType(ScrEntRef self, uint32_t id);
void GScr_WeaponClass(ScrEntRef self, uint32_t id);
void GScr_WeaponInventoryType(ScrEntRef self, uint32_t id);
void GScr_WeaponAltWeaponName(ScrEntRef self, uint32_t id);
void GScr_GetWeaponFlashTagName(ScrEntRef self, uint32_t id);
void GScr_GetWeaponBaseName(ScrEntRef self, uint32_t id);
void GScr_GetWeaponAttachments(ScrEntRef self, uint32_t id);
void GScr_GetWeaponCamoName(ScrEntRef self, uint32_t id);
void GScr_GetWeaponScopeName(ScrEntRef self, uint32_t id);
void GScr_GetWeaponModel(ScrEntRef self, uint32_t id);
void GScr_GetEntityWeaponName(ScrEntRef self, uint32_t id);
void GScr_IsExplosiveDamageMOD(ScrEntRef self, uint32_t id);
// The item method on an ET_ITEM entity.
void GScr_ItemWeaponSetAmmo(ScrEntRef self, uint32_t index);
// Player methods.
void GScr_GetAmmoCount(ScrEntRef self, uint32_t index);
void GScr_HasWeapon(ScrEntRef self, uint32_t index);
void GScr_GetWeaponSlotValue(ScrEntRef self, uint32_t index);

// ======== player weapon and inventory methods (gscr_player_weapons.cpp) ========
void PlayerCmd_GiveWeapon(ScrEntRef self, uint32_t index);
void PlayerCmd_TakeWeapon(ScrEntRef self, uint32_t index);
void PlayerCmd_TakeAllWeapons(ScrEntRef self, uint32_t index);
void PlayerCmd_SwitchToWeapon(ScrEntRef self, uint32_t index);
void PlayerCmd_SwitchToWeaponImmediate(ScrEntRef self, uint32_t index);
void PlayerCmd_SwitchToOffhand(ScrEntRef self, uint32_t index);
void PlayerCmd_SetActionSlot(ScrEntRef self, uint32_t index);
void PlayerCmd_ForceWeaponState(ScrEntRef self, uint32_t index);
void PlayerCmd_ClearForcedWeaponState(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponAmmoClip(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCurrentWeaponClipAmmo(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponAmmoStock(ScrEntRef self, uint32_t index);
void PlayerCmd_SetWeaponAmmoClip(ScrEntRef self, uint32_t index);
void PlayerCmd_SetWeaponAmmoStock(ScrEntRef self, uint32_t index);
void PlayerCmd_GiveStartAmmo(ScrEntRef self, uint32_t index);
void PlayerCmd_GiveMaxAmmo(ScrEntRef self, uint32_t index);
void PlayerCmd_GetFractionStartAmmo(ScrEntRef self, uint32_t index);
void PlayerCmd_GetFractionMaxAmmo(ScrEntRef self, uint32_t index);
void PlayerCmd_HasAmmoForWeaponMode(ScrEntRef self, uint32_t index);
void PlayerCmd_HasHeldWeapon(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCurrentWeapon(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCurrentWeaponBaseName(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsListAll(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsListPrimaries(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsListOffhands(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsListItems(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsListExclusives(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponsList(ScrEntRef self, uint32_t index);
void PlayerCmd_SetSpreadOverride(ScrEntRef self, uint32_t index);
void PlayerCmd_ResetSpreadOverride(ScrEntRef self, uint32_t index);
void PlayerCmd_IsWeaponState9To13(ScrEntRef self, uint32_t index);
void PlayerCmd_SetSpreadScale(ScrEntRef self, uint32_t index);
void PlayerCmd_IsDualHandActive(ScrEntRef self, uint32_t index);
// The lethal and tactical offhands the player carries, and the offhand in
// use.
void PlayerCmd_SetWeaponSlotA(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponSlotA(ScrEntRef self, uint32_t index);
void PlayerCmd_SetWeaponSlotB(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponSlotB(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponSlotC(ScrEntRef self, uint32_t index);
// The first-person model: the hands' model index, the current weapon's
// view model and the alternate-model bit of a held weapon.
void PlayerCmd_SetViewModel(ScrEntRef self, uint32_t index);
void PlayerCmd_GetViewModel(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCurrentViewModel(ScrEntRef self, uint32_t index);
void PlayerCmd_SetWeaponAlternateModel(ScrEntRef self, uint32_t index);
// The hybrid-sight toggle of a held weapon whose attachments carry a second
// sight.
void PlayerCmd_SetWeaponRecordByte3(ScrEntRef self, uint32_t index);
void PlayerCmd_GetWeaponRecordByte3(ScrEntRef self, uint32_t index);
// The weapon-flag set, clear and test methods, one routine for all (the
// method index picks the bit and the operation), and the weapon-state
// queries likewise.
void PlayerCmd_WeaponFlag(ScrEntRef self, uint32_t index);
void PlayerCmd_WeaponStateQuery(ScrEntRef self, uint32_t index);

// ======== player data and match data (gscr_player_data.cpp) ========
void PlayerCmd_GetPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetRankedPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetRankedPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetPrivatePlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetPrivatePlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCoopPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetCoopPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetHordePlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetHordePlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCommonPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetCommonPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetRankedPlayerDataReservedInt(ScrEntRef self, uint32_t index);
void PlayerCmd_SetRankedPlayerDataReservedInt(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCommonPlayerDataReservedInt(ScrEntRef self, uint32_t index);
void PlayerCmd_SetCommonPlayerDataReservedInt(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCaCPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_SetCacPlayerData(ScrEntRef self, uint32_t index);
void PlayerCmd_GetCaCPlayerDataForGroup(ScrEntRef self, uint32_t index);
void PlayerCmd_SetSPMatchDataIdentity(ScrEntRef self, uint32_t index);
void PlayerCmd_GetPlayerXUID(ScrEntRef self, uint32_t index);
void PlayerCmd_UnlockItem(ScrEntRef self, uint32_t index);
void PlayerCmd_GetPlayerServerTime(ScrEntRef self, uint32_t index);
void GScr_SetSPMatchDataDef(ScrEntRef self, uint32_t id);
void GScr_GetSPMatchData(ScrEntRef self, uint32_t id);
void GScr_SetSPMatchData(ScrEntRef self, uint32_t id);
void GScr_ClearSPMatchData(ScrEntRef self, uint32_t id);
void GScr_SendSPMatchData(ScrEntRef self, uint32_t id);
void GScr_GetServerTime(ScrEntRef self, uint32_t id);
