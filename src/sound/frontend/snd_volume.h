// Every voice's loudness as a product of independent controls: the fade
// record behind each volume, pitch and level; the DSP bus table of
// "sounddata/dspbuses.csv" and the volume-mod group table of
// "sounddata/volumemodgroups.def"; the master and level fades; the
// master/slave ducking by priority; the per-entity volume and pitch
// overrides; and the fades of voices by handle and by entity. Main thread.
#pragma once

#include <cstdint>

struct SoundAlias;
struct SoundVoice;

// ---------------------------------------------------------------------------
// Fades
// ---------------------------------------------------------------------------

// A timed value. Linear mode moves `value` by `rate` per millisecond;
// shaped mode moves `progress` (0..1) by `rate` and reads the value off the
// "SND-db" curve (y = x^3) over `span`.
struct SndFade {
  float value;
  float goal;
  float rate;
  float progress;
  float span;
  uint32_t shaped;
};
static_assert(sizeof(SndFade) == 24);

// Shaped fade to clamp(value * scale, min, max) over max(ms, 1).
void SND_StartFade(SndFade* fade, float value, float min, float max, int32_t ms, float scale);
// goal = clamp(value, min, max), rate = (goal - value) / max(ms, 1); the
// mode is left as it is.
void SND_SetFadeLinear(SndFade* fade, float value, float min, float max, int32_t ms);
// value = goal = value, rate 1, span 0.
void SND_SetFadeImmediate(SndFade* fade, float value);
void SND_AdvanceFade(SndFade* fade, int32_t ms);

// ---------------------------------------------------------------------------
// DSP buses
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_MAX_DSP_BUSES = 32;
inline constexpr int32_t SND_DSP_BUS_NAME_MAX = 32;
// A bus without a limit of its own: the number of voices.
inline constexpr int32_t SND_BUS_UNLIMITED = 142;
inline constexpr const char* SND_DSP_BUS_FILE = "sounddata/dspbuses.csv";

enum SndBusPolicy : uint32_t {
  SND_BUS_POLICY_NONE = 0,             // a full bus refuses
  SND_BUS_POLICY_REPLACE_QUIETER = 1,  // a full bus replaces its quietest voice
  SND_BUS_POLICY_REPLACE_OLDEST = 2,   // ... its oldest voice
};

struct DspBus {
  char name[SND_DSP_BUS_NAME_MAX + 1];  // compared case-insensitively
  uint32_t policy;                       // SndBusPolicy
  int32_t voiceLimit;
  int32_t voicesInUse;  // real voices on the bus
};

// Reads the bus table from the text of the named file (CSV: a header line,
// then name, limit, policy per line; empty lines and '#' lines skipped).
// Errors are raised with code 1: a name longer than SND_DSP_BUS_NAME_MAX,
// more than SND_MAX_DSP_BUSES buses. The table is replaced only when the
// whole text was read.
void SND_LoadDspBusTable(const char* text, const char* fileName);
// Reads SND_DSP_BUS_FILE; a missing file is the error
// "unable to load DSP bus file [%s].\n" (code 1).
void SND_LoadDspBuses();
// The bus of that name or -1.
int32_t SND_GetDspBusIndex(const char* name);
// The record (null outside the table); its voice count is the voices' own.
DspBus* SND_GetDspBus(int32_t index);
int32_t SND_GetDspBusCount();
// "" outside the table.
const char* SND_GetDspBusName(int32_t index);
// The bus named "music" or -1.
int32_t SND_GetMusicBusIndex();

void SND_SetBusTimescale(int32_t bus, float scale);
void SND_ResetBusTimescales();
float SND_GetBusTimescale(int32_t bus);  // 1.0 outside the table
void SND_SetBusOcclusionMask(int32_t bus, uint32_t mask);
uint32_t SND_GetBusOcclusionMask(int32_t bus);
// Every bus volume heads for its value clamped to 0..1 in 1 ms (shaped).
void SND_ResetBusVolumes();
const SndFade* SND_GetBusVolume(int32_t bus);
// Bus volumes at 1.0 and at rest, timescales 1.0, occlusion masks 0.
void SND_InitBusState();

// Filter bands: bus, path (0, 1), stage (0, 1). The bands themselves belong
// to the bus filters; these address them by bus name or bus index.
inline constexpr int32_t SND_FILTER_TYPE_UNKNOWN = 6;
// 0 "lowpass", 1 "highpass", 2 "lowshelf", 3 "highshelf", 4 "bell",
// 5 "bandpass" (any case); SND_FILTER_TYPE_UNKNOWN for any other name.
int32_t SND_GetFilterTypeIndex(const char* name);
// The stage-1 band of the path on the named bus; an unknown name: nothing.
void SND_SetBusFilterByName(const char* busName, int32_t path, int32_t type, float gain, float frequency, float q);
// The path-0 stage-0 band, then the path-1 stage-0 band is disabled.
void SND_SetBusFilter(int32_t bus, float frequency, int32_t type, float gain, float q);
void SND_DisableBusFiltersOnPath(int32_t path);
void SND_DisableBusFilterByName(const char* busName, int32_t path);
void SND_DisableBusFilter(int32_t bus);

// ---------------------------------------------------------------------------
// Volume-mod groups
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_MAX_VOLMOD_GROUPS = 180;
inline constexpr int32_t SND_VOLMOD_NAME_MAX = 64;
inline constexpr const char* SND_VOLMOD_FILE = "sounddata/volumemodgroups.def";

struct VolModGroup {
  char name[SND_VOLMOD_NAME_MAX + 1];  // compared case-insensitively
  float value;        // default level
  float scale;        // multiplies every level set (default 1.0)
  int32_t mixCategory;
};

// Reads the group table from the text of the named file (CSV: name, value,
// scale, mix category; no header). Errors with code 1: a name longer than
// SND_VOLMOD_NAME_MAX, an empty value, more than SND_MAX_VOLMOD_GROUPS
// groups. Then the levels are reset.
void SND_LoadVolModGroupTable(const char* text, const char* fileName);
// Reads SND_VOLMOD_FILE; missing: "unable to load volume mod group file
// [%s].\n" (code 1).
void SND_LoadVolModGroups();
int32_t SND_GetVolModIndex(const char* name);
const VolModGroup* SND_GetVolModGroup(int32_t index);
int32_t SND_GetVolModCount();
const char* SND_GetVolModName(int32_t index);
// Shaped fade of the group's level to clamp(level * scale, 0, 1) over
// max(ms, 1); a group outside the table: nothing.
void SND_SetVolModLevel(int32_t group, float level, int32_t msec);
// Each level at value * scale, at rest.
void SND_ResetVolModLevels();
const SndFade* SND_GetVolModLevel(int32_t group);
// The group named "mp_hit_marker" or -1.
int32_t SND_GetHitMarkerVolModIndex();

// ---------------------------------------------------------------------------
// Master and level fades, the premix and output volumes
// ---------------------------------------------------------------------------

// The master fade, shaped, to clamp(volume, 0, 1) over max(ms, 1). With
// volume exactly 0 over 0 ms every voice stops at once (sound started).
void SND_FadeAllSounds(float volume, int32_t msec);
// 0 ms sets the level at once, unclamped; else a shaped fade to
// clamp(volume, 0, 1).
void SND_FadeLevelSounds(float volume, int32_t msec);
const SndFade* SND_GetMasterFade();
const SndFade* SND_GetLevelFade();
// Master fade value * "snd_premixVolume".
float SND_GetPremixVolume();
// The driver globals' volume * "snd_volume".
float SND_GetOutputVolume();
void SND_SetDriverVolume(float volume);
// Master and level fades at 1.0; premix and output from the settings.
void SND_InitFades();
// Advances the level, bus, volume-mod and master fades by the frame time
// (bus and group fades only when not paused); the master fade reaching 0
// stops every voice. Recomputes the premix and output volumes when the fade
// moved or their settings changed.
void SND_UpdateVolumes(int32_t frameMs, bool paused);

// ---------------------------------------------------------------------------
// Ducking
// ---------------------------------------------------------------------------

// The slave fade time: clamp(ms, 0, 5000).
void SND_SetSlaveFadeTime(int32_t ms);
int32_t SND_GetSlaveFadeTime();
struct SndDuckingState {
  uint8_t masterPriority;  // of the current master voices
  float bestScore;
  float masterLevel;       // 0..1
  float targetLevel;
  int32_t slaveFadeTime;
};
const SndDuckingState* SND_GetDuckingState();
// Master priority 0, level 0, slave fade time from "snd_slaveFadeTime".
void SND_ResetDucking();
// Once per sound frame: the loudest master voice sets the master level,
// and the voices of lower priority fade into their slave amount.
void SND_UpdateDucking(int32_t frameMs);
// The slave amount a new voice of that master priority starts with.
float SND_GetSlaveStartAmount(uint8_t masterPriority);

// ---------------------------------------------------------------------------
// Voice volume
// ---------------------------------------------------------------------------

// The volume formula of a voice of the alias: slave factor (with slave
// amount s), bus volume, group level, level fade, (playing: mute factor)
// and premix, clamped to 0..1. `voiceFade` multiplies in the voice's own
// fade value (1 for none).
float SND_VolumeFormula(const SoundAlias* alias, float slaveAmount, bool playing, float muteScale, float voiceFade);
// The mute-device factor of a voice (sound/frontend/snd_mute_device.h).
float SND_GetMuteVolumeScale(const SoundVoice* voice);

// The voice's volume fade: goal = scale * baseVolume, rate over max(ms, 1)
// (the mode is left as it is). False when no voice has the handle (-1 is
// never found).
bool SND_SetVoiceVolume(int32_t handle, float scale, int32_t msec);
// The same on the voice of the handle with times[0], then on its secondary
// chain, each next voice taking the next time unless it is negative (then
// the one before). False for a handle below 1 or one no voice has.
bool SND_SetVoiceChainVolume(int32_t handle, float scale, const int32_t* times, int32_t timeCount);
// The first voice of the entity playing an alias of that name (any case),
// with its secondary chain, fades to 0 over ms; looping voices are left.
void SND_FadeOutEntitySound(int32_t entity, const char* aliasName, int32_t msec);

// ---------------------------------------------------------------------------
// Per-entity overrides
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_ENTITY_OVERRIDES = 78;
// The entities that take no overrides: none and the world.
inline constexpr int32_t SND_ENTITY_NO_OVERRIDE = 65535;

struct SndEntityOverride {
  int32_t entity;  // SND_ID_NONE: free
  float pitch;     // -1: not set
  float pitchScale;
  float volume;    // -1: not set
  float volumeScale;
};

void SND_SetEntityPitch(int32_t entity, float pitch, int32_t msec);
void SND_SetEntityPitchScale(int32_t entity, float scale, int32_t msec);
void SND_SetEntityVolume(int32_t entity, float volume, int32_t msec);
void SND_SetEntityVolumeScale(int32_t entity, float scale, int32_t msec);
// The record becomes free (only while sound is started).
void SND_ClearEntityOverride(int32_t entity);
void SND_ClearEntityOverrides();
// The entity's record or null.
const SndEntityOverride* SND_FindEntityOverride(int32_t entity);
// At a voice's start: the record's volume and pitch (when set) replace the
// chosen ones (and the base values), then its scales apply.
void SND_ApplyEntityOverrides(int32_t entity, float* volume, float* pitch, float* baseVolume, float* basePitch);

// ---------------------------------------------------------------------------
// Save and restore (through the file's byte function: one call both ways)
// ---------------------------------------------------------------------------

struct MemFile;
// The 32 bus timescales, then the 32 occlusion masks.
void SND_ArchiveBusTimescales(MemFile* file);
// The 78 entity override records as they stand.
void SND_ArchiveEntityOverrides(MemFile* file);
// The 32 bus volume fades and the DSP bus count (kept for the layout; a
// read count is not taken over).
void SND_ArchiveBusVolumes(MemFile* file);
