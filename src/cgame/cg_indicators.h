// The indicators around the crosshair: where damage came from (direction
// icons that fade out), where live grenades lie (an icon with a fuse hand
// and a pulsing pointer), the friendly-fire warning, and the red damage and
// white stun flashes over the whole view; and whether the weapon's state
// lets the crosshair be drawn. The damage feedback and the entity walk
// fill the records; the HUD frame draws them. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct ClientEntity;
struct Material;
struct PlayerState;

// ---- damage direction -----------------------------------------------------------------
inline constexpr int32_t CG_DAMAGE_DIRECTION_COUNT = 12;
inline constexpr int32_t CG_DAMAGE_KIND_DAMAGE = 1;
inline constexpr int32_t CG_DAMAGE_KIND_STUN = 2;
struct DamageDirectionRecord {
  int32_t startTime;  // snapshot server time, 0: free
  int32_t duration;   // ms
  float direction[3];
  float yaw;  // degrees: where the damage came from
  // The view when the hit came: its yaw (degrees) and axis rows.
  float viewYaw;
  float viewAxis[3][3];
  int32_t kind;
};
static_assert(sizeof(DamageDirectionRecord) == 68);
static_assert(offsetof(DamageDirectionRecord, kind) == 64);
// The flashes run this long after their event.
inline constexpr int32_t CG_DAMAGE_FLASH_TIME = 500;
struct CgDamageFlash {
  int32_t damageEndTime;
  int32_t stunEndTime;
  float strength;
};

// ---- grenades --------------------------------------------------------------------------
// The records are rebuilt each frame from the grenade entities; more than
// this many in one frame are not shown.
inline constexpr int32_t CG_MAX_GRENADE_INDICATORS = 32;
struct CgGrenadeIndicator {
  float origin[3];
  const Material* material;
  float danger;  // 0..1
  int32_t fuseEndTime;
  int32_t fuseDuration;
  float distanceAlpha;
};
// The grenade indicator's speed limits (squared units per second): a flash
// grenade must be at rest, any other no faster than 100 units per second.
inline constexpr float CG_GRENADE_FLASH_MAX_SPEED_SQ = 1.0f;
inline constexpr float CG_GRENADE_MAX_SPEED_SQ = 10000.0f;

struct CgIndicatorState {
  DamageDirectionRecord damage[CG_DAMAGE_DIRECTION_COUNT];
  CgDamageFlash flash;
  CgGrenadeIndicator grenades[CG_MAX_GRENADE_INDICATORS];
  int32_t grenadeCount;
  int32_t grenadeFrameTime;  // the game time the records were built at
};
CgIndicatorState* CG_GetIndicatorState(int32_t localClientNum);  // null outside the local clients
void CG_ResetIndicators(int32_t localClientNum);

// A hit from the direction (world, pointing from the player to the source):
// the record with the oldest start time takes it for "cg_hudDamageIconTime".
void CG_AddDamageDirection(int32_t localClientNum, const float* direction, float yaw, int32_t kind);
// The flash of a damage (kind 1) or stun (kind 2) event.
void CG_StartDamageFlash(int32_t localClientNum, int32_t kind, float strength);

void CG_DrawDamageFlash(int32_t localClientNum);
void CG_DrawDamageDirection(int32_t localClientNum);

// For every grenade entity of the frame's entity walk.
void CG_AddGrenadeIndicator(int32_t localClientNum, const ClientEntity* grenade);
// Whether the grenade lies within the indicator's range of the player
// (the range through range, may be null).
bool CG_GrenadeInIndicatorRange(int32_t localClientNum, const ClientEntity* grenade, uint32_t weapon, bool alternate,
                                bool hasOwnIcon, float* range);
void CG_DrawGrenadeIndicators(int32_t localClientNum);
// The throw-back state the cursor hint reports for the player's throw-back
// candidate (player state): at 5 that grenade shows the throw-back icon.
void CG_SetGrenadeThrowbackState(int32_t localClientNum, uint8_t state);

// The friendly-fire icon in place of the crosshair: true when drawn.
bool CG_DrawFriendlyFireCrosshair(int32_t localClientNum);
// The test alone, without drawing.
bool CG_IsFriendlyFireCrosshairShown(int32_t localClientNum);
// The weapon's state (and the dvars) let the crosshair be drawn.
bool CG_ShouldDrawCrosshair(int32_t localClientNum, const PlayerState* ps);
