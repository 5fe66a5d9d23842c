// The environment stack: five priority levels, each naming a "reverbpreset"
// asset with dry and wet levels, the highest active one deciding the reverb
// and the levels every 3D sound is mixed with; the doppler audition preset;
// and the two state strings the game's music and ambience builtins keep.
// Main thread.
#pragma once

#include <cstdint>

#include "sound/mixer/snd_dsp.h"

struct SoundAlias;
struct DopplerPreset;

// ---------------------------------------------------------------------------
// Presets
// ---------------------------------------------------------------------------

// The asset "reverbpreset" (72 bytes): its name, then 16 words of values.
// Words 2..5 earlyGain, feedbackGain, earlyLevel, lateLevel; 7..11
// outputLevel and the four dampings; 13..16 directLevel, earlySize,
// lateSize, rotation; 17 rearLevel (word n is values[n - 2]; words 6 and
// 12 are not used).
struct SndReverbPresetRecord {
  const char* name;
  float values[16];
};
static_assert(sizeof(SndReverbPresetRecord) == 72);

// Where presets come from: installed by the asset database's start-up
// (each member may be null: nothing is found).
struct SndPresetSource {
  const SndReverbPresetRecord* (*findReverbPreset)(const char* name);
  const DopplerPreset* (*findDopplerPreset)(const char* name);
};
void SND_SetPresetSource(const SndPresetSource* source);

// The preset of that name; null for a null or empty name or one no zone
// holds.
const SndReverbPresetRecord* SND_FindReverbPreset(const char* name);
const DopplerPreset* SND_FindDopplerPreset(const char* name);

// ---------------------------------------------------------------------------
// The stack
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_ENV_PRIORITIES = 5;
// Preset names are asset names: 31 characters and the terminator.
inline constexpr int32_t SND_ENV_NAME_SIZE = 32;

struct SndEnvironment {
  char name[SND_ENV_NAME_SIZE];
  float dry, dryGoal, dryRate;  // rates per ms
  float wet, wetGoal, wetRate;
  uint8_t active;
};

// Entry 0 active and current, no name, dry 1, wet 0; the others inactive.
void SND_InitEnvironment();
// Entries 1..4 inactive (the level reset and the stops): entry 0 becomes
// current again, with its own levels and its preset applied at once.
void SND_ClearEnvironmentEntries();

// Priority 0..4 (others ignored). Only while sound is started.
void SND_SetEnvironment(int32_t priority, const char* name, float dry, float wet, int32_t ms);
void SND_ClearEnvironment(int32_t priority, int32_t ms);
// The preset (else "default", else the built-in defaults) handed to the
// output's reverb with a fade of ms. Only while started.
void SND_ApplyEnvironmentPreset(const char* name, int32_t ms);
// Copies the block into the one the output reads.
void SND_SetReverbSettings(const SndReverbSettings* settings);
// The block last handed to the output.
const SndReverbSettings& SND_GetReverbSettings();
// The current entry's levels move towards their goals by rate x ms.
void SND_UpdateEnvironment(int32_t frameMs);

float SND_GetDryLevel(const SoundAlias* alias);
float SND_GetWetLevel(const SoundAlias* alias);
bool SND_IsEnvironmentActive(int32_t priority);
int32_t SND_GetCurrentEnvironment();
// The entry (null outside 0..4).
const SndEnvironment* SND_GetEnvironment(int32_t priority);

// Null, empty or "none" (any case) clears the audition preset; any other
// name sets the "dopplerpreset" of that name (none when it does not exist).
void SND_SetDopplerAuditionPreset(const char* name);

// ---------------------------------------------------------------------------
// State strings
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_STATE_STRING_COUNT = 2;
// The longest text a slot keeps: a longer one is cut there.
inline constexpr int32_t SND_STATE_STRING_MAX = 1015;

struct SndStateString {
  char text[SND_STATE_STRING_MAX + 1];
  uint32_t stamp;
};

// Stores come from the server thread's builtins and reads from the
// client's frame: both hold the strings' own lock.
//
// Copies the text into the slot (cut to SND_STATE_STRING_MAX characters,
// null as ""), stamps it with the running counter and returns the stamp;
// the counter then increases. A slot outside 0..1 changes nothing and
// answers the counter as it is.
uint32_t SND_SetStateString(int32_t slot, const char* text);
// A copy of the slot's record (empty outside 0..1).
SndStateString SND_GetStateString(int32_t slot);
// Both slots empty, stamps and counter 0 (a new game: the strings outlive
// the sound system's restarts, which the scripts do not see).
void SND_ClearStateStrings();

// ---------------------------------------------------------------------------
// Save and restore
// ---------------------------------------------------------------------------

struct MemFile;
// Entries 1..4 as they stand (60 bytes each), through the file's byte
// function: the same call writes and reads. Read names are cut to their
// field and the active byte to 0 or 1.
void SND_ArchiveEnvironmentEntries(MemFile* file);
// Both state strings (text and stamp, 1020 bytes each) and the counter.
void SND_ArchiveStateStrings(MemFile* file);
// After a restore: the highest active entry of 4..0 becomes current (none
// active: the current one stays) and its preset is applied with no fade.
void SND_ApplyRestoredEnvironment();
