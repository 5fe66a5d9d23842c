// The crosshair of the player's weapon (four pieces that spread with the
// weapon's inaccuracy, a centre piece, colour on friends and enemies), the
// full-screen reticle of a turret or a scope, the shrinking sight overlay
// while aiming in, the scope rectangle the renderer is told of, and the
// night-vision flag of the HUD frame. Layout is in virtual units, centre-
// aligned: (0, 0) is the middle of the screen. Main thread.
#pragma once

#include <cstdint>

#include "bgame/bg_weapon_fields.h"
#include "database/records/db_records.h"

struct Material;
struct PlayerState;

// ---- what the HUD reads of a weapon definition --------------------------------------
// Positions in the stored weapon definition of the values the crosshair and
// the indicators read: a block of the record the shared weapon code does
// not read, and the record's material references.
inline constexpr uint32_t CG_WEAPON_HUD_CROSSHAIR = offsetof(WeaponDef, materials3F8);  // Material*
inline constexpr uint32_t CG_WEAPON_HUD_CROSSHAIR_CENTER = CG_WEAPON_HUD_CROSSHAIR + 8;
inline constexpr uint32_t CG_WEAPON_HUD_RETICLE = CG_WEAPON_HUD_CROSSHAIR + 16;
inline constexpr uint32_t CG_WEAPON_HUD_RETICLE_ZOOMED = CG_WEAPON_HUD_CROSSHAIR + 24;
inline constexpr uint32_t CG_WEAPON_HUD_RETICLE_LOW_RES = CG_WEAPON_HUD_CROSSHAIR + 32;
inline constexpr uint32_t CG_WEAPON_HUD_INDICATOR_ICON = WEAPON_FIELD_INDICATOR_ICON;  // Material*
inline constexpr uint32_t CG_WEAPON_HUD_OVERLAY = offsetof(WeaponDef, materialSet);  // Material*
inline constexpr uint32_t CG_WEAPON_HUD_VALUES = 0x7A4;
inline constexpr uint32_t CG_WEAPON_HUD_PIECE_SIZE = offsetof(WeaponDef, crosshairPieceSize);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_CENTER_SIZE = offsetof(WeaponDef, crosshairCenterSize);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_SPREAD_FACTOR = offsetof(WeaponDef, crosshairSpreadFactor);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_MIN_DISTANCE = offsetof(WeaponDef, crosshairMinDistance);  // f32, virtual units
inline constexpr uint32_t CG_WEAPON_HUD_RETICLE_WIDTH = offsetof(WeaponDef, reticleWidth);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_RETICLE_HEIGHT = offsetof(WeaponDef, reticleHeight);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_OVERLAY_WIDTH = offsetof(WeaponDef, overlayWidth);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_OVERLAY_HEIGHT = offsetof(WeaponDef, overlayHeight);  // f32
inline constexpr uint32_t CG_WEAPON_HUD_EXPLOSION_RADIUS = WEAPON_FIELD_EXPLOSION_RADIUS;  // i32
inline constexpr uint32_t CG_WEAPON_HUD_EXPLOSION_CONE = WEAPON_FIELD_EXPLOSION_CONE;      // f32
inline constexpr uint32_t CG_WEAPON_HUD_DIAGONAL = offsetof(WeaponDef, crosshairDiagonal);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_CHARGE = offsetof(WeaponDef, crosshairCharge);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_SPREAD_SCALES_PIECES = offsetof(WeaponDef, crosshairSpreadScalesPieces);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_COLOR_ENABLED = offsetof(WeaponDef, crosshairColorEnabled);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_CROSSHAIR_IN_SIGHTS = offsetof(WeaponDef, crosshairInSights);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_NO_CROSSHAIR_DETONATING = offsetof(WeaponDef, noCrosshairDetonating);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_INDICATOR_ENABLED = offsetof(WeaponDef, grenadeIndicatorEnabled);  // u8
inline constexpr uint32_t CG_WEAPON_HUD_VALUES_END = CG_WEAPON_HUD_VALUES + 0x2F;
// The block ends before the next field the shared code reads.
static_assert(CG_WEAPON_HUD_PIECE_SIZE == CG_WEAPON_HUD_VALUES && CG_WEAPON_HUD_INDICATOR_ENABLED == CG_WEAPON_HUD_VALUES + 0x2E);
static_assert(CG_WEAPON_HUD_VALUES >= offsetof(WeaponDef, rechamberActionDual) + 4);
static_assert(CG_WEAPON_HUD_VALUES_END <= offsetof(WeaponDef, aimAssistRange));

// The values of a weapon (its alternate mode resolved, attachment overrides
// applied). Weapon 0 and a weapon without materials read as nothing to draw.
struct CgWeaponHud {
  const Material* crosshair;
  const Material* crosshairCenter;
  const Material* reticle;
  const Material* reticleZoomed;
  const Material* reticleLowRes;
  const Material* indicatorIcon;
  const Material* overlay;
  float pieceSize;
  float centerSize;
  float spreadFactor;
  float minDistance;
  float reticleSize[2];
  float overlaySize[2];
  int32_t explosionRadius;
  float explosionCone;
  bool diagonal;
  bool charge;
  bool spreadScalesPieces;
  bool colorEnabled;
  bool crosshairInSights;
  bool noCrosshairDetonating;
  bool indicatorEnabled;
};
CgWeaponHud CG_GetWeaponHud(uint32_t weapon, bool alternate);

// ---- colours ------------------------------------------------------------------------
inline constexpr int32_t CG_CROSSHAIR_NEUTRAL = 0;
inline constexpr int32_t CG_CROSSHAIR_FRIEND = 1;
inline constexpr int32_t CG_CROSSHAIR_ENEMY = 2;
// What lies under the crosshair, as the client game's crosshair trace
// leaves it (bit 0x1 a friend, 0x10 an enemy); the friendly flag of the
// player state's weapon flags counts as a friend as well.
inline constexpr uint8_t CG_CROSSHAIR_TARGET_FRIEND = 0x1;
inline constexpr uint8_t CG_CROSSHAIR_TARGET_ENEMY = 0x10;
void CG_SetCrosshairTarget(int32_t localClientNum, uint8_t flags);
uint8_t CG_GetCrosshairTarget(int32_t localClientNum);
// The crosshair colour (alpha × "cg_crosshairAlpha") and what it shows.
int32_t CG_GetCrosshairColor(int32_t localClientNum, float alpha, float* color);

// ---- the crosshair ------------------------------------------------------------------
// The crosshair pass of the HUD frame.
void CG_DrawCrosshair(int32_t localClientNum);
// The aim point's offset from the screen centre (virtual units).
void CG_GetAimPointOffset(int32_t localClientNum, float* offset);
// The pieces' distance from the crosshair centre (virtual units).
float CG_GetCrosshairSpreadOffset(int32_t localClientNum, uint32_t weapon, bool alternate);
// The fill of piece 0..3 of a charge weapon (1 for any other weapon).
float CG_GetChargePieceFill(const PlayerState* ps, uint32_t weapon, bool alternate, int32_t piece);
// The scope rectangle of a large reticle, for the renderer.
struct CgReticleRect {
  bool active;
  float x, y, w, h;  // real pixels, clipped to the view
};
void CG_SetupReticleRect(int32_t localClientNum);
CgReticleRect CG_GetReticleRect(int32_t localClientNum);
// The HUD's night-vision flag: 1 while night vision is on.
void CG_UpdateNightVisionFlag(int32_t localClientNum);
int32_t CG_GetNightVisionFlag(int32_t localClientNum);
// The per-map reset.
void CG_ResetCrosshair(int32_t localClientNum);
