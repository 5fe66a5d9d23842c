// The audio output in place of the platform's audio session: the default
// output device, opened with the format it serves, fed with interleaved
// frames by one writer thread (the sound mix thread). Three devices stand
// behind this header:
//   - the sound card, through ALSA's "default" playback device;
//   - the null device: 48000 Hz, two channels, 32-bit float, consuming one
//     10-ms period of frames per 10 ms of the monotonic clock, so that its
//     writer is paced as by hardware;
//   - the capture device of the tests: a scripted format, padding and
//     buffer size, injected loss and default-device change, a log of every
//     write and, when SHIM_AUDIO_CAPTURE_DIR_ENV names a folder, a WAV file
//     of what it received.
// ShimAudio_OpenDefault chooses among them when it opens (see there).
//
// Threads: one writer opens, writes, waits and closes; any thread may wake
// it (ShimAudio_Wake). Nothing here raises an error: failures are answers.
#pragma once

#include <cstdint>
#include <vector>

struct ShimAudioDevice;  // opaque

// What the engine writes: 16-bit signed integers or 32-bit floats, in the
// device's channel order, interleaved.
enum ShimAudioSampleKind : int32_t {
  SHIM_AUDIO_SAMPLE_FLOAT32 = 0,
  SHIM_AUDIO_SAMPLE_INT16 = 1,
};

// The negotiated format of an open device.
struct ShimAudioFormat {
  int32_t rate;       // frames per second, as the device runs
  int32_t channels;   // 1..SHIM_AUDIO_MAX_CHANNELS
  ShimAudioSampleKind sampleKind;
  uint32_t bufferFrames;  // the device's whole buffer
};

inline constexpr int32_t SHIM_AUDIO_MAX_CHANNELS = 8;
// Every device buffers at least this much, so that one 10-ms period always
// fits with room to spare.
inline constexpr uint32_t SHIM_AUDIO_MIN_BUFFER_MS = 20;

enum ShimAudioKind : int32_t {
  SHIM_AUDIO_KIND_NULL = 0,
  SHIM_AUDIO_KIND_CAPTURE = 1,
  SHIM_AUDIO_KIND_ALSA = 2,
};

// "null" forces the null device, "capture" the capture device (in its
// default script, see ShimAudioCapture_DefaultScript), "alsa" the sound card
// only; unset or anything else: the usual choice.
inline constexpr char SHIM_AUDIO_DEVICE_ENV[] = "Q7_AUDIO_DEVICE";

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

// Opens the default output and fills *format. The choice: an installed
// capture script (ShimAudioCapture_Install); else what SHIM_AUDIO_DEVICE_ENV
// names; else the sound card, and when it does not open (no card, no
// server) the null device, without a word. The device's buffer is filled
// with silence before this returns. Null when the chosen device cannot open
// or serves a format this layer cannot (an integer width other than 16, a
// float width other than 32, a channel count outside 1..8): a format is
// never served as another.
ShimAudioDevice* ShimAudio_OpenDefault(ShimAudioFormat* format);
// The same for one device kind, whatever the choice would be.
ShimAudioDevice* ShimAudio_Open(ShimAudioKind kind, ShimAudioFormat* format);
// Closes the device (nothing for null); the caller's writer has stopped
// using it.
void ShimAudio_Close(ShimAudioDevice* device);
ShimAudioKind ShimAudio_GetKind(const ShimAudioDevice* device);
// "null", "capture" or "alsa".
const char* ShimAudio_KindName(ShimAudioKind kind);

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

// Frames that can be written now without waiting; 0 once the device is lost.
uint32_t ShimAudio_FreeFrames(ShimAudioDevice* device);
// Writes frameCount interleaved frames in the device's sample kind. False
// when the device is lost or did not take them all (nothing is retried).
bool ShimAudio_Write(ShimAudioDevice* device, const void* frames, uint32_t frameCount);

enum ShimAudioWaitResult : int32_t {
  SHIM_AUDIO_WAIT_SPACE = 0,    // frames of room are free
  SHIM_AUDIO_WAIT_WOKEN = 1,    // another thread called ShimAudio_Wake
  SHIM_AUDIO_WAIT_EVENT = 2,    // ShimAudio_TakeEvent has something to say
  SHIM_AUDIO_WAIT_TIMEOUT = 3,
};
// Waits until `frames` frames are free, a device event is pending or the
// device is woken, at most timeoutMs (SHIM_AUDIO_INFINITE: no limit) of real
// time. A wake that came while nobody waited ends the next wait at once.
inline constexpr uint32_t SHIM_AUDIO_INFINITE = 0xFFFFFFFFu;
ShimAudioWaitResult ShimAudio_Wait(ShimAudioDevice* device, uint32_t frames, uint32_t timeoutMs);
// Ends the writer's wait (from any thread).
void ShimAudio_Wake(ShimAudioDevice* device);

// ---------------------------------------------------------------------------
// Device events
// ---------------------------------------------------------------------------

enum ShimAudioEvent : int32_t {
  SHIM_AUDIO_EVENT_NONE = 0,
  // The device went away (unplugged, its server ended); it stays lost:
  // writes fail and no frames are free. Close it and open the default again.
  SHIM_AUDIO_EVENT_DISCONNECTED = 1,
  // Another device became the default output; this one still plays, but
  // the caller should reopen to follow the change.
  SHIM_AUDIO_EVENT_DEFAULT_CHANGED = 2,
};
// The oldest event not yet taken, reported once; a loss outranks a change.
ShimAudioEvent ShimAudio_TakeEvent(ShimAudioDevice* device);

// ---------------------------------------------------------------------------
// The capture device (tests, and listening to the engine's output)
// ---------------------------------------------------------------------------

// When this environment variable names a folder, each open of the capture
// device writes what it receives to "<folder>/capture<N>.wav" (N counts the
// opens of the process from 0): the device's rate and channels, 16-bit PCM
// or 32-bit float.
inline constexpr char SHIM_AUDIO_CAPTURE_DIR_ENV[] = "Q7_AUDIO_CAPTURE_DIR";

// How written frames leave the capture device's buffer.
enum ShimAudioCapturePacing : int32_t {
  // rate / 100 frames per 10 ms of the monotonic clock, as the null device.
  SHIM_AUDIO_CAPTURE_PACE_CLOCK = 0,
  // At once: every write leaves only the scripted padding queued.
  SHIM_AUDIO_CAPTURE_PACE_NONE = 1,
  // Only when the test says so (ShimAudioCapture_Consume); the queue
  // starts empty, without the first silent fill.
  SHIM_AUDIO_CAPTURE_PACE_MANUAL = 2,
};

// What the capture device claims to be. A format outside what the layer
// serves (bits other than 16 for integers or 32 for floats, channels
// outside 1..8, a rate or buffer of 0) makes its opens fail.
struct ShimAudioCaptureScript {
  int32_t rate;
  int32_t channels;
  int32_t bitsPerSample;
  bool isFloat;
  uint32_t bufferFrames;
  ShimAudioCapturePacing pacing;
  // Frames the device reports queued on top of what was written and not
  // consumed (a device that keeps some of its buffer for itself).
  uint32_t padding;
  // Writes kept in the frame log; older records are dropped (their count
  // is kept). 0: none kept.
  uint32_t logLimit;
};
// 48000 Hz, two channels, 32-bit float, 20 ms of buffer, paced by the
// clock, the last 1000 writes logged.
ShimAudioCaptureScript ShimAudioCapture_DefaultScript();

// From now on ShimAudio_OpenDefault opens the capture device with this
// script; its counts and log start empty.
void ShimAudioCapture_Install(const ShimAudioCaptureScript& script);
// Back to the usual choice; a capture device still open keeps working.
void ShimAudioCapture_Uninstall();
bool ShimAudioCapture_IsInstalled();
// The padding of the script, for the open device and later opens.
void ShimAudioCapture_SetPadding(uint32_t frames);
// Manual pacing: frames of the open device's queue leave it.
void ShimAudioCapture_Consume(uint32_t frames);
// The open device's default changes to the script given: the change is
// reported once, and the next open has that format.
void ShimAudioCapture_InjectDefaultChange(const ShimAudioCaptureScript& next);
// Opens of the capture device fail while set.
void ShimAudioCapture_SetOpenFails(bool fail);

// Every open device of any kind is lost at once (reported once each).
void ShimAudio_InjectDisconnectForTest();

// One write as the capture device received it: its number among the
// writes since the open, its frames and its samples as floats (16-bit
// integers divided by 32767, the scale the engine writes them with).
struct ShimAudioCapturePeriod {
  uint64_t index;
  uint32_t frames;
  std::vector<float> samples;
};
struct ShimAudioCaptureStats {
  uint32_t opens;     // successful opens since the install
  uint32_t closes;
  uint32_t failedOpens;
  uint64_t writes;    // accepted writes since the install
  uint64_t frames;
  uint32_t openNow;   // capture devices open now (0 or 1)
};
ShimAudioCaptureStats ShimAudioCapture_GetStats();
// The logged writes, oldest first, and empties the log.
std::vector<ShimAudioCapturePeriod> ShimAudioCapture_TakeLog();
// The path of the WAV file of the last open ("" without one).
const char* ShimAudioCapture_LastWavPath();
