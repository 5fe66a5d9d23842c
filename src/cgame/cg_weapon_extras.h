// Small client-game services around the weapon: the sniper's hold-breath
// sounds, the permission to cycle weapons, the compass ping of a tracked
// weapon sound and the flyby sound parameters of a projectile. Main thread
// only.
#pragma once

#include <cstdint>

struct ClientEntity;
struct ClientGameState;
struct SoundAlias;
struct SoundAliasList;

// ---- hold breath -----------------------------------------------------------------------
inline constexpr const char* CG_SND_SNIPER_HEARTBEAT = "weap_sniper_heartbeat";
inline constexpr const char* CG_SND_SNIPER_BREATH_IN = "weap_sniper_breathin";
inline constexpr const char* CG_SND_SNIPER_BREATH_OUT = "weap_sniper_breathout";
inline constexpr const char* CG_SND_SNIPER_BREATH_GASP = "weap_sniper_breathgasp";
// Holding longer than this ends with the gasp in place of the breath-out.
inline constexpr int32_t CG_HOLD_BREATH_GASP_MSEC = 4500;

struct CgHoldBreathState {
  int32_t holdTime;       // ms held, -1 while not holding
  int32_t breathInLength; // ms of the breath-in that played
  int32_t soundDelay;     // ms until a breath sound may play again
  float lerp;             // 0..1, toward 1 while holding
};
CgHoldBreathState* CG_GetHoldBreathState(int32_t localClientNum);  // null for no local client
// Once per frame from the view weapon: plays the breath-in, the heartbeat,
// and on release the breath-out or the gasp at the predicted player.
void CG_UpdateHoldBreathSounds(int32_t localClientNum);
void CG_ResetHoldBreath();

// ---- weapon cycling ---------------------------------------------------------------------
// Whether the next/previous-weapon commands may cycle now (movement, weapon
// and vehicle states, "cg_weaponCycleDelay" since the last selection, the
// out-of-ammo hold, "cl_paused").
bool CG_CanCycleWeapon(const ClientGameState* cgs);

// ---- compass ping ------------------------------------------------------------------------
// After a tracked weapon sound of a player (type 1) or actor (type 13): the
// ping lasts the sound's length, CG_FIRE_PING_DEFAULT_MSEC when unknown.
void CG_CompassPingForWeaponSound(int32_t localClientNum, const ClientEntity* cent, uint32_t weapon, bool alt,
                                  const float* position, int32_t soundHandle);

// ---- projectile flyby --------------------------------------------------------------------
struct ProjectileSoundParams {
  float origin[3];
  float forward[3];
  const SoundAlias* firstAlias;   // null: none
  const SoundAlias* secondAlias;  // null: none
  float nearRadius;
  float farRadius;
  float maxDistance;
  float volumeLow;
  float volumeHigh;
  float falloffStart;
  uint8_t pitchEnabled;
  float pitchLow;
  float pitchHigh;
  float pitchStartFraction;
  float pitchEndFraction;
  uint8_t crossfadeEnabled;
  float crossfadeStartFraction;
  float crossfadeEndFraction;
};
// The flyby values of a weapon definition (its origin offset along the
// projectile's forward axis, the two alias lists and the rest as above).
struct CgProjectileSoundDef {
  float originOffset;
  const SoundAliasList* firstList;
  const SoundAliasList* secondList;
  float nearRadius;
  float farRadius;
  float maxDistance;
  float volumeLow;
  float volumeHigh;
  float falloffStart;
  bool pitchEnabled;
  float pitchLow;
  float pitchHigh;
  float pitchStartFraction;
  float pitchEndFraction;
  bool crossfadeEnabled;
  float crossfadeStartFraction;
  float crossfadeEndFraction;
};
// This engine's weapon record carries no flyby values; a reader may be
// installed (null: no weapon has a flyby sound).
using CgProjectileSoundDefReader = bool (*)(uint32_t weapon, bool alt, CgProjectileSoundDef* out);
void CG_SetProjectileSoundDefReader(CgProjectileSoundDefReader reader);
// Fills the parameters from the definition of the entity's weapon (the
// fractions clamped to 0..1; a pitch or crossfade whose two fractions add
// up to more than 1 is disabled with both fractions 0). True when the first
// alias was picked and the maximum distance is not 0.
bool CG_GetProjectileSoundParams(const ClientEntity* cent, ProjectileSoundParams* params);
