// Aiming down the sights, hip spread and view kick: how fast the weapon
// comes up to the eye, how wide hip fire spreads at the player's eye
// height, the kick of one shot and the springs that bring the view back,
// and the small aiming predicates the player code shares. Every value is a
// weapon-definition field read with the attachments' overrides and the
// player's alternate mode; nothing here keeps state of its own.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_fields.h"


// Perk bits read here.
inline constexpr int32_t PERK_SPREAD = 0;
inline constexpr int32_t PERK_RECOIL = 23;

// Entries of an attachment's ADS settings read here.
inline constexpr int32_t ADS_SETTING_IN_RATE = 2;
inline constexpr int32_t ADS_SETTING_IN_RATE_ALT = 3;
inline constexpr int32_t ADS_SETTING_OUT_RATE = 4;
inline constexpr int32_t ADS_SETTING_FRAC_THRESHOLD = 17;

// The kick springs step in slices of this many ms, and hold every kick
// angle within this many degrees.
inline constexpr int32_t WEAPON_KICK_SLICE_MSEC = 5;
inline constexpr float WEAPON_KICK_MAX_ANGLE = 10.0f;
// The centering speed while no weapon is held, in degrees per second².
inline constexpr float WEAPON_KICK_NO_WEAPON_SPEED = 2400.0f;

// ADS-in and ADS-out rates in 1/ms (0 for a time under 1 ms). With
// hybridToggle and an applying attachment that has ADS settings, its rates
// scaled down by the attachments' scales of the time fields.
void BG_GetAdsTransRates(const PlayerState* ps, uint32_t weapon, bool useAlt, bool hybridToggle, float* outInRate,
                         float* outOutRate);

// The hip spread range of the weapon at the player's eye height, blended
// between the stand, ducked and prone spreads, with the script override and
// the spread perk.
void BG_GetSpreadForWeapon(const PlayerState* ps, uint32_t weapon, float* outMinSpread, float* outMaxSpread);

// The view kick of one shot of the current weapon from the hand's state:
// kickAngles (pitch, yaw, roll in degrees), the ADS and hip centering speeds,
// and, for a weapon with ADS sway, the gun kick added to gunKick (pitch,
// yaw). Draws advance seed.
void BG_CalculateWeaponKick(const PlayerState* ps, float* gunKick, float* outKickAngles, float* outCenterSpeeds,
                            uint32_t* seed, int32_t hand);

// Steps the kick springs over msec in slices of WEAPON_KICK_SLICE_MSEC:
// each angle is pulled back to 0 and stops there, never beyond
// ±WEAPON_KICK_MAX_ANGLE. Answers the current weapon.
uint32_t BG_WeaponKickUpdate(const PlayerState* ps, int32_t msec, float* kickVelocity, float* kickAngles,
                             const float* centerSpeeds);

// value scaled by the settle window after full ADS: unchanged while not
// aiming or with no window, 0 while the sights come up.
float BG_GetAdsSettleScale(const PlayerState* ps, float value);

// The aiming predicates.
bool BG_PlayerIsFullyAds(const PlayerState* ps);
bool BG_PlayerAdsAboveThreshold(const PlayerState* ps);
bool BG_PlayerIsHoldingBreath(const PlayerState* ps);
// The weapon's adsFlagA, fully aimed, and the held record's ADS
// mode toggle set.
bool BG_PlayerAdsDualFlag(const PlayerState* ps);
