// Small client-game operations other parts call: the stop of an effect
// bolted by a configstring.
#pragma once

#include <cstdint>

struct PlayerState;

// The configstring is three digits (the effect's number, from 1) and a tag
// name; anything else does nothing. Declared with the event services.
// void CG_StopBoltedEffectFromConfigstring(int32_t, int32_t, int32_t);

// The ammo of the player's lethal / tactical offhand weapon. It is shown
// while the player is alive (movement type below 5), the weapons are not
// put away (weapon flags below 128), the player is not in a vehicle seat
// (unless stance-linked) and the HUD does not hide the offhands; otherwise
// 0 unless forced.
int32_t CG_GetPlayerFragAmmo(int32_t localClientNum, bool force);
int32_t CG_GetPlayerSmokeAmmo(int32_t localClientNum, bool force);
float CG_GetAdsFraction(int32_t localClientNum);
// The reserve ammo (not in a clip) of the weapon's ammo type; 0 when absent.
int32_t BG_GetAmmoNotInClip(const PlayerState* ps, uint32_t weapon, bool useAlt);
// "sl a b" on the reliable queue; in co-operative play only when always is
// non-zero, or side 0 while hosting, or side 1 while a guest.
void CG_SendSoundLengthCommand(int32_t owner, int32_t soundIndex, int32_t always, int32_t side);
// "cg_crosshairVerticalOffset" (0 before the dvars exist).
float CG_GetCrosshairVerticalOffset();
// The remote-missile camera flag of this frame's view.
bool CG_IsMissileCameraActive(int32_t localClientNum);
// time < the client-game old time.
bool CG_IsTimeBeforeOldTime(int32_t localClientNum, int32_t time);
// Bit 1 of the entity's current-state flag byte; false for no entity.
struct ClientEntity;
bool CG_EntityHasStateFlag1(const ClientEntity* cent);
// The view's sun position becomes (0, 0, 0) (the renderer asks for it).
void CG_ClearSunPosition(int32_t localClientNum);
