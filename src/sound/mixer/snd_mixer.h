// The mixer: turns the playing mixer voices into one block of 480 frames at
// 48000 Hz (10 ms) per call, six channels in the order front left, front
// right, centre, LFE, surround left, surround right, through the voices'
// lowpass and EQ, the reverb send and return, the LFE downmix, the peak
// limiter, the cinematic audio tracks and the master gain, converted at the
// end to the device's rate.
//
// Threads: SND_MixPass and everything it calls run on the sound mix thread
// only. The main thread hands over its decisions lock-free: a settings
// record per frame (acquire, fill, publish), a parameter copy per voice
// (SND_PublishMixVoiceParams), and stop requests. Voices are started by the
// main thread and released by the mix thread (SND_ReleaseStoppedMixVoices).
#pragma once

#include <cstdint>

#include "sound/mixer/snd_dsp.h"
#include "sound/mixer/snd_mix_voice.h"

inline constexpr int32_t SND_MIX_RATE = 48000;
inline constexpr int32_t SND_MIX_BLOCK_FRAMES = 480;
inline constexpr int32_t SND_MIX_CHANNELS = 6;
inline constexpr int32_t SND_MIX_BLOCK_SAMPLES = SND_MIX_BLOCK_FRAMES * SND_MIX_CHANNELS;
// The output rates the mixer converts to; SND_MixPass writes at most
// SND_MIX_MAX_OUTPUT_FRAMES frames (192000 Hz).
inline constexpr int32_t SND_MIX_MIN_OUTPUT_RATE = 8000;
inline constexpr int32_t SND_MIX_MAX_OUTPUT_RATE = 192000;
inline constexpr int32_t SND_MIX_MAX_OUTPUT_FRAMES = SND_MIX_MAX_OUTPUT_RATE * SND_MIX_BLOCK_FRAMES / SND_MIX_RATE;
// The mixer voice slots the output side starts and releases.
inline constexpr int32_t SND_MIX_VOICE_COUNT = 176;
// A voice's ring of 16-bit samples: 8192 mono samples or 4096 stereo frames.
inline constexpr uint32_t SND_MIX_RING_BYTES = 16384;
// A voice that has mixed nothing waits for this many frames unless its
// source has delivered everything.
inline constexpr uint32_t SND_MIX_PREROLL_FRAMES = 960;
// Gains at or below this on both blocks leave the speaker out of the ramp.
inline constexpr float SND_MIX_SILENT_GAIN = 1.52879e-5f;
// The largest gain a voice is mixed with (any published gain above it is
// held there).
inline constexpr float SND_MIX_MAX_VOICE_GAIN = 16.0f;
// A stop fades over this many blocks from counter 0 (5 from counter 5).
inline constexpr int32_t SND_MIX_STOP_FADE_END = 10;

// The speaker channels of the mixer's frame.
enum SndMixChannel : int32_t {
  SND_MIX_FL = 0,
  SND_MIX_FR = 1,
  SND_MIX_C = 2,
  SND_MIX_LFE = 3,
  SND_MIX_SL = 4,
  SND_MIX_SR = 5,
};

// ---------------------------------------------------------------------------
// Settings records
// ---------------------------------------------------------------------------

struct SndMixSettings {
  SndReverbSettings reverb;
  double limiterRelease;   // envelope drop per sample
  float limiterPreGain;    // below 1: the limiter is bypassed
  uint32_t limiterHold;    // samples a peak is held
  uint32_t outputRate;     // Hz
  float masterGain;
  uint32_t menuActive;     // the reverb return is not heard while set
  uint32_t busy;           // owned by the pool: touch only through its calls
  float lfeBleed;
  float lfeLevel;
};
inline constexpr int32_t SND_MIX_SETTINGS_POOL = 4;

// The defaults a fill starts from: reverb defaults, limiter off (pre-gain 0,
// release 0, hold 480), 48000 Hz, master gain 1, no menu, no LFE bleed,
// LFE level 1. The busy flag is left alone.
void SND_MixSettingsDefaults(SndMixSettings* settings);
// The first free record of the pool, claimed; null when all are busy (the
// frame's settings are then dropped).
SndMixSettings* SND_AcquireMixSettings();
// Makes the record the pending one (null: nothing); a record still pending
// returns to the pool.
void SND_PublishMixSettings(SndMixSettings* settings);

// ---------------------------------------------------------------------------
// Mixer voices
// ---------------------------------------------------------------------------

// Where a voice's 16-bit interleaved frames come from, read on the mix
// thread when its ring is refilled: up to `frames` frames into out, the
// count given; *complete set once the source has nothing more.
struct SndMixSource {
  uint32_t (*read)(void* context, int16_t* out, uint32_t frames, bool* complete);
  void* context;
  // In place of read: refills the voice's ring record itself (the ring of
  // SND_MIX_RING_BYTES, the write index and the frames queued); true once
  // the source has nothing more.
  bool (*fill)(void* context, int16_t* ring, uint32_t* writeIndex, uint32_t* framesQueued) = nullptr;
  // Told on the mix thread as the slot is released (optional).
  void (*release)(void* context) = nullptr;
};

// Starts a voice from the main thread: its source, 1 or 2 channels, its
// rate in Hz (1..192000) and its stop-fade start (0: a stop fades over 100
// ms, 5: over 50 ms). The slot, or -1 when every slot is taken or the
// arguments cannot play.
int32_t SND_StartMixVoiceSource(const SndMixSource& source, uint32_t channels, uint32_t rate,
                                int32_t stopFadeStart);
// Parameter copies travel in blocks of one pool: a voice holds at most two
// (the one it mixes with and one published and not yet taken), so the pool
// covers every voice.
inline constexpr int32_t SND_MIX_PARAM_BLOCKS = 352;
static_assert(SND_MIX_PARAM_BLOCKS >= 2 * SND_MIX_VOICE_COUNT);
// Hands the voice a copy of its parameters (the pitch kept within
// SND_MIX_PITCH_MIN..MAX, gains within 0..SND_MIX_MAX_VOICE_GAIN, stage
// weights within 0..1, NaN as the bottom) in a block of the pool; the mix
// thread takes the newest at its next block and gives back the one it
// replaces. Nothing for a slot that is not started; with no free block the
// copy is skipped and the voice keeps the parameters it has.
void SND_PublishMixVoiceParams(int32_t slot, const SndMixVoiceParams& params);
// Blocks on the pool's free list (tests, while the mix thread is idle).
int32_t SND_CountFreeMixParamBlocks();
// Asks the voice to stop: faded, or at once.
void SND_RequestMixVoiceStop(int32_t slot, bool immediate);
// Mix thread (a source's fill): a voice started before its source knew its
// format takes it before its first frame is queued; false otherwise or for
// a format the mixer cannot play.
bool SND_SetMixVoiceFormat(int32_t slot, uint32_t channels, uint32_t rate);
// Whether the slot is free again (released by the mix thread).
bool SND_IsMixVoiceSlotFree(int32_t slot);
// The voice's envelope level after its last block (any thread).
float SND_GetMixVoiceLevel(int32_t slot);
// The voice's blocks mixed so far (any thread; 0 for a free slot).
uint64_t SND_GetMixVoiceBlocksMixed(int32_t slot);
// Parameters of a voice with no filters: EQ reset, no lowpass, gains 0,
// pitch 1, not paused.
void SND_MixVoiceParamsDefaults(SndMixVoiceParams* params);

// Mix thread: tops up every playing voice's ring from its source.
void SND_RefillMixVoices();
// Mix thread: releases the voices whose stop fade ended or that finished.
void SND_ReleaseStoppedMixVoices();
// Mix thread stopped: every voice released at once.
void SND_StopAllMixVoices();
// Every slot free (the mix thread is not running).
void SND_MixVoicePoolInit();

// ---------------------------------------------------------------------------
// Cinematic audio tracks
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_CINEMATIC_TRACKS = 4;
inline constexpr uint32_t SND_CINEMATIC_RING_BYTES = 65536;
// No tracks, enabled, not paused, volume 1, rate 48000.
void SND_CinematicAudioResetRings();
// Opens track index (0..3) for 1 or 2 channels; false otherwise.
bool SND_CinematicAudioOpenTrack(int32_t index, uint32_t channels);
void SND_CinematicAudioCloseTrack(int32_t index);
// Appends interleaved 16-bit frames to the track's ring; the frames taken
// (what fits).
uint32_t SND_CinematicAudioWrite(int32_t index, const int16_t* frames, uint32_t frameCount);
// The frames the track's ring can take now (0 for a track not open).
uint32_t SND_CinematicAudioRoom(int32_t index);
// The track's gains: 6 for the first channel, 6 for the second.
void SND_CinematicAudioSetGains(int32_t index, const float* gains12);
void SND_CinematicAudioSetRate(uint32_t rate);
void SND_CinematicAudioSetVolume(float volume);
void SND_CinematicAudioSetPaused(bool paused);
void SND_CinematicAudioSetEnabled(bool enabled);

// ---------------------------------------------------------------------------
// The pass and its parts
// ---------------------------------------------------------------------------

// Clears the settings pool and slots, both buses, the master state and the
// cinematic state, and initialises the reverb with its delay memory.
void SND_MixerInit();
// The device rate the pass converts to, set by the output whenever it reads
// a device's format (kept within 8000..192000; 48000 at init).
void SND_SetMixOutputRate(int32_t rate);
int32_t SND_GetMixOutputRate();
// One block into out (interleaved, SND_MIX_MAX_OUTPUT_FRAMES x 6 floats of
// room) at the output rate; the frames written, 0 when no settings were
// ever published (out untouched).
int32_t SND_MixPass(float* out);
// A pass with no voice started, no cinematic track gathered and the chain's
// states at rest writes its silence without running the chain: the same
// bits, far less work. Off makes every pass run the whole chain (a check of
// the two against each other); SND_MixerInit turns it on.
void SND_SetMixSilenceSkip(bool enabled);
// The passes since SND_MixerInit that wrote silence without the chain.
uint64_t SND_GetMixSilentPasses();
// Whether the last SND_MixPass wrote exact silence (every sample +0) into
// its whole output: a silent pass copied at the mix rate or a multiple of
// it (a resampled pass may carry the resampler's history).
bool SND_LastMixPassWroteSilence();
// The frames one pass gives at that rate (8000..192000).
int32_t SND_MixOutputFrames(int32_t rate);

// Fixed conversions.
void SND_Int16ToFloat(const int16_t* in, float* out, int32_t count);
void SND_Int16StereoToFloat(const int16_t* in, float* left, float* right, int32_t frames);
// planar[c * frames + i] -> out[i * channels + c].
void SND_Interleave(const float* planar, float* out, int32_t frames, int32_t channels);
void SND_ScaleBuffer(float* buffer, int32_t count, float gain);
void SND_AddBuffer(float* dst, const float* src, int32_t count);
// out = a (1 - t) + b t.
void SND_LerpBlocks(const float* a, const float* b, float* out, int32_t count, float t);

// Ramps: source x (old (1 - i/479) + new i/479) added to each bus channel
// (planar, 6 x 480) whose old or new gain exceeds SND_MIX_SILENT_GAIN.
void SND_MixRampChannel(const float* source, float* bus, const float* oldGains6, const float* newGains6);
void SND_MixRampMono(const float* source, float* bus, const float* oldGains12, const float* newGains12);
void SND_MixRampStereo(const float* left, const float* right, float* bus, const float* oldGains12,
                       const float* newGains12);

// Peak limiter: a held and released envelope above 1.
struct SndPeakLimiter {
  double envelope;
  int32_t hold;
};
void SND_PeakLimit(SndPeakLimiter* limiter, float* interleaved, int32_t frames, float preGain, double release,
                   uint32_t holdSamples);
// Planar bus to interleaved with the LFE bled into the four main speakers.
void SND_DownmixLfe(const float* bus, float* out, float lfeBleed, float lfeLevel);
// The dry bus (planar) and the send bus after the reverb into out: the
// return (unless the menu flag), LFE, limiter, cinematic audio, master gain.
void SND_MasterChain(const SndMixSettings& settings, float* dryBus, const float* sendBus, float* out);

// The gathered cinematic audio, the master chain over this pass's buses
// into out (480 interleaved frames at 48000 Hz), then the cinematic tracks'
// read positions advanced by what was used.
void SND_MixMaster(const SndMixSettings& settings, float* out);

// The output resampler's state (last frame of the previous block, phase).
struct SndOutputResampler {
  float last[SND_MIX_CHANNELS];
  uint32_t phase;
};
// 480 frames at 48000 Hz to rate x 480 / 48000 frames.
int32_t SND_ResampleOutput(SndOutputResampler* rs, const float* in, float* out, int32_t rate);

// Reads up to one block of the voice in slot into planar floats (480 left,
// then 480 right); false when it cannot give its first block yet.
bool SND_ReadVoiceSamples(int32_t slot, float* out, float pitchRatio);
// One slot's block into the buses (mix thread).
void SND_MixVoice(int32_t slot, float* dryBus, float* sendBus);
// Clears the buses and mixes every slot that has parameters.
void SND_MixAllVoices(float* dryBus, float* sendBus);
// The cinematic audio of this block: copies under critical section 7;
// false when no track plays.
bool SND_GatherCinematicAudio();
// The gathered tracks added into the interleaved block.
void SND_MixCinematicAudio(float* interleaved);
