// The null device: what plays when there is no sound card. It takes
// everything written and lets it go at the rate a real device would, so the
// mix thread runs at its hardware pace and the periods it counts keep time.
#include "platform/shim/audio/audio_local.h"

namespace {

constexpr int32_t NULL_RATE = 48000;
constexpr int32_t NULL_CHANNELS = 2;
// Two periods of 10 ms: the least the layer promises.
constexpr uint32_t NULL_BUFFER_FRAMES = NULL_RATE / 1000 * SHIM_AUDIO_MIN_BUFFER_MS;

struct NullDevice {
  AudioPacedQueue queue;
};

NullDevice* impl(ShimAudioDevice* device) { return static_cast<NullDevice*>(device->impl); }

bool nullOpen(ShimAudioDevice* device) {
  auto* n = new NullDevice{};
  n->queue.start(AudioClock::now());
  // The first silent fill: the whole buffer queued.
  n->queue.queued = NULL_BUFFER_FRAMES;
  device->impl = n;
  device->format = ShimAudioFormat{NULL_RATE, NULL_CHANNELS, SHIM_AUDIO_SAMPLE_FLOAT32, NULL_BUFFER_FRAMES};
  return true;
}

void nullClose(ShimAudioDevice* device) { delete impl(device); }

uint32_t nullFreeFrames(ShimAudioDevice* device) {
  NullDevice* n = impl(device);
  n->queue.advance(NULL_RATE, AudioClock::now());
  return static_cast<uint32_t>(NULL_BUFFER_FRAMES - n->queue.queued);
}

bool nullWrite(ShimAudioDevice* device, const void*, uint32_t frameCount) {
  if (nullFreeFrames(device) < frameCount) return false;
  impl(device)->queue.queued += frameCount;
  return true;
}

AudioClock::time_point nullSpaceAt(ShimAudioDevice* device, uint32_t frames) {
  NullDevice* n = impl(device);
  if (frames > NULL_BUFFER_FRAMES) return AudioClock::time_point::max();
  const uint64_t free = NULL_BUFFER_FRAMES - n->queue.queued;
  return n->queue.whenConsumed(NULL_RATE, frames > free ? frames - free : 0);
}

}  // namespace

const AudioBackend AUDIO_NULL_BACKEND = {
    .open = nullOpen,
    .close = nullClose,
    .freeFrames = nullFreeFrames,
    .write = nullWrite,
    .spaceAt = nullSpaceAt,
    .wait = nullptr,
    .wake = nullptr,
};
