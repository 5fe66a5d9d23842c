// The player's shape, eye position and view axes, the bob and lateral speed
// queries the view and the weapon code read, and the small one-purpose
// helpers that server game, client game and movement share.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

// The normal shape: radius 15, height 70; in the mech suit the height is
// mechStandHeight + 10.
inline constexpr float PLAYER_RADIUS = 15.0f;
inline constexpr float PLAYER_HEIGHT = 70.0f;
inline constexpr float PLAYER_MECH_HEIGHT_EXTRA = 10.0f;
inline constexpr float PLAYER_STAND_EYE_HEIGHT = 60.0f;
// The eye never goes below this height above the origin.
inline constexpr float PLAYER_MIN_VIEW_HEIGHT = 8.0f;

// ---------------------------------------------------------------------------
// Shape and view
// ---------------------------------------------------------------------------

void BG_GetPlayerBounds(const PlayerState* ps, bounds* out);
// The movement box of a player for its current stance, as the server's and
// the vehicles' code ask it of a player entity (its player state).
void PM_GetPlayerBounds(const PlayerState* ps, bounds* out);
// The current view height above the origin, whole units (truncated).
int32_t PM_GetViewHeight(const PlayerState* ps);
// Always the normal shape.
void BG_GetDefaultPlayerBounds(const PlayerState* ignored, bounds* out);
float BG_GetPlayerHeight(const PlayerState* ps);
float BG_GetPlayerRadius(const PlayerState* ps);
float BG_GetStandEyeHeight();

// The speed the bob follows: on a ladder the vertical speed (0 within 500 ms
// of a jump), otherwise the speed in the plane player_lateralPlane names.
float BG_GetBobSpeed(const PlayerState* ps, int32_t time);
// The velocity's two components of the lateral plane dotted with w.
float BG_GetLateralDot(const PlayerState* ps, const float* w);

// The camera's bob at a phase for an amplitude (the player's stance and aim
// choose the amplitude dvar; the current weapon scales it).
float BG_ViewBobYaw(const PlayerState* ps, float phase, float amplitude);
float BG_ViewBobPitch(const PlayerState* ps, float phase, float amplitude);

// The eye: the origin raised by the current eye height, with the camera's
// vertical and sideways bob, never lower than PLAYER_MIN_VIEW_HEIGHT above
// the origin.
void BG_GetPlayerViewOrigin(const void* ignored, const PlayerState* ps, float* out, int32_t time);
// The view's vectors, turned by the ground tilt when there is one; any
// output may be null.
void BG_GetPlayerViewAxes(const void* ignored, const PlayerState* ps, float* forward, float* right, float* up);

// The roll that keeps a linked view level in the link's frame.
float BG_CalcLinkedViewRoll(const float* linkAngles, const float* viewAngles);
// Applies it to viewAngles while the player is linked (and the seat or
// turret lets the view roll).
void BG_UpdateLinkedViewRoll(const PlayerState* ps, float* viewAngles);

// The weight of a landing at speed v: 0 up to 12, then growing, at most 24.
int32_t BG_GetLandingWeight(const PlayerState* ps, int32_t ignored, float v);
// The stance is not the reduced one.
bool BG_IsNotReducedStance(const PlayerState* ps);

// ---------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------

// The hand's byte of the weapon's held-weapon record; 0 for weapon index 0
// or a weapon not held.
int32_t BG_GetHeldWeaponHandFlag(const PlayerState* ps, uint32_t weapon, int32_t hand);
// Ragdoll death types 11 to 13 while "ragdoll_enable" is set.
bool BG_IsRagdollType(int32_t type);
// Configstrings the client game watches: 11..42, 75..202, 2421..2422.
bool BG_IsConfigstringInRanges(int32_t index);
bool BG_OtherFlagsBit10(const PlayerState* ps);
bool BG_OtherFlagsBit11(const PlayerState* ps);

// A shield hit code: bit 0 front (x +1) or back (x -1), bits 4-7 the column
// (16 across bg_shieldHitEncodeWidthVM), bits 1-3 the row (8 across
// bg_shieldHitEncodeHeightVM); the position is the cell's centre.
void BG_DecodeShieldHit(uint32_t code, float* outPosition, bool* outFront);
// The player state's extra view turn applied to angles: the angles of the
// extra turn's axis times the angles' axis; nothing while it is all zero.
void BG_AddViewAngleOffset(const PlayerState* ps, float* angles);
// Turns a remote missile by the command's steering bytes for msec.
void BG_SteerRemoteMissile(float* angles, const UserCmd* cmd, int32_t msec);

// A placement relative to a parent, and its flags.
struct BgLinkedPlacement {
  float origin[3];
  float angles[3];
  uint8_t flags;  // BG_LINK_* below
};
inline constexpr uint8_t BG_LINK_NO_PARENT_PITCH = 0x2;
inline constexpr uint8_t BG_LINK_NO_PARENT_YAW = 0x4;
inline constexpr uint8_t BG_LINK_NO_PARENT_ROLL = 0x8;
// The world placement of local (interpolated from previous by fraction when
// previous is given) in the parent's frame (three axis rows and an origin).
void BG_ComputeLinkedPlacement(const BgLinkedPlacement* local, const BgLinkedPlacement* previous, float fraction,
                               const float (*parent)[3], float* outOrigin, float* outAngles);
// The yaw of the direction opposite v, turned to the quadrant that v has
// relative to the view.
float BG_SnapYawToQuadrant(const float* angles, const float* v, float threshold);
