// The client game's sound plays: every client-game sound starts here. Each
// play picks one alias of a sound (an alias list, a sound asset named by
// its name, or a configstring sound index of the map start's sound cache)
// for its owner, starts it at a position, asks for the voice's subtitle and
// returns the voice (-1, SND_NO_VOICE, when nothing played: without an
// alias the sound system is not asked to play at all).
#pragma once

#include <cstdint>

struct SoundAliasList;

// Owner 3998 is the world; owners from 4000 on are client sound objects.
inline constexpr int32_t CG_SOUND_OWNER_WORLD = 3998;
// Height above a position of the sounds played at the standing view.
inline constexpr float CG_SOUND_STAND_VIEW_HEIGHT = 60.0f;

// Volume and pitch 1.
int32_t CG_PlaySoundAliasByName(int32_t localClientNum, int32_t owner, const float* origin,
                                const SoundAliasList* list);
int32_t CG_PlaySoundAliasByNameScaled(int32_t localClientNum, int32_t owner, const float* origin,
                                      const SoundAliasList* list, float volume, float pitch);
// By sound index (1 to 511, the map start's sound cache), the timing value
// passed to the sound system. An index outside the cache, or one whose
// sound did not load, plays nothing.
int32_t CG_PlaySoundAliasByIndex(int32_t localClientNum, int32_t owner, const float* origin, int32_t soundIndex,
                                 int32_t timing);
// The same, started as a master sound.
int32_t CG_PlaySoundAliasAsMasterByIndex(int32_t localClientNum, int32_t owner, const float* origin,
                                         int32_t soundIndex, int32_t timing);
int32_t CG_PlaySoundAliasAtViewHeightByIndex(int32_t localClientNum, int32_t owner, const float* origin,
                                             int32_t soundIndex, int32_t timing);
int32_t CG_PlaySoundAssetByName(int32_t localClientNum, int32_t owner, const float* origin, const char* name);
// The weapon code's loops: three start values passed on.
int32_t CG_PlayWeaponSoundAlias(int32_t localClientNum, int32_t owner, const float* origin,
                                const SoundAliasList* list, int32_t start0, int32_t start1, int32_t start2);
// At the entity's networked position (its next state's), owned by it.
int32_t CG_PlayEntitySoundAlias(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list);
// At the predicted player's origin, owned by the player's client number.
int32_t CG_PlayLocalPlayerSoundAlias(int32_t localClientNum, const SoundAliasList* list);
int32_t CG_PlayLocalSoundAssetByName(int32_t localClientNum, const char* name);
int32_t CG_PlayLocalSoundByIndex(int32_t localClientNum, int32_t soundIndex);
// Plays only when time is not before the previous frame's client-game
// time; else -1.
int32_t CG_PlaySoundAliasIfCurrent(int32_t localClientNum, int32_t owner, const float* origin,
                                   const SoundAliasList* list, int32_t time);
// The variant for threads other than the main thread: the list goes to the
// sound system's queue (the only sound state shared across threads), where
// the next sound frame picks its alias for the world and plays it; under
// the same time rule, read from the published frame times.
void CG_QueueSoundAliasAt(int32_t localClientNum, const float* origin, const SoundAliasList* list, int32_t time);
// The entity's voice of that list fades out over msec.
void CG_FadeOutEntitySound(int32_t localClientNum, int32_t entityNum, const SoundAliasList* list, int32_t msec);
// A packed parameter: bits 0-15 the sound index, bits 16-31 the value as a
// fraction of 65535 between minimum and maximum; the setter gets the
// entity, the value and the index.
using CgSoundParamSetter = void (*)(int32_t entityNum, float value, int32_t soundIndex);
void CG_SetEntitySoundParam(int32_t localClientNum, int32_t entityNum, uint32_t packed, CgSoundParamSetter setter,
                            float maximum, float minimum);
