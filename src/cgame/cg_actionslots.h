// The four action slots (the d-pad) whose meaning the server puts into the
// player state: select a weapon, toggle the alternate weapon mode or toggle
// night vision; and the per-frame answers about the current weapon that
// other parts need: the thermal or hybrid scope, the scope state the
// actors' models read, the melee flag of the user command, the field of
// view of a vehicle's weapon, the location-selection key catcher and the
// aim-assist target velocity. Main thread.
#pragma once

#include <cstdint>

struct ClientGameState;
struct PlayerState;
struct SoundAliasList;

// The weapon definition values these steps read that the stored
// definition does not carry yet. The engine's row is empty (no melee-attack
// weapons, no scopes, no stick zoom); tests install their own.
struct CgWeaponScopeQueries {
  bool (*meleeAttack)(uint32_t weapon, bool alternate);
  bool (*thermalScope)(uint32_t weapon, bool alternate);
  bool (*scope)(uint32_t weapon, bool alternate);
  bool (*hybridSights)(uint32_t weapon, bool alternate);
  // An attachment of the weapon carries its own sight record.
  bool (*attachmentSight)(uint32_t weapon, bool alternate);
  // Zoom type (2: the stick zooms), rate, lower and upper field of view,
  // hip and zoomed field of view, and the three zoom sounds.
  int32_t (*zoomType)(uint32_t weapon);
  void (*zoomValues)(uint32_t weapon, float* rate, float* minimum, float* maximum, float* hipFov, float* zoomedFov);
  const SoundAliasList* (*zoomSound)(uint32_t weapon, int32_t which);  // 0 stick, 1 in, 2 out
};
void CG_SetWeaponScopeQueries(const CgWeaponScopeQueries* queries);  // null: none

// What the action slots and the location selection ask of the client
// shell above: the pad's state and the key catchers; the client's start-up
// installs it.
struct CgActionShellHooks {
  bool (*gamepadEnabled)(int32_t localClientNum);
  void (*addKeyCatcher)(int32_t localClientNum, uint32_t bits);
  void (*removeKeyCatcher)(int32_t localClientNum, uint32_t bits);
  bool (*keyCatcherActive)(int32_t localClientNum, uint32_t bits);
};
void CG_SetActionShellHooks(const CgActionShellHooks* hooks);  // null: none
// The shell reports one of the key-catcher bits set (false without a shell).
bool CG_KeyCatcherActive(int32_t localClientNum, uint32_t bits);

inline constexpr uint32_t CG_KEYCATCH_LOCATION_SELECT = 8;
inline constexpr uint32_t CG_CMD_NIGHT_VISION_TOGGLE = 0x40000;
// The HUD item the action slots mark changed (the weapon item).
inline constexpr int32_t CG_HUD_ITEM_WEAPON = 0;

// The map start: no slot held, no scope state, no selection.
void CG_ResetActionSlots(int32_t localClientNum);
bool CG_ActionSlotUsable(const ClientGameState* cgs, int32_t slot);
void CG_ActionSlotDown(int32_t localClientNum, int32_t slot);
void CG_ActionSlotUp(int32_t localClientNum, int32_t slot);
// Whether the slot's press was handled (its release is then reported).
bool CG_ActionSlotIsDown(int32_t localClientNum, int32_t slot);

bool CG_WeaponAttackIsMelee(uint32_t weapon, bool alternate);
bool CG_ThermalScopeActive(int32_t localClientNum, const ClientGameState* cgs);
void CG_UpdateScopeState(int32_t localClientNum);
// The scope state: valid, and 0 when the scope applies, else 4.
bool CG_GetScopeState(int32_t localClientNum, int32_t* value);
// The selector's cursor is the client game's location-selection record
// (its selection point) and a second pair kept here for the mouse.
void CG_UpdateLocationSelect(int32_t localClientNum, ClientGameState* cgs);
const float* CG_GetLocationSelectMouseCursor(int32_t localClientNum);
void CG_UpdateVehicleWeaponZoom(ClientGameState* cgs);
// The velocity of an aim target: for entities 1 to 3997 the movement since
// the previous frame, others keep the velocity given.
void CG_UpdateAimTargetVelocity(int32_t localClientNum, int32_t entityNum, const ClientGameState* cgs,
                                float* velocity);
