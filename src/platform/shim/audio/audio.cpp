// The audio layer's common part: the choice of device, the open devices'
// registry (for injected losses), events, wakes and the wait of the devices
// paced by the clock.
#include "platform/shim/audio/audio.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/shim/audio/audio_local.h"

namespace {

// Every device open now, so that a test can lose them all at once.
struct Registry {
  // Taken before any device's own lock wherever both are held; the reverse order could deadlock
  // with the two functions at the end of the file that walk the list.
  std::mutex lock;
  // The pointers are borrowed: whoever opened a device owns it, and ShimAudio_Close takes it off
  // this list before deleting it.
  std::vector<ShimAudioDevice*> open;
};
Registry& registry() {
  static Registry* r = new Registry;  // outlives every static destructor
  return *r;
}

// A value outside the enum yields null, which ShimAudio_Open answers with null.
const AudioBackend* backendOf(ShimAudioKind kind) {
  switch (kind) {
    case SHIM_AUDIO_KIND_NULL:
      return &AUDIO_NULL_BACKEND;
    case SHIM_AUDIO_KIND_CAPTURE:
      return &AUDIO_CAPTURE_BACKEND;
    case SHIM_AUDIO_KIND_ALSA:
      return &AUDIO_ALSA_BACKEND;
  }
  return nullptr;
}

bool formatServed(const ShimAudioFormat& f) {
  return f.rate > 0 && f.channels >= 1 && f.channels <= SHIM_AUDIO_MAX_CHANNELS && f.bufferFrames > 0 &&
         (f.sampleKind == SHIM_AUDIO_SAMPLE_INT16 || f.sampleKind == SHIM_AUDIO_SAMPLE_FLOAT32);
}

// What the environment asks for: -1 for the usual choice.
int32_t kindFromEnvironment() {
  // The match is exact and case-sensitive. Since the null device's kind is 0, "no choice" has to
  // be negative, and the caller tests for >= 0.
  const char* v = std::getenv(SHIM_AUDIO_DEVICE_ENV);
  if (!v) return -1;
  if (std::strcmp(v, "null") == 0) return SHIM_AUDIO_KIND_NULL;
  if (std::strcmp(v, "capture") == 0) return SHIM_AUDIO_KIND_CAPTURE;
  if (std::strcmp(v, "alsa") == 0) return SHIM_AUDIO_KIND_ALSA;
  return -1;
}

}  // namespace

// ===========================================================================
// Paced queues
// ===========================================================================

void AudioPacedQueue::advance(int32_t rate, AudioClock::time_point now) {
  // Moves the queue on in whole steps only. At 48000 Hz with 25 ms gone since tick, two 10-ms
  // steps take 960 frames and tick moves 20 ms; the remaining 5 ms count towards the next call, so
  // frequent calls lose no time.
  if (now < tick + AUDIO_PACE_STEP) return;
  const auto steps = static_cast<uint64_t>((now - tick) / AUDIO_PACE_STEP);
  const uint64_t consumed = steps * static_cast<uint64_t>(rate / 100);
  // Clamped because the count is unsigned: a queue that ran dry stays at 0 instead of wrapping to
  // a huge value.
  queued = consumed >= queued ? 0 : queued - consumed;
  tick += steps * AUDIO_PACE_STEP;
}

// The moment by which room more frames will have left the queue, rounded up to a whole step: at
// 48000 Hz, 480 frames need one step and 481 need two, so tick + 20 ms. A rate below 100 gives no
// frames per step and would divide by zero, hence the early return.
AudioClock::time_point AudioPacedQueue::whenConsumed(int32_t rate, uint64_t room) const {
  const uint64_t perStep = static_cast<uint64_t>(rate / 100);
  if (room == 0 || perStep == 0) return tick;
  const uint64_t steps = (room + perStep - 1) / perStep;
  return tick + static_cast<AudioClock::rep>(steps) * AUDIO_PACE_STEP;
}

// The caller holds device->lock. Only the first call has an effect, so a loss is reported once;
// lost itself stays set after the event is taken.
void Audio_MarkLost(ShimAudioDevice* device) {
  if (device->lost) return;
  device->lost = true;
  device->disconnectPending = true;
  device->changed.notify_all();
}

// ===========================================================================
// Opening and closing
// ===========================================================================

ShimAudioDevice* ShimAudio_Open(ShimAudioKind kind, ShimAudioFormat* format) {
  const AudioBackend* backend = backendOf(kind);
  if (!backend) return nullptr;
  auto* device = new ShimAudioDevice{};
  device->backend = backend;
  device->kind = kind;
  if (!backend->open(device)) {
    delete device;
    return nullptr;
  }
  if (!formatServed(device->format)) {
    // A backend never opens what it cannot serve; this is the last guard
    // against a format being passed on as another.
    backend->close(device);
    delete device;
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> hold(registry().lock);
    // Listed only after the open and the format check succeeded, so a walk over the registry never
    // meets a half-open device.
    registry().open.push_back(device);
  }
  if (format) *format = device->format;
  return device;
}

ShimAudioDevice* ShimAudio_OpenDefault(ShimAudioFormat* format) {
  if (ShimAudioCapture_IsInstalled()) return ShimAudio_Open(SHIM_AUDIO_KIND_CAPTURE, format);
  const int32_t asked = kindFromEnvironment();
  // A kind named by the environment is final: if it fails to open, the caller gets null and not
  // the fallback below.
  if (asked >= 0) return ShimAudio_Open(static_cast<ShimAudioKind>(asked), format);
  if (ShimAudioDevice* card = ShimAudio_Open(SHIM_AUDIO_KIND_ALSA, format)) return card;
  return ShimAudio_Open(SHIM_AUDIO_KIND_NULL, format);
}

void ShimAudio_Close(ShimAudioDevice* device) {
  if (!device) return;
  {
    std::lock_guard<std::mutex> hold(registry().lock);
    auto& open = registry().open;
    // Leaving the list comes first. The walks hold the registry's lock while they touch a device,
    // so after this none can reach the one being deleted.
    open.erase(std::remove(open.begin(), open.end(), device), open.end());
  }
  device->backend->close(device);
  delete device;
}

ShimAudioKind ShimAudio_GetKind(const ShimAudioDevice* device) { return device->kind; }

const char* ShimAudio_KindName(ShimAudioKind kind) {
  switch (kind) {
    case SHIM_AUDIO_KIND_NULL:
      return "null";
    case SHIM_AUDIO_KIND_CAPTURE:
      return "capture";
    case SHIM_AUDIO_KIND_ALSA:
      return "alsa";
  }
  return "";
}

// ===========================================================================
// Writing and waiting
// ===========================================================================

uint32_t ShimAudio_FreeFrames(ShimAudioDevice* device) {
  std::lock_guard<std::mutex> hold(device->lock);
  if (device->lost) return 0;
  return device->backend->freeFrames(device);
}

bool ShimAudio_Write(ShimAudioDevice* device, const void* frames, uint32_t frameCount) {
  std::lock_guard<std::mutex> hold(device->lock);
  // Null frames are refused even with a count of 0.
  if (device->lost || !frames) return false;
  if (frameCount == 0) return true;
  return device->backend->write(device, frames, frameCount);
}

ShimAudioWaitResult ShimAudio_Wait(ShimAudioDevice* device, uint32_t frames, uint32_t timeoutMs) {
  if (device->backend->wait) return device->backend->wait(device, frames, timeoutMs);
  const AudioClock::time_point start = AudioClock::now();
  const AudioClock::time_point limit = timeoutMs == SHIM_AUDIO_INFINITE
                                           ? AudioClock::time_point::max()
                                           : start + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> hold(device->lock);
  for (;;) {
    // The order of the checks is the priority: a pending event, then a wake, then space, then the
    // timeout. The event flags are left set for ShimAudio_TakeEvent, while a wake is used up here.
    if (device->disconnectPending || device->changePending) return SHIM_AUDIO_WAIT_EVENT;
    if (device->woken) {
      device->woken = false;
      return SHIM_AUDIO_WAIT_WOKEN;
    }
    if (!device->lost && device->backend->freeFrames(device) >= frames) return SHIM_AUDIO_WAIT_SPACE;
    const AudioClock::time_point now = AudioClock::now();
    if (now >= limit) return SHIM_AUDIO_WAIT_TIMEOUT;
    AudioClock::time_point until = limit;
    // A lost device gets no space deadline. Once its event has been taken, only a wake, a new
    // event or the limit ends the wait.
    if (!device->lost) until = std::min(until, device->backend->spaceAt(device, frames));
    // The maximum time means no deadline, so it takes the untimed wait. Early or spurious returns
    // are harmless, as the loop checks everything again.
    if (until == AudioClock::time_point::max()) {
      device->changed.wait(hold);
    } else {
      device->changed.wait_until(hold, until);
    }
  }
}

void ShimAudio_Wake(ShimAudioDevice* device) {
  {
    std::lock_guard<std::mutex> hold(device->lock);
    // A flag and not a count: several wakes before a wait end only one. It is set before the
    // backend's wake, so a writer released by that call finds it when it looks.
    device->woken = true;
    device->changed.notify_all();
  }
  if (device->backend->wake) device->backend->wake(device);
}

ShimAudioEvent ShimAudio_TakeEvent(ShimAudioDevice* device) {
  std::lock_guard<std::mutex> hold(device->lock);
  if (device->disconnectPending) {
    device->disconnectPending = false;
    // A loss makes any change before it moot.
    device->changePending = false;
    return SHIM_AUDIO_EVENT_DISCONNECTED;
  }
  if (device->changePending) {
    device->changePending = false;
    return SHIM_AUDIO_EVENT_DEFAULT_CHANGED;
  }
  return SHIM_AUDIO_EVENT_NONE;
}

// ===========================================================================
// Test controls
// ===========================================================================

void ShimAudio_InjectDisconnectForTest() {
  std::vector<ShimAudioDevice*> lost;
  {
    std::lock_guard<std::mutex> hold(registry().lock);
    for (ShimAudioDevice* device : registry().open) {
      std::lock_guard<std::mutex> deviceHold(device->lock);
      Audio_MarkLost(device);
      // Audio_MarkLost notifies only the condition variable, which a backend with its own wait,
      // such as ALSA's poll, does not sleep on.
      if (device->backend->wake) lost.push_back(device);
    }
    // Wakes outside the device locks, still under the registry's, so that
    // no device is closed meanwhile.
    for (ShimAudioDevice* device : lost) device->backend->wake(device);
  }
}

void Audio_ForEachOpenDevice(ShimAudioKind kind, void (*fn)(ShimAudioDevice* device, void* arg), void* arg) {
  std::lock_guard<std::mutex> hold(registry().lock);
  for (ShimAudioDevice* device : registry().open) {
    if (device->kind != kind) continue;
    std::lock_guard<std::mutex> deviceHold(device->lock);
    // fn runs with both the registry's and the device's lock held. Neither is recursive, so it
    // must not call functions that take them, such as ShimAudio_Write or ShimAudio_Close.
    fn(device, arg);
  }
}
