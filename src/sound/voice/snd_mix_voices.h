// The mixer voices behind the front end's voices: a pool of 176 records,
// each binding a front-end voice's sound (a loaded sound in memory, or a
// stream read in chunks) to a decoder (sound/decode/snd_decode.h) and to a slot of the mixer
// (sound/mixer/snd_mixer.h) whose ring it refills once per period.
//
// Threads: starts, stops and the queries on the main thread; the refill and
// the release on the mix thread. A record is claimed by compare-exchange
// and freed by the mix thread alone; the front end's map entry carries the
// record's generation, so a record freed and claimed again is never taken
// for the voice it served before.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sound/decode/snd_decode.h"

struct SoundAlias;
struct LoadedSound;

inline constexpr int32_t SND_MIX_VOICE_POOL = 176;
// The front-end voices that have mixer voices (2D, 3D and streamed).
inline constexpr int32_t SND_MIX_VOICE_MAP = 78;
inline constexpr uint32_t SND_MIX_VOICE_ALLOC_PASSES = 4;

enum SndMixVoiceState : uint32_t {
  SND_MIX_VOICE_FREE = 0,
  SND_MIX_VOICE_CLAIMED = 1,
  SND_MIX_VOICE_PLAYING = 2,
  SND_MIX_VOICE_ENDING = 3,
};

struct SndMixVoice {
  std::atomic<uint32_t> state;
  std::atomic<uint32_t> finished;
  std::atomic<uint32_t> audible;     // the source delivered its head
  std::atomic<uint32_t> generation;  // raised at each release
  SndVoiceSource source;
  SndDecoder* decoder;               // mix thread once playing
  uint32_t startDelayCount;          // a streamed voice's start delay until its format is known
  std::atomic<int32_t> mixerSlot;    // -1 until started; kept after release
};

// Every record free (the mix thread is not running).
void SND_MixVoicePoolsInit();
// A claimed record, its fields cleared; null after 4 passes without one
// (each failed pass wakes the mix thread).
SndMixVoice* SND_AllocMixVoice();
// Starts a loaded sound: start silence = rate x delayCount / 100000. Null
// when no record, no decoder or no mixer slot could be had, or the sound
// cannot play (no data, a rate of 0, other than 1 or 2 channels).
SndMixVoice* SND_StartLoadedMixVoice(uint32_t nameHash, const SoundAlias* alias, const LoadedSound* sound,
                                     uint32_t startMs, uint32_t delayCount, int32_t stopFadeStart);
// Starts a streamed sound on stream file slot `fileSlot` (0..13): with a
// primed loaded sound and a start time of 0 its in-memory head plays at
// once (the head holds the file's first bytes, header included); otherwise
// the voice waits for its first chunk, read from the start time on. Null
// when no record, stream, decoder or mixer slot could be had.
SndMixVoice* SND_StartStreamedMixVoice(uint32_t nameHash, const SoundAlias* alias, uint32_t fileSlot,
                                       uint32_t fileId, uint32_t startMs, const LoadedSound* primed,
                                       uint32_t delayCount, int32_t stopFadeStart);
// Mix thread: the release of the record (decoder, source), then free.
void SND_ReleaseMixVoice(SndMixVoice* voice);
// Clears a source: no stream, failed and finished.
void SND_SourceReset(SndVoiceSource* source);
bool SND_MixVoiceFinishedFlag(const SndMixVoice* voice);
// The mix voice of a front-end voice (null when none or it was released).
SndMixVoice* SND_GetFrontEndMixVoice(int32_t slot);
// The current level of the front-end voice's envelope follower.
float SND_GetVoiceEnvelope(int32_t slot);

// The log the tests read (sound/voice/snd_mix_voice_log_standin.cpp): each
// start and stop of a front-end voice, and the answers a test forces.
struct SndStartParams;
void SND_MixVoiceLogStart(const SndStartParams* params, int32_t slot, uint32_t startTimeMs);
void SND_MixVoiceLogStop(int32_t slot, bool immediate);
bool SND_MixVoiceLogForcedFinished(int32_t slot);
bool SND_MixVoiceLogStartsFail();

// 0xFFFFFFFF for a null or empty name, else h = h x 65599 + lower-case
// character from 5381 (1 in place of 0xFFFFFFFF).
uint32_t SND_HashSoundName(const char* name);
// Zeroed heap memory (the alignment is not needed by any caller).
void* SND_AllocAligned(size_t size, size_t alignment);
