// The vehicle HUD: the target markers the server lists in configstrings 75
// to 202 (one info string per target: entity, offset, materials, sizes,
// timing and colour), the reticle lock a server command sets, the two
// vehicle reticles (pip-on-a-stick and bouncing diamond), the hint lines,
// the clamping of off-screen targets to the screen edges and the target
// lock lines. Positions are virtual screen units relative to the screen's
// centre. Main thread.
#pragma once

#include <cstdint>

struct Font;
struct Material;
struct ScreenPlacement;

inline constexpr int32_t CG_VEHICLE_HUD_TARGET_COUNT = 128;
inline constexpr int32_t CG_CS_VEHICLE_HUD_TARGETS = 75;
inline constexpr int32_t CG_CS_VEHICLE_HUD_TARGETS_LAST = CG_CS_VEHICLE_HUD_TARGETS + CG_VEHICLE_HUD_TARGET_COUNT - 1;
// Material indexes 1 to 127 name the material of configstring 5167 + n.
inline constexpr int32_t CG_CS_VEHICLE_HUD_MATERIALS = 5167;
inline constexpr int32_t CG_VEHICLE_HUD_MATERIAL_LAST = 127;
inline constexpr uint16_t CG_VEHICLE_HUD_NO_ENTITY = 3999;
inline constexpr int32_t CG_VEHICLE_HUD_LAST_REAL_ENTITY = 3997;
// The last screen position of a target that was never drawn.
inline constexpr float CG_VEHICLE_HUD_UNDRAWN = -131072.0f;

// Target flags.
inline constexpr int32_t VEH_TARGET_ADS_ONLY = 1 << 1;
inline constexpr int32_t VEH_TARGET_HIDE_CLIENT0 = 1 << 2;
inline constexpr int32_t VEH_TARGET_HIDE_CLIENT1 = 1 << 3;
inline constexpr int32_t VEH_TARGET_SIZE_FROM_BOUNDS = 1 << 6;
inline constexpr int32_t VEH_TARGET_CORNERS_ONLY = 0x80;
inline constexpr int32_t VEH_TARGET_HIDE_BELOW_MIN = 1 << 8;
inline constexpr int32_t VEH_TARGET_OWN_COLOR = 0x200;
inline constexpr int32_t VEH_TARGET_STRETCHED = 0x800;

struct VehicleHudTarget {
  uint16_t entityNum;  // CG_VEHICLE_HUD_NO_ENTITY: none
  uint16_t pad;
  float offset[3];  // added to the entity's lerp origin
  int32_t material;           // -1: none
  int32_t offscreenMaterial;  // -1: none
  float entityRadius;         // -1: the model's bounds
  int32_t minSize;            // pixels, -1: no limit
  int32_t maxSize;
  // Timing: the blend toward the last drawn rectangle (seconds, -1 none),
  // the lock countdown's length (seconds), the lock distance and the snap
  // distance (negative while locked).
  float delay;
  float lockTime;
  float lockDistance;
  float snapDistance;
  float color[4];  // all 0 when no colour is given
  // Drawing state, cleared when the entity changes.
  float lastSize[2];
  int32_t lastDrawTime;
  float lastPos[2];  // last drawn top-left, CG_VEHICLE_HUD_UNDRAWN when new
  float countdown;   // seconds left of the lock countdown
  int32_t flags;
  int32_t drawState;  // -1 when the entity changes
};

struct CgVehicleReticleLock {
  uint16_t entityNum;  // CG_VEHICLE_HUD_NO_ENTITY: none
  int32_t value;       // ms the lock takes
  int32_t time;        // client-game time it was set
};

// What the HUD knows of the player's vehicle, from the client-side
// vehicles (above the client game) through the hook row below.
struct CgVehicleHudVehicle {
  int32_t entityNum;
  bool boost;         // the client record's boost flag
  bool controlHints;  // the definition shows control hints
  uint32_t weapon;    // 0: none
  int32_t reticleType;  // 1 pip-on-a-stick, 2 bouncing diamond
  float weaponRange;
  bool hasMuzzle;
  float muzzleOrigin[3];
  float muzzleAxis[3][3];  // forward, left, up
};
struct CgVehicleHudHooks {
  // False when the player rides no vehicle with a valid entity.
  bool (*playerVehicle)(int32_t localClientNum, CgVehicleHudVehicle* out);
  // The sight mode of a weapon's definition (1: the targets of flag bit 1
  // show while fully aiming down it).
  int32_t (*weaponSightMode)(uint32_t weapon);
  // The bounds of an entity's model (false: none).
  bool (*modelBounds)(int32_t entityNum, float* mins, float* maxs);
};
void CG_SetVehicleHudHooks(const CgVehicleHudHooks* hooks);  // null: none

// An owner-draw item: its rectangle, alignment codes and text style.
struct CgVehicleHudItem {
  float x, y, w, h;
  int32_t horzAlign, vertAlign;
  const Font* font;
  float textScale;
  int32_t textStyle;
  float textX, textY;
};

// ---- state ---------------------------------------------------------------------
VehicleHudTarget* CG_GetVehicleHudTarget(int32_t index);  // null outside 0..127
const CgVehicleReticleLock* CG_GetVehicleReticleLock(int32_t localClientNum);
// The bouncing diamond's position and velocity (x, y each).
float* CG_GetBouncingDiamondState(int32_t localClientNum);
// Every target none, the lock clear, the diamond at rest.
void CG_ResetVehicleHud();

void CG_RegisterVehicleHudDvars();
// Configstring index 75-202 (others: nothing). An empty string sets the
// entity to none; keys that are missing or unreadable take their defaults;
// an "ent" outside 0..3997 is none.
void CG_ParseVehicleHudTarget(int32_t localClientNum, int32_t configstringIndex);
void CG_ClearVehicleReticleLock(int32_t localClientNum);
void CG_SetVehicleReticleLock(int32_t localClientNum, int32_t entityNum, int32_t value, int32_t time);

// ---- drawing -------------------------------------------------------------------
// A view-relative world point on the screen (virtual units from the centre);
// false behind the view.
bool CG_WorldPosToScreenPos(int32_t localClientNum, const float* viewRelative, float* out);
// Clamps the point to the screen's edges; 0 inside, 1 top, 2 bottom,
// 3 right, 4 left.
int32_t CG_ClampToScreenEdge(int32_t localClientNum, float* point);
void CG_DrawVehicleBoostHint(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
void CG_DrawVehicleControlHints(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
void CG_DrawVehicleReticle(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
void CG_DrawVehicleTargets(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
void CG_DrawBouncingDiamondReticle(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
void CG_DrawPipOnAStickReticle(int32_t localClientNum, const CgVehicleHudItem& item, const float* color);
// One marker; rect is the centre and the half sizes (x, y, half w, half h);
// the rotation (degrees) turns an edge pointer about the marker's centre.
void CG_DrawVehicleTarget(int32_t localClientNum, const CgVehicleHudItem& item, const float* color,
                          const Material* material, const float* rect, VehicleHudTarget* target, int32_t flags,
                          int32_t time, float rotation = 0.0f);
void CG_DrawTargetLockLines(int32_t localClientNum, const CgVehicleHudItem& item, const float* color,
                            const Material* material);
// Until the HUD's owner-draw pass draws them, the frame draws the vehicle
// HUD's items over the whole screen.
void CG_DrawVehicleHud(int32_t localClientNum);
