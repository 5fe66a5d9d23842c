// The voices and the requests that fill them: the 142 voice slots, every
// play entry, the audibility test, the per-entity limits, the random volume
// and pitch, voice allocation on the alias's DSP bus (free, stolen by
// priority, replaced by the bus policy), the play handles, the secondary
// and chain sounds, and the re-pointing of voices around zone changes.
//
// Play requests run on the main thread and hold the sound lock (critical
// section 146) while they change the table; so do the stops of every voice
// and the zone change, which holds it from SND_UnlinkVoiceAliases to
// SND_RelinkVoiceAliases so that no request sees a zone half gone. Alias
// pointers a caller keeps stay valid while it holds the sound lock.
#pragma once

#include <cstdint>

#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_volume.h"

// ---------------------------------------------------------------------------
// The voice table
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_VOICE_COUNT = 142;
inline constexpr int32_t SND_VOICES_2D_FIRST = 0;
inline constexpr int32_t SND_VOICES_2D_COUNT = 32;
inline constexpr int32_t SND_VOICES_3D_FIRST = 32;  // loaded 3D sounds; doppler applies here
inline constexpr int32_t SND_VOICES_3D_COUNT = 32;
inline constexpr int32_t SND_VOICES_STREAM_FIRST = 64;  // streamed and primed sounds
inline constexpr int32_t SND_VOICES_STREAM_COUNT = 14;
inline constexpr int32_t SND_VOICES_VIRTUAL_FIRST = 78;  // never mixed: they keep time only
inline constexpr int32_t SND_VOICES_VIRTUAL_COUNT = 64;
inline constexpr int32_t SND_REAL_VOICE_COUNT = SND_VOICES_VIRTUAL_FIRST;
static_assert(SND_VOICES_VIRTUAL_FIRST + SND_VOICES_VIRTUAL_COUNT == SND_VOICE_COUNT);
static_assert(SND_VOICES_STREAM_FIRST + SND_VOICES_STREAM_COUNT == SND_VOICES_VIRTUAL_FIRST);

// A voice's queue of subtitles and notices waiting for its length.
inline constexpr int32_t SND_SUBTITLE_QUEUE_SIZE = 3;
// A chain of secondary sounds ends at this depth.
inline constexpr int32_t SND_MAX_SECONDARY_DEPTH = 10;
inline constexpr int32_t SND_NO_HANDLE = -1;
// Entity numbers a voice may carry besides the client game's.
inline constexpr int32_t SND_ENTITY_NO_ENTITY = 65535;

enum SndVoiceState : uint32_t {
  SND_VOICE_FREE = 0,
  SND_VOICE_FILLED = 1,   // waiting to be started in the mixer or stream
  SND_VOICE_PLAYING = 2,
};

struct SndSubtitleEntry {
  uint32_t kind;  // 0 end-of-sound notice, 1 subtitle, 2 entity notice
  uint64_t payload;
  uint16_t id;
  uint32_t value1;
  uint32_t value2;
};

// What a voice starts with; kept for the mixer's start.
struct SndStartParams {
  const SoundAlias* alias;
  const SoundAlias* alias2;
  float lerp;
  int32_t entityNum;
  float origin[3];
  float volume;
  float pitch;
  float baseVolume;
  float basePitch;
  uint32_t startOffsetMs;
  float startFraction;
  int32_t startDelay;
  float timescaleWeight;
  uint32_t saveFlags;
  uint8_t masterPriority;
  uint8_t paused;
  float slaveAmount;
  int32_t startOffsetHundredths;
  uint8_t saveByte;
  int32_t protectTime;
  // Filled by the start: the volume terms and the spatial factors.
  float mixVolume;
  float volumeNoFade;
  float falloff;
  float focus;
  float smartpanLevel;
  float smartpanBlend;
};

struct SoundVoice {
  uint32_t state;  // SndVoiceState
  uint32_t channelCount;
  uint32_t sampleRate;
  int32_t entityNum;
  int32_t startDelayLeft;  // -1 once it runs
  uint32_t startTime;
  uint32_t keepAliveTime;
  int32_t lengthMs;  // -1 until known; 0 for looping voices
  uint32_t handle;   // 0 for looping voices
  SndSubtitleEntry subtitleQueue[SND_SUBTITLE_QUEUE_SIZE];
  int32_t subtitleCount;
  float baseVolume;
  float mixVolume;
  float volumeNoFade;
  float falloff;
  float focus;
  float smartpanLevel;
  float smartpanBlend;
  SndFade volumeFade;
  float basePitch;
  SndFade pitchFade;
  const SoundAlias* alias;
  const SoundAlias* alias2;
  int32_t index;
  int32_t aliasIndex;   // kept while zones reload
  int32_t alias2Index;
  float lerp;
  float origin[3];
  float entityOffset[3];
  uint8_t paused;
  float meterLevel;
  float meterPeak;
  SndFade occlusion;
  uint32_t occlusionTime;
  float timescaleWeight;
  uint8_t masterPriority;
  float slaveAmount;
  uint32_t saveFlags;
  uint8_t saveByte;
  uint32_t ageTime;
  int32_t startOffsetHundredths;
  int32_t secondaryHandle;
  uint8_t startedThisFrame;
  int32_t protectTime;
  // Beside the record: the list references kept while zones reload (null
  // when none), the doppler source position, and the start parameters the
  // mixer start takes.
  const SoundAliasList* aliasList;
  const SoundAliasList* alias2List;
  float dopplerPosition[3];
  float dopplerFactor;
  SndStartParams start;
};

// The slot (null outside 0..141). For the sound system's own parts and for
// inspection; other callers go through the functions below.
SoundVoice* SND_GetVoice(int32_t slot);
// The level by which voices compete for slots, and the DSP bus (-1: free).
float SND_GetVoiceLevel(int32_t slot);
void SND_SetVoiceLevel(int32_t slot, float level);
int32_t SND_GetVoiceBus(int32_t slot);
// The slot whose voice has the handle (in use), or -1; handles below 1
// are never found.
int32_t SND_FindVoiceByHandle(int32_t handle);
bool SND_IsVoiceFree(int32_t slot);
// Empties every slot (no mixer stop) and restarts the handles at 1.
void SND_ClearVoices();

// ---------------------------------------------------------------------------
// Play requests
// ---------------------------------------------------------------------------

struct SndPlayRequest {
  const SoundAlias* alias;
  const SoundAlias* alias2;  // blend partner; alias itself for plain requests
  float lerp;
  float volumeScale;
  float pitchScale;
  int32_t entityNum;
  float origin[3];
  uint32_t startOffsetMs;
  uint8_t isMaster;
  float timescaleScale;
  uint32_t saveFlags;
  uint32_t updateFlags;  // SND_UPDATE_*
  int32_t startOffsetHundredths;
  uint8_t saveByte;
  int32_t protectTime;
  // Set when the request captures a voice (SND_BuildPlayRequestFromVoice):
  // where it had got to and the settings it had, which the new voice takes
  // over instead of choosing them afresh.
  uint8_t fromVoice;
  float startFraction;
  int32_t startDelay;
  float volume;
  float pitch;
  float baseVolume;
  float basePitch;
  float timescaleWeight;
  uint8_t masterPriority;
  float slaveAmount;
};

// updateFlags: what a repeated request may reset on a looping voice that
// is not blended.
inline constexpr uint32_t SND_UPDATE_PITCH = 0x1;
inline constexpr uint32_t SND_UPDATE_VOLUME = 0x2;

// Every entry returns the play handle (0 for a looping sound, which has
// none) or SND_NO_HANDLE when nothing started. Origins may be null (the
// world's origin).
int32_t SND_PlaySoundAliasWithParams(const SoundAlias* alias, float volume, float pitch, int32_t entityNum,
                                     const float* origin, uint32_t startOffsetMs, uint32_t saveFlags);
int32_t SND_PlaySoundAliasAtOrigin(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                   uint32_t startOffsetMs, uint32_t saveFlags, uint32_t updateFlags,
                                   int32_t protectTime = 0);
int32_t SND_PlaySoundAliasAsMaster(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                   uint32_t startOffsetMs, uint32_t saveFlags, int32_t protectTime = 0);
// valueA and valueB have no effect.
int32_t SND_PlaySoundAliasWithOffset(const SoundAlias* alias, int32_t entityNum, const float* origin,
                                     uint32_t startOffsetMs, uint32_t saveFlags, int32_t valueA, int32_t valueB,
                                     int32_t startOffsetHundredths);
// The caller runs SND_AliasesCanBlend first; the volume is not clamped.
int32_t SND_PlayBlendedSoundAlias(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volume,
                                  float pitch, int32_t entityNum, const float* origin, uint32_t startOffsetMs,
                                  uint32_t saveFlags);
// At the listener's position, entity 0.
int32_t SND_PlayLocalSoundAlias(int32_t localClientNum, const SoundAlias* alias, uint32_t saveFlags);
int32_t SND_PlayLocalSoundAliasByName(int32_t localClientNum, const char* name, uint32_t saveFlags = 0);
// The common path; depth counts secondary sounds.
int32_t SND_PlaySoundAliasRequest(const SndPlayRequest* request, int32_t* outSlot, uint32_t startOffset2,
                                  int32_t depth);

// The listener sounds are heard from (listener 0 only).
struct SndListener {
  float origin[3];
  float axis[3][3];  // forward, left, up
  float speed;
  int32_t clientNum;
  uint8_t active;
};
// Stores listener 0 (other listeners are not kept); active while sound is
// started.
void SND_SetListener(int32_t listener, int32_t clientNum, const float* origin, const float (*axis)[3],
                     const float* velocity);
// Clears it; an active listener's voices all stop.
void SND_ClearListener(int32_t listener);
const SndListener* SND_GetListener();
bool SND_AnyListenerActive();
// The squared distance to listener 0, or the largest float without one.
float SND_DistanceSqToListener(const float* point);

// ---------------------------------------------------------------------------
// The steps of a request (also for the voice update and the slot code)
// ---------------------------------------------------------------------------

bool SND_IsAliasAudible(const SoundAlias* alias, const SoundAlias* alias2, float lerp, const float* origin);
void SND_ChooseVolumeAndPitch(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volumeScale,
                              float* outVolume, float* outPitch);
// Whether the entity has reached the alias's poly limit; the oldest of the
// counted voices is then in *outSlot.
bool SND_FindEntityLimitVictim(const SoundAlias* alias, int32_t entityNum, int32_t* outSlot);
bool SND_RetriggerLoopingVoice(const SoundAlias* alias, const SoundAlias* alias2, float lerp, float volumeScale,
                               float pitchScale, int32_t entityNum, const float* origin, int32_t* outSlot,
                               uint32_t updateFlags);
int32_t SND_AllocVoice(const SndStartParams* params, int32_t bus, int32_t first, int32_t count);
int32_t SND_StartVoice(SndStartParams* params, int32_t* outSlot, bool isVirtual);
int32_t SND_PlaySecondaryAlias(const SoundAlias* parent, float lerp, float volume, float pitch, float volumeScale,
                               float pitchScale, int32_t entityNum, const float* origin, const SndPlayRequest* request,
                               int32_t depth);
uint32_t SND_AssignVoiceHandle(int32_t slot, int32_t lengthMs);
void SND_SetVoiceState(int32_t slot, uint32_t channels, uint32_t rate, uint32_t state);
void SND_ClearHandle(int32_t* handle);
// The virtual-voice tests and moves (sound/frontend/snd_virtual.h).
bool SND_MayStartVirtual(const SndPlayRequest* request);
bool SND_MayVirtualizeVoice(int32_t slot);
void SND_VirtualizeVoice(int32_t slot);

// A playing non-looping voice that finished: played on through its chain
// alias, else stopped. True when it was handed on or stopped.
bool SND_CheckVoiceFinished(int32_t slot);
void SND_PlayChainAlias(int32_t slot);
// Every slot marked started this frame is unmarked and gets its per-frame
// step with 0 ms (a real filled voice starts in the mixer there).
void SND_UpdateNewVoices();
// A filled real loaded voice gets its mixer voice: false when it could not
// (its subtitles released, its chain alias played) or is not such a voice.
bool SND_StartVoiceInMixer(int32_t slot);
// The focus scale of a sound at origin for the alias's focus percentage.
float SND_GetFocusScale(const float* origin, float sensitivity);

// ---------------------------------------------------------------------------
// Stopping
// ---------------------------------------------------------------------------

// The slot ends at once (the mixer's normal stop, or its immediate one).
void SND_StopVoice(int32_t slot);
void SND_StopVoiceNow(int32_t slot);
// True when a slot had the handle.
bool SND_StopSoundByHandle(int32_t handle);
bool SND_IsHandlePlaying(int32_t handle);
// Every voice stops at once under the sound lock; every bus filter band is
// disabled.
void SND_StopAllVoices();
// Every voice in use stops at once but those the flags keep (the
// SND_STOP_* flags of sound/frontend/snd_main.h); only while sound is
// started.
void SND_StopSounds(int32_t flags);

// ---------------------------------------------------------------------------
// Subtitles queued on a voice
// ---------------------------------------------------------------------------

enum SndQueueResult {
  SND_QUEUE_ADDED,
  SND_QUEUE_ALREADY,  // the same kind, payload and id were queued
  SND_QUEUE_FULL,     // a fourth distinct entry: dropped, the queue unchanged
};
SndQueueResult SND_QueueVoiceSubtitle(int32_t slot, const SndSubtitleEntry& entry);
// Whether a voice in use holds a kind-0 entry of that payload and id.
bool SND_HasQueuedNotification(uint64_t payload, uint16_t id);
// lengthMs = ms; releases every queued entry but the kind-0 ones while ms
// is not 0.
void SND_ReleaseSubtitles(int32_t slot, int32_t ms);
// One entry handed to the client game: kind 0 its end-of-sound notice,
// kind 1 the subtitle of `alias` (the voice's; null without one) for ms,
// kind 2 the entity notification with ms.
void SND_ReleaseSubtitleEntry(const SndSubtitleEntry& entry, const SoundAlias* alias, int32_t ms);

// ---------------------------------------------------------------------------
// Zone changes
// ---------------------------------------------------------------------------

// Before zones unload: every voice keeps its lists by name and its alias
// index, and the sound lock is held until SND_RelinkVoiceAliases.
void SND_UnlinkVoiceAliases();
// After the change: every kept reference becomes its alias again.
void SND_RelinkVoiceAliases();
// Between the two, for a list that goes away: its voices stop at once. True
// when any voice referred to the list.
bool SND_StopVoicesUsingAliasList(const SoundAliasList* list);
