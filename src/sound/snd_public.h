// Sound: what the engine core, the asset database and player movement use
// of it. A recording stand-in that keeps whether sound is started, the
// restore-pending flag and the level fade; the resolving of the sound names
// of loaded records is the sound system's own (snd_alias_name.cpp).
#pragma once

#include <cstdint>

struct SoundAliasList;

// Voices the mixer plays.
inline constexpr int32_t SND_MAX_VOICES = 142;
// SND_StopSounds flag: keep voices outside the streamed range.
inline constexpr int32_t SND_KEEP_NON_STREAMED = 8;

// Starts the sound system and registers its dvars.
void SND_Init();
// Points the sound output at its static buffer.
void SND_InitOutputBuffers();
// Drops sound state waiting to be restored.
void SND_ClearPendingRestore();
// True while sound state loaded from a save game waits to be applied.
bool SND_IsRestorePending();
// Fades the level sounds to volume (0..1) over msec (1.0 over 0 restores
// the level volume at once).
void SND_FadeLevelSounds(float volume, int32_t msec);
// Plays a sound alias at the client's listener.
void SND_PlayLocalSoundAliasByName(int32_t localClientNum, const char* aliasName, int32_t flags = 0);
// Stops all voices under critical section 146.
void SND_StopAllVoices();
// Stops playing voices except those the flags keep.
void SND_StopSounds(int32_t keepFlags);
// Resets the 28 stream requests and closes the 14 stream files.
void SND_CloseStreamFiles();
// The sound alias list of that name, or null when missing, empty or default.
const SoundAliasList* SND_FindAliasList(const char* name);
// What positional culling reads of a list's first alias: its flag word
// (SND_ALIAS_FLAG_*) and its minimum and maximum distances.
inline constexpr uint32_t SND_ALIAS_FLAG_EMITTER = 0x1;       // may stand as a positional emitter
inline constexpr uint32_t SND_ALIAS_FLAG_NEAR_FALLOFF = 0x40;  // the minimum distance applies
inline constexpr uint32_t SND_ALIAS_FLAG_NO_FAR_CULL = 0x80;   // heard at any distance
struct SoundAliasDistances {
  uint32_t flags;
  float minDistance;
  float maxDistance;
};
// False for a null or unknown list.
bool SND_GetFirstAliasDistances(const SoundAliasList* list, SoundAliasDistances* out);
// Stops every voice that plays from the alias list; true when any stopped.
bool SND_StopVoicesOfAliasList(const SoundAliasList* list);
// The update after voices of unloading transient sounds were stopped.
void SND_AfterVoicesStopped();
// Voices re-resolve their alias lists by name before and after asset
// headers change.
void SND_BeginAssetChange();
void SND_EndAssetChange();
// Shows the subtitle of a sound just played (a stand-in: recorded).
void SND_ShowSubtitle(const SoundAliasList* list);
