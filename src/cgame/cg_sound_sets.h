// Collision sound sets: per surface type the alias a physics object plays
// when it hits something, and how its volume and pitch grow with the
// impact speed. The sets are filled at map start from the physics presets;
// the entity events and the physics contacts play them by index through
// CG_ScaleSpeedSound. Whiz-by sets: the numbered variants of the near,
// medium and far bands bullets passing the player pick from. Both are
// resolved with the map's sound media (CG_RegisterSoundMedia).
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
// The distinct set names the last registration met.
int32_t CG_GetCollisionSoundSetCount();
void CG_ClearCollisionSoundSets();
// Builds the sets from every loaded physics preset, in the database's
// order: a set name met again (any letter case) gives the preset the index
// of the set first made for it, a new one makes the next set from the
// preset's speed scale and its aliases. Each preset's surface kind becomes
// its set's index. Runs in a scratch block of 128 names of 64 characters.
void CG_RegisterCollisionSounds();
// The 53 aliases of a set name: per surface "<name>_<surface>" when the
// per-surface flag is set and that list is loaded, else "<name>_default";
// an empty name gives "collision_default" for all.
void CG_RegisterCollisionSoundSet(const char* name, const SoundAliasList** out, bool perSurface);
// The volume or pitch of a set's scale at fraction t (0 to 1).
float CG_CollisionSoundCurve(int32_t curve, float min, float max, float t);
// The set's alias for the surface, scaled by the impact speed, goes to the
// sound system's queue of speed-scaled sounds; nothing for an unknown set
// or surface, a surface without an alias or a speed below the set's
// minimum.
void CG_ScaleSpeedSound(int32_t localClientNum, const float* origin, uint32_t soundSet, float speed,
                        int32_t surface);

// ---- whiz-by sets ----------------------------------------------------------------

inline constexpr int32_t CG_WHIZBY_BANDS = 3;  // near, medium, far
inline constexpr int32_t CG_WHIZBY_VARIANTS = 128;

struct CgWhizbyBand {
  // A stereo variant has only its left list.
  const SoundAliasList* left[CG_WHIZBY_VARIANTS];
  const SoundAliasList* right[CG_WHIZBY_VARIANTS];
  int32_t count;
};

// Variants "<base>_00" on: "<variant>_LR" (stereo) or "<variant>_L" with
// "<variant>_R"; the first variant with neither ends the search. Without
// any variant, the list named as the base, else "whizby", is the band's
// only one; without that too the band is empty.
void CG_RegisterWhizbySet(const char* base, const SoundAliasList** left, const SoundAliasList** right,
                          int32_t* count);
// The three bands ("whizby_near", "whizby_medium", "whizby_far"); their
// counts go to the sound system, which starts its choice among them anew.
void CG_RegisterWhizbySets();
// Null outside 0 to 2.
const CgWhizbyBand* CG_GetWhizbyBand(int32_t band);
void CG_ClearWhizbySets();
