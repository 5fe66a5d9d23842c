// The sound output: the default audio device (through the audio device
// layer), the sound mix thread (context 15) that asks the mixer for one
// 10-ms block at a time, folds it to the device's channels and writes it in
// the device's sample kind, and the reopening of the device when it goes
// away or the default device changes. Also the fixed order in which the
// output side of the sound system starts and stops.
//
// Threads: start, stop, settings and the waits on the main thread; the
// device, the fold and the reopen on the mix thread alone once it runs.
// Nothing here raises an error: a device that cannot be opened leaves the
// output closed, and the thread keeps mixing one period per 10 ms and
// tries again on every pass.
#pragma once

#include <cstdint>

#include "platform/shim/audio/audio.h"

struct SndMixSettings;
struct SndReverbSettings;

// The device's rate is kept within these (48000 before a device opened).
inline constexpr int32_t SND_OUTPUT_MIN_RATE = 8000;
inline constexpr int32_t SND_OUTPUT_MAX_RATE = 192000;
// How long a reopen waits for a new default device before it gives up and
// leaves the device closed.
inline constexpr uint32_t SND_OUTPUT_REOPEN_WAIT_MS = 500;
// Without a device each period is paced by a sleep of this length.
inline constexpr uint32_t SND_OUTPUT_NO_DEVICE_SLEEP_MS = 10;
// The waits on the mix thread: polls of 1 ms, at most this many per wait.
inline constexpr int32_t SND_OUTPUT_WAIT_POLLS = 50;
// "snd_speakerConfig" value that asks for two speakers.
inline constexpr int32_t SND_SPEAKER_CONFIG_STEREO = 50;

// Starts the output side: the mixer cleared, the device opened, the mixer
// voices cleared, a first settings record published and the mix thread
// spawned (it cannot fail: without a device the thread mixes without one).
// Nothing a second time.
void SND_StartOutput();
// Lets two more periods pass, stops the thread, lets two more pass (both
// waits bounded), releases every mixer voice and closes the device.
void SND_StopOutput();
bool SND_IsOutputRunning();

// The bounded wait for two further periods (1-ms polls, at most 50; none
// once the thread has left).
void SND_WaitMixPeriods();
// Wakes the mix thread and waits for two periods: no mixer voice still
// reads sound data freed after this returns.
void SND_SyncMixThread();
// Ends the mix thread's wait for device room at once.
void SND_WakeMixThread();
// Periods the mix thread delivered since the output started.
uint32_t SND_GetMixPeriodCount();
// The mix thread left its loop.
bool SND_HasMixThreadExited();

// What the front end keeps for the settings record; the reverb block as a
// whole (112 bytes), the master gain (the drivers' master volume times
// "snd_volume"), the menu flag and the two LFE values.
void SND_SetOutputReverbSettings(const SndReverbSettings& reverb);
void SND_SetOutputMasterVolume(float driverMasterVolume);
void SND_SetOutputMenuActive(bool active);
void SND_SetOutputLfe(float bleed, float level);
// Fills the record: defaults, the reverb block, the limiter values from
// "snd_peakLimiterCompression", "snd_peakLimiterDecay" and
// "snd_peakLimiterSustainFrames" (0, 0 and 480 when one does not exist),
// the output rate, the master gain, the menu flag and the LFE values.
SndMixSettings* SND_FillMixSettings(SndMixSettings* settings);
// Acquires, fills and publishes one record (the front end's frame); also
// brings "snd_detectedSpeakerConfig" up to date on the main thread.
void SND_UpdateMixSettings();

// The device's rate as the output runs (clamped), and the device's format
// (false while no device is open). Any thread.
int32_t SND_GetOutputRate();
bool SND_GetOutputDeviceFormat(ShimAudioFormat* format);
// Devices opened (first opens and reopens) since the output started.
uint32_t SND_GetOutputDeviceOpens();

// ---------------------------------------------------------------------------
// The mix thread's own steps: call them on the mix thread only (or on the
// main thread while the thread does not run, as start and stop do)
// ---------------------------------------------------------------------------

// The thread's body (context 15): checks the device, runs a period while
// the device has room for one, else waits for room or a device change.
void SND_MixThread(uint32_t);
// Opens the default device afresh (its rate, speaker class and scratch
// buffer read); false leaves it closed.
bool SND_OpenOutputDevice();
// No device: try to open one; a device with a pending loss or change:
// reopen it.
void SND_CheckOutputDevice();
// Closes the device, waits up to SND_OUTPUT_REOPEN_WAIT_MS for one to be
// available and opens the new default; closed when none comes.
void SND_RestartOutputDevice();
// Folds and writes one block (blockFrames frames of six channels at the
// output rate); without a device sleeps one period instead.
void SND_WriteOutput(const float* block, int32_t blockFrames);
// Waits for room, a wake or a device report (the latter reopens).
void SND_WaitOutputEvent();
// Closes the device and frees the scratch buffers.
void SND_ShutdownOutputDevice();

// ---------------------------------------------------------------------------
// The pieces of a period, for the tests of the fold and the formats
// ---------------------------------------------------------------------------

// The speaker class "snd_detectedSpeakerConfig" reports for a channel
// count: 1, 2 (2 or 3), 4, 6 (5 or 6) or 8.
int32_t SND_SpeakerClassOfChannels(int32_t channels);
// Whether the layer's sample kind is one the output writes (16-bit integer
// or 32-bit float).
bool SND_OutputSampleKindAccepted(int32_t sampleKind);
// Folds `frames` six-channel frames into deviceChannels-wide frames (out
// cleared first), for the wanted speakers of "snd_speakerConfig"
// (0: the device's count). Every write stays inside the frame.
void SND_FoldOutput(const float* mix, int32_t frames, int32_t deviceChannels, int32_t speakerConfig, float* out);
// Floats to 16-bit samples: clamped to -32767..32767 after x 32767.
void SND_FloatToInt16Output(const float* in, int16_t* out, int32_t count);

// ---------------------------------------------------------------------------
// What the output starts and stops of the decoders and the streams
// ---------------------------------------------------------------------------

// The stream buffers, allocated before the mixer and freed last.
void SND_StreamBuffersInit();
void SND_StreamBuffersFree();
// The decoders and the decode thread (sound/decode/snd_decode.h).
void SND_DecodersInit();
void SND_DecodersShutdown();
// The stream service's thread: started after the decoders, ended after
// them.
void SND_StartStreamThread();
void SND_FlushStreamThread();
