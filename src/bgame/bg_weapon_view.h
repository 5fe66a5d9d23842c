// View bob and weapon sway: the camera's angle offset while the player moves
// and lands, and the first-person weapon's offset and angles (stance and
// move offsets that lag behind, turn sway, the kick spring, bob, idle drift
// and landing dips). The client game owns both records and passes them in
// every frame; these functions keep no state of their own.
//
// Angles are degrees (pitch, yaw, roll); times are ms except the frame time
// (seconds).
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"

// The camera's record.
struct ViewBobState {
  const PlayerState* ps;
  int32_t landTime;  // 0: no landing
  int32_t time;
  float landPitchScale;
  float landRollScale;
  float bobSpeed;   // horizontal speed
  float idleRate;
  float idleScale;  // moved toward the stance's idle factor here
};

// WeaponViewState::flags: restart the sway from the current view angles.
inline constexpr uint32_t WEAPON_VIEW_RESET_SWAY = 0x1;

// The weapon view model's record.
struct WeaponViewState {
  const PlayerState* ps;
  float speed;      // horizontal speed
  float frameTime;  // seconds
  float idleScale;  // moved toward the stance's idle factor here
  int32_t time;
  int32_t landTime;  // 0: no landing
  float landPitchScale;
  float landYawScale;
  float lagAngles[3];
  float lagOffset[3];
  float springAngles[3];      // pitch and yaw springs; roll added unchanged
  float springVelocities[3];  // set by the client game when the weapon kicks
  float swayAngles[2];        // pitch, yaw
  float swayOffset[2];        // right, up
  float lastViewAngles[3];
  float bobAngles[3];
  int32_t swayBoostDuration;
  int32_t swayBoostStart;
  int32_t swayBoostFade;
  uint32_t flags;  // WEAPON_VIEW_*
  // The weapon's kick offset (angles), added to the weapon angles scaled
  // down while aiming with a weapon that moves the camera.
  float kickAngles[3];
};

// The camera's angle offset for this frame.
void BG_CalculateViewBobAngles(ViewBobState* state, float* outAngles);
// The weapon's offset and angles for this frame (either output may be null);
// moves the state's lag, sway, springs and idle scale.
void BG_CalculateWeaponPosition(int32_t localClientNum, WeaponViewState* state, float* outOffset, float* outAngles,
                                bool bobbing);

// The weapon's bob at a phase for an amplitude (the stance chooses the
// amplitude dvar; aiming takes the standing and ducked bob away).
float BG_WeaponBobYaw(const PlayerState* ps, float phase, float amplitude);
float BG_WeaponBobPitch(const PlayerState* ps, float phase, float amplitude);
// The idle drift amount of the current weapon.
float BG_GetWeaponIdleAmount(const PlayerState* ps);
// One step of a kick spring; true once it has settled (angle and velocity
// then 0).
bool BG_WeaponSpringStep(float* angle, float* velocity, float dt, float limit, float acceleration,
                         float maxVelocity, float damping, float deceleration);

// The ADS sway scale, ADS bob scale and ADS pitch offset of the current
// weapon (an attachment's ADS settings give them with the hybrid sight on).
float BG_GetWeaponAdsSwayScale(const PlayerState* ps);
float BG_GetWeaponAdsBobScale(const PlayerState* ps);
float BG_GetWeaponAdsViewBobMult(const PlayerState* ps);
// Adds offset to out, scaled by (1 - adsFraction) when the current weapon
// moves the camera while aiming.
void BG_AddViewOffsetScaledByAds(const PlayerState* ps, const float* offset, float* out);
// v becomes x axis0 + y axis1 + z axis2 of the axes of the state's bob
// angles (the weapon's offset follows the view bob's turn).
void BG_RotateByStateAngles(const WeaponViewState* state, float* v);
