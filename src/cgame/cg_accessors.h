// Small client-game operations other parts call: the stop of an effect
// bolted by a configstring.
#pragma once

#include <cstdint>

struct ClientGameState;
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
// The player's special state (third flag word's hide-reticle-tags bit):
// thermal goes off and the view model hides its reticle tags.
bool CG_IsPlayerInSpecialState(int32_t localClientNum);
bool CG_IsPlayerStateInSpecialState(const PlayerState* ps);
// The predicted player's current weapon (0 without a client-game state).
uint32_t CG_GetPredictedWeapon(const ClientGameState* cgs);
// The effects' time scale of the client-game state.
float CG_GetEffectsTimeScale(int32_t localClientNum);
// The value the level load reads from a save, kept for the client game.
void CG_SetRestoredValue(int32_t value);
int32_t CG_GetRestoredValue();
// The state record of a weapon the player carries (null when not held),
// its zoom level (byte 3: the hybrid sight's second level) and its byte 1;
// 0 for a weapon not held, the byte also 0 for definition index 0.
struct HeldWeaponState;
const HeldWeaponState* BG_GetPlayerWeaponState(const PlayerState* ps, uint32_t weapon);
uint8_t BG_GetWeaponZoomLevel(const PlayerState* ps, uint32_t weapon);
uint8_t BG_GetWeaponStateByte1(const PlayerState* ps, uint32_t weapon);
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

// ---- weapon sounds of the entity events ----------------------------------------
// Players and actors only (entity types 1 and 13). The event sound is the
// weapon's prepare sound, its second form for the flag. The fire sound of
// the player's own view plays at the weapon's flash tag of the view model
// (at the entity when the tag is missing) after the suit's offhand flash;
// others hear the third-person sound on the entity.
void CG_PlayWeaponEventSound(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool second);
void CG_PlayWeaponFireSound(int32_t localClientNum, ClientEntity* cent, uint32_t weapon, bool alt, bool ownView,
                            int32_t variant);

// ---- the trace-hit callback -------------------------------------------------------
// A trace run for the player hands each hit to this callback with the
// player state it runs for and the holder's callback flags.
inline constexpr uint32_t CG_TRACE_CALLBACK_REPORT_HIT = 1u << 4;  // report a hit player or actor
inline constexpr uint32_t CG_TRACE_CALLBACK_HIT_REPORTED = 1u << 5;
inline constexpr uint32_t CG_TRACE_HIT_EVENT = 157;
inline constexpr uint32_t CG_TRACE_HIT_EVENT_PARM = 7;
struct CgTraceHitHolder {
  PlayerState* ps;
  uint32_t callbackFlags;
};
struct CgTraceHit {
  int32_t kind;  // 1: an entity
  int32_t entityNum;
};
// 2 to stop at a hit entity whose next state carries flag bit 0, else 0.
// The first hit player or actor adds the hit event once.
int32_t CG_TraceHitEventCallback(CgTraceHitHolder* holder, const CgTraceHit* hit);
