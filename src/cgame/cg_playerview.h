// Questions the HUD, the menus, aim assist and the weapon effects ask of
// the client game about the player's view: the eye position (a turret's
// "tag_player" while on one), an entity's view vectors, reloading and
// scope overlays, the turret in use (heat, overheat, overlay), the tracked
// target's screen position and indicator flags; and the friend-or-foe box
// around the player's own entity with the used entity's developer text.
// Main thread.
#pragma once

#include <cstdint>

struct ClientGameState;
struct PlayerState;

// The weapon definition values these queries read that the stored
// definition does not carry (the ADS overlay kind and material, the
// reticle's zoom of the HUD, the thermal test of the shared code). The
// engine's row is empty (no overlay, the reticle zoom of CG_GetReticleZoom,
// no thermal sight); tests install their own.
struct CgWeaponViewQueries {
  int32_t (*adsOverlayKind)(uint32_t weapon, bool alternate);
  bool (*hasOverlayMaterial)(uint32_t weapon, bool alternate);
  float (*reticleZoom)(int32_t localClientNum);
  bool (*thermalScopeActive)(const PlayerState* ps);
};
void CG_SetWeaponViewQueries(const CgWeaponViewQueries* queries);  // null: none
const CgWeaponViewQueries& CG_GetWeaponViewQueries();
// The current weapon's reticle zoom (the queries' row when it has one, else
// the aim-in fraction of a weapon with a reticle material, else 0), and
// whether it exceeds 0.01 with the value through fraction (may be null).
float CG_GetReticleZoom(int32_t localClientNum);
bool CG_GetReticleZoom(int32_t localClientNum, float* fraction);

// The eye: the shared eye position, or while on a turret the world
// position of its "tag_player" (the output stays as it was while the
// turret is not in the snapshot). A turret without a model instance raises
// "CG_GetPlayerViewOrigin: Unable to get DObj for turret entity %i", one
// without the tag "CG_GetPlayerViewOrigin: Couldn't find [tag_player] on
// turret, entity %i, type %i, model '%s', client %i \n" (both code 1).
void CG_GetPlayerViewOrigin(int32_t localClientNum, const PlayerState* ps, float* out);
bool CG_GetEntityViewVectors(int32_t localClientNum, int32_t entityNum, float* forward, float* right, float* up);
// The world position of a tag (bone) of the entity's client model at its
// drawn place: 1 found, 0 not on the model, -1 no model instance.
int32_t CG_GetEntityTagWorldPos(int32_t entityNum, const char* name, float* out);
ClientGameState* CG_GetClientGameForEntity(int32_t entityNum);
bool CG_IsPlayerReloading(int32_t localClientNum);
bool CG_IsScopeOverlayActive(int32_t localClientNum);

// ---- the turret in use (false or 0 while the player is on none) -------------------
bool CG_PlayerOnTurret(const PlayerState* ps);
uint32_t CG_GetUsedTurretWeapon(const PlayerState* ps);
// The weapon of the entity the player uses (a turret or a vehicle).
uint32_t CG_GetUsedEntityWeapon(const PlayerState* ps);
bool CG_TurretHasOverheat(int32_t localClientNum);
bool CG_IsTurretOverheated(int32_t localClientNum);
float CG_GetTurretHeatFraction(int32_t localClientNum);
bool CG_GetTurretWeaponFlagA(int32_t localClientNum);
bool CG_GetTurretWeaponFlagB(int32_t localClientNum);
bool CG_IsTurretOverlayActive(int32_t localClientNum);
bool CG_IsZoomed(int32_t localClientNum);
bool CG_IsZoomedThroughThermal(int32_t localClientNum);

// ---- the target indicator ------------------------------------------------------------
bool CG_TargetIndicatorBit1(int32_t localClientNum);
bool CG_TargetIndicatorBit2(int32_t localClientNum);
bool CG_TargetIndicatorBit3(int32_t localClientNum);
bool CG_TargetIndicatorBit4(int32_t localClientNum);
bool CG_TargetIndicatorActiveUnlocked(int32_t localClientNum);
// True when locked, false when not active, true for a rate of 0 or less,
// else true during the odd periods of 1000 / rate ms of the client time (a
// period under 1 ms counts as 1).
bool CG_TargetIndicatorBlink(int32_t localClientNum, int32_t rate);
// The target's screen position in real pixels (0 when no target), worked
// out at most once per client time.
float CG_GetTargetScreenX(int32_t localClientNum);
float CG_GetTargetScreenY(int32_t localClientNum);
// A world point in real pixels of the view; false behind the eye or off
// the screen.
bool CG_WorldPosToScreen(int32_t localClientNum, const float* world, float* outX, float* outY);
// The same point in real pixels of a placement's viewport through the
// view's projection (CG_WorldDirToScreen, cg_screen.h): true in front of
// the eye, a point behind it pushed onto or beyond the screen's border.
struct ScreenPlacement;
bool CG_WorldPosToScreen(int32_t localClientNum, const ScreenPlacement* placement, const float* world, float* out);

// ---- HUD drawing ---------------------------------------------------------------------
void CG_DrawFriendOrFoeSelfBox(int32_t localClientNum);
// The box the friend-or-foe marker is drawn in (false: nothing to draw).
bool CG_GetFriendOrFoeBox(int32_t localClientNum, float* x, float* y, float* w, float* h);
void CG_DrawUsedEntityDebugText(int32_t localClientNum);
// The HUD's slot entity back to none and the three floats after it to 0.
struct CgTargetSlot {
  int32_t entityNum;
  float values[3];
};
CgTargetSlot* CG_GetTargetSlot(int32_t localClientNum);
void CG_ResetTargetSlot(ClientGameState* cgs);
