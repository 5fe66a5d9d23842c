// Collision sound sets: per surface type the alias a physics object plays
// when it hits something, and how its volume and pitch grow with the
// impact speed. The sets are filled at map start from the physics presets;
// the entity events and the physics contacts play them by index through
// CG_ScaleSpeedSound. Main thread.
#pragma once

#include <cstdint>

struct SoundAliasList;

inline constexpr int32_t CG_COLLISION_SOUND_SETS = 128;
inline constexpr int32_t CG_COLLISION_SURFACES = 53;

struct CgCollisionSoundSet {
  const SoundAliasList* aliases[CG_COLLISION_SURFACES];
  float speedMin;
  float speedMax;
  float volumeMin;
  float volumeMax;
  float pitchMin;
  float pitchMax;
  int32_t volumeCurve;  // 0 linear, 1 quadratic, else a constant 1
  int32_t pitchCurve;
};

// Null outside 0 to 127.
CgCollisionSoundSet* CG_GetCollisionSoundSet(int32_t index);
void CG_ClearCollisionSoundSets();
// The volume or pitch of a set's scale at fraction t (0 to 1).
float CG_CollisionSoundCurve(int32_t curve, float min, float max, float t);
// The set's alias for the surface, scaled by the impact speed, goes to the
// sound system's queue of speed-scaled sounds; nothing for an unknown set
// or surface, a surface without an alias or a speed below the set's
// minimum.
void CG_ScaleSpeedSound(int32_t localClientNum, const float* origin, uint32_t soundSet, float speed,
                        int32_t surface);
