// Inside the audio layer: the device record every backend shares and the
// table of operations each backend fills.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/shim/audio/audio.h"

using AudioClock = std::chrono::steady_clock;

struct AudioBackend;

// One open device. `lock` guards the event and wake words and whatever the
// backend keeps that other threads touch (the capture's queue and log);
// the backend's own state is otherwise the writer's alone.
struct ShimAudioDevice {
  const AudioBackend* backend;
  ShimAudioKind kind;
  ShimAudioFormat format;
  std::mutex lock;
  std::condition_variable changed;  // events, wakes and freed frames
  bool lost;                        // sticky: writes fail, nothing is free
  bool disconnectPending;           // a loss not yet reported
  bool changePending;               // a default change not yet reported
  bool woken;                       // a wake not yet seen by a wait
  void* impl;
};

struct AudioBackend {
  // Fills *impl and device->format; false when the device cannot open or
  // serve its format.
  bool (*open)(ShimAudioDevice* device);
  void (*close)(ShimAudioDevice* device);
  // Both run under device->lock.
  uint32_t (*freeFrames)(ShimAudioDevice* device);
  bool (*write)(ShimAudioDevice* device, const void* frames, uint32_t frameCount);
  // When frames more of room will be free, given the queue now; the
  // latest time point for "only when something else happens". Under
  // device->lock. Null for a backend with its own wait.
  AudioClock::time_point (*spaceAt)(ShimAudioDevice* device, uint32_t frames);
  // A backend that waits on something other than the device's condition
  // (the sound card's descriptors): called without the lock.
  ShimAudioWaitResult (*wait)(ShimAudioDevice* device, uint32_t frames, uint32_t timeoutMs);
  // Tells such a wait to end (from any thread, without the lock).
  void (*wake)(ShimAudioDevice* device);
};

extern const AudioBackend AUDIO_NULL_BACKEND;
extern const AudioBackend AUDIO_CAPTURE_BACKEND;
extern const AudioBackend AUDIO_ALSA_BACKEND;

// Bytes of one sample of the kind.
inline uint32_t AudioSampleBytes(ShimAudioSampleKind kind) { return kind == SHIM_AUDIO_SAMPLE_INT16 ? 2u : 4u; }

// A device lost: the loss is reported once, writes fail from now on.
// Under device->lock.
void Audio_MarkLost(ShimAudioDevice* device);

// The queue of a device paced by the monotonic clock: rate / 100 frames
// leave it at the end of each whole 10 ms since it started (an empty queue
// lets its 10 ms pass unused, as a device does that runs dry).
struct AudioPacedQueue {
  uint64_t queued;
  AudioClock::time_point tick;  // the start of the 10 ms now running

  void start(AudioClock::time_point now) {
    queued = 0;
    tick = now;
  }
  // Takes out what the whole 10-ms steps up to now consumed.
  void advance(int32_t rate, AudioClock::time_point now);
  // When `room` more frames will have left the queue (now when none need
  // to); the queue advanced to now first.
  AudioClock::time_point whenConsumed(int32_t rate, uint64_t room) const;
};
inline constexpr AudioClock::duration AUDIO_PACE_STEP = std::chrono::milliseconds(10);

// Runs fn on every open device of the kind, under the registry's lock and
// the device's (the test controls that reach the open capture device).
void Audio_ForEachOpenDevice(ShimAudioKind kind, void (*fn)(ShimAudioDevice* device, void* arg), void* arg);
