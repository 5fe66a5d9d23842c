// The music and ambient slots: long 2D sounds played outside the normal
// request path. Slots 0 and 1 hold music that cross-fades between them;
// slots 2-3 and 4-5 are two ambient pairs (an alias and its secondary,
// started in step) that cross-fade as pairs. Main thread; every entry holds
// the sound lock while it changes voices.
#pragma once

#include <cstdint>

struct SoundAlias;

inline constexpr int32_t SND_SLOT_COUNT = 6;
inline constexpr int32_t SND_SLOT_MUSIC_FIRST = 0;
inline constexpr int32_t SND_SLOT_AMBIENT_FIRST = 2;  // pairs start at 2 and 4

// Every slot empty; music slot 0 and ambient pair 2 current.
void SND_InitSlots();
// The voice a slot plays (-1: empty), the current music slot (0 or 1) and
// the current ambient pair (2 or 4).
int32_t SND_GetSlotVoice(int32_t slot);
int32_t SND_GetCurrentMusicSlot();
int32_t SND_GetCurrentAmbientPair();

// Music (only while started; refused for a null alias or one with a stream
// slot lock). Crossfade non-zero fades the playing music out over ms while
// the new one fades in; the alias already playing without crossfade only
// takes the new volume.
void SND_PlayMusic(int32_t localClientNum, const SoundAlias* alias, float volume, int32_t ms, int32_t crossfade,
                   int32_t saveValue);
void SND_StopMusic(int32_t ms);
// Name comparisons of the slots are case-sensitive.
void SND_StopMusicByName(const char* name, int32_t ms);
bool SND_IsMusicPlaying(const SoundAlias* alias);

// Ambience: the alias in a pair's first slot, the pick of its secondary
// list in the second (refused when that pick has a secondary itself).
void SND_PlayAmbientPair(int32_t localClientNum, const SoundAlias* alias, float volume, int32_t ms,
                         int32_t crossfade, int32_t saveValue);
void SND_StopAmbience(int32_t ms);
void SND_StopAmbienceByName(const char* name, int32_t ms);

// Starts a 2D alias in the slot (its voice there stopped first), fading in
// over ms from 0 to volume x the chosen alias volume; false for a 3D alias,
// a slot outside 0..5 or a voice that did not start (the slot is then
// empty).
bool SND_StartSlotVoice(int32_t localClientNum, int32_t slot, const SoundAlias* alias, float volume, int32_t ms,
                        float startFraction, int32_t saveValue);
// ms 0 stops the slot's voice at once; else its volume heads for 0 over ms
// and the frame stops it once silent.
void SND_FadeOutSlot(int32_t slot, int32_t ms);
// For slot 2 or 4 both voices of the pair.
void SND_SetSlotVolume(int32_t slot, float volume, int32_t ms);
bool SND_IsSlotPlayingAlias(const SoundAlias* alias, int32_t slot);
// The frame's step: a slot voice whose volume and goal are both 0 stops.
void SND_UpdateSlots();
